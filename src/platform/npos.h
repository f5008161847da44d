// Operating-system services: libraries, folders, dialogs, cursor, clock,
// threads, folder walks, console keys and launching, built on POSIX and X11.
//
// Path buffers handed to these operations hold kNPmaxPath (4096) characters
// unless a comment says otherwise; a path that would not fit is refused with
// a message, never cut short.
#pragma once
#include <cstdio>
#include <cstdint>
#include <ctime>

#include "platform/nptypes.h"

typedef void* (*NPosThreadRoutine)(void* arg);

// The platform reports through this hook, which the layer above installs
// (core's messages); until then reports go to stdout.
using NPosReportHook = void (*)(const char* msg, int kind);
void nposSetReportHook(NPosReportHook hook);
void nposReport(const char* msg, int kind);

struct NPclock {
  double timePrevious;
  double timeStart;
  double deltaTime;
  double targetFPS;
  double targetPeriod;
  int frameCount;
};

// Slots of the OS function set, in table order; 3 does nothing, 10 is empty.
enum NPosSlot {
  kNPosGetAppPath = 0,
  kNPosReadAppPath = 1,
  kNPosSetCWD = 2,
  kNPosNoOp = 3,
  kNPosFileDialog = 4,
  kNPosShowCursor = 5,
  kNPosSetCursorPos = 6,
  kNPosGetTime = 7,
  kNPosUpdateTime = 8,
  kNPosSleep = 9,
  kNPosEmpty = 10,
  kNPosTimeStampName = 11,
  kNPosBeginThread = 12,
  kNPosEndThread = 13,
  kNPosSupportsThreads = 14,
  kNPosLoadLibrary = 15,
  kNPosGetLibSymbol = 16,
  kNPosSlotCount = 17
};

// Error code left by a failed function-set allocation.
constexpr int kNPosFuncSetAllocErr = 5525;

// The table of OS operations handed to the run-time bound libraries.
struct NPosFuncSet {
  void* slot[kNPosSlotCount];
};

struct NPos {
  NPosFuncSet* (*newFuncSet)(int* err);
  void (*fillFuncSet)(NPosFuncSet* set);
  NPosFuncSet* funcSet;
};

// One folder walk in progress; read it through the accessors below.
struct NPosFindData;

// Stores the allocate and fill operations in os and builds the set.
void npInitOs(NPos* os);
// Builds os->funcSet with the operations already stored in os; a failed
// allocation is reported and leaves the set null without filling it.
void nposBuildFuncSet(NPos* os);
NPosFuncSet* nposNewFuncSet(int* err);
void nposFillFuncSet(NPosFuncSet* set);

void* nposLoadLibrary(const char* name);
void* nposGetLibSymbol(void* library, const char* symbolName);
// The same through the set's entries, as every run-time bound library is
// loaded, so that a test can stand in for the system's loader; without a set
// (or an entry) the system's loader itself.
void* nposLoadLibraryFrom(const NPosFuncSet* set, const char* name);
void* nposGetLibSymbolFrom(const NPosFuncSet* set, void* library, const char* symbolName);

// The application folder, ending in "/": $KELP_HOME when set, else the
// folder of the running executable. Asked of the system once per process;
// dst holds kNPmaxPath characters.
int nposGetAppPath(char* dst, int* lengthOut);
// Reads the folder afresh into buffer (kNPmaxPath characters) and prints it.
void nposReadAppPath(char* buffer, int* lengthOut);
// How many times the application folder has been read from the system.
int nposAppPathReads();
// The folder that holds the user's usr/ data, ending in "/": the application
// folder when KELP_HOME is set or the program runs from a writable folder of
// its own; else the per-user data folder ($XDG_DATA_HOME/kelp/, by default
// ~/.local/share/kelp/). False when nothing fits in size bytes.
bool nposChooseDataPath(const char* appPath, char* dst, size_t size);
void nposSetCWD(const char* path);
int nposIsDir(const char* path);
// Creates the folder and any missing parents; true when it exists afterwards.
bool nposMakeDir(const char* path);
bool nposFileExistsInDir(const char* dir, const char* name);
// dir and name joined as they stand (dir ends in "/" when it needs one);
// false, with dst emptied, when the path would not fit in size bytes.
bool nposJoinPath(char* dst, size_t size, const char* dir, const char* name);

// Safe saves: the new contents go to a temporary file beside the file they
// replace, renamed over it only once complete and on disk, so a failed save
// leaves the previous file as it was. A path naming a symbolic link replaces
// the link's target and keeps the link; the new file keeps the old file's
// permissions (a new one gets those of a plain create). Only a regular file
// is ever replaced: a save over a device, a pipe or a socket fails at the
// start, over a folder at the rename, and leaves it alone.
enum NPosSafeStep {
  kNPosSafeOk = 0,
  kNPosSafeCreate = 1,   // the temporary file could not be made
  kNPosSafeWrite = 2,    // a write, the flush or the sync failed
  kNPosSafeClose = 3,    // closing the temporary file failed
  kNPosSafeReplace = 4   // the rename over the old file failed
};

struct NPosSafeFile {
  FILE* file;  // open for writing and reading back; null once finished
  char target[kNPmaxPath];     // the file replaced: the path, or its link target
  char temp[kNPmaxPath + 16];  // the temporary file beside it
  int step;  // NPosSafeStep of the first failure
  int err;   // errno of the first failure
};

// Opens the temporary file; false, with step and err set and nothing left on
// disk, when it cannot be made.
bool nposSafeWriteBegin(NPosSafeFile* safe, const char* path);
// Writes count bytes; false after any failed write (the first one's errno is kept).
bool nposSafeWrite(NPosSafeFile* safe, const void* bytes, size_t count);
// Flushes, syncs, closes and renames the file over the target. On failure
// the temporary file is removed, the old file stays, step and err say why.
bool nposSafeWriteCommit(NPosSafeFile* safe);
// Drops the temporary file; the old file stays. Safe to call after a failure.
void nposSafeWriteAbort(NPosSafeFile* safe);
// For libraries that write a file by name (images): write fills the
// temporary file named by its argument and returns false on failure. The
// result replaces the old file only when write succeeded and left a
// non-empty file; otherwise the old file stays. False with errno set.
bool nposSafeWriteNamed(const char* path, bool (*write)(const char* temp, void* context), void* context);
// The errno a safe save gives for a target of this st_mode that is not a
// regular file and so is never replaced: EISDIR for a folder, ENOTSUP for a
// device, a pipe, a socket or a link that does not end at a regular file.
int nposNotRegularError(unsigned mode);

// Dialogs run zenity when it is installed and a display is set; otherwise
// they report a cancel. Open copies the choice into dst (kNPmaxPath).
int nposFileDialog(char* dst, const char* initialDir, int kind);
int nposFileOpenDialog(char* dst, const char* initialDir);
FILE* nposFileSaveDialog();

// The window code calls this once the toolkit window exists (and with false
// before it goes); until then the cursor operations do nothing.
void nposSetWindowReady(bool ready);
void nposShowCursor(int show);
void nposSetCursorPos(int x, int y);

double nposGetTime();
void nposUpdateTime(NPclock* clock);
void nposSleep(double seconds);
// The whole milliseconds nposSleep waits for: truncated, never negative.
long long nposSleepMs(double seconds);

constexpr int kNPtimeStampMax = 32;  // capacity of a time-stamp name buffer
int nposTimeStampName(char* dst);
int nposTimeStampNameTm(char* dst, const struct tm* local);

int nposBeginThread(NPosThreadRoutine routine, void* arg);
void nposEndThread();
bool nposSupportsThreads();

NPosFindData* nposNewFindData();
int nposFindFirstFile(NPosFindData* find, const char* folder, const char* pattern);
int nposFindNextFile(NPosFindData* find);
void nposFindClose(NPosFindData* find);
const char* nposFindName(const NPosFindData* find);
int nposFindIsDir(const NPosFindData* find);  // 16 for a folder, else 0
uint64_t nposFindSize(const NPosFindData* find);

// One key from the console without echo or line wait. Enter reads as 13, an
// escape sequence (arrow and function keys) as 0, and the end of input as
// Escape (27), so a key loop on a closed input ends.
constexpr int kNPkeyEnter = 13;
constexpr int kNPkeyEsc = 27;
int nposGetKey();
int nposOpenTarget(const char* target, int asProgram);
// Why the desktop would run this file rather than show it, judged by its
// content and name: "a program" (ELF), "a script" (#!), "a desktop
// launcher" ([Desktop Entry]), "a Java archive" (.jar, or a zip holding
// META-INF/MANIFEST.MF); null for a file that is only shown.
const char* nposRunnableContent(const char* path);
