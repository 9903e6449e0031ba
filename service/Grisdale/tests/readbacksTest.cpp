// The readback tabs headless: the text read-outs and their statuses, the
// main-board readback table from a trace and from none, and the
// high-voltage board's readings with their range checks.
#include <algorithm>

#include "readbackTables.h"
#include "windowFixture.h"

namespace {

class ReadbacksTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
    }
    std::string text() { return control<TextBox>("display_text").text(); }
    // The library calls but the pulls of the waits.
    std::vector<std::string> reads() const {
        std::vector<std::string> r;
        for (const std::string& c : library.calls)
            if (c != "pull")
                r.push_back(c);
        return r;
    }
    // The lines of the main-board table after its two heading lines.
    std::vector<std::string> tableLines() {
        std::vector<std::string> lines;
        const std::string t = control<TextBox>("MbdText").text();
        size_t from = 0;
        for (size_t at; (at = t.find("\r\n", from)) != std::string::npos; from = at + 2)
            lines.push_back(t.substr(from, at - from));
        return lines;
    }
};

TEST_F(ReadbacksTest, EachKindReadsItsTextAndOnlyAReadTextIsShown) {
    connect();
    for (const ReadKind& k : kReadKinds) {
        if (!k.decorated)
            continue;
        library.texts[k.decorated] = std::string("answer of ") + k.caption;
        library.calls.clear();
        window->read_clicked(k.kind);
        EXPECT_EQ(reads(), (std::vector<std::string>{k.decorated})) << k.kind;
        EXPECT_EQ(text(), std::string("answer of ") + k.caption);
        EXPECT_EQ(status(), "Read Complete");
    }
    // A failed read shows nothing, the readbacks (kind 5) included.
    for (int16_t kind : {0, 5}) {
        library.textStatus[kind == 0 ? "_getRunState@12" : "_getReadbacks@12"] = 0;
        window->read_clicked(kind);
        EXPECT_EQ(text(), "") << kind;
        EXPECT_EQ(status(), "Read Error!") << kind;
    }
    // The turn-on errors are the conditioning log, read without the library.
    library.calls.clear();
    window->read_clicked(6);
    EXPECT_TRUE(reads().empty());
    EXPECT_EQ(status(), "Read Complete");
    window->hv_conditioning_log = "12-17-2026 10:00:00 - Conditioning\r\n";
    window->read_clicked(6);
    EXPECT_EQ(text(), window->hv_conditioning_log);
    // Without a connection the status line says so after the read.
    window->connected_flag = 0;
    window->read_clicked(1);
    EXPECT_EQ(status(), "Error! (Connection Error?)");
}

TEST_F(ReadbacksTest, WithoutAConnectionEveryElementIsUnknownAndStillCalculated) {
    library.textStatus["_getTrace@12"] = 0;
    label("current_values(4)").setCaption("175");
    label("current_values(5)").setCaption("");
    click("MbdRdbk");
    EXPECT_EQ(prompt.texts(), std::vector<std::string>(22, "Not found."));
    EXPECT_EQ(status(), "Error! (Connection Error?)");
    const auto lines = tableLines();
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "Element \tVal Reported\t\tVal Calculated");
    EXPECT_EQ(lines[1], std::string(69, '-'));
    EXPECT_EQ(lines[2], "FRAG:       \tUNKNOWN\t=?=\t9.1");
    EXPECT_EQ(lines[3], "SKM1:       \tUNKNOWN\t=?=\tBad Format");
    EXPECT_EQ(lines[11], "PF Shroud: \tUNKNOWN\t=?=\t" +
                             Tuvelin::calc_readback_value(label("current_values(11)").caption(),
                                                          0.102665056834914, 0.276833735791271));
}

TEST_F(ReadbacksTest, TheFirstOccurrenceOfAKeyInTheTraceWins) {
    connect();
    std::string trace;
    for (const char* pass : {"12.34[0x0000bd8]", "99.99[0x0000fff]"})
        for (const MainBoardElement& e : kMainBoardElements)
            trace += std::string("[t]: ") + e.key + " " + pass + "\r\n";
    library.texts["_getTrace@12"] = trace;
    // The trace is read although its own button waits for the R&D lock.
    ASSERT_FALSE(control<CommandButton>("Read(4)").enabled());
    click("MbdRdbk");
    EXPECT_TRUE(prompt.texts().empty());
    const auto lines = tableLines();
    ASSERT_EQ(lines.size(), 24u);
    for (size_t i = 0; i < kMainBoardElements.size(); ++i)
        EXPECT_EQ(lines[i + 2].substr(0, lines[i + 2].find("\t=?=")),
                  std::string(kMainBoardElements[i].label) + "\t12.34")
            << kMainBoardElements[i].key;
    // A key at the very end gives an empty value; one without its bracket runs to the end.
    control<TextBox>("display_text").setText("x MB1 PMT:");
    EXPECT_EQ(window->find_key_text("MB1 PMT:", "[", "display_text"), "");
    control<TextBox>("display_text").setText("MB1 PMT: 3.5");
    EXPECT_EQ(window->find_key_text("MB1 PMT:", "[", "display_text"), "3.5");
}

struct ZanborCase {
    int element;
    double raw;
    const char* readback; // hv_readbacks of its row, "" for none
    const char* shown;
    bool red;
    const char* range;
};

TEST_F(ReadbacksTest, TheHighVoltageBoardsReadingsAreShownAndRangeChecked) {
    connect();
    library.pulled[77] = 2;
    // Back (monitor 0) reads back row 35 at -1000, front (1) row 33 at 0.
    library.pulled[35] = -1000;
    library.pulled[33] = 0;
    library.pulled[34] = 2000;
    library.zanbor.fill(0);
    library.zanbor[0] = -950;
    library.zanbor[1] = 20;
    library.zanbor[2] = 2500;
    library.zanbor[5] = -12000;
    library.zanbor[6] = 115;
    library.zanbor[7] = -10;
    library.zanbor[8] = 10;
    library.zanbor[9] = 9.99;
    library.zanbor[21] = 500;
    box(35).setText("-1000");
    click("read_zanbor");
    EXPECT_EQ(status(), "Read Complete");
    EXPECT_EQ(label("hv_setpoints(0)").caption(), "-1000");
    EXPECT_EQ(label("hv_readbacks(0)").caption(), "-1000");
    const ZanborCase cases[] = {
        {0, -950, "-1000", "-950.00", false, "800 to 1200"},
        {1, 20, "0", "20.00", true, ""},
        {2, 2500, "2000", "2500.00", true, "1600 to 2400"},
        {6, 115, nullptr, "1.00", false, nullptr},
        {7, -10, nullptr, "-10.00", true, nullptr},
        {8, 10, nullptr, "10.00", true, nullptr},
        {9, 9.99, nullptr, "9.99", false, nullptr},
        {5, -12000, nullptr, "-12000.00", false, nullptr},
        {21, 500, nullptr, "500.00", false, nullptr},
    };
    for (const ZanborCase& c : cases) {
        Label& reading = label(indexed("zanbor_readback", c.element));
        EXPECT_EQ(reading.caption(), c.shown) << c.element;
        EXPECT_EQ(reading.foreColor() == rgbColor(255, 0, 0), c.red) << c.element;
        if (c.range) {
            EXPECT_EQ(label(indexed("zanbor_label", c.element)).caption(), c.range) << c.element;
        }
    }
    // A failed read leaves the readings empty and the setpoint columns filled.
    library.zanborStatus = 0;
    click("read_zanbor");
    EXPECT_EQ(status(), "Read Error!");
    EXPECT_EQ(label("zanbor_readback(0)").caption(), "");
    EXPECT_EQ(label("zanbor_label(0)").caption(), "");
    EXPECT_EQ(label("hv_readbacks(2)").caption(), "2000");
    EXPECT_TRUE(control<Frame>("zanbor_frame").enabled());
}

} // namespace
