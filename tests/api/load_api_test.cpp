// Creating models through the C interface: refusals with their codes and
// texts, the warning and model-log lines, and the model's own environment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// Passes small LPs to TVKloadmodel, TVKXloadmodel and TVKnewmodel and checks what a caller can
// observe: the return code, the error text, the output pointer and the lines sent to the log
// callback. Most tests run on a fixture that starts an environment with console logging off and
// collects its log lines; one test builds its own environment because it must stay unstarted.
// Refusals are tested by presetting the output pointer to a recognisable address, which shows
// whether a failed call left it alone or set it to null. Models are freed inside the tests, before
// their environment goes.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct HostEnv : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<std::string> lines;

  // Receives the fixture through the data pointer registered in SetUp, because a C callback has no
  // this. The text is copied into a string, so it does not depend on the caller's buffer after the
  // return.
  static int capture(char *msg, void *data) {
    static_cast<HostEnv *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    // Set between creating and starting the environment, so the setting already holds while it
    // starts.
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, capture, this), 0);
    // Tests count log lines, so each must begin with an empty list, whatever registering the
    // callback may have logged.
    lines.clear();
  }
  void TearDown() override { TVKfreeenv(env); }
  std::string msg() const { return TVKgeterrormsg(env); }
  // Compares whole lines, so the text looked for must include the trailing newline.
  int count(const std::string &text) const {
    int n = 0;
    for (const auto &l : lines) n += l == text;
    return n;
  }
};

// Two columns over two rows: x0 in r0 and r1, x1 in r1.
struct Lp {
  // Column j owns vlen[j] entries of vind and vval from vbeg[j]: entries 0 and 1 belong to x0 and
  // entry 2 to x1. The rows are therefore x0 <= 5 and 2 x0 + 3 x1 >= 1. Several refusal cases rely
  // on this exact layout.
  int vbeg[2] = {0, 2};
  int vlen[2] = {2, 1};
  int vind[3] = {0, 1, 1};
  double vval[3] = {1, 2, 3};
  double obj[2] = {1, 1};
  double lb[2] = {0, 0};
  double ub[2] = {10, 10};
  char sense[2] = {'<', '>'};
  double rhs[2] = {5, 1};
  char vtype[2] = {'C', 'I'};
};

// A load whose arguments a case edits before the call.
struct LoadCall {
  int numvars = 2, numconstrs = 2;
  double objcon = 0;
  Lp lp;
  // Each flag makes call pass null in place of one pointer, which editing the arrays of lp could
  // not express.
  bool nullmodelp = false, nullvbeg = false, nullsense = false;
  int call(TVKenv *env, TVKmodel **m) const {
    return TVKloadmodel(env, nullmodelp ? nullptr : m, "lp", numvars, numconstrs, 1, objcon, lp.obj,
                        nullsense ? nullptr : lp.sense, lp.rhs, nullvbeg ? nullptr : lp.vbeg, lp.vlen, lp.vind,
                        lp.vval, lp.lb, lp.ub, lp.vtype, nullptr, nullptr);
  }
};

struct RefusalCase {
  const char *label;
  // A plain function pointer, so the lambdas in the table cannot capture; NaN and INF are usable
  // there because they live at namespace scope.
  void (*edit)(LoadCall &);
  int code;
  const char *message;
};

TEST_F(HostEnv, LoadRefusalsKeepTheOutputAndExplain) {
  // No entry count is passed to the load, and the 3 in the last message equals the sum of the
  // lengths, 2 + 1. Begin 3 with length 1 would end at 4, past it. In the overlap case column 0
  // would end at 0 + 3 = 3, beyond column 1's begin of 2.
  const RefusalCase cases[] = {
      {"null model pointer", [](LoadCall &c) { c.nullmodelp = true; }, 10002,
       "NULL argument for required parameter"},
      {"negative numvars", [](LoadCall &c) { c.numvars = -1; }, 10003,
       "Invalid argument value for required parameter"},
      {"negative numconstrs", [](LoadCall &c) { c.numconstrs = -2; }, 10003,
       "Invalid argument value for required parameter"},
      {"missing begins", [](LoadCall &c) { c.nullvbeg = true; }, 10002, "NULL argument for required parameter"},
      {"missing senses", [](LoadCall &c) { c.nullsense = true; }, 10002, "NULL argument for required parameter"},
      {"infinite constant", [](LoadCall &c) { c.objcon = -INF; }, 10003, "Double value is Nan or Inf."},
      {"NaN objective", [](LoadCall &c) { c.lp.obj[1] = NaN; }, 10003, "Element 1 of a double array is Nan."},
      {"NaN upper bound", [](LoadCall &c) { c.lp.ub[0] = NaN; }, 10003, "Element 0 of a double array is Nan."},
      {"NaN rhs", [](LoadCall &c) { c.lp.rhs[1] = NaN; }, 10003, "Element 1 of a double array is Nan."},
      // The index is counted within the column.
      {"infinite entry", [](LoadCall &c) { c.lp.vval[1] = INF; }, 10003,
       "Element 1 of a double array is Nan or Inf."},
      {"NaN entry of the second column", [](LoadCall &c) { c.lp.vval[2] = NaN; }, 10003,
       "Element 0 of a double array is Nan or Inf."},
      {"row index equal to numconstrs", [](LoadCall &c) { c.lp.vind[2] = 2; }, 10006, "Index is out of range"},
      {"negative row index", [](LoadCall &c) { c.lp.vind[0] = -1; }, 10006, "Index is out of range"},
      {"row repeated in a column", [](LoadCall &c) { c.lp.vind[1] = 0; }, 10018, "Duplicates present and not allowed"},
      {"column overlapping the next", [](LoadCall &c) { c.lp.vlen[0] = 3; }, 10006,
       "Column 0 (begin 0, length 3) runs past the begin 2 of the next one"},
      {"negative length", [](LoadCall &c) { c.lp.vlen[1] = -1; }, 10006, "Column 1 has negative length -1"},
      {"negative begin", [](LoadCall &c) { c.lp.vbeg[0] = -1; }, 10006, "Column 0 begins at negative offset -1"},
      {"last column past the entries", [](LoadCall &c) { c.lp.vbeg[1] = 3; }, 10006,
       "Column 1 (begin 3, length 1) runs past the end of the 3 entries given"},
  };
  Lp marker;
  // Only compared, never dereferenced or freed: the address belongs to an Lp, not a model. Unlike
  // a null start value, it also reveals a refusal that writes null.
  TVKmodel *sentinel = reinterpret_cast<TVKmodel *>(&marker);
  for (const RefusalCase &c : cases) {
    // Built afresh for each case, so one edit cannot carry over into the next.
    LoadCall call;
    c.edit(call);
    TVKmodel *m = sentinel;
    EXPECT_EQ(call.call(env, &m), c.code) << c.label;
    EXPECT_EQ(m, sentinel) << c.label;
    EXPECT_EQ(msg(), c.message) << c.label;
  }
  // A good load clears the text of the last refusal.
  LoadCall good;
  TVKmodel *m = nullptr;
  ASSERT_EQ(good.call(env, &m), 0);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(TVKfreemodel(m), 0);
}

// Unlike the refusals above, a bad sense or type character is expected to set the output to null,
// so the marker is put back before the second load.
TEST_F(HostEnv, BadSenseOrTypeGivesNoModel) {
  Lp marker;
  LoadCall call;
  call.lp.sense[0] = 'X';
  TVKmodel *m = reinterpret_cast<TVKmodel *>(&marker);
  EXPECT_EQ(call.call(env, &m), 10003);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(msg(), "Invalid constraint sense: 'X'");

  // The expected text names only the type, so a lowercase 'l' must not be reported as an invalid
  // sense here.
  call.lp.sense[0] = 'l';
  call.lp.vtype[1] = 'z';
  m = reinterpret_cast<TVKmodel *>(&marker);
  EXPECT_EQ(call.call(env, &m), 10003);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(msg(), "Invalid variable type 'z'");

  // TVKnewmodel shows both behaviours: a NaN bound leaves the marker in place, while a bad type
  // character further down replaces it with null.
  double lb[2] = {0, NaN};
  m = reinterpret_cast<TVKmodel *>(&marker);
  EXPECT_EQ(TVKnewmodel(env, &m, nullptr, 2, nullptr, lb, nullptr, nullptr, nullptr), 10003);
  EXPECT_EQ(m, reinterpret_cast<TVKmodel *>(&marker));
  EXPECT_EQ(msg(), "Element 1 of a double array is Nan.");
  EXPECT_EQ(TVKnewmodel(env, &m, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr), 10003);
  EXPECT_EQ(TVKnewmodel(env, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 10002);
  char vtype[1] = {'x'};
  EXPECT_EQ(TVKnewmodel(env, &m, nullptr, 1, nullptr, nullptr, nullptr, vtype, nullptr), 10003);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(msg(), "Invalid variable type 'x'");
}

TEST_F(HostEnv, WideBeginsAreCheckedAlike) {
  Lp lp;
  int64_t vbeg[2] = {0, 2};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKXloadmodel(env, &m, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, vbeg, lp.vlen, lp.vind, lp.vval,
                          lp.lb, lp.ub, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(TVKfreemodel(m), 0);
  // 2^40 has 32 zero low bits, so a begin cut to 32 bits would become 0 and could not give the
  // expected text with 1099511627776.
  vbeg[1] = int64_t{1} << 40;
  // Freeing took the pointer by value and left m with the old address; it must be null again for
  // the check after the refusal to mean anything.
  m = nullptr;
  EXPECT_EQ(TVKXloadmodel(env, &m, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, vbeg, lp.vlen, lp.vind, lp.vval,
                          lp.lb, lp.ub, nullptr, nullptr, nullptr),
            10006);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(msg(), "Column 1 (begin 1099511627776, length 1) runs past the end of the 3 entries given");
}

// Uses no fixture, since HostEnv starts its environment; this test must therefore free its own.
TEST(HostEnvNotStarted, LoadsAreRefused) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  Lp lp;
  int64_t wide[2] = {0, 2};
  TVKmodel *sentinel = reinterpret_cast<TVKmodel *>(&lp);
  TVKmodel *m = sentinel;
  EXPECT_EQ(TVKnewmodel(env, &m, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_EQ(TVKloadmodel(env, &m, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, lp.vbeg, lp.vlen, lp.vind, lp.vval,
                         lp.lb, lp.ub, nullptr, nullptr, nullptr),
            TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_EQ(TVKXloadmodel(env, &m, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, wide, lp.vlen, lp.vind, lp.vval,
                          lp.lb, lp.ub, nullptr, nullptr, nullptr),
            TVK_ERROR_ENV_NOT_STARTED);
  // One check covers all three calls: m is not reset between them, so a write by one would show
  // here unless a later call undid it.
  EXPECT_EQ(m, sentinel);
  EXPECT_EQ(std::string(TVKgeterrormsg(env)), "Environment not started");
  EXPECT_EQ(TVKnewmodel(nullptr, &m, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
            TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKfreeenv(env), 0);
}

TEST_F(HostEnv, SmallCoefficientsWarnOncePerLoad) {
  Lp lp;
  // Two of the three entries lie below 1e-13 in magnitude, 1e-14 and 1e-15, yet one line is
  // expected, so the warning must not repeat per entry.
  lp.vval[0] = 1e-14;
  lp.vval[2] = -1e-15;
  TVKmodel *m = nullptr;
  const std::string warning = "Warning: loading a model with small (< 1e-13) coefficients, ignored\n";
  ASSERT_EQ(TVKloadmodel(env, &m, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, lp.vbeg, lp.vlen, lp.vind, lp.vval,
                         lp.lb, lp.ub, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(count(warning), 1);
  EXPECT_EQ(TVKfreemodel(m), 0);
  ASSERT_EQ(TVKloadmodel(env, &m, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, lp.vbeg, lp.vlen, lp.vind, lp.vval,
                         lp.lb, lp.ub, nullptr, nullptr, nullptr),
            0);
  // The lines were not cleared after the first load, so 2 means one more warning: it comes once
  // per load, not once per environment.
  EXPECT_EQ(count(warning), 2);
  EXPECT_EQ(TVKfreemodel(m), 0);

  // A tolerance below the entries keeps them and says nothing.
  lines.clear();
  // 1e-16 is below the smaller entry's magnitude of 1e-15, so neither entry counts as small any
  // more.
  ASSERT_EQ(TVKsetdblparam(env, "TORV_PAR_ZERO", 1e-16), 0);
  ASSERT_EQ(TVKloadmodel(env, &m, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, lp.vbeg, lp.vlen, lp.vind, lp.vval,
                         lp.lb, lp.ub, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(count(warning), 0);
  EXPECT_EQ(TVKfreemodel(m), 0);
}

TEST_F(HostEnv, ModelLogNamesTheCall) {
  ASSERT_EQ(TVKsetintparam(env, "TORV_PAR_LOGMODELS", 1), 0);
  Lp lp;
  int64_t wide[2] = {0, 2};
  TVKmodel *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &a, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKloadmodel(env, &b, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, lp.vbeg, lp.vlen, lp.vind, lp.vval,
                         lp.lb, lp.ub, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(TVKXloadmodel(env, &c, nullptr, 2, 2, 1, 0, lp.obj, lp.sense, lp.rhs, wide, lp.vlen, lp.vind, lp.vval,
                          lp.lb, lp.ub, nullptr, nullptr, nullptr),
            0);
  char want[64];
  // The address ties the line to one particular model, and %p with the newline must match the
  // logged text exactly.
  std::snprintf(want, sizeof want, "MODEL LOG: TVKnewmodel %p\n", static_cast<void *>(a));
  EXPECT_EQ(count(want), 1);
  std::snprintf(want, sizeof want, "MODEL LOG: TVKloadmodel %p\n", static_cast<void *>(b));
  EXPECT_EQ(count(want), 1);
  int modellog = 0;
  // Counts by prefix to catch lines for any creating call, including one with an unexpected name.
  // Lines naming TVKfreemodel are left out, and the models are freed only after the count.
  for (const auto &l : lines)
    modellog += l.rfind("MODEL LOG: TVK", 0) == 0 && l.find("TVKfreemodel") == std::string::npos;
  EXPECT_EQ(modellog, 2);  // none for the wide-offset load
  TVKfreemodel(a);
  TVKfreemodel(b);
  TVKfreemodel(c);
}

TEST_F(HostEnv, ModelsGetTheirOwnEnvironment) {
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "own", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(TVKcheckmodel(m), 0);
  TVKenv *menv = TVKgetenv(m);
  ASSERT_NE(menv, nullptr);
  EXPECT_NE(menv, env);
  // Changed on the model's environment only: the host must still read 0 while the model reads 3,
  // which proves the settings are not shared.
  ASSERT_EQ(TVKsetintparam(menv, "Threads", 3), 0);
  // Starts at a value neither read expects, so a getter that writes nothing cannot pass.
  int threads = -1;
  ASSERT_EQ(TVKgetintparam(env, "Threads", &threads), 0);
  EXPECT_EQ(threads, 0);
  ASSERT_EQ(TVKgetintparam(menv, "Threads", &threads), 0);
  EXPECT_EQ(threads, 3);
  EXPECT_EQ(TVKfreemodel(m), 0);
  // The environment outlives its models and still makes new ones.
  ASSERT_EQ(TVKnewmodel(env, &m, nullptr, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKfreemodel(m), 0);
}

}  // namespace
