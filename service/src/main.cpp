/*
 * Converts the arguments from UTF-8 to UTF-16 and passes them on.
 */
#include <string>
#include <vector>

#include "VarnholtsvcProgram.h"
#include "platform/process/file_size_limit.h"
#include "platform/text/codec.h"

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  std::vector<std::u16string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(platform::text::Utf8ToUtf16(argv[i]));
  }
  // Collected only once all strings exist, because a growing vector may move them and leave
  // earlier pointers dangling.
  std::vector<char16_t*> pointers;
  for (std::u16string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  return Korvo::Ostrand::Varnholtapp::RunVarnholtsvc(argc, pointers.data());
}
