// Filling the legend (the record is NPlegend in scene/npscenestate.h). A
// mapping that recolours or resizes the pins replaces that half of the
// legend; a load that replaces the scene clears it.
#pragma once

#include <cstdint>

struct NPdata;
struct NPlegend;

// Forgets both halves; the user's show switch stays.
void npLegendClear(NPlegend& legend);
// Colour by a numeric column: its name, its range and the ramp's colours
// (lowest first, at most kNPlegendRampStops).
void npLegendSetRamp(NPlegend& legend, const char* column, double min, double max,
                     const uint8_t (*stops)[3], int stopCount);
// Colour by categories: starts an empty list for column; add each with
// npLegendAddCategory in colour order. Past kNPlegendCategoryMax they are
// only counted in categoriesMore.
void npLegendSetCategories(NPlegend& legend, const char* column);
void npLegendAddCategory(NPlegend& legend, const char* name, const uint8_t color[3], int count);
// Size by a numeric column: its range and the scales given to its ends.
void npLegendSetSize(NPlegend& legend, const char* column, double min, double max, float scaleMin,
                     float scaleMax);
// Says whether the legend is on, and when it is, whether anything is mapped.
void npLegendSay(const NPlegend& legend, NPdata* dataRef);
// True when there is something to draw and the user has not switched it off.
bool npLegendVisible(const NPlegend& legend);
