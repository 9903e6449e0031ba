// The control's profile spectra, the zoom of its full plot and its report
// images over recording plots: the calls on the plots and their order, the
// records of the profile streams, the traces and the failure handling of
// each member, and the layout count that image export leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tuneSpecTestSupport.h"

namespace profileAndReportTest {

using Calls = std::vector<std::string>;

Calls from(const Calls& all, size_t first) {
    return Calls(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end());
}

Calls callsOf(const Calls& all, const std::string& plot) {
    Calls out;
    for (const std::string& call : all)
        if (call.rfind(plot + ".", 0) == 0)
            out.push_back(call.substr(plot.size() + 1));
    return out;
}

constexpr HRESULT kSubscriptOutOfRange = static_cast<HRESULT>(0x800A0009);
constexpr HRESULT kObjectNotSet = static_cast<HRESULT>(0x800A005B);

// A quadrupole profile from first in steps of step: peaks at the given
// samples on a baseline with counting noise.
struct Profile {
    std::vector<float> mz;
    std::vector<int32_t> y;
};
Profile profile(const std::vector<double>& peakSamples, size_t n = 200, float first = 521.0f,
                float step = 0.02f) {
    std::mt19937 random(7);
    Profile p;
    for (size_t i = 0; i < n; ++i) {
        double mean = 30.0;
        for (double at : peakSamples) {
            const double z = (static_cast<double>(i) - at) / 3.0;
            mean += 2000.0 * std::exp(-0.5 * z * z);
        }
        p.mz.push_back(first + step * static_cast<float>(i));
        p.y.push_back(std::poisson_distribution<int32_t>(mean)(random));
    }
    return p;
}

class ProfileDisplayTest : public TuneSpecControlTest {
  protected:
    HRESULT initProfile(int16_t index, int32_t device, int16_t stream, int32_t polarity,
                        float mass) {
        Variant result(int32_t{5});
        const HRESULT hr =
            control->InitProfileSpectrumDisplay(index, device, stream, polarity, mass, &result);
        EXPECT_TRUE(result.isEmpty());
        return hr;
    }
};

TEST_F(ProfileDisplayTest, TwoInitsWithOneDeviceRegisterOnceAndBothResetTheViewAndSelect) {
    initialise();
    calls().clear();
    ASSERT_EQ(initProfile(0, 1234, 1, 0, 523.4f), S_OK);
    ASSERT_EQ(initProfile(0, 1234, 1, 1, 600.25f), S_OK);
    const Calls reset = {"ResetFirstView()", "ResetSecondView()", "SelectStream(1234,1)"};
    Calls expected = {"RegisterStream(ZIRI,1,1234)", "AddProfileTrace(1234,1,0,1,Profile,0)"};
    expected.insert(expected.end(), reset.begin(), reset.end());
    expected.insert(expected.end(), reset.begin(), reset.end());
    EXPECT_EQ(callsOf(calls(), "specPlot(0)"), expected);
    EXPECT_EQ(calls().size(), expected.size());
    // The record's polarity and mass are the second call's.
    EXPECT_EQ(control->profileStream(0).StreamDataPolarity, 1);
    EXPECT_EQ(control->profileStream(0).MassOfInterest, 600.25f);
    // Another device registers again; the quadrupole tune's second plot too.
    calls().clear();
    ASSERT_EQ(initProfile(0, 1235, 2, 0, 523.4f), S_OK);
    ASSERT_EQ(initProfile(1, 1235, 1, 0, 700.0f), S_OK);
    EXPECT_EQ(callsOf(calls(), "specPlot(0)").front(), "RegisterStream(ZIRI,2,1235)");
    EXPECT_EQ(callsOf(calls(), "specPlot(1)").front(), "RegisterStream(ZIRI,1,1235)");
    EXPECT_EQ(entries().back(), "1 InitProfileSpectrumDisplay");
}

TEST_F(ProfileDisplayTest, AFirstInitWithDeviceZeroRegistersNothing) {
    initialise();
    calls().clear();
    ASSERT_EQ(initProfile(4, 0, 3, 1, 99.5f), S_OK);
    EXPECT_EQ(calls(), (Calls{"specPlot(4).ResetFirstView()", "specPlot(4).ResetSecondView()",
                              "specPlot(4).SelectStream(0,3)"}));
    EXPECT_EQ(control->profileStream(4).StreamId, 3);
}

TEST_F(ProfileDisplayTest, InitOutsideThePlotsOrBeforeInitFailsToTheCaller) {
    for (const int16_t index : {int16_t{6}, int16_t{-1}}) {
        EXPECT_EQ(initProfile(index, 1234, 1, 0, 5.0f), kSubscriptOutOfRange);
        EXPECT_EQ(vbErrorFromCall(kSubscriptOutOfRange).description(), "Subscript out of range");
    }
    for (int n = 0; n < kSmallPlots; ++n)
        EXPECT_EQ(control->profileStream(n).DeviceId, 0);
    // Before Init the record is stored, then the unbound plot fails.
    EXPECT_EQ(initProfile(2, 1234, 1, 0, 5.0f), kObjectNotSet);
    EXPECT_EQ(control->profileStream(2).DeviceId, 1234);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ProfileDisplayTest, ADisplayShowsTheProfileWithItsPeaksLabelsAndRecord) {
    initialise();
    ASSERT_EQ(initProfile(1, 1235, 1, 1, 0.1f + 523.2f), S_OK);
    calls().clear();
    const size_t before = printed().size();
    const Profile p = profile({60, 140});
    ASSERT_EQ(control->DisplayProfileSpectrum(1, p.mz, p.y, p.mz[1] - p.mz[0]), S_OK);
    const std::string mass = CStr(Variant(0.1f + 523.2f)).value();
    EXPECT_EQ(calls(), (Calls{"specPlot(1).ShowProfileSpectrum(1235,1,mz[200],y[200],QUAD|Tune m/z "
                              "2|" +
                              mass + ",0,0,peaks(2),1,0)"}));
    EXPECT_EQ(plots->small[1]->shownMz, p.mz);
    EXPECT_EQ(plots->small[1]->shownAbundances, p.y);
    // The trace module drops the line's leading blanks.
    EXPECT_EQ(from(printed(), before), (Calls{"DisplayProfileSpectrum: calling peakFinder",
                                              "DisplayProfileSpectrum: - numPeaks: 2",
                                              "DisplayProfileSpectrum: updating spectrum plot"}));
    EXPECT_EQ(entries().back(), "1 DisplayProfileSpectrum");
}

// A plot never initialised shows device 0, stream 0, polarity 0 and the mass
// "0"; a profile without a peak above the noise is still shown, with no list.
TEST_F(ProfileDisplayTest, APlotNeverInitialisedAndAProfileWithoutPeaksAreStillShown) {
    initialise();
    calls().clear();
    const size_t before = printed().size();
    const Profile flat = profile({});
    ASSERT_EQ(control->DisplayProfileSpectrum(3, flat.mz, flat.y, 0.02), S_OK);
    EXPECT_EQ(calls(), (Calls{"specPlot(3).ShowProfileSpectrum(0,0,mz[200],y[200],QUAD|Tune m/z "
                              "4|0,0,0,Nothing,0,0)"}));
    EXPECT_EQ(from(printed(), before), (Calls{"DisplayProfileSpectrum: calling peakFinder",
                                              "DisplayProfileSpectrum: PeakList is null!",
                                              "DisplayProfileSpectrum: updating spectrum plot"}));
}

TEST_F(ProfileDisplayTest, AFailingDisplayIsTracedAndRaisesNothing) {
    const Profile p = profile({100});
    struct Case {
        const char* name;
        bool bound;
        int16_t index;
        bool emptyMz;
        const char* failing;
        std::string trace;
    };
    const std::vector<Case> cases = {
        {"index 6", true, 6, false, nullptr, "Error  : Subscript out of range"},
        {"no m/z", true, 0, true, nullptr, "Error  : Subscript out of range"},
        {"before Init", false, 0, false, nullptr,
         "Error  : Object variable or With block variable not set"},
        {"plot fails", true, 0, false, "ShowProfileSpectrum", "Error  : plot refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control = makeComObject<ZIDATuneSpecCtl>();
        plots = std::make_unique<RecordingPlots>(control->form());
        if (c.bound)
            initialise();
        if (c.failing)
            fail(c.failing);
        calls().clear();
        const std::vector<float> mz = c.emptyMz ? std::vector<float>{} : p.mz;
        EXPECT_EQ(control->DisplayProfileSpectrum(c.index, mz, p.y, 0.02), S_OK);
        ASSERT_FALSE(printed().empty());
        EXPECT_EQ(printed().back(), "DisplayProfileSpectrum: " + c.trace);
        EXPECT_EQ(calls().size(), c.failing ? 1u : 0u);
    }
}

TEST_F(TuneSpecControlTest, ZoomSetsTheFullPlotsBoundsAroundTheMass) {
    initialise();
    struct Case {
        double mass, window, minimum, maximum;
    };
    const std::vector<Case> cases = {
        {-1, 3, -1, -1},          {-1, 0, -1, -1},       {100, 300, -1, 250},
        {19990, 30, 19975, -1},   {10, 20, 0, 20},       {19990, 20, 19980, 20000},
        {523.4, 3, 521.9, 524.9}, {9.99, 20, -1, 19.99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mass) + " " + std::to_string(c.window));
        calls().clear();
        ASSERT_EQ(control->ZoomInOnAMass(c.mass, c.window), S_OK);
        std::ostringstream range;
        range.precision(9);
        range << "specPlotFull.SetXRange(" << c.minimum << "," << c.maximum << ")";
        EXPECT_EQ(calls(), (Calls{"specPlotFull.ResetFirstView()", "specPlotFull.ResetSecondView()",
                                  range.str()}));
    }
    fail("ResetSecondView");
    calls().clear();
    EXPECT_TRUE(FAILED(control->ZoomInOnAMass(100, 3)));
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(TuneSpecControlTest, GenerateGraphicsExportsTheFullPlotAndRaisesItsFailureAgain) {
    initialise();
    calls().clear();
    const size_t before = printed().size();
    ASSERT_EQ(control->GenerateGraphics("C:\\Reports\\Tune", "Mass523.4"), S_OK);
    EXPECT_EQ(calls(),
              (Calls{"specPlotFull.ExportImage(0,C:\\Reports\\Tune\\Mass523.4.emf,672,288)"}));
    EXPECT_EQ(from(printed(), before), (Calls{"GenerateGraphics: dir = C:\\Reports\\Tune"}));
    EXPECT_EQ(entries().back(), "9 GenerateGraphics");
    EXPECT_EQ(control->activeMasses(), 0); // no layout was made, none is claimed

    fail("ExportImage", VbError(75, "Path/File access error"));
    const HRESULT hr = control->GenerateGraphics("/nowhere", "FullSpectrum");
    EXPECT_EQ(hr, static_cast<HRESULT>(0x800A004B));
    EXPECT_EQ(vbErrorFromCall(hr).description(), "Path/File access error");
    EXPECT_EQ(printed().back(), "GenerateGraphics: Error : Path/File access error");
}

// The count of masses keeps describing the layout on screen after an image
// export, so the single display that follows a two-mass layout makes the
// single layout again.
TEST_F(TuneSpecControlTest, AfterGenerateGraphicsASingleDisplayMakesTheSingleLayoutAgain) {
    initialise();
    ASSERT_EQ(display(MULTI_DISP, false, 2, {523.4f, 600.1f}, {3, 3}), S_OK);
    ASSERT_EQ(control->activeMasses(), 2);
    ASSERT_EQ(control->GenerateGraphics("/tmp", "FullSpectrum"), S_OK);
    EXPECT_EQ(control->activeMasses(), 2);
    ASSERT_EQ(display(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);
    const TuneSpecForm& f = control->form();
    EXPECT_EQ(control->activeMasses(), 1);
    EXPECT_TRUE(f.specPlot[2].visible);
    EXPECT_FALSE(f.specPlot[0].visible);
    EXPECT_FALSE(f.specPlot[1].visible);
    EXPECT_EQ(f.specPlot[2].width, f.vsElasticSpec.width);
    EXPECT_EQ(plots->small[2]->connected, service());
    // And two masses again make the two-mass layout.
    ASSERT_EQ(display(MULTI_DISP, false, 2, {523.4f, 600.1f}, {3, 3}), S_OK);
    EXPECT_TRUE(f.specPlot[0].visible);
    EXPECT_FALSE(f.specPlot[2].visible);
}

TEST_F(TuneSpecControlTest, CreateReportWritesTheFullRangeOrTheSixProfilesNextToTheControl) {
    control->setAppPath("/opt/qtof/lib");
    EXPECT_EQ(control->CreateReport(), kObjectNotSet); // before Init
    initialise();
    ASSERT_EQ(display(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);
    calls().clear();
    ASSERT_EQ(control->CreateReport(), S_OK);
    EXPECT_EQ(calls(),
              (Calls{"specPlot(0).ExportImage(0,/opt/qtof/lib\\FullRangeScanGraph0.emf,672,288)"}));
    EXPECT_EQ(printed().back(), "CreateReport: app.path = /opt/qtof/lib");
    EXPECT_EQ(entries().back(), "1 CreateReport");

    ASSERT_EQ(display(MULTI_DISP, false, 2, {523.4f, 600.1f}, {3, 3}), S_OK);
    calls().clear();
    ASSERT_EQ(control->CreateReport(), S_OK);
    Calls expected;
    for (int n = 0; n < kSmallPlots; ++n)
        expected.push_back("specPlot(" + std::to_string(n) +
                           ").ExportImage(0,/opt/qtof/lib\\ProfileGraph" + std::to_string(n) +
                           ".emf,240,192)");
    EXPECT_EQ(calls(), expected);
    fail("specPlot(3).ExportImage");
    calls().clear();
    EXPECT_TRUE(FAILED(control->CreateReport()));
    EXPECT_EQ(calls().size(), 4u);
}

TEST_F(TuneSpecControlTest, CapturePreparationAndRestoreSetTheFullPlotsStyleAndInfoLine) {
    initialise();
    calls().clear();
    ASSERT_EQ(control->PrepSpecPlotsForTuneReportScreenCaptures(), S_OK);
    ASSERT_EQ(control->RestoreSpecPlotsAfterGettingTuneReportScreenCaptures(), S_OK);
    EXPECT_EQ(calls(),
              (Calls{"specPlotFull.SetDisplayOption(0,False)", "specPlotFull.put_DisplayStyle(1)",
                     "specPlotFull.SetDisplayOption(0,True)", "specPlotFull.put_DisplayStyle(4)"}));
    fail("put_DisplayStyle");
    EXPECT_TRUE(FAILED(control->PrepSpecPlotsForTuneReportScreenCaptures()));
}

TEST_F(TuneSpecControlTest, PrintGraphPutsThePrintActionOnPlotZeroAndTellsTheOutcome) {
    ASSERT_EQ(control->PrintGraph(), S_OK);
    EXPECT_EQ(calls(), (Calls{"specPlot(0).PutProperty(PEactions,18)"}));
    fail("PutProperty", VbError(438, "Object doesn't support this property or method"));
    ASSERT_EQ(control->PrintGraph(), S_OK);
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.requests()[0].text, "Success");
    EXPECT_EQ(prompts.requests()[0].caption, "");
    EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(prompts.requests()[1].text, "Error : Object doesn't support this property or method");
}

} // namespace profileAndReportTest
