// The loopback server: its message codec, its HTTP behaviour, its routes,
// the worker behind its worker endpoint, its fault switches and TLS.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "framecodec.h"
#include "loopfixture.h"

namespace {

using loopsrv::EncodeOptions;
using loopsrv::WireArg;
using loopsrv::WireMsg;

// Turns the spaced hex text of the tests into bytes. Characters that are not hex digits are
// skipped, so the blanks between fields are free, and the digits are then read in pairs. A last
// digit without a partner yields no byte.
std::vector<uint8_t> hex(const std::string &s) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : s)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

WireMsg msg(int cmd, std::vector<WireArg> args) {
  WireMsg m;
  m.cmd = cmd;
  m.args = std::move(args);
  return m;
}

// The options stand in the order byte order, compression, end marker: {true, true, false} means
// big-endian, compression allowed, no marker.
std::vector<uint8_t> encode(const WireMsg &m, EncodeOptions o) {
  std::vector<uint8_t> out;
  loopsrv::encodemsg(m, o, &out);
  return out;
}

// ---- codec -----------------------------------------------------------------

struct Golden {
  const char *name;
  WireMsg m;
  EncodeOptions opt;
  const char *bytes;
};

// Pins the layout byte for byte, then decodes the same bytes back. A block is an 8-byte length, a
// 4-byte code and an 8-byte biased count, then the data. The length leaves out its own 8 bytes:
// "abc" has 12 + 4 = 16 (0x10), the fourth data byte being the closing NUL. Counts are biased by
// 0x7FFFFFDC, so 4 travels as 0x7FFFFFE0.
TEST(LoopCodec, GoldenBytes) {
  const Golden cases[] = {
      {"no arguments, with end marker", msg(42, {}), {true, false, true},
       "000000000000000C 0000002A 000000007FFFFFDC 0000000000000000"},
      {"string abc", msg(1, {loopsrv::argstr("abc")}), {true, true, false},
       "000000000000000C 00000001 000000007FFFFFDD"
       "0000000000000010 00000003 000000007FFFFFE0 61626300"},
      {"int32[3] big-endian", msg(1, {loopsrv::argints({1, 2, -2})}), {true, true, false},
       "000000000000000C 00000001 000000007FFFFFDD"
       "0000000000000018 00000007 000000007FFFFFDF 00000001 00000002 FFFFFFFE"},
      {"double[2] is never compressed", msg(1, {loopsrv::argdbls({1.0, 2.0})}), {true, true, false},
       "000000000000000C 00000001 000000007FFFFFDD"
       "000000000000001C 00000008 000000007FFFFFDE 3FF0000000000000 4000000000000000"},
      {"int32[3] in host order", msg(7, {loopsrv::argints({1, 2, 3})}), {false, false, false},
       "0C00000000000000 07000000 DDFFFF7F00000000"
       "1800000000000000 07000000 DFFFFF7F00000000 01000000 02000000 03000000"},
  };
  for (const Golden &g : cases) {
    SCOPED_TRACE(g.name);
    std::vector<uint8_t> want = hex(g.bytes);
    EXPECT_EQ(encode(g.m, g.opt), want);
    std::vector<WireMsg> back;
    std::string why;
    // The end marker is 8 zero bytes after the message. It is cut off here because the decoder is
    // given message bytes only; the first case thus decodes 20 of its 28 bytes.
    size_t len = want.size() - (g.opt.endmarker ? 8 : 0);
    ASSERT_TRUE(loopsrv::decodemsgs(want.data(), len, g.opt.bigendian, &back, &why)) << why;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].cmd, g.m.cmd);
    ASSERT_EQ(back[0].args.size(), g.m.args.size());
    for (size_t i = 0; i < back[0].args.size(); ++i) {
      EXPECT_EQ(back[0].args[i].code, g.m.args[i].code);
      EXPECT_EQ(back[0].args[i].count, g.m.args[i].count);
      // The decoded data is compared with the argument as it was built, so the decoder has to undo
      // the big-endian order as well as find the block limits.
      EXPECT_EQ(back[0].args[i].data, g.m.args[i].data);
    }
  }
}

// A big-endian message of one argument block made by hand.
std::vector<uint8_t> oneblock(int32_t code, uint64_t count, const std::vector<uint8_t> &data, uint64_t len) {
  // The fixed 20-byte message header: length 12, command 9 and a biased argument count of 1
  // (0x7FFFFFDD).
  std::vector<uint8_t> b = hex("000000000000000C 00000009 000000007FFFFFDD");
  // Appends the low n bytes of v, highest first, whatever the byte order of the host.
  auto put = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The length is the caller's and is not worked out from the data, so a test can make it lie. A
  // truthful value is the data size plus 12.
  put(len, 8);
  put(static_cast<uint32_t>(code), 4);
  // The sum is unsigned and may wrap: a count of -1 passed as uint64_t goes out as 0x7FFFFFDB, one
  // below the bias, which reads back as a negative count.
  put(count + loopsrv::kCountBias, 8);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Compresses a run of zero bytes. The buffer starts at the worst-case size from compressBound,
// compress2 replaces n with the real length, and the resize drops the unused rest, so size() can
// go straight into a block length.
std::vector<uint8_t> zlibbed(size_t zeros) {
  std::vector<uint8_t> in(zeros, 0), out(compressBound(zeros));
  uLongf n = out.size();
  EXPECT_EQ(compress2(out.data(), &n, in.data(), in.size(), 1), Z_OK);
  out.resize(n);
  return out;
}

// Code 108 is the compressed form of code 8 (doubles), and its count still gives the elements
// after inflating. The 8000 zero bytes fit a count of 1000 exactly; 999 would need 7992 and 1001
// would need 8008, so both are refused, one for too much data and one for too little.
TEST(LoopCodec, CompressedArrayMustInflateToExactlyItsSize) {
  std::vector<uint8_t> z = zlibbed(8000);
  std::vector<WireMsg> out;
  std::string why;
  std::vector<uint8_t> good = oneblock(108, 1000, z, z.size() + 12);
  ASSERT_TRUE(loopsrv::decodemsgs(good.data(), good.size(), true, &out, &why)) << why;
  ASSERT_EQ(out[0].args.size(), 1u);
  // The decoder hands back the plain code, so a reader of the arguments does not see whether they
  // were compressed on the way.
  EXPECT_EQ(out[0].args[0].code, 8);
  EXPECT_EQ(out[0].args[0].data, std::vector<uint8_t>(8000, 0));
  for (uint64_t count : {999u, 1001u}) {
    std::vector<uint8_t> bad = oneblock(108, count, z, z.size() + 12);
    out.clear();
    EXPECT_FALSE(loopsrv::decodemsgs(bad.data(), bad.size(), true, &out, &why)) << count;
    EXPECT_NE(why.find("inflates to"), std::string::npos) << why;
  }
  // The encoder's own compression of a long run comes back whole.
  WireMsg big = msg(1, {loopsrv::argdbls(std::vector<double>(1000, 0.5))});
  std::vector<uint8_t> enc = encode(big, {true, true, false});
  // Sent plainly, the doubles alone would take 8000 bytes, so a smaller message proves that they
  // were compressed.
  EXPECT_LT(enc.size(), 8000u);
  // The argument block starts after the 20-byte message header; its length fills bytes 0 to 7 and
  // its code bytes 8 to 11.
  EXPECT_EQ(enc[20 + 11], 108);  // low byte of the big-endian code
  // Emptied so that out[0] below can only come from this decode and not from the earlier one.
  out.clear();
  ASSERT_TRUE(loopsrv::decodemsgs(enc.data(), enc.size(), true, &out, &why)) << why;
  EXPECT_EQ(loopsrv::getdbls(out[0].args[0]), std::vector<double>(1000, 0.5));
}

// Each body breaks one rule, and the decoder must refuse it and give a reason. Some of the
// numbers: the short header has 17 of its 20 bytes; 0x7FFFFFFB less the bias is 31 arguments;
// three int32 need 12 data bytes where 4 are present; a block length of 11 cannot cover the 12
// bytes of code and count.
TEST(LoopCodec, RefusesBodiesThatDisagreeWithThemselves) {
  std::vector<uint8_t> four = {0, 0, 0, 1};
  struct Case {
    const char *name;
    std::vector<uint8_t> body;
  } cases[] = {
      {"short header", hex("000000000000000C 00000009 000000007F")},
      {"message header with data", hex("000000000000000D 00000009 000000007FFFFFDC 00")},
      {"more than 30 arguments", hex("000000000000000C 00000009 000000007FFFFFFB")},
      {"argument longer than the body", oneblock(7, 1, four, 12 + 400)},
      {"count disagrees with the data", oneblock(7, 3, four, 16)},
      {"scalar with two elements", oneblock(1, 2, {0, 0, 0, 1, 0, 0, 0, 2}, 20)},
      {"unknown type code", oneblock(14, 1, four, 16)},
      {"negative element count", oneblock(7, static_cast<uint64_t>(-1), {}, 12)},
      {"length below 12", oneblock(7, 0, {}, 11)},
  };
  for (const Case &c : cases) {
    // Both are new for each case, so a reason left by an earlier case cannot satisfy the check on
    // why.
    std::vector<WireMsg> out;
    std::string why;
    EXPECT_FALSE(loopsrv::decodemsgs(c.body.data(), c.body.size(), true, &out, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

// ---- HTTP ------------------------------------------------------------------

struct Answer {
  CURLcode rc = CURLE_OK;
  // Stays 0 when no response arrived, as after a timeout or a dropped connection; rc then tells
  // what happened.
  long status = 0;
  std::string body;
  // The raw header lines with their CRLF endings, which the token search in the login test relies
  // on.
  std::string headers;
};

// Write callback for bodies and headers alike. Curl may deliver the data in several pieces, so it
// appends. It must return the full byte count, since curl takes any other number as a write error
// and aborts the transfer.
size_t collect(char *p, size_t s, size_t n, void *out) {
  static_cast<std::string *>(out)->append(p, s * n);
  return s * n;
}

struct Upload {
  std::string data;
  size_t pos = 0;
  size_t chunk = 0;  // bytes handed over per call, 0 for as many as asked
};

// Read callback that hands out the body from pos onwards. When pos reaches the end, k is 0, which
// tells curl that the upload is complete. With chunk at 7, a body of 5000 bytes goes out as 714
// calls of 7 bytes, one of 2, and a last one that returns 0.
size_t uploadchunk(char *buf, size_t s, size_t n, void *arg) {
  Upload *u = static_cast<Upload *>(arg);
  size_t k = std::min(s * n, u->data.size() - u->pos);
  if (u->chunk) k = std::min(k, u->chunk);
  std::memcpy(buf, u->data.data() + u->pos, k);
  u->pos += k;
  return k;
}

// Owns one curl handle. The handle keeps its connections open between calls to go(), so requests
// through one object can share a connection, while two objects use separate ones. The tests on
// connection numbers depend on this.
struct Curl {
  CURL *h = curl_easy_init();
  ~Curl() { curl_easy_cleanup(h); }

  // One request; with chunked set the body goes up in 7-byte chunks of
  // unknown total size.
  Answer go(const std::string &method, const std::string &url, const std::string *body = nullptr,
            std::vector<std::string> headers = {}, bool chunked = false, long timeoutms = 10000,
            const char *cafile = nullptr) {
    Answer a;
    Upload up;
    // The reset clears the options but keeps live connections. It has to come first, because the
    // options of the previous call still point at that call's local Answer, Upload and header
    // list, which are gone by now.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Bypasses any proxy set in the environment, so the request goes straight to the loopback
    // address.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutms);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &a.headers);
    // Without a file curl falls back on its default certificate store, which does not know the
    // self-signed certificate of the server.
    if (cafile) curl_easy_setopt(h, CURLOPT_CAINFO, cafile);
    if (body) {
      up.data = *body;
      up.chunk = chunked ? 7 : 0;
      // Upload mode makes curl fetch the body through the read callback. By itself it would send
      // PUT; CURLOPT_CUSTOMREQUEST below replaces the verb and nothing else.
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, uploadchunk);
      curl_easy_setopt(h, CURLOPT_READDATA, &up);
      // With the size given, curl sends Content-Length. Left out, the size is unknown and curl
      // uses chunked transfer coding over HTTP/1.1, which is how the chunked tests get their
      // uploads.
      if (!chunked) curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    // A null body sends the verb with no upload at all, as the DELETE call does. For a POST with a
    // zero-length body, callers pass a pointer to an empty string.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "GET") curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_slist *list = nullptr;
    for (auto &x : headers) list = curl_slist_append(list, x.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    a.rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
    // The list must outlive curl_easy_perform, because curl keeps the pointer and does not copy
    // the entries. With no headers the list is null, and freeing that does nothing.
    curl_slist_free_all(list);
    return a;
  }
};

using LoopHttp = LoopServer;

// Two requests through one handle must share a connection number and a second handle must get
// another, although one thread serves them all and the first connection is still open.
TEST_F(LoopHttp, KeptAliveConnectionsAreReusedAndLogged) {
  Curl a, b;
  std::string url = server().baseurl() + "/api/v1/ping?x=1";
  for (int i = 0; i < 2; ++i) {
    Answer r = a.go("GET", url, nullptr, {"X-Torvek-Cssessionid: s1"});
    EXPECT_EQ(r.rc, CURLE_OK);
    EXPECT_EQ(r.status, 200);
  }
  EXPECT_EQ(b.go("GET", url).status, 200);
  auto log = server().requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].conn, log[1].conn);
  EXPECT_NE(log[0].conn, log[2].conn);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/api/v1/ping");
  EXPECT_EQ(log[0].query, "x=1");
  // Header lookup ignores case: the name was sent in mixed case, is stored in lower case, and is
  // found under both spellings used here.
  EXPECT_EQ(log[0].header("x-torvek-cssessionid"), "s1");
  EXPECT_FALSE(log[2].hasheader("X-Torvek-Cssessionid"));
  server().clearlog();
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(LoopHttp, ContinueAndChunkedUploadsArriveWhole) {
  std::string body(5000, 'q');
  // The letters repeat every 26 bytes, which is no multiple of the 7-byte upload pieces, so a lost
  // or doubled piece shifts the rest and shows up in the comparison.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  Curl c;
  Answer r1 = c.go("POST", server().baseurl() + "/api/v1/ping", &body, {"Expect: 100-continue"});
  Answer r2 = c.go("POST", server().baseurl() + "/api/v1/ping", &body, {}, true);
  auto log = server().requests();
  ASSERT_EQ(log.size(), 2u);
  // POST to the ping route is not served; the body still arrives whole.
  EXPECT_EQ(r1.status, 404);
  EXPECT_TRUE(log[0].expectcontinue);
  EXPECT_FALSE(log[0].chunked);
  EXPECT_EQ(log[0].body, body);
  EXPECT_EQ(r2.status, 404);
  EXPECT_TRUE(log[1].chunked);
  EXPECT_EQ(log[1].body, body);
  // Reuse after a 404 shows that the server read the first body to its end; leftover bytes would
  // have been taken for the start of the next request.
  EXPECT_EQ(log[0].conn, log[1].conn);
}

// Each switch has a count of 1, so the first request gets the switched answer and the second
// reaches the ping route again.
TEST_F(LoopHttp, StatusSwitchesAnswerInPlaceOfTheRoute) {
  struct Case {
    int status;
    const char *body;
  } cases[] = {{403, ""}, {503, "busy"}, {500, "{\"message\": \"worker failed\"}"}, {204, ""}, {401, "no"}};
  Curl c;
  std::string url = server().baseurl() + "/api/v1/ping";
  for (const Case &k : cases) {
    server().addfault(loopsrv::answerwith("/ping", k.status, k.body, 1));
    Answer r = c.go("GET", url);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body, k.status == 204 ? "" : k.body);
    EXPECT_EQ(c.go("GET", url).status, 200) << "a switch used up leaves the route";
  }
  auto log = server().requests();
  ASSERT_EQ(log.size(), 10u);
  // Five cases with two requests each give ten entries. Case i is logged at 2 * i, so entry 4 is
  // the switched answer of the third case, status 500.
  EXPECT_EQ(log[4].status, 500);
}

TEST_F(LoopHttp, DelaysDropsAndLargeBodies) {
  Curl c;
  std::string url = server().baseurl() + "/api/v1/ping";
  server().addfault(loopsrv::delayby("/ping", 800, 1));
  // The client gives up after 200 ms while the server waits for 800 ms. The whole server waits, so
  // the next request is served only after that delay, well inside its own 10 second limit.
  EXPECT_EQ(c.go("GET", url, nullptr, {}, false, 200).rc, CURLE_OPERATION_TIMEDOUT);

  server().addfault(loopsrv::dropon("/ping", 1));
  // Curl repeats a request by itself when a reused connection closes without any answer. The
  // timeout above closed the earlier connection, so this one is new and the drop is reported
  // instead.
  EXPECT_EQ(c.go("GET", url).rc, CURLE_GOT_NOTHING);

  server().addfault(loopsrv::padby("/ping", 100001, 1));
  Answer r = c.go("GET", url);
  EXPECT_EQ(r.status, 200);
  // The route's own body is "{}", 2 bytes, and the blanks come after it.
  EXPECT_EQ(r.body.size(), 2u + 100001u);
  EXPECT_EQ(r.body.substr(0, 2), "{}");

  auto log = server().requests();
  ASSERT_GE(log.size(), 3u);
  // Counted from the end: the last entry is the padded request and the one before it is the
  // dropped one.
  EXPECT_EQ(log[log.size() - 2].status, 0) << "a dropped request is logged without a status";
}

TEST_F(LoopHttp, StopEndsADelayedAnswerAtOnce) {
  // The empty match applies to every request, and 60 seconds is far beyond the limit checked
  // below, so a stop that waited out the delay would fail the test.
  server().addfault(loopsrv::delayby("", 60000));
  Curl c;
  // The client leaves after 200 ms, but the server is still inside its wait, which is the state
  // that stop() has to break.
  EXPECT_EQ(c.go("GET", server().baseurl() + "/api/v1/ping", nullptr, {}, false, 200).rc, CURLE_OPERATION_TIMEDOUT);
  auto t0 = std::chrono::steady_clock::now();
  server().stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_FALSE(server().running());
}

TEST_F(LoopHttp, SeveralServersKeepTheirOwnPortsAndLogs) {
  loopsrv::Server &other = startserver({});
  EXPECT_NE(other.port(), server().port());
  EXPECT_GT(other.port(), 0);
  Curl c;
  EXPECT_EQ(c.go("GET", other.baseurl() + "/api/v1/ping").status, 200);
  EXPECT_EQ(other.requests().size(), 1u);
  EXPECT_TRUE(server().requests().empty());
}

// ---- REST routes -------------------------------------------------------------

class LoopRoutes : public LoopServer {
 protected:
  // The tests below count on these numbers: two queue answers of 202 and three pool answers of 503
  // before things succeed.
  loopsrv::ServerOptions serveroptions() const override {
    loopsrv::ServerOptions o;
    o.password = "pw";
    o.username = "ann";
    o.queuepolls = 2;
    o.cloudnotready = 3;
    return o;
  }
  // A small reader for flat JSON answers. It takes the first place where the quoted key occurs,
  // reads up to the next comma or closing brace and strips the quotes, so "queueIndex": 2 gives 2.
  // A missing key and an empty string both give "". Values that contain a comma or a brace, and
  // arrays, are beyond it.
  std::string jsonvalue(const std::string &text, const std::string &key) {
    size_t p = text.find("\"" + key + "\"");
    if (p == std::string::npos) return "";
    p = text.find(':', p) + 1;
    while (text[p] == ' ') ++p;
    size_t e = text.find_first_of(",}", p);
    std::string v = text.substr(p, e - p);
    if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
};

TEST_F(LoopRoutes, LoginIssuesATokenThatAuthorises) {
  Curl c;
  std::string base = server().baseurl();
  std::string wrong = R"({"username": "ann", "password": "nope"})";
  EXPECT_EQ(c.go("POST", base + "/api/v1/auth/login", &wrong).status, 401);
  std::string right = R"({"username": "ann", "password": "pw"})";
  Answer r = c.go("POST", base + "/api/v1/auth/login", &right);
  EXPECT_EQ(r.status, 200);
  size_t at = r.headers.find("X-Torvek-Jwt: ");
  ASSERT_NE(at, std::string::npos);
  // "X-Torvek-Jwt: " is 14 characters long, so the token starts at at + 14 and runs to the CRLF
  // that ends the header line.
  std::string token = r.headers.substr(at + 14, r.headers.find("\r\n", at) - at - 14);
  EXPECT_FALSE(token.empty());
  // With a password set, a request without credentials is refused; the issued token or the
  // password itself opens the route, and a made-up token does not.
  EXPECT_EQ(c.go("GET", base + "/api/v1/ping").status, 401);
  EXPECT_EQ(c.go("GET", base + "/api/v1/ping", nullptr, {"X-TORVEK-JWT: " + token}).status, 200);
  EXPECT_EQ(c.go("GET", base + "/api/v1/ping", nullptr, {"X-TORVEK-CSPASSWORD: pw"}).status, 200);
  EXPECT_EQ(c.go("GET", base + "/api/v1/ping", nullptr, {"X-TORVEK-JWT: token-x"}).status, 401);

  // The current options are read, changed and written back, because setoptions takes a whole set;
  // a new ServerOptions would also drop the password and the user name.
  loopsrv::ServerOptions o = server().options();
  o.sendtoken = false;
  server().setoptions(o);
  r = c.go("POST", base + "/api/v1/auth/login", &right);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.find("X-Torvek-Jwt"), std::string::npos);
}

TEST_F(LoopRoutes, AJobWaitsInTheQueueRunsKeepsAliveAndEnds) {
  Curl c;
  std::string base = server().baseurl();
  std::vector<std::string> pw = {"X-TORVEK-CSPASSWORD: pw"};
  std::string jobdesc = R"({"capacity": 0, "priority": 0, "pid": 7})";
  Answer r = c.go("POST", base + "/api/v1/cluster/jobs", &jobdesc, pw);
  EXPECT_EQ(r.status, 201);
  std::string id = jsonvalue(r.body, "jobId");
  // With queuepolls at 2 the job starts at index 2 and has no address yet. The polls then answer
  // 202 with 2 and 1, and the third answers 200 with the address.
  EXPECT_EQ(jsonvalue(r.body, "queueIndex"), "2");
  EXPECT_EQ(jsonvalue(r.body, "address"), "");
  EXPECT_NE(r.headers.find("X-Torvek-Cssessionid: "), std::string::npos);
  std::string q = base + "/api/v1/cluster/jobs/" + id + "/queue?timeout=5";
  for (const char *idx : {"2", "1"}) {
    r = c.go("GET", q, nullptr, pw);
    EXPECT_EQ(r.status, 202);
    EXPECT_EQ(jsonvalue(r.body, "queueIndex"), idx);
  }
  r = c.go("GET", q, nullptr, pw);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(jsonvalue(r.body, "address"), server().address());
  // Passed as a body so that the POST requests go out as uploads of length zero.
  std::string empty;
  EXPECT_EQ(c.go("POST", base + "/api/v1/jobs/" + id + "/queue", &empty, pw).status, 200);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(c.go("POST", base + "/api/v1/jobs/" + id + "/keepalive", &empty, pw).status, 200);
  EXPECT_EQ(server().keepalives(id), 3);
  EXPECT_FALSE(server().jobended(id));
  EXPECT_EQ(c.go("DELETE", base + "/api/v1/cluster/jobs/" + id + "/processing", nullptr, pw).status, 200);
  EXPECT_TRUE(server().jobended(id));
  EXPECT_EQ(c.go("GET", base + "/api/v1/cluster/jobs/nojob/queue", nullptr, pw).status, 404);
}

// The server lists itself and a second one, to show that the pool names every configured server.
// The second must be started first, since its port is known only then.
TEST_F(LoopRoutes, CloudPoolStartsAfterItsNotReadyAnswers) {
  Curl c;
  loopsrv::Server &other = startserver({});
  loopsrv::ServerOptions o = server().options();
  o.cloudservers = {server().address(), other.address()};
  server().setoptions(o);
  std::string empty;
  std::string url = server().baseurl() + "/api/v2/pools/default/machines";
  // No password header is sent, although this server has a password: the pool route answers 503
  // and later 200, not 401.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.go("POST", url, &empty).status, 503);
  Answer r = c.go("POST", url, &empty);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"DNSName\": \"" + server().address() + "\""), std::string::npos);
  EXPECT_NE(r.body.find("\"DNSName\": \"" + other.address() + "\""), std::string::npos);
  EXPECT_NE(r.body.find("\"computeServers\": ["), std::string::npos);
}

// ---- the worker ----------------------------------------------------------------

class LoopWorker : public LoopServer {
 protected:
  // The base SetUp has to run first, because addjob needs the server it starts. The job is made
  // directly and so skips the REST submission and the queue.
  void SetUp() override {
    LoopServer::SetUp();
    job = server().addjob();
  }
  std::string url(const std::string &query) {
    return server().baseurl() + "/api/v1/jobs/" + job + "/worker?" + query;
  }
  // Calls travel in host byte order, uncompressed and without an end marker, whereas replies()
  // decodes big-endian. The two directions differ on purpose; a big-endian request is refused, as
  // MalformedCallsAreRefused checks.
  std::string body(const WireMsg &m) {
    std::vector<uint8_t> b = encode(m, {false, false, false});
    return std::string(b.begin(), b.end());
  }
  // Decoded reply messages of an answer.
  std::vector<WireMsg> replies(const Answer &a) {
    std::vector<WireMsg> out;
    std::string why;
    EXPECT_TRUE(loopsrv::decodemsgs(reinterpret_cast<const uint8_t *>(a.body.data()), a.body.size(), true, &out, &why))
        << why;
    return out;
  }
  // Sends a waiting call and returns its single reply. The command number goes into the URL as
  // well as the message, and the server refuses a call where the two differ.
  WireMsg call(const WireMsg &m) {
    std::string b = body(m);
    Answer a = http.go("PUT", url("sync=true&cmd=" + std::to_string(m.cmd)), &b);
    EXPECT_EQ(a.status, 200) << a.body;
    std::vector<WireMsg> r = replies(a);
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? WireMsg{} : r[0];
  }
  // Sends a call without waiting for its result. The 200 only acknowledges the request; a reply,
  // if the command has one, is queued on the server until fetch() collects it.
  void oneway(const WireMsg &m) {
    std::string b = body(m);
    EXPECT_EQ(http.go("PUT", url("cmd=" + std::to_string(m.cmd)), &b).status, 200);
  }
  // Takes the pending replies off the server. It expects 200, so use it when a reply is due; with
  // nothing pending the server answers 204.
  std::vector<WireMsg> fetch() {
    Answer a = http.go("GET", url("all=true"));
    EXPECT_EQ(a.status, 200);
    return replies(a);
  }
  static int i32(const WireArg &a) {
    int32_t v = -12345;
    EXPECT_TRUE(loopsrv::getint(a, &v));
    return v;
  }
  static double dbl(const WireArg &a) {
    double v = -12345;
    EXPECT_TRUE(loopsrv::getdbl(a, &v));
    return v;
  }
  // Command 66 creates the job's worker environment. The reply has six arguments, the status first
  // and then the environment's id, which later calls must name.
  int handshake() {
    WireMsg r = call(msg(66, {loopsrv::argstr(server().address())}));
    EXPECT_EQ(r.cmd, 66);
    EXPECT_EQ(r.args.size(), 6u);
    EXPECT_EQ(i32(r.args[0]), 0);
    return i32(r.args[1]);
  }
  // max x + y  s.t. x + y <= 4, x + 3y <= 6, 0 <= x <= 3, y >= 0:
  // the vertices (0,0), (3,0), (3,1), (0,2) give the optimum at (3,1), 4.
  WireMsg smalllp(int envid) {
    // The starts {0, 2} and lengths {2, 2} cut the index and value arrays into two slices: indices
    // 0, 1 with values 1, 1, and indices 0, 1 with values 1, 3. The matrix is symmetric, so it
    // reads the same by rows and by columns. The -1 asks for maximising, and 1e100 leaves y
    // without an upper bound.
    return msg(3, {loopsrv::argint(envid), loopsrv::argstr("lp"), loopsrv::argint(2), loopsrv::argint(2),
                   loopsrv::argint(-1), loopsrv::argdbl(0), loopsrv::argdbls({1, 1}), loopsrv::argchars({'<', '<'}),
                   loopsrv::argdbls({4, 6}), loopsrv::argint64s({0, 2}), loopsrv::argints({2, 2}),
                   loopsrv::argints({0, 1, 0, 1}), loopsrv::argdbls({1, 1, 1, 3}), loopsrv::argdbls({0, 0}),
                   loopsrv::argdbls({3, 1e100}), loopsrv::argchars({}), loopsrv::argint(0), loopsrv::argints({}),
                   loopsrv::argints({}), loopsrv::argdbls({}), loopsrv::argchars(loopsrv::packnames({"x", "y"})),
                   loopsrv::argchars(loopsrv::packnames({"c0", "c1"}))});
  }
  std::string job;
  Curl http;
};

TEST_F(LoopWorker, ConnectLoadOptimizeReadAndDisconnect) {
  int envid = handshake();
  EXPECT_GT(envid, 0);
  ASSERT_NE(server().jobenv(job), nullptr);
  EXPECT_EQ(i32(call(msg(16, {loopsrv::argint(envid), loopsrv::argstr("Method"), loopsrv::argstr("0"),
                              loopsrv::argint(0), loopsrv::argint(0)})).args[0]), 0);
  EXPECT_EQ(i32(call(msg(65, {loopsrv::argint(envid)})).args[0]), 0);
  EXPECT_NE(i32(call(msg(65, {loopsrv::argint(envid + 1)})).args[0]), 0) << "another env id is refused";

  // The reply holds the status, the id of the new model and the id of the model's own environment.
  WireMsg made = call(smalllp(envid));
  ASSERT_EQ(made.args.size(), 3u);
  int model = i32(made.args[1]);
  EXPECT_GT(model, 0);
  // The model's environment is a copy with an id of its own.
  EXPECT_GT(i32(made.args[2]), 0);
  EXPECT_NE(i32(made.args[2]), envid);

  // Two one-way calls but one reply below: command 7 owes none, and command 8 answers with a
  // status and 18 values.
  oneway(msg(7, {loopsrv::argint(model)}));
  oneway(msg(8, {loopsrv::argint(model)}));
  std::vector<WireMsg> counts = fetch();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].cmd, 8);
  ASSERT_EQ(counts[0].args.size(), 19u);
  EXPECT_EQ(i32(counts[0].args[0]), 0);
  EXPECT_EQ(i32(counts[0].args[1]), 2);   // constraints
  EXPECT_EQ(i32(counts[0].args[2]), 2);   // variables
  EXPECT_EQ(i32(counts[0].args[3]), -1);  // maximise

  oneway(msg(9, {loopsrv::argint(model), loopsrv::argint(0)}));
  // The solve runs on a thread of the worker and streams its log lines
  // (1001) before the final reply.
  std::vector<WireMsg> final;
  // Polls for up to 5000 rounds, with a 1 ms sleep after a round that brought no final reply. It
  // does not use fetch(), because a poll may find nothing pending and get 204 where fetch()
  // insists on 200. Such an empty body must decode as zero messages.
  for (int tries = 0; tries < 5000 && final.empty(); ++tries) {
    Answer a = http.go("GET", url("all=true"));
    for (WireMsg &r : replies(a))
      if (r.cmd != 1001) final.push_back(r);
    if (final.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(final.size(), 1u);
  EXPECT_EQ(final[0].cmd, 9);
  EXPECT_EQ(i32(final[0].args[0]), 0);

  // The second argument of commands 13 and 14 selects the attribute's type: 1 for int here, 2 for
  // double and 3 for string.
  WireMsg st = call(msg(13, {loopsrv::argint(model), loopsrv::argint(1), loopsrv::argstr("Status")}));
  EXPECT_EQ(i32(st.args[1]), TVK_OPTIMAL);
  WireMsg obj = call(msg(13, {loopsrv::argint(model), loopsrv::argint(2), loopsrv::argstr("ObjVal")}));
  EXPECT_NEAR(dbl(obj.args[1]), 4.0, 1e-9);
  // With an empty index list, the start 0 and length 2 select both variables. The VarName request
  // below instead passes the list {1} and gets the name of the second variable.
  WireMsg x = call(msg(14, {loopsrv::argint(model), loopsrv::argint(2), loopsrv::argstr("X"), loopsrv::argint(0),
                            loopsrv::argint(2), loopsrv::argints({})}));
  std::vector<double> xv = loopsrv::getdbls(x.args[1]);
  ASSERT_EQ(xv.size(), 2u);
  EXPECT_NEAR(xv[0], 3.0, 1e-9);
  EXPECT_NEAR(xv[1], 1.0, 1e-9);
  WireMsg names = call(msg(14, {loopsrv::argint(model), loopsrv::argint(3), loopsrv::argstr("VarName"),
                                loopsrv::argint(0), loopsrv::argint(1), loopsrv::argints({1})}));
  EXPECT_EQ(loopsrv::unpacknames(names.args[1]), std::vector<std::string>{"y"});
  WireMsg bad = call(msg(13, {loopsrv::argint(model), loopsrv::argint(2), loopsrv::argstr("NoSuchAttr")}));
  EXPECT_NE(i32(bad.args[0]), 0);
  // Command 15 fetches the text of the last error, here the one left by the unknown attribute, and
  // is sent one-way like the other queued requests.
  oneway(msg(15, {loopsrv::argint(envid)}));
  std::vector<WireMsg> err = fetch();
  ASSERT_EQ(err.size(), 1u);
  std::string text;
  EXPECT_TRUE(loopsrv::getstr(err[0].args[0], &text));
  EXPECT_FALSE(text.empty());

  // The model is freed before the environment, and both replies come without arguments, not even a
  // status. After command 2 the server no longer has an environment for the job.
  EXPECT_TRUE(call(msg(5, {loopsrv::argint(model)})).args.empty());
  EXPECT_TRUE(call(msg(2, {loopsrv::argint(envid)})).args.empty());
  oneway(msg(30, {}));
  EXPECT_EQ(server().jobenv(job), nullptr);
  // The log keeps the order of arrival and includes calls that failed: the second 65 is the one
  // with the wrong environment id.
  EXPECT_EQ(server().jobcommands(job), (std::vector<int>{66, 16, 65, 65, 3, 7, 8, 9, 13, 13, 14, 14, 13, 15, 5, 2, 30}));
  EXPECT_EQ(http.go("GET", url("all=true")).status, 204) << "nothing is owed";
}

// A command-67 batch in the layout of the client's call queue.
WireMsg batch(int waiting, const std::vector<WireMsg> &calls) {
  // Flattens the calls into parallel lists and one pool per data type. A call 16 setting Method to
  // "1" adds 5 to nargs, the types 1, 3, 3, 1, 1, the counts 1, 7, 2, 1, 1, nine bytes to the byte
  // pool and three ints to the int pool. String counts include the NUL.
  std::vector<int32_t> cmds, nargs, types, i32;
  std::vector<int64_t> counts;
  std::vector<char> bytes;
  for (const WireMsg &m : calls) {
    cmds.push_back(m.cmd);
    nargs.push_back(static_cast<int32_t>(m.args.size()));
    for (const WireArg &a : m.args) {
      types.push_back(a.code);
      counts.push_back(static_cast<int64_t>(a.count));
      // Strings (3) and char arrays (6) share the byte pool, and int scalars (1) have their own.
      // Other types would be counted but not pooled, so pass only calls made of these three.
      if (a.code == 3 || a.code == 6) bytes.insert(bytes.end(), a.data.begin(), a.data.end());
      if (a.code == 1) i32.push_back(*reinterpret_cast<const int32_t *>(a.data.data()));
    }
  }
  WireArg sizes = loopsrv::argint64s({});
  // The size pool goes out under code 11, although it is built as an int64 array; in the server's
  // own batches it has code 10.
  sizes.code = 11;
  return msg(67, {loopsrv::argint(waiting), loopsrv::argints(cmds), loopsrv::argints(nargs), loopsrv::argints(types),
                  loopsrv::argint64s(counts), loopsrv::argchars(bytes), loopsrv::argints(i32), loopsrv::argdbls({}),
                  loopsrv::argint64s({}), sizes});
}

TEST_F(LoopWorker, BatchOfParameterChangesRunsEveryCall) {
  int envid = handshake();
  const char *names[] = {"Method", "Presolve", "Threads", "Seed", "MIPFocus"};
  const char *values[] = {"1", "0", "1", "11", "2"};
  std::vector<WireMsg> calls;
  for (int i = 0; i < 5; ++i)
    calls.push_back(msg(16, {loopsrv::argint(envid), loopsrv::argstr(names[i]), loopsrv::argstr(values[i]),
                             loopsrv::argint(0), loopsrv::argint(0)}));
  calls.push_back(msg(65, {loopsrv::argint(envid)}));
  std::string b = body(batch(1, calls));
  // The cmd value may carry a summary of the batch after the number; the later batches pass a
  // plain 67 and are accepted too.
  Answer a = http.go("PUT", url("sync=true&cmd=67-5x16,65"), &b);
  ASSERT_EQ(a.status, 200) << a.body;
  std::vector<WireMsg> r = replies(a);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].cmd, 67);
  ASSERT_EQ(r[0].args.size(), 1u);
  // One status stands for all six calls.
  EXPECT_EQ(i32(r[0].args[0]), 0);
  // Reads the worker's environment directly to see the real effect of the calls. This is allowed
  // because the waiting call has returned and no request is in flight.
  TVKenv *w = server().jobenv(job);
  for (int i = 0; i < 5; ++i) {
    int v = -1;
    EXPECT_EQ(TVKgetintparam(w, names[i], &v), 0);
    EXPECT_EQ(v, std::atoi(values[i])) << names[i];
  }
  // The batch is logged as 67 and then as each call it held, in order.
  EXPECT_EQ(server().jobcommands(job), (std::vector<int>{66, 67, 16, 16, 16, 16, 16, 65}));

  // A failing change makes the batch's status.
  std::vector<WireMsg> bad{msg(16, {loopsrv::argint(envid), loopsrv::argstr("NoSuchParam"), loopsrv::argstr("1"),
                                    loopsrv::argint(0), loopsrv::argint(0)})};
  b = body(batch(1, bad));
  r = replies(http.go("PUT", url("sync=true&cmd=67"), &b));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(i32(r[0].args[0]), 0);

  // Counts that promise more than the pools hold are refused.
  WireMsg shortpool = batch(1, calls);
  // Takes one byte and its count off the byte pool. The message stays well formed, so the refusal
  // must come from comparing the calls' counts with the pool.
  shortpool.args[5].data.pop_back();
  shortpool.args[5].count--;
  b = body(shortpool);
  EXPECT_EQ(http.go("PUT", url("sync=true&cmd=67"), &b).status, 400);
}

TEST_F(LoopWorker, PendingRepliesLeaveInOneBodyOrAsOneBatch) {
  int envid = handshake();
  oneway(msg(15, {loopsrv::argint(envid)}));
  oneway(msg(15, {loopsrv::argint(envid)}));
  // The replies are separate messages laid end to end in one answer; with batchreplies on they are
  // merged into a single command 67.
  EXPECT_EQ(fetch().size(), 2u) << "two messages in one body";

  loopsrv::ServerOptions o = server().options();
  o.batchreplies = true;
  server().setoptions(o);
  oneway(msg(15, {loopsrv::argint(envid)}));
  oneway(msg(7, {loopsrv::argint(1)}));
  oneway(msg(8, {loopsrv::argint(99)}));  // no such model: status and 18 zeros
  std::vector<WireMsg> r = fetch();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].cmd, 67);
  ASSERT_EQ(r[0].args.size(), 10u);
  // Three calls were sent but two are listed, because command 7 has no reply. The text gives 1
  // argument and the counts reply 19, so the type list has 20 entries.
  EXPECT_EQ(loopsrv::getints(r[0].args[1]), (std::vector<int32_t>{15, 8}));
  EXPECT_EQ(loopsrv::getints(r[0].args[2]), (std::vector<int32_t>{1, 19}));
  std::vector<int32_t> types = loopsrv::getints(r[0].args[3]);
  ASSERT_EQ(types.size(), 20u);
  EXPECT_EQ(types[0], 3);
  std::vector<int32_t> ints = loopsrv::getints(r[0].args[6]);
  // The int pool holds the 19 values of command 8, as the text of command 15 goes to another pool.
  // The first is the nonzero status for the unknown model.
  ASSERT_EQ(ints.size(), 19u);
  EXPECT_NE(ints[0], 0);
  EXPECT_EQ(r[0].args[9].code, 10) << "the size pool travels as int64";
}

// An undamaged reply to command 66 has six arguments, hence 5 and 7 for the two faults that still
// decode. Truncate and Oversize break the block lengths, so decoding must fail. The HTTP status is
// 200 throughout, since the damage is in the message alone.
TEST_F(LoopWorker, FrameFaultsDamageTheReplies) {
  std::string b = body(msg(66, {loopsrv::argstr("h")}));
  struct Case {
    loopsrv::FrameFault fault;
    size_t args;  // arguments of a decodable reply, 0 when it must not decode
  } cases[] = {{loopsrv::FrameFault::DropLastArg, 5},
               {loopsrv::FrameFault::ExtraArg, 7},
               {loopsrv::FrameFault::Truncate, 0},
               {loopsrv::FrameFault::Oversize, 0}};
  for (const Case &c : cases) {
    // The match is looked up in the whole target, query included, so "sync=true" picks out the
    // waiting calls.
    server().addfault(loopsrv::damageframes("sync=true", c.fault, 1));
    Answer a = http.go("PUT", url("sync=true&cmd=66"), &b);
    EXPECT_EQ(a.status, 200);
    std::vector<WireMsg> out;
    std::string why;
    bool ok = loopsrv::decodemsgs(reinterpret_cast<const uint8_t *>(a.body.data()), a.body.size(), true, &out, &why);
    EXPECT_EQ(ok, c.args != 0) << static_cast<int>(c.fault);
    if (ok) {
      EXPECT_EQ(out[0].args.size(), c.args);
    }
  }
}

TEST_F(LoopWorker, MalformedCallsAreRefused) {
  std::vector<uint8_t> good = encode(msg(66, {loopsrv::argstr("h")}), {false, false, false});
  std::string truncated(good.begin(), good.end() - 1);
  std::string twomsgs(good.begin(), good.end());
  twomsgs += twomsgs;
  // These bytes are a correct call; the case is wrong only because its URL says 65 while the
  // message says 66.
  std::string wrongcmd(good.begin(), good.end());
  std::string bigendian;
  {
    std::vector<uint8_t> be = encode(msg(66, {loopsrv::argstr("h")}), {true, false, false});
    bigendian.assign(be.begin(), be.end());
  }
  struct Case {
    const char *name;
    std::string body;
    std::string query;
  } cases[] = {{"truncated", truncated, "sync=true&cmd=66"},
               {"two messages", twomsgs, "sync=true&cmd=66"},
               {"command differs from the URL", wrongcmd, "sync=true&cmd=65"},
               {"big-endian request", bigendian, "sync=true&cmd=66"}};
  for (const Case &c : cases) {
    Answer a = http.go("PUT", url(c.query), &c.body);
    EXPECT_EQ(a.status, 400) << c.name;
    EXPECT_NE(a.body.find("Malformed call"), std::string::npos) << c.name;
  }
  // None of the refused calls reached the worker, since even the command log is empty.
  EXPECT_TRUE(server().jobcommands(job).empty());
  std::string b(good.begin(), good.end());
  // The body is valid here, so the 404 is due to the unknown job.
  EXPECT_EQ(http.go("PUT", server().baseurl() + "/api/v1/jobs/nojob/worker?sync=true&cmd=66", &b).status, 404);
}

// ---- TLS ---------------------------------------------------------------------

class LoopTls : public LoopServer {
 protected:
  loopsrv::ServerOptions serveroptions() const override {
    loopsrv::ServerOptions o;
    o.tls = true;
    return o;
  }
};

TEST_F(LoopTls, TrustedOnlyWithTheCertificateFile) {
  ASSERT_FALSE(server().cafile().empty());
  // rfind with position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(server().baseurl().rfind("https://", 0), 0u);
  Curl c;
  std::string url = server().baseurl() + "/api/v1/ping";
  Answer without = c.go("GET", url);
  // The certificate is self-signed, so a client without the server's PEM file breaks off during
  // the handshake.
  EXPECT_EQ(without.rc, CURLE_PEER_FAILED_VERIFICATION);
  Answer with = c.go("GET", url, nullptr, {}, false, 10000, server().cafile().c_str());
  EXPECT_EQ(with.rc, CURLE_OK);
  EXPECT_EQ(with.status, 200);
  std::string body(3000, 'z');
  // Sends 3000 bytes in pieces of 7, to show that an upload split into many small chunks also
  // arrives whole over TLS.
  Answer chunked = c.go("POST", url, &body, {}, true, 10000, server().cafile().c_str());
  EXPECT_EQ(chunked.rc, CURLE_OK);
  auto log = server().requests();
  ASSERT_EQ(log.size(), 2u) << "the refused handshake sends no request";
  // Entry 0 is the GET made with the certificate file, entry 1 the chunked POST.
  EXPECT_EQ(log[1].body, body);
}

}  // namespace
