#include "platform/gdi/font_files.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Our own font files: from the install's data folder when the program runs
// from an install (bin/lumo5, or libexec/xscreensaver/lumo5 two folders
// down), else from the source tree that the build was made from.
std::string DataFont(const char* name) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path data = fs::path(LUMO5_INSTALL_DATADIR) / "lumo5" / "fonts" / name;
        fs::path dir = exe.parent_path();
        for (int up = 0; up < 2 && !dir.empty(); ++up, dir = dir.parent_path()) {
            fs::path file = data.is_absolute() ? data : dir.parent_path() / data;
            if (fs::is_regular_file(file, ec)) return file.string();
            if (data.is_absolute()) break;
        }
    }
    return (fs::path(LUMO5_SOURCE_DIR) / "data" / "fonts" / name).string();
}

}  // namespace

std::string TemplateFaceFile() { return DataFont("LiberationSans-Bold.ttf"); }

std::string SystemFaceFile() { return "/usr/share/wine/fonts/vgasys.fon"; }

}  // namespace platform
