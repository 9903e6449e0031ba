// The two setting dialogs of an update (settingDialogs.h) as a panel: a form
// with the dialog's text, the answer box and its button. A press of the
// button hands the answer to the dialog and shows what it asks next; once the
// dialog is done the box and the button are disabled and Finished is raised.
// The view (view/settingDialogWindow.h) only maps widgets to these controls.
#pragma once

#include <functional>
#include <string>

#include "form.h"
#include "settingDialogs.h"

class SettingDialogPanel {
  public:
    explicit SettingDialogPanel(LineVoltageDialog& dialog);
    explicit SettingDialogPanel(SerialNumberDialog& dialog);
    SettingDialogPanel(const SettingDialogPanel&) = delete;
    SettingDialogPanel& operator=(const SettingDialogPanel&) = delete;

    Form& form() { return form_; }
    Label& question() { return form_.get<Label>("question"); }
    TextBox& answer() { return form_.get<TextBox>("answer"); }
    CommandButton& ok() { return form_.get<CommandButton>("ok"); }
    bool done() const { return done_(); }
    Signal<> Finished;

  private:
    SettingDialogPanel(std::string title, std::function<std::string()> prompt,
                       std::function<void(const std::string&)> take, std::function<bool()> done,
                       std::function<std::string()> outcome);
    void show();
    Form form_;
    std::function<std::string()> prompt_;
    std::function<void(const std::string&)> take_;
    std::function<bool()> done_;
    std::function<std::string()> outcome_;
    ScopedConnection click_;
};
