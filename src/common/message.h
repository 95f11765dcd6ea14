// Text from outside the program (file names, option values) as it goes into
// a message: one message is always one line, and nothing in a name can move
// the cursor or recolour a terminal.
#pragma once

#include <string>

// The text with every control character written as an escape: \n, \r, \t,
// \e for ESC, \xHH for the others, for DEL and the C1 controls, and for
// each byte that is not part of a well-formed UTF-8 character.
std::string printable(const std::string &text);
// printable(text) between single quotes, as messages name files.
std::string quote(const std::string &text);
