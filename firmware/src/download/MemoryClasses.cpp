/*
 * Looks up memory classes in a fixed table and tells which of them are downloaded, and as what.
 */
#include "MemoryClasses.h"

#include <iterator>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

// The "Not Used" row must stay last, because FindMemoryClass falls back on the position: number 3
// matches no row and gets code 255.
constexpr MemoryClass kMemoryClasses[] = {
    {0, "Binary", 3}, {1, "Bootcore(PSI)", 1}, {2, "Bootcore", 2}, {4, "Code", 4}, {5, "Cust", 10}, {6, "Not Used", 255},
};

}  // namespace

const MemoryClass& FindMemoryClass(int number) {
  for (const MemoryClass& memoryClass : kMemoryClasses) {
    if (memoryClass.number == number) return memoryClass;
  }
  return kMemoryClasses[std::size(kMemoryClasses) - 1];
}

bool IsFlashClass(int number) { return number == 1 || number == 2 || number == 4; }

bool IsCustomizationClass(int number) { return number == 5; }

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
