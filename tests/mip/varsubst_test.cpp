// The substitution record of a MIP record: one master per column, the
// other way round between binaries when the master is still free, and the
// count of substitutions a restart's presolve can use.
#include <gtest/gtest.h>

#include <vector>

#include "mip/varsubst.h"
#include "mipfixture.h"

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
