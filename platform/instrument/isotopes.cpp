// Isotope envelopes: element table (masses in u, natural abundances), formula
// parsing, and the convolution over nominal-mass bins.
#include "isotopes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace {

struct Isotope {
    double mass;
    double abundance;
};

struct Element {
    const char* symbol;
    std::vector<Isotope> isotopes; // lightest first
};

const std::vector<Element>& elements() {
    static const std::vector<Element> table = {
        {"H", {{1.00782503207, 0.999885}, {2.0141017778, 0.000115}}},
        {"C", {{12.0, 0.9893}, {13.0033548378, 0.0107}}},
        {"N", {{14.0030740048, 0.99636}, {15.0001088982, 0.00364}}},
        {"O", {{15.99491461956, 0.99757}, {16.99913170, 0.00038}, {17.9991610, 0.00205}}},
        {"F", {{18.99840322, 1.0}}},
        {"Na", {{22.9897692809, 1.0}}},
        {"Si", {{27.9769265325, 0.92223}, {28.976494700, 0.04685}, {29.97377017, 0.03092}}},
        {"P", {{30.97376163, 1.0}}},
        {"S",
         {{31.97207100, 0.9499},
          {32.97145876, 0.0075},
          {33.96786690, 0.0425},
          {35.96708076, 0.0001}}},
        {"Cl", {{34.96885268, 0.7576}, {36.96590259, 0.2424}}},
        {"K", {{38.96370668, 0.932581}, {39.96399848, 0.000117}, {40.96182576, 0.067302}}},
        {"Br", {{78.9183371, 0.5069}, {80.9162906, 0.4931}}},
        {"I", {{126.904473, 1.0}}},
        {"Cs", {{132.905451933, 1.0}}},
    };
    return table;
}

const Element* findElement(std::string_view symbol) {
    for (const Element& e : elements())
        if (symbol == e.symbol)
            return &e;
    return nullptr;
}

constexpr long kMaxAtoms = 100'000;
constexpr size_t kMaxBins = 24; // nominal offsets kept above the monoisotopic mass

// One nominal-mass bin: its probability and probability-weighted mass.
struct Bin {
    double p = 0.0;
    double pm = 0.0;
};

// Convolves the distribution with one atom of the element.
void addAtom(std::vector<Bin>& dist, const Element& e) {
    const double lightest = e.isotopes.front().mass;
    std::vector<Bin> next(std::min(dist.size() + 3, kMaxBins));
    for (size_t k = 0; k < dist.size(); ++k) {
        if (dist[k].p == 0.0)
            continue;
        const double mean = dist[k].pm / dist[k].p;
        for (const Isotope& iso : e.isotopes) {
            const size_t shift = static_cast<size_t>(std::lround(iso.mass - lightest));
            if (k + shift >= next.size())
                continue;
            const double p = dist[k].p * iso.abundance;
            next[k + shift].p += p;
            next[k + shift].pm += p * (mean + iso.mass);
        }
    }
    dist.swap(next);
}

bool parseFormula(std::string_view formula, std::map<const Element*, long>* counts,
                  std::string* error) {
    size_t i = 0;
    long total = 0;
    while (i < formula.size()) {
        if (!std::isupper(static_cast<unsigned char>(formula[i]))) {
            *error = "formula \"" + std::string(formula) + "\": element symbol expected";
            return false;
        }
        size_t end = i + 1;
        while (end < formula.size() && std::islower(static_cast<unsigned char>(formula[end])))
            ++end;
        const Element* e = findElement(formula.substr(i, end - i));
        if (!e) {
            *error = "formula \"" + std::string(formula) + "\": unknown element \"" +
                     std::string(formula.substr(i, end - i)) + "\"";
            return false;
        }
        long n = 0;
        size_t digits = end;
        while (digits < formula.size() &&
               std::isdigit(static_cast<unsigned char>(formula[digits])) && n <= kMaxAtoms)
            n = 10 * n + (formula[digits++] - '0');
        if (digits == end)
            n = 1;
        total += n;
        if (total > kMaxAtoms) {
            *error = "formula \"" + std::string(formula) + "\": too many atoms";
            return false;
        }
        (*counts)[e] += n;
        i = digits;
    }
    if (total == 0) {
        *error = "empty formula";
        return false;
    }
    return true;
}

std::vector<IsotopePeak> computeEnvelope(std::string_view formula, int charge, std::string* error,
                                         double floor) {
    std::map<const Element*, long> counts;
    if (charge == 0) {
        *error = "formula \"" + std::string(formula) + "\": charge 0";
        return {};
    }
    if (!parseFormula(formula, &counts, error))
        return {};

    std::vector<Bin> dist(1);
    dist[0] = {1.0, 0.0};
    for (const auto& [element, n] : counts)
        for (long a = 0; a < n; ++a)
            addAtom(dist, *element);

    double tallest = 0.0;
    for (const Bin& b : dist)
        tallest = std::max(tallest, b.p);
    std::vector<IsotopePeak> peaks;
    const double z = std::abs(charge);
    for (const Bin& b : dist) {
        if (b.p < floor * tallest)
            continue;
        const double mass = b.pm / b.p - charge * kElectronMass;
        peaks.push_back({mass / z, b.p / tallest});
    }
    return peaks;
}

// The envelopes already computed: a spectrum model asks for the same few
// dozen calibrants every time one is made, and the convolution atom by atom
// is most of its making. Bounded, as formulas may come from outside.
struct EnvelopeCache {
    static constexpr size_t kMaxEntries = 512;
    std::mutex mutex;
    std::map<std::tuple<std::string, int, double>, std::vector<IsotopePeak>, std::less<>> known;
};

EnvelopeCache& envelopeCache() {
    static EnvelopeCache cache;
    return cache;
}

} // namespace

std::vector<IsotopePeak> isotopeEnvelope(std::string_view formula, int charge, std::string* error,
                                         double floor) {
    if (std::isnan(floor)) // no order among such keys
        return computeEnvelope(formula, charge, error, floor);
    EnvelopeCache& cache = envelopeCache();
    std::tuple<std::string, int, double> key{std::string(formula), charge, floor};
    {
        std::lock_guard lock(cache.mutex);
        if (const auto found = cache.known.find(key); found != cache.known.end())
            return found->second;
    }
    std::vector<IsotopePeak> peaks = computeEnvelope(formula, charge, error, floor);
    if (!peaks.empty()) {
        std::lock_guard lock(cache.mutex);
        if (cache.known.size() < EnvelopeCache::kMaxEntries)
            cache.known.emplace(std::move(key), peaks);
    }
    return peaks;
}
