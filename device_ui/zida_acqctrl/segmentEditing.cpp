// Work in progress: the remaining routines of the segment block.
#include "AcqPages.h"

void AcqPages::AddTimeSegment(bool) {}
void AcqPages::DeleteTimeSegment() {}
void AcqPages::AddScanSegment(bool) {}
void AcqPages::DeleteScanSegment() {}
bool AcqPages::IsModifiedTimeSegValueValid(int32_t, double) { return true; }
void AcqPages::mnuAddTimeSeg_Click() {}
void AcqPages::mnuDeleteTimeSeg_Click() {}
void AcqPages::mnuAddScanSeg_Click() {}
void AcqPages::mnuDeleteScanSeg_Click() {}
void AcqPages::SSUltraGrid_TimeSegments_BeforeCellUpdate(CellUpdateArgs&) {}
void AcqPages::SSUltraGrid_TimeSegments_AfterCellUpdate(const GridCell&) {}
void AcqPages::optExperiments_Click(int) {}
void AcqPages::get_ScanRangeAndInstState(ScanRangeArray&, ScanRangeArray&, int16_t&, int32_t, int32_t, bool) {}
void AcqPages::update_ScanRange(int32_t, int32_t, bool, TextBox&, TextBox&) {}
void AcqPages::write_ScanRange(int32_t, int32_t, bool, TextBox&, TextBox&) {}
int32_t AcqPages::GetMassDACIndex() { return 0; }
bool AcqPages::CalcForScanRateScanRangeAndNumTransients(TextBox&, TextBox&, TextBox&, TextBox&, TextBox&, int32_t, int16_t) { return true; }
bool AcqPages::CalcForScanRateScanRangeAndNumTransients(int32_t, int16_t) { return true; }
void AcqPages::setScanRate(TextBox&, double) {}
void AcqPages::CalculateCycleTime() {}
void AcqPages::CalcRateAndTimeLimits(double, double, double, double&, double&, double&, double&, double, double, bool) {}
void AcqPages::GetMSScanRateAndTimeLimits(double&, double&, double&, double&, double, double) {}
void AcqPages::GetSurveyScanRateAndTimeLimits(double&, double&, double&, double&, double, double, bool) {}
void AcqPages::GetMSMSScanRateAndTimeLimits(double&, double&, double&, double&, double, double, bool) {}
