/*
 * Builds, regularises and factorises the symmetric KKT matrix in (dx, dy). Assembly stores the
 * off-diagonal entries of both triangles by rows and keeps the Hessian diagonal apart, so a new
 * iterate or regularisation changes only the diagonal. Factorisation adds the bound and row terms
 * to that diagonal, then tries values of dw and dc until the pivot signs are acceptable. Assembly
 * must precede factorisation, and factorisation must precede a solve. A strengthening request
 * continues from the diagonal, dw and dc left by the previous factorisation.
 */
#include "nonlinear/nlbarkkt.h"

#include <algorithm>
#include <cmath>

#include "barrier/numeric.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "nonlinear/nlbardata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int OUT_OF_MEMORY = 10001;
// Bounds both search loops, so neither depends on the pivot counts ever becoming right.
constexpr int MAX_ATTEMPTS = 100;
constexpr double TERM_CAP = 1e30;
constexpr int MODE_RESTORATION = 1;

void charge(WorkCounter *work, double units) {
  if (work) work->work += units;
}

// Keeps array requests nonzero, so that a null result can be read as a failed allocation even for
// an empty problem.
size_t atleastone(int64_t n) { return n > 0 ? static_cast<size_t>(n) : 1; }

// A bound or row term that is huge or undefined (NaN) is held at the cap, so
// the factorisation never sees an infinite or NaN diagonal entry from it.
double capterm(double t) { return t < TERM_CAP ? t : TERM_CAP; }

// Also releases the record itself, so kkt must not be used afterwards. It serves half-built
// records too: they start zeroed, and the factor is freed only if one was created.
void freearrays(Env *env, NlBarKkt *kkt) {
  envfreearray(env, kkt->begins);
  envfreearray(env, kkt->indices);
  envfreearray(env, kkt->values);
  envfreearray(env, kkt->hdiag);
  envfreearray(env, kkt->diag);
  if (kkt->factor) freekktfactor(kkt->factor, env);
  envfree(env, kkt);
}

// Steps of dw grow faster than they shrink: from 1e-4 a failed attempt leads to about 8.3e-4 and
// then 6.9e-3, while a new search starts at about 0.35 times the last accepted value.
void setconstants(NlBarKkt *kkt) {
  kkt->dwinit = 1e-4;
  kkt->dcbase = 1e-8;
  kkt->dwmin = 1e-16;
  kkt->dwmax = 1e16;
  kkt->dwdecrease = 0.349827387321423;
  kkt->dwincrease = 8.289367458238745;
}

// ---- assembly ----

void countentries(NlBarKkt *kkt, int64_t jaccount, const int32_t *jacrows, const int32_t *jaccols,
                  int64_t hesscount, const int32_t *hessrows, const int32_t *hesscols) {
  // The count of row r goes to begins[r + 1], so that the prefix sum in nlbarkktassemble turns
  // counts into row starts directly.
  int64_t *cnt = kkt->begins + 1;
  for (int64_t k = 0; k < hesscount; k++) {
    // Diagonal entries live in hdiag and take no place in the row storage.
    if (hessrows[k] == hesscols[k]) continue;
    cnt[hessrows[k]]++;
    cnt[hesscols[k]]++;
  }
  for (int64_t k = 0; k < jaccount; k++) {
    // Constraint row i is matrix row nx + i. Each Jacobian entry is stored twice, as is each
    // off-diagonal Hessian entry, so the capacity must cover twice their combined number.
    cnt[kkt->nx + jacrows[k]]++;
    cnt[jaccols[k]]++;
  }
}

void put(NlBarKkt *kkt, int row, int col, double value) {
  // begins[row] serves as the write position here and is moved on by one, which nlbarkktassemble
  // undoes after the fill.
  int64_t pos = kkt->begins[row]++;
  kkt->indices[pos] = col;
  kkt->values[pos] = value;
}

// Repeated diagonal triplets add, as repeated triplets do everywhere else
// in the barrier (the step error check multiplies with the same triplets),
// so the factorised matrix is the matrix of the triplets.
void fillentries(NlBarKkt *kkt, int64_t jaccount, const int32_t *jacrows, const int32_t *jaccols,
                 const double *jacvals, int64_t hesscount, const int32_t *hessrows, const int32_t *hesscols,
                 const double *hessvals) {
  for (int64_t k = 0; k < hesscount; k++) {
    int r = hessrows[k], c = hesscols[k];
    if (r == c) {
      kkt->hdiag[r] += hessvals[k];
    } else {
      put(kkt, r, c, hessvals[k]);
      put(kkt, c, r, hessvals[k]);
    }
  }
  for (int64_t k = 0; k < jaccount; k++) {
    int i = kkt->nx + jacrows[k], j = jaccols[k];
    put(kkt, i, j, jacvals[k]);
    put(kkt, j, i, jacvals[k]);
  }
}

// ---- diagonal from the iterate ----

void boundterms(const NlpData *data, const NlBarKkt *kkt, const NlBarLayout *layout, const double *primal,
                const double *dual, double *d) {
  const double *x = primal + layout->x;
  const double *zl = dual + layout->zl;
  const double *zu = dual + layout->zu;
  // Starts from hdiag at each call, so terms of an earlier iterate or an earlier dw do not pile
  // up.
  for (int j = 0; j < kkt->nx; j++) d[j] = kkt->hdiag[j];
  // A multiplier of 0.01 at a gap of 0.001 adds 10. A quotient of 0 / 0 is NaN, fails the
  // comparison in capterm and becomes 1e30.
  for (int j = 0; j < data->numlower; j++) d[j] += capterm(zl[j] / (x[j] - data->lb[j]));
  for (int j = data->numonesided; j < data->numlower; j++) d[j] += capterm(zu[j] / (data->ub[j] - x[j]));
}

void rowterms(const NlpData *data, const NlBarKkt *kkt, const NlBarLayout *layout, int mode, const double *primal,
              const double *dual, double rho, double *d) {
  const double *s = primal + layout->s;
  const double *p = primal + layout->p;
  const double *q = primal + layout->q;
  const double *y = dual + layout->y;
  int m = kkt->nc;
  // In normal mode equality rows keep this 0, so dependent equalities can yield zero pivots, which
  // a positive dc counters.
  for (int i = 0; i < m; i++) d[i] = 0.0;
  // Row terms are subtracted: the matrix is meant to have one negative pivot per row and one
  // positive pivot per variable.
  for (int i = data->numeq; i < m; i++) d[i] -= capterm(s[i] / y[i]);
  if (mode != MODE_RESTORATION) return;
  for (int i = 0; i < m; i++) d[i] -= capterm(p[i] / (rho - y[i]));
  for (int i = 0; i < data->numeq; i++) d[i] -= capterm(q[i] / (rho + y[i]));
}

void builddiag(const NlpData *data, NlBarKkt *kkt, const NlBarLayout *layout, int mode, const double *primal,
               const double *dual, double rho, WorkCounter *work) {
  boundterms(data, kkt, layout, primal, dual, kkt->diag);
  rowterms(data, kkt, layout, mode, primal, dual, rho, kkt->diag + kkt->nx);
  // The fresh diagonal contains no regularisation, and factorwith works by differences, so the
  // recorded values must go back to 0 with it.
  kkt->dw = kkt->dc = 0.0;
  int64_t nrowterms = mode == MODE_RESTORATION ? data->numineq + kkt->nc + data->numeq : data->numineq;
  charge(work, 0.5 * (kkt->nx + kkt->nc) + 2.0 * (data->numlower + data->numboxed) + 3.0 * nrowterms);
}

// ---- factorisation ----

struct Pivots {
  int positive, negative, zero, replaced;
};

// Moves the regularisation in diag to (dw, dc) by differences and
// factorises.
int factorwith(Model *model, NlBarKkt *kkt, double dw, double dc, Pivots *pv, WorkCounter *work) {
  int n = kkt->nx, dim = kkt->nx + kkt->nc;
  // Going from dw = 1e-4 to 8.29e-4 adds only 7.29e-4, because the diagonal already holds the
  // first amount. kkt->dw and kkt->dc must therefore describe what diag contains at all times.
  double ddw = dw - kkt->dw, ddc = dc - kkt->dc;
  for (int j = 0; j < n; j++) kkt->diag[j] += ddw;
  for (int i = n; i < dim; i++) kkt->diag[i] -= ddc;
  kkt->dw = dw;
  kkt->dc = dc;
  charge(work, 0.5 * dim);
  int rc = kktfactor(kkt->factor, model, dim, kkt->begins, kkt->indices, kkt->diag, kkt->values, work);
  if (rc != 0) return rc;
  getkktstats(kkt->factor, nullptr, nullptr, &pv->positive, &pv->negative, &pv->zero, &pv->replaced, nullptr);
  return 0;
}

// The value shrinks slowly with mu: mu = 1e-8 gives 1e-8 times 0.01, or 1e-10.
double dcvalue(const NlBarKkt *kkt, double mu) { return kkt->dcbase * std::pow(mu, 0.25); }

// The flags that the second attempt reads.
struct Retry {
  // Written by judge after a rejected factor. Later attempts ignore both flags and work from
  // kkt->dw and kkt->dc.
  int singularretry, usedc;
};

// (dw, dc) of attempt k; false when dw would have to exceed dwmax.
bool attemptvalues(const NlBarKkt *kkt, int k, const Retry &rt, double mu, double *dw, double *dc) {
  // The first attempt leaves the Hessian block unregularised, so a matrix that is fine as it
  // stands gets an undisturbed step.
  if (k == 0) {
    *dw = 0.0;
    *dc = kkt->alwaysdc ? dcvalue(kkt, mu) : 0.0;
  } else if (k == 1) {
    // A singular matrix with enough positive pivots needs only dc, so dw stays 0 for this attempt.
    if (rt.singularretry)
      *dw = 0.0;
    else
      *dw = kkt->lastdw != 0.0 ? std::max(kkt->dwmin, kkt->dwdecrease * kkt->lastdw) : kkt->dwinit;
    *dc = rt.usedc ? dcvalue(kkt, mu) : 0.0;
  } else {
    // Further attempts keep dc and multiply dw. If dw is still 0 after a dc-only attempt, it
    // starts at dwinit.
    if (kkt->dw >= kkt->dwmax) return false;
    *dw = kkt->dw > 0.0 ? std::min(kkt->dwmax, kkt->dwincrease * kkt->dw) : kkt->dwinit;
    *dc = kkt->dc;
  }
  return true;
}

// True when the factor is accepted; otherwise sets the flags for the next
// attempt.
bool judge(const NlBarKkt *kkt, const Pivots &pv, Retry *rt) {
  bool singular = pv.replaced > 0 || pv.zero > 0;
  bool enough = pv.positive >= kkt->nx;
  // Once dc is positive, zero or replaced pivots no longer cause a rejection, provided there are
  // at least nx positive pivots.
  if (enough && (!singular || kkt->dc > 0.0)) return true;
  if (enough) {
    rt->singularretry = 1;
    rt->usedc = 1;
  } else {
    rt->singularretry = 0;
    // With too few positive pivots dw must grow; dc joins in only if the matrix also looked
    // singular or dc was in use already.
    rt->usedc = singular || kkt->dc > 0.0 ? 1 : 0;
  }
  return false;
}

void recordaccepted(NlBarKkt *kkt) {
  kkt->nsucc++;
  if (kkt->dc > 0.0) kkt->ndc++;
  // An accepted dw of 0 clears the memory, so the next search that needs dw begins at dwinit
  // again.
  kkt->lastdw = kkt->dw;
  // Needs at least four accepted factors: 4 of 5 with dc switches it on, 3 of 4 does not. The
  // setting then lasts until nlbarkktreset.
  if (kkt->nsucc > 3 && static_cast<double>(kkt->ndc) / kkt->nsucc >= 0.8) kkt->alwaysdc = 1;
}

int inertiacorrection(Model *model, NlBarKkt *kkt, double mu, int *gaveup, WorkCounter *work) {
  Retry rt{0, 0};
  for (int k = 0; k < MAX_ATTEMPTS; k++) {
    double dw, dc;
    if (!attemptvalues(kkt, k, rt, mu, &dw, &dc)) break;
    Pivots pv;
    int rc = factorwith(model, kkt, dw, dc, &pv, work);
    if (rc != 0) return rc;
    // The pivot counts are not judged once the status has changed. The return value is 0 and
    // gaveup stays 0, so the caller has to look at the status.
    if (model->status != STATUS_LOADED) return 0;
    if (judge(kkt, pv, &rt)) {
      recordaccepted(kkt);
      return 0;
    }
  }
  *gaveup = 1;
  return 0;
}

// Raises the regularisation already in diag until the inertia looks right;
// the history of accepted factorisations is left alone.
int strengthen(Model *model, NlBarKkt *kkt, double mu, int *gaveup, WorkCounter *work) {
  for (int k = 0; k < MAX_ATTEMPTS; k++) {
    double dw = kkt->dw, dc = kkt->dc;
    // One quantity changes per pass: dc is introduced first, then dw is started or multiplied.
    if (dc == 0.0) {
      dc = dcvalue(kkt, mu);
    } else if (dw == kkt->dwmax) {
      *gaveup = 1;
      return 0;
    } else if (dw != 0.0) {
      dw = std::min(kkt->dwmax, kkt->dwincrease * dw);
    } else {
      dw = kkt->lastdw != 0.0 ? std::max(kkt->dwmin, kkt->dwdecrease * kkt->lastdw) : kkt->dwinit;
    }
    Pivots pv;
    int rc = factorwith(model, kkt, dw, dc, &pv, work);
    if (rc != 0 || model->status != STATUS_LOADED) return rc;
    // Either count is enough here, in contrast to judge, which looks at the positive pivots.
    if (pv.positive == kkt->nx || pv.negative == kkt->nc) return 0;
  }
  return 0;
}

}  // namespace

int newnlbarkkt(Model *model, int nx, int nc, int64_t capacity, NlBarKkt **out) {
  Env *env = model->env;
  *out = nullptr;
  NlBarKkt *kkt = envzalloc<NlBarKkt>(env, 1);
  if (!kkt) return OUT_OF_MEMORY;
  int dim = nx + nc;
  kkt->nx = nx;
  kkt->nc = nc;
  kkt->capacity = capacity;
  setconstants(kkt);
  kkt->begins = envzalloc<int64_t>(env, static_cast<size_t>(dim) + 1);
  kkt->indices = envzalloc<int>(env, atleastone(capacity));
  kkt->values = envzalloc<double>(env, atleastone(capacity));
  kkt->hdiag = envzalloc<double>(env, atleastone(nx));
  kkt->diag = envzalloc<double>(env, atleastone(dim));
  if (!kkt->begins || !kkt->indices || !kkt->values || !kkt->hdiag || !kkt->diag) {
    freearrays(env, kkt);
    return OUT_OF_MEMORY;
  }
  int rc = newkktfactor(env, dim, &kkt->factor);
  if (rc != 0) {
    // Makes freearrays skip the factor, whatever the failed call left in the pointer.
    kkt->factor = nullptr;
    freearrays(env, kkt);
    return rc;
  }
  *out = kkt;
  return 0;
}

void freenlbarkkt(Env *env, NlBarKkt **kkt) {
  if (!*kkt) return;
  freearrays(env, *kkt);
  *kkt = nullptr;
}

// Forgets what earlier factorisations taught about dw and dc; the matrix, its diagonal and the
// current regularisation stay.
void nlbarkktreset(NlBarKkt *kkt) {
  kkt->alwaysdc = 0;
  kkt->nsucc = 0;
  kkt->ndc = 0;
  kkt->lastdw = 0.0;
}

void nlbarkktassemble(NlBarKkt *kkt, int64_t jaccount, const int32_t *jacrows, const int32_t *jaccols,
                      const double *jacvals, int64_t hesscount, const int32_t *hessrows, const int32_t *hesscols,
                      double zeta, const double *hessvals, const double *proxweight, WorkCounter *work) {
  int nx = kkt->nx, dim = kkt->nx + kkt->nc;
  for (int r = 0; r <= dim; r++) kkt->begins[r] = 0;
  countentries(kkt, jaccount, jacrows, jaccols, hesscount, hessrows, hesscols);
  // Row r now starts at begins[r], and begins[dim] is the number of stored entries.
  for (int r = 0; r < dim; r++) kkt->begins[r + 1] += kkt->begins[r];
  int64_t nnz = kkt->begins[dim];
  charge(work, 0.5 * (dim + 1) + 4.0 * static_cast<double>(nnz) + 2.0 * dim);
  // The fill advances begins[r] to the end of row r; shifting by one row
  // afterwards restores the starts, so no scratch is needed.
  for (int j = 0; j < nx; j++) kkt->hdiag[j] = 0.0;
  fillentries(kkt, jaccount, jacrows, jaccols, jacvals, hesscount, hessrows, hesscols, hessvals);
  // Runs downwards so that each start is read before it is overwritten; upwards, the first value
  // would spread through the array.
  for (int r = dim; r > 0; r--) kkt->begins[r] = kkt->begins[r - 1];
  kkt->begins[0] = 0;
  charge(work, 7.0 * static_cast<double>(nnz) + 2.0 * nx + kkt->nc + 0.5 * (dim + 1));
  // The proximal term goes into hdiag rather than diag, so it survives when builddiag rebuilds the
  // diagonal for an iterate.
  if (zeta != 0.0) {
    for (int j = 0; j < nx; j++) kkt->hdiag[j] += zeta * proxweight[j];
    charge(work, 2.0 * nx + kkt->nc);
  }
  for (int j = 0; j < nx; j++) kkt->diag[j] = kkt->hdiag[j];
  for (int i = nx; i < dim; i++) kkt->diag[i] = 0.0;
}

int nlbarkktsolve(Model *model, NlBarKkt *kkt, const double *rhs, double *sol, WorkCounter *work) {
  int dim = kkt->nx + kkt->nc;
  charge(work, 3.0 * static_cast<double>(kkt->begins[dim]) + 5.0 * dim);
  // Solves with the most recent factor, including the dw and dc that were in diag when it was
  // computed.
  return kktsolve(kkt->factor, model, rhs, sol);
}

int nlbarkktfactor(Model *model, const NlpData *data, NlBarKkt *kkt, const NlBarLayout *layout, int mode,
                   int strengthenrequest, const double *primal, const double *dual, double mu, double rho,
                   int *gaveup, WorkCounter *work) {
  Env *env = model->env;
  *gaveup = 0;
  // A strengthening request does not rebuild the diagonal, so it must follow an ordinary call for
  // the same iterate.
  if (strengthenrequest) {
    if (env->TORV_PAR_NLBARIC == 0) return NLBARKKT_NO_STRENGTHEN;
    return strengthen(model, kkt, mu, gaveup, work);
  }
  builddiag(data, kkt, layout, mode, primal, dual, rho, work);
  // With the parameter at 0 the matrix is factorised once without regularisation, and its pivot
  // counts are not examined.
  if (env->TORV_PAR_NLBARIC == 0) {
    Pivots pv;
    return factorwith(model, kkt, 0.0, 0.0, &pv, work);
  }
  return inertiacorrection(model, kkt, mu, gaveup, work);
}

}  // namespace tvk
