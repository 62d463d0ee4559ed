#include "testing/source_folder.h"

namespace korvo::testing {

// The one source compiled with the folder's path: a path in a compile command makes the source
// compile anew in each clone, so no other source carries one.
std::filesystem::path SourceFolder() { return KORVO_SOURCE_FOLDER; }

}  // namespace korvo::testing
