// registerClasses LIBRARY OUTPUT: loads a library that serves classes and
// writes its registration file (see classRegistry.h): every class the library
// registered as it loaded, one line each. Classes that the libraries it
// depends on registered are theirs and stay out (a class belongs to the
// library that holds its factory's code). The build runs it after linking
// each such library; the file is rewritten only when its text changes.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "classRegistry.h"

namespace {

std::string canonical(const char* path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return error ? std::string(path) : resolved.string();
}

// The library that holds the code of the class's factory.
std::string factoryLibrary(const CLSID& clsid) {
    void* factory = nullptr;
    if (FAILED(ClassRegistry::instance().getClassObject(clsid, IClassFactory::iid, &factory)))
        return {};
    void* const vtable = *static_cast<void**>(factory);
    static_cast<IClassFactory*>(factory)->Release();
    Dl_info where{};
    if (dladdr(vtable, &where) == 0 || !where.dli_fname)
        return {};
    return canonical(where.dli_fname);
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int run(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: registerClasses [--help] LIBRARY OUTPUT\n"
                    "  Loads the library LIBRARY, which serves classes, and writes its class\n"
                    "  registration file OUTPUT: every class it registered as it loaded.\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: registerClasses LIBRARY OUTPUT\n");
        return 2;
    }
    ClassRegistry& registry = ClassRegistry::instance();
    std::set<std::string> before;
    for (const ClassInfo& info : registry.registered())
        before.insert(guidToString(info.clsid));
    if (!dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) {
        const char* why = dlerror();
        std::fprintf(stderr, "registerClasses: %s does not load: %s\n", argv[1],
                     why ? why : "unknown error");
        return 1;
    }
    const std::string library = canonical(argv[1]);
    std::ostringstream text;
    text << "# The classes " << std::filesystem::path(library).filename().string()
         << " serves: class id, prog id, version-independent prog id, server,\n"
            "# threading model, description. Written by the build (registerClasses).\n";
    std::set<std::string> written;
    for (const ClassInfo& info : registry.registered()) {
        if (before.count(guidToString(info.clsid)) || !written.insert(guidToString(info.clsid)).second ||
            factoryLibrary(info.clsid) != library)
            continue;
        text << guidToString(info.clsid) << '\t' << info.progId << '\t'
             << info.versionIndependentProgId << '\t'
             << (info.server == ClassServer::LocalServer ? "local" : "inproc") << '\t'
             << info.threadingModel << '\t' << info.description << '\n';
    }
    const std::filesystem::path output = argv[2];
    if (fileText(output) == text.str())
        return 0;
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush()) {
            std::fprintf(stderr, "registerClasses: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::fprintf(stderr, "registerClasses: cannot write %s: %s\n", output.c_str(),
                     error.message().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The library stays loaded; its static state is not torn down (nor
    // reported as leaked) at the end of a program that only read it.
    std::fflush(stdout);
    const int status = run(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
