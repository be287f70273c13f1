// GUB cover cuts: a binary knapsack whose items are grouped into classes
// of at most one item at 1 (the items of a GUB row, or single items),
// a cover of at most one item per class, and a sequential lifting that
// picks at most one item per class when it measures what fits.
#include <algorithm>
#include <cmath>

#include "cuts/gub.h"
#include "cuts/cuts.h"
#include "cuts/knapprep.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int MAX_KNAPSACK_ITEMS = 100000;
constexpr int MAX_CLASSES = 10000;

inline int litcol(int32_t member) { return member < 0 ? ~member : member; }

// The cover cut of the classes already formed in W: steps from the
// orientation of the weights to the cut in the model's variables. False
// when one of the guards leaves the knapsack without a cut.
bool coverandlift(GubCoverWork *W, int len, const int32_t *cols, const double *coefs, double c, int nclass,
                  double minviol, double tol, const double *x, int *cutlen, double *cutrhs, int32_t *cutind,
                  double *cutval, double *wk) {
  double *w = W->w, *p = W->p, *alpha = W->alpha;
  const int32_t *beg = W->clsbeg;
  int32_t *item = W->clsitem;
  // Items complemented in their GUB (or negative singletons) stand for
  // 1 - x; in a GUB class with a negative weight the most negative item
  // stands for the slack of the GUB, so that every weight is at least 0.
  for (int t = 0; t < len; t++) {
    w[t] = W->comp[t] ? -coefs[t] : coefs[t];
    if (W->comp[t]) c -= coefs[t];
  }
  for (int g = 0; g < nclass; g++) {
    W->clsslack[g] = -1;
    if (!W->clsgub[g]) continue;
    int s = -1;
    for (int q = beg[g]; q < beg[g + 1]; q++)
      if (s < 0 || w[item[q]] < w[s]) s = item[q];
    double wmin = w[s];
    if (wmin >= 0) continue;
    for (int q = beg[g]; q < beg[g + 1]; q++) w[item[q]] -= wmin;
    w[s] = -wmin;
    c -= wmin;
    W->clsslack[g] = s;
  }
  if (c < 0) return false;
  for (int g = 0; g < nclass; g++) sortidxdbldesc(beg[g + 1] - beg[g], w, item + beg[g]);
  c += (1e-6 * c + 1.0) * tol;
  double E = c, S = 0.0;
  for (int g = 0; g < nclass; g++) {
    E = std::max(E, w[item[beg[g]]]);
    S += w[item[beg[g]]];
  }
  // Even the heaviest item of every class fits: no cover.
  if (c + (1.0 + std::fabs(c)) * 1e-10 > S) return false;

  for (int t = 0; t < len; t++) p[t] = W->comp[t] ? 1.0 - x[cols[t]] : x[cols[t]];
  for (int g = 0; g < nclass; g++) {
    int s = W->clsslack[g];
    if (s < 0) continue;
    double sum = 0.0;
    for (int q = beg[g]; q < beg[g + 1]; q++) sum += p[item[q]];
    p[s] = 1.0 - sum;
    if (p[s] < -1e-10 || p[s] > 1.0 + 1e-10) return false;
  }
  // One candidate per class: its item of largest point among the
  // non-zero weights.
  int32_t *cand = W->cand;
  for (int g = 0; g < nclass; g++) {
    int best = -1;
    for (int q = beg[g]; q < beg[g + 1]; q++) {
      int t = item[q];
      if (std::fabs(w[t]) > 1e-10 && (best < 0 || p[t] > p[best])) best = t;
    }
    if (best < 0) return false;
    cand[g] = best;
  }
  sortidxdbldesc(nclass, p, cand);
  double sum = 0.0;
  int inplay = 0;
  while (inplay < nclass && sum <= c) sum += w[cand[inplay++]];
  if (sum <= c) {
    // All fit: heavier items of the GUB classes, from the last candidate
    // on, until the capacity is exceeded.
    for (int q = nclass - 1; q >= 0 && sum <= c; q--) {
      int g = W->cls[cand[q]];
      if (!W->clsgub[g]) continue;
      int h = item[beg[g]];
      sum += w[h] - w[cand[q]];
      cand[q] = h;
    }
  }
  if (sum <= c) return false;
  // Drop, from the last on, every candidate the cover can do without.
  for (int q = inplay - 1; q >= 0; q--)
    if (sum - w[cand[q]] > c) {
      sum -= w[cand[q]];
      cand[q] = -1;
    }
  int k = 0;
  for (int q = 0; q < inplay; q++)
    if (cand[q] >= 0) cand[k++] = cand[q];
  // cand[0 .. k-1]: the cover, lightest first.
  sortidxdbl(k, w, cand);
  for (int t = 0; t < len; t++) {
    W->incover[t] = 0;
    alpha[t] = 0.0;
  }
  for (int q = 0; q < k; q++) {
    W->incover[cand[q]] = 1;
    alpha[cand[q]] = 1.0;
  }

  // Lifting order: classes by the point mass of their items outside the
  // cover, largest first.
  int32_t *order = W->clsorder;
  for (int g = 0; g < nclass; g++) {
    double s = 0.0;
    for (int q = beg[g]; q < beg[g + 1]; q++)
      if (!W->incover[item[q]]) s += p[item[q]];
    W->key[g] = s;
    order[g] = g;
    W->done[g] = 0;
  }
  sortidxdbldesc(nclass, W->key, order);

  // M[v]: the least weight of at most one item per lifted class whose
  // coefficients sum to v (v E when none is known); o[j]: the least weight
  // of j cover items of classes not lifted yet.
  double *M = W->M, *o = W->o;
  double *Ms = W->key;  // the classes' keys are no longer needed
  M[0] = 0.0;
  for (int v = 1; v <= k; v++) M[v] = v * E;
  for (int r = 0; r < nclass; r++) {
    int g = order[r];
    W->done[g] = 1;
    int j = 0;
    o[0] = 0.0;
    for (int q = 0; q < k; q++)
      if (!W->done[W->cls[cand[q]]]) {
        o[j + 1] = o[j] + w[cand[q]];
        j++;
      }
    for (int v = j + 1; v <= k; v++) o[v] = v * E;
    // The staircase below needs a table that does not decrease in v; a
    // coefficient sum v is also reached by every pair of larger sum that
    // fits, so the suffix minimum of M gives the same best pair.
    Ms[k] = M[k];
    for (int v = k - 1; v >= 0; v--) Ms[v] = std::min(M[v], Ms[v + 1]);
    for (int q = beg[g]; q < beg[g + 1]; q++) {
      int y = item[q];
      if (W->incover[y]) continue;
      double d = c - w[y];
      if (d < 0) {
        alpha[y] = k;
        continue;
      }
      int O = 0;
      while (O < k && o[O + 1] <= d) O++;
      int B = O, v = 1;
      while (O >= 0 && O + v <= k) {
        *wk += 2;
        if (o[O] + Ms[v] <= d) {
          B = std::max(B, O + v);
          if (O + v + 1 > k) break;
          v++;
        } else {
          O--;
          v++;
        }
      }
      alpha[y] = std::max(0, k - 1 - B);
    }
    for (int v = k; v >= 0; v--)
      for (int q = beg[g]; q < beg[g + 1]; q++) {
        int t = item[q];
        int a = static_cast<int>(alpha[t]);
        if (a > 0 && a <= v) M[v] = std::min(M[v], M[v - a] + w[t]);
      }
  }

  double lhs = 0.0;
  for (int t = 0; t < len; t++) lhs += alpha[t] * p[t];
  if (lhs - (k - 1) < minviol) return false;

  // Back to the model's variables: the slack of a GUB class is 1 minus
  // its literals, a complemented literal is 1 - x.
  double rhs = k - 1;
  for (int g = 0; g < nclass; g++) {
    int s = W->clsslack[g];
    if (s < 0) continue;
    double beta = alpha[s];
    for (int q = beg[g]; q < beg[g + 1]; q++)
      if (item[q] != s) alpha[item[q]] -= beta;
    alpha[s] = -beta;
    rhs -= beta;
  }
  int nout = 0;
  for (int g = 0; g < nclass; g++)
    for (int q = beg[g]; q < beg[g + 1]; q++) {
      int t = item[q];
      double a = alpha[t];
      if (W->comp[t]) {
        rhs -= a;
        a = -a;
      }
      if (a == 0.0) continue;
      cutind[nout] = cols[t];
      cutval[nout++] = a;
    }
  *cutlen = nout;
  *cutrhs = rhs;
  return true;
}

}  // namespace

void freegubcoverwork(Env *env, GubCoverWork **work) {
  if (!work || !*work) return;
  GubCoverWork *W = *work;
  envfreearray(env, W->dense);
  envfreearray(env, W->colitem);
  envfreearray(env, W->gubcount);
  envfreearray(env, W->gublist);
  envfreearray(env, W->cls);
  envfreearray(env, W->clsbeg);
  envfreearray(env, W->clsitem);
  envfreearray(env, W->clsgub);
  envfreearray(env, W->clsslack);
  envfreearray(env, W->clsorder);
  envfreearray(env, W->comp);
  envfreearray(env, W->incover);
  envfreearray(env, W->done);
  envfreearray(env, W->w);
  envfreearray(env, W->p);
  envfreearray(env, W->alpha);
  envfreearray(env, W->key);
  envfreearray(env, W->cand);
  envfreearray(env, W->o);
  envfreearray(env, W->M);
  envfreearray(env, W->rowval);
  envfreearray(env, W->kitem);
  envfreearray(env, W->kcoef);
  envfreearray(env, W->kpos);
  envfreearray(env, W->cutind);
  envfreearray(env, W->cutval);
  envfreearray(env, W);
  *work = nullptr;
}

int newgubcoverwork(Env *env, int npos, int ngub, GubCoverWork **out) {
  *out = nullptr;
  GubCoverWork *W = envzalloc<GubCoverWork>(env, 1);
  if (!W) return TVK_ERROR_OUT_OF_MEMORY;
  size_t N = static_cast<size_t>(std::max(npos, 1));
  size_t H = static_cast<size_t>(std::max(ngub, 1));
  W->npos = npos;
  W->ngub = ngub;
  W->dense = envzalloc<double>(env, N);
  W->gubcount = envzalloc<int32_t>(env, H);
  W->gublist = envalloc<int32_t>(env, H);
  W->colitem = envalloc<int32_t>(env, N);
  W->cls = envalloc<int32_t>(env, N);
  W->clsbeg = envalloc<int32_t>(env, N + 1);
  W->clsitem = envalloc<int32_t>(env, N);
  W->clsgub = envalloc<int32_t>(env, N);
  W->clsslack = envalloc<int32_t>(env, N);
  W->clsorder = envalloc<int32_t>(env, N);
  W->comp = envalloc<char>(env, N);
  W->incover = envalloc<char>(env, N);
  W->done = envalloc<char>(env, N);
  W->w = envalloc<double>(env, N);
  W->p = envalloc<double>(env, N);
  W->alpha = envalloc<double>(env, N);
  W->key = envalloc<double>(env, N + 1);
  W->cand = envalloc<int32_t>(env, N);
  W->o = envalloc<double>(env, N + 1);
  W->M = envalloc<double>(env, N + 1);
  W->rowval = envalloc<double>(env, N);
  W->kitem = envalloc<int32_t>(env, N);
  W->kcoef = envalloc<double>(env, N);
  W->kpos = envalloc<int32_t>(env, N);
  W->cutind = envalloc<int32_t>(env, N);
  W->cutval = envalloc<double>(env, N);
  if (!W->dense || !W->gubcount || !W->gublist || !W->colitem || !W->cls || !W->clsbeg || !W->clsitem ||
      !W->clsgub || !W->clsslack || !W->clsorder || !W->comp || !W->incover || !W->done || !W->w || !W->p ||
      !W->alpha || !W->key || !W->cand || !W->o || !W->M || !W->rowval || !W->kitem || !W->kcoef || !W->kpos ||
      !W->cutind || !W->cutval) {
    freegubcoverwork(env, &W);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The knapsack builder trusts a position entry only when it points at its
  // own column; -1 everywhere keeps it from reading unset entries at all.
  std::fill(W->kpos, W->kpos + N, -1);
  *out = W;
  return 0;
}

void gubcover(const GubSet *gub, int32_t *gubcount, int len, const int32_t *cols, const double *coefs,
              double capacity, double minviol, double tol, const double *x, GubCoverWork *W, int *cutlen,
              double *cutrhs, int32_t *cutind, double *cutval, WorkCounter *counter) {
  *cutlen = 0;
  *cutrhs = 0.0;
  double wk = 0.0;
  int recorded = 0, listed = 0;
  bool usable = len > 0 && len <= W->npos;
  int npos = gub->n + gub->m + 1;
  // GUB census: the items' coefficients by column and the number of items
  // in every GUB touched.
  for (int t = 0; t < len && usable; t++) {
    int j = cols[t];
    if (j < 0 || j >= W->npos || std::fabs(coefs[t]) < 1e-10) {
      usable = false;
      break;
    }
    W->dense[j] = coefs[t];
    W->colitem[j] = t;
    recorded = t + 1;
    wk += 5;
    if (j >= npos) continue;
    for (int32_t r = gub->colbegin[j]; r < gub->colbegin[j + 1]; r++) {
      int g = gub->colgubs[r];
      if (gubcount[g]++ == 0) W->gublist[listed++] = g;
      wk += 3;
    }
  }
  int nclass = 0;
  if (usable) {
    // GUB classes: repeatedly the GUB holding most unassigned items (at
    // least two) takes them all.
    for (int t = 0; t < len; t++) W->cls[t] = -1;
    int chosen = 0, at = 0;
    for (;;) {
      int best = -1;
      for (int q = chosen; q < listed; q++)
        if (gubcount[W->gublist[q]] >= 2 && (best < 0 || gubcount[W->gublist[q]] > gubcount[W->gublist[best]]))
          best = q;
      if (best < 0) break;
      std::swap(W->gublist[chosen], W->gublist[best]);
      int g = W->gublist[chosen++];
      W->clsbeg[nclass] = at;
      W->clsgub[nclass] = 1;
      for (int32_t r = gub->begin[g]; r < gub->begin[g + 1]; r++) {
        int32_t mem = gub->members[r];
        int j = litcol(mem);
        wk += 7;
        if (j >= W->npos || W->dense[j] == 0.0) continue;
        int t = W->colitem[j];
        if (W->cls[t] >= 0) continue;
        W->cls[t] = nclass;
        W->comp[t] = mem < 0 ? 1 : 0;
        W->clsitem[at++] = t;
        for (int32_t r2 = gub->colbegin[j]; r2 < gub->colbegin[j + 1]; r2++) {
          gubcount[gub->colgubs[r2]]--;
          wk += 2;
        }
      }
      nclass++;
      wk += 5;
    }
    if (nclass == 0) {
      usable = false;
    } else {
      // Every other item is a class of its own; a negative one stands for
      // 1 - x.
      for (int t = 0; t < len; t++) {
        if (W->cls[t] >= 0) continue;
        W->clsbeg[nclass] = at;
        W->clsgub[nclass] = 0;
        W->cls[t] = nclass++;
        W->comp[t] = coefs[t] < 0 ? 1 : 0;
        W->clsitem[at++] = t;
        wk += 5;
      }
      W->clsbeg[nclass] = at;
    }
  }
  if (usable && nclass <= MAX_CLASSES)
    coverandlift(W, len, cols, coefs, capacity, nclass, minviol, tol, x, cutlen, cutrhs, cutind, cutval, &wk);
  for (int t = 0; t < recorded; t++) W->dense[cols[t]] = 0.0;
  for (int q = 0; q < listed; q++) gubcount[W->gublist[q]] = 0;
  if (counter) counter->work += wk;
}

int gengubcovercut(MipWork *mip, const char *ctype, const double *lb, const double *ub, const double *x,
                   const GubSet *gub, const VbChoice *vb, int len, double rhs, double minviol, double tol,
                   const int32_t *cols, const double *coefs, GubCoverWork *work, int *cutlen, double *cutrhs,
                   int32_t *cutind, double *cutval, WorkCounter *counter) {
  *cutlen = 0;
  *cutrhs = 0.0;
  if (!gub || !work || len <= 0 || len > work->npos) return 0;
  for (int t = 0; t < len; t++) work->rowval[t] = coefs[cols[t]];
  int klen = 0;
  double krhs = 0.0;
  buildknapsackrow(mip, ctype, nullptr, lb, ub, vb, nullptr, nullptr, nullptr, nullptr, rhs, 1, nullptr, nullptr,
                   -1, len, cols, work->rowval, &klen, work->kitem, work->kcoef, &krhs, work->kpos, counter);
  double cap = krhs + 0.001;
  int frac = 0;
  double act = 0.0;
  for (int t = 0; t < klen; t++) {
    double v = x[work->kitem[t]];
    if (v > tol && v < 1.0 - tol) frac++;
    act += work->kcoef[t] * v;
  }
  if (counter) counter->work += 3.0 * klen;
  if (klen < 2 || klen > MAX_KNAPSACK_ITEMS || !(act <= cap) || frac == 0) return 0;
  gubcover(gub, work->gubcount, klen, work->kitem, work->kcoef, cap, minviol, tol, x, work, cutlen, cutrhs, cutind,
           cutval, counter);
  return 0;
}

int sepgubcovercuts(NodeHandle *node, MipWork *mip, const double *x, const GubSet *gub, const VbChoice *vb,
                    const KnapsackPrep *prep, int32_t *rowcut, int *ncuts, WorkCounter *counter) {
  ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (!gub) {
    // Very wide models rarely have GUB rows worth the search.
    if (static_cast<double>(n) > 1000.0 * m) mip->levels[LVL_GUBCOVER] = 0;
    return 0;
  }
  if (gub->n != n || gub->m != m || m <= 0) return 0;
  Env *env = mipenv(mip);
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  GubCoverWork *W = nullptr;
  if (int rc = newgubcoverwork(env, n + m + 1, gub->count, &W)) return rc;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const double itol = env->IntFeasTol, ftol = env->FeasibilityTol;
  bool useprep = prep && prep->lowexpr;
  int found = 0, rc = 0;
  double wk = 0.0;
  for (int i = 0; i < m && !rc; i++) {
    wk += 3;
    if (gub->rowclass[i] != GUB_KNAPSACK && gub->rowclass[i] != GUB_KNAPSACKU) continue;
    int64_t beg = rm->rowbeg[i];
    int len = static_cast<int>(rm->rowend[i] - beg);
    for (int sign = pd->sense[i] == '=' ? -1 : 1; sign <= 1 && !rc; sign += 2) {
      int klen = 0;
      double krhs = 0.0;
      buildknapsackrow(mip, mip->vtype, nullptr, lb, ub, vb, useprep ? prep->lowexpr : nullptr,
                       useprep ? prep->upexpr : nullptr, useprep ? prep->lowsrc : nullptr,
                       useprep ? prep->upsrc : nullptr, pd->rhs[i], sign, useprep ? prep->exprcol : nullptr,
                       useprep ? prep->exprval : nullptr, sign > 0 ? i : m + i, len, rm->rowind + beg,
                       rm->rowval + beg, &klen, W->kitem, W->kcoef, &krhs, W->kpos, counter);
      double cap = krhs + 0.001;
      int frac = 0;
      double act = 0.0;
      for (int t = 0; t < klen; t++) {
        double v = x[W->kitem[t]];
        if (v > itol && v < 1.0 - itol) frac++;
        act += W->kcoef[t] * v;
      }
      wk += 3.0 * klen;
      if (klen < 2 || klen > MAX_KNAPSACK_ITEMS || !(act <= cap) || frac == 0) continue;
      int cutlen = 0;
      double cutrhs = 0.0;
      gubcover(gub, W->gubcount, klen, W->kitem, W->kcoef, cap, 0.1, ftol, x, W, &cutlen, &cutrhs, W->cutind,
               W->cutval, counter);
      if (cutlen < 1) continue;
      rc = addsepcut(node, cutlen, W->cutind, W->cutval, '<', CUT_GUB, 1, 0, cutrhs, 1.0, 0, counter);
      if (rc) break;
      found++;
      if (rowcut) rowcut[i] = 1;
    }
  }
  if (counter) counter->work += wk;
  if (ncuts) *ncuts += found;
  freegubcoverwork(env, &W);
  return rc;
}

}  // namespace tvk
