// Grids: a lattice of lines in layers, over an optional texture plane or
// with a shape at the centre; in the grid pick pass a solid quad.
#include <GL/gl.h>

#include "media/npmedia.h"
#include "render/npdraw.h"
#include "render/npdrawint.h"
#include "render/npgeometry.h"

namespace {

// Cell and layer counts beyond these would stall a frame on immediate-mode
// lines; a grid from a file is drawn with at most this many.
constexpr int kNPgridLinesMax = 4096;
constexpr int kNPgridLayersMax = 1024;
// Nested grids deeper than this are not drawn.
constexpr int kNPgridDepthMax = 64;

int npClampCount(int n, int max) { return n < 0 ? 0 : (n > max ? max : n); }

bool npGridHasTexture(const NPnode* grid) {
  // A texture id that no image was loaded into would paint a blank white plane.
  return grid->textureID != 0 && glIsTexture(static_cast<GLuint>(grid->textureID));
}

void npGridPlane(NPnode* grid, bool textured, float w, float h, NPpass& pass) {
  NPdata* data = pass.data;
  if (!pass.pick) {
    glColor4ub(255, 255, 255, grid->branchLevel == 0 ? 255 : grid->color.a);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(grid->textureID));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    // The shape step's record of texgen and wrapping no longer holds.
    data->io.media.bindGen = 1;
    npTexBindForget(static_cast<unsigned>(grid->textureID), data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  // A grid draws no shape for code 0, though other nodes draw a wire cube.
  if (grid->geometry != kNPgeoCubeWire) {
    glPushMatrix();
    glTranslatef(w * 0.5f, h * 0.5f, 0.0f);
    glScalef(90.0f, 90.0f, 90.0f);
    glPointSize(3.0f);
    // Lighting would shade the id colour away in the pick pass.
    if (!pass.pick) glEnable(GL_LIGHTING);
    npDrawShape(grid, data);
    if (!textured) glDisable(GL_LIGHTING);
    glPopMatrix();
  } else {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, -0.4f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(w, 0.0f, -0.4f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(w, h, -0.4f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.0f, h, -0.4f);
    glEnd();
  }
  glDisable(GL_TEXTURE_2D);
}

void npGridLines(NPnode* grid, float w, float h, NPpass& pass) {
  bool current = grid == pass.data->map.currentNode;
  int nx = npClampCount(grid->segments.x, kNPgridLinesMax);
  int ny = npClampCount(grid->segments.y, kNPgridLinesMax);
  int layers = npClampCount(grid->segments.z, kNPgridLayersMax);
  const NPfloatXYZ& cell = grid->auxA;
  if (!pass.pick) glColor4ub(grid->color.r, grid->color.g, grid->color.b, grid->color.a);
  npLineWidth(grid->lineWidth);
  glBegin(GL_LINES);
  for (int k = 0; k <= layers; k++) {
    float z = static_cast<float>(k) * cell.z;
    if (current) {
      if (!pass.pick) glColor4ub(255, 255, 0, 192);
      const float box[8][2] = {{0, 0}, {w, 0}, {w, 0}, {w, h}, {w, h}, {0, h}, {0, h}, {0, 0}};
      for (const auto& p : box) glVertex3f(p[0], p[1], z);
      glVertex3f(w * 0.5f, 0.0f, z);
      glVertex3f(w * 0.5f, h, z);
      glVertex3f(0.0f, h * 0.5f, z);
      glVertex3f(w, h * 0.5f, z);
      if (!pass.pick) glColor4ub(grid->color.r, grid->color.g, grid->color.b, grid->color.a);
    }
    for (int i = 0; i <= nx; i++) {
      float x = static_cast<float>(i) * cell.x;
      glVertex3f(x, 0.0f, z);
      glVertex3f(x, h, z);
    }
    for (int j = 0; j <= ny; j++) {
      float y = static_cast<float>(j) * cell.y;
      glVertex3f(0.0f, y, z);
      glVertex3f(w, y, z);
    }
  }
  glEnd();
  glLineWidth(1.0f);
}

}  // namespace

void npDrawGridAt(NPnode* grid, const NPmat& parent, bool children, NPpass& pass, int depth) {
  if (pass.pick && pass.pickMode != kNPmodeGrid) return;
  if (depth > kNPgridDepthMax) return;
  if (pass.pick) npPassColor(pass, grid);
  bool nested = grid->branchLevel > 0;
  if (nested) glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);

  float w = static_cast<float>(grid->segments.x) * grid->auxA.x;
  float h = static_cast<float>(grid->segments.y) * grid->auxA.y;
  NPmat f = parent;
  npMatTranslate(f, grid->translate.x, grid->translate.y, grid->translate.z);
  npMatOrient(f, grid);
  npMatScale(f, grid->scale.x, grid->scale.y, grid->scale.z);
  npMatTranslate(f, -w * 0.5f, -h * 0.5f, 0.0f);
  npLoadMat(f);

  bool textured = !pass.pick && npGridHasTexture(grid);
  if (textured || pass.pick) npGridPlane(grid, textured, w, h, pass);
  if (!grid->hide) npGridLines(grid, w, h, pass);

  if (nested) glEnable(GL_CULL_FACE);
  if (!pass.pick) glEnable(GL_LIGHTING);

  npMatTranslate(f, w * 0.5f, h * 0.5f, 0.0f);
  if (!children) return;
  for (int i = 0; i < grid->childCount; i++) {
    NPnode* child = npNodeChild(grid, i);
    if (child && child->type == kNodeGrid) npDrawGridAt(child, f, true, pass, depth + 1);
  }
}

void npDrawGrid(NPnode* grid, NPdata* dataRef) {
  if (!grid) return;
  NPpass& pass = npCurrentPass();
  npPassBegin(pass, dataRef);
  // The main grid's children are drawn by the scene pass, in world coordinates.
  npDrawGridAt(grid, pass.view, grid->branchLevel > 0, pass, grid->branchLevel);
  npLoadMat(pass.view);
}
