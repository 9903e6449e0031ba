// Support for the spectrum parser's tests on the simulated driver: a tune
// folder with the shipped files and simulated time, the simulated driver
// registered as the instrument, a parser bound to it, the tune log's text,
// and the parser's private members through SpectrumParserTestAccess.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "TOFGlobals.h"
#include "classRegistry.h"
#include "simulatedDriver.h"
#include "spectra/SpectrumParser.h"
#include "tuneTestSupport.h"

// The private members a test reaches: the driver binding the calibrant
// members make, the polarity wait, the metadata positions and index to time.
class SpectrumParserTestAccess {
  public:
    static void bindControl(SpectrumParser& parser) {
        parser.pMSControl_ = parser.globals_->control();
    }
    static int32_t waitForTunePolarity(SpectrumParser& parser) {
        Variant masses, abundances, description, metadata;
        double start = 0.0;
        bool cancelled = true;
        return parser.WaitForSpectrumWithProperPolarityAndExperimentIndex(
            masses, abundances, description, metadata, start, cancelled);
    }
    static void findMetadataPositions(SpectrumParser& parser, const Variant& description) {
        parser.GetMetaDataIndexesForExperimentIdxAndPolarity(description);
    }
    static int32_t experimentIndexPosition(const SpectrumParser& parser) {
        return parser.experimentIndexPosition_;
    }
    static int32_t polarityPosition(const SpectrumParser& parser) {
        return parser.polarityPosition_;
    }
    static double indexToTime(SpectrumParser& parser, double index, double startNs) {
        return parser.GetNextSpectrumYDataIndex_to_TimeIndex(index, startNs);
    }
};

class SimulatedInstrumentTest : public TuneFolderTest {
  protected:
    explicit SimulatedInstrumentTest(SimulatedInstrumentOptions options = {}) {
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, tuneFolder_.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        driver_.emplace(options, &time_.clock());
        EXPECT_EQ(driver_->status(), S_OK);
        parser_ = makeComObject<SpectrumParser>();
    }

    SimulatedDriver& driver() { return *driver_; }
    SimulatedInstrument& instrument() { return driver_->instrument(); }
    uint64_t now() { return time_.clock().milliseconds(); }

    // Every tune log of the folder, concatenated in name order.
    std::string tuneLog() const {
        std::vector<std::filesystem::path> logs;
        for (const auto& entry : std::filesystem::directory_iterator(file("Logfiles")))
            if (entry.path().filename().string().rfind("TuneLog_", 0) == 0)
                logs.push_back(entry.path());
        std::sort(logs.begin(), logs.end());
        std::string text;
        for (const auto& path : logs)
            text += readWholeFile(path.string());
        return text;
    }
    static size_t occurrences(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    std::optional<SimulatedDriver> driver_;
    ComPtr<SpectrumParser> parser_;
};
