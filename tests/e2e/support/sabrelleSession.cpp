// Helpers of the engine's end-to-end tests (see sabrelleSession.h).
#include "support/sabrelleSession.h"

#include <chrono>
#include <filesystem>

#include "atom.h"
#include "ddeRecords.h"
#include "support/atomClient.h"

#ifndef SABRELLE_PROGRAM
#error "SABRELLE_PROGRAM must name the decision engine executable"
#endif

namespace {
constexpr double kEngineSeconds = 60.0; // an engine by hand is killed after this
} // namespace

bool waitForFileText(const std::string& path, const std::string& text, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (readFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

void installEngine(const VelmondServer& server) {
    std::filesystem::copy_file(SABRELLE_PROGRAM, server.base() + "/DE/Sabrelle");
    std::filesystem::create_symlink(VELMOND_PROGRAM, server.base() + "/ChutewayZIDA/Velmond");
}

EngineByHand::EngineByHand(const VelmondServer& server)
    : thread([this, &server] {
          status = runProgram({SABRELLE_PROGRAM, "--base", server.base(), "--atom-port",
                               std::to_string(server.atomPort()), "--object-port", "0",
                               "--object-bind", "127.0.0.1", "--timing-dir", server.base(), "1"},
                              server.base() + "/engine.log", &output, kEngineSeconds);
      }) {}

std::vector<uint32_t> smallestSetup(int inclusions) {
    s_DDESetup_Header counts{};
    counts.MaxNumPrecursors = 3;
    counts.InclusionElements = inclusions;
    counts.ExclusionElements = 1;
    counts.CIDTableEntries = counts.NumberTransientEntries = 1;
    counts.CalibrationParms = 2;
    std::vector<uint32_t> atom(locateDDESetup(counts).atomWords);
    initDDESetupAtom(atom.data(), counts);
    const DDESetupLayout at = locateDDESetup(counts);
    writeDDERecord(atomPayload(atom.data()), at.calibration, 0.3512);
    writeDDERecord(atomPayload(atom.data()), at.experimentCode, int32_t{DDE_AUTOMSMS});
    return atom;
}

std::vector<uint32_t> control(int32_t state) {
    return makeAtom(eDDECtrl, kDDECtrlAtomWords, {static_cast<uint32_t>(state)});
}

std::vector<uint32_t> automaticMsMsSetup(const MassCalibration& axis, double thresholdCounts,
                                         int inclusions) {
    std::vector<uint32_t> atom = smallestSetup(inclusions);
    uint32_t* payload = atomPayload(atom.data());
    const DDESetupLayout at = locateDDESetup(readDDERecord<s_DDESetup_Header>(payload, 0));
    s_PeakFinderSetup finder{};
    finder.thresholdMSAbs = thresholdCounts;
    finder.thresholdMSRel = 0.001;
    writeDDERecord(payload, at.peakFinder, finder);
    s_ExpSpecifier spec{};
    spec.scanRangeStartMS = spec.scanRangeStartMSMS = 50.0;
    spec.scanRangeEndMS = spec.scanRangeEndMSMS = 3000.0;
    writeDDERecord(payload, at.expSpecifier, spec);
    // t = t0 + k sqrt(m/z) in ns is t = (sqrt(m/z) / A + T0) x 1000.
    writeDDERecord(payload, at.calibration, 1000.0 / axis.kNsPerSqrtMz);
    writeDDERecord(payload, at.calibration + 8, axis.t0Ns / 1000.0);
    return atom;
}
