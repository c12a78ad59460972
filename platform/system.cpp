/*
 * Holds the state of one running platform and the services that reach across its parts: handles,
 * stock objects, fonts, far pointers, and the loading and running of modules. Constructing a
 * System makes it the current one, and the free function at the end finds it that way. GDI stock
 * objects, modules and the pen module draw their handles from one shared counter, so no two live
 * ones are equal.
 */
#include "platform/system.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/kernel/instance_lock.h"

namespace platform {

namespace {
// The newest System. Each keeps the one it displaced in outer_ and puts it back when destroyed, so
// nested Systems must end in reverse order of their making.
System* g_current = nullptr;
constexpr size_t kSelectors = 256;
}  // namespace

System::System(Host& host, int screen_width, int screen_height, std::filesystem::path profile_dir)
    : System(host, Surface(screen_width, screen_height), std::move(profile_dir)) {}

System::System(Host& host, Surface screen, std::filesystem::path profile_dir)
    : kernel{{}, {}, ProfileStore(std::move(profile_dir))}, host_(host), screen_(std::move(screen)), selectors_(kSelectors) {
    const int screen_width = screen_.Width(), screen_height = screen_.Height();
    if (auto lent = host.LendScreen(screen_width, screen_height)) screen_.UseMemory(lent->pixels, lent->stride);
    // The host now holds the address of a member, which is why the destructor calls this again
    // with null.
    host.ScreenMade(&screen_);
    outer_ = g_current;
    g_current = this;
    queue.cursor = {static_cast<int16_t>(screen_width / 2), static_cast<int16_t>(screen_height / 2)};
    // A position from the host is clamped to the screen: on a width of 640, an x of 700 becomes
    // 639 and -5 becomes 0. Without one the cursor stays at the centre.
    if (auto at = host.CursorAtStart())
        queue.cursor = {static_cast<int16_t>(std::clamp(at->first, 0, screen_width - 1)),
                  static_cast<int16_t>(std::clamp(at->second, 0, screen_height - 1))};

    // The table keeps the address of the entry in gdi.objects, so that container must not move its
    // elements when later objects are added.
    auto stock = [&](int index, GdiObject::Kind kind, int style, COLORREF color) {
        HGDIOBJ h = NewHandle();
        GdiObject& o = gdi.objects[h];
        o = GdiObject{kind, style, color, true, 0};
        gdi.stock_objects[index] = {h, &o};
    };
    stock(WHITE_BRUSH, GdiObject::Kind::Brush, BS_SOLID, RGB(255, 255, 255));
    stock(LTGRAY_BRUSH, GdiObject::Kind::Brush, BS_SOLID, RGB(192, 192, 192));
    stock(GRAY_BRUSH, GdiObject::Kind::Brush, BS_SOLID, RGB(128, 128, 128));
    stock(DKGRAY_BRUSH, GdiObject::Kind::Brush, BS_SOLID, RGB(64, 64, 64));
    stock(BLACK_BRUSH, GdiObject::Kind::Brush, BS_SOLID, RGB(0, 0, 0));
    stock(NULL_BRUSH, GdiObject::Kind::Brush, BS_HOLLOW, 0);
    stock(WHITE_PEN, GdiObject::Kind::Pen, PS_SOLID, RGB(255, 255, 255));
    stock(BLACK_PEN, GdiObject::Kind::Pen, PS_SOLID, RGB(0, 0, 0));
    stock(NULL_PEN, GdiObject::Kind::Pen, PS_NULL, 0);
    stock(SYSTEM_FONT, GdiObject::Kind::Font, 0, 0);  // its face opens when first used: SystemFont()
    RegisterPredefinedClasses();
}

const Font* System::SystemFont() {
    auto key = std::make_tuple(std::string(), 0, true);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, Font::System()).first;
    return it->second.get();
}

// Every template face is drawn with the one face that stands for "Arial":
// the platform substituted a face it lacked, and the templates name no other.
const Font* System::TemplateFont(const std::string& face, int points) {
    // The face is part of the key although only the size reaches Font::Template, so two face names
    // at 8 points make two entries that look alike.
    auto key = std::make_tuple(face, points, true);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, Font::Template(points)).first;
    return it->second.get();
}

const Font* System::FontOf(const WindowRec& w) { return w.font ? w.font : SystemFont(); }

System::~System() {
    host_.ScreenMade(nullptr);
    g_current = outer_;
}

System& System::Current() {
    assert(g_current && "no platform system is running");
    return *g_current;
}

// Fresh numbers up to 0xFFEF are used up before any freed handle comes back.
WORD System::NewHandle() {
    if (next_handle_ < 0xFFF0) return next_handle_++;
    assert(!free_handles_.empty() && "out of handles");
    WORD h = free_handles_.front();
    free_handles_.pop_front();
    return h;
}

// Freed handles are reused oldest first, so a stale handle stays invalid for long.
void System::FreeHandle(WORD h) { free_handles_.push_back(h); }

// Packs a pointer into 32 bits as a table slot plus one in the high word and offset 0 in the low
// word: slot 4 gives 0x00050000. Adding one keeps slot 0 distinct from null. The slots are reused
// in a ring, so a value must be resolved before 256 further calls overwrite its slot.
LPARAM System::FarPointerParam(void* p) {
    if (!p) return 0;
    size_t sel = next_selector_++ % kSelectors;
    selectors_[sel] = p;
    return static_cast<LPARAM>((sel + 1) << 16);
}

void* System::ResolveFarPointer(LPARAM l) const {
    // The unsigned cast keeps the sign bit of a negative value from spreading. The low word is a
    // byte offset, so 0x00050010 resolves to 16 bytes past the pointer in slot 4.
    size_t sel = static_cast<uint32_t>(l) >> 16;
    if (sel == 0 || sel > kSelectors) return nullptr;
    return static_cast<char*>(selectors_[sel - 1]) + (l & 0xFFFF);
}

HINSTANCE System::LoadModule(const MODULEDEFINITION& def, bool check_previous) {
    // The lock is made once, by the first load that asks for the check, and later loads share its
    // answer. The handle for a previous instance has no module record behind it; it only has to be
    // nonzero for the entry function.
    if (check_previous && !instance_lock_) {
        instance_lock_ = std::make_unique<InstanceLock>(def.name, kernel.profile.Dir());
        if (!instance_lock_->First()) previous_instance_ = NewHandle();
    }
    HINSTANCE h = NewHandle();
    // Only the address of the definition is kept, so it must outlive this System.
    kernel.modules.push_back({h, &def});
    return h;
}

void System::TakeInstanceChecks() {
    if (instance_lock_) instance_lock_->TakeChecks();
}

int System::RunModule(HINSTANCE instance, const std::string& command_line, int show) {
    const ModuleRec* m = nullptr;
    for (const ModuleRec& r : kernel.modules)
        if (r.instance == instance) m = &r;
    // An unknown instance or a missing entry returns 0, which looks the same as a module that
    // ended with status 0.
    if (!m || !m->def->entry) return 0;
    // The command line lives in the module's data, as the platform handed it over.
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    int status = m->def->entry(instance, previous_instance_, line.data(), show);
    Present();  // what the module drew last
    return status;
}

void System::EndSession() {
    // Owned windows (dialogs) go before their owners, front to back.
    while (!wm.zorder.empty()) {
        // The fallback when every window owns another. Otherwise the first that owns none is
        // taken: with A in front owning B, B goes first, then A. The order is read afresh after
        // each DestroyWindow, and the loop ends only once that call has emptied it.
        HWND victim = wm.zorder.front();
        for (HWND h : wm.zorder) {
            bool owns_another = false;
            for (HWND o : wm.zorder)
                if (Window(o) && Window(o)->owner == h) owns_another = true;
            if (!owns_another) {
                victim = h;
                break;
            }
        }
        DestroyWindow(victim);
    }
}

void System::Warn(const std::string& message) {
    // The message is recorded even while no handler is set, so one that came too early is not
    // repeated to a handler set later.
    if (warned_.insert(message).second && on_warning) on_warning(message);
}

HMODULE System::PenModule() {
    if (!probes.faults.pen_extension_present) return 0;
    // The handle is made on the first request and stays the same from then on.
    if (!pen_module_) pen_module_ = NewHandle();
    return pen_module_;
}

std::string System::ClassNameOf(HWND hwnd) const {
    const WindowRec* w = Window(hwnd);
    return w ? wm.classes[w->cls].name : std::string();
}

WindowRec* System::Window(HWND hwnd) {
    // Uses find, not indexing, so that asking about an unknown handle returns null and adds no
    // window.
    auto it = wm.windows.find(hwnd);
    return it == wm.windows.end() ? nullptr : &it->second;
}

const WindowRec* System::Window(HWND hwnd) const {
    auto it = wm.windows.find(hwnd);
    return it == wm.windows.end() ? nullptr : &it->second;
}

}  // namespace platform

LPVOID FarPointer(LPARAM l) { return platform::System::Current().ResolveFarPointer(l); }
