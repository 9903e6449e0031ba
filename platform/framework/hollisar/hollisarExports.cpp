// libHollisar's one C function over a direct firmware link of its own.
#include <cmath>
#include <cstdlib>
#include <string>

#include "DirectFirmwareLink.h"
#include "Hollisar.h"
#include "hollisarHost.h"
#include "pulseHeightEstimate.h"

namespace {

constexpr double kNoMeasurement = -1.0;
constexpr int kMostScans = 10000;
constexpr double kAdcFullScale = 255.0;

DirectFirmwareLink& link() {
    static DirectFirmwareLink direct;
    return direct;
}

// Opens the link for one measurement and closes it afterwards.
class OpenLink {
  public:
    OpenLink() : open_(link().open(hollisarHost(), linkwellSettingsFromEnvironment()) == 1) {}
    ~OpenLink() {
        if (open_)
            link().close();
    }
    OpenLink(const OpenLink&) = delete;
    OpenLink& operator=(const OpenLink&) = delete;
    bool open() const { return open_; }

  private:
    bool open_;
};

} // namespace

std::string hollisarHost() {
    for (const char* name : {kHollisarHostVariable, kQuistrelHostVariable, kDriverHostVariable})
        if (const char* host = std::getenv(name); host && *host)
            return host;
    return kQuistrelDefaultHost;
}

extern "C" {

HOLLISAR_API double MeasureTOFDetectorGain(int32_t flightTimeNs, int32_t scans) {
    if (flightTimeNs <= 0 || scans < 2 || scans > kMostScans)
        return kNoMeasurement;
    OpenLink open;
    if (!open.open())
        return kNoMeasurement;
    const auto containers = link().nextContainers(scans, DirectFirmwareLink::kSearchSpectrumWaitMs);
    if (static_cast<int32_t>(containers.size()) < scans)
        return kNoMeasurement;
    const auto& first = containers.front();
    std::vector<std::vector<uint32_t>> points;
    points.reserve(containers.size());
    for (const auto& c : containers) {
        // Every container must cover the same samples with the same settings.
        if (c.firstSample != first.firstSample || c.points.size() != first.points.size() ||
            c.spacingNs != first.spacingNs || c.transients != first.transients)
            return kNoMeasurement;
        points.push_back(c.points);
    }
    const auto window = pulseHeightWindow(flightTimeNs, first.firstSample, first.spacingNs);
    const double clip = std::max(1.0, first.transients) * kAdcFullScale;
    const auto g = estimatePulseHeight(points, window, clip);
    return g ? *g : kNoMeasurement;
}
}
