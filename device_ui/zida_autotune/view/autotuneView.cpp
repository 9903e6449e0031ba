// The server's windows on the GUI thread (see autotuneView.h). The models
// stay on their context's thread; what crosses is a copy (a snapshot, the
// service's reference) posted to the GUI thread's executor, and the end of
// the dilution dialog, which wakes the waiting context.
#include "autotuneView.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "AutotuneUI.h"
#include "QtSpectrumPlot.h"
#include "frmPleaseDilute.h"
#include "qtExecutor.h"
#include "server/autotuneServer.h"
#include "status/autotuneStatusModel.h"
#include "status/dilutionDialogModel.h"
#include "trace.h"
#include "tuneMessageQueue.h"

namespace {

// The plot's settings as the window sets them once attached.
constexpr int32_t kFeedFirstSetting = 0;
constexpr int32_t kFeedSecondSetting = 1;
constexpr int32_t kFeedOneSetting = 1;
constexpr int32_t kFeedDisplayStyle = kFullStyle; // 4
// The waiting context looks at the dialog's end at least this often.
constexpr unsigned kDialogPollMs = 100;

// The window of one model on the GUI thread.
struct WindowHolder {
    std::unique_ptr<AutotuneUI> window;
};

class QtAutotuneWindowPresenter final : public AutotuneSpectrumFeed {
  public:
    QtAutotuneWindowPresenter() : holder_(std::make_shared<WindowHolder>()) {}
    ~QtAutotuneWindowPresenter() override {
        // The window goes on its own thread (its plot leaves the service then).
        gui_->post([holder = std::move(holder_)] { holder->window.reset(); });
    }
    void present(AutotuneWindowSnapshot snapshot) {
        gui_->post([holder = holder_, gui = gui_, snapshot = std::move(snapshot)] {
            window(*holder, gui).apply(snapshot);
        });
    }
    void attach(IUnknown* signalBufferService, double topMz) override {
        ComPtr<IUnknown> service(signalBufferService);
        gui_->post([holder = holder_, gui = gui_, service, topMz] {
            QtSpectrumPlot& plot = *window(*holder, gui).spectrumPlot();
            plot.Connect(service.get());
            plot.TwoValueSetting(kFeedFirstSetting, kFeedSecondSetting);
            plot.OneValueSetting(kFeedOneSetting);
            plot.put_DisplayStyle(kFeedDisplayStyle);
            showWholeMassRange(plot, topMz);
        });
    }
    void detach() override {
        gui_->post([holder = holder_] {
            if (holder->window)
                holder->window->spectrumPlot()->Disconnect();
        });
    }

  private:
    // The first use makes the window, shown or not.
    static AutotuneUI& window(WindowHolder& holder, const std::shared_ptr<QtExecutor>& gui) {
        if (!holder.window)
            holder.window = std::make_unique<AutotuneUI>(gui);
        return *holder.window;
    }

    std::shared_ptr<QtExecutor> gui_ = std::make_shared<QtExecutor>();
    std::shared_ptr<WindowHolder> holder_;
};

} // namespace

std::unique_ptr<AutotuneWindow> makeQtAutotuneWindow(const StatusWindowInstrument& instrument) {
    auto presenter = std::make_shared<QtAutotuneWindowPresenter>();
    auto model = std::make_unique<AutotuneStatusModel>(instrument, presenter);
    AutotuneStatusModel* raw = model.get();
    // The model's first state (Form_Load) makes the window; each change
    // after that is drawn from a snapshot.
    presenter->present(raw->snapshot());
    model->setObserver(
        [presenter, raw](const std::vector<std::string>&) { presenter->present(raw->snapshot()); });
    return model;
}

namespace {

// The modal display: the dialog on the GUI thread, the calling context
// serving its queue until OK.
void showDilutionDialog(DilutionDialogModel& model) {
    struct Shared {
        std::atomic<bool> closed{false};
        std::shared_ptr<Executor> caller = Executor::current();
    };
    const auto shared = std::make_shared<Shared>();
    const auto gui = std::make_shared<QtExecutor>();
    const bool posted =
        gui->post([shared, gui, file = model.helpFile(), context = model.helpContext()] {
            // The dialog goes once OK ended it (it is made for each use).
            auto self = std::make_shared<frmPleaseDilute*>(nullptr);
            *self = new frmPleaseDilute(file, context, [shared, self, gui] {
                shared->closed = true;
                if (shared->caller)
                    shared->caller->post([] {}); // wakes the waiting context
                // Queued on the application: the dialog is still inside its
                // click; a deferred delete would wait for a nested loop's end.
                frmPleaseDilute* dialog = *self;
                gui->post([dialog] { delete dialog; });
            });
            (*self)->show();
        });
    if (!posted)
        return; // no user interface to show it on
    while (!shared->closed) {
        if (shared->caller)
            tuneWaitForMessage(kDialogPollMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kDialogPollMs));
    }
    model.cmdOK_Click();
}

} // namespace

std::unique_ptr<DilutionDialog> makeQtDilutionDialog() {
    return std::make_unique<DilutionDialogModel>(DilutionDialogModel::systemHelpFile(),
                                                 showDilutionDialog);
}

void installQtAutotuneView() {
    AutotuneServer::setWindowFactory(
        [] { return makeQtAutotuneWindow(AutotuneStatusModel::readInstrument()); });
    AutotuneServer::setDilutionDialogFactory(makeQtDilutionDialog);
}

void uninstallQtAutotuneView() {
    AutotuneServer::setWindowFactory(nullptr);
    AutotuneServer::setDilutionDialogFactory(nullptr);
}
