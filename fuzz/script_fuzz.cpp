// The input-script parser: any text either parses or names its bad line in
// one line without a control character, and every parsed event expands
// into input without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/headless/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::ScriptEvent> events;
    std::string error;
    if (!host::ParseScript(text, events, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();  // a failure names its line
        for (size_t i = 0; i < error.size(); ++i) {
            uint8_t c = static_cast<uint8_t>(error[i]), next = i + 1 < error.size() ? error[i + 1] : 0;
            if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next < 0xA0)) std::abort();
        }
        return 0;
    }
    for (const host::ScriptEvent& e : events) host::Expand(e, 10, 10);
    return 0;
}
