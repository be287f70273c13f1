// Light probing on the binaries of the MIP presolve. Every binary column is
// set to 0 and to 1 on two private bound vectors, only the rows of that
// column are propagated (twice), and the two outcomes give fixings (one
// value impossible), bounds common to both values, tighter coefficients of
// the column in inequality rows that one value leaves slack, and columns
// that follow the binary (at one bound for 0, at the other for 1), which
// are substituted. Rows too long to propagate cheaply are left out, and the
// binaries with the fewest entries in their rows go first.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/probectx.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// The slack tolerance: 100 x 1e-6 in double, one unit below 1e-4.
const double ETA = 100.0 * 1e-6;
constexpr double BOUNDTOL = 1e-6;     // smallest bound move a probe keeps
constexpr double BOUNDMAX = 1e10;     // larger bounds are not stored
constexpr double ACTINF = 1e30;       // a bound this large makes an activity infinite
constexpr double FOLLOWTOL = 1e-10;   // a bound reached within this counts as reached
constexpr double CHECKEVERY = 1e7;    // work between progress and limit checks

// One probe direction: its own copy of the bounds and, per side (0 lower,
// 1 upper), the columns whose bound it moved in the order of first change.
struct Probe0State {
  const char *vtype;
  double *lb, *ub;
  const double *baselb, *baseub;
  int32_t nchg[2];
  int32_t *chglist[2];
  int32_t *chgmark[2];  // -1 while unchanged, else the place in chglist
};

void probe0freestate(Env *env, Probe0State *s) {
  envfreep(env, &s->lb);
  envfreep(env, &s->ub);
  for (int side = 0; side < 2; side++) {
    envfreep(env, &s->chglist[side]);
    envfreep(env, &s->chgmark[side]);
  }
}

int probe0initstate(Env *env, PresolveModel *pm, Probe0State *s) {
  size_t n = static_cast<size_t>(std::max(pm->ncols, 1));
  *s = {};
  s->vtype = pm->coltype;
  s->baselb = pm->lb;
  s->baseub = pm->ub;
  s->lb = envalloc<double>(env, n);
  s->ub = envalloc<double>(env, n);
  for (int side = 0; side < 2; side++) {
    s->chglist[side] = envalloc<int32_t>(env, n);
    s->chgmark[side] = envalloc<int32_t>(env, n);
  }
  if (!s->lb || !s->ub || !s->chglist[0] || !s->chglist[1] || !s->chgmark[0] || !s->chgmark[1]) return OOM;
  std::copy(pm->lb, pm->lb + pm->ncols, s->lb);
  std::copy(pm->ub, pm->ub + pm->ncols, s->ub);
  std::fill(s->chgmark[0], s->chgmark[0] + pm->ncols, -1);
  std::fill(s->chgmark[1], s->chgmark[1] + pm->ncols, -1);
  prepcharge(pm, 3.0 * pm->ncols);
  return 0;
}

// Back to the working model's current bounds, lists emptied.
void probe0resetstate(PresolveModel *pm, Probe0State *s) {
  int changed = 0;
  for (int side = 0; side < 2; side++) {
    for (int t = 0; t < s->nchg[side]; t++) {
      int k = s->chglist[side][t];
      s->lb[k] = s->baselb[k];
      s->ub[k] = s->baseub[k];
      s->chgmark[side][k] = -1;
    }
    changed += s->nchg[side];
    s->nchg[side] = 0;
  }
  prepcharge(pm, 4.0 * changed);
}

// New lower (side '>') or upper (side '<') bound v of column k: 1 when it
// crosses the other bound, else 0; moves too small or too large are
// ignored.
int probe0setbound(Probe0State *s, int k, char side, double v) {
  int t = side == '>' ? 0 : 1;
  if (t == 0) {
    if (v > s->ub[k] + BOUNDTOL) return 1;
    if (v <= s->lb[k] + BOUNDTOL || std::fabs(v) > BOUNDMAX) return 0;
    s->lb[k] = v;
  } else {
    if (v < s->lb[k] - BOUNDTOL) return 1;
    if (v >= s->ub[k] - BOUNDTOL || std::fabs(v) > BOUNDMAX) return 0;
    s->ub[k] = v;
  }
  if (s->chgmark[t][k] < 0) {
    s->chgmark[t][k] = s->nchg[t];
    s->chglist[t][s->nchg[t]++] = k;
  }
  return 0;
}

// Minimum and maximum activity of row r under the state's bounds, each
// minus the side; -1e100 / +1e100 when a needed bound is infinite.
void probe0rowact(PresolveModel *pm, const Probe0State *s, int r, double *minact, double *maxact) {
  double mn = 0.0, mx = 0.0;
  bool mninf = false, mxinf = false;
  int visited = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    int k = z->col;
    if (k < 0) continue;
    visited++;
    double a = z->value;
    double lo = a > 0 ? s->lb[k] : s->ub[k], hi = a > 0 ? s->ub[k] : s->lb[k];
    if (std::fabs(lo) >= ACTINF) mninf = true;
    else mn = prepsumdown(mn, a * lo);
    if (std::fabs(hi) >= ACTINF) mxinf = true;
    else mx = prepsumup(mx, a * hi);
  }
  prepcharge(pm, 5.0 * visited);
  *minact = mninf ? -1e100 : prepsumdown(mn, -pm->rhs[r]);
  *maxact = mxinf ? 1e100 : prepsumup(mx, -pm->rhs[r]);
}

// Propagates one side of the row of entry e (direction +1: the '<' side,
// -1: the '>' side of an equality) onto the row's other columns. 1 when
// the row cannot hold under the state's bounds.
int probe0proprow(PresolveModel *pm, Probe0State *s, const PresolveNz *e, int dir) {
  int r = e->row;
  double mn, mx;
  probe0rowact(pm, s, r, &mn, &mx);
  double d = dir > 0 ? -mn : mx;
  if (d < -ETA) return 1;
  double t = mx - mn;
  double eps = t > 100 ? 1e-6 * t : ETA;
  double theta = t > 100 ? 1e-10 * t : 1e-8;
  double m = std::max(d, 0.0);
  int visited = 0, infeasible = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    int k = z->col;
    if (k < 0 || z == e) continue;
    visited++;
    double o = dir * z->value;
    double l = s->lb[k], u = s->ub[k];
    if (!(m < (u - l - eps) * std::fabs(o))) continue;
    bool integer = s->vtype[k] != 'C';
    if (o > theta) {
      double v = l + m / o;
      if (integer) v = std::floor(v + 1e-5);
      infeasible = probe0setbound(s, k, '<', v);
    } else if (o < -theta) {
      double v = u + m / o;
      if (integer) v = std::ceil(v - 1e-5);
      infeasible = probe0setbound(s, k, '>', v);
    }
    if (infeasible) break;
  }
  prepcharge(pm, 4.0 * visited);
  return infeasible;
}

// Column j at 0 (up = 0) or 1 (up = 1), two sweeps over its rows, and with
// usecutoff the objective bound z0 raised by the probe's bound changes
// against the cutoff. 1 when the probe is infeasible.
int probe0probe(PresolveModel *pm, Probe0State *s, const int32_t *skip, int j, int up, int usecutoff, double z0) {
  if (up ? probe0setbound(s, j, '>', 1.0) : probe0setbound(s, j, '<', 0.0)) return 1;
  int visited = 0, infeasible = 0;
  for (int sweep = 0; sweep < 2 && !infeasible; sweep++)
    for (const PresolveNz *z = pm->colhead[j]; z && !infeasible; z = z->nextincol) {
      if (z->col < 0) continue;
      visited++;
      int r = z->row;
      if (skip[r]) continue;
      if (pm->mininf[r] == 0 && probe0proprow(pm, s, z, 1)) infeasible = 1;
      else if (pm->sense[r] == '=' && pm->maxinf[r] == 0 && probe0proprow(pm, s, z, -1)) infeasible = 1;
    }
  prepcharge(pm, 5.0 * visited);
  if (infeasible || !usecutoff) return infeasible;
  double zb = z0;
  for (int t = 0; t < s->nchg[0]; t++) {
    int k = s->chglist[0][t];
    double c = pm->obj[k];
    if (c > 0) zb = prepsumdown(zb, c * (s->lb[k] - s->baselb[k]));
  }
  for (int t = 0; t < s->nchg[1]; t++) {
    int k = s->chglist[1][t];
    double c = pm->obj[k];
    if (c < 0) zb = prepsumdown(zb, c * (s->ub[k] - s->baseub[k]));
  }
  return zb - pm->cutoff > (std::fabs(pm->cutoff) + 1.0) * 1e-6 ? 1 : 0;
}

// The arrays of one call, freed together.
struct Probe0Call {
  Env *env;
  Probe0State down{}, up{};
  int32_t *skip = nullptr;      // per row: 1 never propagated
  int32_t *cand = nullptr;      // candidates, best first
  double *score = nullptr;      // their scores; first the row costs
  int32_t *rows = nullptr;      // rows of positive cost
  int32_t *scratch = nullptr;   // per column, -1 between uses
  PresolveNz **slot = nullptr;  // per row, for the substitutions
  explicit Probe0Call(Env *e) : env(e) {}
  ~Probe0Call() {
    probe0freestate(env, &down);
    probe0freestate(env, &up);
    envfreep(env, &skip);
    envfreep(env, &cand);
    envfreep(env, &score);
    envfreep(env, &rows);
    envfreep(env, &scratch);
    envfreep(env, &slot);
  }
  Probe0Call(const Probe0Call &) = delete;
  Probe0Call &operator=(const Probe0Call &) = delete;
};

// Flags the rows whose cost (length times binary entries) falls beyond
// the budget once the rows are taken cheapest first.
void probe0skiprows(PresolveModel *pm, Probe0Call *c, int level) {
  int nrows = pm->nrows, npos = 0;
  for (int r = 0; r < nrows; r++) {
    c->skip[r] = 0;
    if (pm->rowcnt[r] <= 0) continue;
    int nbin = 0;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0 && pm->coltype[z->col] == 'B') nbin++;
    prepcharge(pm, 3.0 * pm->rowcnt[r]);
    double cost = static_cast<double>(pm->rowcnt[r]) * nbin;
    if (cost <= 0) continue;
    c->score[npos] = cost;
    c->rows[npos++] = r;
  }
  sortdblint(npos, c->score, c->rows);
  prepcharge(pm, 4.0 * nrows);
  double nnz = static_cast<double>(pm->nnz);
  double budget = level < 2 ? 3.0 * nnz + 1000.0 : 30.0 * nnz + 10000.0;
  double sum = 0.0;
  bool over = false;
  for (int t = 0; t < npos; t++) {
    sum += c->score[t];
    if (sum > budget) over = true;
    if (over) c->skip[c->rows[t]] = 1;
  }
  prepcharge(pm, 2.0 * npos);
}

// The binary columns, those whose rows are shortest first, ties broken by
// a small seeded perturbation.
int probe0candidates(PresolveModel *pm, Env *env, Probe0Call *c) {
  RandState rand{static_cast<uint64_t>(static_cast<int64_t>(env->Seed))};
  int ncand = 0;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] <= 0 || pm->coltype[j] == 'C' || pm->lb[j] != 0.0 || pm->ub[j] != 1.0) continue;
    double len = 0.0;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
      if (z->col >= 0 && !c->skip[z->row]) len += pm->rowcnt[z->row];
    prepcharge(pm, 4.0 * pm->colcnt[j]);
    c->score[ncand] = -len * (1.0 + 1e-4 * randdbl(&rand));
    c->cand[ncand++] = j;
  }
  prepcharge(pm, 5.0 * pm->ncols);
  sortdblintdesc(ncand, c->score, c->cand);
  return ncand;
}

// Moves bound side (0 lower, 1 upper) of column k to v in the working
// model, row activities kept current.
void probe0tighten(PresolveModel *pm, Env *env, int k, int side, double v) {
  double l = pm->lb[k], u = pm->ub[k];
  double nl = side == 0 ? v : l, nu = side == 0 ? u : v;
  prepupdateactivity(pm, k, l, u, nl, nu, env->TORV_PAR_INFBOUND);
  pm->lb[k] = nl;
  pm->ub[k] = nu;
  pm->nbndtight++;
  preppushcol(pm->stacks, k);
}

// Bounds both probes moved on one side: the weaker of the two holds
// whatever the value of the probed column.
void probe0commonbounds(PresolveModel *pm, Env *env, Probe0Call *c) {
  Probe0State &dn = c->down, &up = c->up;
  for (int side = 0; side < 2; side++) {
    for (int t = 0; t < up.nchg[side]; t++) {
      int k = up.chglist[side][t];
      if (dn.chgmark[side][k] < 0) continue;
      if (side == 0) {
        double v = std::min({dn.lb[k], up.lb[k], pm->ub[k]});
        if (v > pm->lb[k] + BOUNDTOL) probe0tighten(pm, env, k, 0, v);
      } else {
        double v = std::max({dn.ub[k], up.ub[k], pm->lb[k]});
        if (v < pm->ub[k] - BOUNDTOL) probe0tighten(pm, env, k, 1, v);
      }
    }
    prepcharge(pm, 2.0 * dn.nchg[side] + 5.0 * up.nchg[side] + 2.0 * dn.nchg[side]);
  }
}

// Entry e of column w in row r becomes anew with side rnew; the row's
// activities follow, and an entry that vanishes is deleted.
void probe0setcoef(PresolveModel *pm, PresolveNz *e, int w, double anew, double rnew) {
  int r = e->row;
  double a = e->value;
  if (std::fabs(anew) < 1e-9) anew = 0.0;
  double l = pm->lb[w], u = pm->ub[w];
  double hi0 = a > 0 ? a * u : a * l, lo0 = a > 0 ? a * l : a * u;
  double hi1 = anew > 0 ? anew * u : anew * l, lo1 = anew > 0 ? anew * l : anew * u;
  double shift = pm->rhs[r] - rnew;
  pm->maxrel[r] = prepsumup(prepsumup(pm->maxrel[r], hi1 - hi0), shift);
  pm->minrel[r] = prepsumdown(prepsumdown(pm->minrel[r], lo1 - lo0), shift);
  pm->rhs[r] = rnew;
  if (anew == 0.0) {
    e->col = -1;
    pm->rowcnt[r]--;
    pm->colcnt[w]--;
  } else {
    e->value = anew;
  }
  pm->ncoefmod++;
  preppushrow(pm->stacks, r);
  preppushcol(pm->stacks, w);
}

// The rows of w under each probe: an inequality that one value of w
// leaves slack gets w's coefficient tightened by the slack; an equality
// that one value cannot meet fixes w at the other. *fix receives the value
// w must take, -1 for none.
void probe0rowsofw(PresolveModel *pm, Probe0Call *c, int w, int *fix) {
  *fix = -1;
  int len = pm->colcnt[w];
  for (PresolveNz *e = pm->colhead[w]; e; e = e->nextincol) {
    if (e->col < 0 || c->skip[e->row]) continue;
    int r = e->row;
    bool eq = pm->sense[r] == '=';
    double mn, mx;
    probe0rowact(pm, &c->down, r, &mn, &mx);
    if (mx < -ETA) {
      if (eq) {
        *fix = 1;
        break;
      }
      double delta = -mx;
      probe0setcoef(pm, e, w, e->value - delta, pm->rhs[r] - delta);
      continue;
    }
    if (eq && mn > ETA) {
      *fix = 1;
      break;
    }
    probe0rowact(pm, &c->up, r, &mn, &mx);
    if (mx < -ETA) {
      if (eq) {
        *fix = 0;
        break;
      }
      probe0setcoef(pm, e, w, e->value - mx, pm->rhs[r]);
    } else if (eq && mn > ETA) {
      *fix = 0;
      break;
    }
  }
  prepcharge(pm, 4.0 * len);
}

// Column k = b + a w: fixed when its range is negligible, else substituted
// when the multipliers stay within the aggregation limit.
int probe0follow(PresolveModel *pm, Env *env, Probe0Call *c, int w, int k, double a, double b) {
  double l = pm->lb[k], u = pm->ub[k], inf = env->TORV_PAR_INFBOUND;
  if (std::fabs(u - l) < 1e-10) {
    pm->nprobefix++;
    return prepfixcol(env, pm, k, 1, l < 0 && 0 < u ? 0.0 : 0.5 * (l + u), inf);
  }
  double lim = env->TORV_PAR_AGGMULTLIMIT, range = std::fabs(u - l);
  if (!(1.0 / lim < pm->multlo[w] && pm->multhi[w] < lim && 1.0 / lim < range * pm->multlo[k] &&
        range * pm->multhi[k] < lim))
    return 0;
  pm->nprobeagg++;
  return prepsubstcol(pm, env, w, k, c->slot, nullptr, nullptr, nullptr, a, b);
}

// Columns at one bound when w = 0 and at the other when w = 1 follow w
// exactly. Sweep 0: lower bound at w = 0, upper at w = 1; sweep 1 the
// mirror.
int probe0followers(PresolveModel *pm, Env *env, Probe0Call *c, int w) {
  Probe0State &dn = c->down, &up = c->up;
  for (int sweep = 0; sweep < 2; sweep++) {
    int markside = sweep == 0 ? 0 : 1, walkside = 1 - markside;
    int nmarked = up.nchg[markside], nwalked = dn.nchg[walkside];
    for (int t = 0; t < nmarked; t++) {
      int k = up.chglist[markside][t];
      bool reached = sweep == 0 ? up.lb[k] >= pm->ub[k] - FOLLOWTOL : up.ub[k] <= pm->lb[k] + FOLLOWTOL;
      if (reached) c->scratch[k] = 1;
    }
    int rc = 0;
    for (int t = 0; t < nwalked && !rc; t++) {
      int k = dn.chglist[walkside][t];
      if (c->scratch[k] < 0 || k >= pm->ncols || pm->colcnt[k] <= 0 || pm->colflags[k] != 0 || k == w) continue;
      double l = pm->lb[k], u = pm->ub[k];
      if (sweep == 0 && dn.ub[k] <= l + FOLLOWTOL) rc = probe0follow(pm, env, c, w, k, u - l, l);
      if (sweep == 1 && dn.lb[k] >= u - FOLLOWTOL) rc = probe0follow(pm, env, c, w, k, l - u, u);
    }
    for (int t = 0; t < nmarked; t++) c->scratch[up.chglist[markside][t]] = -1;
    prepcharge(pm, 4.0 * nmarked + 7.0 * nwalked);
    if (rc) return rc;
  }
  return 0;
}

double counterwork(const PresolveModel *pm) { return pm->workcounter ? pm->workcounter->work : 0.0; }

}  // namespace

int prepprobe0(PresolveModel *pm, Env *env, WorkTimer *timer, int level) {
  if (pm->compressed || !pm->coltype) return 0;
  int rc = presolveprogress(env, pm);
  if (rc) return rc;
  Probe0Call c(env);
  if ((rc = probe0initstate(env, pm, &c.down)) || (rc = probe0initstate(env, pm, &c.up))) return rc;
  size_t m = static_cast<size_t>(std::max(pm->nrows, 1)), n = static_cast<size_t>(std::max(pm->ncols, 1));
  c.skip = envalloc<int32_t>(env, m);
  c.rows = envalloc<int32_t>(env, m);
  c.score = envalloc<double>(env, std::max(m, n));
  c.cand = envalloc<int32_t>(env, n);
  c.scratch = envalloc<int32_t>(env, n);
  c.slot = envalloc<PresolveNz *>(env, m);
  if (!c.skip || !c.rows || !c.score || !c.cand || !c.scratch || !c.slot) return OOM;
  std::fill(c.scratch, c.scratch + pm->ncols, -1);

  probe0skiprows(pm, &c, level);
  int ncand = probe0candidates(pm, env, &c);
  int usable = 0;
  double z0 = probeobjbound(pm, env->DualReductions, pm->lb, pm->ub, pm->obj, &usable);

  if ((rc = presolveprogress(env, pm))) return rc;
  double inf = env->TORV_PAR_INFBOUND;
  double lastcheck = counterwork(pm);
  int handled = 0;
  for (int t = 0; t < ncand; t++) {
    int w = c.cand[t];
    if (pm->colcnt[w] <= 0) continue;
    handled++;
    if (pm->lb[w] > 0.5 || pm->ub[w] < 0.5) {
      double v = pm->lb[w] > 0.5 ? 1.0 : 0.0;
      pm->nprobefix++;
      if ((rc = prepfixcol(env, pm, w, 1, v, inf))) return rc;
      c.down.lb[w] = c.down.ub[w] = c.up.lb[w] = c.up.ub[w] = v;
    } else {
      int downinf = probe0probe(pm, &c.down, c.skip, w, 0, usable, z0);
      int upinf = probe0probe(pm, &c.up, c.skip, w, 1, usable, z0);
      int fix = -1;
      if (downinf && upinf) {
        // Neither value of w is possible: the model has no solution.
        pm->verdict[0] = w;
        return TVK_INFEASIBLE;
      }
      if (downinf || upinf) {
        fix = downinf ? 1 : 0;
      } else {
        probe0commonbounds(pm, env, &c);
        probe0rowsofw(pm, &c, w, &fix);
        if (fix < 0 && (rc = probe0followers(pm, env, &c, w))) return rc;
      }
      if (fix >= 0) {
        pm->nprobefix++;
        if ((rc = prepfixcol(env, pm, w, 1, fix, inf))) return rc;
      }
      probe0resetstate(pm, &c.down);
      probe0resetstate(pm, &c.up);
    }
    if (timer && worktimerbudgetspent(timer, pm->workcounter)) break;
    if (counterwork(pm) - lastcheck > CHECKEVERY) {
      lastcheck = counterwork(pm);
      int restart = 0;
      if ((rc = presolveprogress(env, pm)) || (rc = presolvecheck(env, pm, &restart))) return rc;
      if (pm->steplimit < 0 || restart) break;
    }
  }
  prepcharge(pm, 2.0 * handled);
  return 0;
}

}  // namespace tvk
