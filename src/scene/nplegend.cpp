/*
 * Fills and queries one legend record made of two independent halves, colour and size. The colour
 * half is either a ramp or a category list, and starting one empties the counts of the other while
 * the size half is left alone. Categories are added one at a time after their list is started. An
 * empty size column name means that no size is mapped, which the status message and the visibility
 * test both rely on.
 */
#include "scene/nplegend.h"

#include <algorithm>
#include <cstring>

#include "core/npdata.h"
#include "core/nputf8.h"

namespace {

void npLegendCopyName(char (&dst)[kNPlegendNameMax + 1], const char* src) {
  // Cut at a code-point boundary, so a long UTF-8 name stays valid.
  const char* text = src ? src : "";
  // The buffer holds one byte more than kNPlegendNameMax, which leaves room for the terminator
  // even after a full-length cut. A null name is stored as empty.
  size_t n = npUtf8Cut(text, std::strlen(text), kNPlegendNameMax);
  std::memcpy(dst, text, n);
  dst[n] = '\0';
}

}  // namespace

void npLegendClear(NPlegend& legend) {
  // Saved across the memset, which would otherwise switch the legend off.
  uint8_t show = legend.show;
  std::memset(&legend, 0, sizeof(legend));
  legend.show = show;
}

void npLegendSetRamp(NPlegend& legend, const char* column, double min, double max,
                     const uint8_t (*stops)[3], int stopCount) {
  legend.colorKind = kNPlegendColorRamp;
  npLegendCopyName(legend.colorColumn, column);
  legend.colorMin = min;
  legend.colorMax = max;
  // A negative count becomes 0, and stops past the limit are dropped from the high end.
  legend.rampStops = std::clamp(stopCount, 0, kNPlegendRampStops);
  for (int i = 0; i < legend.rampStops; i++) std::memcpy(legend.ramp[i], stops[i], 3);
  legend.categoryCount = 0;
  legend.categoriesMore = 0;
}

void npLegendSetCategories(NPlegend& legend, const char* column) {
  legend.colorKind = kNPlegendColorCategories;
  npLegendCopyName(legend.colorColumn, column);
  legend.categoryCount = 0;
  legend.categoriesMore = 0;
  legend.rampStops = 0;
}

void npLegendAddCategory(NPlegend& legend, const char* name, const uint8_t color[3], int count) {
  if (legend.categoryCount >= kNPlegendCategoryMax) {
    legend.categoriesMore++;
    return;
  }
  NPlegendCategory& c = legend.category[legend.categoryCount++];
  npLegendCopyName(c.name, name);
  std::memcpy(c.color, color, 3);
  c.count = count;
}

void npLegendSetSize(NPlegend& legend, const char* column, double min, double max, float scaleMin,
                     float scaleMax) {
  npLegendCopyName(legend.sizeColumn, column);
  legend.sizeMin = min;
  legend.sizeMax = max;
  legend.scaleMin = scaleMin;
  legend.scaleMax = scaleMax;
}

void npLegendSay(const NPlegend& legend, NPdata* dataRef) {
  if (!legend.show)
    npPostMsg("Legend off", kNPmsgStatus, dataRef);
  else if (legend.colorKind == kNPlegendColorNone && legend.sizeColumn[0] == '\0')
    npPostMsg("Legend on: no column is mapped onto colour or size", kNPmsgStatus, dataRef);
  else
    npPostMsg("Legend on", kNPmsgStatus, dataRef);
}

bool npLegendVisible(const NPlegend& legend) {
  return legend.show && (legend.colorKind != kNPlegendColorNone || legend.sizeColumn[0] != '\0');
}
