// Saved screens, framed and shadowed windows, the row-1 status banner and
// the whole-screen clear: the pattern every dialog of both programs follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace support {

// The whole screen with the text window and attribute, as SaveScreen found
// them. Filled and read only by SaveScreen / RestoreScreen; callers own it.
struct ScreenSave {
  uint8_t cells[4000];  // 2000 cells: character, attribute
  uint8_t left;         // text window, 1-based screen coordinates
  uint8_t right;
  uint8_t top;
  uint8_t bottom;
  uint8_t attribute;    // text attribute
};
static_assert(sizeof(ScreenSave) == 4005);
static_assert(offsetof(ScreenSave, left) == 4000);
static_assert(offsetof(ScreenSave, attribute) == 4004);

// Below this much remaining stack SaveScreen ends the program.
constexpr size_t kMinimumStack = 6000;
constexpr uint8_t kShadowAttribute = 0x07;
constexpr uint8_t kBannerAttribute = 0x70;
constexpr uint8_t kBannerTextAttribute = 0x71;

// True unless the video mode is 0, 2 or 7 (monochrome). Asked every call.
// The host has one screen array for both, so the answer picks no memory.
bool IsColorScreen();

// Copies the screen, the text window and the text attribute into save (all
// 4005 bytes written). With fewer than kMinimumStack bytes of stack left it
// ends the program: "Stack space minimal, program aborted.....".
void SaveScreen(ScreenSave& save);

// Puts back the cells, exactly the saved attribute and exactly the saved
// text window; then turns retrace-synchronised writing on when the command
// line holds "/SFOFF" (any case, inside any argument) and off otherwise.
// REQUIRES: save was filled by SaveScreen.
void RestoreScreen(const ScreenSave& save);

// Draws a window at absolute screen coordinates: the rectangle filled with
// character 0 in window_attr, a frame (double lines across, single down),
// the title cut to the inner width and centred on the top line in
// title_attr, and with shadow the cells one row below and two columns right
// set to attribute 7 (cells off the screen are dropped). The text window
// becomes the inside of the frame, or the whole rectangle when it is at most
// 4 columns or 4 rows wide across its corners (right - left <= 3 or
// bottom - top <= 3); an invalid rectangle leaves the text window as it
// was. The text attribute becomes window_attr.
void OpenFramedWindow(bool shadow, uint8_t left, uint8_t top, uint8_t right,
                      uint8_t bottom, uint8_t title_attr, uint8_t window_attr,
                      std::string_view title);

// The one-line message window of both programs: a framed window with
// shadow over columns 23-58, rows 10-12, frame and text in attribute, no
// title, and text at column 3, row 2 inside it. It is put on the terminal
// at once (Screen::Present), since what follows it is slow work or a timed
// wait. The screen is not saved; the text window stays the window's inside.
void ShowMessageWindow(uint8_t attribute, std::string_view text);

// Row 1 cleared in 70h, then " * * *  " + text + "  * * *" (text cut to
// 80, the whole cut to 80) centred on the text window's first row in 71h.
void ShowStatusBanner(std::string_view text);

// True when the display is a text mode of at least 80 x 25. Otherwise two
// bells and one line of last words, program + " needs a terminal of at
// least 80 x 25; this one is " + columns x rows + ".", and false: the caller
// then ends having drawn and changed nothing.
[[nodiscard]] bool ScreenFits(std::string_view program);

// The text window becomes the whole screen, the text attribute's background
// becomes background (0-7; foreground and blink kept), the screen is cleared.
void ClearFullScreen(uint8_t background);

}  // namespace support
