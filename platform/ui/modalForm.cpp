// The modal-form runner and its presenters (modalForm.h).
#include "modalForm.h"

#include <mutex>
#include <utility>

#include "executor.h"

namespace {
// How long the headless pass waits for a task before the form is given up.
constexpr unsigned kHeadlessPassWaitMs = 0;

std::mutex& presenterMutex() {
    static std::mutex mutex;
    return mutex;
}

// Nobody sees the form: the thread's queued tasks run, and a form no task
// is left to end is hidden.
class ExecutorPresenter : public IModalPresenter {
  public:
    void shown(ModalForm&) override {}
    void hidden(ModalForm&) override {}
    bool pass(ModalForm&) override {
        const std::shared_ptr<Executor> executor = Executor::current();
        return executor && executor->runPending(kHeadlessPassWaitMs) > 0;
    }
};

IModalPresenter*& installedPresenter() {
    static ExecutorPresenter fallback;
    static IModalPresenter* presenter = &fallback;
    return presenter;
}
} // namespace

ModalForm::ModalForm(std::string name) : form_(std::move(name)) {}

void ModalForm::showModal() {
    if (visible_)
        return;
    visible_ = true;
    IModalPresenter& presenter = modalPresenter();
    presenter.shown(*this);
    while (visible_) {
        if (!presenter.pass(*this))
            visible_ = false;
    }
    presenter.hidden(*this);
}

void ModalForm::hide() {
    visible_ = false;
}

void ModalForm::requestClose() {
    CloseRequested();
    hide();
}

IModalPresenter& modalPresenter() {
    std::lock_guard lock(presenterMutex());
    return *installedPresenter();
}

ModalPresenterOverride::ModalPresenterOverride(IModalPresenter& presenter) {
    std::lock_guard lock(presenterMutex());
    outer_ = std::exchange(installedPresenter(), &presenter);
}

ModalPresenterOverride::~ModalPresenterOverride() {
    std::lock_guard lock(presenterMutex());
    installedPresenter() = outer_;
}

bool ScriptedModalPresenter::pass(ModalForm& form) {
    ++passes_;
    return script_ && script_(form);
}
