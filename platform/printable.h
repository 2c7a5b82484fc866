// Text from outside (a file name, a line of a song, a device's name, what
// another program said) as it is safe to show on a terminal: control
// characters, which a terminal would act on (move the cursor, change the
// title, clear the screen), are shown escaped instead: \n, \t, \r, \e and
// \xHH for the other bytes below 20h and 7Fh, \u00HH for the C1 controls
// of UTF-8 (U+0080 to U+009F), and \xHH for each byte that is not part of
// a UTF-8 character (a lone 9Bh is a control to an 8-bit terminal).
#pragma once

#include <string>
#include <string_view>

namespace pc {

std::string Printable(std::string_view text);

}  // namespace pc
