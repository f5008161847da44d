// Channel and track state.
#pragma once
struct NPnode;
struct NPch {
  int size;
};
void npInitChDefaults(NPch* ch);
void npChUnsubscribeNode(NPnode* node, void* dataRef);
