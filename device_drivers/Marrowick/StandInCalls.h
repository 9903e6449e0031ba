// The calls the data instance makes into driver modules that this library
// does not hold yet (run control, time segments, link supervision, atom
// building, parameter mapping, calibration tables, readback digest, data
// files, reference-mass correction). Each one is recorded here by name with
// its arguments, answers the result set for its name (S_OK unless a test
// sets another), and does nothing else; the module that takes a call over
// replaces its stand-in. Thread-safe: one mutex guards the record.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "QvlTskMTCalc.h"
#include "comPtr.h"
#include "hresult.h"

class StandInCalls {
  public:
    // Records "name(arguments)" and answers the result set for the name.
    HRESULT call(const std::string& name, const std::string& arguments = {});
    void setResult(const std::string& name, HRESULT result);
    std::vector<std::string> calls() const;
    // How many calls of the name were recorded.
    size_t count(const std::string& name) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, HRESULT> results_;
};

// The process's record.
StandInCalls& standInCalls();
