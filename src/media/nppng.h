// PNG pictures of frames: headless renders, frame capture and anything else
// that keeps a picture of what GL drew.
#pragma once

// Writes width x height RGB pixels (3 bytes each, rows packed, the bottom row
// first as glReadPixels returns them) as a PNG through the safe-save helper:
// the old file stays unless the new one is complete. False with errno set.
bool npSavePixelsPng(const char* path, const unsigned char* rgb, int width, int height);

// Reads the current GL read buffer (width x height from the lower left
// corner) and writes it with npSavePixelsPng.
bool npSaveFramePng(const char* path, int width, int height);

// The same PNG written to an open descriptor (a pipe, standard output) in
// full; false with errno set when the picture could not be made or written.
bool npWritePixelsPng(int fd, const unsigned char* rgb, int width, int height);
bool npWriteFramePng(int fd, int width, int height);
