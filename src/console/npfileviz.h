// FileViz: a folder tree as a tree of pins, one per entry, each tagged with
// a link to its path.
#pragma once

struct NPnode;

constexpr int kNPfileVizLevelMax = 27;     // folders at this branch level are not entered
constexpr int kNPfileVizEntryMax = 1024;   // a folder's walk stops when its counter gets here

// Builds the tree of `folder` below `parent` (root pins when null). The
// counter is handed down by value, so each folder's walk stops on its own
// when its counter reaches kNPfileVizEntryMax. Returns the counter reached.
int npFileViz(const char* folder, NPnode* parent, int counter, void* dataRef);

// The FileViz command: the tree of `folder`, or of the application folder
// when it is null, with the start and done messages. Returns the nodes made.
int npFileVizCommand(const char* folder, void* dataRef);
