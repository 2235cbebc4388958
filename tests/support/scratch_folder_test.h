// Test support: a fixture that runs each test in a fresh scratch folder, from
// the start values of every area, and removes the folder afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/capture.h"

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAll();
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        dir = makeTempDir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(oldDir), 0);
        std::filesystem::remove_all(dir);
        resetAll();
    }

    char oldDir[4096];
    std::string dir;  // the scratch folder, the working folder during the test
};
