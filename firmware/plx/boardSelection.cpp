// The acquisition board behind the PCI bridge, as the settings choose it: no
// bridge at all, or the emulated board with the instrument preset, the mass
// axis, resolving power, noise seed and packing of its spectra, the pause
// scale and the module-wait scale, which the board's own time follows. The
// tunable instrument also gets its tune response, whose channels read the
// parameter file's rows with the parameter module's own reader and
// turn each received word back into the row's units with the inverse of the
// conversion that wrote it. Selection runs on the start-up thread before the
// trace does; its notes wait for initPlx.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "conversions.h"
#include "dspParmSets.h"
#include "emulatedBoard.h"
#include "parmTable.h"
#include "pciBridge.h"
#include "plxLink.h"
#include "settings.h"
#include "trace.h"
#include "tuneResponse.h"

namespace {

// An abundance-1 calibrant peak's top at 12 counts per ion and full
// transmission, ADC counts per transient: at the best tune and the detector's
// target the largest peaks stay below the digitizer's full scale, at the
// shipped defaults they still stand well above the tunes' least abundance.
constexpr double kTunablePeakHeight = 280.0;
// The flavour the tunable board's logic register gives (its bit 15 is set).
constexpr int kTunableBoardFlavour = 40;

// The parameter blocks of the DSP sets, for the tunable instrument's block words.
std::shared_ptr<ParameterBlocks> g_parameterBlocks;

// The tunable instrument's response, which another model's lines may replace
// while the board runs.
std::shared_ptr<TuneResponseSlot> g_tuneResponseSlot;

void keepParameterBlock(uint32_t tag, const uint32_t* block) {
    if (const std::shared_ptr<ParameterBlocks> blocks = std::atomic_load(&g_parameterBlocks))
        blocks->put(tag, block);
}

// Lines for the trace, which starts after the board is selected.
std::vector<std::string> g_notes;

void note(const std::string& text) {
    g_notes.push_back("selectAcquisitionBoard():  " + text + "\r\n");
}

// The rows of the parameter file, as the parameter engine reads them.
class ParameterChannels {
  public:
    explicit ParameterChannels(const std::string& path) : rows_(kMaxParms) {
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            return;
        count_ = readParmRows(file, rows_.data());
        std::fclose(file);
    }

    bool lookup(const std::string& name, TuneChannel* channel) const {
        const parmType* row = find(name);
        if (!row)
            return false;
        channel->bipolar = row->minValue < 0.0f;
        // The preamplifier offsets reach the board as words of the DSP set.
        if (strcasecmp(row->name, "PreAmpOffset") == 0) {
            channel->source = TuneSource::preampOffset;
            channel->value = [](uint32_t word) { return preampOffsetOfSetWord(word); };
            return true;
        }
        uint32_t address = 0;
        ValueToBusFn toBus = nullptr;
        if (!parmBusWrite(row->name, &address, &toBus))
            return false;
        channel->source = TuneSource::bus;
        channel->address = address;
        if (isSlitLensAddress(address)) {
            channel->value = [address](uint32_t word) {
                double volts = 0.0;
                slitLensValue(address, word, &volts);
                return volts;
            };
            return true;
        }
        double probe = 0.0;
        if (!busWordToValue(row, toBus, 0, &probe))
            return false;
        channel->value = [copy = *row, toBus](uint32_t word) {
            double value = 0.0;
            busWordToValue(&copy, toBus, word, &value);
            return value;
        };
        return true;
    }

  private:
    const parmType* find(const std::string& name) const {
        for (int i = 0; i < count_; ++i)
            if (strcasecmp(rows_[i].name, name.c_str()) == 0)
                return &rows_[i];
        return nullptr;
    }
    std::vector<parmType> rows_;
    int count_ = 0;
};

// The response file's lines for the model of instrument flavour `flavour`;
// what there is to say goes to `say`.
std::shared_ptr<const TuneResponse>
loadTuneResponse(int flavour, const std::function<void(const std::string&)>& say) {
    const std::string path = tuneResponseFile();
    std::vector<std::string> problems;
    const std::string model = flavourModelName(flavour);
    std::shared_ptr<TuneResponse> response =
        tunableResponse(path, controllerFile("parms.txt"), &problems, model);
    if (!response) {
        say("tune response " + path +
            " cannot be opened: the instrument's spectra do not answer its settings.");
        return nullptr;
    }
    for (const std::string& problem : problems)
        say("tune response " + path + " " + problem + ": skipped.");
    say("tune response " + path + ": " + std::to_string(response->lines()) + " lines" +
        (model.empty() ? std::string(", no model's section.") : " of model " + model + "."));
    return response;
}

} // namespace

std::shared_ptr<TuneResponse> tunableResponse(const std::string& responsePath,
                                              const std::string& parmsPath,
                                              std::vector<std::string>* problems,
                                              const std::string& model) {
    const ParameterChannels channels(parmsPath);
    return TuneResponse::load(
        responsePath,
        [&channels](const std::string& row, TuneChannel* c) { return channels.lookup(row, c); },
        problems, model);
}

int selectAcquisitionBoard() {
    PciBridgeBackend backend = PciBridgeBackend::none;
    pciBridgeBackendFromName(boardBackendName().c_str(), &backend);
    if (backend == PciBridgeBackend::none)
        return pciBridgeSelectBackend(backend) == kPciBridgeSuccess ? 1 : 0;
    EmulatedBoardConfig config;
    busPresetFromName(instrumentPresetName().c_str(), &config.preset);
    config.instrument.quadDipMegahertz = quadDipFrequency();
    config.program.pauseScale = startupPauseScale();
    config.program.timeScale = moduleWaitScale(); // the board's time is the server's
    config.program.packedSpectra = packedSpectra();
    SpectrumConfig& spectrum = config.program.spectrum;
    massCalibration(&spectrum.calibration.t0Ns, &spectrum.calibration.kNsPerSqrtMz);
    spectrum.resolvingPower = resolvingPower();
    spectrum.seed = spectrumSeed();
    if (config.preset == BusPreset::tunable) {
        spectrum.dualGainRatio = kTunableDualGainRatio;
        spectrum.peakHeight = kTunablePeakHeight;
        const int flavour = instrumentFlavourSetting();
        auto slot = std::make_shared<TuneResponseSlot>(
            loadTuneResponse(flavour >= 0 ? flavour : kTunableBoardFlavour, note));
        std::atomic_store(&g_tuneResponseSlot, slot);
        config.program.tuneResponseSlot = slot;
        auto blocks = std::make_shared<ParameterBlocks>();
        std::atomic_store(&g_parameterBlocks, blocks);
        config.program.parameterBlocks = blocks;
        setDspSetBlockObserver(keepParameterBlock);
    }
    const PciBridgeStatus status = pciBridgeSelectEmulatedBoard(config);
    if (status != kPciBridgeSuccess)
        debugTrace(1, "selectAcquisitionBoard():  emulated board not selected: %s\r\n",
                   pciBridgeStatusText(status));
    return status == kPciBridgeSuccess ? 1 : 0;
}

void traceAcquisitionBoardNotes() {
    for (const std::string& line : g_notes)
        debugTrace(1, "%s", line.c_str());
    g_notes.clear();
}

void pickTuneResponseModel(int flavour) {
    const std::shared_ptr<TuneResponseSlot> slot = std::atomic_load(&g_tuneResponseSlot);
    if (!slot)
        return;
    std::shared_ptr<const TuneResponse> response =
        loadTuneResponse(flavour, [](const std::string& text) {
            debugTrace(1, "pickTuneResponseModel():  %s\r\n", text.c_str());
        });
    // A file that can no longer be read leaves the lines the board has.
    if (response)
        slot->set(std::move(response));
}

void tuneResponseReport() {
    EmulatedBoard* board = pciBridgeEmulatedBoard();
    const std::shared_ptr<const TuneResponseSlot>& slot =
        board ? board->config().program.tuneResponseSlot : nullptr;
    const std::shared_ptr<const TuneResponse> held = slot    ? slot->get()
                                                     : board ? board->config().program.tuneResponse
                                                             : nullptr;
    const TuneResponse* response = held.get();
    if (!response) {
        debugTrace(1, "tuneresponse: this instrument's spectra do not answer its settings (the "
                      "emulated board with --instrument tunable does).\r\n");
        return;
    }
    for (const std::string& line : response->report())
        debugTrace(1, "%s\r\n", line.c_str());
}
