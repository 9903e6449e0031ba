// The registry finds a class that no one in the process registered through
// the registration files the build writes, and loads the library that
// serves it (libcom_test_server and libcom_test_base, which this program does
// not link). The suite runs in one process: the first case is the first to
// load the server library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "classCheck.h"
#include "classRegistry.h"
#include "servers/testServers.h"
#include "tempFolder.h"

namespace {

class CTestGreeterDouble : public ComObjectRoot, public ITestGreeter {
  public:
    using Interfaces = ComInterfaces<ComInterface<ITestGreeter>>;
    std::string greet() override { return "double"; }
};

std::string loadedGreeting(REFCLSID clsid) {
    ComPtr<ITestGreeter> greeter;
    const HRESULT hr = createInstance(clsid, greeter);
    return SUCCEEDED(hr) ? greeter->greet() : hresultHex(hr);
}

bool isRegisteredNow(REFCLSID clsid) {
    const auto all = ClassRegistry::instance().registered();
    return std::any_of(all.begin(), all.end(), [&](const ClassInfo& i) { return i.clsid == clsid; });
}

std::vector<std::string> classesListedFor(const std::string& library) {
    std::vector<std::string> listed;
    for (const auto& served : ClassRegistry::instance().servedClasses())
        if (served.library == library)
            listed.push_back(served.info.progId + " " + served.info.threadingModel);
    std::sort(listed.begin(), listed.end());
    return listed;
}

// What `check` prints to a stream, and its answer.
std::pair<int, std::string> checkPrinted(std::string_view libraries) {
    std::FILE* out = std::tmpfile();
    const int status = checkServedClasses(libraries, out);
    std::string text(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    return {status, text};
}

TEST(RegistrationFiles, ALibraryLoadsOnTheFirstCreationAndItsClassesRankBelowATestsDouble) {
    ASSERT_FALSE(isRegisteredNow(kLoadedGreeterClsid)) << "the server library is linked";
    std::optional<ScopedClassRegistration> registration;
    registration.emplace(ClassInfo{kShadowedGreeterClsid, "ComTest.ShadowedGreeter.1", "", "", "Both"},
                         ComPtr<IClassFactory>(makeComObject<ClassFactory<CTestGreeterDouble>>()));
    EXPECT_EQ(loadedGreeting(kLoadedGreeterClsid), "loaded beside base");
    EXPECT_TRUE(isRegisteredNow(kBaseGreeterClsid)); // its dependency registered as it loaded
    EXPECT_EQ(loadedGreeting(kShadowedGreeterClsid), "double");
    registration.reset();
    EXPECT_EQ(loadedGreeting(kShadowedGreeterClsid), "real");
}

TEST(RegistrationFiles, EachFileListsTheClassesOfItsOwnLibraryWithTheirNames) {
    EXPECT_EQ(classesListedFor("libcom_test_server.so"),
              (std::vector<std::string>{"ComTest.LoadedGreeter.1 Free",
                                        "ComTest.ShadowedGreeter.1 Both"}));
    EXPECT_EQ(classesListedFor("libcom_test_base.so"),
              std::vector<std::string>{"ComTest.BaseGreeter.1 Free"});
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("comtest.basegreeter", &clsid), S_OK);
    EXPECT_EQ(clsid, kBaseGreeterClsid);
    EXPECT_EQ(ClassRegistry::instance().currentVersion("ComTest.LoadedGreeter"),
              "ComTest.LoadedGreeter.1");
}

TEST(RegistrationFiles, AMissingLibraryLeavesTheClassUnregisteredAndIsNamed) {
    constexpr CLSID absent = makeGuid("{6D2B8F33-9E4C-4A1B-B3C7-8F25DAE1F3B0}");
    TempFolder folder;
    writeWholeFile(folder.file("libcom_test_absent.so.classes"),
                   "# a comment\nnot a class id\tX\n" + guidToString(absent) +
                       "\tComTest.Absent.1\tComTest.Absent\tinproc\tFree\t\n");
    ClassRegistry::instance().addRegistrationFolder(folder.path().string());
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadedGreeting(absent), hresultHex(REGDB_E_CLASSNOTREG));
    EXPECT_EQ(loadedGreeting(absent), hresultHex(REGDB_E_CLASSNOTREG)); // tried once
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("libcom_test_absent.so"), std::string::npos) << said;
    EXPECT_EQ(said.find("does not load"), said.rfind("does not load")) << said;
    EXPECT_NE(ClassRegistry::instance().lastLoadError().find("ComTest.Absent.1"),
              std::string::npos);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("ComTest.Absent", &clsid), CO_E_CLASSSTRING);
}

TEST(RegistrationFiles, AClassThisProcessRegisteredOnceIsNeverLoadedFromAFile) {
    constexpr CLSID own = makeGuid("{6D2B8F33-9E4C-4A1B-B3C7-8F25DAE1F3B1}");
    TempFolder folder;
    writeWholeFile(folder.file("libcom_test_unregistered.so.classes"),
                   guidToString(own) + "\tComTest.Own.1\t\tinproc\tFree\t\n");
    ClassRegistry::instance().addRegistrationFolder(folder.path().string());
    {
        auto registration =
            scopedRegistration<CTestGreeterDouble>({own, "ComTest.Own.1", "", "", "Free"});
        EXPECT_EQ(loadedGreeting(own), "double");
    }
    EXPECT_EQ(loadedGreeting(own), hresultHex(REGDB_E_CLASSNOTREG));
    EXPECT_EQ(ClassRegistry::instance().lastLoadError().find("unregistered"), std::string::npos);
}

TEST(RegistrationFiles, TheHostCheckFindsEveryClassOfItsLibrariesAndNamesAMissingFile) {
    const auto [status, text] = checkPrinted(QTOF_CLASS_LIBRARIES);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(text.find("0x"), std::string::npos) << text;
    const auto [missing, said] = checkPrinted("libcom_test_base.so:libcom_test_nothing.so");
    EXPECT_EQ(missing, 1);
    EXPECT_NE(said.find("libcom_test_nothing.so: no registration file"), std::string::npos) << said;
}

} // namespace
