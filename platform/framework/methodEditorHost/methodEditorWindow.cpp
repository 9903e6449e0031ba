// The host's main window (methodEditorWindow.h).
#include "methodEditorWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <filesystem>

#include "UserControl1View.h"
#include "methodEditorSession.h"
#include "prompt.h"
#include "uiServices.h"

namespace {
constexpr int kTitleRefreshMs = 300;
constexpr const char* kCaption = "Method Editor";
} // namespace

MethodEditorWindow::MethodEditorWindow(MethodEditorSession& session, QWidget* parent)
    : QMainWindow(parent), session_(session), view_(new UserControl1View(session.editor())) {
    setObjectName("methodEditorHost");
    auto* scroll = new QScrollArea;
    scroll->setWidget(view_);
    scroll->setWidgetResizable(true);
    // One page a context: the editor, and the tune panel's window when the
    // panel came up (the window stays the panel's: it leaves before it goes).
    pages_ = new QStackedWidget(this);
    pages_->addWidget(scroll);
    if (auto* panel = static_cast<QWidget*>(session.tunePanelWindow())) {
        // Below the size of its form the panel would cut its controls: it
        // scrolls instead.
        tunePanel_ = panel;
        panel->setMinimumSize(panel->size());
        tuneScroll_ = new QScrollArea;
        tuneScroll_->setWidgetResizable(true);
        tuneScroll_->setWidget(panel);
        pages_->addWidget(tuneScroll_);
    }
    setCentralWidget(pages_);

    QMenu* file = menuBar()->addMenu("&File");
    const auto add = [this](QMenu* menu, const char* name, const char* caption, QKeySequence keys,
                            auto handler) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(keys);
        QObject::connect(action, &QAction::triggered, this, handler);
        return action;
    };
    add(file, "actionNew", "&New", QKeySequence::New, [this] { fileNew(); });
    add(file, "actionOpen", "&Open...", QKeySequence::Open, [this] { fileOpen(); });
    add(file, "actionSave", "&Save", QKeySequence::Save, [this] { fileSave(); });
    add(file, "actionSaveAs", "Save &As...", QKeySequence::SaveAs, [this] { fileSaveAs(); });
    file->addSeparator();
    add(file, "actionQuit", "&Quit", QKeySequence::Quit, [this] { close(); });

    QMenu* context = menuBar()->addMenu("&Context");
    contexts_ = new QActionGroup(this);
    for (const char* name : {kAcquisitionContext, kTuneContext}) {
        QAction* action = add(context, (std::string("action") + name).c_str(), name, {},
                              [this, name] { switchContext(name); });
        action->setCheckable(true);
        action->setChecked(session_.context() == name);
        contexts_->addAction(action);
    }

    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this] { refreshTitle(); });
    timer->start(kTitleRefreshMs);
    refreshTitle();
}

MethodEditorWindow::~MethodEditorWindow() {
    if (tunePanel_) {
        tuneScroll_->takeWidget();
        tunePanel_->hide();
        tunePanel_->setParent(nullptr);
    }
}

void MethodEditorWindow::showContextPage() {
    const bool tune = session_.context() == kTuneContext && tunePanel_;
    pages_->setCurrentIndex(tune ? 1 : 0);
    if (!tune)
        return;
    // The window grows to show the whole panel, as far as the screen allows
    // (off screen there is no screen to fit).
    const int frame = 2 * tuneScroll_->frameWidth();
    QSize needed = tunePanel_->minimumSize() + (size() - pages_->size()) + QSize(frame, frame);
    if (const QScreen* shown = screen();
        shown && QGuiApplication::platformName() != QLatin1String("offscreen"))
        needed = needed.boundedTo(shown->availableGeometry().size());
    if (const QSize wanted = needed.expandedTo(size()); wanted != size())
        resize(wanted);
}

QAction* MethodEditorWindow::action(const std::string& name) const {
    return findChild<QAction*>(QString::fromStdString(name));
}

void MethodEditorWindow::refreshTitle() {
    const QString title = QString::fromStdString(session_.title());
    if (windowTitle() != title)
        setWindowTitle(title);
}

void MethodEditorWindow::report(const std::string& what) {
    showPrompt(what, kCaption, PromptButtons::Ok, PromptIcon::Error);
}

bool MethodEditorWindow::keepOrSaveChanges() {
    if (!session_.changed())
        return true;
    switch (showPrompt("The method has changed. Save the changes?", kCaption,
                       PromptButtons::YesNoCancel, PromptIcon::Question)) {
    case PromptAnswer::Yes:
        return fileSave();
    case PromptAnswer::No:
        return true;
    default:
        return false;
    }
}

void MethodEditorWindow::fileNew() {
    if (!keepOrSaveChanges())
        return;
    if (!session_.newMethod())
        report(session_.lastError());
    refreshTitle();
}

void MethodEditorWindow::fileOpen() {
    if (!keepOrSaveChanges())
        return;
    FileDialogRequest request;
    request.mode = FileDialogMode::Open;
    request.title = "Open Method";
    request.filter = kMethodFileFilter;
    request.defaultExtension = "m";
    request.initialFolder = session_.dialogFolder();
    request.flags = kOfnHideReadOnly | kOfnPathMustExist | kOfnFileMustExist;
    const std::optional<std::string> path = fileDialog().show(request);
    if (path)
        openFile(*path);
}

bool MethodEditorWindow::openFile(const std::string& path) {
    const bool opened = session_.open(path);
    if (!opened)
        report(session_.lastError());
    refreshTitle();
    return opened;
}

bool MethodEditorWindow::saveTo(const std::string& path) {
    const bool saved = session_.save(path);
    if (!saved)
        report(session_.lastError());
    refreshTitle();
    return saved;
}

bool MethodEditorWindow::fileSave() {
    return session_.file().empty() ? fileSaveAs() : saveTo(session_.file());
}

bool MethodEditorWindow::fileSaveAs() {
    FileDialogRequest request;
    request.mode = FileDialogMode::Save;
    request.title = "Save Method As";
    request.filter = kMethodFileFilter;
    request.defaultExtension = "m";
    // The method's own name in its own folder (a new method: the last folder).
    request.initialFolder = session_.dialogFolder();
    if (!session_.file().empty())
        request.fileName = std::filesystem::path(session_.file()).filename().string();
    request.flags = kOfnHideReadOnly | kOfnOverwritePrompt | kOfnPathMustExist;
    const std::optional<std::string> path = fileDialog().show(request);
    return path && saveTo(*path);
}

void MethodEditorWindow::switchContext(const std::string& name) {
    if (!session_.switchContext(name))
        report(session_.lastError());
    for (QAction* action : contexts_->actions())
        action->setChecked(action->text().toStdString() == session_.context());
    showContextPage();
    refreshTitle();
}

void MethodEditorWindow::closeEvent(QCloseEvent* event) {
    if (!keepOrSaveChanges()) {
        event->ignore();
        return;
    }
    // A running tune process keeps the application open.
    if (!session_.exitContexts()) {
        report(session_.lastError());
        event->ignore();
        return;
    }
    event->accept();
}
