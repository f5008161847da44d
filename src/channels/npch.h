// Channels and tracks: the channel map that binds track columns to node
// fields, the track tables filled by the loader thread, and playback.
//
// Threads. Everything here runs on the window thread except the track loader
// (npCircularBufferLoadLoop), which reads the source and writes the samples
// of slot channelWriteIndex in every track. The two threads share only the
// ring: the loader publishes a slot by storing channelWriteIndex (and
// channelDataSize) with release order after the slot's samples, the player
// publishes the slot it shows by storing readIndex with release order. Each
// side loads the other's index with acquire order, so a sample is read only
// after all its tracks were written and never rewritten while shown. Those
// fields, loaderRunning, loaderStop, trackComplete and readTicket are touched
// only through the functions of this module. The channel map, the binding
// lists and the node fields they target belong to the window thread.
#pragma once
#include <cstdint>
#include <cstdio>

struct NPdata;

struct NPnode;

constexpr int kNPchMapMax = 50000;          // channel-map rows
constexpr int kNPchBindingMax = 500000;     // bindings per value kind
constexpr int kNPtrackSamples = 65535;      // samples per track; indices 0 .. 65534
constexpr int kNPtrackMax = 1000;           // tracks (columns) read from a file
constexpr int kNPtrackLineMax = 10000;      // characters of a track line
constexpr int kNPchSamplePeriod = 60;       // milliseconds between samples
constexpr int64_t kNPchStartDelay = 31536000000LL;  // one year: nothing plays before a subscription
constexpr int kNPchFirstRead = kNPtrackSamples - 1;  // the read index before the first sample

enum NPtrackSourceKind { kNPtrackSourceNone = 0, kNPtrackSourceFile = 1, kNPtrackSourceLive = 2 };

// The value kinds of a binding, also the kind of the track table that feeds it.
enum NPchKind { kNPchFloat = 0, kNPchByte = 1, kNPchInt = 2 };

struct NPchMapRow {
  int channelID;    // the channel a node selects with chInputID
  int trackOffset;  // track column, 0 for the first
  char* attribute;  // own copy
  int field;        // index into the attribute table, -1 when the name is unknown
};

struct NPtrackSource {
  int kind;     // NPtrackSourceKind
  FILE* file;   // the open track file; the loader owns it while it runs
  char* path;   // own copy, to reopen a long file at its end
};

struct NPchBinding {
  void* target;     // a field inside a node record
  int trackOffset;
};

// Dense: removal moves the last entry into the freed slot.
struct NPchBindingList {
  NPchBinding* entry;
  int count;
  int capacity;
  // Every entry's trackOffset lies in 0 .. offsetSpan - 1 (an upper bound:
  // removals leave it). Playback checks the offsets one by one only when
  // the tables are narrower.
  int offsetSpan;
};

struct NPtrackReader;
struct NPchIndex;
using NPchClock = int64_t (*)();

struct NPch {
  int fileNumber;  // channel set number, four digits in file names
  NPchMapRow chMap[kNPchMapMax];
  int chMapCount;
  NPtrackSource source;
  NPtrackReader* reader;  // the loader's line reader while a source is open
  uint8_t newData;        // the read index moved: the bound fields take the new sample
  int readIndex;          // shared, see above
  int channelWriteIndex;  // shared
  int channelDataSize;    // shared; samples held, at most kNPtrackSamples
  int samplePeriod;
  int64_t nextSampleTime;  // clock (ms) at which the next sample is due
  int trackCount;
  char** trackNames;  // kNPtrackMax + 1 entries, null-terminated
  float** floatTracks;  // trackCount + 1 entries, null-terminated
  uint8_t** byteTracks;
  int32_t** intTracks;
  NPchBindingList floatBindings;
  NPchBindingList byteBindings;
  NPchBindingList intBindings;
  uint8_t paused;
  uint8_t loaderRunning;  // shared: 1 while the loader thread exists
  uint8_t loaderStop;     // shared: asks the loader to end
  uint8_t trackComplete;  // shared: the whole source is held, the player loops over it
  uint32_t readTicket;    // shared: raised when the player moves or a stop is asked
  NPchIndex* index;       // which bindings belong to which node
  NPchClock clockMs;      // milliseconds; null for the steady clock (tests set a fake)
  int linePollMs;         // how often the live source looks for a line
  int size;
};

// Start values, no allocation; every data context gets them.
void npInitChDefaults(NPch* ch);
// Start-up: start values and the track-name array.
void npInitCh(NPdata* dataRef);
// Stops the loader and frees every table the channel record holds.
void npChFree(NPdata* dataRef);

// Channel map files. npLoadChMap appends the file's rows; npSaveChMap
// replaces the file only once the new one is complete.
void npLoadChMap(const char* path, NPdata* dataRef);
int npSaveChMap(const char* path, NPdata* dataRef);
// The channel set fileNumber: metadata, channel map and tracks, then every
// node is subscribed again.
void npLoadChSet(NPdata* dataRef);
// The channel set that goes with scene set number set: loaded, in place of
// the channel map held, when its channel map file is there. Sets without a
// number (time-stamped ones) have none.
void npChLoadSceneSet(int set, NPdata* dataRef);
// "kelpchmap0001.csv" style names in the CSV folder; false when it does not fit.
bool npChSetPath(char* dst, int size, const char* prefix, int number, NPdata* dataRef);

// Bindings.
void npChSubscribeNode(NPnode* node, NPdata* dataRef);
void npChUnsubscribeNode(NPnode* node, NPdata* dataRef);
// Every node that names a channel, in ID order; the nodes are read on up to
// threads threads.
void npChSubscribeAll(NPdata* dataRef, int threads = 1);
void npChMapProperty(int trackOffset, NPnode* node, const char* attribute, NPdata* dataRef);
int npChGetChannelAfter(int channel, NPdata* dataRef);
int npChGetChannelBefore(int channel, NPdata* dataRef);
// The attribute table: the field index of a name (exact case), or -1.
int npChAttributeIndex(const char* name);

// Track tables, for the loader.
void CreateTracks(int count, NPdata* dataRef);
void SaveHeader(int index, const char* name, NPdata* dataRef);

// Tracks and playback. Opening replaces the source playing (its loader is
// stopped first): a track file is read by the loader thread; a file that
// cannot be opened makes the OSC line queue the source, with as many tracks
// as the channel map uses.
void npChOpenTracks(const char* path, NPdata* dataRef);
void npChStartLoader(NPdata* dataRef);
void* npCircularBufferLoadLoop(void* arg);
// Asks a running loader to end and waits until it has.
void npChStopLoader(NPdata* dataRef);
// The frame's step: at most one sample per frame, one per samplePeriod.
void npChUpdate(NPdata* dataRef);
void npChApplySamples(NPdata* dataRef);
void npChPause(NPdata* dataRef);
// True while samples reach bound fields on their own: tracks and bindings
// exist, a node has subscribed and playback is not paused.
bool npChPlaying(NPdata* dataRef);
// The channel clock in milliseconds.
int64_t npChNow(const NPch* ch);
