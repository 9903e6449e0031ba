// updatePackage: writes an update package for the update tool, one list
// directory: the firmware server and decision engine programs given, the
// engine's parameter file with its defaults for this firmware, the update
// list (line 2 "; firmware <version>") and the SHA-256 of every source.
//   updatePackage --out FOLDER --velmond PROGRAM --sabrelle PROGRAM
//                 [--directory 4807A] [--version 14.570] [--firmware-folder ChutewayZIDA]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "updateList.h"
#include "worker/deParmFile.h"

namespace {

int usage(FILE* out = stderr) {
    std::fprintf(out,
                 "usage: updatePackage --out FOLDER --velmond PROGRAM --sabrelle PROGRAM\n"
                 "                     [--directory 4807A] [--version 14.570]\n"
                 "                     [--firmware-folder ChutewayZIDA] [--help]\n"
                 "  Writes an update package for the update tool: one list directory\n"
                 "  FOLDER/DIRECTORY holding the two programs, the engine's parameter file,\n"
                 "  the update list and the SHA-256 of every file.\n"
                 "  --out FOLDER             the package's folder (made when missing)\n"
                 "  --velmond PROGRAM        the firmware server program to ship\n"
                 "  --sabrelle PROGRAM       the decision engine program to ship\n"
                 "  --directory NAME         the list directory (default 4807A)\n"
                 "  --version VERSION        the firmware version the list names (default 14.570)\n"
                 "  --firmware-folder NAME   the controller folder the files go to\n"
                 "                           (default ChutewayZIDA)\n"
                 "  --help                   this text\n");
    return out == stderr ? 2 : 0;
}

std::string digestOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string digest = sha256OfFile(fd);
    ::close(fd);
    return digest;
}

} // namespace

int main(int argc, char** argv) {
    std::string out, velmond, sabrelle, directory = "4807A", version = "14.570",
                                        firmwareFolder = "ChutewayZIDA";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        return usage(stdout);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        std::string* target = option == "--out"               ? &out
                              : option == "--velmond"         ? &velmond
                              : option == "--sabrelle"        ? &sabrelle
                              : option == "--directory"       ? &directory
                              : option == "--version"         ? &version
                              : option == "--firmware-folder" ? &firmwareFolder
                                                              : nullptr;
        if (!target)
            return usage();
        *target = argv[i + 1];
    }
    if (argc % 2 == 0 || out.empty() || velmond.empty() || sabrelle.empty())
        return usage();
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(out) / directory;
    std::error_code error;
    fs::create_directories(folder, error);
    const auto copyProgram = [&](const std::string& from, const char* name) {
        fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing, error);
        fs::permissions(folder / name, fs::perms(0755), error);
        return !error;
    };
    if (!copyProgram(velmond, "Velmond") || !copyProgram(sabrelle, "Sabrelle")) {
        std::fprintf(stderr, "updatePackage: can't copy the programs into %s\n", folder.c_str());
        return 1;
    }
    {
        std::ofstream parms(folder / "DEparms.txt", std::ios::binary | std::ios::trunc);
        parms << defaultParmText(std::atoi(version.c_str()));
    }
    const std::string sources[] = {"Velmond", "Sabrelle", "DEparms.txt"};
    const std::string destinations[] = {"/home/kb4/" + firmwareFolder + "/Velmond",
                                        "/home/kb4/DE/Sabrelle", "/home/kb4/DE/DEparms.txt"};
    std::ofstream list(folder / "updatekb4.lst", std::ios::binary | std::ios::trunc);
    list << "; update list of the " << directory << " instrument, written by the build\n"
         << "; firmware " << version << "\n";
    std::ofstream sums(folder / "updatekb4.sha256", std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < std::size(sources); ++i) {
        const std::string source = directory + "/" + sources[i];
        list << source << " " << destinations[i] << "\n";
        const std::string digest = digestOf((folder / sources[i]).string());
        if (digest.empty()) {
            std::fprintf(stderr, "updatePackage: can't read %s\n", source.c_str());
            return 1;
        }
        sums << digest << "  " << source << "\n";
    }
    // The operator's line-voltage answer, written by the tool's dialog.
    list << directory << "/powerLineVoltage.txt /home/kb4/" << firmwareFolder
         << "/powerLineVoltage.txt ; written by the line-voltage dialog\n";
    list.close();
    sums.close();
    if (!list || !sums) {
        std::fprintf(stderr, "updatePackage: can't write the list in %s\n", folder.c_str());
        return 1;
    }
    std::printf("%s\n", folder.c_str());
    return 0;
}
