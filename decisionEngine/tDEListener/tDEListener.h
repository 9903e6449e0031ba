// The engine process: reads the settings and the debug level, prints the
// banner, opens the object server's port, starts the first listener and the
// worker thread, then waits for a shutdown request and ends the process 3 s
// later with status 0 (255 when the port cannot be opened).
#pragma once

// The engine's version marker; the firmware reads the text behind "@(#)$Id:".
extern const char kVersionMarker[];

int engineMain(int argc, char** argv);
