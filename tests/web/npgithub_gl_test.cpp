// Avatar textures in a real window: loaded a few per frame after the build.
#include <gtest/gtest.h>

#include "render/npglfixture.h"
#include "support/nptempdir.h"
#include "web/npcurl.h"
#include "web/npghserver.h"
#include "web/npgithub.h"

namespace {

// Checks in a real window that downloaded avatars become textures, one per user, shared by that
// user's nodes. BeforeOpen binds the client and points GitViz at the local server; the test then
// raises a fetch and waits until the nodes stand and no avatar is pending. Its last part calls the
// avatar loader directly, after one issue's nodes have been deleted.
class NPgithubWindow : public NPwindowFixture {
 protected:
  void BeforeOpen() override {
    ASSERT_GT(server.port(), 0);
    ASSERT_EQ(npCurlInitLibrary(&data->io.curl, kNPcurlLibName), 0);
    ASSERT_EQ(npGithubInit(&data->io.github, data), 0);
    std::snprintf(data->io.github.apiBase, sizeof data->io.github.apiBase, "%s", server.base().c_str());
    std::snprintf(data->io.dataPath, sizeof data->io.dataPath, "%s/", home.path().c_str());
    std::snprintf(data->io.gitvizRepo, sizeof data->io.gitvizRepo, "rec/basic");
  }
  NPnode* Root(int number) {
    for (int i = 0; i < data->map.nodeRootCount; i++) {
      NPnode* n = data->map.node[i];
      if (n && n->tableID == kNPgithubTableIssue && n->recordID == number) return n;
    }
    return nullptr;
  }
  // The order of these three members matters: the log path needs the folder and the server needs
  // the log path. They are destroyed in reverse, so the server has stopped before its folder is
  // removed.
  NPtempDir home;
  std::string log = home / "requests.log";
  NPghServer server{log};
};

TEST_F(NPgithubWindow, OneTexturePerAvatarSharedByItsNodes) {
  npGithubRequestFetch(data);
  // Nodes are built before their textures load, so a root alone is not enough to wait for.
  ASSERT_TRUE(WaitFor([&] { return Root(7) && data->io.github.avatarsPending == 0; }, 30));
  NPnode* byAlice7 = npNodeChild(Root(7), 0);
  NPnode* byAlice5 = npNodeChild(Root(5), 0);
  ASSERT_NE(byAlice7->textureID, 0);
  EXPECT_EQ(byAlice7->textureID, byAlice5->textureID);
  EXPECT_TRUE(glIsTexture(static_cast<GLuint>(byAlice7->textureID)));
  NPnode* bob = npNodeChild(Root(7), 1);
  EXPECT_NE(bob->textureID, 0);
  EXPECT_NE(bob->textureID, byAlice7->textureID);
  // No file, no texture: ghost's avatar answered 404, dot.user's login names no file.
  EXPECT_EQ(npNodeChild(Root(2), 0)->textureID, 0);
  EXPECT_EQ(npNodeChild(Root(3), 0)->textureID, 0);
  EXPECT_GE(data->io.textureCount, byAlice7->textureID);

  // A group deleted before its textures arrive is left alone.
  NPgithub& g = data->io.github;
  // Marking each user as untried and raising the pending count to match makes the loader go
  // through them again. Alice's node on issue 7 has its id cleared below, so a new id there shows
  // that the loader still reaches the node that is left.
  for (int i = 0; i < g.userCount; i++) g.users[i].avatarTried = 0;
  g.avatarsPending = g.userCount;
  byAlice7->textureID = 0;
  npNodeDelete(Root(5), data);
  ASSERT_EQ(Root(5), nullptr);
  EXPECT_EQ(npGithubLoadAvatars(&g, 1.0, data), 0);
  EXPECT_NE(byAlice7->textureID, 0);
}

}  // namespace
