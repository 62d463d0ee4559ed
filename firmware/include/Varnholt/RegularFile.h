// Whether a file the engine is named may be read: by the download library as a firmware image,
// or by the engine as a folder's image list. The download library reads what it is given
// without asking: a folder made it throw, a FIFO made it wait for a writer for ever; the XML
// reader would wait on a FIFO too. Everything that names an image to the library (the console's
// -f, the adapter's version queries, the download sequence, the database's rows) and every
// list read asks here first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

// Nothing when the file (a Windows path, UTF-8) is a regular file that opens for reading and
// is not empty; otherwise why not, as a phrase: "it is a folder", "it is not a regular file",
// "it is empty", "it cannot be opened: <system text>". The file is opened without blocking and
// without being read, so a FIFO or a device never holds the caller.
std::optional<std::string> WhyNotARegularFile(std::string_view windowsPath);

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
