// Checks of LP reductions against the model they came from: small random
// LPs with the structures the reductions look for, one reduction applied
// alone to the compressed working model, the presolved model solved,
// postsolve's basis, values, duals and reduced costs read back, and the
// optimality conditions of the original LP checked from its own data
// (before any re-solve of the original).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/lppost.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "prepfixture.h"
#include "torvek_c.h"

namespace tvktest {

// An LP as a host states it: dense rows, senses '<', '>' or '=', bounds
// (1e30 infinite), minimised or maximised.
struct DenseLp {
  int m = 0, n = 0;
  std::vector<double> a;  // row-major
  std::string sense;
  std::vector<double> rhs, obj, lb, ub;
  int modelsense = 1;
  double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
  std::string text() const {
    std::ostringstream s;
    s.precision(17);
    s << (modelsense == 1 ? "min" : "max");
    for (int j = 0; j < n; j++) s << " " << obj[j] << "x" << j;
    s << "\n";
    for (int i = 0; i < m; i++) {
      for (int j = 0; j < n; j++)
        if (at(i, j) != 0) s << " " << at(i, j) << "x" << j;
      s << " " << sense[i] << " " << rhs[i] << "\n";
    }
    for (int j = 0; j < n; j++) s << " " << lb[j] << "<=x" << j << "<=" << ub[j];
    return s.str();
  }
};

// What the random LPs contain; every probability is per row or column.
struct LpShape {
  int mlo = 3, mhi = 8, nlo = 3, nhi = 9;
  double density = 0.45;
  double pfree = 0.08;       // a column without bounds
  double pnolower = 0.1;     // lower bound -inf
  double pnoupper = 0.25;    // upper bound +inf
  double pfixed = 0.04;      // lb = ub
  double ptinyrange = 0.0;   // ub - lb = k * 1e-8
  double psingleton = 0.15;  // a row with one entry
  double pforcing = 0.1;     // side at the row's extreme activity
  double pempty = 0.0;       // a row without entries
  double pfreerow = 0.0;     // side of 1e25
  double pslackrow = 0.1;    // side beyond the row's extreme activity
  double ptinycoef = 0.0;    // an entry of 1e-12 beside those of a row
  double pzerocost = 0.2;
};

inline double uniform(std::mt19937 &g, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(g);
}
inline bool chance(std::mt19937 &g, double p) { return uniform(g, 0, 1) < p; }
inline int pick(std::mt19937 &g, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }

// A random LP that has the point x0 inside its bounds feasible for every
// row, except where a row is deliberately built at an extreme activity.
inline DenseLp randomlp(std::mt19937 &g, const LpShape &s) {
  DenseLp lp;
  lp.m = pick(g, s.mlo, s.mhi);
  lp.n = pick(g, s.nlo, s.nhi);
  int m = lp.m, n = lp.n;
  lp.a.assign(static_cast<size_t>(m) * n, 0.0);
  lp.lb.resize(n);
  lp.ub.resize(n);
  lp.obj.resize(n);
  std::vector<double> x0(n);
  for (int j = 0; j < n; j++) {
    double l = chance(g, 0.6) ? 0.0 : pick(g, -6, 2);
    double u = l + pick(g, 1, 8);
    if (chance(g, s.pnolower)) l = -1e30;
    if (chance(g, s.pnoupper)) u = 1e30;
    if (chance(g, s.pfree)) l = -1e30, u = 1e30;
    if (chance(g, s.pfixed)) u = l = l > -1e30 ? l : 1.0;
    if (chance(g, s.ptinyrange)) {
      l = l > -1e30 ? l : -2.0;
      u = l + pick(g, 1, 9) * 1e-8;
    }
    lp.lb[j] = l;
    lp.ub[j] = u;
    double lo = l > -1e30 ? l : (u < 1e30 ? u - 5 : -3), hi = u < 1e30 ? u : lo + 5;
    x0[j] = std::round(uniform(g, lo, hi) * 4) / 4;
    x0[j] = std::min(std::max(x0[j], l), u);
    lp.obj[j] = chance(g, s.pzerocost) ? 0.0 : pick(g, -6, 6);
  }
  lp.rhs.resize(m);
  lp.sense.assign(m, '<');
  for (int i = 0; i < m; i++) {
    bool single = chance(g, s.psingleton), empty = chance(g, s.pempty);
    int one = pick(g, 0, n - 1);
    for (int j = 0; j < n; j++) {
      bool in = empty ? false : single ? j == one : chance(g, s.density);
      if (!in) continue;
      lp.a[static_cast<size_t>(i) * n + j] = pick(g, 1, 6) * (chance(g, 0.5) ? 1 : -1);
    }
    // A negligible entry of a bounded column beside the others of a row:
    // alone, the row's scaling would give it weight, and on an unbounded
    // column it would set the row's dual.
    int others = 0;
    for (int j = 0; j < n; j++) others += lp.at(i, j) != 0;
    for (int j = 0; j < n && others > 0; j++) {
      bool bounded = lp.lb[j] > -1e30 && lp.ub[j] < 1e30;
      if (bounded && lp.at(i, j) == 0 && chance(g, s.ptinycoef))
        lp.a[static_cast<size_t>(i) * n + j] = chance(g, 0.5) ? 1e-12 : -1e-12;
    }
    int kind = pick(g, 0, 2);
    lp.sense[i] = "<>="[kind];
    double act = 0, mn = 0, mx = 0;
    bool mninf = false, mxinf = false;
    // The sides leave the negligible entries out, so that no side depends
    // on them beyond the tolerance.
    for (int j = 0; j < n; j++) {
      double v = lp.at(i, j);
      if (std::fabs(v) < 1e-9) continue;
      act += v * x0[j];
      double lo = v > 0 ? lp.lb[j] : lp.ub[j], hi = v > 0 ? lp.ub[j] : lp.lb[j];
      if (std::fabs(lo) >= 1e30) mninf = true; else mn += v * lo;
      if (std::fabs(hi) >= 1e30) mxinf = true; else mx += v * hi;
    }
    double slack = chance(g, 0.4) ? 0.0 : pick(g, 1, 6);
    lp.rhs[i] = kind == 0 ? act + slack : kind == 1 ? act - slack : act;
    if (chance(g, s.pforcing)) {
      // At the minimum of a '<' row or of an equation, or at the maximum
      // of a '>' row or of an equation.
      bool eq = chance(g, 0.3);
      if (!mninf && chance(g, 0.5)) lp.sense[i] = eq ? '=' : '<', lp.rhs[i] = mn;
      else if (!mxinf) lp.sense[i] = eq ? '=' : '>', lp.rhs[i] = mx;
    } else if (chance(g, s.pslackrow)) {
      if (!mxinf) lp.sense[i] = '<', lp.rhs[i] = mx + pick(g, 0, 3);
      else if (!mninf) lp.sense[i] = '>', lp.rhs[i] = mn - pick(g, 0, 3);
    }
    // A free row never binds: only over a bounded maximum.
    if (!mxinf && chance(g, s.pfreerow)) lp.sense[i] = '<', lp.rhs[i] = 1e25;
    // Some empty rows cannot hold.
    if (empty && chance(g, 0.2)) lp.rhs[i] = lp.sense[i] == '>' ? 1 : -1;
  }
  return lp;
}

// The host model of an LP in env.
inline TVKmodel *loadlp(TVKenv *env, const DenseLp &lp) {
  std::vector<int> beg, len, ind;
  std::vector<double> val;
  ind.reserve(1);  // a matrix without entries still passes arrays
  val.reserve(1);
  for (int j = 0; j < lp.n; j++) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int i = 0; i < lp.m; i++)
      if (lp.at(i, j) != 0) {
        ind.push_back(i);
        val.push_back(lp.at(i, j));
      }
    len.push_back(static_cast<int>(ind.size()) - beg.back());
  }
  TVKmodel *h = nullptr;
  std::vector<double> obj = lp.obj, lb = lp.lb, ub = lp.ub, rhs = lp.rhs;
  EXPECT_EQ(TVKloadmodel(env, &h, "lp", lp.n, lp.m, lp.modelsense, 0.0, obj.data(), lp.sense.c_str(), rhs.data(),
                         beg.data(), len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr,
                         nullptr),
            0);
  if (h) {
    EXPECT_EQ(TVKupdatemodel(h), 0);
  }
  return h;
}

// Status and objective of the model solved without presolve.
struct Plain {
  int status = 0;
  double obj = 0;
};
inline Plain solveplain(TVKmodel *h) {
  Plain p;
  TVKenv *e = TVKgetenv(h);
  EXPECT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
  EXPECT_EQ(TVKoptimize(h), 0);
  TVKgetintattr(h, "Status", &p.status);
  if (p.status == 2) TVKgetdblattr(h, "ObjVal", &p.obj);
  EXPECT_EQ(TVKsetintparam(e, "Presolve", -1), 0);
  return p;
}

// Postsolve's answer for the original model: values with slacks, reduced
// costs with the row part of the duals (minimisation form; the row part
// is the negated host dual Pi) and the basis, columns first.
struct Postsolved {
  int status = 0;           // of the presolved solve (2 when presolve left nothing)
  bool nothingleft = false;
  int precols = 0, prerows = 0;
  std::vector<double> xs, dy;
  std::vector<int32_t> basis;
};

// The model's presolved model (left on it by presolve) solved without
// presolve, and its result brought back by postsolve. The presolved model
// and the record are freed afterwards.
inline Postsolved solvepresolved(TVKmodel *h) {
  Postsolved p;
  tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
  tvk::Env *env = model->env;
  tvk::Model *pre = model->presolved;
  tvk::PresolveRec *rec = model->presolverec;
  if (!rec) {
    ADD_FAILURE() << "no presolve record";
    return p;
  }
  p.status = 2;
  p.nothingleft = pre == nullptr;
  if (pre) {
    TVKmodel *hp = reinterpret_cast<TVKmodel *>(pre);
    TVKenv *pe = TVKgetenv(hp);
    EXPECT_EQ(TVKsetintparam(pe, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKsetintparam(pe, "Presolve", 0), 0);
    // One thread: with more, the default method races the barrier by the
    // clock, and the basis the winner leaves differs from run to run.
    EXPECT_EQ(TVKsetintparam(pe, "Threads", 1), 0);
    EXPECT_EQ(TVKoptimize(hp), 0);
    TVKgetintattr(hp, "Status", &p.status);
    p.precols = pre->pdata->numvars;
    p.prerows = pre->pdata->numconstrs;
  }
  if (p.status == 2) {
    int n = rec->mapcols, m = rec->maprows;
    size_t len = static_cast<size_t>(n) + m;
    p.xs.assign(len, 0.0);
    p.dy.assign(len, 0.0);
    p.basis.assign(len, 0);
    EXPECT_EQ(tvk::uncrushlpbasis(model, model->pdata, pre ? pre->lpwork : nullptr, m, n, rec, p.basis.data(),
                                  p.xs.data(), p.dy.data(), pre ? pre->pdata : nullptr),
              0);
    // The answer is the original model's: columns presolve added are gone.
    size_t orig = static_cast<size_t>(model->pdata->numvars) + model->pdata->numconstrs;
    p.xs.resize(orig);
    p.dy.resize(orig);
    p.basis.resize(orig);
  }
  tvk::freemodelinternal(&model->presolved);
  tvk::freepresolverec(env, &model->presolverec);
  return p;
}

// What a reduction changed, from the working model's counters.
struct Counts {
  int rowsdel = 0, colsdel = 0, coefmod = 0, madeeq = 0;
};

// The working model of h with its row activities, one reduction applied,
// and the presolved model built from what is left. Returns the reduction's
// status; *counts (when given) gets what it changed.
inline int reducealone(TVKmodel *h, const std::function<int(tvk::PresolveModel *, tvk::Env *)> &reduce,
                       Counts *counts = nullptr) {
  tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
  tvk::Env *env = model->env;
  tvk::PresolveModel *pm = nullptr;
  int rc = tvk::buildpresolvemodel(model, nullptr, 0, nullptr, &pm);
  EXPECT_EQ(rc, 0);
  if (rc || !pm) return -1;
  EXPECT_EQ(pm->compressed, 1);
  tvk::prepcomputeactivityarr(pm, env, 0, nullptr);
  rc = reduce(pm, env);
  if (counts) *counts = {pm->nrowsdel, pm->ncolsdel, pm->ncoefmod, pm->nmadeeq};
  if (rc == 0) {
    EXPECT_EQ(tvk::buildpresolvedmodel(model, pm, nullptr), 0);
  }
  tvk::freepresolvemodel(env, &pm);
  return rc;
}

// An LP column-wise, as the host holds it.
struct SparseLp {
  int m = 0, n = 0;
  std::vector<int> beg, ind;  // beg has n + 1 entries
  std::vector<double> val;
  std::string sense;
  std::vector<double> rhs, obj, lb, ub;
  int modelsense = 1;
  double objcon = 0;
};

inline SparseLp sparselp(const DenseLp &d) {
  SparseLp lp;
  lp.m = d.m;
  lp.n = d.n;
  lp.beg.push_back(0);
  for (int j = 0; j < d.n; j++) {
    for (int i = 0; i < d.m; i++)
      if (d.at(i, j) != 0) {
        lp.ind.push_back(i);
        lp.val.push_back(d.at(i, j));
      }
    lp.beg.push_back(static_cast<int>(lp.ind.size()));
  }
  lp.sense = d.sense;
  lp.rhs = d.rhs;
  lp.obj = d.obj;
  lp.lb = d.lb;
  lp.ub = d.ub;
  lp.modelsense = d.modelsense;
  return lp;
}

// The LP of a host model, read through the public calls.
inline SparseLp readlp(TVKmodel *h) {
  SparseLp lp;
  TVKgetintattr(h, "NumConstrs", &lp.m);
  TVKgetintattr(h, "NumVars", &lp.n);
  TVKgetintattr(h, "ModelSense", &lp.modelsense);
  TVKgetdblattr(h, "ObjCon", &lp.objcon);
  int nz = 0;
  lp.beg.assign(static_cast<size_t>(lp.n) + 1, 0);
  EXPECT_EQ(TVKgetvars(h, &nz, nullptr, nullptr, nullptr, 0, lp.n), 0);
  lp.ind.assign(static_cast<size_t>(nz) + 1, 0);
  lp.val.assign(static_cast<size_t>(nz) + 1, 0.0);
  EXPECT_EQ(TVKgetvars(h, &nz, lp.beg.data(), lp.ind.data(), lp.val.data(), 0, lp.n), 0);
  lp.beg[static_cast<size_t>(lp.n)] = nz;
  auto dbl = [&](const char *name, int len) {
    std::vector<double> v(static_cast<size_t>(len));
    if (len) {
      EXPECT_EQ(TVKgetdblattrarray(h, name, 0, len, v.data()), 0) << name;
    }
    return v;
  };
  lp.rhs = dbl("RHS", lp.m);
  lp.obj = dbl("Obj", lp.n);
  lp.lb = dbl("LB", lp.n);
  lp.ub = dbl("UB", lp.n);
  lp.sense.assign(static_cast<size_t>(lp.m), '<');
  if (lp.m) {
    EXPECT_EQ(TVKgetcharattrarray(h, "Sense", 0, lp.m, lp.sense.data()), 0);
  }
  return lp;
}

// Collects the conditions that fail, reporting the count and the first few.
struct Violations {
  int count = 0;
  std::string first;
  template <class F> void check(bool ok, F describe) {
    if (ok) return;
    if (count++ < 8) first += "  " + describe() + "\n";
  }
  ~Violations() {
    if (count) ADD_FAILURE() << count << " optimality conditions fail, first:\n" << first;
  }
};

// The optimality conditions of lp at postsolve's answer, from the LP's own
// data: bounds and rows hold, the reduced costs are those of the duals, the
// duals have the signs of their rows and vanish on slack rows, the reduced
// costs have the signs of the bounds the columns sit at, exactly m
// statuses are basic and every status agrees with its value and its dual.
// Each tolerance is relative to the magnitude of the terms it compares.
inline void expectoptimal(const SparseLp &lp, const Postsolved &p, double ptol = 1e-6, double dtol = 1e-6) {
  int m = lp.m, n = lp.n;
  ASSERT_EQ(p.xs.size(), static_cast<size_t>(m + n));
  double s = lp.modelsense;
  const double *x = p.xs.data(), *d = p.dy.data();
  // Postsolve's row part is the negated host dual: d = c + A^T (that part).
  std::vector<double> y(m);
  for (int i = 0; i < m; i++) y[i] = -p.dy[static_cast<size_t>(n + i)];
  std::vector<double> act(m, 0.0), rowscale(m, 1.0), dj(n), colscale(n, 1.0);
  double cmax = 1;
  for (int j = 0; j < n; j++) {
    dj[j] = s * lp.obj[j];
    cmax = std::max(cmax, std::fabs(lp.obj[j]));
    colscale[j] = std::max(1.0, std::fabs(lp.obj[j]));
    for (int e = lp.beg[j]; e < lp.beg[j + 1]; e++) {
      int i = lp.ind[e];
      double a = lp.val[e];
      act[i] += a * x[j];
      rowscale[i] = std::max(rowscale[i], std::fabs(a * x[j]));
      dj[j] -= a * y[i];
      colscale[j] = std::max(colscale[j], std::fabs(a * y[i]));
    }
  }
  double ydt = dtol * cmax;
  Violations v;
  int basic = 0;
  auto num = [](double a) {
    std::ostringstream o;
    o.precision(10);
    o << a;
    return o.str();
  };
  for (int j = 0; j < n; j++) {
    double l = lp.lb[j], u = lp.ub[j];
    double tl = ptol * std::max(1.0, std::fabs(l)), tu = ptol * std::max(1.0, std::fabs(u));
    double dt = dtol * colscale[j];
    bool atlow = x[j] <= l + tl, atup = x[j] >= u - tu;
    std::string c = "column " + std::to_string(j) + " x " + num(x[j]) + " in [" + num(l) + ", " + num(u) + "] d " +
                    num(dj[j]) + " status " + std::to_string(p.basis[j]);
    v.check(x[j] >= l - tl && x[j] <= u + tu, [&] { return c + ": outside its bounds"; });
    v.check(std::fabs(d[j] - dj[j]) <= dt, [&] { return c + ": postsolve's reduced cost " + num(d[j]); });
    v.check(atlow || dj[j] <= dt, [&] { return c + ": above its lower bound"; });
    v.check(atup || dj[j] >= -dt, [&] { return c + ": below its upper bound"; });
    int b = p.basis[j];
    if (b >= 0) {
      basic++;
      v.check(std::fabs(dj[j]) <= dt, [&] { return c + ": basic"; });
    } else {
      bool ok = b == -1 ? atlow : b == -2 ? atup : b == -4 ? atlow && atup : b == -3;
      v.check(ok, [&] { return c + ": its status"; });
    }
  }
  for (int i = 0; i < m; i++) {
    double t = ptol * std::max(std::fabs(lp.rhs[i]), rowscale[i]);
    char c = lp.sense[i];
    std::string r = "row " + std::to_string(i) + " " + c + " " + num(lp.rhs[i]) + " activity " + num(act[i]) +
                    " dual " + num(y[i]) + " status " + std::to_string(p.basis[n + i]);
    v.check(c == '>' || act[i] <= lp.rhs[i] + t, [&] { return r + ": above its side"; });
    v.check(c == '<' || act[i] >= lp.rhs[i] - t, [&] { return r + ": below its side"; });
    // Minimisation: a '<' row has y <= 0, a '>' row y >= 0.
    v.check(c != '<' || y[i] <= ydt, [&] { return r + ": dual sign"; });
    v.check(c != '>' || y[i] >= -ydt, [&] { return r + ": dual sign"; });
    bool tight = std::fabs(act[i] - lp.rhs[i]) <= t;
    v.check(tight || std::fabs(y[i]) <= ydt, [&] { return r + ": slack with a dual"; });
    int b = p.basis[n + i];
    if (b >= 0) {
      basic++;
      v.check(std::fabs(y[i]) <= ydt, [&] { return r + ": basic with a dual"; });
    } else {
      v.check(tight, [&] { return r + ": nonbasic with a slack"; });
    }
  }
  v.check(basic == m, [&] { return std::to_string(basic) + " basic statuses for " + std::to_string(m) + " rows"; });
}

inline void expectoptimal(const DenseLp &lp, const Postsolved &p, double ptol = 1e-6, double dtol = 1e-6) {
  expectoptimal(sparselp(lp), p, ptol, dtol);
}

inline double objective(const SparseLp &lp, const Postsolved &p) {
  double v = lp.objcon;
  for (int j = 0; j < lp.n; j++) v += lp.obj[j] * p.xs[j];
  return v;
}

inline double objective(const DenseLp &lp, const Postsolved &p) { return objective(sparselp(lp), p); }

struct Reduced {
  int instances = 0;   // solved to optimality both ways
  int reduced = 0;     // where the reduction removed rows or columns
  int coefs = 0;       // where it dropped coefficients
  int madeeq = 0;      // where it made inequalities equations
  int infeasible = 0;  // where it gave a verdict
};

// Applies reduce to the working model of random LPs of the given shape and
// checks postsolve's answer against the LP's optimality conditions and the
// optimum without presolve. A verdict must match the plain solve: an
// infeasible one (3) an infeasible model, or with dual set, where 3 and 5
// come from dual arguments, a model without optimum. Instances whose plain
// solve is not optimal are otherwise passed over. objtol is the relative
// tolerance of the optimum.
inline Reduced randomlps(PrepTest &t, const LpShape &shape, int count, unsigned seed,
                         const std::function<int(tvk::PresolveModel *, tvk::Env *)> &reduce, bool dual = false,
                         double objtol = 1e-8) {
  Reduced out;
  std::mt19937 g(seed);
  for (int k = 0; k < count; k++) {
    DenseLp lp = randomlp(g, shape);
    SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
    TVKmodel *h = loadlp(t.env, lp);
    if (!h) return out;
    t.owned.push_back(h);
    // The reduction first: the plain solve may leave the model's data
    // scaled.
    Counts c;
    int rc = reducealone(h, reduce, &c);
    Postsolved p;
    if (rc == 0) p = solvepresolved(h);
    Plain plain = solveplain(h);
    if (rc == 3 || (dual && rc == 5)) {
      bool nooptimum = plain.status >= 3 && plain.status <= 5;
      EXPECT_TRUE(dual ? nooptimum : plain.status == 3 || plain.status == 4)
          << "verdict " << rc << ", plain status " << plain.status;
      out.infeasible++;
      continue;
    }
    EXPECT_EQ(rc, 0);
    if (rc) continue;
    if (plain.status != 2) {
      if (plain.status == 3) {
        EXPECT_TRUE(p.status == 3 || p.status == 4) << "presolved status " << p.status;
      }
      continue;
    }
    EXPECT_EQ(p.status, 2);
    if (p.status != 2) continue;
    out.instances++;
    out.reduced += c.rowsdel + c.colsdel > 0;
    out.coefs += c.coefmod > 0;
    out.madeeq += c.madeeq > 0;
    expectoptimal(lp, p);
    EXPECT_NEAR(objective(lp, p), plain.obj, objtol * std::max(1.0, std::fabs(plain.obj)));
    if (t.HasFailure()) return out;
  }
  return out;
}

}  // namespace tvktest
