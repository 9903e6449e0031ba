// The host programs' class check (see classCheck.h).
#include "classCheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "classRegistry.h"
#include "hresult.h"

int checkServedClasses(std::string_view libraries, std::FILE* out) {
    ClassRegistry& registry = ClassRegistry::instance();
    const std::vector<ClassRegistry::ServedClass> served = registry.servedClasses();
    int failures = 0;
    size_t start = 0;
    while (start <= libraries.size()) {
        const size_t end = std::min(libraries.find(':', start), libraries.size());
        const std::string library(libraries.substr(start, end - start));
        start = end + 1;
        if (library.empty())
            continue;
        bool listed = false;
        for (const ClassRegistry::ServedClass& entry : served) {
            if (entry.library != library)
                continue;
            listed = true;
            void* factory = nullptr;
            const HRESULT hr =
                registry.getClassObject(entry.info.clsid, IClassFactory::iid, &factory);
            if (SUCCEEDED(hr))
                static_cast<IClassFactory*>(factory)->Release();
            else
                ++failures;
            std::fprintf(out, "%s %s %s %s\n", library.c_str(),
                         guidToString(entry.info.clsid).c_str(),
                         entry.info.progId.empty() ? "-" : entry.info.progId.c_str(),
                         SUCCEEDED(hr) ? "ok" : (hresultHex(hr) + " " + hresultText(hr)).c_str());
        }
        if (!listed) {
            ++failures;
            std::fprintf(out, "%s: no registration file in %s\n", library.c_str(),
                         ClassRegistry::libraryFolder().c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}
