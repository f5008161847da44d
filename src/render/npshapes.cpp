// Solid and wire shapes without the toolkit.
//
// Sections: drawing · circle tables · polyhedra · sphere, cone, torus ·
// shape sets.
//
// Every step repeats the toolkit's arithmetic in the same precision (float
// products, double sines and square roots) and issues the same array draws
// in the same order: a list compiled from these must rasterise to the very
// pixels of a list compiled from the toolkit. Do not tidy the maths.
#include "render/npshapes.h"

#include <GL/freeglut.h>

#include <math.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Drawing

// Edges: numParts draws of numVertPerPart vertices (from the index list, or
// consecutive vertices without one), then loops along the other direction.
void npDrawWire(const GLfloat* vertices, const GLfloat* normals, const GLushort* vertIdxs, int numParts,
                int numVertPerPart, GLenum mode, const GLushort* vertIdxs2, int numParts2, int numVertPerPart2) {
  // The arrays remain the caller's. GL reads them during the draw calls below, also while a
  // display list is being compiled, so the caller's vectors may be freed once this returns.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glNormalPointer(GL_FLOAT, 0, normals);
  // Without indices part i starts at vertex i * numVertPerPart, so parts must lie back to back: a
  // cube is six loops of four vertices.
  if (!vertIdxs)
    for (int i = 0; i < numParts; i++) glDrawArrays(mode, i * numVertPerPart, numVertPerPart);
  else
    for (int i = 0; i < numParts; i++)
      glDrawElements(mode, numVertPerPart, GL_UNSIGNED_SHORT, vertIdxs + i * numVertPerPart);
  // Spheres, cones and tori pass their second family of lines here; polyhedra pass null, having
  // only face outlines.
  if (vertIdxs2)
    for (int i = 0; i < numParts2; i++)
      glDrawElements(GL_LINE_LOOP, numVertPerPart2, GL_UNSIGNED_SHORT, vertIdxs2 + i * numVertPerPart2);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

// Set while a shape is taken apart into triangles instead of drawn.
NPshapeMesh* gCapture = nullptr;

// Strip triangles keep the winding and the last corner the draw gives them,
// so culling and flat shading see the same triangle.
void npCaptureSolid(const GLfloat* vertices, const GLfloat* normals, int numVertices, const GLushort* vertIdxs,
                    int numParts, int numVertIdxsPerPart) {
  NPshapeMesh& m = *gCapture;
  // Each captured corner takes six floats, position then normal, so the size divided by six counts
  // the corners already there. Indices of this part are shifted by that count, which lets a shape
  // made of several solid draws share one mesh.
  unsigned base = static_cast<unsigned>(m.corners.size() / 6);
  for (int v = 0; v < numVertices; v++) {
    m.corners.insert(m.corners.end(), vertices + v * 3, vertices + v * 3 + 3);
    m.corners.insert(m.corners.end(), normals + v * 3, normals + v * 3 + 3);
  }
  auto at = [&](int i) { return base + (vertIdxs ? static_cast<unsigned>(vertIdxs[i]) : static_cast<unsigned>(i)); };
  // This is the same choice npDrawSolid makes: no indices or a single part means a plain triangle
  // list, whose order can be copied as it is.
  if (!vertIdxs || numParts <= 1) {
    int n = vertIdxs ? numVertIdxsPerPart : numVertices;
    for (int i = 0; i < n; i++) m.indices.push_back(at(i));
    return;
  }
  for (int p = 0; p < numParts; p++) {
    int first = p * numVertIdxsPerPart;
    // A strip of n indices holds n - 2 triangles. Those with repeated corners, as at a sphere's
    // poles or a cone's tip, are kept too.
    for (int i = 0; i + 2 < numVertIdxsPerPart; i++) {
      unsigned a = at(first + i), b = at(first + i + 1), c = at(first + i + 2);
      // Every second triangle of a strip runs the other way. Strip 0, 1, 2, 3 becomes (0, 1, 2)
      // and (2, 1, 3): the first two corners swap and the last one stays last.
      if (i % 2 == 1) std::swap(a, b);
      m.indices.insert(m.indices.end(), {a, b, c});
    }
  }
}

// Faces: one triangle list without indices, one indexed triangle list for a
// single part, or one triangle strip per part.
void npDrawSolid(const GLfloat* vertices, const GLfloat* normals, int numVertices, const GLushort* vertIdxs,
                 int numParts, int numVertIdxsPerPart) {
  // Only solid shapes are diverted. npDrawWire does not look at gCapture and still issues GL calls
  // during a capture.
  if (gCapture) {
    npCaptureSolid(vertices, normals, numVertices, vertIdxs, numParts, numVertIdxsPerPart);
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glNormalPointer(GL_FLOAT, 0, normals);
  // Here numVertIdxsPerPart counts one strip when there are several parts, but the whole index
  // list when there is one.
  if (!vertIdxs)
    glDrawArrays(GL_TRIANGLES, 0, numVertices);
  else if (numParts > 1)
    for (int i = 0; i < numParts; i++)
      glDrawElements(GL_TRIANGLE_STRIP, numVertIdxsPerPart, GL_UNSIGNED_SHORT, vertIdxs + i * numVertIdxsPerPart);
  else
    glDrawElements(GL_TRIANGLES, numVertIdxsPerPart, GL_UNSIGNED_SHORT, vertIdxs);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

// ---------------------------------------------------------------------------
// Circle tables

// n + 1 samples of a full (or half) circle, the last equal to the first
// (or to pi); a negative n runs the other way round.
void npCircleTable(std::vector<GLfloat>& sint, std::vector<GLfloat>& cost, int n, bool halfCircle) {
  const int size = std::abs(n);
  // The sign of n carries into the angle, which is what reverses the direction: n = -4 steps by
  // -90 degrees, so sample 1 has sine -1. The test for 0 only avoids dividing by zero.
  const GLfloat angle = (halfCircle ? 1 : 2) * static_cast<GLfloat>(M_PI) / static_cast<GLfloat>(n == 0 ? 1 : n);
  sint.assign(size + 1, 0.0f);
  cost.assign(size + 1, 0.0f);
  sint[0] = 0.0f;
  cost[0] = 1.0f;
  for (int i = 1; i < size; i++) {
    // The product is formed in float and widened afterwards; multiplying in double would change
    // the last bits of the samples.
    sint[i] = static_cast<GLfloat>(sin(static_cast<double>(angle * static_cast<GLfloat>(i))));
    cost[i] = static_cast<GLfloat>(cos(static_cast<double>(angle * static_cast<GLfloat>(i))));
  }
  // The end sample is written exactly instead of computed, because the sine of a float pi is not
  // quite zero and the seam or pole would not close.
  if (halfCircle) {
    sint[size] = 0.0f;
    cost[size] = -1.0f;
  } else {
    sint[size] = sint[0];
    cost[size] = cost[0];
  }
}

// ---------------------------------------------------------------------------
// Polyhedra

struct NPpolyhedron {
  // vi must hold numFaces * edgesPerFace entries and n three floats per face, as npPolyMesh reads
  // both without a length to check against.
  int numFaces;
  int edgesPerFace;
  const GLfloat* v;   // corners
  const GLubyte* vi;  // corners of each face
  const GLfloat* n;   // one normal per face
};

// Each face gets its own copies of its corners (normals differ at shared
// corners); quads and pentagons are cut into triangles by index.
struct NPpolyMesh {
  // Parallel arrays of three floats per vertex, vertCount vertices in each.
  std::vector<GLfloat> verts, norms;
  std::vector<GLushort> idx;  // empty for triangle faces
  int vertCount = 0;
};

NPpolyMesh npPolyMesh(const NPpolyhedron& p) {
  // Both patterns fan a face into triangles that keep its winding. The quad is cut along corners 0
  // and 2; the pentagon gives 0 1 2, then 0 2 4, then 4 2 3.
  static const GLubyte kQuad[6] = {0, 1, 2, 0, 2, 3};
  static const GLubyte kPentagon[9] = {0, 1, 2, 0, 2, 4, 4, 2, 3};
  // Triangle faces get no pattern, leaving idx empty, and npDrawPoly then draws the vertices in
  // sequence.
  const GLubyte* samples = p.edgesPerFace == 4 ? kQuad : p.edgesPerFace == 5 ? kPentagon : nullptr;
  int perFace = p.edgesPerFace == 4 ? 6 : 9;
  NPpolyMesh m;
  // Corners are counted once per face: a cube has 24 vertices instead of 8, a dodecahedron 60
  // instead of 20.
  m.vertCount = p.numFaces * p.edgesPerFace;
  m.verts.resize(static_cast<size_t>(m.vertCount) * 3);
  m.norms.resize(static_cast<size_t>(m.vertCount) * 3);
  if (samples) m.idx.resize(static_cast<size_t>(p.numFaces) * perFace);
  for (int i = 0; i < p.numFaces; i++) {
    int first = i * p.edgesPerFace;
    for (int j = 0; j < p.edgesPerFace; j++) {
      int out = (first + j) * 3;
      // vi names a corner, and the factor 3 turns that into an offset into the float array.
      int corner = p.vi[first + j] * 3;
      for (int k = 0; k < 3; k++) {
        m.verts[out + k] = p.v[corner + k];
        // All corners of a face receive the same normal, which gives the flat look.
        m.norms[out + k] = p.n[i * 3 + k];
      }
    }
    // Shifts the pattern to this face's own vertices. Face 2 of a cube starts at vertex 8 and gets
    // 8, 9, 10, 8, 10, 11.
    if (samples)
      for (int j = 0; j < perFace; j++) m.idx[i * perFace + j] = static_cast<GLushort>(first + samples[j]);
  }
  return m;
}

void npDrawPoly(const NPpolyMesh& m, int numFaces, int edgesPerFace, bool wire) {
  // Outlines ignore idx and loop over each face's own corners, so the diagonals of the cut do not
  // show.
  if (wire)
    npDrawWire(m.verts.data(), m.norms.data(), nullptr, numFaces, edgesPerFace, GL_LINE_LOOP, nullptr, 0, 0);
  else
    npDrawSolid(m.verts.data(), m.norms.data(), m.vertCount, m.idx.empty() ? nullptr : m.idx.data(), 1,
                m.idx.empty() ? m.vertCount : static_cast<int>(m.idx.size()));
}

// Corners lie at half a unit from the centre, giving an edge of 1, so npCube can scale them by the
// edge length directly.
const GLfloat kCubeV[] = {.5f, .5f, .5f,  -.5f, .5f, .5f,  -.5f, -.5f, .5f,  .5f, -.5f, .5f,
                          .5f, -.5f, -.5f, .5f, .5f, -.5f, -.5f, .5f, -.5f, -.5f, -.5f, -.5f};
// Normals are listed in the order of the faces in the index table; reordering one table requires
// the same change in the other.
const GLfloat kCubeN[] = {0.0f, 0.0f, 1.0f, 1.0f,  0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                          -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f};
const GLubyte kCubeVI[] = {0, 1, 2, 3, 0, 3, 4, 5, 0, 5, 6, 1, 1, 6, 7, 2, 7, 4, 3, 2, 4, 7, 6, 5};

// Corners use the golden ratio and its inverse and lie at the square root of 3 from the centre, so
// this solid is larger than the other fixed ones, whose corners lie at 1.
const GLfloat kDodecaV[] = {
    0.0f,           1.61803398875f,  0.61803398875f,  -1.0f,           1.0f,            1.0f,
    -0.61803398875f, 0.0f,           1.61803398875f,  0.61803398875f,  0.0f,            1.61803398875f,
    1.0f,           1.0f,            1.0f,            0.0f,            1.61803398875f,  -0.61803398875f,
    1.0f,           1.0f,            -1.0f,           0.61803398875f,  0.0f,            -1.61803398875f,
    -0.61803398875f, 0.0f,           -1.61803398875f, -1.0f,           1.0f,            -1.0f,
    0.0f,           -1.61803398875f, 0.61803398875f,  1.0f,            -1.0f,           1.0f,
    -1.0f,          -1.0f,           1.0f,            0.0f,            -1.61803398875f, -0.61803398875f,
    -1.0f,          -1.0f,           -1.0f,           1.0f,            -1.0f,           -1.0f,
    1.61803398875f, -0.61803398875f, 0.0f,            1.61803398875f,  0.61803398875f,  0.0f,
    -1.61803398875f, 0.61803398875f, 0.0f,            -1.61803398875f, -0.61803398875f, 0.0f};
const GLfloat kDodecaN[] = {
    0.0f,            0.525731112119f,  0.850650808354f,  0.0f,            0.525731112119f,  -0.850650808354f,
    0.0f,            -0.525731112119f, 0.850650808354f,  0.0f,            -0.525731112119f, -0.850650808354f,
    0.850650808354f, 0.0f,             0.525731112119f,  -0.850650808354f, 0.0f,            0.525731112119f,
    0.850650808354f, 0.0f,             -0.525731112119f, -0.850650808354f, 0.0f,            -0.525731112119f,
    0.525731112119f, 0.850650808354f,  0.0f,             0.525731112119f, -0.850650808354f, 0.0f,
    -0.525731112119f, 0.850650808354f, 0.0f,             -0.525731112119f, -0.850650808354f, 0.0f};
// Five corners per face and twelve faces, in the order of the normals above. Corners go round each
// face, as the loops and the pentagon cut both need.
const GLubyte kDodecaVI[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 3,  2,  12, 13, 14, 8,  7,  15,
                             3,  11, 16, 17, 4,  2,  1,  18, 19, 12, 7,  6,  17, 16, 15, 8,  14, 19, 18, 9,
                             17, 6,  5,  0,  4,  16, 11, 10, 13, 15, 18, 1,  0,  5,  9,  19, 14, 13, 10, 12};

const GLfloat kIcosaV[] = {1.0f,            0.0f,            0.0f,            0.447213595500f,  0.894427191000f,
                           0.0f,            0.447213595500f, 0.276393202252f, 0.850650808354f,  0.447213595500f,
                           -0.723606797748f, 0.525731112119f, 0.447213595500f, -0.723606797748f, -0.525731112119f,
                           0.447213595500f, 0.276393202252f, -0.850650808354f, -0.447213595500f, -0.894427191000f,
                           0.0f,            -0.447213595500f, -0.276393202252f, 0.850650808354f,  -0.447213595500f,
                           0.723606797748f, 0.525731112119f, -0.447213595500f, 0.723606797748f,  -0.525731112119f,
                           -0.447213595500f, -0.276393202252f, -0.850650808354f, -1.0f,           0.0f,
                           0.0f};
// One unit normal for each of the twenty faces, matched by position with the index table that
// follows.
const GLfloat kIcosaN[] = {
    0.760845213037948f,  0.470228201835026f,  0.341640786498800f,  0.760845213036861f,  -0.179611190632978f,
    0.552786404500000f,  0.760845213033849f,  -0.581234022404097f, 0.0f,                0.760845213036861f,
    -0.179611190632978f, -0.552786404500000f, 0.760845213037948f,  0.470228201835026f,  -0.341640786498800f,
    0.179611190628666f,  0.760845213037948f,  0.552786404498399f,  0.179611190634277f,  -0.290617011204044f,
    0.894427191000000f,  0.179611190633958f,  -0.940456403667806f, 0.0f,                0.179611190634278f,
    -0.290617011204044f, -0.894427191000000f, 0.179611190628666f,  0.760845213037948f,  -0.552786404498399f,
    -0.179611190633958f, 0.940456403667806f,  0.0f,                -0.179611190634277f, 0.290617011204044f,
    0.894427191000000f,  -0.179611190628666f, -0.760845213037948f, 0.552786404498399f,  -0.179611190628666f,
    -0.760845213037948f, -0.552786404498399f, -0.179611190634277f, 0.290617011204044f,  -0.894427191000000f,
    -0.760845213036861f, 0.179611190632978f,  -0.552786404500000f, -0.760845213033849f, 0.581234022404097f,
    0.0f,                -0.760845213036861f, 0.179611190632978f,  0.552786404500000f,  -0.760845213037948f,
    -0.470228201835026f, 0.341640786498800f,  -0.760845213037948f, -0.470228201835026f, -0.341640786498800f};
const GLubyte kIcosaVI[] = {0, 1, 2, 0, 2,  3, 0,  3,  4, 0, 4, 5, 0, 5, 1, 1, 8,  2, 2, 7,
                            3, 3, 6, 4, 4,  10, 5, 5,  9, 1, 1, 9, 8, 2, 8, 7, 3,  7, 6, 4,
                            6, 10, 5, 10, 9, 11, 9, 10, 11, 8, 9, 11, 7, 8, 11, 6, 7, 11, 10, 6};

// The six corners sit on the axes at distance 1, which makes every normal component one over the
// square root of 3 in size.
const GLfloat kOctaV[] = {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, -1.f, 0.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, -1.f};
const GLfloat kOctaN[] = {
    0.577350269189f,  0.577350269189f,  0.577350269189f,  0.577350269189f,  0.577350269189f,  -0.577350269189f,
    0.577350269189f,  -0.577350269189f, 0.577350269189f,  0.577350269189f,  -0.577350269189f, -0.577350269189f,
    -0.577350269189f, 0.577350269189f,  0.577350269189f,  -0.577350269189f, 0.577350269189f,  -0.577350269189f,
    -0.577350269189f, -0.577350269189f, 0.577350269189f,  -0.577350269189f, -0.577350269189f, -0.577350269189f};
const GLubyte kOctaVI[] = {0, 1, 2, 0, 5, 1, 0, 2, 4, 0, 4, 5, 3, 2, 1, 3, 1, 5, 3, 4, 2, 3, 5, 4};

const GLfloat kTetraV[] = {1.0f,  0.0f, 0.0f, -0.333333333333f, 0.942809041582f, 0.0f, -0.333333333333f,
                           -0.471404520791f, 0.816496580928f, -0.333333333333f, -0.471404520791f, -0.816496580928f};
// Normal i is the opposite of corner i, because face i is the one that leaves corner i out.
const GLfloat kTetraN[] = {-1.0f, 0.0f, 0.0f, 0.333333333333f, -0.942809041582f, 0.0f, 0.333333333333f,
                           0.471404520791f, -0.816496580928f, 0.333333333333f, 0.471404520791f, 0.816496580928f};
const GLubyte kTetraVI[] = {1, 3, 2, 0, 2, 3, 0, 3, 1, 0, 1, 2};

// The fields are positional: faces, edges per face, corners, face corners, normals.
const NPpolyhedron kCube = {6, 4, kCubeV, kCubeVI, kCubeN};
const NPpolyhedron kDodeca = {12, 5, kDodecaV, kDodecaVI, kDodecaN};
const NPpolyhedron kIcosa = {20, 3, kIcosaV, kIcosaVI, kIcosaN};
const NPpolyhedron kOcta = {8, 3, kOctaV, kOctaVI, kOctaN};
const NPpolyhedron kTetra = {4, 3, kTetraV, kTetraVI, kTetraN};

// The fixed-size polyhedra are built once.
void npPoly(const NPpolyhedron& p, bool wire) {
  // Function statics are filled on the first call and then kept for the life of the process, so
  // later calls only draw.
  static const NPpolyMesh dodeca = npPolyMesh(kDodeca), icosa = npPolyMesh(kIcosa), octa = npPolyMesh(kOcta),
                          tetra = npPolyMesh(kTetra);
  // The mesh is picked by the address of the constant, so p must be one of the four named objects
  // and not a copy. Anything else falls through to the tetrahedron; a new solid needs its own
  // branch here.
  const NPpolyMesh& m = &p == &kDodeca ? dodeca : &p == &kIcosa ? icosa : &p == &kOcta ? octa : tetra;
  npDrawPoly(m, p.numFaces, p.edgesPerFace, wire);
}

void npCube(double size, bool wire) {
  // Built anew on each call, since the size can differ from call to call.
  NPpolyMesh m = npPolyMesh(kCube);
  const GLfloat s = static_cast<GLfloat>(size);
  if (s != 1.0f)
    for (GLfloat& v : m.verts) v = s * v;
  npDrawPoly(m, kCube.numFaces, kCube.edgesPerFace, wire);
}

// ---------------------------------------------------------------------------
// Sphere, cone, torus

void npSphere(double radiusIn, int slices, int stacks, bool wire) {
  const GLfloat radius = static_cast<GLfloat>(radiusIn);
  // With fewer than two stacks there is no ring between the poles to build from.
  if (slices == 0 || stacks < 2) return;
  // One ring for each inner stack boundary plus two poles: 16 slices and 8 stacks give 16 * 7 + 2
  // = 114. Vertex 0 is the top pole and nVert - 1 the bottom one. Indices are 16 bits wide, so
  // nVert has to stay within 65536.
  const int nVert = slices * (stacks - 1) + 2;
  std::vector<GLfloat> sint1, cost1, sint2, cost2;
  // The slice table runs backwards, and the strips below are ordered for that direction; changing
  // the sign would turn the faces inside out.
  npCircleTable(sint1, cost1, -slices, false);
  // The half circle goes from pole to pole: its sine is the radius of ring i and its cosine the
  // height, from 1 down to -1.
  npCircleTable(sint2, cost2, stacks, true);
  std::vector<GLfloat> vertices(static_cast<size_t>(nVert) * 3), normals(static_cast<size_t>(nVert) * 3);
  vertices[0] = 0.0f;
  vertices[1] = 0.0f;
  vertices[2] = radius;
  normals[0] = 0.0f;
  normals[1] = 0.0f;
  normals[2] = 1.0f;
  int idx = 3;
  for (int i = 1; i < stacks; i++) {
    for (int j = 0; j < slices; j++, idx += 3) {
      // On a unit sphere the position is also the normal, so x, y and z are stored unscaled as the
      // normal and multiplied by the radius for the vertex.
      GLfloat x = cost1[j] * sint2[i];
      GLfloat y = sint1[j] * sint2[i];
      GLfloat z = cost2[i];
      vertices[idx] = x * radius;
      vertices[idx + 1] = y * radius;
      vertices[idx + 2] = z * radius;
      normals[idx] = x;
      normals[idx + 1] = y;
      normals[idx + 2] = z;
    }
  }
  // After the loops idx points at the last vertex, so the bottom pole needs no offset of its own.
  vertices[idx] = 0.0f;
  vertices[idx + 1] = 0.0f;
  vertices[idx + 2] = -radius;
  normals[idx] = 0.0f;
  normals[idx + 1] = 0.0f;
  normals[idx + 2] = -1.0f;

  if (wire) {
    std::vector<GLushort> sliceIdx(static_cast<size_t>(slices) * (stacks + 1));
    std::vector<GLushort> stackIdx(static_cast<size_t>(slices) * (stacks - 1));
    idx = 0;
    for (int i = 0; i < stacks - 1; i++) {
      // Ring i starts at 1 + i * slices, the 1 stepping over the top pole. The loop primitive
      // closes each ring, so the first vertex is not repeated.
      GLushort offset = static_cast<GLushort>(1 + i * slices);
      for (int j = 0; j < slices; j++, idx++) stackIdx[idx] = static_cast<GLushort>(offset + j);
    }
    idx = 0;
    for (int i = 0; i < slices; i++) {
      GLushort offset = static_cast<GLushort>(1 + i);
      // Each slice line has stacks + 1 points: the top pole, one vertex from every ring, and the
      // bottom pole.
      sliceIdx[idx++] = 0;
      for (int j = 0; j < stacks - 1; j++, idx++) sliceIdx[idx] = static_cast<GLushort>(offset + j * slices);
      sliceIdx[idx++] = static_cast<GLushort>(nVert - 1);
    }
    npDrawWire(vertices.data(), normals.data(), sliceIdx.data(), slices, stacks + 1, GL_LINE_STRIP,
               stackIdx.data(), stacks - 1, slices);
    return;
  }
  // One strip per stack, each with slices + 1 pairs, the extra pair closing it. For 16 slices and
  // 8 stacks that is 8 strips of 34 indices.
  std::vector<GLushort> strip(static_cast<size_t>(slices + 1) * 2 * stacks);
  idx = 0;
  // The top cap pairs each vertex of the first ring with the pole. Every second triangle of the
  // strip has the pole twice and covers nothing.
  for (int j = 0; j < slices; j++, idx += 2) {
    strip[idx] = static_cast<GLushort>(j + 1);
    strip[idx + 1] = 0;
  }
  // Returns to the first vertex of the ring to close the cap.
  strip[idx] = 1;
  strip[idx + 1] = 0;
  idx += 2;
  // The stacks between the caps pair the lower ring with the upper one, in that order, to keep the
  // winding of the caps. With two stacks there are none and the loop does not run.
  for (int i = 0; i < stacks - 2; i++, idx += 2) {
    GLushort offset = static_cast<GLushort>(1 + i * slices);
    for (int j = 0; j < slices; j++, idx += 2) {
      strip[idx] = static_cast<GLushort>(offset + j + slices);
      strip[idx + 1] = static_cast<GLushort>(offset + j);
    }
    // offset + slices is the first vertex of the lower ring, so this pair repeats the strip's
    // first one.
    strip[idx] = static_cast<GLushort>(offset + slices);
    strip[idx + 1] = offset;
  }
  // First vertex of the last ring: 1 + 6 * 16 = 97 for 16 slices and 8 stacks, with the ring
  // ending at 112 and the pole at 113.
  GLushort offset = static_cast<GLushort>(1 + (stacks - 2) * slices);
  for (int j = 0; j < slices; j++, idx += 2) {
    strip[idx] = static_cast<GLushort>(nVert - 1);
    strip[idx + 1] = static_cast<GLushort>(offset + j);
  }
  strip[idx] = static_cast<GLushort>(nVert - 1);
  strip[idx + 1] = offset;
  npDrawSolid(vertices.data(), normals.data(), nVert, strip.data(), stacks, (slices + 1) * 2);
}

void npCone(double baseIn, double heightIn, int slices, int stacks, bool wire) {
  const GLfloat base = static_cast<GLfloat>(baseIn);
  const GLfloat height = static_cast<GLfloat>(heightIn);
  GLfloat z = 0;
  GLfloat r = base;
  const GLfloat zStep = height / static_cast<GLfloat>(stacks > 0 ? stacks : 1);
  const GLfloat rStep = base / static_cast<GLfloat>(stacks > 0 ? stacks : 1);
  // The sum is a float; the root and the quotient are taken in double.
  const GLfloat sum = height * height + base * base;
  // The side's normal leans up by the cone's slope: cosn is its radial part and sinn its part
  // along z. A base of 3 and a height of 4 give a slant of 5, hence 0.8 and 0.6.
  const GLfloat cosn = static_cast<GLfloat>(static_cast<double>(height) / sqrt(static_cast<double>(sum)));
  const GLfloat sinn = static_cast<GLfloat>(static_cast<double>(base) / sqrt(static_cast<double>(sum)));
  if (slices == 0 || stacks < 1) return;
  // The centre of the base, the base ring, and stacks + 1 side rings: 16 slices and 4 stacks give
  // 16 * 6 + 1 = 97 vertices.
  const int nVert = slices * (stacks + 2) + 1;
  std::vector<GLfloat> sint, cost;
  npCircleTable(sint, cost, -slices, false);
  std::vector<GLfloat> vertices(static_cast<size_t>(nVert) * 3), normals(static_cast<size_t>(nVert) * 3);
  vertices[0] = 0.0f;
  vertices[1] = 0.0f;
  vertices[2] = z;
  normals[0] = 0.0f;
  normals[1] = 0.0f;
  normals[2] = -1.0f;
  int idx = 3;
  // The base has its own ring facing down. The first side ring repeats the same positions with
  // sloped normals, which keeps the rim a sharp edge under lighting.
  for (int j = 0; j < slices; j++, idx += 3) {
    vertices[idx] = cost[j] * r;
    vertices[idx + 1] = sint[j] * r;
    vertices[idx + 2] = z;
    normals[idx] = 0.0f;
    normals[idx + 1] = 0.0f;
    normals[idx + 2] = -1.0f;
  }
  // The tip is a whole ring shrunk to about a point, not one vertex, because each slice needs its
  // own normal there.
  for (int i = 0; i < stacks + 1; i++) {
    for (int j = 0; j < slices; j++, idx += 3) {
      vertices[idx] = cost[j] * r;
      vertices[idx + 1] = sint[j] * r;
      vertices[idx + 2] = z;
      normals[idx] = cost[j] * cosn;
      normals[idx + 1] = sint[j] * cosn;
      normals[idx + 2] = sinn;
    }
    // Running sums, where i * zStep would round differently and move vertices by a last bit.
    z += zStep;
    r -= rStep;
  }

  if (wire) {
    std::vector<GLushort> stackIdx(static_cast<size_t>(slices) * stacks);
    std::vector<GLushort> sliceIdx(static_cast<size_t>(slices) * 2);
    idx = 0;
    for (int i = 0; i < stacks; i++) {
      // i + 1 skips the base ring, so the loops cover the side rings from the rim upwards and
      // leave out the ring at the tip.
      GLushort offset = static_cast<GLushort>(1 + (i + 1) * slices);
      for (int j = 0; j < slices; j++, idx++) stackIdx[idx] = static_cast<GLushort>(offset + j);
    }
    idx = 0;
    for (int i = 0; i < slices; i++) {
      GLushort offset = static_cast<GLushort>(1 + i);
      // Each slice is a single line from the rim to the tip. With 16 slices and 4 stacks the first
      // runs from vertex 17 to vertex 81.
      sliceIdx[idx++] = static_cast<GLushort>(offset + slices);
      sliceIdx[idx++] = static_cast<GLushort>(offset + (stacks + 1) * slices);
    }
    npDrawWire(vertices.data(), normals.data(), sliceIdx.data(), 1, slices * 2, GL_LINES, stackIdx.data(), stacks,
               slices);
    return;
  }
  // One strip for the base disc and one per stack, all of the same length so that npDrawSolid can
  // step through them evenly.
  std::vector<GLushort> strip(static_cast<size_t>(slices + 1) * 2 * (stacks + 1));
  idx = 0;
  for (int j = 0; j < slices; j++, idx += 2) {
    // The base puts the centre first in each pair, unlike a sphere's top cap, since this disc has
    // to face down.
    strip[idx] = 0;
    strip[idx + 1] = static_cast<GLushort>(j + 1);
  }
  strip[idx] = 0;
  strip[idx + 1] = 1;
  idx += 2;
  for (int i = 0; i < stacks; i++, idx += 2) {
    // Again the base ring is skipped: strip i joins side ring i to the one above it.
    GLushort offset = static_cast<GLushort>(1 + (i + 1) * slices);
    for (int j = 0; j < slices; j++, idx += 2) {
      strip[idx] = static_cast<GLushort>(offset + j);
      strip[idx + 1] = static_cast<GLushort>(offset + j + slices);
    }
    strip[idx] = offset;
    strip[idx + 1] = static_cast<GLushort>(offset + slices);
  }
  npDrawSolid(vertices.data(), normals.data(), nVert, strip.data(), stacks + 1, (slices + 1) * 2);
}

void npTorus(double innerIn, double outerIn, int nSides, int nRings, bool wire) {
  // iradius is the radius of the tube and oradius the distance from the torus's centre to the
  // middle of the tube.
  const GLfloat iradius = static_cast<GLfloat>(innerIn);
  const GLfloat oradius = static_cast<GLfloat>(outerIn);
  if (nSides < 2 || nRings < 2) return;
  const int nVert = nSides * nRings;
  std::vector<GLfloat> spsi, cpsi, sphi, cphi;
  // The psi table goes round the main ring and the phi table round the tube, the latter backwards
  // to suit the winding of the strips.
  npCircleTable(spsi, cpsi, nRings, false);
  npCircleTable(sphi, cphi, -nSides, false);
  std::vector<GLfloat> vertices(static_cast<size_t>(nVert) * 3), normals(static_cast<size_t>(nVert) * 3);
  for (int j = 0; j < nRings; j++) {
    for (int i = 0; i < nSides; i++) {
      // Vertices are stored ring by ring, so side i of ring j is vertex j * nSides + i; all the
      // index lists below rely on it. No seam vertex is stored twice.
      int offset = 3 * (j * nSides + i);
      // The distance from the axis swings by the tube's radius: with 2 and 0.5 it runs from 1.5 to
      // 2.5.
      vertices[offset] = cpsi[j] * (oradius + cphi[i] * iradius);
      vertices[offset + 1] = spsi[j] * (oradius + cphi[i] * iradius);
      vertices[offset + 2] = sphi[i] * iradius;
      // The normal points away from the middle of the tube, so neither radius enters it and its
      // length stays 1.
      normals[offset] = cpsi[j] * cphi[i];
      normals[offset + 1] = spsi[j] * cphi[i];
      normals[offset + 2] = sphi[i];
    }
  }

  if (wire) {
    std::vector<GLushort> ringIdx(static_cast<size_t>(nVert)), sideIdx(static_cast<size_t>(nVert));
    int idx = 0;
    for (int j = 0; j < nRings; j++)
      for (int i = 0; i < nSides; i++, idx++) ringIdx[idx] = static_cast<GLushort>(j * nSides + i);
    idx = 0;
    // The same vertices with the loops exchanged: each line now follows one side round the whole
    // torus.
    for (int i = 0; i < nSides; i++)
      for (int j = 0; j < nRings; j++, idx++) sideIdx[idx] = static_cast<GLushort>(j * nSides + i);
    npDrawWire(vertices.data(), normals.data(), ringIdx.data(), nRings, nSides, GL_LINE_LOOP, sideIdx.data(), nSides,
               nRings);
    return;
  }
  // One strip per side, running round the main ring with nRings + 1 pairs.
  std::vector<GLushort> strip(static_cast<size_t>(nRings + 1) * 2 * nSides);
  int idx = 0;
  for (int i = 0; i < nSides; i++) {
    // The last side joins back to side 0: with 8 sides, i = 7 gives an offset of -7, pairing
    // vertex 7 with vertex 0 of the same ring.
    int ioff = i == nSides - 1 ? -i : 1;
    for (int j = 0; j < nRings; j++, idx += 2) {
      int offset = j * nSides + i;
      strip[idx] = static_cast<GLushort>(offset);
      strip[idx + 1] = static_cast<GLushort>(offset + ioff);
    }
    // Repeats the pair of ring 0 to close the strip.
    strip[idx] = static_cast<GLushort>(i);
    strip[idx + 1] = static_cast<GLushort>(i + ioff);
    idx += 2;
  }
  npDrawSolid(vertices.data(), normals.data(), nVert, strip.data(), nSides, (nRings + 1) * 2);
}

// ---------------------------------------------------------------------------
// Shape sets

void npWireCube(double size) { npCube(size, true); }
void npSolidCube(double size) { npCube(size, false); }
void npWireSphere(double r, int slices, int stacks) { npSphere(r, slices, stacks, true); }
void npSolidSphere(double r, int slices, int stacks) { npSphere(r, slices, stacks, false); }
void npWireCone(double b, double h, int slices, int stacks) { npCone(b, h, slices, stacks, true); }
void npSolidCone(double b, double h, int slices, int stacks) { npCone(b, h, slices, stacks, false); }
void npWireTorus(double in, double out, int sides, int rings) { npTorus(in, out, sides, rings, true); }
void npSolidTorus(double in, double out, int sides, int rings) { npTorus(in, out, sides, rings, false); }
void npWireDodeca() { npPoly(kDodeca, true); }
void npSolidDodeca() { npPoly(kDodeca, false); }
void npWireOcta() { npPoly(kOcta, true); }
void npSolidOcta() { npPoly(kOcta, false); }
void npWireTetra() { npPoly(kTetra, true); }
void npSolidTetra() { npPoly(kTetra, false); }
void npWireIcosa() { npPoly(kIcosa, true); }
void npSolidIcosa() { npPoly(kIcosa, false); }

}  // namespace

// Entries are matched to the members by position, wire before solid for each shape, in the same
// order as the toolkit's table.
const NPshapeSet kNPownShapes = {npWireCube,   npSolidCube,   npWireSphere, npSolidSphere, npWireCone,   npSolidCone,
                                 npWireTorus,  npSolidTorus,  npWireDodeca, npSolidDodeca, npWireOcta,   npSolidOcta,
                                 npWireTetra,  npSolidTetra,  npWireIcosa,  npSolidIcosa};

const NPshapeSet kNPglutShapes = {
    glutWireCube,         glutSolidCube,         glutWireSphere,     glutSolidSphere,
    glutWireCone,         glutSolidCone,         glutWireTorus,      glutSolidTorus,
    glutWireDodecahedron, glutSolidDodecahedron, glutWireOctahedron, glutSolidOctahedron,
    glutWireTetrahedron,  glutSolidTetrahedron,  glutWireIcosahedron, glutSolidIcosahedron};

// The toolkit's state is non-zero once it has been initialised, and its shapes cannot be called
// before that. The choice is made on each call, so a reference kept from before the initialisation
// still names this file's own set.
const NPshapeSet& npShapes() { return glutGet(GLUT_INIT_STATE) ? kNPglutShapes : kNPownShapes; }

void npShapeTriangles(void (*draw)(), NPshapeMesh& out) {
  // Replaces whatever the mesh held, so one mesh object can be reused for several shapes.
  out.corners.clear();
  out.indices.clear();
  // draw must reach npDrawSolid to be captured, as the solid entries of kNPownShapes do; a toolkit
  // shape would go to GL and leave the mesh empty. The pointer is a single global, so captures
  // cannot be nested, and it is cleared afterwards so that later shapes draw again.
  gCapture = &out;
  draw();
  gCapture = nullptr;
}
