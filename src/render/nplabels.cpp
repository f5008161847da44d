// Labels of pins near the camera.
//
// Sections: candidates, placement, drawing, modes.
//
// Each frame every root pin is projected once with the last scene pass's
// matrices (a few arithmetic steps each, no GL), the visible ones are
// ordered by distance and placed greedily: a label whose box meets one
// already placed is left out, found through a coarse grid of screen buckets
// so a frame stays linear in the labels placed.
#include "render/nplabels.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/npdata.h"
#include "render/npcull.h"
#include "render/npdrawint.h"
#include "render/nptext.h"
#include "scene/nptag.h"

// ---------------------------------------------------------------------------
// Candidates

namespace {

// Side of one square bucket; npPlaceLabels compares a label only with those listed in the buckets
// its own box spans.
constexpr int kNPbucket = 64;  // pixels a side of a grid bucket
constexpr float kNPboxHeight = 21.0f;
// Placement measures and drawing prints the text cut to this same buffer size, so a box is as wide
// as the text later drawn in it.
constexpr int kNPlabelTextMax = 400;

// One projected pin: the squared eye distance it is sorted by, and the window pixel of its centre,
// which becomes the lower-left corner of its box.
struct NPcandidate {
  float distance;
  float x, y;
  NPnode* node;
};

// Falls back to a scale of 1 when the grid root is absent, so the caller can multiply pin
// positions by it without a check.
NPfloatXYZ npGridScaleOf(const NPdata* data) {
  const NPmap& map = data->map;
  if (map.nodeRootCount > kNProotGrid && map.node[kNProotGrid]) return map.node[kNProotGrid]->scale;
  return {1.0f, 1.0f, 1.0f};
}

// A pin with a tagMode other than 0 is refused here. The pointer tests must stay ahead of the
// title's first character, which is read last.
bool npHasLabel(const NPnode* node) {
  return node && node->type == kNodePin && !node->hide && node->tagMode == 0 && node->tag && node->tag->title &&
         node->tag->title[0];
}

void npCandidates(const NPpass& pass, bool near, std::vector<NPcandidate>& out, NPdata* data) {
  const NPmap& map = data->map;
  const float* v = pass.view.m;
  const float* p = pass.projection;
  const int* vp = pass.viewport;
  NPfloatXYZ g = npGridScaleOf(data);
  // Pixels per unit of size at unit distance, for a perspective view.
  float focal = p[5] * 0.5f * static_cast<float>(vp[3]);
  for (int i = kNProotFixedCount; i < map.nodeRootCount; i++) {
    NPnode* node = map.node[i];
    if (!npHasLabel(node)) continue;
    float wx = node->translate.x * g.x, wy = node->translate.y * g.y, wz = node->translate.z * g.z;
    // Matrices are column-major: elements 0, 4 and 8 are the first row and 12 its translation. The
    // eye position is kept because both the clip position and the distance need it.
    float ex = v[0] * wx + v[4] * wy + v[8] * wz + v[12];
    float ey = v[1] * wx + v[5] * wy + v[9] * wz + v[13];
    float ez = v[2] * wx + v[6] * wy + v[10] * wz + v[14];
    float cw = p[3] * ex + p[7] * ey + p[11] * ez + p[15];
    // This must come before the division by cw, which would mirror points behind the eye back onto
    // the screen.
    if (cw <= 0.0f) continue;  // behind the camera
    float cx = p[0] * ex + p[4] * ey + p[8] * ez + p[12];
    float cy = p[1] * ex + p[5] * ey + p[9] * ez + p[13];
    float nx = cx / cw, ny = cy / cw;
    // Only the pin's centre is tested, so a pin partly in view but centred off screen gets no
    // label.
    if (nx < -1.0f || nx > 1.0f || ny < -1.0f || ny > 1.0f) continue;
    // Left squared: the order is the same as for the true distance and no root is taken.
    float distance = ex * ex + ey * ey + ez * ez;
    if (near) {
      float centre, radius;
      if (!npShapeSphere(node, &centre, &radius)) radius = 1.0f;
      const NPfloatXYZ& s = node->scale;
      float size = 2.0f * radius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
      // Tests size * focal / cw against the minimum without dividing. With p[5] = 2 and a viewport
      // 800 high, focal is 800, so a pin of size 1 passes until cw exceeds about 33.3 (800 / 24).
      if (size * focal < kNPlabelPixels * cw) continue;
    }
    float x = vp[0] + (nx + 1.0f) * 0.5f * static_cast<float>(vp[2]);
    float y = vp[1] + (ny + 1.0f) * 0.5f * static_cast<float>(vp[3]);
    out.push_back({distance, x, y, node});
  }
}

// ---------------------------------------------------------------------------
// Placement

struct NPbuckets {
  int columns = 0, rows = 0;
  std::vector<std::vector<int>> cell;  // indexes of placed labels
  void Reset(int width, int height) {
    // The extra column holds the remainder and the far edge: a width of 640 gives 11 columns, so
    // pixel 640 still has one.
    columns = width / kNPbucket + 1;
    rows = height / kNPbucket + 1;
    cell.assign(static_cast<size_t>(columns) * rows, {});
  }
  // Calls fn on each bucket the box touches and stops at the first false. A box at x 60 and 80
  // wide covers columns 0 to 2. Clamping sends parts beyond the window to the border buckets, so
  // two overlapping boxes still share a bucket.
  template <typename Fn>
  bool Each(const NPlabel& b, Fn fn) {
    int c0 = std::clamp(static_cast<int>(b.x) / kNPbucket, 0, columns - 1);
    int c1 = std::clamp(static_cast<int>(b.x + b.width) / kNPbucket, 0, columns - 1);
    int r0 = std::clamp(static_cast<int>(b.y) / kNPbucket, 0, rows - 1);
    int r1 = std::clamp(static_cast<int>(b.y + b.height) / kNPbucket, 0, rows - 1);
    for (int r = r0; r <= r1; r++)
      for (int c = c0; c <= c1; c++)
        if (!fn(cell[static_cast<size_t>(r) * columns + c])) return false;
    return true;
  }
};

// The comparisons are strict, so boxes that merely touch, such as x 0 to 50 and x 50 to 90, do not
// overlap.
bool npOverlap(const NPlabel& a, const NPlabel& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

int npLabelText(const NPnode* node, char* dst, int dstSize) {
  if (dstSize <= 0) return 0;
  dst[0] = '\0';
  if (!node || !node->tag) return 0;
  int n = npTagVisibleText(node->tag, dst, dstSize);
  // Cuts in place: "Pump | 3 kW" becomes "Pump" and the result is 4.
  if (const char* bar = std::strstr(dst, " | ")) {
    n = static_cast<int>(bar - dst);
    dst[n] = '\0';
  }
  return n;
}

int npPlaceLabels(NPlabel* out, int max, NPdata* dataRef) {
  NPdata* data = dataRef;
  int mode = data->io.gl.hud.labelMode;
  if (mode == kNPlabelsNone || max <= 0) return 0;
  const NPpass& pass = npCurrentPass();
  // The last pass may have drawn another data set, whose matrices say nothing about where these
  // pins are.
  if (pass.data != data) return 0;
  bool near = mode == kNPlabelsNear;
  if (near && max > kNPlabelMax) max = kNPlabelMax;

  static std::vector<NPcandidate> candidates;
  candidates.clear();
  npCandidates(pass, near, candidates, data);
  auto nearer = [](const NPcandidate& a, const NPcandidate& b) {
    // The id breaks ties, so pins at equal distance keep one order from frame to frame and their
    // labels do not swap.
    return a.distance < b.distance || (a.distance == b.distance && a.node->id < b.node->id);
  };

  static NPbuckets buckets;
  if (near) buckets.Reset(pass.viewport[0] + pass.viewport[2], pass.viewport[1] + pass.viewport[3]);
  char text[kNPlabelTextMax];
  int placed = 0;
  // The nearest few times the cap are ordered first; the rest only when
  // overlaps leave room.
  size_t sorted = 0;
  for (size_t i = 0; i < candidates.size() && placed < max; i++) {
    if (i == sorted) {
      // Sorts in blocks. With max 300 and 5000 candidates, nth_element first moves the nearest
      // 1200 to the front and only those are sorted; the next block follows only if i reaches 1200
      // with room left.
      size_t end = std::min(candidates.size(), sorted + 4 * static_cast<size_t>(max));
      if (end < candidates.size()) std::nth_element(candidates.begin() + sorted, candidates.begin() + end - 1, candidates.end(), nearer);
      std::sort(candidates.begin() + sorted, candidates.begin() + end, nearer);
      sorted = end;
    }
    const NPcandidate& c = candidates[i];
    npLabelText(c.node, text, sizeof text);
    NPlabel box{c.node, c.x, c.y, static_cast<float>(npTextWidth(text) + 10), kNPboxHeight};
    if (near) {
      // The box is tested in all its buckets before it is entered in any, so a rejected label
      // leaves no trace in the grid.
      bool free = buckets.Each(box, [&](std::vector<int>& in) {
        for (int k : in)
          if (npOverlap(box, out[k])) return false;
        return true;
      });
      if (!free) continue;
      buckets.Each(box, [&](std::vector<int>& in) {
        // placed is still the index this box gets in out below, which is what the overlap test
        // looks up later.
        in.push_back(placed);
        return true;
      });
    }
    out[placed++] = box;
  }
  return placed;
}

// ---------------------------------------------------------------------------
// Drawing

void npDrawLabels(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPgl& gl = data->io.gl;
  if (gl.pickPass || gl.hud.labelMode == kNPlabelsNone) return;
  static std::vector<NPlabel> labels;
  labels.resize(gl.hud.labelMode == kNPlabelsNear ? kNPlabelMax : kNPscreenTagMax);
  int count = npPlaceLabels(labels.data(), static_cast<int>(labels.size()), data);
  if (count == 0) return;
  char text[kNPlabelTextMax];
  glPushMatrix();
  // Label corners are in window pixels from the lower left, while the HUD's origin is the window's
  // centre; for 800 by 600 this shifts by (-400, -300).
  glTranslatef(-gl.width / 2.0f, -gl.height / 2.0f, 0.0f);
  // Farthest first, so the nearest label is drawn over the others in all.
  for (int i = count - 1; i >= 0; i--) {
    const NPlabel& l = labels[i];
    const NPtag* tag = l.node->tag;
    glColor4ub(tag->boxColor[0], tag->boxColor[1], tag->boxColor[2], tag->boxColor[3]);
    glRectf(l.x, l.y, l.x + l.width, l.y + l.height);
    npLabelText(l.node, text, sizeof text);
    const NPubyteRGBA& c = l.node->color;
    // The pin's colour, lightened so dark pins still read on the box.
    uint8_t rgba[4] = {static_cast<uint8_t>(128 + c.r / 2), static_cast<uint8_t>(128 + c.g / 2),
                       static_cast<uint8_t>(128 + c.b / 2), 230};
    // The 5 pixels at the left are half of the 10 that placement added to the text width.
    npTextAt(l.x + 5.0f, l.y + 6.0f, text, rgba);
  }
  glPopMatrix();
}

// ---------------------------------------------------------------------------
// Modes

namespace {
// Indexed by NPlabelMode, so the order must follow the enum.
const char* const kNPlabelModeNames[kNPlabelModeCount] = {"none", "near", "all"};
}

int npLabelModeNext(int mode) { return (mode + 1) % kNPlabelModeCount; }

int npLabelModeByName(const char* name) {
  for (int m = 0; m < kNPlabelModeCount; m++)
    if (name && std::strcmp(name, kNPlabelModeNames[m]) == 0) return m;
  return -1;
}

const char* npLabelModeName(int mode) {
  return mode >= 0 && mode < kNPlabelModeCount ? kNPlabelModeNames[mode] : "";
}
