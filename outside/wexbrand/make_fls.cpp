// Writes a firmware file of the stand-in's format, for the demo and for tests run by hand:
//   wexbrand_make_fls <file> --model M --query0 TEXT --query1 TEXT [--technology N]
//                     --item CLASS:BARS:PAYLOAD [--item ...]
// "\n" in a text stands for a line break.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fls_format.h"
#include "platform/process/file_size_limit.h"

namespace {

// Only a backslash directly followed by "n" is replaced, and the extra ++i skips that "n". Any
// other backslash is copied, including one at the very end, which the bounds check keeps from
// being read past. Two backslashes and an "n" therefore give one backslash and a line break.
std::string WithLineBreaks(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at the first two colons only, so a payload may hold colons itself: "4:1:a:b" gives class
// 4, one bar and the payload "a:b". The payload is taken as typed, without the line break
// replacement the query texts get. With fewer than two colons *item stays untouched.
bool ParseItem(std::string_view text, wexbrand::FlsItem* item) {
  const std::size_t first = text.find(':');
  // A missing first colon is passed on as npos, since npos + 1 would wrap to 0 and search from the
  // start again.
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  item->memoryClass = std::atoi(std::string(text.substr(0, first)).c_str());
  item->progressBars = std::atoi(std::string(text.substr(first + 1, second - first - 1)).c_str());
  item->payload = std::string(text.substr(second + 1));
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: wexbrand_make_fls <file> --model M --query0 TEXT --query1 TEXT [--technology N]\n"
               "                         --item CLASS:BARS:PAYLOAD [--item ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  if (argc < 2) return Usage();
  wexbrand::FlsFile file;
  // Options come in name and value pairs after the file name. A repeated option overwrites the
  // earlier value, while each --item adds one in command line order.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    const std::string_view option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--model") {
      file.model = value;
    } else if (option == "--query0") {
      file.versionQuery0 = WithLineBreaks(value);
    } else if (option == "--query1") {
      file.versionQuery1 = WithLineBreaks(value);
    } else if (option == "--technology") {
      file.technology = std::atoi(value);
    } else if (option == "--item") {
      wexbrand::FlsItem item;
      if (!ParseItem(value, &item)) return Usage();
      file.items.push_back(item);
    } else {
      return Usage();
    }
  }
  if (!wexbrand::WriteFlsFile(argv[1], file)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
