// Model import kept apart from the application: the import library runs in a
// child process and hands back only what drawing needs, so a file that makes
// it crash or loop costs a refused model, never the session.
#pragma once
#include <string>
#include <vector>

// One mesh as it is drawn: positions, and the arrays the file gave.
struct NPmodelMesh {
  unsigned count = 0;      // vertices
  std::vector<float> pos;  // 3 per vertex
  std::vector<float> nrm;  // 3 per vertex, or empty
  std::vector<float> col;  // 4 per vertex (the first colour set), or empty
  std::vector<float> tex;  // 3 per vertex (the first texture coordinate set), or empty
};

// The meshes in drawing order (the node hierarchy depth first, each node's
// meshes before its children) and the material texture path.
struct NPmodelData {
  std::vector<NPmodelMesh> meshes;
  std::vector<std::string> texRefs;  // every texture path of the first material naming one
};

// The helper program that runs each import, found beside the running one;
// KELP_MODEL_HELPER names another (a build tree keeps tests elsewhere).
constexpr char kNPmodelHelperName[] = "kelp-model-import";

// Imports path in the helper; null when the library cannot read it, crashes
// on it, or has not finished after seconds (the helper is then stopped), or
// the helper cannot be started. why says which.
NPmodelData* npImportModel(const char* path, double seconds, std::string* why);

// The helper's work: imports path and writes the flattened model to fd.
// Returns the helper's exit status.
int npModelImportWrite(const char* path, int fd);
