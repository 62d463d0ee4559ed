// KALVEX_tsend: checks a command against its channel and queues it in the priority's ring.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "phy/kalvex_errno.h"
#include "ring/xrbufmng.h"
#include "segment/shared_access.h"
#include "sockets/socket_hooks.h"
#include "trace/trace.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"
#include "transport/tp_session.h"

using namespace kalvex;

namespace {

constexpr const char* kGroup = "tl_layer";

// Traces, sets the error number and gives the -1 that the caller returns. `value` is used only by
// formats that have a placeholder.
int Refuse(int error, const char* format, std::uint32_t value = 0) {
  KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, format, value);
  SetErrno(error);
  return -1;
}

// The second character is read only when the first matches, so an empty string is not read past
// its terminating zero.
bool StartsWithAt(const char* data) {
  return (data[0] == 'a' || data[0] == 'A') && (data[1] == 't' || data[1] == 'T');
}

// Counts the sub-commands of a ';'-separated line, advancing the channel's transaction counter
// for each one after the first.
std::uint32_t CountSubCommands(const char* text, const char* end, channel_record& channel) {
  // Runs of ';' and spaces count as one separator, and one at the end adds nothing: "+A; +B;;+C;"
  // gives 3 and advances the counter twice.
  std::uint32_t count = 1;
  const char* p = text;
  while (p < end) {
    if (*p != ';') {
      ++p;
      continue;
    }
    while (p < end && (*p == ';' || *p == ' ')) ++p;
    if (p < end) {
      ++count;
      StoreShared(channel.tid_counter, NextTid(LoadShared(channel.tid_counter)));
    }
  }
  return count;
}

}  // namespace

// Returns the length of the command text queued, without the prefix and carriage return added
// here, or -1. On a dedicated channel "at@+CSQ" with length -1 is cut to "+CSQ" and returns 4.
int KALVEX_tsend(std::uint32_t handle, const char* data, int length, std::uint32_t* transactionId) {
  if (transactionId != nullptr) *transactionId = 0;
  const std::uint32_t session = HandleSession(handle);
  const std::uint32_t c = HandleChannel(handle);
  const std::uint32_t mode = HandleMode(handle);
  const std::uint32_t priority = HandlePriority(handle);
  std::uint32_t tid = HandleTid(handle);
  channel_record* channel = OpenChannel(handle);
  // A handle may ask for a lower mode than its channel has, but not for a higher one.
  if (channel == nullptr || mode > LoadShared(channel->ch_mode)) {
    return Refuse(KALVEX_ERR_INVALID_CHANNEL_ID, "KALVEX_tsend, Invalid channel ID %u", handle);
  }
  if (data == nullptr) return Refuse(KALVEX_ERR_INVALID_PARAMETER, "KALVEX_tsend, Invalid data ptr");
  const bool socket = c != 0 && IsSocketId(tid);
  if (c != 0) {
    if (ForeignDedicatedChannel(handle, *channel)) {
      return Refuse(KALVEX_ERR_INVALID_CHANNEL_ID, "KALVEX_tsend, Trying to use other applications dedicated channel");
    }
    // The text is put straight behind the generated prefix, so a leading digit would run into its
    // number: "at@3" and "5" would read as channel 35.
    if (!socket && std::isdigit(static_cast<unsigned char>(data[0]))) {
      return Refuse(KALVEX_ERR_EXPLICIT_CHANNEL, "KALVEX_tsend, Explicit channel used on dedicated channel");
    }
    if (!socket && StartsWithAt(data)) {
      // Only the "at@" form is accepted, and it is cut off because the prefix is written again
      // below with the channel number.
      if (data[2] != '@') return Refuse(KALVEX_ERR_EXPLICIT_AT, "KALVEX_tsend, Explicit command on dedicated channel");
      data += 3;
      // -1 asks for the length to be measured later, so it must stay as it is.
      if (length != -1) length -= 3;
    }
  } else {
    if (!StartsWithAt(data)) return Refuse(KALVEX_ERR_NO_AT_PREFIX, "KALVEX_tsend, channel no should have AT prefix");
    if (data[2] == '@' && std::isdigit(static_cast<unsigned char>(data[3]))) {
      return Refuse(KALVEX_ERR_EXPLICIT_CHANNEL, "KALVEX_tsend, Explicit channel used on shared channel");
    }
  }
  // Socket data is not measured as a string, so a length of -1 becomes 0 there.
  if (length == -1 && !socket) length = static_cast<int>(std::strlen(data));
  if (length < 0) length = 0;

  // The 5 bytes are the header and the carriage return, the 10 are for the prefix. "+CSQ" on
  // channel 3 reserves 19; with the prefix "at@3,17" it uses 16, which is what xrbufmng_write_end
  // is told.
  std::uint32_t reserve = static_cast<std::uint32_t>(length) + 5 + (c != 0 ? 10 : 0);
  if (socket) {
    const int extra = SocketUplinkReserve(*channel, c, tid, length);
    if (extra < 0) return -1;
    reserve += static_cast<std::uint32_t>(extra);
  }
  if (priority >= kTxPriorities) {
    return Refuse(KALVEX_ERR_INVALID_CHANNEL, "KALVEX_tsend, Invalid channel");
  }
  // The session needs no null check, since OpenChannel has already found a channel in it. The
  // priority is checked above because it is the array index.
  xrbufmng_type* ring = &InitialisedSession(session)->tx_rbufmng[priority];
  ZulOsSem* lock = obtain_xrbuf_sema(ring);
  if (lock == nullptr) return Refuse(KALVEX_ERR_INVALID_CHANNEL, "KALVEX_tsend, Invalid channel");
  auto* record = static_cast<char*>(xrbufmng_write_begin(ring, reserve, XRBUF_NO_DROP));
  if (record == nullptr) {
    release_xrbuf_sema(ring, lock);
    return Refuse(KALVEX_ERR_BUFFER_FULL, "KALVEX_tsend, Channels Tx buffer full");
  }
  // The header is filled in last, as the transaction id and the number of sub-commands are known
  // only once the text is written.
  char* out = record + sizeof(std::uint32_t);
  if (c != 0) {
    out += std::sprintf(out, "at@%u", c);
    if (LoadShared(channel->mux) != 0) {
      // The mark appears only when the handle's mode is below the channel's, as in "at@3!,17".
      if (LoadShared(channel->ch_mode) > mode) *out++ = mode == kModeNormal ? '!' : '+';
      // A handle without a transaction id gets the channel's next one, which also goes into the
      // header and back to the caller.
      if (tid == 0) {
        tid = NextTid(LoadShared(channel->tid_counter));
        StoreShared(channel->tid_counter, tid);
      }
      out += std::sprintf(out, ",%u", tid);
    }
  }
  std::uint32_t subCommands = 1;
  if (socket) {
    out = SocketUplinkText(*channel, tid, data, length, out);
  } else {
    char* text = out;
    std::memcpy(out, data, static_cast<std::size_t>(length));
    out += length;
    // Counted before the carriage return is added, which after a closing ';' would pass for one
    // more sub-command.
    if (LoadShared(channel->mux) != 0) subCommands = CountSubCommands(text, out, *channel);
  }
  *out++ = '\r';
  const std::uint32_t header = WithSubCount(WithTid(handle, tid), subCommands);
  std::memcpy(record, &header, sizeof header);
  xrbufmng_write_end(record, static_cast<std::uint32_t>(out - record));
  release_xrbuf_sema(ring, lock);
  // Done after the ring's semaphore is released, so that whoever transmits can take the record at
  // once.
  if (!TransmitIfIdle(session)) set_xrbuf_revent(ring);
  if (transactionId != nullptr) *transactionId = tid;
  return length;
}

int KALVEX_send(std::uint32_t handle, const char* data, int length) { return KALVEX_tsend(handle, data, length, nullptr); }
