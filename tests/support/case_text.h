// Test support: the Shift-JIS bytes of readable texts, for expected console
// bytes and the ".u8" files of the whole-program cases. Needs nothing but
// iconv, so that tools beside the tests (the A/B check) can use it too.
#pragma once

#include <string>

// The Shift-JIS (CP932) bytes of a UTF-8 text, for expected console bytes
// that are long Japanese messages. A few messages are also pinned as hand-made
// hex bytes, so a fault of this conversion cannot hide.
std::string sjis(const std::string& utf8);

// The bytes that the text of a ".u8" case file stands for: UTF-8 turned into
// Shift-JIS, with the escapes \a \t \r \n \e (escape) \0 \\ and \xHH, and line
// breaks ignored (write \n for a line feed).
std::string decodeU8(const std::string& text);

// s without its escape sequences: each ESC, the bytes up to a letter and the
// letter (the console's sequences all end in one).
std::string withoutEscapes(const std::string& s);
