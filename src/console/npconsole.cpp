#include "console/npconsole.h"

#include <cstring>

void npInitConsole(NPconsole* console) {
  std::memset(console, 0, sizeof(NPconsole));
  console->level = 2;
  console->lineIndex = 0;
  console->size = sizeof(NPconsole);
}

void npConsoleCmd(NPconsole*, void*) {}
void npConsoleKey(int, int, void*) {}
void npConsoleExecute(NPconsole*, void*) {}
void npConsoleEndCommand(NPconsole*, void*) {}
void npConsoleRedraw(NPconsole*, void*) {}
