// UTF-8 <-> UTF-16 at the boundaries where the system counts or stores
// 16-bit code units (string lengths, method files, wide buffers). Text inside
// the PC side is UTF-8; a malformed sequence on either side becomes U+FFFD,
// never an overrun. Stateless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Code units the text takes in UTF-16 (what the system calls its length).
size_t utf16Length(std::string_view utf8);

// The longest prefix of at most maxBytes bytes that ends on a character
// boundary: cutting a value to a buffer never leaves half a character.
std::string_view utf8Prefix(std::string_view utf8, size_t maxBytes);

// The longest prefix of at most maxUnits UTF-16 code units, on a character boundary.
std::string_view utf8PrefixUnits(std::string_view utf8, size_t maxUnits);
