// Line and field reading shared by the parameter file and the side files:
// lines of at most 255 characters, fields separated by commas, each field of
// a bounded length. Internal to the parameter module.
#pragma once

#include <cstdio>

inline constexpr int kFileLineChars = 255;
inline constexpr int kMaxLineFields = 4;
inline constexpr int kFieldBuffer = 40; // the widest field (39 characters) and a terminator

using LineBuffer = char[kFileLineChars + 1];
using FieldTexts = char[kMaxLineFields][kFieldBuffer];

// Reads the next line (without its end) into `line`. Characters beyond the
// 255th of a longer line are dropped with the rest of that line, so that they
// never read as a line of their own. Returns 0 at the end of the file.
int readFileLine(FILE* file, LineBuffer& line);

// Splits a line into at most `maxFields` fields of at most `maxChars`
// characters. Every field ends at a comma, carriage return or line feed; the
// last one, with `lastToLineEnd`, only at a carriage return or line feed. An
// empty field ends the split; so does a field that is too long, except the
// last, which is cut. Returns the number of fields read.
int splitFields(const char* line, int maxFields, int maxChars, bool lastToLineEnd,
                FieldTexts& fields);

// The leading decimal integer of a text (0 without one), held to the int range.
int decimalInt(const char* text);
// A decimal number; 0 when the text is not a finite number.
int decimalFloat(const char* text, float* value);
