// Fixtures of the input tests.
#pragma once
#include "input/npmouse.h"
#include "render/nppick.h"
#include "support/nptest.h"

// A fresh scene in which commands run: the initialised flag is set for the
// test and put back after it.
class NPinputTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    wasInitialized_ = gNPinitialized;
    gNPinitialized = true;
  }
  void TearDown() override { gNPinitialized = wasInitialized_; }

 private:
  bool wasInitialized_ = false;
};

// Pointer tests in an 800 x 500 window, with the pick read-back replaced:
// it reports pickId and counts its reads in pickReads.
class NPpointerTest : public NPinputTest {
 protected:
  void SetUp() override {
    NPinputTest::SetUp();
    data->io.gl.width = 800;
    data->io.gl.height = 500;
    pickId = 0;
    pickReads = 0;
    npSetPickReader(&Reader);
  }
  void TearDown() override {
    npSetPickReader(nullptr);
    NPinputTest::TearDown();
  }

  NPmouse& mouse() { return data->io.mouse; }

  static inline int pickId = 0;
  static inline int pickReads = 0;

 private:
  static int Reader(int, int, NPdata*) {
    pickReads++;
    return pickId;
  }
};
