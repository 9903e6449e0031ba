// The TOF energy offset: one box on the "Optics 2" sub-tab that moves a group
// of ion-optics fields together. The members move by the difference between
// the entry and the offset they carry now (m_TOFEnergyOffsetApplied). With
// Enter (report mode) it is all or nothing: the first member that would
// leave its range shows its range message and the offset message, and none
// moves. Apply and the reset (quiet mode) move every member that stays in
// range and leave the others red. The members are asked of the instrument's
// capabilities at every pass. The box also makes the whole group the ramp
// parameter. The moves change the fields only; Apply writes them. A move
// not yet written is kept per member until the panel writes that setpoint:
// when the driver's values come into the boxes before Apply (a notification's
// refresh), the move goes onto them again.
#include "zida_tunecntrl.h"

#include <cmath>

#include "prompt.h"
#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr const char* kOffsetBox = "txtTOFEnergyOffSet";
constexpr double kOffsetEntryLimitV = 10.0;

enum class MemberCondition { Always, QTOF, QTOFShortTube, HasIBC, HasOct2DC, ShortTube };

struct OffsetMember {
    const char* field;
    int32_t setpoint;
    MemberCondition condition;
    bool signRule; // the polarity's sign rule of the check
};

// The group, in the order its members are tested and moved.
constexpr OffsetMember kOffsetMembers[] = {
    {"txtCellValue(1)", 50, MemberCondition::QTOF, true},
    {"txtCellValue(5)", 84, MemberCondition::QTOFShortTube, true},
    {"txtCellValue(8)", 175, MemberCondition::HasIBC, true},
    {"txtOptics2Value(8)", 178, MemberCondition::HasIBC, true},
    {"txtOptics2Value(9)", 179, MemberCondition::HasIBC, true},
    {"txtOptics2Value(0)", 52, MemberCondition::HasOct2DC, true},
    {"txtOptics2Value(1)", 54, MemberCondition::Always, false},
    {"txtOptics2Value(2)", 56, MemberCondition::ShortTube, true},
    {"txtOptics2Value(3)", 57, MemberCondition::ShortTube, true},
    {"txtOptics2Value(4)", 58, MemberCondition::Always, false},
    {"txtOptics2Value(5)", 59, MemberCondition::Always, false},
    {"txtCollisionEnergy", 148, MemberCondition::Always, true},
};

void showOffsetMessage() {
    showPrompt("The offset you entered is out of range, \r\nie. if applied, it would force one of "
               "the individual voltages out of range.\r\nPlease enter a valid value.",
               "Invalid Input", PromptButtons::Ok, PromptIcon::Warning);
}

} // namespace

bool zida_tunecntrl::offsetMemberTakesPart(int condition) {
    bool holds = false;
    switch (static_cast<MemberCondition>(condition)) {
    case MemberCondition::Always:
        return true;
    case MemberCondition::QTOF:
        tuneCheck(required(m_Globals).ThisIsAQTOF(&holds));
        return holds;
    case MemberCondition::QTOFShortTube: {
        tuneCheck(required(m_Globals).ThisIsAQTOF(&holds));
        bool longTube = false;
        tuneCheck(m_Globals->ThisIsA160cmFlightTube(&longTube));
        return holds && !longTube;
    }
    case MemberCondition::HasIBC:
        tuneCheck(required(m_Globals).ThisInstrumentHasAnIBC(&holds));
        return holds;
    case MemberCondition::HasOct2DC:
        tuneCheck(required(m_Globals).ThisInstrumentHasAnOct2DC(&holds));
        return holds;
    case MemberCondition::ShortTube:
        tuneCheck(required(m_Globals).ThisIsA160cmFlightTube(&holds));
        return !holds;
    }
    return false;
}

void zida_tunecntrl::connectTOFEnergyOffsetHandlers() {
    TextBox& box = form.get<TextBox>(kOffsetBox);
    box.Validate.connect([this](bool& cancel) { txtTOFEnergyOffSet_Validate(cancel); });
    box.KeyUp.connect([this](const KeyEventArgs& key) {
        txtTOFEnergyOffSet_KeyUp(static_cast<int16_t>(key.keyCode),
                                 static_cast<int16_t>(key.shift));
    });
    box.MouseDown.connect([this](const MouseEventArgs& mouse) {
        txtTOFEnergyOffSet_MouseDown(static_cast<int16_t>(mouse.button),
                                     static_cast<int16_t>(mouse.shift), mouse.x, mouse.y);
    });
}

bool zida_tunecntrl::TryApplyOffset(int32_t SetpointIndex, TextBox& member, double offset,
                                    bool bKeep, bool bReport) {
    const std::string kept = member.text();
    const VbError refused(SetpointIndex, "TryApplyOffset", "User");
    try {
        member.setText(CStr(must(CDbl(kept)) + offset));
        bool signRule = true;
        for (const OffsetMember& entry : kOffsetMembers)
            if (entry.setpoint == SetpointIndex)
                signRule = entry.signRule;
        const std::string showMessage = bReport ? "True" : "False";
        const bool valid =
            signRule ? GetSPInputIsValidAndColorTextboxIfInvalid(SetpointIndex, member, showMessage)
                     : GetSPInputNoSignIsValidAndColorIfInvalid(SetpointIndex, member, showMessage);
        if (valid) {
            if (!bKeep)
                member.setText(kept);
            else if (offset != 0.0)
                m_unwrittenOffsetMoves[SetpointIndex] += offset;
            return true;
        }
        member.setText(kept);
    } catch (const VbError&) {
        member.setText(kept);
    }
    if (bReport)
        throw refused;
    return false;
}

void zida_tunecntrl::keepUnwrittenOffsetMoves(int32_t SetpointIndex) {
    if (m_unwrittenOffsetMoves.empty())
        return;
    TraceObj trace;
    trace.TR_ENTRY(9, "keepUnwrittenOffsetMoves");
    for (const OffsetMember& entry : kOffsetMembers) {
        const auto move = m_unwrittenOffsetMoves.find(entry.setpoint);
        if (move == m_unwrittenOffsetMoves.end() ||
            (SetpointIndex >= 0 && entry.setpoint != SetpointIndex))
            continue;
        // The box holds the driver's value now: the move is tried on it
        // afresh (quietly; a member it would take out of range turns red
        // and keeps the driver's value).
        const double offset = move->second;
        m_unwrittenOffsetMoves.erase(move);
        trace.TR_PRINT("keeping the offset's move of " + CStr(offset) + " on setpoint " +
                       std::to_string(entry.setpoint));
        TryApplyOffset(entry.setpoint, form.get<TextBox>(entry.field), offset, true, false);
    }
}

void zida_tunecntrl::zeroTOFEnergyOffset() {
    m_TOFEnergyOffsetApplied = 0.0;
    m_unwrittenOffsetMoves.clear();
}

bool zida_tunecntrl::ApplyNewTOFEnergyOffset(double offset, bool bReport) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ApplyNewTOFEnergyOffset");
    try {
        // First every member is tried, then moved: in report mode a refusal
        // ends the first pass, so nothing moves.
        for (const bool keep : {false, true}) {
            for (const OffsetMember& entry : kOffsetMembers) {
                if (offsetMemberTakesPart(static_cast<int>(entry.condition)))
                    TryApplyOffset(entry.setpoint, form.get<TextBox>(entry.field), offset, keep,
                                   bReport);
            }
        }
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) + "] " + error.description());
        form.get<TextBox>(kOffsetBox).setBackColor(kColorInvalid);
        showOffsetMessage();
        return false;
    }
}

void zida_tunecntrl::ApplyTOFEnergyOffsetEntry(int16_t KeyCode, int16_t, bool bRaiseOnRefusal) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ApplyTOFEnergyOffsetEntry");
    TextBox& box = form.get<TextBox>(kOffsetBox);
    // Any key clears a red box.
    box.setBackColor(kColorWindow);
    if (!m_bInstrumentStateUIReady)
        return;
    try {
        bool entered = false;
        tuneCheck(required(m_Globals).bUserTypedSomethingAndPressedEnter(KeyCode, Bstr(box.text()),
                                                                         &entered));
        if (!entered)
            return;
        const double entry = must(CDbl(box.text()));
        if (ApplyNewTOFEnergyOffset(entry - m_TOFEnergyOffsetApplied, bRaiseOnRefusal))
            m_TOFEnergyOffsetApplied = entry;
        else
            ApplyNewTOFEnergyOffset(0.0, bRaiseOnRefusal); // colours the members anew
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) + "] " + error.description());
        if (m_bInstrumentStateUIReady) {
            box.setBackColor(kColorInvalid);
            showOffsetMessage();
        }
    }
}

void zida_tunecntrl::txtTOFEnergyOffSet_Validate(bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtTOFEnergyOffSet_Validate");
    try {
        if (skipSetpointValidation()) {
            Cancel = false;
            return;
        }
        TextBox& box = form.get<TextBox>(kOffsetBox);
        const std::string text = box.text();
        const bool valid =
            !text.empty() && IsNumeric(text) && std::abs(must(CDbl(text))) <= kOffsetEntryLimitV;
        if (valid) {
            box.setBackColor(kColorWindow);
            return;
        }
        box.setBackColor(kColorInvalid);
        // The focus moves on: Cancel stays as it was.
        showPrompt("Invalid input for TOF Energy Offset.\r\nInput must be between -10 and 10.", "",
                   PromptButtons::Ok);
    } catch (const VbError& error) {
        reportHandlerError("txtTOFEnergyOffSet_Validate", error);
        Cancel = true;
    }
}

void zida_tunecntrl::txtTOFEnergyOffSet_KeyUp(int16_t KeyCode, int16_t Shift) {
    ApplyTOFEnergyOffsetEntry(KeyCode, Shift, true);
}

void zida_tunecntrl::txtTOFEnergyOffSet_MouseDown(int16_t, int16_t, float, float) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtTOFEnergyOffSet_MouseDown");
    try {
        setRampParameterName("TOF Energy Offset");
        form.get<TextBox>("txtRampParamFrom").setText(CStr(-kOffsetEntryLimitV));
        form.get<TextBox>("txtRampParamTo").setText(CStr(kOffsetEntryLimitV));
        form.get<TextBox>("txtRampParamStep").setText(CStr(0.1));
    } catch (const VbError& error) {
        reportHandlerError("txtTOFEnergyOffSet_MouseDown", error);
    }
}
