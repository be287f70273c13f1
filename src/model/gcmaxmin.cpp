// MIP forms of MAX, MIN, ABS, AND and OR constraints.
//
// Every rule is written for a maximum. A minimum is handled as the maximum
// of the negated terms: y' = -y, terms -c x, constant -b. The helpers of
// MaxSpace map bounds, bound changes and rows between the two views, so
// that one code path serves both signs.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "model/gcscratchpair.h"
#include "model/gctranslate.h"
#include "model/model.h"
#include "model/pending.h"
#include "presolve/prepmodel.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr double INF = 1e100;

struct MaxSpace {
  GcTranslate &t;
  int y;
  int d;  // +1 maximum, -1 minimum
  int32_t *oc = nullptr;  // operand columns
  double *ov = nullptr;   // their coefficients in the maximum's view (+1 or -1)
  int k = 0;
  bool self = false;
  bool hasconst = false;
  double bc = -INF;  // the constant in the maximum's view

  double lb(int j) const { return t.wm->lb[j]; }
  double ub(int j) const { return t.wm->ub[j]; }
  double lby() const { return d > 0 ? lb(y) : -ub(y); }
  double uby() const { return d > 0 ? ub(y) : -lb(y); }
  double termlb(int i) const { return ov[i] > 0 ? lb(oc[i]) : -ub(oc[i]); }
  double termub(int i) const { return ov[i] > 0 ? ub(oc[i]) : -lb(oc[i]); }
  int raisey(double v) {
    return d > 0 ? gcraiselb(t.env, t.wm, y, &t.infeasible, v) : gclowerub(t.env, t.wm, y, &t.infeasible, -v);
  }
  int lowery(double v) {
    return d > 0 ? gclowerub(t.env, t.wm, y, &t.infeasible, v) : gcraiselb(t.env, t.wm, y, &t.infeasible, -v);
  }
  // Caps the term of operand i from above by v.
  int capterm(int i, double v) {
    return ov[i] > 0 ? gclowerub(t.env, t.wm, oc[i], &t.infeasible, v)
                     : gcraiselb(t.env, t.wm, oc[i], &t.infeasible, -v);
  }
  void dropconst() {
    hasconst = false;
    bc = -INF;
  }
  // Keeps the operands whose term upper bound passes keep().
  template <class F> void filter(F keep) {
    int n = 0;
    for (int i = 0; i < k; i++) {
      if (!keep(termub(i))) continue;
      oc[n] = oc[i];
      ov[n] = ov[i];
      n++;
    }
    k = n;
  }
  bool continuous(int j) const { return gctype(t, j) == 'C'; }
  bool binary(int j) const {
    char c = gctype(t, j);
    if (c == 'B') return true;
    return c == 'I' && (lb(j) == 0 || lb(j) == 1) && (ub(j) == 0 || ub(j) == 1);
  }
  void infeasible() {
    t.wm->verdict[0] = y;
    t.infeasible = 1;
  }
  // The defined-column record of y over the remaining operands.
  int record(int flag) {
    for (int i = 0; i < k; i++) ov[i] *= d;
    // Without a constant bc is -INF: -1e100 for a maximum, +1e100 for a
    // minimum, the start values postsolve takes the extremum from.
    int rc = redlogdefvar(t.env, t.wm, y, k, oc, ov, d > 0 ? 1 : 0, flag, d * bc);
    for (int i = 0; i < k; i++) ov[i] *= d;
    return rc;
  }
};

int infiniteconstant(GcTranslate &t, const char *fmt, const char *name) {
  setmodelerror(t.model, TVK_ERROR_INVALID_ARGUMENT, 1, fmt, name ? name : "[no name]");
  return TVK_ERROR_INVALID_ARGUMENT;
}

bool integral(double v, double tol) { return v - std::floor(v + tol) <= tol; }

// Rows c' x - y' <= 0 for every operand (y >= every term of a maximum,
// y <= every term of a minimum).
int naturalrows(MaxSpace &s, GcScratchPair &row) {
  for (int i = 0; i < s.k; i++) {
    row.ind[0] = s.oc[i];
    row.val[0] = s.ov[i];
    row.ind[1] = s.y;
    row.val[1] = -s.d;
    if (int rc = gcaddrow(s.t, 2, row.ind, row.val, '<', 0.0)) return rc;
  }
  return 0;
}

// OR (maximum) and AND (minimum) of binaries with the constant out of reach.
int binaryform(MaxSpace &s, GcScratchPair &row, bool uplocked) {
  GcTranslate &t = s.t;
  if (uplocked)
    if (int rc = naturalrows(s, row)) return rc;
  // OR: y - sum x <= 0; AND: sum x - y <= k - 1.
  double sign = s.d > 0 ? -1.0 : 1.0;
  for (int i = 0; i < s.k; i++) {
    row.ind[i] = s.oc[i];
    row.val[i] = sign;
  }
  row.ind[s.k] = s.y;
  row.val[s.k] = -sign;
  if (int rc = gcaddrow(t, s.k + 1, row.ind, row.val, '<', s.d > 0 ? 0.0 : s.k - 1.0)) return rc;
  return uplocked ? 0 : s.record(1);
}

// One operand and a constant: y' = c' x + s, with s or y' - b at zero.
int oneoperandform(MaxSpace &s, bool presolve) {
  GcTranslate &t = s.t;
  int x = s.oc[0];
  double sub = presolve ? std::max(0.0, s.bc - s.termlb(0)) : 1e30;
  char type = !s.continuous(x) && integral(s.bc, 1e-10) ? 'I' : 'C';
  int sl = gcaddcol(t, type, 0.0, sub);
  if (sl < 0) return TVK_ERROR_OUT_OF_MEMORY;
  int r1[3] = {x, s.y, sl};
  double v1[3] = {s.ov[0], static_cast<double>(-s.d), 1.0};
  if (int rc = gcaddrow(t, 3, r1, v1, '=', 0.0)) return rc;
  int set[2] = {sl, s.y};
  if (std::fabs(s.bc) <= 1e-13) {
    if (int rc = s.raisey(0.0)) return rc;
    if (t.infeasible) return 0;
  } else {
    int s2 = gcaddcol(t, 'C', 0.0, 1e30);
    if (s2 < 0) return TVK_ERROR_OUT_OF_MEMORY;
    int r2[2] = {s2, s.y};
    double v2[2] = {1.0, static_cast<double>(-s.d)};
    if (int rc = gcaddrow(t, 2, r2, v2, '=', -s.bc)) return rc;
    set[1] = s2;
  }
  return gcaddsos(t, 1, 2, set);
}

// Two operands, no constant: y' = c'_j x_j + s_j with one of s_1, s_2 zero.
int twooperandform(MaxSpace &s, bool presolve) {
  GcTranslate &t = s.t;
  char type = !s.continuous(s.oc[0]) && !s.continuous(s.oc[1]) ? 'I' : 'C';
  double ubs[2];
  for (int i = 0; i < 2; i++) ubs[i] = presolve ? std::max(0.0, s.termub(1 - i) - s.termlb(i)) : 1e30;
  double lbs[2] = {0.0, 0.0};
  int first = -1;
  if (int rc = gcaddcols(t, 2, type, lbs, ubs, &first)) return rc;
  for (int i = 0; i < 2; i++) {
    int r[3] = {s.oc[i], s.y, first + i};
    double v[3] = {s.ov[i], static_cast<double>(-s.d), 1.0};
    if (int rc = gcaddrow(t, 3, r, v, '=', 0.0)) return rc;
  }
  int set[2] = {first, first + 1};
  return gcaddsos(t, 1, 2, set);
}

// Slacks s_j with binaries z_j: one z_j is 1, and its slack is 0, so that
// y' equals that term (or the constant).
int generalform(MaxSpace &s, GcScratchPair &row, bool presolve) {
  GcTranslate &t = s.t;
  int istar = -1;
  double t1 = -INF, t2 = -INF;
  for (int i = 0; i < s.k; i++) {
    double u = s.termub(i);
    if (u > t1) {
      t2 = t1;
      t1 = u;
      istar = i;
    } else if (u > t2) {
      t2 = u;
    }
  }
  double a = std::max(t2, s.hasconst ? s.bc : -INF);
  bool pair = s.hasconst && s.bc >= s.lby() - 1e-6;
  int kp = s.k + (pair ? 1 : 0);
  auto slackub = [&](double v) { return presolve && std::fabs(v) < 1e30 ? std::max(0.0, v) : 1e30; };
  int sfirst = -1, zfirst = -1;
  if (int rc = gcaddcols(t, kp, 'C', nullptr, nullptr, &sfirst)) return rc;
  for (int i = 0; i < s.k; i++)
    t.vars->ub[sfirst - t.ncols0 + i] = slackub((i == istar ? a : t1) - s.termlb(i));
  if (pair) t.vars->ub[sfirst - t.ncols0 + s.k] = slackub(t1 - s.bc);
  if (int rc = gcaddcols(t, kp, 'B', nullptr, nullptr, &zfirst)) return rc;
  for (int i = 0; i < s.k; i++) {
    int r[3] = {s.oc[i], s.y, sfirst + i};
    double v[3] = {s.ov[i], static_cast<double>(-s.d), 1.0};
    if (int rc = gcaddrow(t, 3, r, v, '=', 0.0)) return rc;
  }
  if (pair) {
    int r[2] = {sfirst + s.k, s.y};
    double v[2] = {1.0, static_cast<double>(-s.d)};
    if (int rc = gcaddrow(t, 2, r, v, '=', -s.bc)) return rc;
  }
  for (int i = 0; i < kp; i++) {
    row.ind[i] = zfirst + i;
    row.val[i] = 1.0;
  }
  if (int rc = gcaddrow(t, kp, row.ind, row.val, '=', 1.0)) return rc;
  for (int i = 0; i < kp; i++) {
    int set[2] = {sfirst + i, zfirst + i};
    if (int rc = gcaddsos(t, 1, 2, set)) return rc;
  }
  return 0;
}

}  // namespace

int gctranslatemaxmin(GcTranslate &t, int y, int n, const int *cols, const double *coefs, double b, int sign,
                      const char *name) {
  Env *env = t.env;
  PresolveModel *wm = t.wm;
  const double tol = env->FeasibilityTol;
  const bool presolve = env->Presolve != 0;
  MaxSpace s{t, y, sign >= 0 ? 1 : -1};
  GcScratchPair ops;
  if (int rc = ops.take(env, t.ib, t.db, t.blen, n)) return rc;
  s.oc = ops.ind;
  s.ov = ops.val;
  s.bc = s.d * b;
  s.hasconst = s.bc > -1e30;
  if (!s.hasconst) s.bc = -INF;

  // Operands; y among them either is the resultant itself (y >= the other
  // terms) or, negated, bounds y by 0 like a constant 0 would.
  for (int i = 0; i < n; i++) {
    int j = cols[i];
    double c = coefs ? coefs[i] : 1.0;
    if (j == y) {
      if (c > 0) {
        s.self = true;
        continue;
      }
      if (int rc = s.raisey(0.0)) return rc;
      if (t.infeasible) return 0;
      s.bc = std::max(s.bc, 0.0);
      s.hasconst = true;
      continue;
    }
    s.oc[s.k] = j;
    s.ov[s.k] = s.d * c > 0 ? 1.0 : -1.0;
    s.k++;
  }
  if (s.k == 0 && !s.self && std::fabs(s.bc) >= 1e30)
    return infiniteconstant(t, "Empty general constraint \"%s\" with infinite constant", name);

  // Fixed operands fold into the constant, repeated ones go; L and T are
  // the largest term lower and upper bounds.
  double L = -INF, T = -INF;
  {
    int32_t *marks = wm->marks;
    int kept = 0;
    for (int i = 0; i < s.k; i++) {
      int j = s.oc[i];
      if (presolve && s.ub(j) - s.lb(j) <= 3e-10) {
        s.bc = std::max(s.bc, s.ov[i] > 0 ? s.lb(j) : -s.lb(j));
        s.hasconst = true;
        continue;
      }
      int bit = s.ov[i] > 0 ? 1 : 2;
      if (marks[j] & bit) continue;
      bool both = (marks[j] & (3 - bit)) != 0;
      marks[j] |= bit;
      s.oc[kept] = j;
      s.ov[kept] = s.ov[i];
      L = std::max(L, s.termlb(kept));
      T = std::max(T, s.termub(kept));
      if (both) L = std::max(L, s.lb(j) > 0 ? s.lb(j) : s.ub(j) < 0 ? -s.ub(j) : 0.0);
      kept++;
    }
    for (int i = 0; i < kept; i++) marks[s.oc[i]] = 0;
    s.k = kept;
  }

  double U = -INF;
  if (presolve) {
    if (s.self) {
      L = std::max(L, s.lby());
      T = std::max(T, s.uby());
    }
    U = std::max(L, s.bc);
    T = std::max(T, s.bc);
    if (L + 1e-10 >= s.bc) s.dropconst();
    if (U > s.uby() + tol) {
      s.infeasible();
      return 0;
    }
    if (s.hasconst && s.bc < s.lby() - tol) s.dropconst();
    if (T > -1e30) {
      if (int rc = s.lowery(T)) return rc;
      if (t.infeasible) return 0;
    }
    s.filter([&](double tub) { return tub > U + 1e-10; });
    if (s.k == 0 && !s.self && (s.bc < s.lby() - tol || s.bc > s.uby() + tol)) {
      s.infeasible();
      return 0;
    }
  }
  if (s.hasconst && s.bc >= 1e30)
    return infiniteconstant(t, "General constraint \"%s\" with infinite constant", name);

  // The terms are at most y; y is at least the largest term lower bound m
  // and the constant.
  double uy = s.uby();
  if (uy < 1e30)
    for (int i = 0; i < s.k; i++) {
      if (int rc = s.capterm(i, uy)) return rc;
      if (t.infeasible) return 0;
    }
  double m = -INF;
  for (int i = 0; i < s.k; i++) m = std::max(m, s.termlb(i));
  double low = std::max(m, s.bc);
  if (s.hasconst) {
    if (s.bc <= m + 1e-6)
      s.dropconst();
    else if (presolve) {
      double bc = s.bc;
      s.filter([&](double tub) { return !(tub < bc + 1e-10); });
    }
  }
  if (low > -1e30) {
    if (int rc = s.raisey(low)) return rc;
    if (t.infeasible) return 0;
  }

  // Locks of y in the maximum's view.
  int lock = t.locks ? t.locks[y] : int{GC_BOTHLOCKS};
  if (s.d < 0) lock = ((lock & GC_DOWNLOCK) ? GC_UPLOCK : 0) | ((lock & GC_UPLOCK) ? GC_DOWNLOCK : 0);
  bool down = lock & GC_DOWNLOCK, up = lock & GC_UPLOCK;
  if (s.lby() > std::max(low, U) + 1e-6) down = true;

  // Integrality. y = max(y, ...) only says y is at least the terms, so a
  // continuous y among its own operands keeps its type.
  bool allbin = s.binary(y), allint = true;
  for (int i = 0; i < s.k; i++) {
    if (!s.binary(s.oc[i]) || s.d * s.ov[i] < 0) allbin = false;
    if (s.continuous(s.oc[i])) allint = false;
  }
  bool constint = !s.hasconst || integral(s.bc, 1e-10);
  if (presolve && allint && !s.self && s.continuous(y) && constint) {
    gcsettype(wm, y, 'I');
    if (int rc = gcraiselb(env, wm, y, &t.infeasible, wm->lb[y])) return rc;
    if (t.infeasible) return 0;
    if (int rc = gclowerub(env, wm, y, &t.infeasible, wm->ub[y])) return rc;
    if (t.infeasible) return 0;
  }
  if (!s.continuous(y) && (!allint || (s.hasconst && !integral(s.bc, env->IntFeasTol)))) down = up = true;

  const bool precrush = env->PreCrush != 0;
  if (s.k == 0) {
    if (s.self) return 0;
    if (!s.hasconst) {
      s.infeasible();
      return 0;
    }
    if (int rc = s.raisey(s.bc)) return rc;
    if (t.infeasible) return 0;
    return s.lowery(s.bc);
  }
  GcScratchPair row;
  if (int rc = row.take(env, t.ia, t.da, std::min(t.ialen, t.dalen), int64_t{s.k} + 2)) return rc;
  if (s.k == 1 && !s.hasconst) {
    row.ind[0] = s.oc[0];
    row.val[0] = s.ov[0];
    row.ind[1] = y;
    row.val[1] = -s.d;
    return gcaddrow(t, 2, row.ind, row.val, s.self ? '<' : '=', 0.0);
  }
  if (!precrush && !down && !up) return s.record(2);
  if ((!precrush && (s.self || !down)) || (precrush && s.self)) {
    if (int rc = naturalrows(s, row)) return rc;
    return s.self ? 0 : s.record(0);
  }
  if (allbin && s.bc < s.lby() - 1e-6) return binaryform(s, row, up);
  const double m1 = env->PreSOS1BigM >= 0 ? env->PreSOS1BigM : 1000.0;
  auto small = [&](int j) { return std::fabs(s.lb(j)) <= m1 && std::fabs(s.ub(j)) <= m1; };
  if (s.k == 1 && s.hasconst && small(s.oc[0])) return oneoperandform(s, presolve);
  if (s.k == 2 && !s.hasconst && small(s.oc[0]) && small(s.oc[1])) return twooperandform(s, presolve);
  return generalform(s, row, presolve);
}

}  // namespace tvk
