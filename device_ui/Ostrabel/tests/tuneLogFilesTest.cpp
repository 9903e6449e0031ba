// The tune toolbox's logs on a temporary tune folder with simulated time:
// one tune log until it is released, one error log file per second with a
// header per line, the setpoint log behind its preference, the writers'
// caught errors, and the status report to the error dialog and the operator.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "ErrorDialog.h"
#include "classRegistry.h"
#include "prompt.h"
#include "tuneGlobalsSupport.h"

namespace {

struct DialogReport {
    int32_t category, severity, code, context;
    std::string message, origin;
};

std::mutex g_reportsMutex;
std::vector<DialogReport> g_reports;

class RecordingErrorDialog : public ComObjectRoot, public IErrorDialog {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IErrorDialog>, ComInterface<IDispatch, IErrorDialog>>;
    HRESULT ReportError(int32_t category, const Bstr& message, int32_t severity, int32_t code,
                        int32_t context, const Bstr& origin) override {
        const std::lock_guard lock(g_reportsMutex);
        g_reports.push_back({category, severity, code, context, message.str(), origin.str()});
        return S_OK;
    }
};

class TuneLogFilesTest : public TuneGlobalsTest {
  protected:
    TuneLogFilesTest() {
        g_reports.clear();
        standUp();
    }

    // The files of Logfiles whose names start with the prefix, sorted.
    std::vector<std::string> logs(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(file("Logfiles")))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string log(const std::string& name) const { return read("Logfiles/" + name); }
    void advanceSeconds(int seconds) { time_.clock().advance(uint64_t(seconds) * 1000); }
    std::string errorMessage() {
        Bstr text;
        tune().get_ErrorMsgString(&text);
        return text.str();
    }
};

TEST_F(TuneLogFilesTest, TheTuneLogIsOneFileUntilItIsReleased) {
    EXPECT_EQ(tune().WriteLineToTuneLogFile(Bstr("first")), S_OK);
    advanceSeconds(60);
    EXPECT_EQ(tune().WriteLineToTuneLogFile(Bstr("second\nspans two lines")), S_OK);
    ASSERT_EQ(logs("TuneLog_"), std::vector<std::string>{"TuneLog_20120305_140709.txt"});
    EXPECT_EQ(log("TuneLog_20120305_140709.txt"),
              "===TUNE 3/5/2012 2:07:09 PM===\r\nfirst\r\nsecond\nspans two lines\r\n");

    EXPECT_EQ(tune().ReleaseTuneLogFile(), S_OK);
    EXPECT_EQ(tune().ReleaseTuneLogFile(), S_OK) << "nothing held: nothing done";
    EXPECT_EQ(tune().WriteLineToTuneLogFile(Bstr("third")), S_OK);
    ASSERT_EQ(logs("TuneLog_").size(), 2u);
    EXPECT_EQ(log(logs("TuneLog_")[1]), "===TUNE 3/5/2012 2:08:09 PM===\r\nthird\r\n");
    EXPECT_EQ(errorMessage(), "");
}

TEST_F(TuneLogFilesTest, ErrorLinesOfOneSecondShareAFileEachWithItsHeader) {
    for (const char* line : {"one", "two", "three"})
        EXPECT_EQ(tune().WriteLineToTuneErrorLogFile(Bstr(line)), S_OK);
    advanceSeconds(1);
    EXPECT_EQ(tune().WriteLineToTuneErrorLogFile(Bstr("four")), S_OK);
    const std::vector<std::string> files = logs("TuneErrorLog_");
    ASSERT_EQ(files, (std::vector<std::string>{"TuneErrorLog_20120305_140709.txt",
                                               "TuneErrorLog_20120305_140710.txt"}));
    const std::string header = "===TUNE 3/5/2012 2:07:09 PM===\r\n";
    EXPECT_EQ(log(files[0]), header + "one\r\n" + header + "two\r\n" + header + "three\r\n");
    EXPECT_EQ(log(files[1]), "===TUNE 3/5/2012 2:07:10 PM===\r\nfour\r\n");
}

TEST_F(TuneLogFilesTest, AMissingLogfilesFolderLosesTheLineAndRaisesNothing) {
    std::filesystem::remove_all(file("Logfiles"));
    EXPECT_EQ(tune().WriteLineToTuneLogFile(Bstr("lost")), S_OK);
    EXPECT_EQ(errorMessage(), "error[76] in WriteLineToTuneLogFile(): Path not found");
    EXPECT_EQ(tune().WriteLineToTuneErrorLogFile(Bstr("lost")), S_OK);
    EXPECT_EQ(errorMessage(), "error[76] in WriteLineToTuneErrorLogFile(): Path not found");
    EXPECT_FALSE(std::filesystem::exists(file("Logfiles")));
    // The next write tries to open again.
    std::filesystem::create_directory(file("Logfiles"));
    EXPECT_EQ(tune().WriteLineToTuneLogFile(Bstr("kept")), S_OK);
    EXPECT_EQ(logs("TuneLog_").size(), 1u);
}

TEST_F(TuneLogFilesTest, TheSetpointLogWritesOnlyWhenThePreferenceWasExactlyYes) {
    for (const char* text : {"yes", "No"}) {
        writePreferences(text);
        standUp();
        tune().put_ErrorMsgString(Bstr("untouched"));
        EXPECT_EQ(tune().WriteLineToSetpointLogFile(Bstr("Lens1 = 3")), S_OK);
        EXPECT_TRUE(logs("SetpointLog").empty()) << text;
        EXPECT_EQ(errorMessage(), "untouched");
    }
    writePreferences("Yes");
    standUp();
    EXPECT_EQ(tune().WriteLineToSetpointLogFile(Bstr("Lens1 = 3")), S_OK);
    EXPECT_EQ(tune().WriteLineToSetpointLogFile(Bstr("Lens1 = 4")), S_OK);
    const std::string text = log("SetpointLog.txt");
    EXPECT_EQ(text.rfind("===TUNE 3/5/2012 2:07:09 PM===\r\n120305 14:7:9:", 0), 0u) << text;
    EXPECT_NE(text.find("==> Lens1 = 3\r\n120305 14:7:9:"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 15), "==> Lens1 = 4\r\n");
}

TEST_F(TuneLogFilesTest, TheStatusReportAlwaysReachesTheErrorDialogAndTheOperatorWhenAsked) {
    const ScopedClassRegistration dialog = scopedRegistration<RecordingErrorDialog>(
        {CLSID_ErrorDialog, "", "", "Recording ErrorDialog", "Both"});
    ScopedScriptedPrompt prompt;
    const TraceMark mark;
    EXPECT_EQ(tune().ReportStatusToLogbook(Bstr("Tuning done"), false, true), S_OK);
    EXPECT_EQ(tune().ReportStatusToLogbook(Bstr("Quietly"), false, false), S_OK);
    EXPECT_EQ(tune().ReportStatusToLogbook(Bstr("Look here"), true, true), S_OK);
    ASSERT_EQ(g_reports.size(), 3u);
    for (const DialogReport& r : g_reports) {
        EXPECT_EQ(r.category, 32);
        EXPECT_EQ(r.severity, 5);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.context, 0);
        EXPECT_EQ(r.origin, "");
    }
    EXPECT_EQ(g_reports[1].message, "Quietly");
    EXPECT_EQ(mark.count("Tuning done"), 1u);
    EXPECT_EQ(mark.count("Quietly"), 0u);
    ASSERT_EQ(prompt.count(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "Look here");
    EXPECT_EQ(prompt.requests()[0].caption, "Q-TOF Setpoint Editor - Tune");
    EXPECT_EQ(prompt.requests()[0].buttons, PromptButtons::Ok);
}

} // namespace

namespace {

TEST_F(TuneGlobalsTest, CreationByClassBindsTheDriverOrFailsWithTheConstructionsError) {
    standUp();
    ComPtr<_TuneGlobals> made;
    ASSERT_EQ(createInstance(CLSID_TuneGlobals, made), S_OK);
    int32_t segment = -1;
    EXPECT_EQ(made->get_CurrentTimeSegment(&segment), S_OK);
    EXPECT_EQ(segment, 0);
    double value = 0.0;
    EXPECT_EQ(made->SetMSSetpointValueByIdx(SetpointIndexes::eLens1, 2.0, 0.0, 0.0f, false, &value),
              S_OK);
    EXPECT_EQ(value, 2.0);
    // Without the preference the construction reads, the creation fails with its error.
    write("TunePreferences.xml", "<TunePreferences><AbortFlag>0</AbortFlag></TunePreferences>");
    EXPECT_EQ(vbErrorNumber(createInstance(CLSID_TuneGlobals, made)), -904);
    EXPECT_FALSE(made);
}

} // namespace
