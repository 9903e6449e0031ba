// The setting dialogs' panel: the console texts shown as they stand, without
// their leading line ends.
#include "settingDialogPanel.h"

#include <cstdio>

namespace {

std::string shown(std::string text) {
    std::string out;
    for (const char c : text)
        if (c != '\r')
            out += c;
    while (!out.empty() && out.front() == '\n')
        out.erase(0, 1);
    return out;
}

} // namespace

SettingDialogPanel::SettingDialogPanel(LineVoltageDialog& dialog)
    : SettingDialogPanel(
          "Nominal line voltage", [&dialog] { return dialog.prompt(); },
          [&dialog](const std::string& a) { dialog.answer(a); },
          [&dialog] { return dialog.done(); },
          [&dialog] {
              char text[96];
              std::snprintf(text, sizeof text, "Line voltage confirmed: stored value %.1f.",
                            static_cast<double>(dialog.value()));
              return std::string(text);
          }) {}

SettingDialogPanel::SettingDialogPanel(SerialNumberDialog& dialog)
    : SettingDialogPanel(
          "Instrument serial number", [&dialog] { return dialog.prompt(); },
          [&dialog](const std::string& a) { dialog.answer(a); },
          [&dialog] { return dialog.done(); },
          [&dialog] {
              return "Serial number confirmed: " + std::to_string(dialog.number()) + ".";
          }) {}

SettingDialogPanel::SettingDialogPanel(std::string title, std::function<std::string()> prompt,
                                       std::function<void(const std::string&)> take,
                                       std::function<bool()> done,
                                       std::function<std::string()> outcome)
    : form_(std::move(title)), prompt_(std::move(prompt)), take_(std::move(take)),
      done_(std::move(done)), outcome_(std::move(outcome)) {
    form_.add<Label>("question");
    form_.add<TextBox>("answer");
    form_.add<CommandButton>("ok", "OK");
    click_ = ok().Click.connect([this] {
        if (done_())
            return;
        take_(answer().text());
        answer().setText({});
        show();
        if (done_())
            Finished();
    });
    show();
}

void SettingDialogPanel::show() {
    const bool finished = done_();
    question().setCaption(finished ? outcome_() : shown(prompt_()));
    answer().setEnabled(!finished);
    ok().setEnabled(!finished);
    if (!finished)
        answer().setFocus();
}
