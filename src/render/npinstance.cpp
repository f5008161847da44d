// Instanced glyphs: shape parts, their frames, the batches and the shaders.
//
// Sections: shape parts · matrices · module state · GL objects · public
// functions.
#define GL_GLEXT_PROTOTYPES
#include "render/npinstance.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/npdraw.h"
#include "render/npgeometry.h"
#include "render/npshapes.h"

namespace {

// ---------------------------------------------------------------------------
// Shape parts

// A matrix step of a display list: translate, rotate about an axis, scale.
struct NPlistStep {
  char kind;  // 't', 'r', 's'; 0 ends the list
  float a, x, y, z;
};

// One draw of a display list: the matrix steps before it and the shape.
struct NPpart {
  int geometry;  // the list it belongs to
  NPlistStep steps[4];
  void (*shape)();
};

void npPartCube() { kNPownShapes.solidCube(1.4142); }
void npPartCone() { kNPownShapes.solidCone(1.0, 2.0, 24, 1); }
void npPartTorus() { kNPownShapes.solidTorus(0.15, 1.5, 7, 16); }
void npPartDodeca() { kNPownShapes.solidDodecahedron(); }
void npPartOcta() { kNPownShapes.solidOctahedron(); }
void npPartTetra() { kNPownShapes.solidTetrahedron(); }
void npPartIcosa() { kNPownShapes.solidIcosahedron(); }
void npPartPinCone() { kNPownShapes.solidCone(0.5, 5.0, 10, 1); }
void npPartPinBall() { kNPownShapes.solidSphere(0.5, 10, 10); }

// The lists of npgeometry.cpp that hold only these steps; spheres and
// cylinders come from the quadric library and stay lists.
const NPpart kNPparts[] = {
    {kNPgeoCube, {{0, 0, 0, 0, 0}}, npPartCube},
    {kNPgeoCone, {{0, 0, 0, 0, 0}}, npPartCone},
    {kNPgeoTorus, {{0, 0, 0, 0, 0}}, npPartTorus},
    {kNPgeoDodecahedron, {{'s', 0, 0.6f, 0.6f, 0.6f}, {0, 0, 0, 0, 0}}, npPartDodeca},
    {kNPgeoOctahedron, {{0, 0, 0, 0, 0}}, npPartOcta},
    {kNPgeoTetrahedron, {{0, 0, 0, 0, 0}}, npPartTetra},
    {kNPgeoIcosahedron, {{0, 0, 0, 0, 0}}, npPartIcosa},
    {kNPgeoPin, {{'t', 0, 0.0f, 0.0f, 5.0f}, {'r', 180.0f, 0.0f, 1.0f, 0.0f}, {0, 0, 0, 0, 0}}, npPartPinCone},
    {kNPgeoPin,
     {{'t', 0, 0.0f, 0.0f, 5.0f}, {'r', 180.0f, 0.0f, 1.0f, 0.0f}, {'r', -180.0f, 0.0f, 1.0f, 0.0f}, {0, 0, 0, 0, 0}},
     npPartPinBall},
};
constexpr int kNPpartCount = static_cast<int>(sizeof kNPparts / sizeof kNPparts[0]);

// First part and part count of each list, by geometry code.
struct NPpartRange {
  int first, count;
};

NPpartRange npPartsOf(int list) {
  int first = -1, count = 0;
  for (int i = 0; i < kNPpartCount; i++) {
    if (kNPparts[i].geometry != list) continue;
    if (first < 0) first = i;
    count++;
  }
  return {first, count};
}

// The list the shape step calls for a node, -1 where it is not one of ours
// (other torus ratios are drawn on the spot, models and quadrics stay lists).
int npShapeList(const NPnode* node, bool pick) {
  int g = node->geometry;
  if (g < 0 || g >= kNPgeoPrimitiveCount) return -1;
  if (g == kNPgeoTorus) return node->ratio == 0.0f || node->ratio == kNPtorusDefaultRatio ? g : -1;
  if (pick) {
    // The pick frame's solid twins.
    if (g == kNPgeoPinWire) g = kNPgeoPin;
    else if (g % 2 == 0 && g != kNPgeoPin) g++;
  }
  return g;
}

// ---------------------------------------------------------------------------
// Matrices

// The products the GL's own matrix code forms, in its order of operations:
// a frame made here equals the one the GL makes from the same calls, bit for
// bit, which keeps the pick frame's edges on the same pixels.
void npGLMul(float* product, const float* a, const float* b) {
  float r[16];
  for (int i = 0; i < 4; i++) {
    const float ai0 = a[i], ai1 = a[4 + i], ai2 = a[8 + i], ai3 = a[12 + i];
    for (int j = 0; j < 4; j++)
      r[j * 4 + i] = ai0 * b[j * 4] + ai1 * b[j * 4 + 1] + ai2 * b[j * 4 + 2] + ai3 * b[j * 4 + 3];
  }
  std::memcpy(product, r, sizeof r);
}

// A rotation about one positive or negative axis.
void npGLRotate(NPmat& f, float angle, float x, float y, float z) {
  // In float, as the GL takes the angle.
  float s = std::sin(angle * static_cast<float>(M_PI) / 180.0f);
  float c = std::cos(angle * static_cast<float>(M_PI) / 180.0f);
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (x == 0.0f && y == 0.0f) {
    m[0] = c;
    m[5] = c;
    m[4] = z < 0.0f ? s : -s;
    m[1] = z < 0.0f ? -s : s;
  } else if (x == 0.0f && z == 0.0f) {
    m[0] = c;
    m[10] = c;
    m[8] = y < 0.0f ? -s : s;
    m[2] = y < 0.0f ? s : -s;
  } else {
    m[5] = c;
    m[10] = c;
    m[9] = x < 0.0f ? s : -s;
    m[6] = x < 0.0f ? -s : s;
  }
  npGLMul(f.m, f.m, m);
}

void npGLStep(NPmat& f, const NPlistStep& step) {
  switch (step.kind) {
    case 't': npMatTranslate(f, step.x, step.y, step.z); break;
    case 's': npMatScale(f, step.x, step.y, step.z); break;
    case 'r': npGLRotate(f, step.a, step.x, step.y, step.z); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Module state

// What a batch draws per instance.
struct NPinstance {
  float clip[16];  // projection x frame
  float eye[12];   // the frame's three axes and origin, for lighting
  uint8_t color[4];
  uint8_t id[4];
};
static_assert(sizeof(NPinstance) == 120);

struct NPbatch {
  GLuint vao = 0, buffer = 0;
  long long capacity = 0;           // instances the buffer holds
  std::vector<NPinstance> records;  // what the buffer holds, by slot
  int count = 0, drawn = 0;         // slots filled and drawn this pass
  std::vector<int> runs;            // changed slots: first, end pairs
};

struct NPinstanceState {
  NPdata* data = nullptr;
  unsigned int listBase = 0;
  bool tried = false, ready = false;
  GLuint programs[5] = {};  // unlit smooth, flat, lit smooth, flat, id colours
  GLuint meshBuffer = 0, indexBuffer = 0;
  // First index and index count of each part in the one index buffer.
  int meshFirst[kNPpartCount] = {}, meshCount[kNPpartCount] = {};
  // One set for the scene pass and one for the pick pass, so a click does
  // not make the next frame upload everything again.
  NPbatch batches[2][kNPpartCount];
  float projection[16] = {};
  long long drawnNow = 0, callsNow = 0;  // by the current or last pass
};

// One per process: the batches belong to the one GL context.
NPinstanceState gInst;

// Changed slots closer than this are sent in one piece.
constexpr int kNPrunGap = 32;

void npMarkSlot(NPbatch& b, int slot) {
  if (!b.runs.empty() && slot <= b.runs.back() + kNPrunGap) {
    b.runs.back() = slot + 1;
    return;
  }
  b.runs.push_back(slot);
  b.runs.push_back(slot + 1);
}

// ---------------------------------------------------------------------------
// GL objects

const char* kNPvertexShader = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aClip0;
layout(location = 3) in vec4 aClip1;
layout(location = 4) in vec4 aClip2;
layout(location = 5) in vec4 aClip3;
layout(location = 6) in vec3 aEye0;
layout(location = 7) in vec3 aEye1;
layout(location = 8) in vec3 aEye2;
layout(location = 9) in vec3 aEye3;
layout(location = 10) in vec4 aColor;
layout(location = 11) in vec4 aId;
// MODE 0: id colours, 1: unlit, 2: lit.
uniform bool uNormalize;
uniform bool uLight[2];
SHADE out vec4 vColor;
uniform bool uShiny;
// One light of the fixed-function model, infinite viewer.
vec3 light(int i, vec3 n, vec3 eye, vec3 color) {
  if (!uLight[i]) return vec3(0.0);
  vec4 lp = gl_LightSource[i].position;
  vec3 l = normalize(lp.w != 0.0 ? lp.xyz - eye : lp.xyz);
  float d = max(dot(n, l), 0.0);
  vec3 c = gl_LightSource[i].ambient.rgb * color + d * gl_LightSource[i].diffuse.rgb * color;
  if (uShiny && d > 0.0) {
    float h = max(dot(n, normalize(l + vec3(0.0, 0.0, 1.0))), 0.0);
    c += pow(h, gl_FrontMaterial.shininess) * gl_FrontMaterial.specular.rgb * gl_LightSource[i].specular.rgb;
  }
  return c;
}
void main() {
  vec4 p = vec4(aPos, 1.0);
  gl_Position = aClip0 * p.x + aClip1 * p.y + aClip2 * p.z + aClip3 * p.w;
#if MODE == 0
  vColor = aId;
#elif MODE == 1
  vColor = aColor;
#else
  vec3 eye = aEye0 * p.x + aEye1 * p.y + aEye2 * p.z + aEye3;
  // Normals go through the inverse transpose of the frame, as the GL's do.
  vec3 c0 = cross(aEye1, aEye2), c1 = cross(aEye2, aEye0), c2 = cross(aEye0, aEye1);
  vec3 n = (c0 * aNormal.x + c1 * aNormal.y + c2 * aNormal.z) / dot(aEye0, c0);
  if (uNormalize) n = normalize(n);
  vec3 c = gl_FrontMaterial.emission.rgb + gl_LightModel.ambient.rgb * aColor.rgb;
  c += light(0, n, eye, aColor.rgb) + light(1, n, eye, aColor.rgb);
  vColor = vec4(clamp(c, 0.0, 1.0), aColor.a);
#endif
}
)";

const char* kNPfragmentShader = R"(
SHADE in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

GLuint npCompile(GLenum kind, const char* body, bool flat, int mode) {
  char defines[64];
  std::snprintf(defines, sizeof defines, "#define SHADE %s\n#define MODE %d\n", flat ? "flat" : "smooth", mode);
  const char* parts[3] = {"#version 330 compatibility\n", defines, body};
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 3, parts, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  glDeleteShader(shader);
  return 0;
}

GLuint npProgram(bool flat, int mode) {
  GLuint vs = npCompile(GL_VERTEX_SHADER, kNPvertexShader, flat, mode);
  GLuint fs = npCompile(GL_FRAGMENT_SHADER, kNPfragmentShader, flat, mode);
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  return program;
}

void npBatchAttributes(NPbatch& b, int base) {
  glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
  auto at = [base](size_t offset) {
    return reinterpret_cast<const void*>(static_cast<size_t>(base) * sizeof(NPinstance) + offset);
  };
  const GLsizei stride = sizeof(NPinstance);
  for (int i = 0; i < 4; i++)
    glVertexAttribPointer(2 + i, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(NPinstance, clip) + 16 * i));
  for (int i = 0; i < 4; i++)
    glVertexAttribPointer(6 + i, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(NPinstance, eye) + 12 * i));
  glVertexAttribPointer(10, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(NPinstance, color)));
  glVertexAttribPointer(11, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(NPinstance, id)));
}

bool npMakeObjects(NPinstanceState& s) {
  // Lit and unlit, smooth and flat, and the id colours (flat).
  for (int mode = 1; mode <= 2; mode++)
    for (int flat = 0; flat < 2; flat++) s.programs[(mode - 1) * 2 + flat] = npProgram(flat != 0, mode);
  s.programs[4] = npProgram(true, 0);
  for (GLuint program : s.programs)
    if (!program) return false;

  NPshapeMesh mesh, part;
  for (int i = 0; i < kNPpartCount; i++) {
    npShapeTriangles(kNPparts[i].shape, part);
    unsigned base = static_cast<unsigned>(mesh.corners.size() / 6);
    s.meshFirst[i] = static_cast<int>(mesh.indices.size());
    s.meshCount[i] = static_cast<int>(part.indices.size());
    mesh.corners.insert(mesh.corners.end(), part.corners.begin(), part.corners.end());
    for (unsigned v : part.indices) mesh.indices.push_back(base + v);
  }
  glGenBuffers(1, &s.meshBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, s.meshBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.corners.size() * sizeof(float)), mesh.corners.data(),
               GL_STATIC_DRAW);
  glGenBuffers(1, &s.indexBuffer);

  for (auto& set : s.batches) {
    for (NPbatch& b : set) {
      b = NPbatch{};
      glGenVertexArrays(1, &b.vao);
      glGenBuffers(1, &b.buffer);
      glBindVertexArray(b.vao);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
      if (&b == &s.batches[0][0])
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(unsigned)),
                     mesh.indices.data(), GL_STATIC_DRAW);
      glBindBuffer(GL_ARRAY_BUFFER, s.meshBuffer);
      glEnableVertexAttribArray(0);
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                            reinterpret_cast<const void*>(3 * sizeof(float)));
      for (int a = 2; a <= 11; a++) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
      }
      npBatchAttributes(b, 0);
    }
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The frame reports GL errors; reading them here would take one away.
  return s.meshBuffer != 0 && s.indexBuffer != 0;
}

// Sends the changed slots, growing the buffer when the batch outgrew it.
void npUpload(NPbatch& b) {
  glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
  long long size = static_cast<long long>(b.records.size());
  if (size > b.capacity) {
    long long capacity = static_cast<long long>(b.records.capacity());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(NPinstance)), nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size * sizeof(NPinstance)), b.records.data());
    b.capacity = capacity;
  } else {
    for (size_t i = 0; i + 1 < b.runs.size(); i += 2)
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(b.runs[i] * sizeof(NPinstance)),
                      static_cast<GLsizeiptr>((b.runs[i + 1] - b.runs[i]) * sizeof(NPinstance)),
                      b.records.data() + b.runs[i]);
  }
  b.runs.clear();
}

bool npContextOffers() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!npInstanceVersionOk(version)) return false;
  const char* off = std::getenv("KELP_INSTANCE");
  return !(off && std::strcmp(off, "0") == 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions

bool npInstanceVersionOk(const char* version) {
  int major = 0, minor = 0;
  if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
  // OpenGL ES strings start with their own name and never reach here.
  return major > 3 || (major == 3 && minor >= 3);
}

void npInstancePassBegin(NPpass& pass) {
  NPinstanceState& s = gInst;
  NPdata* data = pass.data;
  pass.instance = false;
  pass.queued = 0;
  s.drawnNow = s.callsNow = 0;
  if (data->io.gl.instanceMode == 0) return;
  // A new GL context has none of the old objects.
  if (s.data != data || s.listBase != data->io.gl.listBase || (s.ready && !glIsProgram(s.programs[0]))) {
    s.data = data;
    s.listBase = data->io.gl.listBase;
    s.tried = s.ready = false;
  }
  if (!s.tried) {
    s.tried = true;
    s.ready = npContextOffers() && npMakeObjects(s);
  }
  if (!s.ready) return;
  pass.instance = true;
  pass.blend = !pass.pick && glIsEnabled(GL_BLEND);
  std::memcpy(s.projection, pass.projection, sizeof s.projection);
  for (NPbatch& b : s.batches[pass.pick ? 1 : 0]) b.count = b.drawn = 0;
}

bool npInstanceQueue(NPpass& pass, const NPnode* node, const NPmat& f) {
  if (!pass.instance) return false;
  if (!pass.pick && (node->textureID != 0 || (pass.blend && (node->color.a != 255 || pass.data->io.gl.alphaMode == 2))))
    return false;
  int list = npShapeList(node, pass.pick);
  if (list < 0) return false;
  NPpartRange parts = npPartsOf(list);
  if (parts.count == 0) return false;

  NPinstanceState& s = gInst;
  NPmat shape = f;
  // The shape step's own offsets: a cone centred, a pin shape lowered off a pin.
  int g = node->geometry;
  bool centred = g == kNPgeoConeWire || g == kNPgeoCone;
  bool lowered = (g == kNPgeoPin || g == kNPgeoPinWire) && node->topo != kNPtopoPin;
  if (centred || lowered) npMatTranslate(shape, 0.0f, 0.0f, -1.0f);

  NPinstance r;
  uint8_t idc[3];
  npIdToColor(node->id, &idc[0], &idc[1], &idc[2]);
  r.id[0] = idc[0];
  r.id[1] = idc[1];
  r.id[2] = idc[2];
  r.id[3] = 255;
  r.color[0] = node->color.r;
  r.color[1] = node->color.g;
  r.color[2] = node->color.b;
  r.color[3] = node->color.a;
  for (int p = parts.first; p < parts.first + parts.count; p++) {
    NPmat m = shape;
    for (const NPlistStep& step : kNPparts[p].steps) {
      if (!step.kind) break;
      npGLStep(m, step);
    }
    npGLMul(r.clip, s.projection, m.m);
    for (int c = 0; c < 4; c++)
      for (int k = 0; k < 3; k++) r.eye[c * 3 + k] = m.m[c * 4 + k];
    NPbatch& b = s.batches[pass.pick ? 1 : 0][p];
    int slot = b.count++;
    if (slot < static_cast<int>(b.records.size())) {
      if (std::memcmp(&b.records[slot], &r, sizeof r) == 0) continue;
      b.records[slot] = r;
    } else {
      b.records.push_back(r);
    }
    npMarkSlot(b, slot);
  }
  pass.queued++;
  return true;
}

void npInstanceFlush(NPpass& pass) {
  if (!pass.instance || pass.queued == 0) return;
  NPinstanceState& s = gInst;
  pass.queued = 0;
  bool lit = !pass.pick && glIsEnabled(GL_LIGHTING);
  GLint shade = GL_SMOOTH;
  glGetIntegerv(GL_SHADE_MODEL, &shade);
  GLuint program = pass.pick ? s.programs[4] : s.programs[(lit ? 2 : 0) + (shade == GL_FLAT ? 1 : 0)];
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "uNormalize"), glIsEnabled(GL_NORMALIZE) ? 1 : 0);
  GLint lights[2] = {glIsEnabled(GL_LIGHT0) ? 1 : 0, glIsEnabled(GL_LIGHT1) ? 1 : 0};
  glUniform1iv(glGetUniformLocation(program, "uLight"), 2, lights);
  GLfloat specular[4] = {0, 0, 0, 0};
  glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glUniform1i(glGetUniformLocation(program, "uShiny"), specular[0] > 0 || specular[1] > 0 || specular[2] > 0);
  for (int p = 0; p < kNPpartCount; p++) {
    NPbatch& b = s.batches[pass.pick ? 1 : 0][p];
    if (b.count <= b.drawn) continue;
    glBindVertexArray(b.vao);
    if (!b.runs.empty()) npUpload(b);
    npBatchAttributes(b, b.drawn);
    glDrawElementsInstanced(GL_TRIANGLES, s.meshCount[p], GL_UNSIGNED_INT,
                            reinterpret_cast<const void*>(static_cast<size_t>(s.meshFirst[p]) * sizeof(unsigned)),
                            b.count - b.drawn);
    s.drawnNow += b.count - b.drawn;
    s.callsNow++;
    b.drawn = b.count;
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUseProgram(0);
}

long long npInstanceDrawnCount() { return gInst.drawnNow; }
long long npInstanceDrawCalls() { return gInst.callsNow; }
