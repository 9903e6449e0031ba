// The Qt presenter of modal forms (modalForm.h): a form shown modally gets
// the dialog its registered factory makes, shown application-modal, and each
// pass runs Qt's event loop once, waiting for the next event, so that the
// toolkit's timers and the tasks posted to the GUI thread run meanwhile;
// the dialog goes when the form hides. Closing the dialog's window is the
// form's close box (ModalForm::requestClose). A form without a factory is
// waited for all the same (its own timers end it). The GUI thread only.
#pragma once

#include <functional>
#include <string>

class ModalForm;
class QDialog;

using ModalDialogFactory = std::function<QDialog*(ModalForm&)>;
// The factory of a form's dialog, by the form's name (a later one replaces it).
void registerModalDialog(const std::string& formName, ModalDialogFactory factory);
// Installs the Qt presenter for the rest of the process (once; later calls
// do nothing). Needs the QApplication.
void installQtModalPresenter();
// The dialog shown for the form now, null when none.
QDialog* modalDialogOf(const ModalForm& form);
