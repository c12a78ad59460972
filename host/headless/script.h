// Input scripts of headless runs: one timed event a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contract/host.h"

namespace host {

struct ScriptEvent {
    enum class Kind { Move, Click, Key, Type, FocusLost, Snapshot };
    uint32_t ms = 0;
    Kind kind = Kind::Move;
    int x = 0, y = 0;
    bool has_position = false;
    platform::InputEvent::Button button = platform::InputEvent::Button::Left;
    std::vector<uint16_t> keys;  // a combination: modifiers first, the key last
    std::string text;            // Type: code page 1252; Snapshot: the file
};

// Parses a whole script; on failure `error` names the line ("line N: ...").
bool ParseScript(const std::string& text, std::vector<ScriptEvent>& out, std::string& error);

// The key presses and releases (or characters) that a script event stands
// for, given where the cursor is now.
std::vector<platform::InputEvent> Expand(const ScriptEvent& e, int cursor_x, int cursor_y);

}  // namespace host
