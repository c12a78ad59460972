// What the program around the platform uses: a system made on a host, a
// module loaded and run on it, and the module's settings outside a run.
// The platform's state stays behind this header.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "contract/host.h"
#include "win16/module.h"
#include "win16/types.h"

namespace platform {

class System;

class Program {
public:
    // A screen of `width` x `height`, or one that starts with `screen`
    // (taken over, not copied); the module's profile files in `profile_dir`.
    Program(Host& host, int width, int height, std::filesystem::path profile_dir);
    Program(Host& host, Surface screen, std::filesystem::path profile_dir);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;

    Surface& Screen();
    // The desktop's own picture, shown where windows go away.
    void SetDesktop(Surface picture);
    // What failed outside the module's view, each message once.
    void OnWarning(std::function<void(const std::string&)> tell);
    // After every message that DispatchMessage delivered.
    void OnDispatched(std::function<void(const MSG&)> look);
    std::string ClassNameOf(HWND hwnd) const;

    // `check_previous` false: every copy is the first.
    HINSTANCE LoadModule(const MODULEDEFINITION& def, bool check_previous);
    int RunModule(HINSTANCE instance, const std::string& command_line, int show);
    // Tells the host what changed on the screen since it was last told.
    void Present();
    // Ends the session as a shutting-down system does: every window goes.
    void EndSession();

    // From now on the module's profile files are these texts, by file
    // name, kept in memory: the profile directory is neither read nor
    // written (a run whose settings leave the user's files alone).
    void KeepSettingsInMemory(std::map<std::string, std::string> files);

    // The system itself, for tests that look inside.
    System& Inside() { return *system_; }

private:
    std::unique_ptr<System> system_;
};

// A key of a profile file in `dir`, as the module would read it (nothing
// when absent), and written as the platform writes it (false with the
// reason), outside any run.
std::optional<std::string> ReadSetting(const std::filesystem::path& dir, const std::string& file,
                                       const std::string& section, const std::string& key);
bool WriteSetting(const std::filesystem::path& dir, const std::string& file, const std::string& section,
                  const std::string& key, const std::string& value, std::string& why);

}  // namespace platform
