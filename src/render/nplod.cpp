// Stand-in drawing: one vertex buffer holding a point per node, uploaded
// where the tree tables changed, and one draw per pass of the slots queued.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "render/npcull.h"

namespace {

// Beyond this many separate runs one indexed draw beats a multi-draw.
constexpr size_t kNPlodRunsMax = 4096;

struct NPlodState {
  GLuint buffer = 0;
  long long capacity = 0;  // vertices the buffer holds
  const NPlodVertex* source = nullptr;
  int count = 0;
  int dirtyLo = 0, dirtyHi = 0;
  std::vector<GLint> firsts;
  std::vector<GLsizei> counts;
  std::vector<GLuint> indices;
  long long queued = 0;
  long long lastQueued = 0;
  float threshold = 3.0f;
};

// One per process: its buffer belongs to the one GL context.
NPlodState gLod;

void npLodUpload(NPlodState& s) {
  if (s.buffer == 0 || !glIsBuffer(s.buffer)) {
    glGenBuffers(1, &s.buffer);
    s.capacity = 0;
  }
  glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
  if (!s.source || s.count <= 0) return;
  if (s.count > s.capacity) {
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(NPlodVertex)) * s.count, s.source, GL_STATIC_DRAW);
    s.capacity = s.count;
  } else if (s.dirtyHi > s.dirtyLo) {
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(sizeof(NPlodVertex)) * s.dirtyLo,
                    static_cast<GLsizeiptr>(sizeof(NPlodVertex)) * (s.dirtyHi - s.dirtyLo), s.source + s.dirtyLo);
  }
  s.dirtyLo = s.dirtyHi = 0;
}

}  // namespace

void npLodVertices(const NPlodVertex* vertices, int count, int lo, int hi) {
  NPlodState& s = gLod;
  if (vertices != s.source || count != s.count) {
    // A new table: everything goes up again.
    s.source = vertices;
    s.count = count;
    s.capacity = 0;
    return;
  }
  lo = std::max(lo, 0);
  hi = std::min(hi, count);
  if (hi <= lo) return;
  if (s.dirtyHi <= s.dirtyLo) {
    s.dirtyLo = lo;
    s.dirtyHi = hi;
  } else {
    s.dirtyLo = std::min(s.dirtyLo, lo);
    s.dirtyHi = std::max(s.dirtyHi, hi);
  }
}

void npLodQueue(int first, int count) {
  if (count <= 0) return;
  NPlodState& s = gLod;
  s.queued += count;
  if (!s.counts.empty() && s.firsts.back() + s.counts.back() == first) {
    s.counts.back() += count;
    return;
  }
  s.firsts.push_back(first);
  s.counts.push_back(count);
}

void npLodThreshold(float threshold) { gLod.threshold = threshold; }

void npLodForget() {
  gLod.buffer = 0;
  gLod.capacity = 0;
}

long long npLodStandInCount() { return gLod.lastQueued; }

void npLodDrawStandIns(const NPpass& pass) {
  NPlodState& s = gLod;
  s.lastQueued = s.queued;
  if (s.firsts.empty()) return;
  // Saved before the buffer is bound: the pop restores the binding too, and
  // immediate shapes drawn later read client arrays with no buffer bound.
  glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_CURRENT_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  npLodFlushVertices();
  npLodUpload(s);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glMatrixMode(GL_MODELVIEW);
  npLoadMat(pass.view);
  // One pixel per stand-in keeps the rasteriser on its fastest path; the
  // pick frame makes them as wide as the threshold, so far nodes stay easy
  // to click.
  glPointSize(pass.pick ? std::max(s.threshold, 1.0f) : 1.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(NPlodVertex), reinterpret_cast<const void*>(offsetof(NPlodVertex, position)));
  size_t colour = pass.pick ? offsetof(NPlodVertex, id) : offsetof(NPlodVertex, color);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(NPlodVertex), reinterpret_cast<const void*>(colour));
  if (s.firsts.size() <= kNPlodRunsMax) {
    glMultiDrawArrays(GL_POINTS, s.firsts.data(), s.counts.data(), static_cast<GLsizei>(s.firsts.size()));
  } else {
    s.indices.clear();
    s.indices.reserve(static_cast<size_t>(s.queued));
    for (size_t i = 0; i < s.firsts.size(); i++)
      for (GLsizei k = 0; k < s.counts[i]; k++) s.indices.push_back(static_cast<GLuint>(s.firsts[i] + k));
    glDrawElements(GL_POINTS, static_cast<GLsizei>(s.indices.size()), GL_UNSIGNED_INT, s.indices.data());
  }
  glPopClientAttrib();
  glPopAttrib();
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  s.firsts.clear();
  s.counts.clear();
  s.queued = 0;
}
