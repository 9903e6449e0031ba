// Private profile (INI) files: "[Section]" lines, each followed by
// "Key=Value" lines. Rules, the same for reads and writes:
// - section and key names match without regard to ASCII case; surrounding
//   blanks of names and values are ignored; the first matching section and,
//   in it, the first matching key count; lines starting with ';' are comments;
// - text is UTF-8 (a leading byte-order mark is skipped), lines end in "\n"
//   or "\r\n"; numbers are read and written in the C locale;
// - a write changes the one value, or adds the key to its section, or adds the
//   section (and the file) at the end, and keeps every other line byte for
//   byte, in the file's own line ends; a name or value holding a line break
//   (or a key holding '=') is refused rather than written;
// - writes replace the file atomically (a temporary file in the same folder,
//   renamed over it) and are serialised per file within the process and,
//   through a lock on the folder, between processes; readers never see half
//   a file. A missing or unreadable file reads as missing keys.
// The text functions (profileLookup, profileWrite) hold the rules and are
// pure; the Win32-named functions put files around them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win32Types.h"

// The value of section/key in the text, trimmed; nullopt when absent.
std::optional<std::string> profileLookup(std::string_view text, std::string_view section,
                                         std::string_view key);

// The text after setting section/key to value (value nullopt: every line of
// the key in its section removed; key nullopt: the whole section removed);
// nullopt when the names or the value cannot be written.
std::optional<std::string> profileWrite(std::string_view text, std::string_view section,
                                        std::optional<std::string_view> key,
                                        std::optional<std::string_view> value);

// Integers as the profile calls read them: blanks, a sign and decimal digits,
// up to the first other character ("12abc" is 12, "abc" 0), saturated to the
// 32-bit range.
int32_t profileInteger(std::string_view text);

// Copies the value (or the default, or "") into buffer, cut on a character
// boundary to size - 1 bytes and terminated; answers the bytes copied. A
// missing file or key sets the last error ERROR_FILE_NOT_FOUND.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* fileName);

// The value as profileInteger reads it; the default for a missing file, key or an empty value.
int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                             const char* fileName);

// Sets the value (value null: removes the key; key null: removes the
// section). False, with the last error set, when the file cannot be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);
