// The shared fixture of the end-to-end suites that host the tune panel on a
// tuning instrument (the real driver on the real Velmond): one instrument
// for a suite, the host's Qt side (an off-screen application, the executor
// binding, the user-interface services, scripted boxes and the panel's
// waits running Qt's loop, as a host's do), the panel made through the class
// registry with its window, and the tune-folder edits the suites share. A
// suite derives from TunePanelSuite, starts what it needs in its
// SetUpTestSuite (or, for a Qt side and panel of each case, in SetUp) and
// ends it all with endSuite().
#pragma once

// The driver's headers name members "signals", which Qt's keywords take
// (an includer that has included Qt before defines it itself).
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QApplication>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Brannock.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "qtServices.h"
#include "scopedSetting.h"
#include "support/tuningInstrument.h"
#include "tuneMessageQueue.h"
#include "zida_tunecntrl.h"

// How the panel's waits serve Qt's events.
struct TunePanelQtOptions {
    // The panel's pumps process the pending events.
    bool pump = true;
    // The panel's timed waits: none installed, the events for the time, or
    // the events for the time and then until the next one comes.
    enum class Wait { None, Events, EventsThenNext };
    Wait wait = Wait::None;
    // The tune reports are written but opened in no viewer.
    bool noReportViewer = false;
};

// The host's Qt side, ended in the reverse order of its making.
class TunePanelQt {
  public:
    // prompt: the scripted boxes installed (a ScriptedPrompt when none).
    explicit TunePanelQt(const TunePanelQtOptions& options = {},
                         std::unique_ptr<ScriptedPrompt> prompt = nullptr);
    ~TunePanelQt();
    TunePanelQt(const TunePanelQt&) = delete;
    TunePanelQt& operator=(const TunePanelQt&) = delete;
    ScriptedPrompt& prompts() { return *prompt_; }

  private:
    std::unique_ptr<ScopedSetting> viewer_;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<ExecutorBinding> binding_;
    std::unique_ptr<QtUiServices> services_;
    std::unique_ptr<ScriptedPrompt> prompt_;
    std::unique_ptr<PromptOverride> override_;
    std::unique_ptr<ScopedTuneEventPump> pump_;
    std::unique_ptr<ScopedTuneEventWait> wait_;
};

class TunePanelSuite : public ::testing::Test {
  protected:
    // Makes the instrument, lets `prepare` edit its tune folder before it
    // starts, and starts it; false, with why_ said and no instrument left,
    // when it did not start.
    static bool startInstrument(const TuningInstrumentOptions& options,
                                const std::function<void(TuningInstrument&)>& prepare = {});
    // The Qt side (prompts_ its boxes).
    static void startQt(const TunePanelQtOptions& options = {},
                        std::unique_ptr<ScriptedPrompt> prompt = nullptr);
    // The panel through the class registry, its window (window_) shown, at
    // `size` when one is given, and its spectrum display connected to the
    // driver's signal buffer when asked; false, with why_ said, when one of
    // them failed (panel_ then null).
    static bool createPanel(bool startDisplay, std::optional<QSize> size = std::nullopt);
    // The panel, then the events its going leaves.
    static void endPanel();
    // The Qt side, after the panel.
    static void endQt();
    // The panel, the Qt side, then the instrument.
    static void endSuite();

    // Edits of the tune folder's files: an element's text and every
    // occurrence of a text.
    static void replaceElement(const std::string& path, const std::string& name,
                               const std::string& value);
    static void replaceAll(std::string& text, const std::string& from, const std::string& to);
    // The panel runs in this program, not in a separate application.
    static void runPanelHere(const std::string& tuneFolder);

    static TuningInstrument* instrument_;
    static std::string why_;
    static std::unique_ptr<TunePanelQt> qt_;
    static ScriptedPrompt* prompts_;
    static ComPtr<_zida_tunecntrl> created_;
    static zida_tunecntrl* panel_;
    static QWidget* window_;
};
