// A setpoint written through the simulated driver in the setpoint's own value
// type (type 2 a 16-bit, type 3 a 32-bit integer, else a double), as a client
// of the driver writes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "simulatedDriver.h"

inline void putTypedSetpoint(SimulatedDriver& driver, int32_t index, double value) {
    int32_t type = 0;
    driver.as<IQvlMSSetpoints>()->SetpointType(index, &type);
    const Variant typed = type == 2   ? Variant(static_cast<int16_t>(value))
                          : type == 3 ? Variant(static_cast<int32_t>(value))
                                      : Variant(value);
    ASSERT_EQ(driver.putSetpoint(index, typed), S_OK) << index << " " << value;
}
