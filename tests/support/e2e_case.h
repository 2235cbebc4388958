// Whole-program cases: one folder under tests/e2e/ per run of the real binary.
#pragma once

#include <string>
#include <vector>

struct E2eCase {
    const char* name;               // folder under tests/e2e/
    std::vector<std::string> args;  // command-line arguments
    int code;                       // expected exit code
};

// Copies the case folder's files into a scratch folder, runs zelm3 there and
// checks the console bytes, the exit code, the files in expect/ and that every
// other file is unchanged. Folder layout and the ".u8" text form: see
// e2e_case.cpp.
void runCase(const E2eCase& c);
