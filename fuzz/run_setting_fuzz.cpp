// What a run of Varnholtcmd leaves beside config.xml (the record of the folder -m or -s set) and
// an import leaves in its folders (the mark naming its process) are files that may be damaged
// or edited: reading either ends with the record or with nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Mendrake/ProcessIdentity.h"
#include "RunSetting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)Korvo::Ostrand::Varnholtapp::ParseRunSetting(text);
  (void)ProcessIdentity::FromText(text);
  return 0;
}
