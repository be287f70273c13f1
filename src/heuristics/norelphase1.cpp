#include "heuristics/norelphase1.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/modelutil.h"
#include "env/rowmatrix.h"
#include "mip/adaptmap.h"
#include "mip/rowstrength.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "model/update.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double FREEGAP = 1e-10;   // u - l above this: the column stays free
constexpr double EMPTYGAP = -1e-6;  // u - l below this: the neighbourhood is empty
constexpr double VIOLTOL = 1e-6;    // xbar violates a constraint by more than this
constexpr double DROPCOEF = 1e-13;  // merged terms at most this are dropped

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// A slack column for a violated constraint: its index in the sub-model.
int addslack(Model *sub, int nfree, int *slacks, int *index) {
  if (int rc = TVKaddvar(handle(sub), 0, nullptr, nullptr, 1.0, 0.0, 1e100, 'C', nullptr)) return rc;
  *index = nfree + (*slacks)++;
  return 0;
}

// Strengthens a '<' row (working-model indices) that xbar satisfies; a row
// proven redundant empties, and is infeasible when its side is then below
// -FeasibilityTol.
int strengthensatisfied(Env *env, int *cnt, int *ind, double *val, double *rhs, const double *l, const double *u,
                        const char *vtypes, int *infeasible, double *work) {
  int changed = 0;
  if (int rc = strengthenrow(env, cnt, ind, val, rhs, l, u, vtypes, env->TORV_PAR_PREPOWER, 1, &changed, work))
    return rc;
  if (*cnt == 0 && *rhs < -env->FeasibilityTol) *infeasible = 1;
  return 0;
}

// The slack coefficient for a constraint of activity s at xbar: -1 when
// it lies above rhs ('<' and '='), +1 below ('>' and '='), 0 none.
double slackcoef(char sense, double s, double rhs) {
  if (sense != '>' && s > rhs + VIOLTOL) return -1.0;
  if (sense != '<' && s < rhs - VIOLTOL) return 1.0;
  return 0.0;
}

// One build with its scratch, released on every way out, and the sub-model
// until it is handed over.
struct Phase1 {
  Model *model;
  Env *env;
  const ProblemData *pd;
  const char *vtypes;
  const double *xbar, *l, *u;
  int32_t *colmap;
  WorkCounter *counter;
  Model *sub = nullptr;
  int nfree = 0, slacks = 0, rows = 0, infeasible = 0;
  EnvBuf<int> ind, qr, qc;
  EnvBuf<double> val, qv;
  EnvBuf<uint8_t> sosopen;

  Phase1(Model *m, const char *types, const double *x, int32_t *map, const double *lo, const double *hi,
         WorkCounter *c)
      : model(m), env(m->env), pd(m->pdata), vtypes(types), xbar(x), l(lo), u(hi), colmap(map), counter(c) {}
  ~Phase1() {
    if (sub) freemodelinternal(&sub);
  }
  bool fixed(int j) const { return colmap[j] < 0; }
  int columns();
  int scratch();
  int linearrows();
  int objectiverow();
  int sos();
  int qconstrs();
  int bilinear();
  int finish(int nl, int nqq, char sense, double rhs, double s, int v1, int v2, double coef);
  int build();
};

// Steps of the column map: free by the gap, then every member of an SOS
// that the bounds do not settle.
int Phase1::columns() {
  const int n = pd->numvars;
  EnvBuf<uint8_t> keep;
  if (!keep.make(env, n) || !sosopen.make(env, pd->numsos)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    const double gap = u[j] - l[j];
    if (!(gap >= EMPTYGAP)) {
      infeasible = 1;
      return 0;
    }
    keep[j] = gap > FREEGAP;
  }
  for (int k = 0; k < pd->numsos; k++) {
    if (sossatisfied(model, k, l, u)) continue;
    sosopen[k] = 1;
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) keep[pd->sosind[t]] = 1;
  }
  for (int j = 0; j < n; j++) colmap[j] = keep[j] ? nfree++ : -1;
  workcounteradd(counter, 4.0 * n + (pd->numsos > 0 ? 2.0 * pd->sosbeg[pd->numsos] : 0.0));

  EnvBuf<double> lb, ub;
  EnvBuf<char> type;
  if (!lb.make(env, nfree) || !ub.make(env, nfree) || !type.make(env, nfree)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    if (fixed(j)) continue;
    lb[colmap[j]] = l[j];
    ub[colmap[j]] = u[j];
    type[colmap[j]] = vtypes[j];
  }
  if (int rc = newmodelinternal(env, &sub, 0, nullptr, nfree, nullptr, lb.get(), ub.get(), type.get(), nullptr))
    return rc;
  // Slack columns added by TVKaddvar are used by the next row at once.
  // The objective here is the violation left, which the working model's
  // cutoff does not bound (that cutoff enters as a row instead).
  sub->env->UpdateMode = 1;
  sub->env->Cutoff = 1e100;
  return 0;
}

// Row buffers sized once to the longest constraint, plus its slack.
int Phase1::scratch() {
  int64_t longest = pd->numvars;
  for (int q = 0; q < pd->numqconstrs; q++) {
    int64_t len = (pd->qclbeg[q + 1] - pd->qclbeg[q]) + (pd->qcqbeg[q + 1] - pd->qcqbeg[q]);
    longest = std::max(longest, len);
  }
  for (int k = 0; k < pd->numbilinear; k++)
    longest = std::max<int64_t>(longest, pd->bilinbeg[k + 1] - pd->bilinbeg[k] + 2);
  int64_t sosmax = 0;
  for (int k = 0; k < pd->numsos; k++) sosmax = std::max<int64_t>(sosmax, pd->sosbeg[k + 1] - pd->sosbeg[k]);
  longest = std::max(longest, sosmax) + 1;
  int64_t qlong = 1;
  for (int q = 0; q < pd->numqconstrs; q++) qlong = std::max<int64_t>(qlong, pd->qcqbeg[q + 1] - pd->qcqbeg[q]);
  if (!ind.make(env, longest) || !val.make(env, longest) || !qr.make(env, qlong) || !qc.make(env, qlong) ||
      !qv.make(env, qlong))
    return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

int Phase1::linearrows() {
  const int m = pd->numconstrs;
  if (m <= 0) return 0;
  EnvBuf<char> added;
  if (!added.make(env, m)) return TVK_ERROR_OUT_OF_MEMORY;
  // The envelope rows of bilinear and nonlinear constraints stand for
  // those constraints, which are added whole below.
  if (pd->numbilinear > 0 || pd->numnlconstrs > 0) markaddedrows(model, added.get());
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
  for (int i = 0; i < m && !infeasible; i++) {
    if (added[i]) continue;
    const int64_t b = rm->rowbeg[i];
    const int len = static_cast<int>(rm->rowend[i] - b);
    const char sense = pd->sense[i] == '=' ? '=' : '<';
    if (int rc = noreladdrow(env, sub, nfree, colmap, l, u, vtypes, xbar, pd->rhs[i], len, rm->rowind + b,
                             rm->rowval + b, sense, ind.get(), val.get(), &infeasible, &slacks, &rows, counter))
      return rc;
  }
  return 0;
}

// The cutoff as a row over the objective: the objective value includes its
// constant, so the row's side is the cutoff less that constant.
int Phase1::objectiverow() {
  if (!(env->Cutoff < 1e100) || hasqobj(model) || !pd->obj || infeasible) return 0;
  return noreladdrow(env, sub, nfree, colmap, l, u, vtypes, xbar, env->Cutoff - pd->objcon, pd->numvars, nullptr,
                     pd->obj, '<', ind.get(), val.get(), &infeasible, &slacks, &rows, counter);
}

int Phase1::sos() {
  for (int k = 0; k < pd->numsos; k++) {
    if (!sosopen[k]) continue;
    const int b = pd->sosbeg[k], cnt = pd->sosbeg[k + 1] - b;
    int type = pd->sostype[k], beg = 0;
    for (int t = 0; t < cnt; t++) {
      ind[t] = colmap[pd->sosind[b + t]];
      val[t] = pd->soswt[b + t];
    }
    workcounteradd(counter, 3.0 * cnt + 2);
    if (int rc = TVKaddsos(handle(sub), 1, cnt, &type, &beg, ind.get(), val.get())) return rc;
  }
  return 0;
}

// Completes a quadratic or bilinear constraint whose merged linear part
// (working-model indices) is in ind/val (nl entries) with nqq remaining
// products in qr/qc/qv, or the product v1 x v2 (v1 >= 0) of coefficient
// coef; rhs is its folded right-hand side, a the coefficient of its slack
// (0 when xbar meets it).
int Phase1::finish(int nl, int nqq, char sense, double rhs, double a, int v1, int v2, double coef) {
  double work = 0;
  const bool product = nqq > 0 || v1 >= 0;
  if (!product && nl > 0 && sense == '<' && a == 0) {
    if (int rc = strengthensatisfied(env, &nl, ind.get(), val.get(), &rhs, l, u, vtypes, &infeasible, &work))
      return rc;
    workcounteradd(counter, work);
    if (infeasible) return 0;
  }
  for (int t = 0; t < nl; t++) ind[t] = colmap[ind[t]];
  for (int t = 0; t < nqq; t++) qr[t] = colmap[qr[t]], qc[t] = colmap[qc[t]];
  if (a != 0) {
    if (int rc = addslack(sub, nfree, &slacks, &ind[nl])) return rc;
    val[nl++] = a;
  }
  workcounteradd(counter, 2.0 * nl + 2.0 * nqq + 4);
  if (nqq > 0)
    return TVKaddqconstr(handle(sub), nl, ind.get(), val.get(), nqq, qr.get(), qc.get(), qv.get(), sense, rhs,
                         nullptr);
  if (v1 >= 0)
    return addconstrinternal(env, sub, nl, ind.get(), val.get(), colmap[v1], colmap[v2], sense, coef, rhs, nullptr,
                             0);
  if (nl > 0) return TVKaddconstr(handle(sub), nl, ind.get(), val.get(), sense, rhs, nullptr);
  if ((rhs > VIOLTOL && sense != '<') || (rhs < -VIOLTOL && sense != '>')) infeasible = 1;
  return 0;
}

int Phase1::qconstrs() {
  for (int q = 0; q < pd->numqconstrs && !infeasible; q++) {
    double rhs = pd->qcrhs[q], s = 0;
    int nl = 0, nqq = 0;
    for (int e = pd->qclbeg[q]; e < pd->qclbeg[q + 1]; e++) {
      const int j = pd->qclind[e];
      const double a = pd->qclval[e];
      s += a * xbar[j];
      if (fixed(j))
        rhs -= a * l[j];
      else
        ind[nl] = j, val[nl++] = a;
    }
    for (int e = pd->qcqbeg[q]; e < pd->qcqbeg[q + 1]; e++) {
      const int r = pd->qcqrow[e], c = pd->qcqcol[e];
      const double a = pd->qcqval[e];
      s += a * xbar[r] * xbar[c];
      if (fixed(r) && fixed(c))
        rhs -= a * l[r] * l[c];
      else if (fixed(r))
        ind[nl] = c, val[nl++] = a * l[r];
      else if (fixed(c))
        ind[nl] = r, val[nl++] = a * l[c];
      else
        qr[nqq] = r, qc[nqq] = c, qv[nqq++] = a;
    }
    workcounteradd(counter, 6.0 * (nl + nqq) + 4);
    sortmergesparse(&nl, ind.get(), val.get(), nullptr, 0, DROPCOEF);
    sortmergetriplets(&nqq, qr.get(), qc.get(), qv.get(), nullptr, DROPCOEF);
    const double a = slackcoef(pd->qcsense[q], s, pd->qcrhs[q]);
    if (int rc = finish(nl, nqq, pd->qcsense[q], rhs, a, -1, -1, 0)) return rc;
  }
  return 0;
}

int Phase1::bilinear() {
  for (int k = 0; k < pd->numbilinear && !infeasible; k++) {
    double rhs = pd->bilinrhs[k], s = 0;
    int nl = 0;
    for (int e = pd->bilinbeg[k]; e < pd->bilinbeg[k + 1]; e++) {
      const int j = pd->bilinind[e];
      const double a = pd->bilinval[e];
      s += a * xbar[j];
      if (fixed(j))
        rhs -= a * l[j];
      else
        ind[nl] = j, val[nl++] = a;
    }
    const int v1 = pd->bilinvar1[k], v2 = pd->bilinvar2[k];
    const double coef = pd->bilincoef[k];
    s += coef * xbar[v1] * xbar[v2];
    bool product = false;
    if (fixed(v1) && fixed(v2))
      rhs -= coef * l[v1] * l[v2];
    else if (fixed(v1))
      ind[nl] = v2, val[nl++] = coef * l[v1];
    else if (fixed(v2))
      ind[nl] = v1, val[nl++] = coef * l[v2];
    else
      product = true;
    workcounteradd(counter, 6.0 * nl + 8);
    sortmergesparse(&nl, ind.get(), val.get(), nullptr, 0, DROPCOEF);
    const double a = slackcoef(pd->bilinsense[k], s, pd->bilinrhs[k]);
    if (int rc = finish(nl, 0, pd->bilinsense[k], rhs, a, product ? v1 : -1, v2, coef)) return rc;
  }
  return 0;
}

int Phase1::build() {
  if (int rc = columns(); rc || infeasible) return rc;
  if (int rc = scratch()) return rc;
  if (int rc = linearrows(); rc || infeasible) return rc;
  if (int rc = objectiverow(); rc || infeasible) return rc;
  if (int rc = sos()) return rc;
  if (int rc = qconstrs(); rc || infeasible) return rc;
  if (int rc = bilinear(); rc || infeasible) return rc;
  return applypendingchanges(sub);
}

}  // namespace

int noreladdrow(Env *env, Model *sub, int nfree, const int32_t *colmap, const double *l, const double *u,
                const char *vtypes, const double *xbar, double rhs, int len, const int *ind, const double *val,
                char sense, int *bufind, double *bufval, int *infeasible, int *slacks, int *rows,
                WorkCounter *counter) {
  double b = rhs, s = 0;
  int cnt = 0;
  for (int t = 0; t < len; t++) {
    const int j = ind ? ind[t] : t;
    const double a = val[t];
    if (a == 0) continue;
    s += a * xbar[j];
    if (colmap[j] < 0) {
      b -= a * l[j];
    } else {
      bufind[cnt] = j;
      bufval[cnt++] = a;
    }
  }
  double work = 5.0 * len + 4;
  const bool violated = s > rhs + VIOLTOL || (sense == '=' && s < rhs - VIOLTOL);
  if (cnt == 0 && !violated) {
    workcounteradd(counter, work);
    return 0;
  }
  if (cnt > 0 && sense != '=' && !violated) {
    int rc = strengthensatisfied(env, &cnt, bufind, bufval, &b, l, u, vtypes, infeasible, &work);
    workcounteradd(counter, work);
    if (rc || cnt == 0) return rc;
    work = 0;
  }
  for (int t = 0; t < cnt; t++) bufind[t] = colmap[bufind[t]];
  if (violated) {
    if (int rc = addslack(sub, nfree, slacks, &bufind[cnt])) return rc;
    bufval[cnt++] = s > rhs + VIOLTOL ? -1.0 : 1.0;
  }
  workcounteradd(counter, work + 2.0 * cnt);
  if (int rc = TVKaddconstr(handle(sub), cnt, bufind, bufval, sense, b, nullptr)) return rc;
  (*rows)++;
  return 0;
}

int norelbuildphase1(Model *model, const char *vtypes, const double *xbar, Model **out, int *nfree,
                     int32_t *colmap, const double *l, const double *u, WorkCounter *counter) {
  *out = nullptr;
  *nfree = 0;
  Phase1 p(model, vtypes, xbar, colmap, l, u, counter);
  if (int rc = p.build()) return rc;
  if (p.infeasible) return 0;
  *nfree = p.nfree;
  *out = p.sub;
  p.sub = nullptr;
  return 0;
}

}  // namespace tvk
