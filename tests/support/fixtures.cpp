/*
 * Sets up what tests need around a run of the program and brings the results back. ScriptedRun
 * writes its profile, script and picture into fresh directories and turns them into command-line
 * words; RunSaver hands those to app::Run in a forked child. The exit status and report return
 * through InChild, the last screen through a PNG file that both processes can reach. Bench needs
 * no child and sets up the platform in the test's own process.
 */
#include "support/fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/headless/script.h"
#include "app/media/png.h"
#include "shell/lumo5.h"
#include "support/child.h"

namespace testing_support {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumo5-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    path_ = made ? made : tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner rights come back first, as entries can't be removed from a directory without write
    // permission. The error code keeps a failure of either call from throwing out of the
    // destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << content;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

static std::vector<host::ScriptEvent> Parse(const std::string& script) {
    std::vector<host::ScriptEvent> events;
    std::string error;
    if (!host::ParseScript(script, events, error)) {
        std::fprintf(stderr, "bad test script: %s\n", error.c_str());
        std::abort();
    }
    return events;
}

// The members are built in the order they are declared: events before the host that takes them,
// the host before the system.
Bench::Bench(int w, int h, const std::string& script, const std::string& profile_dir)
    : events(Parse(script)), host(events, std::nullopt, 0, app::WritePng), system(host, w, h, profile_dir) {
    host.WarpCursor(w / 2, h / 2);
}

uint32_t PositionPixel(int x, int y) {
    // Blue carries the bits of x and y above the low eight, flipped by 0x5A: (300, 200) gives red
    // 2C, green C8 and blue 10 ^ 5A = 4A, so 2CC84A. Positions stay distinct up to 4095 each way.
    return (uint32_t(x & 0xFF) << 16) | (uint32_t(y & 0xFF) << 8) | uint32_t(((x >> 8) << 4 | (y >> 8)) ^ 0x5A);
}

platform::Surface PositionPicture(int w, int h) {
    platform::Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.Row(y)[x] = PositionPixel(x, y);
    return s;
}

SaverRun RunSaver(const std::vector<std::string>& args,
                  const std::function<void(app::RunHooks&, std::string& report)>& setup) {
    TempDir out;
    std::string shot = out.File("final.png");
    // The child leaves through exit, which destroys no locals, so its copy of the directory object
    // doesn't delete the snapshot before the parent reads it.
    ChildResult child = InChild([&](std::string& report) {
        std::vector<std::string> words{"--headless", "--snapshot", shot};
        words.insert(words.end(), args.begin(), args.end());
        app::Options o;
        std::string error;
        if (!app::ParseOptions(words, o, error)) {
            report = "options: " + error;
            return 99;
        }
        app::RunHooks hooks;
        if (setup) setup(hooks, report);
        return app::Run(o, &hooks);
    });
    SaverRun r;
    r.status = child.status;
    r.report = child.report;
    std::string error;
    if (std::filesystem::exists(shot)) app::ReadPng(shot, r.screen, error);
    return r;
}

ScriptedRun& ScriptedRun::Options(std::vector<std::string> words) {
    options_.insert(options_.end(), words.begin(), words.end());
    return *this;
}

ScriptedRun::Result ScriptedRun::Run(const std::string& mode) const {
    TempDir profile, files;
    if (!ini_.empty()) profile.Write("control.ini", ini_);
    std::vector<std::string> args{"--profile-dir", profile.Path().string()};
    if (!script_.empty()) {
        files.Write("input.txt", script_);
        args.insert(args.end(), {"--input", files.File("input.txt")});
    }
    if (desktop_.Width() > 0) {
        std::string error;
        if (!app::WritePng(files.File("desktop.png"), desktop_, error)) std::abort();
        args.insert(args.end(), {"--desktop", files.File("desktop.png")});
    }
    args.insert(args.end(), options_.begin(), options_.end());
    args.push_back(mode);
    // Probe and setup run in the child on a copy of the test's memory: what they change in
    // captured variables is lost to the test, and their findings must go into the report.
    SaverRun run = RunSaver(args, [this](app::RunHooks& hooks, std::string& report) {
        if (probe_) hooks.after_end = [this, &report](platform::System& s, int) { report += probe_(s); };
        if (setup_) setup_(hooks, report);  // may take the end over from the probe
    });
    Result r{run.status, run.report, std::move(run.screen), "(none)"};
    if (std::filesystem::exists(profile.Path() / "control.ini")) r.ini = profile.Read("control.ini");
    return r;
}

BinaryResult Lumo5(const std::string& args) {
    TempDir d;
    std::string cmd = std::string(LUMO5_BINARY) + " " + args + " 2>" + d.File("err") + " >/dev/null </dev/null";
    int ws = std::system(cmd.c_str());
    return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, d.Read("err")};
}

std::string Hex(uint32_t px) {
    char b[16];
    std::snprintf(b, sizeof b, "%06X", px);
    return b;
}

bool StorableByte(int b) {
    return b > 0x20 && b != '=' && b != '[' && b != ']' && !(b >= 0x7F && b <= 0x90) && !(b >= 0x93 && b <= 0x9F);
}

std::string Scrambled(const std::string& typed) {
    char buf[64] = {};
    // Takes at most 63 characters, so a zero byte still ends the string; a longer password is cut.
    typed.copy(buf, sizeof buf - 1);
    ScramblePassword(buf);
    return buf;
}

}  // namespace testing_support
