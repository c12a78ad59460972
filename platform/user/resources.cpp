// String and icon resources of loaded modules, and the stock icons.
#include <cstring>

#include "platform/system.h"

using platform::System;

namespace {

const MODULEDEFINITION* ModuleOf(System& s, HINSTANCE h) {
    for (const auto& m : s.kernel.modules)
        if (m.instance == h) return m.def;
    return nullptr;
}

// Resource names are integers packed into the pointer: below 0x10000 the value itself is the id. A
// real string pointer gives 0, which LoadIcon refuses.
UINT ResourceId(LPCSTR name) {
    auto v = reinterpret_cast<uintptr_t>(name);
    return v < 0x10000 ? static_cast<UINT>(v) : 0;
}

}  // namespace

HICON WINAPI LoadIcon(HINSTANCE hinst, LPCSTR name) {
    System& s = System::Current();
    UINT id = ResourceId(name);
    if (!id) return 0;
    if (hinst) {
        const MODULEDEFINITION* m = ModuleOf(s, hinst);
        if (!m) return 0;
        bool found = false;
        for (int i = 0; i < m->iconCount; ++i)
            if (m->icons[i].id == id) found = true;
        if (!found) return 0;
    } else if (id < 32512 || id > 32516) {
        return 0;
    }
    // The same module and id give back the handle made the first time, so repeated loads do not
    // use up handles.
    for (const auto& [h, key] : s.gdi.icons)
        if (key.first == hinst && key.second == id) return h;
    HICON h = s.NewHandle();
    s.gdi.icons[h] = {hinst, id};
    return h;
}

int WINAPI LoadString(HINSTANCE hinst, UINT id, LPSTR buf, int size) {
    System& s = System::Current();
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    const MODULEDEFINITION* m = ModuleOf(s, hinst);
    if (!m) return 0;
    for (int i = 0; i < m->stringCount; ++i) {
        if (m->strings[i].id != id) continue;
        // One byte is kept for the terminator: "Hello" with a size of 4 is stored as "Hel" and 3
        // is returned. The buffer was emptied beforehand, so a missing string leaves "" behind.
        size_t n = std::min(std::strlen(m->strings[i].text), static_cast<size_t>(size - 1));
        std::memcpy(buf, m->strings[i].text, n);
        buf[n] = '\0';
        return static_cast<int>(n);
    }
    return 0;
}
