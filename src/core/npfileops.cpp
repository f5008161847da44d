// File primitives with the checks every table reader and writer wants.
#include "core/npfileops.h"

#include <cstring>

#include "core/npdata.h"
#include "core/npmsgcodes.h"

FILE* npFileOpen(const char* path, const char* mode, NPdata* dataRef) {
  size_t length = path ? strnlen(path, kNPmaxPath) : 0;
  // A null path counts as length 0 and is refused like an empty one; a length of kNPmaxPath means
  // no NUL was found within the limit.
  if (length == 0 || length >= kNPmaxPath) {
    npPostItem<kNPwarn7249InvalidFileName>(dataRef);
    return nullptr;
  }
  FILE* file = std::fopen(path, mode ? mode : "r");
  if (!file) npPostItem<kNPwarn7888OpenFile>(dataRef, path);
  return file;
}

size_t npFileRead(void* buffer, size_t size, size_t count, FILE* file, NPdata*) {
  if (!buffer || !file) return 0;
  // Counts whole items, not bytes, so a short result means end of file or an error.
  return std::fread(buffer, size, count, file);
}

size_t npFileWrite(const void* buffer, size_t size, int count, FILE* file, NPdata*) {
  // The signed count is tested first, since a negative one would turn huge in the cast.
  if (!buffer || !file || count <= 0) return 0;
  return std::fwrite(buffer, size, static_cast<size_t>(count), file);
}

void npFileRewind(FILE* file) {
  if (file) std::rewind(file);
}

int npFileClose(FILE* file, NPdata*) {
  if (!file) return 0;
  // Closing flushes buffered writes, so a full disk may first show here; the handle is gone even
  // when this fails.
  int result = std::fclose(file);
  if (result != 0) std::printf(" err 4286 - file close result: %d\n", result);
  return result;
}

