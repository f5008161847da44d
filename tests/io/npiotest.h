// Helpers of the scene-file tests: whole-file writes, line and field splits,
// standard output capture and the loaded forest (the scratch folder and
// whole-file reads come from support/nptempdir.h).
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "scene/nptree.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

inline void npWriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string npToCRLF(const std::string& lf) {
  std::string crlf;
  for (char ch : lf) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  return crlf;
}

inline std::vector<std::string> npSplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> npSplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  return fields;
}

// Captures what the code prints (from any thread) until its text is first
// asked for.
class NPstdoutCapture {
 public:
  NPstdoutCapture() {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
  }
  std::string Text() {
    if (!done_) {
      std::fflush(stdout);
      text_ = testing::internal::GetCapturedStdout();
      done_ = true;
    }
    return text_;
  }
  ~NPstdoutCapture() { Text(); }
  bool Has(const std::string& s) { return Text().find(s) != std::string::npos; }
  int Count(const std::string& s) {
    int n = 0;
    std::string t = Text();
    for (size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1)) n++;
    return n;
  }

 private:
  bool done_ = false;
  std::string text_;
};

// Every node of the loaded forest, roots first in root order, each tree in
// pre-order; HUD trees left out. Links are listed under their own parent.
inline std::vector<NPnode*> npForest(NPdata* data) {
  std::vector<NPnode*> out;
  std::vector<NPnode*> stack;
  for (int r = 0; r < data->map.nodeRootCount; r++) {
    NPnode* root = data->map.node[r];
    if (!root || root->type == kNodeHUD) continue;
    stack.assign(1, root);
    while (!stack.empty()) {
      NPnode* n = stack.back();
      stack.pop_back();
      out.push_back(n);
      if (n->type == kNodeLink) continue;
      for (int i = n->childCount - 1; i >= 0; i--)
        if (n->child[i]->parent == n) stack.push_back(n->child[i]);
    }
  }
  return out;
}
