// frmPleaseDilute: the modal "Dilution Required" dialog on Qt: the two
// centred texts in 12-point type and OK; F1 asks the help service for the
// dilution page (the help file and context the dialog's model holds). OK
// hides it and tells the caller, whose thread waits meanwhile. Lives on the
// GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;

class frmPleaseDilute : public QDialog {
  public:
    frmPleaseDilute(std::string helpFile, int32_t helpContext, std::function<void()> ok,
                    QWidget* parent = nullptr);

    QPushButton* okButton() const { return ok_; }
    QLabel* text() const { return text_; }
    QLabel* helpText() const { return helpText_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void cmdOK_Click();

    std::string helpFile_;
    int32_t helpContext_;
    std::function<void()> okAction_;
    QLabel* text_;
    QLabel* helpText_;
    QPushButton* ok_;
    bool closed_ = false;
};
