// A fresh data context whose GitViz fetches go to the local issue server.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "scene/npnode.h"
#include "support/nptempdir.h"
#include "support/nptest.h"
#include "web/npcurl.h"
#include "web/npghserver.h"
#include "web/npgithub.h"

// A fresh context with the HTTP client bound, GitViz pointed at the local
// server, and the application folder in a scratch folder.
class NPghTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    ASSERT_GT(server.port(), 0) << "the local issue server did not start";
    data->io.curl.timeout = 10;
    ASSERT_EQ(npCurlInitLibrary(&data->io.curl, kNPcurlLibName), 0);
    ASSERT_EQ(npGithubInit(&data->io.github, data), 0);
    std::snprintf(data->io.github.apiBase, sizeof data->io.github.apiBase, "%s", server.base().c_str());
    data->io.github.timeout = 10;
    std::snprintf(data->io.dataPath, sizeof data->io.dataPath, "%s/", home.path().c_str());
  }

  // Requests a fetch of repo and runs frame steps until it has been built.
  bool Fetch(const std::string& repo, double seconds = 30.0) {
    std::snprintf(data->io.gitvizRepo, sizeof data->io.gitvizRepo, "%s", repo.c_str());
    npGithubRequestFetch(data);
    npGithubUpdate(data);
    return WaitIdle(seconds);
  }
  bool WaitIdle(double seconds = 30.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (data->io.github.job) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      npGithubUpdate(data);
    }
    return true;
  }

  // Root nodes made by GitViz, in scene order.
  std::vector<NPnode*> IssueRoots() {
    std::vector<NPnode*> roots;
    for (int i = 0; i < data->map.nodeRootCount; i++) {
      NPnode* n = data->map.node[i];
      if (n && n->tableID == kNPgithubTableIssue) roots.push_back(n);
    }
    return roots;
  }
  NPnode* IssueRoot(int number) {
    for (NPnode* n : IssueRoots())
      if (n->recordID == number) return n;
    return nullptr;
  }
  std::string Requests() { return npReadText(log); }

  NPtempDir home;
  std::string log = home / "requests.log";
  NPghServer server{log};
  NPmsgCapture posts;
};
