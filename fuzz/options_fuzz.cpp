// The options parser: words separated by NUL bytes. It accepts them or
// says why in one line without a control character, and what it accepts
// stays within the documented ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back().push_back(static_cast<char>(data[i]));
    }
    app::Options o;
    std::string error;
    if (!app::ParseOptions(words, o, error)) {
        if (error.empty()) std::abort();
        for (size_t i = 0; i < error.size(); ++i) {
            uint8_t c = static_cast<uint8_t>(error[i]), next = i + 1 < error.size() ? error[i + 1] : 0;
            if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next < 0xA0)) std::abort();
        }
        return 0;
    }
    if (o.screen && (o.screen->first < 1 || o.screen->first > 16384 || o.screen->second < 1 || o.screen->second > 16384))
        std::abort();
    if (o.ticks && *o.ticks == 0) std::abort();
    if (o.notice.find('\n') != std::string::npos) std::abort();
    return 0;
}
