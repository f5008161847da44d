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
#include "channels/npchstate.h"
#include <cstdint>
#include <cstdio>

struct NPdata;

struct NPnode;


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
