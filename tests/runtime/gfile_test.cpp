// Output handles: plain files, pipes into external tools started without a
// shell, the remote kind, and the gzip upload stream read back through zlib.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "counting_env.h"
#include "env/errors.h"
#include "model/model.h"
#include "io/io.h"
#include "runtime/gfile.h"

using namespace tvk;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened also gives an empty string, so tests that care about its absence
// ask fs::exists.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Printable pseudo-random lines (fixed seed): text that deflate cannot
// shrink much, so it spans many output buffers.
std::string noisytext(size_t bytes, uint32_t seed) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 +-";
  std::string s;
  s.reserve(bytes);
  uint32_t x = seed;
  while (s.size() < bytes) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same text on every run and a test
    // can call this again instead of keeping a copy.
    x = x * 1664525u + 1013904223u;
    // The top five bits are zero for about one value in 32, which ends a line. Otherwise bits 10
    // to 15 pick the character, with an index of at most 63.
    s += (x >> 27) == 0 ? '\n' : alphabet[(x >> 10) % 64];
  }
  return s;
}

// A private directory, made the working directory for the test.
struct TempDirEnv : CountingEnv {
  std::string dir;
  std::string oldcwd;
  void SetUp() override {
    CountingEnv::SetUp();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/tvkgfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    oldcwd = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    // Leave the directory before it is removed, so the process does not keep a deleted working
    // directory.
    fs::current_path(oldcwd);
    fs::remove_all(dir);
    CountingEnv::TearDown();
  }
  std::string msg() const { return env->message ? env->message : ""; }
  std::string path(const std::string &name) const { return dir + "/" + name; }
};

// ---------------------------------------------------------------------------
// Plain files.

using PlainFile = TempDirEnv;

TEST_F(PlainFile, WritesFormattedTextAndReplacesOldContent) {
  const std::string name = "out file 'x'.txt";
  spit(path(name), std::string(5000, 'o'));  // longer than the new text
  // Taken before the open, so the comparison at the end covers the handle and everything allocated
  // while writing.
  int64_t before = booked();
  GFile *f = gfileopen(env, nullptr, name.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, 'f');
  // The return value is the number of characters: 7 for the word, 2 spaces, 1 digit and the
  // newline make 11.
  EXPECT_EQ(gfileprintf(f, "%s  %d\n", "Threads", 4), 11);
  EXPECT_EQ(gfileprintf(f, "%s  %g\n", "TimeLimit", 2.5), 15);
  EXPECT_EQ(gfileclose(env, f), 0);
  EXPECT_EQ(slurp(path(name)), "Threads  4\nTimeLimit  2.5\n");
  EXPECT_EQ(booked(), before);
}

TEST_F(PlainFile, ModelEnvironmentIsUsedWithoutOne) {
  // The handle gets no environment of its own, so the error must turn up in the one the model
  // points to.
  Model model{};
  model.env = env;
  GFile *f = gfileopen(nullptr, &model, "nodir/x.mps");
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(env->errorcode, TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(msg(), "Unable to write to file 'nodir/x.mps'");
}

// The open treats the suffix as case-sensitive here, unlike getzipcode, which gives 1 for "m.GZ"
// as well.
TEST_F(PlainFile, UppercaseCompressionSuffixIsAPlainFile) {
  GFile *f = gfileopen(env, nullptr, "x.GZ");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, 'f');
  gfileprintf(f, "plain");
  EXPECT_EQ(gfileclose(env, f), 0);
  EXPECT_EQ(slurp(path("x.GZ")), "plain");
}

TEST_F(PlainFile, WriteFailureShowsAtClose) {
  // On Linux this device opens normally and fails each write for lack of space. Buffering can
  // delay that, so the handle has to carry the failure to its close.
  GFile *f = gfileopen(env, nullptr, "/dev/full");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 2000; i++) gfileprintf(f, "%d line of text\n", i);
  EXPECT_NE(gfileclose(env, f), 0);
}

TEST_F(PlainFile, CloseOfNullDoesNothing) { EXPECT_EQ(gfileclose(env, nullptr), 0); }

TEST_F(PlainFile, CompressedNameRefusedByTheFileLayer) {
  EXPECT_EQ(gfileopen(env, nullptr, path("x.mps.rar").c_str()), nullptr);
  EXPECT_EQ(env->errorcode, TVK_ERROR_FILE_WRITE);
  EXPECT_STREQ(env->message, "'Compression to rar files is not supported'");
  EXPECT_FALSE(std::filesystem::exists(path("x.mps.rar")));
}

// ---------------------------------------------------------------------------
// Pipes into external tools, with shim tools on a private PATH.

struct ToolPipeTest : TempDirEnv {
  std::string oldpath;
  void SetUp() override {
    TempDirEnv::SetUp();
    const char *p = std::getenv("PATH");
    oldpath = p ? p : "";
    fs::create_directory(path("bin"));
    // PATH holds nothing but the private directory, so the tool lookup finds the shims and no
    // installed program.
    setenv("PATH", path("bin").c_str(), 1);
  }
  void TearDown() override {
    // The environment variable belongs to the whole process, so it is put back before the
    // directory it names is deleted.
    setenv("PATH", oldpath.c_str(), 1);
    TempDirEnv::TearDown();
  }
  // A shell script tool; it records its argument count and arguments.
  void shim(const std::string &name, const std::string &body, bool executable = true) {
    std::string file = path("bin/" + name);
    // The script sets its own PATH, as the inherited one holds just the shims and cat would not be
    // found. printf repeats its format for each argument: a single "-c" is recorded as "1" and
    // "-c" on two lines.
    spit(file, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' \"$#\" \"$@\" > \"" + path("args") + "\"\n" + body);
    chmod(file.c_str(), executable ? 0755 : 0644);
  }
  std::string args() const { return slurp(path("args")); }
};

// Names whose characters a shell would interpret.
const char *const hostile[] = {
    "plain.txt",
    "a b  c.txt",
    "it's \"quoted\".txt",
    "x; touch pwned; y.txt",
    "$(touch pwned2)`touch pwned3`$HOME.txt",
    "-leading.txt",
    "-",
    "*",
};

TEST_F(ToolPipeTest, FileNameArgumentReachesTheToolUnchanged) {
  shim("shimcopy", "[ \"$1\" = --out ] || exit 9\ncat > \"$2\"\n");
  for (const char *name : hostile) {
    SCOPED_TRACE(name);
    ToolCommand cmd{};
    cmd.tool = "shimcopy";
    cmd.args[0] = "--out";
    cmd.args[1] = "FILE";
    // Names the argument slot that the file name replaces; the "FILE" text there never reaches the
    // tool.
    cmd.fileat = 1;
    cmd.file = name;
    GFile *f = gfileopencommand(env, nullptr, &cmd);
    ASSERT_NE(f, nullptr) << msg();
    EXPECT_EQ(f->kind, 'p');
    EXPECT_EQ(gfileprintf(f, "%s=%d\n", "value", 42), 9);
    EXPECT_EQ(gfileclose(env, f), 0);
    EXPECT_EQ(slurp(path(name)), "value=42\n");
    // A name with a leading dash is passed with "./" in front, so that the tool cannot read it as
    // an option: "-" arrives as "./-".
    std::string expect = std::string(name[0] == '-' ? "./" : "") + name;
    EXPECT_EQ(args(), "2\n--out\n" + expect + "\n");
  }
  // These files would exist if a shell had interpreted one of the names.
  EXPECT_FALSE(fs::exists(path("pwned")));
  EXPECT_FALSE(fs::exists(path("pwned2")));
  EXPECT_FALSE(fs::exists(path("pwned3")));
}

TEST_F(ToolPipeTest, RedirectedOutputReplacesTheFile) {
  shim("shimcat", "exec cat\n");
  const char *name = "-o; rm -rf \"$HOME\" 'z'.gz";
  spit(path(name), std::string(4000, 'x'));
  ToolCommand cmd{};
  cmd.tool = "shimcat";
  cmd.args[0] = "-c";
  // No argument names the file; with tofile set the tool's standard output goes there instead, so
  // the recorded arguments are just "-c".
  cmd.fileat = -1;
  cmd.file = name;
  cmd.tofile = 1;
  GFile *f = gfileopencommand(env, nullptr, &cmd);
  ASSERT_NE(f, nullptr) << msg();
  std::string big = noisytext(300000, 7);  // several pipe buffers
  for (size_t at = 0; at < big.size(); at += 1000)
    gfileprintf(f, "%.*s", static_cast<int>(std::min<size_t>(1000, big.size() - at)), big.data() + at);
  EXPECT_EQ(gfileclose(env, f), 0);
  EXPECT_EQ(slurp(path(name)), big);
  EXPECT_EQ(args(), "1\n-c\n");
}

TEST_F(ToolPipeTest, ReadingThroughATool) {
  shim("shimread", "exec cat \"$1\"\n");
  const char *name = "-in 'a;b'.txt";
  spit(path(name), "first\nsecond\n");
  ToolCommand cmd{};
  cmd.tool = "shimread";
  cmd.args[0] = "FILE";
  cmd.fileat = 0;
  cmd.file = name;
  char errtext[TOOL_ERRTEXT];
  // The 0 asks for the reading direction: the stream delivers what the tool prints.
  FILE *in = toolpipeopen(env, &cmd, 0, errtext);
  ASSERT_NE(in, nullptr) << errtext;
  char line[64];
  std::string got;
  while (std::fgets(line, sizeof line, in)) got += line;
  EXPECT_EQ(toolpipeclose(in), 0);
  EXPECT_EQ(got, "first\nsecond\n");
}

TEST_F(ToolPipeTest, MissingToolTouchesNothing) {
  shim("notexec", "exit 0\n", false);  // on PATH but not executable
  spit(path("keep.gz"), "old content");
  for (const char *tool : {"tvk-no-such-tool", "notexec"}) {
    SCOPED_TRACE(tool);
    // Clears the error of the previous round, so the checks below see the one from this tool.
    clearerror(env);
    ToolCommand cmd{};
    cmd.tool = tool;
    cmd.fileat = -1;
    cmd.file = "keep.gz";
    cmd.tofile = 1;
    EXPECT_EQ(gfileopencommand(env, nullptr, &cmd), nullptr);
    EXPECT_EQ(env->errorcode, TVK_ERROR_FILE_WRITE);
    EXPECT_EQ(msg(), std::string("'No tool found to open keep.gz, please install \"") + tool +
                         "\" and add it to your PATH'");
    // The lookup has to come before the output file is opened, since opening it for writing would
    // already have emptied it.
    EXPECT_EQ(slurp(path("keep.gz")), "old content");
  }
  char found[256];
  // A file without execute permission counts as not found, and the result buffer is set to an
  // empty string.
  EXPECT_EQ(findtool("notexec", found, sizeof found), 0);
  EXPECT_STREQ(found, "");
}

TEST_F(ToolPipeTest, UnwritablePathIsRefusedBeforeTheToolStarts) {
  shim("shimcopy", "cat > \"$1\"\n");
  // Covers both ways of handing over the file: as an argument of the tool and as its redirected
  // output. They must give the same error.
  for (int tofile = 0; tofile < 2; tofile++) {
    clearerror(env);
    ToolCommand cmd{};
    cmd.tool = "shimcopy";
    cmd.args[0] = "FILE";
    cmd.fileat = tofile ? -1 : 0;
    cmd.file = "nodir/x.gz";
    cmd.tofile = tofile;
    EXPECT_EQ(gfileopencommand(env, nullptr, &cmd), nullptr);
    EXPECT_EQ(env->errorcode, TVK_ERROR_FILE_WRITE);
    EXPECT_EQ(msg(), "'Cannot write to file nodir/x.gz: Permission denied'");
  }
  EXPECT_FALSE(fs::exists(path("args")));  // the tool never ran
}

// A tool that ends without reading must neither kill the process with
// SIGPIPE nor let the close report success.
TEST_F(ToolPipeTest, ToolEndingEarlyIsAFailure) {
  shim("quits3", "exit 3\n");
  shim("quits0", "exit 0\n");
  // One MiB is more than a pipe holds by default, so the writes are bound to meet the closed end.
  std::string big = noisytext(1 << 20, 3);
  for (const char *tool : {"quits3", "quits0"}) {
    SCOPED_TRACE(tool);
    ToolCommand cmd{};
    cmd.tool = tool;
    cmd.fileat = -1;
    cmd.file = "out.gz";
    cmd.tofile = 1;
    GFile *f = gfileopencommand(env, nullptr, &cmd);
    ASSERT_NE(f, nullptr) << msg();
    // The text length is a multiple of 4096, so the fixed precision never reads past its end.
    for (size_t at = 0; at < big.size(); at += 4096) gfileprintf(f, "%.*s", 4096, big.data() + at);
    int rc = gfileclose(env, f);
    // Index 5 is the digit in the tool's name. A failing tool yields its wait status, hence the
    // macros; a tool that ends with 0 but left text unread yields -1.
    if (tool[5] == '3') {
      ASSERT_TRUE(WIFEXITED(rc));
      EXPECT_EQ(WEXITSTATUS(rc), 3);
    } else {
      EXPECT_EQ(rc, -1);
    }
  }
  // A SIGPIPE that was blocked during the writes must also be consumed, or it would strike once it
  // is unblocked.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(ToolPipeTest, ToolInheritsOnlyItsStandardStreams) {
  // The shell lists what its own descriptors point at; a loop of the shell
  // itself, so no pipeline of the script adds descriptors of its own.
  shim("listfds", "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"" + path("fds") + "\"\ncat > /dev/null\n");
  std::string marker = path("leaky-marker");
  int leaky = open(marker.c_str(), O_CREAT | O_WRONLY, 0600);  // no close-on-exec
  // Anything below 3 would be a standard stream, which the tool is meant to inherit.
  ASSERT_GE(leaky, 3);
  ToolCommand cmd{};
  cmd.tool = "listfds";
  cmd.fileat = -1;
  cmd.file = "x.gz";
  cmd.tofile = 1;
  GFile *f = gfileopencommand(env, nullptr, &cmd);
  ASSERT_NE(f, nullptr) << msg();
  GFile *g = gfileopen(env, nullptr, "plain.txt");  // an open plain file is not inherited either
  ASSERT_NE(g, nullptr);
  gfileprintf(f, "x");
  EXPECT_EQ(gfileclose(env, f), 0);
  EXPECT_EQ(gfileclose(env, g), 0);
  close(leaky);
  std::string targets = slurp(path("fds"));
  // Shows that the script ran and listed something; without it the two searches below would pass
  // on an empty list.
  EXPECT_FALSE(targets.empty());
  EXPECT_EQ(targets.find("leaky-marker"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("plain.txt"), std::string::npos) << targets;
}

// ---------------------------------------------------------------------------
// The remote kind.

TEST_F(PlainFile, ServerSideWorkerRoutesToTheRemoteClient) {
  // This value routes the open to the remote client, which answers with an error here; no local
  // file may appear. It is reset before teardown.
  env->remoterole = -1;
  EXPECT_EQ(gfileopen(env, nullptr, "x.sol"), nullptr);
  EXPECT_EQ(env->errorcode, TVK_ERROR_NOT_SUPPORTED);
  env->remoterole = 0;
  EXPECT_FALSE(fs::exists(path("x.sol")));
}

// ---------------------------------------------------------------------------
// The gzip upload stream.

// What the test writer writes, in pieces of at most `piece` characters.
struct WriterJob {
  std::string text;
  size_t piece = 1000;
  int fail = 0;          // returned instead of writing
  bool openonly = false; // opens and closes without text
  std::vector<std::string> names;
};
// The writer callback receives just a model and a name, so the test's data has to reach it through
// a global.
WriterJob *job = nullptr;

// Takes the place of the file writer and runs on the stream's writer thread. Its return value
// becomes the stream's error.
int testwriter(Model *model, const char *name) {
  job->names.push_back(name);
  if (job->fail) return job->fail;
  // Without an environment the open goes through the model to find the upload stream registered
  // there.
  GFile *f = gfileopen(nullptr, model, name);
  if (!f) return model->env->errorcode;
  for (size_t at = 0; !job->openonly && at < job->text.size(); at += job->piece) {
    int n = static_cast<int>(std::min(job->piece, job->text.size() - at));
    // A negative count means the piece was refused; the close below then reports the reason.
    if (gfileprintf(f, "%.*s", n, job->text.data() + at) < 0) break;
  }
  return gfileclose(nullptr, f);
}

std::string gunzip(const std::string &gz, int *zrc) {
  z_stream zs{};
  // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer.
  inflateInit2(&zs, 15 + 16);
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  // Ends on anything but Z_OK. A complete stream gives Z_STREAM_END, while a truncated one runs
  // out of input and gives an error, so callers check zrc besides the text.
  do {
    zs.next_out = reinterpret_cast<Bytef *>(buf);
    zs.avail_out = sizeof buf;
    *zrc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (*zrc == Z_OK);
  if (zs.avail_in != 0) *zrc = Z_DATA_ERROR;  // bytes after the gzip member
  inflateEnd(&zs);
  return out;
}

struct Upload : CountingEnv {
  Model model{};
  UploadStream *up = nullptr;
  WriterJob w;
  void SetUp() override {
    CountingEnv::SetUp();
    model.env = env;
    job = &w;
    ASSERT_EQ(uploadstreamnew(env, &model, &up), 0);
    up->write = testwriter;
    // Registers the stream with the environment, after which gfileopen hands out handles into it
    // instead of opening files.
    setuploadstream(env, up);
  }
  void TearDown() override {
    // Freeing also ends the writer and unregisters the stream. The global job is cleared after
    // that, since the writer reads it.
    uploadstreamfree(env, &up);
    EXPECT_EQ(getuploadstream(env), nullptr);
    job = nullptr;
    CountingEnv::TearDown();
  }
  std::string msg() const { return env->message ? env->message : ""; }
  // Runs one file through the stream the way the HTTP upload does, asking
  // for the sizes in turn; every chunk must fit its request.
  std::string upload(const char *name, std::vector<size_t> asks) {
    EXPECT_EQ(uploadstreamsetname(up, name), 0);
    std::string gz;
    // This size relies on the 65536 cap on one read, checked below, and not on the request, which
    // goes up to 1 << 20 in one case.
    std::vector<char> buf(1 << 17);
    for (size_t call = 0;; call++) {
      size_t ask = asks[call % asks.size()];
      size_t n = uploadstreamread(buf.data(), 1, ask, up);
      EXPECT_LE(n, std::min<size_t>(ask, 65536));
      // Zero means the end of the data as well as a failure, so the tests look at up->error to
      // tell them apart.
      if (n == 0) break;
      gz.append(buf.data(), n);
    }
    return gz;
  }
};

TEST_F(Upload, RoundTripsThroughZlib) {
  struct Case {
    const char *what;
    std::string text;
    size_t piece;
    std::vector<size_t> asks;
  };
  const Case cases[] = {
      {"empty", "", 1000, {16384}},
      {"small", "NAME test\nROWS\n N obj\nENDATA\n", 7, {16384}},
      {"small, one byte per read", "NAME test\nROWS\n N obj\nENDATA\n", 5, {1}},
      {"multi-buffer, 16384", noisytext(1 << 20, 11), 3000, {16384}},
      {"multi-buffer, capped at 65536", noisytext(700000, 12), 65535, {1 << 20}},
      {"multi-buffer, changing requests", noisytext(500000, 13), 2500, {16384, 1000, 40000, 7}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the upload, which starts the writer that reads them.
    w.text = c.text;
    w.piece = c.piece;
    std::string gz = upload("model.mps", c.asks);
    EXPECT_EQ(up->error, 0);
    int zrc;
    std::string back = gunzip(gz, &zrc);
    EXPECT_EQ(zrc, Z_STREAM_END);
    // Compared as a plain condition, so that a mismatch prints two lengths and not a megabyte of
    // text.
    EXPECT_TRUE(back == c.text) << back.size() << " bytes back for " << c.text.size();
    EXPECT_EQ(up->writer, nullptr);  // joined at the end of the data
  }
  // The names pile up over the cases, so this proves that the writer ran exactly once for each
  // file.
  EXPECT_EQ(w.names.size(), std::size(cases));
}

TEST_F(Upload, EachFileOfABatchIsItsOwnGzipStream) {
  w.text = noisytext(200000, 5);
  std::string first = upload("batch.mps", {16384});
  w.text = "Threads  4\n";
  // The compressor has to start afresh for this file: gunzip accepts it without the first one and
  // rejects leftover bytes.
  std::string second = upload("batch.prm", {16384});
  int zrc;
  EXPECT_EQ(gunzip(first, &zrc), noisytext(200000, 5));
  EXPECT_EQ(zrc, Z_STREAM_END);
  EXPECT_EQ(gunzip(second, &zrc), "Threads  4\n");
  EXPECT_EQ(zrc, Z_STREAM_END);
  EXPECT_EQ(w.names, (std::vector<std::string>{"batch.mps", "batch.prm"}));
}

TEST_F(Upload, HandleWithoutTextGivesAnEmptyFile) {
  w.openonly = true;
  int zrc;
  // No text still makes a complete gzip stream with header and trailer, which is why Z_STREAM_END
  // is expected.
  EXPECT_EQ(gunzip(upload("m.mps", {16384}), &zrc), "");
  EXPECT_EQ(zrc, Z_STREAM_END);
}

TEST_F(Upload, OversizedPieceEndsTheStream) {
  w.text = std::string(70000, 'a');
  // One formatted piece must fit the 65536-byte buffer. At 70000 it is refused, and the reader
  // gets no data at all.
  w.piece = 70000;
  EXPECT_EQ(upload("m.mps", {16384}), "");
  EXPECT_EQ(up->error, TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(up->state.load(), UPLOAD_ENDED);
  EXPECT_EQ(msg(), "Buffer L0 (65536) too small for format (70000)");
}

TEST_F(Upload, LargestPieceIsTaken) {
  w.text = noisytext(65535, 9);
  // The largest size that fits: 65535 characters and the terminating null fill the 65536 bytes.
  w.piece = 65535;
  int zrc;
  EXPECT_EQ(gunzip(upload("m.mps", {16384}), &zrc), w.text);
  EXPECT_EQ(up->error, 0);
}

TEST_F(Upload, WriterFailureEndsTheStreamWithItsCode) {
  // The writer returns this code before it opens a handle, so the stream must end without one ever
  // having existed.
  w.fail = TVK_ERROR_FILE_WRITE;
  EXPECT_EQ(upload("m.mps", {16384}), "");
  EXPECT_EQ(up->error, TVK_ERROR_FILE_WRITE);
}

TEST_F(Upload, DefaultWriterIsTheFileLayer) {
  up->write = writefile;
  EXPECT_EQ(upload("m.mps", {16384}), "");
  // The model has no problem data: the stream reports the file layer's answer.
  EXPECT_EQ(up->error, TVK_ERROR_DATA_NOT_AVAILABLE);
}

// Matches the host hook for starting threads, but reports failure and starts nothing.
int refusethread(void **, void *(*)(void *), void *, void *) { return TVK_ERROR_OUT_OF_MEMORY; }

TEST_F(Upload, ThreadStartFailureEndsTheStream) {
  env->hostthreadcreate = refusethread;
  EXPECT_EQ(upload("m.mps", {16384}), "");
  env->hostthreadcreate = nullptr;
  EXPECT_EQ(up->error, TVK_ERROR_OUT_OF_MEMORY);
  // The writer was never called, so the error comes from the failed start alone.
  EXPECT_TRUE(w.names.empty());
}

TEST_F(Upload, CompressedNamesAreRefused) {
  // Here the suffix counts in either case, both when a handle is opened and when the upload is
  // named.
  for (const char *name : {"x.mps.gz", "x.MPS.GZ", "x.xz"}) {
    SCOPED_TRACE(name);
    clearerror(env);
    EXPECT_EQ(gfileopen(env, nullptr, name), nullptr);
    EXPECT_EQ(env->errorcode, TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(msg(), "Cannot send compressed files to manager");
    EXPECT_EQ(uploadstreamsetname(up, name), TVK_ERROR_INVALID_ARGUMENT);
  }
  GFile *f = gfileopen(env, nullptr, "x.mps");
  ASSERT_NE(f, nullptr);
  // The same open with an uncompressed name gives a handle into the stream, and closing it unused
  // succeeds.
  EXPECT_EQ(f->kind, 'm');
  EXPECT_EQ(gfileclose(env, f), 0);
}

TEST_F(Upload, NameLengthLimit) {
  EXPECT_EQ(uploadstreamsetname(up, std::string(508, 'n').c_str()), 0);
  EXPECT_EQ(std::strlen(up->filename), 508u);
  EXPECT_EQ(uploadstreamsetname(up, std::string(509, 'n').c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "filename too long (509 > 512)");
  // The refused name must not have overwritten the accepted one.
  EXPECT_EQ(std::strlen(up->filename), 508u);
}

// An upload that the HTTP side abandons leaves the writer waiting for a
// reader; freeing the stream must still end it.
TEST_F(Upload, AbandonedUploadIsFreed) {
  // Two MiB that barely compress are more than the stream buffers, so after a single read the
  // writer still has text to deliver.
  w.text = noisytext(2 << 20, 21);
  ASSERT_EQ(uploadstreamsetname(up, "m.mps"), 0);
  char buf[16384];
  EXPECT_GT(uploadstreamread(buf, 1, sizeof buf, up), 0u);
  uploadstreamfree(env, &up);
  EXPECT_EQ(up, nullptr);
}

TEST_F(Upload, NextFileAfterAnAbandonedOne) {
  w.text = noisytext(2 << 20, 22);
  ASSERT_EQ(uploadstreamsetname(up, "a.mps"), 0);
  char buf[16384];
  EXPECT_GT(uploadstreamread(buf, 1, sizeof buf, up), 0u);
  w.text = "second\n";
  int zrc;
  // Naming the next file has to end the old writer first; none of the first file's bytes may show
  // up in this result.
  EXPECT_EQ(gunzip(upload("b.mps", {16384}), &zrc), "second\n");
  EXPECT_EQ(zrc, Z_STREAM_END);
}

// Kept apart from Upload, whose setup already makes a stream, so that here the creation falls
// between two readings of the byte total.
struct UploadMemory : CountingEnv {};

TEST_F(UploadMemory, StreamAndHandlesGiveEverythingBack) {
  Model model{};
  model.env = env;
  WriterJob w;
  w.text = noisytext(300000, 2);
  job = &w;
  int64_t before = booked();
  UploadStream *up;
  ASSERT_EQ(uploadstreamnew(env, &model, &up), 0);
  up->write = testwriter;
  setuploadstream(env, up);
  ASSERT_EQ(uploadstreamsetname(up, "m.mps"), 0);
  char buf[16384];
  // Reads to the end, so that the writer finishes normally before the stream is freed.
  while (uploadstreamread(buf, 1, sizeof buf, up) > 0) {
  }
  EXPECT_EQ(up->error, 0);
  uploadstreamfree(env, &up);
  EXPECT_EQ(booked(), before);
  job = nullptr;
}

TEST_F(UploadMemory, DeflateStateOutOfMemory) {
  int64_t before = booked();
  allowonly(2 * sizeof(UploadStream) + 65536);  // the record, not the deflate state
  // An invalid non-null value, so the null check below proves that the failed call reset the
  // pointer.
  UploadStream *up = reinterpret_cast<UploadStream *>(1);
  EXPECT_EQ(uploadstreamnew(env, nullptr, &up), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(up, nullptr);
  EXPECT_STREQ(env->message, "Zlib error");
  EXPECT_EQ(env->errorcode, TVK_ERROR_OUT_OF_MEMORY);
  allowallocations();
  EXPECT_EQ(booked(), before);
}

TEST(ZlibToError, Table) {
  EXPECT_EQ(zlibtoerror(Z_MEM_ERROR), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(zlibtoerror(Z_OK), 0);
  EXPECT_EQ(zlibtoerror(Z_STREAM_END), 0);
  // The sign does not decide: Z_NEED_DICT is positive like Z_STREAM_END, yet it counts as an
  // error.
  for (int zrc : {Z_NEED_DICT, Z_ERRNO, Z_STREAM_ERROR, Z_DATA_ERROR, Z_BUF_ERROR, Z_VERSION_ERROR})
    EXPECT_EQ(zlibtoerror(zrc), TVK_ERROR_INVALID_ARGUMENT) << zrc;
}

TEST(ZipCode, Suffixes) {
  // The last suffix decides, whole and in any case: "m.tar.gz" gives 1, "m.gz.mps" and "a.gzip"
  // give 0. A name that is nothing but a suffix counts too.
  const std::pair<const char *, int> cases[] = {
      {"m.gz", 1},  {"m.GZ", 1},   {"m.tar.gz", 1}, {"m.gz.mps", 0}, {"x.bz2", 2}, {"x.ZIP", 3},
      {"a.7z", 4},  {"a.rar", 5},  {"a.Xz", 6},     {"noext", 0},    {".gz", 1},   {"a.gzip", 0},
  };
  for (const auto &[name, code] : cases) EXPECT_EQ(getzipcode(name), code) << name;
}

}  // namespace
