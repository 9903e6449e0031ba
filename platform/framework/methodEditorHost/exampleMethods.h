// The example methods shipped in config/methods, made the way a user makes
// them: the values go into a method object, the editor opens it and saves
// it (File > Save As), so the files are what the editor writes.
// `methodEditorHost --write-examples config/methods` writes them again;
// a test writes them into a temporary folder and compares the bytes with
// the shipped files.
//   ms-survey.m       MS, positive, 100-1700 m/z, 4 spectra/s, centroid,
//                     stop time 1 min
//   auto-msms.m       Auto MS/MS: a survey, then up to three precursors a
//                     cycle, collision energy 2 V per 100 m/z + 5 V, each
//                     precursor excluded after one MS/MS for 0.5 min,
//                     charges 1 to 5 preferred in that order
//   targeted-msms.m   Targeted MS/MS of two sodium formate clusters,
//                     498.9012 m/z in 0-0.2 min and 906.8257 m/z in
//                     0.2-0.4 min, at 20 and 30 V
//   ms-top-rate.m     MS, positive, 100-3200 m/z at 4 GHz, 50 spectra/s (the
//                     editor's cap), centroid, no stop time
#pragma once

#include <string>
#include <vector>

class MethodEditorSession;

struct ExampleMethodTargets {
    double lowMz;  // the first target, in the run's first 0.2 min
    double highMz; // the second, from 0.2 to 0.4 min
};
// The targeted method's two masses (two clusters of the emulated board's
// calibrant).
ExampleMethodTargets exampleMethodTargets();

// The example methods' file names, in writing order.
std::vector<std::string> exampleMethodNames();

// Writes every example into `folder` (made when missing) through the
// session's editor; false with the reason in *error at the first failure.
bool writeExampleMethods(MethodEditorSession& session, const std::string& folder,
                         std::string* error);
