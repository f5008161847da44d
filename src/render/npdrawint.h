// Internals shared by the scene traversal, links and grids.
//
// The traversal keeps every node's drawing frame on the CPU (column-major,
// the same products glTranslate/glRotate/glScale form) and loads it with one
// glLoadMatrixf where something is drawn. That gives world and screen
// positions without reading GL state per node, and trees deeper than the GL
// matrix stack still draw.
#pragma once
#include <GL/gl.h>
#include <cmath>
#include "core/npdata.h"
#include "scene/npnode.h"

struct NPmat {
  float m[16];
};

inline NPmat npMatIdentity() {
  return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

inline void npMatTranslate(NPmat& a, float x, float y, float z) {
  float* m = a.m;
  for (int i = 0; i < 4; i++) m[12 + i] += m[i] * x + m[4 + i] * y + m[8 + i] * z;
}

inline void npMatScale(NPmat& a, float x, float y, float z) {
  float* m = a.m;
  for (int i = 0; i < 4; i++) {
    m[i] *= x;
    m[4 + i] *= y;
    m[8 + i] *= z;
  }
}

// Sine and cosine of an angle in degrees, exact at multiples of 90.
inline void npSinCosDeg(float degrees, float& s, float& c) {
  double d = std::fmod(static_cast<double>(degrees), 360.0);
  if (d < 0) d += 360.0;
  if (d == 0.0) { s = 0; c = 1; return; }
  if (d == 90.0) { s = 1; c = 0; return; }
  if (d == 180.0) { s = 0; c = -1; return; }
  if (d == 270.0) { s = -1; c = 0; return; }
  double r = d * (M_PI / 180.0);
  s = static_cast<float>(std::sin(r));
  c = static_cast<float>(std::cos(r));
}

// Rotations about the positive axes; an angle about a negative axis is the
// negated angle about the positive one.
inline void npMatRotateX(NPmat& a, float degrees) {
  float s, c;
  npSinCosDeg(degrees, s, c);
  float* m = a.m;
  for (int i = 0; i < 4; i++) {
    float y = m[4 + i], z = m[8 + i];
    m[4 + i] = y * c + z * s;
    m[8 + i] = z * c - y * s;
  }
}

inline void npMatRotateY(NPmat& a, float degrees) {
  float s, c;
  npSinCosDeg(degrees, s, c);
  float* m = a.m;
  for (int i = 0; i < 4; i++) {
    float x = m[i], z = m[8 + i];
    m[i] = x * c - z * s;
    m[8 + i] = x * s + z * c;
  }
}

inline void npMatRotateZ(NPmat& a, float degrees) {
  float s, c;
  npSinCosDeg(degrees, s, c);
  float* m = a.m;
  for (int i = 0; i < 4; i++) {
    float x = m[i], y = m[4 + i];
    m[i] = x * c + y * s;
    m[4 + i] = y * c - x * s;
  }
}

// Heading about -z, then tilt about -x, then roll about -z.
inline void npMatOrient(NPmat& a, const NPnode* node) {
  npMatRotateZ(a, -node->rotate.y);
  npMatRotateX(a, -node->rotate.x);
  npMatRotateZ(a, -node->rotate.z);
}

// m times (x, y, z, 1).
inline void npMatPoint(const NPmat& a, float x, float y, float z, float out[4]) {
  const float* m = a.m;
  for (int i = 0; i < 4; i++) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

// State of the scene pass being drawn.
struct NPpass {
  NPdata* data;
  bool pick;
  bool cull;  // trees outside the view are skipped
  bool lod;   // small nodes are drawn as stand-ins
  bool instance;  // simple shapes are queued for instanced batches
  bool blend;     // the pass blends (instances then go first where order shows)
  int queued;     // instances queued and not yet drawn
  int pickMode;
  NPmat view;      // the camera view the pass started from
  float inverse[16];  // the camera's inverse view matrix
  float projection[16];
  int viewport[4];
};

// Reads the view, projection and viewport the pass draws with.
void npPassBegin(NPpass& pass, NPdata* data);
NPpass& npCurrentPass();

// World position of local point p in frame f.
NPfloatXYZ npPassWorld(const NPpass& pass, const NPmat& f, float x, float y, float z);
// Projects the node's tagOffset in frame f into screen; lists it when on screen.
void npPassProjectTag(const NPpass& pass, NPnode* node, const NPmat& f, bool listIt);
void npPassColor(const NPpass& pass, const NPnode* node);

inline void npLoadMat(const NPmat& f) { glLoadMatrixf(f.m); }

// A width of 0 (lines off) or below is a GL error; keep the previous width.
inline void npLineWidth(float width) {
  if (width > 0.0f) glLineWidth(width);
}

// The child's frame from its parent's, including the lift onto the surface.
void npPlaceChild(NPmat& f, const NPnode* node, const NPnode* parent);

// Grid drawing from a given parent frame; children only when asked.
void npDrawGridAt(NPnode* grid, const NPmat& parent, bool children, NPpass& pass, int depth);
