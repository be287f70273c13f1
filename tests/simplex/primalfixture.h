// Models solved by the primal simplex through the simplex driver, and the
// solution read back from the working record in the user's terms: primal
// values, row duals and reduced costs, with the optimality conditions
// checked on the unscaled model data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../lp/lpfixture.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "lp/sopt.h"
#include "lp/quaddbl.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"

namespace tvktest {

struct PrimalSolution {
  std::vector<double> x, pi, dj;
  double obj = 0;
};

// The user's data of a model before any solve changes it in place (the
// problem data keep '>' rows negated and the objective in minimisation form).
inline LpData capturedata(const tvk::ProblemData *p) {
  LpData d;
  d.n = p->numvars;
  d.m = p->numconstrs;
  d.sense = p->modelsense;
  for (int j = 0; j < d.n; j++) d.obj.push_back(p->modelsense * p->obj[j]);
  d.lb.assign(p->lb, p->lb + d.n);
  d.ub.assign(p->ub, p->ub + d.n);
  d.rsense.assign(p->sense, p->sense + d.m);
  for (int i = 0; i < d.m; i++) d.rhs.push_back(d.rsense[i] == '>' ? -p->rhs[i] : p->rhs[i]);
  for (int j = 0; j < d.n; j++) {
    d.beg.push_back(static_cast<int64_t>(d.ind.size()));
    d.len.push_back(p->vlen[j]);
    for (int64_t e = p->vbeg[j]; e < p->vbeg[j] + p->vlen[j]; e++) {
      d.ind.push_back(p->vind[e]);
      d.val.push_back(d.rsense[p->vind[e]] == '>' ? -p->vval[e] : p->vval[e]);
    }
  }
  return d;
}

struct PrimalLp : LpFixture {
  tvk::WorkCounter wc{};
  LpData data;  // the user's data of the loaded model
  double objcon = 0;
  void SetUp() override {
    LpFixture::SetUp();
    tvk::setlpinstancehooks(nullptr);
    tvk::workcounterinit(&wc, 1);
  }
  void loaddata(const LpData &d) {
    load(d);
    data = d;
    objcon = 0;
  }
  // Reads a model file; false when it cannot be read.
  bool readfile(const std::string &path) {
    tvk::freemodelinternal(&model);
    TVKmodel *m = nullptr;
    if (TVKreadmodel(henv, path.c_str(), &m) != 0) return false;
    model = reinterpret_cast<tvk::Model *>(m);
    env()->OutputFlag = 1;
    env()->LogToConsole = 0;
    env()->logcb = capture;
    env()->logcbdata = this;
    data = capturedata(model->pdata);
    objcon = model->pdata->objcon;
    return true;
  }
  // The primal simplex alone: no hand-over to the dual.
  void alone() { env()->TORV_PAR_PRIMDUALSWITCH = 0; }
  int solve() {
    return tvk::runsimplex(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc);
  }
  int status() const { return lp()->status; }

  // Values of the record in user terms.
  template <class T = double> PrimalSolution solution() {
    tvk::LpWork *w = lp();
    int n = w->n, m = w->m;
    PrimalSolution s;
    s.x.assign(n, 0.0);
    const T *xb = tvk::lpvecs<T>(w).xbasic;
    for (int j = 0; j < n; j++) {
      int st = w->vstat[j];
      if (st >= 0) s.x[j] = tvk::Scalar<T>::todouble(xb[st]) + (w->lb[j] > -w->infbound ? w->lb[j] : 0.0);
      else if (st == -1 || st == -4) s.x[j] = w->lb[j];
      else if (st == -2 || st == -5) s.x[j] = w->ub[j];
    }
    for (int k = 0; k < w->nsuper; k++)
      if (w->superidx[k] < n && w->vstat[w->superidx[k]] == -3) s.x[w->superidx[k]] = w->superval[k];
    // Duals of the final basis from the basic costs.
    tvk::PrimalPricingT<T> *pp = tvk::lpprimalpricing<T>(w);
    s.pi.assign(m, 0.0);
    if (pp && w->status == 2) {
      pp->dualstate = 0;
      tvk::computeprimalduals<T>(w, nullptr);
      for (int i = 0; i < m; i++) s.pi[i] = tvk::Scalar<T>::todouble(pp->duals[i]);
    }
    std::vector<double> slack(m, 0.0), rc(n, 0.0);
    tvk::unscalesol(model, s.x.data(), nullptr, nullptr, nullptr);
    if (w->rowscale)
      for (int i = 0; i < m; i++) s.pi[i] = s.pi[i] * w->rowscale[i] / w->objscale;
    tvk::flipsolsigns(model->pdata, s.x.data(), nullptr, nullptr, s.pi.data());
    return s;
  }

  // Primal and dual feasibility and complementarity on the user's data.
  void checkoptimal(const PrimalSolution &s, double tol = 1e-6) {
    const LpData &p = data;
    int n = p.n, m = p.m;
    double sense = p.sense == -1 ? -1 : 1;
    std::vector<double> act(m, 0.0), dj(n, 0.0);
    double pmax = 1;
    for (int i = 0; i < m; i++) pmax = std::fmax(pmax, std::fabs(s.pi[i]));
    for (int j = 0; j < n; j++) {
      dj[j] = sense * p.obj[j];
      for (int64_t e = p.beg[j]; e < p.beg[j] + p.len[j]; e++) {
        act[p.ind[e]] += p.val[e] * s.x[j];
        dj[j] -= p.val[e] * s.pi[p.ind[e]];
      }
    }
    int bad = 0;
    for (int j = 0; j < n && bad < 5; j++) {
      double lt = tol * (1 + std::fabs(p.lb[j])), ut = tol * (1 + std::fabs(p.ub[j]));
      bool atlo = s.x[j] <= p.lb[j] + lt, atup = s.x[j] >= p.ub[j] - ut;
      double dt = tol * pmax * (1 + std::fabs(p.obj[j]));
      bool ok = s.x[j] >= p.lb[j] - lt && s.x[j] <= p.ub[j] + ut && (atlo || dj[j] <= dt) && (atup || dj[j] >= -dt);
      EXPECT_TRUE(ok) << "column " << j << " x " << s.x[j] << " in [" << p.lb[j] << ", " << p.ub[j] << "] dj " << dj[j];
      bad += !ok;
    }
    for (int i = 0; i < m && bad < 5; i++) {
      double r = act[i] - p.rhs[i], t = tol * (1 + std::fabs(p.rhs[i]));
      char c = p.rsense[i];
      bool ok = (c == '>' || r <= t) && (c == '<' || r >= -t);
      double pt = tol * pmax;
      if (c == '<') ok = ok && s.pi[i] <= pt && std::fabs(s.pi[i] * r) <= 1e-5 * (1 + std::fabs(s.pi[i]));
      if (c == '>') ok = ok && s.pi[i] >= -pt && std::fabs(s.pi[i] * r) <= 1e-5 * (1 + std::fabs(s.pi[i]));
      EXPECT_TRUE(ok) << "row " << i << " activity " << act[i] << " " << c << " " << p.rhs[i] << " dual " << s.pi[i];
      bad += !ok;
    }
  }
  double objective(const PrimalSolution &s) const {
    double o = objcon;
    for (int j = 0; j < data.n; j++) o += data.obj[j] * s.x[j];
    return o;
  }
};

}  // namespace tvktest
