// Streams of the file layer: plain files, pipes through the compressors
// (shim tools on a private PATH for the choice of tool, the system's gzip
// for real compressed files), and the temporary files beside a target.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/io.h"
#include "runtime/gfile.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string. The tests count on this: log() is "" as long
// as no shim has run and written the log.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what the file held. The stream is closed on return, so a tool or openfile started next
// sees the whole text.
void spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Stops at the end of the stream and at a read error alike, and leaves f open: the caller still
// has to pass it to closefile, whose result tells whether the tool behind a pipe succeeded.
std::string readall(FILE *f) {
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// The decompressed content of a gzip file, read by zlib.
std::string gunzip(const std::string &path) {
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return "<not gzip>";
  std::string s;
  char buf[4096];
  // Signed, because gzread returns -1 on an error; the loop then ends as at the end of the file,
  // and the caller's comparison sees the shorter text.
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  gzclose(g);
  return s;
}

// A private working directory; PATH is restored afterwards.
struct StreamDir : ::testing::Test {
  std::string dir, oldcwd, oldpath;
  void SetUp() override {
    char tmpl[] = "/tmp/tvkstreamXXXXXX";
    // mkdtemp fills in the X's in place, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    oldcwd = fs::current_path();
    // The tests open bare names such as x.gz, and the shims log the name as they were given it, so
    // the working directory has to be dir.
    fs::current_path(dir);
    const char *p = std::getenv("PATH");
    oldpath = p ? p : "";
  }
  void TearDown() override {
    setenv("PATH", oldpath.c_str(), 1);
    // Step out first: the directory must not be the working directory of the process when it is
    // removed.
    fs::current_path(oldcwd);
    fs::remove_all(dir);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  // Only the shims of this test are on PATH.
  void privatepath() {
    // Has to run before shim(), which writes into bin. From here on the system's tools are out of
    // reach for a lookup on PATH, so tests that need the real gzip check for it and use it before
    // this call.
    fs::create_directories(path("bin"));
    setenv("PATH", path("bin").c_str(), 1);
  }
  // A shell script tool that logs its name and arguments, then runs body.
  void shim(const std::string &name, const std::string &body) {
    std::string file = path("bin/" + name);
    // The script sets a PATH of its own, since it inherits the private one, where basename and cat
    // don't exist. Each argument is logged in brackets, so that its bounds show: gzip run with -d,
    // -c and x.gz leaves the line "gzip [-d] [-c] [x.gz]".
    spit(file, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s' \"$(basename \"$0\")\" >> \"" + path("log") +
                   "\"\nfor a; do printf ' [%s]' \"$a\" >> \"" + path("log") + "\"; done\necho >> \"" +
                   path("log") + "\"\n" + body);
    // Without the execute bit the shim could not be started as a command.
    chmod(file.c_str(), 0755);
  }
  std::string log() const { return slurp(path("log")); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
};

// Bodies of the shims: a reader prints its last argument's file, a writer
// copies standard input to standard output, to its first or to its last
// argument.
const char *const READ_LAST = "for a; do last=$a; done\ncat -- \"$last\"\n";
// For tools that are run without a file name: their standard output has to be connected to the
// target by whoever starts them.
const char *const WRITE_OUT = "cat\n";
// For commands that name the target first, as in "zip [x.zip] [-]".
const char *const WRITE_FIRST = "cat > \"$1\"\n";
// For 7-zip, whose target comes after the command and its switch, as in "7zz [a] [-si] [x.7z]".
const char *const WRITE_LAST = "for a; do last=$a; done\ncat > \"$last\"\n";

// ---------------------------------------------------------------------------
// The path a name takes.

using Streams = StreamDir;

// The gzip shim is present throughout, so the empty log after the loop shows that these names went
// past it. The name ".gz" has nothing before the suffix, two have capitals, and in x.gz.mps the
// suffix is not the last one.
TEST_F(Streams, OnlyLowerCaseSuffixesOnLongerNamesArePiped) {
  privatepath();
  shim("gzip", READ_LAST);
  for (const char *name : {".gz", "x.GZ", "x.Xz", "x.gz.mps"}) {
    SCOPED_TRACE(name);
    spit(path(name), "plain text\n");
    // Preset to values that openfile must overwrite, the text with an empty string.
    char kind = 'x', why[tvk::FILE_ERRTEXT] = "stale";
    FILE *f = tvk::openfile(name, "r", &kind, why);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kind, 'f');
    EXPECT_STREQ(why, "");
    EXPECT_EQ(readall(f), "plain text\n");
    EXPECT_EQ(tvk::closefile(f, kind), 0);
  }
  EXPECT_EQ(log(), "");
  // Only the last suffix counts, so x.tar.gz goes through gzip; the tar layer is left alone. A
  // null text buffer is accepted.
  spit(path("x.tar.gz"), "through the tool\n");
  char kind = 'x';
  FILE *f = tvk::openfile("x.tar.gz", "rb", &kind, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(kind, 'p');
  EXPECT_EQ(readall(f), "through the tool\n");
  EXPECT_EQ(tvk::closefile(f, kind), 0);
  EXPECT_EQ(log(), "gzip [-d] [-c] [x.tar.gz]\n");
}

TEST_F(Streams, PlainFilesAndTheirFailures) {
  char kind = 'x', why[tvk::FILE_ERRTEXT] = "stale";
  FILE *f = tvk::openfile("plain.txt", "w", &kind, why);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(kind, 'f');
  std::fputs("hello\n", f);
  EXPECT_EQ(tvk::closefile(f, kind), 0);
  EXPECT_EQ(slurp(path("plain.txt")), "hello\n");
  kind = 'x';
  // Made stale again, so that the empty text below comes from the failing call: a plain file that
  // can't be opened reports its kind but no text.
  std::snprintf(why, sizeof why, "stale");
  EXPECT_EQ(tvk::openfile("none.txt", "r", &kind, why), nullptr);
  EXPECT_EQ(kind, 'f');
  EXPECT_STREQ(why, "");
  EXPECT_EQ(tvk::openfile("no/such/dir.txt", "w", &kind, nullptr), nullptr);
  EXPECT_EQ(tvk::closefile(nullptr, 'f'), 0);
  EXPECT_EQ(tvk::closefile(nullptr, 'p'), 0);
  // An unknown kind closes nothing.
  f = std::fopen("plain.txt", "r");
  EXPECT_EQ(tvk::closefile(f, 'q'), 0);
  EXPECT_EQ(std::fclose(f), 0);
}

// ---------------------------------------------------------------------------
// Choice of the tool.

struct ToolCase {
  // Opened as a bare name in the working directory; its suffix selects the tools. In each row just
  // one of log and message is null.
  const char *name;
  bool writing;
  // The order in a row has no effect, as the shims are just files in bin; the preference under
  // test is that of openfile.
  std::vector<std::pair<const char *, const char *>> tools;  // shims present, with their bodies
  const char *log;       // the tool run and its arguments; null: none may run
  const char *message;   // failure text; null: the stream opens
};

// Lives as long as the program, so the pointer from c_str() that a case keeps stays valid.
const std::string GZNONE = "No tool found to open x.gz, please install \"gzip\" or \"7-zip\" and add it to your PATH";

TEST_F(Streams, ToolPreferenceAndMissingToolTexts) {
  // Reading falls back to 7-zip for every suffix here, writing only for xz and 7z itself. So x.gz
  // with just 7z present opens for reading, but is refused for writing, with a text that doesn't
  // offer 7-zip. For gz, tvkunzip comes after 7-zip when reading, and tvkzip after gzip when
  // writing.
  const ToolCase cases[] = {
      {"x.gz", false, {{"gzip", READ_LAST}, {"7za", READ_LAST}, {"tvkunzip", READ_LAST}}, "gzip [-d] [-c] [x.gz]\n",
       nullptr},
      {"x.gz", false, {{"7z", READ_LAST}, {"tvkunzip", READ_LAST}}, "7z [e] [-so] [x.gz]\n", nullptr},
      {"x.gz", false, {{"tvkunzip", READ_LAST}}, "tvkunzip [x.gz]\n", nullptr},
      {"x.gz", false, {}, nullptr, GZNONE.c_str()},
      {"x.bz2", false, {{"bzip2", READ_LAST}, {"7z", READ_LAST}}, "bzip2 [-d] [-c] [x.bz2]\n", nullptr},
      {"x.bz2", false, {{"7zz", READ_LAST}}, "7zz [e] [-so] [x.bz2]\n", nullptr},
      {"x.bz2", false, {}, nullptr,
       "No tool found to open x.bz2, please install \"bzip2\" or \"7-zip\" and add it to your PATH"},
      {"x.zip", false, {{"unzip", READ_LAST}, {"7z", READ_LAST}}, "unzip [-p] [x.zip]\n", nullptr},
      {"x.zip", false, {{"7z", READ_LAST}}, "7z [e] [-so] [x.zip]\n", nullptr},
      {"x.zip", false, {}, nullptr,
       "No tool found to open x.zip, please install \"unzip\" or \"7-zip\" and add it to your PATH"},
      {"x.7z", false, {{"7z", READ_LAST}}, "7z [e] [-so] [x.7z]\n", nullptr},
      {"x.7z", false, {}, nullptr, "No tool found to open x.7z, please install \"7-zip\" and add it to your PATH"},
      {"x.rar", false, {{"unrar", READ_LAST}, {"7z", READ_LAST}}, "unrar [p] [-inul] [x.rar]\n", nullptr},
      {"x.rar", false, {{"7za", READ_LAST}}, "7za [e] [-so] [x.rar]\n", nullptr},
      {"x.rar", false, {}, nullptr,
       "No tool found to open x.rar, please install \"unrar\" or \"7-zip\" and add it to your PATH"},
      {"x.xz", false, {{"xz", READ_LAST}, {"7z", READ_LAST}}, "xz [-d] [-c] [x.xz]\n", nullptr},
      {"x.xz", false, {{"7z", READ_LAST}}, "7z [e] [-so] [x.xz]\n", nullptr},
      {"x.xz", false, {}, nullptr, "No tool found to open x.xz, please install \"xz\" or \"7-zip\" and add it to your PATH"},
      {"x.gz", true, {{"gzip", WRITE_OUT}, {"tvkzip", WRITE_FIRST}}, "gzip [-c]\n", nullptr},
      {"x.gz", true, {{"tvkzip", WRITE_FIRST}, {"7z", WRITE_LAST}}, "tvkzip [x.gz]\n", nullptr},
      {"x.gz", true, {{"7z", WRITE_LAST}}, nullptr,
       "No tool found to open x.gz, please install \"gzip\" and add it to your PATH"},
      {"x.bz2", true, {{"bzip2", WRITE_OUT}}, "bzip2 [-c]\n", nullptr},
      {"x.bz2", true, {{"7z", WRITE_LAST}}, nullptr,
       "No tool found to open x.bz2, please install \"bzip2\" and add it to your PATH"},
      {"x.zip", true, {{"zip", WRITE_FIRST}}, "zip [x.zip] [-]\n", nullptr},
      {"x.zip", true, {{"7z", WRITE_LAST}, {"7za", WRITE_LAST}}, nullptr,
       "No tool found to open x.zip, please install \"zip\" and add it to your PATH"},
      {"x.7z", true, {{"7z", WRITE_LAST}, {"7zz", WRITE_LAST}}, "7zz [a] [-si] [x.7z]\n", nullptr},
      {"x.7z", true, {}, nullptr, "No tool found to open x.7z, please install \"7-zip\" and add it to your PATH"},
      {"x.rar", true, {{"7z", WRITE_LAST}, {"rar", WRITE_LAST}}, nullptr, "Compression to rar files is not supported"},
      {"x.xz", true, {{"xz", WRITE_OUT}, {"7z", WRITE_LAST}}, "xz [-c]\n", nullptr},
      {"x.xz", true, {{"7za", WRITE_LAST}}, "7za [a] [-si] [x.xz]\n", nullptr},
      {"x.xz", true, {}, nullptr, "No tool found to open x.xz, please install \"xz\" or \"7-zip\" and add it to your PATH"},
  };
  for (const ToolCase &c : cases) {
    std::string label = std::string(c.name) + (c.writing ? " write" : " read") + " with";
    for (const auto &t : c.tools) label += std::string(" ") + t.first;
    SCOPED_TRACE(label);
    // Tools left from the case before would still be found, and its log line would stand before
    // the new one.
    fs::remove_all(path("bin"));
    fs::remove(path("log"));
    privatepath();
    for (const auto &t : c.tools) shim(t.first, t.second);
    // Serves as the input when reading, and when writing as the content that a refusal must
    // preserve or a success replace.
    spit(path(c.name), "old content\n");
    char kind = 'x', why[tvk::FILE_ERRTEXT] = "stale";
    FILE *f = tvk::openfile(c.name, c.writing ? "w" : "r", &kind, why);
    // The kind is set to 'p' even when no tool is found and the result is null.
    EXPECT_EQ(kind, 'p');
    if (c.message) {
      EXPECT_EQ(f, nullptr);
      EXPECT_STREQ(why, c.message);
      EXPECT_EQ(log(), "");
      // A refused write costs no existing file.
      EXPECT_EQ(slurp(path(c.name)), "old content\n");
      // Also keeps the null log of a refused case away from the string comparison at the end of
      // the loop.
      continue;
    }
    ASSERT_NE(f, nullptr) << why;
    if (c.writing) {
      std::fputs("new content\n", f);
      // The results are compared only after the close: the shim's cat goes on until its input
      // ends.
      EXPECT_EQ(tvk::closefile(f, kind), 0);
      EXPECT_EQ(slurp(path(c.name)), "new content\n");
    } else {
      EXPECT_EQ(readall(f), "old content\n");
      EXPECT_EQ(tvk::closefile(f, kind), 0);
    }
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(Streams, SevenZipCommandsInTheirOrder) {
  privatepath();
  char name[tvk::SEVENZIP_NAME] = "stale";
  EXPECT_EQ(tvk::find7zip(name), 0);
  EXPECT_STREQ(name, "");
  // Added from the last preferred to the first: each one takes over.
  for (const char *n : {"7z", "7zz", "7za", "7zzs"}) {
    // The shims add up. With 7z, 7zz and 7za present the answer is 7za, and 7zzs then wins over
    // all three. The body doesn't matter, as the search goes by name.
    shim(n, "exit 0\n");
    ASSERT_EQ(tvk::find7zip(name), 1);
    EXPECT_STREQ(name, n);
  }
}

TEST_F(Streams, WriteToolsAreChosenWithoutTouchingTheFile) {
  privatepath();
  shim("xz", WRITE_OUT);
  spit(path("keep.xz"), "old");
  tvk::ToolCommand cmd{};
  char why[tvk::TOOL_ERRTEXT];
  ASSERT_EQ(tvk::writetoolfor(nullptr, "keep.xz", &cmd, why), 0);
  EXPECT_STREQ(cmd.tool, "xz");
  EXPECT_STREQ(cmd.args[0], "-c");
  EXPECT_EQ(cmd.args[1], nullptr);
  // Goes with "-c": the tool writes to standard output, and the file to receive it is named apart
  // from the arguments.
  EXPECT_EQ(cmd.tofile, 1);
  EXPECT_STREQ(cmd.file, "keep.xz");
  EXPECT_EQ(slurp(path("keep.xz")), "old");
  // A name without a compression suffix and a format that can't be written are told apart by their
  // codes.
  EXPECT_EQ(tvk::writetoolfor(nullptr, "keep.txt", &cmd, why), 10003);
  EXPECT_EQ(tvk::writetoolfor(nullptr, "keep.rar", &cmd, why), 10013);
  EXPECT_STREQ(why, "Compression to rar files is not supported");
}

// ---------------------------------------------------------------------------
// Real compressed files through the system's gzip.

bool havegzip() {
  // Searches the PATH of the moment, so the answer is about the system's gzip only while
  // privatepath() has not been called.
  char p[4096];
  return tvk::findtool("gzip", p, sizeof p) == 1;
}

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would go on.
#define NEED_GZIP() \
  if (!havegzip()) GTEST_SKIP() << "gzip is not installed"

// Names whose characters a shell or a tool would interpret.
const char *const hostile[] = {
    "a b  c.txt.gz", "it's \"quoted\".gz", "x; touch pwned; y.gz", "$(touch pwned2)`touch pwned3`$HOME.gz",
    "-leading.gz",   "--help.gz",
};

TEST_F(Streams, GzipFilesWrittenAndReadUnderAnyName) {
  NEED_GZIP();
  std::string text;
  // 368,890 bytes, more than a pipe usually holds, so gzip has to take its input while the test is
  // still writing.
  for (int i = 0; i < 20000; i++) text += "line " + std::to_string(i) + " 1.5e-07\n";
  for (const char *name : hostile) {
    SCOPED_TRACE(name);
    char kind, why[tvk::FILE_ERRTEXT];
    FILE *f = tvk::openfile(name, "w", &kind, why);
    ASSERT_NE(f, nullptr) << why;
    EXPECT_EQ(kind, 'p');
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    EXPECT_EQ(tvk::closefile(f, kind), 0);
    EXPECT_EQ(gunzip(path(name)), text);  // a real gzip file under exactly that name
    f = tvk::openfile(name, "r", &kind, why);
    ASSERT_NE(f, nullptr) << why;
    EXPECT_EQ(readall(f), text);
    EXPECT_EQ(tvk::closefile(f, kind), 0);
  }
  // Had a shell interpreted the names, their touch commands would have left these files in the
  // working directory.
  for (const char *p : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(path(p))) << p;
}

TEST_F(Streams, ToolFailureShowsAtClose) {
  NEED_GZIP();
  spit(path("bad.gz"), "this is not gzip data\n");
  char kind;
  FILE *f = tvk::openfile("bad.gz", "r", &kind, nullptr);
  // Opening succeeds even for bad data: the verdict of the tool comes with its exit status, which
  // is known only at the close.
  ASSERT_NE(f, nullptr);
  readall(f);
  EXPECT_NE(tvk::closefile(f, kind), 0);
  // A tool that fails while writing.
  privatepath();
  // The shim reads all its input before it fails, so the writer never meets a broken pipe and the
  // exit status 3 is the only sign of the failure.
  shim("gzip", "cat > /dev/null\nexit 3\n");
  f = tvk::openfile("out.gz", "w", &kind, nullptr);
  ASSERT_NE(f, nullptr);
  std::fputs("text\n", f);
  EXPECT_NE(tvk::closefile(f, kind), 0);
}

TEST_F(Streams, ReaderThatStopsEarlyHasNotFailed) {
  NEED_GZIP();
  std::string text(4 << 20, 'a');  // far more than a pipe holds
  gzFile g = gzopen(path("big.gz").c_str(), "wb");
  ASSERT_NE(g, nullptr);
  gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
  gzclose(g);
  char kind;
  FILE *f = tvk::openfile("big.gz", "r", &kind, nullptr);
  ASSERT_NE(f, nullptr);
  char buf[16];
  ASSERT_EQ(std::fread(buf, 1, sizeof buf, f), sizeof buf);
  // After 16 bytes of 4 MiB gzip still has output to write when the pipe closes. That it is cut
  // off this way must not count as a failure, unlike the bad data in the test before.
  EXPECT_EQ(tvk::closefile(f, kind), 0);
}

// A reader that took all it wanted finishes its input: the rest of a pipe
// is read, so that the tool sees the end of the compressed file and says
// whether it was whole; closing early would hide a cut-off tail.
TEST_F(Streams, FinishedInputTellsWhetherTheCompressedFileWasWhole) {
  NEED_GZIP();
  std::string text;
  for (int i = 0; i < 200000; i++) text += "line " + std::to_string(i) + "\n";  // more than a pipe holds
  gzFile g = gzopen(path("big.gz").c_str(), "wb");
  ASSERT_NE(g, nullptr);
  gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
  gzclose(g);
  std::string whole = slurp(path("big.gz"));
  // A gzip file ends with 8 bytes, the checksum and the length. Without them the text still
  // decompresses in full, and only a tool that gets to the end can notice the loss.
  spit(path("cut.gz"), whole.substr(0, whole.size() - 8));
  struct Case {
    const char *name;
    bool sound;
  } cases[] = {{"big.gz", true}, {"cut.gz", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char kind;
    FILE *f = tvk::openfile(c.name, "r", &kind, nullptr);
    ASSERT_NE(f, nullptr);
    char buf[16];
    ASSERT_EQ(std::fread(buf, 1, sizeof buf, f), sizeof buf);
    // Takes the place of closefile, which must not be called on the stream as well. With 16 bytes
    // read, closefile alone would return 0 for an early stop.
    EXPECT_EQ(tvk::finishinput(f, kind) == 0, c.sound);
  }
  // A plain file, and no stream at all.
  spit(path("plain.txt"), text);
  char kind;
  FILE *f = tvk::openfile("plain.txt", "r", &kind, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(tvk::finishinput(f, kind), 0);
  EXPECT_EQ(tvk::finishinput(nullptr, 'p'), 0);
}

TEST_F(Streams, UnwritableCompressedNameIsExplained) {
  privatepath();
  // The tool is there, so the failure comes from the target; the empty log shows that gzip was not
  // started for it.
  shim("gzip", WRITE_OUT);
  char kind, why[tvk::FILE_ERRTEXT];
  EXPECT_EQ(tvk::openfile("nodir/x.gz", "w", &kind, why), nullptr);
  EXPECT_STREQ(why, "Cannot write to file nodir/x.gz: Permission denied");
  EXPECT_EQ(log(), "");
}

// ---------------------------------------------------------------------------
// Temporary files beside a target.

TEST_F(Streams, TemporaryFileBesideTheTarget) {
  fs::create_directory(path("sub"));
  std::string target = path("sub/m.prm.gz");
  char *tmp = nullptr;
  ASSERT_EQ(tvk::maketempbeside(nullptr, target.c_str(), &tmp), 0);
  ASSERT_NE(tmp, nullptr);
  std::string t = tmp;
  EXPECT_EQ(fs::path(t).parent_path(), fs::path(path("sub")));
  EXPECT_EQ(t.substr(t.size() - 9), "_m.prm.gz");  // type and compression stay at the end
  EXPECT_EQ(tvk::filetype(tmp), 9);
  // The temporary file is created by the call, not just named, while the target is left for
  // replacewithtemp.
  EXPECT_TRUE(fs::exists(t));
  EXPECT_FALSE(fs::exists(target));
  char *other = nullptr;
  ASSERT_EQ(tvk::maketempbeside(nullptr, target.c_str(), &other), 0);
  EXPECT_STRNE(other, tmp);  // unique
  // The caller owns both the file and its name: one is removed, the other freed.
  std::remove(other);
  std::free(other);

  spit(target, "old");
  // The mode belongs to the target, not to the temporary file that takes its place; it has to be
  // 0640 again after the replacement.
  chmod(target.c_str(), 0640);
  spit(t, "new");
  ASSERT_EQ(tvk::replacewithtemp(tmp, target.c_str()), 0);
  EXPECT_EQ(slurp(target), "new");
  EXPECT_FALSE(fs::exists(t));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::free(tmp);
  // tmp still holds the freed pointer here, so the null checked next shows that a failing call
  // resets it. The result is the errno value itself.
  EXPECT_EQ(tvk::maketempbeside(nullptr, path("nodir/m.prm").c_str(), &tmp), ENOENT);
  EXPECT_EQ(tmp, nullptr);
}

TEST_F(Streams, LinksStayAndDevicesAreWrittenInPlace) {
  fs::create_directory(path("real"));
  spit(path("real/m.prm"), "old");
  fs::create_symlink(path("real/m.prm"), path("link.prm"));
  char *tmp = nullptr;
  ASSERT_EQ(tvk::maketempbeside(nullptr, path("link.prm").c_str(), &tmp), 0);
  ASSERT_NE(tmp, nullptr);
  // The temporary file goes beside the file the link leads to, not beside the link; replacing
  // through the link's name then changes real/m.prm and keeps the link.
  EXPECT_EQ(fs::path(tmp).parent_path(), fs::path(path("real")));
  spit(tmp, "new");
  ASSERT_EQ(tvk::replacewithtemp(tmp, path("link.prm").c_str()), 0);
  std::free(tmp);
  EXPECT_TRUE(fs::is_symlink(path("link.prm")));
  EXPECT_EQ(slurp(path("real/m.prm")), "new");
  // Success with a null name means there is no temporary file and the caller writes to the target
  // directly; a device must not be replaced by a regular file.
  ASSERT_EQ(tvk::maketempbeside(nullptr, "/dev/null", &tmp), 0);
  EXPECT_EQ(tmp, nullptr);
}

}  // namespace
