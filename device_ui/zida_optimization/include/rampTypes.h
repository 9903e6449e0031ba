// The enumerations of the ramp server's type library Ombrevil, by which its
// clients name the client type of a ramp and the positions of its data. Each
// enumeration is its own scope, as in the other type libraries of the tuning
// side.
#pragma once

#include <cstdint>

#include "guid.h"

namespace Ombrevil {
inline constexpr GUID libraryId = makeGuid("{CD01A67C-291F-463E-892C-0D31D98DCDC6}");
inline constexpr uint16_t majorVersion = 15;
inline constexpr uint16_t minorVersion = 1;
} // namespace Ombrevil

// NO_UI shows no window; PARTIAL_UI shows the chart during the ramp and for
// one second after it; FULL_UI lets the user choose the optimum on the chart.
namespace UIType {
inline constexpr GUID identity = makeGuid("{E7BF2D92-4014-4078-A2B8-FB617683C52F}");
enum Value : int32_t { NO_UI = 0, PARTIAL_UI = 1, FULL_UI = 2 };
} // namespace UIType

namespace DefaultsEnum {
inline constexpr GUID identity = makeGuid("{5C176244-0BB5-41FF-9244-8F9B788A1A65}");
enum Value : int32_t { DEFAULT_NUMBER_OF_RAMPS_TO_AVERAGE = 5 };
} // namespace DefaultsEnum

// The dimensions of the raw data array: 1 the series, 2 the steps.
namespace RampData_DimensionsEnum {
inline constexpr GUID identity = makeGuid("{8FB6CF83-5C90-47D8-A5AF-C414841389E7}");
enum Value : int32_t { RampDataSeriesIndexes = 1, RampDataPointIndexes = 2 };
} // namespace RampData_DimensionsEnum

namespace RampData_SingleOptimizationType_IdxEnum {
inline constexpr GUID identity = makeGuid("{28765FFB-2BF4-4CC4-9566-8DA46D22665B}");
enum Value : int32_t { XValue = 0, YValue = 1 };
} // namespace RampData_SingleOptimizationType_IdxEnum

namespace RampData_AbxResType_IdxEnum {
inline constexpr GUID identity = makeGuid("{790C64E5-5779-4591-A261-C674B4DD9833}");
enum Value : int32_t {
    AbxRes_XValue = 0,
    AbxRes_AbxRes = 1,
    AbxRes_Ab = 2,
    AbxRes_Res = 3,
    maxTypes = 4
};
} // namespace RampData_AbxResType_IdxEnum
