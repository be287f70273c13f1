// Starting environments: settings file, host settings, limits, rollback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/envstart.h"
#include "env/param.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Runs each test in a private working directory, where torvek.env may lie.
struct Start : ::testing::Test {
  // h and env are the same record, once as the C interface's handle and once for reading fields
  // directly. Only h is freed.
  TVKenv *h = nullptr;
  Env *env = nullptr;
  std::vector<std::string> lines;
  std::string dir, olddir;

  static int capture(char *msg, void *data) {
    static_cast<Start *>(data)->lines.emplace_back(msg);
    return 0;
  }
  // The directory is changed first because the settings file is looked up by relative name. The
  // environment is left unstarted, so that each test can add files, variables and settings before
  // its own start.
  void SetUp() override {
    char cwd[4096];
    olddir = getcwd(cwd, sizeof cwd);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/tvkstartXXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(TVKemptyenv(&h), 0);
    env = reinterpret_cast<Env *>(h);
    env->logcb = capture;
    env->logcbdata = this;
    ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
  }
  // The environment goes first because it may still hold run.log open. Both files must be gone
  // before rmdir, which removes only empty directories. The variables belong to the whole process
  // and would otherwise reach later tests.
  void TearDown() override {
    TVKfreeenv(h);
    std::remove("torvek.env");
    std::remove("run.log");
    ASSERT_EQ(chdir(olddir.c_str()), 0);
    rmdir(dir.c_str());
    for (const char *v : {"TVK_MEMLIMIT", "TVK_CORES", "TVK_PHYSICALCORES", "TVK_MAXCORES"}) unsetenv(v);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // start reads it.
  void settings(const std::string &text) { std::ofstream("torvek.env") << text; }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
  int threads() {
    // A value no test expects, so a failed read cannot pass for a right answer.
    int v = -99;
    TVKgetintparam(h, "Threads", &v);
    return v;
  }
};

// Threads is set to 4 by the host before the start and to 8 by the file. The start applies the
// file first and then the host's settings again, so 4 wins, and the log shows both lines in that
// order. MIPGap is only in the file and keeps 0.5.
TEST_F(Start, HostSettingsWinOverTheSettingsFile) {
  settings("Threads 8\nMIPGap 0.5\n");
  ASSERT_EQ(TVKsetintparam(h, "Threads", 4), 0);
  ASSERT_EQ(TVKstartenv(h), 0);
  EXPECT_EQ(env->state, ENV_STARTED);
  EXPECT_EQ(threads(), 4);
  EXPECT_EQ(env->MIPGap, 0.5);
  std::string text = log();
  size_t file8 = text.find("Set parameter Threads to value 8\n");
  size_t host4 = text.find("Set parameter Threads to value 4\n");
  ASSERT_NE(file8, std::string::npos) << text;
  ASSERT_NE(host4, std::string::npos) << text;
  EXPECT_LT(file8, host4);
  EXPECT_EQ(text.find("Using torvek.env file"), std::string::npos);  // only the tools say so
  EXPECT_EQ(env->settingsused, 1);
}

TEST_F(Start, WithoutHostSettingsTheFileValuesStay) {
  settings("Threads 8\n");
  ASSERT_EQ(TVKstartenv(h), 0);
  EXPECT_EQ(threads(), 8);
  EXPECT_EQ(TVKstartenv(h), 0);  // a started environment: nothing happens
}

TEST_F(Start, CommandLineHostReportsTheSettingsFile) {
  // This has to be set before the start, which is when the message about the file is written.
  env->ClientKind = 6;
  settings("Threads 2\n");
  ASSERT_EQ(TVKstartenv(h), 0);
  EXPECT_NE(log().find("Using torvek.env file\n"), std::string::npos);
}

// The limit acts twice: the start cuts an earlier 8 down to 2, and after it a request for 6 is
// also lowered to 2, with a warning and a return of 0. The limit itself is fixed once the
// environment has started.
TEST_F(Start, ThreadLimitLowersTheThreadsLimit) {
  ASSERT_EQ(TVKsetintparam(h, "ThreadLimit", 2), 0);
  ASSERT_EQ(TVKsetintparam(h, "Threads", 8), 0);
  ASSERT_EQ(TVKstartenv(h), 0);
  EXPECT_EQ(threads(), 2);
  EXPECT_NE(log().find("Limit parameter Threads to value 2\n"), std::string::npos) << log();
  // Drops the lines of the start, since the next log check compares the whole text.
  lines.clear();
  EXPECT_EQ(TVKsetintparam(h, "Threads", 6), 0);
  EXPECT_EQ(threads(), 2);
  EXPECT_EQ(log(),
            "Warning: Unable to set parameter Threads to value 6 (limit is 2)\nSet parameter Threads to value 2\n");
  EXPECT_EQ(TVKsetintparam(h, "ThreadLimit", 3), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(h), "Unable to modify parameter ThreadLimit after environment started");
}

// The sign of TVK_MEMLIMIT picks the limit: -4 becomes a soft limit of 4 and leaves the hard one
// at 1e100. The variables are read during the start, so they must be set before it.
TEST_F(Start, EnvironmentVariables) {
  setenv("TVK_MEMLIMIT", "-4", 1);
  setenv("TVK_CORES", "6", 1);
  setenv("TVK_PHYSICALCORES", "3", 1);
  setenv("TVK_MAXCORES", "2", 1);
  ASSERT_EQ(TVKstartenv(h), 0);
  EXPECT_EQ(env->SoftMemLimit, 4);
  EXPECT_EQ(env->MemLimit, 1e100);
  EXPECT_EQ(env->logicalcores, 6);
  EXPECT_EQ(env->physicalcores, 3);
  EXPECT_EQ(env->corecap, 2);
  EXPECT_NE(env->memmutex, nullptr);  // accounting is on after the start
}

// The positive counterpart: 2.5 sets the hard limit and the soft one stays at 1e100.
TEST_F(Start, MemLimitFromTheEnvironment) {
  setenv("TVK_MEMLIMIT", "2.5", 1);
  ASSERT_EQ(TVKstartenv(h), 0);
  EXPECT_EQ(env->MemLimit, 2.5);
  EXPECT_EQ(env->SoftMemLimit, 1e100);
}

// Settings made before the start are echoed into the file as well as those made after it. A
// password is echoed by name only, without its value.
TEST_F(Start, LogFileGetsTheBannerAndTheEchoLines) {
  ASSERT_EQ(TVKsetstrparam(h, "LogFile", "run.log"), 0);
  ASSERT_EQ(TVKsetstrparam(h, "ServerPassword", "s3cret"), 0);
  ASSERT_EQ(TVKstartenv(h), 0);
  ASSERT_EQ(TVKsetdblparam(h, "TimeLimit", 30), 0);
  // The file is read while the environment still has it open, so the lines must already have been
  // flushed to it.
  std::ifstream in("run.log");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // rfind with position 0 can match only at the very beginning, so the banner has to come before
  // all other lines.
  EXPECT_EQ(text.rfind("\nTorvek 13.0.3 (linux64) logging started ", 0), 0u) << text;
  EXPECT_NE(text.find("Set parameter LogFile to value \"run.log\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Set parameter ServerPassword\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_NE(text.find("Set parameter TimeLimit to value 30\n"), std::string::npos);
  char name[512];
  ASSERT_EQ(TVKgetstrparam(h, "LogFile", name), 0);
  EXPECT_STREQ(name, "run.log");
}

// A failed start leaves every parameter, text and link as it was.
void expectunchanged(Start &t, const char *server) {
  // Callers must have set Threads to 5 and NodefileDir to "/scratch" before the failing start,
  // since those values are compared here.
  EXPECT_EQ(t.env->state, ENV_CREATED);
  EXPECT_EQ(t.threads(), 5);
  char buf[512];
  ASSERT_EQ(TVKgetstrparam(t.h, "ComputeServer", buf), 0);
  EXPECT_STREQ(buf, server);
  ASSERT_EQ(TVKgetstrparam(t.h, "NodefileDir", buf), 0);
  EXPECT_STREQ(buf, "/scratch");
  // Both locks are null before a start, so a start that fails must leave them null again for the
  // next attempt.
  EXPECT_EQ(t.env->memmutex, nullptr);
  EXPECT_EQ(t.env->startmutex, nullptr);
}

TEST_F(Start, FailedRemoteStartRollsBack) {
  // With a proxy set, the request could go there instead of to the local port, and the failure
  // would no longer be immediate or certain.
  for (const char *v : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy"}) unsetenv(v);
  ASSERT_EQ(TVKsetintparam(h, "Threads", 5), 0);
  ASSERT_EQ(TVKsetstrparam(h, "NodefileDir", "/scratch"), 0);
  // Nothing listens on port 1: the job request fails at once.
  ASSERT_EQ(TVKsetstrparam(h, "ComputeServer", "127.0.0.1:1"), 0);
  // Kept to show that the rollback leaves the same index object in place, not merely an equal one.
  ParamIndex *before = env->paramindex;
  EXPECT_EQ(TVKstartenv(h), TVK_ERROR_NETWORK);
  expectunchanged(*this, "127.0.0.1:1");
  EXPECT_EQ(env->paramindex, before);
  // The connection mode still follows the ComputeServer setting, which the rollback keeps.
  // Emptying that parameter below is what lets the next start run locally.
  EXPECT_EQ(env->mode, CONN_COMPUTESERVER);
  ASSERT_EQ(TVKsetstrparam(h, "ComputeServer", ""), 0);
  EXPECT_EQ(TVKstartenv(h), 0);  // corrected: the start now succeeds locally
  EXPECT_EQ(threads(), 5);
}

// No manager is configured, so the start is refused with an argument error. ComputeServer was
// never set and must still read as empty.
TEST_F(Start, BatchModeOutsideAClusterManagerFails) {
  ASSERT_EQ(TVKsetintparam(h, "Threads", 5), 0);
  ASSERT_EQ(TVKsetstrparam(h, "NodefileDir", "/scratch"), 0);
  ASSERT_EQ(TVKsetintparam(h, "CSBatchMode", 1), 0);
  EXPECT_EQ(TVKstartenv(h), TVK_ERROR_INVALID_ARGUMENT);
  expectunchanged(*this, "");
}

TEST_F(Start, RecordingRequestFailsAndRollsBack) {
  // Every recording name is taken, so the recording cannot start.
  char name[32];
  // Takes the names recording000.tvkr to recording999.tvkr, the full range of three digits.
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(name, sizeof name, "recording%03d.tvkr", i);
    std::ofstream{name};
  }
  ASSERT_EQ(TVKsetintparam(h, "Record", 1), 0);
  EXPECT_EQ(TVKstartenv(h), TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(env->state, ENV_CREATED);
  // The host's request survives the failure, so another start would try to record again.
  EXPECT_EQ(env->Record, 1);
  EXPECT_EQ(env->recording, nullptr);
  // TearDown removes only torvek.env and run.log, so files left here would keep rmdir from
  // removing the directory.
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(name, sizeof name, "recording%03d.tvkr", i);
    std::remove(name);
  }
}

// e2 is a separate environment beside the fixture's own, which stays unstarted. It has to be freed
// before the handle is used for the second load.
TEST_F(Start, LoadEnvStartsAndKeepsTheLogFile) {
  TVKenv *e2 = nullptr;
  ASSERT_EQ(TVKloadenv(&e2, "run.log"), 0);
  Env *env2 = reinterpret_cast<Env *>(e2);
  EXPECT_EQ(env2->state, ENV_STARTED);
  EXPECT_NE(env2->logfile, nullptr);
  TVKfreeenv(e2);
  // A log file that cannot be opened does not stop the start.
  testing::internal::CaptureStdout();
  EXPECT_EQ(TVKloadenv(&e2, "/no/such/dir/x.log"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Failed to open log file '/no/such/dir/x.log'\n");
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(reinterpret_cast<Env *>(e2)->logfile, nullptr);
  TVKfreeenv(e2);
}

// TVKstartenv returns 0 on a started environment, but the internal start treats the same case as
// an error. Its message goes to standard output even though LogToConsole is 0.
TEST_F(Start, SecondInternalStartIsRefused) {
  ASSERT_EQ(TVKstartenv(h), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(startenvinternal(env, nullptr, 1, 0), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Environment already started\n");
}

}  // namespace
