// A transport plug-in for tests, connection type "THROWING", whose port open throws, as a
// plug-in written in C++ may: the library answers its own caller instead of letting it through.
#include <cstring>
#include <stdexcept>

namespace {

int CopyCut(const char* text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::strncpy(buffer, text, static_cast<std::size_t>(size));
  buffer[size - 1] = '\0';
  return 1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int query_conn_types(char* buffer, int size) {
  return CopyCut("THROWING", buffer, size);
}
__attribute__((visibility("default"))) int open_port(const char*, const char*, int) {
  throw std::runtime_error("the throwing transport's port is broken");
}
__attribute__((visibility("default"))) int close_port(int) { return 1; }
__attribute__((visibility("default"))) int modify_option(int, const char*) { return 1; }
__attribute__((visibility("default"))) int send_data(int, const char*, int length) { return length; }
__attribute__((visibility("default"))) int recv_data(int, char*, int) { return 0; }
__attribute__((visibility("default"))) int query_open_ports(const char*, char* buffer, int size) {
  return CopyCut("THROWING1", buffer, size);
}
__attribute__((visibility("default"))) int query_conn_options(const char*, char* buffer, int size) {
  return CopyCut("", buffer, size);
}
__attribute__((visibility("default"))) int query_option_range(const char*, const char*, char* buffer, int size) {
  return CopyCut("", buffer, size);
}

}  // extern "C"
