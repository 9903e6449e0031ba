// The modal-form runner: the caller waits in passes until the form's own
// handler hides it; the scripted presenter drives the passes; with nothing
// installed the thread's queued tasks run and a form nothing can end any
// more is hidden; the close box.
#include <gtest/gtest.h>

#include <memory>

#include "executor.h"
#include "modalForm.h"
#include "timer.h"

namespace {

TEST(ModalForm, TheCallerWaitsUntilAHandlerOfTheFormHidesIt) {
    ModalForm wait("frmWait");
    ManualTimer clock(100, true);
    int ticks = 0;
    clock.Tick.connect([&] {
        if (++ticks == 3)
            wait.hide();
    });
    ScopedScriptedModalPresenter presenter([&](ModalForm& form) {
        EXPECT_TRUE(form.visible());
        // Asked again from inside: the outer wait goes on.
        form.showModal();
        EXPECT_TRUE(form.visible());
        return clock.tick();
    });
    wait.showModal();
    EXPECT_FALSE(wait.visible());
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(presenter.passes(), 3);
    EXPECT_EQ(presenter.shownForms(), std::vector<std::string>{"frmWait"});
    EXPECT_EQ(presenter.hiddenForms(), std::vector<std::string>{"frmWait"});

    // A script that has nothing more to do ends the wait.
    presenter.setScript({});
    wait.showModal();
    EXPECT_FALSE(wait.visible());
    EXPECT_EQ(presenter.shownForms().size(), 2u);
}

TEST(ModalForm, WithoutAPresenterThePassesRunTheThreadsTasks) {
    auto ui = std::make_shared<QueueExecutor>();
    ExecutorBinding binding(ui);
    ModalForm wait("frmWait");
    int runs = 0;
    std::function<void()> again = [&] {
        if (++runs < 4)
            ui->post(again);
        else
            wait.hide();
    };
    ui->post(again);
    wait.showModal();
    EXPECT_EQ(runs, 4);
    EXPECT_FALSE(wait.visible());

    // Nothing queued that could end it: nobody is there, the form goes.
    wait.showModal();
    EXPECT_FALSE(wait.visible());
    EXPECT_EQ(ui->pending(), 0u);
}

TEST(ModalForm, TheCloseBoxGoesToTheFormsHandlerAndHidesTheFormInAnyCase) {
    ModalForm wait("frmWait");
    int stops = 0;
    ScopedConnection stop = wait.CloseRequested.connect([&] { ++stops; });
    ScopedScriptedModalPresenter presenter([&](ModalForm& form) {
        form.requestClose();
        return true;
    });
    wait.showModal();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(wait.visible());
    EXPECT_EQ(presenter.passes(), 1);
}

} // namespace
