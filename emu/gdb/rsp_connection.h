// The debugger's TCP connection: a listener on 127.0.0.1 only (the
// emulated board is not to be reached from other machines), at most one
// debugger attached. While one is attached the listener is closed, so a
// second connection is refused by the host; it is opened again when the
// debugger leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rsp_packet.h"

namespace gdb {

class RspConnection {
 public:
  // Listens on 127.0.0.1:port (0: a free port the host chooses). Throws
  // std::runtime_error when the port cannot be had.
  explicit RspConnection(uint16_t port);
  ~RspConnection();
  RspConnection(const RspConnection&) = delete;
  RspConnection& operator=(const RspConnection&) = delete;

  uint16_t port() const { return port_; }
  bool attached() const { return client_ >= 0; }

  // Waits for a debugger (blocking); true once one is attached.
  bool accept_blocking();
  // Takes a waiting debugger without blocking; true when one was attached.
  bool accept_waiting();

  // The next item from the debugger; blocks when `wait`, else returns
  // nullopt at once when nothing has arrived. A closed connection gives
  // nullopt and leaves the connection detached.
  std::optional<Incoming> receive(bool wait);
  // Sends a packet and waits for its acknowledgement (sent again on `-`).
  // False when the connection is gone.
  bool send(std::string_view payload);
  // Ends the debugger's connection and listens again.
  void detach();

 private:
  void listen_again();
  bool read_more(bool wait);
  bool write_all(std::string_view bytes);
  void drop_client();

  uint16_t port_ = 0;
  int listener_ = -1;
  int client_ = -1;
  PacketReader reader_;
  std::optional<Incoming> stash_;  // an item that came while an ack was awaited
};

}  // namespace gdb
