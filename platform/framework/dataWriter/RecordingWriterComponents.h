// The data writer and its components for tests (namespace datafile, apart
// from the driver's recording bridge of the same name), under the same class ids
// while a RecordingDataWriter lives: every call is logged in order as
// "Component.call(arguments)" and answers S_OK, or the failure set for it.
// The writer's DeclareActuals answers the ids set with setActualIds.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classRegistry.h"
#include "hresult.h"

namespace datafile {

class DataWriterCallLog {
  public:
    HRESULT record(const std::string& call);
    // Fails the next `times` calls named "Component.call" (0: every one).
    void failOn(const std::string& call, HRESULT hr, int times = 0);
    std::vector<std::string> calls() const;
    // The calls that start with prefix (for example "ScanRecord.").
    std::vector<std::string> callsOf(const std::string& prefix) const;
    void clear();
    // What the writer's FailureReason answers (empty: S_FALSE).
    void setFailureReason(const std::string& reason);
    std::string failureReason() const;
    std::vector<int32_t> actualIds{14, 29, 30, 33, 55, 65, 345};

  private:
    struct Failure {
        std::string call;
        HRESULT hr;
        int left;
    };
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<Failure> failures_;
    std::string failureReason_;
};

class RecordingDataWriter {
  public:
    RecordingDataWriter();
    ~RecordingDataWriter();
    RecordingDataWriter(const RecordingDataWriter&) = delete;
    RecordingDataWriter& operator=(const RecordingDataWriter&) = delete;

    DataWriterCallLog& log() { return *log_; }

  private:
    std::shared_ptr<DataWriterCallLog> log_;
    std::vector<ClassRegistry::Cookie> cookies_;
};

} // namespace datafile
