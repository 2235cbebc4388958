// The run's files: the names and the streams opened on them; the screen
// switch and the frame characters.
#include "common/run_files.h"

#include <cassert>
#include <cstring>

char defName[DEF_NAME_SIZE] = "def.ctx";
char inName[IO_NAME_SIZE];
char outName[IO_NAME_SIZE];
TextStream* inStream;
TextStream* outStream;
const char DEFAULT_FRAME[WIN_CHARS_SIZE] = {'\x86', '\xa2', '\x86', '\xa4', '\x86', '\xae', '\x86',
                                            '\xb2', '\x86', '\xb6', '\x86', '\xba', '\0'};
int16_t showScreen = 1;
char winChars[WIN_CHARS_SIZE];

int putOutName(int at, const char* text)
{
    assert(at >= 0 && static_cast<size_t>(at) <= strlen(outName));
    const size_t n = strlen(text);
    if (static_cast<size_t>(at) + n + 1 > IO_NAME_SIZE)
        return 1;
    memmove(outName + at, text, n + 1);
    return 0;
}

static int argCount;
static char** args;

void noteArguments(int argc, char** argv)
{
    argCount = argc;
    args = argv;
}

// Whether s points into the zero-terminated text t (its zero byte included).
static bool inside(const char* s, const char* t)
{
    return s >= t && s <= t + strlen(t);
}

bool isGivenText(const char* s)
{
    if (inside(s, defName) || inside(s, inName) || inside(s, outName))
        return true;
    for (int i = 0; i < argCount; i++)
        if (inside(s, args[i]))
            return true;
    return false;
}

void resetRunFiles()
{
    argCount = 0;
    args = nullptr;
    strcpy(defName, "def.ctx");
    inName[0] = '\0';
    outName[0] = '\0';
    inStream = nullptr;
    outStream = nullptr;
    showScreen = 1;
    memcpy(winChars, DEFAULT_FRAME, WIN_CHARS_SIZE);
}
