// The console's mainboard readback dump: one bus atom reading both boards'
// status words and their 200 readback registers, and the printout of its
// reply, one line per known register in engineering units.
#include <cmath>

#include "atomMakers.h"
#include "conversions.h"
#include "mainboards.h"
#include "parmEngine.h"
#include "trace.h"

namespace {

struct DumpRun {
    uint32_t first;
    uint32_t count;
    int32_t tag;
};
constexpr DumpRun kDumpRuns[] = {{1024, 2, kTagMainBoard1Dump},
                                 {1536, 2, kTagMainBoard2Dump},
                                 {1169, 100, kTagMainBoard1Dump},
                                 {1681, 100, kTagMainBoard2Dump}};

enum class Scale { heaterDrive, lensDrive, speed };

struct LabelledRegister {
    uint32_t address;
    const char* label;
    Scale scale;
};
constexpr LabelledRegister kLabelled[] = {
    {1185, "MB1Z1 (APCI HTR) drive", Scale::heaterDrive},
    {1186, "MB1Z2 (DGAS HTR) drive", Scale::heaterDrive},
    {1187, "MB1Z3 (MS1 HTR) drive", Scale::heaterDrive},
    {1189, "MB1Z6 (NEB PRS) drive", Scale::heaterDrive},
    {1190, "MB1Z5 (DGAS PRS) drive", Scale::heaterDrive},
    {1191, "MB1Z7 (REF PRS) drive", Scale::heaterDrive},
    {1698, "MB2Z2 (CC HTR) drive", Scale::heaterDrive},
    {1201, "MB1L1 (FRAG) drive", Scale::lensDrive},
    {1202, "MB1L2 (SKM 1) drive", Scale::lensDrive},
    {1203, "MB1L3 (OCTO DC) drive", Scale::lensDrive},
    {1204, "MB1L4 (OCTO2 DC) drive", Scale::lensDrive},
    {1205, "MB1L5 (LENS 1) drive", Scale::lensDrive},
    {1206, "MB1L6 (LENS 2) drive", Scale::lensDrive},
    {1207, "MB1L7 (MS SHRD) drive", Scale::lensDrive},
    {1208, "MB1L8 drive", Scale::lensDrive},
    {1217, "MB1L9 (SLT BOT) drive", Scale::lensDrive},
    {1219, "MB1L11 (PULL OFFST) drive", Scale::lensDrive},
    {1220, "MB1L12 (IG SHRD) drive", Scale::lensDrive},
    {1713, "MB2L1 (MS1 PST FLTR) drive", Scale::lensDrive},
    {1714, "MB2L2 (CC ENT) drive", Scale::lensDrive},
    {1715, "MB2L3 (HEX DC1) drive", Scale::lensDrive},
    {1716, "MB2L4 (OCT2 DC) drive", Scale::lensDrive},
    {1717, "MB2L5 (CC EXIT) drive", Scale::lensDrive},
    {1718, "MB2L6 drive", Scale::lensDrive},
    {1719, "MB2L7 drive", Scale::lensDrive},
    {1720, "MB2L8 drive", Scale::lensDrive},
    {1729, "MB2L9 (ION FOC) drive", Scale::lensDrive},
    {1730, "MB2L10 (QUAD H) drive", Scale::lensDrive},
    {1731, "MB2L11 (QUAD V) drive", Scale::lensDrive},
    {1732, "MB2L12 (SLIT-L) drive", Scale::lensDrive},
    {1733, "MB2L14 (SLIT-R) drive", Scale::lensDrive},
    {1240, "Turbo 1 Speed", Scale::speed},
    {1241, "Turbo 2 Speed", Scale::speed},
    {1249, "MB1 Lens 2 RF Drive", Scale::speed},
    {1250, "MB1 Octo 1  RF Drive", Scale::speed},
    {1252, "MB1 MS1 UNEG Drive", Scale::speed},
    {1253, "MB1 MS1 UPOS Drive", Scale::speed},
    {1254, "MB1 MS1 RF Drive", Scale::speed},
    {1255, "MB1 MS1 RF Detect", Scale::speed},
    {1762, "MB2 Read Octopole RF Drive", Scale::speed},
    {1764, "processMBReadbacks():  MB2 MS1 UNEG Drive", Scale::speed},
    {1765, "processMBReadbacks():  MB2 MS1 UPOS Drive", Scale::speed},
};

double scaled(Scale scale, double v) {
    switch (scale) {
    case Scale::heaterDrive:
        return v * 100.0 / 16'777'215.0;
    case Scale::lensDrive:
        return (v - 2048.0) * 100.0 / 2048.0;
    case Scale::speed:
        return v * 100.0 / 4095.0;
    }
    return 0.0;
}

// Registers with a line of their own: format and value.
struct OwnLine {
    uint32_t address;
    const char* format;
    double (*value)(double v);
};
constexpr OwnLine kOwnLines[] = {
    {1169, "APCI temp (MB1Z1): %.2f[0x%x]\r\n", [](double v) { return v * 500.0 / 4096.0; }},
    {1170, "DGas temp(MB1Z2): %.2f[0x%x]\r\n", [](double v) { return v * 500.0 / 4096.0; }},
    {1171, "MS1 temp (MB1Z3): %.2f[0x%x]\r\n", [](double v) { return v * 500.0 / 4096.0; }},
    {1173, "Neb press (MB1Z6): %.2f[0x%x]\r\n", [](double v) { return v * 125.0 / 4096.0; }},
    {1175, "Ref press (MB1Z7): %.2f[0x%x]\r\n", [](double v) { return v * 125.0 / 4096.0; }},
    {1176, "Cap current: %.2f[0x%x]\r\n", [](double v) { return v * 0.00784; }},
    {1177, "Chamber current: %.2f[0x%x]\r\n", [](double v) { return v * 0.1568; }},
    {1178, "APCI current: %.2f[0x%x]\r\n", [](double v) { return v * 40.0 / 4095.0; }},
    {1179, "APCI voltage: %.2f[0x%x]\r\n", [](double v) { return v * 5500.0 / 4095.0; }},
    {1211, "MB1 Lens Supply: %.2f[0x%x]\r\n", [](double v) { return v * 500.0 / 4095.0; }},
    {1723, "MB2 Lens Supply: %.2f[0x%x]\r\n", [](double v) { return v * 500.0 / 4095.0; }},
    {1235, "MB1Vacuum 3(low): %.2g[0x%x]\r\n",
     [](double v) { return std::pow(10.0, v * 10.0 / 4096.0 - 6.0); }},
    {1236, "MB1Vacuum 4(high): %.2g[0x%x]\r\n",
     [](double v) { return std::pow(10.0, v * 10.0 / 4096.0 - 10.0); }},
    {1238, "MB1Vacuum 2: %.2g[0x%x]\r\n",
     [](double v) {
         return g_mainACBoardRev != 0 ? 2.272 * std::pow(10.0, -(v * 5.0 / 4096.0 + 3.0))
                                      : std::pow(10.0, v * 10.0 / 4095.0 - 10.0);
     }},
    {1239, "AC Level : %.2f[0x%x]\r\n", [](double) { return 0.0; }},
    {1242, "Turbo 1 Current: %.2f[0x%x]\r\n", [](double v) { return v * 5.0 / 4095.0; }},
    {1243, "Turbo 2 Current: %.2f[0x%x]\r\n", [](double v) { return v * 5.0 / 4095.0; }},
    {1256, "MB1 U Rail : %.2f[0x%x]\r\n", [](double v) { return v * 1500.0 / 4095.0; }},
    {1257, "MB1 PMT: %.2f[0x%x]\r\n", [](double v) { return v * 3000.0 / 4095.0; }},
};

void printRegister(const xActionType& op, uint32_t next) {
    const uint32_t raw = op.value;
    const double v = static_cast<float>(raw);
    switch (op.address) {
    case 1024:
        debugTrace(1, "Main Board 1: Stat0=0x%x  Stat1=0x%x\r\n", raw, next);
        return;
    case 1536:
        debugTrace(1, "Main Board 2: Stat2=0x%x  Stat3=0x%x\r\n", raw, next);
        return;
    case 1174: {
        const double psig = v * 125.0 / 4096.0 - 12.5;
        debugTrace(1, "DGas press(MB1Z5): %.2f[0x%x]\r\n", psig, raw);
        debugTrace(1, "DGas flow (MB1Z5): %.2f\r\n", dgasPSIGToLPM(psig));
        return;
    }
    case 1237:
        debugTrace(1, "MB1Vacuum 1: %.2g[0x%x]\r\n", mainBoardVacuum1(raw), raw);
        return;
    default:
        break;
    }
    for (const OwnLine& line : kOwnLines) {
        if (line.address == op.address) {
            debugTrace(1, line.format, line.value(v), raw);
            return;
        }
    }
    for (const LabelledRegister& r : kLabelled) {
        if (r.address == op.address) {
            debugTrace(1, "%s: %.2f[0x%x]\r\n", r.label, scaled(r.scale, v), raw);
            return;
        }
    }
}

} // namespace

double mainBoardVacuum1(uint32_t raw) {
    const float x = static_cast<float>(raw) * 5.0f / 4096.0f * 1.10681f;
    const double d = x;
    if (x <= 2.842f)
        return ((((((0.0020209521035 * d - 0.020686516159) * d + 0.094706717562) * d -
                   0.22851221698) *
                      d +
                  0.3431398142) *
                     d -
                 0.10902742405) *
                    d +
                0.091225738708) *
                   d -
               0.033114122859;
    if (x <= 4.945f)
        return (0.10311295434 - 0.023222519703 * d + 0.072294948746 * d * d) /
               (1.0 - 0.3986063871 * d + 0.074382021328 * d * d - 0.0068656810268 * d * d * d);
    return (((((17039.048857 * d - 538887.77795) * d + 7097033.1066) * d - 49816080.153) * d +
             196553071.14) *
                d -
            413297822.47) *
               d +
           361816005.34;
}

void getReadbacks(atomQStruct* dspQ) {
    xActionType ops[kDumpOperations];
    int n = 0;
    for (const DumpRun& run : kDumpRuns)
        for (uint32_t i = 0; i < run.count; ++i)
            ops[n++] = {kBusRead, run.first + i, 0, static_cast<uint32_t>(run.tag)};
    dspQ->Push(dspQ, makeMSEWriteAtom(n, ops));
}

void processMBReadbacks(int nOps, const xActionType* ops) {
    debugTrace(1, "-----Mainboard #1/#2 Status Readbacks-----\r\n");
    for (int i = 0; i < nOps; ++i) {
        if (ops[i].direction != kBusRead)
            continue;
        printRegister(ops[i], i + 1 < nOps ? ops[i + 1].value : 0);
    }
    debugTrace(1, "-----End of Mainboard #1/#2 Status Readbacks-----\r\n");
}
