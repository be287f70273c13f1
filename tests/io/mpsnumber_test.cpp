// Numbers and lines of the MPS reader: the decimal reader gives exactly the
// double strtod gives on every text, and NUL bytes are found wherever the
// read-ahead blocks of the file cut the lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "env/env.h"
#include "iotest.h"
#include "io/mpsparse.h"
#include "io/mpsread.h"

namespace {

uint64_t bitsof(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The reader's value of a text, and whether it took it as a number.
struct Read {
  int rc;
  double value;
};

Read readnumber(const std::string &text, int enforce = 0) {
  static tvk::MpsReader r{};
  r.enforce = enforce;
  Read out{0, 0.0};
  out.rc = tvk::mpsparsenum(&r, text.c_str(), &out.value);
  return out;
}

// The reader gives strtod's double, bit for bit (both NaN for NaN text).
void expectstrtod(const std::string &text) {
  Read got = readnumber(text);
  double want = std::strtod(text.c_str(), nullptr);
  EXPECT_EQ(got.rc, 0) << text;
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got.value)) << text;
  } else {
    EXPECT_EQ(bitsof(got.value), bitsof(want)) << text << ": " << got.value << " instead of " << want;
  }
}

TEST(MpsNumber, TrickyTextsReadAsStrtodReadsThem) {
  const char *texts[] = {
      // Within one multiply or divide of exact operands.
      "0.1", "1e22", "1e-22", "123.456e-20", "8.5e15", "-7.25E+02", "1.", "5.", ".5", "+.5e-3", "-.75", "+12",
      "-0", "+0", "0", "0.000", "00000000000000000000000001", "0.30000000000000004", "1E0", "1e0000000000000000005",
      "9007199254740992", "9007199254740991", "1234567890123456", "999999999999999e7", "1.25E-3", "12e21",
      "0.000001", "2.5e-5",
      // Beyond it: strtod's own rounding.
      "1e23", "12e22", "4503599627370497.5", "9007199254740993", "9007199254740995", "18014398509481985",
      "99999999999999999999",
      "123456789012345678901234567890", "3.14159265358979323846", "12345678901234567",
      "1e-23", "0.000000000000000000000000001", "100000000000000000000000", "6.02214076e23", "1e308",
      "1.7976931348623157e308", "1e309", "-1e400", "2.2250738585072011e-308", "2.2250738585072014e-308",
      "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-310", "0.5e-322", "1e-400",
      "0e99999999999", "1e99999999999", "0.1e-99999999999",
      // Not plain decimals: the prefix strtod reads, or its words (text that
      // begins with 0x is a bit pattern instead, tested with the files).
      "1.5abc", "1e", "1e+", "1d5", "2..5", "1e5.5", "--1", "+-1", ".", "-.", "e5", "abc", "inf", "-Infinity",
      "nan", "-0x10", "+0x1p3", "1,5", " 7",
  };
  for (const char *t : texts) expectstrtod(t);
}

TEST(MpsNumber, RoundingsKnownByHand) {
  struct Case {
    const char *text;
    uint64_t bits;
  };
  const Case cases[] = {
      {"0.1", 0x3FB999999999999Aull},               // 0.1 rounds up
      {"1e22", 0x4480F0CF064DD592ull},              // 10^22 is exact
      {"1e23", 0x44B52D02C7E14AF6ull},              // a tie: the even 99999999999999991611392
      {"9007199254740993", 0x4340000000000000ull},  // 2^53 + 1: the tie goes to the even 2^53
      {"9007199254740995", 0x4340000000000002ull},  // 2^53 + 3: the tie goes to the even 2^53 + 4
      {"-0", 0x8000000000000000ull},
      {"4.9e-324", 0x0000000000000001ull},          // the smallest subnormal
      {"0.5", 0x3FE0000000000000ull},
      {"1.", 0x3FF0000000000000ull},
  };
  // 10^23 = 99999999999999991611392 + 2^23 lies halfway between that double
  // and the next one, 2^24 above it.
  EXPECT_EQ(bitsof(99999999999999991611392.0), 0x44B52D02C7E14AF6ull);
  EXPECT_EQ(bitsof(100000000000000008388608.0), 0x44B52D02C7E14AF7ull);
  for (const Case &c : cases) {
    Read got = readnumber(c.text);
    EXPECT_EQ(got.rc, 0) << c.text;
    EXPECT_EQ(bitsof(got.value), c.bits) << c.text;
  }
}

// Random decimals of every shape the reader takes in one step and of the
// shapes next to them (20 digits, exponents beyond 22) match strtod.
TEST(MpsNumber, RandomDecimalsMatchStrtod) {
  std::mt19937_64 rng(20240611);
  auto pick = [&](int lo, int hi) { return static_cast<int>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  for (int s = 0; s < 200000; s++) {
    std::string t;
    int sign = pick(0, 3);
    if (sign == 1) t += '-';
    if (sign == 2) t += '+';
    int zeros = pick(0, 4) == 0 ? pick(1, 3) : 0;
    t.append(static_cast<size_t>(zeros), '0');
    int ndig = pick(1, 20);
    std::string digits;
    for (int i = 0; i < ndig; i++) digits += static_cast<char>('0' + pick(0, 9));
    int point = pick(-1, ndig);  // -1: no point
    if (point < 0) {
      t += digits;
    } else {
      t += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    if (pick(0, 2) > 0) {
      t += pick(0, 1) ? 'e' : 'E';
      int e = pick(-40, 40);
      if (e < 0 || pick(0, 1)) t += e < 0 ? '-' : '+';
      t += std::to_string(e < 0 ? -e : e);
    }
    Read got = readnumber(t);
    double want = std::strtod(t.c_str(), nullptr);
    ASSERT_EQ(got.rc, 0) << t;
    ASSERT_EQ(bitsof(got.value), bitsof(want)) << t << ": " << got.value << " instead of " << want;
  }
}

// Under the enforced numeric input a zero must be written as one; the
// decimal reader keeps the sign of a negative zero.
TEST(MpsNumber, EnforcedZerosAndNegativeZero) {
  for (const char *zero : {"0", "-0", "+0.0", "0.", ".0", "000.000e+12", "-0.0e-0", "1e-400"}) {
    Read got = readnumber(zero, 1);
    EXPECT_EQ(got.rc, 0) << zero;
    EXPECT_EQ(got.value, 0.0) << zero;
    EXPECT_EQ(std::signbit(got.value), zero[0] == '-') << zero;
  }
  for (const char *bad : {"0abc", "0x0", ".", "0.0.0", "0e-", "-0e+", "zero"})
    EXPECT_NE(readnumber(bad, 1).rc, 0) << bad;
  EXPECT_EQ(readnumber("0abc", 0).rc, 0);
}

class MpsBlockLines : public tvktest::ReaderTest {
 protected:
  tvk::MpsData d{};
  bool parsed = false;
  void TearDown() override {
    if (parsed) tvk::freempsdata(env, &d);
    ReaderTest::TearDown();
  }
  int parse(const std::string &text) {
    if (parsed) tvk::freempsdata(env, &d);
    int rc = tvk::parsemps(env, file(text, "b.mps").c_str(), &d);
    parsed = rc == 0;
    return rc;
  }
  std::string msg() { return TVKgeterrormsg(h); }
};

// Column lines up to just before the given offset of the file; their count.
int fillto(std::string *text, size_t offset) {
  int n = 0;
  while (text->size() + 40 < offset) {
    *text += "    x" + std::to_string(n) + " obj " + std::to_string(n + 1) + "\n";
    n++;
  }
  return n;
}

// The read-ahead block is 64 KB: a NUL in the part of a line that comes
// from the next block, or in a later block than the one that holds the
// start of the file, is found at its line; the same lines without the NUL
// read in full.
TEST_F(MpsBlockLines, NulBytesAcrossBlockBoundaries) {
  const std::string head = "NAME b\nROWS\n N obj\n L c\nCOLUMNS\n";
  for (size_t where : {tvk::MPS_BLOCKSIZE, 3 * tvk::MPS_BLOCKSIZE + 7}) {
    std::string text = head;
    int n = fillto(&text, where);
    // A line that begins before the offset and ends after it.
    std::string line = "    y obj 1 c " + std::string(where - text.size() - 14 + 5, '2');
    std::string clean = text + line + "5\n    z obj 3\nENDATA\n";
    std::string withnul = text + line + std::string("\0", 1) + "5\n    z obj 3\nENDATA\n";
    ASSERT_LT(text.size(), where);
    ASSERT_GT(text.size() + line.size(), where);
    uint64_t lineno = 5 + static_cast<uint64_t>(n) + 1;
    ASSERT_EQ(parse(withnul), TVK_ERROR_FILE_READ) << where;
    EXPECT_EQ(msg(), "MPS read error at line " + std::to_string(lineno) + ":\nthe line holds a NUL character");
    ASSERT_EQ(parse(clean), 0) << msg();
    ASSERT_EQ(d.numcols, n + 2);
    EXPECT_STREQ(d.colnames[n], "y");
    EXPECT_EQ(d.val[d.colbeg[n + 1] - 1], std::strtod((line.substr(14) + "5").c_str(), nullptr));
  }
}

}  // namespace
