// Window and GL state. Only the window thread reads or writes it, except the
// settings the parameter map points at (changed between frames by commands
// and OSC dispatch).
#pragma once
#include "render/nprenderstate.h"
#include <cstdint>

struct NPnode;


void npInitGLDefaults(NPgl* gl);
