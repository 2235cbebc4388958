// File names: where a name's extension begins.
#pragma once

// The '.' that starts the extension of name: the first '.' behind the last
// '/', so a dot in a folder's name is not taken for one. Returns nullptr when
// the name's last part has no '.'.
const char* extensionDot(const char* name);
char* extensionDot(char* name);

// Whether name is "-", which stands for standard input as the input file and
// for standard output as the output file.
bool isStandardName(const char* name);
