// The glyph table: the platform's fonts as FreeType rendered them at build
// time, for a build of the platform that cannot run FreeType (the browser).
// It holds, for the system font and for the template font at each size, the
// cell metrics and the 256 glyphs of code page 1252, so that text there is
// the same pixels.
//
// Layout, little-endian: "LUMO5GLYPHS1", a u16 count of fonts; each font:
// a u8 kind (0 the system font, 1 a template font), a u8 size in points (0
// for the system font), i16 ascent, i16 height, then 256 glyphs of i16 left,
// top, width, rows, advance and the glyph's pixels row after row, a bit each
// (most significant first), padded to a byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/font.h"

namespace platform {

inline constexpr std::string_view kGlyphTableMagic = "LUMO5GLYPHS1";
// Where the browser build finds its table.
inline constexpr const char* kGlyphTablePath = "/lumo5/glyphs.bin";

struct TableFace {
    enum Kind { kSystem = 0, kTemplate = 1 };
    int kind = kSystem;
    int points = 0;
    int ascent = 0, height = 0;
    std::vector<FontGlyph> glyphs;  // 256
};

std::string WriteGlyphTable(const std::vector<TableFace>& faces);
// Nothing when the bytes are no whole table.
std::optional<std::vector<TableFace>> ReadGlyphTable(std::string_view bytes);

}  // namespace platform
