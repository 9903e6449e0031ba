// The tunable instrument's response to its settings: a table of effects, one
// line of the tune response file per parameter-table row and effect, each
// reading the value that the instrument really holds (a bus register word or
// a word of the DSP parameter set, turned into the row's units by a channel
// that the firmware's own parameter table and conversions provide). The
// board's program evaluates it once per acquisition, at its start, into an
// AcquisitionResponse; the last evaluation stays for the service report.
// Built once; evaluate and report may run on different threads (one mutex
// guards the last evaluation).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "busRegisters.h"
#include "dspParmSet.h"
#include "parameterBlock.h"
#include "spectrumModel.h"

// What one line of the table does with its row's value v. "o", "w" and "s"
// are its optimum, width and strength columns; "v+" is v for positive ions
// and -v for negative ions on a row that takes both signs (its optima follow
// the polarity), v itself on any other row; |v| is the magnitude.
enum class TuneEffect {
    height,          // transmission 1 - s + s exp(-((v+ - o) / w)^2 / 2): a bell, 1 at o
    rise,            // transmission 1 - s + s (1 - exp(-max(|v| - o, 0) / w)): rises from o
    fall,            // transmission exp(-s (max(|v| - o, 0) / w)^2): falls beyond o
    width,           // peak width 1 + s (1 - exp(-((v+ - o) / w)^2 / 2)): sharpest at o,
                     // where the peak, its ions the same, is tallest
    slit,            // closing c = max(|v| - o, 0) / w: width 1 - s (1 - exp(-c)),
                     // transmission exp(-c)
    timeScale,       // flight time from its origin 1 + s tanh((v+ - o) / w)
    cutoff,          // quadrupole low-mass cut-off at m/z s max(v - o, 0), edge w m/z
    filter,          // MS/MS: the quadrupole passes v + o, half width w m/z, transmission s
    gain,            // counts per ion s ln(1 + exp((v - o) / w)): linear well above o
    off,             // no ion signal while |v| <= o
    baseline,        // high-gain baseline s (o - v) / w counts per transient: 0 at o
    lowGainBaseline, // the same for the low-gain channel's preamplifier offset
    phase,           // transmission 1 - s + s exp(-(d / w)^2 / 2), d the angle v - o wrapped
                     // into -180..180 degrees; the polarity leaves o as it is
    massRf,          // each m/z's transmission 1 - s + s exp(-((v - o m / 1000) / w)^2 / 2):
                     // an RF whose best voltage grows with the mass (o at m/z 1000)
    massLimit,       // m/z above w v lose transmission as (w v / m)^s (none pass at v <= 0)
    // The quadrupole's pass band in filter mode, from its DAC words: a profile
    // of an ion of m/z m peaks at the set mass m (1 + g) + b, with a FWHM of
    // W0 + G m. The mass axis rises with its words: axisGain adds (v - o) / w
    // to g, axisOffset to b (m/z); the band narrows with its own: widthGain
    // adds (o - v) / w to G, widthOffset to W0 after s (the FWHM at o).
    // One line of each per peak width, in the order Narrow, Medium, Wide: the
    // peak width in force is the one whose widthOffset optimum lies nearest
    // the width offset word, and its lines of the four hold. The band is then
    // a bell (half of the ions at half the FWHM), not flat-topped.
    axisGain,
    axisOffset,
    widthGain,
    widthOffset,
};

// The effect of a name in the file ("height", "lowgainbaseline", ...); false
// for a name that is none.
bool tuneEffectFromName(const std::string& name, TuneEffect* effect);
const char* tuneEffectName(TuneEffect effect);

struct TuneResponseLine {
    std::string row;   // the parameter-table row, as the table names it
    std::string model; // the "model NAME" section the line stands in; empty: every model
    TuneEffect effect = TuneEffect::height;
    double optimum = 0.0;
    double width = 1.0;
    double strength = 1.0;
    int lineNumber = 0;
};

// Where the instrument takes a row's value from.
enum class TuneSource {
    bus,          // the register word at `address`
    preampOffset, // the DSP set's preamplifier offset: A for the high-gain, B for the low-gain
                  // channel
    blockWord,    // word `address` of the parameter block the set was made from, for what has
                  // no register of its own (a line names it "word N")
};

struct TuneChannel {
    TuneSource source = TuneSource::bus;
    uint32_t address = 0;
    std::function<double(uint32_t word)> value; // the received word in the row's units
    bool bipolar = false;                       // the row takes both signs
    // A row named "ROW when word N" reads 0 while block word N (a float) is
    // below 0.5: a setting switched off by an enable without a register of its
    // own. -1: no such gate.
    int gateWord = -1;
    // For a block-word channel of the preamplifier offset: the word of the
    // low-gain channel's offset (-1: the same word).
    int lowGainAddress = -1;
};

// The channel of a parameter-table row; false when the instrument cannot read
// that row (no such row, or none of its words reaches the instrument).
using TuneChannelLookup = std::function<bool(const std::string& row, TuneChannel* channel)>;

class TuneResponse;

// The response a running board answers with, which the firmware may replace
// while it runs (another instrument model's lines): each acquisition takes
// the one held as it starts. Thread-safe.
class TuneResponseSlot {
  public:
    explicit TuneResponseSlot(std::shared_ptr<const TuneResponse> response = nullptr)
        : response_(std::move(response)) {}
    std::shared_ptr<const TuneResponse> get() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return response_;
    }
    void set(std::shared_ptr<const TuneResponse> response) {
        const std::lock_guard<std::mutex> lock(mutex_);
        response_ = std::move(response);
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const TuneResponse> response_;
};

// The parameter blocks the firmware made its DSP sets from, by the sets' tag,
// as the firmware hands them to the emulated board before the set itself:
// the last `capacity` of them. Put and find may run on different threads.
class ParameterBlocks {
  public:
    using Block = std::array<uint32_t, kBlockWords>;
    explicit ParameterBlocks(size_t capacity = 64) : capacity_(capacity) {}
    void put(uint32_t tag, const uint32_t* block);
    // False (and *block untouched) for a tag no longer or never held.
    bool find(uint32_t tag, Block* block) const;

  private:
    size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<std::pair<uint32_t, Block>> blocks_; // oldest first
};

// Where the parameter block holds the value of a parameter-table row the
// tune response names: the block word the firmware writes the row from, and
// whether the row takes both signs, and its link to the liner (+1: the
// liner's sign on the bus, -1: its opposite, 0: none); the block holds the
// value as the client sent it. The
// preamplifier offset's low-gain twin is word kLowGainPreampOffsetWord.
struct TuneRowWord {
    const char* row;
    int word;
    bool bipolar; // the row takes both signs: its optima follow the polarity
    int linerLink;
};
inline constexpr int kLowGainPreampOffsetWord = 112;
// Every row the shipped response names, in the order of the parameter file.
const std::vector<TuneRowWord>& tuneRowWords();
// A lookup that reads every row from its block word (for an instrument that
// has only the blocks, not the registers): the values as the block holds
// them, before the liner's links.
bool blockWordChannel(const std::string& row, TuneChannel* channel);

// Reads the lines of a tune response file: "row, effect, optimum, width,
// strength", blanks around fields ignored, "#" comments and empty lines
// skipped. A line "model NAME" opens the section of that instrument model:
// the lines after it, up to the next such line, carry its name. A malformed
// line is described in *problems as "line N: why" and left out.
std::vector<TuneResponseLine> parseTuneResponse(std::istream& in,
                                                std::vector<std::string>* problems);

// The lines that hold for instrument model `model` (any case): those of no
// section, where a line of the model's section replaces every one of no
// section with the same row and effect (in the place of the first; a line
// that replaces none follows them). Other models' sections are left out.
std::vector<TuneResponseLine> linesForModel(const std::vector<TuneResponseLine>& lines,
                                            const std::string& model);

class TuneResponse {
  public:
    // Lines whose row the lookup cannot read are described in *problems and left out.
    TuneResponse(std::vector<TuneResponseLine> lines, const TuneChannelLookup& lookup,
                 std::vector<std::string>* problems);
    // Reads the file at `path` with the lines of instrument model `model`
    // (linesForModel); null when it cannot be opened (one line in *problems).
    static std::shared_ptr<TuneResponse> load(const std::string& path,
                                              const TuneChannelLookup& lookup,
                                              std::vector<std::string>* problems,
                                              const std::string& model = {});

    size_t lines() const { return entries_.size(); }
    // The response of an acquisition that starts now, under the DSP set in
    // force, with the values the bus holds, from the instrument's response
    // before its settings count (`start`); kept for the report.
    // The block words come from `block` (the set's parameter block); without
    // one a word reads 0.
    AcquisitionResponse evaluate(const BusRegisterMemory& bus, const SdspparmSet& set,
                                 uint32_t containerNumber, const AcquisitionResponse& start = {},
                                 const uint32_t* block = nullptr) const;
    // The last evaluation: a summary line, then one line per modelled row
    // with its value, optimum and its height and width factors.
    std::vector<std::string> report() const;

  private:
    struct Entry {
        TuneResponseLine line;
        size_t channel; // index into channels_
    };
    struct RowState {
        double value = 0.0;
        double optimum = 0.0; // of the row's first line, as the polarity makes it
        double height = 1.0;
        double width = 1.0;
    };
    // What a line of another effect gave, its text made only by report():
    // `format` with `value` (a text without a conversion ignores it).
    struct OtherNote {
        size_t channel;
        const char* format;
        double value;
    };
    struct Evaluation {
        bool valid = false;
        uint32_t containerNumber = 0;
        bool negative = false;
        AcquisitionResponse response;
        std::vector<RowState> rows;    // one per channel
        std::vector<OtherNote> others; // in the lines' order
    };

    std::vector<Entry> entries_;
    std::vector<std::string> rowNames_; // one per channel
    std::vector<TuneChannel> channels_;
    mutable std::mutex mutex_;
    mutable Evaluation last_;
};
