#include "console/npconsole.h"

#include <cstring>

void npInitConsole(NPconsole* console) {
  std::memset(console, 0, sizeof(NPconsole));
  console->level = 1;
  console->lineIndex = kNPconsoleLineMax - 1;
  console->size = sizeof(NPconsole);
}
