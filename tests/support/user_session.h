// A desktop session of our own for the live tests on a real compositor,
// run as an unprivileged user (sway refuses root, and a user's session is
// never root's): a home with the runtime directory home/run and the profile
// directory home/profile, and commands run in it as the user, with the
// session's environment. A fixture of a compositor is one of these.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"

namespace testing_support {

class UserSession {
public:
    UserSession();
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    // Why the session cannot be had here; empty when it can.
    const std::string& Skip() const { return skip_; }
    const TempDir& Home() const { return home_; }

    // Gives the home to the user once the test's files are in it; false,
    // with the reason in Skip(), when one of these programs is out of the
    // user's reach.
    bool HandOver(const std::vector<std::string>& programs);
    // A file of the home, written and given to the user.
    void WriteForUser(const std::string& name, const std::string& content) const;
    // A variable of the session's environment, for the commands started after.
    void Set(const std::string& name, const std::string& value);
    // A headless sway (wlroots' headless backend, drawn in software) with
    // the home's `config`, its log in sway.log: its pid.
    pid_t StartSway();
    // Waits up to `within` for the compositor's Wayland socket in the
    // runtime directory (and with `sway` for sway's IPC socket too): the
    // commands started after speak to it (WAYLAND_DISPLAY, SWAYSOCK).
    bool WaitForCompositor(std::chrono::milliseconds within, bool sway);

    // A shell command as the user, in the session; As waits for its status
    // (30 s at most, else -1, the command ended).
    pid_t Start(const std::string& cmd) const;
    int As(const std::string& cmd) const;
    // In a child: the user, with the session's environment only (and the
    // sanitizers' settings of a sanitizer build's run, their suppressions of
    // system libraries' leaks among them).
    void BecomeTheUser() const;

protected:
    std::string skip_;

private:
    TempDir home_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace testing_support
