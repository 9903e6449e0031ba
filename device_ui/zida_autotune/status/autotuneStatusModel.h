// The status window AutotuneUI without its widgets: the five panes, every
// check box with its caption, visibility and state, the window's shown
// flag and the spectrum feed flag, driven by the server's calls of
// AutotuneWindow. A view (or a test) follows it through the observer, which
// is called after each change with the names of the changed boxes (or of a
// pane / "window" / "feed"), and takes a snapshot to draw. The instrument
// facts are read once, when the model is made (Form_Load); the spectrum
// feed is a small interface the view supplies, given the signal buffer
// service the instrument globals name (none: the feed flag alone). It is
// the server's window without a view as well (autotuneServerState.h). The
// context's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comPtr.h"
#include "server/autotuneModule.h"
#include "unknown.h"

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
    // A model "R4807..." (its standard tune runs no ion focus ramp).
    bool r4807 = false;
    // ThisInstrumentHasHVSlitsAndMidSlit: the full autotune's resolution
    // stage runs the high-energy slicer tune, which reports no sub-steps.
    bool hvSlits = false;
    // Negative polarity with "SDG_RunOnlyInPositiveAutotune" "Yes".
    bool hideDetectorGainInFullPane = false;
    // The top of the mass range the tune runs in (m/z), where the plot
    // ends; 0: where the spectrum ends (its flight times reach beyond it).
    double massRangeTop = 0.0;
};

// The window's spectrum plot as the model drives it: attach puts the plot on
// the signal buffer service with its two display settings (0, 1) and (1)
// and its drawing setting 4, its m/z axis ending at topMz (0: at the
// spectrum's end); detach takes it off. Called on the context's thread; a
// view hands both on to its own thread.
class AutotuneSpectrumFeed {
  public:
    virtual ~AutotuneSpectrumFeed() = default;
    virtual void attach(IUnknown* signalBufferService, double topMz) = 0;
    virtual void detach() = 0;
};

// What a view draws: the boxes and panes in their order and the shown flag.
struct AutotuneWindowSnapshot {
    std::vector<StatusBox> boxes;
    std::vector<std::pair<std::string, bool>> panes;
    bool shown = false;
    bool abortEnabled = true; // false once the tune has ended
};

class AutotuneStatusModel final : public AutotuneWindow {
  public:
    using Observer = std::function<void(const std::vector<std::string>& changed)>;
    // `pause`: the feed's settling wait, pumping the thread's queue
    // (default tunePumpingPause). `service`: the signal buffer service the
    // feed is attached to (default: the instrument globals' service),
    // asked for only when there is a feed.
    using Pause = std::function<void(uint32_t milliseconds)>;
    using ServiceSource = std::function<ComPtr<IUnknown>()>;
    explicit AutotuneStatusModel(const StatusWindowInstrument& instrument,
                                 std::shared_ptr<AutotuneSpectrumFeed> feed = nullptr,
                                 Pause pause = {}, ServiceSource service = {});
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
    // Abort takes clicks from the pane's showing until the tune's end (a
    // status of 1 or below: done, aborted or failed).
    bool abortEnabled() const { return !ended_; }
    AutotuneWindowSnapshot snapshot() const { return {boxes_, panes_, shown_, !ended_}; }

  private:
    StatusBox& at(const std::string& name);
    void start(const std::string& name);
    void end(const std::string& name);
    void notify(std::vector<std::string> changed);

    int32_t mode_ = AUTOTUNE_TYPES::AUTO_FULL;
    double massRangeTop_ = 0.0;
    std::vector<StatusBox> boxes_;
    std::map<std::string, size_t> index_;
    std::vector<std::pair<std::string, bool>> panes_;
    bool shown_ = false;
    bool ended_ = false;
    bool feeding_ = false;
    std::shared_ptr<AutotuneSpectrumFeed> feed_;
    Pause pause_;
    ServiceSource service_;
    Observer observer_;
};
