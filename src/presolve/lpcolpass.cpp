// The column pass of the LP presolve on the compressed form: every column
// changed since the last pass is checked for crossed bounds, a negligible
// range, emptiness, being a column singleton (substituted out when its row
// implies its bounds, or made the slack of its equation), and for dual
// fixing; and the dual fixing of one column, which the driver also calls.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

bool liveincol(const PresolveModel *pm, int64_t e) {
  int r = pm->colind[e];
  return r >= 0 && pm->rowcnt[r] >= 0;
}

bool liveinrow(const PresolveModel *pm, int64_t e) {
  int j = pm->rowind[e];
  return j >= 0 && pm->colcnt[j] >= 0;
}

int64_t colend(const PresolveModel *pm, int j) { return pm->colbeg[j] + std::max(pm->collen[j], 0); }
int64_t rowend(const PresolveModel *pm, int r) { return pm->rowbeg[r] + std::max(pm->rowlen[r], 0); }

// The type-2 record of column l through row r with pivot p: the short form
// in a primal-only run, else the full one.
int substrecord(Env *env, PresolveModel *pm, int code, int l, int r, double p) {
  if (pm->primalonly == 1) return redlogsubstprimalarr(env, pm, l, r, pm->rhs[r], p);
  return redlogsubstarr(env, pm, code, l, r, p);
}

// Where each row sits in the columns, built by one pass over the
// column-wise entries once the searches of one column pass have cost more
// than that pass: a row's entries are then found without a search. The
// compressed arrays do not move during the pass (entries only die), so the
// places stay valid; an entry that died is told by its row index.
struct RowPlaces {
  Env *env;
  int64_t *off = nullptr;     // m + 1: the row's places start here
  int32_t *col = nullptr;     // the column of a place
  int64_t *at = nullptr;      // its column-wise position
  int64_t *colpos = nullptr;  // n, -1 outside the row in hand
  bool built = false, failed = false;
  double searched = 0.0;      // column entries looked at by the searches

  explicit RowPlaces(Env *e) : env(e) {}
  ~RowPlaces() {
    envfreep(env, &off);
    envfreep(env, &col);
    envfreep(env, &at);
    envfreep(env, &colpos);
  }
  RowPlaces(const RowPlaces &) = delete;
  RowPlaces &operator=(const RowPlaces &) = delete;

  bool build(const PresolveModel *pm) {
    int m = pm->nrows, n = pm->ncols;
    int64_t total = 0;
    for (int k = 0; k < n; k++) total += std::max(pm->collen[k], 0);
    off = envzalloc<int64_t>(env, static_cast<size_t>(m) + 2);
    col = envalloc<int32_t>(env, static_cast<size_t>(std::max<int64_t>(total, 1)));
    at = envalloc<int64_t>(env, static_cast<size_t>(std::max<int64_t>(total, 1)));
    colpos = envalloc<int64_t>(env, static_cast<size_t>(std::max(n, 1)));
    if (!off || !col || !at || !colpos) return false;
    for (int k = 0; k < n; k++)
      for (int64_t f = pm->colbeg[k]; f < colend(pm, k); f++)
        if (pm->colind[f] >= 0) off[pm->colind[f] + 2]++;
    for (int r = 0; r < m; r++) off[r + 2] += off[r + 1];
    for (int k = 0; k < n; k++)
      for (int64_t f = pm->colbeg[k]; f < colend(pm, k); f++)
        if (pm->colind[f] >= 0) {
          int64_t q = off[pm->colind[f] + 1]++;
          col[q] = k;
          at[q] = f;
        }
    std::fill(colpos, colpos + n, int64_t{-1});
    return true;
  }

  // Ready for row searches: after the searches outgrew one pass over the
  // column-wise entries (and while the build has not failed).
  bool ready(const PresolveModel *pm) {
    if (built || failed) return built;
    if (searched <= 2.0 * static_cast<double>(std::max<int64_t>(pm->nnz, 1000))) return false;
    built = build(pm);
    failed = !built;
    return built;
  }
};

// Row r with every coefficient negated, in both storages.
void negaterow(PresolveModel *pm, int r, RowPlaces *places) {
  double touched = 0.0;
  bool indexed = places->ready(pm);
  if (indexed)
    for (int64_t q = places->off[r]; q < places->off[r + 1]; q++) places->colpos[places->col[q]] = places->at[q];
  for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
    if (!liveinrow(pm, e)) continue;
    int k = pm->rowind[e];
    pm->rowval[e] = -pm->rowval[e];
    if (indexed) {
      int64_t f = places->colpos[k];
      if (f >= 0 && pm->colind[f] == r) pm->colval[f] = -pm->colval[f];
    } else {
      // A column holds a row once (as the row clean-up relies on too): the
      // search ends at its entry.
      int64_t f = pm->colbeg[k];
      for (; f < colend(pm, k); f++)
        if (pm->colind[f] == r) {
          pm->colval[f] = -pm->colval[f];
          break;
        }
      places->searched += static_cast<double>(f - pm->colbeg[k]) + 1.0;
    }
    touched += std::max(pm->collen[k], 0);
  }
  if (indexed)
    for (int64_t q = places->off[r]; q < places->off[r + 1]; q++) places->colpos[places->col[q]] = -1;
  prepchargeraw(pm, 6.0 * touched + 5.0 * std::max(pm->rowlen[r], 0));
  pm->rhs[r] = -pm->rhs[r];
  double mx = pm->maxrel[r];
  pm->maxrel[r] = -pm->minrel[r];
  pm->minrel[r] = -mx;
  std::swap(pm->maxinf[r], pm->mininf[r]);
}

struct ColPassArr {
  PresolveModel *pm;
  Env *env;
  double inf, feastol, opttol;
  RowPlaces *places;

  int emptycol(int l);
  int singleton(int l);
  bool multipliersok(int l, int r, double a);
  int eliminate(int l, int r, int64_t at, double a);
  int moveboundin(int l, int r, int64_t at, double a, int code);
};

int ColPassArr::emptycol(int l) {
  double c = pm->obj[l], lo = pm->lb[l], up = pm->ub[l], t;
  if (c > opttol) {
    if (lo <= -inf) {
      pm->verdict[0] = l;
      return 5;
    }
    t = lo;
  } else if (c < -opttol) {
    if (up >= inf) {
      pm->verdict[0] = l;
      return 5;
    }
    t = up;
  } else {
    t = lo > -inf ? lo : up < inf ? up : 0.0;
  }
  if (int rc = redlogfixcolarr(env, pm, l, t)) return rc;
  pm->objconst += t * c;
  pm->obj[l] = 0.0;
  pm->colcnt[l] = -1;
  return 0;
}

bool ColPassArr::multipliersok(int l, int r, double a) {
  double limit = env->TORV_PAR_AGGMULTLIMIT;
  bool ok = true;
  for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r) && ok; e++) {
    if (!liveinrow(pm, e) || pm->rowind[e] == l) continue;
    int k = pm->rowind[e];
    double q = std::fabs(pm->rowval[e] / a);
    ok = std::min(prepmultlo(pm, k), q * prepmultlo(pm, l)) >= 1.0 / limit &&
         std::max(prepmulthi(pm, k), q * prepmulthi(pm, l)) <= limit;
  }
  prepcharge(pm, 2.0 * std::max(pm->rowlen[r], 0));
  return ok;
}

int ColPassArr::eliminate(int l, int r, int64_t at, double a) {
  double c = pm->obj[l];
  int32_t count = pm->colcnt[l];
  pm->colind[at] = -1;
  pm->colcnt[l] = -1;
  if (int rc = substrecord(env, pm, 0, l, r, a)) {
    pm->colind[at] = r;
    pm->colcnt[l] = count;
    return rc;
  }
  pm->objconst += c * pm->rhs[r] / a;
  pm->obj[l] = 0.0;
  for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
    if (!liveinrow(pm, e)) continue;
    int k = pm->rowind[e];
    preppushcol(pm->stacks, k);
    pm->obj[k] -= c / a * pm->rowval[e];
    pm->colcnt[k]--;
    pm->rowind[e] = -1;
  }
  prepchargeraw(pm, 6.0 * std::max(pm->rowlen[r], 0));
  pm->rowlen[r] = -1;
  pm->rowcnt[r] = -3;
  pm->colcnt[l] = -(r + 3);
  return 0;
}

int ColPassArr::moveboundin(int l, int r, int64_t at, double a, int code) {
  int32_t count = pm->colcnt[l];
  pm->colind[at] = -1;
  pm->colcnt[l] = -1;
  int rc = substrecord(env, pm, code, l, r, a);
  pm->colind[at] = r;
  pm->colcnt[l] = count;
  if (rc) return rc;
  pm->nrowsdel--;
  if ((a < 0 && code == 1) || (a > 0 && code == 2)) negaterow(pm, r, places);
  preppushrow(pm->stacks, r);
  preppushrowcols(pm->stacks, pm, r);
  pm->sense[r] = '<';
  rc = prepfixcolarr(env, pm, l, 0, code == 1 ? pm->lb[l] : pm->ub[l], inf);
  pm->colcnt[l] = -(r + 3);
  return rc;
}

int ColPassArr::singleton(int l) {
  int64_t at = -1;
  for (int64_t e = pm->colbeg[l]; e < colend(pm, l); e++)
    if (liveincol(pm, e) && pm->colval[e] != 0.0) {
      at = e;
      break;
    }
  prepchargeraw(pm, 3.0 * std::max(pm->collen[l], 0));
  if (at < 0) return 0;
  int r = pm->colind[at];
  double a = pm->colval[at], c = pm->obj[l], lo = pm->lb[l], up = pm->ub[l];
  if (std::fabs(a) <= 1e-9) return 0;
  if ((up - lo) * std::fabs(a) < 1e-6 && (up - lo) * std::fabs(c) > 1e-6) return 0;
  bool equation = pm->sense[r] == '=';
  if (!equation && ((c > 1e-9 && a > 0) || (c < -1e-9 && a < 0))) return prepdualfixcolarr(env, pm, l, inf, opttol);
  double L = -inf, U = inf;
  bool implied;
  if (lo > -inf) {
    prepimpliedboundsarr(pm, l, inf, &L, &U);
    implied = L >= lo - 1e-9 && (up >= inf || U <= up + 1e-9);
  } else if (up < inf) {
    prepimpliedboundsarr(pm, l, inf, &L, &U);
    implied = U <= up + 1e-9;
  } else {
    implied = true;
  }
  if (implied) {
    if (multipliersok(l, r, a)) return eliminate(l, r, at, a);
  } else if (equation) {
    if (std::fabs(c) >= 1e-10) return 0;
    int code;
    if (up < inf) code = lo <= -inf ? 2 : U >= up + 1e-9 && L > lo - 1e-9 ? 2 : U < up + 1e-9 ? 1 : 0;
    else code = 1;
    if (!code) return 0;
    return moveboundin(l, r, at, a, code);
  }
  if (!equation) return prepdualfixcolarr(env, pm, l, inf, opttol);
  return 0;
}

// The scan of dual fixing for a column without flags, run before the call:
// true when it already settles that nothing is fixed (a row of the column
// is an equation, or its entries block both directions), with the scan's
// work charged as the call would; false when the call must decide, which
// then scans and charges itself. Most columns end here within a few
// entries.
inline bool nodualfix(PresolveModel *pm, int j) {
  if (pm->colflags[j] & ~PCF_PRIORITY) return false;
  double c = pm->obj[j];
  bool down = c > -1e-10, up = c < 1e-10;
  const int64_t end = colend(pm, j);
  const int32_t *cind = pm->colind, *rcnt = pm->rowcnt;
  const double *cval = pm->colval;
  const char *sense = pm->sense;
  bool equation = false;
  for (int64_t e = pm->colbeg[j]; e < end && (up || down); e++) {
    int r = cind[e];
    if (r < 0 || rcnt[r] < 0) continue;
    if (sense[r] == '=') {
      equation = true;
      break;
    }
    if (cval[e] > 0) up = false;
    else down = false;
  }
  if (!equation && (up || down)) return false;
  prepchargeraw(pm, 4.0 * std::max(pm->collen[j], 0));
  return true;
}

}  // namespace

int prepdualfixcolarr(Env *env, PresolveModel *pm, int j, double inf, double tol) {
  double c = pm->obj[j], l = pm->lb[j], u = pm->ub[j];
  bool down = c > -1e-10, up = c < 1e-10;
  if (pm->colflags[j] & ~PCF_PRIORITY) {
    if (!down || prepqobjallowsdown(pm, j) != 1) return 0;
    up = false;
  }
  // The scan writes nothing: the column's range and the arrays are read
  // once.
  const int64_t end = colend(pm, j);
  const int32_t *cind = pm->colind, *rcnt = pm->rowcnt;
  const double *cval = pm->colval;
  const char *sense = pm->sense;
  for (int64_t e = pm->colbeg[j]; e < end && (up || down); e++) {
    int r = cind[e];
    if (r < 0 || rcnt[r] < 0) continue;
    if (sense[r] == '=') {
      prepchargeraw(pm, 4.0 * std::max(pm->collen[j], 0));
      return 0;
    }
    if (cval[e] > 0) up = false;
    else down = false;
  }
  prepchargeraw(pm, 4.0 * std::max(pm->collen[j], 0));
  if (!up && !down) return 0;
  int rc;
  if (up) {
    if (u < inf) return prepfixcolarr(env, pm, j, 1, u, inf);
    if (pm->precrush == 1) return 0;
    if (c < -tol) {
      pm->verdict[0] = j;
      return 5;
    }
    rc = redlogfreecolarr(env, pm, j, 1, l);
  } else {
    if (l > -inf) return prepfixcolarr(env, pm, j, 1, l, inf);
    if (pm->precrush == 1) return 0;
    if (c > tol) {
      pm->verdict[0] = j;
      return 5;
    }
    rc = redlogfreecolarr(env, pm, j, 0, u);
  }
  if (rc) return rc;
  double rowwalk = 0.0;
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) {
    if (!liveincol(pm, e)) continue;
    int r = pm->colind[e];
    pm->rowcnt[r] = -1;
    for (int64_t f = pm->rowbeg[r]; f < rowend(pm, r); f++) {
      int k = pm->rowind[f];
      if (k < 0 || pm->colcnt[k] < 0) continue;
      preppushcol(pm->stacks, k);
      pm->colcnt[k]--;
      pm->rowind[f] = -1;
    }
    rowwalk += std::max(pm->rowlen[r], 0);
  }
  prepchargeraw(pm, 4.0 * rowwalk);
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) pm->colind[e] = -1;
  prepchargeraw(pm, 4.0 * std::max(pm->collen[j], 0));
  pm->collen[j] = -1;
  pm->colcnt[j] = -2;
  return 0;
}

int prepcolpassarr(PresolveModel *pm, Env *env) {
  int count = 0;
  int32_t *cols = nullptr;
  prepdirtycols(pm->stacks, pm, &count, &cols);
  int focus = env->NumericFocus;
  double tfix = focus == 1 ? 1e-11 : focus == 2 || focus == 3 ? 1e-12 : 1e-10;
  RowPlaces places(env);
  ColPassArr p{pm, env, env->TORV_PAR_INFBOUND, env->FeasibilityTol, env->OptimalityTol, &places};
  for (int t = 0; t < count; t++) {
    int l = cols[t];
    if (pm->colcnt[l] < 0) continue;
    int rc = 0;
    if (pm->lb[l] > pm->ub[l] + p.feastol) {
      pm->verdict[0] = l;
      rc = 3;
    } else if (pm->ub[l] - pm->lb[l] <= tfix) {
      rc = preptryfixcolarr(env, pm, l, p.feastol);
    } else if (!env->DualReductions) {
      continue;
    } else if (pm->colflags[l] || pm->colcnt[l] >= 2) {
      if (!nodualfix(pm, l)) rc = prepdualfixcolarr(env, pm, l, p.inf, p.opttol);
    } else if (pm->colcnt[l] == 0) {
      rc = p.emptycol(l);
    } else {
      rc = p.singleton(l);
    }
    if (rc) return rc;
  }
  return 0;
}

}  // namespace tvk
