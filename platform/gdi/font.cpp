#include "platform/gdi/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>

#include "contract/cp1252.h"
#include "platform/gdi/font_files.h"

namespace platform {

struct Font::Face {
    FT_Face face = nullptr;
    bool byte_charmap = false;  // a bitmap face indexed by the code page 1252 byte itself
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

namespace {

// One FreeType library for the process. It is never freed: fonts held by
// objects with static lifetime may be destroyed after any function-local
// static would be.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return lib;
}

// Liberation Sans Bold stands for the system font where fonts-wine is not
// installed: the size whose cell is 16 pixels.
constexpr int kSystemFallbackEm = 14;

}  // namespace

Font::~Font() = default;

std::unique_ptr<Font> Font::Template(int points) {
    // The em in pixels, as the platform rounds it: 8 points at 96 dpi are 11.
    return OpenFile(TemplateFaceFile(), static_cast<int>(std::lround(points * 96.0 / 72.0)));
}

std::unique_ptr<Font> Font::System() {
    if (std::unique_ptr<Font> f = OpenFile(SystemFaceFile(), 0)) return f;
    return OpenFile(TemplateFaceFile(), kSystemFallbackEm);
}

std::unique_ptr<Font> Font::OpenFile(const std::string& file, int em) {
    FT_Library lib = Library();
    if (!lib) return nullptr;
    std::unique_ptr<Font> f(new Font());
    f->face_ = std::make_unique<Face>();
    if (FT_New_Face(lib, file.c_str(), 0, &f->face_->face)) return nullptr;
    FT_Face face = f->face_->face;
    if (FT_IS_SCALABLE(face)) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em))) return nullptr;
    } else {
        // A bitmap face: its one strike, its 8-bit charmap.
        if (face->num_fixed_sizes < 1 || FT_Select_Size(face, 0)) return nullptr;
        if (!face->charmap && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
        f->face_->byte_charmap = true;
    }
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double units = face->units_per_EM;
    if (os2 && units > 0) {
        f->ascent_ = static_cast<int>(std::lround(os2->usWinAscent * em / units));
        f->height_ = f->ascent_ + static_cast<int>(std::lround(os2->usWinDescent * em / units));
    } else {
        f->ascent_ = static_cast<int>(face->size->metrics.ascender >> 6);
        f->height_ = static_cast<int>(face->size->metrics.height >> 6);
    }
    f->MeasureBaseUnit();
    return f;
}

const FontGlyph& Font::GlyphOf(uint8_t c) const {
    std::optional<Glyph>& slot = glyphs_[c];
    if (slot) return *slot;
    slot.emplace();
    FT_Face face = face_->face;
    FT_UInt index = FT_Get_Char_Index(face, face_->byte_charmap ? c : Cp1252ToUnicode(c));
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot g = face->glyph;
        if (g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) FT_Render_Glyph(g, FT_RENDER_MODE_MONO);
        Glyph& out = *slot;
        out.left = g->bitmap_left;
        out.top = g->bitmap_top;
        out.width = static_cast<int>(g->bitmap.width);
        out.rows = static_cast<int>(g->bitmap.rows);
        out.advance = static_cast<int>((g->advance.x + 32) >> 6);
        out.bits.resize(static_cast<size_t>(out.width) * out.rows);
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.width; ++x) {
                const uint8_t* row = g->bitmap.buffer + y * g->bitmap.pitch;
                out.bits[static_cast<size_t>(y) * out.width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            }
    }
    return *slot;
}

}  // namespace platform
