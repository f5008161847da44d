// A Kelp window of a given size for benchmarks that draw, HUD off.
#pragma once
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/npwindow.h"
#include "core/npdata.h"
#include "render/npdraw.h"

// A new data context in an open window of width x height; null when no
// window opens (no display).
inline NPdata* npBenchWindow(int width, int height) {
  NPdata* data = npNewTestData();
  data->io.gl.fullscreen = 0;
  data->io.gl.windowSize[0] = width;
  data->io.gl.windowSize[1] = height;
  if (npWindowOpen(data) != 0) return nullptr;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((data->io.gl.width != width || data->io.gl.height != height) && std::chrono::steady_clock::now() < end)
    npWindowFrame(data);
  NPhud& hud = data->io.gl.hud;
  hud.drawTags = hud.drawItems = hud.drawConsole = hud.drawFPS = 0;
  return data;
}

// The median of frame times, 0 for none.
inline double npMedianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// One frame of the scene (or of its pick pass) in ms, glFinish included.
inline double npFrameMs(NPdata* data, bool pick = false) {
  auto t0 = std::chrono::steady_clock::now();
  if (pick)
    npGLDrawPickScene(data);
  else
    npGLDrawScene(data);
  glFinish();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
