#include "AcqPages.h"

std::shared_ptr<EditorPages> makeAcqPages(UserControl1& control) {
    return std::make_shared<AcqPages>(control);
}

// ---- auto MS/MS page, collision energies, precursor lists and developer grid

bool AcqPages::recalculateScanBlock(ScanBlock, const ScanBlockBoxes&, int16_t) {
    return true;
}

void AcqPages::recalculateCycleTime() {}
