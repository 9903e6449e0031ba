// DirectFirmwareLink: libQuistrel's firmware connection, a link object of its
// own (not the process's exported link), with a reader thread that keeps the
// newest setpoint block from the containers and parameter responses. Opens
// are counted; the last close ends the reader and the link.
// Locks: lifecycle_ (open and close, held across the link's connect and the
// reader's join), then state_ (the count, the block; never held across a
// blocking call).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "InstrumentLink.h"
#include "parameterBlock.h"

inline constexpr const char* kQuistrelHostVariable = "QUISTREL_HOST";
inline constexpr const char* kDriverHostVariable = "MARROWICK_HOST";
inline constexpr const char* kQuistrelDefaultHost = "192.168.10.2";

// QUISTREL_HOST, else the driver's MARROWICK_HOST, else the default controller.
std::string quistrelHost();

class DirectFirmwareLink {
  public:
    static constexpr int kFirstBlockWaitMs = 5000;
    using Block = std::array<uint32_t, kBlockWords>;

    DirectFirmwareLink() = default;
    ~DirectFirmwareLink();
    DirectFirmwareLink(const DirectFirmwareLink&) = delete;
    DirectFirmwareLink& operator=(const DirectFirmwareLink&) = delete;

    int32_t open();
    int32_t close();
    double get(int32_t index);
    double set(int32_t index, float value);

  private:
    // The newest block, waiting for the first one; nullopt without a link or block.
    std::optional<Block> newestBlock();
    void readBlocks();
    void stopReader();

    std::mutex lifecycle_;
    std::mutex state_;
    std::condition_variable blockArrived_;
    int opens_ = 0;
    std::optional<Block> block_;
    std::atomic<bool> stop_{false};
    InstrumentLink link_;
    std::thread reader_;
};
