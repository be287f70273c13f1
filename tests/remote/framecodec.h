// The loopback server's own reading and writing of remote call messages.
//
// Written apart from the library's codec on purpose: a byte-order or
// length error on either side then shows as a disagreement between the two.
//
// A message is a 20-byte header (length 12, command number, biased argument
// count) followed by one block per argument (length 12 + data bytes, type
// code, plus 100 when the data is deflated, biased element count, data).
// Counts carry a bias of 2^31 - 36. Request bodies arrive in host order;
// reply bodies leave big-endian, array elements converted per type code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loopsrv {

constexpr uint64_t kCountBias = 2147483612ULL;
constexpr int kMaxReplyArgs = 25;

// One argument: its (uncompressed) type code, element count and data in
// host byte order.
struct WireArg {
  int32_t code = 0;
  uint64_t count = 0;
  std::vector<uint8_t> data;
};

struct WireMsg {
  int32_t cmd = 0;
  std::vector<WireArg> args;
};

// Bytes per element of a type code (the scalar codes are one element),
// 0 for codes outside 0..13.
size_t elemsize(int32_t code);
bool isscalarcode(int32_t code);
// Byte size of count elements of code, false on overflow or a bad code.
bool databytes(int32_t code, uint64_t count, uint64_t *bytes);

struct EncodeOptions {
  bool bigendian = true;  // header fields and elements big-endian
  bool compress = false;  // deflate arguments over 16 bytes when it pays
  bool endmarker = false; // 8 zero bytes after the message (TCP form)
};

// Appends the encoded message to out.
void encodemsg(const WireMsg &msg, const EncodeOptions &opt, std::vector<uint8_t> *out);

// Splits a body into messages. Every length and count is checked against
// the bytes present and the argument's type; false with a reason in why
// when the body is malformed (nothing is trusted that the sender gave).
bool decodemsgs(const uint8_t *body, size_t len, bool bigendian, std::vector<WireMsg> *out,
                std::string *why);

// Argument builders and readers.
WireArg argint(int32_t v);
WireArg argdbl(double v);
WireArg argint64(int64_t v);
WireArg argstr(const std::string &s);
WireArg argchars(const std::vector<char> &v);
WireArg argints(const std::vector<int32_t> &v);
WireArg argdbls(const std::vector<double> &v);
WireArg argint64s(const std::vector<int64_t> &v);

bool getint(const WireArg &a, int32_t *v);
bool getdbl(const WireArg &a, double *v);
bool getstr(const WireArg &a, std::string *s);
// The elements of an array argument (a scalar reads as one element); empty
// when the type code does not fit.
std::vector<int32_t> getints(const WireArg &a);
std::vector<double> getdbls(const WireArg &a);
std::vector<int64_t> getint64s(const WireArg &a);
// Splits packed names (each ended by a NUL byte).
std::vector<std::string> unpacknames(const WireArg &a);
std::vector<char> packnames(const std::vector<std::string> &names);

}  // namespace loopsrv
