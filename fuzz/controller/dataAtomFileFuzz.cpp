// Data-atom files as the console's "loadatom" reads them: atoms back to back
// in host order, of any length, type and content, cut anywhere. Byte 0 is
// the container asked for (counted from 0), the rest the file. Whatever the
// file holds, the reader returns a whole data container of at most the
// file's words or none, and the points it locates lie inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "atom.h"
#include "controller/ownKeys.h"
#include "dataContainer.h"
#include "velmond.h"

namespace {

char g_folder[] = "/tmp/dataAtomFileFuzzXXXXXX";

void cleanUp() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

const std::string& atomFile() {
    static const std::string path = [] {
        leaveNoIpcObjects();
        if (!mkdtemp(g_folder))
            std::abort();
        std::atexit(cleanUp);
        return std::string(g_folder) + "/saved.atom";
    }();
    return path;
}

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = atomFile();
    if (size < 1)
        return 0;
    const int n = data[0] % 4;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, file) != size - 1)
        std::abort();
    std::fclose(file);

    uint32_t* atom = readDataAtomFromFile(n, path.c_str());
    if (!atom)
        return 0;
    const uint32_t words = atom[CAtom::ulLen];
    check(atom[CAtom::ulType] == eDataContainer);
    check(words >= kAtomHeaderWords && static_cast<size_t>(words) * 4 <= size - 1);
    int points = 0;
    const uint32_t* first = nullptr;
    if (getDataPtrFromAtom(static_cast<const uint32_t*>(atom), &points, &first) && points > 0) {
        const size_t perWord = atom[CAtom::m_ulDataFormat] >= 10 ? 2 : 1;
        const size_t at = static_cast<size_t>(first - atom);
        check(at + (static_cast<size_t>(points) + perWord - 1) / perWord <= words);
    }
    bFree(atom);
    return 0;
}
