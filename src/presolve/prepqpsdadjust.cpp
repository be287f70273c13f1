// An objective that is not positive semi-definite only because of integer
// columns: on a column with few integer values x = sum v y_v over binaries
// y_v (at most one of them on), so x^2 = sum v^2 y_v is linear; squares of
// binaries are linear as they stand (x^2 = x). What is left of the
// quadratic part must then pass the semi-definiteness test, if need be
// after raising its diagonal by PSDTol.
#include <cmath>
#include <cstdint>

#include "barrier/qpsd.h"
#include "env/env.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepquad.h"
#include "presolve/presolverec.h"
#include "runtime/envbuf.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int NOTAPPLICABLE = TVK_ERROR_Q_NOT_PSD;
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int MAXCOLS = 5000000;
constexpr int64_t MAXNEWBINS = 20000000;
constexpr double MAXEXPANDBOUND = 100.0;
constexpr double NEGLIGIBLE = 1e-8;

enum : char { UNMARKED = 0, INQUAD = 1, EXPANDED = 2 };

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The integer values of an expanded column: [lo, hi] rounded inward.
struct Range {
  double lo, hi;
  bool zeroin() const { return lo <= 0.0 && 0.0 <= hi; }
  int64_t nonzero() const { return hi < lo ? 0 : static_cast<int64_t>(hi - lo) + 1 - (zeroin() ? 1 : 0); }
};

Range valuesof(const ProblemData *pd, int j) { return {std::ceil(pd->lb[j] - 1e-9), std::floor(pd->ub[j] + 1e-9)}; }

// An expanded column needs binaries unless it is binary already or fixed.
bool needsbinaries(const ProblemData *pd, int j) {
  return !(pd->lb[j] == 0.0 && pd->ub[j] == 1.0) && pd->lb[j] != pd->ub[j];
}

struct Adjuster {
  Model *pre = nullptr;
  Env *env = nullptr;
  ProblemData *pd = nullptr;
  WorkCounter *counter = nullptr;
  int n = 0;
  EnvBuf<char> mark;
  // The quadratic terms that stay (count k) and the linear terms d that
  // the removed squares and diagonal shifts leave, in stored form.
  int k = 0;
  EnvBuf<int> qr, qc;
  EnvBuf<double> qv, d;

  void restoretypes() {
    for (int j = 0; j < n; j++)
      if (mark[j] == EXPANDED) pd->vtype[j] = 'I';
  }
  int marktypes(int64_t *newbins);
  int linearisesquares();
  int shiftdiagonal();
  int rewrite(int64_t newbins);
  int addlinkrows(int first);
  double sense() const { return pd->modelsense == -1 ? -1.0 : 1.0; }
};

// Marks the columns of the quadratic part and types the small-range integer
// ones binary for the tests that follow. false: no column to expand.
int Adjuster::marktypes(int64_t *newbins) {
  bool any = false;
  *newbins = 0;
  for (int t = 0; t < pd->numqnz; t++) mark[pd->qrow[t]] = mark[pd->qcol[t]] = INQUAD;
  for (int j = 0; j < n; j++) {
    if (mark[j] != INQUAD || pd->vtype[j] != 'I' || pd->ub[j] > MAXEXPANDBOUND || pd->lb[j] < -MAXEXPANDBOUND)
      continue;
    mark[j] = EXPANDED;
    pd->vtype[j] = 'B';
    any = true;
    if (needsbinaries(pd, j)) *newbins += valuesof(pd, j).nonzero();
  }
  workcounteradd(counter, 2.0 * pd->numqnz + n);
  return any;
}

// Every term a square: binary squares leave as linear terms; a negative
// square on any other column cannot be made convex here.
int Adjuster::linearisesquares() {
  k = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    int j = pd->qrow[t];
    double q = pd->qval[t];
    if (pd->vtype[j] == 'B') {
      d[j] += 0.5 * q;
      continue;
    }
    if (q < -NEGLIGIBLE) return NOTAPPLICABLE;
    if (q < 0.0) continue;
    qr[k] = j, qc[k] = j, qv[k++] = q;
  }
  return 0;
}

// Products present: the form as it stands must pass the test, or pass it
// once the squares of the marked columns are raised by PSDTol (the linear
// terms give back what the raise adds on binaries and expanded columns).
int Adjuster::shiftdiagonal() {
  k = pd->numqnz;
  for (int t = 0; t < k; t++) qr[t] = pd->qrow[t], qc[t] = pd->qcol[t], qv[t] = pd->qval[t];
  int dim = 0, zero = 0;
  int rc = checkqconstrpsd(pre, 1, 1, k, qr.get(), qc.get(), qv.get(), &dim, &zero, nullptr, nullptr, counter);
  if (rc != NOTAPPLICABLE) return rc;
  const double tol = env->PSDTol;
  for (int t = 0; t < k; t++) {
    int j = qr[t];
    if (j != qc[t] || mark[j] == UNMARKED) continue;
    qv[t] += tol;
    d[j] -= 0.5 * tol;
  }
  rc = checkqconstrpsd(pre, 1, 1, k, qr.get(), qc.get(), qv.get(), &dim, &zero, nullptr, nullptr, counter);
  if (rc) return rc;
  logprintf(env, "Most q diagonal terms adjusted by PSDTOL=%g, final obj. value may change\n", tol);
  return 0;
}

// The model's objective becomes the linear terms plus d and the kept
// quadratic terms; the binaries of the expanded columns carry their part.
int Adjuster::rewrite(int64_t newbins) {
  TVKmodel *h = handle(pre);
  const double s = sense();
  const int first = n;
  EnvBuf<double> cost, ub;
  EnvBuf<char> type;
  if (!cost.make(env, newbins) || !ub.make(env, newbins) || !type.make(env, newbins)) return OOM;
  int64_t y = 0;
  for (int j = 0; j < n; j++) {
    if (mark[j] != EXPANDED || !needsbinaries(pd, j)) continue;
    Range r = valuesof(pd, j);
    for (double v = r.lo; v <= r.hi; v += 1.0) {
      if (v == 0.0) continue;
      cost[y] = s * v * v * d[j];
      ub[y] = 1.0;
      type[y++] = 'B';
    }
    d[j] = 0.0;
  }
  // A fixed column keeps its square as the linear term d x_j with x_j = lb.
  for (int j = 0; j < n; j++)
    if (mark[j] == EXPANDED && pd->lb[j] == pd->ub[j] && pd->vtype[j] != 'B') d[j] *= pd->lb[j];
  for (int j = 0; j < n; j++)
    if (d[j] != 0.0)
      if (int rc = TVKsetdblattrelement(h, "Obj", j, s * (pd->obj[j] + d[j]))) return rc;
  if (int rc = TVKdelq(h)) return rc;
  if (k > 0) {
    for (int t = 0; t < k; t++) qv[t] *= 0.5 * s;
    if (int rc = TVKaddqpterms(h, k, qr.get(), qc.get(), qv.get())) return rc;
  }
  if (newbins > 0) {
    EnvBuf<double> lb;
    if (!lb.make(env, newbins)) return OOM;
    int rc = TVKaddvars(h, static_cast<int>(newbins), 0, nullptr, nullptr, nullptr, cost.get(), lb.get(), ub.get(),
                        type.get(), nullptr);
    if (rc) return rc;
  }
  if (int rc = TVKupdatemodel(h)) return rc;
  pd = pre->pdata;
  return addlinkrows(first);
}

// Per expanded column: sum v y_v - x_j = 0 and sum y_v <= 1 (= 1 when 0 is
// not a value of x_j; with no value at all the empty row = 1 makes the
// model infeasible, as it is).
int Adjuster::addlinkrows(int first) {
  TVKmodel *h = handle(pre);
  EnvBuf<int> ind;
  EnvBuf<double> val, ones;
  const int room = 2 * static_cast<int>(MAXEXPANDBOUND) + 2;
  if (!ind.make(env, room) || !val.make(env, room) || !ones.make(env, room)) return OOM;
  for (int t = 0; t < room; t++) ones[t] = 1.0;
  int y = first;
  for (int j = 0; j < n; j++) {
    if (mark[j] != EXPANDED || !needsbinaries(pd, j)) continue;
    Range r = valuesof(pd, j);
    int c = 0;
    for (double v = r.lo; v <= r.hi; v += 1.0) {
      if (v == 0.0) continue;
      ind[c] = y++;
      val[c++] = v;
    }
    ind[c] = j;
    val[c] = -1.0;
    if (int rc = TVKaddconstr(h, c + 1, ind.get(), val.get(), '=', 0.0, nullptr)) return rc;
    if (int rc = TVKaddconstr(h, c, ind.get(), ones.get(), r.zeroin() ? '<' : '=', 1.0, nullptr)) return rc;
    workcounteradd(counter, 4.0 * (c + 1));
  }
  int rc = TVKupdatemodel(h);
  pd = pre->pdata;
  return rc;
}

}  // namespace

int prepqpsdadjust(Model *model, WorkCounter *counter) {
  Model *pre = model->presolved;
  if (!pre || !pre->pdata || pre->pdata->numqnz <= 0 || !pre->pdata->vtype) return NOTAPPLICABLE;
  Adjuster a;
  a.pre = pre;
  a.env = pre->env;
  a.pd = pre->pdata;
  a.counter = counter;
  ProblemData *pd = a.pd;
  a.n = pd->numvars;
  if (a.n > MAXCOLS) return NOTAPPLICABLE;
  const int nq = pd->numqnz;
  if (!a.mark.make(a.env, a.n) || !a.d.make(a.env, a.n) || !a.qr.make(a.env, nq) || !a.qc.make(a.env, nq) ||
      !a.qv.make(a.env, nq))
    return OOM;
  bool allsquare = true;
  for (int t = 0; t < nq; t++) allsquare = allsquare && pd->qrow[t] == pd->qcol[t];
  int64_t newbins = 0;
  if (!a.marktypes(&newbins)) return NOTAPPLICABLE;
  if (newbins > MAXNEWBINS) {
    a.restoretypes();
    return NOTAPPLICABLE;
  }
  int rc = allsquare ? a.linearisesquares() : a.shiftdiagonal();
  a.restoretypes();
  if (rc) return rc;
  // Copies of what the rewrite replaces, for the way back on a failure.
  EnvBuf<double> obj;
  EnvBuf<int> r0, c0;
  EnvBuf<double> v0;
  if (!obj.make(a.env, a.n) || !r0.make(a.env, nq) || !c0.make(a.env, nq) || !v0.make(a.env, nq)) return OOM;
  for (int j = 0; j < a.n; j++) obj[j] = pd->obj[j];
  for (int t = 0; t < nq; t++) r0[t] = pd->qrow[t], c0[t] = pd->qcol[t], v0[t] = pd->qval[t];
  const double s = a.sense();
  const int n0 = a.n;
  rc = a.rewrite(newbins);
  if (!rc) {
    if (model->presolverec) model->presolverec->nexpand += static_cast<int32_t>(newbins);
    rc = buildrowmatrix(pre);
  }
  if (!rc) return 0;
  // Back to the objective the model had; added columns and rows stay (the
  // caller discards the presolved model on this error).
  TVKmodel *h = handle(pre);
  for (int j = 0; j < n0; j++) TVKsetdblattrelement(h, "Obj", j, s * obj[j]);
  TVKdelq(h);
  for (int t = 0; t < nq; t++) v0[t] *= 0.5 * s;
  TVKaddqpterms(h, nq, r0.get(), c0.get(), v0.get());
  TVKupdatemodel(h);
  return rc;
}

}  // namespace tvk
