// The connection: framing, reads with their deadline, the line cap, a stop
// that ends a wait at once, and that a finished connection leaves no thread
// and no socket behind.

#include "src/platform/local_socket.h"
#include "src/tavro/conn.h"
#include "tests/src/tavro_conn/helpers.h"
#include "tests/support/test_mux.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stop_token>
#include <thread>

namespace trovik {
namespace {

using namespace std::chrono_literals;
using platform::LocalStream;
using platform::UniqueFd;
using testing::MuxReply;
using testing::TestMux;

std::pair<LocalStream, LocalStream> socket_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  return {LocalStream(UniqueFd(fds[0])), LocalStream(UniqueFd(fds[1]))};
}

TavroConn open_conn(const TestMux& mux, std::chrono::milliseconds timeout) {
  auto pipe = connect_pipe(mux.socket_path());
  if (!pipe) throw std::runtime_error(pipe.error().text);
  return TavroConn(std::move(*pipe), timeout);
}

TEST(Conn, IdsCountUpOnOneConnection) {
  TestMux mux;
  TavroConn conn = open_conn(mux, 1s);
  EXPECT_EQ(tavro_send_request(conn, "ping", Json::object()), "trovik_1");
  EXPECT_EQ(tavro_send_request(conn, "ping", Json::object()), "trovik_2");
  EXPECT_EQ(conn.next_id, 3u);
  ASSERT_TRUE(mux.wait_for_requests("ping", 2, 2s));
  const auto reqs = mux.requests();
  EXPECT_EQ(reqs[0].id, "trovik_1");
  EXPECT_EQ(reqs[1].id, "trovik_2");
  EXPECT_EQ(reqs[0].connection, reqs[1].connection);

  auto first = tavro_read_reply(conn);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((**first)["id"], "trovik_1");
  // No reader thread holds the socket: a connection can still send after reading.
  EXPECT_EQ(tavro_send_request(conn, "ping", Json::object()), "trovik_3");
}

TEST(Conn, ReadOutcomes) {
  TestMux mux;
  mux.script("a", MuxReply::raw_bytes("not json\n{\"id\":$ID}\n").then_close());
  TavroConn conn = open_conn(mux, 300ms);
  ASSERT_TRUE(tavro_send_request(conn, "a", Json::object()));
  auto garbage = tavro_read_reply(conn);
  ASSERT_TRUE(garbage);
  EXPECT_FALSE(*garbage);
  auto value = tavro_read_reply(conn);
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(**value, (Json{{"id", "trovik_1"}}));
  for (int i = 0; i < 2; ++i) {  // the end stays the end
    auto end = tavro_read_reply(conn);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), (IoError{IoErrorKind::unexpected_eof, "tavro closed the socket"}));
  }
}

TEST(Conn, SilentPeerTimesOutPerRead) {
  TestMux mux;
  mux.script("a", MuxReply::silent());
  TavroConn conn = open_conn(mux, 50ms);
  ASSERT_TRUE(tavro_send_request(conn, "a", Json::object()));
  for (int i = 0; i < 2; ++i) {
    auto r = tavro_read_reply(conn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (IoError{IoErrorKind::timed_out, "no answer yet"}));
  }
}

TEST(Conn, NoSocketReadsAsClosed) {
  TavroConn conn;
  conn.timeout = 1s;
  auto r = tavro_read_reply(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "tavro closed the socket");
  const auto sent = tavro_send_request(conn, "ping", Json::object());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "tavro closed the socket");
}

// Lines as the peer wrote them, however the bytes arrive.
TEST(Conn, LinesAcrossReadsThenTheEnd) {
  auto [ours, theirs] = socket_pair();
  TavroConn conn(std::move(ours), 2s);
  // More than the socket holds at once: the writer waits for our reads.
  std::thread writer([&theirs] {
    const std::string long_line = "\"" + std::string(200'000, 'x') + "\"";
    ASSERT_TRUE(theirs.write_all("1\n\n" + long_line + "\n[2,"));
    ASSERT_TRUE(theirs.write_all("3]"));
    theirs.close();
  });
  std::vector<std::optional<Json>> got;
  for (;;) {
    auto r = tavro_read_reply(conn);
    if (!r) {
      EXPECT_EQ(r.error().kind, IoErrorKind::unexpected_eof);
      break;
    }
    got.push_back(*r);
  }
  writer.join();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], Json(1));
  EXPECT_EQ(got[1], std::nullopt);  // an empty line is no JSON
  EXPECT_EQ(got[2], Json(std::string(200'000, 'x')));
  EXPECT_EQ(got[3], (Json{2, 3}));   // the last line has no newline
}

TEST(Conn, InvalidUtf8EndsTheConnection) {
  auto [ours, theirs] = socket_pair();
  TavroConn conn(std::move(ours), 2s);
  ASSERT_TRUE(theirs.write_all("1\n\xc3\x28\n2\n"));
  EXPECT_EQ(tavro_read_reply(conn), Json(1));
  const IoError bad{IoErrorKind::invalid_data, "stream did not contain valid UTF-8"};
  EXPECT_EQ(tavro_read_reply(conn), std::unexpected(bad));
  EXPECT_EQ(tavro_read_reply(conn), std::unexpected(bad));  // the line after it is not read
}

// A line without end must not grow memory without limit: past the cap the
// line is refused at once, without waiting for its end or the time-out. A
// small cap here; the 64-MiB one is tested through a whole call.
TEST(Conn, ALineLongerThanTheCapIsABadReply) {
  const IoError too_long{IoErrorKind::invalid_data, "a reply line longer than 1000 bytes"};
  {
    auto [ours, theirs] = socket_pair();
    TavroConn conn(std::move(ours), 60s);
    conn.max_line = 1000;
    ASSERT_TRUE(theirs.write_all(std::string(600, 'x')));
    ASSERT_TRUE(theirs.write_all(std::string(401, 'x')));  // no newline, and no end
    EXPECT_EQ(tavro_read_reply(conn), std::unexpected(too_long));
    EXPECT_EQ(tavro_read_reply(conn), std::unexpected(too_long));  // the connection is done
  }
  {
    // Exactly at the cap is fine, with or without its newline; one more is not,
    // even when its newline has already come.
    auto [ours, theirs] = socket_pair();
    TavroConn conn(std::move(ours), 60s);
    conn.max_line = 1000;
    const std::string at_cap = "\"" + std::string(998, 'y') + "\"";
    ASSERT_TRUE(theirs.write_all(at_cap + "\n" + "7" + std::string(999, ' ') + "\n" + std::string(1001, ' ') + "\n"));
    EXPECT_EQ(tavro_read_reply(conn), Json(std::string(998, 'y')));
    EXPECT_EQ(tavro_read_reply(conn), Json(7));
    EXPECT_EQ(tavro_read_reply(conn), std::unexpected(too_long));
  }
}

// A stop ends a read or a write that waits on a silent peer at once, from
// another thread or when it came first.
TEST(Conn, AStopEndsAWaitAtOnce) {
  const IoError stopped{IoErrorKind::cancelled, "stopped"};
  {
    auto [ours, theirs] = socket_pair();
    std::stop_source source;
    TavroConn conn(std::move(ours), 60s, source.get_token());
    std::thread stopper([&source] {
      std::this_thread::sleep_for(50ms);
      source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tavro_read_reply(conn), std::unexpected(stopped));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    stopper.join();
    EXPECT_EQ(tavro_read_reply(conn), std::unexpected(stopped));
  }
  {
    // The peer reads nothing: a long request fills the socket's buffer.
    auto [ours, theirs] = socket_pair();
    std::stop_source source;
    TavroConn conn(std::move(ours), 60s, source.get_token());
    std::thread stopper([&source] {
      std::this_thread::sleep_for(50ms);
      source.request_stop();
    });
    const auto sent = tavro_send_request(conn, "agent.prompt", Json{{"text", std::string(8 << 20, 'p')}});
    EXPECT_EQ(sent, std::unexpected(stopped));
    stopper.join();
    const auto again = tavro_send_request(conn, "ping", Json::object());
    EXPECT_EQ(again, std::unexpected(stopped));
  }
}

TEST(Conn, AWriteThePeerDoesNotTakeTimesOut) {
  auto [ours, theirs] = socket_pair();
  TavroConn conn(std::move(ours), 100ms);
  const auto sent = tavro_send_request(conn, "agent.prompt", Json{{"text", std::string(8 << 20, 'p')}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, IoErrorKind::timed_out);
}

TEST(Conn, CloseReleasesTheMultiplexersSide) {
  TestMux mux;
  mux.script("a", MuxReply::silent());
  TavroConn conn = open_conn(mux, 20ms);
  ASSERT_TRUE(tavro_send_request(conn, "a", Json::object()));
  ASSERT_FALSE(tavro_read_reply(conn));
  // The request was written before the multiplexer took the connection: on a
  // busy machine it may take it only after our read has timed out.
  ASSERT_TRUE(mux.wait_for_open_connections(1, 20s));
  conn.close();
  EXPECT_TRUE(mux.wait_for_open_connections(0, 2s));
}

// A call that times out must not leave a thread or a socket behind: 200 of
// them keep our thread and descriptor counts flat.
TEST(Conn, TimedOutCallsLeaveNothingBehind) {
  TestMux mux;
  mux.script("agent.read", MuxReply::silent());
  ASSERT_TRUE(tavro_request_within(mux.socket_path(), "ping", Json::object(), 1s));  // warm up
  ASSERT_TRUE(mux.wait_for_open_connections(0, 2s));
  // A thread that was just joined can still be listed for a moment.
  const std::size_t threads = testing::settled(testing::thread_count);
  const std::size_t fds = testing::fd_count();
  const std::size_t accepted = mux.accepted_connections();
  for (int i = 0; i < 200; ++i) {
    const auto r = tavro_request_within(mux.socket_path(), "agent.read", Json::object(), 5ms);
    ASSERT_FALSE(r);
    // Timed out while reading, or, on a slow machine, already on the way there.
    ASSERT_EQ(r.error().kind, TavroErrorKind::timed_out) << r.error().text;
  }
  // The server's side of each connection ends only when we close ours; a
  // connection it has not yet taken from its backlog would still open a socket.
  ASSERT_TRUE(mux.wait_for_accepted_connections(accepted + 200, 5s)) << mux.accepted_connections() - accepted;
  ASSERT_TRUE(mux.wait_for_open_connections(0, 5s)) << mux.open_connections() << " still open";
  EXPECT_EQ(testing::fd_count(), fds);
  EXPECT_LE(testing::settled(testing::thread_count), threads);
}

TEST(LocalStream, WriteToAClosedPeerFailsWithoutSignal) {
  auto [ours, theirs] = socket_pair();
  theirs.close();
  // SIGPIPE keeps its default action here: a raised signal would end the test.
  const auto r = ours.write_all("hello\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, platform::IoErrorKind::broken_pipe);
  EXPECT_EQ(r.error().text, "Broken pipe (os error 32)");
}

TEST(LocalStream, SendToAMultiplexerThatWentAway) {
  TestMux mux;
  auto pipe = connect_pipe(mux.socket_path());
  ASSERT_TRUE(pipe);
  TavroConn conn(std::move(*pipe), 1s);
  mux.stop();
  // The first write may still land in the buffer; later ones must fail cleanly.
  std::expected<std::string, IoError> sent;
  for (int i = 0; i < 3 && sent; ++i) sent = tavro_send_request(conn, "ping", Json::object());
  ASSERT_FALSE(sent);
  EXPECT_NE(sent.error().text.find("(os error "), std::string::npos) << sent.error().text;
}

TEST(PeerCheck, OwnUserIsAcceptedOthersRefused) {
  auto [a, b] = socket_pair();
  EXPECT_TRUE(platform::check_peer_uid(a.fd(), ::geteuid()));
  const auto refused = platform::check_peer_uid(a.fd(), ::geteuid() + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, platform::IoErrorKind::permission_denied);
  EXPECT_EQ(refused.error().text, "the socket is served by another user (uid " + std::to_string(::geteuid()) + ")");
  // A real connection to a server of ours passes the check.
  TestMux mux;
  EXPECT_TRUE(connect_pipe(mux.socket_path()));
}

// A listener that never accepts: once its queue is full, connecting gives up
// after about 2 s instead of hanging.
TEST(LocalStream, FullQueueIsWaitedOutThenRefused) {
  testing::TempDir dir;
  const auto path = dir.path() / "busy.sock";
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  std::vector<LocalStream> queued;
  std::expected<LocalStream, IoError> next;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8 && next; ++i) {
    next = connect_pipe(path);
    if (next) queued.push_back(std::move(*next));
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().text, "Resource temporarily unavailable (os error 11)");
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 5s);
}

TEST(Framing, RequestLine) {
  EXPECT_EQ(tavro_request_line("trovik_1", "ping", Json::object()),
            "{\"id\":\"trovik_1\",\"method\":\"ping\",\"params\":{}}\n");
  EXPECT_EQ(tavro_request_line("trovik_9", "agent.prompt", Json{{"text", "a \"q\"\nb ←"}, {"target", "w1:p1"}}),
            "{\"id\":\"trovik_9\",\"method\":\"agent.prompt\",\"params\":{\"target\":\"w1:p1\",\"text\":\"a "
            "\\\"q\\\"\\nb ←\"}}\n");
}

}  // namespace
}  // namespace trovik
