// The debugger output: texts that the PC side writes for a developer
// watching (failed trace calls, error dumps, module load and unload). Nobody
// watches by default; QTOF_DEBUG_OUTPUT=1 copies every text to standard
// error, and a DebugOutputCapture collects them while it lives (tests). One
// mutex makes each text whole and guards the captures.
#pragma once

#include <string>
#include <string_view>

void OutputDebugString(std::string_view text);

// Collects every text written while it lives (the innermost capture of the
// process, when several are nested).
class DebugOutputCapture {
  public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::string text() const;

  private:
    friend void OutputDebugString(std::string_view text);
    std::string text_;
    DebugOutputCapture* outer_;
};
