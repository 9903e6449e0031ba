// Each host program finds every class of the libraries it loads, through
// the registration files beside the libraries, in the build "make run" and
// the other targets build: "<host> --check-classes" prints one line a class
// and ends with status 0 only when each was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/velmondServer.h"
#include "tempFolder.h"

namespace {

struct HostProgram {
    const char* name;
    const char* path;
    const char* mustServe; // one prog id the host's own work creates
};

class HostClassesTest : public ::testing::TestWithParam<HostProgram> {};

TEST_P(HostClassesTest, FindsEveryClassOfTheLibrariesItLoads) {
    TempFolder folder;
    std::string output;
    const int status =
        runProgram({GetParam().path, "--check-classes"}, folder.file("check.log"), &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(std::string(GetParam().mustServe) + " ok"), std::string::npos) << output;
    EXPECT_EQ(output.find("0x"), std::string::npos) << output;
    EXPECT_EQ(output.find("no registration file"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostClassesTest,
    ::testing::Values(HostProgram{"marrowickHost", MARROWICK_HOST_PROGRAM, "Pendrowe.QvlMSSp.1"},
                      HostProgram{"tunebench", TUNEBENCH_PROGRAM, "Vemmacor.TofCalibrator"},
                      HostProgram{"methodEditorHost", METHODEDITORHOST_PROGRAM,
                                  "Pendrowe.QvlMSSp.1"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
