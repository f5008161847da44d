// The legend on the HUD: what the pins' colours and sizes stand for.
//
// Sections: rows (no GL), drawing.
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/npdata.h"
#include "render/nphud.h"
#include "scene/nplegend.h"

// ---------------------------------------------------------------------------
// Rows

namespace {

// Six significant digits, trailing zeros dropped: 0.5 stays "0.5" and 1234567 becomes
// "1.23457e+06".
std::string npLegendNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

NPlegendRow npRow(NPlegendRowKind kind, std::string text) {
  // The braces zero every field, so a row's colour, scale and right text stay empty unless the
  // caller sets them.
  NPlegendRow row{};
  row.kind = kind;
  row.text = std::move(text);
  return row;
}

}  // namespace

void npLegendRows(const NPlegend& legend, std::vector<NPlegendRow>* rows) {
  // The list is rebuilt from nothing, and its order is the order npDrawLegend draws in, from the
  // top down.
  rows->clear();
  if (legend.colorKind == kNPlegendColorRamp) {
    rows->push_back(npRow(kNPlegendRowTitle, std::string("colour: ") + legend.colorColumn));
    rows->push_back(npRow(kNPlegendRowRamp, ""));
    NPlegendRow range = npRow(kNPlegendRowRange, npLegendNumber(legend.colorMin));
    // The range is one row with two texts: the minimum at the left and the maximum in right, which
    // drawing aligns with the ramp's far end.
    range.right = npLegendNumber(legend.colorMax);
    rows->push_back(range);
  } else if (legend.colorKind == kNPlegendColorCategories) {
    rows->push_back(npRow(kNPlegendRowTitle, std::string("colour: ") + legend.colorColumn));
    int shown = std::min(legend.categoryCount, kNPlegendShown);
    for (int i = 0; i < shown; i++) {
      const NPlegendCategory& c = legend.category[i];
      NPlegendRow row = npRow(kNPlegendRowCategory, c.name);
      // A category with a count of 0 shows its name alone.
      if (c.count > 0) row.text += " (" + std::to_string(c.count) + ")";
      std::memcpy(row.color, c.color, 3);
      rows->push_back(row);
    }
    // Adds the stored categories that did not fit to those counted only in categoriesMore. With 14
    // stored, 10 shown and 3 more, the row says 7.
    int more = legend.categoryCount - shown + legend.categoriesMore;
    if (more > 0) {
      NPlegendRow row = npRow(kNPlegendRowMore, "\xe2\x80\xa6 " + std::to_string(more) + " more");
      std::memcpy(row.color, legend.restColor, 3);
      rows->push_back(row);
    }
  }
  // An empty column name means that no size is mapped, and the legend ends after its colour part.
  if (legend.sizeColumn[0] != '\0') {
    rows->push_back(npRow(kNPlegendRowTitle, std::string("size: ") + legend.sizeColumn));
    NPlegendRow small = npRow(kNPlegendRowSize, npLegendNumber(legend.sizeMin));
    small.scale = legend.scaleMin;
    NPlegendRow large = npRow(kNPlegendRowSize, npLegendNumber(legend.sizeMax));
    large.scale = legend.scaleMax;
    rows->push_back(small);
    rows->push_back(large);
  }
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

constexpr float kNProwHeight = 16.0f;
constexpr float kNPpad = 6.0f;
constexpr float kNPswatch = 18.0f;  // room left of a category's or a size's text
constexpr float kNPrampWidth = 160.0f;

// The factor 9 is the fixed advance of GLUT_BITMAP_9_BY_15, so this must change along with the
// font used in npDrawLegend.
float npTextWidth(const std::string& text) { return 9.0f * static_cast<float>(text.size()); }

void npFilledRect(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

void npRamp(const NPlegend& legend, float x, float y, float w, float h) {
  int n = legend.rampStops;
  if (n <= 0) return;
  // A single stop is a plain bar; the strip below would divide by n - 1, here zero.
  if (n == 1) {
    glColor3ub(legend.ramp[0][0], legend.ramp[0][1], legend.ramp[0][2]);
    npFilledRect(x, y, x + w, y + h);
    return;
  }
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i < n; i++) {
    // Stops are spread evenly with the last on the right edge: three stops over a width of 160
    // fall at 0, 80 and 160.
    float at = x + w * static_cast<float>(i) / static_cast<float>(n - 1);
    glColor3ub(legend.ramp[i][0], legend.ramp[i][1], legend.ramp[i][2]);
    // Top first, so each quad of the strip faces the viewer.
    glVertex2f(at, y + h);
    glVertex2f(at, y);
  }
  glEnd();
}

void npDisc(float cx, float cy, float r) {
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(cx, cy);
  // Runs to 24 inclusive, since the last rim point repeats the first and closes the fan.
  for (int i = 0; i <= 24; i++) {
    float a = 2.0f * 3.14159265f * static_cast<float>(i) / 24.0f;
    glVertex2f(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  glEnd();
}

}  // namespace

void npDrawLegend(NPdata* dataRef) {
  NPgl* gl = &dataRef->io.gl;
  const NPlegend& legend = dataRef->map.legend;
  if (gl->pickPass || !npLegendVisible(legend)) return;
  std::vector<NPlegendRow> rows;
  npLegendRows(legend, &rows);
  if (rows.empty()) return;

  // The ramp's width is the least the box may have, and wider text stretches the box and the ramp
  // with it.
  float width = kNPrampWidth;
  float largest = 0.0f;
  for (const NPlegendRow& row : rows) {
    float w = npTextWidth(row.text);
    if (row.kind == kNPlegendRowCategory || row.kind == kNPlegendRowMore || row.kind == kNPlegendRowSize)
      w += kNPswatch;
    // Keeps at least 18 pixels between the minimum and the maximum.
    if (row.kind == kNPlegendRowRange) w += npTextWidth(row.right) + 18.0f;
    width = std::max(width, w);
    // The largest magnitude is needed before any disc is drawn, because the radii are relative to
    // it.
    if (row.kind == kNPlegendRowSize) largest = std::max(largest, std::fabs(row.scale));
  }
  float height = kNProwHeight * static_cast<float>(rows.size()) + 2.0f * kNPpad;
  // Below the frame-rate box in the top right corner.
  float right = gl->width / 2.0f - 10.0f;
  float top = gl->height / 2.0f - 50.0f;
  float left = right - width - 2.0f * kNPpad;
  // In a narrow window the left edge stops 5 pixels inside the window, and the text then starts
  // from there.
  left = std::max(left, -gl->width / 2.0f + 5.0f);

  glColor4ub(0, 0, 0, 170);
  npFilledRect(left, top - height, right, top);
  glColor4ub(127, 127, 127, 200);
  glBegin(GL_LINE_LOOP);
  glVertex2f(left, top - height);
  glVertex2f(right, top - height);
  glVertex2f(right, top);
  glVertex2f(left, top);
  glEnd();

  float x = left + kNPpad;
  float y = top - kNPpad;
  for (const NPlegendRow& row : rows) {
    // Stepping down first makes y the bottom edge of the row, from which the offsets below are
    // measured.
    y -= kNProwHeight;
    float textY = y + 3.0f;
    switch (row.kind) {
      case kNPlegendRowTitle:
        glColor3ub(255, 255, 0);
        glRasterPos2f(x, textY);
        npDrawText(GLUT_BITMAP_9_BY_15, row.text.c_str());
        break;
      case kNPlegendRowRamp:
        npRamp(legend, x, y + 2.0f, width, kNProwHeight - 4.0f);
        break;
      case kNPlegendRowRange:
        glColor3ub(230, 230, 230);
        glRasterPos2f(x, textY);
        npDrawText(GLUT_BITMAP_9_BY_15, row.text.c_str());
        glRasterPos2f(x + width - npTextWidth(row.right), textY);
        npDrawText(GLUT_BITMAP_9_BY_15, row.right.c_str());
        break;
      case kNPlegendRowCategory:
      case kNPlegendRowMore:
        glColor3ub(row.color[0], row.color[1], row.color[2]);
        // A square of 12 pixels, which leaves 6 before the text that starts at kNPswatch.
        npFilledRect(x, y + 2.0f, x + 12.0f, y + 14.0f);
        glColor3ub(230, 230, 230);
        glRasterPos2f(x + kNPswatch, textY);
        npDrawText(GLUT_BITMAP_9_BY_15, row.text.c_str());
        break;
      case kNPlegendRowSize: {
        // Radii run from 1.5 for a scale of 0 to 7 for the largest, which fits the 16 pixel row.
        // Scales 1 and 4 give 2.875 and 7. When every scale is 0 the discs all get 3, avoiding a
        // division by zero.
        float r = largest > 0.0f ? 1.5f + 5.5f * std::fabs(row.scale) / largest : 3.0f;
        glColor3ub(200, 200, 200);
        npDisc(x + 6.0f, y + 8.0f, r);
        glColor3ub(230, 230, 230);
        glRasterPos2f(x + kNPswatch, textY);
        npDrawText(GLUT_BITMAP_9_BY_15, row.text.c_str());
        break;
      }
    }
  }
}
