// One EditorThreadState per user-interface thread, alive while an editor of
// that thread holds it (a thread-local weak reference finds it again).
#include "shell/EditorThreadState.h"

std::shared_ptr<EditorThreadState> EditorThreadState::forThisThread() {
    thread_local std::weak_ptr<EditorThreadState> current;
    std::shared_ptr<EditorThreadState> state = current.lock();
    if (!state) {
        state = std::make_shared<EditorThreadState>();
        current = state;
    }
    return state;
}
