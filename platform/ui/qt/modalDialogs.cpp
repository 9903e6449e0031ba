// The Qt presenter of modal forms (modalDialogs.h).
#include "modalDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>

#include <map>

#include "modalForm.h"

namespace {
std::map<std::string, ModalDialogFactory>& factories() {
    static std::map<std::string, ModalDialogFactory> registered;
    return registered;
}

std::map<const ModalForm*, QPointer<QDialog>>& shownDialogs() {
    static std::map<const ModalForm*, QPointer<QDialog>> shown;
    return shown;
}

class QtModalPresenter : public IModalPresenter {
  public:
    void shown(ModalForm& form) override {
        const auto factory = factories().find(form.name());
        if (factory == factories().end() || !factory->second)
            return;
        QDialog* dialog = factory->second(form);
        if (!dialog)
            return;
        dialog->setWindowModality(Qt::ApplicationModal);
        QObject::connect(dialog, &QDialog::rejected, dialog, [&form] { form.requestClose(); });
        shownDialogs()[&form] = dialog;
        dialog->show();
    }
    void hidden(ModalForm& form) override {
        const auto it = shownDialogs().find(&form);
        if (it == shownDialogs().end())
            return;
        QPointer<QDialog> dialog = it->second;
        shownDialogs().erase(it);
        if (dialog) {
            dialog->hide();
            dialog->deleteLater();
        }
    }
    bool pass(ModalForm&) override {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return true;
    }
};
} // namespace

void registerModalDialog(const std::string& formName, ModalDialogFactory factory) {
    factories()[formName] = std::move(factory);
}

void installQtModalPresenter() {
    static QtModalPresenter presenter;
    static ModalPresenterOverride installed(presenter);
}

QDialog* modalDialogOf(const ModalForm& form) {
    const auto it = shownDialogs().find(&form);
    return it == shownDialogs().end() ? nullptr : it->second.data();
}
