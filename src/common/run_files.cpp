// The run's files: the names and the streams opened on them.
#include "common/run_files.h"

#include <cstring>

char defName[DEF_NAME_SIZE] = "def.ctx";
char inName[IO_NAME_SIZE];
char outName[IO_NAME_SIZE];
TextStream* inStream;
TextStream* outStream;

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
}
