// GitHub issue state.
#pragma once
#include <cstdint>
struct NPgithub {
  void* issues;
  // A fetch is asked for (the GitViz command or the console's "gitviz");
  // the per-frame GitViz step serves it and clears it.
  uint8_t fetchRequest;
  int size;
};
