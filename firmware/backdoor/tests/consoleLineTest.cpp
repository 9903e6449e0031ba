// The console's text rules: bytes into lines, the cleaning of a line, its
// word and arguments, the commands' re-reads, the command table, the file
// names it accepts and the peers it lets in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "consoleLine.h"

namespace consoleLineTest {

std::vector<std::string> linesOf(const std::string& bytes) {
    ConsoleLineAssembler a;
    std::vector<std::string> lines;
    for (const char c : bytes)
        if (a.feed(c))
            lines.emplace_back(a.line(), a.length());
    return lines;
}

std::string cleaned(std::string line) {
    line.resize(line.size() + 1, '\0');
    backdoorClean(line.data());
    return std::string(line.c_str());
}

TEST(ConsoleLine, BytesBecomeLines) {
    const std::string a999(999, 'a');
    const std::string c500(500, 'c');
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"parentheses and commas are blanks, CR dropped",
         "MsePoke(0x100, 0x1A)\r\n",
         {"MsePoke 0x100  0x1A "}},
        {"an empty line", "\n", {""}},
        {"two lines", "a\nb\n", {"a", "b"}},
        {"backspaces are kept for the cleaning", "ab\bc\n", {"ab\bc"}},
        {"the 1000th byte ends the line and is lost; the rest is the next line",
         a999 + "B" + c500 + "\n",
         {a999, c500}},
        {"a line feed as the 1000th byte only ends the line", a999 + "\n" + "x\n", {a999, "x"}},
        {"no line before the line feed", "partial", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linesOf(c.bytes), c.lines) << c.name;
}

TEST(ConsoleLine, CleaningCutsAppliesBackspacesAndLowerCases) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"MsePoke 0x100  0x1A", "msepoke 0x100  0x1a"},
        {"abc\b\bxyz", "axyz"},
        {"\b\bab", "ab"},
        {"a\b\b\bb", "b"},
        {std::string(250, 'Q'), std::string(200, 'q')},
        {std::string(199, 'x') + "\b" + "yz", std::string(198, 'x')},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleaned(c.in), c.out) << c.in;
}

TEST(ConsoleLine, WordAndSixIntegerArguments) {
    const struct {
        const char* line;
        const char* word;
        std::vector<int> args;
        int fields;
    } cases[] = {
        {"msepoke 0x100  0x1a", "msepoke", {256, 26, 0, 0, 0, 0}, 3},
        {"maskfault 010 -5 7", "maskfault", {8, -5, 7, 0, 0, 0}, 4},
        {"x 1 2 3 4 5 6 7", "x", {1, 2, 3, 4, 5, 6}, 7},
        {"x 5 abc 6", "x", {5, 0, 0, 0, 0, 0}, 2},
        {"setdac 0xFFFFFFFF", "setdac", {-1, 0, 0, 0, 0, 0}, 2},
        {"x 99999999999999999999", "x", {-1, 0, 0, 0, 0, 0}, 2},
        {"   ", "", {0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        const ConsoleWords w = parseConsoleWords(c.line);
        EXPECT_STREQ(w.word, c.word) << c.line;
        EXPECT_EQ(std::vector<int>(w.args, w.args + kCommandArgs), c.args) << c.line;
        EXPECT_EQ(w.fields, c.fields) << c.line;
    }
    const ConsoleWords longWord = parseConsoleWords(std::string(150, 'w').c_str());
    EXPECT_EQ(std::string(longWord.word), std::string(kWordChars, 'w'));
}

TEST(ConsoleLine, CommandTableHoldsEachWordOnceAtItsIndex) {
    std::set<std::string> seen;
    for (int i = 0; i < kCommandCount; ++i) {
        EXPECT_TRUE(seen.insert(cmd[i]).second) << cmd[i];
        if (i != kScriptCommand) {
            EXPECT_EQ(backdoorCommand(cmd[i]), i) << cmd[i];
        }
    }
    const struct {
        const char* word;
        int index;
    } cases[] = {{"initdds", 0},
                 {"msepoke", 25},
                 {"linklock", 78},
                 {"bye", 81},
                 {"tracede", 65},
                 {"ifkill", 159},
                 {"<", kScriptCommand},
                 {"<x", kScriptCommand},
                 {"nothing", kCommandCount},
                 {"MSEPOKE", kCommandCount}};
    for (const auto& c : cases)
        EXPECT_EQ(backdoorCommand(c.word), c.index) << c.word;
}

TEST(ConsoleLine, CommandsReReadTheirOwnFields) {
    unsigned address = 7, value = 7;
    EXPECT_EQ(parseHexFields("msepoke 100 1a", &address, &value), 3);
    EXPECT_EQ(address, 0x100u);
    EXPECT_EQ(value, 0x1Au);
    EXPECT_EQ(parseHexFields("msepoke 0x100  0x1a 1 2 3 4", &address, &value), 7);
    EXPECT_EQ(address, 0x100u);
    EXPECT_EQ(value, 0x1Au);
    address = value = 7;
    EXPECT_EQ(parseHexFields("msepoke zz", &address, &value), 1);
    EXPECT_EQ(address, 7u);

    DualGainFields nine;
    EXPECT_EQ(parseDualGainFields("dualgain 1 2 1 3 40 12.5 -3.25 900", &nine), 9);
    EXPECT_EQ(nine.override, 1);
    EXPECT_EQ(nine.mode, 2);
    EXPECT_EQ(nine.filterSelect, 3);
    EXPECT_EQ(nine.preampOffset, 40);
    EXPECT_DOUBLE_EQ(nine.gainRatio, 12.5);
    EXPECT_DOUBLE_EQ(nine.delay, -3.25);
    EXPECT_EQ(nine.threshold, 900);
    DualGainFields six;
    EXPECT_EQ(parseDualGainFields("dualgain 1 2 1 3 40 12.5", &six), 7);

    float mhz = 0.0f;
    EXPECT_EQ(parseWordAndFloat("setdds 3.25", &mhz), 2);
    EXPECT_FLOAT_EQ(mhz, 3.25f);
    int n = 0;
    float f1 = 0.0f, f2 = 0.0f;
    EXPECT_EQ(parseIntAndTwoFloats("fakehvac 1 2.5 1e-5", &n, &f1, &f2), 4);
    EXPECT_EQ(n, 1);
    EXPECT_FLOAT_EQ(f2, 1e-5f);

    IfPokeFields poke;
    EXPECT_EQ(parseIfPokeFields("ifpoke DC a b  c", &poke), 5);
    EXPECT_STREQ(poke.selector, "DC");
    EXPECT_EQ(std::string(poke.chars, poke.count), "abc");
    IfPokeFields many;
    EXPECT_EQ(parseIfPokeFields(("ifpoke rf " + std::string(40, 'z')).c_str(), &many),
              2 + kIfPokeChars);
    EXPECT_EQ(many.count, kIfPokeChars);
    IfPokeFields none;
    EXPECT_EQ(parseIfPokeFields("ifpoke", &none), 1);

    char name[kSaveAtomNameChars + 1];
    EXPECT_EQ(
        parseNameAfterWord(("saveatom " + std::string(300, 'N')).c_str(), name, kSaveAtomNameChars),
        2);
    EXPECT_EQ(std::string(name), std::string(kSaveAtomNameChars, 'N'));
    char file[kWordChars + 1];
    EXPECT_EQ(parseIntAndName("loadatom 2 Run.atom", &n, file, kWordChars), 3);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(file, "Run.atom");
}

TEST(ConsoleLine, ScriptNameIsTheWordAfterTheFirstLessThan) {
    const struct {
        std::string line, name;
    } cases[] = {
        {"< test.txt", "test.txt"}, {"<test.txt more", "test.txt"},     {"<", ""}, {"<   ", ""},
        {"x < a < b", "a"},         {std::string(310, ' ') + "<a", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scriptNameOf(c.line.c_str()), c.name) << c.line;
}

TEST(ConsoleLine, FileNamesStayInsideTheFolder) {
    const struct {
        const char* name;
        bool accepted;
        const char* path;
    } cases[] = {
        {"run.atom", true, "/base/C/run.atom"},
        {"sub/run.atom", true, "/base/C/sub/run.atom"},
        {"a..b", true, "/base/C/a..b"},
        {"./x", true, "/base/C/./x"},
        {"/etc/passwd", false, ""},
        {"..", false, ""},
        {"../x", false, ""},
        {"sub/../../x", false, ""},
        {"sub/..", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string path, why;
        EXPECT_EQ(consolePathInside("/base/C", c.name, &path, &why), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(path, c.path);
        } else {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
}

TEST(ConsoleLine, TheAccessCodeIsNeverShownAndOtherLinesStayAsTyped) {
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"enablexrm 48151", "enablexrm ****"},
        {"  EnableXRM 0xBC17 7", "enablexrm ****"},
        {"enablexrn\bm 48151", "enablexrm ****"}, // as the interpreter reads it
        {"enablexrm", "enablexrm ****"},
        {"disablexrm", "disablexrm"},
        {"enablexrmx 48151", "enablexrmx 48151"}, // no such command: shown as typed
        {"MsePoke 0x100  0x1A ", "MsePoke 0x100  0x1A "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(consoleLineShown(c.typed), c.shown) << c.typed;

    ConsoleLineAssembler assembler;
    for (const char c : std::string("enablexrm 48151\n"))
        assembler.feed(c);
    ASSERT_STREQ(assembler.line(), "enablexrm 48151");
    assembler.forget();
    EXPECT_EQ(assembler.length(), 0u);
    EXPECT_STREQ(assembler.line(), "");
    EXPECT_FALSE(assembler.feed('x')) << "a new line begins";
}

TEST(ConsoleLine, AllowListNamesThePeersLetIn) {
    const struct {
        const char* list;
        const char* peer;
        bool allowed;
    } cases[] = {
        {"", "127.0.0.2", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.1, 127.0.0.2", "127.0.0.2", true},
        {"10.0.0.1,127.0.0.2", "10.0.0.1", true},
        {"127.0.0.1", "?", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(consolePeerAllowed(c.list, c.peer), c.allowed) << c.list << " / " << c.peer;
    for (const char* good : {"", "127.0.0.1", "1.2.3.4, 5.6.7.8"})
        EXPECT_TRUE(consoleAllowListValid(good)) << good;
    for (const char* bad : {"localhost", "1.2.3.4,", "1.2.3", ",1.2.3.4"})
        EXPECT_FALSE(consoleAllowListValid(bad)) << bad;
}

} // namespace consoleLineTest
