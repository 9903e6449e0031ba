// The acquisition board behind the PCI bridge, as the settings choose it: no
// bridge at all, or the emulated board with the instrument preset, the mass
// axis, resolving power, noise seed and packing of its spectra, and the pause
// scale.
#include "emulatedBoard.h"
#include "plxLink.h"
#include "settings.h"
#include "trace.h"

int selectAcquisitionBoard() {
    PciBridgeBackend backend = PciBridgeBackend::none;
    pciBridgeBackendFromName(boardBackendName().c_str(), &backend);
    if (backend == PciBridgeBackend::none)
        return pciBridgeSelectBackend(backend) == kPciBridgeSuccess ? 1 : 0;
    EmulatedBoardConfig config;
    busPresetFromName(instrumentPresetName().c_str(), &config.preset);
    config.program.pauseScale = startupPauseScale();
    config.program.packedSpectra = packedSpectra();
    SpectrumConfig& spectrum = config.program.spectrum;
    massCalibration(&spectrum.calibration.t0Ns, &spectrum.calibration.kNsPerSqrtMz);
    spectrum.resolvingPower = resolvingPower();
    spectrum.seed = spectrumSeed();
    const PciBridgeStatus status = pciBridgeSelectEmulatedBoard(config);
    if (status != kPciBridgeSuccess)
        debugTrace(1, "selectAcquisitionBoard():  emulated board not selected: %s\r\n",
                   pciBridgeStatusText(status));
    return status == kPciBridgeSuccess ? 1 : 0;
}
