// The service console's text handling on arbitrary received bytes: line
// assembly (CR, backspace, "(),", over-long lines), cleaning, the word and
// its arguments, the command lookup, every command's own re-read and the
// file-name and peer checks. No command is run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "consoleLine.h"

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

void readLine(const char* received) {
    char copy[kReceivedCopyChars + 1];
    std::strncpy(copy, received, kReceivedCopyChars);
    copy[kReceivedCopyChars] = '\0';
    char cleaned[kLineBufferChars];
    std::strncpy(cleaned, received, sizeof cleaned - 1);
    cleaned[sizeof cleaned - 1] = '\0';
    backdoorClean(cleaned);
    check(std::strlen(cleaned) <= static_cast<size_t>(kCleanLineChars));

    const ConsoleWords w = parseConsoleWords(cleaned);
    check(std::strlen(w.word) <= static_cast<size_t>(kWordChars));
    const int index = w.fields > 0 ? backdoorCommand(w.word) : kCommandCount;
    check(index >= 0 && index <= kCommandCount);

    unsigned address = 0, value = 0;
    check(parseHexFields(cleaned, &address, &value) <= 7);
    DualGainFields gain;
    check(parseDualGainFields(cleaned, &gain) <= 9);
    float f = 0.0f, g = 0.0f;
    int n = 0;
    parseWordAndFloat(cleaned, &f);
    parseIntAndTwoFloats(cleaned, &n, &f, &g);
    IfPokeFields poke;
    parseIfPokeFields(copy, &poke);
    check(poke.count >= 0 && poke.count <= kIfPokeChars);
    char save[kSaveAtomNameChars + 1];
    if (parseNameAfterWord(copy, save, kSaveAtomNameChars) == 2)
        check(std::strlen(save) <= static_cast<size_t>(kSaveAtomNameChars));
    char name[kWordChars + 1];
    if (parseIntAndName(copy, &n, name, kWordChars) == 3) {
        std::string path, why;
        if (consolePathInside("/base/ChutewayZIDA", name, &path, &why))
            check(path.find("/../") == std::string::npos && name[0] != '/');
    }
    const std::string script = scriptNameOf(cleaned);
    check(script.size() <= static_cast<size_t>(kWordChars));
    consolePeerAllowed(copy, "127.0.0.1");
    consoleAllowListValid(copy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConsoleLineAssembler assembler;
    for (size_t i = 0; i < size; ++i) {
        if (!assembler.feed(static_cast<char>(data[i])))
            continue;
        check(assembler.length() < static_cast<size_t>(kLineBufferChars));
        check(std::strlen(assembler.line()) <= assembler.length());
        readLine(assembler.line());
    }
    readLine(assembler.line()); // the part of a line that had no end yet
    return 0;
}
