// Channel test fixture: a fresh context whose CSV folder is a scratch folder
// and whose channel clock is a fake the test moves by hand.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "channels/npch.h"
#include "channels/npchint.h"
#include "scene/nptree.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

inline int64_t gNPfakeNow = 0;
inline int64_t npFakeClock() { return gNPfakeNow; }

class NPchTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
    gNPfakeNow = 1000;
    data->io.ch.clockMs = &npFakeClock;
    data->io.ch.linePollMs = 5;
  }
  void TearDown() override { npChFree(data); }

  NPch& ch() { return data->io.ch; }

  // Map rows as "channel,track,attribute".
  std::string WriteMap(const std::string& name, const std::vector<std::string>& rows) {
    std::string text = "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\n";
    int i = 1;
    for (const auto& r : rows) {
      text += std::to_string(i) + "," + r + ",0,0," + std::to_string(i) + "\n";
      i++;
    }
    return dir.Write(name, text);
  }

  NPnode* Pin(int channel) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    n->chInputID = channel;
    return n;
  }

  int Bindings() { return ch().floatBindings.count + ch().byteBindings.count + ch().intBindings.count; }

  // Waits (in real time, briefly) until the loader has ended.
  bool WaitLoaderDone(int ms = 10000) {
    for (int i = 0; i < ms && npChLoad(ch().loaderRunning); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !npChLoad(ch().loaderRunning);
  }

  // One frame's playback step, the fake clock moved by ms first.
  void Frame(int ms = 61) {
    gNPfakeNow += ms;
    npChUpdate(data);
  }

  NPtempDir dir;
};
