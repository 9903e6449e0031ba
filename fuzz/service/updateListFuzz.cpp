// The update tool's readers of outside text on arbitrary input: an update
// list, its version line and its checksums (read from a file, as the tool
// reads them), the version rule over the text, the two setting dialogs fed
// the text's lines as answers, and the same dialogs on the console starting
// from the text as the controller's power-line voltage and serial number
// files. Every list entry read is a safe source and a controller
// path below /home/kb4; a version read is a short text; the dialogs end with
// a value of their tables or a number of eight digits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "safePaths.h"
#include "settingDialogs.h"
#include "updateList.h"

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

// The text as a file the readers open by path: an anonymous memory file,
// nothing left on disk.
std::string scratchFile(const std::string& text) {
    static const int fd = memfd_create("updateList", 0);
    check(fd >= 0);
    check(ftruncate(fd, 0) == 0);
    check(pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = scratchFile(text);

    std::vector<ListEntry> entries;
    std::string error;
    if (readUpdateList(path, &entries, &error)) {
        for (const ListEntry& e : entries) {
            check(safeRelativePath(e.source));
            check(e.destination.rfind("/home/kb4/", 0) == 0 && safeControllerPath(e.destination));
        }
    }
    std::vector<std::pair<std::string, std::string>> sums;
    if (readChecksums(path, &sums, &error))
        for (const auto& [source, digest] : sums)
            check(digest.size() == 64 && !source.empty());

    for (size_t start = 0; start < std::min<size_t>(size, 8); ++start) {
        Version version;
        if (readVersionAt(text, start, 100, &version) == VersionRead::ok)
            check(versionText(version).size() < 32);
    }

    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin <= text.size() && lines.size() < 64) {
        const size_t end = text.find('\n', begin);
        lines.push_back(
            text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    LineVoltageDialog voltage(lines.empty() ? 10.0f : std::strtof(lines[0].c_str(), nullptr));
    const float start = voltage.value();
    for (const std::string& l : lines)
        voltage.answer(l);
    if (voltage.done()) {
        bool known = voltage.value() == start;
        for (int row = 0; row < LineVoltageDialog::kRows; ++row)
            known = known || voltage.value() == LineVoltageDialog::storedValue(row);
        check(known);
    }
    SerialNumberDialog serial(0);
    for (const std::string& l : lines)
        serial.answer(l);
    if (serial.done())
        check(serial.number() > 0 && serial.number() <= 99'999'999);

    // The list's version line, as the tool reads it before the update.
    std::string listVersion;
    if (readListVersion(path, &listVersion) == 1)
        check(!listVersion.empty() && listVersion.size() < 32);

    // The text as the controller's power-line voltage and serial number
    // files the console dialogs start from, the lines as the answers (each
    // dialog writes the file at its end: last).
    size_t answered = 0;
    setConsoleInput([&](std::string* line) {
        if (answered >= lines.size())
            return false;
        *line = lines[answered++];
        return true;
    });
    const int voltageResult = askLineVoltage(path);
    check(voltageResult == 1 || voltageResult == 0);
    scratchFile(text);
    answered = 0;
    const int serialResult = askSerialNumber(path);
    check(serialResult == 1 || serialResult == 0);
    setConsoleInput({});
    return 0;
}
