// The test tuning object: CTuningAlgorithms with the procedures that this
// server does not carry yet played from a script, so that the dispatcher's
// scenarios run over the real logs, setpoints and statuses. Each procedure
// notes its call with its arguments, runs the test's step for it (when
// given) and otherwise reports its own start and end statuses and writes a
// line to the autotune log.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tuning/CTuningAlgorithms.h"

struct ScriptedCalls {
    std::mutex mutex;
    std::vector<std::string> calls;
    int objects = 0; // tuning objects made
    void add(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return calls;
    }
    void objectMade() {
        std::lock_guard lock(mutex);
        ++objects;
    }
};

class ScriptedTuning final : public CTuningAlgorithms {
  public:
    using Step = std::function<void(ScriptedTuning&)>;
    ScriptedTuning(TuningHost& host, std::shared_ptr<ScriptedCalls> calls,
                   std::map<std::string, Step> steps)
        : CTuningAlgorithms(host), calls_(std::move(calls)), steps_(std::move(steps)) {}

    void runFullAutotune(Variant& m) override { play("runFullAutotune", masses(m), 135, 136); }
    void runStandardtune(Variant& m) override { play("runStandardtune", masses(m), 65, 66); }
    void runQuicktune(Variant& m) override { play("runQuicktune", masses(m), 89, 90); }
    void runFastPolaritySwitchingAutotune(Variant& m) override {
        play("runFastPolaritySwitchingAutotune", masses(m), 109, 110);
    }
    void Ramp_Parameter(int32_t index, Variant& m, int32_t feature, double deltaMass, float start,
                        float end, float step, int32_t settling, int16_t extend, int16_t table,
                        bool suppress) override;
    void RampGroupParameter(Variant& m, const std::string& group, int32_t feature, double deltaMass,
                            float start, float end, float step, int32_t settling, int16_t extend,
                            int16_t table) override;
    void OptimizeLens2() override { play("OptimizeLens2", "", 0, 0); }
    void OptimizeQuadAMU(Variant& m) override { play("OptimizeQuadAMU", masses(m), 0, 0); }
    void runSmallMoleculeTune(Variant& m) override {
        play("runSmallMoleculeTune", masses(m), 0, 0);
    }
    void SetDetectorGain(Variant& m, int16_t baseline) override {
        play("SetDetectorGain", masses(m) + ", " + std::to_string(baseline), 61, 62);
    }

    static std::string masses(const Variant& m);
    // The server context the object runs in (its dilution dialog, its module).
    TuningHost& tuningHost() { return host(); }

  private:
    void play(const std::string& name, const std::string& arguments, int32_t startStatus,
              int32_t endStatus);

    std::shared_ptr<ScriptedCalls> calls_;
    std::map<std::string, Step> steps_;
};

// Installs the test tuning object as the server's for the object's lifetime.
class ScopedScriptedTuning {
  public:
    explicit ScopedScriptedTuning(std::map<std::string, ScriptedTuning::Step> steps = {});
    ~ScopedScriptedTuning();
    std::vector<std::string> calls() { return calls_->all(); }
    // How many tuning objects the server made while this lived.
    int objectsMade() {
        std::lock_guard lock(calls_->mutex);
        return calls_->objects;
    }

  private:
    std::shared_ptr<ScriptedCalls> calls_ = std::make_shared<ScriptedCalls>();
};
