// Reading update lists, their versions and their checksums.
#include "updateList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <unistd.h>

#include "controllerSession.h"
#include "safePaths.h"

namespace {

constexpr int kListChunk = 200; // a line is read in chunks of at most 199 characters
constexpr size_t kListVersionWindow = 50;
constexpr const char* kControllerHome = "/home/kb4/";

// Reads the next chunk of a line; false at the end of the file.
bool nextChunk(std::FILE* file, char* chunk) {
    return std::fgets(chunk, kListChunk, file) != nullptr;
}

std::string hex(const unsigned char* bytes, unsigned n) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

} // namespace

bool readUpdateList(const std::string& path, std::vector<ListEntry>* entries, std::string* error) {
    entries->clear();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        *error = "Error:  can't open " + path + " for read.\n\r";
        return false;
    }
    char chunk[kListChunk];
    bool ok = true;
    while (nextChunk(file, chunk)) {
        if (char* comment = std::strchr(chunk, ';'))
            *comment = '\0';
        char source[kListChunk], destination[kListChunk];
        if (std::sscanf(chunk, "%199s %199s", source, destination) != 2)
            continue;
        ListEntry entry{source, destination};
        if (!safeRelativePath(entry.source)) {
            *error = "Error: unsafe source name " + entry.source + " in " + path + ".\n";
            ok = false;
            break;
        }
        if (entry.destination.rfind(kControllerHome, 0) != 0 ||
            !safeControllerPath(entry.destination)) {
            *error = "Error: destination " + entry.destination + " in " + path +
                     " is not a controller path below /home/kb4.\n";
            ok = false;
            break;
        }
        entries->push_back(std::move(entry));
    }
    std::fclose(file);
    return ok;
}

VersionRead readVersionAt(std::string_view text, size_t start, size_t window, Version* version) {
    if (start >= text.size())
        return VersionRead::noPoint;
    const size_t end = std::min(text.size(), start + window);
    const size_t point = text.substr(0, end).find('.', start);
    if (point == std::string_view::npos || point == 0)
        return VersionRead::noPoint;
    size_t begin = point - 1;
    if (point >= 2 && text[point - 2] != '\0')
        begin = point - 2;
    // At most a few digits each side: copy the number's neighbourhood out.
    const std::string number(text.substr(begin, std::min<size_t>(32, text.size() - begin)));
    int major = 0, minor = 0;
    if (std::sscanf(number.c_str(), " %d.%d", &major, &minor) != 2)
        return VersionRead::unreadable;
    version->major = major;
    version->minor = minor;
    return VersionRead::ok;
}

std::string versionText(const Version& version) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", version.major, version.minor);
    return text;
}

int readListVersion(const std::string& listPath, std::string* text) {
    std::FILE* file = std::fopen(listPath.c_str(), "r");
    if (!file) {
        sessionPrintf("Error:  can't open %s for read.\n\r", listPath.c_str());
        return -1;
    }
    // Line 2: the chunks after the first line end.
    char chunk[kListChunk] = "";
    bool second = false;
    while (nextChunk(file, chunk)) {
        if (std::strchr(chunk, '\n')) {
            second = nextChunk(file, chunk);
            break;
        }
    }
    std::fclose(file);
    sessionPrint("\rUpdate Firmware Version ");
    const char* semicolon = second ? std::strchr(chunk, ';') : nullptr;
    Version version;
    const VersionRead read = semicolon
                                 ? readVersionAt(chunk, static_cast<size_t>(semicolon - chunk) + 1,
                                                 kListVersionWindow, &version)
                                 : VersionRead::noPoint;
    if (read == VersionRead::unreadable) {
        sessionPrint("Could not read Current (TOF/ZIRI Firmware!\r\n");
        return -1;
    }
    if (read == VersionRead::noPoint) {
        sessionPrint("Can't read Firmware Version from 'updatekb4.lst' file. \nUpdate aborted.\n");
        return -1;
    }
    *text = versionText(version);
    sessionPrintf("%s\r\n", text->c_str());
    return 1;
}

std::string sha256OfBytes(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return hex(digest, length);
}

std::string sha256OfFile(int fd) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        return {};
    std::string result;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1) {
        char buffer[64 * 1024];
        ssize_t n;
        bool ok = true;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            ok = ok && EVP_DigestUpdate(context, buffer, static_cast<size_t>(n)) == 1;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (ok && n == 0 && EVP_DigestFinal_ex(context, digest, &length) == 1)
            result = hex(digest, length);
    }
    EVP_MD_CTX_free(context);
    return result;
}

bool readChecksums(const std::string& path, std::vector<std::pair<std::string, std::string>>* sums,
                   std::string* error) {
    sums->clear();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        *error = "Error: can't open the package's checksums " + path + ".\n";
        return false;
    }
    char line[512];
    bool ok = true;
    while (std::fgets(line, sizeof line, file)) {
        char digest[128], name[256];
        if (line[0] == '\n' || line[0] == '#')
            continue;
        if (std::sscanf(line, "%127s %255s", digest, name) != 2 || std::strlen(digest) != 64) {
            *error = "Error: bad line in " + path + ".\n";
            ok = false;
            break;
        }
        std::string source = name;
        if (!source.empty() && source[0] == '*') // sha256sum's binary mark
            source.erase(0, 1);
        sums->emplace_back(source, digest);
    }
    std::fclose(file);
    return ok;
}
