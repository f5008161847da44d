// Picking by id colour: one id frame into the back buffer, one pixel read.
#pragma once

struct NPdata;
struct NPnode;

// x, y in window pixels, origin at the bottom-left. Returns the picked node
// (HUD items included) or null; the id is kept in the mouse record.
NPnode* npPick(int x, int y, NPdata* dataRef);

int npColorToId(int red, int green, int blue);

// Renders the id frame and returns the raw id under (x, y). Tests without a
// window replace it; null restores the GL reader.
int npReadPickId(int x, int y, NPdata* dataRef);
using NPpickReader = int (*)(int x, int y, NPdata* dataRef);
void npSetPickReader(NPpickReader reader);
