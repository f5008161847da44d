// Peak resident memory of one file open, measured in a fresh process: the
// benchmark runs itself again with --memory-child=PATH, and the child opens
// the file in a new data context and reports its resident sizes.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/npdata.h"
#include "io/csv/npfile.h"
#include "support/npquiet.h"

inline long npStatusKiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) value = std::atol(line + n);
  std::fclose(f);
  return value;
}

// The child: resident memory before and at its peak around one open.
inline int npMemoryChild(const char* path) {
  NPdata* data = nullptr;
  long before = 0;
  {
    NPquietStdout quiet;
    data = npNewTestData();
    before = npStatusKiB("VmRSS:");
    npLoadAnyFile(path, data);
  }
  std::printf("%ld %ld %d\n", before, npStatusKiB("VmHWM:"), data->map.nodeCount);
  return 0;
}

// The parent: prints "peak resident memory of <what>: …" for path.
inline void npMemoryReport(const std::string& path, const char* what) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  std::string cmd = std::string("'") + self + "' --memory-child='" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  long before = 0, peak = 0;
  int nodes = 0;
  if (p) {
    if (std::fscanf(p, "%ld %ld %d", &before, &peak, &nodes) != 3) nodes = 0;
    pclose(p);
  }
  if (nodes > 0)
    std::printf("peak resident memory of %s: %.1f MiB above the %.1f MiB start, %.0f bytes per node\n", what,
                (peak - before) / 1024.0, before / 1024.0, (peak - before) * 1024.0 / nodes);
}
