// The fonts from the glyph table, in builds without FreeType: the same
// metrics and glyphs that font.cpp gets from FreeType, rendered by it
// beforehand.
#include <fstream>
#include <iterator>

#include "platform/gdi/font.h"
#include "platform/gdi/font_table.h"

namespace platform {

namespace {

// Read once, when a font first opens; kept for the process, as the fonts
// that point into it may outlive any function-local static.
const std::vector<TableFace>& Table() {
    static const auto* table = [] {
        std::ifstream in(kGlyphTablePath, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return new std::vector<TableFace>(ReadGlyphTable(bytes).value_or(std::vector<TableFace>{}));
    }();
    return *table;
}

}  // namespace

// The face is the table's entry.
struct Font::Face {
    const TableFace* entry = nullptr;
};

Font::~Font() = default;

std::unique_ptr<Font> Font::Template(int points) { return FromTable(TableFace::kTemplate, points); }

std::unique_ptr<Font> Font::System() { return FromTable(TableFace::kSystem, 0); }

std::unique_ptr<Font> Font::FromTable(int kind, int points) {
    for (const TableFace& entry : Table()) {
        if (entry.kind != kind || entry.points != points) continue;
        std::unique_ptr<Font> f(new Font());
        f->face_ = std::make_unique<Face>(Face{&entry});
        f->ascent_ = entry.ascent;
        f->height_ = entry.height;
        f->MeasureBaseUnit();
        return f;
    }
    return nullptr;
}

const FontGlyph& Font::GlyphOf(uint8_t c) const {
    std::optional<Glyph>& slot = glyphs_[c];
    if (!slot) slot = face_->entry->glyphs[c];
    return *slot;
}

}  // namespace platform
