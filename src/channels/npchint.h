// Internals shared by the channel map and the track player.
#pragma once
#include <atomic>

#include "channels/npch.h"
#include "core/npdata.h"

inline NPch& npCh(NPdata* dataRef) { return dataRef->io.ch; }

// Drops every double and single quote of text[0..length) in place; the new length.
int npChDropQuotes(char* text, int length);

// The shared ring fields, always through these.
template <typename T>
inline T npChLoad(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
template <typename T>
inline void npChStore(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// Frees the three track tables and empties trackCount (window thread, no loader running).
void npChFreeTracks(NPch& ch);
// Highest track offset of the channel map plus one, at least 1, at most kNPtrackMax.
int npChMapTrackSpan(const NPch& ch);
