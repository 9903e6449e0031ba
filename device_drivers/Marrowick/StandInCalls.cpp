// The record of stand-in calls (see StandInCalls.h).
#include "StandInCalls.h"

#include <algorithm>


HRESULT StandInCalls::call(const std::string& name, const std::string& arguments) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name + "(" + arguments + ")");
    const auto found = results_.find(name);
    return found == results_.end() ? S_OK : found->second;
}

void StandInCalls::setResult(const std::string& name, HRESULT result) {
    std::lock_guard lock(mutex_);
    results_[name] = result;
}

std::vector<std::string> StandInCalls::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t StandInCalls::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const std::string prefix = name + "(";
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

void StandInCalls::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    results_.clear();
}

StandInCalls& standInCalls() {
    static StandInCalls record;
    return record;
}
