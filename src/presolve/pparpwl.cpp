// A class of parallel rows whose rows carry hidden continuous singleton
// columns, replaced by one row over the common part and one new column per
// piece of the least cost of the common activity.
//
// Every row of the group is u v.x + sum Q s (+ slack) = g; with t = -v.x it
// reads t = sum c s - g/u (c = Q/u). Each singleton column lives in its row
// alone, so the least cost of realising t in a row is a convex
// piecewise-linear function of t (the cheapest cost ratio obj/c moves
// first), and the group costs their sum. The new row t = R + sum z carries
// one column z per piece around a reference point R of least cost; the
// cost at R goes into the objective constant. Each removed row leaves a
// record from which postsolve sets its singleton columns again, cheapest
// first, to realise the row at the common activity found.
//
// Rows of negative scale enter negated when they are equations and stay
// out when they are inequalities (their slack would move the wrong way for
// the postsolve's fill), and so do rows with a singleton column unbounded
// on the side that lowers its contribution.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/preppar.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/quad.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double HUGEVAL = 1e100;

bool ishidden(const PresolveNz *z) { return z->col <= -2; }
int hiddencol(const PresolveNz *z) { return -z->col - 2; }

PresolveNz *hiddennode(PresolveModel *pm, int r, int j) {
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col == -j - 2) return z;
  return nullptr;
}

// Fixes hidden singleton column j of row r at v, its entry made live first.
int fixhidden(Env *env, PresolveModel *pm, int r, int j, double v) {
  if (PresolveNz *z = hiddennode(pm, r, j)) {
    z->col = j;
    pm->rowcnt[r]++;
  }
  return prepfixcol(env, pm, j, 1, v, env->TORV_PAR_INFBOUND);
}

// Per row of the group.
struct GroupRow {
  int row;
  double sign;   // -1 for an equation taken negated
  double u;      // |scale|
  bool eq;
  quad h;        // t with every entry at its start
  int first, end;  // its entries
};

struct Pwl {
  Env *env;
  PresolveModel *pm;
  ParPwlScratch *sc;
  double inf;
  GroupRow *g = nullptr;
  double *bp = nullptr;     // per entry: t where it starts to move
  double *start = nullptr;  // per entry: its starting contribution
  double *len = nullptr;    // per entry: its range of contribution (inf: none)
  int ng = 0, ne = 0;
  quad tlo = -HUGEVAL, thi = HUGEVAL;
  double umin = HUGEVAL, umax = 0.0, sside = 0.0;

  int take(int r, double scale, bool *taken);
  int walk(GroupRow &gr);
  int segments(int *count);
  double reference(int k);
  int build(int k, double R);
  int removerows();
};

// Screens row r: drops the singleton columns of negligible range (fixed),
// then takes the row into the group when every singleton is continuous,
// of moderate cost ratio and bounded on its starting side.
int Pwl::take(int r, double scale, bool *taken) {
  *taken = false;
  char s = pm->sense[r];
  bool eq = s == '=' || s == 'T';
  if (scale < 0 && !eq) return 0;
  double sign = scale < 0 ? -1.0 : 1.0, u = std::fabs(scale);
  bool ok = true;
  int walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (!ishidden(z)) continue;
    int j = hiddencol(z);
    if (pm->ub[j] - pm->lb[j] <= 1e-13) {
      if (int rc = fixhidden(env, pm, r, j, pm->lb[j])) return rc;
      continue;
    }
    double c = sign * z->value / u;
    bool cont = !pm->coltype || pm->coltype[j] == 'C';
    bool bounded = c > 0 ? pm->lb[j] > -inf : pm->ub[j] < inf;
    if (!cont || std::fabs(pm->obj[j] / c) > 1e6 || !bounded) ok = false;
  }
  prepcharge(pm, 2.0 * walked);
  if (!ok) return 0;
  GroupRow &gr = g[ng];
  gr = {r, sign, u, eq, 0, ne, ne};
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (!ishidden(z)) continue;
    int j = hiddencol(z);
    double c = sign * z->value / u;
    sc->col[ne] = j;
    sc->coef[ne] = c;
    sc->ratio[ne++] = pm->obj[j] / c;
  }
  if (!eq) {
    sc->col[ne] = -1;
    sc->coef[ne] = 1.0 / u;
    sc->ratio[ne++] = 0.0;
  }
  gr.end = ne;
  if (ne - gr.first > 1) sortdbldblint(ne - gr.first, sc->ratio + gr.first, sc->coef + gr.first, sc->col + gr.first);
  umin = std::min(umin, u);
  umax = std::max(umax, u);
  sside = std::max(sside, std::fabs(pm->rhs[r] / u));
  if (int rc = walk(gr)) return rc;
  ng++;
  *taken = true;
  return 0;
}

// The walk of a row's entries by cost ratio: each is placed where the
// running t reaches it; once one without an end is placed, the later ones
// are fixed at their start.
int Pwl::walk(GroupRow &gr) {
  int r = gr.row;
  double side = gr.sign * pm->rhs[r] / gr.u;
  if (gr.first == gr.end) {
    // An equation without singleton columns fixes t.
    tlo = std::max(tlo, static_cast<quad>(-side));
    thi = std::min(thi, static_cast<quad>(-side));
    gr.h = -side;
    return 0;
  }
  quad h = -side;
  for (int e = gr.first; e < gr.end; e++) {
    int j = sc->col[e];
    double c = sc->coef[e];
    start[e] = j < 0 ? 0.0 : c > 0 ? c * pm->lb[j] : c * pm->ub[j];
    bool endless = j < 0 || (c > 0 ? pm->ub[j] >= inf : pm->lb[j] <= -inf);
    len[e] = endless ? inf : (j < 0 ? 0.0 : std::fabs(c) * (pm->ub[j] - pm->lb[j]));
    h += start[e];
  }
  gr.h = h;
  quad run = h;
  bool endless = false;
  int w = gr.first;
  for (int e = gr.first; e < gr.end; e++) {
    int j = sc->col[e];
    if (endless) {
      // A cheaper entry moves without limit: this one never leaves its start.
      if (j >= 0) {
        double v = sc->coef[e] > 0 ? pm->lb[j] : pm->ub[j];
        if (int rc = fixhidden(env, pm, r, j, v)) return rc;
      }
      continue;
    }
    sc->col[w] = j;
    sc->coef[w] = sc->coef[e];
    sc->ratio[w] = sc->ratio[e];
    start[w] = start[e];
    len[w] = len[e];
    bp[w] = static_cast<double>(run);
    if (len[e] >= inf) endless = true;
    else run += len[e];
    w++;
  }
  gr.end = w;
  ne = w;
  tlo = std::max(tlo, h);
  if (!endless) thi = std::min(thi, run);
  return 0;
}

// The merged breakpoints in [tlo, thi): points brk[0] = tlo < brk[1] < ...
// with the slope of the segment that starts at each; *count of them.
int Pwl::segments(int *count) {
  double *pt = sc->brk, *inc = sc->slope;
  int n = 0;
  for (int i = 0; i < ng; i++) {
    const GroupRow &gr = g[i];
    for (int e = gr.first; e < gr.end; e++) {
      pt[n] = e == gr.first ? -HUGEVAL : bp[e];
      inc[n++] = e == gr.first ? sc->ratio[e] : sc->ratio[e] - sc->ratio[e - 1];
    }
  }
  prepcharge(pm, 3.0 * n);
  if (n > 1) sortdbldbl(n, pt, inc);
  double lo = static_cast<double>(tlo), hi = static_cast<double>(thi);
  // Combine close points, prefix sums, clip to [lo, hi).
  int k = 0;
  double slope = 0.0;
  for (int p = 0; p < n;) {
    int q = p;
    quad sum = 0;
    while (q < n && pt[q] <= pt[p] + 1e-13) sum += inc[q++];
    double at = pt[p];
    double d = static_cast<double>(sum);
    p = q;
    if (std::fabs(d) <= 1e-13) continue;
    slope += d;
    double sl = std::fabs(slope) <= 1e-13 ? 0.0 : slope;
    if (at >= hi) break;
    if (at < lo) at = lo;
    if (k > 0 && pt[k - 1] == at) {
      inc[k - 1] = sl;
      continue;
    }
    pt[k] = at;
    inc[k++] = sl;
  }
  if (k == 0 || pt[0] > lo) {
    // Nothing starts at lo (the first slopes cancelled): a flat start.
    for (int i = k; i > 0; i--) {
      pt[i] = pt[i - 1];
      inc[i] = inc[i - 1];
    }
    pt[0] = lo;
    inc[0] = 0.0;
    k++;
  }
  *count = k;
  return 0;
}

// The point of least cost, kept within the sides' magnitude.
double Pwl::reference(int k) {
  const double *pt = sc->brk, *sl = sc->slope;
  double lo = static_cast<double>(tlo), hi = static_cast<double>(thi);
  auto segend = [&](int s) { return s + 1 < k ? pt[s + 1] : hi; };
  if (k == 0) {
    if (lo <= 0 && 0 <= hi) return 0.0;
    return std::fabs(lo) < std::fabs(hi) ? lo : hi;
  }
  double R = hi;
  for (int s = 0; s < k; s++) {
    if (sl[s] < -1e-13) continue;
    if (std::fabs(sl[s]) <= 1e-13) {
      double a = pt[s], b = segend(s);
      R = a <= 0 && 0 <= b ? 0.0 : std::fabs(a) < std::fabs(b) ? a : b;
    } else {
      R = pt[s];
    }
    break;
  }
  if (R < -sside) {
    for (int s = 0; s <= k; s++) {
      double p = s < k ? pt[s] : hi;
      if (p >= -sside) {
        R = p;
        break;
      }
    }
  } else if (R > sside) {
    for (int s = k - 1; s >= 0; s--)
      if (pt[s] <= sside) {
        R = pt[s];
        break;
      }
  }
  return R;
}

// The new row t = R + sum z and its columns; the objective constant.
int Pwl::build(int k, double R) {
  const double *pt = sc->brk, *sl = sc->slope;
  double hi = static_cast<double>(thi);
  const double big = 1e30;
  // The cost at R of every row.
  quad cost = 0;
  for (int i = 0; i < ng; i++) {
    const GroupRow &gr = g[i];
    quad left = static_cast<quad>(R) - gr.h;
    for (int e = gr.first; e < gr.end; e++) {
      quad move = left < 0 ? 0 : (len[e] >= inf || left < len[e] ? left : static_cast<quad>(len[e]));
      left -= move;
      cost += static_cast<quad>(sc->ratio[e]) * (start[e] + move);
    }
  }
  // Flat pieces without an end let t run free on their side.
  bool up = false, down = false;
  double mincontrib = 0.0, maxcontrib = 0.0;
  for (int s = 0; s < k; s++) {
    double a = pt[s], b = s + 1 < k ? pt[s + 1] : hi;
    bool ainf = a <= -big, binf = b >= big;
    if (sl[s] != 0.0 || (!ainf && !binf)) continue;
    if (ainf && binf) up = down = true;
    else if (binf) up = true, mincontrib = a >= R ? 0.0 : a - R;
    else down = true, maxcontrib = b <= R ? 0.0 : b - R;
  }
  pm->objconst += static_cast<double>(cost);
  if (up && down) return 0;  // t is free: the rows say nothing more
  int rc = prepgrowrows(env, pm, 1);
  if (rc) return rc;
  int rn = pm->nrows - 1;
  const GroupRow &g0 = g[0];
  double f = g0.sign / g0.u;
  for (PresolveNz *z = pm->rowhead[g0.row]; z; z = z->nextinrow)
    if (z->col >= 0 && (rc = prepaddnz(env, pm, rn, z->col, nullptr, f * z->value))) return rc;
  int ncol = 0;
  for (int s = 0; s < k; s++) {
    double a = pt[s], b = s + 1 < k ? pt[s + 1] : hi;
    if (sl[s] == 0.0 && (a <= -big || b >= big)) continue;
    ncol++;
  }
  int firstcol = pm->ncols;
  if (ncol > 0 && (rc = prepgrowcols(env, pm, ncol))) return rc;
  int c = firstcol;
  const double INF = inf;
  for (int s = 0; s < k; s++) {
    double a = pt[s], b = s + 1 < k ? pt[s + 1] : hi;
    bool ainf = a <= -big, binf = b >= big;
    if (sl[s] == 0.0 && (ainf || binf)) continue;
    double coef = 1.0, lo, upb, obj = sl[s];
    if (!ainf && a >= R) {
      lo = 0.0;
      upb = binf ? INF : b - a;
    } else if (!binf && b <= R) {
      coef = -1.0;
      obj = -sl[s];
      lo = 0.0;
      upb = ainf ? INF : b - a;
    } else {
      lo = ainf ? -INF : a - R;
      upb = binf ? INF : b - R;
    }
    pm->lb[c] = lo;
    pm->ub[c] = upb;
    pm->obj[c] = obj;
    if ((rc = prepaddnz(env, pm, rn, c, nullptr, coef))) return rc;
    c++;
  }
  double side = -R;
  char sense = '=';
  if (up) {
    side -= mincontrib;
    sense = '<';
  } else if (down) {
    side -= maxcontrib;
    sense = '<';
    side = -side;
    for (PresolveNz *z = pm->rowhead[rn]; z; z = z->nextinrow) z->value = -z->value;
  }
  double m = umin > 1.0000000001 ? umin : umax < 0.9999999999 ? umax : 1.0;
  if (m != 1.0) {
    side *= m;
    for (PresolveNz *z = pm->rowhead[rn]; z; z = z->nextinrow) z->value *= m;
  }
  pm->rhs[rn] = side;
  pm->sense[rn] = sense;
  int32_t row = rn;
  prepcomputeactivity(pm, env, 1, &row);
  preppushrow(pm->stacks, rn);
  return 0;
}

// Every row of the group goes; each with singleton columns or a slack
// leaves the record that sets them again.
int Pwl::removerows() {
  for (int i = 0; i < ng; i++) {
    const GroupRow &gr = g[i];
    int r = gr.row;
    int k = std::max(pm->rowcnt[r], 0), l = gr.end - gr.first;
    if (l > 0) {
      int32_t *cols = envalloc<int32_t>(env, static_cast<size_t>(k + l));
      double *coefs = envalloc<double>(env, static_cast<size_t>(k + l));
      EnvGuard g1(env, cols), g2(env, coefs);
      if (!cols || !coefs) return OOM;
      int q = 0;
      for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
        if (z->col >= 0 && q < k) {
          cols[q] = z->col;
          coefs[q++] = gr.sign * z->value;
        }
      // Singleton entries by cost ratio; within a run of equal ratios the
      // one without an end (only the last placed of a row can be) first.
      for (int e = gr.first; e < gr.end; e++) {
        cols[q + e - gr.first] = sc->col[e];
        coefs[q + e - gr.first] = sc->col[e] < 0 ? 1.0 : sc->coef[e] * gr.u;
      }
      int last = q + l - 1;
      if (len[gr.end - 1] >= inf)
        for (int s = last; s > q && sc->ratio[gr.first + s - 1 - q] >= sc->ratio[gr.end - 1] - 1e-13; s--) {
          std::swap(cols[s], cols[s - 1]);
          std::swap(coefs[s], coefs[s - 1]);
        }
      if (int rc = redlogrowfill(env, pm, q, l, cols, coefs, gr.sign * pm->rhs[r])) return rc;
    }
    int walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col >= 0) {
        preppushcol(pm->stacks, z->col);
        pm->colcnt[z->col]--;
      } else if (ishidden(z)) {
        int j = hiddencol(z);
        pm->obj[j] = 0.0;
        pm->colcnt[j] = -2;
        pm->ncolsdel++;
      }
      z->col = -1;
    }
    prepcharge(pm, 3.0 * walked);
    if (pm->sense[r] == 'T') pm->sense[r] = '=';
    else if (pm->sense[r] == 'P') pm->sense[r] = '<';
    pm->rowcnt[r] = -2;
    pm->nrowsdel++;
  }
  return 0;
}

}  // namespace

int prepparpwlrows(Env *env, PresolveModel *pm, int count, int32_t *rows, double *scales, ParPwlScratch *sc) {
  if (count < 2) return 0;
  Pwl w{env, pm, sc, env->TORV_PAR_INFBOUND};
  size_t cap = static_cast<size_t>(sc->cap);
  w.g = envalloc<GroupRow>(env, static_cast<size_t>(count));
  w.bp = envalloc<double>(env, cap);
  w.start = envalloc<double>(env, cap);
  w.len = envalloc<double>(env, cap);
  EnvArrayGuard<GroupRow> g1(env, w.g);
  EnvGuard g2(env, w.bp), g3(env, w.start), g4(env, w.len);
  if (!w.g || !w.bp || !w.start || !w.len) return OOM;
  for (int i = 0; i < count; i++) {
    if (pm->rowcnt[rows[i]] < 0) continue;
    bool taken = false;
    if (int rc = w.take(rows[i], scales[i], &taken)) return rc;
  }
  for (int i = 0; i < w.ng; i++) {
    rows[i] = w.g[i].row;
    scales[i] = w.g[i].sign * w.g[i].u;
  }
  if (w.ng < 2 || w.umax < 1e-4 || w.umax / w.umin > 10000.0) return 0;
  // The common activity of the first row bounds t = -v.x.
  const GroupRow &g0 = w.g[0];
  int mininf = 0, maxinf = 0;
  double minact = 0, maxact = 0;
  preprowactivity(pm, g0.row, &mininf, &minact, &maxinf, &maxact, pm->workcounter, w.inf);
  bool lofin = g0.sign > 0 ? maxinf == 0 : mininf == 0, hifin = g0.sign > 0 ? mininf == 0 : maxinf == 0;
  double vmax = (g0.sign > 0 ? maxact : -minact) / g0.u, vmin = (g0.sign > 0 ? minact : -maxact) / g0.u;
  if (lofin) w.tlo = std::max(w.tlo, static_cast<quad>(-vmax));
  if (hifin) w.thi = std::min(w.thi, static_cast<quad>(-vmin));
  const double FT = env->FeasibilityTol;
  double gap = static_cast<double>(w.thi - w.tlo);
  if (gap < -FT * std::max(1.0, w.umax)) {
    pm->verdict[0] = rows[0];
    pm->verdict[2] = rows[1];
    return 3;
  }
  if (gap < -FT * std::min(1.0, w.umin)) return 0;
  if (w.thi < w.tlo) {
    quad c = std::ceil(static_cast<double>(w.thi));
    w.tlo = w.thi = c <= w.tlo ? c : (w.tlo + w.thi) / 2;
  }
  int k = 0;
  if (int rc = w.segments(&k)) return rc;
  double R = w.reference(k);
  if (!(std::fabs(R) < 1e30)) return 0;
  if (int rc = w.build(k, R)) return rc;
  return w.removerows();
}

}  // namespace tvk
