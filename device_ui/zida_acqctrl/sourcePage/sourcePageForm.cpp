// The source rows' member names and the actual labels' captions (sourcePage.h).
#include "sourcePage/sourcePage.h"

#include "vbcompat.h"

namespace srcpage {

std::string txtSource(int row) {
    return controlArrayName(ctl::kSourceBox, row);
}
std::string lblSource(int row) {
    return controlArrayName(ctl::kSourceActual, row);
}
std::string lblSourceName(int row) {
    return controlArrayName(ctl::kSourceCaption, row);
}
std::string lblUnits1(int row) {
    return controlArrayName(ctl::kSourceUnits, row);
}
std::string lblUnits2(int row) {
    return controlArrayName(ctl::kSourceActualUnits, row);
}

std::string actualCaption(double reading, const std::string& format) {
    std::string text = vbNumberText(reading);
    if (!(reading < 0))
        text = " " + text;
    return format.empty() ? text : Format(Variant(Bstr(text)), format).valueOr(text);
}

} // namespace srcpage
