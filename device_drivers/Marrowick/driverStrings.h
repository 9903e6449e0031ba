// The driver's constant strings, built when the module loads: the
// configuration key of the MS options and the supported model names, and the
// instrument type text ("TOF" until start-up replaces it with the framework's
// type; guarded by its own mutex, since every thread may read it).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "bstr.h"

extern const Bstr g_bstrMSOptionsKey; // "MSOptions"
extern const std::array<Bstr, 6> g_supportedTofModels;
extern const std::array<Bstr, 10> g_supportedQTofModels;

Bstr instrumentTypeText();
void setInstrumentTypeText(const Bstr& type);

enum class ModelFamily { Unsupported, Tof, QTof };
// The family of a model name, ignoring ASCII case.
ModelFamily supportedModelFamily(std::string_view model);
