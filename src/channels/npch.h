// Channel and track state.
#pragma once
#include <cstdint>
struct NPnode;
struct NPch {
  uint8_t paused;  // 1 while track playback is paused
  int size;
};
void npInitChDefaults(NPch* ch);
void npChUnsubscribeNode(NPnode* node, void* dataRef);
// The pause toggle of track playback (command 4309).
void npChPause(void* dataRef);
