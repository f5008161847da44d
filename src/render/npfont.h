// The HUD's bitmap font.
#pragma once

// Draws one character of the 9 x 15 font at the raster position and moves
// the position on by its advance, as the toolkit's bitmap font call does.
void npFontCharacter(unsigned char character);

// The toolkit's font while the toolkit is initialised, npFontCharacter
// otherwise.
void npHudCharacter(unsigned char character);

// Pushes the client pixel store and sets it as glBitmap reads packed rows,
// high bit first; glPopClientAttrib restores it.
void npFontPixelStore();
