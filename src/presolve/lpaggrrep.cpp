// The aggregator for the LP presolve, which works on the compressed form:
// turns of the aggregator on the linked form while they pay off, with the
// activities of the touched rows recomputed after each, and the way back to
// the compressed form; and the collapse of a line through the origin (rows
// that are homogeneous equations in free columns, one column more than
// rows) onto a single column.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/aggregate.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Live entries of the compressed form.
bool liverowentry(const PresolveModel *pm, int64_t e) {
  int c = pm->rowind[e];
  return c >= 0 && pm->colcnt[c] >= 0;
}
bool livecolentry(const PresolveModel *pm, int64_t e) {
  int r = pm->colind[e];
  return r >= 0 && pm->rowcnt[r] >= 0;
}

// The chain of one prepchainelim call: per row its count of columns not yet
// eliminated (-(i + 3) once it eliminated column i, -1 for an empty or
// removed row), per column its factor D (x = D x_J; 0 while not
// eliminated).
struct Chain {
  PresolveModel *pm;
  Env *env;
  int32_t *rem = nullptr, *queue = nullptr;
  double *D = nullptr, *scale = nullptr;
  int nqueue = 0, J = -1;

  ~Chain() {
    envfreep(env, &rem);
    envfreep(env, &queue);
    envfreep(env, &D);
    envfreep(env, &scale);
  }
  bool qualifies(int *mlive);
  int walkrows(int i, bool first);
  bool build(int mlive);
  int apply();
};

bool Chain::qualifies(int *mlive) {
  const int m = pm->nrows, n = pm->ncols;
  if (n != m + 1 || m < 2 || pm->qdiag || pm->npwlcols > 0) return false;
  int nlive = 0, ml = 0, twos = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] <= 0) continue;
    if (pm->lb[j] > -1e30 || pm->ub[j] < 1e30) return false;
    nlive++;
  }
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] <= 0) continue;
    if (pm->sense[r] != '=' || std::fabs(pm->rhs[r]) > 1e-10 || pm->rowcnt[r] < 2) return false;
    ml++;
    twos += pm->rowcnt[r] == 2;
  }
  if (twos == 0 || nlive != ml + 1) return false;
  // Every quadratic constraint must lie on the chain's columns, which the
  // rewrite maps onto x_J.
  for (int t = 0; t < pm->nqc; t++) {
    for (int e = pm->qclinbeg[t]; e < pm->qclinend[t]; e++)
      if (pm->colcnt[pm->qclinind[e]] <= 0) return false;
    for (int e = pm->qcqbeg[t]; e < pm->qcqend[t]; e++)
      if (pm->colcnt[pm->qcqrow[e]] <= 0 || pm->colcnt[pm->qcqcol[e]] <= 0) return false;
  }
  *mlive = ml;
  return true;
}

// Column i was eliminated: its open rows lose a column; one left with two
// joins the queue. A row already at two ends the walk; for the first
// column that ends the whole reduction (returns 1).
int Chain::walkrows(int i, bool first) {
  for (int64_t e = pm->colbeg[i]; e < pm->colbeg[i] + pm->collen[i]; e++) {
    if (!livecolentry(pm, e)) continue;
    int r = pm->colind[e];
    if (rem[r] < 0) continue;
    if (rem[r] < 3) return first ? 1 : 0;
    if (rem[r]-- == 3) queue[nqueue++] = r;
  }
  return 0;
}

bool Chain::build(int mlive) {
  const int m = pm->nrows;
  for (int r = 0; r < m; r++) {
    rem[r] = pm->rowcnt[r] > 0 ? pm->rowcnt[r] : -1;
    if (rem[r] == 2) queue[nqueue++] = r;
  }
  int P = queue[0];
  int cols[2] = {-1, -1};
  double vals[2] = {0, 0};
  int k = 0;
  for (int64_t e = pm->rowbeg[P]; e < pm->rowbeg[P] + pm->rowlen[P] && k < 2; e++)
    if (liverowentry(pm, e)) {
      cols[k] = pm->rowind[e];
      vals[k++] = pm->rowval[e];
    }
  if (k != 2 || std::fabs(vals[0]) < 1e-10 || std::fabs(vals[1]) < 1e-10) return false;
  int Jc = cols[0], I = cols[1];
  double K = vals[0], L = vals[1];
  if (pm->colcnt[Jc] < pm->colcnt[I]) {
    std::swap(Jc, I);
    std::swap(K, L);
  }
  J = Jc;
  rem[P] = -(I + 3);
  D[I] = -K / L;
  if (walkrows(I, true)) return false;
  int processed = 1;
  for (int q = 1; q < nqueue; q++) {
    int r = queue[q];
    if (rem[r] != 2) break;
    double s = 0.0, Lc = 0.0;
    int open = -1;
    for (int64_t e = pm->rowbeg[r]; e < pm->rowbeg[r] + pm->rowlen[r]; e++) {
      if (!liverowentry(pm, e)) continue;
      int c = pm->rowind[e];
      double a = pm->rowval[e];
      if (D[c] != 0.0) {
        s += a * D[c];
      } else if (c == J) {
        s += a;
      } else {
        if (open >= 0) return false;
        open = c;
        Lc = a;
      }
    }
    if (open < 0 || std::fabs(s) < 1e-10 || std::fabs(Lc) < 1e-10) return false;
    D[open] = -s / Lc;
    rem[r] = -(open + 3);
    processed++;
    walkrows(open, false);
  }
  return processed == mlive;
}

int Chain::apply() {
  const int m = pm->nrows, n = pm->ncols;
  int P = queue[0];
  // The first row becomes the template x_J of every record.
  int64_t b = pm->rowbeg[P];
  pm->rowind[b] = J;
  pm->rowval[b] = 1.0;
  pm->rowlen[P] = 1;
  for (int j = 0; j < n; j++) scale[j] = D[j];
  scale[J] = 1.0;
  for (int q = 0; q < nqueue; q++) {
    int r = queue[q];
    int R = -rem[r] - 3;
    pm->obj[J] += D[R] * pm->obj[R];
    pm->obj[R] = 0.0;
    pm->colcnt[R] = -(r + 3);
    if (int rc = redlogsubstprimalarr(env, pm, R, P, 0.0, -1.0 / D[R])) return rc;
    D[R] = 0.0;
    pm->colflags[R] = 0;
  }
  pm->colcnt[J] = 0;
  pm->collen[J] = 0;
  preppushcol(pm->stacks, J);
  for (int r = 0; r < m; r++)
    if (rem[r] <= -2) pm->rowcnt[r] = rem[r];
  // Quadratic constraints under x = D x_J.
  for (int t = 0; t < pm->nqc; t++) {
    double s = 0.0;
    for (int e = pm->qcqbeg[t]; e < pm->qcqend[t]; e++)
      s += pm->qcqval[e] * scale[pm->qcqrow[e]] * scale[pm->qcqcol[e]];
    if (std::fabs(s) > 1e-10) {
      int e = pm->qcqbeg[t];
      pm->qcqrow[e] = pm->qcqcol[e] = J;
      pm->qcqval[e] = s;
      pm->qcqend[t] = e + 1;
    } else {
      pm->qcqend[t] = pm->qcqbeg[t];
    }
    double sl = 0.0;
    for (int e = pm->qclinbeg[t]; e < pm->qclinend[t]; e++)
      sl += pm->qclinval[e] * scale[pm->qclinind[e]];
    if (std::fabs(sl) > 1e-10) {
      int e = pm->qclinbeg[t];
      pm->qclinind[e] = J;
      pm->qclinval[e] = sl;
      pm->qclinend[t] = e + 1;
    } else {
      pm->qclinend[t] = pm->qclinbeg[t];
    }
  }
  return 0;
}

}  // namespace

int prepchainelim(PresolveModel *pm, Env *env) {
  Chain c{pm, env};
  int mlive = 0;
  if (!c.qualifies(&mlive)) return 0;
  size_t m = static_cast<size_t>(pm->nrows), n = static_cast<size_t>(pm->ncols);
  c.rem = envalloc<int32_t>(env, m);
  c.queue = envalloc<int32_t>(env, m);
  c.D = envzalloc<double>(env, n);
  c.scale = envalloc<double>(env, n);
  if (!c.rem || !c.queue || !c.D || !c.scale) return OOM;
  if (!c.build(mlive)) return 0;
  return c.apply();
}

int prepaggregatearr(PresolveModel *pm, Env *env) {
  int a = pm->nrowsdel;
  if (int rc = preplink(pm, env)) return rc;
  pm->compressed = 0;
  PresolveStacks *s = pm->stacks;
  prepmarkstacked(s, pm);
  const double b = env->Presolve < 2 && pm->matclass == PMC_NETWORK ? 0.1 : 0.01;
  int32_t *list = envalloc<int32_t>(env, static_cast<size_t>(std::max(pm->nrows, 1)));
  if (!list) return OOM;
  EnvGuard g(env, list);
  int32_t *mark = pm->marks;
  for (int turn = 0;;) {
    if (int rc = presolveprogress(env, pm)) return rc;
    if (int rc = prepaggregate(pm, env)) return rc;
    // The rows whose activities the turn may have changed.
    int nlist = 0, k = 0, count = 0;
    int32_t *stacked = nullptr;
    prepgetrowstackall(s, &count, &stacked);
    for (int q = 0; q < count; q++) {
      int r = stacked[q];
      if (!preprowismarked(s, r)) continue;
      k++;
      if (pm->rowcnt[r] >= 0 && !mark[r]) {
        mark[r] = 1;
        list[nlist++] = r;
      }
    }
    prepcharge(pm, 4.0 * count);
    prepgetcolstackall(s, &count, &stacked);
    int64_t walked = 0;
    for (int q = 0; q < count; q++) {
      int j = stacked[q];
      if (!prepcolismarked(s, j)) continue;
      k++;
      for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
        if (z->col < 0) continue;
        walked++;
        int r = z->row;
        if (pm->rowcnt[r] >= 0 && !mark[r]) {
          mark[r] = 1;
          list[nlist++] = r;
        }
      }
    }
    prepcharge(pm, 4.0 * static_cast<double>(walked) + 2.0 * count);
    prepcomputeactivity(pm, env, nlist, list);
    for (int q = 0; q < nlist; q++) mark[list[q]] = 0;
    int f = pm->nrowsdel;
    if (f - a < b * pm->nrows) break;
    if (k < 1 || ++turn > 4) break;
    a = f;
  }
  if (pm->nqc > 0 && env->TORV_PAR_PREQSUBST != 0) {
    if (int rc = prepqsubstpairs(env, pm)) return rc;
  }
  pm->compressed = 1;
  int rc = prepcompress(env, pm);
  if (!rc) prepdropnodes(env, pm);
  return rc;
}

}  // namespace tvk
