// The desktop's services behind the form runtime's interfaces: the message
// box (IPrompt on QMessageBox), the file dialog (IFileDialog on QFileDialog),
// the clipboard (IClipboard on the application's QClipboard, plain text as
// UTF-8), timers (ITimer on QTimer, ticking from the event loop) and help
// (IHelpService: the page in the desktop's viewer). QtUiServices installs
// all five for its lifetime (the Qt host does, after it made its
// QApplication). Used on the GUI thread only.
#pragma once

#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "helpService.h"
#include "prompt.h"
#include "uiServices.h"

class QWidget;

class QtPrompt : public IPrompt {
  public:
    // Boxes are centred on the parent (null: the active window).
    explicit QtPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    PromptAnswer Show(const PromptRequest& request) override;
    // QInputDialog, its typing hidden as a password's when asked.
    std::optional<std::string> Input(const InputRequest& request) override;

  private:
    QWidget* parent_;
};

// The filter text of a Qt file dialog for a common dialog's filter
// ("Text File(*.csv;*.txt)|*.csv;*.txt" -> "Text File (*.csv *.txt)"), one
// filter a line (";;" between).
std::string qtFileFilter(const std::string& filter);

class QtFileDialog : public IFileDialog {
  public:
    explicit QtFileDialog(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<std::string> show(const FileDialogRequest& request) override;

  private:
    QWidget* parent_;
};

class QtClipboard : public IClipboard {
  public:
    void clear() override;
    void setText(const std::string& text) override;
    std::string text() const override;
};

class QtTimer : public ITimer {
  public:
    QtTimer();
    ~QtTimer() override;
    void setInterval(int ms) override;
    int interval() const override { return interval_; }
    void setEnabled(bool enabled) override;
    bool enabled() const override { return enabled_; }

  private:
    void restart();
    QTimer timer_;
    int interval_ = kDefaultTimerIntervalMs;
    bool enabled_ = true;
    bool inTick_ = false;
    // False once the timer is gone: a Tick handler may delete its timer.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The help file's page in the desktop's viewer (QDesktopServices), the
// context as the address's fragment; a file that is not there shows nothing.
class QtHelpService : public IHelpService {
  public:
    bool showHelp(const std::string& helpFile, int32_t helpContext) override;
};

class QtUiServices {
  public:
    explicit QtUiServices(QWidget* dialogParent = nullptr);
    ~QtUiServices();
    QtUiServices(const QtUiServices&) = delete;
    QtUiServices& operator=(const QtUiServices&) = delete;

  private:
    QtPrompt prompt_;
    QtFileDialog fileDialog_;
    QtClipboard clipboard_;
    QtHelpService help_;
    PromptOverride promptOverride_;
    FileDialogOverride fileDialogOverride_;
    ClipboardOverride clipboardOverride_;
    HelpServiceOverride helpOverride_;
    TimerFactoryOverride timerOverride_;
};
