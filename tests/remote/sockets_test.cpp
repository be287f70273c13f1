// TCP connections: connecting, accepting, exact receives within a time
// limit, and the length-prefixed strings and integers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <string>

#include "remote/sockets.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

// Counts host lookups so that a test can tell whether one happened; the
// real resolver still answers.
namespace {
std::atomic<int> lookups{0};
}

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **res) {
  using Fn = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  lookups++;
  return real(node, service, hints, res);
}

namespace {

using tvk::SockConn;

// A connected pair over a local listener.
class SockPair : public ::testing::Test {
 protected:
  void SetUp() override {
    int port = 0;
    ASSERT_EQ(tvk::socklisten(&port, &listener), 0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(listener->localport, port);
    ASSERT_EQ(tvk::sockconnect("127.0.0.1", port, 5.0, &client), 0);
    ASSERT_EQ(tvk::sockaccept(listener, 5.0, &server), 0);
    EXPECT_STREQ(client->peeraddr, "127.0.0.1");
    EXPECT_EQ(server->localport, port);
    EXPECT_EQ(client->localport, [&] {
      // the server sees the client's port as its peer's
      sockaddr_storage a{};
      socklen_t len = sizeof a;
      getpeername(server->fd, reinterpret_cast<sockaddr *>(&a), &len);
      return static_cast<int>(ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port));
    }());
  }
  void TearDown() override {
    tvk::closesocketconn(&client);
    tvk::closesocketconn(&server);
    tvk::closesocketconn(&listener);
  }
  // Exactly n raw bytes from the server end.
  std::string rawrecv(int64_t n) {
    std::string s(static_cast<size_t>(n), '\0');
    EXPECT_EQ(tvk::sockrecv(server, s.data(), n, 1.0), n);
    return s;
  }
  void rawsend(const std::string &s) { ASSERT_EQ(tvk::socksend(server, s.data(), static_cast<int64_t>(s.size())), 0); }

  SockConn *listener = nullptr, *client = nullptr, *server = nullptr;
};

TEST_F(SockPair, StringsCarryTheirLengthPrefix) {
  struct Case {
    size_t len;
    const char *prefix;
  } cases[] = {
      {0, "   0"}, {1, "   1"}, {9999, "9999"}, {10000, "-327       10000"}, {123456, "-327      123456"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.len);
    std::string text(c.len, 'x');
    for (size_t i = 0; i < c.len; i++) text[i] = static_cast<char>('a' + i % 26);
    // The raw bytes: the prefix, then the text itself.
    ASSERT_EQ(tvk::socksendstr(client, text.c_str()), 0);
    std::string prefix(c.prefix);
    EXPECT_EQ(rawrecv(static_cast<int64_t>(prefix.size())), prefix);
    EXPECT_EQ(rawrecv(static_cast<int64_t>(c.len)), text);
    // And read back by the other end.
    ASSERT_EQ(tvk::socksendstr(client, text.c_str()), 0);
    char *got = nullptr;
    ASSERT_EQ(tvk::sockrecvstr(server, 1.0, &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), text);
    tvk::envfree(nullptr, got);
  }
}

TEST_F(SockPair, StringIntoABufferNeedsRoomForTheTerminator) {
  char buf[8];
  ASSERT_EQ(tvk::socksendstr(client, "1234567"), 0);
  ASSERT_EQ(tvk::sockrecvstrbuf(server, buf, sizeof buf, 1.0), 0);
  EXPECT_STREQ(buf, "1234567");
  // Eight characters and the NUL do not fit in eight bytes.
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(tvk::socksendstr(client, "12345678"), 0);
  EXPECT_NE(tvk::sockrecvstrbuf(server, buf, sizeof buf, 1.0), 0);
  EXPECT_EQ(buf[0], '#');
}

TEST_F(SockPair, BadStringPrefixesGiveNothing) {
  const char *inputs[] = {
      "  -5abcde",             // negative length
      "-327          -1",      // negative long length
      "zzzzabc",               // no number
      "  10short",             // fewer bytes than announced
      "-327 99999999999999",   // beyond any text
  };
  for (const char *in : inputs) {
    SCOPED_TRACE(in);
    rawsend(in);
    char *got = reinterpret_cast<char *>(1);
    EXPECT_NE(tvk::sockrecvstr(client, 0.05, &got), 0);
    EXPECT_EQ(got, nullptr);
    // Whatever is left of the input must not leak into the next case.
    char drain[64];
    tvk::sockrecv(client, drain, sizeof drain, 0.02);
  }
}

TEST_F(SockPair, CommaStringsAndIntegers) {
  ASSERT_EQ(tvk::socksendcstr(client, "abc"), 0);
  EXPECT_EQ(rawrecv(5), "3,abc");
  ASSERT_EQ(tvk::socksendcstr(client, ""), 0);
  EXPECT_EQ(rawrecv(2), "0,");
  struct Int {
    int value;
    const char *text;
  } ints[] = {{42, "2,42"}, {0, "1,0"}, {-7, "2,-7"}, {-2147483647 - 1, "11,-2147483648"}};
  for (const Int &c : ints) {
    ASSERT_EQ(tvk::socksendint(client, c.value), 0);
    EXPECT_EQ(rawrecv(static_cast<int64_t>(std::strlen(c.text))), c.text);
  }

  struct Recv {
    const char *input;
    const char *want;  // null: nothing
  } recvs[] = {
      {"5,hello", "hello"},
      {"0,", ""},
      {"-1,x", nullptr},
      {"x,abc", nullptr},
      {"12345678901234567890123", nullptr},  // no comma in the first 20 characters
      {"9,abc", nullptr},                    // short read
  };
  for (const Recv &r : recvs) {
    SCOPED_TRACE(r.input);
    rawsend(r.input);
    char *got = nullptr;
    int rc = tvk::sockrecvcstr(client, 0.05, &got);
    if (r.want) {
      ASSERT_EQ(rc, 0);
      EXPECT_STREQ(got, r.want);
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(got, nullptr);
    }
    tvk::envfree(nullptr, got);
    char drain[64];
    tvk::sockrecv(client, drain, sizeof drain, 0.02);
  }
}

TEST_F(SockPair, ReceiveEndsAtTheTimeLimit) {
  char buf[16];
  double t0 = tvk::getwalltime();
  EXPECT_EQ(tvk::sockrecv(client, buf, 10, 0.1), 0);
  double waited = tvk::getwalltime() - t0;
  EXPECT_NEAR(waited, 0.1, 0.05);

  // Part of the bytes: what came is returned once the limit passes.
  rawsend("abc");
  t0 = tvk::getwalltime();
  EXPECT_EQ(tvk::sockrecv(client, buf, 10, 0.1), 3);
  EXPECT_NEAR(tvk::getwalltime() - t0, 0.1, 0.05);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(tvk::sockrecv(client, buf, 0, 1.0), 0);
}

TEST_F(SockPair, AliveAndReadableFollowThePeer) {
  EXPECT_EQ(tvk::sockalive(client), 1);
  EXPECT_EQ(tvk::sockreadable(client), 0);
  rawsend("z");
  // Give the byte time to cross.
  for (int i = 0; i < 100 && !tvk::sockreadable(client); i++) tvk::sleepusec(1000.0);
  EXPECT_NE(tvk::sockreadable(client), 0);
  EXPECT_EQ(tvk::sockalive(client), 1);
  tvk::closesocketconn(&server);
  EXPECT_EQ(server, nullptr);
  // A hang-up with a byte still unread keeps it alive until the byte is read.
  EXPECT_EQ(tvk::sockalive(client), 1);
  char c;
  EXPECT_EQ(tvk::sockrecv(client, &c, 1, 1.0), 1);
  EXPECT_NE(tvk::sockreadable(client), 0);
  EXPECT_EQ(tvk::sockalive(client), 0);
  // Sending to a closed peer fails instead of raising SIGPIPE.
  std::string big(1 << 20, 'b');
  int rc = 0;
  for (int i = 0; i < 8 && rc == 0; i++) rc = tvk::socksend(client, big.data(), static_cast<int64_t>(big.size()));
  EXPECT_EQ(rc, TVK_ERROR_NETWORK);
}

TEST(SockConnect, PortsBeyondRangeFailBeforeAnyLookup) {
  SockConn *c = reinterpret_cast<SockConn *>(1);
  int before = lookups.load();
  for (int port : {65536, 70000, -1}) {
    EXPECT_EQ(tvk::sockconnect("localhost", port, 1.0, &c), TVK_ERROR_NETWORK) << port;
    EXPECT_EQ(c, nullptr);
  }
  EXPECT_EQ(lookups.load(), before);

  // A port in range is looked up; nobody listens there, so it fails after.
  int port = 0;
  SockConn *l = nullptr;
  ASSERT_EQ(tvk::socklisten(&port, &l), 0);
  tvk::closesocketconn(&l);
  EXPECT_EQ(tvk::sockconnect("127.0.0.1", port, 1.0, &c), TVK_ERROR_NETWORK);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(lookups.load(), before + 1);
}

TEST(SockAccept, NoCallerMeansNothingAfterTheLimit) {
  int port = 0;
  SockConn *l = nullptr, *c = reinterpret_cast<SockConn *>(1);
  ASSERT_EQ(tvk::socklisten(&port, &l), 0);
  double t0 = tvk::getwalltime();
  EXPECT_EQ(tvk::sockaccept(l, 0.1, &c), TVK_ERROR_NETWORK);
  EXPECT_NEAR(tvk::getwalltime() - t0, 0.1, 0.05);
  EXPECT_EQ(c, nullptr);
  tvk::closesocketconn(&l);
}

}  // namespace
