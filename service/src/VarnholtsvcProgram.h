// The program's command line: a verb (install, remove, start after "-" or "/") or, without
// one, the service itself. Returns the exit code.
#pragma once

namespace Korvo::Ostrand::Varnholtapp {

int RunVarnholtsvc(int argc, char16_t** argv);

}  // namespace Korvo::Ostrand::Varnholtapp
