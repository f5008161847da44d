// libFuzzer driver; KELP_FUZZ_TARGET names the entry point of tests/fuzz.
#include <cstdio>

#include "fuzz/npfuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The readers report on standard output; libFuzzer's own output is on stderr.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return KELP_FUZZ_TARGET(bytes, size);
}
