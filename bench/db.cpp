// Scene storage speed against a private MariaDB server, for a scene of
// 100,000 pins, next to baselines on the same server in the same run:
//   save as new  vs  the same rows as 64 KiB many-row INSERTs from a plain
//                    client loop, and vs LOAD DATA LOCAL INFILE of them;
//   load         vs  a SELECT of the same table converting every field.
// The summary prints rows per second and the ratios.
//
//   bench_db [--nodes=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "db/npdb.h"
#include "io/csv/npnodewrite.h"
#include "scene/nptree.h"

namespace {

// Given to the server script at start, exported as KELP_DB_PASSWORD, and used directly for the
// extra connection in BM_BaselineLoadData, so the three uses must stay the same.
constexpr char kPassword[] = "kelp-bench-pw";
int gNodes = 100000;
std::string gDir, gAddress;
// Numbers the databases that the write benchmarks create. It runs on across benchmarks and
// iterations, so each CREATE or save meets a name not yet used in this process.
int gRun = 0;
// Best time in seconds for each benchmark, where 0 means nothing measured yet. They are global
// because main works out the ratios after all benchmarks have run.
double gSave = 0, gInsert = 0, gLoadData = 0, gLoad = 0, gSelect = 0, gSelectExact = 0;

double npNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the server script through a shell with stderr joined to stdout. The output is read to its
// end even when out is null, so the script never writes to a closed or full pipe. Returns the
// script's exit code, or -1 if it could not be started or did not exit normally.
int npScript(const std::string& args, std::string* out) {
  std::string line = std::string(KELP_SOURCE_DIR) + "/scripts/dbserver.sh " + args + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return -1;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe))
    if (out) *out += buffer;
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pins under 1,000 roots with field values of a real scene: positions,
// angles and colours that vary from node to node.
NPdata* npBenchScene() {
  // Every hundredth pin becomes a root and the next 99 hang under it: 250 nodes would give roots
  // at i = 0, 100 and 200. Values come from i alone, so every benchmark gets the same pins; i =
  // 1000, for example, gives red 232 and green 3.
  NPdata* data = npNewTestData();
  npdbInit(data);
  NPnode* root = nullptr;
  for (int i = 0; i < gNodes; i++) {
    NPnode* node = npNodeNew(kNodePin, i % 100 == 0 ? nullptr : root, data);
    if (i % 100 == 0) root = node;
    float f = static_cast<float>(i);
    node->translate = {std::sin(f) * 180.0f, std::cos(f * 0.7f) * 90.0f, f * 0.001f};
    node->rotate = {std::fmod(f * 1.3f, 360.0f), std::fmod(f * 0.37f, 360.0f), 0.0f};
    node->scale = {1.0f + (i % 7) * 0.25f, 1.0f, 1.0f + (i % 3) * 0.5f};
    node->colorIndex = i % 20;
    node->color = {static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256 % 256), 128, 255};
    node->recordID = i + 1;
    node->geometry = i % 19;
  }
  return data;
}

// Turns the scene into CSV rows for the two write baselines, in id order, skipping unused ids and
// HUD nodes. Nodes that were in the map before the pins are included, which is why those
// benchmarks divide rows.size() by the time and not gNodes.
std::vector<std::string> npRows(NPdata* data) {
  std::vector<std::string> rows;
  char row[kNPnodeRowMax];
  for (int id = 1; id <= npLastNodeID(); id++) {
    NPnode* node = data->map.nodeID[id];
    if (!node || node->type == kNodeHUD) continue;
    int n = npWriteNodeRow(row, node, data);
    // The last character counted by npWriteNodeRow is dropped, because the callers add their own
    // ending: a closing bracket or a newline.
    rows.emplace_back(row, static_cast<size_t>(n - 1));
  }
  return rows;
}

bool npExec(NPdbHost* host, const std::string& sql) {
  NPdbFuncSet* f = host->funcSet;
  if (f->realQuery(host->conn, sql.c_str(), static_cast<unsigned long>(sql.size())) == 0) return true;
  std::fprintf(stderr, "bench sql failed: %s\n", f->error(host->conn));
  return false;
}

// The column list serves both to create the baseline tables and, in BM_BaselineSelectExact, to
// find the float columns.
std::string npTableDesc() {
  char desc[4096];
  npdbGetFieldsDesc(desc, sizeof desc, kNPdbTableNode);
  return desc;
}

void BM_SaveAsNew(benchmark::State& state) {
  NPdata* data = npBenchScene();
  for (auto _ : state) {
    std::string name = "bench_save_" + std::to_string(gRun++);
    double t = npNow();
    if (!npdbSaveAs(name.c_str(), data->io.db.host[1], data)) state.SkipWithError("save failed");
    t = npNow() - t;
    // The minimum is kept: times of 2.0, 1.5 and 1.8 s leave 1.5. The rows_per_s counter therefore
    // shows the best iteration, while the time column comes from SetIterationTime.
    gSave = gSave == 0 || t < gSave ? t : gSave;
    state.SetIterationTime(t);
  }
  state.counters["rows_per_s"] = gNodes / gSave;
}

// The plain client loop: rows gathered into INSERTs of up to 64 KiB.
void BM_BaselineChunkedInsert(benchmark::State& state) {
  NPdata* data = npBenchScene();
  std::vector<std::string> rows = npRows(data);
  NPdbHost* host = data->io.db.host[1];
  // Held for the whole benchmark, since the statements below use the host's connection directly.
  std::lock_guard<std::mutex> guard(host->lock);
  for (auto _ : state) {
    std::string db = "bench_insert_" + std::to_string(gRun++);
    npExec(host, "CREATE DATABASE " + db);
    npExec(host, "CREATE TABLE " + db + ".node_tbl (" + npTableDesc() + ") ENGINE=InnoDB");
    double t = npNow();
    std::string head = "INSERT INTO " + db + ".node_tbl VALUES ", sql;
    // One transaction around all chunks, so the server commits once and not after every INSERT.
    npExec(host, "START TRANSACTION");
    for (const std::string& row : rows) {
      // The 3 stands for the comma and two brackets added with a row. With 65,000 bytes gathered,
      // a row of 533 still fits exactly, and one of 540 makes 65,543 and sends the chunk first.
      // The empty test lets a row that is too long by itself go out alone.
      if (!sql.empty() && sql.size() + row.size() + 3 > 65536) {
        npExec(host, sql);
        sql.clear();
      }
      sql += sql.empty() ? head : ",";
      sql += "(" + row + ")";
    }
    // Sends the last, partly filled chunk, which the loop never does.
    npExec(host, sql);
    npExec(host, "COMMIT");
    t = npNow() - t;
    gInsert = gInsert == 0 || t < gInsert ? t : gInsert;
    state.SetIterationTime(t);
  }
  state.counters["rows_per_s"] = rows.size() / gInsert;
}

// The server's fastest path: the same rows as a file sent with LOAD DATA.
void BM_BaselineLoadData(benchmark::State& state) {
  NPdata* data = npBenchScene();
  std::vector<std::string> rows = npRows(data);
  std::string path = gDir + "/rows.csv";
  FILE* file = std::fopen(path.c_str(), "w");
  for (const std::string& row : rows) std::fprintf(file, "%s\n", row.c_str());
  std::fclose(file);
  NPdbHost* host = data->io.db.host[1];
  NPdbFuncSet* f = host->funcSet;
  // A connection of its own that allows local files.
  NPdbConn* conn = f->init(nullptr);
  unsigned int on = 1;
  // The option has to be set before realConnect, because the client announces this ability while
  // connecting.
  f->options(conn, 8 /* MYSQL_OPT_LOCAL_INFILE */, &on);
  std::string address = gAddress.substr(0, gAddress.find(':'));
  unsigned port = static_cast<unsigned>(std::atoi(gAddress.c_str() + gAddress.find(':') + 1));
  if (!f->realConnect(conn, address.c_str(), "root", kPassword, nullptr, port, nullptr, 0)) {
    state.SkipWithError("connect failed");
    return;
  }
  // A stand-alone host holding only the two members npExec reads, so the same helper works on this
  // connection.
  NPdbHost local{};
  local.funcSet = f;
  local.conn = conn;
  for (auto _ : state) {
    std::string db = "bench_loaddata_" + std::to_string(gRun++);
    npExec(&local, "CREATE DATABASE " + db);
    npExec(&local, "CREATE TABLE " + db + ".node_tbl (" + npTableDesc() + ") ENGINE=InnoDB");
    double t = npNow();
    // Rows were written to the file before the clock started, so only reading, sending and storing
    // them is timed. The newline after each row matches the default line ending of LOAD DATA.
    npExec(&local, "LOAD DATA LOCAL INFILE '" + path + "' INTO TABLE " + db + ".node_tbl FIELDS TERMINATED BY ','");
    t = npNow() - t;
    gLoadData = gLoadData == 0 || t < gLoadData ? t : gLoadData;
    state.SetIterationTime(t);
  }
  f->close(conn);
  state.counters["rows_per_s"] = rows.size() / gLoadData;
}

void BM_Load(benchmark::State& state) {
  NPdata* data = npBenchScene();
  if (!npdbSaveAs("bench_load", data->io.db.host[1], data)) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    // Each iteration loads into a new scene, with the setup and the lookup by name left out of the
    // time.
    NPdata* fresh = npNewTestData();
    npdbInit(fresh);
    NPdbItem* item = npdbFindByName("bench_load", fresh);
    double t = npNow();
    if (npdbLoad(item, fresh) != 0) state.SkipWithError("load failed");
    t = npNow() - t;
    gLoad = gLoad == 0 || t < gLoad ? t : gLoad;
    state.SetIterationTime(t);
  }
  state.counters["rows_per_s"] = gNodes / gLoad;
}

// The same table selected and every field converted, nothing else.
void npSelectConvert(benchmark::State& state, const std::string& sql, double* best) {
  NPdata* data = npNewTestData();
  npdbInit(data);
  NPdbHost* host = data->io.db.host[1];
  NPdbFuncSet* f = host->funcSet;
  std::lock_guard<std::mutex> guard(host->lock);
  double sink = 0;
  long long rows = 0;
  for (auto _ : state) {
    double t = npNow();
    rows = 0;
    npExec(host, sql);
    // Rows are streamed from the server and not buffered first, so the fetch loop must reach the
    // end before the connection can take another query.
    NPdbResult* result = f->useResult(host->conn);
    unsigned fields = f->numFields(result);
    while (char** row = f->fetchRow(result)) {
      for (unsigned i = 0; i < fields; i++) sink += std::strtod(row[i], nullptr);
      rows++;
    }
    f->freeResult(result);
    t = npNow() - t;
    *best = *best == 0 || t < *best ? t : *best;
    state.SetIterationTime(t);
  }
  // Keeps the compiler from dropping the conversions, whose sum is otherwise unused.
  benchmark::DoNotOptimize(sink);
  state.counters["rows_per_s"] = rows / *best;
}

void BM_BaselineSelect(benchmark::State& state) {
  npSelectConvert(state, "SELECT * FROM bench_load.node_tbl", &gSelect);
}

// The same with every float read as a double (exact, and what the loader sends).
void BM_BaselineSelectExact(benchmark::State& state) {
  std::string columns, desc = npTableDesc();
  // Splits the description at commas and takes the text before the first space as the name. A
  // description "a int,b float" would become "a,CAST(b AS DOUBLE)". This relies on types without
  // commas and on no space after a comma.
  for (size_t at = 0; at < desc.size();) {
    size_t comma = desc.find(',', at);
    std::string column = desc.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    std::string name = column.substr(0, column.find(' '));
    bool isFloat = column.find(" float") != std::string::npos;
    columns += (columns.empty() ? "" : ",") + (isFloat ? "CAST(" + name + " AS DOUBLE)" : name);
    at = comma == std::string::npos ? desc.size() : comma + 1;
  }
  npSelectConvert(state, "SELECT " + columns + " FROM bench_load.node_tbl", &gSelectExact);
}

}  // namespace

BENCHMARK(BM_SaveAsNew)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BaselineChunkedInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BaselineLoadData)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// Must stay ahead of the two SELECT baselines, which read the bench_load database that it saves.
BENCHMARK(BM_Load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BaselineSelect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BaselineSelectExact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (std::strncmp(argv[i], "--nodes=", 8) == 0) gNodes = std::atoi(argv[i] + 8);
  char pattern[] = "/tmp/kelp_bench_db_XXXXXX";
  gDir = mkdtemp(pattern) ? pattern : "/tmp";
  std::string port;
  int status = npScript("start " + gDir + " " + kPassword + " " + std::to_string(getpid()), &port);
  if (status != 0) {
    std::fprintf(stderr, "no test server (%d): %s\n", status, port.c_str());
    // Exit code 77 from the script ends the program with success, any other failure with 1.
    return status == 77 ? 0 : 1;
  }
  gAddress = "127.0.0.1:" + std::to_string(std::atoi(port.c_str()));
  // Set before the benchmarks run, as each of them calls npdbInit.
  setenv("KELP_DB_HOST", gAddress.c_str(), 1);
  setenv("KELP_DB_PASSWORD", kPassword, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  npScript("stop " + gDir, nullptr);
  std::string rm = "rm -rf " + gDir;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", gDir.c_str());
  // The factors are time ratios, so below 1 means the save was faster: 2 s against 4 s prints 0.50
  // x.
  std::fprintf(stderr, "\n%d rows: save %.0f rows/s (%.2f x chunked INSERT loop %.0f rows/s, %.2f x LOAD DATA %.0f rows/s)\n",
               gNodes, gNodes / gSave, gSave / gInsert, gNodes / gInsert, gSave / gLoadData, gNodes / gLoadData);
  std::fprintf(stderr, "%d rows: load %.0f rows/s (%.2f x SELECT converting every field %.0f rows/s)\n", gNodes,
               gNodes / gLoad, gLoad / gSelect, gNodes / gSelect);
  std::fprintf(stderr, "%d rows: load %.2f x the same SELECT with exact floats %.0f rows/s\n", gNodes, gLoad / gSelectExact,
               gNodes / gSelectExact);
  return 0;
}
