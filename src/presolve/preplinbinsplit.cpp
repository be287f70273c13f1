// The split of a constraint on a binary column b into the linear forms of
// its two cases. Every decision is taken before the model is touched, so a
// split that is refused leaves the model as it was.
#include "presolve/preplinbinsplit.h"

#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"

namespace tvk {

namespace {

constexpr double MCAP = 1e6;     // largest big-M coefficient below mode 5
constexpr double TINYCOEF = 1e-13;

enum class Holds { Always, Never, Open };

struct Activity {
  double lo = 0, hi = 0;
  int32_t loinf = 0, hiinf = 0;
};

Activity activity(const PresolveModel *pm, const LinCase &f, double inf) {
  Activity a;
  for (int t = 0; t < f.count; t++) {
    int j = f.ind[t];
    double v = f.val[t];
    if (v > 0) prepaddterm(v, pm->ub[j], pm->lb[j], inf, &a.hi, &a.hiinf, &a.lo, &a.loinf);
    else prepaddterm(v, pm->lb[j], pm->ub[j], inf, &a.hi, &a.hiinf, &a.lo, &a.loinf);
  }
  return a;
}

Holds holds(const Activity &a, const LinCase &f, double tol) {
  bool above = a.loinf == 0 && a.lo > f.side + tol;
  bool below = f.sense == '=' && a.hiinf == 0 && a.hi < f.side - tol;
  if (above || below) return Holds::Never;
  bool upper = a.hiinf == 0 && a.hi <= f.side + tol;
  bool lower = f.sense != '=' || (a.loinf == 0 && a.lo >= f.side - tol);
  return upper && lower ? Holds::Always : Holds::Open;
}

// The big-M rows of one open case: up (form <= side) and down (form >=
// side, equalities only), each with its M; a half that always holds is
// left out (its M is 0).
struct BigM {
  double up = 0, down = 0;
};

bool bigm(const Activity &a, const LinCase &f, int mode, BigM *m) {
  if (mode < (f.sense == '=' ? 4 : 3)) return false;
  if (a.hiinf == 0 && a.hi <= f.side) m->up = 0;
  else if (a.hiinf != 0) return false;
  else m->up = prepsumup(a.hi, -f.side);
  if (f.sense == '=') {
    if (a.loinf == 0 && a.lo >= f.side) m->down = 0;
    else if (a.loinf != 0) return false;
    else m->down = prepsumup(f.side, -a.lo);
  }
  if (mode < 5 && (m->up > MCAP || m->down > MCAP)) return false;
  return true;
}

struct Writer {
  Env *env;
  PresolveModel *pm;
  int b;

  // Adds the row  s form + cb b <= rhs  (or '=').
  int row(const LinCase &f, double s, double cb, char sense, double rhs) {
    int r = pm->nrows;
    if (int rc = prepgrowrows(env, pm, 1)) return rc;
    for (int t = 0; t < f.count; t++) {
      if (std::fabs(f.val[t]) <= TINYCOEF) continue;
      if (int rc = prepaddnz(env, pm, r, f.ind[t], nullptr, s * f.val[t])) return rc;
      if (pm->stacks) preppushcol(pm->stacks, f.ind[t]);
    }
    if (std::fabs(cb) > TINYCOEF) {
      if (int rc = prepaddnz(env, pm, r, b, nullptr, cb)) return rc;
      if (pm->stacks) preppushcol(pm->stacks, b);
    }
    pm->sense[r] = sense;
    pm->rhs[r] = rhs;
    prepcomputeactivity(pm, env, 1, &r);
    if (pm->stacks) preppushrow(pm->stacks, r);
    prepcharge(pm, 4.0 * f.count + 8.0);
    return 0;
  }

  // The case of b = v held by big-M rows that switch off at the other value.
  int switched(const LinCase &f, int v, const BigM &m) {
    int rc = 0;
    if (m.up > 0) rc = v == 0 ? row(f, 1.0, -m.up, '<', f.side) : row(f, 1.0, m.up, '<', f.side + m.up);
    if (!rc && m.down > 0)
      rc = v == 0 ? row(f, -1.0, -m.down, '<', -f.side) : row(f, -1.0, m.down, '<', -f.side + m.down);
    return rc;
  }

  void fix(int v, double inf) {
    double nl = v ? 1.0 : pm->lb[b], nu = v ? pm->ub[b] : 0.0;
    if (nl == pm->lb[b] && nu == pm->ub[b]) return;
    prepupdateactivity(pm, b, pm->lb[b], pm->ub[b], nl, nu, inf);
    pm->nbndtight += (nl != pm->lb[b]) + (nu != pm->ub[b]);
    pm->lb[b] = nl;
    pm->ub[b] = nu;
    if (pm->stacks) preppushcol(pm->stacks, b);
  }
};

}  // namespace

int preplinbinsplit(Env *env, PresolveModel *pm, int b, const LinCase &when0, const LinCase &when1, int mode,
                    int *done, WorkCounter *counter) {
  *done = 0;
  if (mode == -1) mode = 4;
  if (mode <= 0 || pm->compressed) return 0;
  const double inf = env->TORV_PAR_INFBOUND, tol = env->FeasibilityTol;
  chargecounter(counter, 3.0 * (when0.count + when1.count) * pm->workscale);
  Activity a0 = activity(pm, when0, inf), a1 = activity(pm, when1, inf);
  Holds h0 = holds(a0, when0, tol), h1 = holds(a1, when1, tol);
  // Values of b its bounds still allow.
  bool can0 = pm->lb[b] <= 0.5, can1 = pm->ub[b] >= 0.5;
  if (!can0) h0 = Holds::Never;
  if (!can1) h1 = Holds::Never;
  if (h0 == Holds::Never && h1 == Holds::Never) {
    pm->verdict[0] = b;
    return 3;
  }
  Writer w{env, pm, b};
  if (h0 == Holds::Never || h1 == Holds::Never) {
    // b takes the one value left; its case is then the whole constraint.
    int v = h0 == Holds::Never ? 1 : 0;
    const LinCase &f = v ? when1 : when0;
    Holds h = v ? h1 : h0;
    if (h == Holds::Open && mode < 2) return 0;
    w.fix(v, inf);
    if (h == Holds::Open)
      if (int rc = w.row(f, 1.0, 0.0, f.sense, f.side)) return rc;
    *done = 1;
    return 0;
  }
  BigM m0, m1;
  if (h0 == Holds::Open && !bigm(a0, when0, mode, &m0)) return 0;
  if (h1 == Holds::Open && !bigm(a1, when1, mode, &m1)) return 0;
  if (h0 == Holds::Open)
    if (int rc = w.switched(when0, 0, m0)) return rc;
  if (h1 == Holds::Open)
    if (int rc = w.switched(when1, 1, m1)) return rc;
  *done = 1;
  return 0;
}

}  // namespace tvk
