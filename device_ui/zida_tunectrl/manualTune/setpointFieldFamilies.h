// The setpoint field families of the manual tune pages as data: each control
// array with the names of its three handlers, and for every element of it
// the setpoint behind the box, the check its Validate handler runs and the
// setpoint its mouse handler makes the ramp parameter, each with the
// capability condition that decides it. The handlers (setpointFields.cpp)
// read nothing else; elements a family does not list have no rule. No widget.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The check a Validate handler runs on its box.
enum class FieldCheck {
    None,
    Full,             // the value check with the polarity sign rules
    NoSign,           // the value check without them
    PeakWidthElement, // the element of the selected peak width of an array setpoint
    ProfileWindow,    // the quadrupole profile window, against its tune parameters
};

// What a rule depends on; asked afresh at every event.
enum class FamilyCondition {
    Always,
    HasOct2DC,     // an octopole 2 DC supply
    Is160cm,       // a 160 cm flight tube
    HasIBC,        // an ion beam compressor
    HasHVSlits,    // high-voltage slits and a mid slit
    HasIonFunnel,  // the configuration lists the option "IonFunnel"
    PusherVisible, // the "Pusher Offset" box is shown
};

// The check is `checkIf` while `checkWhen` holds, else `checkElse`; the ramp
// choice likewise (-1: none).
struct FamilyElement {
    int16_t index = 0;
    std::string_view field; // the form caption of the box's label
    int32_t setpoint = -1;  // -1: no setpoint behind the box
    FamilyCondition checkWhen = FamilyCondition::Always;
    FieldCheck checkIf = FieldCheck::Full;
    FieldCheck checkElse = FieldCheck::None;
    FamilyCondition rampWhen = FamilyCondition::Always;
    int32_t rampIf = -1;
    int32_t rampElse = -1;
};

enum class FieldFamilyId {
    Funnel,
    Optics1,
    Optics2,
    MS1,
    Cell,
    MS2,
    Detector,
    Setpoint,
};

struct FieldFamily {
    FieldFamilyId id;
    std::string_view array; // the control array's name
    std::string_view page;  // the caption of the sub-tab that holds it
    std::string_view validate;
    std::string_view keyUp;
    std::string_view mouse; // MouseDown, or Click for the quadrupole array
    std::vector<FamilyElement> elements;

    const FamilyElement* element(int16_t index) const;
};

const std::vector<FieldFamily>& fieldFamilies();
const FieldFamily& fieldFamily(FieldFamilyId id);

// The collision energy box: one box outside the arrays.
inline constexpr int32_t kCollisionEnergySetpoint = 148;
