// Entry: to be written.
#include "run/entry.h"

char defName[DEF_NAME_SIZE] = "def.ctx";
char inName[IO_NAME_SIZE];
char outName[IO_NAME_SIZE];
int16_t showScreen = 1;
char winChars[WIN_CHARS_SIZE];
TextStream* inStream;
TextStream* outStream;

int parseArguments(int, char**) { return 1; }
int setExtension(char*, int, const char*, int) { return 0; }
int zelmMain(int, char**) { return 1; }
void reportOutputIsInput(const char*) {}
void resetEntry() {}
