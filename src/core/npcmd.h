// The control command codes: keys, mouse, console and OSC items name the same
// commands. Codes 1..22 are application actions, 4242..4348 scene and view
// actions (4350..4352 are the OSC map's reserved items), 4353 and 4354 view
// switches that are not saved and framing, 4360..4362 the search
// by tag text and deleting the selection. Layers below input/ run them
// through npRunCommand.
#pragma once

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
  kNPcmdSubsample = 4348,

  // View switches that are not saved.
  kNPcmdKeyHelp = 4353,  // the key and tool overlay on or off
  // The whole scene, or with Shift the selection, into view.
  kNPcmdFrame = 4354,
  kNPcmdLabels = 4357,  // which pins show labels: none, near, all
  kNPcmdFindNext = 4360,      // the next match of the last search (shift: the previous)
  kNPcmdFindPrevious = 4361,
  kNPcmdDeleteSelected = 4362,  // every selected node with its branch
  kNPcmdLayoutStop = 4363,      // the running graph layout keeps where it is
  kNPcmdLegend = 4365           // the legend on or off
};

// A short name of what a command does, for the key help; "" for a code
// without one.
const char* npCmdName(int command);
