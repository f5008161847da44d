// Text on screen: UTF-8 in fixed 9 x 15 cells, drawn from a system font
// (FreeType, found by fontconfig) as cached glyph bitmaps, or with the
// 9 x 15 bitmap font when no font is found. A wide character (CJK, emoji)
// takes two cells, so columns line up whichever font draws them. Window
// thread only, inside a GL context.
#pragma once
#include <cstdint>

constexpr int kNPtextCellWidth = 9;
constexpr int kNPtextCellHeight = 15;

// Draws text with the left end of its baseline at (x, y) of the current
// modelview, as glRasterPos2f places it, in the colour rgba. Works in any
// context and leaves no GL state changed but the colour and the raster
// position.
void npTextAt(float x, float y, const char* text, const uint8_t* rgba);
// Draws text at the current raster position in its colour (as glBitmap
// would) and moves the position on past it. Bytes that are not UTF-8 show
// as the Latin-1 characters they name.
void npTextDraw(const char* text);
// Width of text in pixels: its cells times kNPtextCellWidth.
int npTextWidth(const char* text);

// The font to draw with: null for the one fontconfig picks for
// "monospace", "" for none (the bitmap font), else a font file. The glyph
// cache starts again.
void npTextChooseFont(const char* file);
// Whether text draws from a font (finding it on first use), not the bitmap.
bool npTextHasFont();
