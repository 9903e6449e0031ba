// Forms that a panel shows modally without knowing a widget: a wait or a
// dialog whose model holds its controls (a Form) and its own handlers. The
// caller's showModal() marks the form shown and waits in nested passes of the
// user-interface thread's loop until one of the form's own handlers (a
// timer's tick, a button's click) hides it; then it returns.
//
// What a pass is belongs to the installed presenter: the Qt view's shows a
// dialog for the form and runs Qt's event loop once in each pass (the
// toolkit's timers and the executor's tasks with it); a test's scripted
// presenter runs its script (ticks a manual timer, clicks a button). With
// nothing installed, each pass runs the tasks queued for the thread's
// executor, and a form that no task is left to end is hidden, as a box
// nobody answers takes its default button: a headless host never hangs on a
// form. The innermost override wins; one mutex guards what is installed;
// forms are shown and passes run on the user-interface thread.
#pragma once

#include <functional>
#include <string>

#include "form.h"
#include "modelSignal.h"

class ModalForm {
  public:
    explicit ModalForm(std::string name);
    ModalForm(const ModalForm&) = delete;
    ModalForm& operator=(const ModalForm&) = delete;

    const std::string& name() const { return form_.name(); }
    Form& form() { return form_; }
    bool visible() const { return visible_; }

    // Shows the form and returns once it is hidden. Asked again while it is
    // shown (from one of its own handlers), it returns at once: the outer
    // wait goes on.
    void showModal();
    // Ends the wait (the caller returns after the pass in progress); the
    // model keeps its state for the next showing.
    void hide();
    // The window's close box: raises CloseRequested, and hides the form when
    // no handler did.
    void requestClose();

    Signal<> CloseRequested;

  private:
    Form form_;
    bool visible_ = false;
};

class IModalPresenter {
  public:
    virtual ~IModalPresenter() = default;
    // The form is shown (a view shows its window) and hidden again.
    virtual void shown(ModalForm& form) = 0;
    virtual void hidden(ModalForm& form) = 0;
    // One nested pass while the form is shown; false when nothing can end it
    // any more (the runner hides it).
    virtual bool pass(ModalForm& form) = 0;
};

// The installed presenter (the executor's passes when none is).
IModalPresenter& modalPresenter();

// Installs a presenter for its lifetime (nested overrides restore the outer
// one); the presenter must outlive it.
class ModalPresenterOverride {
  public:
    explicit ModalPresenterOverride(IModalPresenter& presenter);
    ~ModalPresenterOverride();
    ModalPresenterOverride(const ModalPresenterOverride&) = delete;
    ModalPresenterOverride& operator=(const ModalPresenterOverride&) = delete;

  private:
    IModalPresenter* outer_;
};

// A presenter for tests: records the forms shown and hidden and runs the
// script once a pass; a script that answers false (or none) ends the wait.
class ScriptedModalPresenter : public IModalPresenter {
  public:
    using Script = std::function<bool(ModalForm&)>;
    explicit ScriptedModalPresenter(Script script = {}) : script_(std::move(script)) {}
    void setScript(Script script) { script_ = std::move(script); }

    void shown(ModalForm& form) override { shown_.push_back(form.name()); }
    void hidden(ModalForm& form) override { hidden_.push_back(form.name()); }
    bool pass(ModalForm& form) override;

    const std::vector<std::string>& shownForms() const { return shown_; }
    const std::vector<std::string>& hiddenForms() const { return hidden_; }
    int passes() const { return passes_; }

  private:
    Script script_;
    std::vector<std::string> shown_;
    std::vector<std::string> hidden_;
    int passes_ = 0;
};

// Installs a ScriptedModalPresenter for its lifetime.
class ScopedScriptedModalPresenter : public ScriptedModalPresenter {
  public:
    explicit ScopedScriptedModalPresenter(Script script = {})
        : ScriptedModalPresenter(std::move(script)), override_(*this) {}

  private:
    ModalPresenterOverride override_;
};
