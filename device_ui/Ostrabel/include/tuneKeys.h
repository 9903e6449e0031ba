// The vocabulary of the two shared files of the tune folder, one table a file:
// every key of TunePreferences.xml that a program of the tuning side reads or
// writes, with the form of its value, and every value of TuneParams.xml by
// group path and name (all numbers), with the sources that the tune modes
// (/ZIDATuneParams/Mode/Tune) cover. The libraries name a key through these
// tables' constants; the shipped files are checked against the tables.
#pragma once

#include <span>
#include <string_view>

enum class TunePreferenceKind {
    Switch,            // on only when exactly "Yes"
    SwitchOffOnlyByNo, // on unless exactly "No"
    Number,            // a decimal number
    Text,              // a value of its own ("0"/"1", an algorithm number, a text)
};

struct TunePreferenceKey {
    std::string_view name;
    TunePreferenceKind kind;
};

struct TuneParamKey {
    std::string_view
        group; // the group's path, e.g. "/ZIDATuneParams/TOF/AutotuneParameters/RampParams"
    std::string_view name;
};

namespace TunePreferenceKeys {
inline constexpr std::string_view AbortFlag = "AbortFlag";
} // namespace TunePreferenceKeys

inline constexpr std::string_view kTunePreferencesFile = "TunePreferences.xml";
inline constexpr std::string_view kTuneParamsFile = "TuneParams.xml";
// The calibrant mass lists' folder of the tune folder and the default list in it.
inline constexpr std::string_view kMassListFolder = "MassLists";
inline constexpr std::string_view kDefaultMassListFile = "default_calibration_mass_list.xml";

std::span<const TunePreferenceKey> tunePreferenceKeys();
std::span<const TuneParamKey> tuneParamKeys();
// The mass-list types of the ion sources: the `source` of the tune modes and
// the IonSource of the calibrant mass lists.
std::span<const std::string_view> tuneModeSources();
