// The text functions of USER, in code page 1252.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "contract/cp1252.h"
#include "win16/user.h"

LPSTR WINAPI AnsiUpper(LPSTR s) {
    if (!s) return s;
    for (char* p = s; *p; ++p) *p = static_cast<char>(platform::UpperCp1252(static_cast<uint8_t>(*p)));
    return s;
}

// A null string compares as an empty one, so two nulls are equal.
int WINAPI lstrcmpi(LPCSTR a, LPCSTR b) {
    return platform::CompareNoCase(a ? a : "", b ? b : "");
}

// The formats this system knows: %d, %u, %x, %s, %c and %%; integers are
// 16 bits unless prefixed with l, which reads the platform's 32-bit LONG or
// DWORD. Output stops at 1024 bytes, the platform's limit.
int wsprintf(LPSTR out, LPCSTR fmt, ...) {
    constexpr size_t kLimit = 1024;
    va_list ap;
    va_start(ap, fmt);
    size_t n = 0;
    auto put = [&](char c) {
        // Holds n at 1023 or less, which leaves room for the terminator. Characters beyond that
        // are dropped, but the format is still read to its end.
        if (n + 1 < kLimit) out[n++] = c;
    };
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        ++p;
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
        }
        char num[16];
        switch (*p) {
            case 'd':
            case 'i': {
                // Without the l prefix the value is cut to 16 bits and its sign taken from there:
                // 40000 prints as -25536. With %u, -1 prints as 65535.
                long v = is_long ? va_arg(ap, LONG) : static_cast<int16_t>(va_arg(ap, int));
                std::snprintf(num, sizeof num, "%ld", v);
                for (char* q = num; *q; ++q) put(*q);
                break;
            }
            case 'u': {
                unsigned long v = is_long ? va_arg(ap, DWORD) : static_cast<uint16_t>(va_arg(ap, int));
                std::snprintf(num, sizeof num, "%lu", v);
                for (char* q = num; *q; ++q) put(*q);
                break;
            }
            case 'x': {
                unsigned long v = is_long ? va_arg(ap, DWORD) : static_cast<uint16_t>(va_arg(ap, int));
                std::snprintf(num, sizeof num, "%lx", v);
                for (char* q = num; *q; ++q) put(*q);
                break;
            }
            case 's': {
                const char* str = va_arg(ap, const char*);
                // A null string prints as nothing.
                for (const char* q = str ? str : ""; *q; ++q) put(*q);
                break;
            }
            case 'c': put(static_cast<char>(va_arg(ap, int))); break;
            case '%': put('%'); break;
            // The format ended inside a specifier. Stepping back lets the loop's own increment
            // land on the terminator again; otherwise it would run past the end of the string.
            case '\0': --p; break;
            // An unknown letter is printed as it stands and takes no argument: "%5d" gives "5d".
            default: put(*p); break;
        }
    }
    va_end(ap);
    out[n] = '\0';
    return static_cast<int>(n);
}
