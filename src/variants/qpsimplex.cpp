// The QP simplex: start, crash basis, basic values with their accuracy
// check, classification with bound and cost shifts, the end of a mode, the
// objective, the log line and the main loop. The pivot step is in
// qppivot.cpp.
#include "variants/qpsimplex.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "crossover/kkt.h"
#include "derived/derived.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpopt.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

namespace {

template <class T> QpWorkT<T> *qpw(LpWork *lp) { return lpqpwork<T>(lp); }

RandState *modelrand(LpWork *lp) { return reinterpret_cast<RandState *>(&lp->model->randstate); }

double rndfactor(LpWork *lp) { return 1.0 + 0.001 * randdbl(modelrand(lp)); }

template <class T> T *resize(Env *env, T *&p, size_t n) {
  envfreep(env, &p);
  p = envzalloc<T>(env, std::max<size_t>(n, 1));
  return p;
}

// The working bounds and costs of the system from the model's data.
void resetworkingdata(LpWork *lp, Model *model) {
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs, N = n + m;
  double inf = lp->infbound;
  for (int j = 0; j < n; j++) {
    lp->lb[j] = pd->lb[j];
    lp->ub[j] = pd->ub[j];
    lp->rhs[j] = pd->obj[j];
    lp->lb[N + j] = -inf;
    lp->ub[N + j] = inf;
  }
  for (int i = 0; i < m; i++) {
    bool eq = pd->sense[i] == '=';
    lp->lb[n + i] = -inf;
    lp->ub[n + i] = eq ? inf : 0.0;
    lp->lb[N + n + i] = 0.0;
    lp->ub[N + n + i] = eq ? 0.0 : inf;
  }
}

template <class T> int allocarrays(LpWork *lp, QpWorkT<T> *q) {
  Env *env = lpenv(lp);
  size_t N = static_cast<size_t>(q->n) + q->m, two = 2 * N;
  bool ok = resize(env, q->shiftmap, two) && resize(env, q->weights, N) && resize(env, q->candlist, N) &&
            resize(env, q->candval, N) && resize(env, q->excl, two) && resize(env, q->shiftvar, N) &&
            resize(env, q->shiftval, N) && resize(env, q->xn, two) && resize(env, q->rhs, N) &&
            resize(env, q->colval, N) && resize(env, q->posvar, N) && resize(env, q->origobj, N) &&
            resize(env, q->origlb, two) && resize(env, q->origub, two) && resize(env, q->savedstat, two) &&
            resize(env, q->posflag, N);
  if (ok && !q->histenter) {
    ok = resize(env, q->histenter, static_cast<size_t>(q->histcap)) &&
         resize(env, q->histleave, static_cast<size_t>(q->histcap)) &&
         resize(env, q->histcode, static_cast<size_t>(q->histcap));
  }
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  for (size_t v = 0; v < two; v++) q->shiftmap[v] = -1;
  for (size_t p = 0; p < N; p++) q->weights[p] = T(1);
  q->exclcap = static_cast<int32_t>(two);
  return 0;
}

// The status of nonbasic variable v from its bounds.
int boundstatus(const LpWork *lp, int v, int given) {
  double l = lp->lb[v], u = lp->ub[v], inf = lp->infbound;
  if (l > -inf && u < inf && u - l <= lp->fixtol) return -4;
  if (l <= -inf && u >= inf) return -3;
  if (u >= inf) return -1;
  if (l <= -inf) return -2;
  return given == -2 || given == -5 ? -2 : -1;
}

// The feasibility LP of the primal flavour: the model without objective
// solved by the primal simplex; its basis becomes the start. 0 with
// *installed set when the basis was taken, or an error.
int feasibilitystart(Model *model, WorkCounter *work, int *installed) {
  *installed = 0;
  Model *copy = nullptr;
  if (dupmodelnoobj(model, &copy) || !copy) return 0;
  Env *cenv = copy->env;
  int savedmethod = cenv->Method, savedthreads = cenv->Threads, savedsub = cenv->subsolve;
  int savedforce = cenv->TORV_PAR_FORCEQP;
  double savedcutoff = cenv->Cutoff;
  cenv->Method = 0;
  cenv->Threads = 1;
  cenv->TORV_PAR_FORCEQP = 0;
  cenv->Cutoff = 1e100;
  cenv->subsolve = std::max(cenv->subsolve, 1);
  int savedoutput = cenv->OutputFlag;
  cenv->OutputFlag = 0;
  int rc = optimizelp(copy, work);
  cenv->Method = savedmethod;
  cenv->Threads = savedthreads;
  cenv->TORV_PAR_FORCEQP = savedforce;
  cenv->Cutoff = savedcutoff;
  cenv->subsolve = savedsub;
  cenv->OutputFlag = savedoutput;
  LpWork *lp = model->lpwork;
  int status = copy->status;
  if (copy->solquality) lp->itercount += copy->solquality->itercount;
  if (!rc && status == STATUS_OPTIMAL) {
    const ProblemData *pd = model->pdata;
    int n = pd->numvars, m = pd->numconstrs;
    int32_t *vb = envalloc<int32_t>(model->env, static_cast<size_t>(n) + m + 1);
    if (vb && getlpbasis(copy, vb, vb + n) == 0) {
      installvcbasis(model, vb, vb + n);
      *installed = 1;
    }
    envfree(model->env, vb);
  } else if (!rc && (status == STATUS_INFEASIBLE || status == STATUS_ITERATION_LIMIT ||
                     status == STATUS_TIME_LIMIT || status == STATUS_INTERRUPTED || status == STATUS_WORK_LIMIT ||
                     status == STATUS_MEM_LIMIT)) {
    lp->status = model->status = status;
  }
  freemodelinternal(&copy);
  return rc == TVK_ERROR_OUT_OF_MEMORY ? rc : 0;
}

// The basis header from statuses that are kept as they are (a run taken
// over from the other precision); the number of basic variables.
template <class T> int headfromstatuses(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  int32_t *head = lubasishead(lpfactor<T>(lp));
  int k = 0;
  for (int v = 0; v < 2 * N; v++) {
    if (lp->vstat[v] < 0) continue;
    if (k < N) head[k] = v;
    lp->vstat[v] = k < N ? k : -1;
    k++;
  }
  return k;
}

// Normalised statuses and the basis header; the number of basic variables.
template <class T> int assignpositions(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  for (int v = 0; v < 2 * N; v++) {
    if (lp->vstat[v] >= 0) continue;
    if (v < N) {
      lp->vstat[v] = boundstatus(lp, v, lp->vstat[v]);
    } else if (v < N + n) {
      lp->vstat[v] = -3;
    } else {
      lp->vstat[v] = lp->ub[v] - lp->lb[v] <= lp->fixtol ? -4 : -1;
    }
  }
  return headfromstatuses<T>(lp);
}

}  // namespace

void qpcrashbasis(Model *model) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs, N = n + m;
  Env *env = model->env;
  double inf = lp->infbound;
  for (int k = 0; k < N; k++) {
    double d = 0.0;
    if (k < n && lp->collen[k] > 0) {
      int64_t b = lp->colbeg[k];
      int r = lp->rowind[b];
      int cnt = 0;
      for (int64_t e = b; e < b + lp->collen[k]; e++) cnt += lp->rowind[e] == r;
      if (r < n && cnt == 1) {
        if (r != k) logprintf(env, "Warning: QP simplex PSD -- 0 diagonal and off-diagonal nonzeros\n");
        else d = lp->val[b];
      }
    }
    lp->vstat[k + N] = 0;
    double l = lp->lb[k], u = lp->ub[k];
    if (d != 0.0) {
      double g = lp->rhs[k] / d;
      if (g < l + 1e-10) lp->vstat[k] = -1;
      else if (g > u + 1e-10) lp->vstat[k] = -2;
      else {
        lp->vstat[k] = 0;
        lp->vstat[k + N] = -3;
      }
      continue;
    }
    if (l <= -inf && u >= inf) lp->vstat[k] = -3;
    else if (l <= -inf) lp->vstat[k] = -2;
    else if (u >= inf) lp->vstat[k] = -1;
    else if (u < l - 1e-10) {
      lp->status = model->status = STATUS_INFEASIBLE;
      return;
    } else if (u - l <= lp->fixtol) lp->vstat[k] = -4;
    else lp->vstat[k] = std::fabs(u) > std::fabs(l) ? -1 : -2;
  }
}

template <class T> double qpnbvalue(LpWork *lp, int v) {
  QpWorkT<T> *q = qpw<T>(lp);
  int k = q->shiftmap ? q->shiftmap[v] : -1;
  if (k >= 0) return q->shiftval[k];
  int s = lp->vstat[v];
  if (s == -1 || s == -4) return lp->lb[v] > -lp->infbound ? lp->lb[v] : 0.0;
  if (s == -2 || s == -5) return lp->ub[v] < lp->infbound ? lp->ub[v] : 0.0;
  return 0.0;
}

template <class T> double qpdualinf(LpWork *lp, int v, double val) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  int s = lp->vstat[qppartner(v, N)];
  if (s >= 0) return 0.0;
  if (v >= N) {
    if (s == -1) return val < 0 ? -val : 0.0;
    if (s == -2) return val > 0 ? val : 0.0;
    if (s == -3) return std::fabs(val);
    return 0.0;
  }
  if (lp->ub[v] >= lp->infbound) return 0.0;
  return val > 0 ? val : 0.0;
}

double qpprimalinf(const LpWork *lp, int v, double val) {
  double inf = lp->infbound;
  if (lp->lb[v] > -inf && val < lp->lb[v]) return lp->lb[v] - val;
  if (lp->ub[v] < inf && val > lp->ub[v]) return val - lp->ub[v];
  return 0.0;
}

template <class T> void qpdropshift(LpWork *lp, int v) {
  QpWorkT<T> *q = qpw<T>(lp);
  int k = q->shiftmap[v];
  if (k < 0) return;
  int last = --q->nshift;
  if (k != last) {
    q->shiftvar[k] = q->shiftvar[last];
    q->shiftval[k] = q->shiftval[last];
    q->shiftmap[q->shiftvar[k]] = k;
  }
  q->shiftmap[v] = -1;
}

namespace {

template <class T> void addshift(LpWork *lp, int v, double value) {
  QpWorkT<T> *q = qpw<T>(lp);
  int k = q->shiftmap[v];
  if (k < 0) {
    k = q->nshift++;
    q->shiftvar[k] = v;
    q->shiftmap[v] = k;
  }
  q->shiftval[k] = value;
}

// Basic values from the right-hand side and the nonbasic values, with the
// relative residual and the Markowitz ladder.
template <class T> int recompute(LpWork *lp, WorkCounter *work) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = lp->m;
  SimplexVecs<T> &V = lpvecs<T>(lp);
  SparseVecT<T> *in = V.workvec1, *out = V.workvec2;
  T *r = in->val;
  for (int i = 0; i < N; i++) r[i] = Scalar<T>::fromdouble(lp->rhs[i]);
  for (int v = 0; v < 2 * N; v++) {
    if (lp->vstat[v] >= 0) continue;
    double x = qpnbvalue<T>(lp, v);
    if (x == 0.0) continue;
    if (v >= N) {
      r[v - N] -= Scalar<T>::fromdouble(x);
      continue;
    }
    for (int64_t e = lp->colbeg[v]; e < lp->colbeg[v] + lp->collen[v]; e++)
      r[lp->rowind[e]] -= Scalar<T>::fromdouble(x) * Scalar<T>::fromdouble(lp->val[e]);
  }
  T rho = T(1e-9);
  for (int i = 0; i < N; i++) {
    q->rhs[i] = r[i];
    rho = std::max(rho, Scalar<T>::abs(r[i]));
  }
  in->count = -1;
  int rc = ftran(lpfactor<T>(lp), in, out, 0, work);
  if (rc) return rc;
  T *xb = V.xbasic;
  for (int p = 0; p < N; p++) xb[p] = T(0);
  if (out->count < 0) {
    for (int p = 0; p < N; p++) xb[p] = out->val[p];
  } else {
    for (int t = 0; t < out->count; t++) xb[out->ind[t]] = out->val[t];
  }
  out->count = 0;
  in->count = 0;
  T X = T(0);
  for (int p = 0; p < N; p++) X = std::max(X, Scalar<T>::abs(xb[p]));
  T *bx = q->colval;
  for (int i = 0; i < N; i++) bx[i] = T(0);
  basismatvec<T>(lp, xb, bx);
  T eps = T(0);
  for (int i = 0; i < N; i++) eps = std::max(eps, Scalar<T>::abs(q->rhs[i] - bx[i]));
  for (int i = 0; i < N; i++) bx[i] = T(0);
  double e = Scalar<T>::todouble(eps / rho), xr = Scalar<T>::todouble(X / rho);
  q->residratio = std::max(e, 1e-12);
  q->errest = std::min(0.1 * lp->feastol, Scalar<T>::todouble(X) * q->residratio);
  if (xr > 1e20 || e > 1) lp->troublescore += 50;
  double tight = 0.0;
  if (xr > 1e10 || e > 1e-8) tight = 0.5;
  else if (xr > 1e9 || e > 4e-9) tight = 0.25;
  else if (xr > 1e8 || e > 1e-9) tight = 0.125;
  else if (xr > 1e7 || e > 4e-10) tight = 0.0625;
  else if (xr > 1e6 || e > 1e-10) tight = 0.03125;
  if (lp->markowitztol < tight) {
    lp->markowitztol = tight;
    logprintf(lpenv(lp), "Warning: Markowitz tolerance tightened to %g\n", tight);
  }
  return 0;
}

// Candidate value of the basic variable at position p, with bound shifts
// (mode P) or cost shifts (mode D) on the side that must stay feasible;
// the infeasibility it measured goes to *pinf or *dinf.
template <class T> void classifyone(LpWork *lp, int p, double *pinf, double *dinf) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  double t = lp->feastol, inf = lp->infbound;
  const int32_t *head = lubasishead(lpfactor<T>(lp));
  T *xb = lpvecs<T>(lp).xbasic;
  int v = head[p];
  double val = Scalar<T>::todouble(xb[p]);
  double amount = 0;
  q->candval[p] = T(0);
  if (v == q->distinguished || lp->vstat[qppartner(v, N)] >= 0) return;
  if (qpprimalside(v, n, N)) {
    amount = qpprimalinf(lp, v, val);
    *pinf += amount;
    if (amount <= t) return;
    if (q->mode == 0) {
      double shift = (t + amount) * rndfactor(lp);
      if (lp->lb[v] > -inf && val < lp->lb[v]) lp->lb[v] -= shift;
      else lp->ub[v] += shift;
      q->boundshifts += 1;
      return;
    }
  } else {
    amount = qpdualinf<T>(lp, v, val);
    *dinf += amount;
    if (amount <= t) return;
    if (q->mode == 1) {
      double s;
      if (v >= N) {
        int j = v - N, st = lp->vstat[j];
        if (st == -1) s = (t - val) * rndfactor(lp);
        else if (st == -2) s = -(val + t) * rndfactor(lp);
        else s = -val;
        lp->rhs[j] += s;
        xb[p] += Scalar<T>::fromdouble(s);
      } else {
        s = (t + val) * rndfactor(lp);
        for (int64_t e = lp->colbeg[v]; e < lp->colbeg[v] + lp->collen[v]; e++)
          lp->rhs[lp->rowind[e]] -= s * lp->val[e];
        xb[p] -= Scalar<T>::fromdouble(s);
      }
      q->costshifts += 1;
      return;
    }
  }
  q->candval[p] = Scalar<T>::fromdouble(amount) / q->weights[p];
  q->newcands++;
}

// Every basic position classified; the sums of infeasibility for the log;
// the partial candidate list rebuilt from the largest value: candidates
// within a factor 1000 of it (1e5 while an entering column is denser than
// the candidates found), keeping an older threshold that still fits.
template <class T> void classify(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  double pinf = 0, dinf = 0;
  q->newcands = 0;
  for (int p = 0; p < N; p++) classifyone<T>(lp, p, &pinf, &dinf);
  lp->primalinf = q->mode == 1 ? pinf : 0.0;
  lp->dualinf = q->mode == 0 ? dinf : 0.0;
  T best = T(0);
  for (int p = 0; p < N; p++) best = std::max(best, q->candval[p]);
  bool dense = lp->entercol >= 0 && q->newcands < q->ntouched;
  T g = best / T(dense ? 1e5 : 1000);
  if (!(q->threshold != T(0) && best > q->threshold && q->threshold >= g)) q->threshold = g;
  q->ncand = 0;
  for (int p = 0; p < N; p++) {
    q->posflag[p] = 0;
    if (q->candval[p] > T(0) && q->candval[p] >= g) {
      q->posflag[p] = 1;
      q->candlist[q->ncand++] = p;
    }
  }
}

// Pairs with both members basic and with neither: equal when the basis is
// complementary apart from one major cycle.
int complementarityerrors(LpWork *lp, int N, int distinguished) {
  int both = 0, none = 0;
  for (int v = 0; v < N; v++) {
    bool a = lp->vstat[v] >= 0, b = lp->vstat[v + N] >= 0;
    both += a && b;
    none += !a && !b;
  }
  int want = distinguished >= 0 ? 1 : 0;
  return both != want || none != want;
}

// Value of variable v at the current point.
template <class T> double valueof(LpWork *lp, int v) {
  int s = lp->vstat[v];
  return s >= 0 ? Scalar<T>::todouble(lpvecs<T>(lp).xbasic[s]) : qpnbvalue<T>(lp, v);
}

// The objective from the optimality system instead of Q: with the rows
// -Qx + A'y + z = c and Ax + s = b, x'(c + z) + y'(b - s) is twice
// c'x + x'Qx/2. Costs shifted by d_j contribute -d_j x_j, taken from the
// unshifted costs directly.
template <class T> double objective(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  T S = T(0);
  for (int j = 0; j < n; j++) {
    double x = valueof<T>(lp, j);
    if (x == 0.0) continue;
    double c = lp->rhs[j], z = valueof<T>(lp, N + j), shift = c - q->origobj[j];
    S += Scalar<T>::fromdouble(x) * (Scalar<T>::fromdouble(c + z) - T(2) * Scalar<T>::fromdouble(shift));
  }
  for (int i = 0; i < q->m; i++) {
    double y = valueof<T>(lp, n + i);
    if (y == 0.0) continue;
    double b = lp->rhs[n + i], sl = valueof<T>(lp, N + n + i);
    S += Scalar<T>::fromdouble(y) * Scalar<T>::fromdouble(b - sl);
  }
  double scale = lp->objscale != 0 ? lp->objscale : 1.0;
  return Scalar<T>::todouble(S / T(2)) / scale + lp->objconst;
}

// Largest primal and dual violation of the current point against the
// given tolerance-free conditions.
template <class T> void violations(LpWork *lp, double *pviol, double *dviol) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  const int32_t *head = lubasishead(lpfactor<T>(lp));
  T *xb = lpvecs<T>(lp).xbasic;
  *pviol = *dviol = 0;
  for (int p = 0; p < N; p++) {
    int v = head[p];
    double val = Scalar<T>::todouble(xb[p]);
    if (qpprimalside(v, n, N)) *pviol = std::max(*pviol, qpprimalinf(lp, v, val));
    else *dviol = std::max(*dviol, qpdualinf<T>(lp, v, val));
  }
}

}  // namespace

template <class T> double qpobjvalue(LpWork *lp) { return objective<T>(lp); }

template <class T> void qpaccuracytest(LpWork *lp, WorkCounter *work) {
  QpWorkT<T> *q = qpw<T>(lp);
  if (luupdatecount(lpfactor<T>(lp)) < q->accthreshold) return;
  int allowed = 50;
  checkftranaccuracy<T>(lp, q->lastenter, &allowed, work);
  // Nothing left to tighten: the run goes on with the factor it has.
  if (lp->status == STATUS_NUMERIC) {
    lp->status = 1;
    return;
  }
  if (lp->refactorreason) q->accthreshold = 20;
  else q->accthreshold += allowed;
}

namespace {

// The perturbation after a stall: bounds of the basic primal-side
// variables widened (mode P) or costs of the basic dual-side variables
// shifted into their feasible side (mode D), each by its own random
// multiple of the unit.
template <class T> void perturb(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  double inf = lp->infbound, unit = lp->perturbation / 500;
  const int32_t *head = lubasishead(lpfactor<T>(lp));
  T *xb = lpvecs<T>(lp).xbasic;
  for (int p = 0; p < N; p++) {
    int v = head[p];
    if (q->mode == 0) {
      if (v < n) {
        double a = unit * ((randint(modelrand(lp)) % 500) + 1);
        if (lp->lb[v] > -inf) lp->lb[v] -= a;
        if (lp->ub[v] < inf) lp->ub[v] += a;
      } else if (v >= N + n && lp->ub[v] != 0.0) {
        lp->lb[v] -= unit * ((randint(modelrand(lp)) % 500) + 1);
      }
      continue;
    }
    if (qpprimalside(v, n, N)) continue;
    int s = lp->vstat[qppartner(v, N)];
    if (v >= N) {
      if (s != -1 && s != -2) continue;
      double a = unit * ((randint(modelrand(lp)) % 500) + 1) * (s == -1 ? 1 : -1);
      lp->rhs[v - N] += a;
      xb[p] += Scalar<T>::fromdouble(a);
    } else {
      if (lp->ub[v] >= inf || s >= 0) continue;
      double a = unit * ((randint(modelrand(lp)) % 500) + 1);
      for (int64_t e = lp->colbeg[v]; e < lp->colbeg[v] + lp->collen[v]; e++)
        lp->rhs[lp->rowind[e]] -= a * lp->val[e];
      xb[p] -= Scalar<T>::fromdouble(a);
    }
  }
  if (q->mode == 0) q->boundshifts += N;
  else q->costshifts += N;
}

}  // namespace

template <class T> void qpstallcheck(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  double it = lp->runiters - q->startiters;
  if (it <= N || lp->perturbation <= 0 || q->nshift > 0) return;
  double obj = objective<T>(lp);
  bool down = q->mode == 0;
  auto checkpoint = [&] {
    lp->perturbcheckiter = lp->runiters;
    lp->degenatcheck = lp->degencount;
  };
  if (q->bestobj == -1e100) {
    q->bestobj = obj;
    checkpoint();
    return;
  }
  int k = q->phaseswitches <= 2 && q->stalls <= 2 ? 5 : 5 * (q->phaseswitches + q->stalls);
  bool stalled = false;
  if (lp->refactorcount % k == 1) {
    double iters = lp->runiters - lp->perturbcheckiter, degen = lp->degencount - lp->degenatcheck;
    double need = (1 + std::fabs(obj)) * lp->zerotol;
    bool progress = down ? obj < q->bestobj - need : obj > q->bestobj + need;
    stalled = iters > 0 && (degen > 0.9 * iters || !progress || lp->cyclecount > 30);
    if (!stalled) checkpoint();
  }
  if (!stalled) {
    if (down ? obj < q->bestobj : obj > q->bestobj) q->bestobj = obj;
    return;
  }
  q->stalls++;
  lp->cyclecount = 0;
  if (q->stalls > std::max(30, N)) {
    lp->status = STATUS_NUMERIC;
    return;
  }
  perturb<T>(lp);
  if (lp->perturbation < 0.01 || lp->perturbation < 0.001 * lp->feastol) {
    lp->perturbation *= 3;
  } else {
    lp->feastol *= 10;
    q->relaxed = 1;
  }
  q->bestobj = -1e100;
  checkpoint();
}


template <class T> int qpsettledstatus(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  if (!q->relaxed) return STATUS_OPTIMAL;
  const Env *env = lpenv(lp);
  double pv = 0, dv = 0;
  violations<T>(lp, &pv, &dv);
  return pv <= env->FeasibilityTol && dv <= env->OptimalityTol ? STATUS_OPTIMAL : STATUS_SUBOPTIMAL;
}

template <class T> void qpclassifyat(LpWork *lp, int p) {
  QpWorkT<T> *q = qpw<T>(lp);
  double pinf = 0, dinf = 0;
  classifyone<T>(lp, p, &pinf, &dinf);
  if (q->candval[p] > T(0) && q->candval[p] >= q->threshold && !(q->posflag[p] & 1)) {
    q->posflag[p] |= 1;
    q->candlist[q->ncand++] = p;
  }
}

template <class T> int qpcomplementok(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int d = q->distinguished;
  if (d < 0) return 1;
  int N = q->n + q->m;
  int pv = qpprimalside(d, q->n, N) ? d : qppartner(d, N);
  int dv = qppartner(pv, N);
  T *xb = lpvecs<T>(lp).xbasic;
  double pval = lp->vstat[pv] >= 0 ? Scalar<T>::todouble(xb[lp->vstat[pv]]) : qpnbvalue<T>(lp, pv);
  double dval = lp->vstat[dv] >= 0 ? Scalar<T>::todouble(xb[lp->vstat[dv]]) : qpnbvalue<T>(lp, dv);
  if (dv < N) dval = -dval;
  if (pval < lp->lb[pv] - 1e-10 && dval > 1e-10) return 0;
  if (pval > lp->ub[pv] + 1e-10 && dval < -1e-10) return 0;
  return 1;
}

template <class T> void qppairvalues(int v, int n, int N, const int *vstat, const T *xbasic, T *primal, T *dual) {
  int pv = qpprimalside(v, n, N) ? v : qppartner(v, N);
  int dv = qppartner(pv, N);
  T a = vstat[pv] >= 0 ? xbasic[vstat[pv]] : T(0);
  T b = vstat[dv] >= 0 ? xbasic[vstat[dv]] : T(0);
  *primal = a;
  *dual = dv < N ? -b : b;
}

template <class T> void qpremoveshifts(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  T *xb = lpvecs<T>(lp).xbasic;
  if (q->mode == 0) {
    for (int v = 0; v < 2 * N; v++) {
      if (!qpprimalside(v, n, N)) continue;
      bool lo = std::fabs(lp->lb[v] - q->origlb[v]) > 1e-10, hi = std::fabs(lp->ub[v] - q->origub[v]) > 1e-10;
      if (!lo && !hi) continue;
      int s = lp->vstat[v];
      if (s < 0 && q->shiftmap[v] < 0 && ((s == -1 && lo) || (s == -2 && hi))) addshift<T>(lp, v, qpnbvalue<T>(lp, v));
      lp->lb[v] = q->origlb[v];
      lp->ub[v] = q->origub[v];
    }
  }
  if (q->mode == 1) {
    for (int j = 0; j < N; j++) {
      double diff = lp->rhs[j] - q->origobj[j];
      if (std::fabs(diff) <= 1e-10) continue;
      lp->rhs[j] = q->origobj[j];
      int z = N + j, s = lp->vstat[z];
      if (s >= 0) xb[s] -= Scalar<T>::fromdouble(diff);
      else addshift<T>(lp, z, qpnbvalue<T>(lp, z) - diff);
    }
  }
  q->boundshifts = q->costshifts = 0;
  q->mode = 1 - q->mode;
  q->phase = q->phase == 1 ? 2 : 1;
  q->phaseswitches++;
  q->histphase = q->histlen;
  if (q->phaseswitches > 50) lp->status = STATUS_NUMERIC;
  // Alternating modes that keep producing new shifts widen the working
  // tolerance; the result is checked against the user's tolerances at
  // the end.
  if (q->phaseswitches > 10 && lp->feastol < 1e-4) {
    lp->feastol = std::min(1e-4, 10 * lp->feastol);
    q->relaxed = 1;
    logprintf(lpenv(lp), "Warning: QP simplex relaxed tolerance to %g.\n", lp->feastol);
  }
  lp->refactorreason = 8;
}

template <class T> void qplogline(LpWork *lp, WorkCounter *work) {
  QpWorkT<T> *q = qpw<T>(lp);
  // The objective costs a pass over the columns and Q: only for a line
  // the simplex log will print (a later iteration, and a new whole
  // display interval after the first line).
  const Env *env = lpenv(lp);
  if (lp->outputflag < 0 || !env || env->OutputFlag <= 0) return;
  double it = lp->itercount + lp->runiters;
  if (it <= lp->lastlogiter) return;
  double e = work && work->start >= 0 ? getwalltime() - work->start : 0.0;
  if (lp->rootlog && e < lp->loginterval) return;
  if (it != 0 && lp->outputflag <= 2 && lp->loginterval > 0 &&
      std::floor(e / lp->loginterval) == std::floor(lp->lastlogtime / lp->loginterval))
    return;
  double obj = objective<T>(lp) * lp->objsense;
  logsimplexline(lp, 0, 0, work, it, obj, q->mode == 1 ? lp->primalinf : 0.0, q->mode == 0 ? lp->dualinf : 0.0);
}

template <class T> int qpstart(Model *model, const int *statuses, int reentry, WorkCounter *work, int *basic) {
  LpWork *lp = model->lpwork;
  *basic = 0;
  if (!lpqpwork<T>(lp))
    if (allocqpwork(lp)) return TVK_ERROR_OUT_OF_MEMORY;
  QpWorkT<T> *q = qpw<T>(lp);
  const ProblemData *pd = model->pdata;
  resetworkingdata(lp, model);
  lp->refactorreason = 1;
  lp->entercol = lp->leaverow = -1;
  lp->objbound = -1e100;
  lp->markowitztol = std::sqrt(lp->markowitztol);
  int keep = q->keepbasis;
  q->n = pd->numvars;
  q->m = pd->numconstrs;
  int N = q->n + q->m;
  q->distinguished = q->distatstart = q->target = q->driver = -1;
  q->targetvalue = 0;
  q->errest = q->choseninf = 0;
  q->residratio = 1e-12;
  q->restartmark = -1;
  q->restartcount = 0;
  q->stepdir = -1;
  q->accthreshold = 50;
  q->boundshifts = q->costshifts = 0;
  q->pivotsince = 0;
  q->phase = 1;
  q->mode = 0;
  q->histcap = 2 * N < 99 ? 100 : 2 * N;
  q->histlen = 0;
  q->histphase = 0;
  q->ncand = 0;
  q->ntouched = 0;
  q->startiters = lp->runiters;
  q->threshold = T(0);
  q->nshift = 0;
  q->nexcl = 0;
  q->phaseswitches = q->stalls = q->singular = q->relaxed = 0;
  q->keepbasis = 0;
  q->reentry = reentry;
  q->handover = 0;
  q->lastenter = -1;
  q->bestobj = -1e100;
  lp->ntmpfix = 0;
  lp->degencount = lp->degenatcheck = 0;
  lp->perturbcheckiter = lp->runiters;
  lp->cyclecol = -2;
  lp->cycleiter = lp->runiters;
  lp->cycleperiod = lp->cyclecount = 0;
  q->flavour = lp->method == 0 ? 0 : 1;
  if (int rc = allocarrays<T>(lp, q)) return rc;
  for (int v = 0; v < 2 * N; v++) {
    q->origlb[v] = lp->lb[v];
    q->origub[v] = lp->ub[v];
  }
  for (int i = 0; i < N; i++) q->origobj[i] = lp->rhs[i];
  if (statuses) {
    if (keep) q->phase = 2;
  } else {
    int installed = 0;
    if (q->flavour == 0) {
      if (int rc = feasibilitystart(model, work, &installed)) return rc;
      if (lp->status != 1) {
        lp->status = 1;
        if (model->status == STATUS_INFEASIBLE) {
          lp->status = STATUS_INFEASIBLE;
          return 0;
        }
        if (model->status != STATUS_NUMERIC) {
          lp->status = model->status;
          return 0;
        }
      }
      if (installed) q->phase = 2;
    }
    if (!installed) qpcrashbasis(model);
    if (lp->status != 1) return 0;
  }
  setslackstart(lp, 0);
  *basic = assignpositions<T>(lp);
  return 0;
}

// ---- Basis change ----------------------------------------------------------

namespace {

// Strips the flags of a history code: the entering variable's status.
int strippedcode(int code) {
  if (code > 1000) code -= 2000;
  if (code > 100) code -= 200;
  if (code > 10) code -= 20;
  return code;
}

}  // namespace

template <class T> int qprollback(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  int L = q->histlen;
  if (!q->histenter) return 0;
  // The newest entries are the likeliest to have led to the singular
  // basis; they are never chosen.
  int usable = L > (N < 105 ? 20 : N / 5) ? L - std::min(L / 10, N / 10) : L - 2;
  if (usable <= 2) return 0;
  // Score: pivots since the last first-pivot-after-refactorisation, with
  // penalties for points inside a major cycle or with a shift list.
  // Points before the last phase switch belong to other shifts and
  // another mode; the start of the phase is the earliest point.
  int point = -1, best = 0, since = 100;
  for (int i = std::min(q->histphase, usable - 1); i < usable; i++) {
    int code = q->histcode[i];
    since = code > 1000 ? 0 : since + 1;
    int c = code > 1000 ? code - 2000 : code;
    int score = since + (c > 100 ? 500 : 0);
    if (c > 100) c -= 200;
    if (c <= 10) score += 500;
    if (point < 0 || score <= best) {
      point = i;
      best = score;
    }
  }
  if (point < 0) return 0;
  // A pivot whose statuses were exchanged before its history entry was
  // written is undone first; an entering variable that never became basic
  // leaves nothing to undo by, and the basis cannot be trusted.
  int e0 = lp->entercol;
  if (e0 >= 0 && (L == 0 || q->histenter[L - 1] != e0)) {
    if (lp->vstat[e0] < 0) return 0;
    if (lp->leavevar >= 0 && lp->vstat[lp->leavevar] < 0) {
      lp->vstat[lp->leavevar] = lp->vstat[e0];
      lp->vstat[e0] = lp->enterstatus;
    }
  }
  // Undo the pivots from the newest down to the point: the leaving
  // variable takes back the position, the entering variable its status.
  for (int i = L - 1; i >= point; i--) {
    int e = q->histenter[i], l = q->histleave[i];
    if (l >= 0) {
      if (lp->vstat[e] < 0) return 0;
      lp->vstat[l] = lp->vstat[e];
    }
    lp->vstat[e] = strippedcode(q->histcode[i]);
  }
  int code = q->histcode[point];
  if (code > 1000) code -= 2000;
  if (code > 100) code -= 200;
  bool cyclestart = code > 10;
  q->distinguished = q->driver = q->target = -1;
  q->targetvalue = 0;
  q->stepdir = -1;
  if (!cyclestart) {
    // Inside a major cycle: the partner of the entering variable of the
    // point is fixed for the next cycles, and the cycle goes on from the
    // pairs of the restored basis.
    int fix = qppartner(q->histenter[point], N);
    if (!lp->stmpfixlist || lp->ntmpfix >= lp->stmpfixes) return 0;
    lp->stmpfixlist[lp->ntmpfix++] = fix;
    int both = -1, none = -1;
    for (int k = 0; k < N && (both < 0 || none < 0); k++) {
      bool a = lp->vstat[k] >= 0, b = lp->vstat[k + N] >= 0;
      if (a && b && both < 0) both = k;
      if (!a && !b && none < 0) none = k;
    }
    if (both >= 0 && none >= 0) {
      // Mode P drives dual-side variables and keeps a dual-side
      // distinguished one; mode D the other way round.
      auto dualmember = [&](int k) { return qpprimalside(k, n, N) ? k + N : k; };
      auto primalmember = [&](int k) { return qpprimalside(k, n, N) ? k : k + N; };
      q->distinguished = q->mode == 0 ? dualmember(both) : primalmember(both);
      q->driver = q->mode == 0 ? dualmember(none) : primalmember(none);
    }
  }
  // Unshifted data, statuses fitting it, the shift list emptied.
  for (int v = 0; v < 2 * N; v++) {
    lp->lb[v] = q->origlb[v];
    lp->ub[v] = q->origub[v];
    q->shiftmap[v] = -1;
  }
  for (int i = 0; i < N; i++) lp->rhs[i] = q->origobj[i];
  q->nshift = 0;
  q->boundshifts = q->costshifts = 0;
  lp->entercol = lp->leaverow = -1;
  lp->degenatcheck = lp->degencount;
  lp->perturbcheckiter = lp->runiters;
  q->histlen = point;
  return assignpositions<T>(lp) == N ? 1 : 0;
}

template <class T> int qpbasisupdate(LpWork *lp, WorkCounter *work) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  Env *env = lpenv(lp);
  for (;;) {
    bool refactor = lp->refactorreason != 0;
    if (refactor) {
      lp->repairmode = 3;
      for (int v = 0; v < 2 * N; v++) q->savedstat[v] = lp->vstat[v];
    }
    int rc = basischangecore<T>(lp, work);
    if (rc || lp->status != 1) return rc;
    if (!refactor || !complementarityerrors(lp, N, q->distinguished)) return 0;
    int dropped = 0;
    for (int v = 0; v < 2 * N; v++) dropped += q->savedstat[v] >= 0 && lp->vstat[v] < 0;
    q->singular++;
    logprintf(env, "Warning: %d variables dropped from basis\n", std::max(dropped, 1));
    if (lp->runiters == q->startiters) {
      if (q->singular == 1) {
        logprintf(env, "Warning: starting basis discarded\n");
        return LP_RESTART_SLACK;
      }
      lp->status = STATUS_NUMERIC;
      return 0;
    }
    // The first flavour of a solve leaves a singular basis to the other
    // flavour, which the re-solve tries next from its own start; that one
    // has nothing to fall back on and repairs the basis.
    if (q->startiters == 0) {
      lp->status = STATUS_NUMERIC;
      return 0;
    }
    int endfac = env ? env->TORV_PAR_SIMPLEXENDFAC : 1;
    if (q->singular >= 100 || submiplevel(env) > 1 || !(endfac != 0 || q->singular < 5)) {
      lp->status = STATUS_NUMERIC;
      return 0;
    }
    // Back to the basis before the failed factorisation, then along the
    // history to an earlier, safer point, on a stricter factorisation.
    setupdatelimit(lp);
    lp->markowitztol = std::max(lp->markowitztol, q->singular == 1 ? 0.5 : 0.9);
    for (int v = 0; v < 2 * N; v++) lp->vstat[v] = q->savedstat[v];
    // The way back would meet the same small pivots again: the ratio test
    // takes larger ones from here on.
    lp->pivottol = std::min(1e-5, 10 * lp->pivottol);
    if (!qprollback<T>(lp)) {
      lp->status = STATUS_NUMERIC;
      return 0;
    }
    lp->refactorreason = 1;
    if (lp->precision == 0 && env && env->Quad != 0 && q->singular > 4) {
      // The binary128 instance takes this record over and refactorises.
      q->handover = 1;
      lp->status = LPS_TOQUAD;
      return 0;
    }
  }
}

template <class T> int qpsimplex(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  Env *env = model->env;
  // The record must be the one over the model's optimality system.
  const ProblemData *pd = model->pdata;
  if (!lp || !model->workpdata || lp->n != pd->numvars + pd->numconstrs || lp->m != lp->n)
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  int basic = 0;
  int takeover = 1;
  if constexpr (std::is_same_v<T, quad>) {
    // A double run that asked for binary128 is continued, not restarted.
    takeover = qptakeover(lp);
    if (takeover == TVK_ERROR_OUT_OF_MEMORY) return takeover;
  }
  if (takeover == 0) {
    lp->refactorreason = 1;
    lp->entercol = lp->leaverow = -1;
    basic = headfromstatuses<T>(lp);
  } else {
    int installed = lpfactor<T>(lp) && lpfactor<T>(lp)->slackstart == 0;
    QpWorkT<T> *q0 = lpqpwork<T>(lp);
    int reentry = q0 ? q0->reentry : 0;
    if (int rc = qpstart<T>(model, installed ? lp->vstat : nullptr, reentry, work, &basic)) return rc;
    QpWorkT<T> *q1 = qpw<T>(lp);
    int N1 = q1->n + q1->m;
    if (lp->status == 1 && basic != N1) {
      if (installed) {
        qpcrashbasis(model);
        if (lp->status == 1) basic = assignpositions<T>(lp);
      }
      if (lp->status == 1 && basic != N1) lp->status = STATUS_NUMERIC;
    }
  }
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  // A start that decided the run before it placed any variable leaves no
  // basis behind.
  if (basic > 0)
    lp->flags |= LPW_BASIS;
  else
    lp->flags &= ~LPW_BASIS;
  while (lp->status == 1) {
    if (lp->refactorreason) {
      lp->leaverow = -1;
      int rc;
      do rc = qpbasisupdate<T>(lp, work);
      while (rc == 1);
      if (rc > 1) return rc;
      if (lp->status != 1) break;
      lp->refactorreason = 0;
      q->pivotsince = 0;
      q->accthreshold = std::min(q->accthreshold, 50);
      if (int e = recompute<T>(lp, work)) return e;
      classify<T>(lp);
      if (q->distinguished < 0) {
        double before = q->boundshifts + q->costshifts;
        qpstallcheck<T>(lp);
        if (lp->status != 1) break;
        if (q->boundshifts + q->costshifts != before) classify<T>(lp);
      }
    }
    lp->flags |= LPW_PRIMAL | LPW_DUAL;
    qplogline<T>(lp, work);
    if (env->callback && !env->intcallback) {
      if (int rc = invokecb(env, nullptr, TVK_CB_SIMPLEX, nullptr, 0, work ? &work->work : nullptr)) return rc;
    }
    int lim = checklimits(env, work);
    if (!lim) lim = checksimplexlimits(lp, work);
    if (lim) {
      lp->status = lim;
      break;
    }
    int rc = qppivotstep<T>(lp, work);
    if (rc) return rc;
    if (lp->status != 1) break;
    if (lp->refactorreason) continue;
    qpaccuracytest<T>(lp, work);
    if (lp->refactorreason) continue;
    // The refactorisation decision of the simplex: the update limit, the
    // growth of the update terms against the factor, and the work since
    // the last factorisation.
    checkrefactorlp<T>(lp, work);
  }
  if (lp->status == LPS_TOQUAD) return 0;
  if (lp->status == STATUS_OPTIMAL) {
    lp->status = qpsettledstatus<T>(lp);
    lp->objval = objective<T>(lp);
    q->keepbasis = 1;
  } else if (lp->status > 1 || lp->status == LPS_REFACTORQUIT) {
    // Shifted bounds and costs go back to the model's values.
    resetworkingdata(lp, model);
    q->nshift = 0;
    for (int v = 0; v < 2 * N; v++) q->shiftmap[v] = -1;
    // Basic values exist only once the start basis has its positions.
    if (basic == N && lp->runiters > 0) lp->objval = objective<T>(lp);
  }
  return 0;
}

#define TVK_INSTANTIATE(T)                                                           \
  template int qpsimplex<T>(Model *, WorkCounter *);                                 \
  template int qpstart<T>(Model *, const int *, int, WorkCounter *, int *);         \
  template double qpobjvalue<T>(LpWork *);                                           \
  template int qpcomplementok<T>(LpWork *);                                          \
  template void qppairvalues<T>(int, int, int, const int *, const T *, T *, T *);    \
  template void qpremoveshifts<T>(LpWork *);                                         \
  template void qplogline<T>(LpWork *, WorkCounter *);                               \
  template int qpbasisupdate<T>(LpWork *, WorkCounter *);                            \
  template double qpnbvalue<T>(LpWork *, int);                                       \
  template double qpdualinf<T>(LpWork *, int, double);                               \
  template void qpdropshift<T>(LpWork *, int);                                       \
  template void qpclassifyat<T>(LpWork *, int);                                      \
  template int qpsettledstatus<T>(LpWork *);                                          \
  template int qprollback<T>(LpWork *);                                              \
  template void qpaccuracytest<T>(LpWork *, WorkCounter *);                          \
  template void qpstallcheck<T>(LpWork *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
