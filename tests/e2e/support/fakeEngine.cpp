// A small program standing in for the decision engine in tests. It reports how
// it was started (arguments, open descriptors, pid, the atom port it was
// given in SABRELLE_ATOM_PORT) into the file named by
// FAKE_ENGINE_REPORT, waits for the file named by FAKE_ENGINE_GO when given,
// writes one line to its standard output and ends.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The revision text behind the what-marker, as the server searches for it.
[[gnu::used]] static const char kRevision[] = "@(#)$Id:fake engine 1.2.3";

int main(int argc, char** argv) {
    if (const char* report = std::getenv("FAKE_ENGINE_REPORT")) {
        std::vector<int> open;
        if (DIR* dir = opendir("/proc/self/fd")) {
            const int own = dirfd(dir);
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                    open.push_back(std::atoi(entry->d_name));
            closedir(dir);
        }
        std::sort(open.begin(), open.end());
        std::string fds;
        for (int fd : open)
            fds += (fds.empty() ? "" : " ") + std::to_string(fd);
        std::string args;
        for (int i = 0; i < argc; ++i)
            args += (i ? " " : "") + std::string(argv[i]);
        if (FILE* out = std::fopen(report, "w")) {
            const char* atomPort = std::getenv("SABRELLE_ATOM_PORT");
            std::fprintf(out, "argv=%s\nfds=%s\npid=%d\natomPort=%s\n", args.c_str(), fds.c_str(),
                         static_cast<int>(getpid()), atomPort ? atomPort : "none");
            std::fclose(out);
        }
    }
    if (const char* go = std::getenv("FAKE_ENGINE_GO")) {
        for (int i = 0; i < 1000 && access(go, F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("engine says hello\n");
    std::fflush(stdout);
    return 0;
}
