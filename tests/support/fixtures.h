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
#include "contract/surface.h"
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

// A headless run built up step by step: the profile before it, the input
// script, the desktop picture, further options, and what to read of the
// system when the module has ended. Each run gets fresh directories.
//   auto r = ScriptedRun().Ini(ini).Script("100 key A\n").Options({"--ticks", "5"}).Run("/s");
class ScriptedRun {
public:
    using Setup = std::function<void(app::RunHooks&, std::string& report)>;
    struct Result {
        int status = -1;
        std::string report;       // what the hooks and the probe wrote
        platform::Surface screen;  // at the end of the run
        std::string ini;          // control.ini afterwards; "(none)" when there is none
    };

    ScriptedRun& Ini(std::string text) { return ini_ = std::move(text), *this; }
    ScriptedRun& Script(std::string text) { return script_ = std::move(text), *this; }
    ScriptedRun& Desktop(platform::Surface picture) { return desktop_ = std::move(picture), *this; }
    ScriptedRun& Options(std::vector<std::string> words);
    // Appends what `probe` reads of the system after the module's end to the
    // report, unless the hooks set their own after_end.
    ScriptedRun& Probe(std::function<std::string(platform::System&)> probe) { return probe_ = std::move(probe), *this; }
    ScriptedRun& Hooks(Setup setup) { return setup_ = std::move(setup), *this; }
    Result Run(const std::string& mode) const;

private:
    std::string ini_, script_;
    platform::Surface desktop_;
    std::vector<std::string> options_;
    std::function<std::string(platform::System&)> probe_;
    Setup setup_;
};

// Runs the built program through the shell with these arguments; its
// status and stderr come back, stdout is dropped.
struct BinaryResult {
    int status;
    std::string err;
};
BinaryResult Lumo5(const std::string& args);

std::string Hex(uint32_t px);

// The status of a headless run that the time limit stopped: the module was
// still running (a dialog open, the saver not woken).
constexpr int kStoppedByLimit = 124;

// A byte the stored password form may hold: what a profile line keeps
// (no space or control character, no '=', '[' or ']') and the scrambling
// lets through (not 0x7F-0x90, not 0x93-0x9F).
bool StorableByte(int b);
// The stored form of a typed password, as the module scrambles it.
std::string Scrambled(const std::string& typed);

}  // namespace testing_support
