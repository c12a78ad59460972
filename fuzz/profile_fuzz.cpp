// The profile text operations: whatever the file holds, a written value
// reads back, no other line changes, and writing it again changes nothing.
// Input: section NUL key NUL value NUL file text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/profile_store.h"

using platform::ProfileStore;

namespace {

std::vector<std::string> Lines(const std::string& t) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t nl = t.find('\n', pos);
        size_t end = nl == std::string::npos ? t.size() : nl;
        std::string line = t.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = nl == std::string::npos ? t.size() : nl + 1;
    }
    return out;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The names and values the API accepts and that read back by themselves.
bool WellFormedName(const std::string& s, const char* forbidden) {
    if (s.empty() || Blank(s.front()) || Blank(s.back()) || s.front() == ';' || s.front() == '[') return false;
    return s.find_first_of(forbidden) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string part[3];
    size_t pos = 0;
    for (std::string& p : part) {
        size_t nul = in.find('\0', pos);
        if (nul == std::string::npos) return 0;
        p = in.substr(pos, nul - pos);
        pos = nul + 1;
    }
    const std::string& section = part[0];
    const std::string& key = part[1];
    const std::string& value = part[2];
    const std::string text = in.substr(pos);
    ProfileStore::Lookup(text, section, key);  // any text, any names: no crash
    if (!WellFormedName(section, std::string("]\r\n\0", 4).c_str()) ||
        !WellFormedName(key, std::string("=\r\n\0", 4).c_str()) || value.find('\n') != std::string::npos ||
        value.find('\0') != std::string::npos || (!value.empty() && value.back() == '\r'))
        return 0;

    std::string once = ProfileStore::Replace(text, section, key, value);
    auto back = ProfileStore::Lookup(once, section, key);
    if (!back || *back != value) std::abort();  // the value reads back
    if (ProfileStore::Replace(once, section, key, value) != once) std::abort();  // writing twice changes nothing more

    // No other line changes: the new text is the old one with one line
    // replaced, or with the key's line (and its section's header) put in.
    std::vector<std::string> before = Lines(text), after = Lines(once);
    size_t first = 0;
    while (first < before.size() && first < after.size() && before[first] == after[first]) ++first;
    size_t added = after.size() - before.size();
    if (after.size() < before.size() || added > 2) std::abort();
    if (added == 0) {
        for (size_t k = first + 1; k < before.size(); ++k)
            if (after[k] != before[k]) std::abort();
    } else {
        for (size_t k = first; k < before.size(); ++k)
            if (after[k + added] != before[k]) std::abort();
    }
    return 0;
}
