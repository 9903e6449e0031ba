// The rules behind TuneGlobals' answers about the tuned ion source, the
// detector and the instrument state: which setpoint belongs to a source,
// which transients setpoint to a sampling rate, which TuneParams.xml key to
// a tube and option, the text of the state summary, the range maximum in the
// mass-range units text and the choice of a clean slicer position. Pure
// functions of the values TuneGlobals reads; no state, no driver.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunevalues {

// A chosen setpoint index and the trace line that goes with the choice.
struct SetpointChoice {
    int32_t index = 0;
    std::string trace;
};

// The source text of a spray-chamber code held by the tune setpoint (the
// setpoint's own value, so that a fractional value matches no code); the
// empty text for a code outside the table.
std::string sourceTypeText(double sprayChamberCode);
// The mass-list type of a full source type text (exact, case-sensitive).
std::string massListTypeFromSourceTypeString(const std::string& sourceType);
// The capillary voltage setpoint of a spray-chamber code.
SetpointChoice vCapSetpointFor(int32_t sprayChamberCode);
// The vaporizer setpoint of a mass-list type.
SetpointChoice vaporizerSetpointFor(const std::string& massListType);
// The tune transients setpoint of a sampling-rate value; an invalid rate
// takes the 1 GHz setpoint with an error trace (empty trace otherwise).
SetpointChoice numTransTuneSetpointFor(int16_t binWidth);

// Keys of the group "gainParams".
std::string pulseHeightTargetKey(bool tube160cm, bool option4GHz, bool qtof, bool positive);
std::string baselineCutoffKey(bool tube160cm, bool option4GHz);
// The preamplifier ramp's start or stop key ("PreAmpOffsetRampStart" or
// "PreAmpOffsetRampStop" as stem): the stem itself without the 4 GHz option,
// else the stem with the tube and the gain channel.
std::string preAmpOffsetRampKey(const std::string& stem, bool option4GHz, bool tube160cm,
                                bool lowGain);
// The preamplifier ramp's step key: "amp_step" without the 4 GHz option,
// else the tube's and the gain channel's.
std::string preAmpOffsetStepKey(bool option4GHz, bool tube160cm, bool lowGainChannel);

// The state summary of GetCurrentInstrumentStateAsString.
std::string instrumentStateText(double binWidth, bool peakPicking, int16_t gainChannel,
                                double massRange, bool tube160cm);

// The highest mass of mass range `range` in the mass-range units text: entry
// `range` of the comma-separated list, the text after its first "(" up to
// the next blank. Raises error 9 for a missing entry or "(", 13 for a piece
// that is no number.
double maxMassFromUnitsText(const std::string& units, int32_t range);

// The first narrow slicer position (4 to 9) that is not worn out, or none
// when all six are; wornOut is asked once per position tested, in order.
std::optional<int32_t> firstCleanNarrowSlicerPosition(const std::function<bool(int32_t)>& wornOut);

// The parts of a text between separators, as the language splits: none for
// the empty text.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

} // namespace tunevalues
