// File names: where a name's extension begins.
#include "common/file_name.h"

#include <cstring>

const char* extensionDot(const char* name)
{
    const char* slash = strrchr(name, '/');
    return strchr(slash != nullptr ? slash + 1 : name, '.');
}

char* extensionDot(char* name)
{
    return const_cast<char*>(extensionDot(static_cast<const char*>(name)));
}

bool isStandardName(const char* name)
{
    return strcmp(name, "-") == 0;
}
