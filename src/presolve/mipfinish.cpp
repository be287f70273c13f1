// Steps the MIP presolve runs after its loops: settling the columns left
// without nonzeros, fixing columns whose bounds have met, the clean-up loop
// around them, implied-integer scaling, and the rounding of data that lies
// within rounding noise of an integer.
#include "presolve/mipfinish.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr double EPS = 1e-10;

bool continuous(const PresolveModel *pm, int j) { return !pm->coltype || pm->coltype[j] == 'C'; }

// The value an empty column takes: the bound its cost prefers, else the
// finite bound nearest the cost's direction, else 0. 5 when the cost
// pushes it to an infinite bound.
int emptyvalue(Env *env, PresolveModel *pm, int j, double *v) {
  double inf = env->TORV_PAR_INFBOUND, tol = env->OptimalityTol;
  double l = pm->lb[j], u = pm->ub[j], c = pm->obj[j];
  if (c > tol) {
    if (l <= -inf) return 5;
    *v = l;
  } else if (c < -tol) {
    if (u >= inf) return 5;
    *v = u;
  } else if (c >= 0) {
    *v = l > -inf ? l : u < inf ? u : 0.0;
  } else {
    *v = u < inf ? u : l > -inf ? l : 0.0;
  }
  return 0;
}

// Divides a grid step by 10 until it is at most 1000.
double tame(double g) {
  while (g > 1000) g /= 10;
  return g;
}

// ---- Implied-integer scaling ----------------------------------------------------

// Flags under which a column may be rescaled: its nonzero pattern and
// semi-continuity survive a positive scaling, quadratic, piecewise-linear
// and general-constraint uses do not.
constexpr int32_t SCALABLE = PCF_SOS1 | PCF_SOS2 | PCF_SEMI | PCF_PRIORITY;

struct Scaling {
  Env *env;
  PresolveModel *pm;
  double *scale;    // per column: 0 unknown
  int32_t *unknown; // per row: members without a scale
  double *rowgcd;   // per row: the grid of its single unknown member, 0 useless
  int32_t *queue;   // columns waiting for the inequality treatment
  int32_t *inqueue;
  int nqueue = 0;
  int32_t *eqqueue; // equality rows with one unknown member left
  int neq = 0;
  bool dual;
  double walked = 0;

  bool isunknown(int j) const { return scale[j] == 0.0; }

  // The grid of the one unknown member of row r: the gcd of the scaled
  // coefficients of the others and of the side, all over the member's
  // coefficient. *member gets the member; 0 when there is no grid.
  double grid(int r, int *member) {
    double *vals = pm->dscratch2;
    int k = 0, c = -1;
    double ac = 0.0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col < 0) continue;
      if (isunknown(z->col) && c < 0) {
        c = z->col;
        ac = z->value;
      }
    }
    *member = c;
    if (c < 0 || ac == 0.0) return 0.0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0 || z->col == c) continue;
      vals[k++] = std::fabs(scale[z->col] * z->value / ac);
    }
    if (std::fabs(pm->rhs[r]) > EPS) vals[k++] = std::fabs(pm->rhs[r] / ac);
    return gcddblvec(k, vals);
  }

  void push(int j) {
    if (inqueue[j]) return;
    inqueue[j] = 1;
    queue[nqueue++] = j;
  }

  // Column j takes scale s; its rows lose one unknown member each.
  void assign(int j, double s) {
    scale[j] = s;
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      walked++;
      if (z->col < 0) continue;
      int r = z->row;
      if (--unknown[r] != 1) continue;
      if (pm->sense[r] == '=') {
        eqqueue[neq++] = r;
      } else if (dual) {
        int c;
        rowgcd[r] = grid(r, &c);
        if (c >= 0) push(c);
      }
    }
  }

  // An equality with one unknown continuous member fixes its grid.
  void equality(int r) {
    if (unknown[r] != 1) return;
    int c;
    double g = grid(r, &c);
    if (c < 0 || !isunknown(c) || (pm->colflags[c] & ~SCALABLE) || g <= 0.001) return;
    assign(c, tame(g));
  }

  // A column in inequalities alone, moved by its cost to the side its
  // rows or bounds hold it from: on the common grid of those.
  void inequality(int j) {
    inqueue[j] = 0;
    if (!isunknown(j) || pm->colcnt[j] <= 0 || (pm->colflags[j] & ~PCF_SEMI)) return;
    double inf = env->TORV_PAR_INFBOUND, c = pm->obj[j];
    auto start = [&](double b) { return std::fabs(b) >= inf || b == 0.0 ? 1e100 : std::fabs(b); };
    double lo = c >= -EPS ? start(pm->lb[j]) : 0.0;
    double hi = c <= EPS ? start(pm->ub[j]) : 0.0;
    auto fold = [](double cand, double g) {
      if (cand <= 0.0) return 0.0;
      if (g <= 0.0) return 0.0;
      return cand > 1e99 ? g : gcddbl(cand, g);
    };
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      walked++;
      if (z->col < 0) continue;
      int r = z->row;
      if (pm->sense[r] == '=') return;
      double g = unknown[r] == 1 ? rowgcd[r] : 0.0;
      if (z->value < -EPS) lo = fold(lo, g);
      else if (z->value > EPS) hi = fold(hi, g);
    }
    if (lo <= 0.001 && hi <= 0.001) return;
    double s = std::max(lo, hi);
    assign(j, s > 1e99 ? 1.0 : tame(s));
  }

  void drain() {
    for (;;) {
      if (neq > 0) {
        equality(eqqueue[--neq]);
      } else if (nqueue > 0) {
        inequality(queue[--nqueue]);
      } else {
        return;
      }
    }
  }
};

int applyscaling(Env *env, PresolveModel *pm, const double *scale, const int32_t *unknown) {
  int n = pm->ncols, m = pm->nrows;
  double inf = env->TORV_PAR_INFBOUND;
  for (int j = 0; j < n; j++) {
    double s = scale[j];
    if (pm->colcnt[j] <= 0 || s <= 0.0 || std::fabs(s - 1.0) <= EPS) continue;
    if (int rc = redlogcolxform(env, pm, j, 0.0, s)) return rc;
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
      if (z->col >= 0) z->value *= s;
    pm->obj[j] *= s;
    if (pm->lb[j] > -inf) pm->lb[j] /= s;
    if (pm->ub[j] < inf) pm->ub[j] /= s;
    if (pm->semibound && (pm->colflags[j] & PCF_SEMI)) pm->semibound[j] /= s;
    preppushcol(pm->stacks, j);
  }
  double *vals = pm->dscratch2;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] <= 0 || unknown[r] != 0) continue;
    int k = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) vals[k++] = std::fabs(z->value);
    if (std::fabs(pm->rhs[r]) > EPS) vals[k++] = std::fabs(pm->rhs[r]);
    double g = gcddblvec(k, vals);
    if (g <= 0.001) continue;
    g = tame(g);
    if (std::fabs(g - 1.0) <= EPS) continue;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) z->value /= g;
    pm->rhs[r] /= g;
    pm->maxrel[r] /= g;
    pm->minrel[r] /= g;
    preppushrow(pm->stacks, r);
  }
  prepcharge(pm, 2.0 * static_cast<double>(pm->nnz) + n + m);
  return 0;
}

}  // namespace

// ---- Settling and fixing -----------------------------------------------------------

int prepsettleemptycols(Env *env, PresolveModel *pm) {
  int n = pm->ncols;
  for (int j = 0; j < n; j++) {
    // Only live empty columns: a removed column (negative count) already
    // has its record.
    if (pm->colcnt[j] != 0 || pm->colflags[j]) continue;
    double gap = pm->lb[j] - pm->ub[j];
    if ((!continuous(pm, j) && gap > env->IntFeasTol) || gap > env->FeasibilityTol) {
      pm->verdict[0] = j;
      return 3;
    }
    double v = 0.0;
    if (emptyvalue(env, pm, j, &v)) {
      pm->verdict[0] = j;
      return 5;
    }
    if (int rc = redlogfixcol(env, pm, j, v)) return rc;
    pm->objconst += v * pm->obj[j];
    pm->obj[j] = 0.0;
    pm->colcnt[j] = -1;
  }
  prepcharge(pm, 2.0 * n);
  return 0;
}

int prepfixcrossedcols(Env *env, PresolveModel *pm) {
  for (int j = 0; j < pm->ncols; j++)
    if (pm->colcnt[j] > 0 && pm->ub[j] < pm->lb[j] + EPS)
      if (int rc = preptryfixcol(env, pm, j, env->FeasibilityTol)) return rc;
  prepcharge(pm, pm->ncols);
  return 0;
}

int prepcleanuploop(Env *env, PresolveModel *pm) {
  for (;;) {
    int before = pm->ncolsdel;
    int rc = prepcleanrows(pm, env);
    if (!rc && env->DualReductions) {
      rc = prepsettleemptycols(env, pm);
      if (!rc) rc = prepfixcrossedcols(env, pm);
    }
    if (rc) return rc;
    if (pm->ncolsdel == before) return 0;
  }
}

// ---- Implied-integer scaling ---------------------------------------------------------

int prepimpliedintscale(Env *env, PresolveModel *pm) {
  if (!env->TORV_PAR_IMPLIEDINT || !env->Presolve || env->submiplevel != 0 || !pm->coltype || pm->compressed)
    return 0;
  int n = pm->ncols, m = pm->nrows;
  double *scale = envzalloc<double>(env, std::max(n, 1));
  double *rowgcd = envzalloc<double>(env, std::max(m, 1));
  int32_t *unknown = envzalloc<int32_t>(env, std::max(m, 1));
  int32_t *queue = envalloc<int32_t>(env, std::max(n, 1));
  int32_t *inqueue = envzalloc<int32_t>(env, std::max(n, 1));
  // A row enters the equality queue at most once per member it loses.
  int32_t *eqqueue = envalloc<int32_t>(env, std::max<int64_t>(pm->nnz + m, 1));
  EnvGuard g1(env, scale), g2(env, rowgcd), g3(env, unknown), g4(env, queue), g5(env, inqueue), g6(env, eqqueue);
  if (!scale || !rowgcd || !unknown || !queue || !inqueue || !eqqueue) return 10001;
  Scaling sc{env, pm, scale, unknown, rowgcd, queue, inqueue, 0, eqqueue, 0, env->DualReductions != 0};
  for (int j = 0; j < n; j++)
    if (pm->colcnt[j] > 0 && !continuous(pm, j)) scale[j] = 1.0;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] <= 0) continue;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0 && sc.isunknown(z->col)) unknown[r]++;
    if (unknown[r] == 1 && pm->sense[r] == '=') eqqueue[sc.neq++] = r;
  }
  // Equalities first, in row order.
  std::reverse(eqqueue, eqqueue + sc.neq);
  sc.drain();
  if (sc.dual) {
    for (int r = 0; r < m; r++)
      if (pm->rowcnt[r] > 0 && unknown[r] == 1 && pm->sense[r] != '=') {
        int c;
        rowgcd[r] = sc.grid(r, &c);
      }
    for (int j = n - 1; j >= 0; j--)
      if (pm->colcnt[j] > 0 && sc.isunknown(j)) sc.push(j);
    sc.drain();
  }
  prepcharge(pm, sc.walked);
  return applyscaling(env, pm, scale, unknown);
}

// ---- Rounding --------------------------------------------------------------------------

void prepfinalround(PresolveModel *pm) {
  auto round = [](double *v) {
    double r = std::floor(*v + 0.5);
    if (std::fabs(*v - r) <= 1e-13) *v = r;
  };
  int nrows = 0, ncols = 0;
  int32_t *rows = nullptr, *cols = nullptr;
  prepgetrowstack(pm->stacks, &nrows, &rows);
  for (int t = 0; t < nrows; t++)
    if (pm->rowcnt[rows[t]] >= 0) round(&pm->rhs[rows[t]]);
  prepcharge(pm, 2.0 * nrows);
  prepgetcolstack(pm->stacks, &ncols, &cols);
  for (int t = 0; t < ncols; t++) {
    int j = cols[t];
    if (pm->colcnt[j] < 0) continue;
    round(&pm->lb[j]);
    round(&pm->ub[j]);
    round(&pm->obj[j]);
  }
  prepcharge(pm, 4.0 * ncols);
}

}  // namespace tvk
