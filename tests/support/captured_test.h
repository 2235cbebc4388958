// Test support: a fixture that starts each test from the start values of
// every area, with the console captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/capture.h"

class CapturedTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }

    // Start values everywhere, and a fresh capture of the console. The old
    // capture goes first, as resetAll sends the console back to descriptor 1.
    void restart()
    {
        console.reset();
        resetAll();
        console = std::make_unique<ConsoleCapture>();
    }

    std::unique_ptr<ConsoleCapture> console;
};
