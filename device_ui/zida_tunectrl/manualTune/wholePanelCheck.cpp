// The whole-panel check after a switch to negative polarity: the main
// setpoint fields' Validate handlers run one after another, as if the
// operator had left each field, with one Cancel flag handed on unchanged
// between them; when any of them refused its value, one warning says the
// values may have been loaded for the other polarity. Nothing is written.
#include "zida_tunecntrl.h"

#include "prompt.h"
#include "shell/tuneCalls.h"

using namespace tunecalls;

namespace {

using Validate = void (zida_tunecntrl::*)(int16_t, bool&);

struct WalkedFamily {
    Validate validate;
    std::initializer_list<int16_t> elements;
};

} // namespace

void zida_tunecntrl::ValidateAllSetpointFields() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ValidateAllSetpointFields");
    if (m_bMultiAutotuneInProgress)
        return;
    // The walk's order; the handlers decide what each element checks on
    // this instrument.
    const WalkedFamily walk[] = {
        {&zida_tunecntrl::txtOptics1Value_Validate, {0, 1, 2, 3, 4, 6, 5, 7}},
        {&zida_tunecntrl::txtMS1Value_Validate, {1, 2, 3, 4, 5, 6, 7, 11}},
        {&zida_tunecntrl::txtCellValue_Validate, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
        {&zida_tunecntrl::txtOptics2Value_Validate, {0, 7, 1, 2, 3, 4, 5, 6, 8, 9}},
        {&zida_tunecntrl::txtMS2Value_Validate, {9, 0, 2, 6, 1, 3, 4, 5}},
        {&zida_tunecntrl::txtDetectorValue_Validate, {0, 1, 2}},
    };
    try {
        bool cancel = false;
        bool anyRefused = false;
        for (const WalkedFamily& family : walk) {
            for (const int16_t element : family.elements) {
                (this->*family.validate)(element, cancel);
                anyRefused = anyRefused || cancel;
            }
        }
        if (anyRefused)
            showPrompt("It appears some of the setpoint values for this polarity were loaded from "
                       "the wrong polarity.\r\nYou may want to reload your Autotune.tun file.",
                       "", PromptButtons::Ok);
    } catch (const VbError& error) {
        reportHandlerError("ValidateAllSetpointFields", error);
    }
}
