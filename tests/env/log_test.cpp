// The log routine: line assembly, cutting, routing and log files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "env/env.h"
#include "env/log.h"
#include "envfixture.h"
#include "model/callback.h"
#include "runtime/malloc.h"

using namespace tvk;

namespace {

using Log = LoggedEnv;

// Returns the whole file through the stream buffer. A file that cannot be opened gives an empty
// string, so a test looking for text in it fails instead of crashing.
std::string readfile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// mkdtemp writes the chosen name over the X's, so the template must be a writable array; the
// returned string copies it before the array goes out of scope. The tests remove their log file
// first, since rmdir only takes an empty directory.
std::string tempdir() {
  char tmpl[] = "/tmp/tvklogXXXXXX";
  return mkdtemp(tmpl);
}

// Text without a newline is held back. The second call completes one line and leaves "next"
// waiting; the third ends that line, and its second newline gives an empty line of its own.
TEST_F(Log, PartialLinesWaitForTheirNewline) {
  logprintf(env, "Optimal ");
  EXPECT_TRUE(lines.empty());
  logprintf(env, "objective %d\nnext", 42);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Optimal objective 42\n");
  logprintf(env, " line\n\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "next line\n");
  EXPECT_EQ(lines[2], "\n");
}

TEST_F(Log, LongTextIsCutInto511CharacterPieces) {
  std::string big(1200, 'x');
  logprintf(env, "%s", big.c_str());  // the formatter keeps 1023 characters
  // 1023 = 2 x 511 + 1, so two full pieces go out, each given a newline, and one x stays pending
  // until the next newline arrives.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(511, 'x') + "\n");
  EXPECT_EQ(lines[1], std::string(511, 'x') + "\n");
  logprintf(env, "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "x\n");
}

// The cut at 511 characters has already ended the line, so the newline that follows is absorbed
// and does not add a bare "\n" entry between the two lines.
TEST_F(Log, NewlineRightAfter511CharactersMakesNoEmptyLine) {
  std::string piece(511, 'y');
  logprintf(env, "%s\nz\n", piece.c_str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], piece + "\n");
  EXPECT_EQ(lines[1], "z\n");
}

TEST_F(Log, PercentSignsOfTVKmsgArePrinted) {
  // The text must be passed on as data and not as a format: "% d" inside "100% done" is a valid
  // conversion and would read an argument that was not given.
  TVKmsg(h, "100% done\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "100% done\n");
}

TEST_F(Log, NothingBeforeTheStart) {
  // The state is set back by hand. In it logprintf drops its text silently, while TVKmsg also
  // reports on stderr; the capture starts after the logprintf call, so it covers TVKmsg alone.
  env->state = ENV_CREATED;
  logprintf(env, "hidden\n");
  testing::internal::CaptureStderr();
  TVKmsg(h, "hidden too\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Environment not started\n");
  EXPECT_TRUE(lines.empty());
}

TEST_F(Log, OutputFlagZeroDropsPendingTextAndKeepsOnlyMessageEvents) {
  logprintf(env, "partial ");
  env->OutputFlag = 0;
  logprintf(env, "line\n");
  EXPECT_TRUE(lines.empty());
  struct Seen {
    std::string text;
    int calls = 0;
  } seen;
  // A lambda without captures converts to a plain function pointer, so its state travels through
  // usr. The event code is checked before cbdata is read as message data, and calls counts events
  // of every kind, which lets the test see that nothing but the message arrived.
  UserCallback fn = [](TVKmodel *, void *cbdata, int where, void *usr) {
    auto *s = static_cast<Seen *>(usr);
    if (where == CB_MESSAGE) s->text += static_cast<CallbackData *>(cbdata)->message;
    s->calls++;
    return 0;
  };
  ASSERT_EQ(installcb(env, nullptr, fn, nullptr, &seen, 0, 0xfff), 0);
  logprintf(env, "to the callback\n");
  EXPECT_EQ(seen.text, "to the callback\n");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(lines.empty());
  // Unlike 0, the value -1 also keeps text from the callback: calls stays at 1.
  env->OutputFlag = -1;  // an instance silenced by its own log file
  logprintf(env, "nowhere\n");
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(Log, ConsoleRouting) {
  env->LogToConsole = 1;
  testing::internal::CaptureStdout();
  logprintf(env, "to stdout\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
  // LogToConsole is still 1, so the client kind alone keeps the text off stdout. The log callback
  // receives the line all the same.
  env->ClientKind = 0;  // a Python host prints itself
  testing::internal::CaptureStdout();
  logprintf(env, "not on stdout\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(lines.back(), "not on stdout\n");
}

TEST_F(Log, WorkerThreadsPrintNothingButInstanceLogs) {
  ThreadData worker{};
  worker.workernum = 2;
  // The key and its flag are set up by hand and undone together at the end, so that keymade does
  // not outlive the key.
  ASSERT_EQ(threadkeynew(&env->threadkey), 0);
  env->keymade = 1;
  // The thread record lives on this stack frame and is captured by reference, so the join must
  // come before the frame ends. The key is set inside the new thread because a thread-specific
  // value belongs to the thread that sets it.
  std::thread t([&] {
    threadkeyset(env->threadkey, &worker);
    logprintf(env, "from a worker\n");
  });
  t.join();
  EXPECT_TRUE(lines.empty());
  threadkeyfree(env->threadkey);
  env->keymade = 0;
}

TEST_F(Log, ReentrantCallsFromTheLogCallbackAreDropped) {
  // The callback logs again while its own line is being delivered. Without a guard this would
  // recurse without end; with it "inner" is discarded and not queued, as the line counts 1 and 2
  // show.
  env->logcb = [](char *msg, void *data) {
    auto *self = static_cast<Log *>(data);
    self->lines.emplace_back(msg);
    logprintf(self->env, "inner\n");
    return 0;
  };
  logprintf(env, "outer\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "outer\n");
  logprintf(env, "again\n");  // the guard was released
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(Log, LogFileWithBannerAndClose) {
  std::string dir = tempdir();
  std::string path = dir + "/run.log";
  EXPECT_EQ(openlogfile(env, path.c_str(), "C++", 1), 0);
  logprintf(env, "first line\n");
  // The file is read while the log is still open, so the line must already have been flushed to
  // it.
  std::string text = readfile(path);
  // rfind with position 0 can only match at the very start, which makes it a prefix test. The
  // expected prefix stops before the variable part of the banner.
  EXPECT_EQ(text.rfind("\nTorvek 13.0.3 (linux64, C++) logging started ", 0), 0u) << text;
  EXPECT_NE(text.find("\n\nfirst line\n"), std::string::npos);
  EXPECT_EQ(openlogfile(env, "", nullptr, 1), 0);
  EXPECT_EQ(env->logfile, nullptr);
  logprintf(env, "second line\n");
  EXPECT_EQ(readfile(path).find("second"), std::string::npos);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST_F(Log, LogFileInAMissingFolderFails) {
  testing::internal::CaptureStdout();
  // The failure shows in three places: the return code, a warning on stdout and a log file pointer
  // that stays null.
  EXPECT_EQ(openlogfile(env, "/nonexistent-dir/x.log", nullptr, 1), TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Failed to open log file '/nonexistent-dir/x.log'\n");
  EXPECT_EQ(env->logfile, nullptr);
}

TEST_F(Log, LogFileParameterOpensTheFile) {
  std::string dir = tempdir();
  std::string path = dir + "/param.log";
  ASSERT_EQ(TVKsetstrparam(h, "LogFile", path.c_str()), 0);
  EXPECT_NE(env->logfile, nullptr);
  std::string text = readfile(path);
  // No client name appears in the parentheses here. The message about the parameter itself is
  // expected in the file too, so the file has to be open before that message is written.
  EXPECT_EQ(text.rfind("\nTorvek 13.0.3 (linux64) logging started ", 0), 0u) << text;
  EXPECT_NE(text.find("Set parameter LogFile to value \"" + path + "\"\n"), std::string::npos);
  ASSERT_EQ(TVKsetstrparam(h, "LogFile", ""), 0);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// An environment given its log file at creation keeps LogFile empty; the
// models made in it write their solve logs to the same file.
TEST(LogOfLoad, ModelsWriteToTheFileTheirEnvironmentWasGiven) {
  std::string dir = tempdir();
  std::string path = dir + "/load.log";
  TVKenv *e = nullptr;
  ASSERT_EQ(TVKloadenv(&e, path.c_str()), 0);
  ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  TVKmodel *m = nullptr;
  // The best sum of the two integers under 2x + 3y <= 7.5 is 3, for example at (3, 0) with 6 or
  // (2, 1) with 7, so the solve is tiny.
  const double obj[] = {-1, -1};
  const double ub[] = {4, 4};
  const char vtype[] = {'I', 'I'};
  ASSERT_EQ(TVKnewmodel(e, &m, "load", 2, obj, nullptr, ub, vtype, nullptr), 0);
  const int ind[] = {0, 1};
  const double val[] = {2, 3};
  ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '<', 7.5, nullptr), 0);
  ASSERT_EQ(TVKoptimize(m), 0);
  std::string text = readfile(path);
  EXPECT_NE(text.find("Optimize a model with 1 rows, 2 columns"), std::string::npos) << text;
  EXPECT_NE(text.find("Best objective"), std::string::npos) << text;
  // The model goes first because it was made in the environment freed next.
  TVKfreemodel(m);
  TVKfreeenv(e);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST_F(Log, InstanceLogNameIsCut) {
  Env *inst = nullptr;
  ASSERT_EQ(cloneenv(env, &inst, nullptr, 0), 0);
  std::string dir = tempdir();
  // The directory, the slash and the filler add up to exactly 300 characters.
  std::string base = dir + "/" + std::string(300 - dir.size() - 1, 'n');
  ASSERT_EQ(openinstancelog(env, inst, base.c_str(), 3, "x"), 0);
  EXPECT_EQ(inst->TORV_PAR_CONCURRENTLOGS, 2);
  EXPECT_EQ(inst->OutputFlag, 1);
  // The name is cut to 252 characters before the instance number is added, giving 253. Instance
  // text goes to this file only and does not reach the log callback of the parent.
  std::string expected = base.substr(0, 252) + "3";
  EXPECT_EQ(std::string(inst->logfilename), expected);
  logprintf(inst, "instance line\n");
  EXPECT_NE(readfile(expected).find("instance line\n"), std::string::npos);
  EXPECT_TRUE(lines.empty());
  releaseenv(&inst);
  std::remove(expected.c_str());
  rmdir(dir.c_str());
}

TEST(LogBuffer, GrowsAndClears) {
  Env *env = nullptr;
  ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  LogBuffer *b = nullptr;
  ASSERT_EQ(newlogbuffer(env, &b), 0);
  ASSERT_EQ(appendlogbuffer(b, "abc"), 0);
  EXPECT_EQ(b->capacity, 4096);
  std::string big(5000, 'q');
  ASSERT_EQ(appendlogbuffer(b, big.c_str()), 0);
  // 4096 x 1.6 = 6553.6 is truncated to 6553. The need is 3 + 5000 characters and the terminator,
  // which length leaves out.
  EXPECT_EQ(b->capacity, 6553);  // 4096 x 1.6 beats 5004
  EXPECT_EQ(b->length, 5003);
  EXPECT_EQ(std::string(b->text), "abc" + big);
  // Clearing gives up the text but keeps the record usable; freeing also nulls the caller's
  // pointer.
  clearlogbuffer(b);
  EXPECT_EQ(b->text, nullptr);
  EXPECT_EQ(b->length, 0);
  freelogbuffer(env, &b);
  EXPECT_EQ(b, nullptr);
  envrecordfree(&env);
}

}  // namespace
