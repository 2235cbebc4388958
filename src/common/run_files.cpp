// The run's files: the names and the streams opened on them.
#include "common/run_files.h"

#include <cstring>

char defName[DEF_NAME_SIZE] = "def.ctx";
char inName[IO_NAME_SIZE];
char outName[IO_NAME_SIZE];
TextStream* inStream;
TextStream* outStream;

void resetRunFiles()
{
    strcpy(defName, "def.ctx");
    inName[0] = '\0';
    outName[0] = '\0';
    inStream = nullptr;
    outStream = nullptr;
}
