// A fixture for unit tests of the worker's modules: a temporary base folder
// (BASE/DE and BASE/ChutewayZIDA made), the decision tables allocated, every
// value initial, print mode on and the trace log open in BASE/DE so that
// tests read what was traced.
#pragma once

#include <gtest/gtest.h>

#include <string>

class EngineStateTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // What DE.log holds so far.
    std::string traced() const;
    std::string engineFile(const std::string& name) const { return base_ + "/DE/" + name; }
    std::string base_;
};
