// The source of the test programs' shared precompiled header (see
// qtofTests.cmake): it holds nothing of its own.
#include <gtest/gtest.h>
