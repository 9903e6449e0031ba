// Fixtures of the parameter module's tests: a temporary base folder, parameter
// files written from rows, and the trace lines written since a point.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dspParmSet.h"
#include "traceMark.h"

// One row of a parameter file: its name line and further "field,value" lines.
struct RowText {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;
};

// The text of a parameter file, one tag per row.
std::string parmFileText(const std::vector<RowText>& rows);

// Every bound parameter in its file order, valid, with gain 1, offset 0 and
// wide limits; scanSegEnable 0 for the scalars, 1 for the arrays and -1 for
// the rows that live in upper array entries.
std::vector<RowText> boundRows();

void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);

// A temporary base folder with its controller folder, set as the base folder
// setting for the test; the parameter lock exists. A readback cycle the test
// started is stopped at its end.
class ParmFolderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string file(const std::string& name) const; // BASE/ChutewayZIDA/name
    // Writes parms.txt and builds the table from it.
    void loadParms(const std::string& text);
    void loadBoundRows() { loadParms(parmFileText(boundRows())); }
    // Copies a file of the shipped controller folder into the test's folder.
    void copyShippedFile(const std::string& name);

    std::string base_;
    std::string savedBase_;
};

struct atomQStruct;
// The process's DSP queue of the tests (never freed: engine tasks keep it).
atomQStruct* testDspQueue();
// A queue of the calling test alone (never freed either).
atomQStruct* freshDspQueue();
// Every atom waiting on a queue's push ring, oldest first, as words.
std::vector<std::vector<uint32_t>> takePushedAtoms(atomQStruct* queue);
// The atoms of one type among them.
std::vector<std::vector<uint32_t>> ofType(const std::vector<std::vector<uint32_t>>& atoms,
                                          uint32_t type);

// A DSP parameter set atom of the tests taken apart (dspParmSet.h).
inline DspSetParts splitDspSet(const std::vector<uint32_t>& atom, uint32_t experiments) {
    return splitDspSet(atom.data(), atom.size(), experiments);
}
// The data word of the first pair of an experiment at this bus address, or -1.
int64_t pairData(const std::vector<DSPAddressDataSets>& pairs, uint32_t address);
