// What a server context holds besides its objects: the module-level values
// of the tunes (one set per context, so one per IAutotune object, shared by
// the server class and every tuning object of that context) and the status
// window AutotuneUI as the server calls it: its model (autotuneStatusModel.h)
// with or without the Qt view, or, in tests, the recording window that keeps
// the requested tune type and notes every call. Both live on the context's
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune.h"

struct AutotuneModule {
    // The outcome of the last ramp: a RampStatusEnum value or the ramp
    // server's result (0 after a success), and its message.
    int32_t g_lastRampStatus = 0;
    std::string g_lastRampMessage;
    QuadLens2RFParams g_lens2RFParams;
    typeLens2TuneResult g_lens2RFResult;
    bool g_bLens2RF = false;
    double g_slicerValueAtResolutionOptimum = 0.0;
    double g_accFocusValueAtResolutionOptimum = 0.0;
};

class AutotuneWindow {
  public:
    virtual ~AutotuneWindow() = default;
    virtual int32_t get_m_RequestedAutotuneMode() const = 0;
    virtual void put_m_RequestedAutotuneMode(int32_t mode) = 0;
    virtual void ShowAppropriateAutotuneStatusPane(bool bShowUI) = 0;
    virtual void UpdateGUIWithStatusOfAlgorithm(int32_t newStatus,
                                                const std::string& sErrorMessage) = 0;
    virtual void StartSpectrumFeed() = 0;
    virtual void EndSpectrumFeed() = 0;
};

// The window without a view: the requested mode (AUTO_FULL when first
// loaded) and each call as a line ("Show(True)", "Update(105, )", "StartFeed",
// "EndFeed", "Mode(9)", "Unload"), handed to an observer when one is given.
class RecordingAutotuneWindow final : public AutotuneWindow {
  public:
    using Observer = std::function<void(const std::string&)>;
    explicit RecordingAutotuneWindow(Observer observer = {});
    ~RecordingAutotuneWindow() override;

    int32_t get_m_RequestedAutotuneMode() const override { return mode_; }
    void put_m_RequestedAutotuneMode(int32_t mode) override;
    void ShowAppropriateAutotuneStatusPane(bool bShowUI) override;
    void UpdateGUIWithStatusOfAlgorithm(int32_t newStatus,
                                        const std::string& sErrorMessage) override;
    void StartSpectrumFeed() override;
    void EndSpectrumFeed() override;
    const std::vector<std::string>& calls() const { return calls_; }

  private:
    void note(const std::string& call);
    int32_t mode_ = AUTOTUNE_TYPES::AUTO_FULL;
    std::vector<std::string> calls_;
    Observer observer_;
};
