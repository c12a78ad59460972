// What a font does with its face's metrics and glyphs, wherever they come from.
#include "platform/gdi/font.h"

namespace platform {

void Font::MeasureBaseUnit() {
    int sum = 0;
    for (char c = 'A'; c <= 'Z'; ++c) sum += GlyphOf(static_cast<uint8_t>(c)).advance;
    for (char c = 'a'; c <= 'z'; ++c) sum += GlyphOf(static_cast<uint8_t>(c)).advance;
    base_x_ = (sum + 26) / 52;
}

int Font::Width(std::string_view text) const {
    int w = 0;
    for (char c : text) w += GlyphOf(static_cast<uint8_t>(c)).advance;
    return w;
}

void Font::Draw(Canvas canvas, const Region& clip, int x, int y, std::string_view text, uint32_t rgb,
                int underline) const {
    int pen = x;
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph& g = GlyphOf(static_cast<uint8_t>(text[i]));
        canvas.Mask(clip, pen + g.left, y + ascent_ - g.top, g.width, g.rows, g.bits.data(), rgb);
        if (static_cast<int>(i) == underline) canvas.Fill(clip, {pen, y + ascent_ + 1, pen + g.advance - 1, y + ascent_ + 2}, rgb);
        pen += g.advance;
    }
    // The line's cell, whatever its glyphs reached.
    canvas.Changed({x, y, pen, y + height_});
}

}  // namespace platform
