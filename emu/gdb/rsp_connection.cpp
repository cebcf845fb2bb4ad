/*
 * Carries GDB remote protocol packets over one loopback TCP connection, acknowledging what it
 * receives and waiting for the acknowledgement of what it sends. Listener and client take turns:
 * accepting a debugger closes the listener, and dropping the client opens it again on the same
 * port. Received bytes pass from read_more() into reader_, from which both receive() and send()
 * take items. An item that send() meets in place of its acknowledgement is parked in stash_, where
 * receive() looks first so that order is kept.
 */
#include "rsp_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gdb {
namespace {

// Room for the largest packet we accept (PacketSize in qSupported) and
// its framing.
constexpr size_t kMaxPayload = 0x4000;
// A `-` makes us send again; a debugger that keeps refusing is given up.
constexpr int kMaxResends = 8;

std::string errno_text() { return std::strerror(errno); }

}  // namespace

RspConnection::RspConnection(uint16_t port) : port_(port), reader_(kMaxPayload) { listen_again(); }

RspConnection::~RspConnection() {
  if (client_ >= 0) ::close(client_);
  if (listener_ >= 0) ::close(listener_);
}

void RspConnection::listen_again() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("--gdb: cannot open a socket: " + errno_text());
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port_);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    // Taken before close(), which may overwrite errno.
    const std::string why = errno_text();
    ::close(fd);
    throw std::runtime_error("--gdb: cannot listen on 127.0.0.1:" + std::to_string(port_) + ": " + why);
  }
  // With port 0 the host picks the port; storing its choice lets port() report it and makes the
  // next listen_again() bind the same one.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listener_ = fd;
}

bool RspConnection::accept_blocking() {
  while (client_ < 0) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
    accept_waiting();
  }
  return true;
}

bool RspConnection::accept_waiting() {
  if (client_ >= 0 || listener_ < 0) return client_ >= 0;
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  client_ = fd;
  // One debugger at a time: further connections are refused.
  ::close(listener_);
  listener_ = -1;
  // Half a packet or a queued item from the previous debugger must not leak into the new session.
  reader_ = PacketReader(kMaxPayload);
  stash_.reset();
  return true;
}

void RspConnection::drop_client() {
  if (client_ < 0) return;
  ::close(client_);
  // Cleared before listen_again(), which can throw: the destructor would otherwise close the old
  // descriptor number a second time.
  client_ = -1;
  listen_again();
}

void RspConnection::detach() { drop_client(); }

// False means nothing has arrived or the client was dropped; an interrupted call returns true, so
// that the caller simply tries again.
bool RspConnection::read_more(bool wait) {
  if (client_ < 0) return false;
  pollfd p{client_, POLLIN, 0};
  const int ready = ::poll(&p, 1, wait ? -1 : 0);
  if (ready < 0) return errno == EINTR ? true : (drop_client(), false);
  if (ready == 0) return false;
  char buffer[4096];
  const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return true;
    drop_client();
    return false;
  }
  reader_.feed(std::string_view(buffer, static_cast<size_t>(n)));
  return true;
}

std::optional<Incoming> RspConnection::receive(bool wait) {
  for (;;) {
    // Moving out of an optional leaves it engaged, so stash_ has to be reset by hand or it would
    // yield an item again.
    std::optional<Incoming> item = std::move(stash_);
    stash_.reset();
    if (!item) item = reader_.next();
    if (item) {
      if (item->kind == Incoming::Kind::Packet) {
        if (!write_all("+")) return std::nullopt;
      } else if (item->kind == Incoming::Kind::BadChecksum) {
        if (!write_all("-")) return std::nullopt;
        continue;
      }
      return item;
    }
    if (!read_more(wait) && (!wait || client_ < 0)) return std::nullopt;
  }
}

bool RspConnection::send(std::string_view payload) {
  const std::string packet = frame(payload);
  // Counts transmissions, the first included: after the eighth `-` the client is dropped.
  for (int attempt = 0; attempt < kMaxResends; ++attempt) {
    if (!write_all(packet)) return false;
    // Wait for the acknowledgement; packets that arrive meanwhile stay queued.
    for (;;) {
      std::optional<Incoming> item = reader_.next();
      if (!item) {
        if (!read_more(true)) {
          if (client_ < 0) return false;
          continue;
        }
        continue;
      }
      if (item->kind == Incoming::Kind::Ack) return true;
      if (item->kind == Incoming::Kind::Nack) break;
      // Anything else before the ack (an interrupt, a packet) means the
      // ack was lost and our packet got through; the item is kept.
      stash_ = std::move(item);
      return true;
    }
  }
  drop_client();
  return false;
}

bool RspConnection::write_all(std::string_view bytes) {
  while (!bytes.empty() && client_ >= 0) {
    // The socket may take only part of the bytes, so the rest goes round again. MSG_NOSIGNAL turns
    // a vanished peer into an error return instead of a SIGPIPE.
    const ssize_t n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      drop_client();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return client_ >= 0;
}

}  // namespace gdb
