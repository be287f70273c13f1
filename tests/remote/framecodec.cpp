#include "framecodec.h"

#include <zlib.h>

#include <cstring>

namespace loopsrv {

namespace {

// Element width of the byte-order conversion: 4 for 32-bit elements, 8 for
// 64-bit elements, 0 when the bytes travel as they are.
int swapwidth(int32_t code) {
  switch (code) {
    case 1: case 7: return 4;
    case 2: case 4: case 5: case 8: case 10: case 11: return 8;
    default: return 0;
  }
}

void swapelems(std::vector<uint8_t> *d, int width) {
  if (width == 0) return;
  for (size_t i = 0; i + width <= d->size(); i += width) {
    for (int a = 0, b = width - 1; a < b; ++a, --b) std::swap((*d)[i + a], (*d)[i + b]);
  }
}

void putint(std::vector<uint8_t> *out, uint64_t v, int bytes, bool big) {
  for (int i = 0; i < bytes; ++i) {
    int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
    out->push_back(static_cast<uint8_t>(v >> shift));
  }
}

uint64_t takeint(const uint8_t *p, int bytes, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
    v |= static_cast<uint64_t>(p[i]) << shift;
  }
  return v;
}

void putheader(std::vector<uint8_t> *out, uint64_t len, int32_t code, uint64_t count, bool big) {
  putint(out, len, 8, big);
  putint(out, static_cast<uint32_t>(code), 4, big);
  putint(out, count, 8, big);
}

// The deflated form when it is shorter than the input, else empty.
std::vector<uint8_t> tryDeflate(const std::vector<uint8_t> &in) {
  std::vector<uint8_t> out(in.size());
  z_stream zs{};
  if (deflateInit(&zs, 1) != Z_OK) return {};
  zs.next_in = const_cast<Bytef *>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t made = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END || made >= in.size()) return {};
  out.resize(made);
  return out;
}

bool inflateExact(const uint8_t *in, size_t len, uint64_t want, std::vector<uint8_t> *out,
                  std::string *why) {
  out->assign(want + 1, 0);  // one spare byte shows an over-long stream
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    *why = "inflate init failed";
    return false;
  }
  zs.next_in = const_cast<Bytef *>(in);
  zs.avail_in = static_cast<uInt>(len);
  zs.next_out = out->data();
  zs.avail_out = static_cast<uInt>(out->size());
  int rc = inflate(&zs, Z_FINISH);
  uint64_t made = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || made != want) {
    *why = "compressed argument inflates to " + std::to_string(made) + " bytes, not " +
           std::to_string(want);
    return false;
  }
  out->resize(want);
  return true;
}

}  // namespace

size_t elemsize(int32_t code) {
  switch (code) {
    case 0: case 3: case 6: return 1;
    case 1: case 7: return 4;
    case 2: case 4: case 5: case 8: case 9: case 10: case 11: case 12: case 13: return 8;
    default: return 0;
  }
}

bool isscalarcode(int32_t code) { return code == 0 || code == 1 || code == 2 || code == 4 || code == 5 || code == 12; }

bool databytes(int32_t code, uint64_t count, uint64_t *bytes) {
  size_t es = elemsize(code);
  if (es == 0) return false;
  if (isscalarcode(code)) {
    if (count > 1) return false;
    *bytes = count ? es : 0;
    return true;
  }
  if (count > UINT64_MAX / es) return false;
  *bytes = count * es;
  return true;
}

void encodemsg(const WireMsg &msg, const EncodeOptions &opt, std::vector<uint8_t> *out) {
  // The header's count is a 32-bit sum, sign-extended.
  int32_t biased = static_cast<int32_t>(static_cast<uint32_t>(msg.args.size()) + static_cast<uint32_t>(kCountBias));
  putheader(out, 12, msg.cmd, static_cast<uint64_t>(static_cast<int64_t>(biased)), opt.bigendian);
  for (const WireArg &a : msg.args) {
    int32_t code = a.code == 5 ? 4 : a.code == 11 ? 10 : a.code;
    std::vector<uint8_t> data = a.data;
    if (opt.bigendian) swapelems(&data, swapwidth(code));
    if (opt.compress && data.size() > 16) {
      std::vector<uint8_t> z = tryDeflate(data);
      if (!z.empty()) {
        data.swap(z);
        code += 100;
      }
    }
    putheader(out, data.size() + 12, code, a.count + kCountBias, opt.bigendian);
    out->insert(out->end(), data.begin(), data.end());
  }
  if (opt.endmarker) out->insert(out->end(), 8, 0);
}

bool decodemsgs(const uint8_t *body, size_t len, bool big, std::vector<WireMsg> *out, std::string *why) {
  size_t pos = 0;
  while (pos < len) {
    if (len - pos < 20) {
      *why = "short message header";
      return false;
    }
    uint64_t mlen = takeint(body + pos, 8, big);
    WireMsg msg;
    msg.cmd = static_cast<int32_t>(takeint(body + pos + 8, 4, big));
    int64_t nargs = static_cast<int64_t>(takeint(body + pos + 12, 8, big)) - static_cast<int64_t>(kCountBias);
    pos += 20;
    if (mlen != 12) {
      *why = "message header with data";
      return false;
    }
    if (nargs < 0 || nargs > 30) {
      *why = "argument count " + std::to_string(nargs) + " out of range";
      return false;
    }
    for (int64_t i = 0; i < nargs; ++i) {
      if (len - pos < 20) {
        *why = "short argument header";
        return false;
      }
      uint64_t alen = takeint(body + pos, 8, big);
      int32_t code = static_cast<int32_t>(takeint(body + pos + 8, 4, big));
      uint64_t rawcount = takeint(body + pos + 12, 8, big);
      pos += 20;
      if (alen < 12 || alen - 12 > len - pos) {
        *why = "argument length " + std::to_string(alen) + " does not fit the body";
        return false;
      }
      if (rawcount < kCountBias) {
        *why = "negative element count";
        return false;
      }
      uint64_t dlen = alen - 12;
      WireArg a;
      bool packed = code >= 100;
      a.code = packed ? code - 100 : code;
      a.count = rawcount - kCountBias;
      uint64_t want = 0;
      if (!databytes(a.code, a.count, &want)) {
        *why = "bad type code " + std::to_string(code) + " with count " + std::to_string(a.count);
        return false;
      }
      if (packed) {
        if (!inflateExact(body + pos, dlen, want, &a.data, why)) return false;
      } else {
        if (dlen != want) {
          *why = "argument of " + std::to_string(dlen) + " bytes, its type and count say " + std::to_string(want);
          return false;
        }
        a.data.assign(body + pos, body + pos + dlen);
      }
      if (big) swapelems(&a.data, swapwidth(a.code));
      pos += dlen;
      msg.args.push_back(std::move(a));
    }
    out->push_back(std::move(msg));
  }
  return true;
}

namespace {
template <typename T>
WireArg scalar(int32_t code, T v) {
  WireArg a;
  a.code = code;
  a.count = 1;
  a.data.resize(sizeof v);
  std::memcpy(a.data.data(), &v, sizeof v);
  return a;
}
template <typename T>
WireArg array(int32_t code, const T *p, size_t n) {
  WireArg a;
  a.code = code;
  a.count = n;
  a.data.resize(n * sizeof(T));
  if (n) std::memcpy(a.data.data(), p, n * sizeof(T));
  return a;
}
template <typename T>
std::vector<T> elems(const WireArg &a, int32_t code, int32_t alt) {
  if ((a.code != code && a.code != alt) || a.data.size() != a.count * sizeof(T)) return {};
  std::vector<T> v(a.count);
  if (a.count) std::memcpy(v.data(), a.data.data(), a.data.size());
  return v;
}
}  // namespace

WireArg argint(int32_t v) { return scalar(1, v); }
WireArg argdbl(double v) { return scalar(2, v); }
WireArg argint64(int64_t v) { return scalar(4, v); }
WireArg argstr(const std::string &s) { return array(3, s.c_str(), s.size() + 1); }
WireArg argchars(const std::vector<char> &v) { return array(6, v.data(), v.size()); }
WireArg argints(const std::vector<int32_t> &v) { return array(7, v.data(), v.size()); }
WireArg argdbls(const std::vector<double> &v) { return array(8, v.data(), v.size()); }
WireArg argint64s(const std::vector<int64_t> &v) { return array(10, v.data(), v.size()); }

bool getint(const WireArg &a, int32_t *v) {
  if (a.code != 1 || a.data.size() != 4) return false;
  std::memcpy(v, a.data.data(), 4);
  return true;
}

bool getdbl(const WireArg &a, double *v) {
  if (a.code != 2 || a.data.size() != 8) return false;
  std::memcpy(v, a.data.data(), 8);
  return true;
}

bool getstr(const WireArg &a, std::string *s) {
  if (a.code != 3 && a.code != 6) return false;
  size_t n = 0;
  while (n < a.data.size() && a.data[n]) ++n;
  s->assign(reinterpret_cast<const char *>(a.data.data()), n);
  return true;
}

std::vector<int32_t> getints(const WireArg &a) { return elems<int32_t>(a, 7, 1); }
std::vector<double> getdbls(const WireArg &a) { return elems<double>(a, 8, 2); }
std::vector<int64_t> getint64s(const WireArg &a) { return elems<int64_t>(a, 10, 11); }

std::vector<std::string> unpacknames(const WireArg &a) {
  std::vector<std::string> names;
  std::string cur;
  for (uint8_t c : a.data) {
    if (c == 0) {
      names.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  return names;
}

std::vector<char> packnames(const std::vector<std::string> &names) {
  std::vector<char> out;
  for (const std::string &n : names) {
    out.insert(out.end(), n.begin(), n.end());
    out.push_back('\0');
  }
  return out;
}

}  // namespace loopsrv
