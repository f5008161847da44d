// Map-type codes: the kinds of map and table the system knows, shared by
// the parameter map, the table loaders and the database tables.
#pragma once

enum NPmapKind {
  kNPmapNull = 0,
  kNPmapGlobals = 35,
  kNPmapNode = 36,
  kNPmapTag = 37,
  kNPmapChMap = 38,
  kNPmapTrack = 39,
  kNPmapGL = 40,
  kNPmapModels = 41,
  kNPmapTextures = 42,
  kNPmapCSV = 43,
  kNPmapJSON = 44,
  kNPmapXML = 45,
  kNPmapKML = 46,
  kNPmapOSC = 47,
  kNPmapSNMP = 48,
  kNPmapCount = 52
};
