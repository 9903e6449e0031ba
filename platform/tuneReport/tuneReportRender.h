// The tune report program's work: the report folder's "options.xml" names
// the results document ("Command/ResultsFullName") and the PDF to write
// ("Command/DestinationFullName"); the results document is laid out by one
// of the seven layouts into that PDF. Needs a QApplication. One thread.
#pragma once

#include <string>

#include "tuneReportLayouts.h"

struct TuneReportRendering {
    std::string pdfPath; // the PDF written
    int pages = 0;
};

// Renders the folder's report. A file that cannot be read or is not what
// the report needs fails with one line naming the file and the reason in
// *error, and no PDF is left. A layout of nullopt takes the results
// document's own family (TOF or quadrupole, without the model lines).
bool renderTuneReport(const std::string& folder, std::optional<TuneReportLayout> layout,
                      TuneReportRendering& rendering, std::string* error);
