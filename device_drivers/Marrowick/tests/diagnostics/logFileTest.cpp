#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/Log_File.h"
#include "tempFolder.h"

namespace {

class LogFileTest : public ::testing::Test {
  protected:
    void TearDown() override { Log_File::Close(); }
    TempFolder folder;
    std::string path = folder.file("driver.log");
};

TEST_F(LogFileTest, PrintsAppendLinesAndPrintTextIsNotAFormat) {
    writeWholeFile(path, "earlier\n");
    Log_File::Open(path.c_str());
    ASSERT_TRUE(Log_File::IsOpen());
    Log_File::Print("Run state %d -> %d (%.1f s)", 5, 8, 2.5);
    Log_File::PrintText("100% %s %n taken as it is");
    Log_File::Close();
    EXPECT_EQ(readWholeFile(path),
              "earlier\nRun state 5 -> 8 (2.5 s)\n100% %s %n taken as it is\n");
}

TEST_F(LogFileTest, PrintTextIsCutTo511Characters) {
    Log_File::Open(path.c_str());
    Log_File::PrintText(std::string(600, 'x').c_str());
    Log_File::Close();
    EXPECT_EQ(readWholeFile(path), std::string(kLogTextChars, 'x') + "\n");
}

TEST_F(LogFileTest, AFailedOpenLeavesNoLogAndDropsPrints) {
    Log_File::Open(path.c_str());
    Log_File::Open(folder.file("no/such/folder.log").c_str()); // closes the first one
    EXPECT_FALSE(Log_File::IsOpen());
    Log_File::Print("dropped");
    EXPECT_EQ(readWholeFile(path), "");
}

TEST_F(LogFileTest, LinesOfManyThreadsStayWhole) {
    Log_File::Open(path.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            const std::string text(300, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i)
                i % 2 ? Log_File::PrintText(text.c_str()) : Log_File::Print("%s", text.c_str());
        });
    for (auto& t : threads)
        t.join();
    Log_File::Close();
    std::istringstream lines(readWholeFile(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.size(), 300u);
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos);
        ++count;
    }
    EXPECT_EQ(count, 800);
}

} // namespace
