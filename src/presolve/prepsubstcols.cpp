// Column substitution: every column with a target is replaced by
// scale x target + shift. Chains of targets are resolved first, columns
// whose role forbids the replacement are refused, then the columns are
// moved group by group onto their targets on the linked lists: row
// entries, costs, SOS memberships and quadratic terms. Each replaced
// column gets one type-2 reduction record.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubst.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Runs a substitution in stages that share one map. The entry point first reduces each target to a
// final column, drops the refused entries and sorts the rest by target. Each group then goes
// through the group service, which edits rows, sides, linear costs and counts in the linked lists
// and marks the replaced columns with count -3. The set rewrite relies on that mark, so it runs
// after the groups. The sets and quadratic parts are rewritten only if some replaced column
// carries the matching flag. Two scratch arrays of the model, zero8 and marks, are borrowed and
// must be handed back all zero.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Roles that a later stage can carry over to the target; any other flag on a column refuses it.
constexpr int32_t ALLOWED = PCF_SOS1 | PCF_QOBJ | PCF_QCQUAD | PCF_QCLIN;
constexpr int32_t QCBITS = PCF_QCQUAD | PCF_QCLIN;

// One nonzero's contribution a x over [l, u] in or out (sign +1 / -1) of
// its row's activities.
void activityterm(PresolveModel *pm, const PresolveNz *z, double l, double u, double inf, int sign) {
  // A positive coefficient reaches its maximum at u and its minimum at l, a negative one the other
  // way round. Infinite bounds are only counted, so the finite sums stay usable and a term can be
  // taken out again exactly as it went in. For a = -2 on [1, 4] the maximum gets -2 and the
  // minimum -8.
  double a = z->value;
  if (a == 0.0) return;
  int r = z->row;
  double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
  if (std::fabs(hi) >= inf) pm->maxinf[r] += sign;
  else pm->maxrel[r] += sign * a * hi;
  if (std::fabs(lo) >= inf) pm->mininf[r] += sign;
  else pm->minrel[r] += sign * a * lo;
}

// One accepted replacement, col = scale x target + shift, sorted so that the columns of one target
// lie together.
struct Quad {
  int32_t target, col;
  double scale, shift;
};

// Resolves every chain of the map in place (see prepsubstcols).
void resolvechains(PresolveModel *pm, int n, int32_t *target, double *scale, double *shift) {
  // Walks from each column to the end of its chain and shortens the links on the way, so later
  // walks over the same chain take fewer steps. Cycles are cut so that one member stays as the
  // target, and a column mapped to itself ends with -1. The code tests only scale before it uses
  // both arrays, so scale and shift must be given together or both be null.
  double steps = 0;
  for (int j = 0; j < n; j++) {
    int k = target[j];
    if (k < 0) continue;
    double c = scale ? scale[j] : 1.0, d = shift ? shift[j] : 0.0;
    for (;;) {
      int m = target[k];
      if (m < 0 || m == k || m == j) break;
      int nx = target[m];
      if (nx < 0 || nx == m || nx == j || nx == k) {
        // Here k and m point at each other; cutting m's link makes m the final target.
        if (nx == k) target[m] = -1;
        // walk to m over the link k -> m
      } else {
        // Skips m by composing k -> m with m -> nx. The shift must be updated first, because it
        // needs the old scale[k].
        if (scale) {
          shift[k] += scale[k] * shift[m];
          scale[k] *= scale[m];
        }
        target[k] = nx;
      }
      // Adds the link out of k to j's own map, again shift before scale. With x_j = 2 x_k + 1 and
      // x_k = 3 x_m + 4, d becomes 1 + 2 * 4 = 9 and c becomes 6.
      if (scale) {
        d += c * shift[k];
        c *= scale[k];
      }
      k = target[k];
      steps++;
    }
    target[j] = k;
    if (scale) {
      scale[j] = c;
      shift[j] = d;
    }
    // The chain came back to j: the last column loses its link and remains as the target of the
    // cycle.
    if (target[k] == j) target[k] = -1;
    if (k == j) target[j] = -1;
  }
  if (pm->workcounter) pm->workcounter->work += 4.0 * steps + 3.0 * n;
}

// A negative setting counts as 2. With 0, columns with quadratic terms are refused; with 1 they
// are taken, except that a shift is refused for a column in a quadratic constraint; from 2 on that
// is allowed too.
int qsubstmode(const Env *env) {
  int q = env->TORV_PAR_PREQSUBST;
  return q < 0 ? 2 : q;
}

// A negative count means the column is no longer live, which rules it out on either side of the
// replacement.
bool accepted(const PresolveModel *pm, const Env *env, int j, int k, double t) {
  int32_t f = pm->colflags[j];
  if (f & ~ALLOWED) return false;
  if (pm->colcnt[j] < 0 || pm->colcnt[k] < 0) return false;
  int q = qsubstmode(env);
  if (q == 0 && (f & (PCF_QOBJ | QCBITS))) return false;
  if (t != 0.0) {
    // A set limits which members are nonzero, and with a shift x_j = 0 no longer corresponds to
    // x_k = 0, so the target could not take j's place.
    if (f & PCF_SOS1) return false;
    if ((f & QCBITS) && q < 2) return false;
  }
  return true;
}

// Rewrites the type-1 sets onto the targets; 3 with the set recorded when
// a column repeated in a set cannot be 0.
int substsos(PresolveModel *pm, Env *env, const int32_t *target) {
  double work = 0;
  bool rewritten = false;
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] != 1) continue;
    work += 2;
    // All old members lose the flag before any new one gets it. In a single pass, a target that is
    // also a later member would have its fresh flag cleared.
    for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) pm->colflags[pm->sosind[p]] &= ~PCF_SOS1;
    for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) {
      int j = pm->sosind[p];
      // The count -3 shows that prepsubstgroup really replaced the column.
      if (target[j] >= 0 && pm->colcnt[j] == -3) {
        pm->sosind[p] = target[j];
        rewritten = true;
      }
      pm->colflags[pm->sosind[p]] |= PCF_SOS1;
      work += 2;
    }
  }
  prepcharge(pm, work);
  if (!rewritten) return 0;
  work = 0;
  int32_t *seen = pm->marks;  // all zero between calls
  double inf = env->TORV_PAR_INFBOUND, itol = env->IntFeasTol;
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] != 1) continue;
    int out = pm->sosbeg[s];
    int rc = 0;
    for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) {
      int h = pm->sosind[p];
      work += 2;
      if (!seen[h]) {
        seen[h] = 1;
        pm->sosind[out++] = h;
        work += 2;
        continue;
      }
      // At most one member of the set may be nonzero, so a column that fills two places must be 0.
      // The mark 2 makes a third occurrence pass without fixing the column again. After an error
      // the loop only goes on packing.
      if (seen[h] != 1 || rc) continue;
      seen[h] = 2;
      if (pm->lb[h] > itol || pm->ub[h] < -itol) {
        pm->verdict[0] = s;
        rc = 3;
      } else if (pm->lb[h] != 0.0 || pm->ub[h] != 0.0) {
        rc = prepfixcol(env, pm, h, 0, 0.0, inf);
      }
    }
    // Every marked column was also written to the packed front part, so this pass clears all
    // marks, on the error path as well.
    for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) seen[pm->sosind[p]] = 0;
    if (rc) {
      prepcharge(pm, work);
      return rc;
    }
    pm->sosend[s] = out;
  }
  prepcharge(pm, work);
  return 0;
}

// The map entry of column j after the base is taken off: its target or -1.
inline int mapped(const int32_t *map, int base, int j) { return map[j] - base; }

struct Trip {
  int32_t a, b;
  double v;
};

}  // namespace

// Uses the bounds and the value as they are now, so call it before either changes and call
// prepactaddnz afterwards.
void prepactsubnz(PresolveModel *pm, Env *env, const PresolveNz *z) {
  if (z->col < 0) return;
  activityterm(pm, z, pm->lb[z->col], pm->ub[z->col], env->TORV_PAR_INFBOUND, -1);
}

void prepactaddnz(PresolveModel *pm, Env *env, const PresolveNz *z) {
  if (z->col < 0) return;
  activityterm(pm, z, pm->lb[z->col], pm->ub[z->col], env->TORV_PAR_INFBOUND, 1);
}

int prepsubstgroup(PresolveModel *pm, Env *env, int k, int m, const int32_t *cols, const double *scales,
                   const double *shifts, int activities) {
  // Maps a row to k's live nonzero there, so an entry of a replaced column finds its partner
  // without a search.
  PresolveNz **slot = reinterpret_cast<PresolveNz **>(pm->zero8);  // all null between calls
  double inf = env->TORV_PAR_INFBOUND;
  double cnt = 0;
  for (PresolveNz *z = pm->colhead[k]; z; z = z->nextincol)
    if (z->col >= 0) {
      // The target's values are about to change: its contributions leave the activities here and
      // return with the final values in the last loop.
      if (activities) prepactsubnz(pm, env, z);
      slot[z->row] = z;
      cnt++;
    }
  prepcharge(pm, 3.0 * cnt);
  for (int i = 0; i < m; i++) {
    int j = cols[i];
    double f = scales ? scales[i] : 1.0, g = shifts ? shifts[i] : 0.0;
    // The record first: when it cannot be written, j is left as it was.
    if (int rc = redlogsubst1(env, pm, j, k, f, g)) {
      // Empties the slots and restores k's activities, with the entries merged from earlier
      // columns of the group included. Those columns stay replaced.
      for (PresolveNz *y = pm->colhead[k]; y; y = y->nextincol)
        if (y->col >= 0) {
          slot[y->row] = nullptr;
          if (activities) prepactaddnz(pm, env, y);
        }
      return rc;
    }
    double len = 0;
    PresolveNz *z = pm->colhead[j], *keep = nullptr, *keeptail = nullptr;
    while (z) {
      PresolveNz *next = z->nextincol;
      if (z->col >= 0) {
        int r = z->row;
        double a = z->value;
        len++;
        // The constant g a lowers the side and raises both finite sums by the same amount, so the
        // sums move as activity minus side. For an entry 2 and x_j = 3 x_k + 1, the entry becomes
        // 6, the side drops by 2 and the sums rise by 2.
        if (activities) {
          activityterm(pm, z, pm->lb[j], pm->ub[j], inf, -1);
          pm->maxrel[r] += g * a;
          pm->minrel[r] += g * a;
        }
        pm->rhs[r] -= g * a;
        // If k already has an entry in the row, the two merge and j's node dies, so the row has
        // one entry fewer. Otherwise the node itself moves to k's list: the row count stays, k's
        // count grows, and the slot lets later columns of the group merge into it.
        if (PresolveNz *kn = slot[r]) {
          kn->value += f * a;
          z->col = -1;
          pm->rowcnt[r]--;
        } else {
          z->col = k;
          z->value = f * a;
          z->nextincol = pm->colhead[k];
          pm->colhead[k] = z;
          slot[r] = z;
          pm->colcnt[k]++;
          z = next;
          continue;
        }
      }
      // A dead node (or one just marked dead) stays on j's list.
      z->nextincol = nullptr;
      (keeptail ? keeptail->nextincol : keep) = z;
      keeptail = z;
      z = next;
    }
    pm->colhead[j] = keep;
    prepcharge(pm, 12.0 * len);
    pm->obj[k] += f * pm->obj[j];
    pm->objconst += g * pm->obj[j];
    pm->obj[j] = 0.0;
    pm->colcnt[j] = -3;
    pm->ncolsdel++;
  }
  // Clears each slot and drops entries that cancelled to within 1e-10. Their rows are queued too,
  // since they lost an entry.
  cnt = 0;
  for (PresolveNz *z = pm->colhead[k]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    int r = z->row;
    slot[r] = nullptr;
    cnt++;
    if (std::fabs(z->value) <= 1e-10) {
      z->value = 0.0;
      z->col = -1;
      pm->rowcnt[r]--;
      pm->colcnt[k]--;
    } else if (activities) {
      prepactaddnz(pm, env, z);
    }
    preppushrow(pm->stacks, r);
  }
  prepcharge(pm, 6.0 * cnt);
  preppushcol(pm->stacks, k);
  return 0;
}

int prepsubstqobj(PresolveModel *pm, Env *env, int base, const int32_t *map, const double *scales,
                  const double *shifts) {
  int n = pm->ncols;
  if (!pm->qdiag) return 0;
  auto sc = [&](int j) { return scales ? scales[j] : 1.0; };
  auto sh = [&](int j) { return shifts ? shifts[j] : 0.0; };
  bool touched = false;
  // The diagonal stands for 0.5 q x^2. With q = 4 and x_j = 3 x_k + 1 the term 2 (3 x_k + 1)^2
  // adds 36 to k's diagonal, 12 to its cost and 2 to the constant. Targets must be final, because
  // a target that is itself mapped might not be moved on.
  for (int j = 0; j < n; j++) {
    int k = mapped(map, base, j);
    if (k < 0 || pm->qdiag[j] == 0.0) continue;
    touched = true;
    double q = pm->qdiag[j], s = sc(j), t = sh(j);
    pm->qdiag[k] += s * s * q;
    pm->obj[k] += q * s * t;
    pm->objconst += 0.5 * q * t * t;
    pm->qdiag[j] = 0.0;
  }
  prepcharge(pm, 2.0 * n);
  int64_t total = 0;
  for (int j = 0; j < n; j++) total += pm->qcnt[j];
  EnvBuf<Trip> trip;
  if (!trip.make(env, std::max<int64_t>(total, 1))) return OOM;
  int64_t nt = 0;
  double work = 0;
  for (int j = 0; j < n; j++) {
    for (int32_t e = pm->qbeg[j]; e < pm->qbeg[j] + pm->qcnt[j]; e++) {
      int i = pm->qind[e];
      // Each product is stored under both of its columns with its full coefficient, so each visit
      // handles half of it.
      double w = pm->qval[e] / 2;
      work += 7;
      int kj = mapped(map, base, j), ki = mapped(map, base, i);
      touched |= kj >= 0 || ki >= 0;
      int cj = kj >= 0 ? kj : j, ci = ki >= 0 ? ki : i;
      double sj = kj >= 0 ? sc(j) : 1.0, si = ki >= 0 ? sc(i) : 1.0;
      double tj = kj >= 0 ? sh(j) : 0.0, ti = ki >= 0 ? sh(i) : 0.0;
      // w (sj x_cj + tj)(si x_ci + ti)
      if (tj != 0.0) pm->obj[ci] += w * si * tj;
      if (ti != 0.0) pm->obj[cj] += w * sj * ti;
      pm->objconst += w * tj * ti;
      double v = w * sj * si;
      // Both factors landed on one column. The factor 2 makes up for the 0.5 in the diagonal: 6
      // x_i x_j with x_i = x_k and x_j = 2 x_k gives v = 6 on each visit, 24 on the diagonal in
      // total, which is 12 x_k^2.
      if (cj == ci) {
        pm->qdiag[cj] += 2 * v;
      } else {
        trip[nt++] = {std::min(cj, ci), std::max(cj, ci), v};
      }
    }
  }
  prepcharge(pm, work + 2.0 * n);
  if (touched) pm->nqsubst++;
  std::sort(trip.get(), trip.get() + nt, [](const Trip &x, const Trip &y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
  int64_t kept = 0;
  for (int64_t p = 0; p < nt;) {
    Trip t = trip[p++];
    while (p < nt && trip[p].a == t.a && trip[p].b == t.b) t.v += trip[p++].v;
    if (std::fabs(t.v) > 1e-13) trip[kept++] = t;
  }
  // Every kept pair (a, b, v) holds the sum of both halves: store v under
  // a and under b, sorted by (column, partner).
  for (int j = 0; j < n; j++) pm->qcnt[j] = 0;
  for (int64_t p = 0; p < kept; p++) {
    pm->qcnt[trip[p].a]++;
    pm->qcnt[trip[p].b]++;
  }
  int32_t pos = 0;
  for (int j = 0; j < n; j++) {
    pm->qbeg[j] = pos;
    pos += pm->qcnt[j];
  }
  pm->qbeg[n] = pos;
  // The counts restart as write positions and are back at their full values after the two sweeps.
  for (int j = 0; j < n; j++) pm->qcnt[j] = 0;
  // Pairs sorted by (a, b): the entries of a column arrive in partner order
  // for partners above it; the partners below come from the mirrored pass
  // first, so the two halves are written in two sweeps.
  for (int64_t p = 0; p < kept; p++) {  // partners below: entries (b, a)
    int b = trip[p].b;
    int32_t e = pm->qbeg[b] + pm->qcnt[b]++;
    pm->qind[e] = trip[p].a;
    pm->qval[e] = trip[p].v;
  }
  for (int64_t p = 0; p < kept; p++) {  // partners above: entries (a, b)
    int a = trip[p].a;
    int32_t e = pm->qbeg[a] + pm->qcnt[a]++;
    pm->qind[e] = trip[p].b;
    pm->qval[e] = trip[p].v;
  }
  prepcharge(pm, 5.0 * kept + n);
  for (int j = 0; j < n; j++) {
    if (std::fabs(pm->qdiag[j]) <= 1e-13) pm->qdiag[j] = 0.0;
    int32_t old = pm->colflags[j];
    if (pm->qdiag[j] != 0.0 || pm->qcnt[j] > 0) pm->colflags[j] |= PCF_QOBJ;
    else pm->colflags[j] &= ~PCF_QOBJ;
    if (old != pm->colflags[j]) preppushcol(pm->stacks, j);
  }
  prepcharge(pm, 3.0 * n);
  return 0;
}

int prepsubstqconstrs(PresolveModel *pm, Env *env, int base, const int32_t *map, const double *scales,
                      const double *shifts) {
  int n = pm->ncols, nq = pm->nqc;
  auto sc = [&](int j) { return scales ? scales[j] : 1.0; };
  auto sh = [&](int j) { return shifts ? shifts[j] : 0.0; };
  // The flags are rebuilt from the terms that survive, so a column whose terms all cancel loses
  // them.
  for (int j = 0; j < n; j++) pm->colflags[j] &= ~QCBITS;
  int64_t lin = 0, quad = 0;
  for (int c = 0; c < nq; c++) {
    lin += pm->qclinend[c] - pm->qclinbeg[c];
    quad += pm->qcqend[c] - pm->qcqbeg[c];
  }
  // Shifts turn products into extra linear terms, at most two per product, so the linear parts
  // need new arrays. The quadratic parts cannot grow and are rewritten in place.
  int64_t room = lin + 3 * quad + 1;
  int32_t *nind = envalloc<int32_t>(env, room);
  double *nval = envalloc<double>(env, room);
  EnvBuf<Trip> trip;
  EnvBuf<std::pair<int32_t, double>> lt;
  if (!nind || !nval || !trip.make(env, std::max<int64_t>(quad, 1)) || !lt.make(env, room)) {
    envfree(env, nind);
    envfree(env, nval);
    return OOM;
  }
  double work = n + 9.0 * nq;
  int64_t out = 0;
  bool touched = false;
  for (int c = 0; c < nq; c++) {
    int64_t nl = 0, nt = 0;
    for (int32_t e = pm->qclinbeg[c]; e < pm->qclinend[c]; e++) {
      int i = pm->qclinind[e];
      double a = pm->qclinval[e];
      int k = mapped(map, base, i);
      if (k >= 0) {
        pm->qcrhs[c] -= sh(i) * a;
        lt[nl++] = {k, sc(i) * a};
      } else {
        lt[nl++] = {i, a};
      }
    }
    for (int32_t e = pm->qcqbeg[c]; e < pm->qcqend[c]; e++) {
      int i = pm->qcqrow[e], l = pm->qcqcol[e];
      double q = pm->qcqval[e];
      int ki = mapped(map, base, i), kl = mapped(map, base, l);
      // Only a replaced factor of a product counts here; a change confined to linear terms does
      // not raise nqsubst.
      touched |= ki >= 0 || kl >= 0;
      int ci = ki >= 0 ? ki : i, cl = kl >= 0 ? kl : l;
      double si = ki >= 0 ? sc(i) : 1.0, sl = kl >= 0 ? sc(l) : 1.0;
      double ti = ki >= 0 ? sh(i) : 0.0, tl = kl >= 0 ? sh(l) : 0.0;
      // Expands q (si x_ci + ti)(sl x_cl + tl); here q is the full coefficient. For 2 x_i^2 with
      // x_i = 3 x_k + 1 this gives two linear terms of 6, a side lower by 2 and the product 18
      // x_k^2.
      if (ti != 0.0) lt[nl++] = {cl, q * sl * ti};
      if (tl != 0.0) lt[nl++] = {ci, q * si * tl};
      pm->qcrhs[c] -= q * ti * tl;
      trip[nt++] = {std::min(ci, cl), std::max(ci, cl), q * si * sl};
    }
    work += 5.0 * (nl + nt);
    std::sort(lt.get(), lt.get() + nl, [](const auto &x, const auto &y) { return x.first < y.first; });
    std::sort(trip.get(), trip.get() + nt,
              [](const Trip &x, const Trip &y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    int64_t lb = out;
    for (int64_t p = 0; p < nl;) {
      int j = lt[p].first;
      double v = 0;
      while (p < nl && lt[p].first == j) v += lt[p++].second;
      if (std::fabs(v) <= 1e-13) continue;
      nind[out] = j;
      nval[out++] = v;
      pm->colflags[j] |= PCF_QCLIN;
      work += 2;
    }
    // The old range of this constraint has been read by now, and later constraints still find
    // theirs, since the old arrays are kept until the loop ends.
    pm->qclinbeg[c] = static_cast<int32_t>(lb);
    pm->qclinend[c] = static_cast<int32_t>(out);
    int32_t qb = pm->qcqbeg[c], qo = qb;
    for (int64_t p = 0; p < nt;) {
      Trip t = trip[p++];
      while (p < nt && trip[p].a == t.a && trip[p].b == t.b) t.v += trip[p++].v;
      if (std::fabs(t.v) <= 1e-13) continue;
      pm->qcqrow[qo] = t.a;
      pm->qcqcol[qo] = t.b;
      pm->qcqval[qo++] = t.v;
      pm->colflags[t.a] |= PCF_QCQUAD;
      pm->colflags[t.b] |= PCF_QCQUAD;
      work += 3;
    }
    pm->qcqend[c] = qo;
  }
  envfree(env, pm->qclinind);
  envfree(env, pm->qclinval);
  pm->qclinind = nind;
  pm->qclinval = nval;
  pm->qclincap = room;
  prepcharge(pm, work);
  if (touched) pm->nqsubst++;
  return 0;
}

int prepsubstcols(PresolveModel *pm, Env *env, int32_t *target, double *scale, double *shift, int activities,
                  int *count) {
  *count = 0;
  int n = pm->ncols;
  EnvBuf<Quad> quads;
  EnvBuf<int32_t> cols;
  EnvBuf<double> fs, gs;
  if (!quads.make(env, std::max(n, 1)) || !cols.make(env, std::max(n, 1)) || !fs.make(env, std::max(n, 1)) ||
      !gs.make(env, std::max(n, 1)))
    return OOM;
  // Follows the allocations, so running out of memory there leaves the caller's map unchanged.
  resolvechains(pm, n, target, scale, shift);
  int nq = 0;
  int32_t flags = 0;
  for (int j = 0; j < n; j++) {
    int k = target[j];
    if (k < 0) continue;
    double s = scale ? scale[j] : 1.0, t = shift ? shift[j] : 0.0;
    if (!accepted(pm, env, j, k, t)) {
      // Refusing a column does not affect those whose chain ran through it: they already point
      // past it to the final target.
      target[j] = -1;
      continue;
    }
    quads[nq++] = {k, j, s, t};
    flags |= pm->colflags[j];
  }
  prepcharge(pm, 3.0 * std::max(n, 1));
  std::sort(quads.get(), quads.get() + nq,
            [](const Quad &a, const Quad &b) { return a.target != b.target ? a.target < b.target : a.col < b.col; });
  int64_t moved = 0;
  for (int p = 0, q; p < nq; p = q) {
    int k = quads[p].target;
    int m = 0;
    for (q = p; q < nq && quads[q].target == k; q++) {
      cols[m] = quads[q].col;
      fs[m] = quads[q].scale;
      gs[m++] = quads[q].shift;
      moved += pm->colcnt[quads[q].col];
    }
    moved += pm->colcnt[k];
    // Merged entries stay in the lists as dead nodes. Once the entries handled since the last
    // compaction exceed the nonzero count, the lists are compacted; this happens between groups,
    // while no slot holds a node.
    if (moved > pm->nnz) {
      prepcompactnzlists(pm, 1);
      moved = 0;
    }
    if (int rc = prepsubstgroup(pm, env, k, m, cols.get(), fs.get(), gs.get(), activities)) return rc;
    *count += m;
  }
  prepcharge(pm, 3.0 * nq);
  if (flags & PCF_SOS1)
    if (int rc = substsos(pm, env, target)) return rc;
  if (flags & PCF_QOBJ)
    if (int rc = prepsubstqobj(pm, env, 0, target, scale, shift)) return rc;
  if (flags & QCBITS)
    if (int rc = prepsubstqconstrs(pm, env, 0, target, scale, shift)) return rc;
  return 0;
}

}  // namespace tvk
