// The platform's look, in one place: the default colour scheme and the
// metrics of frames and captions that painting and hit-testing share.
#pragma once

#include <cstdint>

namespace platform::look {

// Colours (screen pixels, 0x00RRGGBB) of the default scheme.
constexpr uint32_t kBlack = 0x000000;           // window text, window frame, outlines
constexpr uint32_t kWhite = 0xFFFFFF;           // window and dialog face, menus
constexpr uint32_t kFace = 0xC0C0C0;            // button face
constexpr uint32_t kShadow = 0x808080;          // button shadow
constexpr uint32_t kGreyText = 0x808080;        // disabled text
constexpr uint32_t kHighlight = 0x000080;       // selected text and menu items
constexpr uint32_t kBorder = 0xC0C0C0;          // the grey of a modal frame
constexpr uint32_t kActiveCaption = 0x000080;   // with white text
constexpr uint32_t kInactiveCaption = 0xFFFFFF; // with black text

// A modal frame: black, two lines of kBorder, black.
constexpr int kFrame = 4;
// The caption's bar, and the black line under it: the client area lies
// kCaption pixels below the frame's inner top edge.
constexpr int kCaptionBar = 18;
constexpr int kCaption = kCaptionBar + 1;

// Two clicks this close in time and place are a double click.
constexpr uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;

}  // namespace platform::look
