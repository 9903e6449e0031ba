// Support for the calibrator's tests: a temporary copy of the shipped tune
// folder (with Logfiles) and simulated time, the simulated driver on demand,
// preference and parameter edits, a calibrator made over them, and its
// private members through TofCalibratorTestAccess.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TofCalibrator.h"
#include "calibratorTestAccess.h"
#include "simulatedDriver.h"
#include "textStream.h"
#include "tuneFiles.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"
#include "tuneTestSupport.h"

class CalibratorTest : public TuneFolderTest {
  protected:
    CalibratorTest() {
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, tuneFolder_.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        std::filesystem::create_directories(file("Logfiles"));
    }

    // The simulated driver registered as the instrument (before the calibrator).
    SimulatedDriver& standUpDriver(SimulatedInstrumentOptions options = {}) {
        driver_.emplace(options, &time_.clock());
        EXPECT_EQ(driver_->status(), S_OK);
        return *driver_;
    }
    TofCalibrator& calibrator() {
        if (!calibrator_)
            calibrator_ = makeComObject<TofCalibrator>();
        return *calibrator_;
    }
    TofCalibratorTestAccess access() { return TofCalibratorTestAccess(calibrator()); }

    void setPreference(const std::string& name, const std::string& value) {
        makeComObject<clsTunePrefsXML>()->writeTunePreference(name, value);
    }
    void setParameter(const std::string& group, const std::string& name, const std::string& value,
                      const std::string& tree = kDefaultTuneParamTree) {
        makeComObject<clsTuneParamsXML>()->writeTuneParamValue(group, name, value, tree);
    }
    // The text between the opening and closing tags of an element, removed.
    void removeElement(const std::string& fileName, const std::string& element) {
        std::string text = read(fileName);
        const size_t from = text.find("<" + element + ">");
        const std::string close = "</" + element + ">";
        const size_t to = text.find(close, from);
        ASSERT_NE(from, std::string::npos) << element;
        text.erase(from, to + close.size() - from);
        write(fileName, text);
    }
    // The lines of a file (CR LF ends), or of the one log whose name starts with the prefix.
    static std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
            lines.push_back(text.substr(from, at - from));
        if (from < text.size())
            lines.push_back(text.substr(from) + "<no line end>");
        return lines;
    }
    std::vector<std::filesystem::path> logs(const std::string& prefix) const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(file("Logfiles")))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    // The AIC log open on a file of Logfiles, as the calibration opens it.
    std::string openAICLog() {
        const std::string path = tunePath(folder() + "Logfiles/AICLog_test.txt");
        ComPtr<ITextStream> stream;
        EXPECT_EQ(openTextFile(path, ForAppending, true, stream), S_OK);
        access().setAICLogFile(stream);
        return path;
    }

    std::optional<SimulatedDriver> driver_;
    ComPtr<TofCalibrator> calibrator_;
};

// A peak list of the peak finder holding one record per apex time (ns),
// with the heights given (1 for every peak without one).
inline ComPtr<IQvlTskPeakList> peakListOf(const std::vector<double>& apexNs,
                                          const std::vector<double>& heights = {}) {
    ComPtr<IQvlTskPeakList> list = createPeakList();
    for (size_t k = 0; k < apexNs.size(); ++k) {
        int32_t index = 0;
        EXPECT_EQ(list->Append(&index), S_OK);
        PeakAttribs peak{};
        peak.pkApexX = apexNs[k];
        peak.pkCenter = apexNs[k];
        peak.pkHeight = k < heights.size() ? heights[k] : 1.0;
        EXPECT_EQ(list->Replace(index, peak), S_OK);
    }
    return list;
}
