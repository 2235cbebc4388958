// Test support: the Shift-JIS bytes of readable texts.
#include "support/case_text.h"

#include <iconv.h>

#include <cctype>
#include <cstdlib>
#include <string>

std::string sjis(const std::string& utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        abort();
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1))
        abort();
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::string decodeU8(const std::string& text)
{
    // Plain text is gathered as UTF-8 and converted in runs; escaped bytes go
    // in unconverted, so \xHH can give any byte (a frame code, say).
    std::string out, run;
    auto raw = [&](char b) {
        out += sjis(run);
        run.clear();
        out += b;
    };
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\n')
            continue;
        if (c != '\\' || i + 1 >= text.size()) {
            run += c;
            continue;
        }
        char e = text[++i];
        switch (e) {
        case 'a': raw('\a'); break;
        case 't': raw('\t'); break;
        case 'r': raw('\r'); break;
        case 'n': raw('\n'); break;
        case 'e': raw('\x1b'); break;
        case '0': raw('\0'); break;
        case '\\': raw('\\'); break;
        case 'x':
            raw(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
            break;
        default: run += '\\'; run += e; break;
        }
    }
    return out + sjis(run);
}

std::string withoutEscapes(const std::string& s)
{
    std::string plain;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\x1b') {
            plain += s[i];
            continue;
        }
        while (i < s.size() && !isalpha(static_cast<unsigned char>(s[i])))
            i++;
    }
    return plain;
}
