/*
 * Forwards calls to the one System that a Program owns through a pointer, so that callers need no
 * definition of System. LoadModule comes first, since the handle it returns is what RunModule
 * takes. The two free functions at the end use no System: each builds a ProfileStore for a single
 * call and works on the files on disk, whatever KeepSettingsInMemory gave a Program.
 */
#include "platform/program.h"

#include "platform/kernel/profile_store.h"
#include "platform/system.h"

namespace platform {

Program::Program(Host& host, int width, int height, std::filesystem::path profile_dir)
    : system_(std::make_unique<System>(host, width, height, std::move(profile_dir))) {}

Program::Program(Host& host, Surface screen, std::filesystem::path profile_dir)
    : system_(std::make_unique<System>(host, std::move(screen), std::move(profile_dir))) {}

// These are defaulted here, not in the header, because deleting the System needs its full type. A
// move passes on the pointer alone: the System keeps its address, which the host and
// System::Current() hold.
Program::~Program() = default;
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;

Surface& Program::Screen() { return system_->Screen(); }
void Program::KeepSettingsInMemory(std::map<std::string, std::string> files) {
    system_->kernel.profile.KeepInMemory(std::move(files));
}
void Program::SetDesktop(Surface picture) { system_->SetDesktop(std::move(picture)); }
void Program::OnWarning(std::function<void(const std::string&)> tell) { system_->on_warning = std::move(tell); }
void Program::OnDispatched(std::function<void(const MSG&)> look) { system_->on_dispatched = std::move(look); }
std::string Program::ClassNameOf(HWND hwnd) const { return system_->ClassNameOf(hwnd); }

HINSTANCE Program::LoadModule(const MODULEDEFINITION& def, bool check_previous) {
    return system_->LoadModule(def, check_previous);
}

int Program::RunModule(HINSTANCE instance, const std::string& command_line, int show) {
    return system_->RunModule(instance, command_line, show);
}

void Program::Present() { system_->Present(); }
void Program::EndSession() { system_->EndSession(); }

std::optional<std::string> ReadSetting(const std::filesystem::path& dir, const std::string& file,
                                       const std::string& section, const std::string& key) {
    return ProfileStore(dir).Read(file, section, key);
}

bool WriteSetting(const std::filesystem::path& dir, const std::string& file, const std::string& section,
                  const std::string& key, const std::string& value, std::string& why) {
    ProfileStore store(dir);
    // A new store remembers no lock wait that gave up, so each call may wait the full kLockWaitMs.
    return store.Write(file, section, key, value, {}, why);
}

}  // namespace platform
