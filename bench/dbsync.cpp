// Shared scenes in one run, on a private single server and on a private
// 3-node Galera cluster: a 1,000,000-node scene's full save (the first AUTO)
// and full load (the first SYNC), then AUTO writes and SYNC reads of 10,
// 1,000 and 100,000 changed nodes (median of repeated runs), and the
// edit-to-visible latency between two Kelps at RATE 0.2 s over 200 edits
// (median and 99th percentile).
//
//   bench_dbsync [--nodes=N] [--edits=N] [--single-only | --cluster-only]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/npdata.h"
#include "core/npmailbox.h"
#include "db/npdb.h"
#include "db/npdbsync.h"
#include "scene/nptree.h"

namespace {

// The same password goes to the server scripts and, through KELP_DB_PASSWORD, to both Kelps, so
// the two sides must use this one constant.
constexpr char kPassword[] = "kelp-bench-pw";
int gNodes = 1000000;
int gEdits = 200;

double npNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Folds stderr into the returned text, so a script's error message reaches the report. The status
// is the exit code, or -1 when the shell did not exit normally.
std::string npRun(const std::string& line, int* status) {
  std::string out;
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  int s = pclose(pipe);
  *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

// Sorts its own copy. An even count gives the upper of the two middle values, and no samples give
// 0, which is how a step that never finished shows up.
double npMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The index is p times the size, cut to a whole number: 200 values at 0.99 give index 198, the
// second largest. The cap matters at p = 1, where the index would equal the size.
double npPercentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Drains the mailbox until done() or the time is up; false on time out.
template <class Done>
bool npPump(Done done, double seconds, NPdata* data) {
  // The 300 µs sleep between rounds bounds how finely the waits measured through this loop can be
  // resolved.
  for (double end = npNow() + seconds; npNow() < end;) {
    npMailboxDrain(data);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return false;
}

// The environment is overwritten before each npdbInit, so the writer and the reader can be given
// different host lists within one process.
NPdata* npKelp(const std::string& hosts, bool first) {
  setenv("KELP_DB_HOST", hosts.c_str(), 1);
  setenv("KELP_DB_PASSWORD", kPassword, 1);
  NPdata* data = first ? npNewTestData() : npNewTestDataBeside();
  data->io.appPath[0] = '\0';
  npdbInit(data);
  return data;
}

// Pins under roots of 500 with the field values of a real scene.
std::vector<NPnode*> npScene(NPdata* data) {
  std::vector<NPnode*> nodes;
  NPnode* root = nullptr;
  for (int i = 0; i < gNodes; i++) {
    // A new root comes at i = 0, 500, 1000 and so on. Roots are not put in the returned list, so a
    // million nodes bring 2,000 roots more, and the later edits touch only children.
    if (i % 500 == 0) root = npNodeNew(kNodePin, nullptr, data);
    NPnode* node = npNodeNew(kNodePin, root, data);
    float f = static_cast<float>(i);
    node->translate = {std::sin(f) * 180.0f, std::cos(f * 0.7f) * 90.0f, f * 0.001f};
    node->color = {static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256 % 256), 128, 255};
    node->recordID = 0;
    nodes.push_back(node);
  }
  return nodes;
}

// Times are in seconds, and the arrays follow the order of kCounts. The zero defaults are what the
// final table prints for a setup that was not run or stopped early.
struct NPfigures {
  double save = 0, load = 0;
  double write[3] = {}, read[3] = {}, scan[3] = {};
  double latencyMedian = 0, latency99 = 0;
  int latencyCount = 0;
};

void npMeasure(const std::string& label, const std::string& writerHosts, const std::string& readerHosts,
               NPfigures* out) {
  std::printf("== %s: %d nodes\n", label.c_str(), gNodes);
  NPdata* writer = npKelp(writerHosts, true);
  std::vector<NPnode*> nodes = npScene(writer);
  std::string name = "bench_share";
  double t = npNow();
  // The period of 3600 s keeps scheduled rounds out of the measurements, so the later writes are
  // the ones npdbAutoNow asks for. The reader can only load after this save has made the share.
  if (!npdbAutoStart(name.c_str(), 3600, true, writer)) {
    std::printf("AUTO did not start\n");
    return;
  }
  out->save = npNow() - t;
  NPdata* reader = npKelp(readerHosts, false);
  t = npNow();
  if (!npdbSyncStart(name.c_str(), 3600, reader)) {
    std::printf("SYNC did not start\n");
    return;
  }
  out->load = npNow() - t;
  std::printf("full save %.2f s, full load %.2f s\n", out->save, out->load);

  const int kCounts[3] = {10, 1000, 100000};
  // Seeded anew in every call, so the single server and the cluster draw from the same sequence.
  std::mt19937 random(7);
  float value = 1;
  for (int c = 0; c < 3; c++) {
    // The clamp keeps the changed range inside a scene made smaller with --nodes, and the modulus
    // below at least 1.
    int count = std::min(kCounts[c], gNodes);
    int runs = count >= 100000 ? 3 : 7;
    std::vector<double> writes, reads, scans;
    for (int r = 0; r < runs; r++) {
      // A fresh value each run makes a node that is picked again still count as changed.
      value += 1;
      // Picks the start of a contiguous range. With 1,000,000 nodes and 10 changes it is at most
      // 999,990, so the last index is 999,999.
      size_t first = random() % static_cast<size_t>(gNodes - count + 1);
      for (int k = 0; k < count; k++) nodes[first + static_cast<size_t>(k)]->translate.x = value;
      // Read before the request, so that a write finishing quickly is still seen as an increase.
      long long before = npdbSyncCounts(writer).writes;
      t = npNow();
      npdbAutoNow(writer);
      // The scan of the scene on the window thread, before the worker writes.
      scans.push_back(npNow() - t);
      if (!npPump([&] { return npdbSyncCounts(writer).writes > before && !npdbSyncCounts(writer).writing; }, 300,
                  writer)) {
        std::printf("write timed out\n");
        break;
      }
      // The clock started before npdbAutoNow, so this time includes the scan.
      writes.push_back(npNow() - t);
      long long applied = npdbSyncCounts(reader).applied;
      t = npNow();
      npdbSyncNow(reader);
      // The read is complete once the reader's applied count has grown by the number of changed
      // nodes.
      if (!npPump([&] { return npdbSyncCounts(reader).applied >= applied + count; }, 300, reader)) {
        std::printf("read timed out\n");
        break;
      }
      reads.push_back(npNow() - t);
    }
    out->write[c] = npMedian(writes);
    out->read[c] = npMedian(reads);
    out->scan[c] = npMedian(scans);
    std::printf("%6d changed: AUTO write %.1f ms (scan %.1f ms), SYNC read %.1f ms (median of %zu)\n", count,
                1000 * out->write[c], 1000 * out->scan[c], 1000 * out->read[c], writes.size());
  }
  // Latency at RATE 0.2 s: both Kelps on their own schedule, edits at random moments.
  npdbAutoStop(writer);
  // Both sides are stopped before the same share is started again with the short period.
  npdbSyncStop(reader);
  npdbAutoStart(name.c_str(), 0.2, false, writer);
  npdbSyncStart(name.c_str(), 0.2, reader);
  std::vector<double> latencies;
  NPnode* edited = nodes[static_cast<size_t>(gNodes / 2)];
  int stored = npdbSyncStoredId(edited->id, writer);
  NPnode* mirror = nullptr;
  // The two Kelps may number the same node differently, so the reader's copy is found by its
  // stored id. Without a match mirror stays null and no edit is timed.
  for (int id = 1; id <= npLastNodeID() && id < kNPnodeMax && !mirror; id++)
    if (reader->map.nodeID[id] && npdbSyncStoredId(id, reader) == stored) mirror = reader->map.nodeID[id];
  for (int i = 0; mirror && i < gEdits; i++) {
    // The condition is never true, so this is a wait of up to 0.2 s that keeps draining the
    // mailbox and spreads the edits over the period.
    npPump([] { return false; }, std::uniform_real_distribution<double>(0, 0.2)(random), writer);
    // Runs from 1000 upwards, outside the scene's own y range of -90 to 90. Each value is new and
    // a whole number that float holds exactly, so the == below can detect its arrival.
    float y = 1000.0f + static_cast<float>(i);
    edited->translate.y = y;
    t = npNow();
    if (!npPump([&] { return mirror->translate.y == y; }, 30, writer)) break;
    latencies.push_back(npNow() - t);
  }
  out->latencyCount = static_cast<int>(latencies.size());
  out->latencyMedian = npMedian(latencies);
  out->latency99 = npPercentile(latencies, 0.99);
  std::printf("edit to visible at RATE 0.2 s: median %.3f s, 99th percentile %.3f s over %d edits\n",
              out->latencyMedian, out->latency99, out->latencyCount);
  npCloseTestDataBeside(reader);
  npCloseTestDataBeside(writer);
  // Comes after both Kelps are closed, so that no message left from them meets the next
  // measurement.
  npMailboxClear();
}

}  // namespace

int main(int argc, char** argv) {
  // Lines show at once also when the output goes to a file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  bool single = true, cluster = true;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--nodes=", 8) == 0) gNodes = std::atoi(argv[i] + 8);
    if (std::strncmp(argv[i], "--edits=", 8) == 0) gEdits = std::atoi(argv[i] + 8);
    if (std::strcmp(argv[i], "--single-only") == 0) cluster = false;
    if (std::strcmp(argv[i], "--cluster-only") == 0) single = false;
  }
  char pattern[] = "/tmp/kelp-bench-sync-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  // mkdtemp makes the folder private to its owner; 0711 lets other accounts pass through to paths
  // inside it without listing it.
  chmod(pattern, 0711);
  std::string dir = pattern, source = KELP_SOURCE_DIR;
  std::string owner = std::to_string(getpid());
  NPfigures one, three;
  int status = 0;
  if (single) {
    std::string port = npRun(source + "/scripts/dbserver.sh start " + dir + "/single " + kPassword + " " + owner,
                             &status);
    if (status != 0) {
      std::printf("no server (%d): %s\n", status, port.c_str());
    } else {
      // atoi takes the leading number of the script's output and drops the line end after it.
      std::string at = "127.0.0.1:" + std::to_string(std::atoi(port.c_str()));
      npMeasure("single server", at, at, &one);
      npRun(source + "/scripts/dbserver.sh stop " + dir + "/single", &status);
    }
  }
  if (cluster) {
    std::string ports = npRun(source + "/scripts/galera.sh start " + dir + "/cluster " + kPassword + " " + owner,
                              &status);
    int p[3] = {};
    if (status != 0 || std::sscanf(ports.c_str(), "%d %d %d", &p[0], &p[1], &p[2]) != 3) {
      std::printf("no cluster (%d): %s\n", status, ports.c_str());
    } else {
      auto member = [&](int n) { return "127.0.0.1:" + std::to_string(p[n]); };
      // The reader's list is rotated by one, so the two Kelps name different members first: with
      // ports A, B, C the writer gets A, B, C and the reader B, C, A.
      npMeasure("3-node cluster", member(0) + "," + member(1) + "," + member(2),
                member(1) + "," + member(2) + "," + member(0), &three);
      npRun(source + "/scripts/galera.sh stop " + dir + "/cluster", &status);
    }
  }
  std::printf("\n%-28s %14s %14s\n", "", "single", "cluster");
  std::printf("%-28s %12.2f s %12.2f s\n", "full save (first AUTO)", one.save, three.save);
  std::printf("%-28s %12.2f s %12.2f s\n", "full load (first SYNC)", one.load, three.load);
  const char* labels[3] = {"10", "1,000", "100,000"};
  for (int c = 0; c < 3; c++) {
    std::printf("AUTO write %-17s %11.1f ms %11.1f ms\n", labels[c], 1000 * one.write[c], 1000 * three.write[c]);
    std::printf("  of it the scene scan      %11.1f ms %11.1f ms\n", 1000 * one.scan[c], 1000 * three.scan[c]);
    std::printf("SYNC read  %-17s %11.1f ms %11.1f ms\n", labels[c], 1000 * one.read[c], 1000 * three.read[c]);
  }
  std::printf("%-28s %12.3f s %12.3f s\n", "latency median (RATE 0.2)", one.latencyMedian, three.latencyMedian);
  std::printf("%-28s %12.3f s %12.3f s\n", "latency 99th percentile", one.latency99, three.latency99);
  std::printf("targets: 10 changed <= 50 ms either way; latency median <= 0.7 s\n");
  // Removed last, since both servers keep their folders under this directory until their stop
  // scripts have run.
  std::string cleanup = "rm -rf " + dir;
  npRun(cleanup, &status);
  return 0;
}
