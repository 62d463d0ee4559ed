// What the library does when a process lets it go: the configuration store, the debug log and
// the operator table are deleted, the log's file closed.
#include "Mendrake/Parvell.h"
#include "OperatorTable.h"

namespace {

class UnloadDuties {
 public:
  UnloadDuties() = default;
  UnloadDuties(const UnloadDuties&) = delete;
  UnloadDuties& operator=(const UnloadDuties&) = delete;
  ~UnloadDuties() {
    Parvell::CloseConfig();
    operator_table::Delete();
    Parvell::DeleteDebugLogger();
  }
};

UnloadDuties g_unloadDuties;

}  // namespace
