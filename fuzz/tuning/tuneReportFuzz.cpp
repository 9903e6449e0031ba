// The tune report program on a report folder (off screen): the results
// document, the panel's results template as the panel fills it, read and laid
// out into the PDF by one of the seven layouts (byte 0: a layout, or the
// document's own family), with the pictures its graphics name drawn from
// the folder. The folder's options name the results document and the PDF,
// as the panel writes them; the folder holds one picture the tune panel's
// writer made ("spectrum.emf"), so that the graphics reach the drawing.
// Whatever the document holds, the program writes its PDF or fails with a
// line naming the file, and a failure leaves no PDF.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "emfWriter.h"
#include "harness/offscreenApplication.h"
#include "harness/scratchFolder.h"
#include "tuneReportRender.h"

namespace {

namespace fs = std::filesystem;

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// The report folder and the off-screen application, once.
const std::string& folder() {
    static const std::string path = [] {
        offscreenApplication::start("fuzz_tuneReport");
        const std::string f = scratch::folder();
        scratch::writeFile(
            f + "/options.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TuneReportOptions>\n  <Command>\n"
            "    <ResultsFullName>" +
                f + "/TuneResults.xml</ResultsFullName>\n    <DestinationFullName>" + f +
                "/Report.pdf</DestinationFullName>\n    <PageSize>A4</PageSize>\n"
                "  </Command>\n</TuneReportOptions>\n");
        EmfWriter picture(320, 200);
        const uint32_t pen = picture.createPen(emfColour(0, 0, 255), 1);
        picture.selectObject(pen);
        const EmfPoint line[] = {{0, 190}, {80, 20}, {160, 150}, {319, 10}};
        picture.polyline(line);
        const uint32_t font = picture.createFont(12, 400, "Sans");
        picture.selectObject(font);
        picture.text({10, 10}, "m/z 922.0098", 7);
        const std::vector<uint8_t> bytes = picture.bytes();
        scratch::writeFile(f + "/spectrum.emf", std::string(bytes.begin(), bytes.end()));
        return f;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string& f = folder();
    const std::string pdf = f + "/Report.pdf";
    std::error_code ignored;
    fs::remove(pdf, ignored);
    scratch::writeFile(f + "/TuneResults.xml",
                       std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::optional<TuneReportLayout> layout;
    const size_t choice = data[0] % (std::size(kTuneReportLayouts) + 1);
    if (choice < std::size(kTuneReportLayouts))
        layout = kTuneReportLayouts[choice];
    TuneReportRendering rendering;
    std::string error;
    if (renderTuneReport(f, layout, rendering, &error)) {
        check(rendering.pdfPath == pdf && rendering.pages >= 1 && fs::exists(pdf));
    } else {
        check(!error.empty() && error.find(f) == 0);
        check(!fs::exists(pdf));
    }
    return 0;
}
