// The copies of the recommendation record that events 32 carried. Each event owns its copy, so
// a receiver never reads a record that a later run rewrites; the dispatcher keeps every copy it
// was handed until it is deleted, since a window may read a posted UI 108 late.
#pragma once

#include "Mendrake/DispatchObj.h"

namespace Korvo::Ostrand::Interfaces::Varnholt::delivered_recommendations {

// Takes the copy that a command 200 with event 32 carries under key 26; other commands are left alone.
void AdoptFrom(const DispatchObj& obj);
void Clear();

}  // namespace Korvo::Ostrand::Interfaces::Varnholt::delivered_recommendations
