// The tune response file and its evaluation: whatever the lines say and
// whatever words the bus and the DSP set hold, every line is kept or
// reported, the response stays a transmission within 0..1 with positive
// width and flight-time factors, and the spectrum it shapes renders without
// undefined behaviour. The first byte chooses raw text or lines built from
// the file's grammar; the bytes after the text are the bus words.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "busMap.h"
#include "spectrumModel.h"
#include "tuneResponse.h"

namespace {

const char* const kRows[] = {"Lens", "Mirror", "PreAmpOffset", "Nowhere", "", " Lens"};
const char* const kEffects[] = {"height", "rise",   "fall", "width", "slit",     "timescale",
                                "cutoff", "filter", "gain", "off",   "baseline", "lowgainbaseline",
                                "HEIGHT", "bright"};
const char* const kNumbers[] = {"0",      "1",     "-1",  "0.5",  "1e300", "-1e300",
                                "1e-300", "nan",   "inf", "2.5x", "",      "0.49",
                                "1510",   "39500", "1e9", "-0",   "3e38",  "0.999"};

constexpr uint32_t kLensAddress = 1044; // a lens DAC: its record applies
constexpr uint32_t kMirrorAddress = 1341;

bool lookup(const std::string& row, TuneChannel* c) {
    if (row == "Lens" || row == "Mirror") {
        c->source = TuneSource::bus;
        c->address = row == "Lens" ? kLensAddress : kMirrorAddress;
        c->bipolar = row == "Lens";
        c->value = [](uint32_t w) { return static_cast<int32_t>(w) / 81.92; };
        return true;
    }
    if (row == "PreAmpOffset") {
        c->source = TuneSource::preampOffset;
        c->value = [](uint32_t w) { return 62'000.0 - w; };
        return true;
    }
    return false;
}

template <size_t N>
const char* pick(const char* const (&list)[N], uint8_t byte) {
    return list[byte % N];
}

std::string grammarText(const uint8_t* data, size_t size, size_t* used) {
    std::string text;
    size_t i = 0;
    for (; i + 6 <= size && text.size() < 4096; i += 6) {
        if (data[i] == 0xFF)
            break;
        text += std::string(pick(kRows, data[i])) + (data[i + 1] & 1 ? "," : ", ") +
                pick(kEffects, data[i + 1] >> 1) + "," + pick(kNumbers, data[i + 2]) + "," +
                pick(kNumbers, data[i + 3]) + (data[i + 5] & 3 ? "," : "") +
                pick(kNumbers, data[i + 4]) + (data[i + 5] & 4 ? " # note\r\n" : "\n");
    }
    *used = i;
    return text;
}

uint32_t wordAt(const uint8_t* data, size_t size, size_t at) {
    uint32_t w = 0;
    if (at + 4 <= size)
        std::memcpy(&w, data + at, 4);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t used = 0;
    std::string text;
    if (data[0] & 1) {
        used = std::min<size_t>(size - 1, 2048);
        text.assign(reinterpret_cast<const char*>(data + 1), used);
    } else {
        text = grammarText(data + 1, size - 1, &used);
    }
    std::istringstream in(text);
    std::vector<std::string> problems;
    const TuneResponse response(parseTuneResponse(in, &problems), lookup, &problems);
    for (const std::string& p : problems)
        if (p.rfind("line ", 0) != 0)
            __builtin_trap();

    const uint8_t* rest = data + 1 + used;
    const size_t left = size - 1 - used;
    BusRegisterMemory bus;
    bus.poke(kLensAddress, wordAt(rest, left, 0));
    bus.poke(kMirrorAddress, wordAt(rest, left, 4));
    bus.poke(bus::kInletControl1, wordAt(rest, left, 8));
    bus.poke(bus::kAnalyzerControl1, wordAt(rest, left, 12));
    SdspparmSet set{};
    set.pulserControl = (data[0] & 2) ? kPulserControlNegativeIons : kPulserControlPositiveIons;
    set.preampOffsetA = wordAt(rest, left, 16);
    set.preampOffsetB = wordAt(rest, left, 20);

    static const SpectrumModel model{[] {
        SpectrumConfig c;
        c.calibrants = {{"C10H15N", 1, 1.0}, {"C30H50O2", 2, 0.5}};
        return c;
    }()};
    const AcquisitionResponse r = response.evaluate(bus, set, 1, model.staticResponse());
    if (!(r.transmission >= 0.0 && r.transmission <= 1.0) || !(r.widthFactor > 0.0) ||
        !(r.timeScale > 0.0) || std::isnan(r.countsPerIon) || std::isnan(r.baseline))
        __builtin_trap();
    const SpectrumModel::Acquisition a = model.respond(r);
    std::vector<uint32_t> points(256);
    const uint64_t first = (data[0] >> 2) * 2000;
    model.render(points.data(), first, 256, 0.5, 1 + (data[0] >> 4) * 1000, 1, data[0] & 4, a);
    response.report();
    return 0;
}
