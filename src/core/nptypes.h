// Small value types shared by every subsystem.
#pragma once
#include <cstdint>

// Plain aggregates without default values: a local one is indeterminate until it is assigned or
// braced, as in {0, 0, 0, 1}.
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
