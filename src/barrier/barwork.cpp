/*
 * Builds and releases the state that an interior-point run carries from one iteration to the next.
 * The constructor scales the model if needed, copies bounds, objective and right-hand side out of
 * the problem data, allocates the iterate, direction and history arrays, and derives the
 * tolerances and the complementarity count that the residual and termination code divide by or
 * compare with. Cone setup comes late, because the counts after it need the cone layout. A failure
 * at any point after the work object exists goes through one release routine, which the public
 * free function shares.
 */
#include "barrier/barwork.h"

#include "barrier/barfactor.h"
#include <algorithm>
#include <cmath>

#include "barrier/cones.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "lp/scale.h"
#include "runtime/modelkind.h"
#include "runtime/osutil.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int OUT_OF_MEMORY = 10001;

// Serves complete and half-built objects alike: the struct is allocated zeroed, so arrays not
// reached yet are still null. An array added to the struct must also be listed here, or it leaks
// on every path.
void freebarrierworkarrays(Env *env, BarrierWork *w) {
  double **dbl[] = {&w->histpobj, &w->histpres, &w->histpresraw,
                    &w->histdobj, &w->histdres, &w->histdresraw, &w->histcompl, &w->histmu, &w->bestx,
                    &w->besty, &w->bestz, &w->bestv, &w->lb, &w->ub, &w->obj, &w->rhs, &w->qdiag, &w->colcoef,
                    &w->zerovec, &w->x, &w->y, &w->z, &w->w, &w->v, &w->sc, &w->zc, &w->dx, &w->dxc, &w->dy,
                    &w->dyc, &w->dz, &w->dzc, &w->dw, &w->dwc, &w->dv, &w->dvc, &w->dsc, &w->dscc, &w->dzcone,
                    &w->dzconec, &w->refwork1, &w->refwork2, &w->taucolx, &w->taucoly, &w->taucolw, &w->rowres, &w->colres,
                    &w->ubresvec, &w->coneresvec, &w->complrhs, &w->complrhsw, &w->complrhsc, &w->colrhs,
                    &w->diag, &w->diaginv, &w->conepnew, &w->conednew, &w->conedx, &w->conedxc, &w->conedz,
                    &w->conedzc, &w->conescratch, &w->conerows3, &w->conerows10};
  for (double **p : dbl) envfreep(env, p);
  quad **qd[] = {&w->conescal, &w->conew, &w->conediag, &w->conediaginv, &w->conework1, &w->conework2,
                 &w->conework3, &w->conework4, &w->conework5, &w->conelambda};
  for (quad **p : qd) envfreep(env, p);
  int **in[] = {&w->qwork1, &w->qwork2, &w->qwork3, &w->nepindices, &w->densecol, &w->denselist, &w->conepos, &w->coneof, &w->conebeg,
                &w->conerows1, &w->conerows2, &w->conerows4, &w->conerows5, &w->conerows6, &w->conerows7,
                &w->conerows8, &w->conerows9};
  for (int **p : in) envfreep(env, p);
  envfreep(env, &w->nepbegins);
  envfreep(env, &w->nepmap);
  envfreep(env, &w->boundtype);
  // The struct goes last, since the pointers above are read from it.
  envfreearray(env, w);
}

}  // namespace

namespace {

template <class T> bool take(Env *env, T **p, int64_t n, bool zero = true) {
  // An empty array is a success with a null pointer, so callers must test the return value and not
  // the pointer. Models without rows, columns or cones depend on this.
  if (n <= 0) {
    *p = nullptr;
    return true;
  }
  *p = zero ? envzalloc<T>(env, static_cast<size_t>(n)) : envalloc<T>(env, static_cast<size_t>(n));
  return *p != nullptr;
}

double norm2(const double *v, int n, double cap, double *maxabs) {
  double s = 0, mx = 0;
  for (int i = 0; i < n; i++) {
    double a = std::fabs(v[i]);
    // Entries at or above cap stand for infinity and are left out of both results: {3, 4, 1e30}
    // with cap 1e30 gives a norm of 5 and a maximum of 4.
    if (a >= cap) continue;
    s += a * a;
    mx = std::max(mx, a);
  }
  *maxabs = mx;
  return std::sqrt(s);
}

// The value shared by all nonzeros of each column (within 1e-10), kept only
// when such columns are long enough in total to pay off.
bool buildcolcoef(Env *env, const ProblemData *pd, BarrierWork *w) {
  const int n = pd->numvars;
  if (n <= 0) return true;
  // The array starts at zero, and zero is what colproduct and bothproducts read as "no common
  // value".
  if (!take(env, &w->colcoef, n)) return false;
  double weight = 0;
  for (int j = 0; j < n; j++) {
    const int len = pd->vlen[j];
    if (len <= 0) continue;
    const double *v = pd->vval + pd->vbeg[j];
    bool same = true;
    for (int k = 1; k < len && same; k++) same = std::fabs(v[k] - v[0]) <= 1e-10;
    if (!same) continue;
    w->colcoef[j] = v[0];
    weight += static_cast<double>(len) * len;
  }
  // Long columns weigh by the square of their length. With 100 columns the threshold is 200, so a
  // single uniform column of 14 entries (196) is dropped and one of 15 (225) keeps the array.
  // Dropping it is no error: a null colcoef selects the general loops.
  if (weight < 2.0 * n) envfreep(env, &w->colcoef);
  return true;
}

}  // namespace

// Returns 0 with the object in *work, or an error code with *work null. The caller owns the result
// and releases it with freebarrierwork.
int newbarrierwork(Model *model, BarrierWork **work) {
  *work = nullptr;
  Env *env = model->env;
  ProblemData *pd = currentpdata(model);
  if (!pd->scaled) {
    if (int err = scalemodel(model, env->ScaleFlag)) return err;
    // Scaling can change which problem data is current, so the pointer is fetched again before
    // anything is read through it.
    pd = currentpdata(model);
  }
  if (int err = buildrowmatrix(model)) return err;
  BarrierWork *w = envzalloc<BarrierWork>(env, 1);
  if (!w) return OUT_OF_MEMORY;
  const int m = pd->numconstrs, n = pd->numvars, C = pd->numcones;
  // conebeg[C] is the end of the last cone, so K counts all cone members. They occupy the columns
  // before K, an order that the loops over j < K rely on.
  const int K = C > 0 ? pd->conebeg[C] : 0;
  const int64_t nm = int64_t{n} + m;
  // The automatic setting -1 starts without the homogeneous form.
  w->homogeneous = env->BarHomogeneous == -1 ? 0 : env->BarHomogeneous;
  w->careful = env->NumericFocus > 1 ? 1 : 0;
  w->rows = w->baserows = m;
  w->cols = n;
  w->ncones = C;
  w->densesep = env->TORV_PAR_BARDENSESEP;
  // The huge starting values make sure no convergence test passes before an iterate has been
  // measured.
  w->presall = w->presallraw = w->dres = w->dresraw = w->complval = w->mu = 1e100;
  w->maxboundrange = w->pinf = w->dinf = 1e100;
  w->bestbound = -1e100;
  w->objsense = w->dispsense = pd->modelsense < 0 ? -1.0 : 1.0;
  // A root relaxation of a maximisation logs the objectives as the MIP does.
  if (env->relaxlog == -1) w->dispsense = -w->dispsense;
  w->tol = isqcp(model) ? env->BarQCPConvTol : env->BarConvTol;
  w->iter = -1;
  // Only a starting size; recorditeration enlarges all eight histories together when an iteration
  // no longer fits.
  w->histcap = 100;
  w->iterativemode = -1;
  w->iterstate = -1;
  w->tau = 1;
  w->kappa = 0;
  w->stepprod1 = w->stepprod2 = w->stepprod3 = 1e100;
  w->ncorr = 1;
  w->ntrialweights = 3;
  auto fail = [&]() {
    freebarrierworkarrays(env, w);
    return OUT_OF_MEMORY;
  };
  double **hist[] = {&w->histpobj, &w->histpres, &w->histpresraw, &w->histdobj,
                     &w->histdres, &w->histdresraw, &w->histcompl, &w->histmu};
  for (double **h : hist)
    if (!take(env, h, w->histcap)) return fail();
  if (env->TORV_PAR_BARGPU) {
    // Each unsupported case logs a message and leaves gpu at 0, so asking for a GPU never makes
    // the setup fail.
    if (isgpubuild()) {
      if (pd->numnz > 2000000000) logprintf(env, "GPU currently doesn't support >2B NZ\n");
      else if (C > 0) logprintf(env, "No GPU for SOCP\n");
      else w->gpu = isgpusupported() ? 1 : 0;
    } else {
      logprintf(env, "Not a GPU build - running on CPU instead\n");
    }
  }
  w->startscale = w->startscaleused = env->TORV_PAR_BARSAFE;
  // Loosens a finite cutoff a little so that rounding in the dual bound doesn't trigger it: 100
  // becomes 100.000101. An infinite cutoff is kept as it is.
  w->cutoff = env->Cutoff < 1e100 ? env->Cutoff + 1e-6 * (1 + std::fabs(env->Cutoff)) : env->Cutoff;
  w->freereg = 1e-12;
  if (!take(env, &w->lb, n, false) || !take(env, &w->ub, n, false) || !take(env, &w->obj, n, false) ||
      !take(env, &w->rhs, m, false))
    return fail();
  for (int j = 0; j < n; j++) {
    w->lb[j] = pd->lb[j];
    w->ub[j] = pd->ub[j];
    w->obj[j] = pd->obj[j];
  }
  // Caps the right-hand side of a row that can't bind at 1e30, exactly the value at which norm2
  // starts to skip, so such rows don't swamp bnorm.
  for (int i = 0; i < m; i++) w->rhs[i] = pd->sense[i] == '<' ? std::min(pd->rhs[i], 1e30) : pd->rhs[i];
  w->bnorm = norm2(w->rhs, m, 1e30, &w->bmax);
  w->cnorm = norm2(w->obj, n, 1e300, &w->cmax);
  // The absolute tolerance grows with the problem: m = 99, bnorm = 40 and tol = 1e-8 give (10 +
  // 40) * 1e-8 = 5e-7.
  w->ptolabs = (std::sqrt(m + 1.0) + w->bnorm) * w->tol;
  w->dtolabs = (std::sqrt(n + 1.0) + w->cnorm) * w->tol;
  w->ptolrel = w->dtolrel = 10 * w->tol;
  if (!buildcolcoef(env, pd, w)) return fail();
  w->shiftconst = 0;
  w->ubfirst = 0;
  w->ublast = n;
  w->objscale = pd->objscale != 0 ? pd->objscale : 1.0;
  if (nm > 0) {
    double **nmarr[] = {&w->zerovec, &w->bestx, &w->bestz, &w->x, &w->z, &w->dx, &w->dxc, &w->dz, &w->dzc,
                        &w->dw, &w->dwc, &w->dv, &w->dvc, &w->colres, &w->complrhs, &w->complrhsw, &w->colrhs,
                        &w->diag, &w->diaginv};
    for (double **a : nmarr)
      if (!take(env, a, nm)) return fail();
    if (!take(env, &w->boundtype, nm) || !take(env, &w->refwork1, 2 * nm) || !take(env, &w->refwork2, 2 * nm) ||
        !take(env, &w->dy, nm + C) || !take(env, &w->dyc, nm + C))
      return fail();
  }
  double **narr[] = {&w->bestv, &w->w, &w->v, &w->ubresvec};
  for (double **a : narr)
    if (!take(env, a, n)) return fail();
  double **marr[] = {&w->besty, &w->y, &w->rowres};
  for (double **a : marr)
    if (!take(env, a, m)) return fail();
  double **karr[] = {&w->sc, &w->zc, &w->dsc, &w->dscc, &w->dzcone, &w->dzconec, &w->coneresvec, &w->complrhsc};
  for (double **a : karr)
    if (!take(env, a, K)) return fail();
  if (!take(env, &w->densecol, n, false)) return fail();
  for (int j = 0; j < n; j++) w->densecol[j] = -1;
  // Bit 1 marks a finite lower bound and bit 2 a finite upper one, so 3 is doubly bounded and 0
  // free. Magnitudes from 1e30 on count as infinite.
  for (int j = 0; j < n; j++)
    w->boundtype[j] = static_cast<unsigned char>((pd->lb[j] > -1e30 ? 1 : 0) | (pd->ub[j] < 1e30 ? 2 : 0));
  // The slack of an inequality row is bounded below only; an equality row gets 0, as it has no
  // slack.
  for (int i = 0; i < m; i++) w->boundtype[n + i] = pd->sense[i] == '=' ? 0 : 1;
  w->bestiter = w->bestiter2 = -1;
  w->minpres = w->mindres = w->mincompl = w->minpresraw = w->mindresraw = w->minmu = 1e100;
  w->lastgoodstep = w->restartiter = 0;
  const int qkind = objqkind(model);
  // Only a purely diagonal Q gets qdiag. The pointer stays null otherwise, and the residual code
  // takes null to mean no diagonal term.
  if (qkind == 1) {
    if (!take(env, &w->qdiag, n)) return fail();
    for (int k = 0; k < pd->numqnz; k++) w->qdiag[pd->qcol[k]] = pd->qval[k];
  }
  // Crossover is planned only for linear models: any quadratic objective or cone rules it out. The
  // flag also changes the gap and stall tests in termination.
  w->crossoverplanned = qkind == 0 && env->Crossover != 0 && C == 0 ? 1 : 0;
  for (int t = 0; t < 11; t++) worktimerinit(&w->timers[t], 0);
  worktimerinit(&w->timers[11], 1);
  if (C > 0) {
    if (int err = setupcones(model, w)) {
      freebarrierworkarrays(env, w);
      return err;
    }
  }
  for (int j = 0; j < n; j++) {
    const bool member = j < K;
    // A cone head is already nonnegative through its cone, so its lower bound forms a pair of its
    // own only when positive. This has to agree with conelowerbounded, or nu would miscount the
    // pairs summed there.
    const bool head = member && w->coneof && w->conebeg[w->coneof[j]] == j;
    if (pd->ub[j] < 1e30) w->nfiniteub++;
    if (head ? pd->lb[j] > 0 : pd->lb[j] > -1e30) w->nfinitelb++;
    if (!member && pd->lb[j] <= -1e30 && pd->ub[j] >= 1e30) w->nfree++;
  }
  int ineq = 0;
  for (int i = 0; i < m; i++)
    if (pd->sense[i] != '=') ineq++;
  // The number of complementarity terms that mu averages over. Without cones, columns bounded as
  // [0, inf), [0, 10] and free, plus two inequality rows, give 2 + 1 + 2 = 5.
  w->nu = int64_t{K} + w->nfinitelb + w->nfiniteub + ineq;
  *work = w;
  return 0;
}

// A reduced object holding just the dimension, the timers and two work vectors; the remaining
// fields stay zero or null, so routines that need an iterate or a history can't run on it.
// freebarrierwork releases it too.
int newpsdbarrierwork(Model *model, int dimension, BarrierWork **work) {
  *work = nullptr;
  Env *env = model->env;
  BarrierWork *w = envzalloc<BarrierWork>(env, 1);
  if (!w) return OUT_OF_MEMORY;
  w->cols = dimension;
  for (int t = 0; t < 11; t++) worktimerinit(&w->timers[t], 0);
  if (dimension >= 1 && (!take(env, &w->refwork1, dimension) || !take(env, &w->refwork2, dimension))) {
    freebarrierworkarrays(env, w);
    return OUT_OF_MEMORY;
  }
  *work = w;
  return 0;
}

// Accepts null. The object itself is released along with its arrays, so the caller's pointer is
// dead afterwards.
void freebarrierwork(Env *env, BarrierWork *work) {
  if (work) freebarrierworkarrays(env, work);
}

void freefactorblockarrays(Env *env, BarrierFactor *factor) {
  if (!factor || !factor->threadrecs) return;
  for (int i = 0; i < factor->nthreads; i++) {
    FactorThread &t = factor->threadrecs[i];
    envfreep(env, &t.colwork);
    // bufraw is the pointer that is freed; buf is only cleared with it, so that neither is left
    // dangling. The thread records themselves stay allocated.
    envfree(env, t.bufraw);
    t.bufraw = nullptr;
    t.buf = nullptr;
  }
}

// Returns 0 without a quadratic objective, 1 when all its entries lie on the diagonal and 2
// otherwise. Entries (0,0) and (2,2) give 1; adding (0,2) gives 2.
int objqkind(Model *model) {
  const ProblemData *pd = currentpdata(model);
  if (!pd || pd->numqnz <= 0) return 0;
  for (int k = 0; k < pd->numqnz; k++)
    if (pd->qrow[k] != pd->qcol[k]) return 2;
  return 1;
}

}  // namespace tvk
