// Reading and setting parameters by name: lookups, rule order, echo lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "env/env.h"
#include "env/param.h"
#include "envfixture.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

using Params = LoggedEnv;

// The count covers the public entries only: valid indices are 0 to 197, and entry 198, EndPublic,
// ends them. That entry has a place in the table but no type, and looking it up is an error. Types
// are 1 for integer, 2 for double and 3 for string, with -1 for a name that is no parameter.
TEST_F(Params, CountsNamesAndTypes) {
  EXPECT_EQ(TVKgetnumparams(h), 198);
  EXPECT_EQ(TVKgetnumparams(nullptr), 0);
  char *name = reinterpret_cast<char *>(1);
  EXPECT_EQ(TVKgetparamname(h, 0, &name), 0);
  EXPECT_STREQ(name, "Cutoff");
  EXPECT_EQ(TVKgetparamname(h, 197, &name), 0);
  EXPECT_STREQ(name, "OutputFlag");
  EXPECT_EQ(TVKgetparamname(h, 198, &name), TVK_ERROR_INVALID_ARGUMENT);
  // A failed call also clears the pointer, which still held the last name found.
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(TVKgetparamname(h, -1, &name), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKgetparamname(h, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetparamtype(h, "Threads"), 1);
  EXPECT_EQ(TVKgetparamtype(h, "TimeLimit"), 2);
  EXPECT_EQ(TVKgetparamtype(h, "LogFile"), 3);
  EXPECT_EQ(TVKgetparamtype(h, "EndPublic"), -1);
  EXPECT_EQ(TVKgetparamtype(h, "NoSuchThing"), -1);
  EXPECT_EQ(TVKgetparamtype(nullptr, "Threads"), -1);
}

// Case and underscores are ignored, except that a leading underscore is refused. TORVPARDUMP is
// known only under its full name, not as Dump.
TEST_F(Params, NameNormalisation) {
  const struct {
    const char *name;
    bool known;
  } cases[] = {{"time_limit", true},      {"TIMELIMIT", true},       {"TimeLimit", true},  {"_TimeLimit", false},
               {"_Seed", false},          {"torv_par_dump", true},   {"Dump", false},      {"d_u_m_p", false},
               {"DUMP", false},           {"TORVPARDUMP", true},     {"mip_gap", true}};
  for (const auto &c : cases) EXPECT_EQ(findparam(env, c.name) >= 0, c.known) << c.name;
  std::string longname = "TimeLimit" + std::string(600, 'x');
  EXPECT_LT(findparam(env, longname.c_str()), 0);
  // 7 + 505 characters fill the 512 that are looked at, so the trailing zzz is not compared and
  // the rest reduces to Threads. The name before stays unknown because some of its x characters
  // lie within the first 512.
  std::string cut = std::string("Threads") + std::string(505, '_') + "zzz";  // 512 characters decide
  EXPECT_GE(findparam(env, cut.c_str()), 0);
}

TEST_F(Params, GetterErrors) {
  int iv;
  double dv;
  EXPECT_EQ(TVKgetintparam(h, "Nope", &iv), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(msg(), "Unknown parameter: Nope");
  // A wrong type shares its code with an unknown name; only the message tells them apart.
  EXPECT_EQ(TVKgetintparam(h, "TimeLimit", &iv), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(msg(), "Wrong type for parameter: TimeLimit");
  EXPECT_EQ(TVKgetdblparam(h, "TimeLimit", &dv), 0);
  EXPECT_EQ(dv, 1e100);
  EXPECT_EQ(msg(), "");
  int entry = -1;
  EXPECT_EQ(lookupparam(env, "EndPublic", -1, &entry), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(entry, 198);
  EXPECT_EQ(msg(), "Unknown parameter: EndPublic");
  EXPECT_EQ(TVKgetdblparam(nullptr, "TimeLimit", &dv), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetparamflags(h, "Threads", nullptr), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(Params, DefaultsAfterBinding) {
  char buf[600];
  EXPECT_EQ(TVKgetstrparam(h, "NodefileDir", buf), 0);
  EXPECT_STREQ(buf, ".");
  EXPECT_EQ(TVKgetstrparam(h, "LogFile", buf), 0);
  EXPECT_STREQ(buf, "");
  int v, mn, mx, df;
  EXPECT_EQ(TVKgetintparaminfo(h, "Threads", &v, &mn, &mx, &df), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(mn, -1);
  EXPECT_EQ(mx, 1024);
  EXPECT_EQ(df, 0);
  // Outputs passed as null are skipped, so a caller can ask for one value.
  EXPECT_EQ(TVKgetintparaminfo(h, "Threads", nullptr, nullptr, &mx, nullptr), 0);
  double dmin, dmax, ddef;
  EXPECT_EQ(TVKgetdblparaminfo(h, "MIPGap", nullptr, &dmin, &dmax, &ddef), 0);
  EXPECT_EQ(dmin, 0);
  EXPECT_EQ(dmax, 1e100);
  EXPECT_EQ(ddef, 1e-4);
  char val[512], def[512];
  EXPECT_EQ(TVKgetstrparaminfo(h, "NodefileDir", val, def), 0);
  EXPECT_STREQ(def, ".");
  int flags = -1;
  EXPECT_EQ(TVKgetparamflags(h, "ComputeServer", &flags), 0);
  EXPECT_EQ(flags, 0x43);
}

TEST_F(Params, IntegerRangeClampAndEcho) {
  EXPECT_EQ(TVKsetintparam(h, "Threads", 2000), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Unable to set parameter Threads to value 2000 (maximum is 1024)");
  EXPECT_EQ(TVKsetintparam(h, "Threads", -5), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Unable to set parameter Threads to value -5 (minimum is -1)");
  // This value is stored as the maximum 2000000000 instead of being refused, unlike 2000 for
  // Threads above.
  EXPECT_EQ(TVKsetintparam(h, "SolutionLimit", 2100000000), 0);
  EXPECT_EQ(env->SolutionLimit, 2000000000);
  EXPECT_EQ(TVKsetintparam(h, "threads", 4), 0);
  EXPECT_EQ(env->Threads, 4);
  // The echo shows the stored value and the table's spelling of the name, even for threads in
  // lower case. Refused calls leave no line.
  EXPECT_EQ(log(), "Set parameter SolutionLimit to value 2000000000\nSet parameter Threads to value 4\n");
  EXPECT_EQ(msg(), "");
}

TEST_F(Params, SameValueEchoesForTheHostOnly) {
  int e = findparam(env, "Threads");
  // 0 is already the value. The public call still echoes it and marks the parameter as set by the
  // user; the quiet internal call below sets another flag and logs nothing.
  EXPECT_EQ(TVKsetintparam(h, "Threads", 0), 0);
  EXPECT_EQ(log(), "Set parameter Threads to value 0\n");
  EXPECT_TRUE(env->flagwords[e] & PF_USERSET);
  lines.clear();
  EXPECT_EQ(setintparamenv(env, "Threads", 0, 1, 0), 0);
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(env->flagwords[e] & PF_QUIETSET);
  EXPECT_EQ(setintparamenv(env, "Threads", 3, 1, 0), 0);  // quiet: stored, no echo
  EXPECT_EQ(env->Threads, 3);
  EXPECT_EQ(log(), "");
}

TEST_F(Params, TextValues) {
  const struct {
    const char *name, *text;
    int rc;
    double value;
  } cases[] = {
      {"SolutionLimit", "1e100", 0, 2000000000},  {"SolutionLimit", "2.5", TVK_ERROR_VALUE_OUT_OF_RANGE, -1},
      {"SolutionLimit", "3.00000000001", 0, 3},   {"SolutionLimit", "2.9999999999", TVK_ERROR_VALUE_OUT_OF_RANGE, -1},
      {"SolutionLimit", "infinity", 0, 2000000000}, {"Cutoff", "-infinity", 0, -1e100},
      {"Cutoff", "info", 0, 1e100},               {"Cutoff", "12.5", 0, 12.5},
      {"Cutoff", "abc", TVK_ERROR_VALUE_OUT_OF_RANGE, -1}, {"Threads", "-inf", TVK_ERROR_VALUE_OUT_OF_RANGE, -1},
  };
  // For SolutionLimit a number above the range, also one given as infinity, becomes the maximum;
  // 3.00000000001 gives 3, while 2.5 and 2.9999999999 are refused. The prefix inf is enough, which
  // is why info reads as infinity. The -1 in refused rows is never compared.
  for (const auto &c : cases) {
    int rc = TVKsetparam(h, c.name, c.text);
    EXPECT_EQ(rc, c.rc) << c.name << " " << c.text;
    if (c.rc) continue;
    double v;
    if (TVKgetparamtype(h, c.name) == 1) {
      int iv;
      TVKgetintparam(h, c.name, &iv);
      v = iv;
    } else {
      TVKgetdblparam(h, c.name, &v);
    }
    EXPECT_EQ(v, c.value) << c.name << " " << c.text;
  }
  EXPECT_EQ(TVKsetparam(h, "SolutionLimit", "2.5"), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid value '2.5' for parameter 'SolutionLimit'");
  EXPECT_EQ(TVKsetparam(h, "Nope", "1"), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(msg(), "Unknown parameter: 'Nope'");
  EXPECT_EQ(TVKsetparam(h, "Threads", nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsetparam(h, "LogFile", ""), 0);
}

TEST_F(Params, DoublesClampAndRefuseNaN) {
  EXPECT_EQ(TVKsetdblparam(h, "TimeLimit", 1e300), 0);
  EXPECT_EQ(env->TimeLimit, 1e100);
  EXPECT_EQ(TVKsetdblparam(h, "TimeLimit", 30), 0);
  EXPECT_EQ(TVKsetdblparam(h, "TimeLimit", -1), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Unable to set parameter TimeLimit to value -1 (minimum is 0)");
  // NaN compares false with both limits, so a plain test for below minimum or above maximum would
  // accept it; the refusal needs its own check, and the old value stays.
  EXPECT_EQ(TVKsetdblparam(h, "MIPGap", __builtin_nan("")), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(env->MIPGap, 1e-4);
  EXPECT_EQ(TVKsetdblparam(h, "FeasibilityTol", 0.5), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Unable to set parameter FeasibilityTol to value 0.5 (maximum is 0.01)");
  EXPECT_EQ(log(), "Set parameter TimeLimit to value 1e+100\nSet parameter TimeLimit to value 30\n");
}

TEST_F(Params, FixedStartOnlyAndSecretParameters) {
  EXPECT_EQ(TVKsetstrparam(h, "JobID", "x"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Unable to modify fixed parameter JobID");
  EXPECT_EQ(TVKsetintparam(h, "ThreadLimit", 4), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Unable to modify parameter ThreadLimit after environment started");
  // Puts the state back by hand, because start-only parameters can be set only before the start.
  env->state = ENV_CREATED;
  EXPECT_EQ(TVKsetintparam(h, "ThreadLimit", 4), 0);
  env->state = ENV_STARTED;
  lines.clear();
  EXPECT_EQ(TVKsetstrparam(h, "WorkerPassword", "hunter2"), 0);
  // The echo names the parameter but withholds its value.
  EXPECT_EQ(log(), "Set parameter WorkerPassword\n");
  lines.clear();
  EXPECT_EQ(TVKsetintparam(h, "SolutionNumber", 3), 0);  // noecho
  EXPECT_EQ(log(), "");
}

TEST_F(Params, LongStringsAndTheLongGetter) {
  std::string big(600, 'a');
  big[599] = 'z';
  ASSERT_EQ(TVKsetstrparam(h, "SolFiles", big.c_str()), 0);
  char buf[600];
  EXPECT_EQ(TVKgetstrparam(h, "SolFiles", buf), 0);
  // The plain getter returns at most 511 characters and a terminator, so its buffer needs 512
  // bytes.
  EXPECT_EQ(std::string(buf), big.substr(0, 511));
  int full = 0;
  char small[8];
  // Size 8 gives seven characters and a terminator; full reports the whole length, 600, so a
  // caller can tell the text was cut and retry with 601 bytes.
  EXPECT_EQ(TVKgetlongstrparam(h, "SolFiles", small, 8, &full), 0);
  EXPECT_EQ(std::string(small), "aaaaaaa");
  EXPECT_EQ(full, 600);
  // Even with size 0 the buffer ends up empty, so it must have room for one byte.
  EXPECT_EQ(TVKgetlongstrparam(h, "SolFiles", small, 0, &full), 0);
  EXPECT_STREQ(small, "");
  std::string back(700, '\0');
  EXPECT_EQ(TVKgetlongstrparam(h, "SolFiles", back.data(), 700, &full), 0);
  EXPECT_EQ(std::string(back.c_str()), big);
}

TEST_F(Params, RecordIsTakenOnlyRightAfterCreation) {
  env->state = ENV_CREATED;  // a start-only parameter; nothing is logged before the start
  int e = findparam(env, "Record");
  EXPECT_EQ(TVKsetintparam(h, "Record", 1), 0);
  EXPECT_EQ(env->Record, 1);
  EXPECT_TRUE(env->flagwords[e] & PF_REFUSED);
  // Returns 0, yet recording stays on: the later change does not take effect.
  EXPECT_EQ(TVKsetintparam(h, "Record", 0), 0);
  EXPECT_EQ(env->Record, 1);
  Env *copy = nullptr;
  ASSERT_EQ(cloneenv(env, &copy, nullptr, 0), 0);
  EXPECT_EQ(copy->Record, 0);  // a copy never records
  releaseenv(&copy);
  // A master that copies already use can no longer start a recording.
  Env *other = nullptr;
  ASSERT_EQ(envrecordnew(&other, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cloneenv(other, &copy, nullptr, 0), 0);
  // The call reports success, but Record stays 0 and the flag is not set, so success alone does
  // not show that a recording started.
  EXPECT_EQ(setintparamenv(other, "Record", 1, 0, 0), 0);
  EXPECT_EQ(other->Record, 0);
  EXPECT_FALSE(other->flagwords[e] & PF_REFUSED);
  releaseenv(&copy);
  releaseenv(&other);
}

TEST_F(Params, ConnectionKindsDoNotMix) {
  env->state = ENV_CREATED;
  EXPECT_EQ(TVKsetstrparam(h, "ComputeServer", "server1"), 0);
  EXPECT_EQ(env->mode, CONN_COMPUTESERVER);
  EXPECT_EQ(TVKsetstrparam(h, "CloudAccessID", "abc"), TVK_ERROR_INVALID_ARGUMENT);
  // Clearing the server name returns the environment to local mode, and only then is a cloud
  // setting accepted.
  EXPECT_EQ(TVKsetstrparam(h, "ComputeServer", ""), 0);
  EXPECT_EQ(env->mode, CONN_LOCAL);
  EXPECT_EQ(TVKsetstrparam(h, "CloudAccessID", "abc"), 0);
  EXPECT_EQ(env->mode, CONN_CLOUD);
}

TEST_F(Params, LimitsAreSharedThroughTheIndex) {
  EXPECT_EQ(TVKsetintparam(h, "Threads", 8), 0);
  lines.clear();
  // Lowers the value too, since 8 is above the new limit; this gives the two lines in the log.
  EXPECT_EQ(limitintparam(env, "Threads", 4, 0), 0);
  EXPECT_EQ(env->Threads, 4);
  EXPECT_EQ(log(), "Limit parameter Threads to value 4\nSet parameter Threads to value 4\n");
  lines.clear();
  // Above the limit but within the range up to 1024: the call succeeds and stores 4, with a
  // warning, where a value over the maximum would be refused.
  EXPECT_EQ(TVKsetintparam(h, "Threads", 6), 0);
  EXPECT_EQ(env->Threads, 4);
  EXPECT_EQ(log(), "Warning: Unable to set parameter Threads to value 6 (limit is 4)\nSet parameter Threads to value 4\n");
  EXPECT_EQ(limitintparam(env, "Threads", 10, 0), 0);  // limits never rise again
  int e = findparam(env, "Threads");
  EXPECT_EQ(env->paramindex->entries[e].limit, 4);
  // A new index made with this one as its template keeps the limit.
  Env *other = nullptr;
  ASSERT_EQ(createenv(&other, -1, 13315, env->paramindex, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(other->paramindex->entries[e].limit, 4);
  // The limit is kept apart from the maximum, which does not change.
  EXPECT_EQ(other->paramindex->entries[e].max, 1024);
  releaseenv(&other);
}

TEST_F(Params, ResetRestoresDefaultsSilently) {
  ASSERT_EQ(TVKsetintparam(h, "Threads", 8), 0);
  ASSERT_EQ(TVKsetdblparam(h, "MIPGap", 0.5), 0);
  ASSERT_EQ(TVKsetstrparam(h, "NodefileDir", "/tmp"), 0);
  ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
  lines.clear();
  EXPECT_EQ(TVKresetparams(h), 0);
  EXPECT_EQ(env->Threads, 0);
  EXPECT_EQ(env->MIPGap, 1e-4);
  EXPECT_EQ(std::string(env->NodefileDir), ".");
  EXPECT_EQ(env->OutputFlag, 1);
  EXPECT_EQ(log(), "");
  // Reset also forgets that the user had set the value.
  EXPECT_FALSE(env->flagwords[findparam(env, "Threads")] & PF_USERSET);
}

TEST_F(Params, DummySetsTheNamedParameter) {
  // The text is split into a name and a number that goes to the named parameter. For an integer
  // the fraction is cut, 3.7 to 3, where TVKsetparam refuses a text such as 2.5. The string
  // parameter LogFile cannot be set this way.
  EXPECT_EQ(TVKsetstrparam(h, "Dummy", "Threads 3.7"), 0);
  EXPECT_EQ(env->Threads, 3);
  EXPECT_EQ(TVKsetstrparam(h, "Dummy", "MIPGap 0.25"), 0);
  EXPECT_EQ(env->MIPGap, 0.25);
  EXPECT_EQ(TVKsetstrparam(h, "Dummy", "LogFile 3"), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(TVKsetstrparam(h, "Dummy", "nonsense"), TVK_ERROR_UNKNOWN_PARAMETER);
  // Dummy itself keeps no value; it only passes the text on.
  EXPECT_EQ(env->Dummy, nullptr);
}

TEST_F(Params, MasterRuleWarnsOnceWhileCopiesExist) {
  Env *copy = nullptr;
  ASSERT_EQ(cloneenv(env, &copy, nullptr, 1), 0);
  EXPECT_EQ(TVKsetintparam(h, "Threads", 2), 0);
  EXPECT_EQ(TVKsetintparam(h, "Threads", 3), 0);
  EXPECT_EQ(log(),
            "Warning: parameter changes on this environment will not affect existing models.\n"
            "Set parameter Threads to value 2\nSet parameter Threads to value 3\n");
  lines.clear();
  // Sends the copy's log to the same lines, so its warning can be compared.
  copy->logcb = capture;
  copy->logcbdata = this;
  EXPECT_EQ(TVKsetintparam(reinterpret_cast<TVKenv *>(copy), "TORV_PAR_BUFFERRPC", 1), 0);
  // The change is dropped without an error code: the value stays -1, and the echo shows that
  // value.
  EXPECT_EQ(copy->TORV_PAR_BUFFERRPC, -1);
  EXPECT_EQ(log(),
            "Warning: changing parameter TORV_PAR_BUFFERRPC has only an effect if set in the master environment.\n"
            "Set parameter TORV_PAR_BUFFERRPC to value -1\n");
  releaseenv(&copy);
}

}  // namespace
