// libLinkwell.so unloaded while its link is open: the unload ends the reader
// and the monitor (no thread may run on in an unmapped library), closes the
// connection and frees every buffered atom and spare block (LeakSanitizer
// checks at exit).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "atom.h"
#include "fakeFirmware.h"
#include "linkwellSettings.h"

#ifndef LINKWELL_LIBRARY
#error "LINKWELL_LIBRARY must name libLinkwell.so"
#endif

namespace {

TEST(LinkwellUnloadTest, UnloadWithTheLinkOpenEndsItsThreadsAndFreesTheBufferedAtoms) {
    // A copy of its own, so that this load is its only one and dlclose unmaps it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("linkwellUnload" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "libLinkwellCopy.so";
    std::filesystem::copy_file(LINKWELL_LIBRARY, copy,
                               std::filesystem::copy_options::overwrite_existing);
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Open = int32_t (*)(const char*);
    using Take = int32_t (*)(uint32_t**);
    using Free = int32_t (*)(uint32_t**);
    const auto open = reinterpret_cast<Open>(dlsym(library, "openInstrument"));
    const auto take = reinterpret_cast<Take>(dlsym(library, "getDataAtom"));
    const auto release = reinterpret_cast<Free>(dlsym(library, "freeDataAtom"));
    ASSERT_TRUE(open && take && release);

    FakeFirmware fake;
    ScopedLinkwellSettings settings({fake.port(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
    // The thread sanitizer starts a thread of its own at the first thread
    // start of the process: start one before counting.
    std::thread([] {}).join();
    const int threads = threadsOfThisProcess();
    ASSERT_EQ(open("127.0.0.1"), 1);
    ASSERT_TRUE(fake.accept());
    // Spectrum-sized, so that the freed one is kept as a spare block.
    for (uint32_t n = 0; n < 10; ++n)
        ASSERT_TRUE(fake.sendAtom(patternAtom(eDataContainer, 795 + 100'000, n)));
    uint32_t* first = nullptr;
    for (int i = 0; i < 5 && !first; ++i)
        take(&first);
    ASSERT_NE(first, nullptr);
    release(&first);
    ASSERT_TRUE(fake.sendAtom(patternAtom(ePing, 25, 1))); // the reader is busy again
    EXPECT_EQ(threadsOfThisProcess(), threads + 2) << "the reader and the monitor";

    EXPECT_EQ(dlclose(library), 0);
    EXPECT_EQ(threadsOfThisProcess(), threads);
    EXPECT_TRUE(fake.peerClosed(2.0));
    std::filesystem::remove_all(folder);
}

} // namespace
