// The connection and its reply reader: framing, reads, and that a finished
// connection leaves no thread and no socket behind.

#include "src/platform/local_socket.h"
#include "src/tavro/conn.h"
#include "tests/src/tavro_conn/helpers.h"
#include "tests/support/test_mux.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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
  // Once the reader holds the pipe nothing more can be sent.
  const auto late = tavro_send_request(conn, "ping", Json::object());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text, "send after reading started");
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
    EXPECT_EQ(end.error().kind, platform::IoErrorKind::unexpected_eof);
    EXPECT_EQ(end.error().text, "tavro closed the socket");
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
    EXPECT_EQ(r.error().kind, platform::IoErrorKind::timed_out);
    EXPECT_EQ(r.error().text, "no answer yet");
  }
}

TEST(Conn, NoPipeReadsAsClosed) {
  TavroConn conn;
  conn.timeout = 1s;
  auto r = tavro_read_reply(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "tavro closed the socket");
  const auto sent = tavro_send_request(conn, "ping", Json::object());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "send after reading started");
}

TEST(ReplyReader, SendsLinesAsReadThenTheEnd) {
  auto [ours, theirs] = socket_pair();
  auto [tx, rx] = make_channel<ReplyItem>();
  std::thread reader(read_tavro_replies, std::move(ours), std::move(tx));
  // A long line crosses the 8,192-byte buffer.
  const std::string long_line = std::string(20000, 'x') + "\n";
  ASSERT_TRUE(theirs.write_all("a\n\n" + long_line + "tail"));
  theirs.close();
  std::vector<std::string> got;
  for (;;) {
    auto item = rx.recv_for(2s);
    if (item.status != RecvStatus::value) break;
    ASSERT_TRUE(*item);
    got.push_back(**item);
  }
  reader.join();
  EXPECT_EQ(got, (std::vector<std::string>{"a\n", "\n", long_line, "tail", ""}));
}

TEST(ReplyReader, InvalidUtf8StopsTheReader) {
  auto [ours, theirs] = socket_pair();
  auto [tx, rx] = make_channel<ReplyItem>();
  std::thread reader(read_tavro_replies, std::move(ours), std::move(tx));
  ASSERT_TRUE(theirs.write_all("ok\n\xc3\x28\nnever\n"));
  auto first = rx.recv_for(2s);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, "ok\n");
  auto bad = rx.recv_for(2s);
  ASSERT_TRUE(bad);
  ASSERT_FALSE(*bad);
  EXPECT_EQ(bad->error().kind, platform::IoErrorKind::invalid_data);
  EXPECT_EQ(bad->error().text, "stream did not contain valid UTF-8");
  reader.join();  // it stopped without waiting for the peer
  EXPECT_EQ(rx.recv_for(100ms).status, RecvStatus::disconnected);
}

TEST(ReplyReader, StopsWhenTheReceiverIsGone) {
  auto [ours, theirs] = socket_pair();
  auto [tx, rx] = make_channel<ReplyItem>();
  { auto drop = std::move(rx); }
  std::thread reader(read_tavro_replies, std::move(ours), std::move(tx));
  ASSERT_TRUE(theirs.write_all("line\n"));
  reader.join();
  // The reader closed its end: the peer sees the end of the stream.
  char byte;
  EXPECT_EQ(theirs.read_some(&byte, 1), 0u);
}

TEST(Conn, CloseReleasesAReaderBlockedOnASilentPeer) {
  TestMux mux;
  mux.script("a", MuxReply::silent());
  TavroConn conn = open_conn(mux, 20ms);
  ASSERT_TRUE(tavro_send_request(conn, "a", Json::object()));
  ASSERT_FALSE(tavro_read_reply(conn));
  ASSERT_EQ(mux.open_connections(), 1u);
  const auto start = std::chrono::steady_clock::now();
  conn.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(mux.wait_for_open_connections(0, 2s));
}

// A call that times out must not leave its reader blocked and its socket
// open: 200 of them keep our thread and descriptor counts flat.
TEST(Conn, TimedOutCallsLeaveNothingBehind) {
  TestMux mux;
  mux.script("agent.read", MuxReply::silent());
  ASSERT_TRUE(tavro_request_within(mux.socket_path(), "ping", Json::object(), 1s));  // warm up
  ASSERT_TRUE(mux.wait_for_open_connections(0, 2s));
  // A thread that was just joined can still be listed for a moment.
  const std::size_t threads = testing::settled(testing::thread_count);
  const std::size_t fds = testing::fd_count();
  for (int i = 0; i < 200; ++i) {
    const auto r = tavro_request_within(mux.socket_path(), "agent.read", Json::object(), 5ms);
    ASSERT_EQ(r, std::unexpected(std::string("no answer yet")));
  }
  // The server's side of each connection ends only when we close ours.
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
