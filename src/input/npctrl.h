// Control commands: the one entry point that keys, mouse, console and OSC use.
// Codes 1..22 are application actions, 4242..4348 scene and view actions.
#pragma once

struct NPdata;

struct NPnode;

enum NPcmd {
  // Application commands.
  kNPcmdOpenDialog = 1,
  kNPcmdFileOpen = 2,
  kNPcmdDialog7 = 3,
  kNPcmdSaveStamped = 4,
  kNPcmdDialog4 = 5,
  kNPcmdChannelFiles = 6,
  kNPcmdDialog6 = 7,
  kNPcmdScreenshot = 8,
  kNPcmdSet1 = 9,
  kNPcmdSet2 = 10,
  kNPcmdSet3 = 11,
  kNPcmdSelectHint = 12,
  kNPcmdFileViz = 13,
  kNPcmdGitViz = 14,
  kNPcmdWebViz = 15,
  kNPcmdOpenLink = 16,
  kNPcmdExit = 17,  // leaves the frame loop; the application then shuts down
  kNPcmdCapture = 18,  // frame capture on or off
  kNPcmdConsole = 20,
  kNPcmdDatabase = 21,
  kNPcmdDatabaseUpdate = 22,

  // View, selection and node commands.
  kNPcmdHUDLevel = 4242,
  kNPcmdTagMode = 4243,
  kNPcmdNew = 4244,
  kNPcmdDelete = 4245,
  kNPcmdNext = 4246,
  kNPcmdNextOff = 4247,
  kNPcmdPrevious = 4248,
  kNPcmdPreviousOff = 4249,
  kNPcmdChild = 4250,
  kNPcmdChildOff = 4251,
  kNPcmdParent = 4252,
  kNPcmdParentOff = 4253,
  kNPcmdCameraMode = 4254,
  kNPcmdGridMode = 4255,
  kNPcmdPinMode = 4257,
  kNPcmdSelectOn = 4259,
  kNPcmdSelectOff = 4260,
  kNPcmdSelectToggle = 4261,
  kNPcmdSelectAll = 4262,
  kNPcmdSelectNone = 4263,
  kNPcmdTestGrid = 4270,
  kNPcmdAxes = 4277,

  kNPcmdMoveXPlus = 4278,
  kNPcmdMoveXPlusOff = 4279,
  kNPcmdMoveXMinus = 4280,
  kNPcmdMoveXMinusOff = 4281,
  kNPcmdMoveYPlus = 4282,
  kNPcmdMoveYPlusOff = 4283,
  kNPcmdMoveYMinus = 4284,
  kNPcmdMoveYMinusOff = 4285,
  kNPcmdMoveZPlus = 4286,
  kNPcmdMoveZPlusOff = 4287,
  kNPcmdMoveZMinus = 4288,
  kNPcmdMoveZMinusOff = 4289,
  kNPcmdTurnYMinus = 4290,
  kNPcmdTurnYMinusOff = 4291,
  kNPcmdTurnYPlus = 4292,
  kNPcmdTurnYPlusOff = 4293,
  kNPcmdTurnXPlus = 4294,
  kNPcmdTurnXPlusOff = 4295,
  kNPcmdTurnXMinus = 4296,
  kNPcmdTurnXMinusOff = 4297,
  kNPcmdTurnZMinus = 4298,
  kNPcmdTurnZMinusOff = 4299,
  kNPcmdTurnZPlus = 4300,
  kNPcmdTurnZPlusOff = 4301,
  kNPcmdScaleRate = 4302,
  kNPcmdScaleStop = 4303,

  kNPcmdReserved = 4304,
  kNPcmdBackground = 4305,
  kNPcmdChannelPrevious = 4307,
  kNPcmdChannelNext = 4308,
  kNPcmdPause = 4309,
  kNPcmdNormalize = 4310,
  kNPcmdShadeMode = 4311,
  kNPcmdAlphaMode = 4312,
  kNPcmdColorNext = 4313,
  kNPcmdColorPrevious = 4314,
  kNPcmdAlphaUp = 4318,
  kNPcmdAlphaDown = 4319,
  kNPcmdTextureNext = 4324,
  kNPcmdTexturePrevious = 4325,
  kNPcmdFreeze = 4326,
  kNPcmdHide = 4327,
  kNPcmdClearLimits = 4328,
  kNPcmdLineWidth = 4331,
  kNPcmdPointSize = 4332,
  kNPcmdSegments = 4333,
  kNPcmdShader = 4334,
  kNPcmdGeometryNext = 4335,
  kNPcmdGeometryPrevious = 4336,
  kNPcmdTopoNext = 4337,
  kNPcmdTopoPrevious = 4338,
  kNPcmdSetLow = 4340,
  kNPcmdSetLowOff = 4341,
  kNPcmdSetHigh = 4342,
  kNPcmdSetHighOff = 4343,
  kNPcmdFullscreen = 4344,
  kNPcmdRatio = 4345,
  kNPcmdToolNext = 4346,
  kNPcmdToolPrevious = 4347,
  kNPcmdSubsample = 4348
};

// Test scene of command 4270: 32 x 32 x 24 roots with eight pins below each.
constexpr int kNPtestGridX = 32;
constexpr int kNPtestGridY = 32;
constexpr int kNPtestGridZ = 24;

// Runs one command to completion. Shift and alt come from the key state.
int npCtrlCommand(int command, NPdata* dataRef);

// The handler groups behind npCtrlCommand. Node commands act on `node`;
// the dispatcher passes the current node or each node of the selection.
// Application and global codes go to the hooks that app/ installs.
void npCtrlSelect(int command, NPnode* node, NPdata* dataRef);
void npCtrlNode(int command, NPnode* node, NPdata* dataRef);
void npCtrlMotion(int command, NPnode* node, NPdata* dataRef);
void npCtrlTestScene(int command, NPdata* dataRef);
// Applies a node command to the selection in every user tree, children first.
void npCtrlApplySelected(int command, NPdata* dataRef);
