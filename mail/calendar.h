// The pop-up calendar that Alt-C opens in the menu, the editor and the mail list.
#pragma once

#include <cstdint>

namespace mail {

// Shows this month's calendar, today selected, with its top-left corner at
// (column, row) of the screen and its key legend on row 25, until the
// operator closes it with Esc or Enter; the selected date is not used. The
// whole screen, text window and attribute are as before when it returns.
// A position where the calendar does not fit shows nothing.
void PopUpCalendar(uint8_t column, uint8_t row);

}  // namespace mail
