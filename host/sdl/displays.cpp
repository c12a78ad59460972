/*
 * Geometry and scale arithmetic for the SDL host, computed from the arguments alone: the rectangle
 * around the displays, the enlargement factor from a density, and a captured picture reduced by
 * that factor.
 */
#include "host/sdl/displays.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace host {

platform::Rect UnionOfDisplays(std::span<const platform::Rect> displays) {
    if (displays.empty()) return {};
    // Starting from a real display, not a zero rectangle, keeps 0,0 out of the union when no
    // display reaches it.
    platform::Rect u = displays.front();
    for (const platform::Rect& d : displays) {
        u.left = std::min(u.left, d.left);
        u.top = std::min(u.top, d.top);
        u.right = std::max(u.right, d.right);
        u.bottom = std::max(u.bottom, d.bottom);
    }
    return u;
}

std::optional<double> XftDpiFrom(std::string_view resources) {
    // Lines of "name:\tvalue"; the last setting counts, as in the database.
    std::optional<double> dpi;
    while (!resources.empty()) {
        size_t nl = resources.find('\n');
        std::string_view line = resources.substr(0, nl);
        // A last line without a newline leaves this empty, which ends the loop.
        resources = nl == std::string_view::npos ? std::string_view() : resources.substr(nl + 1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        if (name != "Xft.dpi" && name != "*.Xft.dpi") continue;
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        double v = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        // Text after the number is ignored, and a value that is malformed, zero or negative leaves
        // an earlier setting standing.
        if (ec == std::errc() && end != value.data() && v > 0) dpi = v;
    }
    return dpi;
}

int ScaleFor(std::optional<double> xft_dpi, std::optional<double> physical_dpi) {
    std::optional<double> dpi = xft_dpi ? xft_dpi : physical_dpi;
    // from_chars also accepts "inf", which passes the v > 0 test in XftDpiFrom and is stopped
    // here.
    if (!dpi || !std::isfinite(*dpi)) return 1;
    // Rounds down: 144 dpi gives 1.5 and so 1, 192 gives 2; the small addition keeps a quotient
    // just under a whole number from losing a step.
    return std::clamp(static_cast<int>(*dpi / 96.0 + 1e-6), 1, 16);
}

platform::Surface Shrink(const platform::Surface& picture, int k) {
    if (k <= 1) return picture;
    // The division drops leftover columns and rows: 1921 wide at k = 2 gives 960, and the last
    // column read is 1918.
    platform::Surface out(picture.Width() / k, picture.Height() / k);
    for (int y = 0; y < out.Height(); ++y) {
        const uint32_t* src = picture.Row(y * k);
        uint32_t* dst = out.Row(y);
        for (int x = 0; x < out.Width(); ++x) dst[x] = src[x * k];
    }
    return out;
}

}  // namespace host
