// Update lists (updatekb4.lst): transfer lines "source destination" with
// comments after ";", the list's firmware version on line 2, and the
// package's checksums (updatekb4.sha256: "<sha-256 hex>  <source>" a line);
// and the version-number rule every version reading of the tool uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ListEntry {
    std::string source;      // relative to the list folder
    std::string destination; // a controller path below /home/kb4
};

// The transfer lines of a list in order; false with `error` when the list
// cannot be read or a line names an unsafe source or destination.
bool readUpdateList(const std::string& path, std::vector<ListEntry>* entries, std::string* error);

enum class VersionRead { ok, noPoint, unreadable };
struct Version {
    int major = 0;
    int minor = 0;
};
// Looks for the first "." among the `window` characters of `text` from
// `start` on; the number begins one character before the point, or two when
// that character is not a zero byte, and reads as " %d.%d".
VersionRead readVersionAt(std::string_view text, size_t start, size_t window, Version* version);
std::string versionText(const Version& version); // "%d.%03d"

// readListVersion: line 2's version after its first ";"; 1 or -1 with the
// messages of the tool, the version in `text`.
int readListVersion(const std::string& listPath, std::string* text);

// The SHA-256 of a file's contents as 64 lower-case hex digits; "" when it
// cannot be read.
std::string sha256OfFile(int fd);
std::string sha256OfBytes(std::string_view bytes);
// The checksums file beside a list: source name -> hex digest.
bool readChecksums(const std::string& path, std::vector<std::pair<std::string, std::string>>* sums,
                   std::string* error);
