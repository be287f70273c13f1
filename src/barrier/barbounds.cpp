// The bounds as the interior-point iteration sees them: free columns get
// bounds the rows imply (free variables are the hardest for the method),
// upper bounds that a row already implies are dropped, each entry gets its
// bound-pair type, doubly bounded columns outside the cones keep their
// width as upper bound, and their finite lower bounds are moved to 0.
#include <algorithm>
#include <cmath>

#include "barrier/bariter.h"
#include "barrier/barwork.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OUT_OF_MEMORY = 10001;

bool conebounded(const BarrierWork *w, int j) {
  const bool head = w->conebeg[w->coneof[j]] == j;
  return head ? w->lb[j] > 0 : w->lb[j] > -1e30;
}

// Tightens the copies L, U from one row read as delta * (row) <= delta * b.
void impliedfromrow(const RowMatrix *rm, const ProblemData *pd, int i, double delta, double *L, double *U,
                    double *ops) {
  const int64_t b = rm->rowbeg[i];
  const int len = static_cast<int>(rm->rowend[i] - b);
  const int *ind = rm->rowind + b;
  const double *val = rm->rowval + b;
  int ninf = 0;
  const double minact = minactivitycount(len, ind, val, L, U, &ninf, ops, delta);
  const double E = delta * pd->rhs[i] - minact;
  if (E < -1e-6 || ninf > 1) return;
  for (int k = 0; k < len; k++) {
    const int j = ind[k];
    const double F = delta * val[k];
    if (ninf == 0) {
      if (F > 1e-6) U[j] = std::min(U[j], E / F + L[j]);
      else if (F < -1e-6) L[j] = std::max(L[j], E / F + U[j]);
      continue;
    }
    const bool infinite = (F > 0 && L[j] <= -1e30) || (F < 0 && U[j] >= 1e30);
    if (!infinite) continue;
    if (F > 1e-6) U[j] = std::min(U[j], E / F);
    else if (F < -1e-6) L[j] = std::max(L[j], E / F);
    break;
  }
}

// Bounds for the free columns from the rows; the columns whose implied
// bound is small enough get it (moved outward by 0.01), the rest stay free.
int boundfreecolumns(Model *model, BarrierWork *w, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  const RowMatrix *rm = pd->rowmatrix;
  const int n = w->cols, m = w->rows, K = w->nconecols;
  double *L = envalloc<double>(env, static_cast<size_t>(n));
  double *U = envalloc<double>(env, static_cast<size_t>(n));
  if (!L || !U) {
    envfree(env, L);
    envfree(env, U);
    return OUT_OF_MEMORY;
  }
  for (int j = 0; j < n; j++) {
    L[j] = w->lb[j];
    U[j] = w->ub[j];
  }
  double ops = 0;
  for (int sweep = 0; sweep < 2; sweep++)
    for (int i = 0; i < m && rm; i++) {
      if (pd->sense[i] == '=') impliedfromrow(rm, pd, i, -1, L, U, &ops);
      impliedfromrow(rm, pd, i, 1, L, U, &ops);
    }
  if (counter) counter->work += ops;
  w->nfree = 0;
  for (int j = K; j < n; j++) {
    if (pd->lb[j] > -1e30 || pd->ub[j] < 1e30) continue;
    const bool quadratic = w->qdiag && std::fabs(w->qdiag[j]) > 1e-10;
    const bool upper = std::fabs(U[j]) <= std::fabs(L[j]);
    const double bound = upper ? U[j] : L[j];
    if (!quadratic && std::fabs(bound) < 1e6) {
      if (upper) w->ub[j] = U[j] + 0.01;
      else w->lb[j] = L[j] - 0.01;
    } else {
      w->nfree++;
    }
  }
  envfree(env, L);
  envfree(env, U);
  return 0;
}

// Drops upper bounds that a row implies already, so that the iteration
// carries fewer bound pairs.
void droploosebounds(Model *model, BarrierWork *w) {
  const ProblemData *pd = currentpdata(model);
  const RowMatrix *rm = pd->rowmatrix;
  if (!rm) return;
  for (int i = 0; i < w->rows; i++) {
    const int64_t b = rm->rowbeg[i], e = rm->rowend[i];
    double smax = 0, smin = 0;
    bool maxinf = false, mininf = false, allpos = true, allnonpos = true;
    for (int64_t k = b; k < e; k++) {
      const int j = rm->rowind[k];
      const double a = rm->rowval[k];
      const double hi = a > 0 ? w->ub[j] : w->lb[j], lo = a > 0 ? w->lb[j] : w->ub[j];
      if (std::fabs(hi) >= 1e30) maxinf = true;
      else smax += a * hi;
      if (std::fabs(lo) >= 1e30) mininf = true;
      else smin += a * lo;
      if (a > 0) allnonpos = false;
      else allpos = false;
    }
    const double rhs = pd->rhs[i];
    double v = pd->sense[i] == '=' ? (maxinf ? 1e100 : smax - rhs) : 1e100;
    double wgap = mininf ? 1e100 : rhs - smin;
    for (int64_t k = b; k < e; k++) {
      const int j = rm->rowind[k];
      const double a = rm->rowval[k];
      if (w->lb[j] <= -1e30 || w->ub[j] >= 1e30) continue;
      const double d = w->ub[j] - w->lb[j], F = 0.9999 * a * d;
      if (a > 1e-4) {
        if (wgap < F || (allpos && wgap - 1e-10 < a * d)) {
          w->ub[j] = 1e100;
          v = 1e100;
        }
      } else if (a < -1e-4) {
        if (v < F || (allnonpos && v - 1e-10 < a * d)) {
          w->ub[j] = 1e100;
          wgap = 1e100;
        }
      }
    }
  }
}

}  // namespace

int prepbarbounds(Model *model, BarrierWork *work, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  BarrierWork *w = work;
  const int n = w->cols, m = w->rows, K = w->nconecols;
  if (w->nfree != 0)
    if (int err = boundfreecolumns(model, w, counter)) return err;
  if (env->TORV_PAR_BARLOOSE == 1) droploosebounds(model, w);
  for (int j = 0; j < n; j++)
    w->boundtype[j] = static_cast<unsigned char>((w->lb[j] > -1e30 ? 1 : 0) | (w->ub[j] < 1e30 ? 2 : 0));
  for (int i = 0; i < m; i++) w->boundtype[n + i] = pd->sense[i] == '=' ? 0 : 1;
  w->conelbfirst = w->conelblast = K;
  for (int j = 0; j < K; j++)
    if (conebounded(w, j)) {
      if (w->conelblast == K && w->conelbfirst == K) w->conelbfirst = j;
      w->conelblast = j + 1;
    }
  w->ubfirst = w->ublast = n;
  for (int j = 0; j < n; j++)
    if (w->ub[j] < 1e30) {
      if (w->ublast == n && w->ubfirst == n) w->ubfirst = j;
      w->ublast = j + 1;
    }
  // A shifted column lives in [0, u - l], so its upper bound becomes the
  // width. Cone members are not shifted (the cone constrains x itself, and
  // their lower bounds enter as the cone-bound pairs): they keep u.
  double widest = 0;
  for (int j = 0; j < n; j++) {
    const bool both = w->boundtype[j] == 3;
    if (both && j >= K) w->ub[j] -= w->lb[j];
    if (w->boundtype[j] & 2) widest = std::max(widest, std::fabs(both && j < K ? w->ub[j] - w->lb[j] : w->ub[j]));
  }
  w->maxboundrange = widest;
  // The complementarity degree counts the pairs the iteration now carries.
  int nlb = 0, nub = 0, ineq = 0;
  for (int j = 0; j < n; j++) {
    const bool head = j < K && w->conebeg[w->coneof[j]] == j;
    if (head ? w->lb[j] > 0 : (w->boundtype[j] & 1)) nlb++;
    if (w->boundtype[j] & 2) nub++;
  }
  for (int i = 0; i < m; i++) ineq += pd->sense[i] != '=';
  w->nfinitelb = nlb;
  w->nfiniteub = nub;
  w->nu = int64_t{K} + nlb + nub + ineq;
  return 0;
}

void shiftlowerbounds(Model *model, BarrierWork *work) {
  const ProblemData *pd = currentpdata(model);
  BarrierWork *w = work;
  for (int j = w->nconecols; j < w->cols; j++) {
    const double l = w->lb[j];
    if (l <= -1e30 || l == 0) continue;
    const int64_t b = pd->vbeg[j];
    for (int k = 0; k < pd->vlen[j]; k++) w->rhs[pd->vind[b + k]] -= l * pd->vval[b + k];
    w->shiftconst += l * w->obj[j];
    if (w->qdiag) {
      w->obj[j] += l * w->qdiag[j];
      w->shiftconst += 0.5 * w->qdiag[j] * l * l;
    }
  }
}

}  // namespace tvk
