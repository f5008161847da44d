// Small value types and limits shared by every layer, the platform's too:
// it reports with the same message kinds the console shows.
#pragma once
#include <cstdint>

struct NPfloatXY { float x, y; };
struct NPfloatXYZ { float x, y, z; };
struct NPfloatXYZS { float x, y, z, angle; };
struct NPintXY { int x, y; };
struct NPintXYZ { int x, y, z; };
struct NPubyteRGBA { uint8_t r, g, b, a; };
struct NPfloatRGBA { float r, g, b, a; };

constexpr int kNPmaxPath = 4096;
constexpr int kNPfileBlockSize = 4194304;
constexpr float kNPdegToRad = 0.017453292519943295f;

// Longest message text, with its terminating zero.
constexpr int kNPmsgLengthMax = 256;

enum NPmsgKind {
  kNPmsgNotImplemented = 0,
  kNPmsgErr = 1,
  kNPmsgWarn = 2,
  kNPmsgDebug = 3,
  kNPmsgStatus = 4,
  kNPmsgConsole = 5,
  kNPmsgHint = 6,
  kNPmsgFile = 7,
  kNPmsgView = 9,
  kNPmsgDB = 10,
  kNPmsgOSC = 11
};
