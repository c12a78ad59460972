// Shared helpers: temporary profile directories, pictures, runs of lumo5.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "host/headless/headless_host.h"
#include "platform/host/surface.h"
#include "platform/system.h"

namespace testing_support {

// A directory that is removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// A platform system on a headless host with a script, for tests that drive
// the platform directly, without the module.
struct Bench {
    explicit Bench(int w = 64, int h = 48, const std::string& script = "", const std::string& profile_dir = "/nonexistent");
    std::vector<host::ScriptEvent> events;
    host::HeadlessHost host;
    platform::System system;
};

// A desktop picture whose pixels tell their position: red = x, green = y,
// blue = a check of both, so a moved pixel shows where it came from.
platform::Surface PositionPicture(int w, int h);
uint32_t PositionPixel(int x, int y);

// Runs lumo5 headless in a child process with the given options (the words
// of its command line) and hooks; the final screen comes back through a
// snapshot file.
struct SaverRun {
    int status = -1;
    std::string report;
    platform::Surface screen;
};
SaverRun RunSaver(const std::vector<std::string>& args,
                  const std::function<void(app::RunHooks&, std::string& report)>& setup = nullptr);

std::string Hex(uint32_t px);

}  // namespace testing_support
