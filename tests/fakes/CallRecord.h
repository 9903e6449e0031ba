// The call record the recording bridges share: each call as
// "Operation(arguments)", a result per operation (S_OK unless set).
// Thread-safe.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hresult.h"

class CallRecord {
  public:
    HRESULT record(const std::string& operation, const std::string& arguments = {}) {
        std::lock_guard lock(mutex_);
        calls_.push_back(operation + "(" + arguments + ")");
        const auto found = results_.find(operation);
        return found == results_.end() ? S_OK : found->second;
    }
    void setResult(const std::string& operation, HRESULT hr) {
        std::lock_guard lock(mutex_);
        results_[operation] = hr;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    size_t count(const std::string& operation) const {
        std::lock_guard lock(mutex_);
        const std::string prefix = operation + "(";
        return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
            return c.compare(0, prefix.size(), prefix) == 0;
        }));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, HRESULT> results_;
};
