// The history of the user's edits, undone and redone a step at a time.
//
// A step is whatever one user action changed: a key command, a console
// line, a mouse drag from press to release, a motion key from press to
// release. The code that runs the action brackets it with npUndoBegin and
// npUndoEnd (brackets nest: the outermost one makes the step). Inside, each
// node is imaged the first time it is about to change: the tree operations
// image what they touch on their own, and code that edits a node's fields
// calls npUndoTouch first. At the end each image is compared with the node
// as it is then and only the nodes that differ are kept, before and after,
// so a step costs what the edit touched, never the whole scene.
//
// Code that changes the scene on the user's behalf later (a layout that
// finishes on another thread, applied from the mailbox) makes its change one
// step the same way:
//
//   npUndoBegin(dataRef);
//   for (each node it moves) { npUndoTouch(node, dataRef); node->translate = ...; }
//   npUndoEnd(dataRef);
//
// Outside a bracket nothing is recorded: changes synced from elsewhere (OSC,
// another Kelp) and loads stay out of the history. A load clears it.
#pragma once
#include <cstddef>

struct NPdata;
struct NPnode;

// The history keeps at most this many steps and this many bytes, dropping
// the oldest first.
constexpr int kNPundoStepMax = 1000;
constexpr size_t kNPundoBytesMax = size_t{512} << 20;

void npUndoBegin(NPdata* dataRef);
void npUndoEnd(NPdata* dataRef);
// Images the node before the caller changes its fields; does nothing
// outside a bracket, for a node already imaged in this step, and for
// cameras and HUD items, whose changes are views rather than edits.
void npUndoTouch(NPnode* node, NPdata* dataRef);
// While paused (calls nest), nothing is recorded even inside a bracket:
// for work applied in the frame while a drag is open, such as the mailbox.
void npUndoPause(bool pause, NPdata* dataRef);

// Undoes or redoes the last step and says what it did; false when there was
// none. An open bracket is closed first, as its own step.
bool npUndo(NPdata* dataRef);
bool npRedo(NPdata* dataRef);
// Forgets every step (a load replaced the scene); with say, posts that it
// did when there was any. An open bracket records nothing more.
void npUndoClear(bool say, NPdata* dataRef);

int npUndoSteps(NPdata* dataRef);
int npRedoSteps(NPdata* dataRef);
// Bytes the history holds, both directions.
size_t npUndoBytes(NPdata* dataRef);
// Frees the history with the context.
void npUndoFree(NPdata* dataRef);

// The tree operations' side (scene/nptree.cpp): a node whose child list or
// place is about to change, a node just made, the root list about to change.
void npUndoNoteTree(NPnode* node, NPdata* dataRef);
void npUndoNoteCreated(NPnode* node, NPdata* dataRef);
void npUndoNoteRoots(NPdata* dataRef);
