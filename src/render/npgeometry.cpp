// Topology table, primitive display lists and the shape step.
#include "render/npgeometry.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "core/npdata.h"
#include "media/npmodel.h"
#include "render/npdrawint.h"
#include "render/npshapes.h"

// ---------------------------------------------------------------------------
// Topology table

const NPtopoInfo kNPtopoTable[kNPtopoCount] = {
    {kNPtopoDefault, "topo: %d default", kNPgeoTorus},  // roots get the pin instead
    {kNPtopoCube, "topo: %d cube", kNPgeoCube},
    {kNPtopoSphere, "topo: %d sphere", kNPgeoSphere},
    {kNPtopoTorus, "topo: %d torus", kNPgeoTorus},
    {kNPtopoCylinder, "topo: %d cylinder", kNPgeoCylinder},
    {kNPtopoPin, "topo: %d pin", kNPgeoPin},
    {kNPtopoRod, "topo: %d rod", kNPgeoCylinder},
    {kNPtopoPoint, "topo: %d point", kNPgeoOctahedron},
    {kNPtopoGrid, "topo: %d grid", kNPgeoTetrahedron},
    {kNPtopoReserved9, "topo: %d", -1},
    {kNPtopoCone, "topo: %d cone", kNPgeoCone},
    // Plot, surface and mesh name geometries without a list: such nodes draw
    // nothing themselves while their children are still laid out.
    {kNPtopoPlot, "topo: %d plot", 22},
    {kNPtopoSurface, "topo: %d surface", 23},
    {kNPtopoMesh, "topo: %d mesh", 24},
};

const char* npTopoFormat(int topo) {
  if (topo < 0 || topo >= kNPtopoCount) return "topo: %d";
  return kNPtopoTable[topo].format;
}

int npTopoGeometry(int topo, int branchLevel, int current) {
  if (topo < 0 || topo >= kNPtopoCount) return current;
  if (topo == kNPtopoDefault) return branchLevel > 0 ? kNPgeoTorus : kNPgeoPin;
  int geometry = kNPtopoTable[topo].geometry;
  return geometry < 0 ? current : geometry;
}

// ---------------------------------------------------------------------------
// Display lists

namespace {

NPgl& npGL(NPdata* dataRef) { return dataRef->io.gl; }

// The pin: point at the origin, ball of radius 0.5 at height 5.
void npCompilePin(const NPshapeSet& shapes, bool solid) {
  glTranslatef(0.0f, 0.0f, 5.0f);
  glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
  if (solid) shapes.solidCone(0.5, 5.0, 10, 1);
  else shapes.wireCone(0.5, 5.0, 10, 1);
  glRotatef(-180.0f, 0.0f, 1.0f, 0.0f);
  if (solid) shapes.solidSphere(0.5, 10, 10);
  else shapes.wireSphere(0.5, 10, 10);
}

void npCompileSphere(GLUquadric* quad, bool solid) {
  gluQuadricDrawStyle(quad, solid ? GLU_FILL : GLU_LINE);
  gluQuadricNormals(quad, solid ? GLU_SMOOTH : GLU_FLAT);
  gluQuadricTexture(quad, GL_TRUE);
  glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
  gluSphere(quad, 1.0, 24, 12);
}

void npCompileCylinder(GLUquadric* quad, bool solid) {
  gluQuadricDrawStyle(quad, solid ? GLU_FILL : GLU_LINE);
  gluQuadricNormals(quad, GLU_SMOOTH);
  gluQuadricTexture(quad, GL_TRUE);
  glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
  gluCylinder(quad, 1.0, 1.0, 2.0, 24, 1);
  if (!solid) return;
  // Closed ends: the bottom disk faces down, the top one up.
  glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
  gluDisk(quad, 0.0, 1.0, 24, 1);
  glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
  glTranslatef(0.0f, 0.0f, 2.0f);
  gluDisk(quad, 0.0, 1.0, 24, 1);
}

// The shapes come from the toolkit in a window and from Kelp's own
// generators in a context without one; both give the same lists.
void npCompilePrimitive(int code, GLUquadric* quad) {
  const NPshapeSet& shapes = npShapes();
  switch (code) {
    case kNPgeoCubeWire: shapes.wireCube(1.4142); break;
    case kNPgeoCube: shapes.solidCube(1.4142); break;
    case kNPgeoSphereWire: npCompileSphere(quad, false); break;
    case kNPgeoSphere: npCompileSphere(quad, true); break;
    case kNPgeoConeWire: shapes.wireCone(1.0, 2.0, 24, 1); break;
    case kNPgeoCone: shapes.solidCone(1.0, 2.0, 24, 1); break;
    case kNPgeoTorusWire: shapes.wireTorus(0.15, 1.5, 7, 16); break;
    case kNPgeoTorus: shapes.solidTorus(0.15, 1.5, 7, 16); break;
    case kNPgeoDodecahedronWire:
    case kNPgeoDodecahedron:
      glScalef(0.6f, 0.6f, 0.6f);
      if (code == kNPgeoDodecahedron) shapes.solidDodecahedron();
      else shapes.wireDodecahedron();
      glScalef(1.666667f, 1.666667f, 1.666667f);
      break;
    case kNPgeoOctahedronWire: shapes.wireOctahedron(); break;
    case kNPgeoOctahedron: shapes.solidOctahedron(); break;
    case kNPgeoTetrahedronWire: shapes.wireTetrahedron(); break;
    case kNPgeoTetrahedron: shapes.solidTetrahedron(); break;
    case kNPgeoIcosahedronWire: shapes.wireIcosahedron(); break;
    case kNPgeoIcosahedron: shapes.solidIcosahedron(); break;
    case kNPgeoPin: npCompilePin(shapes, true); break;
    case kNPgeoPinWire: npCompilePin(shapes, false); break;
    case kNPgeoCylinderWire: npCompileCylinder(quad, false); break;
    case kNPgeoCylinder: npCompileCylinder(quad, true); break;
    default: break;
  }
}

// Pick-pass twin: solid shapes are easier to hit than their wire frames, and
// a model with vertex colours has a list without them, so its id colour stands.
int npPickTwin(int geometry, NPdata* dataRef) {
  if (geometry >= kNPgeoModelFirst) return npGeoPickList(geometry, dataRef);
  if (geometry < 0 || geometry >= kNPgeoPrimitiveCount) return geometry;
  if (geometry == kNPgeoPinWire) return kNPgeoPin;
  if (geometry % 2 == 0 && geometry != kNPgeoPin) return geometry + 1;
  return geometry;
}

void npCallGeometry(int geometry, const NPgl& gl) {
  if (gl.listBase == 0 || geometry < 0 || geometry >= kNPlistReserve) return;
  glCallList(gl.listBase + static_cast<unsigned int>(geometry));
}

}  // namespace

void npInitGeometryLists(NPdata* dataRef) {
  NPgl& gl = npGL(dataRef);
  if (gl.listBase != 0) return;  // once per GL context
  GLuint base = glGenLists(kNPlistReserve);
  if (base == 0) {
    npPostMsg("err 4488 - glGenLists() failed", kNPmsgErr, dataRef);
    gl.listBase = 0;
    gl.listCount = 0;
    return;
  }
  GLUquadric* quad = gluNewQuadric();
  for (int code = 0; code < kNPgeoPrimitiveCount; code++) {
    glNewList(base + static_cast<GLuint>(code), GL_COMPILE);
    // Each list restores the matrix, so a caller never inherits its offsets.
    glPushMatrix();
    npCompilePrimitive(code, quad);
    glPopMatrix();
    glEndList();
  }
  if (quad) gluDeleteQuadric(quad);
  gl.listBase = base;
  gl.listCount = kNPgeoPrimitiveCount;
}

void npDrawTorus(int geometry, float ratio, NPdata* dataRef) {
  if (ratio == 0.0f) ratio = kNPtorusDefaultRatio;
  if (ratio == kNPtorusDefaultRatio) {
    npCallGeometry(geometry, npGL(dataRef));
    return;
  }
  double inner = static_cast<double>(ratio) * 1.5;
  const NPshapeSet& shapes = npShapes();
  if (geometry == kNPgeoTorusWire) shapes.wireTorus(inner, 1.5, 7, 16);
  else shapes.solidTorus(inner, 1.5, 7, 16);
}

void npDrawGeometry(int geometry, float ratio, NPdata* dataRef) {
  glPushMatrix();
  NPgl& gl = npGL(dataRef);
  if (geometry == kNPgeoTorusWire || geometry == kNPgeoTorus) npDrawTorus(geometry, ratio, dataRef);
  else npCallGeometry(gl.pickPass && geometry >= kNPgeoModelFirst ? npPickTwin(geometry, dataRef) : geometry, gl);
  glPopMatrix();
}

// Texture state changes make the driver revalidate before the next draw:
// the shape step sets only what differs from what it set last in this GL
// context (the record lives in the data context's media state).
void npBindNodeTexture(NPnode* node, NPdata* dataRef) {
  if (node->textureID == 0 || npGL(dataRef).pickPass) return;
  NPmedia& m = dataRef->io.media;
  GLuint name = static_cast<GLuint>(node->textureID);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, name);
  int geometry = node->geometry;
  if (geometry == kNPgeoSphere || geometry == kNPgeoCylinder || geometry >= kNPgeoModelFirst) {
    // These shapes carry their own texture coordinates.
    if (m.bindGen != 1) {
      glDisable(GL_TEXTURE_GEN_S);
      glDisable(GL_TEXTURE_GEN_T);
      m.bindGen = 1;
    }
    return;
  }
  if (!m.bindReady) {
    // Object-linear planes do not follow the modelview: set once.
    static const GLfloat kPlaneS[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    static const GLfloat kPlaneT[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, kPlaneS);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, kPlaneT);
    m.bindReady = 1;
  }
  if (m.bindGen != 2) {
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    m.bindGen = 2;
  }
  unsigned& repeat = m.bindRepeat[name % kNPbindRepeatSlots];
  if (repeat != name) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    repeat = name;
  }
}

void npDrawShape(NPnode* node, NPdata* dataRef) {
  NPgl& gl = npGL(dataRef);
  int geometry = node->geometry;
  glPushMatrix();
  npLineWidth(node->lineWidth);
  npBindNodeTexture(node, dataRef);
  if (geometry == kNPgeoTorus) {
    npDrawTorus(kNPgeoTorus, node->ratio, dataRef);
  } else {
    // Cones and cylinders are centred on the node; a pin shape on a topo
    // other than the pin is lowered by one unit.
    bool centred = geometry == kNPgeoConeWire || geometry == kNPgeoCone ||
                   geometry == kNPgeoCylinderWire || geometry == kNPgeoCylinder;
    bool lowered = (geometry == kNPgeoPin || geometry == kNPgeoPinWire) && node->topo != kNPtopoPin;
    if (centred || lowered) glTranslatef(0.0f, 0.0f, -1.0f);
    npCallGeometry(gl.pickPass ? npPickTwin(geometry, dataRef) : geometry, gl);
  }
  if (node->textureID) glDisable(GL_TEXTURE_2D);
  glLineWidth(1.0f);
  glPopMatrix();
}
