// Model import in a child process.
//
// The child is the helper program (kelp-model-import, beside the running
// one): it imports with the library, flattens what drawing needs into one
// block and writes it down a pipe; the parent (a worker thread, never the
// window thread) reads it with a deadline and rebuilds the meshes. The block
// is checked as it is read, whatever the child wrote. The child is spawned,
// not forked: after a fork only the exec is safe while other threads may hold
// the allocator's lock.
#include "media/npmodelimport.h"

#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Carries one imported model across a process border as a flat block: magic number, success flag,
// texture paths with their lengths, then for each mesh a vertex count, a flag word and the arrays
// the flags name. npImportModel forks; the child writes through NPout in npChildImport and leaves
// by _exit, while the parent gathers the bytes in npReadAll, reaps the child and gives the block
// to npRebuild. The two sides share only these constants and the order of the fields, so a change
// to the writer needs the same change in the reader.
constexpr uint32_t kNPmodelMagic = 0x4c444d4b;  // "KMDL"
// Node hierarchies deeper than this are not walked.
constexpr int kNPmodelDepthMax = 1024;
// A flattened model larger than this is refused rather than read.
constexpr uint64_t kNPmodelBytesMax = 4ull << 30;

// Bits of a mesh's flag word. The arrays follow the positions in this order, so 5 means normals,
// then texture coordinates, and no colours.
constexpr uint32_t kNPhasNormals = 1, kNPhasColors = 2, kNPhasTexCoords = 4;

//------------------------------------------------------------------------------
// Child: flatten and write

struct NPout {
  explicit NPout(int f) : fd(f) {}
  int fd;
  // Cleared by the first failed write and never set again; nothing more is written after that.
  bool ok = true;
  char buffer[1 << 16];
  size_t used = 0;
  void Flush() {
    size_t at = 0;
    while (ok && at < used) {
      ssize_t n = write(fd, buffer + at, used - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else at += static_cast<size_t>(n);
    }
    used = 0;
  }
  // Copies in pieces and flushes only a full buffer: with 65530 bytes used, a Put of 10 copies 6,
  // flushes, then copies 4. The tail goes out with the caller's last Flush.
  void Put(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0 && ok) {
      size_t room = sizeof buffer - used, take = n < room ? n : room;
      std::memcpy(buffer + used, c, take);
      used += take;
      c += take;
      n -= take;
      if (used == sizeof buffer) Flush();
    }
  }
  void U32(uint32_t v) { Put(&v, sizeof v); }
};

// Uses a stack of its own, so a deep hierarchy costs heap and not call stack. A mesh that several
// nodes name is visited once for each reference, and node transforms are not passed on.
template <class Visit>
void npWalkMeshes(const aiScene* scene, Visit visit) {
  if (!scene->mRootNode) return;
  struct Item {
    const aiNode* node;
    int depth;
  };
  std::vector<Item> stack{{scene->mRootNode, 0}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const aiNode* node = item.node;
    for (unsigned i = 0; i < node->mNumMeshes && node->mMeshes; i++) {
      unsigned index = node->mMeshes[i];
      if (index < scene->mNumMeshes && scene->mMeshes && scene->mMeshes[index]) visit(scene->mMeshes[index]);
    }
    if (item.depth >= kNPmodelDepthMax || !node->mChildren) continue;
    // Pushed last to first, so that the first child is popped first.
    for (unsigned i = node->mNumChildren; i-- > 0;)
      if (node->mChildren[i]) stack.push_back({node->mChildren[i], item.depth + 1});
  }
}

// Some importers put a default material without textures first: the first
// material that names a texture is the model's.
std::vector<std::string> npTextureRefs(const aiScene* scene) {
  std::vector<std::string> refs;
  for (unsigned k = 0; k < scene->mNumMaterials && scene->mMaterials && refs.empty(); k++) {
    const aiMaterial* material = scene->mMaterials[k];
    if (!material) continue;
    for (unsigned type = 0; type <= 12; type++) {
      for (unsigned index = 0; index < 64; index++) {
        aiString path;
        if (aiGetMaterialString(material, "$tex.file", type, index, &path) != AI_SUCCESS) break;
        refs.emplace_back(path.data, path.length < MAXLEN ? path.length : MAXLEN - 1);
      }
    }
  }
  return refs;
}

}  // namespace

int npModelImportWrite(const char* path, int fd) {
  const aiScene* scene = aiImportFile(path, 0);
  NPout out(fd);
  out.U32(kNPmodelMagic);
  if (!scene) {
    out.U32(0);
    out.Flush();
    return 0;
  }
  out.U32(1);
  std::vector<std::string> refs = npTextureRefs(scene);
  out.U32(static_cast<uint32_t>(refs.size()));
  for (const std::string& r : refs) {
    out.U32(static_cast<uint32_t>(r.size()));
    out.Put(r.data(), r.size());
  }
  std::vector<const aiMesh*> meshes;
  npWalkMeshes(scene, [&](const aiMesh* m) {
    if (m->mNumVertices > 0 && m->mVertices) meshes.push_back(m);
  });
  out.U32(static_cast<uint32_t>(meshes.size()));
  for (const aiMesh* m : meshes) {
    uint32_t flags = (m->mNormals ? kNPhasNormals : 0u) | (m->mColors[0] ? kNPhasColors : 0u) |
                     (m->mTextureCoords[0] ? kNPhasTexCoords : 0u);
    out.U32(m->mNumVertices);
    out.U32(flags);
    size_t n = m->mNumVertices;
    out.Put(m->mVertices, n * 3 * sizeof(float));
    if (flags & kNPhasNormals) out.Put(m->mNormals, n * 3 * sizeof(float));
    if (flags & kNPhasColors) out.Put(m->mColors[0], n * 4 * sizeof(float));
    if (flags & kNPhasTexCoords) out.Put(m->mTextureCoords[0], n * 3 * sizeof(float));
  }
  out.Flush();
  aiReleaseImport(scene);
  return out.ok ? 0 : 1;
}

namespace {

//------------------------------------------------------------------------------
// Parent: read with a deadline, then rebuild

// Reads the whole pipe; false on a deadline or a block too large.
bool npReadAll(int fd, double seconds, std::vector<char>& block, std::string* why) {
  // A fixed end on the steady clock: a child that keeps sending small pieces cannot stretch the
  // deadline.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<char> chunk(1 << 20);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *why = "import did not finish in time";
      return false;
    }
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count() > 1000 ? 1000 : left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // the child closed the pipe
    if (block.size() + static_cast<size_t>(n) > kNPmodelBytesMax) {
      *why = "model too large";
      return false;
    }
    block.insert(block.end(), chunk.data(), chunk.data() + n);
  }
}

struct NPin {
  const char* p;
  const char* end;
  bool Get(void* dst, uint64_t n) {
    if (n > static_cast<uint64_t>(end - p)) return false;
    std::memcpy(dst, p, n);
    p += n;
    return true;
  }
  bool U32(uint32_t& v) { return Get(&v, sizeof v); }
  // The size is compared before the resize, so a false count cannot claim more memory than the
  // block has bytes.
  bool Floats(std::vector<float>& v, uint64_t count) {
    if (count * sizeof(float) > static_cast<uint64_t>(end - p)) return false;
    v.resize(count);
    return Get(v.data(), count * sizeof(float));
  }
};

// The caller owns the model. On failure the part built so far is deleted and why is set.
NPmodelData* npRebuild(const std::vector<char>& block, std::string* why) {
  NPin in{block.data(), block.data() + block.size()};
  uint32_t magic = 0, ok = 0, refs = 0, meshes = 0;
  if (!in.U32(magic) || magic != kNPmodelMagic || !in.U32(ok)) {
    *why = "import ended without a result";
    return nullptr;
  }
  if (!ok) {
    *why = "the file could not be imported";
    return nullptr;
  }
  auto* model = new NPmodelData;
  bool good = in.U32(refs);
  for (uint32_t i = 0; good && i < refs; i++) {
    uint32_t n = 0;
    good = in.U32(n) && n <= static_cast<uint64_t>(in.end - in.p);
    if (good) {
      model->texRefs.emplace_back(in.p, n);
      in.p += n;
    }
  }
  good = good && in.U32(meshes);
  for (uint32_t i = 0; good && i < meshes; i++) {
    NPmodelMesh mesh;
    uint32_t flags = 0;
    // 3ull widens the product to 64 bits; in 32 bits a count above 1431655765 would wrap and pass
    // the size check.
    good = in.U32(mesh.count) && in.U32(flags) && in.Floats(mesh.pos, 3ull * mesh.count);
    if (good && (flags & kNPhasNormals)) good = in.Floats(mesh.nrm, 3ull * mesh.count);
    if (good && (flags & kNPhasColors)) good = in.Floats(mesh.col, 4ull * mesh.count);
    if (good && (flags & kNPhasTexCoords)) good = in.Floats(mesh.tex, 3ull * mesh.count);
    if (good) model->meshes.push_back(std::move(mesh));
  }
  if (!good) {
    delete model;
    *why = "import result cut short";
    return nullptr;
  }
  return model;
}

std::string npModelHelperPath() {
  if (const char* named = std::getenv("KELP_MODEL_HELPER"); named && *named) return named;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return kNPmodelHelperName;
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + kNPmodelHelperName;
}

}  // namespace

NPmodelData* npImportModel(const char* path, double seconds, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  int pipeFd[2];
  // Close-on-exec: another import's helper must not hold this pipe open.
  if (pipe2(pipeFd, O_CLOEXEC) != 0) {
    *why = "no pipe for the import";
    return nullptr;
  }
  // A roomy pipe lets the child write on while the parent copies out.
  fcntl(pipeFd[1], F_SETPIPE_SZ, 1 << 20);
  std::string helper = npModelHelperPath();
  std::string file = path ? path : "";
  char* args[] = {helper.data(), file.data(), nullptr};
  // The helper writes the block to its standard output, this pipe.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
  pid_t child = 0;
  int err = posix_spawn(&child, helper.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  if (err != 0) {
    close(pipeFd[0]);
    *why = std::string("the import helper did not start: ") + std::strerror(err) + ": " + helper;
    return nullptr;
  }
  std::vector<char> block;
  bool read = npReadAll(pipeFd[0], seconds, block, why);
  close(pipeFd[0]);
  if (!read) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!read) return nullptr;
  if (WIFSIGNALED(status)) {
    *why = "the import library failed on the file (signal " + std::to_string(WTERMSIG(status)) + ")";
    return nullptr;
  }
  return npRebuild(block, why);
}
