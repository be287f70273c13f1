// Parameter files, multi-set settings files, the JSON tune parameter file
// and the list of non-default parameters.
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/paramfile.h"
#include "env/param.h"
#include "envfixture.h"
#include "model/model.h"
#include "runtime/misc.h"
#include "tune/tune.h"

namespace {

// A started environment with captured log lines and a scratch directory.
// The fixture turns LogToConsole off through its slot, so "LogToConsole  0"
// is a non-default parameter of every environment made here.
class ParamFile : public LoggedEnv {
 protected:
  // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
  // pointer to a literal. If it fails, the assertion ends SetUp before dir is filled.
  void SetUp() override {
    LoggedEnv::SetUp();
    char tmpl[] = "/tmp/tvkprmXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // The registered tune parameters are released through env, so this has to come before the base
  // class takes its turn. The directory goes last.
  void TearDown() override {
    tvk::freeusertuneparams(env);
    LoggedEnv::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  // Writes text byte for byte and returns the full path. Binary mode keeps "\r\n" as the test
  // spelled it. The stream is a temporary, so the file is flushed and closed at the end of that
  // statement, before anyone reads it. A second call with the same name replaces the file.
  std::string put(const std::string &name, const std::string &text) const {
    std::string p = path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Returns the whole file as bytes. A file that can't be opened gives "" as well, so a test that
  // expects an empty file has to check separately that it exists.
  static std::string slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Reads text as a parameter file into the fixture's environment. The captured lines are cleared
  // first, so log() afterwards covers just this read, and file keeps the path that the expected
  // messages contain.
  int read(const std::string &text) {
    lines.clear();
    file = put("in.prm", text);
    return TVKreadparams(h, file.c_str());
  }
  // The check is EXPECT and not ASSERT because gtest's ASSERT macros need a function that returns
  // void. On a failed call the caller gets the -99 start value, unless the call wrote to v.
  int getint(const char *name) {
    int v = -99;
    EXPECT_EQ(TVKgetintparam(h, name, &v), 0);
    return v;
  }
  double getdbl(const char *name) {
    double v = -99;
    EXPECT_EQ(TVKgetdblparam(h, name, &v), 0);
    return v;
  }
  std::string dir, file;
};

// ---- Writing ----

TEST_F(ParamFile, WritesOnlyNonDefaultIntAndDoubleParametersInTableOrder) {
  env->state = tvk::ENV_CREATED;  // start parameters are set before the start
  // This and LogFile below are string parameters. They are set, yet the expected text has no line
  // for either.
  ASSERT_EQ(TVKsetstrparam(h, "ServerPassword", "pw"), 0);
  ASSERT_EQ(TVKsetintparam(h, "ServerTimeout", 30), 0);
  env->state = tvk::ENV_STARTED;
  ASSERT_EQ(TVKsetintparam(h, "Threads", 2), 0);
  ASSERT_EQ(TVKsetstrparam(h, "LogFile", path("run.log").c_str()), 0);
  ASSERT_EQ(TVKsetdblparam(h, "MIPGap", 0.05), 0);
  ASSERT_EQ(TVKsetdblparam(h, "FeasibilityTol", 1e-7), 0);
  ASSERT_EQ(TVKsetdblparam(h, "TimeLimit", 100.5), 0);
  ASSERT_EQ(TVKsetintparam(h, "SolutionNumber", 3), 0);  // not echoed: not written
  ASSERT_EQ(TVKsetintparam(h, "Presolve", 2), 0);
  ASSERT_EQ(TVKsetintparam(h, "Presolve", -1), 0);  // back at its default
  // A value of 1e100 is expected to leave no line, like Presolve after its return to -1.
  ASSERT_EQ(TVKsetdblparam(h, "Cutoff", 1e100), 0);
  std::string out = path("out.prm");
  ASSERT_EQ(TVKwriteparams(h, out.c_str()), 0);
  // The lines follow the table and not the order of the calls: ServerTimeout was set first and
  // comes fourth. LogToConsole was not set by this test; it is there because the fixture turned it
  // off. The doubles are written in short form, 1e-7 as "1e-07".
  EXPECT_EQ(slurp(out),
            "TimeLimit  100.5\n"
            "FeasibilityTol  1e-07\n"
            "MIPGap  0.05\n"
            "ServerTimeout  30\n"
            "LogToConsole  0\n"
            "Threads  2\n");
}

TEST_F(ParamFile, FreshEnvironmentWritesAnEmptyFile) {
  // The fixture's 0 would be the one line in the file, so the slot goes to its default of 1 for
  // the write and back to 0 at the end.
  env->LogToConsole = 1;
  std::string out = path("empty.prm");
  ASSERT_EQ(TVKwriteparams(h, out.c_str()), 0);
  // slurp also returns "" for a missing file, so this line is what shows that a file was created.
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(slurp(out), "");
  env->LogToConsole = 0;
}

TEST_F(ParamFile, LogToConsoleOffIsNotWrittenForHostsThatSetItThemselves) {
  std::string out = path("out.prm");
  // The line is dropped for kinds 4 and 5; their neighbours 1 and 6, and the fixture's -1, keep
  // it. Each round writes to the same path, so the exact comparison also shows that a write
  // replaces the old contents.
  for (int kind : {-1, 1, 4, 5, 6}) {
    env->ClientKind = kind;
    ASSERT_EQ(TVKwriteparams(h, out.c_str()), 0);
    EXPECT_EQ(slurp(out), (kind == 4 || kind == 5) ? "" : "LogToConsole  0\n") << kind;
  }
  env->ClientKind = -1;
}

TEST_F(ParamFile, WriteFailures) {
  EXPECT_EQ(TVKwriteparams(h, nullptr), TVK_ERROR_NULL_ARGUMENT);
  // The parent directories don't exist, so the file can't be opened for writing. That gives
  // another code than the refused rar name below, which must not leave a file behind.
  std::string bad = path("no/such/dir.prm");
  EXPECT_EQ(TVKwriteparams(h, bad.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Unable to write to parameter file " + bad);
  std::string rar = path("out.prm.rar");
  EXPECT_EQ(TVKwriteparams(h, rar.c_str()), TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(msg(), "Compression to rar files is not supported");
  EXPECT_FALSE(std::filesystem::exists(rar));
  EXPECT_EQ(TVKwriteparams(nullptr, "x.prm"), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(env->busy, 0);  // the locale mark is taken back on every path
}

// Writes from one environment and reads into a second one, so the values can have come only
// through the file.
TEST_F(ParamFile, WrittenFileReadsBackIntoAnotherEnvironment) {
  ASSERT_EQ(TVKsetintparam(h, "Threads", 3), 0);
  // One third has no short decimal form. Six digits would read back as 0.333333 and fail the exact
  // comparison below.
  ASSERT_EQ(TVKsetdblparam(h, "MIPGap", 1.0 / 3), 0);
  ASSERT_EQ(TVKsetdblparam(h, "BestObjStop", -2.5e-12), 0);
  ASSERT_EQ(TVKsetintparam(h, "Cuts", 2), 0);
  std::string out = path("out.prm");
  ASSERT_EQ(TVKwriteparams(h, out.c_str()), 0);
  TVKenv *other;
  ASSERT_EQ(TVKemptyenv(&other), 0);
  ASSERT_EQ(TVKreadparams(other, out.c_str()), 0);
  int threads, cuts, console;
  double gap, stop;
  TVKgetintparam(other, "Threads", &threads);
  TVKgetintparam(other, "Cuts", &cuts);
  TVKgetintparam(other, "LogToConsole", &console);
  TVKgetdblparam(other, "MIPGap", &gap);
  TVKgetdblparam(other, "BestObjStop", &stop);
  EXPECT_EQ(threads, 3);
  EXPECT_EQ(cuts, 2);
  // This test never sets LogToConsole. The fixture's own 0 travels in the file like any other
  // non-default value.
  EXPECT_EQ(console, 0);
  EXPECT_EQ(gap, 1.0 / 3);  // written with enough digits to read back exactly
  EXPECT_EQ(stop, -2.5e-12);
  TVKfreeenv(other);
}

// ---- Reading ----

TEST_F(ParamFile, NameAndValueSpellings) {
  // Each text must set TimeLimit to 100. Between them they cover a name in other case or with an
  // underscore, blanks, tabs or "=" as separator, a comment after the value, "\r\n", a missing
  // last line end, and a second word after the value, which is ignored.
  const char *texts[] = {
      "TimeLimit 100\n",
      "TimeLimit=100\n",
      "TimeLimit = 100\n",
      "  timelimit\t100 # a comment\n",
      "TimeLimit\t=\t100\r\n",
      "Time_Limit 100",  // no line end at the end of the file
      "TIMELIMIT    100    200\n",
  };
  for (const char *text : texts) {
    // Without the reset, the 100 left by the previous spelling would hide one that sets nothing.
    ASSERT_EQ(TVKresetparams(h), 0);
    ASSERT_EQ(read(text), 0) << text;
    EXPECT_EQ(getdbl("TimeLimit"), 100) << text;
  }
  // Infinity is stored as the finite bound 1e100 with its sign, so the getters return 1e100 and
  // -1e100.
  ASSERT_EQ(read("TimeLimit inf\nCutoff -inf\n"), 0);
  EXPECT_EQ(getdbl("TimeLimit"), 1e100);
  EXPECT_EQ(getdbl("Cutoff"), -1e100);
}

TEST_F(ParamFile, CommentsAndBlankLinesAreSkipped) {
  // The line "Threads 3 and more words" takes 3 and ignores the rest without a warning. The log
  // below has one line for each parameter set and none for the comments and blank lines.
  ASSERT_EQ(read("# header\n\n   \n\t# indented comment\r\n\r\nThreads 3 and more words\nMIPGap 0.5\n"), 0);
  EXPECT_EQ(getint("Threads"), 3);
  EXPECT_EQ(getdbl("MIPGap"), 0.5);
  EXPECT_EQ(log(),
            "Set parameter Threads to value 3\n"
            "Set parameter MIPGap to value 0.5\n"
            "Read parameters from file " + file + "\n");
  EXPECT_EQ(msg(), "");
}

TEST_F(ParamFile, UnknownNamesAreWarnedAndSkipped) {
  // The table's marker row is a name of the index that no value belongs
  // to: it is known, and setting it fails.
  ASSERT_EQ(read("Foo 1\nThreads 2\nEndPublic 1\nend_public\n"), 0);
  EXPECT_EQ(getint("Threads"), 2);
  // Only Foo counts for the "1 warnings" line; the two failures on the marker row are logged as
  // errors and left out of the count. Both name it EndPublic, although the second line of the file
  // spells it end_public. That line has no value, hence the two blanks before "(ignored)".
  EXPECT_EQ(log(),
            "Warning: unknown parameter Foo in " + file + "\n"
            "Set parameter Threads to value 2\n"
            "Error 10007: Failed to set parameter EndPublic to value 1 (ignored)\n"
            "Error 10007: Failed to set parameter EndPublic to value  (ignored)\n"
            "1 warnings while reading parameter file " + file + "\n"
            "Read parameters from file " + file + "\n");
  // A name with no value after it is looked up all the same, so it ends as an unknown name and not
  // as a bad value.
  ASSERT_EQ(read("Nope\n"), 0);
  EXPECT_EQ(log(),
            "Warning: unknown parameter Nope in " + file + "\n"
            "1 warnings while reading parameter file " + file + "\n"
            "Read parameters from file " + file + "\n");
}

TEST_F(ParamFile, RefusedValuesAreLoggedAndSkipped) {
  // The flag word is changed directly at the parameter's table index, so that the line "Seed 5"
  // below meets a fixed parameter.
  int seed = tvk::findparam(env, "Seed");
  env->flagwords[seed] |= tvk::PF_FIXED;
  // Each line but the last is refused for another reason: out of range, not a number, a fraction
  // for an integer, no value, too late after the start, fixed. The last shows that reading goes
  // on. The result is 0 because a started environment reports such problems in its log.
  ASSERT_EQ(read("Threads -5\n"
                 "MIPGap abc\n"
                 "Threads 2.5\n"
                 "Threads\n"
                 "ServerTimeout 30\n"
                 "Seed 5\n"
                 "Cuts 2\n"),
            0);
  // Value problems carry 10008; parameters that may not be set now carry 10003. Unlike unknown
  // names, none of them adds a "warnings while reading" line.
  EXPECT_EQ(log(),
            "Error 10008: Failed to set parameter Threads to value -5 (ignored)\n"
            "Error 10008: Failed to set parameter MIPGap to value abc (ignored)\n"
            "Error 10008: Failed to set parameter Threads to value 2.5 (ignored)\n"
            "Error 10008: Failed to set parameter Threads to value  (ignored)\n"
            "Error 10003: Parameter ServerTimeout should be set before start (ignored)\n"
            "Error 10003: Parameter Seed is fixed, cannot be set to 5 (ignored)\n"
            "Set parameter Cuts to value 2\n"
            "Read parameters from file " + file + "\n");
  // Refused lines leave the parameters at their defaults, and the good one after them still
  // counts.
  EXPECT_EQ(getint("Threads"), 0);
  EXPECT_EQ(getint("ServerTimeout"), 60);
  EXPECT_EQ(getint("Seed"), 0);
  EXPECT_EQ(getint("Cuts"), 2);
}

TEST_F(ParamFile, BeforeTheStartTheFirstProblemIsTheResult) {
  // In this state no line reaches the log, so the return code and the message are the two places
  // where a problem shows.
  env->state = tvk::ENV_CREATED;
  ASSERT_EQ(TVKresetparams(h), 0);
  // Two lines are bad. Foo comes first and decides the code and the message, and the later -5
  // changes neither. The next read has the two problems in the other order and gets the other
  // code.
  EXPECT_EQ(read("Threads 2\nFoo 1\nThreads -5\nMIPGap 0.5\n"), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(msg(), "Warning: unknown parameter Foo in " + file);
  EXPECT_EQ(getint("Threads"), 2);  // the good lines still count
  EXPECT_EQ(getdbl("MIPGap"), 0.5);

  EXPECT_EQ(read("Threads -5\nFoo 1\n"), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Error 10008: Failed to set parameter Threads to value -5 (ignored)");

  // A read without problems also clears the message that the failed one left behind.
  EXPECT_EQ(read("Threads 4\n"), 0);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(getint("Threads"), 4);
  EXPECT_TRUE(lines.empty());  // nothing is logged before the start

  // While the environment starts (reading its settings file) the log works:
  // problems are logged and skipped as in a started environment.
  env->state = tvk::ENV_STARTING;
  EXPECT_EQ(read("Foo 1\nThreads 3\n"), 0);
  EXPECT_EQ(getint("Threads"), 3);
  EXPECT_FALSE(lines.empty());
  env->state = tvk::ENV_STARTED;
}

TEST_F(ParamFile, ReadingStopsAtTheFirstParameterSetLine) {
  // MIPGap stands behind the set line, so it has to keep its default of 1e-4. The set line is
  // recognised in lower case, and in the next read with leading blanks.
  ASSERT_EQ(read("Threads 2\nparameterset 1\nMIPGap 0.5\n"), 0);
  EXPECT_EQ(getint("Threads"), 2);
  EXPECT_EQ(getdbl("MIPGap"), 1e-4);
  // "PARAMETERSETS" is one letter longer than the 12 of "PARAMETERSET" and still ends the reading.
  ASSERT_EQ(read("  PARAMETERSETS\nMIPGap 0.5\n"), 0);  // the first 12 characters decide
  EXPECT_EQ(getdbl("MIPGap"), 1e-4);
}

TEST_F(ParamFile, OverlongLinesAreCutNotSplit) {
  // Beyond 10240 bytes the rest of a line is dropped, not read as a line.
  std::string text = "Threads 2" + std::string(10300, ' ') + "MIPGap 0.5\nCuts 1\n";
  ASSERT_EQ(read(text), 0);
  EXPECT_EQ(getint("Threads"), 2);
  EXPECT_EQ(getdbl("MIPGap"), 1e-4);
  EXPECT_EQ(getint("Cuts"), 1);
}

TEST_F(ParamFile, ReadFailures) {
  // Three ways to fail have three codes: no name given, a file that can't be opened, and a file
  // that opens but can't be read to its end.
  EXPECT_EQ(TVKreadparams(h, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "No 'filename' argument supplied");
  std::string missing = path("missing.prm");
  EXPECT_EQ(TVKreadparams(h, missing.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Unable to read parameter file " + missing);
  // Not gzip data: the tool fails, and with it the read, which set nothing.
  std::string gz = put("in.prm.gz", "Threads 2\n");
  EXPECT_EQ(TVKreadparams(h, gz.c_str()), TVK_ERROR_FILE_READ);
  EXPECT_EQ(msg(), "Unable to read parameter file " + gz + " to its end (no parameter set)");
  EXPECT_EQ(getint("Threads"), 0);
  EXPECT_EQ(TVKreadparams(nullptr, gz.c_str()), TVK_ERROR_NULL_ARGUMENT);
  // A client of a remote server tells the server about the reading; one
  // whose session is gone has no one to tell, and the read goes on.
  env->remoterole = 1;
  EXPECT_EQ(read("# nothing\n"), 0);
  env->remoterole = 0;
}

// A child environment has no log file open of its own. Its messages must still reach the master's
// file, while the parameters it reads stay in the child.
TEST_F(ParamFile, AChildReadsIntoTheMastersLogFile) {
  std::string logpath = path("master.log");
  ASSERT_EQ(TVKsetstrparam(h, "LogFile", logpath.c_str()), 0);
  TVKenv *child = TVKgettuneenv(h, 0);
  ASSERT_NE(child, nullptr);
  // The public handle is seen as the internal type because logfile has to be inspected before and
  // after the read.
  auto *c = reinterpret_cast<tvk::Env *>(child);
  ASSERT_EQ(c->logfile, nullptr);
  std::string p = put("child.prm", "Threads 3\n");
  ASSERT_EQ(TVKreadparams(child, p.c_str()), 0);
  EXPECT_EQ(c->logfile, nullptr);  // closed again
  int threads;
  TVKgetintparam(child, "Threads", &threads);
  EXPECT_EQ(threads, 3);
  // The master keeps its default, so the child's 3 did not spread.
  EXPECT_EQ(getint("Threads"), 0);
  std::string text = slurp(logpath);
  // The file may hold other lines too, so this searches for the two lines, which must stand
  // directly one after the other.
  EXPECT_NE(text.find("Set parameter Threads to value 3\nRead parameters from file " + p + "\n"), std::string::npos)
      << text;
}

// ---- The decimal comma of a host locale ----

bool hascomma(locale_t loc) { return std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0; }

// Looks for a locale that writes 1.5 as "1,5": first among the installed ones, then by compiling
// one into the scratch directory. If neither works, comma stays null and the test skips itself.
// SetUp doesn't switch to the locale; the test does that.
class CommaHost : public ParamFile {
 protected:
  void SetUp() override {
    ParamFile::SetUp();
    // newlocale returns null for a name that isn't installed. The first candidate that really has
    // a comma is kept for TearDown to free; any other is freed at once.
    for (const char *n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
      comma = newlocale(LC_ALL_MASK, n, static_cast<locale_t>(0));
      if (comma && hascomma(comma)) return;
      if (comma) freelocale(comma);
      comma = static_cast<locale_t>(0);
    }
    // Compiled from the local locale sources; no network.
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    // localedef exits with 1 when it gave warnings but still wrote its output, so just higher
    // codes, or a shell that didn't exit normally, count as failure.
    int st = std::system(cmd.c_str());
    if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) > 1) return;
    // glibc searches the directory in LOCPATH for locales, so it must be set before newlocale is
    // called. The flag makes TearDown take it out of the environment again.
    setenv("LOCPATH", dir.c_str(), 1);
    usedlocpath = true;
    comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (comma && !hascomma(comma)) {
      freelocale(comma);
      comma = static_cast<locale_t>(0);
    }
  }
  void TearDown() override {
    // The thread must leave the locale before it is freed, because freeing the one in use is
    // undefined behaviour.
    uselocale(LC_GLOBAL_LOCALE);
    if (comma) freelocale(comma);
    if (usedlocpath) unsetenv("LOCPATH");
    ParamFile::TearDown();
  }
  // snprintf follows the thread's current locale, so fmt(1.5) shows which one is in force: "1,5"
  // under the comma locale.
  static std::string fmt(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
  }
  locale_t comma = static_cast<locale_t>(0);
  bool usedlocpath = false;
};

TEST_F(CommaHost, NumbersAreWrittenAndReadWithADecimalPoint) {
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed or can be compiled locally";
  // uselocale changes the locale of the calling thread only.
  uselocale(comma);
  // Makes sure the comma is really in force. Without it the rest could pass under a locale with a
  // decimal point and show nothing.
  ASSERT_EQ(fmt(1.5), "1,5");
  ASSERT_EQ(TVKsetdblparam(h, "MIPGap", 0.05), 0);
  ASSERT_EQ(TVKsetdblparam(h, "TimeLimit", 2.75), 0);
  std::string out = path("out.prm");
  ASSERT_EQ(TVKwriteparams(h, out.c_str()), 0);
  EXPECT_EQ(slurp(out), "TimeLimit  2.75\nMIPGap  0.05\nLogToConsole  0\n");
  EXPECT_EQ(fmt(1.5), "1,5");  // the host's locale is back

  // Under the comma locale a plain strtod would stop at the point and read 0.25 as 0 and 1.5e2 as
  // 1. The log lines below must show the point as well.
  ASSERT_EQ(read("MIPGap 0.25\nTimeLimit 1.5e2\nHeuristics 0.125\n"), 0);
  EXPECT_EQ(getdbl("MIPGap"), 0.25);
  EXPECT_EQ(getdbl("TimeLimit"), 150);
  EXPECT_EQ(getdbl("Heuristics"), 0.125);
  EXPECT_EQ(log(),
            "Set parameter MIPGap to value 0.25\n"
            "Set parameter TimeLimit to value 150\n"
            "Set parameter Heuristics to value 0.125\n"
            "Read parameters from file " + file + "\n");

  // The JSON reader parses its numbers on its own path, so it gets its own check. The values are
  // sums of powers of two, so they compare exactly.
  std::string json = put("tune.json", R"({"MIPGap": {"values": [0.5, 0.25], "min": 0.125, "weight": 1.5}})");
  ASSERT_EQ(TVKreadtuneparams(h, json.c_str()), 0);
  const tvk::UserTuneParam *s = tvk::getusertuneparam(env, tvk::findparam(env, "MIPGap"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 2);
  EXPECT_EQ(s->values[0], 0.5);
  EXPECT_EQ(s->values[1], 0.25);
  EXPECT_EQ(s->min, 0.125);
  EXPECT_EQ(s->weight, 1.5);
  // Both kinds of reading must leave the host's locale as they found it.
  EXPECT_EQ(fmt(1.5), "1,5");
}

// ---- Multi-set settings files ----

class SettingsFile : public ParamFile {
 protected:
  // The model is a plain member of the fixture and isn't made through the API. It gets its tag,
  // its pointer to itself and the started environment, so that it can be passed as a handle
  // through mh().
  void SetUp() override {
    ParamFile::SetUp();
    model.tag = tvk::MODEL_TAG;
    model.self = &model;
    model.env = env;
  }
  // The children hang on the model, which as a plain member doesn't release them by itself. They
  // go before the base class tears down the environment.
  void TearDown() override {
    tvk::freeconcurrentenvs(&model);
    tvk::freemultiobjenvs(&model);
    ParamFile::TearDown();
  }
  TVKmodel *mh() { return reinterpret_cast<TVKmodel *>(&model); }
  // Like getint, but for a child given by its internal type; -99 again marks a value that was
  // never delivered.
  static int childint(tvk::Env *child, const char *name) {
    int v = -99;
    EXPECT_EQ(TVKgetintparam(reinterpret_cast<TVKenv *>(child), name, &v), 0);
    return v;
  }
  static double childdbl(tvk::Env *child, const char *name) {
    double v = -99;
    EXPECT_EQ(TVKgetdblparam(reinterpret_cast<TVKenv *>(child), name, &v), 0);
    return v;
  }
  tvk::Model model{};
};

TEST_F(SettingsFile, ThreeSetsFillThreeConcurrentChildren) {
  // The model's environment gets a value of its own, so a child that inherited it would show 0.5
  // where 1e-4 is expected.
  ASSERT_EQ(TVKsetdblparam(h, "MIPGap", 0.5), 0);
  std::string p = put("conc.env",
                      "PARAMETERSET 1\nMethod 1\n"
                      "PARAMETERSET 2\nMethod 2\nMIPGap 0.25\n# comment\n"
                      "parameterset 3\nPresolve 0\n");
  lines.clear();
  ASSERT_EQ(TVKreadconcurrentsettings(mh(), p.c_str()), 0);
  ASSERT_EQ(model.numconcurrentenvs, 3);
  tvk::Env **c = model.concurrentenvs;
  EXPECT_EQ(childint(c[0], "Method"), 1);
  EXPECT_EQ(childdbl(c[0], "MIPGap"), 1e-4);  // reset to defaults first
  EXPECT_EQ(childint(c[0], "Threads"), 0);
  EXPECT_EQ(childint(c[1], "Method"), 2);
  EXPECT_EQ(childdbl(c[1], "MIPGap"), 0.25);
  EXPECT_EQ(childint(c[2], "Method"), -1);
  EXPECT_EQ(childint(c[2], "Presolve"), 0);
  EXPECT_EQ(childdbl(c[2], "MIPGap"), 1e-4);
  EXPECT_EQ(getdbl("MIPGap"), 0.5);  // the model's own environment is untouched
  // Children are counted from 0, so the set under "PARAMETERSET 1" is logged as setting 0. The
  // closing line differs from that of a plain read and comes once for each set.
  EXPECT_EQ(log(),
            "Set parameter Method to value 1\n"
            "Read concurrent setting 0: " + p + "\n"
            "Set parameter Method to value 2\n"
            "Set parameter MIPGap to value 0.25\n"
            "Read concurrent setting 1: " + p + "\n"
            "Set parameter Presolve to value 0\n"
            "Read concurrent setting 2: " + p + "\n");
}

TEST_F(SettingsFile, HowTheSetLinesDivideAFile) {
  // Each case gives the number of children and the Method of each, with -1 for a child left at the
  // default. Blank lines before the first set line don't form a set, so the third case has two
  // children and not three. A file of comments still makes one child, and so does a set line with
  // nothing behind it.
  struct Case {
    const char *text;
    int children;
    int methods[3];
  } cases[] = {
      {"Method 1\n", 1, {1}},
      {"# only comments\n", 1, {-1}},
      {"\n\nPARAMETERSET\nMethod 1\nPARAMETERSET\nMethod 2\n", 2, {1, 2}},
      // Lines before the first set line form the first set; the sets after
      // it are read too.
      {"Method 1\nPARAMETERSET\nMethod 2\nPARAMETERSET\nMethod 3\n", 3, {1, 2, 3}},
      {"PARAMETERSET\nMethod 1\nPARAMETERSET\n", 2, {1, -1}},
  };
  for (const Case &c : cases) {
    // New sets are added behind existing children, so without this the counts would grow from case
    // to case.
    tvk::freeconcurrentenvs(&model);
    std::string p = put("sets.env", c.text);
    ASSERT_EQ(TVKreadconcurrentsettings(mh(), p.c_str()), 0) << c.text;
    ASSERT_EQ(model.numconcurrentenvs, c.children) << c.text;
    for (int i = 0; i < c.children; i++) EXPECT_EQ(childint(model.concurrentenvs[i], "Method"), c.methods[i]) << c.text;
  }
}

TEST_F(SettingsFile, NewSetsGoBehindTheExistingChildren) {
  std::string p = put("mo.env", "Method 2\n");
  ASSERT_EQ(TVKreadmultiobjsettings(mh(), p.c_str()), 0);
  lines.clear();
  // The same file is read twice. Its one set becomes child 1 this time, and the log gives that
  // position in the list, not the number of the set within the file.
  ASSERT_EQ(TVKreadmultiobjsettings(mh(), p.c_str()), 0);
  ASSERT_EQ(model.nummultiobjenvs, 2);
  EXPECT_EQ(childint(model.multiobjenvs[1], "Method"), 2);
  EXPECT_EQ(log(), "Set parameter Method to value 2\nRead multi-objective setting 1: " + p + "\n");
}

TEST_F(SettingsFile, TuneBaseAndIgnoreFamilies) {
  std::string p = put("tune.env", "PARAMETERSET\nCuts 1\nPARAMETERSET\nCuts 2\n");
  lines.clear();
  // One file feeds both families. Each keeps its own list and counts from 0, and the environment
  // that owns them keeps its own Cuts at -1.
  ASSERT_EQ(TVKreadtunebasesettings(h, p.c_str()), 0);
  ASSERT_EQ(TVKreadtuneignoresettings(h, p.c_str()), 0);
  ASSERT_EQ(env->numtuneenvs, 2);
  ASSERT_EQ(env->numtuneignoreenvs, 2);
  EXPECT_EQ(childint(env->tuneenvs[0], "Cuts"), 1);
  EXPECT_EQ(childint(env->tuneenvs[1], "Cuts"), 2);
  EXPECT_EQ(childint(env->tuneignoreenvs[0], "Cuts"), 1);
  EXPECT_EQ(childint(env->tuneignoreenvs[1], "Cuts"), 2);
  EXPECT_EQ(getint("Cuts"), -1);
  std::string all = log();
  EXPECT_NE(all.find("Read tune base setting 1: " + p + "\n"), std::string::npos);
  EXPECT_NE(all.find("Read tune ignore setting 0: " + p + "\n"), std::string::npos);
}

TEST_F(SettingsFile, ProblemsInChildrenOfAnUnstartedEnvironmentComeBack) {
  env->state = tvk::ENV_CREATED;
  std::string p = put("tune.env", "PARAMETERSET\nCuts 1\nPARAMETERSET\nFoo 2\nCuts 2\n");
  // The bad name stands in the second set. Its code is returned, and the line after it still
  // reaches that child.
  EXPECT_EQ(TVKreadtunebasesettings(h, p.c_str()), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(msg(), "Warning: unknown parameter Foo in " + p);
  ASSERT_EQ(env->numtuneenvs, 2);  // every set was read all the same
  EXPECT_EQ(childint(env->tuneenvs[1], "Cuts"), 2);
  env->state = tvk::ENV_STARTED;
}

TEST_F(SettingsFile, Failures) {
  EXPECT_EQ(TVKreadconcurrentsettings(mh(), nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "No 'filename' argument supplied");
  EXPECT_EQ(TVKreadtuneignoresettings(h, nullptr), TVK_ERROR_NULL_ARGUMENT);
  std::string missing = path("missing.env");
  // A file that can't be opened is noticed before any child is made, so the list stays empty.
  EXPECT_EQ(TVKreadtunebasesettings(h, missing.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Unable to read parameter file " + missing);
  EXPECT_EQ(env->numtuneenvs, 0);

  std::string p = put("one.env", "Method 1\n");
  env->state = tvk::ENV_CREATED;
  // Concurrent settings need a started environment, whereas the tune base settings above were read
  // in this same state.
  EXPECT_EQ(TVKreadconcurrentsettings(mh(), p.c_str()), TVK_ERROR_ENV_NOT_STARTED);
  env->state = tvk::ENV_STARTED;
  EXPECT_EQ(TVKreadconcurrentsettings(nullptr, p.c_str()), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(model.numconcurrentenvs, 0);

  // Concurrent children exist for indices 0 to 63 only.
  std::string many;
  // With 65 sets the last one would need index 64, so the read fails there. The 64 children made
  // before it stay.
  for (int i = 0; i < 65; i++) many += "PARAMETERSET\nMethod 1\n";
  std::string mp = put("many.env", many);
  EXPECT_EQ(TVKreadconcurrentsettings(mh(), mp.c_str()), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(model.numconcurrentenvs, 64);
}

// ---- The JSON tune parameter file ----

TEST_F(ParamFile, TuneFileRegistersValuesWeightsAndBounds) {
  std::string p = put("tune.json", R"({
    "MIPGap": {"values": [0.1, 0.2, 0.3], "valueweights": [1, 2, 3], "min": 0, "max": 1, "weight": 2},
    "Threads": {"values": [1, 2]},
    "Presolve": {}
  })");
  lines.clear();
  ASSERT_EQ(TVKreadtuneparams(h, p.c_str()), 0);
  EXPECT_EQ(log(), "Read tune parameters from file " + p + "\n");
  // The empty object for Presolve counts as an entry too.
  EXPECT_EQ(env->numtunespecs, 3);
  const tvk::UserTuneParam *g = tvk::getusertuneparam(env, tvk::findparam(env, "MIPGap"));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->count, 3);
  EXPECT_EQ(g->values[0], 0.1);
  EXPECT_EQ(g->values[2], 0.3);
  ASSERT_NE(g->weights, nullptr);
  EXPECT_EQ(g->weights[1], 2);
  EXPECT_EQ(g->min, 0);
  EXPECT_EQ(g->max, 1);
  EXPECT_EQ(g->weight, 2);
  const tvk::UserTuneParam *t = tvk::getusertuneparam(env, tvk::findparam(env, "Threads"));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, 2);
  EXPECT_EQ(t->values[1], 2);
  // Weights exist only where the file gave "valueweights". Bounds that aren't given are -1e100 and
  // 1e100, and the weight is 0.
  EXPECT_EQ(t->weights, nullptr);
  EXPECT_EQ(t->min, -1e100);
  EXPECT_EQ(t->max, 1e100);
  EXPECT_EQ(t->weight, 0);
  const tvk::UserTuneParam *pr = tvk::getusertuneparam(env, tvk::findparam(env, "Presolve"));
  ASSERT_NE(pr, nullptr);
  // A parameter named with an empty object has an entry with no values; one the file doesn't name,
  // like Cuts, has no entry at all.
  EXPECT_EQ(pr->count, 0);
  EXPECT_EQ(tvk::getusertuneparam(env, tvk::findparam(env, "Cuts")), nullptr);
}

TEST_F(ParamFile, TuneFileArraysGrowPastTheirFirstRoom) {
  std::string vals, wts;
  // Value i has weight 2 * i, so an element lost or moved while an array grows shows up at its
  // index. The short list for Cuts comes first, so the long one follows a parameter that was
  // already read.
  for (int i = 0; i < 25; i++) {
    vals += (i ? ", " : "") + std::to_string(i);
    wts += (i ? ", " : "") + std::to_string(2 * i);
  }
  std::string p = put("tune.json", "{\"Cuts\": {\"values\": [0, 1]}, \"AggFill\": {\"values\": [" + vals +
                                       "], \"valueweights\": [" + wts + "]}}");
  ASSERT_EQ(TVKreadtuneparams(h, p.c_str()), 0);
  const tvk::UserTuneParam *s = tvk::getusertuneparam(env, tvk::findparam(env, "AggFill"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 25);
  for (int i = 0; i < 25; i++) {
    EXPECT_EQ(s->values[i], i);
    EXPECT_EQ(s->weights[i], 2 * i);
  }
}

TEST_F(ParamFile, TuneFileWithoutMembers) {
  // An empty file and one of blanks count as no parameters, just like "{}". Other JSON that isn't
  // an object, such as "[1, 2]", is refused in the next test.
  for (const char *text : {"", "  \n", "{}"}) {
    std::string p = put("tune.json", text);
    EXPECT_EQ(TVKreadtuneparams(h, p.c_str()), 0) << text;
    EXPECT_EQ(env->numtunespecs, 0);
  }
}

TEST_F(ParamFile, TuneFileFailures) {
  // The cases cover weights without matching values, a repeated member, a value of the wrong type,
  // text that breaks off, a stray character, and names that are unknown or can't be tuned. Text
  // that breaks off and a stray character have different messages.
  struct Case {
    const char *text;
    int code;
    const char *message;
  } cases[] = {
      {R"({"MIPGap": {"values": [1, 2, 3], "valueweights": [1, 2]}})", TVK_ERROR_FILE_READ,
       "Mismatch in number of values and value weights"},
      {R"({"MIPGap": {"valueweights": [1, 2]}})", TVK_ERROR_FILE_READ,
       "Mismatch in number of values and value weights"},
      {R"({"MIPGap": {"values": [1], "values": [2]}})", TVK_ERROR_FILE_READ,
       "Error reading JSON format for parameter 'MIPGap'"},
      {R"({"MIPGap": {"values": [1, "x"]}})", TVK_ERROR_FILE_READ, "Error reading JSON format for parameter 'MIPGap'"},
      {R"({"MIPGap": 5})", TVK_ERROR_FILE_READ, "Error reading JSON format for parameter 'MIPGap'"},
      {R"({"MIPGap": {"values": [1)", TVK_ERROR_FILE_READ, "The string is not a full JSON packet, more bytes expected"},
      {R"({"MIPGap": {"values": [1, x]}})", TVK_ERROR_FILE_READ, "Invalid character inside JSON string"},
      {"[1, 2]", TVK_ERROR_FILE_READ, "Unable to read file"},
      {R"({"Foo": {"values": [1]}})", TVK_ERROR_UNKNOWN_PARAMETER, "Unknown parameter: 'Foo'"},
      {R"({"LogFile": {}})", TVK_ERROR_INVALID_ARGUMENT, "Parameter cannot be tuned: 'LogFile'"},
      {R"({"SolutionNumber": {"values": [1]}})", TVK_ERROR_INVALID_ARGUMENT,
       "Parameter cannot be tuned: 'SolutionNumber'"},
      {R"({"ServerTimeout": {"values": [10]}})", TVK_ERROR_INVALID_ARGUMENT,
       "Parameter cannot be tuned: 'ServerTimeout'"},
      // Seeds and limits describe the trial runs, not the solver.
      {R"({"Seed": {"values": [1, 2]}})", TVK_ERROR_INVALID_ARGUMENT, "Parameter cannot be tuned: 'Seed'"},
      {R"({"TimeLimit": {"min": 1, "max": 10}})", TVK_ERROR_INVALID_ARGUMENT,
       "Parameter cannot be tuned: 'TimeLimit'"},
      {R"({"TuneTrials": {}})", TVK_ERROR_INVALID_ARGUMENT, "Parameter cannot be tuned: 'TuneTrials'"},
  };
  for (const Case &c : cases) {
    std::string p = put("tune.json", c.text);
    lines.clear();
    EXPECT_EQ(TVKreadtuneparams(h, p.c_str()), c.code) << c.text;
    EXPECT_EQ(msg(), c.message) << c.text;
    // A failed read reports through its code and message and logs nothing, not even the closing
    // "Read tune parameters" line.
    EXPECT_EQ(log(), "") << c.text;
    // Whatever a case registered before it failed must not reach the next one.
    tvk::freeusertuneparams(env);
  }
  EXPECT_EQ(TVKreadtuneparams(h, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "No 'filename' argument supplied");
  std::string missing = path("missing.json");
  EXPECT_EQ(TVKreadtuneparams(h, missing.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Unable to read tune parameter file " + missing);
  // The contents "{}" would be accepted in a plain file, so the failure comes from the .gz name on
  // data that isn't gzip.
  std::string gz = put("tune.json.gz", "{}");
  EXPECT_EQ(TVKreadtuneparams(h, gz.c_str()), TVK_ERROR_FILE_READ);
  EXPECT_EQ(msg(), "Unable to read file");
}

// ---- The list of non-default parameters ----

TEST_F(ParamFile, ListToTheLog) {
  // ServerTimeout can be set just before the start, so the state is turned back for this one call.
  env->state = tvk::ENV_CREATED;
  ASSERT_EQ(TVKsetintparam(h, "ServerTimeout", 30), 0);
  env->state = tvk::ENV_STARTED;
  ASSERT_EQ(TVKsetintparam(h, "Threads", 2), 0);
  lines.clear();
  // This list leaves ServerTimeout out, although it is not at its default. The direct call below
  // includes it, and with no file given it also writes to the log.
  tvk::lognondefaultparams(env, env);
  EXPECT_EQ(log(), "Non-default parameters:\nLogToConsole  0\nThreads  2\n\n");
  lines.clear();
  tvk::printnondefaultparams(env, nullptr, nullptr, 1, nullptr);
  EXPECT_EQ(log(), "Non-default parameters:\nServerTimeout  30\nLogToConsole  0\nThreads  2\n\n");

  // At the fixture's 0 this parameter would still be listed, and the heading with it.
  env->LogToConsole = 1;
  ASSERT_EQ(TVKresetparams(h), 0);
  lines.clear();
  tvk::lognondefaultparams(env, env);
  EXPECT_EQ(log(), "");  // nothing to list: no heading either
  env->LogToConsole = 0;
}

TEST_F(ParamFile, ListFromAValueArray) {
  int n = env->paramindex->count;
  std::vector<double> vals(static_cast<size_t>(n));
  // The array has one value for each entry of the index, in the same order. Filled with the
  // defaults, it would give an empty list; two entries are then changed.
  for (int e = 0; e < n; e++) vals[static_cast<size_t>(e)] = env->paramindex->entries[e].def;
  vals[static_cast<size_t>(tvk::findparam(env, "Threads"))] = 4;
  vals[static_cast<size_t>(tvk::findparam(env, "MIPGap"))] = 0.5;
  std::string p = path("list.prm");
  FILE *f = std::fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  tvk::printnondefaultparams(env, nullptr, f, 1, vals.data());
  // The file must be closed before slurp opens it, or the text could still be in the stream's
  // buffer.
  std::fclose(f);
  // The order is again that of the table and not of the assignments, and a list written to a file
  // has no heading.
  EXPECT_EQ(slurp(p), "MIPGap  0.5\nThreads  4\n");  // the slots' own LogToConsole 0 is not used
}

TEST_F(ParamFile, NothingIsSentWithoutARemoteSession) {
  // Method leaves its default so that there is a parameter that could be sent. Both calls return 0
  // all the same, and the slots are put back afterwards.
  env->Method = 2;
  EXPECT_EQ(tvk::sendparamstoserver(env, 0), 0);  // not remote
  env->remoterole = 1;
  EXPECT_EQ(tvk::sendparamstoserver(env, 0), 0);  // remote id but no session to send through
  env->remoterole = 0;
  env->Method = -1;
}

}  // namespace
