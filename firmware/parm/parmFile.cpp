// Building the parameter table from "parms.txt": lines "tag,field,value",
// consecutive lines with one tag make one row, rows bound by name, then each
// row's block offset from the rows before it. Runs on the start-up thread
// before any reader of the table exists.
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "fieldText.h"
#include "parmBindings.h"
#include "parmTable.h"
#include "settings.h"
#include "sideFiles.h"
#include "trace.h"

namespace {

struct tagsType {
    char tagname[kParmFieldChars];
    char name[kParmFieldChars];
    char value[kParmFieldChars];
    int parmIndex;
};

struct FloatField {
    const char* name;
    float parmType::*field;
};
struct IntField {
    const char* name;
    int parmType::*field;
};

const FloatField kFloatFields[] = {
    {"minValue", &parmType::minValue},
    {"maxValue", &parmType::maxValue},
    {"gain", &parmType::gain},
    {"offset", &parmType::offset},
    {"slopeValue", &parmType::slopeValue},
    {"offsetValue", &parmType::offsetValue},
    {"currentValue", &parmType::currentValue},
    {"standbyValue", &parmType::standbyValue},
    {"initValue", &parmType::initValue},
};

const IntField kIntFields[] = {
    {"polarityLinked", &parmType::polarityLinked},
    {"scanSegEnable", &parmType::scanSegEnable},
    {"valid", &parmType::valid},
    {"parmAtomOffset", &parmType::parmAtomOffset},
    {"dirty", &parmType::dirty},
    {"units", &parmType::units},
    {"setpoint", &parmType::setpoint},
    {"pTerm", &parmType::pTerm},
    {"iTerm", &parmType::iTerm},
    {"dTerm", &parmType::dTerm},
    {"maxDrive", &parmType::maxDrive},
};

void resetParmTables() {
    for (int& entry : parmOffsetLookupTable)
        entry = 0;
    for (int i = 0; i < kMaxParms; ++i) {
        resetParmRow(&fparms[i]);
        resetParmRow(&parms[i]);
    }
    nParms = 0;
    VLINER = -1;
    VLINER_FAST = -1;
    g_ParmSettling = 0;
    g_LPorPP = 0;
}

// Reads the file's lines into `tags`, numbering the rows; returns the last row.
int readTags(FILE* file, std::vector<tagsType>& tags, bool traced) {
    LineBuffer line;
    FieldTexts fields;
    int row = -1;
    int lineNumber = 0;
    while (readFileLine(file, line)) {
        ++lineNumber;
        if (splitFields(line, 3, kParmFieldChars - 1, false, fields) < 3)
            continue;
        if (tags.size() == kMaxParmFileLines) {
            if (traced)
                debugTrace(1, "initParmStruct():  ERROR: over %d lines; line %d on ignored.\r\n",
                           kMaxParmFileLines, lineNumber);
            break;
        }
        if (row < 0 || std::strcmp(tags.back().tagname, fields[0]) != 0) {
            if (row + 1 == kMaxParms) {
                if (traced)
                    debugTrace(1, "initParmStruct():  ERROR: over %d rows; line %d on ignored.\r\n",
                               kMaxParms, lineNumber);
                break;
            }
            ++row;
        }
        tagsType t{};
        std::memcpy(t.tagname, fields[0], sizeof t.tagname);
        std::memcpy(t.name, fields[1], sizeof t.name);
        std::memcpy(t.value, fields[2], sizeof t.value);
        t.parmIndex = row;
        tags.push_back(t);
        if (traced)
            debugTrace(2, "initParmStruct():  %s,%s,%s -> row %d\r\n", t.tagname, t.name, t.value,
                       row);
    }
    return row;
}

void storeField(const tagsType& t, parmType* rows, bool traced) {
    parmType& f = rows[t.parmIndex];
    if (strcasecmp(t.name, "name") == 0) {
        std::memcpy(f.name, t.value, sizeof f.name);
        return;
    }
    for (const FloatField& ff : kFloatFields) {
        if (strcasecmp(t.name, ff.name) == 0) {
            float v;
            if (decimalFloat(t.value, &v))
                f.*ff.field = v;
            else if (traced)
                debugTrace(1, "initParmStruct():  ERROR: %s of row %d is not a number: %s\r\n",
                           ff.name, t.parmIndex, t.value);
            return;
        }
    }
    for (const IntField& fi : kIntFields) {
        if (strcasecmp(t.name, fi.name) == 0) {
            f.*fi.field = decimalInt(t.value);
            return;
        }
    }
}

// Each row's first block word follows from the rows before it. A row whose
// words would fall before or after the block gets none and is not used.
void computeOffsets() {
    for (int r = 0; r < nParms; ++r) {
        parmType& p = parms[r];
        long long offset;
        if (r == 0)
            offset = 0;
        else if (p.scanSegEnable == -1)
            offset = -1;
        else
            offset = static_cast<long long>(parms[r - 1].parmAtomOffset) +
                     7LL * parms[r - 1].scanSegEnable + 1;
        const long long words = p.scanSegEnable == 1 ? kBlockArrayEntries : 1;
        if (p.scanSegEnable != -1 && (offset < 0 || offset + words > kBlockWords)) {
            debugTrace(1,
                       "initParmStruct():  ERROR: %s[%d] outside the block (%lld), not used.\r\n",
                       p.name, r, offset);
            p.valid = 0;
            p.scanSegEnable = -1;
            offset = -1;
        }
        p.parmAtomOffset = static_cast<int>(offset);
    }
}

} // namespace

int readParmFile(FILE* file) {
    resetParmTables();
    std::vector<tagsType> tags;
    const int lastRow = readTags(file, tags, true);
    for (const tagsType& t : tags)
        storeField(t, fparms, true);
    tags.clear();

    for (int r = 0; r <= lastRow; ++r)
        bindParmRow(r);
    for (int r = 0; r <= lastRow; ++r)
        if (!parms[r].Initialized)
            debugTrace(1, "ERROR: initParmStruct(): %s Parm Not Initialized.\r\n", fparms[r].name);
    nParms = lastRow + 1;
    computeOffsets();
    if (g_disableDesolvationAssembly)
        setXRMParms();
    return 1;
}

int readParmRows(FILE* file, parmType* rows) {
    for (int i = 0; i < kMaxParms; ++i) {
        rows[i] = parmType{};
        rows[i].parmAtomOffset = -1;
        rows[i].slopeValue = 1.0f;
    }
    std::vector<tagsType> tags;
    const int lastRow = readTags(file, tags, false);
    for (const tagsType& t : tags)
        storeField(t, rows, false);
    return lastRow + 1;
}

int initParmStruct() {
    resetParmTables();
    const std::string path = controllerFile("parms.txt");
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        debugTrace(1, "Can Not Open: %s\r\n", path.c_str());
        return 0;
    }
    const int result = readParmFile(file);
    std::fclose(file);
    return result;
}
