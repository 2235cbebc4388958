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
// in them shows as a blank. A %s that came from the command line (a file
// name, an argument: isGivenText) is in the locale's encoding already
// (consoleAsGiven); any other %s is a text of a file, a line or a field.
//
// On a console for scripts (-q) every header goes out without its bell.
void printMessage(MessageHeader head, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints the header, then text, one of the caller's own message texts, as it
// stands (no format is applied to it).
void printText(MessageHeader head, const char* text);

// Prints the header alone.
void printHeader(MessageHeader head);

// Under -q (a console for scripts), the line that says where an input line
// failed: "\tＵ７'inName' の lineNo 行目でっせ。" and a line feed. Prints
// nothing otherwise. The run prints it once after the message of any step of
// a line that fails.
void printLocation(int64_t lineNo);

// Under -q, the reason behind a message about a file that cannot be opened,
// made, read or written: "\t(text)" and a line feed, text being the system's
// English text for the error err (strerror in the C locale), with a line
// feed in front when the message left its line open (lineOpen). Prints
// nothing otherwise, and nothing for an err of 0 (a failure without a system
// error).
void printReason(int err, bool lineOpen = false);
