// The status window AutotuneUI without its widgets: the five panes, every
// check box with its caption, visibility and state, the window's shown
// flag and the spectrum feed flag, driven by the server's calls of
// AutotuneWindow. A view (or a test) follows it through the observer, which
// is called after each change with the names of the changed boxes (or of a
// pane / "window" / "feed"). The instrument facts are read once, when the
// model is made (Form_Load); the spectrum feed is a small interface the
// view supplies (none: the feed flag alone). The context's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "autotuneModule.h"

enum class CheckState { Unticked, Running, Ticked, Grey };

struct StatusBox {
    std::string name;    // "Check30"
    std::string pane;    // "StdAutotuneStatus"
    std::string caption; // "Check and adjust abundance"
    bool visible = true;
    CheckState state = CheckState::Unticked;
};

// What Form_Load and the full pane ask of the instrument.
struct StatusWindowInstrument {
    bool tof = false;     // ThisIsATOF
    bool tinyTof = false; // ThisIsATinyTOF
    bool tube160 = false; // ThisIsA160cmFlightTube
    // Negative polarity with "SDG_RunOnlyInPositiveAutotune" "Yes".
    bool hideDetectorGainInFullPane = false;
};

class SpectrumFeed {
  public:
    virtual ~SpectrumFeed() = default;
    virtual void attach() = 0; // the plot on the signal buffer service, with its settings
    virtual void detach() = 0;
};

class AutotuneStatusModel final : public AutotuneWindow {
  public:
    using Observer = std::function<void(const std::vector<std::string>& changed)>;
    // `pause`: the feed's settling wait, pumping the thread's queue
    // (default tunePumpingPause).
    using Pause = std::function<void(uint32_t milliseconds)>;
    explicit AutotuneStatusModel(const StatusWindowInstrument& instrument,
                                 std::shared_ptr<SpectrumFeed> feed = nullptr, Pause pause = {});
    // The facts from the instrument globals and the tune preferences.
    static StatusWindowInstrument readInstrument();

    int32_t get_m_RequestedAutotuneMode() const override { return mode_; }
    void put_m_RequestedAutotuneMode(int32_t mode) override { mode_ = mode; }
    void ShowAppropriateAutotuneStatusPane(bool bShowUI) override;
    void UpdateGUIWithStatusOfAlgorithm(int32_t newStatus,
                                        const std::string& sErrorMessage) override;
    void StartSpectrumFeed() override;
    void EndSpectrumFeed() override;

    void setObserver(Observer observer) { observer_ = std::move(observer); }
    const std::vector<StatusBox>& boxes() const { return boxes_; }
    const StatusBox& box(const std::string& name) const;
    // The panes in their order and whether each is visible.
    const std::vector<std::pair<std::string, bool>>& panes() const { return panes_; }
    bool paneVisible(const std::string& pane) const;
    bool windowShown() const { return shown_; }
    bool feeding() const { return feeding_; }

  private:
    StatusBox& at(const std::string& name);
    void start(const std::string& name);
    void end(const std::string& name);
    void notify(std::vector<std::string> changed);

    int32_t mode_ = AUTOTUNE_TYPES::AUTO_FULL;
    std::vector<StatusBox> boxes_;
    std::map<std::string, size_t> index_;
    std::vector<std::pair<std::string, bool>> panes_;
    bool shown_ = false;
    bool feeding_ = false;
    std::shared_ptr<SpectrumFeed> feed_;
    Pause pause_;
    Observer observer_;
};
