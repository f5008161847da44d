// Model imports run in the helper program, never in a forked copy of Kelp.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/npmediatest.h"
#include "media/npmodelimport.h"
#include "support/npproc.h"
#include "support/nptempdir.h"

namespace {

// KELP_MODEL_HELPER for one scope.
class NPhelperAs {
 public:
  explicit NPhelperAs(const std::string& path) : old_(std::getenv("KELP_MODEL_HELPER")) {
    setenv("KELP_MODEL_HELPER", path.c_str(), 1);
  }
  ~NPhelperAs() { setenv("KELP_MODEL_HELPER", old_.c_str(), 1); }

 private:
  std::string old_;
};

std::string npWriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
  return path;
}

// 2027-01-02: the import child ran the model library after fork, where
// another thread may hold the allocator's lock.
TEST(ModelImportHelper, EachImportRunsTheHelperProgram) {
  NPtempDir dir;
  std::string model = dir.Write("tri.obj", npObjText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  std::string args = dir / "args.txt";
  struct Case {
    const char* name;
    std::string helper;  // "" keeps the built one
    bool imports;
    std::string why;  // part of the reason when it does not
  } cases[] = {
      {"the built helper", "", true, ""},
      {"a missing helper", dir / "no-such-helper", false, "did not start: No such file or directory"},
      // A stand-in that only notes how it was started.
      {"a stand-in", npWriteScript(dir / "stand-in", "echo \"$@\" > " + args + "\n"), false,
       "import ended without a result"},
      {"a helper that crashes", npWriteScript(dir / "crash", "kill -SEGV $$\n"), false, "signal 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NPhelperAs helper(c.helper.empty() ? std::getenv("KELP_MODEL_HELPER") : c.helper);
    std::string why;
    NPmodelData* scene = npImportModel(model.c_str(), 20.0, &why);
    EXPECT_EQ(scene != nullptr, c.imports) << why;
    if (scene) {
      ASSERT_EQ(scene->meshes.size(), 1u);
      EXPECT_EQ(scene->meshes[0].count, 3u);
    }
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    delete scene;
  }
  std::ifstream noted(args);
  std::string line;
  EXPECT_TRUE(std::getline(noted, line));
  EXPECT_EQ(line, model);
}

// The program finds the helper beside itself, as an installed one does.
TEST(ModelImportHelper, KelpFindsTheHelperBesideItself) {
  std::filesystem::path kelp = KELP_BIN;
  EXPECT_TRUE(std::filesystem::exists(kelp.parent_path() / kNPmodelHelperName));
  NPtempDir dir, home;
  std::string model = dir.Write("tri.obj", npObjText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  NPproc run({"--render", dir / "out.png", "-f", model},
             {{"KELP_HOME", home.path()}, {"DISPLAY", ""}, {"KELP_MODEL_HELPER", ""}});
  EXPECT_EQ(run.Wait(120), 0) << run.Out() << run.Err();
  EXPECT_EQ((run.Out() + run.Err()).find("err 4313"), std::string::npos) << run.Out() << run.Err();
}

}  // namespace
