#include "platform/nposkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// A connection of our own: the toolkit does not hand out its display.
// Only the window thread calls in here.
Display* npKeyDisplay() {
  static Display* display = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    display = XOpenDisplay(nullptr);
  }
  return display;
}

KeySym npCharKeySym(int c) {
  switch (c) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 13: return XK_Return;
    case 27: return XK_Escape;
    case 127: return XK_Delete;
    default: break;
  }
  if (c >= 1 && c <= 26) return XK_a + (c - 1);  // ctrl + letter
  if (c >= 32 && c <= 255) return static_cast<KeySym>(c);  // Latin-1 keysyms equal the code
  return NoSymbol;
}

// freeglut's special key codes.
KeySym npSpecialKeySym(int key) {
  if (key >= 1 && key <= 12) return XK_F1 + (key - 1);
  switch (key) {
    case 100: return XK_Left;
    case 101: return XK_Up;
    case 102: return XK_Right;
    case 103: return XK_Down;
    case 104: return XK_Page_Up;
    case 105: return XK_Page_Down;
    case 106: return XK_Home;
    case 107: return XK_End;
    case 108: return XK_Insert;
    case 109: return XK_Num_Lock;
    case 110: return XK_Begin;
    case 111: return XK_Delete;
    case 112: return XK_Shift_L;
    case 113: return XK_Shift_R;
    case 114: return XK_Control_L;
    case 115: return XK_Control_R;
    case 116: return XK_Alt_L;
    case 117: return XK_Alt_R;
    default: return NoSymbol;
  }
}

}  // namespace

int npKeyStateCapsLock() {
  Display* display = npKeyDisplay();
  if (!display) return -1;
  XkbStateRec state;
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return -1;
  return (state.locked_mods & LockMask) ? 1 : 0;
}

int npKeyStateIsDown(int key, bool special) {
  Display* display = npKeyDisplay();
  if (!display) return -1;
  KeySym sym = special ? npSpecialKeySym(key) : npCharKeySym(key);
  if (sym == NoSymbol) return -1;
  KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return -1;
  char keys[32];
  XQueryKeymap(display, keys);
  return (keys[code >> 3] & (1 << (code & 7))) ? 1 : 0;
}
