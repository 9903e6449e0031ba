// tunebench's panel command (see tunebenchPanel.h).
#include "tunebenchPanel.h"

#include <QApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "Brannock.h"
#include "autotuneView.h"
#include "classRegistry.h"
#include "comObject.h"
#include "editorHost.h"
#include "executor.h"
#include "qtExecutor.h"
#include "qtServices.h"
#include "screenshot.h"
#include "tuneMessageQueue.h"

namespace {

// The host's context the panel is switched into.
class NamedContext : public ComObjectRoot, public IQvlTskContextInfo {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlTskContextInfo>>;
    explicit NamedContext(std::string name) : name_(std::move(name)) {}
    HRESULT get_Name(Bstr* name) override {
        *name = Bstr(name_);
        return S_OK;
    }
    HRESULT get_DisplayName(Bstr* name) override { return get_Name(name); }
    HRESULT get_Reserved9(Variant*) override { return S_OK; }
    HRESULT get_Reserved10(Variant*) override { return S_OK; }
    HRESULT GetActionsAndPrivileges(Variant*, Variant*) override { return S_OK; }

  private:
    std::string name_;
};

void runEvents(int milliseconds) {
    QEventLoop events;
    QTimer::singleShot(milliseconds, &events, [&events] { events.quit(); });
    events.exec();
}

} // namespace

PanelReport showTunePanel(const PanelCommand& command) {
    PanelReport report;
    static int argc = 1;
    static char name[] = "tunebench";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance())
        application = std::make_unique<QApplication>(argc, argv);
    const ExecutorBinding binding(std::make_shared<QtExecutor>());
    const QtUiServices services;
    // The autotunes the panel starts show the server's status window.
    installQtAutotuneView();
    const ScopedTuneEventPump pump([] { QCoreApplication::processEvents(); });
    // The panel's waits sleep in Qt's loop until the next event (a posted
    // status, a click, a timer) or the slice ends.
    const ScopedTuneEventWait wait(waitForQtEvents);

    ComPtr<_zida_tunecntrl> panel;
    const HRESULT hr = createInstance(CLSID_zida_tunecntrl, panel);
    if (FAILED(hr)) {
        report.message = "the tune panel was not created: " + hresultText(hr);
        return report;
    }
    ComPtr<Izida_tunecntrlWindow> window;
    void* widget = nullptr;
    if (FAILED(panel.queryInterface(window)) || FAILED(window->GetWindow(&widget)) || !widget) {
        report.message = "the tune panel has no window";
        return report;
    }
    auto* view = static_cast<QWidget*>(widget);
    view->setWindowTitle("Tune");
    view->show();
    ComPtr<IQvlTskContext> context;
    panel.queryInterface(context);
    const ComPtr<NamedContext> tune = makeComObject<NamedContext>("Tune");
    if (!context || FAILED(context->SetContext(tune.get()))) {
        report.message = "the tune panel refused the switch into Tune";
        return report;
    }
    if (command.screenshots.empty()) {
        runEvents(command.seconds * 1000);
    } else {
        constexpr int kSettleMs = 500;
        runEvents(kSettleMs);
        auto* tabs = view->findChild<QTabWidget*>("SSActiveTabs1");
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i); // as the user's click: through the model
            runEvents(kSettleMs / 5);
            const std::string path =
                saveScreenshot(*view, "tunePanel_" + std::to_string(i + 1), command.screenshots);
            if (!path.empty())
                report.pictures.push_back(path);
        }
    }
    view->hide();
    panel.reset();
    report.ok = command.screenshots.empty() || !report.pictures.empty();
    report.message =
        command.screenshots.empty()
            ? "shown for " + std::to_string(command.seconds) + " s"
            : std::to_string(report.pictures.size()) + " pictures in " + command.screenshots;
    return report;
}
