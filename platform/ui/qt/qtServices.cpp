// Message box, file dialog, clipboard, timer and help on Qt (qtServices.h).
#include "qtServices.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>
#include <filesystem>

#include "qtText.h"

namespace {

QMessageBox::StandardButton standardButton(PromptAnswer answer) {
    switch (answer) {
    case PromptAnswer::Ok:
        return QMessageBox::Ok;
    case PromptAnswer::Cancel:
        return QMessageBox::Cancel;
    case PromptAnswer::Abort:
        return QMessageBox::Abort;
    case PromptAnswer::Retry:
        return QMessageBox::Retry;
    case PromptAnswer::Ignore:
        return QMessageBox::Ignore;
    case PromptAnswer::Yes:
        return QMessageBox::Yes;
    case PromptAnswer::No:
        return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon boxIcon(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Error:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

PromptAnswer QtPrompt::Show(const PromptRequest& request) {
    QWidget* parent = parent_ ? parent_ : QApplication::activeWindow();
    QMessageBox box(boxIcon(request.icon), qs(request.caption), qs(request.text),
                    QMessageBox::NoButton, parent);
    const std::vector<PromptAnswer> answers = promptButtons(request.buttons);
    for (PromptAnswer answer : answers)
        box.addButton(standardButton(answer));
    const PromptAnswer preferred = defaultAnswer(request);
    box.setDefaultButton(standardButton(preferred));
    // Closing the box (Escape, the title bar) answers Cancel where the set
    // has it, else the default button, as the platform's box does.
    const bool hasCancel =
        std::find(answers.begin(), answers.end(), PromptAnswer::Cancel) != answers.end();
    box.setEscapeButton(standardButton(hasCancel ? PromptAnswer::Cancel : preferred));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (PromptAnswer answer : answers) {
        if (clicked && box.standardButton(clicked) == standardButton(answer))
            return answer;
    }
    return hasCancel ? PromptAnswer::Cancel : preferred;
}

std::optional<std::string> QtPrompt::Input(const InputRequest& request) {
    QWidget* parent = parent_ ? parent_ : QApplication::activeWindow();
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, qs(request.caption), qs(request.text),
        request.hidden ? QLineEdit::Password : QLineEdit::Normal, qs(request.defaultText), &ok);
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

std::string qtFileFilter(const std::string& filter) {
    QStringList lines;
    for (const FileFilter& entry : parseFileFilter(filter)) {
        QString description = qs(entry.description);
        // The description often lists the patterns already ("Text(*.txt)").
        const int open = description.indexOf('(');
        if (open >= 0)
            description = description.left(open).trimmed();
        QStringList patterns;
        for (const std::string& pattern : entry.patterns)
            patterns << qs(pattern == "*.*" ? "*" : pattern);
        lines << description + " (" + patterns.join(' ') + ")";
    }
    return lines.join(";;").toStdString();
}

std::optional<std::string> QtFileDialog::show(const FileDialogRequest& request) {
    QFileDialog dialog(parent_ ? parent_ : QApplication::activeWindow(), qs(request.title),
                       qs(request.initialFolder));
    dialog.setAcceptMode(request.mode == FileDialogMode::Save ? QFileDialog::AcceptSave
                                                              : QFileDialog::AcceptOpen);
    const bool mustExist =
        request.mode == FileDialogMode::Open && (request.flags & kOfnFileMustExist) != 0;
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (request.mode == FileDialogMode::Save && !(request.flags & kOfnOverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = qs(qtFileFilter(request.filter)).split(";;", Qt::SkipEmptyParts);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = request.filterIndex >= 1 && request.filterIndex <= filters.size()
                              ? request.filterIndex - 1
                              : 0;
        dialog.selectNameFilter(filters[index]);
    }
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(qs(request.defaultExtension));
    if (!request.fileName.empty())
        dialog.selectFile(qs(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void QtClipboard::clear() {
    QApplication::clipboard()->clear();
}

void QtClipboard::setText(const std::string& text) {
    QApplication::clipboard()->setText(qs(text));
}

std::string QtClipboard::text() const {
    return QApplication::clipboard()->text().toStdString();
}

QtTimer::QtTimer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // A handler that waits in a message box runs a nested loop: the ticks
        // that fall due meanwhile are not raised into it.
        if (inTick_)
            return;
        const std::shared_ptr<bool> alive = alive_;
        inTick_ = true;
        Tick();
        if (*alive)
            inTick_ = false;
    });
}

QtTimer::~QtTimer() {
    *alive_ = false;
}

void QtTimer::restart() {
    if (running())
        timer_.start(interval_);
    else
        timer_.stop();
}

void QtTimer::setInterval(int ms) {
    interval_ = ms < 0 ? 0 : ms;
    restart();
}

void QtTimer::setEnabled(bool enabled) {
    enabled_ = enabled;
    restart();
}

bool QtHelpService::showHelp(const std::string& helpFile, int32_t helpContext) {
    std::error_code ec;
    if (helpFile.empty() || !std::filesystem::is_regular_file(helpFile, ec))
        return false;
    return QDesktopServices::openUrl(QUrl(qs(helpAddress(helpFile, helpContext))));
}

QtUiServices::QtUiServices(QWidget* dialogParent)
    : prompt_(dialogParent), fileDialog_(dialogParent), promptOverride_(prompt_),
      fileDialogOverride_(fileDialog_), clipboardOverride_(clipboard_), helpOverride_(help_),
      timerOverride_([] { return std::make_unique<QtTimer>(); }) {}

QtUiServices::~QtUiServices() = default;
