// Means, sample deviations and ppm errors of measurement tables (see
// massStatistics.h).
#include "calibration/massStatistics.h"

#include <cmath>

#include "shell/variantArrays.h"
#include "trace.h"
#include "vbcompat.h"

namespace {

constexpr int kMinRowsForDeviation = 4;
constexpr double kPpm = 1'000'000.0;

struct TableShape {
    int32_t lastRow;
    int32_t lastColumn;
};

TableShape shapeOf(const SafeArray& table) {
    return {upperBoundOf(table, 1), upperBoundOf(table, 2)};
}

// A progress mark under the caller's trace entry.
void mark(const char* text) {
    TraceObj().TR_PRINT(text);
}

// The mean of every column into `means`, then (from four rows on) the
// sample deviation into `deviations`.
void columnStatistics(const SafeArray& table, TableShape shape, SafeArray& means,
                      SafeArray& deviations) {
    const int32_t rows = shape.lastRow + 1;
    for (int32_t i = 0; i <= shape.lastColumn; ++i) {
        double sum = 0.0;
        for (int32_t j = 0; j <= shape.lastRow; ++j)
            sum += elementAsDouble(table, {j, i});
        putDouble(means, {i}, sum / rows);
    }
    mark("6        ");
    if (rows < kMinRowsForDeviation) {
        mark("7");
        return;
    }
    for (int32_t i = 0; i <= shape.lastColumn; ++i) {
        const double mean = elementAsDouble(means, {i});
        double squares = 0.0;
        for (int32_t j = 0; j <= shape.lastRow; ++j) {
            const double d = elementAsDouble(table, {j, i}) - mean;
            squares += d * d;
        }
        putDouble(deviations, {i}, std::sqrt(squares / (rows - 1)));
    }
    mark("7");
}

SafeArray zeros(int32_t last) {
    return SafeArray::vector(VT_R8, static_cast<uint32_t>(last < 0 ? 0 : last + 1));
}

} // namespace

void calculateMeanAndStdevForThisData(const Variant& varMeasuredValues, Variant& means,
                                      Variant& stdDevs) {
    mark("1");
    const SafeArray& table = arrayIn(varMeasuredValues);
    const TableShape shape = shapeOf(table);
    means = Variant(zeros(shape.lastColumn));
    stdDevs = Variant(zeros(shape.lastColumn));
    mark("3");
    columnStatistics(table, shape, arrayIn(means), arrayIn(stdDevs));
}

void calculateStdevOfMassAssignmentError(const Variant& varExpectedMasses,
                                         const Variant& varMeasuredTimes,
                                         const std::function<double(double)>& massFromTime,
                                         Variant& calibErrorRawData, Variant& calibErrorMean,
                                         Variant& calibStdDevs) {
    mark("1        ");
    const SafeArray& expected = arrayIn(varExpectedMasses);
    const SafeArray& times = arrayIn(varMeasuredTimes);
    const TableShape shape = shapeOf(times);
    const uint32_t rows = static_cast<uint32_t>(shape.lastRow + 1);
    const uint32_t columns = static_cast<uint32_t>(shape.lastColumn + 1);
    calibErrorRawData = Variant(SafeArray(VT_R8, {{rows, 0}, {columns, 0}}));
    calibErrorMean = Variant(zeros(shape.lastColumn));
    calibStdDevs = Variant(zeros(shape.lastColumn));
    SafeArray& raw = arrayIn(calibErrorRawData);
    mark("3");
    for (int32_t j = 0; j <= shape.lastRow; ++j)
        for (int32_t i = 0; i <= shape.lastColumn; ++i) {
            const double mass = massFromTime(elementAsDouble(times, {j, i}));
            const double want = elementAsDouble(expected, {i});
            if (want == 0.0)
                throw divisionByZero();
            putDouble(raw, {j, i}, (mass - want) / want * kPpm);
        }
    mark("4");
    columnStatistics(raw, shape, arrayIn(calibErrorMean), arrayIn(calibStdDevs));
}
