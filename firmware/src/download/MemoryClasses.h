// The memory classes of a firmware file's items: their names and the download codes by which
// the items are put in order (boot code first, customisation last).
#pragma once

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

struct MemoryClass {
  int number;
  const char* name;
  int downloadCode;
};

// A number the table does not hold gives its last row, "Not Used".
const MemoryClass& FindMemoryClass(int number);

// Classes downloaded as flash images and as customisation; every other class is skipped.
bool IsFlashClass(int number);
bool IsCustomizationClass(int number);

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
