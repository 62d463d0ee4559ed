// Tunnelled sockets: named sockets on a dedicated channel, connected to peer sockets on the
// modem; their data travel as channel commands and routed lines with sequence numbers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "phy/kalvex_errno.h"
#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "segment/segment_lock.h"
#include "segment/shared_access.h"
#include "sockets/socket_hooks.h"
#include "trace/trace.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"
#include "transport/tp_session.h"
#include "util/base64.h"
#include "zul/zul.h"

namespace kalvex {
namespace {

constexpr const char* kGroup = "tl_layer";
// Direction bits of socket_record::flags. Zero in flags means the socket is not connected, which
// is how Disconnect, ReleaseChannelSockets and KALVEX_SocketConnect test for a connection.
constexpr std::uint8_t kDownlink = 1;
constexpr std::uint8_t kUplink = 2;

// Turns a null pool pointer into an empty string, so results can go straight into strlen and %s
// formats.
const char* Text(PoolOffset offset) {
  const char* text = static_cast<const char*>(kalvex_pool_pointer(offset));
  return text != nullptr ? text : "";
}

// The copy, terminator included, lives in the shared pool and belongs to the record that stores
// its offset. ReleaseConnection, ReleaseChannelSockets and KALVEX_SocketClose free such copies. An
// offset of 0 means the pool had no room.
PoolOffset CopyText(const char* text) {
  const std::size_t length = std::strlen(text) + 1;
  void* copy = kalvex_shared_malloc(static_cast<std::uint32_t>(length));
  if (copy == nullptr) return 0;
  std::memcpy(copy, text, length);
  return kalvex_pool_offset(copy);
}

// Sequence numbers run 1 to 65535 and wrap back to 1, so 65535 is followed by 1. Zero is skipped
// because SocketReceive treats a record with sequence 0 as one that carries no number.
std::uint16_t NextSeq(std::uint16_t seq) { return seq == 65535 ? 1 : static_cast<std::uint16_t>(seq + 1); }

void FreeSocketRing(socket_record& socket) {
  auto* ring = static_cast<xrbufmng_type*>(kalvex_pool_pointer(socket.rx_ring, sizeof(xrbufmng_type)));
  if (ring == nullptr) return;
  // The buffer can be reached only through the ring header, so its address has to be fetched
  // before the header is freed. The ring is retired while both blocks still exist.
  void* buffer = kalvex_pool_pointer(ring->mem_offset);
  xrbufmng_retire(ring);
  kalvex_shared_mfree(buffer);
  kalvex_shared_mfree(ring);
  socket.rx_ring = 0;
}

// Steps 3 and 4 of a disconnect: the socket's ring and its connection state go.
void ReleaseConnection(socket_record& socket) {
  // Only a downlink socket got a ring in KALVEX_SocketConnect. This test reads flags, so it must
  // run before they are cleared. The socket's id and name are left alone here and its slot stays
  // taken.
  if ((socket.flags & kDownlink) != 0) FreeSocketRing(socket);
  socket.flags = 0;
  socket.up_seq = 0;
  socket.down_seq = 0;
  kalvex_shared_mfree(kalvex_pool_pointer(socket.peer_name));
  socket.peer_name = 0;
}

// Allocates header and buffer as two pool blocks and gives the ring its named locks. rx_ring is
// set only once all of this has worked; each failure path frees both blocks and leaves the socket
// record as it was.
bool CreateSocketRing(socket_record& socket, std::uint32_t handle) {
  auto* ring = static_cast<xrbufmng_type*>(kalvex_shared_malloc(sizeof(xrbufmng_type)));
  void* buffer = kalvex_shared_malloc(CHANNEL_RXBUFFER_SIZE);
  if (ring == nullptr || buffer == nullptr) {
    kalvex_shared_mfree(ring);
    kalvex_shared_mfree(buffer);
    return false;
  }
  std::memset(ring, 0, sizeof *ring);
  xrbufmng_init(ring, buffer, CHANNEL_RXBUFFER_SIZE, 0);
  // The ring refers to its buffer by pool offset; FreeSocketRing turns this offset back into an
  // address to free the block.
  ring->mem_offset = kalvex_pool_offset(buffer);
  // The session is part of the names, so sockets of two sessions never share a lock.
  char sema[32];
  char event[32];
  std::snprintf(sema, sizeof sema, "rx_sema_%u_%u_%u", HandleChannel(handle), socket.socket_id, HandleSession(handle));
  std::snprintf(event, sizeof event, "rx_event_%u_%u_%u", HandleChannel(handle), socket.socket_id, HandleSession(handle));
  if (xrbufmng_init_locks(ring, sema, event) == 0) {
    kalvex_shared_mfree(buffer);
    kalvex_shared_mfree(ring);
    return false;
  }
  socket.rx_ring = kalvex_pool_offset(ring);
  return true;
}

// The socket a handle names on an open dedicated channel, or null.
socket_record* SocketOf(std::uint32_t handle, channel_record** channelOut) {
  channel_record* channel = OpenChannel(handle);
  if (channel == nullptr || HandleChannel(handle) == 0) return nullptr;
  if (channelOut != nullptr) *channelOut = channel;
  return FindSocket(*channel, HandleTid(handle));
}

// Replaces the 20-bit id field in bits 4 to 23 and keeps the channel handle's other bits. With
// handle 0x05000012 and id 0x20, clearing the field gives 0x05000002 and the result is 0x05000202.
std::uint32_t SocketHandle(std::uint32_t handle, std::uint32_t socketId) {
  return (handle & ~(0xFFFFFu << 4)) | (socketId << 4);
}

// Does nothing on an unconnected socket, which lets KALVEX_SocketClose call it unconditionally. If
// the modem exchange fails, that is only traced and the local connection state is released all the
// same.
void Disconnect(socket_record& socket, std::uint32_t handle) {
  if (socket.flags == 0) return;
  char command[48];
  std::snprintf(command, sizeof command, "socket_disconnect(%hu)", socket.socket_id);
  char reply[200];
  // The command goes out on the channel itself, so the handle is rebuilt from channel and session
  // without the socket id.
  const std::uint32_t channelHandle = MakeChannelHandle(HandleChannel(handle), HandleSession(handle));
  if (SendAndReceive(channelHandle, command, reply, sizeof reply, 1) != 0) {
    KALVEX_trace(KALVEX_TRACE_WARN, kGroup, "disconnect_sock, peer socket %s did not close the connection",
                 Text(socket.peer_name));
  }
  ReleaseConnection(socket);
}

}  // namespace

// An id maps to one fixed slot, its distance from kFirstSocketId. A free slot holds id 0, so
// comparing the stored id also rejects ids whose socket was closed. IsSocketId has to come first,
// as the subtraction would wrap for an id below kFirstSocketId.
socket_record* FindSocket(channel_record& channel, std::uint32_t socketId) {
  if (!IsSocketId(socketId)) return nullptr;
  socket_record& socket = channel.sockets[socketId - kFirstSocketId];
  return socket.socket_id == socketId ? &socket : nullptr;
}

void ReleaseChannelSockets(channel_record& channel) {
  for (socket_record& socket : channel.sockets) {
    if (socket.socket_id == 0) continue;
    if (socket.flags != 0) {
      KALVEX_trace(KALVEX_TRACE_WARN, kGroup, "disconnect_sock, peer socket %s did not close the connection",
                   Text(socket.peer_name));
      ReleaseConnection(socket);
    }
    kalvex_shared_mfree(kalvex_pool_pointer(socket.name));
    // Resetting the record sets its id to 0, which marks the slot free for KALVEX_SocketCreate and
    // hides it from FindSocket.
    socket = socket_record{};
  }
}

void DeliverToSocket(channel_record& channel, std::uint32_t, std::uint32_t socketId, std::uint16_t seq, const char* text,
                     std::uint32_t length) {
  socket_record* socket = FindSocket(channel, socketId);
  if (socket == nullptr || socket->peer_name == 0 || (socket->flags & kDownlink) == 0) return;
  auto* ring = static_cast<xrbufmng_type*>(kalvex_pool_pointer(socket->rx_ring, sizeof(xrbufmng_type)));
  if (ring == nullptr) return;
  ZulOsSem* lock = obtain_xrbuf_sema(ring);
  if (lock == nullptr) return;
  // Reserves room for header and text as one record. With XRBUF_NO_DROP a full ring yields null,
  // and it is the new message that gets lost, with an error trace.
  auto* record = static_cast<char*>(xrbufmng_write_begin(ring, length + sizeof(RxRecordHeader), XRBUF_NO_DROP));
  if (record != nullptr) {
    const RxRecordHeader header{kUnsolicited, static_cast<std::uint16_t>(socketId), seq};
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, text, length);
    xrbufmng_write_end(record, length + sizeof header);
  } else {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "rx_demux, Ringbuffer full, lost data for socket %u", socketId);
  }
  release_xrbuf_sema(ring, lock);
  // The event is raised after the lock is released, because the reader it wakes in SocketReceive
  // takes that same lock first.
  if (record != nullptr) set_xrbuf_revent(ring);
}

// Must succeed before SocketUplinkText is called for the same socket, since that function uses the
// record without checking for null.
int SocketUplinkReserve(channel_record& channel, std::uint32_t channelNumber, std::uint32_t socketId, int length) {
  socket_record* socket = FindSocket(channel, socketId);
  if (length < 1) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_tsend, Invalid uplink data length on channel %u,socket number",
                 channelNumber);
    SetErrno(KALVEX_ERR_INVALID_PARAMETER);
    return -1;
  }
  if (socket == nullptr || (socket->flags & kUplink) == 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup,
                 "KALVEX_tsend, Socket not connected or uplink not allowed on socket %s on channel %u",
                 socket != nullptr ? Text(socket->peer_name) : "", channelNumber);
    SetErrno(KALVEX_ERR_INVALID_PARAMETER);
    return -1;
  }
  // The 33 covers the longest fixed text: 14 for "gticom:socket.", 1 for "[", 5 sequence digits, 1
  // comma, 10 length digits and 2 for "]=". The payload's own length is not in the sum. A base64
  // socket with an 8-letter peer name and 30 data bytes gives 8 + 33 + 10 + 7 = 58.
  int extra = static_cast<int>(std::strlen(Text(socket->peer_name))) + 33;
  if (socket->base64 != 0) extra += length / 3 + 7;
  return extra;
}

char* SocketUplinkText(channel_record& channel, std::uint32_t socketId, const char* data, int length, char* out) {
  socket_record* socket = FindSocket(channel, socketId);
  // The length written in the brackets is that of the raw data, even when the base64 text that
  // follows is longer.
  out += std::sprintf(out, "gticom:socket.%s[%u,%u]=", Text(socket->peer_name), socket->up_seq,
                      static_cast<unsigned>(length));
  // Each call uses up one sequence number, so the text of a message must be built exactly once.
  socket->up_seq = NextSeq(socket->up_seq);
  if (socket->base64 != 0) {
    out += std::sprintf(out, "%%b64:");
    out += gti_base64_encode(reinterpret_cast<const unsigned char*>(data), length, out);
  } else {
    std::memcpy(out, data, static_cast<std::size_t>(length));
    out += length;
  }
  return out;
}

int SocketReceive(channel_record& channel, std::uint32_t handle, char* buffer, std::uint32_t size) {
  socket_record* socket = FindSocket(channel, HandleTid(handle));
  // The minimum of 3 bytes leaves room for one decoded base64 group; in text mode it leaves two
  // characters and the terminator.
  if (socket == nullptr || (socket->flags & kDownlink) == 0 || size < 3) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_trecv, Downlink not allowed on socket %s or recv buffer very small",
                 socket != nullptr ? Text(socket->peer_name) : "");
    SetErrno(KALVEX_ERR_INVALID_PARAMETER);
    return -1;
  }
  auto* ring = static_cast<xrbufmng_type*>(kalvex_pool_pointer(socket->rx_ring, sizeof(xrbufmng_type)));
  if (ring == nullptr) {
    SetErrno(KALVEX_ERR_INVALID_PARAMETER);
    return -1;
  }
  // Text mode keeps one byte back for the terminator it writes after each piece. Base64 data may
  // fill the whole buffer, in which case no terminator is added, so callers must go by the
  // returned count.
  std::uint32_t room = socket->base64 != 0 ? size : size - 1;
  std::uint32_t copied = 0;
  const std::uint32_t timeout = LoadShared(channel.timeout);
  std::uint32_t deadline = ZulOsGetTicks() + timeout;
  auto remaining = [&] {
    const std::uint32_t now = ZulOsGetTicks();
    // The difference is taken as signed, so the comparison still holds when the tick counter wraps
    // between now and the deadline.
    return static_cast<std::int32_t>(deadline - now) > 0 ? deadline - now : 0u;
  };
  bool done = false;
  while (!done && room > 0 && remaining() > 0) {
    ZulOsSem* lock = obtain_xrbuf_sema(ring);
    if (lock == nullptr) break;
    std::uint32_t length = 0;
    void* record = xrbufmng_read_xbuf(ring, &length, nullptr, 0);
    const std::uint32_t before = copied;
    while (record != nullptr && room > 0) {
      RxRecordHeader header{};
      std::memcpy(&header, record, sizeof header);
      const char* text = static_cast<const char*>(record) + sizeof header;
      const std::uint32_t textLength = length - sizeof header;
      // Each record seen restarts the full timeout, so the limit applies to the silence between
      // records and not to the whole call.
      deadline = ZulOsGetTicks() + timeout;
      if (header.seq == 0 || textLength < 5 || std::strncmp(text, "%b64:", 5) != 0) {
        KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_trecv,for socket %s got downlink packet without seq_no",
                     Text(socket->name));
        socket->partial_len = 0;
        record = xrbufmng_read_xbuf(ring, &length, record, 0);
        continue;
      }
      // A gap is only reported: the expected number jumps to the one received and the data are
      // still delivered. Expecting 5 and getting 7 traces a warning, then 8 is expected next. A
      // partly read record was checked when it was first opened, so it is not checked again.
      if (socket->partial_len == 0 && header.seq != socket->down_seq) {
        KALVEX_trace(KALVEX_TRACE_WARN, kGroup, "KALVEX_trecv,for socket %s expected seq_no %hu but got %hu",
                     Text(socket->name), socket->down_seq, header.seq);
        socket->down_seq = header.seq;
      }
      // partial_len is an offset into the record's text, prefix included, where the previous call
      // stopped. Zero means a fresh record, whose data start after the 5 characters of "%b64:".
      const std::uint32_t start = socket->partial_len != 0 ? socket->partial_len : 5;
      // The data end before the line end the modem sent.
      std::uint32_t end = textLength;
      while (end > start && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
      if (socket->base64 != 0) {
        // Decode whole groups of four that fit the room left.
        const std::uint32_t groups = std::min((end - start) / 4, room / 3);
        // Example: 40 characters from offset 5 and room for 20 bytes give min(10, 6) = 6 groups,
        // so 24 characters become 18 bytes. partial_len is then 29, and the next call goes on with
        // the remaining 16 characters.
        std::uint32_t take = groups * 4;
        // With fewer than 3 bytes of room left no group fits, so the call ends here and the record
        // stays in the ring for the next one.
        if (take == 0 && end > start) {
          done = true;
          break;
        }
        char chunk[CHANNEL_RXBUFFER_SIZE + 1];
        std::memcpy(chunk, text + start, take);
        chunk[take] = '\0';
        const char* cursor = chunk;
        const int decoded = gti_base64_decode(&cursor, reinterpret_cast<unsigned char*>(buffer + copied),
                                              static_cast<int>(room));
        if (cursor == nullptr || decoded < 0) {
          KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_trecv, Failed to decode data from socket %s seq number %d",
                       Text(socket->name), header.seq);
          socket->partial_len = 0;
          record = xrbufmng_read_xbuf(ring, &length, record, 0);
          continue;
        }
        copied += static_cast<std::uint32_t>(decoded);
        room -= static_cast<std::uint32_t>(decoded);
        if (start + take < end) {
          // Leaving the loop without asking for the next record keeps this one at the head of the
          // ring, which is what partial_len relies on.
          socket->partial_len = start + take;
          done = true;
          break;
        }
      } else {
        // With a 10-byte buffer the room is 9, so 20 characters of data are cut after 9 and
        // partial_len becomes 5 + 9 = 14.
        const std::uint32_t take = std::min(end - start, room);
        std::memcpy(buffer + copied, text + start, take);
        copied += take;
        room -= take;
        buffer[copied] = '\0';
        if (start + take < end) {
          socket->partial_len = start + take;
          done = true;
          break;
        }
      }
      socket->partial_len = 0;
      // The expected number advances only when a record has been used up, not when part of it is
      // left for a later call.
      socket->down_seq = NextSeq(socket->down_seq);
      record = xrbufmng_read_xbuf(ring, &length, record, 0);
    }
    xrbufmng_reset_read_lock(ring);
    release_xrbuf_sema(ring, lock);
    // Returns as soon as one pass has delivered data instead of waiting to fill the buffer.
    if (copied > before) break;
    // The wait happens with the lock released, since DeliverToSocket needs it to add a record.
    // When the time runs out the call returns 0 and sets no errno.
    if (!done && !wait_xrbuf_revent(ring, remaining())) break;
  }
  if (copied < size) buffer[copied] = '\0';
  return static_cast<int>(copied);
}

}  // namespace kalvex

using namespace kalvex;

int KALVEX_SocketCreate(std::uint32_t handle, const char* name, int maxConnections) {
  channel_record* channel = OpenChannel(handle);
  if (channel == nullptr || HandleChannel(handle) == 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketCreate, invalid channel id %u", handle);
    SetErrno(KALVEX_ERR_INVALID_CHANNEL_ID);
    return -1;
  }
  // Only values above 1 are refused for maxConnections; 0 and negative ones pass and are not
  // stored.
  if (name == nullptr || name[0] == '\0' || maxConnections > 1) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketConnect, invalid sock_name or max_connections");
    SetErrno(KALVEX_ERR_INVALID_PARAMETER);
    return -1;
  }
  // Held from the search until the slot has its id, so two callers cannot claim the same free
  // slot.
  SegmentLock lock;
  for (std::uint32_t slot = 0; slot < kSocketsPerChannel; ++slot) {
    socket_record& socket = channel->sockets[slot];
    if (socket.socket_id != 0) continue;
    const PoolOffset copy = CopyText(name);
    // The name is copied before the slot is touched, so a full pool leaves the slot free. The
    // caller gets the same error as when all slots are taken.
    if (copy == 0) break;
    socket = socket_record{};
    socket.socket_id = static_cast<std::uint16_t>(kFirstSocketId + slot);
    socket.name = copy;
    return static_cast<int>(SocketHandle(handle, socket.socket_id));
  }
  KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketConnect, max sockets reached on channel_id %u", handle);
  SetErrno(KALVEX_ERR_INVALID_PARAMETER);
  return -1;
}

int KALVEX_SocketConnect(std::uint32_t handle, const char* peer) {
  socket_record* socket = SocketOf(handle, nullptr);
  if (socket == nullptr) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketConnect, invalid socket_id %u", handle);
    SetErrno(KALVEX_ERR_INVALID_SOCKET);
    return -1;
  }
  if (peer == nullptr || peer[0] == '\0') {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketConnect, invalid peer_socket_name");
    SetErrno(KALVEX_ERR_INVALID_PARAMETER);
    return -1;
  }
  if (socket->flags != 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketConnect, socket already connected");
    SetErrno(KALVEX_ERR_INVALID_SOCKET);
    return -1;
  }
  char command[160];
  // Both names are cut to 60 characters. The longest command is then 15 + 5 + 2 + 60 + 3 + 60 + 4
  // = 149 characters, which fits the buffer.
  std::snprintf(command, sizeof command, "socket_connect(%hu,\"%.60s\",\"%.60s\",0)", socket->socket_id, peer,
                Text(socket->name));
  char reply[200];
  const std::uint32_t channelHandle = MakeChannelHandle(HandleChannel(handle), HandleSession(handle));
  if (SendAndReceive(channelHandle, command, reply, sizeof reply, 1) != 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketConnect, Failed to connect to peer");
    SetErrno(KALVEX_ERR_SOCKET_CONNECT);
    return -1;
  }
  // The modem's reply decides the data format: base64 is used unless it contains "<text>".
  socket->base64 = std::strstr(reply, "<text>") == nullptr ? 1 : 0;
  std::uint8_t flags = kDownlink | kUplink;
  // Without a marker both directions are open (3). "<U->" leaves only the downlink (1) and "<D->"
  // takes the downlink away, leaving the uplink (2).
  if (std::strstr(reply, "<U->") != nullptr) flags = kDownlink;
  if (std::strstr(reply, "<D->") != nullptr) flags &= static_cast<std::uint8_t>(~kDownlink);
  if ((flags & kDownlink) != 0 && !CreateSocketRing(*socket, handle)) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketConnect, no room for the socket's receive ring");
    SetErrno(KALVEX_ERR_SOCKET_CONNECT);
    return -1;
  }
  socket->peer_name = CopyText(peer);
  socket->up_seq = 1;
  socket->down_seq = 1;
  // Assigned last, because nonzero flags are what the other functions take as connected; by now
  // the ring and both counters are set up.
  socket->flags = flags;
  return 0;
}

// Ends the connection but keeps the socket's id and name, so its handle still names the socket.
// Calling it on a socket that is not connected also returns 0.
int KALVEX_SocketDisconnect(std::uint32_t handle) {
  socket_record* socket = SocketOf(handle, nullptr);
  if (socket == nullptr) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketDisconnect, invalid socket_id %u", handle);
    SetErrno(KALVEX_ERR_INVALID_SOCKET);
    return -1;
  }
  Disconnect(*socket, handle);
  return 0;
}

int KALVEX_SocketClose(std::uint32_t handle) {
  socket_record* socket = SocketOf(handle, nullptr);
  if (socket == nullptr) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_SocketClose, invalid socket_id %u", handle);
    SetErrno(KALVEX_ERR_INVALID_SOCKET);
    return -1;
  }
  Disconnect(*socket, handle);
  // Taken only after Disconnect, so the segment is not locked here during the exchange with the
  // modem. It covers freeing the name and clearing the slot, the counterpart of the claim in
  // KALVEX_SocketCreate.
  SegmentLock lock;
  kalvex_shared_mfree(kalvex_pool_pointer(socket->name));
  *socket = socket_record{};
  return 0;
}
