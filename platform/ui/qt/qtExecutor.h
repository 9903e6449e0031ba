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
