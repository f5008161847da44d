// Help pages and command-line flags.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/npcmdline.h"
#include "osc/nposc.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace {

// The whole help text as a user sees it paging through with space, space,
// space and Enter.
const char kHelpTranscript[] = R"HELP(Kelp v0.201.1

+------------------------------------------------------------+
|              Kelp Console Help... DON'T PANIC!             |
|------------------------------------------------------------|
|                                                            |
|  ?  or 'help' or '/?' to show (this) help menu             |
| -f  file(path) to load ex: -f kelp0001.csv                 |
| -u  URL Browser record_id path ex: "http://.../query.php"  |
| -p  UDP ports Tx followed by Rx ex: -p 9000 8000           |
| -o  OSC IP & ports: -o 192.168.0.11 9000 192.168.0.11 8000 |
| -n  any mapItem as CSV: 'mapPath,item,element,type,value'  |
| -v  display app version                                    |
| --render F.png  one picture, no window: --size WxH --hud   |
| --capture DIR|F.mp4 --frames N  record frames, then quit   |
| --import-map "x=col,..."  names the columns of a table     |
|                                                            |
|------------------------------------------------------------|
| multiple flags ex: kelp -f kelp0001.csv -o 0 9000 0 8000   |
|                                                            |
| '-f' to load file kelp0001.csv                             |
| '-o' with IP = 0 will autoset IP by listening to Rx port   |
|                                                            |
|------------------------------------------------------------|
+------------------------------------------------------------+

 'Esc' exits or 'space' continues... 

+------------------------------------------------------------+
| '-f'  File name to load, can include file path.            |
|                                                            |
| ex: kelp -f kelp0001.csv                                   |
|                                                            |
| On startup will load file kelp0001.csv                     |
| Can also specify multiple file types and relative paths.   |
| *future support for directory trees and *.* wildcards.     |
|                                                            |
| ex: kelp -f map00001.jpg -f "../usr/csv/*.*"               |
|                                                            |
|------------------------------------------------------------|
| '-u'  URL used for Browser Query to view by record_id      |
|                                                            |
| ex: kelp -u "http://.../docs/id.html?id="                  |
|                                                            |
| URL points to a web service page generated per record_id   |
| Launches default browser with record_id of active node.    |
|                                                            |
| ex: "http://.../docs/query.php?record_id=42"               |
|                                                            |
+------------------------------------------------------------+

'Esc' exits or 'space' continues... 

+------------------------------------------------------------+
| '-p'  Ports to use for networking such as OSC over UDP     |
|                                                            |
| ex: kelp -p 9000 8000                                      |
|                                                            |
| Setup a bi-directional OSC connection with Tx port = 9000  |
| Autodetects Tx and Rx IP by listeing on Rx port = 8000     |
| *future support planned for additional protocols.          |
|                                                            |
|------------------------------------------------------------|
| '-o'  OSC connection TxRx with both IP's and ports.        |
|                                                            |
| uses 4 parameters: TxIP TxPort RxIP RxPort                 |
|                                                            |
| ex: kelp -o 192.168.0.11 9000 192.168.0.11 8000            |
|                                                            |
| Can manually specify both pairs of TxRx IP and ports, or   |
| set IP = 0 to autodetect IP(s) by listening on Rx port.    |
|                                                            |
| ex: kelp -o 0 9000 0 8000                                  |
|                                                            |
+------------------------------------------------------------+

'Esc' exits or 'space' continues... 

+------------------------------------------------------------+
| '-n'  Any mapItem & value, formatted as CSV row in quotes. |
|                                                            |
| uses 5 parameters: mapPath item element type value         |
|                                                            |
| ex: kelp -n np_gl 1 fullscreen i 0                         |
|                                                            |
| Causes app to startup in a window, fullscreen = 0 for OFF  |
| Note that certain parameters need double quotes!           |
|                                                            |
| ex: kelp -n np_gl 1 background_rgba ffff "0,0.4,0,1.0"     |
|                                                            |
| Sets the background clear buffer color to a forest green.  |
|                                                            |
| also see:                                                  |
|                                                            |
| kelpglobals.csv for mapping global startup values.         |
| kelposc.csv for mapping data and commands to OSC Schema.   |
|                                                            |
+------------------------------------------------------------+
 - END HELP -

'Esc' exits or 'Enter' to Startup... 
)HELP";

// Keys handed to the help pages, then end of input (-1).
std::vector<int> gKeys;
// Doubles as the count of keys taken: after a run it tells how far the pages read into the script.
size_t gKeyNext = 0;
// Once the script is used up this gives -1 on each further call and leaves gKeyNext alone, so the
// count of keys read cannot pass the script's length.
int npScriptKey() { return gKeyNext < gKeys.size() ? gKeys[gKeyNext++] : -1; }

// What one run of the help pages gave: result is 1 when the program should go on to start and 0
// when it should end, and out holds the text printed.
struct NPhelpRun {
  int result;
  std::string out;
  size_t keysRead;
};

// The key reader is a plain function without a context argument, so the script lives in globals.
// Both are set anew here, which keeps one run from seeing the keys of the one before.
NPhelpRun npRunHelp(std::vector<const char*> args, std::vector<int> keys) {
  gKeys = std::move(keys);
  gKeyNext = 0;
  std::vector<char*> argv;
  // The entry point takes char** as main does. The cast only fits the type: these are string
  // literals, so the help stage must not write to its arguments.
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  testing::internal::CaptureStdout();
  int result = npCmdLineHelpPages(static_cast<int>(argv.size()), argv.data(), npScriptKey);
  // The capture works on the file descriptor, so text still held in stdio's buffer has to be
  // pushed out before the capture is read.
  std::fflush(stdout);
  return {result, testing::internal::GetCapturedStdout(), gKeyNext};
}

// Takes the arguments by value so that argv can point at writable, zero-terminated copies that
// live until the call returns. No null pointer follows the last entry, so the count alone marks
// the end.
void npCallFlags(std::vector<std::string> args, NPdata* dataRef) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  npCmdLineFlags(static_cast<int>(argv.size()), argv.data(), dataRef);
}

// Runs the flag stage and returns what it printed.
std::string npRunFlags(std::vector<std::string> args, NPdata* dataRef) {
  // The capture covers standard output alone; what goes to the message log is checked through
  // NPmsgCapture instead.
  testing::internal::CaptureStdout();
  npCallFlags(std::move(args), dataRef);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Feeds keys to the process's standard input through a pipe.
void npFeedStdin(const char* keys) {
  int fds[2];
  // fds[0] is the reading end and fds[1] the writing end. Failures abort the process, since this
  // runs in a child where a test assertion would not reach the parent.
  if (pipe(fds) != 0) std::abort();
  // All keys are written before anyone reads. That cannot block, because the few bytes used here
  // fit in the pipe's own buffer.
  if (write(fds[1], keys, std::strlen(keys)) < 0) std::abort();
  // With the last writing end closed, a reader gets end of file after the final key. Left open, a
  // read past the keys would wait forever.
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  // Standard input now holds its own reference to the reading end, so this descriptor is no longer
  // needed.
  close(fds[0]);
}

// The real entry point inside a death-test child: what it prints goes to
// the checked stream, the keys (when given) to standard input.
void npHelpChild(char** argv, const char* keys) {
  // A death test matches its pattern against the child's standard error only, so standard output
  // is sent there too.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  if (keys) npFeedStdin(keys);
  // The argument count is fixed at 2, so argv must hold the program name and exactly one argument.
  npCmdLineHelp(2, argv);
  // Reached only when the help stage returns. Status 42 thus means "go on and start", while 0
  // means that the stage ended the process itself.
  std::exit(42);
}

bool npContains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t npCount(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

}  // namespace

//------------------------------------------------------------------------------
// Help stage

TEST(CmdLineHelp, PagesThroughAllFourAndStarts) {
  // Three spaces turn pages one to three, and 13, the carriage return of the Enter key, accepts
  // the last one.
  auto run = npRunHelp({"kelp", "help"}, {' ', ' ', ' ', 13});
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.out, kHelpTranscript);
}

// Esc leaves from whichever page is showing, and nothing is printed after that page's prompt, not
// even a line end.
TEST(CmdLineHelp, EscEndsOnEveryPage) {
  const char* prompt = "'Esc' exits or 'space' continues... ";
  const char* last = "'Esc' exits or 'Enter' to Startup... ";
  struct Case {
    std::vector<int> keys;
    // Keys other than Esc turn the page just as space does: 'x', 'q', Esc shows three pages.
    int pages;  // pages shown before the exit
  } cases[] = {{{27}, 1}, {{' ', 27}, 2}, {{'x', 'q', 27}, 3}, {{' ', ' ', ' ', 27}, 4}};
  for (const auto& c : cases) {
    auto run = npRunHelp({"kelp", "?"}, c.keys);
    SCOPED_TRACE(c.pages);
    EXPECT_EQ(run.result, 0);
    // Esc is the last key of each script, so equal counts mean that every key before it was used
    // and Esc was read.
    EXPECT_EQ(run.keysRead, c.keys.size());
    // Each page has this border at its top and its bottom, so three pages give six. The inner
    // rules start with "|" and do not match.
    EXPECT_EQ(npCount(run.out, "+------------------------------------------------------------+\n"),
              2u * c.pages);
    const char* tail = c.pages == 4 ? last : prompt;
    // Without this check a shorter output would make the subtraction below wrap around, and substr
    // would throw.
    ASSERT_GE(run.out.size(), std::strlen(tail));
    EXPECT_EQ(run.out.substr(run.out.size() - std::strlen(tail)), tail);
  }
}

// The last page differs from the first three: other keys do not move it on, so only Enter, Esc or
// the end of input settles the result.
TEST(CmdLineHelp, LastPageWaitsForEnterOrEsc) {
  // Space and letters are ignored after page 4; LF counts as Enter.
  auto run = npRunHelp({"kelp", "/?"}, {' ', ' ', ' ', ' ', 'a', '\n', 'z'});
  EXPECT_EQ(run.result, 1);
  // Three spaces turn the pages, the fourth space and 'a' are ignored, and the line feed is the
  // sixth key. The 'z' stays unread, as reading stops with the choice.
  EXPECT_EQ(run.keysRead, 6u);

  // Input that ends before a choice must not spin: it ends like Esc.
  run = npRunHelp({"kelp", "-?"}, {' ', ' ', ' ', ' '});
  EXPECT_EQ(run.result, 0);
  // With no keys at all, the first read already reports the end of input, on page one.
  run = npRunHelp({"kelp", "help"}, {});
  EXPECT_EQ(run.result, 0);
}

// Only argv[1] is looked at: "help" or "-v" further along leaves the start-up to go on, with
// result 1 and nothing printed.
TEST(CmdLineHelp, FirstArgumentDecides) {
  struct Case {
    std::vector<const char*> args;
    int result;
    const char* out;
  } cases[] = {
      {{"kelp"}, 1, ""},
      {{"kelp", "-f", "help"}, 1, ""},
      {{"kelp", "hel"}, 1, ""},
      {{"kelp", "scene.csv", "-v"}, 1, ""},
      {{"kelp", "-v"}, 0, "Kelp v0.201.1\n"},
      {{"kelp", "-version", "-f", "x"}, 0, "Kelp v0.201.1\n"},
  };
  for (const auto& c : cases) {
    // The first case has no argument after the program name, so args[1] may be read only after the
    // size check.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    auto run = npRunHelp(c.args, {});
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.out, c.out);
    // No key may be asked for unless the pages are open, or a normal start would hang waiting for
    // input.
    EXPECT_EQ(run.keysRead, 0u);
  }
  // Any text starting with help, ? or /? opens the pages.
  for (const char* arg : {"helpme", "?x", "/?/"}) {
    auto run = npRunHelp({"kelp", arg}, {27});
    EXPECT_EQ(run.result, 0) << arg;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(run.out.rfind("Kelp v0.201.1\n\n+---", 0), 0u) << arg;
  }
}

// The real entry point reads standard input and ends the process itself.
TEST(CmdLineHelpDeathTest, EndsTheProcessOrReturns) {
  // In this style the child starts the test program afresh and runs this test again up to its own
  // EXPECT_EXIT, so the lines above those statements run in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char kelp[] = "kelp", version[] = "-v", help[] = "help";
  // Ends with a null pointer, as the argv given to main does.
  char* argvVersion[] = {kelp, version, nullptr};
  char* argvHelp[] = {kelp, help, nullptr};

  // The version needs no key, so standard input is left as it is. The anchors at both ends check
  // that nothing else is printed.
  EXPECT_EXIT(npHelpChild(argvVersion, nullptr), testing::ExitedWithCode(0), "^Kelp v0\\.201\\.1\n$");
  // "\x1b" is Esc, code 27. The pattern ends at the prompt, so no output may follow the key.
  EXPECT_EXIT(npHelpChild(argvHelp, "\x1b"), testing::ExitedWithCode(0),
              "DON'T PANIC!.*'space' continues\\.\\.\\. $");
  // Three spaces and a line feed go through all four pages and accept the start, so the call
  // returns and the helper exits with 42.
  EXPECT_EXIT(npHelpChild(argvHelp, "   \n"), testing::ExitedWithCode(42), "END HELP");
  // Standard input at its end: the pages stop instead of waiting forever.
  EXPECT_EXIT(npHelpChild(argvHelp, "  "), testing::ExitedWithCode(0), "");
}

//------------------------------------------------------------------------------
// Flag stage

TEST(CmdLineFlags, Classification) {
  // The plain numbers are meant to be seen: the flag walk prints them as "type 4" and the like, so
  // renumbering the kinds changes the log as well as this table.
  struct Case {
    const char* arg;
    int flag;
  } cases[] = {
      {"-n", 1}, {"-c", 2}, {"-u", 3}, {"-f", 4}, {"-file", 4}, {"-p", 5}, {"-ports", 5},
      {"-o", 6}, {"?", 7}, {"?x", 7}, {"/?", 7}, {"-?", 7}, {"help", 7}, {"helpful", 7},
      {"-v", 8}, {"-version", 8}, {"scene.csv", 0}, {"-x", 0}, {"hel", 0}, {"/", 0},
      {"", 0}, {"-", 0}, {"n", 0}, {"-F", 0},
      // The Unix long forms are whole words; near misses stay unknown.
      {"--help", 7}, {"-h", 7}, {"--version", 8}, {"--helpme", 0}, {"--versions", 0}, {"-hx", 0},
      {"--", 0},
  };
  // The first group matches by prefix ("helpful" is 7, "-file" is 4) and minds case ("-F" is 0).
  for (const auto& c : cases) EXPECT_EQ(npCmdLineClassify(c.arg), c.flag) << "'" << c.arg << "'";
}

// The last argument is the index of the flag itself; counting starts at the entry after it.
TEST(CmdLineFlags, ParameterCounts) {
  char a0[] = "kelp", a1[] = "-n", a2[] = "np_gl", a3[] = "1", a4[] = "-5", a5[] = "-.5",
       a6[] = "-f", a7[] = "x";
  char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7};
  // Negative numbers are values; the next flag ends the run.
  EXPECT_EQ(npCmdLineParamCount(8, argv, 1), 4);
  // From "-n" at index 1 the values are np_gl, 1, -5 and -.5, and "-f" stops the count at 4. From
  // "-f" only "x" is left. From the last entry the count is 0, as nothing past argc is read.
  EXPECT_EQ(npCmdLineParamCount(8, argv, 6), 1);
  EXPECT_EQ(npCmdLineParamCount(8, argv, 7), 0);
}

class CmdLineFlagsTest : public NPdataTest {};

TEST_F(CmdLineFlagsTest, NoArgumentsPrintNothing) {
  EXPECT_EQ(npRunFlags({"kelp"}, data), "");
}

TEST_F(CmdLineFlagsTest, ReportsEachFlagAndItsErrors) {
  // Each visited argument gets its classification line; consumed parameters
  // do not.
  std::string out = npRunFlags({"kelp", "-n", "np_gl", "1", "fullscreen", "i", "-f"}, data);
  // "c: 7" is the argument count with the program name. "-n" has four of its five parameters; they
  // are still consumed, so argv[2] to argv[5] get no line and the walk goes on at argv[6].
  EXPECT_EQ(out,
            " c: 7  argv[1]: -n\n  type 1\n"
            "err 3231 - flag '-n' expects 5 parameters\n"
            " c: 7  argv[6]: -f\n  type 4\n"
            "err 3238 - flag '-f' expects a file-path name\n");
}

// All the cases run on the same context, so settings made by one are still there for the next.
TEST_F(CmdLineFlagsTest, FlagRunsTable) {
  // Longer than the 32 characters of an unknown argument that the error quotes; the case below
  // checks that the 33rd does not appear.
  const std::string longName(40, 'a');
  struct Case {
    std::vector<std::string> args;
    // Fragments that must appear somewhere in the output, in no particular order.
    std::vector<std::string> present;
    // Fragments that must not appear; a bare "err" rules out every error line, and "argv[2]" shows
    // that a parameter was not visited as a flag.
    std::vector<std::string> absent;
  } cases[] = {
      {{"kelp", "-n", "np_gl", "1", "fullscreen", "i", "0", "-v"},
       {"argv[7]: -v\n  type 8"},
       {"err", "argv[2]"}},
      {{"kelp", "-n", "np_x", "1", "offset", "f", "-5"}, {"err 3232 - flag '-n' unknown element: offset"}, {}},
      {{"kelp", "-u"}, {"err 3238 - flag '-u' expects a URL parameter\n"}, {"err 1010"}},
      {{"kelp", "-u", "-f"},
       {"err 3238 - flag '-u' expects a URL parameter\n",
        "err 3238 - flag '-f' expects a file-path name\n"},
       {}},
      {{"kelp", longName + ".csv"},
       {"err 1010 - unknown console flag: " + longName.substr(0, 32) + "\n"},
       {"flag: " + longName.substr(0, 33)}},
      {{"kelp", "-p", "9000", "0", "-o", "127.0.0.1", "9000", "127.0.0.1", "0", "help", "-c", "a", "b"},
       {"argv[4]: -o\n  type 6", "argv[9]: help\n  type 7", "argv[10]: -c\n  type 2"},
       {"err", "argv[2]", "argv[5]", "argv[11]"}},
      // A flag missing its parameters does not swallow the next flag.
      {{"kelp", "-p", "9000", "-o", "0", "-v"},
       {"argv[3]: -o", "argv[5]: -v", "err 3231 - flag '-p' expects 2", "err 3231 - flag '-o' expects 4"},
       {"err 1010"}},
      {{"kelp", "-c", "a", "b", "extra"}, {"err 1010 - unknown console flag: extra\n"}, {}},
  };
  for (const auto& c : cases) {
    std::string out = npRunFlags(c.args, data);
    for (const auto& p : c.present) EXPECT_TRUE(npContains(out, p)) << p << "\nin:\n" << out;
    for (const auto& a : c.absent) EXPECT_FALSE(npContains(out, a)) << a << "\nin:\n" << out;
  }
}

TEST_F(CmdLineFlagsTest, FileAndURL) {
  // Must exist before the walk, as it gathers the messages posted while the flags run.
  NPmsgCapture capture;
  std::string out = npRunFlags({"kelp", "-f", "missing_scene.csv", "-u", "http://host/id.html?id="}, data);
  EXPECT_FALSE(npContains(out, "err 1010")) << out;
  EXPECT_STREQ(data->io.urlTemplate, "http://host/id.html?id=");
  // Stops the test here if nothing was posted, since the next lines read the first entry.
  ASSERT_FALSE(capture.posts().empty());
  // The file does not exist, yet its loading is announced first, before any failure can be
  // reported.
  EXPECT_EQ(capture.posts()[0].text, "Loading: missing_scene.csv");
  EXPECT_EQ(capture.posts()[0].kind, kNPmsgStatus);

  // Several files load in argument order.
  capture.Clear();
  npRunFlags({"kelp", "-f", "a.csv", "-f", "b.csv"}, data);
  // Only the announcements are kept, because other messages may come between them; the files need
  // not exist for the order to show.
  std::vector<std::string> loading;
  for (const auto& p : capture.posts())
    if (p.text.rfind("Loading: ", 0) == 0) loading.push_back(p.text);
  EXPECT_EQ(loading, (std::vector<std::string>{"Loading: a.csv", "Loading: b.csv"}));
}

// Every "kelp ..." example of the help pages, split as a shell would.
std::vector<std::vector<std::string>> npHelpExamples() {
  // The examples are taken from the text that the pages really print, so a changed example is
  // tested without touching this code.
  std::vector<std::vector<std::string>> examples;
  std::string text = npRunHelp({"kelp", "help"}, {' ', ' ', ' ', 13}).out;
  // The program name is part of the search text, so hints such as "ex: -f kelp0001.csv" that are
  // not whole commands are passed over.
  for (size_t at = text.find("ex: kelp "); at != std::string::npos; at = text.find("ex: kelp ", at + 1)) {
    // Skipping the 4 characters of "ex: " leaves "kelp" as argv[0]. The cut at " |" drops the
    // frame but keeps the padding before it as trailing spaces.
    std::string line = text.substr(at + 4, text.find(" |", at) - at - 4);
    // The last entry is always the word being built, so the list starts with one that is still
    // empty.
    std::vector<std::string> words(1);
    bool quoted = false;
    // Quotes are dropped and only switch whether a space ends the word. A run of spaces opens just
    // one new word, as the next is opened only when the current one has text.
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      else if (c == ' ' && !quoted) { if (!words.back().empty()) words.emplace_back(); }
      else words.back() += c;
    }
    // Trailing padding leaves an unfinished empty word, which would otherwise be passed on as an
    // extra argument.
    if (words.back().empty()) words.pop_back();
    examples.push_back(words);
  }
  return examples;
}

// The help names every flag the program acts on, and the README's
// paragraph on it names the same ones.
TEST(CmdLineHelp, ListsEveryFlagAndTheReadmeAgrees) {
  std::string help = npRunHelp({"kelp", "help"}, {' ', ' ', ' ', 13}).out;
  std::set<int> seen;
  std::set<std::string> longFlags;
  // A space has to come before the dash, so hyphens inside words such as "bi-directional" are not
  // taken for flags.
  for (size_t at = help.find(" -"); at != std::string::npos; at = help.find(" -", at + 1)) {
    // The word ends at a space, a frame bar or a line end: "| --render F.png" gives "--render".
    std::string word = help.substr(at + 1, help.find_first_of(" |\n", at + 1) - at - 1);
    int kind = npCmdLineClassify(word.c_str());
    // Other dashes in the text land here, such as the lone "-" of " - END HELP -".
    if (kind == kNPflagUnknown) continue;
    seen.insert(kind);
    if (word.rfind("--", 0) == 0) longFlags.insert(word);
  }
  // This list is kept by hand: a new flag kind is checked against the help only once it is added
  // here.
  for (int kind : {kNPflagMapItem, kNPflagURL, kNPflagFile, kNPflagPorts, kNPflagOSC, kNPflagVersion, kNPflagImportMap,
                   kNPflagCapture, kNPflagFrames, kNPflagRender, kNPflagSize, kNPflagHud})
    EXPECT_TRUE(seen.count(kind)) << "flag kind " << kind << " is not in the help";

  // The sets must be equal, so a long flag added to the help has to be added here too, and the
  // loop below then asks for it in the README.
  EXPECT_EQ(longFlags, (std::set<std::string>{"--render", "--size", "--hud", "--capture", "--frames", "--import-map"}));
  const char* source = std::getenv("KELP_TEST_SOURCE");
  ASSERT_TRUE(source) << "KELP_TEST_SOURCE names the source tree";
  std::string readme = npReadText(std::string(source) + "/README.md");
  size_t start = readme.find("`kelp --help`");
  // The paragraph is found by its mention of the help command, so rewording that in the README
  // fails the test here.
  ASSERT_NE(start, std::string::npos);
  // The paragraph ends at the next blank line. If none follows, the length is still larger than
  // what is left, and substr takes the rest.
  std::string paragraph = readme.substr(start, readme.find("\n\n", start) - start);
  // The backquotes are part of the search, so the flag must stand in its own pair; a flag quoted
  // together with its parameter does not count.
  for (const std::string& flag : longFlags) EXPECT_TRUE(npContains(paragraph, "`" + flag + "`")) << flag;
  for (const char* flag : {"-f", "-u", "-p", "-o", "-n", "-v"})
    EXPECT_TRUE(npContains(paragraph, std::string("`") + flag + "`")) << flag;
}

// The help's examples run as written: no flag of theirs is refused.
TEST_F(CmdLineFlagsTest, HelpExamplesRunAsWritten) {
  auto examples = npHelpExamples();
  // The four pages hold nine such commands; fewer would mean that the search or the split lost
  // some and the loop tested too little.
  ASSERT_GE(examples.size(), 9u);
  for (const auto& args : examples) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    NPmsgCapture capture;
    std::string out = npRunFlags(args, data);
    // Only refusals of the flags themselves count. Errors about files are let through, as the
    // examples name files that are not there.
    for (const char* refusal : {"err 1010", "err 3231", "err 3232", "err 3233", "err 3234", "err 3236", "err 3238"})
      EXPECT_FALSE(npContains(out, refusal)) << out;
    // Several examples name the same ports, 9000 and 8000, so each one's connections are closed
    // before the next runs.
    npOscCloseAll(data);
  }
  // The colour example sets the background it names.
  EXPECT_FLOAT_EQ(data->io.backgroundRGBA.g, 0.4f);
  // The example's value "0,0.4,0,1.0" lists red, green, blue and alpha, so green is 0.4 and alpha
  // 1.
  EXPECT_FLOAT_EQ(data->io.backgroundRGBA.a, 1.0f);
}

// What the flag walk refused or what failed while it ran is counted, for a
// one-shot run to end non-zero.
TEST_F(CmdLineFlagsTest, FailuresOfTheWalkAreCounted) {
  struct Case {
    std::vector<std::string> args;
    // Each refused flag or value adds one: in the case that expects 3, these are the value "x",
    // the unknown "-zz" and "-u" without its URL.
    int failures;
  };
  const Case cases[] = {
      {{"kelp"}, 0},
      {{"kelp", "-u", "http://host/?id="}, 0},
      {{"kelp", "-n", "np_gl", "1", "alpha_mode", "i", "2"}, 0},
      {{"kelp", "-zz"}, 1},
      {{"kelp", "-f"}, 1},
      {{"kelp", "-n", "np_gl", "1", "no_such", "i", "2"}, 1},
      {{"kelp", "-n", "np_gl", "1", "alpha_mode", "i", "x", "-zz", "-u"}, 3},
      {{"kelp", "-p", "70000", "1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    npRunFlags(c.args, data);
    // The count covers the latest walk only: the case after the one with 3 failures expects 1
    // again.
    EXPECT_EQ(npCmdLineFailures(), c.failures);
  }
}

TEST_F(CmdLineFlagsTest, URLIsCutToItsCapacity) {
  // 6007 characters in all, chosen to be longer than the field.
  std::string url = "http://" + std::string(6000, 'u');
  npRunFlags({"kelp", "-u", url}, data);
  // sizeof gives the capacity only because the field is an array inside the record; one byte of it
  // is kept for the closing zero.
  EXPECT_EQ(std::strlen(data->io.urlTemplate), sizeof(data->io.urlTemplate) - 1);
  EXPECT_EQ(std::string(data->io.urlTemplate), url.substr(0, sizeof(data->io.urlTemplate) - 1));
}

// Unlike the other flags, "-c" with too few parameters ends the program instead of letting the
// walk go on.
TEST_F(CmdLineFlagsTest, CWithoutItsParametersEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child calls npCallFlags directly, because the capture in npRunFlags would keep the text
  // from the stream being checked. Status 0 rather than 42 shows that the walk did not return, and
  // the "$" that the error was the last thing printed.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        npCallFlags({"kelp", "-c", "one"}, data);
        std::exit(42);
      },
      testing::ExitedWithCode(0), "err 3231 - flag '-c' expects 2 parameters\n$");
}
