// The platform's state: one desktop system with its screen, windows,
// message queue, timers, hooks, drawing objects and loaded modules. The API
// functions of user/, gdi/ and kernel/ act on the current system; a host is
// handed in at construction and is the system's only way out.
//
// | area                                   | state   | carried out in                                     |
// | -------------------------------------- | ------- | -------------------------------------------------- |
// | classes, windows, z-order, activation, | wm      | user/window.cpp (with DefWindowProc), user/move.cpp |
// | focus, frames and captions             |         | user/frame.cpp                                     |
// | window text, enabling, MoveWindow      | wm      | user/dialog.cpp                                    |
// | dialogs, their keyboard, controls      | wm      | user/dialog.cpp, user/controls.cpp,                |
// |                                        |         | user/mnemonic.cpp                                  |
// | the system menu, message boxes, help   | wm      | user/menu.cpp, user/message_box.cpp                |
// | queue, input, timers, hooks, cursor,   | queue   | user/message.cpp (CallMsgFilter: user/dialog.cpp)  |
// | keys held down                         |         |                                                    |
// | update regions, paint, window DCs      | wm, gdi | user/paint.cpp                                     |
// | pens, brushes, drawing calls           | gdi     | gdi/gdi.cpp                                        |
// | pixels on the screen, all of them      |         | gdi/canvas.cpp                                     |
// | fonts and their files                  | fonts_  | gdi/font.cpp, gdi/font_files.cpp, system.cpp       |
// | icons                                  | gdi     | user/resources.cpp, user/stock_icons.cpp           |
// | strings of modules, text functions     | kernel  | user/resources.cpp, user/text_api.cpp              |
// | modules, profiles, procedure instances | kernel  | kernel/*.cpp, system.cpp                           |
// | test probes                            | probes  | wherever a call can fail on purpose                |
// | the look (metrics, colours)            |         | user/look.h                                        |
#pragma once

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "contract/host.h"
#include "contract/surface.h"
#include "platform/gdi/canvas.h"
#include "platform/kernel/profile_store.h"
#include "win16.h"

namespace platform {

class Font;

// Calls that tests can make fail on purpose, and parts of the platform that
// tests can make present although this system lacks them.
struct Faults {
    bool register_class = false;
    bool create_window = false;
    bool set_timer = false;
    bool make_proc_instance = false;
    bool register_window_message = false;
    bool pen_extension_present = false;  // the other way: a stand-in pen extension
    bool help_viewer_present = false;    // the other way: help requests are taken
    ProfileFaults profile;
};

struct PenCall {
    UINT flags;
    BOOL reg;
};

struct WindowClassRec {
    std::string name;
    WNDCLASS wc{};
};

// What a predefined control or a dialog keeps beside its window.
struct ControlState {
    int check = 0;          // buttons: 0 clear, 1 ticked, 2 grey
    bool pushed = false;    // push button held down
    bool defaulted = false; // push button showing the default border
    int caret = 0, sel_start = 0, sel_end = 0;  // edit: positions in the text
    int limit = 30000;      // edit: most characters
    HICON icon = 0;         // static icon
};

struct DialogState {
    DLGPROC proc = nullptr;
    bool ended = false;
    int result = 0;
    int def_id = IDOK;
    HWND saved_focus = 0;  // the control that had the focus when the dialog lost activation
    bool is_dialog = false;
};

struct WindowRec {
    HWND handle = 0;
    size_t cls = 0;
    std::string title;
    DWORD style = 0, exstyle = 0;
    Rect rect;  // whole window; screen coordinates for top-level windows, parent's client for children
    HWND parent = 0, owner = 0;
    HINSTANCE instance = 0;
    WORD id = 0;
    WNDPROC proc = nullptr;
    Region update;  // client coordinates
    bool erase = false;
    std::vector<HWND> children;  // front first
    ControlState ctl;
    DialogState dlg;
    HMENU sysmenu = 0;       // the window's own copy of its system menu, if it made one
    const Font* font = nullptr;  // what the dialog manager gave it (WM_SETFONT); none: the system font
    bool sysmenu_open = false;   // its system-menu box shows inverted
    bool nc_dirty = false;   // frame and caption need painting
    bool nc_active = false;  // drawn with the active caption
};

struct TimerRec {
    HWND hwnd = 0;
    UINT id = 0;
    uint32_t interval = 1;
    uint32_t due = 0;
    TIMERPROC proc = nullptr;
};

struct GdiObject {
    enum class Kind { Pen, Brush, Font } kind = Kind::Pen;
    int style = 0;
    COLORREF color = 0;
    bool stock = false;
    int selected = 0;  // device contexts that have it selected
    const Font* font = nullptr;  // Kind::Font; the stock one is SystemFont()
};

struct DeviceContext {  // a new one's fields are each set by NewDc (user/paint.cpp)
    HWND hwnd = 0;
    int origin_x = 0, origin_y = 0;  // screen position of the client origin
    Region clip;                     // screen coordinates
    // A selected object: its handle, for SelectObject to give back, and the
    // object itself, which is not deleted while selected, so that drawing
    // looks up no handle.
    struct Selected {
        HGDIOBJ handle = 0;
        GdiObject* object = nullptr;
    };
    Selected pen, brush, font;  // each kind in a slot of its own
};

struct MenuItem {
    UINT id = 0;
    std::string text;  // "&" mnemonic; a tab parts the item from its key
    UINT flags = 0;    // MF_GRAYED, MF_DISABLED, MF_SEPARATOR
};

struct ModuleRec {
    HINSTANCE instance = 0;
    const MODULEDEFINITION* def = nullptr;
};

class InstanceLock;
struct OpenMenu;

// Windows, their classes, the z-order, activation and focus, menus.
struct WindowState {
    std::vector<WindowClassRec> classes;
    std::map<HWND, WindowRec> windows;
    std::vector<HWND> zorder;  // top-level windows, front first
    HWND active = 0, focus = 0, capture = 0;
    bool app_active = false;
    std::map<HMENU, std::vector<MenuItem>> menus;
    OpenMenu* open_menu = nullptr;  // the menu whose loop runs; one at a time
};

// The message queue and what input leaves behind: timers, hooks, the cursor,
// the keys held down and the last click (for double clicks).
struct QueueState {
    std::deque<MSG> posted;
    std::deque<InputEvent> input;
    bool quit_posted = false;
    int quit_code = 0;
    std::vector<TimerRec> timers;
    std::vector<FARPROC> msgfilter_hooks;  // newest first
    std::map<std::string, UINT> registered_messages;
    POINT cursor{};
    int cursor_count = 0;
    HCURSOR cursor_shape = 0;
    std::optional<bool> cursor_told;  // whether the host was last told that the cursor shows
    BYTE key_down[256]{};
    bool alt_alone = false;  // a menu key (Alt, F10) went down, and no other key or button since
    // The last key pressed and what it typed, as the host's layout said:
    // what TranslateMessage makes of its WM_KEYDOWN.
    struct Typed {
        uint16_t vk = 0;
        uint8_t ch = 0;
    } typed;
    struct LastClick {
        HWND hwnd = 0;
        UINT button = 0;
        uint32_t time = 0;
        POINT pt{};
    } last_click;
};

// The nodes of the last few entries that left a map, kept for the next
// ones: a sweep tick makes and deletes three pens and a context, an intro
// step a pen, a brush and a context, which then cost the allocator nothing.
template <class Map, size_t N>
struct SpareNodes {
    std::array<typename Map::node_type, N> nodes;
    size_t count = 0;

    void Keep(typename Map::node_type node) {
        if (count < N) nodes[count++] = std::move(node);
    }
    // A kept node, or an empty one.
    typename Map::node_type Take() { return count ? std::move(nodes[--count]) : typename Map::node_type(); }
};

// Drawing objects and device contexts.
struct GdiState {
    std::map<HGDIOBJ, GdiObject> objects;
    // Each stock object's handle and the object itself (never deleted), so
    // that a fresh context selects them without looking them up.
    DeviceContext::Selected stock_objects[SYSTEM_FONT + 1]{};
    std::map<HDC, DeviceContext> dcs;
    std::map<HICON, std::pair<HINSTANCE, UINT>> icons;
    SpareNodes<std::map<HGDIOBJ, GdiObject>, 4> spare_objects;
    SpareNodes<std::map<HDC, DeviceContext>, 1> spare_dcs;
};

// Puts `value` under `key` into `map`, in a node kept in `spare` when there
// is one.
template <class Map, size_t N>
void PlaceInSpare(Map& map, SpareNodes<Map, N>& spare, typename Map::key_type key, typename Map::mapped_type value) {
    typename Map::node_type node = spare.Take();
    if (!node) {
        map.insert_or_assign(key, std::move(value));
        return;
    }
    node.key() = key;
    node.mapped() = std::move(value);
    auto placed = map.insert(std::move(node));
    if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
}

// Loaded modules, their procedure instances, the profile files.
struct KernelState {
    std::vector<ModuleRec> modules;
    std::map<FARPROC, int> proc_instances;
    ProfileStore profile;
};

// What tests set and read: injected faults and records of calls that leave
// this system (the pen extension, the help viewer).
struct Probes {
    Faults faults;
    std::vector<PenCall> pen_calls;
    std::vector<UINT> help_calls;
};

class System {
public:
    System(Host& host, int screen_width, int screen_height, std::filesystem::path profile_dir);
    // A screen that starts with this picture (taken over, not copied).
    System(Host& host, Surface screen, std::filesystem::path profile_dir);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    static System& Current();

    // -- What the program around the platform uses.
    Host& GetHost() { return host_; }
    Surface& Screen() { return screen_; }
    // Loads a module image; the previous-instance handle is non-zero when
    // another process runs the same module on the same profile directory.
    // `check_previous` false: every copy is the first (a hack that runs once
    // a monitor, beside its siblings).
    HINSTANCE LoadModule(const MODULEDEFINITION& def, bool check_previous = true);
    int RunModule(HINSTANCE instance, const std::string& command_line, int show);
    // Ends the session as a shutting-down system does: every window goes.
    void EndSession();
    // Tells the host what changed on the screen since it was last told.
    void Present();
    // The desktop's own picture, shown where windows go away.
    void SetDesktop(Surface picture) { desktop_ = std::move(picture); }
    // Called after every message that DispatchMessage delivered.
    std::function<void(const MSG&)> on_dispatched;
    std::string ClassNameOf(HWND hwnd) const;
    void TakeInput(const InputEvent& ev);
    // Where the platform tells the person running the program what failed
    // outside the module's view (a profile file that could not be written);
    // each message at most once. Unset: messages go nowhere.
    std::function<void(const std::string&)> on_warning;
    void Warn(const std::string& message);

    // -- State, by area (see the table above).
    WindowState wm;
    QueueState queue;
    GdiState gdi;
    KernelState kernel;
    Probes probes;

    // -- Services the platform's parts share.
    // The pen extension's module handle: 0, since this system has none,
    // unless a test asks for the stand-in.
    HMODULE PenModule();
    WORD NewHandle();
    void FreeHandle(WORD h);
    // Far pointers passed in a 32-bit LPARAM (segment selector in the high word).
    LPARAM FarPointerParam(void* p);
    void* ResolveFarPointer(LPARAM l) const;

    // Windows (user/window.cpp).
    WindowRec* Window(HWND hwnd);
    const WindowRec* Window(HWND hwnd) const;
    LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    Rect WindowScreenRect(const WindowRec& w) const;
    Rect ClientScreenRect(const WindowRec& w) const;
    Region VisibleClient(HWND hwnd) const;  // screen coordinates
    void VisibleClient(HWND hwnd, Region& into) const;  // the same in a region's memory
    HWND TopLevelOf(HWND hwnd) const;
    bool IsEnabledForInput(HWND hwnd) const;
    HWND WindowFromPoint(int x, int y) const;
    void Invalidate(HWND hwnd, const Region& client_area, bool erase);
    void InvalidateTree(HWND hwnd);  // the whole window and its children
    Region VisibleWindow(HWND hwnd) const;  // a top-level window's part no higher one covers
    Region UncoveredBy(HWND top, Region r) const;  // r less what windows above `top` cover
    void ExposeBelow(HWND hwnd, const Region& screen_area);
    void Activate(HWND hwnd);
    // The top-level windows that may take the activation, front first:
    // visible, enabled, other than `except`.
    std::vector<HWND> ActivationCandidates(HWND except = 0) const;
    void DestroyWindowTree(HWND hwnd);
    // Moves a window with the arrow keys, or after the mouse, until Enter
    // or the button's release; Esc puts it back (user/move.cpp).
    void TrackMove(HWND hwnd, bool by_mouse);

    // Frames and the system menu (user/frame.cpp, user/menu.cpp).
    void PaintFrame(HWND hwnd);
    Rect SysMenuBox(const WindowRec& w) const;  // screen coordinates; empty without one
    std::vector<MenuItem> SystemMenuItems(HWND hwnd);  // the copy, or the default
    void TrackSystemMenu(HWND hwnd);
    // Menu mode, entered by Alt alone: the system-menu box highlighted until
    // Enter or Down opens the menu, or Esc, Alt or a click leaves.
    void SystemMenuMode(HWND hwnd);

    // The queue (user/message.cpp).
    bool FetchMessage(MSG& msg, HWND filter, UINT min, UINT max, bool remove);
    void WaitForMore();
    std::optional<uint32_t> NextTimerDue() const;

    // The one way pixels reach the screen (gdi/canvas.cpp).
    Canvas Draw() { return Canvas(screen_); }
    // What no window covers shows the desktop's picture again.
    void PaintDesktop(const Region& area);
    // The system font (captions, menus, message boxes, controls that were
    // given no font): a bold face whose cell is 16 pixels, the stock
    // SYSTEM_FONT. A template's font: created bold, as that platform
    // version did for dialogs without the 3D look. Each is opened once.
    const Font* SystemFont();
    const Font* TemplateFont(const std::string& face, int points);
    // The font a window draws its text with.
    const Font* FontOf(const WindowRec& w);

    void RegisterPredefinedClasses();

private:
    Host& host_;
    Surface screen_;
    Surface desktop_;
    WORD next_handle_ = 0x0100;
    std::deque<WORD> free_handles_;
    std::vector<void*> selectors_;
    size_t next_selector_ = 0;
    std::unique_ptr<InstanceLock> instance_lock_;
    // Another copy's checks of the lock, taken off its queue at each wait.
    void TakeInstanceChecks();
    HINSTANCE previous_instance_ = 0;
    HMODULE pen_module_ = 0;
    System* outer_ = nullptr;
    std::set<std::string> warned_;
    std::map<std::tuple<std::string, int, bool>, std::unique_ptr<Font>> fonts_;  // nullptr: not found
};

// Colour conversions between COLORREF (0x00BBGGRR) and screen pixels (0x00RRGGBB).
inline uint32_t PixelFromColor(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace platform
