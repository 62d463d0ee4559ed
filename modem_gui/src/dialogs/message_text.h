// How a message box lays out its text: each line of it wrapped at blanks only, never inside a
// word, so that a path (whose own blanks the messages make no-break spaces) stays whole on one
// line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvane {

// The width of a text as the box draws it.
using MeasureText = std::function<int(const std::u16string&)>;

// The rows of `text`: its lines ("\n" or "\r\n"), each cut at blanks into rows no wider than
// `width` where it can be; a word wider than `width` takes a row of its own, whole. The blanks
// at a cut are dropped; blanks inside a row are kept as they are.
std::vector<std::u16string> WrapAtBlanks(const std::u16string& text, int width, const MeasureText& measure);

// The widest word of `text` (a run without an ASCII blank or line break).
int WidestWord(const std::u16string& text, const MeasureText& measure);

}  // namespace quorvane
