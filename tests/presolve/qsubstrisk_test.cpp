// The MIP presolve's guard against non-convexity that its own
// substitutions into quadratic terms may have caused: after substitutions
// into quadratic terms, and unless a quadratic equality that no
// linearisation removes makes the model non-convex by itself, NonConvex -1
// becomes 1 for the rest of the run, so that a non-convex verdict ends the
// run and the entry presolves again without those substitutions.
#include <vector>

#include "../quietenv.h"
#include "env/env.h"
#include "model/model.h"
#include "presolve/mipprep.h"
#include "presolve/prepmodel.h"

namespace {

struct QsubstRisk : tvktest::QuietInternalEnv {
  // Columns x, y, v of types t in [0, 4] ([0, 1] when binary); with eq, the quadratic
  // constraint x y - v = 0 (sense given).
  TVKmodel *presolved(const char *t, char sense) {
    TVKmodel *m = nullptr;
    std::vector<double> ub(3, 4.0);
    for (int j = 0; j < 3; j++)
      if (t[j] == 'B') ub[static_cast<size_t>(j)] = 1.0;
    EXPECT_EQ(TVKnewmodel(h, &m, "pre", 3, nullptr, nullptr, ub.data(), const_cast<char *>(t), nullptr), 0);
    if (sense) {
      int v = 2, x = 0, y = 1;
      double mv = -1, one = 1;
      EXPECT_EQ(TVKaddqconstr(m, 1, &v, &mv, 1, &x, &y, &one, sense, 0.0, nullptr), 0);
    }
    EXPECT_EQ(TVKupdatemodel(m), 0);
    return m;
  }
  // Runs the guard on that presolved model; *risk the flag, the NonConvex
  // value during the run comes back.
  int guard(TVKmodel *pre, int nqsubst, int *risk) {
    TVKmodel *outer = nullptr;
    EXPECT_EQ(TVKnewmodel(h, &outer, "outer", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    tvk::Model *o = reinterpret_cast<tvk::Model *>(outer);
    o->presolved = reinterpret_cast<tvk::Model *>(pre);
    tvk::PresolveModel pm{};
    pm.nqsubst = nqsubst;
    tvk::MipPresolve p;
    p.model = o;
    p.env = reinterpret_cast<tvk::Model *>(pre)->env;
    p.pm = &pm;
    p.qsubstrisktest();
    int nonconvex = p.env->NonConvex;
    p.env->NonConvex = -1;
    *risk = p.qsubstrisk;
    o->presolved = nullptr;
    TVKfreemodel(outer);
    return nonconvex;
  }
};

TEST_F(QsubstRisk, GuardFollowsSubstitutionsAndBlockingEqualities) {
  struct Case {
    const char *name;
    const char *types;
    char sense;  // 0: no quadratic constraint
    int nqsubst;
    int risk;
  } cases[] = {
      {"substituted, no quadratic constraint", "CCC", 0, 1, 1},
      {"nothing substituted", "CCC", 0, 0, 0},
      {"continuous product equality blocks", "CCC", '=', 1, 0},
      {"product inequality does not block", "CCC", '<', 1, 1},
      {"binary factor: the equality is linearised", "BCC", '=', 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *pre = presolved(c.types, c.sense);
    int risk = -1;
    int nonconvex = guard(pre, c.nqsubst, &risk);
    EXPECT_EQ(risk, c.risk);
    EXPECT_EQ(nonconvex, c.risk ? 1 : -1);
    TVKfreemodel(pre);
  }
}

// Without substitutions into quadratic parts (TORV_PAR_PREQSUBST 0, the
// setting of the second run) the guard stays off.
TEST_F(QsubstRisk, SecondRunWithoutSubstitutionsKeepsNonConvex) {
  ASSERT_EQ(TVKsetintparam(h, "TORV_PAR_PREQSUBST", 0), 0);
  TVKmodel *pre = presolved("CCC", 0);
  int risk = -1;
  EXPECT_EQ(guard(pre, 1, &risk), -1);
  EXPECT_EQ(risk, 0);
  TVKfreemodel(pre);
}

}  // namespace
