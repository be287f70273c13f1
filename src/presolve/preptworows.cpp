// Two-row reductions in the linked form of the working model. For a base
// row r and a partner row i sharing many of its columns, the activity of
// i's shared part is bounded over the column bounds cut by row r instead of
// over the bounds alone. The tighter range proves the model infeasible,
// makes i redundant, tightens the bounds of i's other columns, or lowers
// coefficients of its integer columns. Partners are found through short
// columns only.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "presolve/preptworows.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double BIG = 1e100;

struct TwoRowsLinked {
  PresolveModel *pm;
  Env *env;
  WorkTimer *timer;
  int effort;
  double inf, FT, D;
  int limit = 0;
  int32_t *iscand = nullptr;   // per row: 1 for a candidate row
  int32_t *counter = nullptr;  // per row: shared short columns with the base row
  double *rweight = nullptr;   // per row: range weight of those columns (effort 1)
  int32_t *partners = nullptr;
  int32_t *rowmark = nullptr;  // per row: activities to recompute
  int32_t *pcand = nullptr;
  int npcand = 0;
  double *locand = nullptr, *upcand = nullptr;  // per column
  int32_t *touched = nullptr, *tlist = nullptr;
  int ntouched = 0;
  int32_t *scol = nullptr, *ocol = nullptr;
  double *sval = nullptr, *rval = nullptr, *negr = nullptr, *oval = nullptr, *s1 = nullptr, *s2 = nullptr;
  int removed = 0;

  int setup();
  void release();
  int baserow(int r);
  int pair(int r, int i, bool *done);
  int apply(int r, int i, int k, int no, const TermRange &S, double smax, double smin, bool *gone, bool *changed);
  void candidate(int j, bool upper, double v);
  void markrow(int i);
  void markcolrows(int j);
  void removerow(int i);
  int coefs(int i, int no, double Mp);
  int flushbounds();
  int run();
};

int TwoRowsLinked::setup() {
  int m = pm->nrows, n = pm->ncols;
  int longest = 1;
  for (int r = 0; r < m; r++) longest = std::max(longest, pm->rowcnt[r]);
  size_t room = static_cast<size_t>(longest) + 1;
  iscand = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  counter = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  rweight = envzalloc<double>(env, static_cast<size_t>(m) + 1);
  partners = envalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  rowmark = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  pcand = envalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  locand = envalloc<double>(env, static_cast<size_t>(n) + 1);
  upcand = envalloc<double>(env, static_cast<size_t>(n) + 1);
  touched = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  tlist = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  scol = envalloc<int32_t>(env, room);
  ocol = envalloc<int32_t>(env, room);
  sval = envalloc<double>(env, room);
  rval = envalloc<double>(env, room);
  negr = envalloc<double>(env, room);
  oval = envalloc<double>(env, room);
  s1 = envalloc<double>(env, room);
  s2 = envalloc<double>(env, room);
  if (!iscand || !counter || !rweight || !partners || !rowmark || !pcand || !locand || !upcand || !touched ||
      !tlist || !scol || !ocol || !sval || !rval || !negr || !oval || !s1 || !s2)
    return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

void TwoRowsLinked::release() {
  envfree(env, iscand);
  envfree(env, counter);
  envfree(env, rweight);
  envfree(env, partners);
  envfree(env, rowmark);
  envfree(env, pcand);
  envfree(env, locand);
  envfree(env, upcand);
  envfree(env, touched);
  envfree(env, tlist);
  envfree(env, scol);
  envfree(env, ocol);
  envfree(env, sval);
  envfree(env, rval);
  envfree(env, negr);
  envfree(env, oval);
  envfree(env, s1);
  envfree(env, s2);
}

inline bool live(const PresolveModel *pm, const PresolveNz *z) { return z->col >= 0 && pm->colcnt[z->col] >= 0; }

void TwoRowsLinked::markrow(int i) {
  if (rowmark[i]) return;
  rowmark[i] = 1;
  pcand[npcand++] = i;
}

void TwoRowsLinked::markcolrows(int j) {
  int walked = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    walked++;
    if (z->col >= 0 && pm->rowcnt[z->row] >= 0) markrow(z->row);
  }
  prepcharge(pm, 2.0 * walked);
}

// Keeps the tightest candidate bound of column j over the partners of one
// base row.
void TwoRowsLinked::candidate(int j, bool upper, double v) {
  if (pm->colflags[j] & PCF_SEMI) return;
  if (pm->coltype && pm->coltype[j] != 'C') v = upper ? std::floor(v + FT) : std::ceil(v - FT);
  if (!touched[j]) {
    touched[j] = 1;
    tlist[ntouched++] = j;
    locand[j] = -BIG;
    upcand[j] = BIG;
  }
  if (upper) upcand[j] = std::min(upcand[j], v);
  else locand[j] = std::max(locand[j], v);
}

void TwoRowsLinked::removerow(int i) {
  int walked = 0;
  for (PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    preppushcol(pm->stacks, z->col);
    pm->colcnt[z->col]--;
    z->col = -1;
  }
  prepcharge(pm, 5.0 * walked);
  pm->rowcnt[i] = -2;
  removed++;
}

// Lowers the coefficients of row i's own integer columns with lower bound
// 0 against the excess Mp of its maximum activity over its side; the
// excess itself stays what it was. Returns the number of changed entries.
int TwoRowsLinked::coefs(int i, int no, double Mp) {
  int changed = 0;
  for (int t = 0; t < no; t++) {
    int j = ocol[t];
    double a = oval[t];
    if (!pm->coltype || pm->coltype[j] == 'C' || pm->lb[j] != 0.0) continue;
    double na = a, drop = 0.0;
    if (a > Mp + D && pm->ub[j] == 1.0) {
      na = Mp;
      drop = a - Mp;
    } else if (-a > Mp + D) {
      na = -Mp;
    } else {
      continue;
    }
    if (std::fabs(na - a) < 1e-13) continue;
    for (PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow) {
      if (z->col != j) continue;
      if (std::fabs(na) < 1e-10) {
        z->col = -1;
        pm->colcnt[j]--;
        pm->rowcnt[i]--;
      } else {
        z->value = na;
      }
      break;
    }
    pm->rhs[i] -= drop;
    preppushcol(pm->stacks, j);
    changed++;
  }
  prepcharge(pm, 4.0 * pm->rowcnt[i]);
  if (changed) {
    preppushrow(pm->stacks, i);
    markrow(i);
    pm->ncoefmod += changed;
  }
  return changed;
}

// The reductions on row i from the range [smin, smax] of its shared part
// S (old range in S) under one reading of row r; no own entries.
int TwoRowsLinked::apply(int r, int i, int k, int no, const TermRange &S, double smax, double smin, bool *gone,
                         bool *changed) {
  bool eq = pm->sense[i] == '=';
  bool mvalid = pm->mininf[i] == S.loinf, Mvalid = pm->maxinf[i] == S.hiinf;
  double mp = pm->minrel[i] - S.lo + smin, Mp = pm->maxrel[i] - S.hi + smax;
  if ((mvalid && mp > D) || (eq && Mvalid && Mp < -D)) {
    pm->verdict[0] = r;
    pm->verdict[2] = i;
    return 3;
  }
  if (!eq && Mvalid && Mp < 1e-10) {
    bool keep = false;
    if (env->NumericFocus >= 1 && k <= 2)
      for (int t = 0; t < k && !keep; t++) {
        int j = scol[t];
        keep = std::fabs(sval[t] / rval[t]) >= 1e5 - 1e-10 && std::fabs(sval[t]) * (pm->ub[j] - pm->lb[j]) > 1e-6;
      }
    if (!keep) {
      removerow(i);
      *gone = true;
      return 0;
    }
  }
  if (pm->mode != 1) return 0;
  int ownloinf = pm->mininf[i] - S.loinf, ownhiinf = pm->maxinf[i] - S.hiinf;
  // Minimum side: row i's slack at its new minimum activity bounds how far
  // each own column may move from the bound it takes there.
  if (ownloinf == 0 && smin - S.lo > D * std::max(1.0, -pm->minrel[i])) {
    double s = -mp;
    if (std::fabs(s) <= 1e-10) s = 0.0;
    for (int t = 0; t < no; t++) {
      int j = ocol[t];
      double a = oval[t];
      if (a > 1e-8) candidate(j, true, pm->lb[j] + s / a);
      else if (a < -1e-8) candidate(j, false, pm->ub[j] + s / a);
    }
  } else if (ownloinf == 1) {
    double s = -mp;
    if (std::fabs(s) <= 1e-10) s = 0.0;
    for (int t = 0; t < no; t++) {
      int j = ocol[t];
      double a = oval[t];
      if (a > 1e-8 && pm->lb[j] <= -inf) candidate(j, true, s / a);
      else if (a < -1e-8 && pm->ub[j] >= inf) candidate(j, false, s / a);
    }
  }
  if (eq) {
    if (ownhiinf == 0 && S.hi - smax > D * std::max(1.0, pm->maxrel[i])) {
      double s = -Mp;
      if (std::fabs(s) <= 1e-10) s = 0.0;
      for (int t = 0; t < no; t++) {
        int j = ocol[t];
        double a = oval[t];
        if (a < -1e-8) candidate(j, true, pm->lb[j] + s / a);
        else if (a > 1e-8) candidate(j, false, pm->ub[j] + s / a);
      }
    } else if (ownhiinf == 1) {
      double s = -Mp;
      if (std::fabs(s) <= 1e-10) s = 0.0;
      for (int t = 0; t < no; t++) {
        int j = ocol[t];
        double a = oval[t];
        if (a < -1e-8 && pm->lb[j] <= -inf) candidate(j, true, s / a);
        else if (a > 1e-8 && pm->ub[j] >= inf) candidate(j, false, s / a);
      }
    }
  }
  prepcharge(pm, 3.0 * no);
  // A row kept by the numerical guard has no excess to tighten against.
  if (!eq && Mvalid && Mp >= 1e-10 && S.hi - smax > D * std::max(1.0, pm->maxrel[i]))
    *changed = coefs(i, no, Mp) > 0;
  return 0;
}

// Row i under base row r, whose coefficients sit in the dense scratch.
int TwoRowsLinked::pair(int r, int i, bool *done) {
  const double *mark = pm->accum;
  int k = 0, no = 0, walked = 0;
  for (PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow) {
    walked++;
    if (!live(pm, z)) continue;
    if (mark[z->col] != 0.0) {
      scol[k] = z->col;
      sval[k] = z->value;
      rval[k++] = mark[z->col];
    } else {
      ocol[no] = z->col;
      oval[no++] = z->value;
    }
  }
  prepcharge(pm, 10.0 * walked);
  if (k == 0) return 0;
  TermRange R, S;
  for (int t = 0; t < k; t++) {
    int j = scol[t];
    R.add(rval[t], pm->lb[j], pm->ub[j], inf);
    S.add(sval[t], pm->lb[j], pm->ub[j], inf);
  }
  prepcharge(pm, 6.0 * k);
  bool rinf = R.loinf > 0 || R.hiinf > 0;
  bool gone = false, changed = false;
  // r read as written: sum over S of r x <= rhs(r) - (minimum of r outside S).
  if (pm->mininf[r] == R.loinf && (rinf || R.hi - R.lo >= -pm->minrel[r] + D)) {
    for (int t = 0; t < k; t++) negr[t] = -rval[t];
    double smax, smin;
    prepknapbound(pm, k, sval, negr, scol, pm->lb, pm->ub, s2, pm->minrel[r] - R.lo, inf, s1, &smax, &smin);
    if (smax > -5e99 && smax < 5e99 && smin > -5e99 && smin < 5e99)
      if (int rc = apply(r, i, k, no, S, smax, smin, &gone, &changed)) return rc;
  }
  // An equality r read the other way: sum over S of r x >= rhs(r) - (maximum outside S).
  if (pm->sense[r] == '=' && !gone && !changed && pm->maxinf[r] == R.hiinf &&
      (rinf || R.hi - R.lo >= pm->maxrel[r] + D)) {
    double smax, smin;
    prepknapbound(pm, k, sval, rval, scol, pm->lb, pm->ub, s2, R.hi - pm->maxrel[r], inf, s1, &smax, &smin);
    if (smax > -5e99 && smax < 5e99 && smin > -5e99 && smin < 5e99)
      if (int rc = apply(r, i, k, no, S, smax, smin, &gone, &changed)) return rc;
  }
  *done = gone;
  return 0;
}

// The candidate bounds of one base row's partners, then the activities of
// the rows they touch.
int TwoRowsLinked::flushbounds() {
  int rc = 0;
  for (int t = 0; t < ntouched; t++) {
    int j = tlist[t];
    touched[j] = 0;
    if (rc || pm->colcnt[j] < 0) continue;
    double lo = locand[j], up = upcand[j], l = pm->lb[j], u = pm->ub[j];
    if (lo - up > D) {
      pm->verdict[0] = j;
      rc = 3;
      continue;
    }
    bool moved = false;
    if (lo > l + D && lo > -1e8) {
      pm->lb[j] = std::min(lo, u);
      pm->nbndtight++;
      moved = true;
      if (up < u - D && up < 1e8) {
        pm->ub[j] = std::max(up, pm->lb[j]);
        pm->nbndtight++;
      }
    } else if (up < u - D && up < 1e8) {
      pm->ub[j] = std::max(up, l);
      pm->nbndtight++;
      moved = true;
    }
    if (!moved) continue;
    preppushcol(pm->stacks, j);
    markcolrows(j);
    if (pm->ub[j] - pm->lb[j] < 1e-10) rc = preptryfixcol(env, pm, j, FT);
  }
  ntouched = 0;
  if (npcand > 0) {
    int n = 0;
    for (int t = 0; t < npcand; t++) {
      rowmark[pcand[t]] = 0;
      if (pm->rowcnt[pcand[t]] >= 0) pcand[n++] = pcand[t];
    }
    if (n > 0) prepcomputeactivity(pm, env, n, pcand);
    npcand = 0;
  }
  return rc;
}

int TwoRowsLinked::baserow(int r) {
  int cnt = pm->rowcnt[r];
  if (cnt < 2 || cnt > 1000000) return 0;
  double *mark = pm->accum;
  bool tiny = false;
  int walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (!live(pm, z)) continue;
    mark[z->col] = z->value;
    if (std::fabs(z->value) < 1e-6) tiny = true;
  }
  prepcharge(pm, 2.0 * walked);
  auto clear = [&] {
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) mark[z->col] = 0.0;
  };
  if (tiny) {
    clear();
    return 0;
  }
  int np = 0;
  int64_t scanned = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (!live(pm, z) || pm->colcnt[z->col] > limit) continue;
    int j = z->col;
    double range = pm->ub[j] - pm->lb[j];
    bool infrange = pm->ub[j] >= inf || pm->lb[j] <= -inf;
    for (PresolveNz *y = pm->colhead[j]; y; y = y->nextincol) {
      scanned++;
      int i = y->row;
      if (y->col < 0 || i == r || !iscand[i] || pm->rowcnt[i] < 2 || pm->rowcnt[i] > 1000000) continue;
      if (counter[i]++ == 0) {
        partners[np++] = i;
        rweight[i] = 0.0;
      }
      if (effort == 1) rweight[i] += std::fabs(y->value) * (infrange ? BIG : range);
    }
  }
  prepcharge(pm, 3.0 * static_cast<double>(scanned));
  int kept = 0;
  for (int t = 0; t < np; t++) {
    int i = partners[t];
    int shared = counter[i];
    counter[i] = 0;
    if (shared < 2 || 2 * shared < std::min(cnt, pm->rowcnt[i])) continue;
    if (effort == 1 && pm->rowcnt[i] - shared >= 2) {
      double w = rweight[i];
      bool canimprove = pm->mininf[i] > 0 || w + pm->minrel[i] < -1e-10;
      bool room = pm->sense[i] != '=' || pm->maxinf[i] > 0 || pm->maxrel[i] - w > 1e-10;
      int ninf = pm->mininf[i] + pm->maxinf[i];
      double actrange = ninf > 0 ? ninf * BIG : pm->maxrel[i] - pm->minrel[i];
      if (canimprove && room && w < 0.8 * actrange) continue;
    }
    partners[kept++] = i;
  }
  int rc = 0;
  for (int t = 0; t < kept && !rc; t++) {
    int i = partners[t];
    if (pm->rowcnt[i] < 0 || pm->rowcnt[r] < 0) continue;
    bool gone = false;
    rc = pair(r, i, &gone);
  }
  clear();
  if (rc) return rc;
  return flushbounds();
}

int TwoRowsLinked::run() {
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows3(pm->stacks, pm, &count, &rows);
  double total = 0.0;
  int ncand = 0;
  for (int t = 0; t < count; t++)
    if (pm->rowcnt[rows[t]] > 1) {
      total += pm->rowcnt[rows[t]];
      ncand++;
    }
  if (ncand == 0 || total > 2e9) return 0;
  if (int rc = setup()) return rc;
  for (int t = 0; t < count; t++)
    if (pm->rowcnt[rows[t]] > 1) iscand[rows[t]] = 1;
  prepcharge(pm, 2.0 * count);
  if (effort == 1)
    limit = pm->nrows <= 256 ? 32 : static_cast<int>(2.0 * std::sqrt(static_cast<double>(pm->nrows)));
  else
    limit = static_cast<int>(2.0 * std::sqrt(static_cast<double>(pm->nnz))) + 32;
  double lastcheck = pm->workcounter ? pm->workcounter->work : 0.0;
  for (int t = 0; t < count; t++) {
    int r = rows[t];
    if (!iscand[r]) continue;
    double now = pm->workcounter ? pm->workcounter->work : 0.0;
    if (now - lastcheck > 1e7) {
      lastcheck = now;
      if (int rc = presolveprogress(env, pm)) return rc;
      if (int rc = presolvecheck(env, pm, nullptr)) return rc;
      if (pm->steplimit < 0) return 0;
    }
    if (timer && worktimerbudgetspent(timer, pm->workcounter)) return 0;
    if (int rc = baserow(r)) return rc;
  }
  return 0;
}

}  // namespace

int preptworows(PresolveModel *pm, Env *env, WorkTimer *timer, int effort) {
  TwoRowsLinked w{pm, env, timer, effort, env->TORV_PAR_INFBOUND, env->FeasibilityTol, 100.0 * env->FeasibilityTol};
  int rc = w.run();
  w.release();
  pm->nrowsdel += w.removed;
  return rc;
}

}  // namespace tvk
