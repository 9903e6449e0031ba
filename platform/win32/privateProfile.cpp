// Private profile files (see privateProfile.h). The text is cut into lines
// that keep their line ends; lookups and edits work on line positions, so an
// edit copies every line it does not change byte for byte. writeMutexFor()
// hands out one mutex per file for the read-modify-rename of a write.
#include "privateProfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "asciiText.h"
#include "lastError.h"
#include "utf16.h"

namespace {

// A file larger than this is not a profile; reading it would only hold memory.
constexpr size_t kMaxProfileBytes = 16u << 20;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    return trimBlanks(s, "\r");
}

struct Line {
    size_t begin; // first byte of the line's text
    size_t end;   // end of the text, before "\r\n" or "\n"
    size_t next;  // first byte of the following line
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name; // section or key name, trimmed
    size_t valueBegin = 0; // Key: first byte after '=' and its blanks
};

size_t firstLineStart(std::string_view text) {
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

// The line that starts at `at` (at < text.size()), classified.
Line lineAt(std::string_view text, size_t at) {
    const size_t newline = text.find('\n', at);
    Line line;
    line.begin = at;
    line.next = newline == std::string_view::npos ? text.size() : newline + 1;
    line.end = newline == std::string_view::npos ? text.size() : newline;
    if (line.end > line.begin && text[line.end - 1] == '\r')
        --line.end;
    const std::string_view body = text.substr(line.begin, line.end - line.begin);
    size_t first = 0;
    while (first < body.size() && isBlank(body[first]))
        ++first;
    if (first < body.size() && body[first] == '[') {
        const size_t close = body.find(']', first + 1);
        const size_t nameEnd = close == std::string_view::npos ? body.size() : close;
        line.kind = Line::Section;
        line.name = trim(body.substr(first + 1, nameEnd - first - 1));
    } else if (first < body.size() && body[first] != ';') {
        const size_t equals = body.find('=', first);
        const std::string_view name =
            equals == std::string_view::npos ? std::string_view() : trim(body.substr(0, equals));
        if (!name.empty()) {
            line.kind = Line::Key;
            line.name = name;
            size_t value = equals + 1;
            while (value < body.size() && isBlank(body[value]))
                ++value;
            line.valueBegin = line.begin + value;
        }
    }
    return line;
}

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    for (size_t at = firstLineStart(text); at < text.size(); at = lines.back().next)
        lines.push_back(lineAt(text, at));
    return lines;
}

// The line range [first, last) of the first section of that name, the header at first.
struct SectionRange {
    size_t header;
    size_t end;
};

std::optional<SectionRange> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Section || !equalsIgnoringAsciiCase(lines[i].name, section))
            continue;
        size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Line::Section)
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<Line>& lines, const SectionRange& range,
                              std::string_view key) {
    for (size_t i = range.header + 1; i < range.end; ++i)
        if (lines[i].kind == Line::Key && equalsIgnoringAsciiCase(lines[i].name, key))
            return i;
    return std::nullopt;
}

// The line end of the file's first ended line ("\r\n" or "\n"), "\n" for none.
std::string_view lineEndOf(std::string_view text, const std::vector<Line>& lines) {
    for (const Line& line : lines)
        if (line.next > 0 && text[line.next - 1] == '\n')
            return line.next >= 2 && text[line.next - 2] == '\r' ? "\r\n" : "\n";
    return "\n";
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool writableSection(std::string_view section) {
    const std::string_view name = trim(section);
    return !name.empty() && !hasLineBreak(section) && section.find(']') == std::string_view::npos;
}

bool writableKey(std::string_view key) {
    const std::string_view name = trim(key);
    return !name.empty() && !hasLineBreak(key) && key.find('=') == std::string_view::npos &&
           name.front() != '[' && name.front() != ';';
}

// --- files ---

std::optional<std::string> readProfileFile(const char* fileName, int* error) {
    *error = 0;
    FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        *error = errno;
        return std::nullopt;
    }
    std::string text;
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (text.size() + got > kMaxProfileBytes) {
            std::fclose(file);
            *error = EFBIG;
            return std::nullopt;
        }
        text.append(chunk, got);
    }
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        *error = EIO;
        return std::nullopt;
    }
    return text;
}

std::mutex& writeMutexFor(const std::string& path) {
    static std::mutex tableMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> table;
    std::lock_guard lock(tableMutex);
    auto& entry = table[path];
    if (!entry)
        entry = std::make_unique<std::mutex>();
    return *entry;
}

// The file a write replaces: the target of a symbolic link, as an absolute path.
std::filesystem::path writeTarget(const char* fileName) {
    std::error_code ec;
    const std::filesystem::path given(fileName);
    const std::filesystem::path canonical = std::filesystem::canonical(given, ec);
    if (!ec)
        return canonical;
    return std::filesystem::absolute(given, ec).lexically_normal();
}

// Holds an exclusive lock on a folder between processes while it lives.
class FolderLock {
  public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes the text into a new file beside the target and renames it over the target.
bool replaceFile(const std::filesystem::path& target, std::string_view text) {
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return false;
    }
    struct stat existing;
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    const int writeError = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    SetLastError(win32ErrorFromErrno(ok ? errno : writeError));
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

std::optional<std::string> profileLookup(std::string_view text, std::string_view section,
                                         std::string_view key) {
    // One pass, no line table: reads are the common call.
    section = trim(section);
    key = trim(key);
    bool inSection = false;
    for (size_t at = firstLineStart(text); at < text.size();) {
        const Line line = lineAt(text, at);
        at = line.next;
        if (line.kind == Line::Section) {
            if (inSection)
                return std::nullopt; // only the first section of the name counts
            inSection = equalsIgnoringAsciiCase(line.name, section);
        } else if (inSection && line.kind == Line::Key && equalsIgnoringAsciiCase(line.name, key)) {
            return std::string(trim(text.substr(line.valueBegin, line.end - line.valueBegin)));
        }
    }
    return std::nullopt;
}

std::optional<std::string> profileWrite(std::string_view text, std::string_view section,
                                        std::optional<std::string_view> key,
                                        std::optional<std::string_view> value) {
    if (!writableSection(section) || (key && !writableKey(*key)) || (value && hasLineBreak(*value)))
        return std::nullopt;
    const std::vector<Line> lines = splitLines(text);
    const std::string lineEnd(lineEndOf(text, lines));
    const auto range = findSection(lines, trim(section));
    std::string out;
    if (!range) {
        out = text;
        if (!key || !value)
            return out; // nothing to remove
        if (!out.empty() && out.back() != '\n')
            out += lineEnd;
        out += "[" + std::string(trim(section)) + "]" + lineEnd;
        out += std::string(trim(*key)) + "=" + std::string(*value) + lineEnd;
        return out;
    }
    if (!key) { // the whole section goes
        const size_t from = lines[range->header].begin;
        const size_t to = range->end < lines.size() ? lines[range->end].begin : text.size();
        return std::string(text.substr(0, from)) + std::string(text.substr(to));
    }
    if (!value) { // every line of the key goes, so that no later duplicate takes its place
        size_t from = 0;
        for (size_t i = range->header + 1; i < range->end; ++i) {
            const Line& line = lines[i];
            if (line.kind != Line::Key || !equalsIgnoringAsciiCase(line.name, trim(*key)))
                continue;
            out += text.substr(from, line.begin - from);
            from = line.next;
        }
        out += text.substr(from);
        return out;
    }
    const auto found = findKey(lines, *range, trim(*key));
    if (found) {
        const Line& line = lines[*found];
        return std::string(text.substr(0, line.valueBegin)) + std::string(*value) +
               std::string(text.substr(line.end));
    }
    // After the section's last line that is not blank.
    size_t last = range->header;
    for (size_t i = range->header + 1; i < range->end; ++i)
        if (!trim(text.substr(lines[i].begin, lines[i].end - lines[i].begin)).empty())
            last = i;
    const Line& after = lines[last];
    out = text.substr(0, after.next);
    if (after.next == 0 || text[after.next - 1] != '\n') // the last line, without a line end
        out += lineEnd;
    out += std::string(trim(*key)) + "=" + std::string(*value) + lineEnd;
    out += text.substr(after.next);
    return out;
}

int32_t profileInteger(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), int64_t{INT32_MAX} + 1);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* fileName) {
    if (!buffer || size == 0)
        return 0;
    std::optional<std::string> value;
    if (section && key && fileName) {
        int error = 0;
        if (const auto text = readProfileFile(fileName, &error))
            value = profileLookup(*text, section, key);
    }
    if (!value)
        SetLastError(ERROR_FILE_NOT_FOUND);
    const std::string_view chosen =
        value ? std::string_view(*value) : std::string_view(defaultValue ? defaultValue : "");
    const std::string_view copied = utf8Prefix(chosen, size - 1);
    std::memcpy(buffer, copied.data(), copied.size());
    buffer[copied.size()] = '\0';
    return static_cast<DWORD>(copied.size());
}

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                             const char* fileName) {
    if (!section || !key || !fileName)
        return defaultValue;
    int error = 0;
    const auto text = readProfileFile(fileName, &error);
    const auto value = text ? profileLookup(*text, section, key) : std::nullopt;
    if (!value || value->empty())
        return defaultValue;
    return profileInteger(*value);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    if (!section || !fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::filesystem::path target = writeTarget(fileName);
    std::lock_guard serialised(writeMutexFor(target.string()));
    FolderLock folderLock(target.parent_path());
    int error = 0;
    std::optional<std::string> text = readProfileFile(target.c_str(), &error);
    if (!text) {
        if (error != ENOENT) { // an existing file that cannot be read is never replaced
            SetLastError(win32ErrorFromErrno(error));
            return false;
        }
        text.emplace();
    }
    const std::optional<std::string_view> keyName =
        key ? std::optional<std::string_view>(key) : std::nullopt;
    const std::optional<std::string_view> newValue =
        value ? std::optional<std::string_view>(value) : std::nullopt;
    const std::optional<std::string> written = profileWrite(*text, section, keyName, newValue);
    if (!written) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (*written == *text)
        return true; // nothing changes: the file stays as it is (or absent)
    return replaceFile(target, *written);
}
