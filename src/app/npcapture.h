// Frame capture: every frame the loop draws, as numbered PNG files in a
// folder or piped as raw video to ffmpeg. While tracks play the player moves
// one sample per captured frame, so a recording holds every sample once
// whatever the time a frame takes. Window thread only.
#pragma once

struct NPdata;

// Starts a capture. target: a folder for "kelp-000001.png", ... (made when
// missing), a file name ending in ".mp4" for ffmpeg, or null/empty for a new
// time-stamped folder in the images folder. frames > 0 stops after that
// many; exitWhenDone then leaves the frame loop. Posts where the frames go;
// false (with the reason posted) when it cannot start.
bool npCaptureStart(const char* target, int frames, bool exitWhenDone, NPdata* dataRef);
// Ends a capture: closes the video pipe, waits for ffmpeg and posts the count.
void npCaptureStop(NPdata* dataRef);
// The capture key: starts a capture into the images folder, or ends one.
void npCaptureToggle(NPdata* dataRef);
bool npCaptureActive();
// True while a capture paces the tracks: the loop then runs on frames, with
// no pause for the clock between them.
bool npCaptureOnSamples();
// Frames written by the capture running or the last one.
int npCaptureFrames();

// Frame loop: called before the update, so that tracks take one sample this
// frame; and after drawing, before the swap, to write the back buffer.
void npCaptureBeginFrame(NPdata* dataRef);
void npCaptureEndFrame(NPdata* dataRef);
