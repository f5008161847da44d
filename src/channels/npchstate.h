// The channel record of the context: the channel map, the binding lists and
// the track ring that the loader thread fills (see channels/npch.h for which
// thread touches what).
#pragma once
#include <cstdint>
#include <cstdio>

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
  int traceBudget;  // nodes whose bindings still print in full; -1: every node
  int unknownHidden;  // unknown-property lines held back once the budget is spent
};
