/*
 * Joins the Wayland client to the host interface: input is taken from the client's event queue,
 * and pictures go out through its shared memory. The screen is either lent, so drawing lands
 * directly in that memory, or copied there by Present. The first Present also puts the surfaces
 * up, so nothing is shown before there is a picture. An end signal is turned into an ordinary
 * event in the same queue.
 */
#include "host/wayland/wayland_host.h"

#include <algorithm>

#include "host/common/signals.h"
#include "host/wayland/client.h"

namespace host {

using platform::InputEvent;

WaylandHost::WaylandHost(int64_t clock_start) : LiveHost(clock_start) {}
WaylandHost::~WaylandHost() = default;

std::unique_ptr<WaylandHost> WaylandHost::OpenSaver(int64_t clock_start, std::string& error) {
    auto client = wayland::Client::Connect(error);
    if (!client) return nullptr;
    std::unique_ptr<WaylandHost> h(new WaylandHost(clock_start));
    h->client_ = std::move(client);
    // Only after connecting, so a failed open leaves signal handling as it was.
    InstallEndSignals();
    return h;
}

std::unique_ptr<WaylandHost> WaylandHost::OpenWindowed(int64_t clock_start, int width, int height, std::string& error) {
    auto client = wayland::Client::ConnectWindow(width, height, error);
    if (!client) return nullptr;
    std::unique_ptr<WaylandHost> h(new WaylandHost(clock_start));
    h->client_ = std::move(client);
    InstallEndSignals();
    return h;
}

int WaylandHost::Width() const { return client_->Width(); }
int WaylandHost::Height() const { return client_->Height(); }

// The Surface is a view of the client's own screen memory, so drawing the screen later overwrites
// the capture.
std::optional<platform::Surface> WaylandHost::CaptureDesktop() {
    if (!client_->CaptureOutputs()) return std::nullopt;
    return platform::Surface(client_->Width(), client_->Height(), client_->Pixels(), client_->Stride());
}

void WaylandHost::SetExclusive(bool exclusive) { client_->SetExclusive(exclusive); }

std::optional<InputEvent> WaylandHost::Next() {
    // Queued once, and at the front, so that it overtakes input still waiting.
    if (EndSignalled() && !ended_) {
        ended_ = true;
        InputEvent ev;
        ev.kind = InputEvent::Kind::EndSession;
        client_->Events().push_front(ev);
    }
    auto& events = client_->Events();
    if (events.empty()) return std::nullopt;
    InputEvent ev = events.front();
    events.pop_front();
    return ev;
}

// Reads the connection only when the queue is empty, and without blocking.
std::optional<InputEvent> WaylandHost::Poll() {
    if (auto ev = Next()) return ev;
    client_->Dispatch(0, -1);
    return Next();
}

int WaylandHost::FlushConnection() { return client_->FlushConnection(); }

std::optional<int> WaylandHost::RetryMs() { return client_->RepeatInMs(); }

std::optional<platform::Framebuffer> WaylandHost::LendScreen(int width, int height) {
    // The screen is drawn where the compositor reads it.
    if (width != client_->Width() || height != client_->Height()) return std::nullopt;
    // From here on Present skips its copy, since the pixels are already in place.
    lent_ = true;
    return platform::Framebuffer{client_->Pixels(), client_->Stride()};
}

void WaylandHost::Present(const platform::Surface& screen, std::span<const platform::Rect> changed) {
    const platform::Rect whole = screen.Bounds();
    // Nothing has been shown yet, so the caller's list of changes is replaced by the whole screen.
    if (!shown_) changed = std::span<const platform::Rect>(&whole, 1);
    if (!lent_) {
        // A screen of another size than the outputs': what fits, copied.
        const platform::Rect fit = whole.Intersect({0, 0, client_->Width(), client_->Height()});
        // Clipped to both sizes, as either may be the smaller.
        for (platform::Rect r : changed) {
            r = r.Intersect(fit);
            for (int y = r.top; y < r.bottom; ++y)
                std::copy_n(screen.Row(y) + r.left, r.Width(), client_->Pixels() + static_cast<size_t>(y) * client_->Stride() + r.left);
        }
    }
    if (!shown_) {
        shown_ = true;
        // After the copy, because Show commits the memory as it stands.
        client_->Show();
    }
    client_->Damage(changed);
}

void WaylandHost::ShowCursor(bool visible) { client_->SetCursorVisible(visible); }

}  // namespace host
