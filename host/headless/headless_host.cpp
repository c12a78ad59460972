/*
 * Runs a program on a virtual clock: each Wait jumps straight to the earlier of the caller's
 * deadline and the next scripted event. Expand turns such an event into input events queued in
 * ready_, which Wait hands out one per call before it looks at the script again. Snapshots are
 * taken inside Wait from the surface last presented; only its pointer is kept, so it must still
 * exist then.
 */
#include "host/headless/headless_host.h"

#include <cstdio>

#include "contract/cp1252.h"
#include "host/common/signals.h"

namespace host {

HeadlessHost::HeadlessHost(std::vector<ScriptEvent> script, std::optional<uint32_t> limit_ms, int64_t clock_start,
                           SnapshotWriter write_snapshot)
    : script_(script.begin(), script.end()), limit_(limit_ms), clock_start_(clock_start),
      write_snapshot_(std::move(write_snapshot)) {}

// Having no screen yet or no writer counts as a failure too; the run goes on and the name is kept
// for Failures().
void HeadlessHost::TakeSnapshot(const std::string& file) {
    std::string error;
    if (!screen_ || !write_snapshot_ || !write_snapshot_(file, *screen_, error)) {
        std::fprintf(stderr, "lumo5: cannot write the snapshot %s: %s\n", platform::Echo(file).c_str(), error.c_str());
        failures_.push_back(file);
    }
}

std::optional<platform::InputEvent> HeadlessHost::Wait(std::optional<uint32_t> deadline) {
    // An end signal (where the program handles them) ends the session as a
    // shutting-down system does, whatever the virtual clock says.
    if (EndSignalled() && !ended_) {
        ended_ = true;
        platform::InputEvent ev;
        ev.kind = platform::InputEvent::Kind::EndSession;
        ready_.push_front(ev);
    }
    for (;;) {
        if (!ready_.empty()) {
            platform::InputEvent ev = ready_.front();
            ready_.pop_front();
            if (ev.kind == platform::InputEvent::Kind::MouseMove) {
                cursor_x_ = ev.x;
                cursor_y_ = ev.y;
            }
            return ev;
        }
        std::optional<uint32_t> target;
        if (!script_.empty()) target = script_.front().ms;
        // The deadline wins a tie: with both at 500, this call returns nothing and the event waits
        // for a later call.
        bool to_deadline = deadline && (!target || *deadline <= *target);
        if (!to_deadline && !target) throw platform::RunStopped(124);  // nothing can happen any more
        uint32_t when = to_deadline ? *deadline : *target;
        // With a limit of 1000, an event at 1000 is no longer delivered.
        if (limit_ && when >= *limit_) {
            now_ = std::max(now_, *limit_);
            throw platform::RunStopped(124);
        }
        now_ = std::max(now_, when);
        if (to_deadline) return std::nullopt;
        ScriptEvent e = script_.front();
        script_.pop_front();
        if (e.kind == ScriptEvent::Kind::Snapshot) {
            TakeSnapshot(e.text);
            continue;
        }
        for (const platform::InputEvent& ev : Expand(e, cursor_x_, cursor_y_)) ready_.push_back(ev);
    }
}

}  // namespace host
