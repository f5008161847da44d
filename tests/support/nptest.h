// Shared test helpers: a fresh data context and a sink that records posts.
#pragma once
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "core/npdata.h"

struct NPpost {
  std::string text;
  int kind;
};

// Records every post made while it lives.
class NPmsgCapture {
 public:
  NPmsgCapture() { npSetMsgHook(&NPmsgCapture::Hook, this); }
  ~NPmsgCapture() { npSetMsgHook(nullptr, nullptr); }
  const std::vector<NPpost>& posts() const { return posts_; }
  bool Has(const std::string& text) const {
    for (const auto& p : posts_)
      if (p.text == text) return true;
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    for (const auto& p : posts_)
      if (p.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  void Clear() { posts_.clear(); }

 private:
  static void Hook(const char* msg, int kind, void* user) {
    static_cast<NPmsgCapture*>(user)->posts_.push_back({msg, kind});
  }
  std::vector<NPpost> posts_;
};

// A test fixture with a fresh default scene (start-up flag still set, so
// posts print but are not queued).
class NPdataTest : public testing::Test {
 protected:
  void SetUp() override { data = npNewTestData(); }
  NPdata* data = nullptr;
};
