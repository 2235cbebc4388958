// zelm3: converts a U7 file into a text file as a definition file prescribes.
#include "run/entry.h"

int main(int argc, char** argv)
{
    return zelmMain(argc, argv);
}
