// The autotune server's windows on Qt: installQtAutotuneView() makes every
// new IAutotune object's status window the model with this view (the model
// on the object's context thread, the window on the GUI thread, each change
// posted over as a snapshot; the spectrum plot attached and detached on the
// GUI thread) and its dilution dialog the model with the modal Qt dialog
// (the context's thread serves its queue until OK). Call on the GUI thread
// of the running QApplication before the first object is created;
// uninstallQtAutotuneView() puts the models alone back (for tests).
#pragma once

#include <memory>

#include "status/autotuneStatusModel.h"
#include "tuning/CTuningAlgorithms.h"

void installQtAutotuneView();
void uninstallQtAutotuneView();

// What the installed factories make, for a caller on a thread of its own
// (the model's thread, which must not be the GUI thread for the dialog).
std::unique_ptr<AutotuneWindow> makeQtAutotuneWindow(const StatusWindowInstrument& instrument);
std::unique_ptr<DilutionDialog> makeQtDilutionDialog();
