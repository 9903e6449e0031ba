// Setup atoms as the driver builds them, for tests: the counts, a record
// writer per list, the coefficients, the experiment code and the extras.
#pragma once

#include <cstdint>
#include <vector>

#include "ddeRecords.h"

class SetupAtom {
  public:
    SetupAtom(int inclusions, int exclusions, int cidEntries, int transientEntries,
              int coefficients, int32_t experiment = DDE_AUTOMSMS);

    s_DDESetup_Header header() const { return readDDERecord<s_DDESetup_Header>(payload(), 0); }
    void setHeader(const s_DDESetup_Header& h) { writeDDERecord(payload(), 0, h); }
    void inclusion(int k, const s_PeakInclusion& r) { put(at_.inclusion + 120ull * k, r); }
    void exclusion(int k, const s_PeakExclusion& r) { put(at_.exclusion + 120ull * k, r); }
    void peakFinder(const s_PeakFinderSetup& r) { put(at_.peakFinder, r); }
    void cid(int k, const s_CIDTable& r) { put(at_.cidTable + 116ull * k, r); }
    void transients(int k, const s_NumTransientTable& r) { put(at_.numTransTable + 44ull * k, r); }
    void expSpecifier(const s_ExpSpecifier& r) { put(at_.expSpecifier, r); }
    void coefficient(int k, double value) { put(at_.calibration + 8ull * k, value); }
    void experiment(int32_t code) { put(at_.experimentCode, code); }
    void extra(const s_DE_ExtraParms& r) { put(at_.extraParms, r); }

    const DDESetupLayout& layout() const { return at_; }
    std::vector<uint32_t>& words() { return words_; }
    const uint32_t* data() const { return words_.data(); }

  private:
    template <class T>
    void put(uint64_t offset, const T& record) {
        writeDDERecord(payload(), offset, record);
    }
    uint32_t* payload() { return atomPayload(words_.data()); }
    const uint32_t* payload() const { return atomPayload(words_.data()); }
    DDESetupLayout at_;
    std::vector<uint32_t> words_;
};
