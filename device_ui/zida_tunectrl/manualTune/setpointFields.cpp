// The handlers of the setpoint field families (setpointFieldFamilies.h):
// Validate runs the element's check on its box unless the skip rule holds
// and keeps the focus on a refusal, Enter checks the box and applies the
// whole panel, a mouse press makes the element's setpoint the ramp
// parameter. An error ends a handler in its report ("error[N] in NAME():
// TEXT" to the tune error log and in a warning box); a Validate handler
// then refuses. The handlers never write to the driver: Apply does.
#include "zida_tunecntrl.h"

#include "manualTune/setpointFieldFamilies.h"
#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t kIonFunnelOption = 13; // MSOption_IonFunnel

std::string boxName(const FieldFamily& family, int16_t index) {
    return std::string(family.array) + "(" + std::to_string(index) + ")";
}

using ValidateHandler = void (zida_tunecntrl::*)(int16_t, bool&);
using KeyUpHandler = void (zida_tunecntrl::*)(int16_t, int16_t, int16_t);
using MouseDownHandler = void (zida_tunecntrl::*)(int16_t, int16_t, int16_t, float, float);

struct FamilyHandlers {
    FieldFamilyId id;
    ValidateHandler validate;
    KeyUpHandler keyUp;
    MouseDownHandler mouseDown; // null: the quadrupole array's Click
};

const FamilyHandlers kHandlers[] = {
    {FieldFamilyId::Funnel, &zida_tunecntrl::txtFunnelValue_Validate,
     &zida_tunecntrl::txtFunnelValue_KeyUp, &zida_tunecntrl::txtFunnelValue_MouseDown},
    {FieldFamilyId::Optics1, &zida_tunecntrl::txtOptics1Value_Validate,
     &zida_tunecntrl::txtOptics1Value_KeyUp, &zida_tunecntrl::txtOptics1Value_MouseDown},
    {FieldFamilyId::Optics2, &zida_tunecntrl::txtOptics2Value_Validate,
     &zida_tunecntrl::txtOptics2Value_KeyUp, &zida_tunecntrl::txtOptics2Value_MouseDown},
    {FieldFamilyId::MS1, &zida_tunecntrl::txtMS1Value_Validate, &zida_tunecntrl::txtMS1Value_KeyUp,
     nullptr},
    {FieldFamilyId::Cell, &zida_tunecntrl::txtCellValue_Validate,
     &zida_tunecntrl::txtCellValue_KeyUp, &zida_tunecntrl::txtCellValue_MouseDown},
    {FieldFamilyId::MS2, &zida_tunecntrl::txtMS2Value_Validate, &zida_tunecntrl::txtMS2Value_KeyUp,
     &zida_tunecntrl::txtMS2Value_MouseDown},
    {FieldFamilyId::Detector, &zida_tunecntrl::txtDetectorValue_Validate,
     &zida_tunecntrl::txtDetectorValue_KeyUp, &zida_tunecntrl::txtDetectorValue_MouseDown},
    {FieldFamilyId::Setpoint, &zida_tunecntrl::txtSetpointValue_Validate,
     &zida_tunecntrl::txtSetpointValue_KeyUp, &zida_tunecntrl::txtSetpointValue_MouseDown},
};

const FamilyHandlers& handlersOf(FieldFamilyId id) {
    for (const FamilyHandlers& handlers : kHandlers)
        if (handlers.id == id)
            return handlers;
    return kHandlers[0];
}

} // namespace

// ---- the rules shared by the handlers

bool zida_tunecntrl::skipSetpointValidation() {
    // Read afresh: a change of the file holds from the next check on.
    if (tunePreference("SkipAllTuneUISetpointValidation", true) == "Yes" || m_bAutotuneInProgress) {
        const TraceObj trace;
        trace.TR_PRINT("Skipping Validation...");
        return true;
    }
    return false;
}

bool zida_tunecntrl::configurationSupportsMSOption(int32_t option) {
    Variant name;
    tuneCheck(required(m_Globals).get_MSOptionDecoder(option, &name));
    bool supported = false;
    tuneCheck(
        m_Globals->CurrentConfigurationSupportsThisMSOption(Bstr(must(CStr(name))), &supported));
    return supported;
}

bool zida_tunecntrl::configurationHasIonFunnel() {
    return configurationSupportsMSOption(kIonFunnelOption);
}

bool zida_tunecntrl::familyConditionHolds(FamilyCondition condition) {
    bool holds = false;
    switch (condition) {
    case FamilyCondition::Always:
        return true;
    case FamilyCondition::HasOct2DC:
        tuneCheck(required(m_Globals).ThisInstrumentHasAnOct2DC(&holds));
        return holds;
    case FamilyCondition::Is160cm:
        tuneCheck(required(m_Globals).ThisIsA160cmFlightTube(&holds));
        return holds;
    case FamilyCondition::HasIBC:
        tuneCheck(required(m_Globals).ThisInstrumentHasAnIBC(&holds));
        return holds;
    case FamilyCondition::HasHVSlits:
        tuneCheck(required(m_Globals).ThisInstrumentHasHVSlitsAndMidSlit(&holds));
        return holds;
    case FamilyCondition::HasIonFunnel:
        return configurationHasIonFunnel();
    case FamilyCondition::PusherVisible:
        return form.get<TextBox>("txtMS2Value(9)").visible();
    }
    return false;
}

FieldCheck zida_tunecntrl::familyCheckOf(const FamilyElement& element) {
    if (element.checkIf == element.checkElse)
        return element.checkIf;
    return familyConditionHolds(element.checkWhen) ? element.checkIf : element.checkElse;
}

int32_t zida_tunecntrl::familyRampChoiceOf(const FamilyElement& element) {
    if (element.rampIf == element.rampElse)
        return element.rampIf;
    return familyConditionHolds(element.rampWhen) ? element.rampIf : element.rampElse;
}

// ---- the three shapes

void zida_tunecntrl::validateFamilyField(FieldFamilyId id, int16_t Index, bool& Cancel) {
    const FieldFamily& family = fieldFamily(id);
    TraceObj trace;
    trace.TR_ENTRY(9, std::string(family.validate));
    try {
        if (skipSetpointValidation()) {
            Cancel = false;
            return;
        }
        TextBox* box = form.findAs<TextBox>(boxName(family, Index));
        if (id == FieldFamilyId::Optics1 && box) {
            trace.TR_PRINT("new txtOptics1Value value = " + box->text());
            if (Index == 0)
                trace.TR_PRINT("txtOptics1Value(optics1ID_Frag) = " + box->text());
        }
        const FamilyElement* element = family.element(Index);
        if (!element || !box)
            return;
        switch (familyCheckOf(*element)) {
        case FieldCheck::None:
            return;
        case FieldCheck::Full:
            Cancel = !GetSPInputIsValidAndColorTextboxIfInvalid(element->setpoint, *box, "True");
            return;
        case FieldCheck::NoSign:
            Cancel = !GetSPInputNoSignIsValidAndColorIfInvalid(element->setpoint, *box, "True");
            return;
        case FieldCheck::PeakWidthElement:
            Cancel = !validatePeakWidthElement(element->setpoint, *box);
            return;
        case FieldCheck::ProfileWindow:
            validateProfileWindow(*box);
            return;
        }
    } catch (const VbError& error) {
        reportHandlerError(std::string(family.validate), error);
        Cancel = true;
    }
}

void zida_tunecntrl::keyUpFamilyField(FieldFamilyId id, int16_t Index, int16_t KeyCode) {
    const FieldFamily& family = fieldFamily(id);
    TraceObj trace;
    trace.TR_ENTRY(9, std::string(family.keyUp));
    try {
        bool enter = false;
        tuneCheck(required(m_Globals).bUserPressedEnter(KeyCode, &enter));
        if (!enter)
            return;
        bool cancel = false;
        (this->*handlersOf(id).validate)(Index, cancel);
        if (!cancel)
            cmdApply_Click();
    } catch (const VbError& error) {
        reportHandlerError(std::string(family.keyUp), error);
    }
}

void zida_tunecntrl::chooseFamilyFieldForRamp(FieldFamilyId id, int16_t Index) {
    const FieldFamily& family = fieldFamily(id);
    TraceObj trace;
    trace.TR_ENTRY(9, std::string(family.mouse));
    try {
        const FamilyElement* element = family.element(Index);
        if (!element)
            return;
        const int32_t ramped = familyRampChoiceOf(*element);
        if (ramped >= 0)
            UpdateGUIRampParameterValues(ramped);
    } catch (const VbError& error) {
        reportHandlerError(std::string(family.mouse), error);
    }
}

// ---- the handlers by name

void zida_tunecntrl::txtFunnelValue_Validate(int16_t Index, bool& Cancel) {
    validateFamilyField(FieldFamilyId::Funnel, Index, Cancel);
}
void zida_tunecntrl::txtFunnelValue_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    keyUpFamilyField(FieldFamilyId::Funnel, Index, KeyCode);
}
void zida_tunecntrl::txtFunnelValue_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    chooseFamilyFieldForRamp(FieldFamilyId::Funnel, Index);
}

void zida_tunecntrl::txtOptics1Value_Validate(int16_t Index, bool& Cancel) {
    validateFamilyField(FieldFamilyId::Optics1, Index, Cancel);
}
void zida_tunecntrl::txtOptics1Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    keyUpFamilyField(FieldFamilyId::Optics1, Index, KeyCode);
}
void zida_tunecntrl::txtOptics1Value_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    chooseFamilyFieldForRamp(FieldFamilyId::Optics1, Index);
}

void zida_tunecntrl::txtOptics2Value_Validate(int16_t Index, bool& Cancel) {
    validateFamilyField(FieldFamilyId::Optics2, Index, Cancel);
}
void zida_tunecntrl::txtOptics2Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    keyUpFamilyField(FieldFamilyId::Optics2, Index, KeyCode);
}
void zida_tunecntrl::txtOptics2Value_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    chooseFamilyFieldForRamp(FieldFamilyId::Optics2, Index);
}

void zida_tunecntrl::txtMS1Value_Validate(int16_t Index, bool& Cancel) {
    validateFamilyField(FieldFamilyId::MS1, Index, Cancel);
}
void zida_tunecntrl::txtMS1Value_Click(int16_t Index) {
    chooseFamilyFieldForRamp(FieldFamilyId::MS1, Index);
}

void zida_tunecntrl::txtCellValue_Validate(int16_t Index, bool& Cancel) {
    validateFamilyField(FieldFamilyId::Cell, Index, Cancel);
}
void zida_tunecntrl::txtCellValue_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    keyUpFamilyField(FieldFamilyId::Cell, Index, KeyCode);
}
void zida_tunecntrl::txtCellValue_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    chooseFamilyFieldForRamp(FieldFamilyId::Cell, Index);
}

void zida_tunecntrl::txtMS2Value_Validate(int16_t Index, bool& Cancel) {
    validateFamilyField(FieldFamilyId::MS2, Index, Cancel);
}
void zida_tunecntrl::txtMS2Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    keyUpFamilyField(FieldFamilyId::MS2, Index, KeyCode);
}
void zida_tunecntrl::txtMS2Value_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    chooseFamilyFieldForRamp(FieldFamilyId::MS2, Index);
}

void zida_tunecntrl::txtDetectorValue_Validate(int16_t Index, bool& Cancel) {
    validateFamilyField(FieldFamilyId::Detector, Index, Cancel);
}
void zida_tunecntrl::txtDetectorValue_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    keyUpFamilyField(FieldFamilyId::Detector, Index, KeyCode);
}
void zida_tunecntrl::txtDetectorValue_MouseDown(int16_t Index, int16_t, int16_t, float, float) {
    chooseFamilyFieldForRamp(FieldFamilyId::Detector, Index);
}

void zida_tunecntrl::txtSetpointValue_Validate(int16_t Index, bool& Cancel) {
    validateFamilyField(FieldFamilyId::Setpoint, Index, Cancel);
}
void zida_tunecntrl::txtSetpointValue_KeyUp(int16_t Index, int16_t KeyCode, int16_t) {
    keyUpFamilyField(FieldFamilyId::Setpoint, Index, KeyCode);
}
// The hold-off box is never a ramp parameter.
void zida_tunecntrl::txtSetpointValue_MouseDown(int16_t, int16_t, int16_t, float, float) {}

// ---- the boxes' events

void zida_tunecntrl::connectSetpointFieldHandlers() {
    for (const FieldFamily& family : fieldFamilies()) {
        const FamilyHandlers handlers = handlersOf(family.id);
        for (const FamilyElement& element : family.elements) {
            TextBox* box = form.findAs<TextBox>(boxName(family, element.index));
            if (!box)
                continue;
            const int16_t index = element.index;
            box->Validate.connect([this, handlers, index](bool& cancel) {
                (this->*handlers.validate)(index, cancel);
            });
            box->KeyUp.connect([this, handlers, index](const KeyEventArgs& key) {
                (this->*handlers.keyUp)(index, static_cast<int16_t>(key.keyCode),
                                        static_cast<int16_t>(key.shift));
            });
            if (handlers.mouseDown) {
                box->MouseDown.connect([this, handlers, index](const MouseEventArgs& mouse) {
                    (this->*handlers.mouseDown)(index, static_cast<int16_t>(mouse.button),
                                                static_cast<int16_t>(mouse.shift), mouse.x,
                                                mouse.y);
                });
            } else {
                // A click: the left button released over the box.
                box->MouseUp.connect([this, index](const MouseEventArgs& mouse) {
                    if (mouse.button == kLeftButton)
                        txtMS1Value_Click(index);
                });
            }
        }
    }
    TextBox& energy = form.get<TextBox>("txtCollisionEnergy");
    energy.Validate.connect([this](bool& cancel) { txtCollisionEnergy_Validate(cancel); });
    energy.KeyUp.connect([this](const KeyEventArgs& key) {
        txtCollisionEnergy_KeyUp(static_cast<int16_t>(key.keyCode),
                                 static_cast<int16_t>(key.shift));
    });
    energy.MouseDown.connect([this](const MouseEventArgs& mouse) {
        txtCollisionEnergy_MouseDown(static_cast<int16_t>(mouse.button),
                                     static_cast<int16_t>(mouse.shift), mouse.x, mouse.y);
    });
    connectQuadTabHandlers();
    connectTOFEnergyOffsetHandlers();
    connectAcquisitionFieldHandlers();
}
