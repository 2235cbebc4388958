// Whole-program cases, run from folders: each folder under e2e/ holds the files of one run, the
// console bytes it must print and the files it must leave behind.
//
// In a case folder:
//   stdout.txt     the expected console bytes
//   expect/NAME    a file the run must leave, byte for byte
//   links          lines "NAME TARGET": symbolic links made in the scratch folder
//   anything else  copied into the scratch folder before the run, and checked
//                  to be unchanged after it (inputs are never touched), unless
//                  expect/ holds a file of the same name
// A file whose name ends in ".u8" is readable text: UTF-8 with the escapes
// \a \t \r \n \e (escape) \0 \\ and \xHH; it stands for the Shift-JIS bytes
// of that text under the name without ".u8". Line breaks in such a file are
// ignored, so a long text can be laid out in lines; write \n for a line feed.
#include "support/e2e_case.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/case_text.h"

// Reads a case file, decoding a ".u8" one; name is the plain name.
static std::string caseBytes(const std::string& dir, const std::string& file)
{
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".u8") == 0)
        return decodeU8(readFile(dir + "/" + file));
    return readFile(dir + "/" + file);
}

static std::string plainName(const std::string& file)
{
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".u8") == 0)
        return file.substr(0, file.size() - 3);
    return file;
}

static std::vector<std::string> listFiles(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        struct stat st;
        if (stat((dir + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(n);
    }
    closedir(d);
    return names;
}


void runCase(const E2eCase& c)
{
    SCOPED_TRACE(c.name);
    const std::string src = std::string(ZELM3_E2E_DIR) + "/" + c.name;
    const std::string work = makeTempDir();
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const std::string& f : listFiles(src)) {
        if (f == "stdout.txt" || f == "stdout.txt.u8")
            continue;
        if (f == "links") {
            std::istringstream lines(readFile(src + "/links"));
            std::string name, target;
            while (lines >> name >> target)
                EXPECT_EQ(symlink(target.c_str(), (work + "/" + name).c_str()), 0);
            continue;
        }
        std::string bytes = caseBytes(src, f);
        writeFile(work + "/" + plainName(f), bytes);
        inputs.emplace_back(plainName(f), bytes);
    }

    RunResult r = runZelm(work, c.args);
    EXPECT_EQ(r.code, c.code);
    std::string want = fileExists(src + "/stdout.txt.u8") ? caseBytes(src, "stdout.txt.u8")
                                                          : caseBytes(src, "stdout.txt");
    EXPECT_EQ(r.out, want);

    std::vector<std::string> expected;
    for (const std::string& f : listFiles(src + "/expect"))
        expected.push_back(plainName(f));
    for (const auto& [name, bytes] : inputs) {
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
            EXPECT_EQ(readFile(work + "/" + name), bytes) << name << " was changed";
        }
    }
    for (const std::string& f : listFiles(src + "/expect")) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fileExists(work + "/" + plainName(f))) << plainName(f) << " missing";
        EXPECT_EQ(readFile(work + "/" + plainName(f)), caseBytes(src + "/expect", f));
    }
}

