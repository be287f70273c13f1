// MIP-separation cuts: a sub-MIP chooses row multipliers and a cover of the
// aggregated row at once. On generated knapsack, bin packing, facility
// location, lot sizing and general integer models every cut must hold at
// every feasible point (enumerated); on hand-made rows the multipliers of
// <=, >= and equality rows take their signs, a column bounded on both sides
// is relaxed at whichever bound its coefficient needs, and a sub-MIP that
// would be too large next to the model is not built.
//
// The sub-MIP may spend a fifth of the work and iterations the search has
// spent so far; the record is made to look like a search that has run for a
// while so that these budgets do not stop it before its first solution.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cuts/mipsep.h"
#include "env/env.h"
#include "runtime/malloc.h"
#include "mirfixture.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

// Rows x_j <= 1 on binaries integral at the point: they change neither the
// feasible set nor the sub-MIP (no kept row holds them), but make the model
// large next to the sub-MIP, as a model with many rows and few fractional
// binaries at a node is.
GenMip padded(const GenMip &core, const std::vector<double> &x, int rows) {
  GenMip g = core;
  std::vector<int> integral;
  for (int j = 0; j < core.cols(); j++)
    if (core.vtype[j] == 'B' && std::fabs(x[j] - std::round(x[j])) < 1e-9) integral.push_back(j);
  for (int k = 0; k < rows && !integral.empty(); k++)
    g.addrow({integral[k % integral.size()]}, {1.0}, '<', 1.0);
  return g;
}

// Facility location with a capacity row per facility, sum_c d_c x_fc <=
// C y_f, so that the relaxation opens facilities fractionally.
GenMip capacitated(GenMip g, uint64_t seed) {
  tvktest::GenRand r(seed + 100);
  int nf = 0;
  while (nf < g.cols() && g.vtype[nf] == 'B') nf++;
  int nc = (g.cols() - nf) / nf;
  std::vector<double> d(nc);
  double total = 0;
  for (int c = 0; c < nc; c++) total += d[c] = r.in(1, 9);
  for (int f = 0; f < nf; f++) {
    std::vector<int> ind = {f};
    std::vector<double> val = {-std::ceil(0.6 * total)};
    for (int c = 0; c < nc; c++) {
      ind.push_back(nf + f * nc + c);
      val.push_back(d[c]);
    }
    g.addrow(ind, val, '<', 0.0);
  }
  return g;
}

// Rows to add so that even a sub-MIP over every column and core row with
// nfrac fractional binaries passes the size rule.
int padrows(const GenMip &g, int nfrac) {
  double n = g.cols(), m = static_cast<double>(g.rows.size());
  double need = (m + n + 6.0 * nfrac) + 2.0 * (n + 1 + 7.0 * nfrac);
  double rows = (need / 0.6 - n) / 2.0 - m;
  return rows > 0 ? static_cast<int>(std::ceil(rows)) + 1 : 0;
}

}  // namespace

struct MipSepTest : MirTest {
  int ncuts = 0;
  WorkCounter wc{};

  // The record as a search that has run a while.
  void busy() {
    w->simplexiters = 1e6;
    w->totalwork = 1e13;
  }
  std::vector<MirCut> separate(int expectrc = 0) {
    ncuts = 0;
    wc = WorkCounter{};
    EXPECT_EQ(sepmipcuts(node, w, x.data(), &ncuts, &wc), expectrc);
    // The queue drops a cut equal to one it holds; the count is of the
    // cuts handed to it.
    std::vector<MirCut> cuts = queued();
    EXPECT_LE(static_cast<int>(cuts.size()), ncuts);
    return cuts;
  }
  // The record over core padded for its LP point (columns), separated there.
  std::vector<MirCut> atpoint(const GenMip &core, const std::vector<double> &cols, bool pad = true) {
    int nfrac = 0;
    for (int j = 0; j < core.cols(); j++)
      if (core.vtype[j] == 'B' && std::fabs(cols[j] - std::round(cols[j])) > 1e-5) nfrac++;
    GenMip gm = pad ? padded(core, cols, padrows(core, nfrac)) : core;
    setup(gm, false);
    // The bounds as written: the classes of the columns are the model's.
    modelbounds();
    addvubimpls();
    setpoint(cols);
    busy();
    return separate();
  }
  // The LP optimum of core.
  std::vector<double> lppoint(const GenMip &core) {
    GenMip rel = core;
    rel.vtype.assign(core.cols(), 'C');
    TVKmodel *lp = tvktest::loadgen(env, rel);
    EXPECT_NE(lp, nullptr);
    std::vector<double> cols(core.cols(), 0.0);
    if (!lp) return cols;
    owned.push_back(lp);
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
    TVKsetintparam(TVKgetenv(lp), "Presolve", 0);
    EXPECT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    TVKgetintattr(lp, "Status", &status);
    EXPECT_EQ(status, 2);
    TVKgetdblattrarray(lp, "X", 0, core.cols(), cols.data());
    return cols;
  }
  double violation(const MirCut &c) const { return c.activity(x) - c.rhs; }
};

// Every cut holds at every feasible point of the generated models; the
// families with binaries to cover give cuts, most of which cut off the
// point.
TEST_F(MipSepTest, CutsHoldAtEveryFeasiblePoint) {
  struct Family {
    const char *name;
    std::vector<GenMip> models;
  } families[] = {
      {"knapsack", {}}, {"bin packing", {}}, {"facility", {}}, {"lot sizing", {}}, {"general", {}},
  };
  for (uint64_t s = 1; s <= 8; s++) {
    families[0].models.push_back(tvktest::genknapsack(12, 1 + static_cast<int>(s % 3), s));
    families[1].models.push_back(tvktest::genbinpacking(4, 3, s));
    families[2].models.push_back(capacitated(tvktest::genfacility(3, 4, s), s));
    families[3].models.push_back(tvktest::genlotsizing(5, s));
    GenMip gen = tvktest::gengeneral(5, 3, 2, s);
    // Binaries beside the general integers, in the same rows.
    for (int k = 0; k < 4; k++) {
      int b = gen.addcol(30.0 + 5 * k, 0, 1, 'B');
      for (tvktest::GenRow &r : gen.rows) {
        r.ind.push_back(b);
        r.val.push_back(8.0 + 4 * k);
      }
    }
    families[4].models.push_back(gen);
  }
  int total = 0;
  for (const Family &f : families) {
    SCOPED_TRACE(f.name);
    int cuts = 0, violated = 0;
    for (const GenMip &core : f.models) {
      SCOPED_TRACE(core.name);
      fresh();
      std::vector<double> cols = lppoint(core);
      std::vector<MirCut> found = atpoint(core, cols);
      for (const MirCut &c : found) {
        EXPECT_EQ(c.type, 3);
        EXPECT_EQ(c.rank, 1);
        if (violation(c) > 1e-6) violated++;
      }
      if (!found.empty()) {
        EXPECT_GT(checkvalid(found), 0);
      }
      cuts += static_cast<int>(found.size());
    }
    total += cuts;
    if (cuts > 0) {
      EXPECT_GT(violated, 0);
    }
  }
  EXPECT_GT(total, 0);
}

// One knapsack row over three binaries at the point (1, 1, 2/3), written in
// the forms the separator must read, with a fourth column where the form
// needs one ('>' rows reach the record negated). Where the row reads 3 x1 + 3 x2 + 3 x3 <= 8 once the fourth
// column is at its bound, the cover x1 + x2 + x3 <= 2 cuts the point off.
TEST_F(MipSepTest, RowSensesAndColumnBoundsGiveTheCover) {
  const double inf = 1e30;
  struct Case {
    const char *what;
    char sense;
    double sign, rhs;      // sign * (3 x1 + 3 x2 + 3 x3) + e * c  sense  rhs
    double e, clb, cub, c;  // fourth column: coefficient, bounds, point (e = 0: none)
    bool second;            // a second row -c <= 0 (the column is free)
    bool pad, cut;
  } cases[] = {
      {"<= row", '<', 1, 8, 0, 0, 0, 0, false, true, true},
      {">= row", '>', -1, -8, 0, 0, 0, 0, false, true, true},
      {"equation with a slack, negative multiplier", '=', -1, -8, -1, 0, inf, 0, false, true, true},
      {"column on both bounds, at its upper", '<', 1, 5, -3, 0, 1, 1, false, true, true},
      {"column bounded above only", '<', 1, 5, -3, -inf, 1, 1, false, true, true},
      {"free column cancelled by a second row", '<', 1, 8, 1, -inf, inf, 0, true, true, true},
      // 3 x1 + 3 x2 + 3 x3 + c >= 8: a negative multiplier would give the
      // cover, which (1, 1, 1) violates.
      {"<= row that only a negative multiplier would turn", '<', -1, -8, -1, 0, inf, 0, false, true, false},
      {"model too small for the sub-MIP", '<', 1, 8, 0, 0, 0, 0, false, false, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    GenMip core;
    for (int j = 0; j < 3; j++) core.addcol(-1, 0, 1, 'B');
    std::vector<int> ind = {0, 1, 2};
    std::vector<double> val(3, 3 * k.sign);
    std::vector<double> cols = {1, 1, 2.0 / 3.0};
    if (k.e != 0) {
      int c = core.addcol(0, k.clb, k.cub, 'C');
      ind.push_back(c);
      val.push_back(k.e);
      cols.push_back(k.c);
      if (k.second) core.addrow({c}, {-1}, '<', 0);
    }
    core.addrow(ind, val, k.sense, k.rhs);
    std::vector<MirCut> cuts = atpoint(core, cols, k.pad);
    bool cover = false;
    for (const MirCut &c : cuts) {
      std::vector<double> dense(4, 0.0);
      for (size_t q = 0; q < c.ind.size(); q++) dense[c.ind[q]] += c.val[q];
      cover = cover || (c.ind.size() == 3 && dense[0] > 0 && dense[0] == dense[1] && dense[1] == dense[2] &&
                        std::fabs(c.rhs - 2 * dense[0]) < 1e-9 * dense[0]);
    }
    EXPECT_EQ(cover, k.cut);
    if (!k.cut) {
      EXPECT_TRUE(cuts.empty());
    }
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0);
    }
  }
}

// No binary is fractional at the point: nothing to cover.
TEST_F(MipSepTest, IntegralPointGivesNoCut) {
  GenMip core;
  for (int j = 0; j < 3; j++) core.addcol(-1, 0, 1, 'B');
  core.addrow({0, 1, 2}, {3, 3, 3}, '<', 8);
  EXPECT_TRUE(atpoint(core, {1, 1, 0}).empty());
  EXPECT_EQ(ncuts, 0);
}

// Memory refused at any point of the separation: 10001 and no cut, or,
// once enough is allowed, the cut; never another outcome.
TEST_F(MipSepTest, RefusedMemoryGivesOutOfMemory) {
  GenMip core;
  for (int j = 0; j < 3; j++) core.addcol(-1, 0, 1, 'B');
  core.addrow({0, 1, 2}, {3, 3, 3}, '<', 8);
  std::vector<double> cols = {1, 1, 2.0 / 3.0};
  setup(padded(core, cols, padrows(core, 1)), false);
  modelbounds();
  setpoint(cols);
  busy();
  Env *e = E(w);
  ASSERT_TRUE(memcounting(e));
  int refused = 0, passed = 0;
  for (double extra = 64; extra < 1 << 24 && passed == 0; extra *= 1.25) {
    SCOPED_TRACE(extra);
    renewnode();
    ncuts = 0;
    double saved = e->MemLimit;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + extra) / 1e9;
    int rc = sepmipcuts(node, w, x.data(), &ncuts, &wc);
    e->MemLimit = saved;
    if (rc == TVK_ERROR_OUT_OF_MEMORY) {
      refused++;
      EXPECT_EQ(ncuts, 0);
      EXPECT_TRUE(queued().empty());
    } else {
      ASSERT_EQ(rc, 0);
      passed++;
      EXPECT_EQ(ncuts, 1);
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(passed, 1);
}
