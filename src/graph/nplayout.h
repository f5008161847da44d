// Graph layouts in 3D: force-directed (Fruchterman-Reingold, Kamada-Kawai)
// in rounds whose positions reach the window through the mailbox, DrL for
// large graphs, and sphere, grid and layered tree placements. Components
// are laid out apart and packed; the result is fitted to the ground plane
// and moves the root pins.
#pragma once

#include <string>
#include <vector>

struct NPdata;
struct NPgraph;

enum NPlayoutKind { kNPlayoutFR, kNPlayoutDrL, kNPlayoutKK, kNPlayoutSphere, kNPlayoutGrid, kNPlayoutTree, kNPlayoutAuto };

// Graphs above this many vertices get DrL when no layout is named.
constexpr int kNPlayoutDrlAbove = 5000;
// Kamada-Kawai keeps a distance matrix per component: beyond this it is refused.
constexpr int kNPlayoutKKMax = 3000;

// The kind a console word or flag names (fr, drl, kk, sphere, grid, tree,
// auto); -1 for none.
int npLayoutKindByName(const char* name);
const char* npLayoutName(int kind);

// What a layout computed: world positions, three per vertex.
struct NPlayoutResult {
  std::vector<float> position;
  int kind = kNPlayoutFR;
  int rounds = 0;      // rounds done
  int roundsAsked = 0;
  bool stopped = false;
  bool failed = false;  // igraph refused; message says why
  std::string message;
  double seconds = 0;
};

// Lays graph out on the graph thread and waits for it (tests, the bench).
// rounds 0 takes the kind's default.
void npLayoutCompute(const NPgraph& graph, int kind, int rounds, NPlayoutResult* out);

// Window thread. Starts a layout of the selection's trees (or of the whole
// scene without one), replacing a running one; each round moves the pins
// when the frame drains the mailbox. False, with a message, when refused.
// With frame set, the view takes in the scene when the layout ends (as
// after an import).
bool npLayoutStart(int kind, int rounds, bool frame, NPdata* dataRef);
// The same, run to its end before returning (a picture without a window).
bool npLayoutRunNow(int kind, int rounds, bool frame, NPdata* dataRef);
// Asks the running layout to stop; its last positions stay. Window thread.
void npLayoutStop(NPdata* dataRef);
// A layout started and not yet ended. Window thread.
bool npLayoutRunning();
// Stops any layout and ends the graph thread (at exit).
void npLayoutShutdown();
