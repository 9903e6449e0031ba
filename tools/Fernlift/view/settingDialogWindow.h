// The window of a setting dialog panel (settingDialogPanel.h): the dialog's
// text in a fixed-pitch label (its menu is laid out in columns of text), the
// answer line and the OK button; Enter in the answer line presses OK. The
// panel must outlive the window. GUI thread only.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class SettingDialogPanel;

class SettingDialogWindow : public QWidget {
  public:
    explicit SettingDialogWindow(SettingDialogPanel& panel, QWidget* parent = nullptr);
    QLineEdit& answerEdit() const { return *answer_; }
    QPushButton& okButton() const { return *ok_; }
    QLabel& questionLabel() const { return *question_; }

  private:
    QLabel* question_;
    QLineEdit* answer_;
    QPushButton* ok_;
};
