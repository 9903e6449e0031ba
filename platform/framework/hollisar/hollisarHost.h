// The controller libHollisar connects to.
#pragma once

#include <string>

inline constexpr const char* kHollisarHostVariable = "HOLLISAR_HOST";

// HOLLISAR_HOST, else QUISTREL_HOST, else MARROWICK_HOST, else the default controller.
std::string hollisarHost();
