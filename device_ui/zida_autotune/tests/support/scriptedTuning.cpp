// The test tuning object (see scriptedTuning.h).
#include "scriptedTuning.h"

#include "server/autotuneServer.h"
#include "tuning/autotuneSupport.h"

namespace {

std::string number(double value) {
    return CStr(value);
}

// A Single as the language prints it.
std::string single(float value) {
    return vbNumberText(value, 7);
}

} // namespace

std::string ScriptedTuning::masses(const Variant& m) {
    std::string text = "[";
    for (const double mass : kestrune::doublesOf(m))
        text += (text.size() > 1 ? " " : "") + number(mass);
    return text + "]";
}

void ScriptedTuning::play(const std::string& name, const std::string& arguments,
                          int32_t startStatus, int32_t endStatus) {
    calls_->add(name + "(" + arguments + ")");
    if (const auto step = steps_.find(name); step != steps_.end()) {
        step->second(*this);
        return;
    }
    if (startStatus)
        reportStatus(startStatus);
    writeAutotuneLog("AUTOTUNE LOG: INFO: " + name + " ran");
    if (endStatus)
        reportStatus(endStatus);
}

void ScriptedTuning::Ramp_Parameter(int32_t index, Variant& m, int32_t feature, double deltaMass,
                                    float start, float end, float step, int32_t settling,
                                    int16_t extend, int16_t table, bool suppress) {
    play("Ramp_Parameter",
         std::to_string(index) + ", " + masses(m) + ", " + std::to_string(feature) + ", " +
             number(deltaMass) + ", " + single(start) + ", " + single(end) + ", " + single(step) +
             ", " + std::to_string(settling) + ", " + std::to_string(extend) + ", " +
             std::to_string(table) + ", " + (suppress ? "True" : "False"),
         kRampInProgressStatus, 0);
}

void ScriptedTuning::RampGroupParameter(Variant& m, const std::string& group, int32_t feature,
                                        double deltaMass, float start, float end, float step,
                                        int32_t settling, int16_t extend, int16_t table) {
    play("RampGroupParameter",
         masses(m) + ", " + group + ", " + std::to_string(feature) + ", " + number(deltaMass) +
             ", " + single(start) + ", " + single(end) + ", " + single(step) + ", " +
             std::to_string(settling) + ", " + std::to_string(extend) + ", " +
             std::to_string(table),
         kRampInProgressStatus, 0);
}

ScopedScriptedTuning::ScopedScriptedTuning(std::map<std::string, ScriptedTuning::Step> steps) {
    AutotuneServer::setTuningAlgorithmsFactory(
        [calls = calls_, steps = std::move(steps)](TuningHost& host) {
            calls->objectMade();
            return std::make_unique<ScriptedTuning>(host, calls, steps);
        });
}

ScopedScriptedTuning::~ScopedScriptedTuning() {
    AutotuneServer::setTuningAlgorithmsFactory(nullptr);
}
