// The command codes that reach the application: dialogs, scene sets, the
// databases, capture and quitting, and the global switches. The control
// dispatcher of input/ reaches them through the hooks.
#pragma once

struct NPdata;

void npCtrlApp(int command, NPdata* dataRef);
void npCtrlGlobal(int command, NPdata* dataRef);
