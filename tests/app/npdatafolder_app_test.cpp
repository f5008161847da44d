// Where the program keeps the user's data: never in the build tree or beside
// an installed program, so removing either loses no scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/npproc.h"
#include "support/nptempdir.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder of the test's choosing.
std::string npCopyProgram(const NPtempDir& tmp, const std::string& folder) {
  std::string exe = tmp.Mkdir(folder) + "/kelp";
  fs::copy_file(KELP_BIN, exe, fs::copy_options::overwrite_existing);
  return exe;
}

TEST(KelpDataFolder, ChosenByWhereTheProgramRuns) {
  NPtempDir tmp;
  struct Case {
    const char* name;
    std::string program;  // empty: the program in the build tree
    std::map<std::string, std::string> env;
    std::string data;  // expected folder holding usr/
  };
  const Case cases[] = {
      {"build tree, XDG_DATA_HOME", "", {{"XDG_DATA_HOME", tmp / "xdg"}}, tmp / "xdg/kelp/"},
      {"build tree, HOME only", "", {{"XDG_DATA_HOME", ""}, {"HOME", tmp / "home"}},
       tmp / "home/.local/share/kelp/"},
      {"relative XDG_DATA_HOME is ignored", "", {{"XDG_DATA_HOME", "rel"}, {"HOME", tmp / "home2"}},
       tmp / "home2/.local/share/kelp/"},
      {"installed in a bin folder", npCopyProgram(tmp, "prefix/bin"), {{"XDG_DATA_HOME", tmp / "xdg2"}},
       tmp / "xdg2/kelp/"},
      {"own writable folder", npCopyProgram(tmp, "portable"), {{"XDG_DATA_HOME", tmp / "unused"}},
       tmp / "portable/"},
      {"KELP_HOME", "", {{"KELP_HOME", tmp / "kh"}, {"XDG_DATA_HOME", tmp / "unused"}}, tmp / "kh/"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = c.env;
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    if (!env.count("KELP_HOME")) env["KELP_HOME"] = "";
    NPproc kelp({}, env, c.program);
    ASSERT_TRUE(kelp.Started()) << c.name;
    // Without a display the program says where data goes, then gives up.
    EXPECT_EQ(kelp.Wait(), 1) << c.name;
    EXPECT_NE(kelp.Err().find("err 2380 - cannot open the window"), std::string::npos) << c.name;
    EXPECT_NE(kelp.Out().find("Data folder: " + c.data + "usr/\n"), std::string::npos) << c.name << "\n"
                                                                                         << kelp.Out();
    for (const char* sub : {"usr/csv", "usr/images", "usr/model"})
      EXPECT_TRUE(fs::is_directory(c.data + sub)) << c.name << ": " << sub;
  }
  EXPECT_FALSE(fs::exists(tmp / "unused"));
}

// What `cmake --install` puts in place: the guides with their example
// tables, and a program that starts without an error for its own folders.
TEST(KelpInstall, InstallsTheGuidesAndStartsClean) {
  NPtempDir tmp;
  std::string build = fs::path(KELP_BIN).parent_path().string();
  std::string prefix = tmp / "prefix";
  std::string command = "cmake --install '" + build + "' --prefix '" + prefix + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* doc : {"README.md", "USAGE.md", "import.md", "examples/cities.csv", "examples/tree.csv",
                          "examples/edges.csv", "images/example.png"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/doc/kelp/" + doc)) << doc;
  NPproc kelp({"--render", tmp / "view.png"},
              {{"XDG_DATA_HOME", tmp / "xdg"}, {"KELP_HOME", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
              prefix + "/bin/kelp");
  ASSERT_TRUE(kelp.Started());
  EXPECT_EQ(kelp.Wait(120), 0) << kelp.Out();
  EXPECT_EQ(kelp.Out().find("err 7357"), std::string::npos) << kelp.Out();
}

}  // namespace
