// GitHub issue state.
#pragma once
struct NPgithub {
  void* issues;
  int size;
};
