// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include "tunePanel/tunePanelSuite.h"

#include <QEventLoop>

#include "screenshot.h"
#include "tempFolder.h"
#include "vbcompat.h"

TunePanelQt::TunePanelQt(const TunePanelQtOptions& options,
                         std::unique_ptr<ScriptedPrompt> prompt) {
    if (options.noReportViewer)
        viewer_ = std::make_unique<ScopedSetting>("TUNEREPORTRENDER_VIEWER", "none");
    useOffscreenPlatform();
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
    binding_ = std::make_unique<ExecutorBinding>(std::make_shared<QtExecutor>());
    services_ = std::make_unique<QtUiServices>();
    prompt_ = prompt ? std::move(prompt) : std::make_unique<ScriptedPrompt>();
    override_ = std::make_unique<PromptOverride>(*prompt_);
    if (options.pump)
        pump_ = std::make_unique<ScopedTuneEventPump>([] { QApplication::processEvents(); });
    if (options.wait == TunePanelQtOptions::Wait::Events)
        wait_ = std::make_unique<ScopedTuneEventWait>([](unsigned waitMs) {
            QApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(waitMs));
        });
    else if (options.wait == TunePanelQtOptions::Wait::EventsThenNext)
        wait_ = std::make_unique<ScopedTuneEventWait>(waitForQtEvents);
}

TunePanelQt::~TunePanelQt() {
    if (application_)
        QApplication::processEvents();
    wait_.reset();
    pump_.reset();
    override_.reset();
    prompt_.reset();
    services_.reset();
    binding_.reset();
    application_.reset();
    viewer_.reset();
}

TuningInstrument* TunePanelSuite::instrument_ = nullptr;
std::string TunePanelSuite::why_;
std::unique_ptr<TunePanelQt> TunePanelSuite::qt_;
ScriptedPrompt* TunePanelSuite::prompts_ = nullptr;
ComPtr<_zida_tunecntrl> TunePanelSuite::created_;
zida_tunecntrl* TunePanelSuite::panel_ = nullptr;
QWidget* TunePanelSuite::window_ = nullptr;

bool TunePanelSuite::startInstrument(const TuningInstrumentOptions& options,
                                     const std::function<void(TuningInstrument&)>& prepare) {
    why_.clear();
    instrument_ = new TuningInstrument(options);
    if (prepare)
        prepare(*instrument_);
    if (instrument_->start(&why_))
        return true;
    delete instrument_;
    instrument_ = nullptr;
    return false;
}

void TunePanelSuite::startQt(const TunePanelQtOptions& options,
                             std::unique_ptr<ScriptedPrompt> prompt) {
    qt_ = std::make_unique<TunePanelQt>(options, std::move(prompt));
    prompts_ = &qt_->prompts();
}

bool TunePanelSuite::createPanel(bool startDisplay, std::optional<QSize> size) {
    if (FAILED(createInstance(CLSID_zida_tunecntrl, created_))) {
        why_ = "the panel was not created";
        return false;
    }
    panel_ = dynamic_cast<zida_tunecntrl*>(created_.get());
    void* widget = nullptr;
    if (!panel_ || FAILED(panel_->GetWindow(&widget)) || !widget) {
        why_ = "the panel has no window";
        panel_ = nullptr;
        return false;
    }
    window_ = static_cast<QWidget*>(widget);
    if (size)
        window_->resize(*size);
    window_->show();
    if (!startDisplay)
        return true;
    ComPtr<IUnknown> service;
    if (!panel_->ZIDATuneSpecCtl || !panel_->m_Globals ||
        FAILED(panel_->m_Globals->GetSignalBufferService(service.put())) ||
        FAILED(panel_->ZIDATuneSpecCtl->Init(service.get()))) {
        why_ = "the spectrum display did not start";
        panel_ = nullptr;
        return false;
    }
    return true;
}

void TunePanelSuite::endPanel() {
    panel_ = nullptr;
    window_ = nullptr;
    created_.reset();
    if (qt_)
        QApplication::processEvents();
}

void TunePanelSuite::endQt() {
    endPanel();
    prompts_ = nullptr;
    qt_.reset();
}

void TunePanelSuite::endSuite() {
    endQt();
    delete instrument_;
    instrument_ = nullptr;
}

void TunePanelSuite::replaceElement(const std::string& path, const std::string& name,
                                    const std::string& value) {
    std::string text = readWholeFile(path);
    const std::string open = "<" + name + ">";
    const size_t at = text.find(open);
    ASSERT_NE(at, std::string::npos) << name;
    const size_t from = at + open.size();
    text.replace(from, text.find('<', from) - from, value);
    writeWholeFile(path, text);
}

void TunePanelSuite::replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void TunePanelSuite::runPanelHere(const std::string& tuneFolder) {
    replaceElement(tuneFolder + "TunePreferences.xml", "RunTuneUIInTellurbeckApp", "No");
}
