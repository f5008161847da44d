// Fuzz entry points for the table readers. The libFuzzer drivers call them
// with generated inputs; the suite replays the saved corpus through them.
// Each aborts on a fault a sanitizer would not see (an inconsistent forest,
// a cursor outside its text).
#pragma once
#include <cstddef>
#include <cstdint>

int npFuzzNodeRows(const uint8_t* bytes, size_t size);
int npFuzzTagRows(const uint8_t* bytes, size_t size);
int npFuzzHeader(const uint8_t* bytes, size_t size);
int npFuzzTable(const uint8_t* bytes, size_t size);

struct NPfuzzTarget {
  const char* name;  // also the corpus folder under tests/fuzz/corpus
  int (*run)(const uint8_t* bytes, size_t size);
};
extern const NPfuzzTarget kNPfuzzTargets[4];
