// The Qt window of the abundance adjustment (frmAART): "Automatic Abundance
// Adjustment", a fixed tool window without minimise and maximise buttons,
// kept out of the task bar and centred on its owner, with its one label in
// MS Sans Serif 13.5 point. It holds no rule: the model starts the
// adjustment and closes the window.
#pragma once

#include <QDialog>

class frmAART;
class AARTDialog : public QDialog {
  public:
    explicit AARTDialog(frmAART& form, QWidget* parent = nullptr);
};
