// The lens-correction table: a gain and an offset per lens DAC of the two
// mainboards, stored by the system engine as it reads them from the boards
// and applied by stdFloatToMse to every setpoint written to that DAC.
// Written under the parameter lock; read by the conversions, whose callers hold it.
#include <cmath>

#include "sideFiles.h"
#include "trace.h"

lensCorrectionType g_lensCorrectionData[kLensMainBoards][kLensesPerBoard];
int g_lensCorrectionEnabled = 1;
int g_lensCorrectionForced = 0;

void initLensCorrectionData() {
    g_lensCorrectionEnabled = 1;
    g_lensCorrectionForced = 0;
    for (auto& board : g_lensCorrectionData)
        for (lensCorrectionType& entry : board)
            entry = lensCorrectionType{};
}

void updateLensCorrectionData(int mainBoardID, int lensID, double offset, double gain) {
    if (mainBoardID < 0 || mainBoardID >= kLensMainBoards || lensID < 0 ||
        lensID >= kLensesPerBoard)
        return;
    lockParms();
    lensCorrectionType& entry = g_lensCorrectionData[mainBoardID][lensID];
    entry.offset = offset;
    entry.gain = gain;
    entry.MSEAddress = (mainBoardID == 0 ? kMainBoard1LensAddress : kMainBoard2LensAddress) +
                       static_cast<uint32_t>(lensID);
    entry.valid = 1;
    unlockParms();
    debugTrace(1, "updateLensCorrectionData():  MB=%0d  LENS=%0d  offset=%lf  gain=%lf\r\n",
               mainBoardID, lensID, offset, gain);
}

int findLensCorrectionData(uint32_t targetAddress, double* offset, double* gain) {
    if (!g_lensCorrectionEnabled)
        return 0;
    for (int board = 0; board < kLensMainBoards; ++board) {
        for (int lens = 0; lens < kLensesPerBoard; ++lens) {
            const lensCorrectionType& entry = g_lensCorrectionData[board][lens];
            if (!entry.valid || entry.MSEAddress != targetAddress)
                continue;
            // The correction divides by the gain: a board that reports no gain
            // (or no number) has no usable correction for this lens.
            if (entry.gain == 0.0 || !std::isfinite(entry.gain) || !std::isfinite(entry.offset)) {
                debugTrace(2, "findLensCorrectionData():  MB=%d LENS=%d unusable, skipped.\r\n",
                           board, lens);
                continue;
            }
            *offset = entry.offset;
            *gain = entry.gain;
            return 1;
        }
    }
    return 0;
}
