// The floor for start-up and memory: a bare SDL2 program that opens the
// same kind of window (over the whole display, window surface, no OpenGL),
// shows one frame and waits for a signal.
#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
    // As large as the display, without a window manager's help.
    SDL_Rect b{0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &b);
    SDL_Window* w = SDL_CreateWindow("bare", b.x, b.y, b.w, b.h, SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
    if (!s) return 2;
    std::memset(s->pixels, 0, static_cast<size_t>(s->pitch) * s->h);
    SDL_UpdateWindowSurface(w);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        timespec t{0, 50 * 1000 * 1000};
        siginfo_t info;
        if (sigtimedwait(&set, &info, &t) == SIGTERM) break;
    }
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
