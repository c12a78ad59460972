// The stored form of a password: upper-cased, then mixed in two passes so
// that only bytes a profile file can hold come out.
#include "shell/lumo5.h"

// The byte mixed in at the first position of each pass. Every saver that
// shares the section "ScreenSaver" must use the same one; it is part of
// the stored form, not a secret.
const BYTE PassStartByte = 'T';

static BOOL StorableByte(BYTE b)
{
    if (b <= 0x20)
        return FALSE;
    if (b == '=' || b == '[' || b == ']')
        return FALSE;
    if (b >= 0x7F && b <= 0x90)
        return FALSE;
    if (b >= 0x93 && b <= 0x9F)
        return FALSE;
    return TRUE;
}

WORD MixByte(BYTE* b, WORD value)
{
    BYTE t;

    t = (BYTE)(*b ^ (BYTE)(value & 0xFF));
    if (!StorableByte(t))
        return 0;
    *b = t;
    return 1;
}

void ScrambleText(LPSTR s)
{
    int n, i;
    BYTE b, m;

    n = lstrlen(s);
    if (n == 0)
        return;
    for (i = 0; i < n; i++) {
        b = (BYTE)s[i];
        if (i == 0) {
            MixByte(&b, (WORD)n);
            MixByte(&b, PassStartByte);
        } else {
            m = (BYTE)s[i - 1];
            MixByte(&b, (WORD)n);
            MixByte(&b, (WORD)i);
            MixByte(&b, m);
        }
        s[i] = (char)b;
    }
    if (n < 2)
        return;
    for (i = n - 1; i >= 0; i--) {
        b = (BYTE)s[i];
        if (i == n - 1) {
            MixByte(&b, (WORD)n);
            MixByte(&b, PassStartByte);
        } else {
            m = (BYTE)s[i + 1];
            MixByte(&b, (WORD)n);
            MixByte(&b, (WORD)i);
            MixByte(&b, m);
        }
        s[i] = (char)b;
    }
}

void ScramblePassword(LPSTR s)
{
    AnsiUpper(s);
    ScrambleText(s);
}

void ClearText(char* buffer, int size)
{
    volatile char* p = buffer;

    // Through a volatile pointer, so that the clearing is not left out.
    while (size-- > 0)
        *p++ = 0;
}
