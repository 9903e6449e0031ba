// libLinkwell.so offers its seven C names and no other symbol of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#ifndef LINKWELL_LIBRARY
#error "LINKWELL_LIBRARY must name libLinkwell.so"
#endif

namespace {

// The names the dynamic symbol table defines.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* nm = popen(command.c_str(), "r");
    if (!nm)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, nm)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t blank = text.find_last_of(' ');
        names.insert(blank == std::string::npos ? text : text.substr(blank + 1));
    }
    pclose(nm);
    return names;
}

TEST(ExportedSymbolsTest, OnlyTheSevenNamesAreExported) {
    std::set<std::string> names = definedDynamicSymbols(LINKWELL_LIBRARY);
    // What the linker itself defines in every shared object.
    for (const char* own : {"_init", "_fini", "_edata", "_end", "__bss_start"})
        names.erase(own);
    const std::set<std::string> seven = {"openInstrument", "sendAtomsToFW",   "getDataAtom",
                                         "freeDataAtom",   "closeInstrument", "isbufferfull",
                                         "getDllVersion"};
    EXPECT_EQ(names, seven);
}

} // namespace
