/*
 * Turns the program's arguments into actions in two stages. The help stage looks only at the first
 * argument, prints the version or the paged help, and tells its caller whether to start. The flag
 * stage walks the whole line: it classifies an argument, counts the parameters after it, acts, and
 * steps past what it used. Column maps are set before that walk, and layout and capture wait until
 * after it, so their place on the line does not matter. Mistakes found here and errors posted
 * meanwhile are added into one failure count, which stays until the next walk.
 */
#include "app/npcmdline.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/npcapture.h"
#include "app/npheadless.h"
#include "app/npwindow.h"
#include "console/npfileset.h"
#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "graph/nplayout.h"
#include "io/csv/npfile.h"
#include "io/csv/npimport.h"
#include "map/npmap.h"
#include "osc/nposc.h"
#include "platform/npos.h"

namespace {

// Flag mistakes of the last walk; the errors that loads and settings posted
// are counted apart.
int gNPflagErrors = 0;
// Stays 0 while a walk runs and is set near its end, so the total is complete only once
// npCmdLineFlags has returned.
int gNPcmdLineFailures = 0;

// The pages are printed exactly as laid out, one line feed per line.
const char* const kNPhelpPage1[] = {
    "+------------------------------------------------------------+",
    "|              Kelp Console Help... DON'T PANIC!             |",
    "|------------------------------------------------------------|",
    "|                                                            |",
    "|  ?  or 'help' or '/?' to show (this) help menu             |",
    "| -f  file(path) to load ex: -f kelp0001.csv                 |",
    "| -u  URL Browser record_id path ex: \"http://.../query.php\"  |",
    "| -p  UDP ports Tx followed by Rx ex: -p 9000 8000           |",
    "| -o  OSC IP & ports: -o 192.168.0.11 9000 192.168.0.11 8000 |",
    "| -n  any mapItem as CSV: 'mapPath,item,element,type,value'  |",
    "| -v  display app version                                    |",
    "| --render F.png  one picture, no window: --size WxH --hud   |",
    "| --capture DIR|F.mp4 --frames N  record frames, then quit   |",
    "| --import-map \"x=col,...\"  names the columns of a table     |",
    "|                                                            |",
    "|------------------------------------------------------------|",
    "| multiple flags ex: kelp -f kelp0001.csv -o 0 9000 0 8000   |",
    "|                                                            |",
    "| '-f' to load file kelp0001.csv                             |",
    "| '-o' with IP = 0 will autoset IP by listening to Rx port   |",
    "|                                                            |",
    "|------------------------------------------------------------|",
    "+------------------------------------------------------------+",
};
const char* const kNPhelpPage2[] = {
    "+------------------------------------------------------------+",
    "| '-f'  File name to load, can include file path.            |",
    "|                                                            |",
    "| ex: kelp -f kelp0001.csv                                   |",
    "|                                                            |",
    "| On startup will load file kelp0001.csv                     |",
    "| Can also specify multiple file types and relative paths.   |",
    "| *future support for directory trees and *.* wildcards.     |",
    "|                                                            |",
    "| ex: kelp -f map00001.jpg -f \"../usr/csv/*.*\"               |",
    "|                                                            |",
    "|------------------------------------------------------------|",
    "| '-u'  URL used for Browser Query to view by record_id      |",
    "|                                                            |",
    "| ex: kelp -u \"http://.../docs/id.html?id=\"                  |",
    "|                                                            |",
    "| URL points to a web service page generated per record_id   |",
    "| Launches default browser with record_id of active node.    |",
    "|                                                            |",
    "| ex: \"http://.../docs/query.php?record_id=42\"               |",
    "|                                                            |",
    "+------------------------------------------------------------+",
};
const char* const kNPhelpPage3[] = {
    "+------------------------------------------------------------+",
    "| '-p'  Ports to use for networking such as OSC over UDP     |",
    "|                                                            |",
    "| ex: kelp -p 9000 8000                                      |",
    "|                                                            |",
    "| Setup a bi-directional OSC connection with Tx port = 9000  |",
    "| Autodetects Tx and Rx IP by listeing on Rx port = 8000     |",
    "| *future support planned for additional protocols.          |",
    "|                                                            |",
    "|------------------------------------------------------------|",
    "| '-o'  OSC connection TxRx with both IP's and ports.        |",
    "|                                                            |",
    "| uses 4 parameters: TxIP TxPort RxIP RxPort                 |",
    "|                                                            |",
    "| ex: kelp -o 192.168.0.11 9000 192.168.0.11 8000            |",
    "|                                                            |",
    "| Can manually specify both pairs of TxRx IP and ports, or   |",
    "| set IP = 0 to autodetect IP(s) by listening on Rx port.    |",
    "|                                                            |",
    "| ex: kelp -o 0 9000 0 8000                                  |",
    "|                                                            |",
    "+------------------------------------------------------------+",
};
const char* const kNPhelpPage4[] = {
    "+------------------------------------------------------------+",
    "| '-n'  Any mapItem & value, formatted as CSV row in quotes. |",
    "|                                                            |",
    "| uses 5 parameters: mapPath item element type value         |",
    "|                                                            |",
    "| ex: kelp -n np_gl 1 fullscreen i 0                         |",
    "|                                                            |",
    "| Causes app to startup in a window, fullscreen = 0 for OFF  |",
    "| Note that certain parameters need double quotes!           |",
    "|                                                            |",
    "| ex: kelp -n np_gl 1 background_rgba ffff \"0,0.4,0,1.0\"     |",
    "|                                                            |",
    "| Sets the background clear buffer color to a forest green.  |",
    "|                                                            |",
    "| also see:                                                  |",
    "|                                                            |",
    "| kelpglobals.csv for mapping global startup values.         |",
    "| kelposc.csv for mapping data and commands to OSC Schema.   |",
    "|                                                            |",
    "+------------------------------------------------------------+",
};

// Taking the array by reference lets the compiler deduce N, so a row can be added to a page
// without changing a count. A plain pointer to the rows would not compile here.
template <int N>
void npPrintPage(const char* const (&page)[N]) {
  for (const char* line : page) std::printf("%s\n", line);
}

void npPrintVersion() {
  std::printf("%s v%d.%d.%d\n", kNPappName, kNPversionMajor, kNPversionMinor,
              kNPversionBuild);
}

// Waits for a key; false when it is Esc or input has ended.
bool npHelpContinue(NPgetKeyFn getKey) {
  // The prompts end without a line feed, so a buffered stdout could hold them back while the
  // program already waits for the key.
  std::fflush(stdout);
  int key = getKey();
  // Any key but Esc goes on, not just the space bar the prompt names. A negative key means no more
  // input and must stop the pages, or a closed input would run through them.
  return key >= 0 && key != kNPkeyEsc;
}

// An argument shorter than the prefix does not match, because the comparison meets its terminating
// zero: "-" is not "-n".
bool npPrefix(const char* arg, const char* prefix) {
  return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

// A negative number such as -5 is a value, not a flag: -n must be able to
// set one.
bool npIsFlagArg(const char* arg) {
  // Without a leading dash an argument is a parameter, even a word that is a flag on its own: in
  // "-f a.csv help" the last word counts as a second file.
  if (arg[0] != '-') return false;
  char next = arg[1];
  // A lone dash names standard output, as in "--render -".
  if (next == '\0') return false;
  // "-5" and "-.5" are values, while "-x" and "--hud" are flags.
  return !((next >= '0' && next <= '9') || next == '.');
}

// A command-line mistake is printed on the log and on standard error, where
// a user who redirected the log still sees it.
__attribute__((format(printf, 1, 2))) void npFlagError(const char* format, ...) {
  // A longer message is cut to this buffer; vsnprintf still ends it with a zero.
  char line[kNPmsgLengthMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::printf("%s\n", line);
  std::fprintf(stderr, "%s\n", line);
  // These mistakes are not posted as messages, so they need their own count, which npCmdLineFlags
  // adds to the posted errors.
  gNPflagErrors++;
}

// A port given on the command line: a whole number from 0 to 65535.
bool npPortArg(const char* text, int* port) {
  // The end pointer catches what strtol alone lets pass: for "" or "abc" it equals the start, and
  // for "80x" it stops at the "x". A number too large for long comes back as the limit of long and
  // fails the range test. On failure the caller's port is left unchanged.
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

// -p TX RX and -o TXIP TX RXIP RX: one more listening OSC connection.
void npCmdLineOsc(const char* flag, char** p, int ipCount, NPdata* dataRef) {
  // ipCount only says whether addresses are present. Without them p holds TX, RX at 0 and 1; with
  // them it holds TXIP, TX, RXIP, RX at 0 to 3. The caller must have checked that two or four
  // parameters exist, since nothing here tests the length.
  const char* txIP = ipCount ? p[0] : nullptr;
  const char* tx = p[ipCount ? 1 : 0];
  const char* rxIP = ipCount ? p[2] : nullptr;
  const char* rx = p[ipCount ? 3 : 1];
  int txPort = 0, rxPort = 0;
  // Both ports are checked before anything is opened, so a bad second port does not leave half a
  // connection.
  if (!npPortArg(tx, &txPort) || !npPortArg(rx, &rxPort)) {
    npPostMsgf(kNPmsgErr, dataRef, "err 3236 - flag '%s' ports must be numbers from 0 to 65535: %.16s %.16s", flag,
               tx, rx);
    return;
  }
  npOscActivate(txIP, txPort, rxIP, rxPort, dataRef);
}

}  // namespace

// For "np_gl 1 fullscreen i 0" the element is "fullscreen", the type "i" and the value "0". A
// refusal is posted as an error, not returned, so the caller learns of it only through the message
// error count.
void npCmdLineMapItem(const char* mapPath, const char* itemId, const char* element, const char* type,
                      const char* value, NPdata* dataRef) {
  (void)mapPath;
  (void)itemId;
  // Settings are found by element name alone, as in the globals file.
  const NPmapItem* item = npMapElementItem(element, dataRef);
  // An entry without storage behind it, or the item-count entry, is refused with the same message
  // as an unknown name, so the text setter always gets an item with a place to write.
  if (!item || !item->valuePtr || item->elementId == kNPelementItemCount) {
    npPostMsgf(kNPmsgErr, dataRef, "err 3232 - flag '-n' unknown element: %.64s", element);
    return;
  }
  int result = npMapSetFromText(item, type, value, static_cast<int>(std::strlen(value)), dataRef);
  switch (result) {
    case kNPmapSetOk: {
      char text[kNPmapValueTextMax];
      // The text is made from the item after the change, not copied from the argument, so the log
      // shows the setting as it now stands.
      npPostMsgf(kNPmsgStatus, dataRef, "%s %s = %.200s", item->mapPath, item->element,
                 npMapValueToText(text, item, dataRef));
      // Runs only after a successful change, since settings such as fullscreen affect the window;
      // a refused value skips it.
      npUpdateWindowFromMap(dataRef);
      break;
    }
    // Both results mean the type letters are at fault, so the message names the type the item
    // expects.
    case kNPmapSetTagMismatch:
    case kNPmapSetBadTag:
      npPostMsgf(kNPmsgErr, dataRef, "err 3233 - flag '-n' type '%.16s' does not fit %s, its type is '%s'", type,
                 item->element, item->typeTag);
      break;
    // Any other result is reported as a problem with the value itself.
    default:
      npPostMsgf(kNPmsgErr, dataRef, "err 3234 - flag '-n' value '%.60s' does not fit type '%s' of %s", value,
                 item->typeTag, item->element);
      break;
  }
}

// Returns 0 as soon as the user leaves and 1 to go on. Keys come only through getKey, so the
// caller decides where they are read from.
int npCmdLineHelpPages(int argc, char** argv, NPgetKeyFn getKey) {
  if (argc < 2 || !argv || !argv[1]) return 1;
  int flag = npCmdLineClassify(argv[1]);
  if (flag == kNPflagVersion) {
    npPrintVersion();
    return 0;
  }
  // Any other first argument is left for the flag stage. Help or version further along the line
  // does not stop start-up either: in "kelp -f a.csv -v" the walk accepts -v and does nothing for
  // it.
  if (flag != kNPflagHelp) return 1;

  npPrintVersion();
  std::printf("\n");
  npPrintPage(kNPhelpPage1);
  std::printf("\n 'Esc' exits or 'space' continues... ");
  if (!npHelpContinue(getKey)) return 0;

  std::printf("\n\n");
  npPrintPage(kNPhelpPage2);
  std::printf("\n'Esc' exits or 'space' continues... ");
  if (!npHelpContinue(getKey)) return 0;

  std::printf("\n\n");
  npPrintPage(kNPhelpPage3);
  std::printf("\n'Esc' exits or 'space' continues... ");
  if (!npHelpContinue(getKey)) return 0;

  std::printf("\n\n");
  npPrintPage(kNPhelpPage4);
  std::printf(" - END HELP -\n");
  std::printf("\n'Esc' exits or 'Enter' to Startup... ");
  std::fflush(stdout);
  // A terminal or pipe may deliver Enter as CR or as LF.
  for (;;) {
    // Unlike the prompts between pages, this one ignores other keys and keeps waiting. Only Enter
    // starts the program; Esc or the end of input closes it, and the test for a negative key keeps
    // a closed input from looping forever.
    int key = getKey();
    if (key < 0 || key == kNPkeyEsc) return 0;
    if (key == kNPkeyEnter || key == '\n') break;
  }
  std::printf("\n");
  std::fflush(stdout);
  return 1;
}

void npCmdLineHelp(int argc, char** argv) {
  if (!npCmdLineHelpPages(argc, argv, nposGetKey)) std::exit(0);
}

// Long flags must match in full, while the short ones below match by their first characters. A
// null argument is unknown rather than an error.
int npCmdLineClassify(const char* arg) {
  if (!arg) return kNPflagUnknown;
  if (std::strcmp(arg, "--import-map") == 0) return kNPflagImportMap;
  if (std::strcmp(arg, "--capture") == 0) return kNPflagCapture;
  if (std::strcmp(arg, "--frames") == 0) return kNPflagFrames;
  if (std::strcmp(arg, "--layout") == 0) return kNPflagLayout;
  if (std::strcmp(arg, "--render") == 0) return kNPflagRender;
  if (std::strcmp(arg, "--size") == 0) return kNPflagSize;
  if (std::strcmp(arg, "--hud") == 0) return kNPflagHud;
  // Only the start counts, so "-name" is also -n. Text joined to the flag is not taken as its
  // parameter: "-fnodes.csv" is classed as -f, but the file is looked for in the next argument.
  if (npPrefix(arg, "-n")) return kNPflagMapItem;
  if (npPrefix(arg, "-c")) return kNPflagC;
  if (npPrefix(arg, "-f")) return kNPflagFile;
  if (npPrefix(arg, "-u")) return kNPflagURL;
  if (npPrefix(arg, "-p")) return kNPflagPorts;
  if (npPrefix(arg, "-o")) return kNPflagOSC;
  // -? opens the help pages too, so the flag stage must not call it unknown.
  if (npPrefix(arg, "?") || npPrefix(arg, "/?") || npPrefix(arg, "-?") ||
      npPrefix(arg, "help"))
    return kNPflagHelp;
  if (npPrefix(arg, "-v")) return kNPflagVersion;
  // The long forms every Unix user tries first.
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return kNPflagHelp;
  // Needs its own test, because the second character of "--version" is a dash and the "-v" prefix
  // does not match it.
  if (std::strcmp(arg, "--version") == 0) return kNPflagVersion;
  return kNPflagUnknown;
}

void npCmdLineCapture(const char* target, int frames, NPdata* dataRef) {
  // A script waits for the program to end: with a frame count it must end
  // also when the capture cannot start or its flags are wrong.
  bool counted = frames != 0;
  bool ok = false;
  const NPcmdLine& line = dataRef->io.cmdLine;
  // Asks the stored command line, not a parameter, whether a picture was requested. This case
  // returns before the quit below, even with a frame count, so the render can still go ahead; the
  // mistake is counted all the same.
  if (npRenderRequested(line.argc, line.argv)) {
    // One picture and no frame loop: nothing to capture.
    npFlagError(npMsgFormat(kNPerr3239CaptureAndRender));
    return;
  }
  // A null target means --capture was absent or had no folder. A negative count was already
  // reported by the walk, so it gets no second message here and simply leaves ok false.
  if (!target)
    npFlagError(npMsgFormat(kNPerr3239FramesAlone));
  else if (frames >= 0)
    ok = npCaptureStart(target, frames, counted, dataRef);
  // "--frames abc" arrives as -1, which is not 0 and so counts as counted: nothing starts and the
  // program ends with status 1. With a count of 0 a failed start leaves the program running. The
  // status is set before the quit is requested.
  if (!ok && counted) {
    npWindowSetExitStatus(1);
    npWindowQuit(dataRef);
  }
}

// For "kelp -f a.csv b.csv -o 0" and index 1 the loop counts arguments 2 and 3 and stops at "-o",
// giving 2. A null entry also ends the count, so the parameters counted are never null.
int npCmdLineParamCount(int argc, char** argv, int index) {
  int count = 0;
  for (int i = index + 1; i < argc && argv[i] && !npIsFlagArg(argv[i]); i++) count++;
  return count;
}

int npLoadFileArg(const char* path, NPdata* dataRef) {
  // "Loading: " takes 9 characters and the terminator one, so the extra 16 leave room for a path
  // of the full kNPmaxPath characters.
  char msg[kNPmaxPath + 16];
  std::snprintf(msg, sizeof(msg), "Loading: %.*s", kNPmaxPath, path ? path : "");
  // Marking and npLoadingDone form a pair. There is no early return between them, so the mark is
  // also ended when the load fails.
  npMarkLoading(dataRef);
  npPostMsg(msg, kNPmsgStatus, dataRef);
  int result = npLoadAnyFile(path, dataRef);
  npLoadingDone(dataRef);
  return result;
}

// Each case must move i past the parameters it took, and the loop then steps to the next argument.
// For "-p 9000 8000 -v" with i at 1, the case adds 2 and the loop 1, which lands on "-v".
// Parameters left behind are walked as arguments of their own.
void npCmdLineFlags(int argc, char** argv, NPdata* dataRef) {
  NPdata* data = dataRef;
  gNPflagErrors = 0;
  gNPcmdLineFailures = 0;
  if (!argv) return;
  // The message error count covers more than this walk, so its value is kept here and subtracted
  // at the end.
  long long errorsBefore = npMsgErrorCount();

  // The import map holds for every file of the line, wherever it stands.
  for (int i = 1; i + 1 < argc; i++)
    if (argv[i] && argv[i + 1] && npCmdLineClassify(argv[i]) == kNPflagImportMap)
      npImportSetColumnMap(argv[i + 1], dataRef);

  // A capture starts once the whole line is done, so that it shows the scene
  // the files make, wherever it stands on the line.
  const char* capture = nullptr;
  int captureFrames = 0;
  // Kept apart from the target and the count, because a faulty --capture or --frames must still
  // reach npCmdLineCapture, which decides whether the program ends.
  bool captureAsked = false;
  // So is a layout: it lays out what every file of the line brought.
  int layout = -1;

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (!arg) continue;
    int flag = npCmdLineClassify(arg);
    std::printf(" c: %d  argv[%d]: %s\n  type %d\n", argc, i, arg, flag);
    int params = npCmdLineParamCount(argc, argv, i);

    switch (flag) {
      case kNPflagMapItem:
        // The five parameters go to the map-item setter once the map exists;
        // all of the flag's parameters are consumed either way.
        if (params < 5)
          npFlagError(npMsgFormat(kNPerr3231FlagN));
        else
          npCmdLineMapItem(argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4], argv[i + 5], dataRef);
        // Skipping all of them, even when there are too few or too many, keeps stray values from
        // being reported one by one as unknown flags.
        i += params;
        break;
      case kNPflagC:
        if (params < 2) {
          npFlagError(npMsgFormat(kNPerr3231FlagC));
          std::fflush(stdout);
          std::exit(0);
        }
        i += 2;
        break;
      case kNPflagFile:
        // With no parameter there is nothing to skip, so the break leaves i on the flag itself.
        if (params < 1) {
          npFlagError(npMsgFormat(kNPerr3238FlagF));
          break;
        }
        // "-f nodes.csv edges.csv" opens each in turn.
        for (int k = 0; k < params; k++) npLoadFileArg(argv[++i], dataRef);
        break;
      case kNPflagImportMap:
        // The map was already set by the loop before the walk; here a missing parameter is
        // reported and the present one is stepped over.
        if (params < 1) npFlagError(npMsgFormat(kNPerr3238FlagImportMap));
        i += params < 1 ? 0 : 1;
        break;
      case kNPflagURL:
        if (params < 1) {
          npFlagError(npMsgFormat(kNPerr3238FlagU));
          break;
        }
        i++;
        // The address is copied through "%s", so percent signs in it stay as they are. One longer
        // than the array is cut to fit.
        std::snprintf(data->io.urlTemplate, sizeof(data->io.urlTemplate), "%s", argv[i]);
        break;
      case kNPflagPorts:
        if (params >= 2) npCmdLineOsc("-p", argv + i + 1, 0, dataRef);
        else npFlagError(npMsgFormat(kNPerr3231FlagP));
        // A lone port is stepped over along with its flag. Only two are ever taken: in "-p 9000
        // 8000 7000" the last number is walked next and reported as an unknown flag.
        i += params < 2 ? params : 2;
        break;
      case kNPflagOSC:
        // The 1 only says that addresses are included; npCmdLineOsc then reads all four
        // parameters.
        if (params >= 4) npCmdLineOsc("-o", argv + i + 1, 1, dataRef);
        else npFlagError(npMsgFormat(kNPerr3231FlagO));
        i += params < 4 ? params : 4;
        break;
      case kNPflagCapture:
        captureAsked = true;
        if (params < 1) {
          npFlagError(npMsgFormat(kNPerr3238FlagCapture));
          break;
        }
        capture = argv[++i];
        break;
      case kNPflagFrames:
        captureAsked = true;
        // atoi gives 0 for text without a leading number, so "abc" and "0" are both refused, while
        // "12abc" counts as 12. "-5" is a value by npIsFlagArg, gets here and is refused too.
        captureFrames = params < 1 ? 0 : std::atoi(argv[i + 1]);
        if (captureFrames <= 0) {
          npFlagError(npMsgFormat(kNPerr3238FlagFrames));
          // A bad count must not stay 0, since 0 tells npCmdLineCapture to record until stopped.
          captureFrames = -1;
        }
        i += params < 1 ? 0 : 1;
        break;
      case kNPflagLayout:
        // The last --layout on the line decides: an unknown name gives a negative kind, which also
        // cancels a valid one given earlier.
        layout = params < 1 ? -1 : npLayoutKindByName(argv[i + 1]);
        if (layout < 0) npFlagError(npMsgFormat(kNPerr3238FlagLayout));
        i += params < 1 ? 0 : 1;
        break;
      case kNPflagRender:
      case kNPflagSize:
        // The headless render reads these before start-up goes on.
        i += params < 1 ? 0 : 1;
        break;
      case kNPflagHelp:
      case kNPflagVersion:
      case kNPflagHud:
        break;
      default:
        npFlagError(npMsgFormat(kNPerr1010ConsoleFlag), arg);
        break;
    }
  }
  // Without a window the picture is drawn next: the layout must be done.
  if (layout >= 0) {
    if (npRenderRequested(argc, argv))
      npLayoutRunNow(layout, 0, true, dataRef);
    else
      npLayoutStart(layout, 0, true, dataRef);
  }
  if (captureAsked) npCmdLineCapture(capture, captureFrames, dataRef);
  // Computed after the layout and capture steps so that their mistakes count too. With two flag
  // mistakes and an error count that went from 3 to 4, the total is 2 + 1 = 3. Errors posted after
  // this point are not included.
  gNPcmdLineFailures = gNPflagErrors + static_cast<int>(npMsgErrorCount() - errorsBefore);
  std::fflush(stdout);
}

int npCmdLineFailures() { return gNPcmdLineFailures; }
