// The calibrants of the default calibration mass list that are in use: the
// list's masses without those whose Used flag is off ("0" or "false", as the
// file and the tune panel's list write it). One rule for every tune and for
// the calibrations the tune panel runs around a tune and in its report, so
// that a mass the list marks unused (the shipped list's 90.98 m/z, below the
// tune mass range) is measured by none of them.
#pragma once

#include <string>
#include <vector>

// The used masses of `list` (in its order), by the flags of a mass-list text
// ("Used<TAB>mass" lines joined by line feeds): those the text marks off are
// left out; a mass the text does not name stays, and one it names both on and
// off stays.
std::vector<double> usedCalibrants(const std::vector<double>& list, const std::string& listText);

// The used masses of `list` by the flags of the tune folder's default
// calibration mass list for that mass-list type and polarity (the file the
// tune library's default mass list comes from). Raises the file's errors.
std::vector<double> usedDefaultCalibrants(const std::vector<double>& list,
                                          const std::string& listType, const std::string& polarity);
