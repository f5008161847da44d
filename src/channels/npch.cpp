#include "channels/npch.h"

#include "core/npdata.h"

void npInitChDefaults(NPch* ch) {
  *ch = NPch{};
  ch->size = sizeof(NPch);
}
void npChUnsubscribeNode(NPnode*, void*) {}

void npChPause(void* dataRef) {
  NPch& ch = static_cast<NPdata*>(dataRef)->io.ch;
  ch.paused = !ch.paused;
}
