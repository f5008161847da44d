// Command line: the help stage before start-up and the flag stage on the
// first frame.
#pragma once

struct NPdata;

// Flag classes reported by the flag stage.
enum NPcmdFlag {
  kNPflagUnknown = 0,
  kNPflagMapItem = 1,  // -n
  kNPflagC = 2,        // -c
  kNPflagURL = 3,      // -u
  kNPflagFile = 4,     // -f
  kNPflagPorts = 5,    // -p
  kNPflagOSC = 6,      // -o
  kNPflagHelp = 7,     // ?, /?, -?, help
  kNPflagVersion = 8,  // -v
  kNPflagImportMap = 20,  // --import-map "x=col,..."
  kNPflagRender = 21,     // --render out.png: a picture without a window
  kNPflagSize = 22,       // --size WxH of the picture
  kNPflagHud = 23,        // --hud: the picture keeps the HUD
  kNPflagCapture = 30,    // --capture FOLDER|FILE.mp4
  kNPflagFrames = 31,     // --frames N
  kNPflagLayout = 32      // --layout NAME, once the files are open
};

using NPgetKeyFn = int (*)();

// Shows the version or the help pages when the first argument asks for
// them; ends the process (code 0) on -v or Esc, returns to start normally.
void npCmdLineHelp(int argc, char** argv);

// The help stage with its key source given; returns 1 to start normally,
// 0 when the process should end. A key below 0 (no more input) ends it.
int npCmdLineHelpPages(int argc, char** argv, NPgetKeyFn getKey);

// Walks every argument and acts on it; runs once, on the first frame.
// Ends the process (code 0) when -c lacks its parameters.
// Flag mistakes and errors posted by the last npCmdLineFlags walk (a file
// that did not load, a setting refused): a one-shot run exits non-zero on them.
int npCmdLineFailures();
void npCmdLineFlags(int argc, char** argv, NPdata* dataRef);

int npCmdLineClassify(const char* arg);

// Arguments after index that belong to the flag there: up to the next flag
// or the end of the list.
int npCmdLineParamCount(int argc, char** argv, int index);

// The action of -n: sets a setting by its element name from the text form
// of its value, with a message for an unknown element or a value that does
// not fit its type.
void npCmdLineMapItem(const char* mapPath, const char* itemId, const char* element, const char* type,
                      const char* value, NPdata* dataRef);

// The action of --capture and --frames, after the other flags: starts the
// capture (frames > 0: that many, then the program ends; 0: until stopped;
// below 0: a bad count, nothing starts). With a count, a capture that cannot
// start ends the program with status 1.
void npCmdLineCapture(const char* target, int frames, NPdata* dataRef);

// The action of -f: post "Loading: path" and open the file by its kind.
int npLoadFileArg(const char* path, NPdata* dataRef);
