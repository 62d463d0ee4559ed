// The GTI parser: finds "name=" in a reply and converts the value into caller memory, driven by
// a format in the GTI conversion grammar plus the directives "..", ".na", ".al", ".+n" and ".G".
#pragma once

// 1 when the value was found and converted, 0 otherwise (values stored so far stay).
int gti_slookup(const char* name, const char* format, const char* reply, void* output);
// 0 on success; -1 after an error trace line naming the variable.
int KALVEX_slookup(const char* name, const char* format, const char* reply, void* output);

namespace kalvex::gti {
struct GtiState;
// The text after the parsed arguments, or null on failure.
const char* gti_parse_func_args(GtiState& state, const char* text, const char* format, void* output);
}  // namespace kalvex::gti
