// The globals file and the other map files: "kelpglobals.csv" between runs,
// the globals table of a scene set.
#pragma once
#include <cstdio>

struct NPdata;

constexpr int kNPmapLineMax = 16384;  // longer lines of a map file are skipped

// Start-up: builds the map, loads CSV folder + "kelpglobals.csv", or writes
// it from the current values when loading yields nothing.
void npInitGlobals(NPdata* dataRef);

// Applies a map file by element name; 1 when at least one data line was
// read (applied or skipped with a message), else 0. A globals-kind file then
// brings the window in line with its window settings.
int npLoadMapCSV(const char* path, NPdata* dataRef);

// Writes CSV folder + prefix + map-type name + ".csv" through a temporary
// file, so a failed save leaves the old file whole. Returns bytes written,
// 0 on failure.
long long npSaveMapCSV(const char* prefix, int mapType, NPdata* dataRef);
// Same, to a given path.
long long npSaveMapCSVPath(const char* path, int mapType, NPdata* dataRef);

// Renders a kind (35 globals, 47 OSC list, 37 tags, 41 models, 42 textures)
// into buffer; never past size - 1 and only whole lines. Returns the
// characters rendered.
int npMapToCSV(char* buffer, int size, int mapType, NPdata* dataRef);
