// The trace lines written after a point of a test: the mark writes a unique
// line into the trace ring, and lines() returns what followed it.
#pragma once

#include <string>
#include <vector>

// Lines of the whole trace ring holding the text.
int traceLinesWith(const std::string& text);

class TraceMark {
  public:
    TraceMark();
    std::vector<std::string> lines() const;
    bool saw(const std::string& text) const;
    int count(const std::string& text) const; // lines holding the text

  private:
    std::string marker_;
};
