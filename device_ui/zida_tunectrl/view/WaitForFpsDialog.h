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

// The wait for the instrument (frmWaitForReady): "Waiting for Instrument...",
// its two labels in MS Sans Serif 9.75 point (the progress dots bold) and
// Cancel; the close box is the model's.
class frmWaitForReady;
class WaitForReadyDialog : public QDialog {
  public:
    explicit WaitForReadyDialog(frmWaitForReady& form, QWidget* parent = nullptr);
};

// The indexed slicer dialog (frmIndexedSlicer): its controls at their
// rectangles, titled "Indexed Slicer".
class frmIndexedSlicer;
class IndexedSlicerDialog : public QDialog {
  public:
    explicit IndexedSlicerDialog(frmIndexedSlicer& form, QWidget* parent = nullptr);
};

// Installs the Qt presenter and registers the panel's dialogs (the two
// waits, the calibration report and its detailed plot) and the calibration
// report's PDF writer, once.
void registerTuneDialogs();
