// Support for tests of the tuning side's libraries: every trace record of the
// test program in memory (installed before the first library object, so that
// the libraries' trace flag is on), a temporary tune folder named by
// QTOF_TUNE_FOLDER with simulated time, and a limit on the size of files the
// process writes (to make saves fail, also for root).
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "scopedSetting.h"
#include "tempFolder.h"
#include "traceLibrary.h"
#include "tuneErrors.h"
#include "tuneTime.h"

// Every trace record of the program from the first use on (all modules but
// the method object's, all levels); it stays installed until the program
// ends. The method object's records, which no test of the tuning side reads,
// were most of a tune's: the simulated instrument reads every setpoint for
// every spectrum. A program whose tests read no record and run whole tunes
// sets QTOF_TUNE_TEST_TRACE to another filter (its test entries'
// environment): "none" leaves the libraries' tracing off.
inline TraceCapture& tuneTraceCapture() {
    static TraceCapture capture([] {
        const char* filter = std::getenv("QTOF_TUNE_TEST_TRACE");
        return std::string(filter ? filter : "all,-MSSPIMO");
    }());
    return capture;
}

// Trace records from the mark on, without their time and thread
// ("Pallowin 9 > GetValueByXMLPath", "Ostrabel 9 - OpenTunePrefsXML: ...").
class TraceMark {
  public:
    TraceMark() : from_(tuneTraceCapture().recordCount()) {}
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const std::string& r : tuneTraceCapture().records(from_)) {
            const size_t time = r.find(' ');
            const size_t thread = time == std::string::npos ? time : r.find(' ', time + 1);
            out.push_back(thread == std::string::npos ? r : r.substr(thread + 1));
        }
        return out;
    }
    size_t count(const std::string& part) const {
        size_t n = 0;
        for (const std::string& line : lines())
            n += line.find(part) != std::string::npos;
        return n;
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines())
            if (l == line)
                return true;
        return false;
    }

  private:
    size_t from_;
};

// A tune folder of its own (ending with "/", as the system information gives
// it) with simulated time; `shipped` copies config/tune into it.
class TuneFolderTest : public ::testing::Test {
  protected:
    TuneFolderTest() { tuneTraceCapture(); }

    std::string folder() const { return tuneFolder_.path().string() + "/"; }
    std::string file(const std::string& name) const { return tuneFolder_.file(name); }
    void write(const std::string& name, const std::string& text) const {
        writeWholeFile(file(name), text);
    }
    std::string read(const std::string& name) const { return readWholeFile(file(name)); }

    TempFolder tuneFolder_;
    ScopedSetting tuneFolderSetting_{"QTOF_TUNE_FOLDER", folder().c_str()};
    SimulatedTuneTime time_;
};

// While it lives, files the process writes may hold at most `bytes` bytes; a
// longer write fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Errors as tests print them.
inline void PrintTo(const VbError& e, std::ostream* os) {
    *os << e.number() << " source \"" << e.source() << "\" \"" << e.description() << "\"";
}

// The error a failed call left, for EXPECT_EQ on all its parts.
inline VbError errorOf(HRESULT hr) {
    EXPECT_TRUE(FAILED(hr));
    return vbErrorFromCall(hr);
}
