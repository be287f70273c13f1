// The substitution record of a MIP record: one master per column, the
// other way round between binaries when the master is still free, and the
// count of substitutions a restart's presolve can use.
#include <gtest/gtest.h>

#include <vector>

#include "mip/varsubst.h"
#include "mipfixture.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

struct Call {
  int col, master;
  double scale, offset;
  int recorded;  // expected out flag
};

struct Held {
  int col, master;  // master -1: none
  double scale, offset;
};

}  // namespace

struct VarSubstTest : MipTest {};

// Columns: b0, b1, b2 binary, g3 and g4 general integers in [0, 5]; with
// an SOS1 over b1, g4 (and an SOS2 over b2, g3 where asked) and the
// adaptive rows' auxiliary column last when asked.
TEST_F(VarSubstTest, OneMasterPerColumnAndUsableCount) {
  struct Case {
    const char *what;
    bool sos2, aux;
    std::vector<Call> calls;
    std::vector<Held> held;
    int usable;
  };
  std::vector<Case> cases = {
      {"first substitution", false, false, {{1, 0, -1, 1, 1}}, {{1, 0, -1, 1}, {0, -1, 0, 0}}, 0},
      {"same master again", false, false, {{3, 0, 5, 0, 1}, {3, 0, 5, 0, 0}}, {{3, 0, 5, 0}}, 1},
      {"binaries swap when the master is free", false, false, {{1, 0, 1, 0, 1}, {1, 2, -1, 1, 1}},
       {{1, 0, 1, 0}, {2, 1, -1, 1}}, 2},
      {"no swap when the master has its own", false, false,
       {{1, 0, 1, 0, 1}, {2, 0, 1, 0, 1}, {1, 2, 1, 0, 0}}, {{1, 0, 1, 0}, {2, 0, 1, 0}}, 2},
      {"no swap for a general integer", false, false, {{3, 0, 5, 0, 1}, {3, 4, 1, 0, 0}},
       {{3, 0, 5, 0}, {4, -1, 0, 0}}, 1},
      // b1 and g4 lie in an SOS1: with offset 0 still usable, not with 1.
      {"SOS1 member with offset 0", false, false, {{4, 3, 1, 0, 1}}, {{4, 3, 1, 0}}, 1},
      {"SOS1 member with an offset", false, false, {{4, 3, 1, 1, 1}}, {{4, 3, 1, 1}}, 0},
      {"SOS2 member", true, false, {{3, 0, 5, 0, 1}}, {{3, 0, 5, 0}}, 0},
      // The master in the SOS does not matter, only the substituted column.
      {"master in an SOS", true, false, {{0, 2, 1, 0, 1}}, {{0, 2, 1, 0}}, 1},
      {"auxiliary column", false, true, {{0, 5, 1, 0, 1}, {3, 4, 1, 0, 1}}, {{0, 5, 1, 0}, {3, 4, 1, 0}}, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    int n = k.aux ? 6 : 5;
    std::vector<double> a(static_cast<size_t>(n), 1.0);
    std::vector<double> ub = {1, 1, 1, 5, 5, 1};
    ub.resize(static_cast<size_t>(n));
    TVKmodel *h = load(1, n, a, "<", {100}, {}, std::vector<double>(static_cast<size_t>(n), 0.0), ub,
                       k.aux ? "BBBIIC" : "BBBII");
    std::vector<int> types = {1, 2}, beg = {0, 2}, ind = {1, 4, 2, 3};
    std::vector<double> wt = {1, 2, 1, 2};
    ASSERT_EQ(TVKaddsos(h, k.sos2 ? 2 : 1, k.sos2 ? 4 : 2, types.data(), beg.data(), ind.data(), wt.data()), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    if (k.aux) w->model->pdata->auxcol = 5;
    for (const Call &c : k.calls) {
      int rec = -1;
      ASSERT_EQ(addvarsubst(w, c.col, c.scale, c.master, c.offset, &rec), 0);
      EXPECT_EQ(rec, c.recorded) << c.col << " = " << c.scale << " * x" << c.master << " + " << c.offset;
    }
    for (const Held &e : k.held) {
      double scale = 7, offset = 7;
      EXPECT_EQ(getvarsubst(w, e.col, &scale, &offset), e.master) << "column " << e.col;
      if (e.master >= 0) {
        EXPECT_EQ(scale, e.scale) << "column " << e.col;
        EXPECT_EQ(offset, e.offset) << "column " << e.col;
      }
    }
    EXPECT_EQ(w->substcount, k.usable);
  }
}

// A record without substitutions answers that no column has a master.
TEST_F(VarSubstTest, EmptyRecordHasNoMasters) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {1}, {}, {0, 0}, {1, 1}, "BB");
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  double scale = 7, offset = 7;
  EXPECT_EQ(getvarsubst(w, 0, &scale, &offset), -1);
  EXPECT_EQ(w->substmap, nullptr);
  EXPECT_EQ(w->substcount, 0);
}

// The presolve of a restart model applies the substitutions its record
// holds: x1 = 1 - x0 and x3 = x2 leave the presolved model without two
// columns, and its optimum is that of the model with x0 + x1 = 1 and
// x3 = x2 written as rows.
TEST_F(VarSubstTest, ARestartPresolveAppliesTheRecordedSubstitutions) {
  // Binaries x0..x5 and general integers x6, x7 in [0, 3].
  const int n = 8;
  std::vector<double> a = {3, 5, 4, 2, 6, 0, 2, 3,   //
                           1, 0, 1, 0, 1, 1, 1, 0,   //
                           0, 2, 0, 3, 0, 1, 0, 2,   //
                           0, 0, 1, 1, 0, 0, 3, -2};
  std::vector<double> obj = {-5, -6, -4, -3, -7, -2, -3, -4};
  std::vector<double> ub = {1, 1, 1, 1, 1, 1, 3, 3};
  const char *types = "BBBBBBII";
  TVKmodel *h = load(4, n, a, "<><<", {11, 2, 5, 4}, obj, {}, ub, types);
  std::vector<double> tied = a;
  tied.insert(tied.end(), {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0});
  TVKmodel *ref = load(6, n, tied, "<><<==", {11, 2, 5, 4, 1, 0}, obj, {}, ub, types);
  ASSERT_EQ(TVKoptimize(ref), 0);
  double want = 0;
  ASSERT_EQ(TVKgetdblattr(ref, "ObjVal", &want), 0);
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(addvarsubst(w, 1, -1, 0, 1), 0);
  ASSERT_EQ(addvarsubst(w, 3, 1, 2, 0), 0);
  ASSERT_EQ(w->substcount, 2);
  for (bool withrecord : {false, true}) {
    SCOPED_TRACE(withrecord);
    TVKmodel *q = TVKcopymodel(h);
    ASSERT_NE(q, nullptr);
    owned.push_back(q);
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int status = -1;
    ASSERT_EQ(presolvemip(M(q), 1, withrecord ? w : nullptr, &counter, &status), 0);
    ASSERT_EQ(status, 0);
    ASSERT_NE(M(q)->presolved, nullptr);
    TVKmodel *pre = reinterpret_cast<TVKmodel *>(M(q)->presolved);
    int cols = -1;
    ASSERT_EQ(TVKgetintattr(pre, "NumVars", &cols), 0);
    if (!withrecord) {
      EXPECT_EQ(w->substapplied, 0);
      EXPECT_GT(cols, 2);
      continue;
    }
    EXPECT_EQ(w->substapplied, 2);
    EXPECT_LE(cols, n - 2);
    ASSERT_EQ(TVKoptimize(pre), 0);
    double got = 0;
    ASSERT_EQ(TVKgetdblattr(pre, "ObjVal", &got), 0);
    EXPECT_NEAR(got, want, 1e-9);
  }
}
