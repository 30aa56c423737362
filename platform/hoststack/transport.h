// The platform's TCP transport driver: the bottom of every host stack. It has
// the same eleven-slot procedure table as any protocol driver, carries the
// bytes written to it over a connected TCP socket (PD_OPEN_PARAMS.ConnectionId)
// and hands what the socket gives up through DataReceive, in whatever pieces
// the socket gives. When the driver above answers a piece with
// STATUS_BUFFER_TOO_SMALL (a frame longer than it accepts), the stream's frame
// boundaries are lost: the transport closes the connection and indicates the
// close upward instead of reading further.
#pragma once

#include <hostpd.h>

namespace nt::hoststack {

// Creates the transport's procedure table and instance in the load record.
NTSTATUS TransportLoad(PPD_LOAD_RECORD record);
NTSTATUS TransportUnload(PPD_LOAD_RECORD record);

// What a transport's connection has brought in so far: the number of bytes
// and the last two of them (whether the stream ended between two frames shows
// in its end).
struct TransportInput {
  unsigned long long bytes = 0;
  BYTE tail[2] = {0, 0};
};
TransportInput TransportInputSeen(const PD_LOAD_RECORD* record);

// Bytes gathered before the transport sends them on its own.
inline constexpr ULONG kTransportSendBuffer = 64 * 1024;
// Largest write gathered with others; a longer one goes out on its own.
inline constexpr ULONG kTransportLargestWrite = 65535 + 2;
// Largest piece read from the socket in one go.
inline constexpr ULONG kTransportReceiveBuffer = 64 * 1024;

}  // namespace nt::hoststack
