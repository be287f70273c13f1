// API recording and replay: the file a recording environment writes (names,
// header, record layout, recorded parameter values and file names), the
// stop after a failed write, and TVKreplay of recorded and hand-made files
// with its checks and its refusals of damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "remote/record.h"
#include "remote/remoteupdate.h"
#include "remote/replayupdate.h"
#include "torvek_c.h"

namespace fs = std::filesystem;

namespace {

// The fixture changes the current directory, so TVK_SHARED_DATA has to be an absolute path for
// this file to be found from inside a test.
const std::string AFIRO = std::string(TVK_SHARED_DATA) + "/netlib/afiro.mps.gz";
constexpr double AFIRO_OPT = -464.7531428571;  // published optimum

// ---------------------------------------------------------------------------
// An independent reader and writer of the recording layout: big-endian
// ints, texts with their NUL, records of typed arguments.

struct Arg {
  // Decides, through elemsize, how many bytes each element takes in the file.
  int32_t type = 0;
  // Number of elements, not bytes; for texts it includes the closing NUL.
  int32_t count = 0;
  // Kept undecoded so that Writer::rec can put a parsed argument back byte for byte. The arg...
  // helpers decode it at the point of use.
  std::vector<unsigned char> bytes;  // as in the file (big-endian)
};

struct Rec {
  int32_t command = 0;
  std::vector<Arg> args;
};

// The fields stand in file order: two texts, three version ints, kind, code, then the records. The
// file holds no record count, so recs simply runs to the end of the file.
struct Recording {
  std::string when, platform;
  int32_t version[3] = {0, 0, 0};
  int32_t kind = 0, code = 0;
  std::vector<Rec> recs;
};

// Width in bytes of one element of a type code. A code not named here counts as eight bytes wide,
// so a new narrower type must be added or parse loses its place in the file.
int elemsize(int32_t type) {
  if (type == 0 || type == 3 || type == 6) return 1;
  if (type == 1 || type == 7) return 4;
  return 8;
}

// Each byte is widened to uint32_t before its shift; as a plain int, a byte of 0x80 or more
// shifted by 24 would not fit. Example: 00 00 01 02 gives 258.
uint32_t be32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// The first four bytes form the high half.
uint64_t be64(const unsigned char *p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers that
// care must check a size or let parse throw.
std::vector<unsigned char> slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Parses a whole recording; fails the test on a malformed one.
Recording parse(const fs::path &p) {
  std::vector<unsigned char> b = slurp(p);
  Recording r;
  size_t pos = 0;
  // Has to run before every access to b. The exception ends the test as a failure, which lets
  // parse return a value and do without fatal assertions.
  auto need = [&](size_t n) {
    if (pos + n > b.size()) throw std::runtime_error("short recording");
  };
  auto i32 = [&]() {
    need(4);
    int32_t v = static_cast<int32_t>(be32(&b[pos]));
    pos += 4;
    return v;
  };
  // The stored length counts the NUL: "linux64" is an 8 followed by eight bytes. The NUL is
  // checked and then dropped, so the result compares equal to ordinary strings.
  auto text = [&]() {
    int32_t n = i32();
    need(static_cast<size_t>(n));
    std::string s(reinterpret_cast<const char *>(&b[pos]), static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    EXPECT_EQ(s.back(), '\0');
    s.pop_back();
    return s;
  };
  r.when = text();
  r.platform = text();
  for (int32_t &v : r.version) v = i32();
  r.kind = i32();
  r.code = i32();
  // Only the end of the data stops the loop. A record that is cut off leaves bytes behind, and
  // need throws on them, so a successful parse also proves that the file ends on a record
  // boundary.
  while (pos < b.size()) {
    Rec rec;
    rec.command = i32();
    int32_t n = i32();
    for (int32_t k = 0; k < n; k++) {
      Arg a;
      a.type = i32();
      a.count = i32();
      // Two elements of type 8, for example, take 2 * 8 = 16 bytes.
      size_t size = static_cast<size_t>(a.count) * elemsize(a.type);
      need(size);
      a.bytes.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + size));
      pos += size;
      rec.args.push_back(a);
    }
    r.recs.push_back(rec);
  }
  return r;
}

// Builds a file in memory and writes it out with save. The pieces can be called in any order and
// number, which is how the tests make headers and records that are malformed on purpose.
struct Writer {
  std::vector<unsigned char> out;
  // Most significant byte first, at shifts 24, 16, 8 and 0. The cast to unsigned keeps the bit
  // pattern of negative values: -1 becomes four bytes of 0xff.
  void i32(int32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> s));
  }
  void text(const std::string &s) {
    i32(static_cast<int32_t>(s.size() + 1));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  // The default version 13.0 is the one replay accepts; another one makes it stop with a version
  // mismatch. The fixed date text keeps the files the same from run to run.
  void header(int major = 13, int minor = 0) {
    text("Mon Jan  1 00:00:00 2024");
    text("linux64");
    i32(major);
    i32(minor);
    i32(3);
    i32(-1);
    i32(13315);
  }
  // The count is written as given and not checked against the bytes. Unless a damaged file is
  // wanted, a.bytes must hold a.count * elemsize(a.type) bytes.
  void rec(const Rec &r) {
    i32(r.command);
    i32(static_cast<int32_t>(r.args.size()));
    for (const Arg &a : r.args) {
      i32(a.type);
      i32(a.count);
      out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    }
  }
  void save(const fs::path &p) const {
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
  }
};

// One eight-byte scalar; handle 77 becomes seven zero bytes and 0x4d.
Arg handlearg(uint64_t h) {
  Arg a;
  a.type = 12;
  a.count = 1;
  for (int s = 56; s >= 0; s -= 8) a.bytes.push_back(static_cast<unsigned char>(h >> s));
  return a;
}
Arg intarg(int32_t v) {
  Arg a;
  a.type = 1;
  a.count = 1;
  for (int s = 24; s >= 0; s -= 8) a.bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> s));
  return a;
}
// The count includes the NUL, so "LogFile" is stored with count 8.
Arg textarg(const std::string &s) {
  Arg a;
  a.type = 3;
  a.count = static_cast<int32_t>(s.size() + 1);
  a.bytes.assign(s.begin(), s.end());
  a.bytes.push_back(0);
  return a;
}
Rec makerec(int32_t cmd, std::vector<Arg> args) { return Rec{cmd, std::move(args)}; }

// This and the next two decoders read a fixed eight or four bytes without looking at type or
// count. The caller has to know what the argument holds; for an array they give its first element.
uint64_t arghandle(const Arg &a) { return be64(a.bytes.data()); }
int32_t argint(const Arg &a) { return static_cast<int32_t>(be32(a.bytes.data())); }
// be64 has already turned the bytes into host order, so the bits only need copying into a double.
// memcpy does that without breaking the aliasing rules.
double argdbl(const Arg &a) {
  uint64_t u = be64(a.bytes.data());
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
// An argument without elements has no bytes to point at, so it is answered with an empty text.
// Otherwise the NUL that ends the stored text ends the string too.
std::string argtext(const Arg &a) { return a.count ? std::string(reinterpret_cast<const char *>(a.bytes.data())) : ""; }

// Keeps the order and length of r.recs, so an index found in this list is also the index of the
// full record.
std::vector<int32_t> commands(const Recording &r) {
  std::vector<int32_t> c;
  for (const Rec &x : r.recs) c.push_back(x.command);
  return c;
}

// The value recorded for a parameter (last command 16 of that name).
bool recordedparam(const Recording &r, const std::string &name, std::string *value) {
  // The loop does not stop at the first hit, so a later setting of the same parameter overwrites
  // an earlier one. Argument 1 is the name and argument 2 the value; *value stays untouched when
  // the name does not occur.
  bool found = false;
  for (const Rec &x : r.recs)
    if (x.command == 16 && argtext(x.args[1]) == name) *value = argtext(x.args[2]), found = true;
  return found;
}

// Recorded handles are the addresses of the objects. Take them while the object is alive, then
// compare them with arghandle after the file has been closed and parsed.
uint64_t handleof(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Runs TVKreplay with its standard output captured.
int replay(const fs::path &file, std::string *out) {
  // The capture covers the whole call and is ended before returning, so a test can print *out when
  // one of its checks fails.
  testing::internal::CaptureStdout();
  int rc = TVKreplay(file.c_str());
  *out = testing::internal::GetCapturedStdout();
  return rc;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Each test works in a directory of its own (recordings are created in the
// current directory) and goes back afterwards.
class Record : public testing::Test {
 protected:
  void SetUp() override {
    // Settings from the shell that runs the tests must not reach the environments started here.
    for (const char *v : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "TVK_COMPUTESERVER"}) unsetenv(v);
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tvkrecXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Saved before the switch, because TearDown needs the way back.
    old = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    // The directory is left before it is deleted. The error_code form keeps a failed cleanup from
    // throwing.
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A started environment that records (output off, which is recorded too).
  TVKenv *recordingenv() {
    // Record has to be set before TVKstartenv, since the start is what creates the file. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value. The
    // caller frees the environment, and only that writes the end record, so parse the file
    // afterwards.
    TVKenv *env = nullptr;
    EXPECT_EQ(TVKemptyenv(&env), 0);
    EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKsetintparam(env, "Record", 1), 0);
    EXPECT_EQ(TVKstartenv(env), 0);
    return env;
  }

  // Records a run on afiro: read, optimize twice, write a file with a
  // directory part, with ResultFile set; bounds changed between the solves
  // when withchange.
  void recordafiro(bool withchange) {
    // Both files the run writes, the solution and the LP, go here. An ASSERT in this helper
    // returns from the helper only; the calling test carries on and then usually fails in parse.
    fs::create_directory("out");
    TVKenv *env = recordingenv();
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, AFIRO.c_str(), &m), 0);
    // Set on the model's environment, not on env; the recording knows the two under separate
    // handles.
    ASSERT_EQ(TVKsetstrparam(TVKgetenv(m), "ResultFile", "out/afiro.sol"), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    if (withchange) {
      // Leaves a change pending, so that the second solve is preceded by an update record (command
      // 7) in the file.
      ASSERT_EQ(TVKsetdblattrelement(m, "UB", 0, 10.0), 0);
    }
    ASSERT_EQ(TVKoptimize(m), 0);
    ASSERT_EQ(TVKwrite(m, "out/afiro.lp"), 0);
    // The model goes first, then the environment it was made from; freeing the environment
    // completes the recording.
    TVKfreemodel(m);
    TVKfreeenv(env);
  }

  fs::path dir, old;
};

// ---------------------------------------------------------------------------
// The recording file.

TEST_F(Record, TakesTheNextFreeNameAndNeverTouchesExistingFiles) {
  // Occupies numbers 000 and 001, so the first free name is 002. The content is read back below to
  // show that neither file was opened for writing.
  for (const char *n : {"recording000.tvkr", "recording001.tvkr"}) std::ofstream(n) << "keep";
  TVKenv *env = recordingenv();
  TVKfreeenv(env);
  ASSERT_TRUE(fs::exists("recording002.tvkr"));
  for (const char *n : {"recording000.tvkr", "recording001.tvkr"}) {
    std::ifstream in(n);
    std::string s;
    in >> s;
    EXPECT_EQ(s, "keep") << n;
  }
  // A second environment takes the number after.
  env = recordingenv();
  TVKfreeenv(env);
  EXPECT_TRUE(fs::exists("recording003.tvkr"));
  EXPECT_FALSE(fs::exists("recording004.tvkr"));
}

TEST_F(Record, StartFailsWithFileWriteWhenAllNamesAreTaken) {
  char name[32];
  // Numbers 000 to 999 are all taken, which exhausts the three digits of the name.
  for (int i = 0; i < 1000; i++) {
    std::snprintf(name, sizeof name, "recording%03d.tvkr", i);
    std::ofstream(name).put('x');
  }
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(env, "Record", 1), 0);
  EXPECT_EQ(TVKstartenv(env), TVK_ERROR_FILE_WRITE);
  // The C handle is the address of the internal Env, so the cast gives access to its fields. A
  // failed start must leave no recording behind that later calls would write to.
  EXPECT_EQ(reinterpret_cast<tvk::Env *>(env)->recording, nullptr);
  TVKfreeenv(env);
  // Still the single 'x' from above: the last name was not reused either.
  EXPECT_EQ(slurp("recording999.tvkr").size(), 1u);
}

TEST_F(Record, EnvironmentWithoutModelsGivesHeaderStartParametersAndEnd) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKsetdblparam(env, "TimeLimit", 12.5), 0);
  ASSERT_EQ(TVKsetintparam(env, "Record", 1), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  // Taken before the free, for comparison with the handles in the file.
  const uint64_t h = handleof(env);
  TVKfreeenv(env);

  Recording r = parse("recording000.tvkr");
  EXPECT_EQ(r.version[0], 13);
  EXPECT_EQ(r.version[1], 0);
  EXPECT_EQ(r.version[2], 3);
  EXPECT_EQ(r.kind, -1);
  EXPECT_EQ(r.platform, std::string(TVKplatform()) + TVKplatformext());
  EXPECT_FALSE(r.when.empty());
  // The expected sequence is 1, 58, then only 16s, then 2 and 41. The size check comes first,
  // because the lines below index from both ends.
  std::vector<int32_t> c = commands(r);
  ASSERT_GE(c.size(), 5u);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[1], 58);
  EXPECT_EQ(c[c.size() - 2], 2);
  EXPECT_EQ(c.back(), 41);
  // Writing the bound as k + 2 < size leaves out the last two records without an unsigned
  // subtraction that could wrap.
  for (size_t k = 2; k + 2 < c.size(); k++) EXPECT_EQ(c[k], 16) << k;
  // Handles are the environment's address, big-endian, code 12.
  ASSERT_EQ(r.recs[0].args.size(), 1u);
  EXPECT_EQ(r.recs[0].args[0].type, 12);
  EXPECT_EQ(r.recs[0].args[0].count, 1);
  EXPECT_EQ(arghandle(r.recs[0].args[0]), h);
  EXPECT_EQ(arghandle(r.recs[c.size() - 2].args[0]), h);
  EXPECT_TRUE(r.recs.back().args.empty());
  // Core counts of this machine.
  EXPECT_GE(argint(r.recs[1].args[1]), 1);
  EXPECT_GE(argint(r.recs[1].args[2]), 1);
  // Every non-default parameter, doubles in %16e form; strings count their NUL.
  std::string v;
  ASSERT_TRUE(recordedparam(r, "TimeLimit", &v));
  // 1.250000e+01 has 12 characters, and the width of 16 puts four blanks in front.
  EXPECT_EQ(v, "    1.250000e+01");
  ASSERT_TRUE(recordedparam(r, "OutputFlag", &v));
  EXPECT_EQ(v, "0");
  // The first parameter record: handle, name, value as text, and a closing int.
  const Rec &p = r.recs[2];
  ASSERT_EQ(p.args.size(), 4u);
  EXPECT_EQ(p.args[1].type, 3);
  EXPECT_EQ(p.args[1].count, static_cast<int32_t>(argtext(p.args[1]).size() + 1));
  EXPECT_EQ(argint(p.args[3]), 0);
  // Threads was left at its default, so it must not appear.
  EXPECT_FALSE(recordedparam(r, "Threads", &v));
}

// One setting: the text passed to the API, the text expected in the file, and whether the console
// is expected to mention the replacement.
struct ParamCase {
  const char *name;
  const char *value;
  const char *stored;
  bool logged;
};

TEST_F(Record, ParameterValuesAreStoredInTheirReplayableForm) {
  // Paths of the recording machine must not survive into the file: /x/sols becomes solfiles and
  // each entry of a result list becomes result plus its extension. A value that is already in its
  // stored form, such as solfiles or the empty text, is not announced.
  const ParamCase cases[] = {
      {"LogFile", "logs/run.log", "replay.log", true},
      {"ResultFile", "a.sol, b.json.gz", "result.sol,result.json.gz", true},
      {"ResultFile", "", "", false},
      {"SolFiles", "solfiles", "solfiles", false},
      {"SolFiles", "/x/sols", "solfiles", true},
      {"NodefileDir", "/scratch/nodes", ".", true},
  };
  fs::create_directory("logs");
  TVKenv *env = recordingenv();
  std::vector<std::string> logs;
  for (const ParamCase &c : cases) {
    // Each case gets a capture of its own, so a message can be tied to its setting. Output is
    // turned on only inside it, and rc is checked after the capture has ended, so a failed set
    // does not leave stdout redirected.
    testing::internal::CaptureStdout();
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 1), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 1), 0);
    int rc = TVKsetstrparam(env, c.name, c.value);
    TVKsetintparam(env, "OutputFlag", 0);
    logs.push_back(testing::internal::GetCapturedStdout());
    ASSERT_EQ(rc, 0) << c.name;
  }
  TVKfreeenv(env);
  Recording r = parse("recording000.tvkr");
  // Kept in file order with repeated names, so that entry k belongs to case k. The blanks around
  // the names make the search match whole names only.
  std::vector<std::string> stored;
  for (const Rec &x : r.recs)
    if (x.command == 16 && has(" LogFile ResultFile SolFiles NodefileDir ", " " + argtext(x.args[1]) + " "))
      stored.push_back(argtext(x.args[2]));
  ASSERT_EQ(stored.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); k++) {
    const ParamCase &c = cases[k];
    EXPECT_EQ(stored[k], c.stored) << c.name << " " << c.value;
    // Either wording counts as an announcement.
    bool logged = has(logs[k], "Recording stores parameter") || has(logs[k], "Change of opaque parameter");
    EXPECT_EQ(logged, c.logged) << c.name << " " << c.value << ": " << logs[k];
  }
}

TEST_F(Record, OpaqueParameterIsStoredAsDummy) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 1), 0);
  ASSERT_EQ(TVKsetstrparam(env, "CloudSecretKey", "s3cr3t-key"), 0);
  ASSERT_EQ(TVKsetintparam(env, "Record", 1), 0);
  // The key was set before the start, but the parameters are written when the environment starts,
  // so that is where the message appears.
  testing::internal::CaptureStdout();
  int rc = TVKstartenv(env);
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  TVKfreeenv(env);
  Recording r = parse("recording000.tvkr");
  std::string v;
  ASSERT_TRUE(recordedparam(r, "CloudSecretKey", &v));
  EXPECT_EQ(v, "dummy");
  EXPECT_TRUE(has(log, "Change of opaque parameter CloudSecretKey not recorded\n")) << log;
  // The key reaches neither the file nor the log.
  std::vector<unsigned char> bytes = slurp("recording000.tvkr");
  // The string is built from iterators and so includes the NULs of the file; a C string would end
  // the search at the first one.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("s3cr3t"), std::string::npos);
  EXPECT_FALSE(has(log, "s3cr3t"));
}

TEST_F(Record, WrittenFileNamesBecomeResultWithTheirExtension) {
  // Input and expected name. The kept part runs from a dot to the end with its case unchanged, and
  // a dot in a directory name counts as well: runs.old/model gives result.old/model.
  const char *cases[][2] = {{"model.lp", "result.lp"},   {"out/model.mps.gz", "result.mps.gz"},
                            {"result.lp", "result.lp"},  {"runs.old/model", "result.old/model"},
                            {"x.SOL.GZ", "result.SOL.GZ"}, {"noext", "result"}};
  for (auto &c : cases) {
    char out[512];
    tvk::recordedfilename(c[0], out, sizeof out);
    EXPECT_STREQ(out, c[1]) << c[0];
  }
  // Both slash and backslash separate directories.
  EXPECT_STREQ(tvk::basefilename("a/b\\c.lp"), "c.lp");
  EXPECT_STREQ(tvk::basefilename("plain.lp"), "plain.lp");
}

TEST_F(Record, ModelRecordsCarryTheDataAndTheSnapshots) {
  TVKenv *env = recordingenv();
  TVKmodel *m = nullptr;
  // There are no rows, so both columns go to their upper bounds: -1 * 4 + -2 * 3 = -10.
  const double obj[2] = {-1.0, -2.0}, ub[2] = {4.0, 3.0};
  ASSERT_EQ(TVKnewmodel(env, &m, "tiny", 2, obj, nullptr, ub, nullptr, nullptr), 0);
  // All three addresses are read while the objects exist. The model's environment is recorded
  // under its own handle, which record 40 links to the model.
  const uint64_t hm = handleof(m), he = handleof(env), hme = handleof(TVKgetenv(m));
  ASSERT_EQ(TVKoptimize(m), 0);
  TVKfreemodel(m);
  TVKfreeenv(env);
  Recording r = parse("recording000.tvkr");
  std::vector<int32_t> c = commands(r);
  // Position of the first record with this command, or -1. The result is signed so that a missing
  // command can be told from position 0.
  auto at = [&](int32_t cmd) {
    for (size_t k = 0; k < c.size(); k++)
      if (c[k] == cmd) return static_cast<long>(k);
    return -1L;
  };
  long k3 = at(3), k40 = at(40), k9 = at(9), k2000 = at(2000), k2001 = at(2001), k5 = at(5), k2 = at(2);
  ASSERT_GE(k3, 0);
  // A model without pending changes optimizes as 9, 2000, 2001.
  EXPECT_TRUE(k3 < k40 && k40 < k9 && k9 + 1 == k2000 && k2000 + 1 == k2001 && k2001 < k5 && k5 < k2);
  // No update record, since nothing was changed between creating and solving the model.
  EXPECT_EQ(at(7), -1);
  const Rec &nm = r.recs[static_cast<size_t>(k3)];
  ASSERT_EQ(nm.args.size(), 23u);
  EXPECT_EQ(arghandle(nm.args[0]), he);
  EXPECT_EQ(arghandle(nm.args[1]), hm);
  EXPECT_EQ(argtext(nm.args[2]), "tiny");
  EXPECT_EQ(argint(nm.args[3]), 2);
  EXPECT_EQ(nm.args[7].type, 8);
  EXPECT_EQ(nm.args[7].count, 2);
  // The argument holds two doubles in 16 bytes; skipping the first eight leaves the second
  // coefficient for argdbl.
  EXPECT_EQ(argdbl(Arg{8, 1, {nm.args[7].bytes.begin() + 8, nm.args[7].bytes.end()}}), -2.0);
  EXPECT_EQ(nm.args[10].type, 11);  // column begins keep their size code
  EXPECT_EQ(nm.args[10].count, 2);
  const Rec &link = r.recs[static_cast<size_t>(k40)];
  EXPECT_EQ(arghandle(link.args[0]), hm);
  EXPECT_EQ(arghandle(link.args[1]), hme);
  // max x + 2y, x <= 4, y <= 3: optimum -10 by hand.
  const Rec &res = r.recs[static_cast<size_t>(k2001)];
  EXPECT_EQ(argint(res.args[1]), TVK_OPTIMAL);
  EXPECT_DOUBLE_EQ(argdbl(res.args[2]), -10.0);
  const Rec &size = r.recs[static_cast<size_t>(k2000)];
  // The size snapshot gives rows first, then columns: 0 and 2.
  EXPECT_EQ(argint(size.args[1]), 0);
  EXPECT_EQ(argint(size.args[2]), 2);
}

TEST_F(Record, FailedWriteStopsTheRecordingWithFileWrite) {
  TVKenv *env = recordingenv();
  tvk::Env *e = reinterpret_cast<tvk::Env *>(env);
  tvk::RecordFile *rf = tvk::activerecording(e);
  ASSERT_NE(rf, nullptr);
  // Compared with the size at the end. They can be equal only if every record has reached the file
  // by now, because the fclose below would write out anything still buffered.
  const uintmax_t before = fs::file_size("recording000.tvkr");
  // The disk is full from here on.
  std::fclose(rf->file);
  // /dev/full opens normally, but data written to it fails with "no space left", so the failure
  // shows up in the write of the next record.
  rf->file = std::fopen("/dev/full", "wb");
  ASSERT_NE(rf->file, nullptr);
  // The call reports the lost record, and the recording is dropped with it.
  EXPECT_EQ(TVKsetintparam(env, "Threads", 2), TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(tvk::activerecording(e), nullptr);
  // Later calls are not recorded and work as usual.
  EXPECT_EQ(TVKsetintparam(env, "Threads", 3), 0);
  int threads = 0;
  EXPECT_EQ(TVKgetintparam(env, "Threads", &threads), 0);
  EXPECT_EQ(threads, 3);
  TVKfreeenv(env);
  EXPECT_EQ(fs::file_size("recording000.tvkr"), before);
  Recording r = parse("recording000.tvkr");  // whole records only
  // With the recording gone, freeing the environment adds no end record, so the last record is not
  // 41.
  EXPECT_EQ(r.recs.back().command == 41, false);
}

// ---------------------------------------------------------------------------
// Replay.

TEST_F(Record, RecordedAfiroRunReplaysWithoutMismatch) {
  recordafiro(false);
  Recording r = parse("recording000.tvkr");
  // The snapshots hold the published optimum.
  int results = 0;
  for (const Rec &x : r.recs)
    if (x.command == 2001) {
      results++;
      EXPECT_EQ(argint(x.args[1]), TVK_OPTIMAL);
      EXPECT_NEAR(argdbl(x.args[2]), AFIRO_OPT, 1e-6);
    }
  // One result snapshot for each of the two TVKoptimize calls.
  EXPECT_EQ(results, 2);
  std::string v;
  ASSERT_TRUE(recordedparam(r, "ResultFile", &v));
  EXPECT_EQ(v, "result.sol");

  // A directory of its own keeps the original recording out of the way. Without it, the last check
  // could not tell whether the replay had created a recording000.tvkr.
  fs::create_directory("play");
  fs::copy_file("recording000.tvkr", "play/rec.tvkr");
  fs::current_path("play");
  std::string out;
  EXPECT_EQ(replay("rec.tvkr", &out), 0) << out;
  EXPECT_TRUE(has(out, "*Replay* Replay complete\n")) << out;
  EXPECT_FALSE(has(out, "mismatch")) << out;
  EXPECT_FALSE(has(out, "leaked")) << out;
  // The dimensions of afiro itself, so the model was rebuilt in full from the recorded data.
  EXPECT_TRUE(has(out, "*Replay* Create new Torvek model (27 rows, 32 cols)")) << out;
  EXPECT_TRUE(has(out, "*Replay* Write to file 'result.lp'")) << out;
  EXPECT_TRUE(fs::exists("result.lp"));
  EXPECT_TRUE(fs::exists("result.sol"));
  EXPECT_FALSE(fs::exists("recording000.tvkr"));  // a replay does not record
}

TEST_F(Record, RecordedBoundChangeReplaysWithoutMismatch) {
  recordafiro(true);
  Recording r = parse("recording000.tvkr");
  std::vector<int32_t> c = commands(r);
  // Makes sure the changed bound really produced an update record; otherwise the replay below
  // would not exercise one.
  EXPECT_NE(std::find(c.begin(), c.end(), 7), c.end());
  std::string out;
  EXPECT_EQ(replay("recording000.tvkr", &out), 0) << out;
  EXPECT_TRUE(has(out, "*Replay* Update Torvek model")) << out;
  // Once per update, however the rebuild is traced.
  EXPECT_FALSE(has(out, "Update Torvek model\n*Replay* Update Torvek model")) << out;
  EXPECT_TRUE(has(out, "*Replay* Replay complete\n")) << out;
  EXPECT_FALSE(has(out, "mismatch")) << out;
}

// Replaces the objective value of every result snapshot.
void patchobjective(Recording &r, double value) {
  for (Rec &x : r.recs) {
    if (x.command != 2001) continue;
    uint64_t u;
    std::memcpy(&u, &value, 8);
    // Stores the double big-endian again: k = 0 takes the top byte (shift 56) and k = 7 the lowest
    // (shift 0).
    for (int k = 0; k < 8; k++) x.args[2].bytes[static_cast<size_t>(k)] = static_cast<unsigned char>(u >> (56 - 8 * k));
  }
}

// Writes at most the first keep records, by default all. Of the header only the first two version
// numbers come from r, and the rest is Writer's fixed text and values.
void save(const Recording &r, const fs::path &p, size_t keep = SIZE_MAX) {
  Writer w;
  w.header(r.version[0], r.version[1]);
  for (size_t k = 0; k < r.recs.size() && k < keep; k++) w.rec(r.recs[k]);
  w.save(p);
}

TEST_F(Record, PatchedObjectiveIsReportedAndTheReplayGoesOn) {
  recordafiro(false);
  Recording r = parse("recording000.tvkr");
  // Far from the true optimum of about -464.75, so no tolerance can hide the difference. A
  // mismatch is only reported; the return code stays 0.
  patchobjective(r, -400.0);
  save(r, "patched.tvkr");
  std::string out;
  EXPECT_EQ(replay("patched.tvkr", &out), 0);
  EXPECT_TRUE(has(out, "\n*Replay* Objective value mismatch (")) << out;
  EXPECT_TRUE(has(out, " vs -400)")) << out;
  EXPECT_FALSE(has(out, "Status mismatch")) << out;
  EXPECT_TRUE(has(out, "*Replay* Replay complete\n")) << out;
}

TEST_F(Record, RecordingCutBeforeTheFreesReportsLeakedModels) {
  recordafiro(false);
  Recording r = parse("recording000.tvkr");
  // Index of the first model free. Keeping only the records before it cuts off the environment's
  // free and the end record too.
  size_t firstfree = 0;
  while (firstfree < r.recs.size() && r.recs[firstfree].command != 5) firstfree++;
  save(r, "cut.tvkr", firstfree);
  std::string out;
  EXPECT_EQ(replay("cut.tvkr", &out), 0);
  EXPECT_TRUE(has(out, "*Replay* Reached end of replay file\n")) << out;
  EXPECT_TRUE(has(out, "*Replay* Models leaked: 1\n")) << out;
  // Only the environment left.
  Recording e;
  // A default Recording has version 0.0, which replay would turn away before it reads any record.
  e.version[0] = 13;
  e.recs.push_back(makerec(1, {handlearg(77)}));
  save(e, "env.tvkr");
  EXPECT_EQ(replay("env.tvkr", &out), 0);
  EXPECT_TRUE(has(out, "*Replay* Environments leaked: 1\n")) << out;
}

TEST_F(Record, RecordedOutputPathsAreReplayedIntoTheWorkingDirectory) {
  TVKenv *env = recordingenv();
  TVKmodel *m = nullptr;
  const double obj[1] = {1.0};
  ASSERT_EQ(TVKnewmodel(env, &m, "one", 1, obj, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKoptimize(m), 0);
  const uint64_t he = handleof(env), hme = handleof(TVKgetenv(m));
  TVKfreemodel(m);
  TVKfreeenv(env);
  Recording r = parse("recording000.tvkr");
  // Settings of another recorder: paths into a directory that exists.
  fs::create_directory("elsewhere");
  // The absolute path appears in all three settings and a relative one in the list, so both forms
  // are covered.
  const std::string away = (fs::current_path() / "elsewhere").string();
  Rec log = makerec(16, {handlearg(he), textarg("LogFile"), textarg(away + "/run.log"), intarg(0)});
  Rec list = makerec(16, {handlearg(he), textarg("ResultFile"), textarg(away + "/a.mps, elsewhere/b.json"), intarg(0)});
  Rec res = makerec(16, {handlearg(hme), textarg("ResultFile"), textarg(away + "/a.sol"), intarg(0)});
  // The first two settings go in front of the new-model record, to be in force before the model
  // exists. The third must follow record 40, which introduces the handle of the model's
  // environment.
  size_t at = 0;
  while (r.recs[at].command != 3) at++;
  r.recs.insert(r.recs.begin() + static_cast<long>(at), {log, list});
  while (r.recs[at].command != 40) at++;
  r.recs.insert(r.recs.begin() + static_cast<long>(at) + 1, res);
  save(r, "paths.tvkr");
  std::string out;
  EXPECT_EQ(replay("paths.tvkr", &out), 0) << out;
  EXPECT_TRUE(has(out, "*Replay* Set parameter 'LogFile' to value 'run.log'")) << out;
  // The directories are dropped from each entry, and so is the blank after the comma.
  EXPECT_TRUE(has(out, "*Replay* Set parameter 'ResultFile' to value 'a.mps,b.json'")) << out;
  EXPECT_TRUE(has(out, "*Replay* Set parameter 'ResultFile' to value 'a.sol'")) << out;
  EXPECT_TRUE(fs::exists("run.log"));
  EXPECT_TRUE(fs::exists("a.sol")) << out;
  // Nothing was written to the recorded location, although it exists and could have been written
  // to.
  EXPECT_TRUE(fs::is_empty("elsewhere"));
}

TEST_F(Record, DamagedFilesAreRefused) {
  std::string out;
  std::ofstream("empty.tvkr").close();
  EXPECT_EQ(replay("empty.tvkr", &out), TVK_ERROR_FILE_READ);
  EXPECT_TRUE(has(out, "*Replay* Error during replay\n")) << out;
  EXPECT_TRUE(has(out, "*Replay* Replay terminated unexpectedly\n")) << out;

  EXPECT_EQ(replay("missing.tvkr", &out), TVK_ERROR_FILE_READ);
  EXPECT_TRUE(has(out, "Error: ")) << out;

  // A header text of 105 bytes with its NUL.
  Writer w;
  w.text(std::string(104, 'x'));
  w.text("linux64");
  // The same ints that Writer::header writes, so the text length is the only thing wrong.
  for (int v : {13, 0, 3, -1, 13315}) w.i32(v);
  w.save("longtext.tvkr");
  EXPECT_EQ(replay("longtext.tvkr", &out), TVK_ERROR_FILE_READ);
  EXPECT_TRUE(has(out, "*Replay* Error during replay\n")) << out;

  // 104 bytes are still taken.
  Writer ok;
  // 103 characters plus the NUL make 104, the longest text accepted.
  ok.text(std::string(103, 'x'));
  ok.text("linux64");
  for (int v : {13, 0, 3, -1, 13315}) ok.i32(v);
  ok.save("fulltext.tvkr");
  EXPECT_EQ(replay("fulltext.tvkr", &out), 0) << out;

  // Every case follows a good record that loads an environment. The line about one leaked
  // environment therefore shows that replay got as far as the bad record, stopped there and still
  // gave its closing report.
  struct Bad {
    const char *what;
    Rec rec;
  } bad[] = {
      {"26 arguments", makerec(16, std::vector<Arg>(26, intarg(1)))},
      {"scalar with two elements", makerec(1, {Arg{12, 2, std::vector<unsigned char>(16, 0)}})},
      {"type code 14", makerec(1, {Arg{14, 0, {}}})},
      {"text without its NUL", makerec(16, {handlearg(1), Arg{3, 3, {'a', 'b', 'c'}}})},
      {"handle of the wrong type", makerec(1, {intarg(5)})},
      {"core count past the core map", makerec(58, {handlearg(1), intarg(100000), intarg(1)})},
  };
  for (const Bad &b : bad) {
    Writer f;
    f.header();
    f.rec(makerec(1, {handlearg(1)}));
    f.rec(b.rec);
    f.save("bad.tvkr");
    EXPECT_EQ(replay("bad.tvkr", &out), TVK_ERROR_FILE_READ) << b.what << "\n" << out;
    EXPECT_TRUE(has(out, "*Replay* Replay terminated unexpectedly\n")) << b.what;
    EXPECT_TRUE(has(out, "*Replay* Environments leaked: 1\n")) << b.what;
  }

  // A count that the file cannot back.
  Writer big;
  // A record written by hand: command 3 with one argument of type 8 and 0x7fffffff elements, about
  // 17 GB, and then the file ends.
  big.header();
  big.i32(3);
  big.i32(1);
  big.i32(8);
  big.i32(0x7fffffff);
  big.save("big.tvkr");
  EXPECT_EQ(replay("big.tvkr", &out), TVK_ERROR_FILE_READ);
}

// A damaged new-model record whose columns list a row twice (x: row 0 with
// 1 and 3, y: row 1 with 2 and 1) is refused before any model is loaded,
// so the optimize record after it never runs on data the loader was never
// meant to take.
TEST_F(Record, NewModelWithARepeatedRowIsRefused) {
  std::string out;
  fs::path file = fs::path(TVK_TEST_DATA) / "repeatedrow.tvkr";
  EXPECT_EQ(replay(file, &out), TVK_ERROR_FILE_READ) << out;
  // No optimize line means that replay stopped at the new-model record.
  EXPECT_FALSE(has(out, "*Replay* Optimize")) << out;
  EXPECT_TRUE(has(out, "*Replay* Replay terminated unexpectedly\n")) << out;
}

TEST_F(Record, HeaderOnlyVersionMismatchAndUnknownCommands) {
  std::string out;
  Writer w;
  w.header();
  w.save("header.tvkr");
  // A file without records is valid: replay finds its end at once and reports zero runtimes.
  EXPECT_EQ(replay("header.tvkr", &out), 0);
  EXPECT_TRUE(has(out, "*Replay* Reached end of replay file\n\n\n*Replay* Replay complete\n")) << out;
  EXPECT_TRUE(has(out, "*Replay* Torvek API routine runtime: 0.00s\n")) << out;
  EXPECT_TRUE(has(out, "*Replay* Torvek solve routine runtime: 0.00s\n")) << out;

  Writer old;
  // With another major version replay prints the mismatch and loads nothing, yet it completes and
  // returns 0.
  old.header(12, 5);
  old.rec(makerec(1, {handlearg(1)}));
  old.save("old.tvkr");
  EXPECT_EQ(replay("old.tvkr", &out), 0);
  EXPECT_TRUE(has(out, "\n*Replay* Version mismatch (current version is 13.0)\n")) << out;
  EXPECT_FALSE(has(out, "Load new Torvek environment")) << out;
  EXPECT_TRUE(has(out, "*Replay* Replay complete\n")) << out;

  // A top-level number replay does not know is skipped; an unknown handle
  // is not.
  Writer u;
  // Handle 1 is loaded, 999 is passed over, and the free after it shows that replay went on.
  // Handle 2 was never loaded, so record 17 fails. Nothing is reported as leaked, since the only
  // environment is already free.
  u.header();
  u.rec(makerec(1, {handlearg(1)}));
  u.rec(makerec(999, {intarg(4)}));
  u.rec(makerec(2, {handlearg(1)}));
  u.rec(makerec(17, {handlearg(2)}));
  u.save("unknown.tvkr");
  EXPECT_EQ(replay("unknown.tvkr", &out), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_TRUE(has(out, "*Replay* Free Torvek environment\n")) << out;
  EXPECT_TRUE(has(out, "*Replay* Unable to find Torvek environment\n*Replay* Error during replay\n")) << out;
  EXPECT_FALSE(has(out, "leaked")) << out;
}

// An update of the afiro recording with one record replaced.
void replaceupdate(Recording &r, const Rec &rec) {
  // An update runs from a 7 to the next 8. The new record goes in right after the 7, then
  // everything up to the 8 is erased: 7, a, b, 8 becomes 7, rec, a, b, 8 and then 7, rec, 8. Only
  // the first update is changed.
  for (size_t k = 0; k < r.recs.size(); k++)
    if (r.recs[k].command == 7) {
      r.recs.insert(r.recs.begin() + static_cast<long>(k) + 1, rec);
      while (r.recs[k + 2].command != 8) r.recs.erase(r.recs.begin() + static_cast<long>(k) + 2);
      return;
    }
  FAIL() << "no update in the recording";
}

TEST_F(Record, UpdateRecordsOutsideTheirRangesAreRefused) {
  recordafiro(true);
  Recording base = parse("recording000.tvkr");
  std::string out;

  // Works on a copy, because replaceupdate alters its argument and base is needed again for the
  // range cases.
  Recording unknown = base;
  // Inside an update an unknown command is an error, unlike at the top level, where it is skipped.
  replaceupdate(unknown, makerec(99, {intarg(1)}));
  save(unknown, "unknown.tvkr");
  EXPECT_EQ(replay("unknown.tvkr", &out), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_TRUE(has(out, "\n*Replay* Unknown routine call (possible version mismatch)\n")) << out;
  EXPECT_TRUE(has(out, "*Replay* Models leaked: 1\n")) << out;

  // Record 107 naming row 27 of 27, and record 108 naming column -1.
  auto ints = [](std::vector<int32_t> v) {
    Arg a;
    a.type = 7;
    a.count = static_cast<int32_t>(v.size());
    for (int32_t x : v)
      for (int s = 24; s >= 0; s -= 8) a.bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(x) >> s));
    return a;
  };
  // The value that goes with the single index: one double with all bits zero, 0.0.
  Arg one{8, 1, std::vector<unsigned char>(8, 0)};
  // Afiro's 27 rows are numbered 0 to 26, so 27 is the first index past the end and -1 the last
  // one before the start. Each case expects the line that names its own kind of index.
  struct Case {
    Rec rec;
    const char *line;
  } cases[] = {
      {makerec(107, {intarg(1), ints({27}), one}), "\n*Replay* Internal solver state mismatch (invalid row id)\n"},
      {makerec(108, {intarg(1), ints({-1}), one}), "\n*Replay* Internal solver state mismatch (invalid column id)\n"},
  };
  for (const Case &c : cases) {
    Recording r = base;
    replaceupdate(r, c.rec);
    save(r, "range.tvkr");
    EXPECT_EQ(replay("range.tvkr", &out), TVK_ERROR_INDEX_OUT_OF_RANGE) << out;
    EXPECT_TRUE(has(out, c.line)) << out;
    EXPECT_TRUE(has(out, "*Replay* Error during replay\n")) << out;
  }
}

}  // namespace
