// The metadata of a spectrum handed to a GetNextSpectrum client: 770
// VARIANTs parallel to the driver's MetadataDescription, element i the
// value of word i of the spectrum's block pair (setpoint block 0 to 384,
// readback block 385 to 769). Only named words are filled, and of the
// per-scan-segment arrays only the first n entries (n the block's
// experiment-tag word, the spectrum's number of scan segments; in the
// setpoint block the settings the driver's block word table keeps in an
// array's upper entries follow their own rows: a row of one always, a row of
// four its first n); words 321 to
// 344 are six rows of four experiments each (HVSpare, ExtractorDC and OctOff
// in words 325, 333 and 341 are rows of their own); entries 4 to 7 of the
// ten readback arrays the firmware uses for readbacks of their own are filled
// whenever named. Pure functions: no lock, no state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bstr.h"
#include "comVariant.h"

inline constexpr int32_t kSpectrumMetadataElements = 770;

// The element's value, or VT_EMPTY when the word is not filled; `blocks`
// shorter than the element's word leaves it VT_EMPTY.
Variant spectrumMetadataElement(std::span<const uint32_t> blocks, std::span<const Bstr> names,
                                int32_t element);
// All 770 elements as VT_ARRAY|VT_VARIANT (lower bound 0); std::bad_alloc
// when the array cannot be made. Each readback word of the always-filled
// group between 77 and 120 traces "Added %s" with its name.
Variant spectrumMetadata(std::span<const uint32_t> blocks, std::span<const Bstr> names);
