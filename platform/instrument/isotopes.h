// Isotope envelopes of ions from their elemental formula, for the emulated
// board's synthetic spectra: the natural isotopes of the common elements,
// convolved atom by atom and lumped by nominal mass. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr double kElectronMass = 0.000548579909;

struct IsotopePeak {
    double mz;        // mass-to-charge of the lumped isotope peak
    double abundance; // relative to the envelope's tallest peak (1.0)
};

// The envelope of an ion of the formula ("C2H3NaO2", "CsI", element symbols
// each with an optional count) carrying `charge` elementary charges (electrons
// removed, or added for a negative charge). Peaks below `floor` of the tallest
// are left out. Returns no peaks and sets *error for an unknown element, a
// malformed formula, a charge of 0 or more than 100,000 atoms.
std::vector<IsotopePeak> isotopeEnvelope(std::string_view formula, int charge, std::string* error,
                                         double floor = 1e-4);
