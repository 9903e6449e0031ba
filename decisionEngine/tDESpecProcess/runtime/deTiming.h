// The timing record of the spectrum in hand: up to 50 marks (run time and a
// fixed text, never copied) and 50 metrics, written as one row of the timing
// file "times<seconds>.csv" per spectrum that made more than 13 marks. Only
// in print mode; worker thread only.
#pragma once

#include <string>

inline constexpr int kMaxTimeMarks = 50;
inline constexpr int kTimingRowMinMarks = 14;

// Clears the record; in print mode opens the timing file in `folder` (the
// working directory when empty). closeTimes closes it.
void initTime(const std::string& folder);
void closeTimes();
// The timing file's name; empty when none is open.
const std::string& timingFileName();

void clearTimes();
void markTime(const char* description);
void markMetric(const char* description, float value);
// The marks of the record in hand: how many, and each one's run time (s)
// and text (0 <= i < timeMarkCount()).
int timeMarkCount();
float timeMarkSeconds(int i);
const char* timeMarkText(int i);
// The header row once per file, then the row of this spectrum.
void printTimes();
