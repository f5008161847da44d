// The node table writer: header, rows, row order and the safe file save.
#include <sys/stat.h>

#include <cstring>
#include <map>

#include "io/csv/npnodewrite.h"
#include "npiotest.h"
#include "scene/npselect.h"

namespace {

// The node table's expected header line, newline included. Rows() takes its map keys from it when
// a test puts it before a single row, so a renamed or moved column has to change here as well as
// in the writer, and a new one also in the checks for 94 fields.
const char kHeader[] =
    "id,type,data,selected,parent_id,branch_level,child_id,child_index,child_count,ch_input_id,"
    "ch_output_id,ch_last_updated,average,sample,aux_a_x,aux_a_y,aux_a_z,aux_b_x,aux_b_y,aux_b_z,"
    "color_shift,rotate_vec_x,rotate_vec_y,rotate_vec_z,rotate_vec_s,scale_x,scale_y,scale_z,"
    "translate_x,translate_y,translate_z,tag_offset_x,tag_offset_y,tag_offset_z,rotate_rate_x,"
    "rotate_rate_y,rotate_rate_z,rotate_x,rotate_y,rotate_z,scale_rate_x,scale_rate_y,scale_rate_z,"
    "translate_rate_x,translate_rate_y,translate_rate_z,translate_vec_x,translate_vec_y,"
    "translate_vec_z,shader,geometry,line_width,point_size,ratio,color_index,color_r,color_g,"
    "color_b,color_a,color_fade,texture_id,hide,freeze,topo,facet,auto_zoom_x,auto_zoom_y,"
    "auto_zoom_z,trigger_hi_x,trigger_hi_y,trigger_hi_z,trigger_lo_x,trigger_lo_y,trigger_lo_z,"
    "set_hi_x,set_hi_y,set_hi_z,set_lo_x,set_lo_y,set_lo_z,proximity_x,proximity_y,proximity_z,"
    "proximity_mode_x,proximity_mode_y,proximity_mode_z,segments_x,segments_y,segments_z,tag_mode,"
    "format_id,table_id,record_id,size\n";

// Turns the writer's text back into rows keyed by column name, so the tests can check a value
// without knowing its position in the line.
class NodeWriteTest : public NPdataTest {
 protected:
  // The table as npWriteNodeBlock gives it in one block.
  std::string Table() {
    // 4 MiB on the heap. The writer stops before a root's tree that does not fit, so a scene
    // larger than this would come back cut short without an error here.
    std::vector<char> block(1 << 22);
    int position = 0;
    int n = npWriteNodeBlock(block.data(), static_cast<int>(block.size()), &position, data);
    return std::string(block.data(), static_cast<size_t>(n));
  }
  // Column values of each row, by header name.
  std::vector<std::map<std::string, std::string>> Rows(const std::string& table) {
    // An empty table makes at(0) throw, which fails the test instead of reading past the vector.
    std::vector<std::string> lines = npSplitLines(table);
    std::vector<std::string> names = npSplitFields(lines.at(0));
    std::vector<std::map<std::string, std::string>> rows;
    for (size_t i = 1; i < lines.size(); i++) {
      std::vector<std::string> fields = npSplitFields(lines[i]);
      // npSplitFields drops an empty last field ("a,b," gives two), so 94 also means that the size
      // column is not empty.
      EXPECT_EQ(fields.size(), 94u) << lines[i];
      std::map<std::string, std::string> row;
      // Stops at the shorter of the two lists. A short row has already failed the count above; its
      // missing columns then make at() throw in the test that asks for them.
      for (size_t c = 0; c < names.size() && c < fields.size(); c++) row[names[c]] = fields[c];
      rows.push_back(row);
    }
    return rows;
  }
  // For whole-number columns: stoi stops at the decimal point, so "0.250000" would read as 0. An
  // unknown column name throws.
  static int Int(const std::map<std::string, std::string>& row, const char* name) {
    return std::stoi(row.at(name));
  }
};

TEST_F(NodeWriteTest, HeaderHasTheNinetyFourColumns) {
  char buffer[2048];
  int n = npWriteNodeHeader(buffer, sizeof buffer, kNPtableNode, data);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), kHeader);
  EXPECT_EQ(npSplitFields(std::string(buffer, static_cast<size_t>(n - 1))).size(), 94u);

  n = npWriteNodeHeader(buffer, sizeof buffer, kNPtablePin, data);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
            "id,type,inner_radius,outer_radius,radius_ratio_index,screen_size_index,slices,stacks,"
            "translate_tex_x,translate_tex_y,translate_tex_z,scale_tex_x,scale_tex_y,scale_tex_z,"
            "rotate_tex_x,rotate_tex_y,rotate_tex_z,rotate_tex_s,size\n");
  EXPECT_GT(npWriteNodeHeader(buffer, sizeof buffer, kNPtableCamera, data), 0);
  EXPECT_GT(npWriteNodeHeader(buffer, sizeof buffer, kNPtableGrid, data), 0);
  // A length of 1 sets this table type apart from the failures below, which return 0.
  EXPECT_EQ(npWriteNodeHeader(buffer, sizeof buffer, kNPtableModels, data), 1);
  EXPECT_EQ(npWriteNodeHeader(buffer, 4, kNPtableNode, data), 0);
  EXPECT_EQ(npWriteNodeHeader(nullptr, 100, kNPtableNode, data), 0);
  // Too small for the line: nothing, and nothing past the buffer.
  EXPECT_EQ(npWriteNodeHeader(buffer, 100, kNPtableNode, data), 0);
  NPstdoutCapture out;
  EXPECT_EQ(npWriteNodeHeader(buffer, sizeof buffer, 77, data), 0);
  EXPECT_TRUE(out.Has("err 4381 - unknown type, cant write header field names"));
}

TEST_F(NodeWriteTest, DefaultSceneWritesSixRowsWithoutTheHUD) {
  std::string table = Table();
  // rfind with position 0 can match at the start only, so this is a prefix test.
  ASSERT_EQ(table.rfind(kHeader, 0), 0u);
  auto rows = Rows(table);
  ASSERT_EQ(rows.size(), 6u);
  // Expected order: the null root, the camera root followed by three cameras one level down, then
  // the grid root. Each tree is finished before the next root starts.
  const int types[] = {0, 1, 1, 1, 1, 6};
  const int levels[] = {0, 0, 1, 1, 1, 0};
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(Int(rows[i], "type"), types[i]) << i;
    EXPECT_EQ(Int(rows[i], "branch_level"), levels[i]) << i;
    EXPECT_EQ(rows[i].at("data"), rows[i].at("id"));
    EXPECT_EQ(rows[i].at("size"), "420");
  }
  EXPECT_EQ(Int(rows[0], "id"), data->map.node[kNProotNull]->id);
  EXPECT_EQ(Int(rows[1], "id"), data->map.node[kNProotCamera]->id);
  EXPECT_EQ(Int(rows[2], "parent_id"), data->map.node[kNProotCamera]->id);
  EXPECT_EQ(Int(rows[5], "id"), data->map.node[kNProotGrid]->id);
  // The four fields are joined with nothing between them: 0.000000, 0.000000, 1.000000 and
  // 0.000000, so z alone is 1.
  EXPECT_EQ(rows[1].at("rotate_vec_x") + rows[1].at("rotate_vec_y") + rows[1].at("rotate_vec_z") +
                rows[1].at("rotate_vec_s"),
            "0.0000000.0000001.0000000.000000");
}

TEST_F(NodeWriteTest, RowHoldsTheNodeFieldsInColumnOrder) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  pin->rotateVec = {0.25f, -0.5f, 1.0f, 45.0f};
  // Values picked for the six-decimal format: 1e-7 is too small and prints as 0.000000, while
  // 123456.789 is stored in a float as 123456.7890625 and prints as 123456.789062.
  pin->translate = {-27.5f, 1e-7f, 123456.789f};
  pin->color = {1, 2, 3, 254};
  pin->colorIndex = -3;
  pin->segments = {16, 16, 0};
  pin->recordID = 42;
  pin->tableID = 7;
  pin->hide = 1;
  // npWriteNodeRow is given no buffer size, so the caller has to bring room for the longest row.
  char buffer[kNPnodeRowMax];
  // bytesWritten is a running total, so the row's share is the difference across the call.
  int before = data->io.bytesWritten;
  int n = npWriteNodeRow(buffer, pin, data);
  EXPECT_EQ(data->io.bytesWritten - before, n);
  std::string row(buffer, static_cast<size_t>(n));
  ASSERT_EQ(row.back(), '\n');
  auto rows = Rows(std::string(kHeader) + row);
  ASSERT_EQ(rows.size(), 1u);
  auto& r = rows[0];
  EXPECT_EQ(Int(r, "id"), pin->id);
  EXPECT_EQ(r.at("rotate_vec_x"), "0.250000");
  EXPECT_EQ(r.at("rotate_vec_y"), "-0.500000");
  EXPECT_EQ(r.at("rotate_vec_s"), "45.000000");
  EXPECT_EQ(r.at("translate_x"), "-27.500000");
  EXPECT_EQ(r.at("translate_y"), "0.000000");
  EXPECT_EQ(r.at("translate_z"), "123456.789062");
  EXPECT_EQ(r.at("color_a"), "254");
  EXPECT_EQ(r.at("color_index"), "-3");
  EXPECT_EQ(r.at("segments_x"), "16");
  EXPECT_EQ(r.at("record_id"), "42");
  EXPECT_EQ(r.at("table_id"), "7");
  EXPECT_EQ(r.at("hide"), "1");
  // The test sets neither topo nor geometry; these are the values npNodeNew gives a pin, and a
  // change of its defaults shows up here.
  EXPECT_EQ(r.at("topo"), "5");
  EXPECT_EQ(r.at("geometry"), "16");
}

TEST_F(NodeWriteTest, LinkIsWrittenOnceUnderItsOwnParent) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* a1 = npNodeNew(kNodePin, a, data);
  NPnode* link = npNodeNewLink(a, b, data);
  NPnode* b1 = npNodeNew(kNodePin, b, data);
  ASSERT_TRUE(link);
  auto rows = Rows(Table());
  std::vector<int> ids;
  for (auto& r : rows) ids.push_back(Int(r, "id"));
  ASSERT_EQ(ids.size(), 6u + 5u);
  // Pre-order, children in the order they were added: a1 was made before the link, so it comes
  // first. b's own subtree does not appear again under the link.
  const std::vector<int> tail = {a->id, a1->id, link->id, b->id, b1->id};
  EXPECT_EQ(std::vector<int>(ids.begin() + 6, ids.end()), tail);
  // Row 8 is the link: six fixed rows, then a at 6 and a1 at 7.
  auto& linkRow = rows[8];
  EXPECT_EQ(Int(linkRow, "type"), kNodeLink);
  EXPECT_EQ(Int(linkRow, "parent_id"), a->id);
  EXPECT_EQ(Int(linkRow, "child_id"), b->id);
  // child_id is filled for the link, with its far end b. A plain node has 0 there even when it has
  // children, as a does.
  EXPECT_EQ(Int(rows[6], "child_id"), 0);
}

TEST_F(NodeWriteTest, SelectedOnlyWritesSelectedSubtrees) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* a1 = npNodeNew(kNodePin, a, data);
  NPnode* a2 = npNodeNew(kNodePin, a, data);
  NPnode* a21 = npNodeNew(kNodePin, a2, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* b1 = npNodeNew(kNodePin, b, data);
  a->selected = a1->selected = a21->selected = 1;  // a2 unselected hides a21
  b1->selected = 1;                                // b unselected hides b1
  data->map.node[kNProotCamera]->selected = 1;
  data->io.saveSelected = 1;
  auto rows = Rows(Table());
  std::vector<int> ids;
  for (auto& r : rows) ids.push_back(Int(r, "id"));
  // The camera root is written without its three children, which are not selected: selecting a
  // parent does not bring in its subtree.
  EXPECT_EQ(ids, (std::vector<int>{data->map.node[kNProotCamera]->id, a->id, a1->id}));
  (void)b1;

  // The file save lifts the restriction once it has written.
  NPtempDir dir;
  std::string path = dir / "sel.csv";
  ASSERT_EQ(npSaveNodeFile(path.c_str(), data), 1);
  // The header and the three selected rows. The flag was still set after Table(), so writing a
  // block does not clear it; the file save does.
  EXPECT_EQ(npSplitLines(npReadText(path)).size(), 4u);
  EXPECT_EQ(data->io.saveSelected, 0);
  ASSERT_EQ(npSaveNodeFile(path.c_str(), data), 1);
  // The header, the six fixed rows and all six pins made above, selected or not.
  EXPECT_EQ(npSplitLines(npReadText(path)).size(), 1u + 6u + 6u);
}

TEST_F(NodeWriteTest, BlockNeverOverrunsAndResumesByTree) {
  NPnode* small = npNodeNew(kNodePin, nullptr, data);
  NPnode* big = npNodeNew(kNodePin, nullptr, data);
  for (int i = 0; i < 30; i++) npNodeNew(kNodePin, big, data);
  NPnode* after = npNodeNew(kNodePin, nullptr, data);

  // Room for the header and a few rows, not for the 31-row tree.
  std::vector<char> block(12000 + 64, '#');
  // The writer is told 12000 while the block holds 64 bytes more, filled with '#'. A write just
  // past the limit changes one of them and is caught below.
  int size = 12000;
  int position = 0;
  int n = npWriteNodeBlock(block.data(), size, &position, data);
  EXPECT_GT(n, 0);
  EXPECT_LE(n, size);
  for (size_t i = static_cast<size_t>(size); i < block.size(); i++) ASSERT_EQ(block[i], '#');
  std::string first(block.data(), static_cast<size_t>(n));
  EXPECT_EQ(npSplitLines(first).size(), 1u + 6u + 1u);  // header, fixed nodes, small
  // position is an index into the root list and names the next tree to write, so a caller resumes
  // by passing it back unchanged.
  EXPECT_EQ(data->map.node[position], big);
  // Alone the tree does not fit either: nothing is written, the position stays.
  EXPECT_EQ(npWriteNodeBlock(block.data(), size, &position, data), 0);
  EXPECT_EQ(data->map.node[position], big);
  // A larger block takes the rest.
  std::vector<char> large(1 << 20);
  n = npWriteNodeBlock(large.data(), static_cast<int>(large.size()), &position, data);
  auto lines = npSplitLines(std::string(large.data(), static_cast<size_t>(n)));
  // The 31 rows of the big tree and the one pin after it. The header belongs to the block that
  // starts at position 0 and is not repeated.
  EXPECT_EQ(lines.size(), 31u + 1u);
  // position equal to the root count means that no trees are left.
  EXPECT_EQ(position, data->map.nodeRootCount);
  (void)small;
  (void)after;
}

TEST_F(NodeWriteTest, SaveStreamsATreeLargerThanItsBlock) {
  // One tree of about 5 MiB of rows.
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  // 200 children with 45 pins each, plus the root, make 9201 rows under a single root, so the save
  // cannot split its work between trees.
  for (int i = 0; i < 200; i++) {
    NPnode* child = npNodeNew(kNodePin, root, data);
    for (int j = 0; j < 45; j++) npNodeNew(kNodePin, child, data);
  }
  NPtempDir dir;
  std::string path = dir / "big.csv";
  NPstdoutCapture out;
  ASSERT_EQ(npSaveNodeFile(path.c_str(), data), 1);
  std::string text = npReadText(path);
  EXPECT_GT(text.size(), static_cast<size_t>(kNPwriteChunk));
  auto lines = npSplitLines(text);
  EXPECT_EQ(lines.size(), 1u + 6u + 1u + 200u + 200u * 45u);
  // A row cut or joined where one chunk ends and the next begins would have the wrong number of
  // fields.
  for (size_t i = 1; i < lines.size(); i++) ASSERT_EQ(npSplitFields(lines[i]).size(), 94u) << i;
  EXPECT_TRUE(out.Has("\nSave File: " + path + "\n"));
  EXPECT_TRUE(out.Has("Writing...."));
  EXPECT_TRUE(out.Has("-"));
  EXPECT_TRUE(out.Has("Bytes Written: " + std::to_string(text.size()) + "\n"));
  EXPECT_TRUE(out.Has("File Contents:\n" + std::string(kHeader).substr(0, 79) + "\n"));
  EXPECT_TRUE(out.Has("Done\n\n"));
}

TEST_F(NodeWriteTest, FailedSaveKeepsThePreviousFile) {
  NPtempDir dir;
  std::string path = dir / "keep.csv";
  npWriteFile(path, "previous contents\n");
  // With the six fixed nodes this gives 56 rows. Their 94 separators each already come to 5264
  // bytes, so the save is sure to pass the 4000-byte limit.
  for (int i = 0; i < 50; i++) npNodeNew(kNodePin, nullptr, data);

  NPmsgCapture posts;
  // Declared outside the block so that it outlives the limit, which must be gone before the last
  // save of this test writes its full table.
  int result;
  {
    // The file system refuses to let the file grow past 4000 bytes.
    NPfileSizeLimit full(4000);
    // Without a working limit the save would succeed, and the checks below would say nothing about
    // a failed write.
    ASSERT_TRUE(full.ok());
    result = npSaveNodeFile(path.c_str(), data);
  }

  EXPECT_EQ(result, 0);
  EXPECT_EQ(npReadText(path), "previous contents\n");
  EXPECT_TRUE(posts.HasPrefix("err 4221 - writing " + path + " failed: "));
  EXPECT_EQ(dir.FileCount(), 1u);  // no temporary file left behind

  // A folder that does not exist: nothing is created, and the post says why.
  posts.Clear();
  std::string missing = dir / "no/such/dir/scene.csv";
  EXPECT_EQ(npSaveNodeFile(missing.c_str(), data), 0);
  EXPECT_TRUE(posts.HasPrefix("warn 7888 - could not open file: " + missing));
  EXPECT_TRUE(posts.HasPrefix("err 4220 - cannot create a file beside"));
  EXPECT_EQ(npSaveNodeFile("", data), 0);
  EXPECT_TRUE(posts.Has("warn 7249 - invalid fileName"));

  // A successful save replaces the old file and keeps its permissions.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(npSaveNodeFile(path.c_str(), data), 1);
  EXPECT_EQ(npReadText(path).rfind(kHeader, 0), 0u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask removes the file type bits: 0100640 for a regular file becomes 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
