// kelp-model-import FILE: imports FILE with the model library and writes the
// flattened model to standard output, so that the library runs in a process
// of its own (media/npmodelimport.cpp starts it for each import).
#include <unistd.h>

#include <cstdio>

#include "media/npmodelimport.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argc > 0 ? argv[0] : kNPmodelHelperName);
    return 2;
  }
  // The block goes down the pipe; anything the library prints goes to stderr.
  int out = dup(STDOUT_FILENO);
  if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  return npModelImportWrite(argv[1], out);
}
