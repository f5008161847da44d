// Instanced glyphs: nodes drawn in full whose shape is one of the simple
// display lists are gathered per shape during the traversal and drawn with
// one instanced draw per shape, from per-node attribute buffers (clip and eye
// matrices, colour, id colour) uploaded only where they changed. Positions
// are formed exactly as the fixed-function pipeline forms them, so the pick
// frame reads back the same ids; lighting follows the fixed-function model
// in a shader. Contexts without GL 3.3 keep the display lists.
#pragma once
#include "render/npdrawint.h"

// Readies the pass's batches; sets pass.instance when it may queue.
void npInstancePassBegin(NPpass& pass);
// Queues node's shape, drawn by the shape step in frame f; false when the
// shape step must draw it.
bool npInstanceQueue(NPpass& pass, const NPnode* node, const NPmat& f);
// Draws what is queued, one draw per batch. Called before any other draw of
// the pass, so that a list drawn after a batched node in the traversal is
// drawn after it here too (which wins a depth tie, and what a translucent
// shape blends over).
void npInstanceFlush(NPpass& pass);
// Instances drawn by the last scene pass and its draw calls (tests, benchmarks).
long long npInstanceDrawnCount();
long long npInstanceDrawCalls();
// Whether a GL version string offers what the batches need.
bool npInstanceVersionOk(const char* version);
