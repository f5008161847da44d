// Opening files by kind, and the hand-over between the opener and the loader
// thread.
#include "io/csv/npfile.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/nphooks.h"
#include "core/npmsgcodes.h"
#include "graph/npgraphfile.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npimport.h"
#include "media/npmedia.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "platform/npos.h"
#include "scene/npnode.h"

namespace {

struct NPloadRequest {
  char* path;
  NPdata* dataRef;
  NPloadJobs* jobs;  // where the scene work goes; null: done on the loader thread
  bool ownThread;
};

// The loader clears the file-loading flag under this lock as its very last
// touch of shared memory, so an opener that sees the flag clear can never
// race with the loader's remaining work. Never destroyed: a detached loader
// may outlive static destruction.
struct NPloadSync {
  std::mutex lock;
  std::condition_variable done;
  std::mutex oneLoad;  // one table load at a time, whoever opens it
};
NPloadSync& npLoadSync() {
  static NPloadSync* sync = new NPloadSync();
  return *sync;
}

std::atomic_ref<int> npLoadingFlag(NPdata* data) { return std::atomic_ref<int>(data->io.fileLoading); }

// A graph file becomes a nodes table and an edge list, built like an import.
void npLoadGraphFile(const char* path, int kind, NPdata* dataRef, NPloadJobs* jobs) {
  npPostMsgf(kNPmsgStatus, dataRef, "File Open: %.230s", path);
  NPgraphFile graph;
  bool read = false;
  try {
    read = npReadGraphFile(path, kind, graph, dataRef);
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr6708ImportRead>(dataRef);
  }
  if (!read) return;
  npPostMsgf(kNPmsgStatus, dataRef, "%s graph: %lld nodes, %lld links, %s", npGraphFileKindName(kind),
             graph.nodes.rows, graph.links.rows, graph.directed ? "directed" : "undirected");
  npImportGraph(path, graph, dataRef, jobs);
}

}  // namespace

void* npThreadFileOpenMap(void* request) {
  auto* req = static_cast<NPloadRequest*>(request);
  auto* data = static_cast<NPdata*>(req->dataRef);
  bool ownThread = req->ownThread;
  int graphKind = npGraphFileKind(req->path);
  if (graphKind != kNPgraphFileNone) npLoadGraphFile(req->path, graphKind, data, req->jobs);
  else npLoadTableFile(req->path, data, req->jobs);
  if (req->jobs) npLoadJobsFinish(req->jobs);
  std::free(req->path);
  std::free(req);
  {
    NPloadSync& sync = npLoadSync();
    std::lock_guard<std::mutex> hold(sync.lock);
    npLoadingFlag(data).store(0, std::memory_order_release);
    sync.done.notify_all();
  }
  if (ownThread) nposEndThread();
  return nullptr;
}

int npLoadAnyFile(const char* path, NPdata* dataRef) {
  NPdata* data = dataRef;
  // Said here, so that no guess at the file's type follows.
  size_t length = path ? strnlen(path, kNPmaxPath) : 0;
  if (length >= static_cast<size_t>(kNPmaxPath)) {
    npPostItem<kNPerr2341PathMaxOpen>(dataRef, kNPmaxPath);
    npLoadingFlag(data).store(0, std::memory_order_release);
    return 0;
  }
  auto* req = static_cast<NPloadRequest*>(npMalloc(kNPmallocDefault, sizeof(NPloadRequest), dataRef));
  if (!req) return 1;
  req->path = npNewStrcpy(path, dataRef);
  req->dataRef = dataRef;
  req->ownThread = false;
  req->jobs = nullptr;
  if (!req->path) {
    std::free(req);
    return 1;
  }

  int category = kNPfileUnknown;
  int format = npGetFileType(&category, req->path, dataRef);
  // Graph files load as tables do: read on the loader, built here.
  if (npGraphFileKind(req->path) != kNPgraphFileNone) category = kNPfileCSV;
  switch (category) {
    case kNPfileCSV: {
      NPloadSync& sync = npLoadSync();
      std::lock_guard<std::mutex> one(sync.oneLoad);
      std::printf("1f gl error : %d", npHooks().glErrorCode ? npHooks().glErrorCode(dataRef) : 0);
      npLoadingFlag(data).store(1, std::memory_order_release);
      NPloadJobs* jobs = npNewLoadJobs();
      req->jobs = jobs;
      req->ownThread = true;
      bool threaded = nposBeginThread(npThreadFileOpenMap, req) != -1;
      if (!threaded) {
        // No thread to be had: load here, the caller waits all the same.
        req->ownThread = false;
        req->jobs = nullptr;
        npThreadFileOpenMap(req);
      }
      // The request now belongs to the loader.
      std::printf("\nloading = %d", npLoadingFlag(data).load(std::memory_order_acquire));
      // While the loader reads, this thread makes what it hands over.
      if (threaded && jobs) npLoadJobsRun(jobs, dataRef);
      {
        std::unique_lock<std::mutex> wait(sync.lock);
        sync.done.wait(wait, [data] { return npLoadingFlag(data).load(std::memory_order_acquire) != 1; });
      }
      npFreeLoadJobs(jobs);
      return 0;
    }
    case kNPfileImage: {
      // Images and models are decoded and uploaded here, on the GL thread.
      char texPath[kNPmaxPath];
      std::snprintf(texPath, sizeof texPath, "%s", req->path);
      int texture = npLoadTexture(texPath, format, dataRef);
      if (texture && npMediaTargetNode(dataRef)) npSetNodeElement(88, texture, dataRef);
      break;
    }
    case kNPfileModel:
      npOpenModelFile(req->path, dataRef);
      break;
    default:
      npPostMsg("err 4989 - File type not supported", kNPmsgErr, dataRef);
      break;
  }
  std::free(req->path);
  std::free(req);
  // Openers set the flag before calling; nothing loads now, so clear it.
  npLoadingFlag(data).store(0, std::memory_order_release);
  return 0;
}
