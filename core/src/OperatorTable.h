// The process's operator table: loaded from the installation folder on the first lookup (a
// failed load is tried again on the next), deleted when the library is unloaded.
#pragma once

#include "Mendrake/CMobileCodeLookupTable.h"

namespace operator_table {

// Null when there is no table; valid until Delete.
const Korvo::Ostrand::Interfaces::Mendrake::CMobileCodeLookupTable* Get();
void Delete();

}  // namespace operator_table
