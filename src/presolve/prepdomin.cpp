// Dominated columns. In the minimisation form with every inequality held
// as '<', column j dominates column k under signs sj, sk when sj c_j <= sk
// c_k, sj a_ij <= sk a_ik in every '<' row, sj a_ij = sk a_ik in every '='
// row, and k is not continuous when j is integer. When moreover the bound
// of j in direction sj is implied by the rest of the model, shifting k
// towards its bound in direction -sk and j by the same amount in
// direction sj keeps every row and does not raise the objective, so some
// optimal solution has k at that bound and k is fixed there.
//
// The first phase takes each changed column as the dominating one, the
// second as the dominated one. Partners come from the shortest relevant
// row of the column; a row with many open candidates is handled once for
// all of them (the group method) and its directions are retired.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "lp/lp.h"
#include "presolve/prepdom.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "runtime/envbuf.h"
#include "runtime/vtime.h"

namespace tvk {

int prepdomtest(const PresolveModel *pm, const DomColumns *copy, const DomSignatures *sigs, int j, int k, int sj,
                int sk, WorkCounter *counter) {
  double units = pm->ncols > 1000000 ? 10.0 : 0.0;
  auto done = [&](double scaled, int result) {
    chargecounter(counter, units + scaled * pm->workscale);
    return result;
  };
  if (sj * pm->obj[j] > sk * pm->obj[k] + 1e-10) return done(0, 0);
  if (pm->coltype[j] != 'C' && pm->coltype[k] == 'C') return done(0, 0);
  int cj = copy->pos[j], ck = copy->pos[k];
  if (sigs->eq[cj] != sigs->eq[ck]) return done(0, 0);
  uint32_t nk = sk > 0 ? sigs->neg[ck] : sigs->pos[ck], pk = sk > 0 ? sigs->pos[ck] : sigs->neg[ck];
  uint32_t nj = sj > 0 ? sigs->neg[cj] : sigs->pos[cj], pj = sj > 0 ? sigs->pos[cj] : sigs->neg[cj];
  if ((nk & ~nj) || (pj & ~pk) || (nk | pk | nj | pj) == 0) return done(0, 0);
  double *dense = pm->accum;
  const int32_t *ind = copy->ind;
  const double *val = copy->val;
  int32_t bj = copy->beg[cj], ej = bj + copy->len[cj], bk = copy->beg[ck], ek = bk + copy->len[ck];
  double work = 0;
  auto clear = [&](int32_t b, int32_t e) {
    for (int32_t p = b; p < e; p++) dense[ind[p]] = 0.0;
    work += 2.0 * (e - b);
  };
  // Pass 1: every row of k against j's value there.
  for (int32_t p = bj; p < ej; p++) dense[ind[p]] = sj * val[p];
  work += 3.0 * (ej - bj);
  int ok = 1;
  for (int32_t p = bk; p < ek && ok; p++) {
    work += 4.0;
    int r = ind[p];
    double vk = sk * val[p], vj = dense[r];
    if (pm->sense[r] == '=' ? std::fabs(vk - vj) > 1e-10 : vk < vj - 1e-10) ok = 0;
  }
  clear(bj, ej);
  if (!ok) return done(work, 0);
  // Pass 2: every row of j against k's value there.
  for (int32_t p = bk; p < ek; p++) dense[ind[p]] = sk * val[p];
  work += 3.0 * (ek - bk);
  for (int32_t p = bj; p < ej && ok; p++) {
    work += 4.0;
    int r = ind[p];
    double vj = sj * val[p], vk = dense[r];
    if (pm->sense[r] == '=' ? std::fabs(vk - vj) > 1e-10 : vj > vk + 1e-10) ok = 0;
  }
  clear(bk, ek);
  return done(work, ok);
}

namespace {

enum : int32_t {
  DOM_DOWN = 1,   // may still dominate in direction -1 (its lower bound is implied)
  DOM_UP = 2,     // may still dominate in direction +1 (its upper bound is implied)
  FIX_UP = 4,     // may be fixed at its upper bound
  FIX_DOWN = 8,   // may be fixed at its lower bound
  DOM_OUT = 16,   // excluded from further tests
};

constexpr double BIGBOUND = 1e8;

struct Dominance {
  PresolveModel *pm;
  Env *env;
  WorkTimer *timer;
  double inf;
  int ncand = 0;
  EnvBuf<int32_t> cands, pos, beg, len, ind;
  EnvBuf<double> val;
  EnvBuf<int32_t> rbeg, rcount, rind;
  EnvBuf<double> rval;
  EnvBuf<uint32_t> eqsig, possig, negsig;
  EnvBuf<int32_t> flags;
  // The group method: the listed columns with their listed bits, the
  // listed columns per row (count, start) and the index behind them.
  EnvBuf<int32_t> listed, listbits, gcnt, gstart, grows, gidx;
  int64_t gcap = 0;
  int nlisted = 0, ngrows = 0;
  DomColumns copy{};
  DomSignatures sigs{};
  double entrywork = 0, lastcheck = 0;
  bool endphase = false, endall = false;

  double work() const { return pm->workcounter ? pm->workcounter->work : 0.0; }
};

// Candidates, their column-wise copy with its transpose, signatures and
// flags. 0, 10001, or -1 when the candidates are too long to compare.
int dombuild(Dominance &d) {
  PresolveModel *pm = d.pm;
  Env *env = d.env;
  int count = 0;
  int32_t *list = nullptr;
  prepdirtycols3(pm->stacks, pm, &count, &list);
  if (!d.cands.make(env, count) || !d.pos.make(env, pm->ncols) || !d.flags.make(env, pm->ncols)) return 10001;
  int64_t total = 0;
  for (int t = 0; t < count; t++) {
    int j = list[t];
    if (pm->colcnt[j] <= 0 || pm->colflags[j] != 0) continue;
    d.cands[d.ncand++] = j;
    total += pm->colcnt[j];
  }
  if (d.ncand == 0 || total > 2000000000 || (d.ncand >= 11 && total > 5000.0 * d.ncand)) return -1;
  int n = d.ncand, m = pm->nrows;
  if (!d.beg.make(env, n) || !d.len.make(env, n) || !d.ind.make(env, total) || !d.val.make(env, total) ||
      !d.rbeg.make(env, m + 1) || !d.rcount.make(env, m) || !d.rind.make(env, total) || !d.rval.make(env, total) ||
      !d.eqsig.make(env, n) || !d.possig.make(env, n) || !d.negsig.make(env, n))
    return 10001;
  for (int j = 0; j < pm->ncols; j++) d.pos[j] = -1;
  int32_t fill = 0;
  int64_t walked = 0;
  for (int c = 0; c < n; c++) {
    int j = d.cands[c];
    d.pos[j] = c;
    d.beg[c] = fill;
    uint32_t eq = 0, ps = 0, ng = 0;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      walked++;
      if (z->col < 0) continue;
      int r = z->row;
      uint32_t bit = 1u << (r % 31);
      if (pm->sense[r] == '=') eq |= bit;
      else if (z->value > 0) ps |= bit;
      else ng |= bit;
      d.ind[fill] = r;
      d.val[fill++] = z->value;
    }
    d.len[c] = fill - d.beg[c];
    d.eqsig[c] = eq;
    d.possig[c] = ps;
    d.negsig[c] = ng;
  }
  double tw = 0;
  transposematrixint(m, n, d.beg.get(), d.len.get(), d.ind.get(), d.val.get(), d.rbeg.get(), d.rcount.get(),
                     d.rind.get(), d.rval.get(), &tw);
  prepcharge(pm, 5.0 * walked + tw);
  d.copy = {d.pos.get(), d.beg.get(), d.len.get(), d.ind.get(), d.val.get()};
  d.sigs = {d.eqsig.get(), d.possig.get(), d.negsig.get()};
  for (int c = 0; c < n; c++) {
    int j = d.cands[c];
    double L, U;
    prepimpliedbounds(pm, j, 3, 0, -1, 0.0, d.inf, &L, &U);
    int32_t f = 0;
    if (L - pm->lb[j] >= -1e-9) f |= DOM_DOWN;
    if (U - pm->ub[j] <= 1e-9) f |= DOM_UP;
    d.flags[j] = f;
  }
  if (!d.listed.make(env, n) || !d.listbits.make(env, n) || !d.gcnt.make(env, m) || !d.gstart.make(env, m) ||
      !d.grows.make(env, m))
    return 10001;
  return 0;
}

// The limit checks before each column of a phase.
int domtick(Dominance &d) {
  PresolveModel *pm = d.pm;
  prepcharge(pm, 10.0);
  if (d.timer && worktimerbudgetspent(d.timer, pm->workcounter)) {
    d.endphase = true;
    return 0;
  }
  double w = d.work();
  if (w > d.lastcheck + 1e7) {
    d.lastcheck = w;
    int stop = 0;
    int rc = presolveprogress(d.env, pm);
    if (!rc) rc = presolvecheck(d.env, pm, &stop);
    if (rc) return rc;
    if (pm->steplimit < 0) {
      d.endall = d.endphase = true;
      return 0;
    }
    if (stop) d.endphase = true;
  }
  if (w - d.entrywork > pm->worklimit / 5) d.endphase = true;
  return 0;
}

// Fixes k at its lower (sk = +1) or upper (sk = -1) bound.
int domfix(Dominance &d, int k, int sk) {
  return prepfixcol(d.env, d.pm, k, 1, sk > 0 ? d.pm->lb[k] : d.pm->ub[k], d.inf);
}

// Tests A and B: j with direction s and coefficient s a(r, j) = astar
// against k with coefficient ak in row r; fixes k on success. *fixed tells.
int domtestpair(Dominance &d, int j, int s, double astar, int k, double ak, bool eqrow, bool *fixed) {
  PresolveModel *pm = d.pm;
  *fixed = false;
  bool a = std::fabs(pm->lb[k]) < BIGBOUND && (eqrow ? std::fabs(ak - astar) <= 1e-10 : ak > astar - 1e-10);
  if (a && prepdomtest(pm, &d.copy, &d.sigs, j, k, s, +1, pm->workcounter)) {
    *fixed = true;
    return domfix(d, k, +1);
  }
  bool b = std::fabs(pm->ub[k]) < BIGBOUND && (eqrow ? std::fabs(-ak - astar) <= 1e-10 : -ak > astar - 1e-10);
  if (b && prepdomtest(pm, &d.copy, &d.sigs, j, k, s, -1, pm->workcounter)) {
    *fixed = true;
    return domfix(d, k, -1);
  }
  return 0;
}

// The row of candidate column j with the fewest live entries among those
// that pass the relevance test on (row, coefficient); -1 when none. On ties
// the first in the column's order.
template <class F> int domshortestrow(Dominance &d, int j, F relevant, double *coef) {
  PresolveModel *pm = d.pm;
  int c = d.pos[j], best = -1;
  for (int32_t p = d.beg[c]; p < d.beg[c] + d.len[c]; p++) {
    int r = d.ind[p];
    if (pm->rowcnt[r] < 0 || !relevant(r, d.val[p])) continue;
    if (best < 0 || pm->rowcnt[r] < pm->rowcnt[best]) best = r, *coef = d.val[p];
  }
  prepcharge(pm, 4.0 * d.len[c]);
  return best;
}

// Lists the candidate columns of row r with a live column and no DOM_OUT,
// each with the bits bitsof(k, a) gives; the count of nonzero results.
template <class F> int domlist(Dominance &d, int r, F bitsof) {
  PresolveModel *pm = d.pm;
  d.nlisted = 0;
  int open = 0;
  for (int32_t p = d.rbeg[r]; p < d.rbeg[r + 1]; p++) {
    int k = d.cands[d.rind[p]];
    if (pm->colcnt[k] <= 0 || (d.flags[k] & DOM_OUT)) continue;
    int32_t b = bitsof(k, d.rval[p]);
    d.listed[d.nlisted] = k;
    d.listbits[d.nlisted++] = b;
    open += b != 0;
  }
  prepcharge(pm, 4.0 * (d.rbeg[r + 1] - d.rbeg[r]));
  return open;
}

// The rows of the listed columns with the listed columns of each (in
// gidx[gstart[r] .. gstart[r] + gcnt[r]]). 0 or 10001.
int domgroupindex(Dominance &d) {
  PresolveModel *pm = d.pm;
  int64_t need = 0;
  d.ngrows = 0;
  for (int t = 0; t < d.nlisted; t++) {
    int c = d.pos[d.listed[t]];
    for (int32_t p = d.beg[c]; p < d.beg[c] + d.len[c]; p++) {
      int r = d.ind[p];
      if (pm->rowcnt[r] < 0) continue;
      if (d.gcnt[r]++ == 0) d.grows[d.ngrows++] = r;
      need++;
    }
    prepcharge(pm, 5.0 * d.len[c]);
  }
  if (need > d.gcap) {
    int64_t cap = static_cast<int64_t>(1.2 * static_cast<double>(need)) + 1;
    if (!d.gidx.make(d.env, cap)) return 10001;
    d.gcap = cap;
  }
  int32_t at = 0;
  for (int t = 0; t < d.ngrows; t++) {
    int r = d.grows[t];
    d.gstart[r] = at;
    at += d.gcnt[r];
    d.gcnt[r] = 0;
  }
  for (int t = 0; t < d.nlisted; t++) {
    int k = d.listed[t], c = d.pos[k];
    for (int32_t p = d.beg[c]; p < d.beg[c] + d.len[c]; p++) {
      int r = d.ind[p];
      if (pm->rowcnt[r] < 0) continue;
      d.gidx[d.gstart[r] + d.gcnt[r]++] = k;
    }
  }
  return 0;
}

void domgroupclear(Dominance &d) {
  for (int t = 0; t < d.ngrows; t++) d.gcnt[d.grows[t]] = 0;
  d.ngrows = 0;
}

// The coefficient of column k in row r from the candidate copy.
double domcoef(const Dominance &d, int k, int r) {
  int c = d.pos[k];
  for (int32_t p = d.beg[c]; p < d.beg[c] + d.len[c]; p++)
    if (d.ind[p] == r) return d.val[p];
  return 0.0;
}

// The listed row of d's relevant rows with the fewest listed columns.
template <class F> int domgrouprow(Dominance &dm, int col, F relevant, double *coef) {
  PresolveModel *pm = dm.pm;
  int c = dm.pos[col], best = -1;
  for (int32_t p = dm.beg[c]; p < dm.beg[c] + dm.len[c]; p++) {
    int r = dm.ind[p];
    if (pm->rowcnt[r] < 0 || !relevant(r, dm.val[p])) continue;
    if (best < 0 || dm.gcnt[r] < dm.gcnt[best]) best = r, *coef = dm.val[p];
  }
  prepcharge(pm, 4.0 * dm.len[c]);
  return best;
}

// First phase, group method on the listed columns of row rstar.
int domgroupdominating(Dominance &d, int rstar) {
  PresolveModel *pm = d.pm;
  if (int rc = domgroupindex(d)) return rc;
  for (int t = 0; t < d.nlisted; t++) {
    int j = d.listed[t];
    for (int s : {-1, +1}) {
      if (pm->colcnt[j] <= 0) break;
      if (!(d.listbits[t] & (s < 0 ? DOM_DOWN : DOM_UP))) continue;
      double a = 0;
      int r = domgrouprow(d, j, [&](int row, double v) { return pm->sense[row] == '=' || s * v > 1e-10; }, &a);
      if (r < 0) continue;
      bool eq = pm->sense[r] == '=';
      for (int32_t p = d.gstart[r]; p < d.gstart[r] + d.gcnt[r]; p++) {
        int k = d.gidx[p];
        if (k == j || pm->colcnt[k] <= 0) continue;
        bool fixed;
        if (int rc = domtestpair(d, j, s, s * a, k, domcoef(d, k, r), eq, &fixed)) return rc;
      }
      prepcharge(pm, 5.0 * d.gcnt[r]);
    }
  }
  for (int t = 0; t < d.nlisted; t++) {
    int k = d.listed[t];
    if (pm->sense[rstar] == '=') d.flags[k] |= DOM_OUT;
    else d.flags[k] &= ~d.listbits[t];
  }
  domgroupclear(d);
  return 0;
}

// First phase for column j in direction s.
int domasdominating(Dominance &d, int j, int s) {
  PresolveModel *pm = d.pm;
  double coef = 0;
  int rstar = domshortestrow(d, j, [&](int r, double v) { return pm->sense[r] == '=' || s * v > 1e-10; }, &coef);
  if (rstar < 0 || pm->rowcnt[rstar] > std::min(pm->ncols, 999)) return 0;
  bool eq = pm->sense[rstar] == '=';
  if (pm->rowcnt[rstar] > 50) {
    int open = domlist(d, rstar, [&](int k, double a) {
      int32_t f = d.flags[k];
      return eq ? f & (DOM_DOWN | DOM_UP) : a > 0 ? f & DOM_UP : f & DOM_DOWN;
    });
    if (open >= 6) return domgroupdominating(d, rstar);
  }
  double astar = s * coef;
  for (int32_t p = d.rbeg[rstar]; p < d.rbeg[rstar + 1]; p++) {
    int k = d.cands[d.rind[p]];
    if (k == j || pm->colcnt[k] <= 0 || (d.flags[k] & DOM_OUT)) continue;
    bool fixed;
    if (int rc = domtestpair(d, j, s, astar, k, d.rval[p], eq, &fixed)) return rc;
  }
  prepcharge(pm, 5.0 * (d.rbeg[rstar + 1] - d.rbeg[rstar]));
  d.flags[j] &= ~(s > 0 ? DOM_UP : DOM_DOWN);
  return 0;
}

// Tests the dominators of x (direction t, coefficient bstar = t a(r, x))
// among the columns cols[0..n) of row r; fixes x at the first success.
int domfinddominator(Dominance &d, int x, int t, double bstar, int r, const int32_t *cols, int n, bool rowwise,
                     bool *fixed) {
  PresolveModel *pm = d.pm;
  *fixed = false;
  for (int e = 0; e < n; e++) {
    int dc = rowwise ? d.cands[d.rind[d.rbeg[r] + e]] : cols[e];
    if (dc == x || pm->colcnt[dc] <= 0) continue;
    double ad = rowwise ? d.rval[d.rbeg[r] + e] : domcoef(d, dc, r);
    int32_t f = d.flags[dc];
    bool win = (bstar > ad - 1e-10 && (f & DOM_UP) && prepdomtest(pm, &d.copy, &d.sigs, dc, x, +1, t, pm->workcounter)) ||
               (bstar > -ad - 1e-10 && (f & DOM_DOWN) &&
                prepdomtest(pm, &d.copy, &d.sigs, dc, x, -1, t, pm->workcounter));
    if (win) {
      *fixed = true;
      prepcharge(pm, 5.0 * (e + 1));
      return domfix(d, x, t);
    }
  }
  prepcharge(pm, 5.0 * n);
  return 0;
}

// Second phase, group method on the listed columns of row rstar.
int domgroupdominated(Dominance &d) {
  PresolveModel *pm = d.pm;
  if (int rc = domgroupindex(d)) return rc;
  for (int i = 0; i < d.nlisted; i++) {
    int x = d.listed[i];
    for (int t : {-1, +1}) {
      if (pm->colcnt[x] <= 0) break;
      if (!(d.listbits[i] & (t < 0 ? FIX_UP : FIX_DOWN))) continue;
      double b = 0;
      int r = domgrouprow(d, x, [&](int, double v) { return t * v < -1e-10; }, &b);
      if (r < 0) continue;
      bool fixed;
      if (int rc = domfinddominator(d, x, t, t * b, r, d.gidx.get() + d.gstart[r], d.gcnt[r], false, &fixed))
        return rc;
    }
  }
  for (int i = 0; i < d.nlisted; i++) d.flags[d.listed[i]] &= ~d.listbits[i];
  domgroupclear(d);
  return 0;
}

// Second phase for column x in direction t (-1: fixed at its upper bound,
// +1: at its lower bound).
int domasdominated(Dominance &d, int x, int t) {
  PresolveModel *pm = d.pm;
  double coef = 0;
  int rstar = domshortestrow(d, x, [&](int, double v) { return t * v < -1e-10; }, &coef);
  if (rstar < 0 || pm->rowcnt[rstar] > std::min(pm->ncols, 999)) return 0;
  if (pm->rowcnt[rstar] > 50) {
    int open = domlist(d, rstar, [&](int k, double a) { return d.flags[k] & (a > 0 ? FIX_UP : FIX_DOWN); });
    if (open >= 6) return domgroupdominated(d);
  }
  bool fixed;
  return domfinddominator(d, x, t, t * coef, rstar, nullptr, d.rbeg[rstar + 1] - d.rbeg[rstar], true, &fixed);
}

int domphases(Dominance &d) {
  PresolveModel *pm = d.pm;
  for (int c = 0; c < d.ncand && !d.endphase; c++) {
    int j = d.cands[c];
    if (int rc = domtick(d)) return rc;
    if (d.endphase) break;
    for (int s : {-1, +1}) {
      if (pm->colcnt[j] <= 0) break;
      if (!(d.flags[j] & (s < 0 ? DOM_DOWN : DOM_UP))) continue;
      if (int rc = domasdominating(d, j, s)) return rc;
    }
  }
  if (d.endall) return 0;
  d.endphase = false;
  for (int c = 0; c < d.ncand; c++) {
    int j = d.cands[c];
    if (pm->colcnt[j] <= 0 || (d.flags[j] & DOM_OUT)) continue;
    int32_t f = d.flags[j] | FIX_UP | FIX_DOWN;
    if (std::fabs(pm->lb[j]) > BIGBOUND) f &= ~FIX_DOWN;
    if (std::fabs(pm->ub[j]) > BIGBOUND) f &= ~FIX_UP;
    if (d.eqsig[c] != 0) f = DOM_OUT;
    d.flags[j] = f;
  }
  for (int c = 0; c < d.ncand; c++) {
    int x = d.cands[c];
    if (int rc = domtick(d)) return rc;
    if (d.endphase) break;
    for (int t : {-1, +1}) {
      if (pm->colcnt[x] <= 0 || (d.flags[x] & DOM_OUT)) break;
      if (!(d.flags[x] & (t < 0 ? FIX_UP : FIX_DOWN))) continue;
      if (int rc = domasdominated(d, x, t)) return rc;
    }
  }
  return 0;
}

bool anyinequality(const PresolveModel *pm) {
  for (int r = 0; r < pm->nrows; r++)
    if (pm->rowcnt[r] > 0 && pm->sense[r] == '<') return true;
  return false;
}

}  // namespace

int prepdominated(PresolveModel *pm, Env *env, WorkTimer *timer) {
  if (int rc = presolveprogress(env, pm)) return rc;
  if (!anyinequality(pm)) return presolveprogress(env, pm);
  Dominance d;
  d.pm = pm;
  d.env = env;
  d.timer = timer;
  d.inf = env->TORV_PAR_INFBOUND;
  d.entrywork = d.lastcheck = d.work();
  int rc = dombuild(d);
  if (rc == -1) return presolveprogress(env, pm);
  if (rc) return rc;
  if ((rc = domphases(d))) return rc;
  return presolveprogress(env, pm);
}

}  // namespace tvk
