// The tune panel's form description: every control of the panel as data
// (name, index in its control array, kind, container, caption, rectangle in
// twips, initial state), and the tabs of its tab strips with their keys. The
// model builds its Form from it (buildTuneForm) and the Qt view places one
// widget per row from the same table, so the two never disagree. Rows are in
// the container's order: a container comes before the controls it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "controls.h"
#include "form.h"

// The design size of the control's surface, in twips (15 to a pixel).
inline constexpr int kTuneFormWidthTwips = 18765;
inline constexpr int kTuneFormHeightTwips = 12645;
inline constexpr int kTwipsPerPixel = 15;

struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct TuneControlSpec {
    std::string_view name;
    int index = -1; // the element of a control array, -1 for a single control
    ControlKind kind = ControlKind::Label;
    // The container's control name ("" for the surface itself) and, when the
    // container is a tab strip, the key of the tab whose page holds it.
    std::string_view container;
    int tabKey = 0;
    std::string_view caption;
    TwipsRect rect;
    bool visible = true;
    bool enabled = true;
    int value = 0; // check boxes 0/1/2, option buttons 0/1
};

struct TuneTabSpec {
    std::string_view strip;
    int key = 0;
    std::string_view caption;
    bool visible = true;
};

const std::vector<TuneControlSpec>& tuneFormControls();
const std::vector<TuneTabSpec>& tuneFormTabs();

// "name(index)" for an element of a control array, else the name.
std::string tuneControlName(const TuneControlSpec& spec);
// The label control that names a setpoint field ("lblOptics1Name(4)" for
// "txtOptics1Value(4)"), when the description holds one; else empty, and
// the field's caption is its label.
std::string tuneFieldLabelName(const TuneControlSpec& spec);

// Adds every control of the description to the form, with its tabs,
// captions and initial state. Option buttons of one name form an option
// group of that name.
void buildTuneForm(Form& form);
