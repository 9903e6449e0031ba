// A number printed with a parameter's print format (the method object's
// SetpointPrintFormat, ActualPrintFormat, DDESetpointPrintFormat): a printf
// format with one conversion and text around it. The format comes from the
// configuration, so it is never handed to printf as it is: its one
// conversion is rebuilt from the accepted flags, a width and a precision of
// at most two digits each and the conversion letter, and the value is
// passed as that letter's type (an integer conversion takes the value
// truncated toward zero). A format with no conversion, more than one, or
// one of another kind prints the value with "%g".
#pragma once

#include <string>
#include <string_view>

std::string printWithFormat(std::string_view format, double value);
