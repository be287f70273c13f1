// Call arguments and their frames: golden bytes of the TCP output, HTTP
// request bodies in host order, reply bodies in big-endian with several
// messages, compressed arguments, and the refusal of malformed input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framebytes.h"
#include "remote/callargs.h"
#include "runtime/malloc.h"

namespace {

using framebytes::BIAS;
using framebytes::Bytes;
using framebytes::CodecTest;
using namespace tvk;

Bytes le() {
  Bytes b;
  b.big = false;
  return b;
}

CallArgs noargs() {
  CallArgs a;
  std::memset(&a, 0, sizeof a);
  return a;
}

TEST(ArgTypes, SizesAndValidity) {
  struct Case {
    int32_t type;
    uint64_t count;
    uint64_t size;
    int invalid;
  } cases[] = {
      {ARG_CHAR, 1, 1, 0},     {ARG_INT, 0, 4, 0},       {ARG_INT, 2, 4, 1},       {ARG_DOUBLE, 1, 8, 0},
      {ARG_STRING, 4, 4, 0},   {ARG_INT64, 1, 8, 0},     {ARG_SIZE, 2, 8, 1},      {ARG_CHARS, 5, 5, 0},
      {ARG_INTS, 3, 12, 0},    {ARG_DOUBLES, 2, 16, 0},  {ARG_STRPTRS, 2, 16, 0},  {ARG_INT64S, 3, 24, 0},
      {ARG_SIZES, 1, 8, 0},    {ARG_HANDLE, 1, 8, 0},    {ARG_HANDLE, 2, 8, 1},    {ARG_HANDLES, 4, 32, 0},
      {14, 1, 0, 1},           {-1, 0, 0, 1},            {108, 1, 0, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(argbytesize(c.type, c.count), c.size) << c.type << " x" << c.count;
    EXPECT_EQ(argtypeinvalid(c.type, c.count), c.invalid) << c.type << " x" << c.count;
  }
  uint64_t size = 1;
  EXPECT_FALSE(argbytesizechecked(ARG_DOUBLES, UINT64_MAX / 4, &size));
  EXPECT_TRUE(argbytesizechecked(ARG_CHARS, UINT64_MAX / 4, &size));
  EXPECT_EQ(size, UINT64_MAX / 4);
}

TEST(ArgTypes, ByteSwapReversesInPlace) {
  unsigned char a[4] = {1, 2, 3, 4}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  byteswap32(a);
  byteswap64(b);
  EXPECT_EQ(std::vector<unsigned char>(a, a + 4), (std::vector<unsigned char>{4, 3, 2, 1}));
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8), (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(ArgTypes, PackStringsWritesNullAsEmpty) {
  const char *strs[] = {"a", nullptr, "bc"};
  uint64_t size = 0;
  char *buf = nullptr;
  ASSERT_EQ(packstrings(nullptr, 3, strs, &size, &buf), 0);
  EXPECT_EQ(std::string(buf, size), std::string("a\0\0bc\0", 6));
  envfree(nullptr, buf);
  ASSERT_EQ(packstrings(nullptr, 0, strs, &size, &buf), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buf, nullptr);
}

// --- TCP output, big-endian ---------------------------------------------

using TcpOut = CodecTest;

TEST_F(TcpOut, MessageWithoutArgumentsIsHeaderAndEndMarker) {
  CallArgs a = noargs();
  ASSERT_EQ(sendmessage(codec, 5, &a), 0);
  Bytes want;
  want.u64(12).u32(5).u64(2147483612).u64(0);
  EXPECT_EQ(conn.out, want.text());
  EXPECT_EQ(codec->sendfill, 0);
}

TEST_F(TcpOut, GoldenArgumentBlocks) {
  const int32_t ints[3] = {1, 2, 0x01020304};
  const double dbl[2] = {1.0, -2.0};
  CallArgs a = noargs();
  addcallarg(&a, ARG_STRING, 4, "abc");
  addcallarg(&a, ARG_INTS, 3, ints);
  addcallarg(&a, ARG_DOUBLES, 2, dbl);  // 16 bytes: never compressed
  ASSERT_EQ(initcompression(codec), 0);
  ASSERT_EQ(sendmessage(codec, 16, &a), 0);
  const uint8_t golden[] = {
      0, 0, 0, 0, 0, 0, 0, 12,   0, 0, 0, 16,   0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xDF,  // 3 arguments
      0, 0, 0, 0, 0, 0, 0, 16,   0, 0, 0, 3,    0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xE0,  // string, 4 bytes
      'a', 'b', 'c', 0,
      0, 0, 0, 0, 0, 0, 0, 24,   0, 0, 0, 7,    0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xDF,  // count 2147483615
      0, 0, 0, 1,   0, 0, 0, 2,   1, 2, 3, 4,
      0, 0, 0, 0, 0, 0, 0, 28,   0, 0, 0, 8,    0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xDE,
      0x3F, 0xF0, 0, 0, 0, 0, 0, 0,   0xC0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0};  // end marker
  EXPECT_EQ(conn.out, std::string(reinterpret_cast<const char *>(golden), sizeof golden));
  EXPECT_EQ(ints[2], 0x01020304) << "the caller's data is never changed";
}

TEST_F(TcpOut, SizeCodesTravelAsInt64AndRefuseArrays) {
  const uint64_t one = 0x0102030405060708ULL, two[2] = {1, 2};
  EXPECT_EQ(sendarg(codec, ARG_SIZE, 2, two), 1);
  EXPECT_TRUE(conn.out.empty());
  ASSERT_EQ(sendarg(codec, ARG_SIZE, 1, &one), 0);
  ASSERT_EQ(sendarg(codec, ARG_SIZES, 2, two), 0);
  flushsendbuffer(codec);
  Bytes want;
  want.head(20, ARG_INT64, 1).u64(one).head(28, ARG_INT64S, 2).u64(1).u64(2);
  EXPECT_EQ(conn.out, want.text());
}

TEST_F(TcpOut, RefusedArgumentDropsTheBufferedMessage) {
  const int32_t v[2] = {1, 2};
  CallArgs a = noargs();
  addcallarg(&a, ARG_INT, 1, v);
  addcallarg(&a, ARG_INT, 2, v);  // a scalar with two elements
  EXPECT_EQ(sendmessage(codec, 16, &a), 1);
  EXPECT_EQ(codec->sendfill, 0);
  flushsendbuffer(codec);
  EXPECT_TRUE(conn.out.empty());
}

TEST_F(TcpOut, NullDataGoesWithCountZero) {
  ASSERT_EQ(sendarg(codec, ARG_DOUBLES, 5, nullptr), 0);
  flushsendbuffer(codec);
  Bytes want;
  want.head(12, ARG_DOUBLES, 0);
  EXPECT_EQ(conn.out, want.text());
}

TEST_F(TcpOut, LongStringGoesWholeThroughFullBufferSends) {
  std::string s(100000, 'x');  // no cut at 512 or any other length
  ASSERT_EQ(sendarg(codec, ARG_STRING, s.size() + 1, s.c_str()), 0);
  flushsendbuffer(codec);
  EXPECT_EQ(conn.sends, 2) << "one full 64 KB send and the rest";
  Bytes want;
  want.head(s.size() + 1 + 12, ARG_STRING, s.size() + 1).str(s.c_str());
  EXPECT_EQ(conn.out, want.text());
}

TEST_F(TcpOut, CompressedOnlyWhenShorter) {
  ASSERT_EQ(initcompression(codec), 0);
  std::vector<double> zeros(1000, 0.0);
  std::vector<uint8_t> noise(64);
  uint32_t x = 12345;
  for (auto &b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  ASSERT_EQ(sendarg(codec, ARG_DOUBLES, 1000, zeros.data()), 0);
  ASSERT_EQ(sendarg(codec, ARG_CHARS, noise.size(), noise.data()), 0);
  flushsendbuffer(codec);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(conn.out.data());
  Bytes h;
  h.head(0, 108, 1000);  // the code and count of the compressed block
  uint64_t len = 0;
  for (int i = 0; i < 8; ++i) len = len << 8 | p[i];
  ASSERT_LT(len - 12, 8000u);
  EXPECT_EQ(std::memcmp(p + 8, h.b.data() + 8, 12), 0) << "code 108, uncompressed element count";
  std::vector<uint8_t> back = framebytes::zuncompress(p + 20, len - 12, 8000);
  EXPECT_EQ(back, std::vector<uint8_t>(8000, 0));
  // Incompressible bytes go as they are.
  Bytes want;
  want.head(12 + noise.size(), ARG_CHARS, noise.size()).raw(noise.data(), noise.size());
  EXPECT_EQ(conn.out.substr(20 + len - 12), want.text());
}

TEST_F(TcpOut, MarkersSendEverything) {
  sendffmarker(codec);
  EXPECT_EQ(conn.out, std::string(8, '\xFF'));
  EXPECT_EQ(codec->sendfill, 0);
}

// --- HTTP request bodies, host order ------------------------------------

using Upload = CodecTest;

TEST_F(Upload, BodyInHostOrderWhateverTheReadSize) {
  const int32_t four = 4;
  const uint64_t big = 7;
  CallArgs a = noargs();
  addcallarg(&a, ARG_STRING, 8, "Threads");
  addcallarg(&a, ARG_INT, 1, &four);
  addcallarg(&a, ARG_SIZE, 1, &big);
  Bytes want;
  want.big = false;
  want.message(16, 3).head(20, ARG_STRING, 8).str("Threads").head(16, ARG_INT, 1).u32(4).head(20, ARG_INT64, 1).u64(7);
  for (size_t chunk : {size_t(1), size_t(7), size_t(20), size_t(4096)}) {
    UploadMsg m;
    ASSERT_EQ(uploadinit(codec, 16, &a, &m), 0);
    EXPECT_EQ(uploadsize(&m), want.b.size());
    std::string got;
    char buf[4096];
    for (size_t n; (n = frameupload(buf, 1, chunk, &m)) > 0;) got.append(buf, n);
    uploadfree(&m);
    EXPECT_EQ(got, want.text()) << "read size " << chunk;
  }
}

TEST_F(Upload, RefusesAnInvalidArgument) {
  const int32_t v[2] = {1, 2};
  CallArgs a = noargs();
  addcallarg(&a, ARG_INT, 2, v);
  UploadMsg m;
  EXPECT_EQ(uploadinit(codec, 16, &a, &m), 1);
  EXPECT_EQ(m.numargs, 0);
}

// --- HTTP reply bodies, big-endian --------------------------------------

using ReplyParse = CodecTest;

TEST_F(ReplyParse, TwoMessagesInOneBody) {
  Bytes b;
  b.message(13, 2).head(16, ARG_INT, 1).u32(0xFFFFFFFE).head(28, ARG_DOUBLES, 2).f64(0.5).f64(-3.0);
  b.message(20, 1).head(18, ARG_STRING, 6).str("hello");
  body(b);
  int got = 0;
  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  ASSERT_EQ(got, 1);
  EXPECT_EQ(codec->command, 13);
  ASSERT_EQ(codec->numreplies, 2);
  EXPECT_EQ(*static_cast<int32_t *>(codec->replydata[0]), -2);
  EXPECT_EQ(codec->replytype[1], ARG_DOUBLES);
  EXPECT_EQ(codec->replycount[1], 2);
  EXPECT_EQ(static_cast<double *>(codec->replydata[1])[0], 0.5);
  EXPECT_EQ(static_cast<double *>(codec->replydata[1])[1], -3.0);
  EXPECT_NE(codec->reply.bytes, nullptr) << "the second message is still held";

  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  ASSERT_EQ(got, 1);
  EXPECT_EQ(codec->command, 20);
  ASSERT_EQ(codec->numreplies, 1);
  EXPECT_STREQ(static_cast<char *>(codec->replydata[0]), "hello");
  EXPECT_EQ(codec->reply.bytes, nullptr) << "a fully read body is freed";
  EXPECT_EQ(codec->reply.capacity, 0u);

  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  EXPECT_EQ(got, 0);
}

TEST_F(ReplyParse, EmptyArraysAndNoArguments) {
  Bytes b;
  b.message(2, 0).message(3, 1).head(12, ARG_INTS, 0);
  body(b);
  int got = 0;
  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  EXPECT_EQ(codec->numreplies, 0);
  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  ASSERT_EQ(codec->numreplies, 1);
  EXPECT_EQ(codec->replycount[0], 0);
  EXPECT_EQ(codec->replydata[0], nullptr);
}

// Big-endian doubles 0, 1, ..., n-1, compressed by zlib itself.
std::vector<uint8_t> compressedcounts(int n) {
  Bytes plain;
  for (int i = 0; i < n; ++i) plain.f64(i);
  return framebytes::zcompress(plain.b.data(), plain.b.size());
}

TEST_F(ReplyParse, CompressedArrayInflatesToItsSize) {
  ASSERT_EQ(initcompression(codec), 0);
  std::vector<uint8_t> z = compressedcounts(1000);
  Bytes b;
  b.message(14, 1).head(12 + z.size(), 108, 1000).raw(z.data(), z.size());
  body(b);
  int got = 0;
  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  ASSERT_EQ(codec->numreplies, 1);
  EXPECT_EQ(codec->replytype[0], ARG_DOUBLES);
  const double *v = static_cast<double *>(codec->replydata[0]);
  for (int i = 0; i < 1000; i += 111) EXPECT_EQ(v[i], i);
  EXPECT_EQ(v[999], 999);
}

TEST_F(ReplyParse, CompressedArrayOfTheWrongSizeIsRefused) {
  ASSERT_EQ(initcompression(codec), 0);
  std::vector<uint8_t> z = compressedcounts(1000);
  std::vector<uint8_t> cut(z.begin(), z.end() - 4);  // the stream does not end
  struct Case {
    uint64_t count;
    const std::vector<uint8_t> *data;
  } cases[] = {{999, &z}, {1001, &z}, {1000, &cut}};
  for (const Case &c : cases) {
    Bytes b;
    b.message(14, 1).head(12 + c.data->size(), 108, c.count).raw(c.data->data(), c.data->size());
    body(b);
    int got = 1;
    EXPECT_EQ(parsereplyframe(codec, &got), TVK_ERROR_NETWORK) << c.count;
    EXPECT_EQ(got, 0);
    EXPECT_NE(msg().find("inflate"), std::string::npos) << msg();
    EXPECT_EQ(codec->reply.bytes, nullptr);
  }
}

// Every malformed body is refused with 10022 and a message; the body is
// dropped and no reply slot keeps data.
TEST_F(ReplyParse, MalformedBodiesAreRefused) {
  const int32_t ints[3] = {1, 2, 3};
  struct Case {
    const char *what;
    Bytes b;
  } cases[] = {
      {"truncated message header", Bytes{}.raw("\0\0\0\0\0\0\0\x0c\0\0", 10)},
      {"message header with data", Bytes{}.head(13, 1, 0).raw("x", 1)},
      {"26 arguments", Bytes{}.message(1, 26)},
      {"negative argument count", Bytes{}.head(12, 1, static_cast<uint64_t>(-1))},
      {"count far below the bias", Bytes{}.u64(12).u32(1).u64(1ULL << 63)},
      {"fewer arguments than announced", Bytes{}.message(1, 2).head(16, ARG_INT, 1).u32(1)},
      {"truncated argument header", Bytes{}.message(1, 1).raw("\0\0\0", 3)},
      {"block length below 12", Bytes{}.message(1, 1).head(11, ARG_INT, 1)},
      {"length short of the count", Bytes{}.message(1, 1).head(20, ARG_INTS, 3).raw(ints, 8)},
      {"length beyond the count", Bytes{}.message(1, 1).head(28, ARG_INTS, 3).raw(ints, 12).u32(0)},
      {"data beyond the body", Bytes{}.message(1, 1).head(24, ARG_INTS, 3).raw(ints, 8)},
      {"scalar with two elements", Bytes{}.message(1, 1).head(16, ARG_INT, 2).u32(1)},
      {"unknown type code", Bytes{}.message(1, 1).head(16, 50, 1).u32(1)},
      {"size overflows", Bytes{}.message(1, 1).head(12, ARG_DOUBLES, 1ULL << 62)},
      {"compressed beyond any ratio", Bytes{}.message(1, 1).head(22, 108, 1ULL << 40).raw("0123456789", 10)},
      {"compressed without compression", Bytes{}.message(1, 1).head(22, 108, 100).raw("0123456789", 10)},
      {"second message truncated", Bytes{}.message(1, 0).message(2, 1).head(16, ARG_INT, 1)},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    body(c.b);
    int got = 0, rc = 0;
    while ((rc = parsereplyframe(codec, &got)) == 0 && got) {
    }
    EXPECT_EQ(rc, TVK_ERROR_NETWORK);
    EXPECT_NE(msg().find("Malformed"), std::string::npos) << msg();
    EXPECT_EQ(codec->reply.bytes, nullptr);
    EXPECT_EQ(codec->numreplies, NOREPLYREAD);
    for (void *d : codec->replydata) EXPECT_EQ(d, nullptr);
  }
}

// --- TCP input, host order ----------------------------------------------

using TcpIn = CodecTest;

TEST_F(TcpIn, MessageIntoReplySlots) {
  Bytes in;
  in.big = false;
  in.message(13, 2).head(16, ARG_INT, 1).u32(7).head(12 + 4, ARG_STRING, 4).str("abc");
  conn.in = in.text();
  ASSERT_EQ(recvreplymessage(codec, 0), 0);
  EXPECT_EQ(codec->command, 13);
  ASSERT_EQ(codec->numreplies, 2);
  EXPECT_EQ(*static_cast<int32_t *>(codec->replydata[0]), 7);
  EXPECT_STREQ(static_cast<char *>(codec->replydata[1]), "abc");
}

TEST_F(TcpIn, PollFindingNothing) {
  int32_t code;
  int64_t count;
  uint64_t len;
  void *data;
  ASSERT_EQ(recvframeitem(codec, &code, &count, &len, &data, 1), 0);
  EXPECT_EQ(code, NOTHINGRECEIVED);
  EXPECT_EQ(count, 0);
  conn.open = false;
  EXPECT_EQ(recvframeitem(codec, &code, &count, &len, &data, 1), TVK_ERROR_NETWORK);
  EXPECT_EQ(code, NOTHINGRECEIVED);
}

TEST_F(TcpIn, MalformedInputIsRefused) {
  struct Case {
    const char *what;
    Bytes b;
  } cases[] = {
      {"short header", le().u64(12).u32(1)},
      {"message header with data", le().head(16, 1, 0).u32(0)},
      {"26 arguments", le().message(1, 26)},
      {"short data", le().message(1, 1).head(24, ARG_INTS, 3).u32(1)},
      {"length disagrees with count", le().message(1, 1).head(16, ARG_INTS, 3).u32(1)},
      {"empty block of an array with elements", le().message(1, 1).head(12, ARG_INTS, 3)},
      // A forged length far beyond what is sent: refused when the bytes run out.
      {"forged length", le().message(1, 1).head(12 + (1ULL << 40), ARG_CHARS, 1ULL << 40).u32(1)},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    conn.in = c.b.text();
    conn.pos = 0;
    conn.open = false;
    EXPECT_EQ(recvreplymessage(codec, 0), TVK_ERROR_NETWORK);
    EXPECT_NE(msg().find("Malformed"), std::string::npos) << msg();
    for (void *d : codec->replydata) EXPECT_EQ(d, nullptr);
  }
}

// --- Compression round trip ---------------------------------------------

TEST_F(CodecTest, DeflateAndInflateRoundTrip) {
  ASSERT_EQ(initcompression(codec), 0);
  std::vector<int32_t> v(500);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int32_t>(i % 7);
  int32_t type = ARG_INTS;
  uint64_t size = v.size() * 4;
  void *data = v.data();
  ASSERT_EQ(deflatearg(codec, &type, &size, &data, 0), 0);
  ASSERT_EQ(type, ARG_INTS + ARGCOMPRESSED);
  ASSERT_LT(size, v.size() * 4);
  ASSERT_NE(data, v.data());
  ASSERT_EQ(inflatearg(codec, &type, v.size(), &size, &data, 1), 0);
  EXPECT_EQ(type, ARG_INTS);
  ASSERT_EQ(size, v.size() * 4);
  EXPECT_EQ(std::memcmp(data, v.data(), size), 0);
  envfree(env, data);
}

}  // namespace
