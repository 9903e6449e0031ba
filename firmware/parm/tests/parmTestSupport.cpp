#include "parmTestSupport.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "atomQueue.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "settings.h"
#include "testIpc.h"
#include "trace.h"

std::string parmFileText(const std::vector<RowText>& rows) {
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string tag = "P" + std::to_string(i);
        text += tag + ",name," + rows[i].name + "\n";
        for (const auto& [field, value] : rows[i].fields)
            text += tag + "," + field + "," + value + "\n";
    }
    return text;
}

std::vector<RowText> boundRows() {
    std::vector<RowText> rows;
    for (int i = 0; i < kBoundParms; ++i) {
        const char* sse = i < 65 ? "0" : i < 104 ? "1" : "-1";
        rows.push_back({parmBindingName(i),
                        {{"valid", "1"},
                         {"scanSegEnable", sse},
                         {"gain", "1"},
                         {"offset", "0"},
                         {"minValue", "-100000"},
                         {"maxValue", "100000"}}});
    }
    return rows;
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ParmFolderTest::SetUp() {
    if (parmSem < 0)
        parmSem = semCCreate(0, 1);
    base_ = makeTempFolder("parmTest");
    ASSERT_FALSE(base_.empty());
    ASSERT_EQ(mkdir((base_ + "/ChutewayZIDA").c_str(), 0755), 0);
    savedBase_ = baseFolder();
    setSetting(Setting::baseFolder, base_);
}

void ParmFolderTest::TearDown() {
    stopParmEngine(); // a readback cycle that initParameters started
    setSetting(Setting::baseFolder, savedBase_);
    removeTree(base_);
}

std::string ParmFolderTest::file(const std::string& name) const {
    return base_ + "/ChutewayZIDA/" + name;
}

void ParmFolderTest::loadParms(const std::string& text) {
    writeTextFile(file("parms.txt"), text);
    lockParms(); // a readback engine of this test may run
    const int built = initParmStruct();
    unlockParms();
    ASSERT_EQ(built, 1);
}

void ParmFolderTest::copyShippedFile(const std::string& name) {
    writeTextFile(file(name), readTextFile(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/" + name));
}

atomQStruct* freshDspQueue() {
    // Reachable to the end (never destroyed): tasks may still push to them.
    static auto* kept = new std::vector<atomQStruct*>;
    kept->push_back(initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP"));
    return kept->back();
}

atomQStruct* testDspQueue() {
    static atomQStruct* queue = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    return queue;
}

std::vector<std::vector<uint32_t>> takePushedAtoms(atomQStruct* queue) {
    std::vector<std::vector<uint32_t>> atoms;
    while (ringDepth(queue->pushQFirst, queue->pushQLast) > 0) {
        uint32_t* atom = getAtom(queue);
        if (!atom)
            break;
        atoms.emplace_back(atom, atom + atom[0]);
        bFree(atom);
    }
    return atoms;
}

std::vector<std::vector<uint32_t>> ofType(const std::vector<std::vector<uint32_t>>& atoms,
                                          uint32_t type) {
    std::vector<std::vector<uint32_t>> found;
    for (const auto& atom : atoms)
        if (atom[1] == type)
            found.push_back(atom);
    return found;
}

int64_t pairData(const std::vector<DSPAddressDataSets>& pairs, uint32_t address) {
    for (const DSPAddressDataSets& p : pairs)
        if (p.address == address)
            return p.data;
    return -1;
}
