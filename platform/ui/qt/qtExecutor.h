// The executor of a Qt user-interface thread: post() hands the task to the
// application's event loop (a queued call on the application object), from
// any thread; the task runs on the GUI thread the next time the loop runs.
// Bind it on the GUI thread (ExecutorBinding) once the QApplication exists;
// tasks still queued when the application ends are dropped unrun.
#pragma once

#include "executor.h"

class QtExecutor : public Executor {
  public:
    bool post(Task task) override;
};

// A wait in the Qt event loop of the calling thread: handles the events
// that are pending, or sleeps until the next one comes, at most `waitMs`
// (the time-out is itself an event: a wait whose flag an event already
// set, or that no event follows, never outlasts it).
void waitForQtEvents(unsigned waitMs);
