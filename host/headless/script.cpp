/*
 * Turns script text into timed events, and each event into the input a program would receive.
 * ParseScript walks the lines and ParseLine reads the time and the event's name, then lets the
 * matching row of kEvents parse the remaining words into the ScriptEvent. Each parser returns
 * false with the reason in `why`, to which ParseScript adds the line number. Expand runs later, at
 * delivery, because a click depends on where the cursor is by then.
 */
#include "host/headless/script.h"

#include <cctype>
#include <charconv>
#include <sstream>

#include "contract/cp1252.h"
#include "contract/keyboard.h"

namespace host {

namespace {

using platform::InputEvent;

// The whole string must be a decimal number within lo..hi: "12x", "+5" and an empty string fail.
// `out` may be overwritten even when the result is false, so callers use it only on success.
bool ParseNumber(const std::string& s, long long lo, long long hi, long long& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Names match in either case, since both the table and the comparison use capitals. A letter or
// digit is its own key code, so "a" gives 'A'.
bool KeyByName(const std::string& name, uint16_t& vk) {
    static const struct {
        const char* name;
        uint16_t vk;
    } kNames[] = {
        {"ENTER", VK_RETURN},   {"ESCAPE", VK_ESCAPE}, {"TAB", VK_TAB},     {"SPACE", VK_SPACE},
        {"BACKSPACE", VK_BACK}, {"DELETE", VK_DELETE}, {"LEFT", VK_LEFT},   {"RIGHT", VK_RIGHT},
        {"UP", VK_UP},          {"DOWN", VK_DOWN},     {"HOME", VK_HOME},   {"END", VK_END},
        {"SHIFT", VK_SHIFT},    {"CONTROL", VK_CONTROL}, {"ALT", VK_MENU},
    };
    std::string n = Upper(name);
    if (n.size() == 1 && (std::isalpha(static_cast<unsigned char>(n[0])) || std::isdigit(static_cast<unsigned char>(n[0])))) {
        vk = static_cast<uint16_t>(n[0]);
        return true;
    }
    if (n.size() >= 2 && n[0] == 'F') {
        long long f;
        if (ParseNumber(n.substr(1), 1, 12, f)) {
            // "F5" gives VK_F1 + 4. "F13" fails the range check, falls through to the table and is
            // refused there.
            vk = static_cast<uint16_t>(VK_F1 + f - 1);
            return true;
        }
    }
    for (const auto& k : kNames)
        if (n == k.name) {
            vk = k.vk;
            return true;
        }
    return false;
}

bool ParsePosition(const std::string& xs, const std::string& ys, ScriptEvent& e, std::string& why) {
    long long x, y;
    if (!ParseNumber(xs, -32768, 32767, x) || !ParseNumber(ys, -32768, 32767, y)) {
        why = "expected a position X Y";
        return false;
    }
    e.x = static_cast<int>(x);
    e.y = static_cast<int>(y);
    e.has_position = true;
    return true;
}

bool ParseMove(const std::vector<std::string>& args, ScriptEvent& e, std::string& why) {
    // The comma operator sets `why` first and then makes the returned value false; the parsers
    // below use the same form.
    if (args.size() != 2) return why = "move takes X Y", false;
    return ParsePosition(args[0], args[1], e, why);
}

bool ParseClick(const std::vector<std::string>& args, ScriptEvent& e, std::string& why) {
    if (args.size() != 1 && args.size() != 3) return why = "click takes left|right|middle and an optional X Y", false;
    if (args[0] == "left") e.button = InputEvent::Button::Left;
    else if (args[0] == "right") e.button = InputEvent::Button::Right;
    else if (args[0] == "middle") e.button = InputEvent::Button::Middle;
    else return why = "unknown button " + platform::Echo(args[0]), false;
    // Without X Y, has_position stays false and the click happens wherever the cursor is.
    return args.size() == 1 || ParsePosition(args[1], args[2], e, why);
}

bool ParseKey(const std::vector<std::string>& args, ScriptEvent& e, std::string& why) {
    if (args.size() != 1) return why = "key takes one NAME or combination", false;
    std::stringstream parts(args[0]);
    std::string part;
    while (std::getline(parts, part, '+')) {
        uint16_t vk;
        if (!KeyByName(part, vk)) return why = "unknown key " + platform::Echo(part), false;
        e.keys.push_back(vk);
    }
    // getline yields no empty part after a final '+', so "shift+" would pass as plain "shift"
    // without this check. A leading '+' does give an empty part, which KeyByName has already
    // refused.
    if (e.keys.empty() || args[0].back() == '+')
        return why = "incomplete key combination " + platform::Echo(args[0]), false;
    return true;
}

bool ParseFocusLost(const std::vector<std::string>& args, ScriptEvent&, std::string& why) {
    if (!args.empty()) return why = "focus-lost takes nothing", false;
    return true;
}

bool ParseSnapshot(const std::vector<std::string>& args, ScriptEvent& e, std::string& why) {
    if (args.size() != 1) return why = "snapshot takes one FILE.png", false;
    e.text = args[0];
    return true;
}

// The events whose arguments are words; "type" takes the rest of its line.
struct EventRule {
    const char* name;
    ScriptEvent::Kind kind;
    bool (*parse)(const std::vector<std::string>& args, ScriptEvent& e, std::string& why);
};
// A new event of words needs a row here, a Kind and a case in Expand, unless the host handles it
// itself as it does Snapshot.
constexpr EventRule kEvents[] = {
    {"move", ScriptEvent::Kind::Move, ParseMove},
    {"click", ScriptEvent::Kind::Click, ParseClick},
    {"key", ScriptEvent::Kind::Key, ParseKey},
    {"focus-lost", ScriptEvent::Kind::FocusLost, ParseFocusLost},
    {"snapshot", ScriptEvent::Kind::Snapshot, ParseSnapshot},
};

bool ParseLine(const std::string& line, ScriptEvent& e, std::string& why) {
    size_t pos = 0;
    // Skips blanks, then takes characters up to the next blank; at the end of the line it returns
    // an empty string. `pos` is shared with the code below, so each call goes on where the last
    // one stopped.
    auto word = [&]() {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        return line.substr(start, pos - start);
    };
    long long ms;
    std::string t = word();
    if (!ParseNumber(t, 0, 0xFFFFFFFFLL, ms))
        return why = "expected a time in milliseconds, found " + platform::Echo(t), false;
    e.ms = static_cast<uint32_t>(ms);
    std::string kind = word();
    if (kind == "type") {
        e.kind = ScriptEvent::Kind::Type;
        // Only one blank is dropped, so "100 type  hi" with two blanks types " hi". Trailing
        // blanks are typed as well.
        if (pos < line.size()) ++pos;  // the one blank after "type"
        e.text = platform::Utf8ToCp1252(line.substr(std::min(pos, line.size())));
        return true;
    }
    for (const EventRule& rule : kEvents) {
        if (kind != rule.name) continue;
        e.kind = rule.kind;
        std::vector<std::string> args;
        // Arguments split at every blank, so a snapshot's file name cannot contain one.
        for (std::string w = word(); !w.empty(); w = word()) args.push_back(w);
        return rule.parse(args, e, why);
    }
    why = kind.empty() ? "missing event" : "unknown event " + platform::Echo(kind);
    return false;
}

}  // namespace

// Events are appended to `out` as their lines are parsed, so after a failure it still holds those
// from the lines above.
bool ParseScript(const std::string& text, std::vector<ScriptEvent>& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    uint32_t last = 0;
    for (int n = 1; std::getline(in, line); ++n) {
        // getline leaves the '\r' of a CRLF line end, which would otherwise become part of the
        // last word or of typed text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        ScriptEvent e;
        std::string why;
        if (!ParseLine(line, e, why)) {
            error = "line " + std::to_string(n) + ": " + why;
            return false;
        }
        // The host takes events from the front without sorting, so times must not go back. Equal
        // times are fine and keep the order of the lines.
        if (e.ms < last) {
            error = "line " + std::to_string(n) + ": time " + std::to_string(e.ms) + " is before the line above";
            return false;
        }
        last = e.ms;
        out.push_back(std::move(e));
    }
    return true;
}

std::vector<InputEvent> Expand(const ScriptEvent& e, int cx, int cy) {
    std::vector<InputEvent> out;
    // The US layout types here, as a keyboard driver would: with the
    // modifiers pressed before the key.
    bool shift = false, ctrl = false, alt = false;
    // The character is worked out before the flags change, so a modifier counts for the keys after
    // it and not for itself. For shift+a, A goes down with `shift` set and gets its shifted
    // character. Control held together with Alt is not passed on as Control. A release carries no
    // character.
    auto key = [&](uint16_t vk, bool down) {
        InputEvent ev;
        ev.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        ev.vk = vk;
        if (down) ev.ch = platform::CharForKey(vk, shift, ctrl && !alt);
        if (vk == VK_SHIFT) shift = down;
        if (vk == VK_CONTROL) ctrl = down;
        if (vk == VK_MENU) alt = down;
        out.push_back(ev);
    };
    auto move = [&](int x, int y) {
        InputEvent ev;
        ev.kind = InputEvent::Kind::MouseMove;
        ev.x = x;
        ev.y = y;
        out.push_back(ev);
    };
    switch (e.kind) {
        case ScriptEvent::Kind::Move: move(e.x, e.y); break;
        case ScriptEvent::Kind::Click: {
            // A move is sent only if the click's position differs from the cursor's. The button
            // events carry no position here, so the move has to come first.
            if (e.has_position && (e.x != cx || e.y != cy)) move(e.x, e.y);
            InputEvent ev;
            ev.kind = InputEvent::Kind::ButtonDown;
            ev.button = e.button;
            out.push_back(ev);
            ev.kind = InputEvent::Kind::ButtonUp;
            out.push_back(ev);
            break;
        }
        case ScriptEvent::Kind::Key:
            for (uint16_t vk : e.keys) key(vk, true);
            // Released in reverse, so the modifiers, pressed first, are held until the key is up.
            for (auto it = e.keys.rbegin(); it != e.keys.rend(); ++it) key(*it, false);
            break;
        case ScriptEvent::Kind::Type:
            for (char c : e.text) {
                // The cast matters where char is signed: code page 1252 bytes from 0x80 up would
                // otherwise be negative. A character without a key on the layout goes out below as
                // a bare Char event, with no press or release.
                auto stroke = platform::KeyForChar(static_cast<uint8_t>(c));
                if (!stroke) {
                    InputEvent ev;
                    ev.kind = InputEvent::Kind::Char;
                    ev.ch = static_cast<uint8_t>(c);
                    out.push_back(ev);
                    continue;
                }
                // Shift is pressed and released around each character that needs it, so "AB"
                // presses it twice.
                if (stroke->shift) key(VK_SHIFT, true);
                key(stroke->vk, true);
                key(stroke->vk, false);
                if (stroke->shift) key(VK_SHIFT, false);
            }
            break;
        case ScriptEvent::Kind::FocusLost: {
            InputEvent ev;
            ev.kind = InputEvent::Kind::FocusLost;
            out.push_back(ev);
            break;
        }
        // HeadlessHost::Wait takes the snapshot itself, so no input comes from it.
        case ScriptEvent::Kind::Snapshot: break;
    }
    return out;
}

}  // namespace host
