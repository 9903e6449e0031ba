// DirectFirmwareLink: libQuistrel's firmware connection, a link object of its
// own (not the process's exported link), with a reader thread that keeps the
// newest setpoint and readback blocks from the containers and parameter
// responses. Opens are counted; the last close ends the reader and the link.
// The service link library (libSarnwick) holds one as well, opened at the
// address and with the link settings it is given.
// Locks: lifecycle_ (open and close, held across the link's connect and the
// reader's join), then state_ (the count, the block; never held across a
// blocking call).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

    // At QUISTREL_HOST (quistrelHost()) with the link's own environment.
    int32_t open();
    // At `host` with the given link settings (port, source address).
    int32_t open(const std::string& host, const LinkwellSettings& settings);
    int32_t close();
    double get(int32_t index);
    double set(int32_t index, float value);

    // The newest blocks and when they came (no wait); nullopt before the first.
    struct Snapshot {
        Block setpoints{};
        Block readbacks{};
        std::chrono::steady_clock::time_point received;
    };
    std::optional<Snapshot> newestSnapshot();
    // Sends the parameter atom of the method in force (the newest setpoint
    // block, waiting for the first) with the given words replaced, applied at
    // once; false without a block or when the send failed.
    using WordValue = std::pair<int32_t, float>;
    bool sendSetpoints(const std::vector<WordValue>& words);
    // Sends one atom (host order; the link converts); false when it was not sent.
    bool sendAtom(const uint32_t* atom) { return link_.sendAtomsToFW(atom) == 1; }
    // While set, the reader keeps the newest container's points.
    void keepSpectra(bool keep) { keepSpectra_ = keep; }
    // The newest container's points since keepSpectra(true); empty when none came.
    std::vector<uint32_t> newestPoints();
    // BinarySearchForTargetAb (Quistrel.h) over this link's spectra.
    float searchForTargetAbundance(int32_t index, float minAb, float maxAb, float speedUp,
                                   float resolution, float low, float high, int32_t lowerToReduce,
                                   float startNs, float endNs);
    static constexpr int kSearchSpectrumWaitMs = 20000;

    // One data container as the reader kept it.
    struct Container {
        std::vector<uint32_t> points;
        uint64_t firstSample = 0; // absolute sample number of points[0]
        double spacingNs = 1.0;
        double transients = 0.0; // the transients word of its block
    };
    // The next `count` containers that arrive after the call, each waited for
    // at most `waitMs`; fewer when one did not come or the link closed.
    std::vector<Container> nextContainers(int count, int waitMs);

  private:
    // The newest block, waiting for the first one; nullopt without a link or block.
    std::optional<Block> newestBlock();
    // The newest block with `words` replaced, sent; the block sent, or nullopt.
    std::optional<Block> sendBlock(const std::vector<WordValue>& words);
    void readBlocks();
    // The newest data container's points, kept by the reader.
    struct Spectrum {
        uint64_t sequence = 0;
        Block block{};
        std::vector<uint32_t> points;
        uint64_t firstSample = 0;
        double spacingNs = 1.0;
    };
    void keepSpectrum(const uint32_t* words);
    // The largest point in [startNs, endNs] of the first container after
    // `after` whose block holds `value` in word `index` and `transients` in
    // the transients word; nullopt when none came in kSearchSpectrumWaitMs.
    std::optional<double> highestPointOfNextSpectrum(uint64_t after, int32_t index, float value,
                                                     float transients, float startNs, float endNs);
    void stopReader();

    std::mutex lifecycle_;
    std::mutex state_;
    std::condition_variable blockArrived_;
    int opens_ = 0;
    std::optional<Block> block_;
    Block readbacks_{};
    std::chrono::steady_clock::time_point received_;
    Spectrum spectrum_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> searching_{false};   // the reader keeps spectra only while set
    std::atomic<bool> keepSpectra_{false}; // or while this is set
    std::atomic<int> collecting_{0};       // or while nextContainers runs
    InstrumentLink link_;
    std::thread reader_;
};
