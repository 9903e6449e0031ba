// The message catalogue as a component loads it (the framework's resource
// loader over the file QTOF_MESSAGES names): any bytes as the file, then
// every text it holds put together with values as the reports do. Whatever
// the file holds, a text takes exactly the values its "%s" ask for, in
// order, each once and as it is; more values change nothing; an id without
// a text gets the fallback that names it.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Siltrowe.h"
#include "harness/scratchFolder.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// The catalogue file that QTOF_MESSAGES names.
const std::string& cataloguePath() {
    static const std::string path = [] {
        const std::string file = scratch::folder() + "/messages.txt";
        setenv("QTOF_MESSAGES", file.c_str(), 1);
        return file;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratch::writeFile(cataloguePath(),
                       std::string_view(reinterpret_cast<const char*>(data), size));

    const auto module = ASLoadResourceFile2("Marrowick.Marrowick");
    check(module && module->loaded());
    // Values that the texts cannot hold, so that each one is seen.
    const std::vector<std::string_view> values = {"\x01one\x02", "\x01two\x02", "\x01three\x02",
                                                  "\x01four\x02"};
    for (const auto& [id, text] : module->entries()) {
        check(module->text(id) == text);
        const size_t wanted = messageArgumentCount(text);
        const std::string bare = substituteMessage(text, {});
        size_t expected = bare.size();
        for (size_t i = 0; i < wanted && i < values.size(); ++i)
            expected += values[i].size();
        const std::string full = substituteMessage(text, values);
        check(full.size() == expected);
        size_t from = 0;
        for (size_t i = 0; i < wanted && i < values.size(); ++i) {
            const size_t at = full.find(values[i], from);
            check(at != std::string::npos);
            from = at + values[i].size();
        }
        if (wanted < values.size())
            check(substituteMessage(text, std::span(values.data(), wanted)) == full);
    }
    // An id the file does not hold.
    int32_t missing = 1;
    while (module->text(missing))
        ++missing;
    check(module->textOrFallback(missing).find(std::to_string(missing)) != std::string::npos);
    return 0;
}
