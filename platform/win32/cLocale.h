// Numbers in text in the C locale, whatever locale the process runs in: the
// files and traces of the PC side always write "2.5", never "2,5". printf
// and scanf rules otherwise (the formats the system's texts are written in).
// Thread-safe: the C locale is switched in for the calling thread only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

std::string cFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string cFormatV(const char* format, va_list args);
// vsnprintf into a buffer of `size` bytes; answers the length the whole text needs.
int cFormatInto(char* buffer, size_t size, const char* format, va_list args);

// As "%lf" reads: leading blanks, then the longest number; false when there is none.
bool cParseDouble(std::string_view text, double* value);
