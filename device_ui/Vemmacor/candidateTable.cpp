// TofCalibrator: the candidate table of the likely A search. Procedure A
// pairs every calibrant mass with every peak of a peak list and computes the
// A (microseconds) each pairing implies; B orders the rows by A and C by
// Goodness, both by the same exchange sort, whose order of equal keys the
// search's choice of rows depends on.
#include <cmath>
#include <limits>
#include <utility>

#include "TofCalibrator.h"
#include "shell/variantArrays.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

std::string errorLine(const char* procedure, const VbError& e) {
    return std::string(procedure) + ".Error[" + std::to_string(e.number()) +
           "]: " + e.description();
}

// For i over the rows but the last, j over the rows after it: exchange the
// columns [0, columns) of rows i and j when key(i) > key(j).
void exchangeSort(CandidateTable& Data, int32_t key, int32_t columns) {
    for (size_t i = 0; i + 1 < Data.size(); ++i)
        for (size_t j = i + 1; j < Data.size(); ++j)
            if (Data[i][key] > Data[j][key])
                for (int32_t c = 0; c < columns; ++c)
                    std::swap(Data[i][c], Data[j][c]);
}

} // namespace

void TofCalibrator::CalibrateProcedureA(CandidateTable& Data, IQvlTskPeakList& peakList,
                                        const std::vector<double>& masses, double t0,
                                        bool bThisIsAManualCalibration) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CalibrateProcedureA");
    try {
        // A manual calibration runs whatever the autotune skip says.
        if (!bThisIsAManualCalibration &&
            tunePreference("SkipTOFCalibrationDuringAutotunes", true) == "Yes") {
            trace.TR_PRINT("Skipping Calibration based on XML flag being set");
            return;
        }
        if (masses.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max()) + 1)
            throw VbError::fromNumber(kVbErrorOverflow);
        size_t row = 0;
        for (size_t i = 0; i < masses.size(); ++i) {
            int32_t count = 0;
            vbCheck(peakList.get_PeakCount(&count));
            for (int32_t k = 0; k < count; ++k) {
                PeakAttribs peak{};
                vbCheck(peakList.GetPeakAttributeInfo(k, true, &peak));
                const double m = masses[i];
                const double offset = peak.pkApexX / 1000.0 - t0;
                if (offset == 0.0)
                    throw divisionByZero();
                if (row >= Data.size())
                    throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
                Data[row][AssumedMass] = m;
                Data[row][Time] = peak.pkApexX;
                Data[row][A] = std::sqrt(m / (offset * offset));
                ++row;
            }
        }
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine("CalibrateProcedureA", e));
        throw;
    }
}

void TofCalibrator::CalibrateProcedureB(CandidateTable& Data) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CalibrateProcedureB");
    // Goodness, still all zero, stays where it is.
    exchangeSort(Data, A, Goodness);
}

void TofCalibrator::CalibrateProcedureC(CandidateTable& Data) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CalibrateProcedureC");
    exchangeSort(Data, Goodness, Goodness + 1);
}
