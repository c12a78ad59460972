// The glyph table's bytes.
#include "platform/gdi/font_table.h"

#include <cstdint>

namespace platform {

namespace {

// Low byte first, keeping only the low 16 bits: -3 goes out as FD FF, which I16 turns back into
// -3. Values outside -32768..32767 would not survive the trip.
void Put16(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A cursor over bytes it does not own. A read that fails leaves the position where it was.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Take(size_t n, std::string_view& out) {
        // Compares with what is left rather than adding n to pos_, which could wrap for a huge n;
        // pos_ never passes the end, so the subtraction cannot.
        if (bytes_.size() - pos_ < n) return false;
        out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    bool U8(int& v) {
        std::string_view b;
        if (!Take(1, b)) return false;
        v = static_cast<uint8_t>(b[0]);
        return true;
    }
    bool I16(int& v) {
        std::string_view b;
        if (!Take(2, b)) return false;
        // Through uint8_t first: a plain char may be signed, and a low byte of 0x80 or more would
        // then set the high bits too.
        v = static_cast<int16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8);
        return true;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

}  // namespace

// Each face must bring 256 glyphs and each glyph width * rows bits: neither number is written, and
// ReadGlyphTable counts on both.
std::string WriteGlyphTable(const std::vector<TableFace>& faces) {
    std::string out(kGlyphTableMagic);
    Put16(out, static_cast<int>(faces.size()));
    for (const TableFace& f : faces) {
        out.push_back(static_cast<char>(f.kind));
        out.push_back(static_cast<char>(f.points));
        Put16(out, f.ascent);
        Put16(out, f.height);
        for (const FontGlyph& g : f.glyphs) {
            for (int v : {g.left, g.top, g.width, g.rows, g.advance}) Put16(out, v);
            uint8_t byte = 0;
            size_t n = 0;
            for (uint8_t bit : g.bits) {
                // Rows are packed without a gap: a 3 x 3 glyph is 9 bits, eight in one byte and
                // the ninth at the top of a second, which the flush after the loop writes.
                byte = static_cast<uint8_t>(byte | (bit ? 0x80 >> (n % 8) : 0));
                if (++n % 8 == 0) out.push_back(static_cast<char>(byte)), byte = 0;
            }
            if (n % 8) out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::optional<std::vector<TableFace>> ReadGlyphTable(std::string_view bytes) {
    Reader in(bytes);
    std::string_view magic;
    int count = 0;
    if (!in.Take(kGlyphTableMagic.size(), magic) || magic != kGlyphTableMagic || !in.I16(count) || count < 0)
        return std::nullopt;
    std::vector<TableFace> faces(static_cast<size_t>(count));
    for (TableFace& f : faces) {
        if (!in.U8(f.kind) || !in.U8(f.points) || !in.I16(f.ascent) || !in.I16(f.height)) return std::nullopt;
        f.glyphs.resize(256);
        for (FontGlyph& g : f.glyphs) {
            if (!in.I16(g.left) || !in.I16(g.top) || !in.I16(g.width) || !in.I16(g.rows) || !in.I16(g.advance) ||
                g.width < 0 || g.rows < 0)
                return std::nullopt;
            const size_t n = static_cast<size_t>(g.width) * static_cast<size_t>(g.rows);
            std::string_view packed;
            // Taken before the bits are allocated, so a false size fails here instead of reserving
            // memory for pixels that the input does not hold.
            if (!in.Take((n + 7) / 8, packed)) return std::nullopt;
            g.bits.resize(n);
            for (size_t i = 0; i < n; ++i) g.bits[i] = (static_cast<uint8_t>(packed[i / 8]) >> (7 - i % 8)) & 1;
        }
    }
    // Bytes left over refuse the whole table.
    if (!in.AtEnd()) return std::nullopt;
    return faces;
}

}  // namespace platform
