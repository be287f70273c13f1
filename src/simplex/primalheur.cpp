// Start heuristics of the primal simplex beyond the slack basis and the
// triangular crash: the penalty starting point, a coordinate descent that
// moves structurals between their bounds against a weighted sum of cost and
// squared row infeasibility.
//
// The feasibility sub-problem (the LP with a zero objective presolved and
// solved as a feasibility problem) runs only with LP presolve; this build
// has none, so the start takes the path of Presolve 0 and never tries it.
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "torvek_c.h"

namespace tvk {

namespace {

struct Break {
  double u;
  int row;
};

// Shell sort of the breakpoints by u: the gap starts at half the count and
// shrinks by the factor 2.2.
void shellsort(Break *b, int k) {
  int gap = k / 2;
  while (gap > 0) {
    for (int i = gap; i < k; i++) {
      Break t = b[i];
      int j = i;
      while (j >= gap && b[j - gap].u > t.u) {
        b[j] = b[j - gap];
        j -= gap;
      }
      b[j] = t;
    }
    gap = gap == 2 ? 1 : static_cast<int>(gap / 2.2);
  }
}

struct Penalty {
  LpWork *lp;
  double *x;
  double *r;
  Break *brk;
  double g;

  bool eq(int i) const { return lp->sense[i] == '='; }
  double res(int i) const { return std::fabs(r[i]) < 1e-6 ? 0.0 : r[i]; }

  // The best move u >= 0 along dir within room; 0 for none.
  double best(int j, int dir, double room) {
    double c = lp->obj[j];
    double f = 0, gg = g * c * dir;
    int k = 0;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
      int i = lp->rowind[e];
      double b = lp->val[e] * dir, ri = res(i);
      bool pen = eq(i) || ri < 0 || (ri == 0 && b > 0);
      if (pen) {
        f += b * b;
        gg -= 2 * b * ri;
      }
      if (!eq(i) && b != 0) {
        double u = ri / b;
        if (u > 1e-6 && u < room - 1e-6) brk[k++] = Break{u, static_cast<int>(e - lp->colbeg[j])};
      }
    }
    if (gg >= -1e-10) return 0;
    shellsort(brk, k);
    double lo = 0;
    for (int t = 0; t <= k; t++) {
      double hi = t < k ? brk[t].u : room;
      if (f > 0) {
        double us = -gg / (2 * f);
        if (us <= hi) return us > lo ? us : lo;
      }
      if (t == k) break;
      int64_t e = lp->colbeg[j] + brk[t].row;
      double b = lp->val[e] * dir, ri = res(lp->rowind[e]);
      // Entering or leaving the penalised set at the crossing.
      if (b > 0) {
        f += b * b;
        gg -= 2 * b * ri;
      } else {
        f -= b * b;
        gg += 2 * b * ri;
      }
      lo = hi;
    }
    if (f <= 0) return 0;
    double us = -gg / (2 * f);
    return us < room ? us : room;
  }

  double slope(int j, int dir) const {
    double s = g * lp->obj[j] * dir;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
      int i = lp->rowind[e];
      double b = lp->val[e] * dir, ri = res(i);
      if (eq(i) || ri < 0 || (ri == 0 && b > 0)) s -= 2 * b * ri;
    }
    return s;
  }
};

}  // namespace

template <class T> int penaltystart(Env *env, LpWork *lp, double *x, double *infeas, WorkCounter *work) {
  int n = lp->n, m = lp->m;
  double inf = lp->infbound, cmax = 0;
  for (int j = 0; j < n; j++) cmax = std::fmax(cmax, std::fabs(lp->obj[j]));
  int maxlen = 1;
  for (int j = 0; j < n; j++) maxlen = lp->collen[j] > maxlen ? lp->collen[j] : maxlen;
  double *r = envalloc<double>(env, static_cast<size_t>(m) + 1);
  Break *brk = envalloc<Break>(env, static_cast<size_t>(maxlen) + 1);
  EnvGuard g1(env, r), g2(env, brk);
  if (!r || !brk) return TVK_ERROR_OUT_OF_MEMORY;
  Penalty p{lp, x, r, brk, cmax > 1e6 ? 0.2 : (cmax > 100 ? 1.0 : 5.0)};
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    x[j] = st == -1 || st == -4 ? lp->lb[j] : (st == -2 ? lp->ub[j] : 0.0);
  }
  for (int i = 0; i < m; i++) r[i] = lp->rhs[i];
  for (int j = 0; j < n; j++)
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) r[lp->rowind[e]] -= lp->val[e] * x[j];
  double sum = 0;
  while (p.g > 1e-10) {
    for (int j = 0; j < n; j++) {
      int st = lp->vstat[j];
      double lo = lp->lb[j], up = lp->ub[j], e, w;
      if (st == -1) {
        e = 0;
        w = up < inf ? up - lo : inf;
      } else if (st == -2) {
        w = 0;
        e = lo > -inf ? lo - up : -inf;
      } else if (st == -3) {
        e = lo > -inf ? lo - x[j] : -inf;
        w = up < inf ? up - x[j] : inf;
      } else {
        continue;
      }
      double t = 0;
      if (w >= 1e-6 && p.slope(j, 1) < -1e-10) t = p.best(j, 1, w);
      else if (e <= -1e-6 && -p.slope(j, -1) > 1e-10) t = -p.best(j, -1, -e);
      if (t == 0 || std::fabs(t) > 1e6) continue;
      double xn = x[j] + t, old = x[j];
      if (lo > -inf && xn < lo + 1e-10) {
        x[j] = lo;
        lp->vstat[j] = -1;
      } else if (up < inf && xn > up - 1e-10) {
        x[j] = up;
        lp->vstat[j] = -2;
      } else {
        x[j] = xn;
        lp->vstat[j] = -3;
      }
      double d = x[j] - old;
      if (d == 0) continue;
      for (int64_t q = lp->colbeg[j], end = q + lp->collen[j]; q < end; q++) r[lp->rowind[q]] -= d * lp->val[q];
    }
    double obj = 0;
    for (int j = 0; j < n; j++) obj += lp->obj[j] * x[j];
    lp->dualobj = obj;
    primalcharge(lp, work, 8.0 * n + 5.0 * static_cast<double>(lp->nnz));
    sum = 0;
    for (int i = 0; i < m; i++)
      if (lp->sense[i] == '=' || r[i] < 0) sum += r[i] * r[i];
    if (sum < 1e-6) break;
    int st = checklimits(env, work);
    if (st) {
      lp->status = st;
      break;
    }
    p.g *= 0.8;
  }
  *infeas = sum;
  return 0;
}

template <class T> int pivotingcrash(LpWork *lp, WorkCounter *) {
  return unbuilt(factorenv(lp), "the pivoting crash of the primal start");
}

#define TVK_INSTANTIATE(T)                                                    \
  template int penaltystart<T>(Env *, LpWork *, double *, double *, WorkCounter *); \
  template int pivotingcrash<T>(LpWork *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
