// The fixture of the import tests: a fresh scene, no column map, and the
// files opened as the user opens them (-f), with what they posted.
#pragma once
#include <string>
#include <vector>

#include "io/csv/npfile.h"
#include "io/csv/npimport.h"
#include "io/npiotest.h"
#include "scene/nptag.h"

class ImportTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    npImportSetColumnMap("", data);
    npImportForgetKeys();
    firstRoot = data->map.nodeRootCount;
  }
  void TearDown() override { npImportSetColumnMap("", data); }

  void Import(const std::string& name, const std::string& text) {
    std::string path = tmp.Write(name, text);
    NPstdoutCapture quiet;
    EXPECT_EQ(npLoadAnyFile(path.c_str(), data), 0);
    EXPECT_EQ(data->io.fileLoading, 0);
  }
  // Imported roots, in root order.
  std::vector<NPnode*> Roots() const {
    std::vector<NPnode*> out;
    for (int i = firstRoot; i < data->map.nodeRootCount; i++) out.push_back(data->map.node[i]);
    return out;
  }
  static std::string Title(const NPnode* node) { return node && node->tag && node->tag->title ? node->tag->title : ""; }
  const NPpost* Post(const std::string& prefix) const {
    for (const NPpost& p : posts.posts())
      if (p.text.rfind(prefix, 0) == 0) return &p;
    return nullptr;
  }
  std::string PostText(const std::string& prefix) const {
    const NPpost* p = Post(prefix);
    return p ? p->text : "";
  }

  NPtempDir tmp;
  NPmsgCapture posts;
  int firstRoot = 0;
};
