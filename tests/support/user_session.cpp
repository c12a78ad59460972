/*
 * Runs shell commands as an unprivileged user with a home directory and environment of their own.
 * The constructor picks the user and the starting variables; HandOver gives the home as it then
 * stands to that user and checks that the programs can be reached. Start forks a command, and As
 * also waits for it. WaitForCompositor adds the sockets it finds to the shared variables, so only
 * commands started later see them.
 */
#include "support/user_session.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/child.h"

namespace testing_support {

UserSession::UserSession() {
    uid_ = geteuid(), gid_ = getegid();
    if (uid_ == 0) {
        passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            skip_ = "running as root and there is no unprivileged user";
            return;
        }
        uid_ = nobody->pw_uid, gid_ = nobody->pw_gid;
    }
    std::filesystem::create_directories(home_.Path() / "run");
    std::filesystem::create_directories(home_.Path() / "profile");
    env_ = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", home_.Path()}, {"XDG_RUNTIME_DIR", home_.File("run")}};
}

bool UserSession::HandOver(const std::vector<std::string>& programs) {
    bool given = lchown(home_.Path().c_str(), uid_, gid_) == 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_.Path()))
        given &= lchown(e.path().c_str(), uid_, gid_) == 0;
    given &= chmod(home_.Path().c_str(), 0755) == 0 && chmod(home_.File("run").c_str(), 0700) == 0;
    // Tested as the user, since root can reach paths the user can't. The leading "true" keeps the
    // command valid when the list is empty.
    std::string reached = "true";
    for (const std::string& p : programs) reached += " && test -x " + p;
    if (!given || As(reached) != 0) {
        skip_ = "the programs are out of the unprivileged user's reach";
        return false;
    }
    return true;
}

void UserSession::WriteForUser(const std::string& name, const std::string& content) const {
    home_.Write(name, content);
    [[maybe_unused]] int given = chown(home_.File(name).c_str(), uid_, gid_);
}

void UserSession::Set(const std::string& name, const std::string& value) {
    for (auto& [n, v] : env_)
        if (n == name) {
            v = value;
            return;
        }
    env_.emplace_back(name, value);
}

pid_t UserSession::StartSway() {
    Set("WLR_BACKENDS", "headless");
    Set("WLR_LIBINPUT_NO_DEVICES", "1");
    Set("WLR_RENDERER", "pixman");
    // exec puts sway in the shell's place, so the returned pid is sway's own and a signal sent to
    // it reaches the compositor.
    return Start("exec sway -c " + home_.File("config") + " >" + home_.File("sway.log") + " 2>&1");
}

bool UserSession::WaitForCompositor(std::chrono::milliseconds within, bool sway) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        std::string socket, ipc;
        for (const auto& e : std::filesystem::directory_iterator(home_.Path() / "run")) {
            const std::string n = e.path().filename().string();
            // A lock file such as wayland-1.lock sits beside the socket wayland-1 and must not be
            // taken for it.
            if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) socket = n;
            if (n.rfind("sway-ipc.", 0) == 0) ipc = e.path().string();
        }
        if (!socket.empty() && (!sway || !ipc.empty())) {
            Set("WAYLAND_DISPLAY", socket);
            if (sway) Set("SWAYSOCK", ipc);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

pid_t UserSession::Start(const std::string& cmd) const {
    pid_t pid = fork();
    if (pid == 0) {
        BecomeTheUser();
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and buffered output
        // inherited from the test.
        _exit(127);
    }
    return pid;
}

int UserSession::As(const std::string& cmd) const {
    const pid_t pid = Start(cmd);
    const int status = WaitFor(pid, std::chrono::seconds(30));
    // Not left running: it would hold ctest's output open until its timeout.
    if (status == -1) Stop(pid);
    return status;
}

void UserSession::BecomeTheUser() const {
    // An ordinary user may not drop extra groups, so a failure ends the child only when it is
    // root.
    if (setgroups(0, nullptr) != 0 && geteuid() == 0) _exit(126);
    // The group goes first: once the root user id is given up, the right to change groups is gone.
    if (setresgid(gid_, gid_, gid_) != 0 || setresuid(uid_, uid_, uid_) != 0) _exit(126);
    std::vector<std::pair<std::string, std::string>> kept;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) kept.emplace_back(name, v);
    // The sanitizer options were copied out above because this drops everything; env_ is set last
    // and wins over a kept name.
    clearenv();
    for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);
    for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace testing_support
