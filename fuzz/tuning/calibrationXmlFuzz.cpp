// A calibration XML file (the tune panel's "save as XML" calibration) as the
// calibration page reads and writes it through the globals library's XML
// value class, created by class id as the panel creates it: any bytes as the
// file, then the eight coefficients and the use flags by the page's paths
// (values 1 and 2 in Step 1, 3 to 8 and the flags in Step 2 of calibration
// 1), each taken as a number as the page takes it, and one coefficient
// written (a reload, a change and a save under the file's lock). The
// library's load retries pause on a simulated clock. A damaged file gives
// errors, never a crash; a value written reads back as written.
#include <cstdint>
#include <string>

#include "TOFGlobals.h"
#include "classRegistry.h"
#include "tuneTime.h"
#include "tuning/tuneFolderFuzz.h"
#include "vbcompat.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

const std::string kCalibrationOne =
    "/DefaultMassCalibration/DefaultCalibrations/DefaultCalibration[@DefaultCalibrationID='1']";
const std::string kStepOneValues = kCalibrationOne + "/Step[@Number='1']/Values";
const std::string kStepTwo = kCalibrationOne + "/Step[@Number='2']";
const std::string kStepTwoValues = kStepTwo + "/Values";

std::string valueChild(int number) {
    return "Value[@Number='" + std::to_string(number) + "']";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tuneFolderFuzz::folder();
    static ComPtr<_clsXMLReaderWriter> xml = [] {
        ComPtr<_clsXMLReaderWriter> made;
        if (FAILED(createInstance(CLSID_clsXMLReaderWriter, made)))
            std::abort();
        return made;
    }();
    const SimulatedTuneTime time;
    const std::string path = tuneFolderFuzz::writeFile("calibration.xml", data, size);
    const Bstr file(path);

    for (int number = 1; number <= 8; ++number) {
        Bstr text;
        if (SUCCEEDED(xml->GetValueByXMLPath(file,
                                             Bstr(number <= 2 ? kStepOneValues : kStepTwoValues),
                                             Bstr(valueChild(number)), &text)))
            (void)CDbl(text.str());
    }
    Bstr flags;
    if (SUCCEEDED(xml->GetValueByXMLPath(file, Bstr(kStepTwo), Bstr("ValueUseFlags"), &flags)) &&
        !flags.str().empty())
        (void)CLng(flags.str());

    const std::string written = std::to_string(size) + ".5E-3";
    if (SUCCEEDED(xml->WriteValueByXMLPath(file, Bstr(kStepOneValues), Bstr(valueChild(2)),
                                           Bstr(written)))) {
        Bstr back;
        check(SUCCEEDED(
                  xml->GetValueByXMLPath(file, Bstr(kStepOneValues), Bstr(valueChild(2)), &back)) &&
              back.str() == written);
    }
    return 0;
}
