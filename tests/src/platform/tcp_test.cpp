/*
 * Exercises the platform TCP layer over real loopback sockets: a stop signal that ends waits,
 * listeners that report the address they bound, and served connections whose receive and send
 * calls end at a deadline, a fired stop or the peer's end. Each test opens a listener on port 0 so
 * the system picks a free port. It connects a plain client with connect_local and takes the served
 * side with accept_connection. It then drives the client with raw socket calls and checks what the
 * served side reports.
 */
#include "src/platform/tcp.h"
#include "src/platform/wait.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace trovik::platform {
namespace {

using namespace std::chrono_literals;

// Turns a relative wait into the absolute steady-clock deadline the wait and receive calls take;
// in(0ms) is a deadline of now, which the checks below treat as already reached.
Deadline in(std::chrono::milliseconds wait) { return std::chrono::steady_clock::now() + wait; }

// A client connected to 127.0.0.1:`port`.
UniqueFd connect_local(std::uint16_t port) {
  // A failed socket leaves fd at -1, so connect fails too and the empty UniqueFd returned makes
  // each caller's ASSERT_TRUE fail.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return {};
  return fd;
}

// Everything the peer sends until it ends its side.
std::string read_to_end(int fd) {
  std::string out;
  std::array<char, 4096> buf;
  // Stops when recv returns 0 (the peer ended its side) or -1 (an error), so an error ends the
  // string just as the end does.
  for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) out.append(buf.data(), static_cast<std::size_t>(n));
  return out;
}

TEST(StopSignal, EndsAWaitInProgressAndEveryLaterOne) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const UniqueFd quiet(fds[0]), writer(fds[1]);  // never written: the wait can only end by the stop
  StopSignal stop;
  ASSERT_GE(stop.fd(), 0);
  EXPECT_FALSE(stop.fired());
  // Fired from another thread so the stop lands while wait_for is blocked or just before it;
  // either way the 60s timeout is not what ends the wait.
  std::thread firer([&] { stop.fire(); });
  EXPECT_EQ(wait_for(quiet.get(), POLLIN, 60s, stop), WaitResult::stopped);
  firer.join();
  EXPECT_TRUE(stop.fired());
  // A fired stop stays fired: even with no descriptor to watch (-1, no events) the wait ends as
  // stopped instead of sleeping 60s.
  EXPECT_EQ(wait_for(-1, 0, 60s, stop), WaitResult::stopped);

  // wait_until takes no stop, so only readiness or the deadline ends it; the pipe stays quiet, so
  // it times out after 20ms.
  EXPECT_EQ(wait_until(quiet.get(), POLLIN, in(20ms)), WaitResult::timed_out);
  EXPECT_EQ(wait_until(-1, 0, in(0ms)), WaitResult::timed_out);
}

TEST(Tcp, ListensOnLoopbackAndNamesWhatItBound) {
  auto listener = listen_tcp("127.0.0.1", "0");
  ASSERT_TRUE(listener) << listener.error().text;
  // Port "0" asks the system for any free port; bound reports the one chosen, so it is non-zero.
  EXPECT_NE(listener->bound.port(), 0);
  EXPECT_EQ(listener->bound.to_string(), "127.0.0.1:" + std::to_string(listener->bound.port()));

  // The port is taken: the system's error for the address tried.
  const auto taken = listen_tcp("127.0.0.1", std::to_string(listener->bound.port()));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text, os_error_text(EADDRINUSE));

  // IPv6 loopback may be missing on the host, so this check runs only when the listen succeeds; an
  // IPv6 address is written in brackets before its port.
  if (auto v6 = listen_tcp("::1", "0")) {
    EXPECT_EQ(v6->bound.to_string(), "[::1]:" + std::to_string(v6->bound.port()));
  }
  // A route to this machine leaves from this machine; nothing is sent.
  EXPECT_EQ(local_ipv4_toward("127.0.0.1", 53), "127.0.0.1");
  // An unparsable host gives nullopt, not an error value.
  EXPECT_EQ(local_ipv4_toward("not an address", 53), std::nullopt);
}

TEST(Tcp, ServedConnectionEndsItsWaitsAtTheDeadlineTheStopOrThePeer) {
  auto listener = listen_tcp("127.0.0.1", "0");
  ASSERT_TRUE(listener) << listener.error().text;
  StopSignal stop;
  std::array<char, 64> buf;

  UniqueFd client = connect_local(listener->bound.port());
  ASSERT_TRUE(client);
  auto served = accept_connection(listener->fd.get());
  ASSERT_TRUE(served) << served.error().text;
  EXPECT_EQ(peer_network(served->get()), "127.0.0.1");
  EXPECT_EQ(peer_network(listener->fd.get()), "");  // a listener has no peer

  // Nothing has been sent, so the 20ms deadline passes and the kind is timed_out, distinct from
  // the cancelled kind a fired stop gives at the end.
  const auto quiet = receive_until(served->get(), buf, in(20ms), stop);
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().kind, IoErrorKind::timed_out);

  ASSERT_EQ(::send(client.get(), "hi", 2, 0), 2);
  auto got = receive_until(served->get(), buf, in(60s), stop);
  ASSERT_TRUE(got);
  // got is the byte count, which bounds the string taken from the 64-byte buffer.
  EXPECT_EQ(std::string(buf.data(), *got), "hi");

  // The empty middle piece must neither end nor fail the send; the client sees the pieces joined
  // in order.
  const std::array<std::string_view, 3> pieces = {"head ", "", "body"};
  ASSERT_TRUE(send_all_until(served->get(), pieces, in(60s), stop));
  // Even with a deadline already reached, finish_and_drain ends the served side's sending, which
  // is what lets read_to_end on the client return instead of blocking.
  finish_and_drain(served->get(), 1024, in(0ms), stop);
  EXPECT_EQ(read_to_end(client.get()), "head body");

  // The peer resets the connection: that is an end, not an error.
  const linger hard{1, 0};
  // Linger on with a zero timeout makes the close at client.reset() send a reset instead of a
  // normal end.
  ASSERT_EQ(::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  client.reset();
  auto reset = receive_until(served->get(), buf, in(60s), stop);
  ASSERT_TRUE(reset) << reset.error().text;
  // A count of zero is how receive_until reports the end.
  EXPECT_EQ(*reset, 0u);

  UniqueFd second = connect_local(listener->bound.port());
  ASSERT_TRUE(second);
  auto other = accept_connection(listener->fd.get());
  ASSERT_TRUE(other);
  // The stop is fired before the call, so the receive is cancelled instead of waiting out the 60s
  // deadline on a live peer.
  stop.fire();
  const auto stopped = receive_until(other->get(), buf, in(60s), stop);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, IoErrorKind::cancelled);
}

// What a new connection has received is seen without taking it or waiting:
// nothing yet, bytes, or its end when the peer ended or reset it first.
TEST(Tcp, WhatAConnectionHasReceivedIsSeenWithoutTakingIt) {
  auto listener = listen_tcp("127.0.0.1", "0");
  ASSERT_TRUE(listener) << listener.error().text;
  enum class Act { nothing, send, send_and_end, end, reset };
  const struct Case {
    const char* name;
    Act act;
    Received seen;
  } cases[] = {
      {"nothing yet", Act::nothing, Received::nothing_yet},
      {"bytes", Act::send, Received::bytes},
      {"bytes, then the end", Act::send_and_end, Received::bytes},
      {"the end before a byte", Act::end, Received::end},
      {"a reset before a byte", Act::reset, Received::end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd client = connect_local(listener->bound.port());
    ASSERT_TRUE(client);
    auto served = accept_connection(listener->fd.get());
    ASSERT_TRUE(served) << served.error().text;
    if (c.act == Act::send || c.act == Act::send_and_end) {
      ASSERT_EQ(::send(client.get(), "G", 1, 0), 1);
    }
    // Shutting down only the writing side sends the end while the client stays open, unlike the
    // reset case, which closes it with a zero linger.
    if (c.act == Act::send_and_end || c.act == Act::end) ::shutdown(client.get(), SHUT_WR);
    if (c.act == Act::reset) {
      const linger hard{1, 0};
      ASSERT_EQ(::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
      client.reset();
    }
    if (c.act != Act::nothing) {
      // Waits until the act has reached the served side before looking; with nothing sent this
      // would only time out, so that case looks at once.
      ASSERT_EQ(wait_until(served->get(), POLLIN, in(20s)), WaitResult::ready);
    }
    // Looked at twice: received_now must only peek, so the second look sees the same state.
    EXPECT_EQ(received_now(served->get()), c.seen);
    EXPECT_EQ(received_now(served->get()), c.seen) << "the first look took something";
  }
}

// Peers count by what one holder of addresses commands: an IPv4 address, an
// IPv6 address's /64 (the smallest network a host gets), and an IPv4 peer
// that reaches a dual-stack listener as itself.
TEST(Tcp, PeersCountByTheirNetwork) {
  struct Case {
    const char* listen;
    const char* peer;
  };
  // The ::ffff: listener takes an IPv4 peer in mapped form, yet peer_network names it by its plain
  // IPv4 address; the IPv6 loopback peer is named by its network, ::/64.
  const Case cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::ffff:127.0.0.1", "127.0.0.1"}, {"::1", "::/64"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    auto listener = listen_tcp(c.listen, "0");
    // Only a missing IPv6 loopback is skipped; any other failed listen fails the test.
    if (!listener && std::string_view(c.listen) == "::1") {
      std::printf("skipped ::1: no IPv6 loopback here\n");
      continue;
    }
    ASSERT_TRUE(listener) << listener.error().text;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // Numeric-only flags turn the listen address into a sockaddr of its own family without a
    // lookup, so the client connects over the family the listener uses.
    ASSERT_EQ(::getaddrinfo(c.listen, std::to_string(listener->bound.port()).c_str(), &hints, &found), 0);
    const UniqueFd client(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const bool connected = ::connect(client.get(), found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    ASSERT_TRUE(connected);
    auto served = accept_connection(listener->fd.get());
    ASSERT_TRUE(served) << served.error().text;
    EXPECT_EQ(peer_network(served->get()), c.peer);
  }
}

}  // namespace
}  // namespace trovik::platform
