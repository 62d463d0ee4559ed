// A library standing for one that another user planted where a plug-in would be loaded from:
// loading it leaves the mark $KORVO_ROOT/planted-ran, and it announces the connection type
// "planted", so a test sees both that its code ran and that it took a transport's place.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

__attribute__((constructor)) void LeaveTheMark() {
  const char* root = std::getenv("KORVO_ROOT");
  if (root == nullptr) return;
  const int fd = open((std::string(root) + "/planted-ran").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int query_conn_types(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::strncpy(buffer, "planted", static_cast<std::size_t>(size));
  buffer[size - 1] = '\0';
  return 1;
}
