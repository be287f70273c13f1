// Test helpers for the frame suites: bytes written out by hand (big-endian
// or host order), an in-memory connection for the TCP path, and a codec
// fixture on an environment record.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "remote/callargs.h"
#include "torvek_c.h"

namespace framebytes {

constexpr uint64_t BIAS = 2147483612ULL;

// A byte string assembled field by field.
struct Bytes {
  std::vector<uint8_t> b;
  bool big = true;
  Bytes &u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(big ? v >> (56 - 8 * i) : v >> (8 * i)));
    return *this;
  }
  Bytes &u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
    return *this;
  }
  Bytes &f64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return u64(v);
  }
  Bytes &raw(const void *p, size_t n) {
    const uint8_t *q = static_cast<const uint8_t *>(p);
    b.insert(b.end(), q, q + n);
    return *this;
  }
  Bytes &str(const char *s) { return raw(s, std::strlen(s) + 1); }
  // A 20-byte header: length, code, count + bias.
  Bytes &head(uint64_t length, int32_t code, uint64_t count) {
    return u64(length).u32(static_cast<uint32_t>(code)).u64(count + BIAS);
  }
  Bytes &message(int32_t command, uint64_t numargs) { return head(12, command, numargs); }
  std::string text() const { return std::string(b.begin(), b.end()); }
};

// The connection of the TCP path in memory: what is sent is appended to
// `out`; receives take from `in` and report a time-out (or a closed
// connection) once it runs dry.
struct MemConn {
  std::string out;
  std::string in;
  size_t pos = 0;
  bool open = true;
  int sends = 0;
  static int send(void *c, const void *buf, size_t n) {
    auto *m = static_cast<MemConn *>(c);
    m->out.append(static_cast<const char *>(buf), n);
    ++m->sends;
    return 0;
  }
  static int recv(void *c, void *buf, size_t n, double, size_t *got) {
    auto *m = static_cast<MemConn *>(c);
    size_t take = std::min(n, m->in.size() - m->pos);
    std::memcpy(buf, m->in.data() + m->pos, take);
    m->pos += take;
    *got = take;
    if (take == n) return 0;
    return m->open ? 1 : TVK_ERROR_NETWORK;
  }
  static int alive(void *c) { return static_cast<MemConn *>(c)->open ? 1 : 0; }
};

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvk::envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tvk::newframecodec(env, &codec), 0);
    codec->io = tvk::FrameIo{&conn, MemConn::send, MemConn::recv, MemConn::alive};
  }
  void TearDown() override {
    tvk::freeframecodec(&codec);
    tvk::envrecordfree(&env);
  }
  std::string msg() { return TVKgeterrormsg(reinterpret_cast<TVKenv *>(env)); }
  void body(const Bytes &b) {
    ASSERT_EQ(tvk::appendreplybody(codec, b.b.data(), b.b.size()), 0);
  }
  tvk::Env *env = nullptr;
  tvk::FrameCodec *codec = nullptr;
  MemConn conn;
};

// zlib's own one-shot compression, independent of the codec's streams.
inline std::vector<uint8_t> zcompress(const void *data, size_t n) {
  uLongf len = compressBound(n);
  std::vector<uint8_t> out(len);
  EXPECT_EQ(compress2(out.data(), &len, static_cast<const Bytef *>(data), n, 1), Z_OK);
  out.resize(len);
  return out;
}

inline std::vector<uint8_t> zuncompress(const void *data, size_t n, size_t expect) {
  std::vector<uint8_t> out(expect + 16);
  uLongf len = out.size();
  EXPECT_EQ(uncompress(out.data(), &len, static_cast<const Bytef *>(data), n), Z_OK);
  out.resize(len);
  return out;
}

}  // namespace framebytes
