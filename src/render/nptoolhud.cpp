// The HUD's tool and pick-mode lines, with the hints each tool shows.
#include <cstdio>

#include "core/npdata.h"
#include "render/nphud.h"

namespace {

struct NPtoolInfo {
  const char* name;
  // An empty string is not null: a tool with "" here still gets both messages, and only None, with
  // null, gets none.
  const char* tip1;  // null: no tips at all
  const char* tip2;
};

// Indexed directly by tool number, so the rows must stand in the order of the kNPtool values. A
// missing row would be zero-filled and leave a null name for npShowTool to print. Names are padded
// to nine characters, which keeps the HUD line at one length.
const NPtoolInfo kNPtools[kNPtoolCount] = {
    {"None     ", nullptr, nullptr},
    {"Select   ", "", "L-click picks object, R-click group, Drag Region"},
    {"Create   ", "L-drag or R-drag objects (same as Combo Tool), mouse-drag background for Camera",
     "L-click creates New node, R-click to Delete"},
    {"Link     ", "", "L-click to Select A then Select B, R-click to Cancel (re-select A)"},
    {"Combo    ", "L-drag background for Camera Examiner XY, L+R-drag for XZ, R-drag for Fly",
     "L-click Pin select, R-click multiple, L/R/L+R-drag to move, rotate, scale, ratio"},
    {"Move     ", "", "L-drag Move in XY, R-drag for XZ"},
    {"Rotate   ", "", "L-drag Rotate XY, R-drag for Z"},
    {"Size     ", "", "L-drag Scale XYZ axes or R-drag for torus Ratio"},
    {"Topo     ", "", "L-click next Topo type, R-click previous"},
    {"Geometry ", "Geometry does not effect Topology", "L-click next Geometry type, R-click previous"},
    {"Color    ", "", "L-click next Color index, R-click previous"},
    {"Texture  ", "", "L-click next Topo type, R-click previous"},
    {"Hide     ", "'~' key to Show ALL, '4' Hide ALL at branch level > 1",
     "L-click Show branches, R-click Hide branches"},
    {"Text Tag ", "", "L-click selects tag to edit, R-click hides Tag"},
    {"Alpha    ", "", "L-click reduces Alpha tranparency color, R-click increases opacity"},
    {"Channel  ", "", "L-click next Channel, R-click previous"},
    {"Freeze   ", "", "L-click Freezes node, R-click un-Freezes"},
    {"Set High ", "", "L-click to Set Upper Limit, R-click clears Setpoint"},
    {"Set Low  ", "", "L-click to Set Lower Limit, R-click clears Setpoint"},
};

}  // namespace

const char* npToolName(int tool) {
  if (tool < 0 || tool >= kNPtoolCount) return "Other    ";
  return kNPtools[tool].name;
}

// Never returns null: a tool number out of range and a row without tip2, such as None, both give
// an empty string.
const char* npToolHint(int tool) {
  if (tool < 0 || tool >= kNPtoolCount || !kNPtools[tool].tip2) return "";
  return kNPtools[tool].tip2;
}

// Brings the tag editor, the HUD line, the cursor and the posted messages into step with the
// active tool. A null hudItem is allowed and stands for HUD item 11.
void npShowTool(NPnode* hudItem, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  // Another tool closes the tag editor.
  NPconsole& console = data->io.gl.hud.console;
  if (console.mode == kNPconsoleTag && m->tool != kNPtoolTag) {
    console.mode = kNPconsoleMessage;
    console.visible = 0;
  }
  if (!hudItem) hudItem = npGetHUDItem(11, data);

  char line[64];
  std::snprintf(line, sizeof(line), "tool: %s", npToolName(m->tool));
  npSetHUDItemText(hudItem, line);
  m->cursorRefresh = 1;

  // The range is tested again because npToolName accepts a tool number outside the table, while
  // the lookups here would read past its end.
  if (m->tool >= 0 && m->tool < kNPtoolCount && kNPtools[m->tool].tip1) {
    // Hide posts an empty hint ahead of its two tips, so it sends three hints where the other
    // tools with tips send two.
    if (m->tool == kNPtoolHide) npPostMsg("", kNPmsgHint, data);
    npPostMsg(kNPtools[m->tool].tip1, kNPmsgHint, data);
    npPostMsg(kNPtools[m->tool].tip2, kNPmsgHint, data);
  }
  npPostMsg(line, kNPmsgStatus, data);
}

// Hints go out from inside the switch, before the HUD text and the status message. Null mode has a
// name but no hints, and an unlisted mode keeps the name Other. A null hudItem stands for HUD item
// 10.
void npShowPickMode(NPnode* hudItem, NPdata* dataRef) {
  NPdata* data = dataRef;
  const char* name = "Other    ";
  switch (data->io.mouse.pickMode) {
    case kNPmodeNull: name = "None     "; break;
    case kNPmodeCamera:
      name = "Camera   ";
      npPostMsg("Camera mode allows navigating without effecting objects", kNPmsgHint, data);
      npPostMsg("'N' key will create New sub-object Cameras", kNPmsgHint, data);
      break;
    case kNPmodeGrid:
      name = "Grid     ";
      npPostMsg("the Grid currently only responds to keyboard commands", kNPmsgHint, data);
      npPostMsg("pressing 'Z' or Shift+Z will expand or compact entire scene height", kNPmsgHint, data);
      break;
    case kNPmodePin:
      name = "Pin      ";
      npPostMsg("use either the mouse or keyboard to create, delete or modify objects", kNPmsgHint, data);
      npPostMsg("all 'tool' types effect Pin objects", kNPmsgHint, data);
      break;
    default: break;
  }
  if (!hudItem) hudItem = npGetHUDItem(10, data);
  char line[64];
  std::snprintf(line, sizeof(line), "mode: %s", name);
  npSetHUDItemText(hudItem, line);
  npPostMsg(line, kNPmsgStatus, data);
}
