#include "console/npconsole.h"

#include <cstring>

#include "core/npdata.h"

void npInitConsole(NPconsole* console) {
  std::memset(console, 0, sizeof(NPconsole));
  console->level = 2;
  console->lineIndex = 0;
  console->size = sizeof(NPconsole);
}

void npConsoleCmd(NPconsole*, void*) {}
// Until the command grammar exists the console only knows how to close, so
// the keyboard is never stuck in it.
void npConsoleKey(int key, int, void* dataRef) {
  if (key != kNPkeyEsc) return;
  NPconsole* console = &static_cast<NPdata*>(dataRef)->io.gl.hud.console;
  console->mode = kNPconsoleMessage;
  console->visible = 0;
  npPostMsg("Leave Console", kNPmsgStatus, dataRef);
  npPostMsg("Keyboard: Game Mode", kNPmsgStatus, dataRef);
}
void npConsoleExecute(NPconsole*, void*) {}
void npConsoleEndCommand(NPconsole*, void*) {}
void npConsoleRedraw(NPconsole*, void*) {}
