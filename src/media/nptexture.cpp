// Textures.
//
// Sections: internal helpers · paths · list lookups · image decoding and
// upload · loading into the list · folder scans · table rows and pending
// loads · id translation · the textures table writer.
#include "media/nptexture.h"

#include <FreeImage.h>
#include <unistd.h>
#include <GL/gl.h>
#include <SOIL/SOIL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npmsgcodes.h"
#include "media/npmedia.h"
#include "media/npmediaint.h"
#include "platform/npos.h"

#ifndef GL_BGR
// Headers that stop at OpenGL 1.1 lack this constant and the next. The FreeImage upload needs both
// to name the byte order of its rows.
#define GL_BGR 0x80E0
#endif
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

//------------------------------------------------------------------------------
// Internal helpers

namespace {

// An entry waits for its load: the frame's mailbox drain loads it. One job
// stands for every entry waiting meanwhile.
void npTexMarkPending(NPmedia& m) {
  // The flag is tested before it is set, so several entries marked in one frame post one job.
  // npLoadPendingTextures clears the flag as it starts, and the next mark after that posts a new
  // job.
  if (!m.texPending) npMailboxPost(npLoadPendingTextures);
  m.texPending = true;
}

// Compared with what npGetFileType returns: npLoadTexture sends this kind to SOIL and every other
// kind to FreeImage.
constexpr int kNPformatDDS = 67;
constexpr int kNPformatJPEG = 76;
// SOIL decodes from the top row down, while FreeImage keeps the bottom row first as GL expects.
// The flip makes both loaders deliver pictures the same way up.
constexpr unsigned kNPsoilFlags = SOIL_FLAG_MIPMAPS | SOIL_FLAG_INVERT_Y;  // 18

// Compares whole entries byte for byte, and callers pass entry 0 as the blank. Entry 0 must
// therefore stay zeroed. One nonzero byte anywhere makes an entry count as taken, even a byte
// behind a string's terminator.
bool npEntryFree(const NPtexMap& e, const NPtexMap& blank) { return std::memcmp(&e, &blank, sizeof e) == 0; }

// texHigh is one past the highest index in use, and the list scans stop there. Using entry 7
// raises it to at least 8. An entry filled without this call can lie beyond the scans and not be
// found.
void npNoteUsed(NPmedia& m, const NPtexMap* e) {
  int index = static_cast<int>(e - m.texMap);
  if (index + 1 > m.texHigh) m.texHigh = index + 1;
}

// FreeImage reports decoder trouble here; the load then fails on its own.
void npFreeImageMessage(FREE_IMAGE_FORMAT, const char* text) {
  std::printf("FreeImage: %.200s\n", text ? text : "");
}

// The static flag lasts for the process, so the handler is installed before the first decode and
// later loads pass straight through.
void npFreeImageOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  FreeImage_SetOutputMessage(npFreeImageMessage);
}

// Asks GL once and keeps the answer in maxTextureSize, where 0 or less means not asked yet. The
// query needs a current GL context; when it yields nothing usable, 2048 is assumed.
int npMaxTextureSize(NPdata* data) {
  int max = data->io.media.maxTextureSize;
  if (max <= 0) {
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    max = value > 0 ? value : 2048;
    data->io.media.maxTextureSize = max;
  }
  return max;
}

// Both sides must lie within 1 to the GL limit, the limit included. A refusal posts the message
// here, so callers just return.
bool npImageSizeOk(int width, int height, const char* path, NPdata* data) {
  int max = npMaxTextureSize(data);
  if (width > 0 && height > 0 && width <= max && height <= max) return true;
  npPostMsgf(kNPmsgErr, data, "err 4302 - image size %dx%d outside 1 to %d: %.160s", width, height, max, path);
  return false;
}

// DDS: the header's size and enough bytes for the top level, checked before
// SOIL decodes anything.
bool npDDSHeaderOk(const char* path, NPdata* data) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char h[128];
  // The header is read first and the length taken by seeking to the end, so one open serves both
  // checks.
  size_t n = std::fread(h, 1, sizeof h, f);
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  // Header fields are little-endian. Putting them together byte by byte gives the same value on
  // any host and needs no aligned access.
  auto u32 = [&](int at) {
    return static_cast<uint32_t>(h[at]) | static_cast<uint32_t>(h[at + 1]) << 8 |
           static_cast<uint32_t>(h[at + 2]) << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
  };
  // The length test comes first, so a file shorter than 128 bytes is refused before unread parts
  // of h are looked at.
  if (n < sizeof h || std::memcmp(h, "DDS ", 4) != 0 || u32(4) != 124) {
    npPostItem<kNPerr4303NotDDS>(data, path);
    return false;
  }
  uint32_t height = u32(12), width = u32(16);
  // The 65536 bound keeps the casts to int in range. It also holds width times height to 2^32, so
  // that the product with a 32-bit depth below still fits 64 bits.
  if (width > 65536 || height > 65536 || !npImageSizeOk(static_cast<int>(width), static_cast<int>(height), path, data))
    return false;
  uint32_t pfFlags = u32(80), bits = u32(88);
  unsigned long long need;
  if (pfFlags & 0x4) {  // compressed: 4 x 4 blocks of 8 (DXT1) or 16 bytes
    bool dxt1 = std::memcmp(h + 84, "DXT1", 4) == 0;
    // Sides round up to whole blocks. A 5 x 5 DXT1 image takes 2 x 2 blocks of 8 bytes, 32 in all,
    // so the file must hold at least 160 bytes with its header.
    need = ((width + 3ull) / 4) * ((height + 3ull) / 4) * (dxt1 ? 8 : 16);
  } else {
    // A depth of 0 is counted as 32 bits. At 24 bits, 100 x 50 pixels need 15000 bytes, so the
    // file must have at least 15128.
    need = static_cast<unsigned long long>(width) * height * (bits ? bits : 32) / 8;
  }
  // The negative case is a failed ftell. It is tested before the cast, which would turn it into a
  // huge length that passes.
  if (size < 0 || static_cast<unsigned long long>(size) < 128 + need) {
    npPostItem<kNPerr4303ShortDDS>(data, path);
    return false;
  }
  return true;
}

}  // namespace

//------------------------------------------------------------------------------
// Helpers shared with the models

// Splits an absolute path into folder (with its last "/") and name.
bool npSplitPath(const char* path, char* folder, char* name) {
  // "/a/b.png" gives "/a/" and "b.png"; a path without a slash gives an empty folder. Because the
  // slash stays with the folder, joining the two again is plain concatenation, which the loaders
  // here rely on.
  const char* slash = std::strrchr(path, '/');
  size_t folderLength = slash ? static_cast<size_t>(slash - path + 1) : 0;
  size_t nameLength = std::strlen(path) - folderLength;
  // Both output buffers must hold kNPtexNameMax characters. A part that would not fit with its
  // terminator fails the whole split before anything is written.
  if (folderLength >= kNPtexNameMax || nameLength >= kNPtexNameMax) return false;
  std::memcpy(folder, path, folderLength);
  folder[folderLength] = '\0';
  std::memcpy(name, path + folderLength, nameLength + 1);
  return true;
}


// All or nothing: a text of 10 characters needs a size of 11 for the terminator. When it does not
// fit, the buffer is left untouched and 0 returned; otherwise the length without the terminator.
int npMediaRender(char* buffer, int size, const std::string& text) {
  if (!buffer || size <= 0 || text.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, text.data(), text.size() + 1);
  return static_cast<int>(text.size());
}

// Returns the number of bytes in the text, or 0 after posting why the write failed. The new file
// takes its place at the commit, so a failure before that is reported separately from one at the
// commit.
long long npMediaWriteFile(const char* path, const std::string& text, NPdata* dataRef) {
  NPosSafeFile file;
  if (!nposSafeWriteBegin(&file, path)) {
    npPostItem<kNPerr4308Write>(dataRef, path, std::strerror(file.err));
    return 0;
  }
  nposSafeWrite(&file, text.data(), text.size());
  if (!nposSafeWriteCommit(&file)) {
    npPostItem<kNPerr4308WriteKept>(dataRef, path, std::strerror(file.err));
    return 0;
  }
  return static_cast<long long>(text.size());
}

//------------------------------------------------------------------------------
// Paths

bool npIsRelativePath(const char* path) { return !path || path[0] != '/'; }

// Returns a heap string the caller must free, or null when memory runs out or the result does not
// fit a list entry. A null path counts as empty and gives the base folder itself.
char* npAbsolutePath(const char* path, NPdata* dataRef) {
  NPdata* data = dataRef;
  auto* out = static_cast<char*>(std::calloc(kNPtexNameMax, 1));
  if (!out) return nullptr;
  // The user's own files live below the data folder, bundled ones below the
  // program's: a relative path names the first that has it.
  const char* base = data->io.appPath;
  char mine[kNPmaxPath];
  if (data->io.dataPath[0] && nposJoinPath(mine, sizeof mine, data->io.dataPath, path ? path : "") &&
      access(mine, F_OK) == 0)
    base = data->io.dataPath;
  // Base and path are joined with no separator added, so the base folder has to end in "/". The
  // check after it refuses a result that snprintf had to cut.
  int n = std::snprintf(out, kNPtexNameMax, "%s%s", base, path ? path : "");
  if (n < 0 || n >= kNPtexNameMax) {
    npPostItem<kNPerr4304TexturePath>(dataRef, kNPtexNameMax - 1, path ? path : "");
    std::free(out);
    return nullptr;
  }
  return out;
}

// Strips the data folder or the program folder from the front: with a program folder of
// "/opt/app/", "/opt/app/img/" becomes "img/". A folder below neither is returned whole. The
// caller frees the result, which is an empty string for a null folder.
char* npRelativePath(const char* folder, NPdata* dataRef) {
  NPdata* data = dataRef;
  auto* out = static_cast<char*>(std::calloc(kNPtexNameMax, 1));
  if (!out || !folder) return out;
  const char* app = data->io.appPath;
  const char* mine = data->io.dataPath;
  if (mine[0] && std::strncmp(folder, mine, std::strlen(mine)) == 0) app = mine;
  size_t appLength = std::strlen(app);
  // File names keep their case: the file system tells them apart.
  const char* rest = folder;
  if (appLength > 0 && std::strncmp(folder, app, appLength) == 0) rest = folder + appLength;
  std::snprintf(out, kNPtexNameMax, "%s", rest);
  return out;
}

//------------------------------------------------------------------------------
// List lookups

NPtexMap* npTexlistSearchFile(const char* name, const char* folder, NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  if (!name || !folder) return nullptr;
  // Both name and folder must match exactly. npLoadTexture uses this to decide whether a file
  // already has its entry.
  for (int i = 0; i < m.texHigh; i++) {
    NPtexMap& e = m.texMap[i];
    if (std::strcmp(e.name, name) == 0 && std::strcmp(e.folder, folder) == 0) return &e;
  }
  return nullptr;
}

// Looks for name and folder together first, then settles for the first entry with that name in any
// folder. A null folder skips straight to the second search, so a caller that needs the exact file
// must compare the folder itself.
NPtexMap* npTexFind(const char* name, const char* folder, NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  if (!name || !name[0]) return nullptr;
  for (int i = 1; i < m.texHigh; i++) {
    NPtexMap& e = m.texMap[i];
    if (folder && std::strcmp(e.name, name) == 0 && std::strcmp(e.folder, folder) == 0) return &e;
  }
  for (int i = 1; i < m.texHigh; i++)
    if (std::strcmp(m.texMap[i].name, name) == 0) return &m.texMap[i];
  return nullptr;
}

// which selects the id compared: 1 for the external one kept in tables, 2 for the GL texture name.
// Any other value gives null.
NPtexMap* npTexFindById(int which, int id, NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  if (which != 1 && which != 2) return nullptr;
  for (int i = 0; i < m.texHigh; i++) {
    NPtexMap& e = m.texMap[i];
    if ((which == 1 ? e.extTexId : e.intTexId) == id) return &e;
  }
  return nullptr;
}

// Entry 0 is kept blank, which frees 0 to mean not found. Callers here rule out an extId of 0
// beforehand, because entries without an external id carry that value too.
int npTexIndexOfExtId(int extId, NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  for (int i = 1; i < m.texHigh; i++)
    if (m.texMap[i].extTexId == extId) return i;
  return 0;
}

// Searches the whole array, not just up to texHigh, since free entries lie beyond it as well.
// Nothing is reserved: the entry stays free until the caller writes to it, and the caller must
// then call npNoteUsed.
NPtexMap* npTexEmptyEntry(NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  for (int i = 1; i < kNPtexListMax; i++)
    if (npEntryFree(m.texMap[i], m.texMap[0])) return &m.texMap[i];
  return nullptr;
}

// Picks an id and claims an entry for it in one step, linking extMap and the entry both ways.
// Returns 0 with nothing claimed when either the ids or the entries have run out.
int npNewExtTexId(NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  // The lowest id no entry holds.
  bool held[kNPextMapMax + 1] = {};
  for (int i = 1; i < m.texHigh; i++) {
    int id = m.texMap[i].extTexId;
    if (id > 0 && id <= kNPextMapMax) held[id] = true;
  }
  // With 1, 2 and 4 held this stops at 3, so an id that was given up is used again before higher
  // ones.
  int id = 1;
  while (id <= kNPextMapMax && held[id]) id++;
  // Usable ids run from 1 to kNPextMapMax - 1, as extMap is indexed by them. Reaching the limit
  // means none is left.
  if (id >= kNPextMapMax) return 0;
  for (int i = 1; i < kNPtexListMax; i++) {
    NPtexMap& e = m.texMap[i];
    // Tests the fields that tie an entry to a file or an id. Unlike npEntryFree, it accepts an
    // entry whose other fields are not blank.
    if (e.name[0] || e.folder[0] || e.extTexId || e.intTexId || e.loaded) continue;
    std::printf("extMapMe assigning %d", id);
    std::printf("  New ext tex id : %d\n", id);
    m.extMap[id] = &e;
    e.extTexId = id;
    npNoteUsed(m, &e);
    return id;
  }
  return 0;
}

// An id of 0, or a null idInOut, asks for a new one, which is written back where there is a place
// for it. A known id has its entry renamed; an unknown positive id gets a free entry and is loaded
// before returning. Negative ids are refused.
NPtexMap* npTextureNewId(int* idInOut, const char* name, const char* folder, NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  int id = idInOut ? *idInOut : 0;
  if (id < 0) return nullptr;
  NPtexMap* e = nullptr;
  bool load = false;
  if (id == 0) {
    int ext = npNewExtTexId(dataRef);
    // Without an external id to give, the entry is still made if one is free, and *idInOut then
    // becomes 0.
    e = ext ? m.extMap[ext] : npTexEmptyEntry(dataRef);
    if (idInOut) *idInOut = ext;
  } else {
    int index = npTexIndexOfExtId(id, dataRef);
    if (index) {
      e = &m.texMap[index];
    } else if ((e = npTexEmptyEntry(dataRef)) != nullptr) {
      e->extTexId = id;
      std::printf("Using t->extTexId : %d\n", e->extTexId);
      // An id too large for the map is kept in the entry alone. npTexIndexOfExtId finds it,
      // npExtMapTexture does not.
      if (id < kNPextMapMax) m.extMap[id] = e;
      load = true;
    }
  }
  if (!e) {
    std::printf("could not get texmap\n");
    return nullptr;
  }
  // Must come before the load below. npLoadTexture looks the file up among the entries under
  // texHigh, and would otherwise take it for unlisted and add a second entry.
  npNoteUsed(m, e);
  std::snprintf(e->name, sizeof e->name, "%s", name ? name : "");
  std::snprintf(e->folder, sizeof e->folder, "%s", folder ? folder : "");
  npTexMarkPending(m);
  // The entry is loaded once it knows its file.
  if (load) npTexLoadEntry(e, dataRef);
  return e;
}

namespace {

// Loads path for this entry: the entry takes the name even when an earlier
// entry lists the same file.
int npLoadInto(NPtexMap* entry, char* path, NPdata* dataRef) {
  // Kind 0 lets npLoadTexture find out the type. On failure the entry keeps its former texture and
  // loaded mark.
  int texture = npLoadTexture(path, 0, dataRef);
  if (texture) {
    entry->intTexId = texture;
    entry->loaded = 1;
  }
  return texture;
}

}  // namespace

int npTexLoadEntry(NPtexMap* entry, NPdata* dataRef) {
  if (!entry) return 0;
  // Several entries may carry one external id. When an earlier one already has its texture, this
  // entry shares that GL name instead of decoding the file again. An entry without an external id
  // stands for itself.
  NPtexMap* first = entry->extTexId ? npTexFindById(1, entry->extTexId, dataRef) : entry;
  if (first && first != entry && first->intTexId) {
    entry->intTexId = first->intTexId;
    entry->loaded = 1;
    return entry->intTexId;
  }
  if (!entry->name[0]) return 0;
  char path[kNPmaxPath];
  std::snprintf(path, sizeof path, "%s%s", entry->folder, entry->name);
  npLoadInto(entry, path, dataRef);
  // After a failed load this is whatever the entry held before, which is 0 for an entry not loaded
  // yet.
  return entry->intTexId;
}

// Returns the listed entry when there is one, otherwise a new one. For a listed entry *idInOut is
// left as it was, so read the id from the entry. As npTexFind falls back to the name, the same
// name in another folder counts as listed.
NPtexMap* npAddTexMap(int* idInOut, const char* name, const char* folder, NPdata* dataRef) {
  char* absolute = nullptr;
  if (folder && npIsRelativePath(folder)) {
    absolute = npAbsolutePath(folder, dataRef);
    if (!absolute) return nullptr;
    folder = absolute;
  }
  NPtexMap* e = npTexFind(name, folder, dataRef);
  if (!e) e = npTextureNewId(idInOut, name, folder, dataRef);
  // Freed only here because folder may point into it; a new entry has its own copy by now.
  std::free(absolute);
  return e;
}

//------------------------------------------------------------------------------
// Image decoding and upload

int npLoadTextureFreeImage(const char* path, NPdata* dataRef) {
  NPdata* data = dataRef;
  npFreeImageOnce();
  // Goes by the file's signature, not its extension, so a misnamed image still gets the right
  // decoder.
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path, 0);
  if (fif == FIF_UNKNOWN) return 0;
  // The header alone first: an image larger than the GL can hold is refused
  // before any pixel is decoded.
  FIBITMAP* header = FreeImage_Load(fif, path, FIF_LOAD_NOPIXELS);
  if (!header) return 0;
  int width = static_cast<int>(FreeImage_GetWidth(header));
  int height = static_cast<int>(FreeImage_GetHeight(header));
  // Some FreeImage formats ignore the header-only flag and decode everything at once. The bitmap
  // is then used as it is, which saves a second load.
  bool hasPixels = FreeImage_HasPixels(header);
  if (!npImageSizeOk(width, height, path, data)) {
    FreeImage_Unload(header);
    return 0;
  }
  FIBITMAP* source = header;
  if (!hasPixels) {
    FreeImage_Unload(header);
    source = FreeImage_Load(fif, path, 0);
    if (!source || !FreeImage_HasPixels(source)) {
      if (source) FreeImage_Unload(source);
      return 0;
    }
  }
  FIBITMAP* image = source;
  unsigned bpp = FreeImage_GetBPP(source);
  bool plain = FreeImage_GetImageType(source) == FIT_BITMAP;
  // Just plain bitmaps of 24 or 32 bits match the two uploads below. Palette, grey and 16-bit
  // images go directly to 32 bits; floating-point and other sample types are first scaled down to
  // a standard bitmap.
  if (!plain || (bpp != 24 && bpp != 32)) {
    FIBITMAP* standard = plain ? source : FreeImage_ConvertToStandardType(source, TRUE);
    image = standard ? FreeImage_ConvertTo32Bits(standard) : nullptr;
    // For a plain bitmap standard is the source itself, which is released at the end; unloading it
    // here as well would free it twice.
    if (standard && standard != source) FreeImage_Unload(standard);
    if (!image) {
      FreeImage_Unload(source);
      return 0;
    }
  }
  // Read again because the bitmap being uploaded may be the converted one, whose depth decides the
  // format.
  width = static_cast<int>(FreeImage_GetWidth(image));
  height = static_cast<int>(FreeImage_GetHeight(image));
  bpp = FreeImage_GetBPP(image);
  BYTE* bits = FreeImage_GetBits(image);
  GLuint texture = 0;
  if (bits) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // FreeImage pads every row to four bytes.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // A 24-bit row 3 pixels wide holds 9 bytes but occupies 12. Reading with another alignment
    // would shear the picture. The caller's setting is put back after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (bpp == 24)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_BGR, GL_UNSIGNED_BYTE, bits);
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, bits);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // GL's default minifying filter uses mipmaps. Only level 0 is uploaded here, so under that
    // default the texture would be incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLenum err = glGetError();
    if (err != GL_NO_ERROR)
      npPostMsgf(kNPmsgErr, dataRef, "err 4494 - GL err: %d  image file: %.180s", static_cast<int>(err), path);
  }
  if (image != source) FreeImage_Unload(image);
  FreeImage_Unload(source);
  return static_cast<int>(texture);
}

//------------------------------------------------------------------------------
// Loading into the list

int npLoadTexture(char* path, int kind, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmedia& m = data->io.media;
  if (!path || !path[0]) return 0;
  std::printf("npLoadTexture filePath : %s\n", path);
  if (npIsRelativePath(path)) {
    char* absolute = npAbsolutePath(path, dataRef);
    if (!absolute) return 0;
    std::snprintf(path, kNPmaxPath, "%s", absolute);
    std::free(absolute);
    std::printf("absolute path is %s\n", path);
  }
  char folder[kNPtexNameMax], name[kNPtexNameMax];
  if (!npSplitPath(path, folder, name)) {
    npPostItem<kNPerr4304TexturePath>(dataRef, kNPtexNameMax - 1, path);
    return 0;
  }
  NPtexMap* found = npTexlistSearchFile(name, folder, dataRef);
  if (found && found->intTexId) std::printf("----235 found texture 235----\n");

  // A caller that knows the format passes it; 0 has it determined from the path.
  if (kind == 0) {
    int category = 0;
    kind = npGetFileType(&category, path, dataRef);
  }
  int texture = 0;
  if (kind == kNPformatDDS) {
    if (npDDSHeaderOk(path, data))
      texture = static_cast<int>(SOIL_load_OGL_texture(path, SOIL_LOAD_AUTO, SOIL_CREATE_NEW_ID, kNPsoilFlags));
  } else {
    texture = npLoadTextureFreeImage(path, dataRef);
  }
  if (texture == 0) {
    npPostMsgf(kNPmsgErr, dataRef, "err 4301 - failed to load image: %.200s", path);
    return 0;
  }

  // GL can hand out a number that an earlier, deleted texture had. A remembered bind of that
  // number would then stand for the wrong texture, so it is dropped.
  npTexBindForget(static_cast<unsigned>(texture), dataRef);
  data->io.textureCount++;
  NPtexMap* e = found;
  if (!e) {
    // Counts files new to the list, the same counter npTextureNew uses to choose its entry. A file
    // already listed keeps its entry and ids.
    m.texRowCount++;
    int ext = npNewExtTexId(dataRef);
    if (ext) {
      e = m.extMap[ext];
    } else {
      // Kept without an external id: drawn, but not written to textures tables.
      if (!m.extFullSaid) {
        std::printf("Max Texs Reached\n");
        npPostMsg("warn 4305 - external texture ids 1 to 99 are all taken; new textures get none and are not "
                  "saved with a set",
                  kNPmsgWarn, dataRef);
        m.extFullSaid = true;
      }
      // Such an entry has external id 0, and npTexturesText leaves those out. The flag above keeps
      // the warning to one time until npInitTextures runs again.
      e = npTexEmptyEntry(dataRef);
    }
    if (e) {
      std::printf(" ext %d || int %d\n", e->extTexId, texture);
      std::snprintf(e->name, sizeof e->name, "%s", name);
      std::snprintf(e->folder, sizeof e->folder, "%s", folder);
      npNoteUsed(m, e);
    } else {
      std::printf("could not get texmap\n");
    }
  }
  // With the list full there is no entry to record it in, yet the texture exists and its name is
  // still returned for the caller to use.
  if (e) {
    e->intTexId = texture;
    e->loaded = 1;
  }
  return texture;
}

//------------------------------------------------------------------------------
// Folder scans

namespace {

// The names of a folder walk in name order, so ids do not depend on the
// order the file system happens to list them in.
std::vector<std::string> npFolderNames(const char* folder, const char* pattern) {
  // An empty list means no matching file; a single empty string means the walk could not be
  // opened. Callers must tell the two apart or skip empty names.
  std::vector<std::string> names;
  NPosFindData* find = nposNewFindData();
  if (!find) return names;
  int more = nposFindFirstFile(find, folder, pattern);
  if (more < 0) names.push_back(std::string());  // the walk did not open
  for (; more > 0; more = nposFindNextFile(find))
    if (!nposFindIsDir(find)) names.push_back(nposFindName(find));
  nposFindClose(find);
  if (!names.empty() && names[0].empty()) return {std::string()};
  // The order is by byte value, so "map10.jpg" comes before "map2.jpg" and capitals before small
  // letters.
  std::sort(names.begin(), names.end());
  return names;
}

// Both folder scans use this to leave such files out of their general pass.
bool npIsMapJPEG(const std::string& name, NPdata* data) {
  int category = 0;
  return name.compare(0, 3, "map") == 0 && npGetFileType(&category, name.c_str(), data) == kNPformatJPEG;
}

bool npIsImage(const std::string& name, NPdata* data) {
  int category = 0;
  // The wanted answer is the category written through the first argument; the format returned is
  // of no interest here.
  npGetFileType(&category, name.c_str(), data);
  return category == kNPfileImage;
}

// Prints the first five names, then a dot per file up to the 99th and one per hundred after that,
// so a large folder does not flood the output. The folder must end in "/", and a path that would
// be cut is skipped.
void npLoadFolderImage(const char* folder, const std::string& name, int& count, NPdata* data) {
  count++;
  if (count <= 5) std::printf("%.70s\n", name.c_str());
  else if (count < 100 || count % 100 == 0) std::printf(".");
  char path[kNPmaxPath];
  if (std::snprintf(path, sizeof path, "%s%s", folder, name.c_str()) >= static_cast<int>(sizeof path)) return;
  npLoadTexture(path, 0, data);
}

void npPrintMaxSize(NPdata* data) {
  // Clearing the kept value makes npMaxTextureSize ask GL again, so a scan goes by the limit of
  // the context current now.
  data->io.media.maxTextureSize = 0;
  int max = npMaxTextureSize(data);
  std::printf("\nMax Texture Size: %dx%d\n", max, max);
}

void npPrintScanDone(NPdata* data) {
  // textureCount is a running total, so after the shared folder's scan it still includes what the
  // image folder loaded.
  if (data->io.textureCount) std::printf("\nDone Loading Textures\n\n");
  else std::printf("No Textures Found!!!\n\n");
}

}  // namespace

void npLoadImageFolder(NPdata* dataRef) {
  NPdata* data = dataRef;
  npPrintMaxSize(data);
  std::printf("Loading Textures...\n");
  const char* folder = data->io.imagePath;
  std::vector<std::string> maps = npFolderNames(folder, "map*.jpg");
  if (maps.size() == 1 && maps[0].empty()) return;  // the walk has said why
  // A folder without maps is passed over whole, as a walk that finds no
  // first entry would be; it exists, so that is no error.
  if (maps.empty()) return;
  int count = 0;
  // The maps go first and so take the lowest free ids, ahead of the folder's other images.
  for (const std::string& name : maps) npLoadFolderImage(folder, name, count, data);
  for (const std::string& name : npFolderNames(folder, "*.*")) {
    // The empty name also covers a walk that could not be opened this second time.
    if (name.empty() || npIsMapJPEG(name, data) || !npIsImage(name, data)) continue;
    npLoadFolderImage(folder, name, count, data);
  }
  npPrintScanDone(data);
}

void npLoadGlobalImages(NPdata* dataRef) {
  NPdata* data = dataRef;
  npPrintMaxSize(data);
  std::printf("App Path : %s\n", data->io.appPath);
  char folder[kNPmaxPath];
  if (!nposJoinPath(folder, sizeof folder, data->io.appPath, "usr/global/images/")) return;
  int count = 0;
  // The shared images are optional: most installs have none.
  if (nposIsDir(folder)) {
    for (const std::string& name : npFolderNames(folder, "*.*")) {
      if (name.empty() || npIsMapJPEG(name, data) || !npIsImage(name, data)) continue;
      npLoadFolderImage(folder, name, count, data);
    }
  }
  npPrintScanDone(data);
}

void npInitTextures(NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  std::memset(m.texMap, 0, sizeof m.texMap);
  m.texRowCount = 0;
  // Starts at 1 because entry 0 is the blank that free entries are compared with. This and the
  // zeroing above must precede the scans, which fill the list from entry 1 up.
  m.texHigh = 1;
  m.texPending = false;
  m.extFullSaid = false;
  npLoadImageFolder(dataRef);
  npLoadGlobalImages(dataRef);
}

//------------------------------------------------------------------------------
// Table rows and pending loads

// Backslashes of tables written elsewhere become "/"; doubled slashes one.
void npNormaliseFolder(char* folder) {
  // Works in place: the write position never gets ahead of the read position, so the text can
  // shrink but not grow. "img\\new\a" becomes "img/new/a".
  char* out = folder;
  for (const char* p = folder; *p; p++) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && out > folder && out[-1] == '/') continue;
    *out++ = c;
  }
  *out = '\0';
}

namespace {

// The folder of a path column: empty is the application folder, a relative
// one lies below it; empty when it does not fit an entry.
void npTableFolder(const char* path, char* folder, NPdata* data) {
  // The folder buffer must hold kNPmaxPath characters. A path of "img\new" becomes "img/new/" and
  // then gets the data or program folder in front, whichever npAbsolutePath chooses.
  if (!path[0]) {
    std::snprintf(folder, kNPmaxPath, "%s", data->io.appPath);
  } else {
    std::snprintf(folder, kNPmaxPath, "%s", path);
    npNormaliseFolder(folder);
    size_t n = std::strlen(folder);
    // n is at least 1 here: the path was not empty, and normalising always keeps its first
    // character.
    if (folder[n - 1] != '/' && n + 1 < kNPmaxPath) std::strcat(folder, "/");
    if (npIsRelativePath(folder)) {
      char* absolute = npAbsolutePath(folder, data);
      std::snprintf(folder, kNPmaxPath, "%s", absolute ? absolute : "");
      std::free(absolute);
    }
  }
  if (std::strlen(folder) >= kNPtexNameMax) {
    npPostItem<kNPerr4304TexturePath>(data, kNPtexNameMax - 1, folder);
    // The row still gets its entry and id, but npLoadPendingTextures passes over entries with an
    // empty folder.
    folder[0] = '\0';
  }
}

}  // namespace

void npTextureNew(const char* row, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmedia& m = data->io.media;
  if (!row) return;
  std::printf("99 npTextureNew\n");
  const char* p = row;
  // Columns are read in the order npTexturesText writes them: id, type, name, path. Each call
  // moves p past its field, so the order of these calls matters.
  int id = npCSVtoInt(&p);
  int type = npCSVtoInt(&p);
  char name[kNPtexFieldMax + 1], path[kNPtexFieldMax + 1];
  npCSVstrncpy(name, &p, kNPtexFieldMax);
  npCSVstrncpy(path, &p, kNPtexFieldMax);
  if (id < 1 || id >= kNPextMapMax) {
    npPostMsgf(kNPmsgErr, dataRef, "err 4306 - texture id %d outside 1 to %d, row skipped: %.100s", id,
               kNPextMapMax - 1, name);
    std::printf("99 npTextureNew CLOSE\n");
    return;
  }
  m.texRowCount++;
  std::printf("texmap count : %d\n", m.texRowCount);
  char folder[kNPmaxPath];
  npTableFolder(path, folder, data);
  // A file the list already holds keeps its entry and takes the row's id;
  // otherwise the row's entry is the one at the row count, or the first
  // free one when that is already someone's.
  NPtexMap* e = folder[0] ? npTexlistSearchFile(name, folder, dataRef) : nullptr;
  // The first row of an empty list goes to entry 1, since the count was raised beforehand. The
  // range test stands before the lookup so that a count past the end does not index the array.
  if (!e)
    e = m.texRowCount < kNPtexListMax && npEntryFree(m.texMap[m.texRowCount], m.texMap[0])
            ? &m.texMap[m.texRowCount]
            : npTexEmptyEntry(dataRef);
  if (!e) {
    npPostMsgf(kNPmsgErr, dataRef, "err 4307 - texture list full, row with id %d skipped", id);
    std::printf("99 npTextureNew CLOSE\n");
    return;
  }
  // The last binding of an id wins; an earlier holder gives the id up, so
  // the list and the map keep agreeing. A holder that another id still
  // names (a file listed twice) takes that id, or the nodes showing it
  // would be saved without their texture and the file left out of the table.
  m.extMap[id] = e;
  // Example: file A is listed under 3, then under 5, so its entry says 5 and both map slots name
  // it. A later row gives 5 to file B. A loses 5, is found at extMap[3] and goes back to 3.
  for (int i = 1; i < m.texHigh; i++) {
    NPtexMap& held = m.texMap[i];
    if (held.extTexId != id || &held == e) continue;
    // Zeroed first because the inner loop runs only while no id is set; if no other slot names
    // this entry, 0 stays.
    held.extTexId = 0;
    for (int other = 1; other < kNPextMapMax && !held.extTexId; other++)
      if (m.extMap[other] == &held) held.extTexId = other;
  }
  e->extTexId = id;
  npNoteUsed(m, e);
  std::printf("2222222222222222222222 New Ext Id is %d\n", id);
  e->type = type;
  std::snprintf(e->name, sizeof e->name, "%s", name);
  if (!std::strchr(name, '.')) std::printf("texture file has no extension, cannot load\n");
  std::snprintf(e->folder, sizeof e->folder, "%s", folder);
  // The row is just recorded here. One posted job loads the images of however many rows come in
  // before the mailbox is drained.
  npTexMarkPending(m);
  std::printf("99 npTextureNew CLOSE\n");
}

// A file not where the table says: the application folders, in order.
bool npFindAppFolder(const char* name, char* folder, NPdata* dataRef) {
  NPdata* data = dataRef;
  // The order decides which copy wins when several folders have a file of this name. Unset folders
  // are skipped, as are ones too long for an entry.
  const char* folders[] = {data->io.appPath, data->io.modelPath, data->io.csvPath, data->io.imagePath};
  if (!name[0]) return false;
  for (const char* f : folders) {
    if (!f[0] || !nposFileExistsInDir(f, name)) continue;
    if (std::strlen(f) >= kNPtexNameMax) continue;
    std::snprintf(folder, kNPtexNameMax, "%s", f);
    return true;
  }
  return false;
}


void npLoadPendingTextures(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmedia& m = data->io.media;
  if (!m.texPending) return;
  // Cleared before the loop, so that a retry marked inside it posts a fresh job instead of being
  // taken for one already waiting.
  m.texPending = false;
  for (int i = 1; i < m.texHigh; i++) {
    NPtexMap& e = m.texMap[i];
    if (e.intTexId || e.loaded || !e.name[0] || !e.folder[0]) continue;
    char path[kNPmaxPath];
    std::snprintf(path, sizeof path, "%s%s", e.folder, e.name);
    if (npLoadInto(&e, path, dataRef) > 0) continue;
    e.loaded = 0;
    char found[kNPtexNameMax];
    // A file missing from "/x/" but present in the program folder is moved there and tried once
    // more. If that fails too, the search returns the same folder, the comparison fails and the
    // folder is emptied, which ends the retries.
    if (npFindAppFolder(e.name, found, data) && std::strcmp(found, e.folder) != 0) {
      std::snprintf(e.folder, sizeof e.folder, "%s", found);
      npTexMarkPending(m);  // the next frame tries there
    } else {
      e.folder[0] = '\0';
    }
  }
}

// Loads at once what the id map names, without waiting for the mailbox. A failure leaves the
// entry's folder alone, so the pending load can still try it and search the other folders.
void npLoadExtMapTextures(NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  for (int id = 1; id < kNPextMapMax; id++) {
    NPtexMap* e = m.extMap[id];
    if (!e || e->intTexId || e->loaded || !e->folder[0] || !e->name[0]) continue;
    char path[kNPmaxPath];
    std::snprintf(path, sizeof path, "%s%s", e->folder, e->name);
    npLoadInto(e, path, dataRef);
  }
}

//------------------------------------------------------------------------------
// Id translation

void npTexBindForget(unsigned name, NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  // Name 0 stands for everything: the whole bind memory is reset.
  if (name == 0) {
    m.bindReady = 0;
    m.bindGen = 0;
    std::memset(m.bindRepeat, 0, sizeof m.bindRepeat);
    return;
  }
  unsigned& slot = m.bindRepeat[name % kNPbindRepeatSlots];
  // Different names can share a slot by having the same remainder, so it is cleared only if it
  // holds this one.
  if (slot == name) slot = 0;
}

int npExtToIntTexId(int extId, NPdata* dataRef) {
  if (extId == 0) {
    std::printf("no ext tex\n");
    return 0;
  }
  // Goes by the id each entry carries now, while npExtMapTexture goes by the map. For a file
  // listed under 3 and then 5, this finds it under 5 alone, the map under both.
  int index = npTexIndexOfExtId(extId, dataRef);
  return index ? dataRef->io.media.texMap[index].intTexId : 0;
}

int npIntToExtTexId(int intId, NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  // Entries not loaded yet also hold 0, so without this test the first of them would match.
  if (intId == 0) return 0;
  for (int i = 1; i < m.texHigh; i++)
    if (m.texMap[i].intTexId == intId) return m.texMap[i].extTexId;
  return 0;
}

// Differs from npIntToExtTexId for a texture that is not in the list: its own number comes back
// instead of 0. A listed texture without an external id still gives 0.
int npTextureColumn(int intId, NPdata* dataRef) {
  if (!dataRef) dataRef = npGetDataRef();
  if (intId == 0 || !dataRef) return intId;
  NPmedia& m = dataRef->io.media;
  for (int i = 1; i < m.texHigh; i++)
    if (m.texMap[i].intTexId == intId) return m.texMap[i].extTexId;
  return intId;
}

int npExtMapTexture(int extId, bool* bound, NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  NPtexMap* e = extId > 0 && extId < kNPextMapMax ? m.extMap[extId] : nullptr;
  // Tells an id that names no entry from one whose texture is not loaded yet, as the return value
  // is 0 for both.
  if (bound) *bound = e != nullptr;
  return e ? e->intTexId : 0;
}

//------------------------------------------------------------------------------
// The textures table writer

namespace {

std::string npTexturesText(NPdata* dataRef) {
  NPmedia& m = dataRef->io.media;
  std::string text = "np_texture_id,type,file_name,path\n";
  for (int i = 1; i < m.texHigh; i++) {
    const NPtexMap& e = m.texMap[i];
    // A row needs an id to be read back under and a file to load, so entries lacking either are
    // left out.
    if (!e.extTexId || !e.name[0]) continue;
    char* relative = npRelativePath(e.folder, dataRef);
    // Name and folder are each shorter than kNPtexNameMax, which leaves a third share for the
    // numbers, quotes and commas. A row looks like 3,0,"wood.jpg","img/".
    char row[3 * kNPtexNameMax];
    std::snprintf(row, sizeof row, "%d,%d,\"%s\",\"%s\"\n", e.extTexId, 0, e.name, relative ? relative : "");
    std::free(relative);
    text += row;
  }
  return text;
}

}  // namespace

// Writes the same text that npRenderTexturesTable puts in a buffer, so the two forms cannot drift
// apart. Returns its length in bytes, or 0 on failure.
long long npSaveTexturesTable(const char* path, NPdata* dataRef) {
  std::printf("-------------Saving kNPmapTextures------------\n");
  return npMediaWriteFile(path, npTexturesText(dataRef), dataRef);
}

// Returns 0 when the buffer is too small for the whole table; a cut table is not delivered.
int npRenderTexturesTable(char* buffer, int size, NPdata* dataRef) {
  std::printf("-------------Saving kNPmapTextures------------\n");
  return npMediaRender(buffer, size, npTexturesText(dataRef));
}

