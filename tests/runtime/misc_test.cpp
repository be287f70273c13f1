// Handle checks, canonical names, number texts and string helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "env/env.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Leading underscores survive and later ones are dropped, so "__time_limit" turns into
// "__TIMELIMIT" and a name of underscores alone stays whole. Characters other than letters and
// underscores pass through, as the "1-2" of "a_b_c1-2" shows.
TEST(NormalizeName, CaseAndInnerUnderscores) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"Mip_Gap", "MIPGAP"},       {"__time_limit", "__TIMELIMIT"}, {"___", "___"},
      {"", ""},                    {"_x", "_X"},                    {"x", "X"},
      {"a_b_c1-2", "ABC1-2"},
  };
  char buf[NAME_BUF];
  for (const auto &c : cases) {
    normalizename(c.in, buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  // A name longer than the limit is cut without an error: 700 letters come back as 512, so
  // NAME_BUF has to leave room for the terminator as well.
  std::string longname(700, 'q');
  normalizename(longname.c_str(), buf);
  EXPECT_EQ(std::strlen(buf), 512u);
}

TEST(DblToStr, ShortestExactForm) {
  const struct {
    double x;
    const char *text;
  } cases[] = {
      {3.0, "3"},        {-17.0, "-17"}, {2e9, "2000000000"},  {0.1, "0.1"},
      {1.0 / 3.0, "3.3333333333333331e-01"}, {1e100, "1e+100"}, {-2.5, "-2.5"},
  };
  char buf[32];
  for (const auto &c : cases) {
    dbltostr(buf, c.x);
    EXPECT_STREQ(buf, c.text);
    // Besides the spelling, the text must read back to the very same double. That is why 1/3 needs
    // 17 digits while 0.1 does with one.
    EXPECT_EQ(std::strtod(buf, nullptr), c.x);
  }
}

TEST(SplitCommaList, TrimsBlanksAndKeepsEmptyFields) {
  const struct {
    const char *text;
    std::vector<std::string> fields;
  } cases[] = {
      {" a , b,c ", {"a", "b", "c"}},
      {"a,,b", {"a", "", "b"}},
      {"", {""}},
      {"   ", {""}},
  };
  for (const auto &c : cases) {
    int n = -1;
    char **f = nullptr;
    ASSERT_EQ(splitcommalist(nullptr, c.text, &n, &f), 0);
    // This has to stop the test on a mismatch, because the loop below indexes the expected fields
    // by the returned count.
    ASSERT_EQ(n, static_cast<int>(c.fields.size())) << c.text;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(f[i], c.fields[i]);
      // The caller owns each field as well as the array, so the fields go first and the array
      // last.
      envfree(nullptr, f[i]);
    }
    envfree(nullptr, f);
  }
}

TEST(SplitCommaList, OutOfMemoryKeepsWhatWasMade) {
  Env *env;
  ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(newmutex(env, &env->memmutex), 0);
  // The limit is lowered only after the record and its mutex exist, so the refusal falls on the
  // split itself.
  env->MemLimit = 1e-9;
  int n = -1;
  char **f = nullptr;
  EXPECT_EQ(splitcommalist(env, "a,b", &n, &f), TVK_ERROR_OUT_OF_MEMORY);
  // The count started at -1, so 0 shows that the failing call reports how many fields it made,
  // here none.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(f, nullptr);
  envrecordfree(&env);
}

TEST(SetStrCopy, CopiesAndClears) {
  char *s = nullptr;
  ASSERT_EQ(setstrcopy(nullptr, &s, "abc"), 0);
  EXPECT_STREQ(s, "abc");
  // An empty text stores a null pointer, the same as passing null. The test never frees s, so
  // dropping the earlier copy is up to setstrcopy.
  ASSERT_EQ(setstrcopy(nullptr, &s, ""), 0);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(setstrcopy(nullptr, &s, "x"), 0);
  ASSERT_EQ(setstrcopy(nullptr, &s, nullptr), 0);
  EXPECT_EQ(s, nullptr);
}

TEST(IsSameString, CaseInsensitivePrefix) {
  EXPECT_EQ(TVKissamestring("abc", "ABD", 2), 1);
  EXPECT_EQ(TVKissamestring("abc", "ABD", 3), 0);
  // The end of a string counts as a difference: "ab" is no match for "abc", though the limit of 5
  // lies past both ends.
  EXPECT_EQ(TVKissamestring("ab", "abc", 5), 0);
  EXPECT_EQ(TVKissamestring("ab", "AB", 5), 1);
  EXPECT_EQ(TVKissamestring("x", "y", 0), 1);
  // These two characters are 32 apart in ASCII, just like a letter's two cases, so folding by that
  // bit alone would wrongly match them.
  EXPECT_EQ(TVKissamestring("[", "{", 1), 0);  // only A-Z fold
}

TEST(ParseCsv, CountsAndSplits) {
  char line[] = "a,b";
  int n = -1;
  // Without a field array the call only counts, and the text must stay as it was so that a second
  // call can still split it.
  EXPECT_EQ(TVKparsecsv(line, nullptr, &n), 2);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(line, "a,b");
  char *fields[3];
  EXPECT_EQ(TVKparsecsv(line, fields, &n), 2);
  EXPECT_STREQ(fields[0], "a");
  EXPECT_STREQ(fields[1], "b");
  char empty[] = "";
  // Empty text has no fields here, whereas splitcommalist returns one empty field for it.
  EXPECT_EQ(TVKparsecsv(empty, fields, &n), 0);
  EXPECT_EQ(n, 0);
  char trailing[] = "x,";
  EXPECT_EQ(TVKparsecsv(trailing, fields, &n), 2);
  EXPECT_STREQ(fields[1], "");
}

TEST(SmallHelpers, ErrorCodeFlagAndNames) {
  EXPECT_EQ(apierrorcode(10003), 10003);
  EXPECT_EQ(apierrorcode(17), 0);
  const struct {
    const char *value;
    int flag;
  } cases[] = {{"1", 1}, {"TRUE", 1}, {"true", 1}, {"yes", 0}, {"0", 0}, {"", 0}};
  for (const auto &c : cases) {
    setenv("TVK_TEST_FLAG", c.value, 1);
    EXPECT_EQ(getenvvarflag("TVK_TEST_FLAG"), c.flag) << c.value;
  }
  unsetenv("TVK_TEST_FLAG");
  EXPECT_EQ(getenvvarflag("TVK_TEST_FLAG"), 0);
  // Names lie end to end, each closed by a zero byte. The two zeros in a row hold an empty name,
  // which comes out as null rather than as "".
  char packed[] = "ab\0\0cd";
  char *out[3];
  unpacknames(3, packed, out);
  EXPECT_STREQ(out[0], "ab");
  EXPECT_EQ(out[1], nullptr);
  EXPECT_STREQ(out[2], "cd");
}

// Gives each test a fresh environment record that is not started, which the strict model check
// below depends on.
struct Handles : ::testing::Test {
  Env *env = nullptr;
  void SetUp() override { ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0); }
  void TearDown() override { envrecordfree(&env); }
};

TEST_F(Handles, EnvironmentChecks) {
  EXPECT_EQ(validateenv(nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(validateenv(env), 0);
  // A zeroed block lacks ENV_TAG. It is also smaller than a real record, so the tag has to be
  // rejected before later fields are read.
  int notanenv[8] = {};
  EXPECT_EQ(validateenv(reinterpret_cast<Env *>(notanenv)), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(Handles, CopyOfAFreedMasterWarns) {
  Env copy = {};
  // The copy's own tag is good, so the rejection can come only from following its master.
  copy.tag = ENV_TAG;
  Env deadmaster = {};  // a master whose word was cleared
  copy.master = &deadmaster;
  copy.OutputFlag = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(validateenv(&copy), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: invalid Torvek environment. Was it freed too early?\n");
  // OutputFlag silences the message but does not change the returned code.
  copy.OutputFlag = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(validateenv(&copy), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Walks the checks in order by mending one thing at a time: null model, tag, missing environment.
// Only the strict form, with 1 as second argument, goes on to ask for a started environment and
// for no optimization in progress.
TEST_F(Handles, ModelChecksStrictAndLenient) {
  Model m{};
  EXPECT_EQ(validatemodel(nullptr, 0), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(validatemodel(&m, 0), TVK_ERROR_INVALID_ARGUMENT);
  m.tag = MODEL_TAG;
  EXPECT_EQ(validatemodel(&m, 0), TVK_ERROR_NULL_ARGUMENT);
  m.env = env;
  EXPECT_EQ(validatemodel(&m, 0), 0);
  EXPECT_EQ(validatemodel(&m, 1), TVK_ERROR_ENV_NOT_STARTED);
  env->state = ENV_STARTED;
  EXPECT_EQ(validatemodel(&m, 1), 0);
  m.optimizing = 1;
  EXPECT_EQ(validatemodel(&m, 1), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(validatemodel(&m, 0), 0);
}

}  // namespace
