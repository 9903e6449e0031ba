// Writers of one tune folder in several processes: each save replaces the
// file whole under the advisory lock, so concurrent writers of different keys
// never lose one and a reader never loads half a file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneTestSupport.h"

namespace {

constexpr int kWrites = 200;

class SharedFileWritersTest : public TuneFolderTest {
  protected:
    SharedFileWritersTest() {
        write("TunePreferences.xml", "<?xml version=\"1.0\"?>\n<TunePreferences>\n"
                                     "  <AbortFlag>0</AbortFlag>\n"
                                     "  <RnDPluginEnable>0</RnDPluginEnable>\n"
                                     "  <FPS_PolaritiesToTune>Both</FPS_PolaritiesToTune>\n"
                                     "</TunePreferences>\n");
    }
    // A child process that writes `key` kWrites times; its exit status is
    // the number of failed writes (capped).
    static pid_t startWriter(const char* key) {
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        int failed = 0;
        {
            ComPtr<_clsTunePrefsXML> prefs;
            if (FAILED(createInstance(CLSID_clsTunePrefsXML, prefs)))
                _exit(100);
            for (int i = 0; i < kWrites; ++i)
                failed += FAILED(prefs->WriteTunePreference(key, std::to_string(i)));
        }
        _exit(failed > 99 ? 99 : failed);
    }
    static int exitStatus(pid_t pid) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(SharedFileWritersTest, TwoProcessesWritingTheirOwnKeysKeepBothLastValues) {
    const pid_t first = startWriter("AbortFlag");
    const pid_t second = startWriter("RnDPluginEnable");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // Meanwhile this process reads the file again and again: it always parses.
    ComPtr<_clsTunePrefsXML> reader;
    ASSERT_EQ(createInstance(CLSID_clsTunePrefsXML, reader), S_OK);
    int reads = 0;
    int firstStatus = -2;
    int secondStatus = -2;
    while (firstStatus == -2 || secondStatus == -2) {
        Bstr value;
        const HRESULT hr = reader->GetTunePreference("FPS_PolaritiesToTune", true, &value);
        ASSERT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        EXPECT_EQ(value.str(), "Both");
        ++reads;
        int status = 0;
        if (firstStatus == -2 && waitpid(first, &status, WNOHANG) == first)
            firstStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (secondStatus == -2 && waitpid(second, &status, WNOHANG) == second)
            secondStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_EQ(firstStatus, 0);
    EXPECT_EQ(secondStatus, 0);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(time_.pauses().empty()); // no load of the reader ever failed
    Bstr abort;
    Bstr plugin;
    ASSERT_EQ(reader->GetTunePreference("AbortFlag", true, &abort), S_OK);
    ASSERT_EQ(reader->GetTunePreference("RnDPluginEnable", false, &plugin), S_OK);
    EXPECT_EQ(abort.str(), std::to_string(kWrites - 1));
    EXPECT_EQ(plugin.str(), std::to_string(kWrites - 1));
}

} // namespace
