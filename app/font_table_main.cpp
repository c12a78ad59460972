// lumo5-glyphs FILE: writes the glyph table of the platform's fonts (the
// system font, the template font at every size a template may ask for),
// rendered by this build's FreeType, for the browser build.
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/font_table.h"

namespace {

constexpr int kTemplatePointsMin = 6, kTemplatePointsMax = 14;

bool Add(std::vector<platform::TableFace>& faces, int kind, int points, const platform::Font* font) {
    if (!font) return false;
    platform::TableFace f{kind, points, font->Ascent(), font->Height(), {}};
    for (int c = 0; c < 256; ++c) f.glyphs.push_back(font->GlyphOf(static_cast<uint8_t>(c)));
    faces.push_back(std::move(f));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumo5-glyphs FILE\n");
        return 2;
    }
    std::vector<platform::TableFace> faces;
    bool ok = Add(faces, platform::TableFace::kSystem, 0, platform::Font::System().get());
    for (int points = kTemplatePointsMin; points <= kTemplatePointsMax; ++points)
        ok = ok && Add(faces, platform::TableFace::kTemplate, points, platform::Font::Template(points).get());
    if (!ok) {
        std::fprintf(stderr, "lumo5-glyphs: a font's file cannot be read\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << platform::WriteGlyphTable(faces);
    out.close();
    if (!out) {
        std::fprintf(stderr, "lumo5-glyphs: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
