// Text from a system font, in the HUD's fixed cells.
//
// Sections: types, module state, faces, glyph cache, public functions.
//
// Glyphs are rendered by FreeType once, as one-bit bitmaps, and drawn with
// glBitmap like the bitmap font: they take the raster position's colour,
// move it on, and work under the console cursor's XOR. Texture names are
// left alone on purpose: nodes name their textures by number (the grid's
// default is 1), and a glyph texture taking such a name would show on them.
// Characters the first face lacks are looked up by fontconfig (a CJK font
// for Chinese, say); one no face has shows as the replacement character.
#include "render/nptext.h"

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/npmsg.h"
#include "core/nputf8.h"
#include "render/npfont.h"

// ---------------------------------------------------------------------------
// Types

namespace {

constexpr int kNPfaceMax = 8;

// Rows bottom first, each (width + 7) / 8 bytes, the first pixel in the
// high bit, as glBitmap reads them with an alignment of 1.
struct NPglyph {
  std::vector<unsigned char> bits;
  int left = 0, top = 0, width = 0, height = 0;
  int advance = 0;
};

struct NPface {
  std::string file;
  int index = 0;
  FT_Face face = nullptr;
};

// ---------------------------------------------------------------------------
// Module state

struct NPtextState {
  bool looked = false;   // the font was looked for
  bool chosen = false;   // npTextChooseFont named one
  std::string choice;    // its file, "" for none
  FT_Library library = nullptr;
  std::vector<NPface> faces;  // faces[0] is the main one
  std::unordered_map<uint32_t, NPglyph> glyphs;
  bool warned = false;
};

NPtextState& npText() {
  static NPtextState state;
  return state;
}

// ---------------------------------------------------------------------------
// Faces

void npDropFaces(NPtextState& t) {
  for (NPface& f : t.faces)
    if (f.face) FT_Done_Face(f.face);
  t.faces.clear();
  t.glyphs.clear();
}

// The largest pixel size up to the cell's height whose "M" fits one cell.
void npSizeFace(FT_Face face) {
  for (int px = kNPtextCellHeight; px >= 8; px--) {
    if (FT_Set_Pixel_Sizes(face, 0, px) != 0) continue;
    if (FT_Load_Char(face, 'M', FT_LOAD_DEFAULT) != 0) return;
    if ((face->glyph->advance.x >> 6) <= kNPtextCellWidth) return;
  }
}

FT_Face npOpenFace(NPtextState& t, const std::string& file, int index) {
  for (NPface& f : t.faces)
    if (f.file == file && f.index == index) return f.face;
  if (static_cast<int>(t.faces.size()) >= kNPfaceMax) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(t.library, file.c_str(), index, &face) != 0) face = nullptr;
  // The main face fills one cell a character; another one fills the cells
  // its wide characters take.
  if (face && t.faces.empty())
    npSizeFace(face);
  else if (face)
    FT_Set_Pixel_Sizes(face, 0, kNPtextCellHeight);
  // A file that failed is remembered too, so it is not opened every frame.
  t.faces.push_back({file, index, face});
  return face;
}

// The file fontconfig picks for monospace text holding the code point (0:
// any), or "".
std::string npMatchFont(uint32_t codePoint, int* index) {
  std::string file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  if (!pattern) return file;
  FcCharSet* set = nullptr;
  if (codePoint) {
    set = FcCharSetCreate();
    FcCharSetAddChar(set, codePoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
      file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    // A match that cannot show the character is no better than none.
    FcCharSet* has = nullptr;
    if (codePoint && (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) != FcResultMatch ||
                      !FcCharSetHasChar(has, codePoint)))
      file.clear();
    FcPatternDestroy(match);
  }
  if (set) FcCharSetDestroy(set);
  FcPatternDestroy(pattern);
  return file;
}

bool npFindFont(NPtextState& t) {
  if (t.looked) return !t.faces.empty() && t.faces[0].face;
  t.looked = true;
  if (!t.library && FT_Init_FreeType(&t.library) != 0) t.library = nullptr;
  std::string file;
  int index = 0;
  if (t.chosen)
    file = t.choice;
  else if (t.library && FcInit())
    file = npMatchFont(0, &index);
  if (t.library && !file.empty()) npOpenFace(t, file, index);
  bool found = !t.faces.empty() && t.faces[0].face;
  if (!found && !(t.chosen && t.choice.empty()) && !t.warned) {
    t.warned = true;
    npPostMsg("warn 4921 - no system font found: text is drawn with the 9 x 15 bitmap font", kNPmsgWarn, nullptr);
  }
  return found;
}

// The face that has the code point: the main one, then fontconfig's pick.
FT_Face npFaceFor(NPtextState& t, uint32_t codePoint) {
  FT_Face main = t.faces[0].face;
  if (FT_Get_Char_Index(main, codePoint)) return main;
  for (NPface& f : t.faces)
    if (f.face && FT_Get_Char_Index(f.face, codePoint)) return f.face;
  if (t.chosen) return nullptr;
  int index = 0;
  std::string file = npMatchFont(codePoint, &index);
  if (file.empty()) return nullptr;
  FT_Face face = npOpenFace(t, file, index);
  return face && FT_Get_Char_Index(face, codePoint) ? face : nullptr;
}

// ---------------------------------------------------------------------------
// Glyph cache

const NPglyph& npGlyph(NPtextState& t, uint32_t codePoint) {
  auto it = t.glyphs.find(codePoint);
  if (it != t.glyphs.end()) return it->second;
  NPglyph g;
  FT_Face face = npFaceFor(t, codePoint);
  if (!face && codePoint != kNPutf8Replacement) {
    NPglyph stand = npGlyph(t, kNPutf8Replacement);
    return t.glyphs[codePoint] = stand;
  }
  if (face && FT_Load_Char(face, codePoint, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.advance = static_cast<int>(slot->advance.x >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.width > 0 && bm.rows > 0) {
      g.width = static_cast<int>(bm.width);
      g.height = static_cast<int>(bm.rows);
      size_t rowBytes = static_cast<size_t>(g.width + 7) / 8;
      g.bits.resize(rowBytes * g.height);
      int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
      // FreeType's rows run top down (for a positive pitch), glBitmap's bottom up.
      for (int r = 0; r < g.height; r++) {
        const unsigned char* src = bm.buffer + static_cast<size_t>(bm.pitch < 0 ? g.height - 1 - r : r) * pitch;
        std::memcpy(g.bits.data() + static_cast<size_t>(g.height - 1 - r) * rowBytes, src, rowBytes);
      }
    }
  }
  return t.glyphs[codePoint] = g;
}

// Each code point and its cells; a byte that is not UTF-8 is its Latin-1
// character.
template <typename Fn>
void npEachCharacter(const char* text, Fn fn) {
  size_t n = std::strlen(text);
  for (size_t at = 0; at < n;) {
    uint32_t c;
    int length = npUtf8Decode(text + at, n - at, &c);
    if (length == 1 && static_cast<unsigned char>(text[at]) >= 0x80) c = static_cast<unsigned char>(text[at]);
    at += static_cast<size_t>(length);
    // Control characters would move the raster position or draw boxes.
    if (c < 32 || (c >= 127 && c < 160)) c = ' ';
    fn(c, npUtf8CellWidth(c));
  }
}

void npBitmapText(const char* text) {
  npEachCharacter(text, [](uint32_t c, int cells) {
    if (cells == 0) return;
    npHudCharacter(c < 256 ? static_cast<unsigned char>(c) : '?');
    if (cells == 2) npHudCharacter(' ');
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions

void npTextChooseFont(const char* file) {
  NPtextState& t = npText();
  npDropFaces(t);
  t.looked = false;
  t.chosen = file != nullptr;
  t.choice = file ? file : "";
}

bool npTextHasFont() { return npFindFont(npText()); }

int npTextWidth(const char* text) {
  if (!text) return 0;
  int cells = 0;
  npEachCharacter(text, [&](uint32_t, int w) { cells += w; });
  return cells * kNPtextCellWidth;
}

void npTextAt(float x, float y, const char* text, const uint8_t* rgba) {
  glColor4ub(rgba[0], rgba[1], rgba[2], rgba[3]);
  glRasterPos2f(x, y);
  npTextDraw(text);
}

void npTextDraw(const char* text) {
  if (!text || !*text) return;
  NPtextState& t = npText();
  if (!npFindFont(t)) {
    npBitmapText(text);
    return;
  }
  npFontPixelStore();
  npEachCharacter(text, [&](uint32_t c, int cells) {
    const NPglyph& g = npGlyph(t, c);
    float room = static_cast<float>(cells * kNPtextCellWidth);
    // Centred in its cells, on the raster position's baseline.
    float xorig = -static_cast<float>((cells * kNPtextCellWidth - g.advance) / 2 + g.left);
    float yorig = static_cast<float>(g.height - g.top);
    if (g.bits.empty())
      glBitmap(0, 0, 0.0f, 0.0f, room, 0.0f, nullptr);
    else
      glBitmap(g.width, g.height, xorig, yorig, room, 0.0f, g.bits.data());
  });
  glPopClientAttrib();
}
