// UTF-8 text: stepping by code point, cutting on a boundary, screen columns.
// Text is bytes throughout Kelp; these helpers only say where characters
// start and how wide they show, and never allocate.
#pragma once
#include <cstddef>
#include <cstdint>

// U+FFFD, what an invalid byte decodes to.
constexpr uint32_t kNPutf8Replacement = 0xFFFD;

// Decodes the code point at text[0] of the n bytes there and returns its
// length in bytes (1 to 4); an invalid or cut sequence gives
// kNPutf8Replacement and a length of 1, so a walk always moves on.
int npUtf8Decode(const char* text, size_t n, uint32_t* codePoint);
// Writes the UTF-8 form of a code point (up to 4 bytes, no NUL) and returns
// its length; surrogates and values past U+10FFFF write U+FFFD.
int npUtf8Encode(uint32_t codePoint, char* out);
bool npUtf8Valid(const char* text, size_t n);
// The longest prefix of at most max bytes that does not end inside a
// sequence: a character the limit cuts is dropped whole. Text of at most
// max bytes is kept as it is.
size_t npUtf8Cut(const char* text, size_t n, size_t max);
// The start of the code point before byte at (0 at the start), and the
// byte after the code point at at (n at the end).
size_t npUtf8Prev(const char* text, size_t at);
size_t npUtf8Next(const char* text, size_t n, size_t at);
// Cells the code point takes in a fixed-width layout: 2 for wide East Asian
// characters and emoji, 0 for combining marks, 1 otherwise.
int npUtf8CellWidth(uint32_t codePoint);
// Cells of the first n bytes of text.
int npUtf8Columns(const char* text, size_t n);
// Copies src into dst (size bytes with the NUL) as valid UTF-8: valid
// sequences as they are, every other byte taken as the Latin-1 character it
// names, cut on a boundary to fit. Returns the bytes written.
size_t npUtf8Repair(const char* src, size_t n, char* dst, size_t size);
// Bytes of the longest prefix of the n bytes of text that fits in columns
// cells.
size_t npUtf8FitColumns(const char* text, size_t n, int columns);
