// Indicator substitution: in a '<' row that a binary column switches
// between redundant and forcing, a column held in its favourable direction
// by that row alone sits at its favourable bound in some optimal solution
// when the row is redundant and at its forced bound when the row forces.
// It is then an affine function of the binary and is substituted out.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepdom.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstruct.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr int32_t LOCKED = 2000000000;  // a column held by an equality row
// The double just below 1e-4: a coefficient of exactly 1e-4 qualifies.
constexpr double MINCOEF = 9.999999999999999e-05;

struct IndSubst {
  PresolveModel *pm;
  Env *env;
  EnvBuf<int32_t> uplocks, downlocks, changed;
  EnvBuf<PresolveNz *> slot;
};

void countlocks(IndSubst &s) {
  PresolveModel *pm = s.pm;
  int64_t walked = 0;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] < 0) continue;
    int32_t up = 0, down = 0;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      walked++;
      if (z->col < 0) continue;
      if (pm->sense[z->row] == '=') {
        up = down = LOCKED;
        break;
      }
      if (z->value > 0) up++;
      else if (z->value < 0) down++;
    }
    s.uplocks[j] = up;
    s.downlocks[j] = down;
  }
  prepcharge(pm, 3.0 * walked + pm->ncols);
}

// The first entry of row r that switches it: a binary whose one value
// leaves the others no slack and whose other value makes the row redundant.
const PresolveNz *findswitch(IndSubst &s, int r) {
  PresolveModel *pm = s.pm;
  double redtol = std::min(s.env->FeasibilityTol, 1e-6);
  int examined = 0;
  const PresolveNz *found = nullptr;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    examined++;
    int f = z->col;
    if (f < 0 || pm->coltype[f] == 'C' || pm->lb[f] != 0.0 || pm->ub[f] != 1.0) continue;
    double g = std::fabs(z->value);
    if (pm->minrel[r] + g >= -1e-10 && pm->maxrel[r] - g <= redtol) {
      found = z;
      break;
    }
  }
  prepcharge(pm, 4.0 * examined);
  return found;
}

// Tries every other column of row r as a function of the switch; counts
// what the multiplier range allows and, unless testing, substitutes.
int substrow(IndSubst &s, int r, const PresolveNz *sw, bool testonly, int *count) {
  PresolveModel *pm = s.pm;
  int f = sw->col;
  double G = sw->value;
  int walked = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    int j = z->col;
    if (j < 0 || j == f || pm->colflags[j] != 0) continue;
    double L = z->value, range = pm->ub[j] - pm->lb[j];
    if (!(range > 1e-6) || !(std::fabs(L) * range > 1e-6)) continue;
    double M;
    if (L > MINCOEF && pm->obj[j] <= 1e-10 && s.uplocks[j] == 1)
      M = G;
    else if (L < -MINCOEF && pm->obj[j] >= -1e-10 && s.downlocks[j] == 1)
      M = -G;
    else
      continue;
    double a = M < 0 ? range : -range, b = M < 0 ? pm->lb[j] : pm->ub[j];
    int allowed = 0;
    if (int rc = preptrysubstcol(s.env, pm, j, f, s.slot.get(), s.changed.get(), nullptr, nullptr, a, b,
                                 testonly ? 1 : 0, &allowed))
      return rc;
    if (!allowed) continue;
    ++*count;
    if (!testonly) s.uplocks[f] = s.downlocks[f] = LOCKED;
  }
  prepcharge(pm, 4.0 * walked);
  return 0;
}

int indround(IndSubst &s, bool testonly, int *count) {
  PresolveModel *pm = s.pm;
  for (int r = 0; r < pm->nrows; r++) {
    if (s.changed[r]) {
      prepcomputeactivity(pm, s.env, 1, &r);
      s.changed[r] = 0;
    }
    if (pm->rowcnt[r] <= 0 || pm->sense[r] != '<' || pm->mininf[r] != 0 || pm->maxinf[r] != 0) continue;
    const PresolveNz *sw = findswitch(s, r);
    if (sw)
      if (int rc = substrow(s, r, sw, testonly, count)) return rc;
  }
  prepcharge(pm, 5.0 * pm->nrows);
  return 0;
}

}  // namespace

int prepindicatorsubst(PresolveModel *pm, Env *env) {
  IndSubst s{pm, env, {}, {}, {}, {}};
  if (!s.uplocks.make(env, pm->ncols) || !s.downlocks.make(env, pm->ncols) || !s.changed.make(env, pm->nrows) ||
      !s.slot.make(env, pm->nrows))
    return 10001;
  countlocks(s);
  int allowed = 0;
  if (int rc = indround(s, true, &allowed)) return rc;
  if (allowed == 0 || allowed < (pm->ncols - pm->ncolsdel) / 50) return 0;
  int done = 0;
  if (int rc = indround(s, false, &done)) return rc;
  if (done == 0) return 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (!s.changed[r]) continue;
    s.changed[r] = 0;
    prepcomputeactivity(pm, env, 1, &r);
  }
  prepcharge(pm, pm->nrows);
  return 0;
}

// The driver's entry for the lock-based dual reduction.
int preplockreduce(PresolveModel *pm, Env *env) { return prepindicatorsubst(pm, env); }

}  // namespace tvk
