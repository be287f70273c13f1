// Models taken through one aggregation step of presolve and back: the
// working model built from a small LP (or a Netlib instance), the step
// applied alone, the presolved model solved by the simplex, postsolve, and
// the postsolved vectors checked against the optimality conditions of the
// original model before any re-solve; random LPs with the structures the
// aggregator looks for; and a consistency check of the linked form.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/limits.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/model.h"
#include "model/pdata.h"
#include "prepfixture.h"
#include "presolve/aggregate.h"
#include "presolve/lppost.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace aggrtest {

constexpr double INF = 1e30;

// A dense LP in the user's terms.
struct Lp {
  int n = 0, m = 0;
  std::vector<double> a;  // m x n, row-major
  std::string sense;
  std::vector<double> rhs, obj, lb, ub;
  std::string type;  // empty: every column continuous
  double &at(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
  void addrow(const std::vector<std::pair<int, double>> &e, char s, double b) {
    a.resize(a.size() + static_cast<size_t>(n), 0.0);
    for (auto &[j, v] : e) a[static_cast<size_t>(m) * n + j] = v;
    sense.push_back(s);
    rhs.push_back(b);
    m++;
  }
  int addcol(double c, double l, double u) {
    std::vector<double> b(static_cast<size_t>(m) * (n + 1), 0.0);
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++) b[static_cast<size_t>(i) * (n + 1) + j] = at(i, j);
    a = b;
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    if (!type.empty()) type.push_back('C');
    return n++;
  }
};

// Optimality conditions of a solution of model h (user's terms: Pi and RC
// as the attributes give them) from the model's own data.
inline void expectkkt(TVKmodel *h, const std::vector<double> &x, const std::vector<double> &pi,
                      const std::vector<double> &rc, double tol) {
  int n = 0, m = 0, sense = 1;
  TVKgetintattr(h, "NumVars", &n);
  TVKgetintattr(h, "NumConstrs", &m);
  TVKgetintattr(h, "ModelSense", &sense);
  std::vector<double> lb(n), ub(n), obj(n), rhs(m), act(m, 0.0);
  std::string rsense(static_cast<size_t>(m), '?');
  TVKgetdblattrarray(h, "LB", 0, n, lb.data());
  TVKgetdblattrarray(h, "UB", 0, n, ub.data());
  TVKgetdblattrarray(h, "Obj", 0, n, obj.data());
  TVKgetdblattrarray(h, "RHS", 0, m, rhs.data());
  TVKgetcharattrarray(h, "Sense", 0, m, rsense.data());
  std::vector<double> dj(obj);
  int bad = 0;
  auto fail = [&](const std::string &what) {
    if (bad++ < 5) ADD_FAILURE() << what;
  };
  for (int j = 0; j < n; j++) {
    int nz = 0, beg = 0;
    TVKgetvars(h, &nz, nullptr, nullptr, nullptr, j, 1);
    std::vector<int> ind(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    TVKgetvars(h, &nz, &beg, ind.data(), val.data(), j, 1);
    for (int e = 0; e < nz; e++) {
      act[ind[e]] += val[e] * x[j];
      dj[j] -= val[e] * pi[ind[e]];
    }
  }
  for (int j = 0; j < n; j++) {
    double t = tol * std::max(1.0, std::fabs(x[j]));
    if (x[j] < lb[j] - t || x[j] > ub[j] + t) fail("column " + std::to_string(j) + " outside its bounds");
    if (std::fabs(rc[j] - dj[j]) > tol * std::max(1.0, std::fabs(obj[j])))
      fail("reduced cost of column " + std::to_string(j) + ": " + std::to_string(rc[j]) + " against " +
           std::to_string(dj[j]));
    double d = sense * rc[j];
    if (d > tol && x[j] > lb[j] + t) fail("column " + std::to_string(j) + " above its lower bound, d " + std::to_string(d));
    if (d < -tol && x[j] < ub[j] - t) fail("column " + std::to_string(j) + " below its upper bound, d " + std::to_string(d));
  }
  for (int i = 0; i < m; i++) {
    double t = tol * std::max(1.0, std::fabs(rhs[i]));
    double y = sense * pi[i];
    if (rsense[i] != '>' && act[i] > rhs[i] + t) fail("row " + std::to_string(i) + " above its side");
    if (rsense[i] != '<' && act[i] < rhs[i] - t) fail("row " + std::to_string(i) + " below its side");
    if ((rsense[i] == '<' && y > tol) || (rsense[i] == '>' && y < -tol))
      fail("dual sign of row " + std::to_string(i) + ": " + std::to_string(y));
    if (rsense[i] != '=' && std::fabs(act[i] - rhs[i]) > t && std::fabs(y) > tol)
      fail("row " + std::to_string(i) + " has slack and dual " + std::to_string(y));
  }
  if (bad > 5) ADD_FAILURE() << bad << " violations in all";
}

// What came back from the presolved model: the postsolved vectors before
// any re-solve, the number of basic statuses and the re-solve from the
// postsolved basis.
struct Back {
  int status = -1;
  double obj = 0;
  std::vector<double> x, pi, rc;
  int basic = -1;
  double reiters = -1;
  double resolved = 0;
};

// The presolved model on the model solved by the simplex, postsolved, read
// back, and the model re-solved from the postsolved basis.
inline Back solvethrough(TVKmodel *h, tvk::WorkCounter *counter) {
  using namespace tvk;
  Back b;
  Model *m = reinterpret_cast<Model *>(h);
  Model *pre = m->presolved;
  PresolveRec *rec = m->presolverec;
  EXPECT_NE(rec, nullptr);
  if (!rec) return b;
  if (pre) {
    pre->env->OutputFlag = 0;
    EXPECT_EQ(runsimplex(pre, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter), 0);
    EXPECT_EQ(pre->status, STATUS_OPTIMAL);
    if (pre->status != STATUS_OPTIMAL) return b;
    EXPECT_EQ(savelpsolution(pre), 0);
  }
  EXPECT_EQ(postsolvelp(m, 1, counter), 0);
  b.status = m->status;
  int n = m->pdata->numvars, rows = m->pdata->numconstrs;
  if (b.status != STATUS_OPTIMAL) return b;
  const InteriorSol *sol = m->interiorsol;
  EXPECT_NE(sol, nullptr);
  if (!sol || !sol->x) return b;
  b.obj = sol->objval;
  b.x.assign(sol->x, sol->x + n);
  b.rc.assign(sol->rc, sol->rc + n);
  for (int i = 0; i < rows; i++) b.pi.push_back(-sol->pi[i]);
  std::vector<int32_t> basis(static_cast<size_t>(n) + rows + 1);
  std::vector<double> xs(basis.size()), dy(basis.size());
  EXPECT_EQ(uncrushlpbasis(m, m->pdata, pre ? pre->lpwork : nullptr, rec->maprows, rec->mapcols, rec, basis.data(),
                           xs.data(), dy.data(), pre ? pre->pdata : nullptr),
            0);
  b.basic = static_cast<int>(std::count_if(basis.begin(), basis.begin() + n + rows, [](int s) { return s >= 0; }));
  freemodelinternal(&m->presolved);
  freepresolverec(m->env, &m->presolverec);
  EXPECT_EQ(runsimplex(m, 0, basis.data(), basis.data() + n, nullptr, nullptr, nullptr, nullptr, counter), 0);
  b.reiters = m->solquality ? m->solquality->itercount : -1;
  TVKgetdblattr(h, "ObjVal", &b.resolved);
  return b;
}

// The live nonzeros of the linked form agree with the counts, every live
// node stands in its row's and its column's list once, and (activities
// set) the activity records are those computed from scratch.
inline void expectconsistent(tvk::PresolveModel *pm, bool activities = true, double inf = INF) {
  using namespace tvk;
  int64_t live = 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    int k = 0;
    double mx = -pm->rhs[r], mn = -pm->rhs[r];
    int cx = 0, cn = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      k++;
      EXPECT_EQ(z->row, r);
      EXPECT_GE(pm->colcnt[z->col], 0) << "row " << r << " holds removed column " << z->col;
      double a = z->value, l = pm->lb[z->col], u = pm->ub[z->col];
      double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
      if ((a > 0 && u >= inf) || (a < 0 && l <= -inf)) cx++;
      else mx += a * hi;
      if ((a > 0 && l <= -inf) || (a < 0 && u >= inf)) cn++;
      else mn += a * lo;
    }
    EXPECT_EQ(k, pm->rowcnt[r]) << "row " << r;
    live += k;
    if (activities && pm->maxinf && !pm->compressed) {
      EXPECT_EQ(cx, pm->maxinf[r]) << "row " << r;
      EXPECT_EQ(cn, pm->mininf[r]) << "row " << r;
      double s = 1e-9 * (1 + std::fabs(pm->rhs[r]) + std::fabs(mx) + std::fabs(mn));
      EXPECT_NEAR(mx, pm->maxrel[r], s) << "row " << r;
      EXPECT_NEAR(mn, pm->minrel[r], s) << "row " << r;
    }
  }
  int64_t livecols = 0;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] < 0) continue;
    int k = 0;
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      if (z->col < 0) continue;
      k++;
      EXPECT_EQ(z->col, j);
      EXPECT_GE(pm->rowcnt[z->row], 0) << "column " << j << " holds removed row " << z->row;
    }
    EXPECT_EQ(k, pm->colcnt[j]) << "column " << j;
    livecols += k;
  }
  EXPECT_EQ(live, livecols);
  // The scratch rows are clean between calls.
  for (int r = 0; r < std::max(pm->rowcap, pm->colcap + 1); r++) ASSERT_EQ(pm->zero8[r], 0) << r;
}

// One phase of the aggregator after the set-up of its call, with the
// AggFill the LP presolve uses; the deleted nodes go back to the pool.
inline void aggrphase(tvk::PresolveModel *pm, tvk::Env *e, int (*step)(tvk::AggrCall *), int fill = 10) {
  tvk::AggrCall c;
  int kept = e->AggFill;
  e->AggFill = fill;
  int rc = tvk::prepaggrbegin(pm, e, &c);
  EXPECT_EQ(rc, 0);
  if (!rc) {
    EXPECT_EQ(step(&c), 0);
  }
  e->AggFill = kept;
  tvk::prepaggrend(&c);
  tvk::prepcompactmarkedlists(pm->stacks, pm);
}

// The records of the given type in the working model's log, newest first.
template <class T> std::vector<T *> records(tvk::PresolveModel *pm, int type) {
  std::vector<T *> out;
  for (tvk::ReductionRec *q = pm->loghead; q; q = q->next)
    if (q->type == type) out.push_back(static_cast<T *>(q->payload));
  return out;
}

// A fixture that loads an Lp, solves it without presolve, builds its
// working model in the linked form, applies a step and goes back.
struct Through : PrepTest {
  tvk::WorkCounter counter{};
  void SetUp() override {
    PrepTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  TVKmodel *loadlp(const Lp &r) {
    return load(r.m, r.n, r.a, r.sense.c_str(), r.rhs, r.obj, r.lb, r.ub, r.type.empty() ? nullptr : r.type.c_str());
  }
  struct Plain {
    int status = -1;
    double obj = 0;
    std::vector<double> x;
  };
  Plain plain(const Lp &r) {
    TVKmodel *h = loadlp(r);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    Plain p;
    TVKgetintattr(h, "Status", &p.status);
    if (p.status != 2) return p;
    TVKgetdblattr(h, "ObjVal", &p.obj);
    p.x.resize(static_cast<size_t>(r.n));
    TVKgetdblattrarray(h, "X", 0, r.n, p.x.data());
    return p;
  }
  // The working model (LP build, linked form, activities computed) of h.
  tvk::PresolveModel *linked(TVKmodel *h) {
    tvk::Model *m = M(h);
    tvk::Env *e = m->env;
    tvk::PresolveModel *pm = nullptr;
    EXPECT_EQ(tvk::buildpresolvemodel(m, nullptr, 0, &counter, &pm), 0);
    if (!pm) return nullptr;
    EXPECT_EQ(tvk::preplink(pm, e), 0);
    EXPECT_EQ(tvk::prepleavecompressedform(e, pm), 0);
    tvk::prepcomputeactivity(pm, e, 0, nullptr);
    return pm;
  }
  // pm (of h) into the presolved model and back.
  Back back(TVKmodel *h, tvk::PresolveModel *pm) {
    tvk::Model *m = M(h);
    EXPECT_EQ(tvk::buildpresolvedmodel(m, pm, nullptr), 0);
    tvk::freepresolvemodel(m->env, &pm);
    return solvethrough(h, &counter);
  }
  void expectsame(TVKmodel *h, int rows, const Plain &p, const Back &b) {
    ASSERT_EQ(b.status, tvk::STATUS_OPTIMAL);
    double tol = 1e-7 * std::max(1.0, std::fabs(p.obj));
    EXPECT_NEAR(b.obj, p.obj, tol);
    expectkkt(h, b.x, b.pi, b.rc, 1e-6);
    EXPECT_EQ(b.basic, rows);
    EXPECT_EQ(b.reiters, 0);
    EXPECT_NEAR(b.resolved, p.obj, tol);
  }
};

}  // namespace aggrtest
