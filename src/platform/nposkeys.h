// Keyboard state that the window toolkit does not report: the caps-lock
// state and whether a key is still physically held (auto-repeat sends a
// release and a press for every repeat).
#pragma once

// 1 caps lock on, 0 off, -1 when the window system cannot be asked.
int npKeyStateCapsLock();
// 1 while the key of a toolkit character (special = false) or special key
// code (special = true) is held down, 0 when it is up, -1 when unknown.
int npKeyStateIsDown(int key, bool special);
