/*
 * Splits a label into the text to show and the place of its marked character, in one scan that
 * both functions use.
 */
#include "platform/user/mnemonic.h"

#include "contract/cp1252.h"

namespace platform {

std::string StripMnemonic(std::string_view text, int& underline) {
    std::string out;
    underline = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            // The index counts output characters: "Save &As" gives 5. A later mark replaces an
            // earlier one.
            if (text[i] != '&') underline = static_cast<int>(out.size());
        }
        out.push_back(text[i]);
    }
    return out;
}

uint8_t MnemonicOf(std::string_view text) {
    int underline;
    std::string plain = StripMnemonic(text, underline);
    return underline < 0 ? 0 : UpperCp1252(static_cast<uint8_t>(plain[static_cast<size_t>(underline)]));
}

}  // namespace platform
