// The quadrupole tune module's place in the control: one module object per
// control, made at the first use, whose host is the control (the wait for a
// ready instrument); the Quad tab's handlers and the launch's quad needs,
// connected once with the form; and the test of the installed ion source
// that the quad tunes and the TOF autotune buttons share.
#include "zida_tunecntrl.h"

#include "QuadTune.h"
#include "shell/tuneCalls.h"

#include "colours.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

namespace sp = SetpointIndexes;

constexpr int32_t kQuadSourceESI = 0;
constexpr int32_t kQuadSourceDualESI = 5;
constexpr int32_t kQuadSourceDualVRQESI = 11;

bool quadModelStartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

class PanelQuadTuneHost : public QuadTuneHost {
  public:
    explicit PanelQuadTuneHost(zida_tunecntrl& panel) : panel_(panel) {}
    // The wait-for-ready form, shown modally.
    bool WaitForReady() override { return panel_.WaitForZidaToBeReady(true); }

  private:
    zida_tunecntrl& panel_;
};

} // namespace

QuadTune& zida_tunecntrl::quadTune() {
    if (!quadTune_) {
        quadTuneHost_ = std::make_shared<PanelQuadTuneHost>(*this);
        quadTune_ = std::make_shared<QuadTune>(*quadTuneHost_);
    }
    return *quadTune_;
}

void zida_tunecntrl::connectQuadTuneHandlers() {
    const auto onClick = [this](const char* name, void (zida_tunecntrl::*handler)()) {
        if (auto* button = form.findAs<CommandButton>(name))
            button->Click.connect([this, handler] { (this->*handler)(); });
    };
    onClick("cmdProfile", &zida_tunecntrl::cmdProfile_Click);
    onClick("cmdContinuousProfile", &zida_tunecntrl::cmdContinuousProfile_Click);
    onClick("cmdCalibrateMassAxis", &zida_tunecntrl::cmdCalibrateMassAxis_Click);
    onClick("cmdCalibratePeakWidth", &zida_tunecntrl::cmdCalibratePeakWidth_Click);
    onClick("cmdOptimizeQuadAMU", &zida_tunecntrl::cmdOptimizeQuadAMU_Click);

    m_launchNeeds.showQuadTuneWarning = [this](bool check) { return ShowQuadTuneWarning(check); };
    m_launchNeeds.initQuadTuneWithUISettings = [this] { InitQuadTuneWithUISettings(false); };
    m_launchNeeds.getQuadLens2RFParams = [](const std::string& massListType,
                                            const std::string& polarity,
                                            QuadLens2RFParams& params) {
        std::string key = polarity;
        return clsQuadTuneParamsXML().GetQuadLens2RFParams(massListType, key, params);
    };
    m_launchNeeds.performRequestedQuadTune =
        [this](bool initial, bool check, typeLens2TuneResult& results, std::string& message) {
            PerformRequestedQuadTune(initial, check, results, message);
        };
    m_launchNeeds.writeLens2RFSetpointsToDrive = [this](const typeLens2TuneResult& results,
                                                        bool rf) {
        WriteLens2RFSetpointsToDrive(results, rf);
    };
    m_launchNeeds.restoreQuadAMUInUIAfterAutotune = [this](bool quad) {
        RestoreQuadAMUInUIAfterAutotune(quad);
    };
    m_launchNeeds.closeQuadTuneCsvLog = [this] { quadTune().CloseQuadTuneLog(); };
}

bool zida_tunecntrl::IsAnAutotunableSourceOnTheInstrument() {
    TraceObj trace;
    trace.TR_ENTRY(4, "IsAnAutotunableSourceOnTheInstrument");
    try {
        if (const CheckBox* all = form.findAs<CheckBox>("chkEnableAutotuneForAllSources");
            all && all->checked())
            return true;
        const int32_t source = must(CLng(readSetpoint(sp::eTuneSprayChamType)));
        Bstr modelText;
        tuneCheck(required(m_Globals).GetInstrumentModelString(&modelText));
        const std::string model = modelText.str();
        if ((quadModelStartsWith(model, "R4804") || quadModelStartsWith(model, "R4805")) &&
            source == kQuadSourceDualVRQESI)
            return false;
        if (source == kQuadSourceDualESI || source == kQuadSourceDualVRQESI)
            return true;
        if (quadModelStartsWith(model, "R4803") || model == "R4704A") {
            ComPtr<IQvlMSActuals> actuals;
            tuneCheck(required(m_Globals).get_IActuals(actuals.put()));
            Variant installed;
            tuneCheck(required(actuals).ActualValue(ActualIndexes::eSprayChamType, &installed));
            const int32_t chamber = must(CLng(installed));
            return chamber == 9 || chamber == 11;
        }
        if (model == "R4901A" || model == "R4702A")
            return source == kQuadSourceESI;
        return false;
    } catch (const VbError&) {
        m_bOKToSwitchContext = true;
        throw;
    }
}
