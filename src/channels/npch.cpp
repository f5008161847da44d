#include "channels/npch.h"

void npInitChDefaults(NPch* ch) {
  *ch = NPch{};
  ch->size = sizeof(NPch);
}
void npChUnsubscribeNode(NPnode*, void*) {}
