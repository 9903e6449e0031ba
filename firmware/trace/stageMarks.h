// Stage marks: timestamps of the steps a parameter atom takes from a client's
// send to its arrival of the response, for finding where its time goes.
// Built only with -DQTOF_STAGE_MARKS=ON; in every other build STAGE_MARK
// compiles to nothing. With the option on, a process started with
// QTOF_STAGE_MARKS_FILE=PREFIX writes each mark as it comes (stage number and
// CLOCK_MONOTONIC nanoseconds, two 64-bit words) into PREFIX.<process number>
// through a shared mapping, so the marks of the server and of its client lie
// on one clock and survive however the process ends; scripts/stage-marks
// reads them.
//
// Stages: 1-3 the benchmark's client (send begun, send returned, response
// in); 4-9 its raw loopback round trips; 10-12 the reader (first byte, a
// parameter atom read (19: another atom), handed over); 20-29 the main task
// (awake after a wait, a pass without a wait, a client atom's pass, after its
// trace line, the client prologue, the engine called; 28/29 about to wait);
// 30-39 the parameter engine (entry, lock, extracted atom, change scan
// begun and closed, DSP set built, checks done, set pushed, commit, response
// built); 40-42 the sender (a response taken up, sent to a client, to all);
// 50-57 the main task's other passes (system atoms, board atoms, run table).
#pragma once

#ifdef QTOF_STAGE_MARKS
void stageMark(int stage);
#define STAGE_MARK(stage) stageMark(stage)
#else
#define STAGE_MARK(stage) ((void)0)
#endif
