// The instrument configuration: every setpoint, actual, calibration value
// and data-dependent parameter with its description (name, label, units,
// type, limits, resolution, formats, default, flags, valid sources and
// polarities, constraints), and the instrument's lists (spray chambers, MS
// options, data-dependent structures, signal names), the special setpoint
// roles, the default reference masses and the data-access locations. Loaded
// from the XML file qvlmsconfiguration.xml (config/framework/ holds the
// shipped one and documents the format); a loaded configuration is immutable
// and shared.
//
// Loading refuses, with the file, the line and the reason: an unknown
// element, attribute, type, flag, source or comparison; a name given twice
// in one list; min above max; a resolution that is not above 0; a default
// that is missing, not of the parameter's type or outside its limits; a
// constraint whose partner is unknown or not numeric; a role given twice,
// missing, or on a setpoint of the wrong kind.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "comVariant.h"
#include "xmlDocument.h"

enum class MSParameterKind { Setpoint, Actual, Calibration, DataDependent };
inline constexpr size_t kMSParameterKinds = 4;
// Roles of SpecialSetpointIndex: 0 acquisition polarity, 1 its companion,
// 2 acquisition polarity switch, 3 tune polarity, 4 the tune setpoint that a
// tune file load skips, 5 tune polarity switch.
inline constexpr int32_t kSpecialSetpointRoles = 6;

// The limits a parameter has when its configuration gives none (those of
// the value store).
inline constexpr double kNoMinimum = -DBL_MAX;
inline constexpr double kNoMaximum = DBL_MAX;
inline constexpr double kNoResolution = DBL_EPSILON;

struct MSParameter {
    std::string name;
    std::string label;
    std::string units;
    std::string description;
    std::string format;      // a display pattern ("###0.00")
    std::string printFormat; // printf style ("%.2f")
    int32_t type = kMSTypeNone;
    double min = kNoMinimum;
    double max = kNoMaximum;
    double resolution = kNoResolution;
    double tolerance = 0.0; // actuals
    Variant defaultValue;
    bool timeSegmentDependent = false;
    bool scanSegmentDependent = false;
    bool polarityDependent = false;
    bool tuneDependent = false;
    bool polarityToggle = false;
    bool fpsValues = false;
    bool optimizable = false;
    bool instrumentCurve = false;
    bool excluded = false;
    std::vector<std::string> sources; // empty: every source
    std::vector<int32_t> polarities;  // empty: every polarity
    std::vector<SetpointConstraint> constraints;
    int line = 0; // where it stands in its file
};

class MSConfiguration {
  public:
    std::string file;
    std::string version; // "word major.minor.build"
    int32_t maxExperiments = 0;
    int32_t maxSignals = 0;
    std::vector<std::string> sprayChambers; // indexed by the SprayChamType value
    std::vector<std::string> msOptions;
    std::vector<std::string> ddeStructures;
    std::vector<std::string> signalNames;
    std::array<int32_t, kSpecialSetpointRoles> specialSetpoints{-1, -1, -1, -1, -1, -1};
    std::array<Variant, 2> referenceMasses; // by polarity: VT_EMPTY or n x 2 doubles
    std::vector<std::pair<std::string, Variant>> locations; // location upper-cased

    const std::vector<MSParameter>& parameters(MSParameterKind kind) const {
        return lists_[static_cast<size_t>(kind)];
    }
    // Null outside 0..count-1.
    const MSParameter* parameter(MSParameterKind kind, int32_t index) const;
    // The index of an exactly matching name, or -1.
    int32_t indexOf(MSParameterKind kind, std::string_view name) const;
    // The value of a location (compared upper-cased), or null.
    const Variant* location(std::string_view upperCased) const;

    // Building (the loader's): parameters in index order, then their constraints.
    void add(MSParameterKind kind, MSParameter parameter);
    void setConstraints(MSParameterKind kind, int32_t index,
                        std::vector<SetpointConstraint> constraints);

  private:
    std::array<std::vector<MSParameter>, kMSParameterKinds> lists_;
    std::array<std::unordered_map<std::string, int32_t>, kMSParameterKinds> byName_;
};

struct MSConfigurationLoad {
    std::shared_ptr<const MSConfiguration> configuration; // null when refused
    XmlError error;
    explicit operator bool() const { return configuration != nullptr; }
};

MSConfigurationLoad loadMSConfiguration(const std::string& path);
MSConfigurationLoad parseMSConfiguration(std::string_view text, const std::string& file = {});

// QTOF_MS_CONFIGURATION, or the framework's installation folder followed by
// "qvlmsconfiguration.xml".
std::string msConfigurationPath();
