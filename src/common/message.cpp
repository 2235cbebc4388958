// Error messages: the area headers and the one path that prints them.
#include "common/message.h"

#include <cstdarg>

#include "platform/console.h"

static const char* const HEADERS[] = {
    "\n\a【ＺＥＬＭ】",
    "\n\a【ＺＥＬＭ】\n",
    "\n\a【ＺＥＬＭ: 引数】",
    "\n\a【ＺＥＬＭ: 引数】\n",
    "\n\a【ＺＥＬＭ: 定義】",
    "\n\a【ＺＥＬＭ: 定義】\n",
    "\n\a【ＺＥＬＭ: 出力編集】",
    "\n\a【ＺＥＬＭ: 出力】",
};

void printHeader(MessageHeader head)
{
    consoleText(HEADERS[head]);
}

void printMessage(MessageHeader head, const char* format, ...)
{
    printHeader(head);
    va_list ap;
    va_start(ap, format);
    consoleVprintf(format, ap);
    va_end(ap);
}
