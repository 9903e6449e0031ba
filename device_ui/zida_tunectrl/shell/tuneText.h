// The panel's text form of a value in its traces, logs and messages: never
// fails. Numbers in the general form of the C locale, Booleans "True" and
// "False", strings as they are, empty (and objects) "", arrays of one
// dimension as "[a, b, c]".
#pragma once

#include <string>

#include "comVariant.h"

std::string tuneValueText(const Variant& value);
