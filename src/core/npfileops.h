// File primitives with the checks every table reader and writer wants: a
// path that is empty or too long is refused, a failed open is reported.
#pragma once
#include <cstdio>

struct NPdata;

FILE* npFileOpen(const char* path, const char* mode, NPdata* dataRef);
size_t npFileRead(void* buffer, size_t size, size_t count, FILE* file, NPdata* dataRef);
size_t npFileWrite(const void* buffer, size_t size, int count, FILE* file, NPdata* dataRef);
void npFileRewind(FILE* file);
int npFileClose(FILE* file, NPdata* dataRef);
