// The two small libraries the registry's loading is tested with: each
// registers its classes as it loads, and no test program links them.
// libcom_test_base serves the base greeter; libcom_test_server (which links
// the base library) serves the loaded and the shadowed greeter.
#pragma once

#include <string>

#include "classRegistry.h"

struct ITestGreeter : IUnknown {
    static constexpr IID iid = makeGuid("{6D2B8F33-9E4C-4A1B-B3C7-8F25DAE1F301}");
    virtual std::string greet() = 0;
};

inline constexpr CLSID kBaseGreeterClsid = makeGuid("{6D2B8F33-9E4C-4A1B-B3C7-8F25DAE1F3A0}");
inline constexpr CLSID kLoadedGreeterClsid = makeGuid("{6D2B8F33-9E4C-4A1B-B3C7-8F25DAE1F3A1}");
inline constexpr CLSID kShadowedGreeterClsid = makeGuid("{6D2B8F33-9E4C-4A1B-B3C7-8F25DAE1F3A2}");

// Declared by the base library, so that the server library needs it by name.
std::string baseGreeting();
