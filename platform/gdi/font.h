// Fonts of the dialogs: fixed face files (font_files.h), drawn by FreeType
// in its monochrome hinted mode, as the platform drew text (no smoothing).
// Text is code page 1252. Where FreeType cannot run (the browser), the same
// glyphs come from a table that FreeType rendered at build time: font.cpp or
// font_table_face.cpp opens the faces and gives their glyphs, font_text.cpp
// does the rest.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/surface.h"
#include "platform/gdi/canvas.h"

namespace platform {

// One rendered character: its bitmap's place against the pen, its size and
// the advance. (Outside Font so that its default members are complete where
// std::optional needs them.)
struct FontGlyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> bits;  // one byte a pixel
};

class Font {
public:
    // A dialog template's font at `points` on a 96-dpi screen, bold, whatever
    // face the template names; nothing when its file cannot be read.
    static std::unique_ptr<Font> Template(int points);
    // The system font (a 16-pixel cell).
    static std::unique_ptr<Font> System();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int Height() const { return height_; }  // cell height: ascent + descent
    int Ascent() const { return ascent_; }
    // The dialog base unit across: (width of A-Z and a-z + 26) / 52.
    int BaseUnitX() const { return base_x_; }
    int Width(std::string_view text) const;
    // Draws one line with its cell's top at y; `underline`, when inside the
    // text, is the index of the character that gets the mnemonic's line.
    void Draw(Canvas canvas, const Region& clip, int x, int y, std::string_view text, uint32_t rgb,
              int underline = -1) const;
    const FontGlyph& GlyphOf(uint8_t c) const;

private:
    using Glyph = FontGlyph;
    Font() = default;
    void MeasureBaseUnit();
    // A scalable face at `em` pixels, or a bitmap face at its own size.
    static std::unique_ptr<Font> OpenFile(const std::string& file, int em);
    // The browser build's instead: a font of the glyph table (font_table.h).
    static std::unique_ptr<Font> FromTable(int kind, int points);

    struct Face;
    std::unique_ptr<Face> face_;
    int height_ = 0, ascent_ = 0, base_x_ = 0;
    mutable std::array<std::optional<Glyph>, 256> glyphs_;
};

}  // namespace platform
