// A typed password leaves no piece of itself in freed memory: every block
// the program frees while a password dialog runs is searched before it goes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shell/lumo5.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

constexpr char kSecret[] = "Qx7Vb3Mz9Kp2Wr5Ty8";
constexpr size_t kPiece = 7;  // this many characters in a row give a password away

std::atomic<bool> g_scanning{false};
std::atomic<int> g_found{0};

void Scan(const void* p, size_t n) {
    if (!p || !g_scanning.load(std::memory_order_relaxed)) return;
    const char* bytes = static_cast<const char*>(p);
    for (size_t start = 0; start + kPiece <= sizeof kSecret - 1; ++start)
        if (memmem(bytes, n, kSecret + start, kPiece)) {
            g_found.fetch_add(1, std::memory_order_relaxed);
            return;
        }
}

}  // namespace

// Every heap block the C++ code frees passes through these. Each form is
// replaced, so that no block is made by one allocator and freed by another
// (a sanitizer's runtime brings its own of those left out).
namespace {
void* Allocate(size_t n) noexcept { return std::malloc(n ? n : 1); }
void Release(void* p) noexcept {
    if (p) Scan(p, malloc_usable_size(p));
    std::free(p);
}
}  // namespace
void* operator new(size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// The script types the text a character a line, so that the script itself
// holds no piece of it to free.
std::string Typed(int at_ms, const std::string& text) {
    std::string lines;
    for (char c : text) lines += std::to_string(at_ms++) + " type " + c + "\n";
    return lines;
}

int FoundDuring(const std::string& ini, const std::string& script, const char* mode) {
    auto run = ScriptedRun()
                   .Ini(ini)
                   .Script(script)
                   .Options({"--limit-ms", "5000"})
                   .Hooks([](app::RunHooks& hooks, std::string& report) {
                       hooks.before_start = [](platform::System&) { g_scanning = true; };
                       hooks.after_end = [&report](platform::System&, int) {
                           g_scanning = false;
                           report = "found=" + std::to_string(g_found.load());
                       };
                   })
                   .Run(mode);
    EXPECT_EQ(run.report.rfind("found=", 0), 0u) << run.report;
    return std::atoi(run.report.c_str() + 6);
}

TEST(SecretMemory, PromptOnWake) {
    std::string ini = "[Screen Saver.Telvora]\nintroType=-3\n[Screen Saver.Telvora Lum5]\nPWProtected=1\n"
                      "[ScreenSaver]\nPassword=" + Scrambled(kSecret) + "\n";
    // A wrong try (the secret with one more letter, then edited back), then the right one.
    EXPECT_EQ(FoundDuring(ini,
                          "100 key A\n" + Typed(200, std::string(kSecret) + "X") + "300 key ENTER\n400 key ENTER\n" +
                              "500 key A\n" + Typed(600, std::string(kSecret) + "X") +
                              "700 key BACKSPACE\n800 key HOME\n900 key END\n1000 key ENTER\n",
                          "/s"),
              0);
}

TEST(SecretMemory, ChangePasswordDialog) {
    std::string ini = "[Screen Saver.Telvora Lum5]\nPWProtected=1\n";
    EXPECT_EQ(FoundDuring(ini,
                          "100 key ALT+S\n" + Typed(200, kSecret) + "300 key TAB\n" + Typed(400, kSecret) +
                              "500 key ENTER\n600 key ESCAPE\n",
                          "/c"),
              0);
}

}  // namespace
