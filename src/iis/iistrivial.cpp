// The IIS that needs no solver: crossed or integer-free column bounds, a
// row with an infinite right-hand side, or one row that the column bounds
// (tightened by single-entry rows met on the way) cannot satisfy. One sweep
// over the columns and one over the rows, all in the user's terms: a '>'
// row is read negated, so every inequality reads activity <= rhs.
#include <cmath>

#include "iis/iis.h"
#include "iis/iisresult.h"
#include "iis/iiswork.h"
#include "env/env.h"
#include "lp/userdata.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Working bounds at or beyond this size count as infinite when activities are summed.
constexpr double INF = 1e30;

// Shared state of the sweeps. The arrays belong to trivialiis and must outlive this struct. A null
// cand makes every element eligible for the IIS.
struct Trivial {
  Model *model;
  int usetypes;
  int32_t *members;
  const int32_t *cand;
  int n, m;
  double ft, it;
  const char *vtype;
  const char *sense;
  double *lb, *ub, *rhs;      // user bounds and rhs ('>' rows negated)
  double *wlb, *wub;          // working bounds
  int *srclb, *srcub;         // single-entry row that set the working bound, -1 none
  int *rbeg, *rind;
  double *rval;               // rows, '>' rows negated
  int *nb, *nc;
  bool marked = false;        // some row was marked -1

  // With usetypes off all columns read as continuous, which switches off the integrality
  // arguments.
  char type(int j) const { return usetypes && vtype ? vtype[j] : 'C'; }
  bool lbok(int j) const { return !cand || (cand[j] & 1); }
  bool ubok(int j) const { return !cand || (cand[j] & 2); }
  bool rowok(int i) const { return !cand || cand[n + i] != 0; }
  // The -1 is a hint to the caller that the row is redundant, not membership.
  void markredundant(int i) {
    if (usetypes) {
      members[n + i] = -1;
      marked = true;
    }
  }
};

void setstatus(Trivial &t) { t.model->status = TVK_INFEASIBLE; }

bool crossedbounds(Trivial &t) {
  for (int j = 0; j < t.n; j++) {
    char c = t.type(j);
    // Semi columns are passed over because zero remains open to them even when their bounds cross.
    if (t.lb[j] - t.ft > t.ub[j] && c != 'S' && c != 'N' && t.lbok(j) && t.ubok(j)) {
      t.members[j] = 3;
      *t.nb = 2;
      return true;
    }
  }
  return false;
}

bool integrality(Trivial &t) {
  if (!t.usetypes) return false;
  for (int j = 0; j < t.n; j++) {
    double l = t.lb[j], u = t.ub[j], it = t.it;
    char c = t.type(j);
    int entry = 0;
    if (c == 'B') {
      // One bound is enough when it contradicts the type itself, such as a lower bound of 2.
      // Bounds 0.3 and 0.7 exclude both 0 and 1 only together, so both enter.
      if (l > 1 + it && t.lbok(j)) entry = 1;
      else if (u < -it && t.ubok(j)) entry = 2;
      else if (l > it && u < 1 - it && t.lbok(j) && t.ubok(j)) entry = 3;
    } else if (c == 'I') {
      // True when no integer lies between the bounds: for 2.2 and 2.8, the floor 2 lies below and
      // the ceiling 3 above.
      if (l > std::floor(l) + it && u < std::ceil(l) - it && t.lbok(j) && t.ubok(j)) entry = 3;
    }
    if (entry) {
      t.members[j] = entry;
      *t.nb = entry == 3 ? 2 : 1;
      return true;
    }
  }
  return false;
}

bool infiniterhs(Trivial &t) {
  for (int i = 0; i < t.m; i++) {
    if (!t.rowok(i)) continue;
    double r = t.rhs[i];
    // No finite activity is <= minus infinity. A '>' row with an infinite rhs arrives here
    // negated, and an equality fails at either infinity.
    if (r <= -1e100 || (r >= 1e100 && t.sense[i] == '=')) {
      t.members[t.n + i] = 1;
      *t.nc = 1;
      return true;
    }
  }
  return false;
}

// Adds the bound a row's explanation uses: its source row, or the column's
// own bound.
void usebound(Trivial &t, int j, bool lower) {
  int src = lower ? t.srclb[j] : t.srcub[j];
  // A working bound set by a single-entry row is explained by that row, not by the column's own
  // bound. An element is counted when it first enters, so shared sources are not counted twice.
  if (src >= 0) {
    if (!t.members[t.n + src]) ++*t.nc;
    t.members[t.n + src] = 1;
    return;
  }
  int bit = lower ? 1 : 2;
  if (!(t.members[j] & bit)) ++*t.nb;
  t.members[j] |= bit;
}

void explain(Trivial &t, int i, bool minside, double act) {
  t.members[t.n + i] = 1;
  *t.nc = 1;
  double r = t.rhs[i];
  auto still = [&](double a) { return minside ? a - r > t.ft : a - r < -t.ft; };
  for (int k = t.rbeg[i]; k < t.rbeg[i + 1]; k++) {
    int j = t.rind[k];
    double a = t.rval[k];
    if (t.type(j) != 'B') {
      bool lower = minside ? a > 0 : a < 0;
      usebound(t, j, lower);
      continue;
    }
    // The type bounds 0 and 1 of a binary never enter the IIS.
    if (t.wlb[j] > 0.5 && (minside ? a > 0 : a < 0)) {
      double a2 = act - a;
      if (still(a2)) act = a2;
      else usebound(t, j, true);
    }
    if (t.wub[j] < 0.5 && (minside ? a < 0 : a > 0)) {
      double a2 = act + a;
      if (still(a2)) act = a2;
      else usebound(t, j, false);
    }
  }
  setstatus(t);
}

void startbounds(Trivial &t) {
  for (int j = 0; j < t.n; j++) {
    char c = t.type(j);
    t.wlb[j] = t.lb[j];
    t.wub[j] = t.ub[j];
    t.srclb[j] = t.srcub[j] = -1;
    if (c == 'S' || c == 'N') {
      t.wlb[j] = std::fmin(t.lb[j], 0.0);
      t.wub[j] = std::fmax(t.ub[j], 0.0);
    }
    // Reads vtype directly, so a binary whose bound is not a candidate falls back to 0 or 1 even
    // with usetypes off.
    bool bin = t.vtype && t.vtype[j] == 'B';
    if (!t.lbok(j)) t.wlb[j] = bin ? 0.0 : -INF;
    if (!t.ubok(j)) t.wub[j] = bin ? 1.0 : INF;
  }
}

// A single-entry row tightens its column; true when the column's bounds
// then conflict (the IIS is recorded).
bool singleentry(Trivial &t, int i) {
  int k = t.rbeg[i];
  int j = t.rind[k];
  double a = t.rval[k];
  if (std::fabs(a) <= 1e-10) return false;
  // The row reads x <= b for positive a and x >= b for negative a: -2x <= -6 gives x >= 3.
  double b = t.rhs[i] / a;
  bool eq = t.sense[i] == '=';
  auto replace = [&](int *src, int *other) {
    // The row that set this bound before is now superseded, unless it still supplies the other
    // bound of the column.
    if (t.usetypes && *src >= 0 && *src != *other) t.markredundant(*src);
    *src = i;
  };
  if ((a < 0 || eq) && b > t.wlb[j]) {
    replace(&t.srclb[j], &t.srcub[j]);
    t.wlb[j] = b;
  }
  if ((a > 0 || eq) && b < t.wub[j]) {
    replace(&t.srcub[j], &t.srclb[j]);
    t.wub[j] = b;
  }
  double el = t.wlb[j], eu = t.wub[j];
  char c = t.type(j);
  // A working bound that excludes zero forces a semi column into its own range, so its own bound
  // then applies as well.
  if (c == 'S' || c == 'N') {
    if (t.wlb[j] > t.ft && t.lbok(j)) el = std::fmax(t.lb[j], t.wlb[j]);
    if (t.wub[j] < -t.ft && t.ubok(j)) eu = std::fmin(t.ub[j], t.wub[j]);
  }
  if (!(el - t.ft > eu)) return false;
  auto addrow = [&](int r) {
    if (!t.members[t.n + r]) ++*t.nc;
    t.members[t.n + r] = 1;
  };
  if (t.srclb[j] >= 0) {
    addrow(t.srclb[j]);
    // The column's own bound joins the source row when the row's value alone does not conflict.
    // For a semi column with lower bound 5 and rows x >= 1 and x <= 3, the conflict is 5 against
    // 3, so both rows and the lower bound enter.
    if (!(t.wlb[j] - t.ft > eu)) t.members[j] |= 1, ++*t.nb;
  } else {
    t.members[j] |= 1, ++*t.nb;
  }
  if (t.srcub[j] >= 0) {
    addrow(t.srcub[j]);
    if (!(el > t.wub[j])) t.members[j] |= 2, ++*t.nb;
  } else {
    t.members[j] |= 2, ++*t.nb;
  }
  setstatus(t);
  return true;
}

bool activities(Trivial &t) {
  startbounds(t);
  for (int i = 0; i < t.m; i++) {
    if (!t.rowok(i)) continue;
    double r = t.rhs[i];
    bool eq = t.sense[i] == '=';
    int b = t.rbeg[i], e = t.rbeg[i + 1];
    if (b == e) {
      // An empty row has activity 0, which breaks a negative rhs, or any nonzero one in an
      // equality.
      if (r < -t.ft || (r > t.ft && eq)) {
        t.members[t.n + i] = 1;
        *t.nc = 1;
        setstatus(t);
        return true;
      }
      continue;
    }
    double lo = 0, hi = 0;
    bool loinf = false, hiinf = false, allint = true, allbin = true;
    for (int k = b; k < e; k++) {
      int j = t.rind[k];
      double a = t.rval[k];
      // bl is the bound that gives the smallest contribution to the activity, bu the one that
      // gives the largest.
      double bl = a > 0 ? t.wlb[j] : t.wub[j], bu = a > 0 ? t.wub[j] : t.wlb[j];
      if (bl <= -INF || bl >= INF) loinf = true;
      else lo += a * bl;
      if (bu <= -INF || bu >= INF) hiinf = true;
      else hi += a * bu;
      char c = t.type(j);
      if (c != 'B') allbin = false;
      if ((c != 'B' && c != 'I' && c != 'N') || a - std::floor(a + t.ft) > t.ft) allint = false;
    }
    double L = loinf ? -INF : lo, U = hiinf ? INF : hi;
    // Integer columns with integer coefficients give an integer activity, so 2x + 4y = 3.5 fails
    // by itself without any bound.
    if (t.usetypes && allint && eq && r - std::floor(r + t.it) > t.it) {
      t.members[t.n + i] = 1;
      *t.nc = 1;
      setstatus(t);
      return true;
    }
    if (L > -INF && L - r > t.ft) {
      explain(t, i, true, L);
      return true;
    }
    if (eq && U < INF && U - r < -t.ft) {
      explain(t, i, false, U);
      return true;
    }
    if (t.usetypes && allbin && !eq && U < INF && U <= r + 1e-6) {
      t.markredundant(i);
      continue;
    }
    // The tightened bound serves the rows after this one; earlier rows are not looked at again.
    if (e - b == 1 && singleentry(t, i)) return true;
  }
  return false;
}

// Rows in the user's terms with '>' rows negated.
int loadrows(Trivial &t, Env *env, IisArray<int> &beg, IisArray<int> &ind, IisArray<double> &val) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(t.model);
  int nz = 0;
  if (!beg.alloc(env, static_cast<size_t>(t.m) + 1)) return TVK_ERROR_OUT_OF_MEMORY;
  if (t.m > 0) {
    // A first call without arrays fetches the entry count, and a second one fills the arrays sized
    // from it.
    if (int rc = TVKgetconstrs(h, &nz, nullptr, nullptr, nullptr, 0, t.m)) return rc;
  }
  if (!ind.alloc(env, static_cast<size_t>(nz) + 1) || !val.alloc(env, static_cast<size_t>(nz) + 1))
    return TVK_ERROR_OUT_OF_MEMORY;
  beg[0] = 0;
  if (t.m > 0) {
    if (int rc = TVKgetconstrs(h, &nz, beg.data(), ind.data(), val.data(), 0, t.m)) return rc;
  }
  beg[t.m] = nz;
  for (int i = 0; i < t.m; i++)
    if (t.sense[i] == '>')
      for (int k = beg[i]; k < beg[i + 1]; k++) val[k] = -val[k];
  t.rbeg = beg.data();
  t.rind = ind.data();
  t.rval = val.data();
  return 0;
}

}  // namespace

// Returns 0 whether or not an IIS was found; success shows in nb and nc, which are both 0
// otherwise, and in the model's status. members must arrive zeroed, because elements are counted
// by whether their entry was still zero.
int trivialiis(Env *env, Model *model, int usetypes, int32_t *members, const int32_t *candidates, int *nb, int *nc) {
  *nb = *nc = 0;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  Trivial t{model, usetypes, members, candidates, n, m, env->FeasibilityTol, env->IntFeasTol, pd->vtype, pd->sense,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nb, nc};
  IisArray<double> dbl;
  IisArray<int> src;
  if (!dbl.alloc(env, 4 * static_cast<size_t>(n) + m + 1) || !src.alloc(env, 2 * static_cast<size_t>(n) + 1))
    return TVK_ERROR_OUT_OF_MEMORY;
  t.lb = dbl.data();
  t.ub = t.lb + n;
  t.wlb = t.ub + n;
  t.wub = t.wlb + n;
  t.rhs = t.wub + n;
  t.srclb = src.data();
  t.srcub = t.srclb + n;
  getvarlbs(model, 0, n, nullptr, t.lb);
  getvarubs(model, 0, n, nullptr, t.ub);
  getrhs(model, 0, m, nullptr, t.rhs);
  for (int i = 0; i < m; i++)
    if (t.sense[i] == '>') t.rhs[i] = -t.rhs[i];
  // Checks that need no row entries run first, and the first hit ends the search.
  if (crossedbounds(t) || integrality(t) || infiniterhs(t)) {
    setstatus(t);
    return 0;
  }
  IisArray<int> beg, ind;
  IisArray<double> val;
  if (int rc = loadrows(t, env, beg, ind, val)) return rc;
  bool any = activities(t);
  // Infinite and empty rows have not produced a conflict, so they too are marked redundant.
  if (!any && usetypes)
    for (int i = 0; i < m; i++)
      if (std::fabs(t.rhs[i]) >= 1e100 || t.rbeg[i] == t.rbeg[i + 1]) members[n + i] = -1;
  // Once an IIS is recorded, the redundancy marks are cleared so that nonzero means member again.
  if (any && t.marked)
    for (int i = 0; i < m; i++)
      if (members[n + i] == -1) members[n + i] = 0;
  return 0;
}

}  // namespace tvk
