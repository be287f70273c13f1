// MIP forms of NORM and INDICATOR constraints.
//
// A norm's resultant y is written exactly only where it has to be: y is
// "held up" when it cannot always be lowered onto the norm (down-locked,
// or its lower bound above the norm's smallest value), so y <= norm must
// be modelled; "held down" is the mirror image. A side that need not be
// modelled is left to postsolve through a defined-column record.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "model/gceval.h"
#include "model/gcscratchpair.h"
#include "model/gctranslate.h"
#include "model/genconstr.h"
#include "model/pending.h"
#include "presolve/prepmodel.h"
#include "presolve/redlog.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

// Kinds of the defined-column records of the norms.
enum : int { DEF_NORM0 = 2, DEF_NORM1 = 3, DEF_NORM2 = 4, DEF_NORMINF = 5 };
// Flags: which relation was written.
enum : int { DEF_ONLYGE = 0, DEF_ONLYLE = 1, DEF_NONE = 2 };

struct Held {
  bool up, down;
};

Held heldsides(const GcTranslate &t, int y, double lo, double hi) {
  if (t.env->PreCrush != 0) return {true, true};
  int lock = t.locks ? t.locks[y] : int{GC_BOTHLOCKS};
  return {(lock & GC_DOWNLOCK) != 0 || t.wm->lb[y] > lo + 1e-6, (lock & GC_UPLOCK) != 0 || t.wm->ub[y] < hi - 1e-6};
}

int normrecord(GcTranslate &t, int y, int n, const int *cols, const double *mult, int kind, int flag) {
  return redlogdefvar(t.env, t.wm, y, n, cols, mult, kind, flag, 0.0);
}

int fixzero(GcTranslate &t, int j) {
  if (int rc = gcraiselb(t.env, t.wm, j, &t.infeasible, 0.0)) return rc;
  if (t.infeasible) return 0;
  return gclowerub(t.env, t.wm, j, &t.infeasible, 0.0);
}

int row2(GcTranslate &t, int a, double va, int b, double vb, char sense, double rhs) {
  int ind[2] = {a, b};
  double val[2] = {va, vb};
  return gcaddrow(t, 2, ind, val, sense, rhs);
}

int row3(GcTranslate &t, int a, double va, int b, double vb, int c, double vc, char sense, double rhs) {
  int ind[3] = {a, b, c};
  double val[3] = {va, vb, vc};
  return gcaddrow(t, 3, ind, val, sense, rhs);
}

int sos1(GcTranslate &t, int a, int b) {
  int set[2] = {a, b};
  return gcaddsos(t, 1, 2, set);
}

// y = sqrt(sum m_j x_j^2), as a quadratic constraint on the sides held.
int translatenorm2(GcTranslate &t, int y, int n, const int *cols, const double *mult) {
  double lo, hi;
  gcnorm2range(t.wm->lb, t.wm->ub, n, cols, mult, &lo, &hi);
  Held h = heldsides(t, y, lo, hi);
  if (!h.up && !h.down) return normrecord(t, y, n, cols, mult, DEF_NORM2, DEF_NONE);
  GcScratchPair q;
  if (int rc = q.take(t.env, t.ia, t.da, std::min(t.ialen, t.dalen), int64_t{n} + 1)) return rc;
  // Sum m x^2 - y^2 (sense) 0, negated when only y <= norm is needed.
  double sign = h.down ? 1.0 : -1.0;
  for (int j = 0; j < n; j++) {
    q.ind[j] = cols[j];
    q.val[j] = sign * mult[j];
  }
  q.ind[n] = y;
  q.val[n] = -sign;
  if (h.up != h.down)
    if (int rc = normrecord(t, y, n, cols, mult, DEF_NORM2, h.down ? DEF_ONLYGE : DEF_ONLYLE)) return rc;
  return gcaddqconstr(t, 0, nullptr, nullptr, n + 1, q.ind, q.ind, q.val, h.up && h.down ? '=' : '<', 0.0);
}

// y = sum m_j [x_j != 0]: binaries b_j = 1 force x_j = 0, so y is at least
// the count of nonzeros; when y is held up, b_j = 0 also requires
// |x_j| >= 100 IntFeasTol, so that y is at most the count.
int translatenorm0(GcTranslate &t, int y, int n, const int *cols, const double *mult) {
  PresolveModel *wm = t.wm;
  double lo, hi;
  gcnorm0range(t.env, wm->lb, wm->ub, n, cols, mult, &lo, &hi);
  Held h = heldsides(t, y, lo, hi);
  if (!h.up && !h.down) return normrecord(t, y, n, cols, mult, DEF_NORM0, DEF_NONE);
  int bfirst = -1;
  if (int rc = gcaddcols(t, n, 'B', nullptr, nullptr, &bfirst)) return rc;
  for (int j = 0; j < n; j++)
    if (int rc = sos1(t, bfirst + j, cols[j])) return rc;
  GcScratchPair r;
  if (int rc = r.take(t.env, t.ia, t.da, std::min(t.ialen, t.dalen), int64_t{n} + 1)) return rc;
  double total = 0;
  for (int j = 0; j < n; j++) {
    r.ind[j] = bfirst + j;
    r.val[j] = mult[j];
    total += mult[j];
  }
  r.ind[n] = y;
  r.val[n] = 1.0;
  if (int rc = gcaddrow(t, n + 1, r.ind, r.val, '=', total)) return rc;
  if (!h.up) return normrecord(t, y, n, cols, mult, DEF_NORM0, DEF_ONLYGE);

  const double eps = 100.0 * t.env->IntFeasTol;
  int pfirst = -1;
  if (int rc = gcaddcols(t, 2 * n, 'C', nullptr, nullptr, &pfirst)) return rc;
  for (int j = 0; j < n; j++) {
    t.vars->ub[pfirst - t.ncols0 + j] = std::max(wm->ub[cols[j]], 0.0);
    t.vars->ub[pfirst - t.ncols0 + n + j] = std::max(-wm->lb[cols[j]], 0.0);
  }
  for (int j = 0; j < n; j++) {
    int p = pfirst + j, q = pfirst + n + j;
    bool hasp = gcub(t, p) > 0, hasq = gcub(t, q) > 0;
    int ind[3] = {cols[j], 0, 0};
    double val[3] = {1.0, 0.0, 0.0};
    int cnt = 1;
    if (hasp) {
      ind[cnt] = p;
      val[cnt++] = -1.0;
    }
    if (hasq) {
      ind[cnt] = q;
      val[cnt++] = 1.0;
    }
    if (int rc = gcaddrow(t, cnt, ind, val, '=', 0.0)) return rc;
    if (hasp && hasq)
      if (int rc = sos1(t, p, q)) return rc;
    ind[0] = bfirst + j;
    val[0] = -eps;
    cnt = 1;
    if (hasp) {
      ind[cnt] = p;
      val[cnt++] = -1.0;
    }
    if (hasq) {
      ind[cnt] = q;
      val[cnt++] = -1.0;
    }
    if (int rc = gcaddrow(t, cnt, ind, val, '<', -eps)) return rc;
  }
  t.norm0warn = 1;
  return 0;
}

// Interval of sum a_j x_j over the bounds; *loinf / *hiinf when an end is
// infinite.
void activity(const PresolveModel *wm, int n, const int *ind, const double *val, double *lo, double *hi,
              bool *loinf, bool *hiinf) {
  *lo = *hi = 0;
  *loinf = *hiinf = false;
  for (int k = 0; k < n; k++) {
    double a = val[k], l = wm->lb[ind[k]], u = wm->ub[ind[k]];
    if (a == 0) continue;
    double atl = a > 0 ? l : u, atu = a > 0 ? u : l;
    if (std::fabs(atl) >= 1e30)
      *loinf = true;
    else
      *lo += a * atl;
    if (std::fabs(atu) >= 1e30)
      *hiinf = true;
    else
      *hi += a * atu;
  }
}

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

}  // namespace

int gctranslatenorm1(GcTranslate &t, int y, int n, const int *cols, const double *mult) {
  PresolveModel *wm = t.wm;
  double lo = 0, hi = 0;
  gcnorm1range(wm->lb, wm->ub, n, cols, mult, &lo, &hi);
  Held h = heldsides(t, y, lo, hi);
  if (!h.up && !h.down) return normrecord(t, y, n, cols, mult, DEF_NORM1, DEF_NONE);
  if (!h.up) {
    // y >= sum m_j |x_j|, a free-signed x_j through t_j >= |x_j|.
    GcScratchPair r;
    if (int rc = r.take(t.env, t.ia, t.da, std::min(t.ialen, t.dalen), int64_t{n} + 1)) return rc;
    for (int j = 0; j < n; j++) {
      int x = cols[j];
      if (wm->lb[x] >= -1e-10) {
        r.ind[j] = x;
        r.val[j] = mult[j];
      } else if (wm->ub[x] <= 1e-10) {
        r.ind[j] = x;
        r.val[j] = -mult[j];
      } else {
        int tj = gcaddcol(t, 'C', 0.0, 1e30);
        if (tj < 0) return TVK_ERROR_OUT_OF_MEMORY;
        if (int rc = row2(t, x, 1.0, tj, -1.0, '<', 0.0)) return rc;
        if (int rc = row2(t, x, -1.0, tj, -1.0, '<', 0.0)) return rc;
        r.ind[j] = tj;
        r.val[j] = mult[j];
      }
    }
    r.ind[n] = y;
    r.val[n] = -1.0;
    if (int rc = gcaddrow(t, n + 1, r.ind, r.val, '<', 0.0)) return rc;
    return normrecord(t, y, n, cols, mult, DEF_NORM1, DEF_ONLYGE);
  }
  // Exact: x_j + A_j = T_j = -x_j + B_j with A_j or B_j zero, so T_j = |x_j|.
  int first = -1;
  if (int rc = gcaddcols(t, 3 * n, 'C', nullptr, nullptr, &first)) return rc;
  for (int j = 0; j < n; j++) {
    int a = first + j, b = first + n + j, tj = first + 2 * n + j;
    if (int rc = row3(t, cols[j], 1.0, a, 1.0, tj, -1.0, '=', 0.0)) return rc;
    if (int rc = row3(t, cols[j], -1.0, b, 1.0, tj, -1.0, '=', 0.0)) return rc;
    if (int rc = sos1(t, a, b)) return rc;
  }
  GcScratchPair r;
  if (int rc = r.take(t.env, t.ia, t.da, std::min(t.ialen, t.dalen), int64_t{n} + 1)) return rc;
  for (int j = 0; j < n; j++) {
    r.ind[j] = first + 2 * n + j;
    r.val[j] = mult[j];
  }
  r.ind[n] = y;
  r.val[n] = -1.0;
  return gcaddrow(t, n + 1, r.ind, r.val, '=', 0.0);
}

int gctranslatenorminf(GcTranslate &t, int y, int n, const int *cols, const double *mult) {
  PresolveModel *wm = t.wm;
  double lo = 0, hi = 0;
  gcnorminfrange(wm->lb, wm->ub, n, cols, &lo, &hi);
  Held h = heldsides(t, y, lo, hi);
  if (!h.up && !h.down) return normrecord(t, y, n, cols, mult, DEF_NORMINF, DEF_NONE);
  if (!h.up) {
    for (int j = 0; j < n; j++) {
      int x = cols[j];
      if (x == y) continue;
      if (wm->ub[x] > 1e-10)
        if (int rc = row2(t, x, 1.0, y, -1.0, '<', 0.0)) return rc;
      if (wm->lb[x] < -1e-10)
        if (int rc = row2(t, x, -1.0, y, -1.0, '<', 0.0)) return rc;
    }
    return normrecord(t, y, n, cols, mult, DEF_NORMINF, DEF_ONLYGE);
  }
  // Exact: P_j = y - x_j >= 0 and N_j = y + x_j >= 0, and exactly one of
  // the binaries B+_j, B-_j is 1, which makes its part zero.
  int cfirst = -1, bfirst = -1;
  if (int rc = gcaddcols(t, 2 * n, 'C', nullptr, nullptr, &cfirst)) return rc;
  if (int rc = gcaddcols(t, 2 * n + 2, 'B', nullptr, nullptr, &bfirst)) return rc;
  for (int j = 0; j < n; j++) {
    int x = cols[j], p = cfirst + j, q = cfirst + n + j;
    for (int side = 0; side < 2; side++) {
      double xc = side == 0 ? -1.0 : 1.0;
      int part = side == 0 ? p : q;
      int cnt = 0, ind[3];
      double val[3];
      if (x == y) {
        double v = 1.0 + xc;
        if (std::fabs(v) > 1e-13) {
          ind[cnt] = y;
          val[cnt++] = v;
        }
      } else {
        ind[cnt] = y;
        val[cnt++] = 1.0;
        ind[cnt] = x;
        val[cnt++] = xc;
      }
      ind[cnt] = part;
      val[cnt++] = -1.0;
      if (int rc = gcaddrow(t, cnt, ind, val, '=', 0.0)) return rc;
    }
    if (int rc = sos1(t, p, bfirst + j)) return rc;
    if (int rc = sos1(t, q, bfirst + n + j)) return rc;
  }
  int u = bfirst + 2 * n, w = u + 1;
  GcScratchPair r;
  if (int rc = r.take(t.env, t.ia, t.da, std::min(t.ialen, t.dalen), int64_t{n} + 1)) return rc;
  for (int side = 0; side < 2; side++) {
    for (int j = 0; j < n; j++) {
      r.ind[j] = bfirst + side * n + j;
      r.val[j] = 1.0;
    }
    r.ind[n] = side == 0 ? u : w;
    r.val[n] = -1.0;
    if (int rc = gcaddrow(t, n + 1, r.ind, r.val, '=', 0.0)) return rc;
  }
  return row2(t, u, 1.0, w, 1.0, '=', 1.0);
}

int gctranslatenorm(GcTranslate &t, const GenConstr *g) {
  int y = g->resvar, n = g->nvars;
  GcScratchPair ops;
  if (int rc = ops.take(t.env, t.ib, t.db, t.blen, n)) return rc;
  int *cols = ops.ind;
  double *mult = ops.val;
  for (int i = 0; i < n; i++) cols[i] = g->vars[i];
  sortint(n, cols);
  int k = 0;
  for (int i = 0; i < n; i++) {
    if (k > 0 && cols[k - 1] == cols[i]) {
      mult[k - 1] += 1.0;
      continue;
    }
    cols[k] = cols[i];
    mult[k++] = 1.0;
  }
  // The norm of no operands is 0 (the driver has raised lb_y to 0); the
  // infinity norm's exact form would otherwise demand one attaining
  // operand and make the model infeasible.
  if (k == 0) return gclowerub(t.env, t.wm, y, &t.infeasible, 0.0);
  double which = g->which;
  if (which == 1 || which == 2) {
    // y = m_y y + rest (or its square) with y >= 0: rest is 0, and y too
    // when it is counted more than once.
    int self = -1;
    for (int i = 0; i < k; i++)
      if (cols[i] == y) self = i;
    if (self >= 0) {
      for (int i = 0; i < k && !t.infeasible; i++)
        if (i != self)
          if (int rc = fixzero(t, cols[i])) return rc;
      if (t.infeasible || mult[self] <= 1) return 0;
      return gclowerub(t.env, t.wm, y, &t.infeasible, 0.0);
    }
  }
  if (which == 0) return translatenorm0(t, y, k, cols, mult);
  if (which == 1) return gctranslatenorm1(t, y, k, cols, mult);
  if (which == 2) return translatenorm2(t, y, k, cols, mult);
  if (which >= 1e100) return gctranslatenorminf(t, y, k, cols, mult);
  return 0;
}

int gctranslateindicator(GcTranslate &t, const GenConstr *g) {
  Env *env = t.env;
  PresolveModel *wm = t.wm;
  int z = g->binvar, n = g->nvars;
  double r = g->rhs;
  char sense = g->sense;
  if (int rc = gcmakebinary(env, wm, z, &t.infeasible)) return rc;
  if (t.infeasible) return 0;

  int partner = -1;
  if (n == 1 && g->val[0] >= 1e-4 && std::fabs(r) < 1e-10) {
    int x = g->ind[0];
    if (sense == '=' || (sense == '<' && std::fabs(wm->lb[x]) <= 1e-10) ||
        (sense == '>' && std::fabs(wm->ub[x]) <= 1e-10))
      partner = x;
  }
  if (partner < 0) {
    bool integer = integral(r);
    for (int k = 0; k < n && integer; k++)
      integer = gctype(t, g->ind[k]) != 'C' && integral(g->val[k]);
    double lo, hi;
    bool loinf, hiinf;
    activity(wm, n, g->ind, g->val, &lo, &hi, &loinf, &hiinf);
    // A row that cannot be violated gets a slack fixed at 0: a negative
    // upper bound would make the model infeasible.
    double slb = 0, sub;
    if (sense == '<') {
      sub = hiinf || hi - r >= 1e8 ? 1e100 : std::max(0.0, hi - r);
    } else if (sense == '>') {
      sub = loinf || r - lo >= 1e8 ? 1e100 : std::max(0.0, r - lo);
    } else {
      slb = loinf || lo - r <= -1e8 ? -1e100 : lo - r;
      sub = hiinf || hi - r >= 1e8 ? 1e100 : hi - r;
      sub = std::max(sub, slb);
    }
    partner = gcaddcol(t, integer ? 'I' : 'C', slb, sub);
    if (partner < 0) return TVK_ERROR_OUT_OF_MEMORY;
    GcScratchPair row;
    if (int rc = row.take(env, t.ia, t.da, std::min(t.ialen, t.dalen), int64_t{n} + 1)) return rc;
    for (int k = 0; k < n; k++) {
      row.ind[k] = g->ind[k];
      row.val[k] = g->val[k];
    }
    sortintdbl(n, row.ind, row.val);
    int m = 0;
    for (int k = 0; k < n; k++) {
      if (m > 0 && row.ind[m - 1] == row.ind[k]) {
        row.val[m - 1] += row.val[k];
        continue;
      }
      row.ind[m] = row.ind[k];
      row.val[m++] = row.val[k];
    }
    double rhs = r;
    if (sense == '>') {
      for (int k = 0; k < m; k++) row.val[k] = -row.val[k];
      rhs = -r;
    }
    row.ind[m] = partner;
    row.val[m] = -1.0;
    if (int rc = gcaddrow(t, m + 1, row.ind, row.val, sense == '=' ? '=' : '<', rhs)) return rc;
  }
  int active = z;
  if (g->binval != 1) {
    active = gcaddcol(t, 'B', 0.0, 1.0);
    if (active < 0) return TVK_ERROR_OUT_OF_MEMORY;
    if (int rc = row2(t, z, 1.0, active, 1.0, '=', 1.0)) return rc;
  }
  if (active == partner) return gclowerub(env, wm, active, &t.infeasible, 0.0);
  return sos1(t, active, partner);
}

}  // namespace tvk
