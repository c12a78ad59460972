// KERNEL: the profile calls, procedure instances, module look-ups and lstrlen.
#include <cstring>
#include <string>

#include "platform/system.h"
#include "contract/cp1252.h"

using platform::System;

namespace {

// The stand-in pen extension's registration entry: records its calls.
void StandInRegisterPenApp(UINT flags, BOOL reg) { System::Current().probes.pen_calls.push_back({flags, reg}); }

// A profile integer: optional blanks, an optional minus sign and digits,
// the digits taken up to the first other character, kept to 16 bits.
bool ParseInt(const std::string& v, int& out) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    bool neg = false;
    if (i < v.size() && v[i] == '-') {
        neg = true;
        ++i;
    }
    if (i >= v.size() || v[i] < '0' || v[i] > '9') return false;
    uint32_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = (n * 10 + static_cast<uint32_t>(v[i] - '0')) & 0xFFFF;
    out = static_cast<int>(neg ? (0x10000 - n) & 0xFFFF : n);
    return true;
}

}  // namespace

UINT WINAPI GetPrivateProfileInt(LPCSTR section, LPCSTR key, int def, LPCSTR file) {
    System& s = System::Current();
    if (!section || !key || !file) return static_cast<UINT>(def);
    auto v = s.kernel.profile.Read(file, section, key);
    if (!v) return static_cast<UINT>(def);
    int n = 0;
    return static_cast<UINT>(ParseInt(*v, n) ? n : 0);
}

int WINAPI GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size, LPCSTR file) {
    System& s = System::Current();
    if (!buf || size <= 0) return 0;
    std::optional<std::string> v;
    if (section && key && file) v = s.kernel.profile.Read(file, section, key);
    std::string text = v ? *v : std::string(def ? def : "");
    size_t len = std::min({std::strlen(text.c_str()), text.size(), static_cast<size_t>(size - 1)});
    std::memcpy(buf, text.data(), len);
    buf[len] = '\0';
    return static_cast<int>(len);
}

BOOL WINAPI WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    System& s = System::Current();
    // Deleting keys or sections (a null key or value) is not offered here.
    if (!section || !key || !value || !file) return FALSE;
    // A line feed, or a CR at the end, could not be read back as written.
    auto one_line = [](LPCSTR t) {
        size_t n = std::strlen(t);
        return !std::strchr(t, '\n') && !(n && t[n - 1] == '\r');
    };
    if (!one_line(section) || !one_line(key) || !one_line(value)) return FALSE;
    std::string why;
    if (s.kernel.profile.Write(file, section, key, value, s.probes.faults.profile, why)) return TRUE;
    // The caller learns only FALSE; whoever runs the program learns why, once.
    s.Warn("cannot write " + s.kernel.profile.PathFor(file).string() + ": " + why);
    return FALSE;
}

FARPROC WINAPI MakeProcInstance(FARPROC proc, HINSTANCE) {
    System& s = System::Current();
    if (!proc || s.probes.faults.make_proc_instance) return nullptr;
    // One data segment per instance and no thunks needed: the instance is
    // the procedure itself, counted so that every release can be checked.
    s.kernel.proc_instances[proc]++;
    return proc;
}

void WINAPI FreeProcInstance(FARPROC proc) {
    System& s = System::Current();
    auto it = s.kernel.proc_instances.find(proc);
    if (it == s.kernel.proc_instances.end()) return;
    if (--it->second == 0) s.kernel.proc_instances.erase(it);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    System& s = System::Current();
    if (!name) return nullptr;
    if (module && module == s.PenModule()) {
        if (platform::EqualNoCase(name, "RegisterPenApp")) return reinterpret_cast<FARPROC>(&StandInRegisterPenApp);
        return nullptr;
    }
    // Module 0 means the caller's own module: its export table.
    for (const auto& m : s.kernel.modules) {
        if (module && m.instance != module) continue;
        for (int i = 0; i < m.def->exportCount; ++i)
            if (platform::EqualNoCase(m.def->exports[i].name, name)) return m.def->exports[i].proc;
        if (!module) break;
    }
    return nullptr;
}

int WINAPI lstrlen(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LONG crt_time(LONG* t) {
    LONG now = static_cast<LONG>(System::Current().GetHost().CalendarSeconds());
    if (t) *t = now;
    return now;
}
