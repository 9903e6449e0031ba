// The framework's mass-time calculator QvlTskMTCalc: flight time (ns) to m/z
// and back by the law of massTimeLaw.h, with eight coefficients and a
// parameter record that carries the bin width, the term flags and the fit's
// weighting codes; Calibrate fits the law to pairs of time and mass in place
// (massTimeFit.h). A new calculator holds the emulated board's calibration
// (A = 1/1450, B = 120 ns, no terms) and a bin width of 1 ns. Records go in
// and out byte for byte, the field at offset 4 included. The one calculator
// of the system: the driver, the data files and the tuning side all use it.
// Free-threaded: a mutex guards coefficients and record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "comObject.h"
#include "comVariant.h"
#include "massTimeFit.h"
#include "massTimeLaw.h"
#include "safeArray.h"
#include "unknown.h"

// Positions 0 to 7: the method's calibration values CoefA to CoefH.
struct MassTimeCoefficients {
    std::array<double, kMassTimeCoefficientCount> values{};
};

struct MassTimeParameters {
    int32_t NumCalCoeffs;         // coefficients in use
    int32_t Reserved;             // copied unchanged by every caller
    double BinWidth;              // ns per sample
    int32_t Polarity;             // 0 positive, other negative
    int32_t PolyTermPowerUseFlag; // bit p: the term t^p is in use
    double MinCalTimeNS;          // flight-time limits of the calibration
    double MaxCalTimeNS;
    int32_t TraditionalWeighting;
    int32_t PolynomialWeighting;
};
static_assert(sizeof(MassTimeParameters) == 48);
static_assert(offsetof(MassTimeParameters, Reserved) == 4);
static_assert(offsetof(MassTimeParameters, BinWidth) == 8);
static_assert(offsetof(MassTimeParameters, Polarity) == 16);
static_assert(offsetof(MassTimeParameters, PolyTermPowerUseFlag) == 20);
static_assert(offsetof(MassTimeParameters, MinCalTimeNS) == 24);
static_assert(offsetof(MassTimeParameters, MaxCalTimeNS) == 32);
static_assert(offsetof(MassTimeParameters, TraditionalWeighting) == 40);
static_assert(offsetof(MassTimeParameters, PolynomialWeighting) == 44);

// The emulated board's calibration: t = 120 + 1450 sqrt(m/z).
inline constexpr double kDefaultMassTimeA = 1.0 / 1450.0;
inline constexpr double kDefaultMassTimeB = 120.0;
inline constexpr double kDefaultBinWidthNs = 1.0;

struct IQvlTskMTCalc : IDispatch {
    static constexpr IID iid = makeGuid("{CEB33A72-B520-11D6-A743-444553544200}");
    virtual HRESULT GetBinWidth(double* binWidthNs) = 0;
    virtual HRESULT GetCoefficients(MassTimeCoefficients* coefficients) = 0;
    // E_INVALIDARG for a coefficient that is not finite.
    virtual HRESULT PutCoefficients(const MassTimeCoefficients& coefficients) = 0;
    // E_INVALIDARG for a negative or non-finite mass; E_FAIL when no time gives it.
    virtual HRESULT ConvertMassToTime(double mz, double* timeNs) = 0;
    // One mass per time, same bounds; E_INVALIDARG unless the times are VT_R8.
    virtual HRESULT ConvertTimesToMasses(const SafeArray* timesNs, SafeArray* masses) = 0;
    virtual HRESULT ConvertTimeToMass(double timeNs, double* mz) = 0;
    // E_INVALIDARG for a bin width that is not positive or more than six terms.
    virtual HRESULT PutCalibrationParameters(const MassTimeParameters& parameters) = 0;
    virtual HRESULT GetCalibrationParameters(MassTimeParameters* parameters) = 0;
    // One flight time per mass, same bounds; E_INVALIDARG unless the masses
    // are VT_R8, E_FAIL (the output untouched) when a mass has no time.
    virtual HRESULT ConvertMassesToTimes(const SafeArray* masses, SafeArray* timesNs) = 0;
    // Fits A, B and the used terms to the pairs (flight times in ns and m/z,
    // VT_R8 arrays of the same bounds) and sets MinCalTimeNS and MaxCalTimeNS
    // to the range of the times; the bin width, polarity, flags and weighting
    // codes stay. A refusal (E_INVALIDARG for arrays that do not match or hold
    // a value that is not finite or a mass not above 0, the kMassTimeError
    // codes of massTimeFit.h) leaves coefficients and record as they were.
    virtual HRESULT Calibrate(const SafeArray* timesNs, const SafeArray* masses) = 0;
    virtual HRESULT GetPolarity(int32_t* polarity) = 0; // the record's Polarity
    // The term flags as VT_ARRAY | VT_I4, indexes 0 to 31: element p is 1
    // when bit p of PolyTermPowerUseFlag is set (the term t^p in use), else 0.
    virtual HRESULT GetValueUseFlags(Variant* flags) = 0;
};

inline constexpr CLSID CLSID_QvlTskMTCalc = makeGuid("{E45B9940-B9DF-11D6-A74B-0010A4C3EEB3}");

MassTimeCoefficients defaultMassTimeCoefficients();
MassTimeParameters defaultMassTimeParameters();

class CQvlTskMTCalc : public ComObjectRoot, public IQvlTskMTCalc {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlTskMTCalc>, ComInterface<IDispatch, IQvlTskMTCalc>>;

    HRESULT GetBinWidth(double* binWidthNs) override;
    HRESULT GetCoefficients(MassTimeCoefficients* coefficients) override;
    HRESULT PutCoefficients(const MassTimeCoefficients& coefficients) override;
    HRESULT ConvertMassToTime(double mz, double* timeNs) override;
    HRESULT ConvertTimesToMasses(const SafeArray* timesNs, SafeArray* masses) override;
    HRESULT ConvertTimeToMass(double timeNs, double* mz) override;
    HRESULT PutCalibrationParameters(const MassTimeParameters& parameters) override;
    HRESULT GetCalibrationParameters(MassTimeParameters* parameters) override;
    HRESULT ConvertMassesToTimes(const SafeArray* masses, SafeArray* timesNs) override;
    HRESULT Calibrate(const SafeArray* timesNs, const SafeArray* masses) override;
    HRESULT GetPolarity(int32_t* polarity) override;
    HRESULT GetValueUseFlags(Variant* flags) override;

  private:
    MassTimeLaw law() const; // under mutex_

    std::mutex mutex_;
    MassTimeCoefficients coefficients_ = defaultMassTimeCoefficients();
    MassTimeParameters parameters_ = defaultMassTimeParameters();
};
