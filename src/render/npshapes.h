// The toolkit's solid and wire shapes, drawn without the toolkit.
//
// A context made without a window (the headless render) has no toolkit, and
// the toolkit's shape calls end the process when it was not initialised.
// These produce the same vertices, normals, primitives and order as
// freeglut 3.4, so a list compiled from them draws the same pixels. The
// arguments are those of the toolkit call of the same name.
#pragma once
#include <vector>

struct NPshapeSet {
  void (*wireCube)(double size);
  void (*solidCube)(double size);
  void (*wireSphere)(double radius, int slices, int stacks);
  void (*solidSphere)(double radius, int slices, int stacks);
  void (*wireCone)(double base, double height, int slices, int stacks);
  void (*solidCone)(double base, double height, int slices, int stacks);
  void (*wireTorus)(double inner, double outer, int sides, int rings);
  void (*solidTorus)(double inner, double outer, int sides, int rings);
  void (*wireDodecahedron)();
  void (*solidDodecahedron)();
  void (*wireOctahedron)();
  void (*solidOctahedron)();
  void (*wireTetrahedron)();
  void (*solidTetrahedron)();
  void (*wireIcosahedron)();
  void (*solidIcosahedron)();
};

// Kelp's own generators.
extern const NPshapeSet kNPownShapes;
// The toolkit's functions (only while the toolkit is initialised).
extern const NPshapeSet kNPglutShapes;

// The toolkit's shapes while it is initialised (the look of the window),
// Kelp's own otherwise.
const NPshapeSet& npShapes();

// The solid faces one call of Kelp's own shapes would draw: its corners
// (position, normal) and triangles of corner indices in draw order.
struct NPshapeMesh {
  std::vector<float> corners;
  std::vector<unsigned> indices;
};
void npShapeTriangles(void (*draw)(), NPshapeMesh& out);
