// What the console tool reads from the user: a number picked from a list and a yes/no answer.
// Pure functions over a stream, so the end of input or a line that is not a number ends the
// question cleanly instead of looping or reading garbage.
#pragma once

#include <istream>
#include <optional>

namespace Korvo::Ostrand::Varnholtapp {

// The number on the next line, when the line holds nothing but an unsigned decimal number
// (blanks around it allowed) that fits an int; none at the end of input or for anything else.
std::optional<int> ReadUnsignedNumber(std::istream& in);

// The first character of the next line that is not a blank; none at the end of input.
std::optional<char> ReadAnswerCharacter(std::istream& in);

}  // namespace Korvo::Ostrand::Varnholtapp
