/*
 * Converts between code page 1252 bytes, Unicode code points and UTF-8, and compares code page
 * 1252 text without regard to case. One table serves both directions for the bytes 0x80 to 0x9F;
 * the other bytes equal their code points. The comparisons fold each byte through UpperCp1252, and
 * Utf8ToCp1252 passes each decoded code point to UnicodeToCp1252. Echo has a stricter UTF-8 check
 * of its own.
 */
#include "contract/cp1252.h"

namespace platform {

namespace {
// 0x80..0x9F of code page 1252; 0 where the code page has no character.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

uint8_t UpperCp1252(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
    // 0xF7 is the division sign, which has no capital. 0xE9 becomes 0xC9, but 0xFF can't follow
    // the rule, as 0xDF is the sharp s, so it has its own case below.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
    switch (c) {
        case 0x9A: return 0x8A;  // s caron
        case 0x9C: return 0x8C;  // oe
        case 0x9E: return 0x8E;  // z caron
        case 0xFF: return 0x9F;  // y diaeresis
        default: return c;
    }
}

int CompareNoCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = UpperCp1252(static_cast<uint8_t>(a[i]));
        int cb = UpperCp1252(static_cast<uint8_t>(b[i]));
        // Folded bytes compare as unsigned values: 0xE9 against 'z' gives 0xC9 - 0x5A = 0x6F, so
        // accented letters sort after ASCII.
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

uint32_t Cp1252ToUnicode(uint8_t c) {
    if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
    return c;
}

int UnicodeToCp1252(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    // Code points 0x80 to 0x9F get here too and match nothing: byte 0x80 stands for 0x20AC, not
    // for 0x80.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == cp) return 0x80 + i;
    return -1;
}

std::string Utf8ToCp1252(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { ++i; continue; }  // stray continuation byte
        // A sequence cut short by the end of the input ends the conversion; what was converted
        // before it is returned.
        if (i + len > s.size()) break;
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            uint8_t cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            // For E2 82 AC, cp goes 0x02, 0x82, 0x20AC, which becomes byte 0x80.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is skipped, so the bytes after it are read afresh: C3 41 still yields
        // 'A'.
        if (!ok) { ++i; continue; }
        i += len;
        int b = UnicodeToCp1252(cp);
        // Drops NUL as well as the -1 of a character the code page lacks.
        if (b > 0) out.push_back(static_cast<char>(b));
    }
    return out;
}

std::string Echo(std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "'";
    auto escape = [&](uint8_t c) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            default: out += "\\x", out += kHex[c >> 4], out += kHex[c & 15];
        }
    };
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == '\\' || c == '\'') escape(c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence of a printable character passes; C1
        // controls, overlong forms, surrogates and stray bytes do not.
        size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        bool ok = len != 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            uint8_t cc = static_cast<uint8_t>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // The least code point that needs each length, indexed by len: C0 AF decodes to 0x2F,
        // below 0x80, and is refused as overlong.
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= kLeast[len] && cp >= 0xA0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            // Escapes one byte and tries again at the next, so C0 AF comes out as \xc0\xaf.
            escape(c);
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out + "'";
}

}  // namespace platform
