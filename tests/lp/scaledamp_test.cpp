// The damped scaling iteration keeps its maxima up to date from the factors
// that moved; its factors must be exactly those of full passes over the
// matrix in every round. The full passes are written here as the rule
// states them and compared bit for bit: on public instances whose later
// rounds move few factors (limited column steps, maxima raised and
// recomputed on both sides, the change of blending), on generated models
// (rows so long that full passes serve, huge entries in columns without
// upper bound, empty columns, a single row), and with a row-wise copy
// that cannot be had.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "lp/scale.h"
#include "lpfixture.h"

using namespace tvk;

namespace {

struct Factors {
  std::vector<double> r, c;
};

double limited(double t, double old, double damping, bool *hit) {
  if (t < old / damping) {
    *hit = true;
    return old / damping;
  }
  if (t > old * damping) {
    *hit = true;
    return old * damping;
  }
  return t;
}

double powtarget(double measure, double wanted) { return measure > 0.5 && measure < 2.0 ? 1.0 : floorpow2(wanted); }

double clamp47(double v) { return std::min(std::max(v, 0x1p-47), 0x1p47); }

// The damped iteration with a full pass over the matrix at every step.
Factors fullpasses(const LpData &d, double inf) {
  std::vector<double> r(d.m, 1.0), c(d.n, -1.0);
  auto colpass = [&](bool blend, double damping, bool *hit) {
    for (int j = 0; j < d.n; j++) {
      double e = 0.0;
      for (int k = 0; k < d.len[j]; k++) e = std::max(e, std::fabs(r[d.ind[d.beg[j] + k]] * d.val[d.beg[j] + k]));
      double v = e > 0.0 ? 1.0 / e : 1.0;
      if (blend) {
        double b = 1.0;
        if (std::fabs(d.lb[j]) < 1e30) b = std::max(b, std::fabs(d.lb[j]));
        if (std::fabs(d.ub[j]) < 1e30) b = std::max(b, std::fabs(d.ub[j]));
        v = std::sqrt(b * v);
      }
      bool h = false;
      c[j] = -limited(powtarget(v, v), -c[j], damping, &h);
      if (h && hit) *hit = true;
    }
  };
  auto rowsweep = [&](double damping) {
    std::vector<double> w(d.m, 0.0);
    for (int j = 0; j < d.n; j++) {
      for (int k = 0; k < d.len[j]; k++) {
        double v = std::fabs(-c[j] * d.val[d.beg[j] + k]);
        if (v > 1e8 && d.ub[j] >= inf) v = std::max(std::sqrt(v), 1e8);
        double &wi = w[d.ind[d.beg[j] + k]];
        wi = std::max(wi, v);
      }
    }
    bool hit = false;
    for (int i = 0; i < d.m; i++)
      if (w[i] > 0.0) r[i] = limited(powtarget(w[i], 1.0 / w[i]), r[i], damping, &hit);
    return hit;
  };
  colpass(true, 2.0, nullptr);
  bool blendok = true;
  for (int it = 1; it <= 9; it++) {
    bool blend = blendok && it <= 2;
    double damping = it == 9 ? 1e100 : 2.0;
    bool hit = rowsweep(damping);
    colpass(blend, damping, &hit);
    if (hit) continue;
    if (!blend) break;
    bool again = false;
    colpass(false, damping, &again);
    if (!again) break;
    blendok = false;
    it = 3;
  }
  Factors f;
  for (double v : c) f.c.push_back(clamp47(-v));
  for (double v : r) f.r.push_back(clamp47(v));
  return f;
}

// A model of m rows and n columns with lo to hi entries per column. The
// entries of one row in wild spread over twelve decades, the others lie
// near 1 in magnitude, so that after the first rounds only the factors
// around the wild rows still move. About one column in eight has no upper
// bound and one in five of its entries is 1e9 or more. Columns are bounded
// below only, free or boxed (none is bounded above only, so that nothing
// is flipped).
LpData generated(uint64_t seed, int m, int n, int lo, int hi, int wild) {
  uint64_t x = seed;
  auto next = [&x]() {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(x >> 11) / 9007199254740992.0;
  };
  LpData d;
  for (int i = 0; i < m; i++) d.row(next() < 0.3 ? '=' : '<', next() < 0.1 ? 0.0 : 10 * next());
  for (int j = 0; j < n; j++) {
    int count = lo + static_cast<int>(next() * (hi - lo + 1));
    bool noub = next() < 0.125;
    std::vector<std::pair<int, double>> entries;
    std::vector<char> used(m, 0);
    for (int k = 0; k < count && m > 0; k++) {
      int i = static_cast<int>(next() * m);
      if (used[i]) continue;
      used[i] = 1;
      double size = i % wild == 0 ? std::pow(10.0, 12 * next() - 6) : 0.6 + 1.3 * next();
      double v = size * (next() < 0.5 ? -1 : 1);
      if (noub && next() < 0.2) v = std::pow(10.0, 9 + 3 * next());
      entries.push_back({i, v});
    }
    double l = next() < 0.2 ? -1e30 : -50 * next(), u = noub ? 1e30 : 1 + 1e4 * next();
    if (l <= -1e30) u = 1e30;
    d.col(next(), l, u, entries);
  }
  return d;
}

// The data of a model as they stand (after the flips), column-wise.
LpData snapshot(const ProblemData *pd) {
  LpData d;
  for (int i = 0; i < pd->numconstrs; i++) d.row(pd->sense[i], pd->rhs[i]);
  for (int j = 0; j < pd->numvars; j++) {
    std::vector<std::pair<int, double>> entries;
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) entries.push_back({pd->vind[k], pd->vval[k]});
    d.col(pd->obj[j], pd->lb[j], pd->ub[j], entries);
  }
  return d;
}

const std::string NETLIB = std::string(TVK_SHARED_DATA) + "/netlib/";

struct ScaleDamped : LpFixture {
  void expectfullpasses(const LpData &d) {
    Factors want = fullpasses(d, env()->TORV_PAR_INFBOUND);
    ASSERT_NE(pd()->colscale, nullptr);
    ASSERT_NE(pd()->rowscale, nullptr);
    EXPECT_EQ(pd()->scalemethod, 3);
    int wrong = 0;
    for (int j = 0; j < d.n; j++) wrong += pd()->colscale[j] != want.c[j];
    for (int i = 0; i < d.m; i++) wrong += pd()->rowscale[i] != want.r[i];
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(ScaleDamped, FactorsAreThoseOfFullPasses) {
  struct Case {
    uint64_t seed;
    int m, n, lo, hi, wild;
  };
  const Case cases[] = {
      {1, 60, 400, 1, 3, 20},    // short columns
      {2, 300, 900, 1, 4, 25},   // many rows, short columns
      {3, 60, 400, 1, 3, 1},     // every row wild: most factors move every round
      {4, 8, 500, 1, 2, 4},      // few rows of many entries each
      {5, 40, 200, 6, 12, 10},   // long columns
      {6, 2, 1500, 1, 2, 2},     // rows of over a thousand entries: full passes
      {7, 25, 300, 0, 3, 5},     // empty columns among short ones
      {8, 120, 150, 1, 40, 12},  // lengths mixed
      {9, 1, 50, 0, 1, 1},       // a single row
      // Most columns limited in a full pass, and later a column, no longer
      // limited, whose maximum moves with a row: its mark from the earlier
      // list must not keep it from being listed again.
      {1008, 300, 900, 1, 4, 25},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.seed);
    LpData d = generated(k.seed, k.m, k.n, k.lo, k.hi, k.wild);
    load(d);
    ASSERT_EQ(scalemodel(model, 3), 0);
    expectfullpasses(d);
  }
}

// Sparse instances of many short columns, where the later rounds move few
// factors; in agg3 the rows go on moving for rounds in which no column
// factor moves; in grow7 and sctap1 a round without blending whose row
// sweep is not limited has limited column steps over the whole matrix, so
// that the row maxima are gathered only from the first limited step on.
TEST_F(ScaleDamped, PublicInstancesGetTheFactorsOfFullPasses) {
  if (!std::filesystem::exists(NETLIB + "80bau3b.mps.gz")) GTEST_SKIP() << "no Netlib folder";
  for (const char *name :
       {"80bau3b", "sierra", "ship12l", "scsd6", "czprob", "scagr7", "scorpion", "agg3", "grow7", "sctap1"}) {
    SCOPED_TRACE(name);
    tvk::freemodelinternal(&model);
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(henv, (NETLIB + name + ".mps.gz").c_str(), &m), 0);
    model = reinterpret_cast<Model *>(m);
    ASSERT_EQ(scalemodel(model, 0), 0);
    LpData d = snapshot(pd());
    ASSERT_EQ(scalemodel(model, 3), 0);
    expectfullpasses(d);
  }
}

// Without memory for the row-wise copy the maxima come from full passes:
// the same factors, or the failure of an allocation scaling cannot do
// without.
TEST(ScaleDampedMemory, RowCopyOutOfMemoryGivesTheSameFactors) {
  tvktest::FailEnv fe;
  LpData d = generated(1, 60, 400, 1, 3, 20);
  Factors want;
  int successes = 0;
  for (int grant = 0; grant < 60; grant++) {
    Model *m = loadlp(fe.env, d, 0);
    ASSERT_NE(m, nullptr);
    m->env->OutputFlag = 0;
    if (grant == 0) want = fullpasses(d, m->env->TORV_PAR_INFBOUND);
    fe.alloc.remaining = grant;
    int rc = scalemodel(m, 3);
    fe.alloc.remaining = -1;
    if (rc == 0) {
      successes++;
      int wrong = 0;
      for (int j = 0; j < d.n; j++) wrong += m->pdata->colscale[j] != want.c[j];
      for (int i = 0; i < d.m; i++) wrong += m->pdata->rowscale[i] != want.r[i];
      EXPECT_EQ(wrong, 0) << grant;
    } else {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << grant;
      EXPECT_EQ(m->pdata->colscale, nullptr) << grant;
    }
    freemodelinternal(&m);
  }
  // The grants that cover every allocation but the row-wise copy succeed
  // too, before the one that covers everything.
  EXPECT_GE(successes, 2);
}

}  // namespace
