// Machine information read from fake /proc, /sys and /etc trees.
#include <fenv.h>
#include <locale.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "runtime/osutil.h"
#include "torvek_c.h"

namespace {

namespace fs = std::filesystem;

#if defined(__aarch64__)
// Expected model text for a cpuinfo file that exists but has no "model name" line. It depends on
// the architecture the test is built for, as does the platform name below.
const char *const kCpuFallback = "ARM64";
const char *const kPlatform = "armlinux64";
#else
const char *const kCpuFallback = "x86_64";
const char *const kPlatform = "linux64";
#endif

// A temporary tree with proc/, sys/ and etc/ that the library reads in
// place of the real roots while the fixture lives.
class FakeTree : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the template has to be a writable array and not a string
  // literal. The three directories are created before the roots are switched, so the library is
  // pointed at a tree that already exists.
  void SetUp() override {
    char tmpl[] = "/tmp/tvksysXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "proc");
    fs::create_directories(root_ / "sys/devices/system/cpu");
    fs::create_directories(root_ / "etc");
    tvk::setsysroots((root_ / "proc").c_str(), (root_ / "sys").c_str(), (root_ / "etc").c_str());
  }
  void TearDown() override {
    // The roots are reset before the tree is deleted, so later tests are not left reading from a
    // directory that is gone.
    tvk::setsysroots(nullptr, nullptr, nullptr);
    std::error_code ec;
    // Passing an error_code keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  // Creates missing parent directories and replaces an existing file, which lets table-driven
  // tests rewrite one path in each round. The stream is a temporary, so the text is flushed and
  // closed by the end of the statement, before the library opens the file.
  void write(const std::string &rel, const std::string &text) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void remove(const std::string &rel) { fs::remove(root_ / rel); }
  void writeonline(const std::string &text) { write("sys/devices/system/cpu/online", text); }
  // Processor 3, for example, gets sys/devices/system/cpu/cpu3/topology/thread_siblings_list. The
  // directory comes into being here through write, since SetUp stops at the cpu level.
  void writesiblings(int cpu, const std::string &text) {
    write("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list", text);
  }

  fs::path root_;
};

// ---------------------------------------------------------------- model

using CpuModel = FakeTree;

// Blanks and tabs after the colon are skipped while blanks inside the value stay. A "model name"
// line with nothing after the colon gives empty text, not the fallback, which is reserved for a
// file without such a line. The plain "model" row checks that a shorter key is not taken for a
// match.
TEST_F(CpuModel, TakesFirstModelNameValue) {
  struct Case {
    const char *cpuinfo;
    std::string expect;
  } cases[] = {
      {"processor\t: 0\nmodel name\t: X Y\nflags\t: fpu\n", "X Y"},
      {"model name\t:  \t  A B  C\n", "A B  C"},
      {"model name\t: First\nmodel name\t: Second\n", "First"},
      {"model name: NoNewline", "NoNewline"},
      {"model name\t:\n", ""},
      {"model\t\t: 85\nmodel name\t: Late\n", "Late"},
      {"processor\t: 0\nBogoMIPS\t: 50.00\n", kCpuFallback},
      {"", kCpuFallback},
  };
  for (const Case &c : cases) {
    write("proc/cpuinfo", c.cpuinfo);
    char buf[513];
    // The filler makes leftovers visible: an unwritten or unterminated result would show Q's
    // instead of the expected text.
    std::memset(buf, 'Q', sizeof buf);
    TVKgetcpu(buf);
    EXPECT_EQ(std::string(buf), c.expect) << "cpuinfo: " << c.cpuinfo;
  }
}

TEST_F(CpuModel, LongLineIsCutAndMissingFileGivesEmpty) {
  // The prefix up to the value is 13 characters long, so 498 of the 700 z's are expected back.
  write("proc/cpuinfo", "model name\t: " + std::string(700, 'z') + "\n");
  char buf[513];
  TVKgetcpu(buf);
  // The line is read 511 characters at a time; the value is what follows
  // the colon and blank in that first chunk.
  EXPECT_EQ(std::string(buf), std::string(511 - 13, 'z'));

  remove("proc/cpuinfo");
  // The old text shows that a missing file clears the buffer. An empty file, by contrast, gives
  // the fallback name in the test above.
  std::strcpy(buf, "stale");
  TVKgetcpu(buf);
  EXPECT_STREQ(buf, "");
}

// ---------------------------------------------------------------- counts

using CpuCounts = FakeTree;

// Threads per core is siblings divided by cores, and the physical count is the logical count
// divided by that. With 8 online, 4 cores and 8 siblings the ratio is 2, so 4 are physical. If the
// ratio is not a whole number above 1, or a value is missing, physical equals logical. In the last
// row the ratio is 8 with 2 online; 2 / 8 is 0 in integers and is raised to 1.
TEST_F(CpuCounts, PhysicalFromCoresAndSiblings) {
  struct Case {
    const char *online;
    const char *cpuinfo;
    int logical, physical;
  } cases[] = {
      {"0-7\n", "cpu cores\t: 4\nsiblings\t: 8\n", 8, 4},
      {"0-7\n", "siblings\t: 8\ncpu cores\t: 4\n", 8, 4},
      {"0-7\n", "cpu cores\t: 4\nsiblings\t: 6\n", 8, 8},    // not a multiple
      {"0-7\n", "cpu cores\t: 4\nsiblings\t: 4\n", 8, 8},    // no SMT
      {"0-7\n", "cpu cores\t: 8\nsiblings\t: 4\n", 8, 8},    // ratio below 1
      {"0-7\n", "siblings\t: 8\n", 8, 8},                   // cores missing
      {"0-7\n", "processor\t: 0\n", 8, 8},
      {"0-7\n", "cpu cores\t: 0\nsiblings\t: 8\ncpu cores\t: 2\n", 8, 2},  // first positive
      {"0-7\n", "cpu cores\t: 4\nsiblings\t: 8\ncpu cores\t: 1\n", 8, 4},  // first wins
      {"0-3,8-11\n", "cpu cores\t: 2\nsiblings\t: 4\n", 8, 4},
      {"0,2,4\n", "", 3, 3},
      {"0-1\n", "cpu cores\t: 1\nsiblings\t: 8\n", 2, 1},   // never below 1
  };
  for (const Case &c : cases) {
    // Both files are rewritten for each row, so no row sees the values of the one before.
    writeonline(c.online);
    write("proc/cpuinfo", c.cpuinfo);
    int logical = -1, physical = -1;
    tvk::getcpucounts(&logical, &physical);
    EXPECT_EQ(logical, c.logical) << c.online << " / " << c.cpuinfo;
    EXPECT_EQ(physical, c.physical) << c.online << " / " << c.cpuinfo;
    // The public call has to agree with the physical count, not the logical one; the first row
    // would show 8 instead of 4 if they were mixed up.
    EXPECT_EQ(TVKgetcores(), c.physical) << c.online << " / " << c.cpuinfo;
  }
}

// With no cpuinfo there is no ratio to apply, so both outputs become 6. Starting them at -1 proves
// that both are written.
TEST_F(CpuCounts, MissingCpuinfoKeepsLogical) {
  writeonline("0-5\n");
  int logical = -1, physical = -1;
  tvk::getcpucounts(&logical, &physical);
  EXPECT_EQ(logical, 6);
  EXPECT_EQ(physical, 6);
}

TEST_F(CpuCounts, UnreadableOnlineListFallsBackToTheSystemCount) {
  // sysconf is not redirected by the fake tree, so the expected count has to be taken from the
  // machine that runs the test.
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  // An empty file, an open range, a non-number and a reversed range must all be rejected as a
  // whole, without a partial count.
  for (const char *bad : {"", "0-\n", "x\n", "5-2\n"}) {
    writeonline(bad);
    int logical = -1, physical = -1;
    tvk::getcpucounts(&logical, &physical);
    EXPECT_EQ(logical, online) << "online: " << bad;
  }
}

// Counts different "physical id" values. With no such line, or no file at all, the answer is 1 and
// not 0.
TEST_F(CpuCounts, SocketsAreDistinctPhysicalIds) {
  std::string four;
  // The ids run 0,1,2,3,0,1,2,3, so counting changes between neighbouring lines would give 8
  // instead of 4.
  for (int i = 0; i < 8; i++) four += "physical id\t: " + std::to_string(i % 4) + "\n";
  std::string many;
  // 150 different ids are expected to give 100, which pins the upper bound of the count.
  for (int i = 0; i < 150; i++) many += "physical id\t: " + std::to_string(i) + "\n";
  struct Case {
    std::string cpuinfo;
    int sockets;
  } cases[] = {
      {"physical id\t: 0\nphysical id\t: 0\nphysical id\t: 1\nphysical id\t: 1\n", 2},
      {four, 4},
      {"physical id\t: 7\n", 1},
      {"processor\t: 0\n", 1},
      {many, 100},
  };
  for (const Case &c : cases) {
    write("proc/cpuinfo", c.cpuinfo);
    EXPECT_EQ(TVKgetsockets(), c.sockets);
  }
  remove("proc/cpuinfo");
  EXPECT_EQ(TVKgetsockets(), 1);
}

// ---------------------------------------------------------------- topology

class CpuTopology : public FakeTree {
 protected:
  // Runs getcputopology with a map of `capacity` entries.
  int run(int capacity) {
    // The value 12345 marks entries the call has not written. At least one entry is kept so that
    // data() points at real storage even for a capacity of 0.
    map_.assign(capacity > 0 ? capacity : 1, 12345);
    // count_ goes in as the capacity and comes back as the number of entries, or as 0 after an
    // error. It therefore has to be set again before each call.
    count_ = capacity;
    // A non-zero start shows that the call itself sets both extra outputs to 0, on success and on
    // failure.
    extra0_ = extra1_ = 7;
    return tvk::getcputopology(&count_, map_.data(), &extra0_, &extra1_);
  }
  // Meaningful after run has returned 0, when count_ holds the reported number of entries rather
  // than the capacity.
  std::vector<int> result() const { return std::vector<int>(map_.begin(), map_.begin() + count_); }
  // Writes lists[i] for processor first + i. Files of other processors are left as they are, so
  // lists from an earlier, longer case stay on disk.
  void siblings(const std::vector<std::string> &lists, int first = 0) {
    for (size_t i = 0; i < lists.size(); i++) writesiblings(first + static_cast<int>(i), lists[i]);
  }

  std::vector<int> map_;
  int count_ = 0, extra0_ = 0, extra1_ = 0;
};

// Each entry holds the lowest processor number of its core. With lists "0,4", "1,5" and so on,
// processor 4 maps to 0 and processor 5 to 1, whether siblings are written as a range or as a
// list.
TEST_F(CpuTopology, MapsEachThreadToTheFirstOfItsCore) {
  struct Case {
    const char *online;
    int first;
    std::vector<std::string> lists;
    std::vector<int> expect;
  } cases[] = {
      {"0-7\n", 0, {"0-1\n", "0-1\n", "2-3\n", "2-3\n", "4-5\n", "4-5\n", "6-7\n", "6-7\n"},
       {0, 0, 2, 2, 4, 4, 6, 6}},
      {"0-7\n", 0, {"0,4\n", "1,5\n", "2,6\n", "3,7\n", "0,4\n", "1,5\n", "2,6\n", "3,7\n"},
       {0, 1, 2, 3, 0, 1, 2, 3}},
      {"0-3\n", 0, {"0\n", "1\n", "2\n", "3\n"}, {0, 1, 2, 3}},
      // Overlapping ranges are joined by the transitive pass: 2 names 1,
      // which names 0.
      {"0-3\n", 0, {"0-1\n", "1-2\n", "2\n", "3\n"}, {0, 0, 0, 3}},
      // A three-entry list joins all three.
      {"0-5\n", 0, {"0,2,4\n", "1\n", "0,2,4\n", "3\n", "0,2,4\n", "5\n"}, {0, 1, 0, 3, 0, 5}},
      // Processors below the first online one are marked -1.
      {"2-5\n", 2, {"2-3\n", "2-3\n", "4-5\n", "4-5\n"}, {-1, -1, 2, 2, 4, 4}},
      // Files without a final newline read the same.
      {"0-1", 0, {"0-1", "0-1"}, {0, 0}},
  };
  for (const Case &c : cases) {
    writeonline(c.online);
    // Lists of earlier rows remain in the tree. For the range 2-5, processors 0 and 1 still have
    // files, yet the map must show -1 for them because they are not online.
    siblings(c.lists, c.first);
    // A failed call leaves count_ at 0, so comparing the map afterwards would add only noise; the
    // assertion stops first.
    ASSERT_EQ(run(1024), 0) << c.online;
    EXPECT_EQ(result(), c.expect) << c.online;
    EXPECT_EQ(extra0_, 0);
    EXPECT_EQ(extra1_, 0);
  }
}

// Eight processors need exactly eight entries. With room for seven the call fails and zeroes the
// count and both extras, but leaves the caller's map as it was.
TEST_F(CpuTopology, CapacityExactlyEnoughAndTooSmall) {
  writeonline("0-7\n");
  siblings({"0-1\n", "0-1\n", "2-3\n", "2-3\n", "4-5\n", "4-5\n", "6-7\n", "6-7\n"});
  ASSERT_EQ(run(8), 0);
  EXPECT_EQ(result(), (std::vector<int>{0, 0, 2, 2, 4, 4, 6, 6}));

  EXPECT_EQ(run(7), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(extra0_, 0);
  EXPECT_EQ(extra1_, 0);
  for (int i = 0; i < 7; i++) EXPECT_EQ(map_[i], 12345) << "map written on error";
}

// The topology call accepts one rising range only, with the last processor at most 1023. A single
// number, a list, or a range with equal ends is refused here, although the counting call above
// handles "0-3,8-11" and "0,2,4".
TEST_F(CpuTopology, BadOnlineListIsAReadError) {
  const char *bad[] = {"0\n", "0-3,5-7\n", "0,1\n", "3-1\n", "2-2\n", "0-1024\n",
                       "\n", "0-3x\n", "0 - 3\n", "0-1-2\n"};
  // Valid sibling lists are in place, so the failure can come only from the online list.
  siblings({"0\n", "1\n", "2\n", "3\n"});
  for (const char *online : bad) {
    writeonline(online);
    EXPECT_EQ(run(1024), TVK_ERROR_FILE_READ) << "online: " << online;
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(extra0_, 0);
  }
  // A missing online file gives the same error as a malformed one.
  remove("sys/devices/system/cpu/online");
  EXPECT_EQ(run(1024), TVK_ERROR_FILE_READ);
}

// Processor 1023 is the highest accepted; together with the rejected "0-1024" this fixes the limit
// on both sides.
TEST_F(CpuTopology, LargestOnlineRangeIsAccepted) {
  writeonline("0-1023\n");
  for (int i = 0; i < 1024; i++) writesiblings(i, std::to_string(i) + "\n");
  ASSERT_EQ(run(1024), 0);
  ASSERT_EQ(count_, 1024);
  // Asserting inside the loop stops at the first mismatch instead of printing up to 1024 failures.
  for (int i = 0; i < 1024; i++) ASSERT_EQ(map_[i], i);
}

// One bad list among four good ones must fail the whole call rather than leave that processor on
// its own.
TEST_F(CpuTopology, BadSiblingListIsAReadError) {
  const char *bad[] = {
      "0-9\n",      // beyond the online range
      "1-0\n",      // reversed
      "3,\n",       // one number with a comma
      "0,9\n",      // listed processor not online
      "0-1,2-3\n",  // range and list mixed
      "\n",         // nothing
      "0-\n",       // open range
      "zero\n",
  };
  writeonline("0-3\n");
  for (const char *list : bad) {
    // Restores the good lists first, so that processor 2 is the only one with a bad list.
    siblings({"0-1\n", "0-1\n", "2-3\n", "2-3\n"});
    writesiblings(2, list);
    EXPECT_EQ(run(1024), TVK_ERROR_FILE_READ) << "siblings: " << list;
    EXPECT_EQ(count_, 0);
  }
  siblings({"0-1\n", "0-1\n", "2-3\n", "2-3\n"});
  // Processor 3 is inside the online range, so its missing list is an error and not a core with a
  // single thread.
  remove("sys/devices/system/cpu/cpu3/topology/thread_siblings_list");
  EXPECT_EQ(run(1024), TVK_ERROR_FILE_READ);
}

// ---------------------------------------------------------------- cpu lists

TEST(ReadCpuList, NumbersAndSeparators) {
  // The reader collects at most three numbers and notes whether a dash or comma was seen, without
  // judging the layout. "0-3,5-7" succeeds with 0, 3, 5 and both flags set, and "3-" succeeds with
  // one number. The character right after a number is still checked, even after the third:
  // "1,2,3x" fails while "1,2,3,x" passes.
  struct Case {
    const char *text;
    // The -1 entries in failing rows are fillers; those rows are checked for their status alone.
    int status, count, dash, comma;
    std::vector<int> nums;
  } cases[] = {
      {"0-7\n", 0, 2, 1, 0, {0, 7}},
      {"0,4\n", 0, 2, 0, 1, {0, 4}},
      {"12\n", 0, 1, 0, 0, {12}},
      {"12", 0, 1, 0, 0, {12}},
      {"\n", 0, 0, 0, 0, {}},
      {"", 0, 0, 0, 0, {}},
      {"1,2,3,4\n", 0, 3, 0, 1, {1, 2, 3}},
      {"0-3,5-7\n", 0, 3, 1, 1, {0, 3, 5}},
      {"1,2,3,x\n", 0, 3, 0, 1, {1, 2, 3}},  // reading stops after the third number
      {"1,2,3x\n", TVK_ERROR_FILE_READ, -1, -1, -1, {}},
      {",5\n", 0, 1, 0, 1, {5}},
      {"3-\n", 0, 1, 1, 0, {3}},
      {"0 1\n", TVK_ERROR_FILE_READ, -1, -1, -1, {}},
      {"a\n", TVK_ERROR_FILE_READ, -1, -1, -1, {}},
      {"0-7\r\n", TVK_ERROR_FILE_READ, -1, -1, -1, {}},
      {"99999999999\n", TVK_ERROR_FILE_READ, -1, -1, -1, {}},  // would overflow
  };
  for (const Case &c : cases) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs(c.text, f);
    // A stream opened for update must be repositioned between writing and reading, and the reader
    // has to start at the first character.
    std::rewind(f);
    int nums[3] = {-9, -9, -9}, count = -1, dash = -1, comma = -1;
    int r = tvk::readcpulist(f, nums, &count, &dash, &comma);
    std::fclose(f);
    EXPECT_EQ(r, c.status) << "text: " << c.text;
    if (c.status) continue;
    EXPECT_EQ(count, c.count) << "text: " << c.text;
    EXPECT_EQ(dash, c.dash) << "text: " << c.text;
    EXPECT_EQ(comma, c.comma) << "text: " << c.text;
    // The bound of 3 keeps the loop inside nums whatever count a row might state.
    for (int k = 0; k < c.count && k < 3; k++) EXPECT_EQ(nums[k], c.nums[k]) << "text: " << c.text;
  }
}

// ---------------------------------------------------------------- user name

const char *g_fakeuser = nullptr;
// The lookup takes no arguments, so the raw name travels through g_fakeuser, which name() sets
// just before the call. A null there stands for a failed lookup.
const char *fakeuser() { return g_fakeuser; }

// Sets LC_ALL for the test and restores the previous value afterwards.
class UserName : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *old = std::getenv("LC_ALL");
    // Remembers whether the variable was set at all, since unset and empty are different states to
    // restore. The value is copied because a later setenv may invalidate the pointer from getenv.
    hadold_ = old != nullptr;
    if (old) old_ = old;
    tvk::setusernamelookup(fakeuser);
  }
  void TearDown() override {
    tvk::setusernamelookup(nullptr);
    if (hadold_) setenv("LC_ALL", old_.c_str(), 1);
    else unsetenv("LC_ALL");
  }
  // Feeds one raw name through the lookup and returns the converted text. The buffer is 512
  // characters plus the terminator.
  std::string name(const char *raw) {
    g_fakeuser = raw;
    char buf[513];
    std::memset(buf, 'Q', sizeof buf);
    TVKgetusername(buf);
    return buf;
  }
  bool hadold_ = false;
  std::string old_;
};

// ASCII letters become lower case, blanks become underscores, and digits, dots and hyphens stay. A
// character outside ASCII becomes the letter at 'a' plus the low four bits of its code point: 11
// gives 'l', 9 gives 'j', 5 gives 'f'. This works per character, not per byte, so three UTF-8
// bytes yield one letter.
TEST_F(UserName, Normalised) {
  // The rows with multibyte characters need a UTF-8 locale to be decoded.
  setenv("LC_ALL", "C.UTF-8", 1);
  struct Case {
    const char *raw, *expect;
  } cases[] = {
      {"Ann Lee", "ann_lee"},
      {"root", "root"},
      {"ABC_9.x-Z", "abc_9.x-z"},
      {"  ", "__"},
      {"Zo\xc3\xab", "zol"},       // U+00EB: 0xEB & 15 = 11
      {"\xc3\x89va", "jva"},       // U+00C9: 9
      {"\xe6\x97\xa5", "f"},       // U+65E5: 5
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(name(c.raw), c.expect) << c.raw;
}

TEST_F(UserName, FailuresGiveEmptyText) {
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(name(nullptr), "");
  // The valid "ab" before the bad byte is dropped as well; there is no partial result.
  EXPECT_EQ(name("ab\xff"), "");  // not a valid multibyte text
}

TEST_F(UserName, AtMost512Characters) {
  setenv("LC_ALL", "C.UTF-8", 1);
  std::string raw(600, 'A');
  EXPECT_EQ(name(raw.c_str()), std::string(512, 'a'));
}

TEST_F(UserName, MissingUserLocaleIsReportedAndTheNameStillConverted) {
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  for (int round = 0; round < 2; round++) {  // a failed lookup is remembered
    // The name is stored and checked after the capture ends, so the captured text holds just the
    // library's message. The second round expects the same message again.
    testing::internal::CaptureStdout();
    std::string n = name("Ann Lee");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, "ann_lee");
    EXPECT_EQ(out,
              "Error: invalid user locale; possible fix is to set the system environment\n"
              "       variable 'LC_ALL' to a valid locale (e.g., to 'C')\n");
  }
}

TEST_F(UserName, ThreadLocaleIsRestored) {
  setenv("LC_ALL", "C.UTF-8", 1);
  // A locale object made by the test is installed for this thread, so that failing to put it back
  // after the conversion would be noticed.
  locale_t mine = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(mine, static_cast<locale_t>(0));
  locale_t before = uselocale(mine);
  EXPECT_EQ(name("Ann Lee"), "ann_lee");
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), mine);
  // The thread must leave this locale before it is freed, because freeing a locale in use is
  // undefined.
  uselocale(before);
  freelocale(mine);
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), before);
}

// Uses the real lookup and rebuilds the expected name with the ASCII rules alone. Users without a
// database entry, or with a name outside ASCII, are skipped because this simple loop cannot
// predict their result.
TEST(UserNameReal, MatchesTheUserDatabase) {
  tvk::setusernamelookup(nullptr);
  struct passwd *pw = getpwuid(getuid());
  if (!pw) GTEST_SKIP() << "no user database entry for this user";
  std::string expect;
  for (const char *p = pw->pw_name; *p; p++) {
    // tolower is undefined for negative values other than EOF, hence the unsigned conversion
    // first.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c > 127) GTEST_SKIP() << "user name outside ASCII";
    expect += c == ' ' ? '_' : static_cast<char>(std::tolower(c));
  }
  char buf[513];
  TVKgetusername(buf);
  EXPECT_EQ(std::string(buf), expect);
}

// ---------------------------------------------------------------- distro, host

using Distro = FakeTree;

// PRETTY_NAME is preferred to NAME in either order. Quotes are kept as part of the value, leading
// blanks and tabs are skipped, and a file with neither key gives empty text.
TEST_F(Distro, PrettyNameWinsWhereverItStands) {
  struct Case {
    const char *text, *expect;
  } cases[] = {
      {"NAME=\"Fakix\"\nVERSION=\"3\"\nPRETTY_NAME=\"Fakix 3 (bookworm)\"\nID=fakix\n",
       "\"Fakix 3 (bookworm)\""},
      {"PRETTY_NAME=\"Fakix 3\"\nNAME=\"Fakix\"\n", "\"Fakix 3\""},
      {"ID=fakix\nNAME=Fakix\n", "Fakix"},
      {"NAME=   \tSpaced Out\n", "Spaced Out"},
      {"NAME=Last", "Last"},
      {"ID=fakix\nVERSION_ID=3\n", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    write("etc/os-release", c.text);
    char buf[513];
    // Old text in the buffer shows that the empty results are really written.
    std::strcpy(buf, "stale");
    TVKgetdistro(buf);
    EXPECT_STREQ(buf, c.expect) << c.text;
  }
  remove("etc/os-release");
  char buf[513];
  std::strcpy(buf, "stale");
  TVKgetdistro(buf);
  EXPECT_STREQ(buf, "");
}

TEST_F(Distro, LongValueIsCut) {
  // "NAME=" takes 5 characters of the chunk, which leaves 506 of the 800.
  write("etc/os-release", "NAME=" + std::string(800, 'n') + "\n");
  char buf[513];
  TVKgetdistro(buf);
  EXPECT_EQ(std::string(buf), std::string(511 - 5, 'n'));  // the first 511-character chunk
}

TEST(HostName, IsTheNodeNameWithBlanksReplaced) {
  // gethostname may leave a cut-off name unterminated. The zeroed array and the byte held back
  // guarantee an end for the loop below.
  char expect[256] = {0};
  ASSERT_EQ(gethostname(expect, sizeof expect - 1), 0);
  for (char *p = expect; *p; p++)
    if (*p == ' ') *p = '_';
  char buf[513];
  TVKgethostname(buf);
  EXPECT_STREQ(buf, expect);
}

// ---------------------------------------------------------------- switches, GPU

TEST(PlatformSwitches, Answers) {
  EXPECT_STREQ(tvk::platformname(), kPlatform);
  // EXPECT_EQ on two char pointers compares addresses, so both calls must return the very same
  // string and not just equal text.
  EXPECT_EQ(TVKplatform(), tvk::platformname());  // one text everywhere
  EXPECT_STREQ(TVKplatformext(), "");
  // Compared as a plain integer, so this line has to change together with the library's value.
  EXPECT_EQ(TVKgetBuildDate(), 20260819);
  EXPECT_EQ(tvk::platformsupported(), 1);
  EXPECT_EQ(tvk::getvectorisa(), 0);
  char text[513] = "something";
  tvk::clearisatext(text);
  EXPECT_STREQ(text, "");
  tvk::writeunknown(text);
  EXPECT_STREQ(text, "UNKNOWN");
}

TEST(PlatformSwitches, MathLibraryWorkaroundIsNeverJoined) {
  // The variable is set beforehand so that a call which overwrote or removed it would be seen at
  // the end.
  setenv("MKL_DEBUG_CPU_TYPE", "5", 1);
  EXPECT_EQ(tvk::blasworkaroundacquire(), 0);
  tvk::blasworkaroundrelease();  // stray release: the count stays at zero
  EXPECT_EQ(tvk::blasworkaroundacquire(), 0);
  const char *v = std::getenv("MKL_DEBUG_CPU_TYPE");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "5");
  unsetenv("MKL_DEBUG_CPU_TYPE");
}

TEST(PlatformSwitches, DivideByZeroTrapIsInertOnThisCore) {
#if defined(__aarch64__)
  GTEST_SKIP() << "AArch64 cores may trap";
#else
  // Enabling must leave the trap bit clear, and the division below must yield infinity instead of
  // raising a signal.
  tvk::enabledivbyzerotrap();
  EXPECT_EQ(fegetexcept() & FE_DIVBYZERO, 0);
  // volatile keeps the compiler from working out the division in advance, so it really happens at
  // run time.
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));
  tvk::disabledivbyzerotrap();
  EXPECT_EQ(fegetexcept() & FE_DIVBYZERO, 0);
#endif
}

TEST(GpuStubs, NoGpuAndClearedDescription) {
  EXPECT_EQ(tvk::isgpubuild(), 0);
  EXPECT_EQ(tvk::isgpusupported(), 0);
  EXPECT_STREQ(tvk::getgpuext(), "");
  tvk::Env *env = nullptr;
  ASSERT_EQ(tvk::envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Non-empty values go into all five fields first, so that the clearing by initgpuinfo can be
  // observed.
  std::strcpy(env->gpuname, "Device");
  std::strcpy(env->gpuext, "_dev");
  env->gpucount = 2;
  env->gpumem = 1 << 30;
  env->gpumemfree = 1 << 20;
  tvk::initgpuinfo(env);
  EXPECT_STREQ(env->gpuname, "");
  EXPECT_STREQ(env->gpuext, "");
  EXPECT_EQ(env->gpucount, 0);
  EXPECT_EQ(env->gpumem, 0);
  EXPECT_EQ(env->gpumemfree, 0);
  double host[4] = {1, 2, 3, 4}, dev[4] = {0, 0, 0, 0};
  // The data would betray a real transfer in either direction: an upload would make dev[0] 1, and
  // a download of the zeros would make host[3] 0.
  tvk::gpuupload(dev, host, sizeof host);
  tvk::gpucopy(dev, host, sizeof host);
  tvk::gpuvecop(0, dev, host, 4);
  tvk::gpudownload(host, dev, sizeof host);
  tvk::gpusync();
  EXPECT_EQ(dev[0], 0.0);  // nothing is transferred
  EXPECT_EQ(host[3], 4.0);
  tvk::envrecordfree(&env);
}

}  // namespace
