// Means, sample deviations and ppm errors of measurement tables against an
// independent computation (Welford's running form) on random tables, the
// small cases by hand, and the tables that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "calibration/massStatistics.h"
#include "safeArray.h"
#include "vbcompat.h"

namespace massStatisticsTest {

namespace {

// rows by columns, dimension 1 the rows.
Variant table(const std::vector<std::vector<double>>& rows, int32_t lowerBound = 0) {
    const uint32_t n = static_cast<uint32_t>(rows.size());
    const uint32_t m = n ? static_cast<uint32_t>(rows[0].size()) : 0;
    SafeArray array(VT_R8, {{n, lowerBound}, {m, lowerBound}});
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < m; ++i) {
            const int32_t at[] = {static_cast<int32_t>(j) + lowerBound,
                                  static_cast<int32_t>(i) + lowerBound};
            EXPECT_EQ(array.putElement(at, Variant(rows[j][i])), S_OK);
        }
    return Variant(std::move(array));
}

std::vector<double> values(const Variant& v) {
    const auto data = v.parray()->data<double>();
    return {data.begin(), data.end()};
}

// Mean and sample deviation of one column by Welford's running form.
std::pair<double, double> welford(const std::vector<std::vector<double>>& rows, size_t column) {
    double mean = 0.0, m2 = 0.0;
    for (size_t k = 0; k < rows.size(); ++k) {
        const double x = rows[k][column];
        const double delta = x - mean;
        mean += delta / static_cast<double>(k + 1);
        m2 += delta * (x - mean);
    }
    const double deviation = rows.size() > 3 ? std::sqrt(m2 / (rows.size() - 1)) : 0.0;
    return {mean, deviation};
}

TEST(MassStatistics, SmallTablesByHand) {
    Variant means, deviations;
    calculateMeanAndStdevForThisData(table({{1}, {2}, {3}, {4}}), means, deviations);
    EXPECT_EQ(values(means), std::vector<double>{2.5});
    EXPECT_DOUBLE_EQ(values(deviations)[0], std::sqrt(5.0 / 3.0));

    calculateMeanAndStdevForThisData(table({{1}, {2}, {3}}), means, deviations);
    EXPECT_EQ(values(means), std::vector<double>{2});
    EXPECT_EQ(values(deviations), std::vector<double>{0}); // three rows: no deviation
}

TEST(MassStatistics, MeansAndSampleDeviationsMatchAnIndependentComputation) {
    std::mt19937 random(2024);
    std::normal_distribution<double> value(500.0, 40.0);
    for (const size_t rows : {1u, 3u, 4u, 7u, 25u}) {
        for (const size_t columns : {1u, 5u}) {
            std::vector<std::vector<double>> data(rows, std::vector<double>(columns));
            for (auto& row : data)
                for (double& x : row)
                    x = value(random);
            Variant means, deviations;
            calculateMeanAndStdevForThisData(table(data), means, deviations);
            ASSERT_EQ(values(means).size(), columns);
            for (size_t i = 0; i < columns; ++i) {
                const auto [mean, deviation] = welford(data, i);
                EXPECT_NEAR(values(means)[i], mean, 1e-9) << rows << "x" << columns;
                EXPECT_NEAR(values(deviations)[i], deviation, 1e-9) << rows << "x" << columns;
            }
        }
    }
}

TEST(MassStatistics, PpmErrorsOfMeasuredTimesMatchAnIndependentComputation) {
    // A square-root law: mass = (t / 100)^2.
    const auto massFromTime = [](double t) { return (t / 100.0) * (t / 100.0); };
    const std::vector<double> expected = {118.086255, 622.028960, 1221.990637};
    std::mt19937 random(7);
    std::normal_distribution<double> ppm(0.0, 3.0);
    std::vector<std::vector<double>> times(6, std::vector<double>(expected.size()));
    std::vector<std::vector<double>> errors = times;
    for (size_t j = 0; j < times.size(); ++j)
        for (size_t i = 0; i < expected.size(); ++i) {
            const double error = ppm(random);
            times[j][i] = 100.0 * std::sqrt(expected[i] * (1.0 + error * 1e-6));
            errors[j][i] = (massFromTime(times[j][i]) - expected[i]) / expected[i] * 1e6;
        }
    SafeArray masses = SafeArray::vector(VT_R8, 3);
    std::copy(expected.begin(), expected.end(), masses.data<double>().begin());

    Variant raw, mean, deviations;
    calculateStdevOfMassAssignmentError(Variant(masses), table(times), massFromTime, raw, mean,
                                        deviations);

    for (size_t j = 0; j < times.size(); ++j)
        for (size_t i = 0; i < expected.size(); ++i) {
            const int32_t at[] = {static_cast<int32_t>(j), static_cast<int32_t>(i)};
            Variant e;
            ASSERT_EQ(raw.parray()->getElement(at, e), S_OK);
            EXPECT_NEAR(e.dblVal(), errors[j][i], 1e-6);
        }
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto [m, s] = welford(errors, i);
        EXPECT_NEAR(values(mean)[i], m, 1e-6);
        EXPECT_NEAR(values(deviations)[i], s, 1e-6);
    }

    // A mass 1.001 times the expected one is 1000 ppm off.
    calculateStdevOfMassAssignmentError(Variant(masses),
                                        table({{100.0 * std::sqrt(118.086255 * 1.001), 1, 1}}),
                                        massFromTime, raw, mean, deviations);
    EXPECT_NEAR(values(mean)[0], 1000.0, 1e-6);
}

VbError errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VbError& e) {
        return e;
    }
    return {};
}

TEST(MassStatistics, TablesThatFailKeepWhatWasComputedBeforeTheFailure) {
    Variant means, deviations;
    EXPECT_EQ(errorOf([&] {
                  calculateMeanAndStdevForThisData(Variant(1.5), means, deviations);
              }).number(),
              13);
    EXPECT_EQ(errorOf([&] {
                  calculateMeanAndStdevForThisData(Variant(SafeArray::vector(VT_R8, 3)), means,
                                                   deviations);
              }).number(),
              9); // one dimension
    EXPECT_EQ(errorOf([&] {
                  calculateMeanAndStdevForThisData(table({{1, 2}, {3, 4}}, 1), means, deviations);
              }).number(),
              9); // indexed from 1: row 0 does not exist

    SafeArray masses = SafeArray::vector(VT_R8, 2);
    masses.data<double>()[0] = 100.0;
    Variant raw, mean;
    const auto identity = [](double t) { return t; };
    EXPECT_EQ(errorOf([&] {
                  calculateStdevOfMassAssignmentError(Variant(masses), table({{100.1, 50}}),
                                                      identity, raw, mean, deviations);
              }).number(),
              11); // an expected mass of 0
    const int32_t first[] = {0, 0};
    Variant e;
    ASSERT_EQ(raw.parray()->getElement(first, e), S_OK);
    EXPECT_NEAR(e.dblVal(), 1000.0, 1e-6);
    masses.data<double>()[1] = 200.0;
    EXPECT_EQ(errorOf([&] {
                  calculateStdevOfMassAssignmentError(Variant(masses), table({{1, 2, 3}}), identity,
                                                      raw, mean, deviations);
              }).number(),
              9); // fewer expected masses than columns
}

} // namespace

} // namespace massStatisticsTest
