#include "phy/com_transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/serial/ports.h"
#include "segment/shared_layout.h"
#include "serial/ph_layer.h"
#include "util/process_lifetime.h"

namespace kalvex::com_transport {
namespace {

constexpr DWORD kCharReceived = EV_RXCHAR;
constexpr std::size_t kOpenPortsLimit = 200;

// One layer per session id. Receives run outside the lock; closing waits until none is in the
// port before it destroys it, re-signalling the port's wait event, since a receive that arms its
// wait after the signal would otherwise sleep on a port that is about to go.
struct Slot {
  std::unique_ptr<C_PH_LAYER> layer;
  bool closing = false;
  // Counted up under the table's lock; a receiver leaves without it, since a write that waits
  // for the line holds the lock.
  std::atomic<int> receivers = 0;
};

struct Table {
  std::timed_mutex lock;  // a receiver with a time limit waits for it no longer than that
  std::condition_variable_any receiverLeft;
  Slot slots[kSessions];
};

Table& Layers() {
  static Table* table = kalvex::KeptForProcess(new Table);  // receive threads may still run during static destruction
  return *table;
}

bool ValidId(int session) { return session >= 0 && session < static_cast<int>(kSessions); }

void CopyCut(const char* text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  std::strncpy(buffer, text, static_cast<std::size_t>(size));
  buffer[size - 1] = '\0';
}

bool NamesCom(const char* type) { return type != nullptr && (std::strstr(type, "COM") || std::strstr(type, "com")); }

// The decimal after `key` in `text`, or -1 when the key is absent.
long ValueAfter(const char* text, const char* key) {
  const char* at = std::strstr(text, key);
  if (at == nullptr) return -1;
  return std::strtol(at + std::strlen(key), nullptr, 10);
}

int ApplyOptions(C_PH_LAYER& layer, const char* option) {
  int result = 0;
  const long baud = ValueAfter(option, "BAUD=");
  if (baud > 0) result = layer.SetBaudrate(static_cast<std::uint32_t>(baud));
  const long rts = ValueAfter(option, "RTS=");
  if (rts >= 0) result = layer.SetRTS(static_cast<std::uint32_t>(rts));
  const long dtr = ValueAfter(option, "DTR=");
  if (dtr >= 0) result = layer.SetDTR(static_cast<std::uint32_t>(dtr));
  return result;
}

}  // namespace

int open_port(const char* port, const char* options, int session) {
  if (!ValidId(session) || port == nullptr) return 0;
  Table& table = Layers();
  std::unique_lock guard(table.lock);
  Slot& slot = table.slots[session];
  if (slot.layer != nullptr) return 0;
  const int number = std::atoi(port);
  if (number == 0) return 0;
  auto layer = std::make_unique<C_PH_LAYER>(session);
  if (layer->SerialOpen(number) == 0) return 0;
  if (ApplyOptions(*layer, options != nullptr ? options : "") == 0) {
    layer->SerialClose();
    return 0;
  }
  slot.layer = std::move(layer);
  slot.closing = false;
  return 1;
}

int close_port(int session) {
  if (!ValidId(session)) return 1;
  Table& table = Layers();
  std::unique_lock guard(table.lock);
  Slot& slot = table.slots[session];
  if (slot.layer == nullptr) return 1;
  slot.closing = true;
  while (slot.receivers > 0) {
    slot.layer->SetWaitEvent();
    table.receiverLeft.wait_for(guard, std::chrono::milliseconds(10));
  }
  slot.layer->SerialClose();
  slot.layer.reset();
  slot.closing = false;
  return 1;
}

int modify_option(int session, const char* option) {
  if (!ValidId(session) || option == nullptr) return 0;
  Table& table = Layers();
  std::unique_lock guard(table.lock);
  Slot& slot = table.slots[session];
  if (slot.layer == nullptr) return 0;
  return ApplyOptions(*slot.layer, option);
}

namespace {

// The session's layer with an open port, under the table's lock; null (serial error 9 when the
// layer is there without a port) otherwise.
C_PH_LAYER* SendingLayer(Table& table, int session) {
  if (!ValidId(session)) return nullptr;
  Slot& slot = table.slots[session];
  if (slot.layer == nullptr) return nullptr;
  if (slot.layer->port == nullptr) {
    slot.layer->SetSerialError(SERIAL_PORT_NOT_OPEN);
    return nullptr;
  }
  return slot.layer.get();
}

std::uint32_t SentCount(int length) { return static_cast<std::uint16_t>(length); }

}  // namespace

int send_data(int session, const char* data, int length) {
  Table& table = Layers();
  std::unique_lock guard(table.lock);
  C_PH_LAYER* layer = SendingLayer(table, session);
  return layer != nullptr && layer->SendData(SentCount(length), data) != 0 ? length : 0;
}

int start_send(int session, const char* data, int length) {
  Table& table = Layers();
  std::unique_lock guard(table.lock);
  C_PH_LAYER* layer = SendingLayer(table, session);
  return layer != nullptr ? layer->StartSend(SentCount(length), data) : 0;
}

int finish_send(int session, int length) {
  Table& table = Layers();
  std::unique_lock guard(table.lock);
  C_PH_LAYER* layer = SendingLayer(table, session);
  return layer != nullptr ? layer->FinishSend(SentCount(length)) : 0;
}

namespace {

// Runs `receive` on the session's layer, counted as a receiver so that closing waits for it;
// `closed` when there is no layer or it is closing, 0 when the table stayed held until `limit`
// (a write that waits for the line holds it).
template <typename Receive>
int WithReceiver(int session, int closed, std::optional<std::chrono::steady_clock::time_point> limit,
                 Receive receive) {
  Table& table = Layers();
  C_PH_LAYER* layer = nullptr;
  {
    std::unique_lock guard(table.lock, std::defer_lock);
    if (!limit) {
      guard.lock();
    } else if (!guard.try_lock_until(*limit)) {
      return 0;
    }
    Slot& slot = table.slots[session];
    if (slot.layer == nullptr || slot.closing) return closed;
    layer = slot.layer.get();
    ++slot.receivers;
  }
  const int result = receive(*layer);
  --table.slots[session].receivers;
  table.receiverLeft.notify_all();
  return result;
}

int ReadArrived(C_PH_LAYER& layer, char* buffer, int size) {
  return static_cast<int>(layer.ReadCommBlock(buffer, static_cast<std::uint32_t>(size)));
}

}  // namespace

int recv_data(int session, char* buffer, int size) {
  if (!ValidId(session) || buffer == nullptr || size <= 0) return 0;
  return WithReceiver(session, 0, std::nullopt, [&](C_PH_LAYER& layer) {
    if (layer.WaitCommEvent() == 0 || (layer.CheckForCommEvent(1) & kCharReceived) == 0) return 0;
    return ReadArrived(layer, buffer, size);
  });
}

int recv_data_within(int session, char* buffer, int size, std::uint32_t milliseconds) {
  if (!ValidId(session) || buffer == nullptr || size <= 0) return kReceiveEnded;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  return WithReceiver(session, kReceiveEnded, limit, [&](C_PH_LAYER& layer) {
    if (layer.WaitCommEvent() == 0) return kReceiveEnded;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    bool timedOut = false;
    const std::uint32_t events = layer.AwaitCommEvent(static_cast<std::uint32_t>(std::max<long>(left.count(), 1)), timedOut);
    if (timedOut) {
      // The wait must not outlive this call: the next receiver arms its own. Text that came
      // meanwhile stays queued for it.
      layer.SetWaitEvent();
      layer.CheckForCommEvent(1);
      return 0;
    }
    if ((events & kCharReceived) == 0) return kReceiveEnded;
    return ReadArrived(layer, buffer, size);
  });
}

void release_receivers(int session) {
  if (!ValidId(session)) return;
  Table& table = Layers();
  // Not while a write waits for the line: the receiver cannot start meanwhile anyway.
  std::unique_lock guard(table.lock, std::try_to_lock);
  if (!guard.owns_lock()) return;
  Slot& slot = table.slots[session];
  if (slot.layer != nullptr && slot.receivers > 0) slot.layer->SetWaitEvent();
}

int query_conn_types(char* buffer, int size) {
  CopyCut("COM", buffer, size);
  return 1;
}

int query_open_ports(const char* type, char* buffer, int size) {
  if (!NamesCom(type)) return 0;
  std::string list;
  for (const auto& port : platform::serial::EnumeratePorts()) {
    int number = 0;
    char rest = 0;
    if (std::sscanf(port.portName.c_str(), "COM%d%c", &number, &rest) != 1) continue;
    if (list.size() + port.portName.size() + 1 > kOpenPortsLimit) break;
    list += port.portName + ";";
  }
  if (!list.empty()) list.pop_back();
  CopyCut(list.c_str(), buffer, size);
  return 1;
}

int query_conn_options(const char* type, char* buffer, int size) {
  if (!NamesCom(type)) return 0;
  CopyCut("baud;RTS;DTR", buffer, size);
  return 1;
}

int query_option_range(const char* type, const char* option, char* buffer, int size) {
  if (!NamesCom(type) || option == nullptr) return 0;
  const char* range = "";
  if (std::strstr(option, "BAUD") || std::strstr(option, "baud")) range = "baud%d{115200,230400,460800,921600}";
  if (std::strstr(option, "RTS") || std::strstr(option, "rts")) range = "RTS%d{0,1}";
  if (std::strstr(option, "DTR") || std::strstr(option, "dtr")) range = "DTR%d{0,1}";
  CopyCut(range, buffer, size);
  return 1;
}

}  // namespace kalvex::com_transport
