// Picking by id colour: one id frame into the back buffer, one pixel read.
#pragma once

struct NPdata;
struct NPnode;

int npColorToId(int red, int green, int blue);

// Renders the id frame and returns the raw id under (x, y). Tests without a
// window replace it; null restores the GL reader.
int npReadPickId(int x, int y, NPdata* dataRef);
using NPpickReader = int (*)(int x, int y, NPdata* dataRef);
void npSetPickReader(NPpickReader reader);
// The raw id under (x, y) from the reader in place.
int npPickId(int x, int y, NPdata* dataRef);
