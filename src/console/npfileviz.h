// FileViz: a folder tree as a tree of pins, one per entry, each tagged with
// a link to its path.
#pragma once

struct NPdata;

struct NPnode;

constexpr int kNPfileVizLevelMax = 27;     // folders at this branch level are not entered
constexpr int kNPfileVizEntryMax = 1024;   // a folder's walk stops when its counter gets here

// Builds the tree of `folder` below `parent` (root pins when null). The
// counter is handed down by value, so each folder's walk stops on its own
// when its counter reaches kNPfileVizEntryMax. Returns the counter reached.
int npFileViz(const char* folder, NPnode* parent, int counter, NPdata* dataRef);

// The FileViz command: the tree of `folder`, or of the application folder
// when it is null, with the start and done messages. A tree that takes
// longer than a quarter second goes on a slice a frame (npFileVizUpdate),
// posting its progress every second, so the window never freezes. Returns
// the nodes made so far.
int npFileVizCommand(const char* folder, NPdata* dataRef);
// The frame's slice of a FileViz build; true while one is still going.
bool npFileVizUpdate(NPdata* dataRef);
// Seconds the command builds at once and each frame builds after (tests).
void npFileVizSetSlices(double first, double frame);
