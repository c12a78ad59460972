// The saver on a Wayland compositor of its own: every output covered on the
// overlay layer, the platform's screen shown from shared memory, the keys
// through libxkbcommon, the real clock. Wayland itself stays behind client.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/host.h"
#include "host/common/live_host.h"

namespace host {

namespace wayland {
class Client;
}

class WaylandHost : public LiveHost {
public:
    // Connects; nothing when there is no compositor, or it lacks what the
    // saver needs (with the reason).
    static std::unique_ptr<WaylandHost> OpenSaver(int64_t clock_start, std::string& error);
    // The settings: an ordinary window that shows a desktop of `width` x `height`.
    static std::unique_ptr<WaylandHost> OpenWindowed(int64_t clock_start, int width, int height, std::string& error);
    ~WaylandHost() override;

    int Width() const;
    int Height() const;
    // What the outputs show now, before anything of ours does, drawn in the
    // memory the screen is then lent (none: the compositor shows no other
    // client's pixels).
    std::optional<platform::Surface> CaptureDesktop();
    // Keys go to the saver alone while it runs.
    void SetExclusive(bool exclusive);

    std::optional<platform::InputEvent> Poll() override;
    std::optional<platform::Framebuffer> LendScreen(int width, int height) override;
    void Present(const platform::Surface& screen, std::span<const platform::Rect> changed) override;
    void WarpCursor(int, int) override {}  // Wayland leaves the pointer to the user
    void ShowCursor(bool visible) override;

protected:
    int FlushConnection() override;
    std::optional<int> RetryMs() override;  // a held key's next repeat

private:
    explicit WaylandHost(int64_t clock_start);
    std::optional<platform::InputEvent> Next();

    std::unique_ptr<wayland::Client> client_;
    bool shown_ = false;
    bool ended_ = false;
    bool lent_ = false;
};

}  // namespace host
