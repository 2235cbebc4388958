// Error messages: an area header and a text, printed one after the other.
#pragma once

#include <cstdint>

// The headers name the area in which a failure arose. The _NL forms end with
// their own line feed, so that the text stands on the next line.
enum MessageHeader : uint8_t {
    HEAD_ZELM,       // the program itself
    HEAD_ZELM_NL,    // the program itself, text on the next line
    HEAD_ARGS,       // the command line
    HEAD_ARGS_NL,    // the command line, text on the next line
    HEAD_DEF,        // the definition file
    HEAD_DEF_NL,     // the definition file, text on the next line
    HEAD_EDIT,       // editing an item into the record
    HEAD_OUTPUT,     // writing the output
};

// Prints the header, then the text that the format gives. The format is one
// of the caller's own message constants; data goes in only as arguments
// (%s, %c; numbers with %d, or %X in hex), and on a terminal a control byte
// in them shows as a blank.
void printMessage(MessageHeader head, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints the header, then text, one of the caller's own message texts, as it
// stands (no format is applied to it).
void printText(MessageHeader head, const char* text);

// Prints the header alone.
void printHeader(MessageHeader head);
