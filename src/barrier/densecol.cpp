// Dense items of the normal equations: columns (and whole cones) long
// enough to fill A*Theta*A' are chosen here, kept out of the sparse
// product, and either factored as extra rows or brought back by one
// rank-one update of the factor per item.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/barsolve.h"
#include "barrier/barwork.h"
#include "barrier/numkern.h"
#include "barrier/ordering.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Decides which columns and cones are dense and later folds them into the factor. detectdensecols
// numbers the chosen items: densecol and conepos hold an item's position, and denselist maps the
// position back, with cone c stored as cols + c. After the numeric factorisation
// densecolumnupdates turns each item into a rank-one change of the pivots plus a stored
// product-form factor. forwardproductform and backwardproductform then apply these factors during
// solves, in creation order and in reverse.
constexpr int OUT_OF_MEMORY = 10001;

void charge(WorkCounter *counter, double units) {
  if (counter) counter->work += units;
}

// Frees every array it took on scope exit.
struct Scratch {
  Env *env;
  // Room for 24 successful takes per scope; the count is not tested, so a function that needs more
  // must enlarge it.
  void *blocks[24] = {};
  int used = 0;
  template <class T> T *take(size_t n) {
    // The arrays start zeroed, and the counting loops rely on that. A request for no elements
    // still gets one.
    T *p = envzalloc<T>(env, std::max<size_t>(n, 1));
    if (p) blocks[used++] = p;
    return p;
  }
  ~Scratch() {
    for (int i = 0; i < used; i++) envfreearray(env, static_cast<char *>(blocks[i]));
  }
};

// The dense list has room for every column and cone.
int takelist(Env *env, BarrierWork *work) {
  if (work->denselist) return 0;
  work->denselist = envalloc<int>(env, static_cast<size_t>(std::max(work->cols + work->ncones, 1)));
  return work->denselist ? 0 : OUT_OF_MEMORY;
}

void cleardense(BarrierWork *work) {
  for (int j = 0; j < work->cols; j++) work->densecol[j] = -1;
  if (work->conepos)
    for (int c = 0; c < work->ncones; c++) work->conepos[c] = -1;
  work->ndense = 0;
  work->densecones = 0;
}

// The dense list from the markers; a dense cone with more than m/5 items
// cancels the whole choice.
void finishlist(BarrierWork *work, int q) {
  // Turns positions into the list and sets the counts. With 1000 rows and at least one dense cone,
  // 201 items cancel the choice and 200 do not. Cancelling also resets the -2 markers.
  const int n = work->cols;
  work->densecones = 0;
  for (int j = 0; j < n; j++)
    if (work->densecol[j] >= 0) work->denselist[work->densecol[j]] = j;
  for (int c = 0; c < work->ncones; c++)
    if (work->conepos[c] >= 0) {
      work->denselist[work->conepos[c]] = n + c;
      work->densecones++;
    }
  work->ndense = q;
  if (work->densecones > 0 && q > work->rows / 5) cleardense(work);
}

// Rows of each cone, counted once each: begins [C + 1] and rows.
int conerowlists(Scratch &s, const ProblemData *pd, const BarrierWork *work, int **beg, int **rows) {
  const int m = work->rows, C = work->ncones;
  int *mark = s.take<int>(m);
  *beg = s.take<int>(static_cast<size_t>(C) + 1);
  int64_t total = 0;
  // An upper bound, since a row shared by several columns of a cone is counted once per column
  // here but stored once.
  for (int c = 0; c < C; c++)
    for (int j = work->conebeg[c]; j < work->conebeg[c + 1]; j++) total += pd->vlen[j];
  *rows = s.take<int>(static_cast<size_t>(total));
  if (!mark || !*beg || !*rows) return OUT_OF_MEMORY;
  for (int i = 0; i < m; i++) mark[i] = -1;
  int at = 0;
  for (int c = 0; c < C; c++) {
    (*beg)[c] = at;
    for (int j = work->conebeg[c]; j < work->conebeg[c + 1]; j++)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
        if (mark[pd->vind[e]] != c) {
          mark[pd->vind[e]] = c;
          (*rows)[at++] = pd->vind[e];
        }
  }
  (*beg)[C] = at;
  return 0;
}

// Columns in the separator of the column-row graph become dense.
int separatorrule(Model *model, BarrierWork *work, WorkCounter *counter) {
  // Builds a graph with the columns as nodes 0 to n-1 and the rows as n to n+m-1, and an edge for
  // each nonzero. Each edge is stored in both directions, hence 2 nz entries.
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  const int n = work->cols, m = work->rows, N = n + m;
  Scratch s{env};
  int64_t nz = 0;
  for (int j = 0; j < n; j++) nz += pd->vlen[j];
  int64_t *begins = s.take<int64_t>(static_cast<size_t>(N) + 1);
  int *adj = s.take<int>(static_cast<size_t>(2 * nz));
  int *labels = s.take<int>(static_cast<size_t>(N));
  int64_t *pos = s.take<int64_t>(static_cast<size_t>(N));
  if (!begins || !adj || !labels || !pos || takelist(env, work)) return OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    begins[j + 1] = pd->vlen[j];
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) begins[n + pd->vind[e] + 1]++;
  }
  for (int v = 0; v < N; v++) begins[v + 1] += begins[v];
  for (int v = 0; v < N; v++) pos[v] = begins[v];
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int i = pd->vind[e];
      adj[pos[j]++] = n + i;
      adj[pos[n + i]++] = j;
    }
  RandState rand{static_cast<uint64_t>(env->Seed)};
  // Done before the search so that an error or a changed model status leaves no dense items
  // behind.
  cleardense(work);
  int rc = findseparator(env, N, begins, adj, labels, 0, &rand, counter);
  if (rc != 0) return rc;
  if (model->status != 1) return 0;
  int q = 0;
  for (int j = 0; j < n; j++)
    if (labels[j] == 2) work->densecol[j] = q++;
  finishlist(work, q);
  return 0;
}

}  // namespace

// Chooses by item length first, then by a fill estimate for the rest. Returns 0 also when a limit
// stops it, in which case model->status is set and no item is dense, so the caller has to look at
// the status.
int detectdensecols(Model *model, BarrierWork *work, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  const int n = work->cols, m = work->rows, C = work->ncones;
  if (work->densesep == 1 && C == 0) return separatorrule(model, work, counter);
  Scratch s{env};
  // 1. Item lengths: columns, then cones by their distinct rows.
  int *conebeg = nullptr, *conerows = nullptr;
  if (C > 0) {
    if (int rc = conerowlists(s, pd, work, &conebeg, &conerows)) return rc;
  }
  const int items = n + C;
  int *len = s.take<int>(static_cast<size_t>(items));
  int64_t *hist = s.take<int64_t>(static_cast<size_t>(m) + 1);
  if (!len || !hist || takelist(env, work)) return OUT_OF_MEMORY;
  double nz = 0;
  for (int j = 0; j < n; j++) {
    len[j] = pd->vlen[j];
    nz += pd->vlen[j];
  }
  for (int c = 0; c < C; c++) len[n + c] = conebeg[c + 1] - conebeg[c];
  for (int t = 0; t < items; t++) hist[std::min(len[t], m)]++;
  // 2. The natural threshold: the first length well beyond the mass of
  // shorter items and reached by few items.
  int w = -1;
  {
    // P counts the items of length l or more and S sums the squared lengths of the shorter ones.
    // With 2000 columns of length 3 and one of length 1000, length 3 fails as 5 * 2001 is not
    // below 3; at 1000, S = 18000 < 1000000 and 5 < 1000, so w = 1000.
    double P = items, S = 0;
    for (int l = 0; l <= m; l++) {
      double ll = static_cast<double>(l);
      if (hist[l] > 0 && S < ll * ll && 5.0 * P < ll) {
        w = l;
        break;
      }
      P -= static_cast<double>(hist[l]);
      S += static_cast<double>(hist[l]) * ll * ll;
    }
  }
  // 3. Markers.
  cleardense(work);
  // -2 keeps the first column of a cone from being chosen as a dense column by the tests below.
  for (int c = 0; c < C; c++)
    if (work->conebeg[c] < work->conebeg[c + 1]) work->densecol[work->conebeg[c]] = -2;
  // 4. Small models keep every item in the product.
  if (m < 1000) return 0;
  // 5.-6. Thresholds.
  const double a = n > 0 ? nz / n : 0.0;
  if (w == -1) w = std::max(500, static_cast<int>(std::floor(50.0 * a)));
  int64_t T = w, L = std::max(100, static_cast<int>(std::floor(10.0 * a)));
  if (env->TORV_PAR_BARDENSECOUNT >= 0) {
    T = 10 * static_cast<int64_t>(w);
    L = 2;
  }
  // Setting T and L to the same value leaves no lengths between them, so the fill estimate is
  // skipped and the threshold alone decides.
  if (env->TORV_PAR_BARDENSETHRESH >= 0) T = L = env->TORV_PAR_BARDENSETHRESH;
  // 7. Items at or above the threshold; the long ones below it.
  int q = 0, nlong = 0;
  for (int j = 0; j < n; j++) {
    if (work->densecol[j] == -1 && len[j] >= T)
      work->densecol[j] = q++;
    else if (len[j] < T && len[j] >= L)
      nlong++;
  }
  for (int c = 0; c < C; c++) {
    if (len[n + c] >= T)
      work->conepos[c] = q++;
    else if (len[n + c] >= L)
      nlong++;
  }
  // 8. A fill estimate among the candidates decides how many more.
  if (nlong > 0) {
    int nc = 0;
    int *cand = s.take<int>(static_cast<size_t>(items));
    int *key = s.take<int>(static_cast<size_t>(items));
    if (!cand || !key) return OUT_OF_MEMORY;
    for (int j = 0; j < n; j++)
      if (work->densecol[j] < 0) {
        cand[nc] = j;
        key[nc++] = len[j];
      }
    for (int c = 0; c < C; c++)
      if (work->conepos[c] < 0) {
        cand[nc] = n + c;
        key[nc++] = len[n + c];
      }
    // Ascending length matters twice: the fill estimate charges shorter items first, and the cut
    // takes the longest ones from the end.
    sortintint(nc, key, cand);
    // Row lists of the candidates by sorted position, and the transpose.
    int64_t total = 0;
    for (int p = 0; p < nc; p++) total += key[p];
    int64_t *cbeg = s.take<int64_t>(static_cast<size_t>(nc) + 1);
    int *crow = s.take<int>(static_cast<size_t>(total));
    int64_t *rbeg = s.take<int64_t>(static_cast<size_t>(m) + 1);
    int *rcand = s.take<int>(static_cast<size_t>(total));
    double *fillest = s.take<double>(static_cast<size_t>(nc));
    int *mark = s.take<int>(static_cast<size_t>(m));
    if (!cbeg || !crow || !rbeg || !rcand || !fillest || !mark) return OUT_OF_MEMORY;
    for (int p = 0; p < nc; p++) {
      int64_t at = cbeg[p];
      int t = cand[p];
      if (t < n) {
        for (int64_t e = pd->vbeg[t]; e < pd->vbeg[t] + pd->vlen[t]; e++) crow[at++] = pd->vind[e];
      } else {
        for (int e = conebeg[t - n]; e < conebeg[t - n + 1]; e++) crow[at++] = conerows[e];
      }
      cbeg[p + 1] = at;
      for (int64_t e = cbeg[p]; e < at; e++) rbeg[crow[e] + 1]++;
    }
    for (int i = 0; i < m; i++) rbeg[i + 1] += rbeg[i];
    {
      int64_t *put = s.take<int64_t>(static_cast<size_t>(m));
      if (!put) return OUT_OF_MEMORY;
      std::memcpy(put, rbeg, sizeof(int64_t) * static_cast<size_t>(m));
      for (int p = 0; p < nc; p++)
        for (int64_t e = cbeg[p]; e < cbeg[p + 1]; e++) rcand[put[crow[e]]++] = p;
    }
    for (int i = 0; i < m; i++) mark[i] = -1;
    for (int r = 0; r < m; r++) {
      int reached = 0;
      for (int64_t e = rbeg[r]; e < rbeg[r + 1] && reached < m; e++) {
        int p = rcand[e];
        for (int64_t f = cbeg[p]; f < cbeg[p + 1]; f++)
          if (mark[crow[f]] != r) {
            mark[crow[f]] = r;
            // For each row r, every newly reached row costs one more than the last, so long items
            // pay most. If A has rows r and 5, and B has r, 5, 7 and 8, A is charged 1 + 2 = 3 and
            // B 3 + 4 = 7.
            fillest[p] += ++reached;
          }
        charge(counter, 3.0 * key[p] * 0.75);
      }
      if (int st = checklimits(env, counter)) {
        model->status = st;
        cleardense(work);
        return 0;
      }
    }
    int cut = nc;
    double cost = 0, fill = 0;
    // Runs from the longest item down and moves the cut whenever the fill saved since the last cut
    // clearly exceeds the cost. Both sums restart there, so each further batch has to pay for
    // itself.
    for (int p = nc - 1; p >= 0; p--) {
      cost += static_cast<double>(m + n - p);
      fill += fillest[p];
      if (10.0 * cost + 1000.0 < fill) {
        cut = p;
        cost = fill = 0;
      }
    }
    // A given count replaces the estimate. With q = 2, nc = 100 and a count of 10, cut is 92 and
    // eight more items are considered. If q is already above the count, cut lies past nc and the
    // loop does nothing.
    if (env->TORV_PAR_BARDENSECOUNT >= 0) cut = std::max(0, q + nc - env->TORV_PAR_BARDENSECOUNT);
    for (int p = cut; p < nc; p++) {
      int t = cand[p];
      if (t < n) {
        if (work->densecol[t] == -2) continue;
        work->densecol[t] = q++;
      } else {
        work->conepos[t - n] = q++;
      }
    }
  }
  // 9. The list (the first member columns of cones keep their -2).
  finishlist(work, q);
  return 0;
}

namespace {

// h = L^-1 a_k of dense item k, gathered from its extended row: the row's
// entries in the supernode blocks times their pivots.
template <class T> void gatherdenserow(const BarrierFactor *f, int k, double *h) {
  for (int64_t e = f->densebeg[k]; e < f->densebeg[k + 1]; e++) {
    const int fc = f->densesn[e];
    const int pos = static_cast<int>(f->densepos[e]);
    for (int c = fc; c < fc + f->supernode[fc]; c++) {
      const int p = panelfirst(f, c), w = f->panel[p];
      const int kk = pos - (p - fc);
      const T *V = panelvalues<T>(f, p);
      double l = static_cast<double>(V[rectoffset(w) + static_cast<long>(kk - w) * w + (c - p)]);
      double d = f->pivots[c];
      // The factor stores entries divided by their pivot, so multiplying by the pivot undoes that.
      // With a zero pivot the stored value is used as it is.
      h[c] = d != 0.0 ? l * d : l;
    }
  }
}

// v <- L_u^-1 v for update u.
void forwardone(const BarrierFactor *f, int u, double *v) {
  // s carries the sum of beta times the entries already solved, so one pass over the list
  // suffices. The list must be in elimination order. With h = (1, 2), beta0 = 0.5 and v = (4, 10):
  // s becomes 2 and v1 = 10 - 4 = 6.
  double s = 0;
  for (int64_t e = f->densecolbeg[u]; e < f->densecolbeg[u + 1]; e++) {
    const int i = f->densecollist[e];
    v[i] -= s * f->denseh[e];
    s += v[i] * f->densebeta[e];
  }
}

}  // namespace

int densecolumnupdates(Model *model, BarrierWork *work, BarrierFactor *factor) {
  Env *env = model->env;
  const int m = factor->nrows, q = work->ndense, n = work->cols;
  factor->ndenseupdates = 0;
  if (q == 0) return 0;
  Scratch s{env};
  double *piv = s.take<double>(static_cast<size_t>(m));
  double *h = s.take<double>(static_cast<size_t>(m));
  if (!piv || !h) return OUT_OF_MEMORY;
  // Updates work on a copy because gatherdenserow still needs the original pivots for each later
  // item.
  std::memcpy(piv, factor->pivots, sizeof(double) * static_cast<size_t>(m));
  WorkCounter *counter = factor->threadrecs ? factor->threadrecs[0].counter : nullptr;
  for (int k = 0; k < q; k++) {
    if (factor->single)
      gatherdenserow<float>(factor, k, h);
    else
      gatherdenserow<double>(factor, k, h);
    // Earlier updates have changed the factor, so h has to pass through them before it can be used
    // for update k.
    for (int u = 0; u < k; u++) forwardone(factor, u, h);
    const int item = work->denselist[k];
    // The weight of the rank-one term: the inverse diagonal for a column, the value from
    // conerankone for a cone.
    const double delta = item < n ? work->diaginv[item] : work->conerows10[item - n];
    double f = 1.0;
    bool ended = false;
    for (int64_t e = factor->densecolbeg[k]; e < factor->densecolbeg[k + 1]; e++) {
      const int i = factor->densecollist[e];
      const double p = h[i];
      double beta = 0.0;
      if (!ended) {
        const double d = piv[i];
        if (d != 0.0) {
          // Standard rank-one update of one pivot, with f carrying the growth so far. For d = 2, p
          // = 2, delta = 1 and f = 1: fn = 3, beta = 1/3 and the new pivot is 6, which is d +
          // delta p^2.
          const double fn = delta * p * p / d + f;
          if (std::fabs(fn) > 1e-16) {
            beta = delta * p / (d * fn);
            piv[i] = d * fn / f;
            f = fn;
          } else {
            piv[i] = 0.0;
          }
        } else {
          // A zero pivot can be filled by the update itself. That uses up the rank-one term, so
          // the remaining pivots stay unchanged and their beta is zero.
          if (std::fabs(p * p / delta) > 1e-24) {
            beta = 1.0 / p;
            piv[i] = delta * p * p / f;
            ended = true;
          } else {
            piv[i] = 0.0;
          }
        }
        if (f >= 1e100) ended = true;
      }
      factor->densebeta[e] = beta;
      factor->denseh[e] = p;
      // Clears h as it goes, since the next gather writes only the pattern of its own row.
      h[i] = 0.0;
    }
    factor->ndenseupdates = k + 1;
    // Update k passes over all k before it, so a thousand dense items can
    // cost far more than the factor itself: the limits are tested with
    // the clock read after every update.
    WorkCounter priv{};
    if (counter) {
      workcountercopy(&priv, counter);
      workcounterresetclock(&priv);
    }
    if (int st = checklimits(env, counter ? &priv : nullptr)) {
      // Stops with the pivots of the factor still at their old values; the caller must check
      // model->status.
      model->status = st;
      return 0;
    }
  }
  for (int i = 0; i < m; i++) {
    factor->pivots[i] = piv[i];
    // A zero pivot gets inverse zero, so scaling by the inverse pivots gives zero there instead of
    // a division by zero.
    factor->invpivots[i] = piv[i] != 0.0 ? 1.0 / piv[i] : 0.0;
  }
  return 0;
}

void forwardproductform(const BarrierFactor *factor, double *v) {
  for (int u = 0; u < factor->ndenseupdates; u++) forwardone(factor, u, v);
}

// Solves with the transposes, so both the updates and the entries within each run backwards, and h
// and beta swap the roles they have in forwardone.
void backwardproductform(const BarrierFactor *factor, double *v) {
  for (int u = factor->ndenseupdates - 1; u >= 0; u--) {
    double s = 0;
    for (int64_t e = factor->densecolbeg[u + 1] - 1; e >= factor->densecolbeg[u]; e--) {
      const int i = factor->densecollist[e];
      v[i] -= s * factor->densebeta[e];
      s += v[i] * factor->denseh[e];
    }
  }
}

}  // namespace tvk
