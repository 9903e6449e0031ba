// Number texts of the service program's window, in the C locale: the plain
// shortest text of a value, the format patterns the window shows its readings
// with ("0.00;;0", "0.00E+00;;0", "####0.##": sections positive;negative;zero,
// an empty section taking the positive one's form) and the reading of a
// number at the start of a text.
#pragma once

#include <optional>
#include <string>

// Shortest decimal text of a double (up to 15 significant digits): 7, 2.5, -100.
std::string plainNumber(double value);
// The same of a 32-bit float (up to 7 significant digits).
std::string plainNumber(float value);
// The value in the pattern; patterns of 0 and # digits with an optional
// point and an optional E+00 exponent.
std::string formatNumber(double value, const std::string& pattern);
// The whole text as a number (blanks around allowed); nullopt for any other text.
std::optional<double> readNumber(const std::string& text);
// The number at the start of the text, 0 when it does not start with one.
double leadingNumber(const std::string& text);
