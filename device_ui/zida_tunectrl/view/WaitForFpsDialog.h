// The Qt dialog of the equilibration countdown (frmWaitForFastPolaritySwitching):
// one widget per control of the form's description at its rectangle (twips /
// 15), the caption "Equilibrating...", the first label in Arial 14.25 point
// and the minutes right-aligned. It holds no rule; the model's handlers run
// on its clicks and the model's timer ticks. registerTuneDialogs() installs
// the Qt presenter and the factory of this dialog (once).
#pragma once

#include <QDialog>

class frmWaitForFastPolaritySwitching;

class WaitForFpsDialog : public QDialog {
  public:
    explicit WaitForFpsDialog(frmWaitForFastPolaritySwitching& form, QWidget* parent = nullptr);
};

void registerTuneDialogs();
