// The calibration tab's "Current Mass Coefficients": the eight coefficients
// of a mass-time calculator in microseconds as "0.0000000000E+00", and its
// value-use flags and two weightings in hexadecimal or decimal as the
// preference ShowCalibFlagsInHex says; the driver's current calibration or
// one handed in. An error ends the display quietly (one trace line); what was
// written stays and the edited flag keeps its value.
#include "zida_tunecntrl.h"

#include <cstring>

#include "shell/tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {
constexpr const char* kCoefficientPattern = "0.0000000000E+00";
constexpr size_t kValueUseFlagsOffset = 20;
constexpr size_t kTraditionalWeightingOffset = 40;
constexpr size_t kPolynomialWeightingOffset = 44;
constexpr size_t kHexDigitsShown = 6;

int32_t settingAt(const MassTimeParameters& settings, size_t offset) {
    static_assert(sizeof(MassTimeParameters) >= kPolynomialWeightingOffset + sizeof(int32_t));
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&settings) + offset, sizeof value);
    return value;
}

// "0x" and the last six characters of the zeros joined with the value's
// upper-case hexadecimal digits (a negative value's 32-bit two's complement).
std::string hexText(int32_t value, const std::string& zeros) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    uint32_t bits = static_cast<uint32_t>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[bits & 0xFu]);
        bits >>= 4;
    } while (bits != 0);
    const std::string joined = zeros + digits;
    return "0x" + (joined.size() > kHexDigitsShown ? joined.substr(joined.size() - kHexDigitsShown)
                                                   : joined);
}
} // namespace

void zida_tunecntrl::showCalibration(IQvlTskMTCalc& calculator, bool settingsFirst) {
    MassTimeCoefficients record{};
    MassTimeParameters settings{};
    tuneCheck(calculator.GetCoefficients(&record));
    if (settingsFirst)
        tuneCheck(calculator.GetCalibrationParameters(&settings));
    MassTimeCoefficients usec{};
    tuneCheck(required(m_TuneLibFunctions).convert_coefficients_nsec_to_usec(record, false, &usec));
    for (size_t i = 0; i < usec.values.size(); ++i)
        form.get<TextBox>(calCoefBoxName(static_cast<int>(i)))
            .setText(Format(usec.values[i], kCoefficientPattern));
    // What a hand edit of a and t0 is measured against.
    m_shownCoefficientA = form.get<TextBox>(calCoefBoxName(0)).text();
    m_shownCoefficientT0 = form.get<TextBox>(calCoefBoxName(1)).text();
    Bstr preference;
    tuneCheck(
        required(m_TunePrefs).GetTunePreference(Bstr("ShowCalibFlagsInHex"), false, &preference));
    const bool hex = preference.str() == "Yes";
    if (!settingsFirst)
        tuneCheck(calculator.GetCalibrationParameters(&settings));
    const auto text = [hex](int32_t value, const char* zeros) {
        return hex ? hexText(value, zeros) : std::to_string(value);
    };
    form.get<Label>("lblValueUseFlags")
        .setCaption(text(settingAt(settings, kValueUseFlagsOffset), "0000"));
    form.get<Label>("lblTraditionalWeighting")
        .setCaption(text(settingAt(settings, kTraditionalWeightingOffset), "000000"));
    form.get<Label>("lblPolynomialWeighting")
        .setCaption(text(settingAt(settings, kPolynomialWeightingOffset), "000000"));
    CalCoeffDirty = false;
}

void zida_tunecntrl::UpdateCalibrationCoefficients() {
    TraceObj trace;
    trace.TR_ENTRY(4, "UpdateCalibrationCoefficients");
    try {
        ComPtr<IQvlTskMTCalc> calculator;
        tuneCheck(required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(calculator.put()));
        // No calibration from the driver: a new calculator's values.
        if (!calculator)
            calculator = created<IQvlTskMTCalc>(CLSID_QvlTskMTCalc);
        showCalibration(*calculator, false);
    } catch (const VbError& error) {
        trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
    } catch (const std::bad_alloc&) {
        trace.TR_PRINT("Out of memory\t7");
    }
}

Variant
zida_tunecntrl::UpdateCalibrationCoefficientsWithTheseCoefficients(IQvlTskMTCalc* calculator) {
    TraceObj trace;
    trace.TR_ENTRY(4, "UpdateCalibrationCoefficientsWithTheseCoefficients");
    try {
        showCalibration(required(calculator), true);
    } catch (const VbError& error) {
        trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
    } catch (const std::bad_alloc&) {
        trace.TR_PRINT("Out of memory\t7");
    }
    return Variant();
}
