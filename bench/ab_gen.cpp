// Lays out the runs of the A/B check (scripts/ab_check.sh): each mode writes
// definitions and inputs into a folder and prints one line per run, the
// folder to run in, then the arguments, separated by tabs.
//
//   ab_gen cases E2E_DIR OUT_DIR      the whole-program case folders; the
//                                     arguments come from stdin as lines
//                                     "NAME<TAB>ARG<TAB>..."
//   ab_gen corpus OUT_DIR FILE...     conversion fuzz corpus files, each
//                                     split into definition and input as the
//                                     conversion harness splits it
//   ab_gen random OUT_DIR COUNT SEED  random definitions and inputs, built from
//                                     every item kind and pattern byte
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "splitmix.h"
#include "support/case_text.h"

namespace {

// Turns case folders, corpus files or random draws into files on disk and run lines on standard
// output. main picks the mode from the first argument and the argument count. The cases path
// copies folders itself and calls printRun, while corpus and random both end in layOutRun, which
// writes one definition and input pair and then prints its run. All random text comes from one
// shared generator state, seeded once, so a later case depends on the draws before it. A run line
// is printed after its files are written, and a failed write ends the program with status 1.
std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this one test covers opening as well
    // as writing.
    if (!f) {
        fprintf(stderr, "ab_gen: cannot write %s\n", path.c_str());
        exit(1);
    }
}

bool endsWith(const std::string& s, std::string_view tail)
{
    // The size test must come first: for "a" against ".u8" the subtraction 1 - 3 would wrap around
    // to a huge position and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Arguments are joined without escaping, so a tab inside one would read as a separator.
void printRun(const std::string& dir, const std::vector<std::string>& args)
{
    std::string line = dir;
    for (const std::string& a : args)
        line += "\t" + a;
    puts(line.c_str());
}

// Writes the definition stem.ctx and the input stem.u7 into out and prints
// the run that converts them into stem.txt, with -n when counter is set.
void layOutRun(const std::string& out, const char* stem, const std::string& def,
               const std::string& input, bool counter)
{
    writeAll(out + "/" + stem + ".ctx", def);
    writeAll(out + "/" + stem + ".u7", input);
    std::vector<std::string> args;
    if (counter)
        args.push_back("-n");
    // File names are given without the out folder because the run line names "." as its folder,
    // which stands for out itself.
    args.push_back(std::string("-d=") + stem + ".ctx");
    args.push_back(std::string(stem) + ".u7");
    args.push_back(std::string(stem) + ".txt");
    printRun(".", args);
}

int cases(const std::string& src, const std::string& out)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> parts;
        std::istringstream in(line);
        // Two tabs in a row give an empty argument, but a tab at the end of the line adds none:
        // "A<TAB><TAB>B" gives three parts, "A<TAB>" one.
        for (std::string p; std::getline(in, p, '\t');)
            parts.push_back(p);
        if (parts.empty())
            continue;
        const std::string from = src + "/" + parts[0];
        const std::string to = out + "/" + parts[0];
        // The result is not checked, so a folder that already exists is reused. Only the last
        // level is created; out must exist.
        mkdir(to.c_str(), 0755);
        DIR* d = opendir(from.c_str());
        if (d == nullptr) {
            fprintf(stderr, "ab_gen: no case folder %s\n", from.c_str());
            return 1;
        }
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            struct stat st;
            // Drops "." and ".." along with other folders. stat follows symbolic links, so a link
            // to a regular file is copied as a file.
            if (stat((from + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (name == "stdout.txt" || name == "stdout.txt.u8")
                continue;
            if (name == "links") {
                std::istringstream links(readAll(from + "/links"));
                std::string link, target;
                // The file holds pairs split at white space, the link's name first and its target
                // second, so neither can contain a blank. A link that already exists makes symlink
                // fail and ends the mode with 1.
                while (links >> link >> target)
                    if (symlink(target.c_str(), (to + "/" + link).c_str()) != 0)
                        return 1;
                continue;
            }
            // The suffix's three bytes are cut from the name, so "in.u7.u8" is decoded and written
            // as "in.u7"; other files are copied byte for byte.
            if (endsWith(name, ".u8"))
                writeAll(to + "/" + name.substr(0, name.size() - 3),
                         decodeU8(readAll(from + "/" + name)));
            else
                writeAll(to + "/" + name, readAll(from + "/" + name));
        }
        closedir(d);
        printRun(parts[0], std::vector<std::string>(parts.begin() + 1, parts.end()));
    }
    return 0;
}

int corpus(const std::string& out, int count, char** files)
{
    for (int i = 0; i < count; i++) {
        const std::string all = readAll(files[i]);
        std::string_view view(all);
        std::string_view def = view;
        std::string_view input;
        bool counter = false;
        for (std::string_view mark : {"--u7--\n", "--u7 -n--\n"}) {
            size_t at = view.find(mark);
            // A mark counts only at the start of the text or of a line. def starts as the whole
            // text, so the first mark found always passes the last test, and the second replaces
            // it only if it stands earlier: with marks at 90 and 40, the cut is at 40. With no
            // mark, the whole file is the definition and the input is empty.
            if (at != std::string_view::npos && (at == 0 || view[at - 1] == '\n') &&
                at < def.size()) {
                def = view.substr(0, at);
                input = view.substr(at + mark.size());
                // The plain mark is 7 bytes long and the one with -n is 10, so the length tells
                // which one matched.
                counter = mark.size() > 7;
            }
        }
        char stem[16];
        snprintf(stem, sizeof stem, "c%04d", i);
        layOutRun(out, stem, std::string(def), std::string(input), counter);
    }
    return 0;
}

// Set from SEED once, before the first draw, and not reset between cases. Adding or removing a
// draw anywhere changes everything generated after it.
uint64_t state;

uint64_t next()
{
    return splitmix64(state);
}

// Gives 0 to n - 1; n must be positive, since n = 0 would divide by zero.
int below(int n)
{
    return static_cast<int>(next() % static_cast<uint64_t>(n));
}

char pickFrom(std::string_view set)
{
    return set[static_cast<size_t>(below(static_cast<int>(set.size())))];
}

// A text of up to max bytes drawn from set.
std::string textOf(std::string_view set, int min, int max)
{
    std::string s;
    // Both ends are included: min 1 and max 12 give 1 + 0..11.
    int n = min + below(max - min + 1);
    for (int i = 0; i < n; i++)
        s += pickFrom(set);
    return s;
}

// A field text: digits with blanks, signs and points in front or between,
// words, Shift-JIS, zero bytes, quotes, and now and then a long one.
std::string fieldText()
{
    switch (below(9)) {
    case 0: return "";
    case 1: return textOf("0123456789", 1, 12);
    case 2: return textOf("  0", 0, 4) + textOf("0123456789", 1, 10);
    case 3: return textOf(" \t", 0, 2) + textOf("+-", 0, 1) + textOf("0123456789", 0, 12);
    case 4: return textOf("0123456789.,- ", 1, 14);
    case 5: return textOf("abcdefghijklmnopqrstuvwxyz ABC", 1, 30);
    case 6: return sjis("山田太郎ｹﾝ") + textOf("xyz", 0, 3);
    case 7: return textOf(std::string_view("ab\0\"9 \x82\xa0\x15\x1b", 10), 1, 20);
    default: return textOf("0123456789ABCDEF ", 20, below(40) == 0 ? 300 : 60);
    }
}

std::string randomInput()
{
    std::string in;
    int lines = below(40) == 0 ? 200 : below(25);
    for (int l = 0; l < lines; l++) {
        int fields = below(8) == 0 ? below(40) : 10 + below(20);
        if (below(300) == 0) {  // a line that is not quoted fields
            in += textOf("ab\",\r x", 0, 10) + "\n";
            continue;
        }
        for (int f = 0; f < fields; f++) {
            in += '"' + fieldText() + '"';
            if (f + 1 < fields)
                in += ',';
        }
        in += below(3) == 0 ? "\r\n" : "\n";
    }
    if (below(60) == 0 && !in.empty())
        in.pop_back();  // the last line without its line feed
    if (below(30) == 0)
        in += '\x1a';
    if (below(30) == 0 && !in.empty())  // a Ctrl-Z anywhere, lines read behind it
        in.insert(static_cast<size_t>(below(static_cast<int>(in.size()))), 1, '\x1a');
    return in;
}

// One item line for field letter f, of any kind; the definition reader
// refuses some of them, which is part of what is compared.
std::string itemLine(char f)
{
    const std::string skp = std::to_string(below(4) == 0 ? below(40) : below(3));
    std::string head = std::string(1, f) + ":" + skp + ",";
    switch (below(6)) {
    case 0:
        return head + std::to_string(1 + (below(6) == 0 ? below(300) : below(40)));
    case 1: {
        // Builds text, a percent sign, flags, an optional width and precision, then s, such as
        // "A:%-12.5s]".
        std::string form = textOf("AB: ", 0, 3) + "%" + textOf("-+ #0", 0, 2);
        if (below(2) == 0)
            form += std::to_string(below(30));
        if (below(2) == 0)
            form += "." + std::to_string(below(30));
        form += "s" + textOf("]):", 0, 2) + (below(8) == 0 ? "%%" : "");
        if (form.size() > 20)
            form.resize(20);
        return head + "\"" + form + "\"";
    }
    case 2: {
        std::string pattern = textOf("xxxx$nzz*+,-./", 1, 20);
        // The width is drawn from 1 to the pattern's length, so a pattern of 5 bytes gets 1 to 5.
        // The quotes matter because the pattern can contain a comma.
        return head + std::to_string(1 + below(static_cast<int>(pattern.size()))) + ",\"" +
               pattern + "\"";
    }
    case 3: {
        std::string pattern = below(4) == 0 ? textOf("nzAB9", 1, 20) : textOf("nz", 1, 20);
        return head + std::to_string(1 + below(static_cast<int>(pattern.size()))) + "," +
               pattern;
    }
    case 4: {
        const int widths[] = {1, 2, 4, 3};
        // Width 3 sits last so that it is reachable only when the bound is 4: one draw in 40, then
        // one in 4.
        return head + std::to_string(widths[below(below(40) == 0 ? 4 : 3)]) + "," +
               (below(2) == 0 ? "b" : "bu");
    }
    default:
        // Leaves head and the letter f unused, though the caller has already used that letter up.
        return "$:" + skp + ",\"" + textOf("abc -*", 1, 12) + "\"";
    }
}

std::string randomDefinition()
{
    std::string d = ";random\n";
    const bool direct = below(3) == 0;
    d += direct ? "DAM:+\n" : "DAM:-\n";
    if (direct || below(4) == 0)
        d += "LRL:" + std::to_string(1 + below(below(5) == 0 ? 1000 : 120)) + "\n";
    if (below(5) == 0)
        d += "FSL:" + std::to_string(1 + below(8)) + "\n";
    d += "RECDEF\n";
    std::string letters = "abcdefghijklmnopqrstuvwxyz";
    // A Fisher-Yates shuffle: each position from the last down swaps with one at or before it, so
    // fields appear in random order without repeats.
    for (size_t i = letters.size(); i > 1; i--)
        std::swap(letters[i - 1], letters[static_cast<size_t>(below(static_cast<int>(i)))]);
    size_t used = 0;
    // All groups share used, so no letter is given out twice. Four groups of ten would need 40
    // letters; after 26 the remaining groups get only their heading.
    auto items = [&](int n) {
        for (int i = 0; i < n && used < letters.size(); i++)
            d += itemLine(letters[used++]) + "\n";
    };
    // Direct definitions have one detail group; the others have one or two, or up to four in a
    // quarter of the draws.
    const int details = direct ? 1 : 1 + below(below(4) == 0 ? 4 : 2);
    for (int g = 0; g < details; g++) {
        d += "RD:\n";
        items(1 + below(10));
    }
    if (below(2) == 0) {
        d += "RH:\n";
        items(below(3));
    }
    if (below(2) == 0) {
        d += "RF:\n";
        items(below(3));
    }
    d += "ENDREC\n";
    return d;
}

int random(const std::string& out, int count, uint64_t seed)
{
    state = seed;
    for (int i = 0; i < count; i++) {
        char stem[16];
        snprintf(stem, sizeof stem, "r%05d", i);
        // Definition and input are drawn in separate statements, which fixes their order in the
        // generator's sequence.
        const std::string def = randomDefinition();
        const std::string input = randomInput();
        layOutRun(out, stem, def, input, below(2) == 0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cases" && argc == 4)
        return cases(argv[2], argv[3]);
    if (mode == "corpus" && argc >= 3)
        return corpus(argv[2], argc - 3, argv + 3);
    // A COUNT that is not a number reads as 0 and lays out no runs.
    if (mode == "random" && argc == 5)
        return random(argv[2], atoi(argv[3]), strtoull(argv[4], nullptr, 10));
    fprintf(stderr,
            "usage: ab_gen cases E2E_DIR OUT_DIR < args\n"
            "       ab_gen corpus OUT_DIR FILE...\n"
            "       ab_gen random OUT_DIR COUNT SEED\n");
    return 2;
}
