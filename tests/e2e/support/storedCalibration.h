// The stored calibration of both polarities that the driver's method object
// loads (the tune folder's Coefficients.tun), written through a method
// object of its own: sqrt(m/z) = A (t - B) with A = 1 / k and B = t0 and no
// further terms, so that the driver's mass axis is the emulated board's
// (--mass-calibration t0,k). The method object reads the configuration of
// QTOF_INSTALL_FOLDER, which the caller sets.
#pragma once

#include <filesystem>

#include "QvlMSParameterInterfaces.h"
#include "classRegistry.h"

inline bool writeStoredCalibration(const std::filesystem::path& file, double t0Ns,
                                   double nsPerSqrtMz) {
    ComPtr<IQvlMSCalibrations> calibrations;
    if (FAILED(createInstance(CLSID_QvlMSSp, calibrations, CLSCTX_INPROC_SERVER)))
        return false;
    const auto put = [&](const char* name, double value) {
        int32_t index = -1;
        if (FAILED(calibrations->CalibrationIndex(Bstr(name), &index)))
            return false;
        for (const int32_t polarity : {0, 1})
            if (FAILED(calibrations->PutCalibrationValue(index, polarity, Variant(value))))
                return false;
        return true;
    };
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    return put("CoefA", 1.0 / nsPerSqrtMz) && put("CoefB", t0Ns) && put("CalReserved1", 0.0) &&
           SUCCEEDED(calibrations->SaveCalibrationToFile(Bstr(file.string())));
}
