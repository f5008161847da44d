// What a matched OSC message does: commands, the XY pad, value writes; and
// how addresses that match nothing are reported.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/npcmd.h"
#include "core/npdata.h"
#include "core/nphooks.h"
#include "map/npmap.h"

namespace {

// The previous XY pad position, one pair for the whole process: the pad's
// messages all come through the one process-wide OSC queue.
float gNPxyPrevious[2] = {0.5f, 0.5f};

// Only 'f' and 'i' arguments count as numbers. Others, such as 's', reach a value only through the
// text branch of npOscWrite.
bool npIsNumberTag(char t) { return t == 'f' || t == 'i'; }

float npArgFloat(char tag, const void* arg) {
  if (!arg) return 0.0f;
  return tag == 'f' ? *static_cast<const float*>(arg) : static_cast<float>(*static_cast<const int32_t*>(arg));
}

int npTruncToInt(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483520.0f) return INT32_MAX;
  if (f <= -2147483520.0f) return INT32_MIN;
  return static_cast<int>(f);
}

// Targets that are matched but never written: no target, the node list
// behind the node items, and the read-only item counts.
bool npHasUsableTarget(const NPmapItem* item, NPdata* data) {
  return item->valuePtr && item->elementId != kNPelementItemCount &&
         item->valuePtr != static_cast<void*>(data->map.node);
}

void npOscCommand(int code, float v, NPdata* dataRef) {
  if (code == kNPcmdSelectAll) {
    npRunCommand(v == 0.0f ? kNPcmdSelectNone : kNPcmdSelectAll, dataRef);
  } else if (code >= kNPcmdMoveXPlus && code <= kNPcmdScaleRate && code % 2 == 0) {
    // A button's press and release start and stop the motion.
    npRunCommand(v != 0.0f ? code : code + 1, dataRef);
  } else if (v != 0.0f) {
    npRunCommand(code, dataRef);
  }
}

float npHueToRGB(float p, float q, float t) {
  if (t < 0.0f) t += 1.0f;
  if (t > 1.0f) t -= 1.0f;
  if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return p;
}

// Pure red is h 0, s 1, l 0.5: q is 1 and p is 0, the red channel asks at t = 1/3 and gets q,
// green asks at 0 and gets p.
NPfloatRGBA npHSLtoRGB(float h, float s, float l) {
  if (s == 0.0f) return {l, l, l, 1.0f};
  float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  float p = 2.0f * l - q;
  return {npHueToRGB(p, q, h + 1.0f / 3.0f), npHueToRGB(p, q, h), npHueToRGB(p, q, h - 1.0f / 3.0f), 1.0f};
}

void npOscXYPad(const NPmapItem* item, float x, float y, NPdata* data) {
  float dx = x - gNPxyPrevious[0], dy = y - gNPxyPrevious[1];
  gNPxyPrevious[0] = x;
  gNPxyPrevious[1] = y;
  npPostMsgf(kNPmsgStatus, data, "%.200s: %d", item->element, data->io.gl.subsample);

  auto clamp01 = [](float f) { return f != f ? 0.0f : (f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f)); };
  data->io.backgroundRGBA = npHSLtoRGB(clamp01(x), 1.0f, clamp01(y));

  NPmouse& mouse = data->io.mouse;
  if (mouse.camMode == kNPcamNone) mouse.camMode = kNPcamDragLeft;
  int X = npTruncToInt(x * 1.5f * static_cast<float>(data->io.gl.windowSize[0]));
  int Y = npTruncToInt(y * 1.5f * static_cast<float>(data->io.gl.windowSize[1]));
  // A jump rather than a drag must not spin the camera.
  if (dx < -0.1f || dx > 0.1f || dy < -0.1f || dy > 0.15f) {
    mouse.x = X;
    mouse.y = Y;
    mouse.frameDx = mouse.frameDy = 0.0f;
    mouse.dx = mouse.dy = 0.0f;
  }
  if (npHooks().mouseDrag) npHooks().mouseDrag(X, Y);
}

// Argument k goes to scalar k. Surplus arguments are ignored, and scalars without an argument, or
// with a null one, keep their value.
void npOscWrite(const NPmapItem* item, int argCount, const char* tags, const void* const* args) {
  int scalars = npMapScalarCount(item);
  for (int k = 0; k < argCount && k < scalars; k++) {
    char tag = tags[k];
    const void* arg = args[k];
    if (!arg) continue;
    char kind = npMapScalarKind(item, k);
    if (npIsNumberTag(tag)) {
      float v = npArgFloat(tag, arg);
      switch (kind) {
        case 'f': static_cast<float*>(item->valuePtr)[k] = v; break;
        case 'i':
          // An int argument is copied directly, because a detour through float would round large
          // values: 16777217 would become 16777216.
          static_cast<int*>(item->valuePtr)[k] =
              tag == 'i' ? *static_cast<const int32_t*>(arg) : npTruncToInt(v);
          break;
        case 'b': {
          int b = tag == 'i' ? *static_cast<const int32_t*>(arg) : npTruncToInt(v);
          static_cast<uint8_t*>(item->valuePtr)[k] = static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
          break;
        }
        default: break;
      }
    } else if (tag == 's' && kind == 's' && item->valueSize > 0) {
      const char* text = static_cast<const char*>(arg);
      // Longer text is cut to valueSize - 1 characters, which leaves room for the terminator.
      size_t n = strnlen(text, static_cast<size_t>(item->valueSize - 1));
      char* dst = static_cast<char*>(item->valuePtr);
      std::memmove(dst, text, n);
      dst[n] = '\0';
    }
  }
}

// Unknown addresses: a sender stuck on a wrong address must not flood the
// console, so only the first few distinct ones are printed in full.
constexpr int kNPoscUnknownShown = 8;
constexpr auto kNPoscUnknownInterval = std::chrono::seconds(1);

struct NPoscUnknown {
  std::mutex lock;
  std::vector<std::string> shown;
  long long pending = 0;  // counted since the last summary line
  std::string last;
  std::chrono::steady_clock::time_point summaryAt{};
};

NPoscUnknown& npOscUnknown() {
  static NPoscUnknown* unknown = new NPoscUnknown();
  return *unknown;
}

// Caller holds the lock.
void npOscUnknownSummary(NPoscUnknown& u, std::chrono::steady_clock::time_point now) {
  std::printf("OSC Address: %lld more messages to unknown addresses (last: %.200s)\n", u.pending, u.last.c_str());
  std::fflush(stdout);
  u.pending = 0;
  u.summaryAt = now;
}

}  // namespace

void npMapOscUnknown(const char* address) {
  NPoscUnknown& u = npOscUnknown();
  std::lock_guard<std::mutex> hold(u.lock);
  bool seen = false;
  for (const std::string& a : u.shown) seen = seen || a == address;
  if (!seen && static_cast<int>(u.shown.size()) < kNPoscUnknownShown) {
    u.shown.emplace_back(address);
    std::printf("OSC Address: %s\n", address);
    return;
  }
  u.pending++;
  u.last.assign(address, strnlen(address, 200));
  auto now = std::chrono::steady_clock::now();
  if (now - u.summaryAt >= kNPoscUnknownInterval) npOscUnknownSummary(u, now);
}

void npMapOscUnknownFlush() {
  NPoscUnknown& u = npOscUnknown();
  std::lock_guard<std::mutex> hold(u.lock);
  auto now = std::chrono::steady_clock::now();
  if (u.pending > 0 && now - u.summaryAt >= kNPoscUnknownInterval) npOscUnknownSummary(u, now);
}

void npMapOscApply(const NPmapItem* item, int argCount, const char* typeTags, const void* const* args,
                   NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!item || !data || !npHasUsableTarget(item, data)) return;
  if (!typeTags) argCount = 0;
  // Other argument kinds would be read as numbers or shift the pad's pair.
  for (int k = 0; k < argCount; k++)
    if (!npIsNumberTag(typeTags[k]) && typeTags[k] != 's') return;
  float v = argCount == 1 && npIsNumberTag(typeTags[0]) ? npArgFloat(typeTags[0], args[0]) : 0.0f;

  if (item->elementId == kNPelementCmd) {
    npOscCommand(item->itemId, v, dataRef);
    // The slot records the last argument, like any other target.
    npOscWrite(item, argCount, typeTags, args);
    return;
  }
  if (argCount == 2) {
    float x = npIsNumberTag(typeTags[0]) ? npArgFloat(typeTags[0], args[0]) : 0.0f;
    float y = npIsNumberTag(typeTags[1]) ? npArgFloat(typeTags[1], args[1]) : 0.0f;
    npOscXYPad(item, x, y, data);
    return;
  }
  npOscWrite(item, argCount, typeTags, args);
}
