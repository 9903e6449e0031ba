// The engine's shutdown request: a flag under the mutex ServerShutdown with
// the condition shutdown_cv. The end of the worker and an object-server
// client's code 88 request it; the main thread waits for it. A request made
// before the main thread waits is not lost.
#pragma once

void requestShutdown();
void waitForShutdown();
bool shutdownRequested();
