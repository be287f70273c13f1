// Reductions of the quadratic sweep that look at one column of one
// quadratic constraint: dual fixing of columns that live in a single
// quadratic inequality, equalities a x = r, constraints that are one square
// term, and univariate constraints a x^2 + b x (sense) r.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/presolvequad.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

bool isint(const PresolveModel *pm, int j) { return pm->coltype && pm->coltype[j] != 'C'; }

void push(PresolveModel *pm, int j) {
  if (pm->stacks) preppushcol(pm->stacks, j);
}

int fixat(Env *env, PresolveModel *pm, int j, double v) {
  double inf = env->TORV_PAR_INFBOUND;
  return pm->compressed ? prepfixcolarr(env, pm, j, 1, v, inf) : prepfixcol(env, pm, j, 1, v, inf);
}

// Moves the bounds of column j to [nl, nu] with the row activities kept
// current; one bound change counted per bound that moved.
void setbounds(Env *env, PresolveModel *pm, int j, double nl, double nu) {
  double ol = pm->lb[j], ou = pm->ub[j], inf = env->TORV_PAR_INFBOUND;
  if (nl == ol && nu == ou) return;
  push(pm, j);
  if (pm->compressed) prepupdateactivityarr(pm, j, ol, ou, nl, nu, inf);
  else prepupdateactivity(pm, j, ol, ou, nl, nu, inf);
  pm->lb[j] = nl;
  pm->ub[j] = nu;
  pm->nbndtight += (nl != ol) + (nu != ou);
}

int infeasiblecol(PresolveModel *pm, int j) {
  pm->verdict[0] = j;
  return 3;
}

// ---- Dual fixing -------------------------------------------------------------

// Owner states of a column: excluded, a candidate not met yet, or the
// index of the one inequality it lives in.
constexpr int32_t EXCLUDED = -2, CANDIDATE = -1;

struct DualFix {
  Env *env;
  PresolveModel *pm;
  int32_t *owner;   // EXCLUDED, CANDIDATE or a constraint
  int32_t *linpos;  // position of the linear entry of a square's column, or -1
  char *square;     // 1 when the column was assigned by a square term

  void assign(PresolveModel *p, int l) {
    const bool eq = p->qcsense[l] == '=';
    for (int32_t q = p->qcqbeg[l]; q < p->qcqend[l]; q++) {
      int r = p->qcqrow[q], c = p->qcqcol[q];
      if (eq || r != c) {
        owner[r] = owner[c] = EXCLUDED;
      } else if (owner[r] == CANDIDATE) {
        owner[r] = l;
        square[r] = 1;
      } else {
        owner[r] = EXCLUDED;
      }
    }
    for (int32_t q = p->qclinbeg[l]; q < p->qclinend[l]; q++) {
      int j = p->qclinind[q];
      if (eq) owner[j] = EXCLUDED;
      else if (owner[j] == CANDIDATE) owner[j] = l;
      else if (owner[j] == l && square[j] && linpos[j] < 0) linpos[j] = q;
      else owner[j] = EXCLUDED;
    }
  }

  // The minimiser of u t^2 + o t over the bounds of column x.
  double choose(int x, double u, double o) {
    const double lb = pm->lb[x], ub = pm->ub[x];
    auto f = [&](double t) { return u * t * t + o * t; };
    double vert = 1e100, at = 0.0;
    if (std::fabs(u) > 1e-10) {
      double t = -o / (2.0 * u);
      if (lb + 1e-13 < t && t < ub - 1e-13) {
        if (isint(pm, x)) {
          t = std::floor(t);
          if (lb + 1e-13 < t) vert = f(t), at = t;
          // Ties keep the lower point.
          if (ub - 1e-13 > t + 1 && f(t + 1) < vert) vert = f(t + 1), at = t + 1;
        } else {
          vert = f(t);
          at = t;
        }
      }
    }
    double fl = f(lb), fu = f(ub);
    if (fu < fl && fu < vert) return ub;
    if (fl < vert) return lb;
    return at;
  }

  int squares(int l) {
    for (int32_t q = pm->qcqbeg[l]; q < pm->qcqend[l]; q++) {
      int x = pm->qcqrow[q];
      if (x != pm->qcqcol[q] || owner[x] != l || !square[x]) continue;
      double o = linpos[x] >= 0 ? pm->qclinval[linpos[x]] : 0.0;
      double v = choose(x, pm->qcqval[q], o), c = pm->obj[x];
      if (std::fabs(v) >= 1e6) continue;
      bool agrees = std::fabs(c) < 1e-10 || (c < 0 && v == pm->ub[x]) || (c > 0 && v == pm->lb[x]);
      if (!agrees) continue;
      if (int rc = fixat(env, pm, x, v)) return rc;
    }
    return 0;
  }

  int linears(int l) {
    const double inf = env->TORV_PAR_INFBOUND;
    for (int32_t q = pm->qclinbeg[l]; q < pm->qclinend[l]; q++) {
      int j = pm->qclinind[q];
      if (owner[j] != l || square[j]) continue;
      double a = pm->qclinval[q], c = pm->obj[j];
      int rc = 0;
      if (a > 1e-10 && c >= -1e-10 && pm->lb[j] > -inf) rc = fixat(env, pm, j, pm->lb[j]);
      else if (a < -1e-10 && c <= 1e-10 && pm->ub[j] < inf) rc = fixat(env, pm, j, pm->ub[j]);
      if (rc) return rc;
    }
    return 0;
  }
};

// ---- Single squares ----------------------------------------------------------

// x^2 = s.
int squareeq(Env *env, PresolveModel *pm, int k, int x, double s) {
  const double tol = env->FeasibilityTol, itol = env->IntFeasTol;
  const double lb = pm->lb[x], ub = pm->ub[x];
  if (s < -tol) return 3;
  double v = std::sqrt(std::max(s, 0.0)), at;
  if (std::fabs(v) < 1e-10 && lb <= tol && ub >= -tol) {
    at = v;
  } else {
    if (isint(pm, x) && v - std::floor(v + itol) > itol) return 3;
    if (lb > tol + v || ub < -tol - v) return 3;
    if (lb > tol - v) {
      if (ub < v - tol) return 3;
      at = v;
    } else if (ub < v - tol) {
      at = -v;
    } else {
      return 0;  // both roots stay possible
    }
  }
  if (int rc = fixat(env, pm, x, at)) return rc;
  prepqcsettle(pm, k);
  push(pm, x);
  return 0;
}

// x^2 <= s.
int squareupper(Env *env, PresolveModel *pm, int k, int x, double s) {
  const double tol = env->FeasibilityTol, itol = env->IntFeasTol;
  double lb = pm->lb[x], ub = pm->ub[x];
  if (s < -tol) return 3;
  if (s <= 0) {
    if (lb > tol || ub < -tol) return 3;
    if (int rc = fixat(env, pm, x, 0.0)) return rc;
  } else {
    double h = std::sqrt(s);
    if (isint(pm, x)) h = std::floor(itol + h);
    if (lb < -h - 1e-6) lb = -h;
    if (ub - lb < -tol) return infeasiblecol(pm, x);
    if (ub > h + 1e-6) ub = h;
    if (ub - lb < -tol) return infeasiblecol(pm, x);
    setbounds(env, pm, x, lb, ub);
  }
  prepqcsettle(pm, k);
  push(pm, x);
  return 0;
}

// x^2 >= s with s > 1e-10.
int squarelower(Env *env, PresolveModel *pm, int k, int x, double s) {
  const double tol = env->FeasibilityTol, itol = env->IntFeasTol;
  double lb = pm->lb[x], ub = pm->ub[x];
  double h = std::sqrt(s);
  if (isint(pm, x)) h = std::ceil(h - itol);
  if (lb > -h + tol) {
    // x <= -h is cut off: x >= h remains.
    if (h > ub + tol) return infeasiblecol(pm, x);
    if (h > lb + 1e-6) lb = h;
  } else if (h <= ub + tol) {
    return 0;  // both branches stay possible
  } else if (-h < ub - 1e-10) {
    ub = -h;  // x >= h is cut off
  }
  if (ub - lb < -tol) return infeasiblecol(pm, x);
  setbounds(env, pm, x, lb, ub);
  prepqcsettle(pm, k);
  push(pm, x);
  return 0;
}

// ---- Univariate constraints --------------------------------------------------

struct Univariate {
  int k, x;
  double a, b, r;
  bool eq;
};

// a x^2 + a' x = 0 with a' = -a: x is 0 or 1.
int makebinary(Env *env, PresolveModel *pm, const Univariate &u) {
  const double itol = env->IntFeasTol;
  int x = u.x;
  double nl = std::ceil(std::max(pm->lb[x], 0.0) - itol);
  double nu = std::floor(itol + std::min(pm->ub[x], 1.0));
  if (nu < nl) return infeasiblecol(pm, x);
  setbounds(env, pm, x, nl, nu);
  if (pm->coltype[x] != 'B') {
    if (pm->coltype[x] == 'C') pm->nintcols++;
    pm->nbincols++;
    pm->coltype[x] = 'B';
    pm->ntypechg++;
  }
  push(pm, x);
  prepqcsettle(pm, u.k);
  return 0;
}

// x = r1 + (r2 - r1) z with a new binary z: the two roots of an equality.
int rootchoice(Env *env, PresolveModel *pm, const Univariate &u, double r1, double width) {
  int rc = prepgrowcols(env, pm, 1);
  if (rc) return rc;
  int z = pm->ncols - 1;
  pm->lb[z] = 0.0;
  pm->ub[z] = 1.0;
  pm->obj[z] = 0.0;
  pm->coltype[z] = 'B';
  pm->nbincols++;
  pm->nintcols++;
  if ((rc = prepgrowrows(env, pm, 1))) return rc;
  int32_t row = pm->nrows - 1;
  pm->sense[row] = '=';
  pm->rhs[row] = r1;
  if ((rc = prepaddnz(env, pm, row, u.x, nullptr, 1.0)) || (rc = prepaddnz(env, pm, row, z, nullptr, -width)))
    return rc;
  prepcomputeactivity(pm, env, 1, &row);
  push(pm, u.x);
  prepqcsettle(pm, u.k);
  return 0;
}

int univariate(Env *env, PresolveModel *pm, const Univariate &u) {
  const double tol = env->FeasibilityTol, itol = env->IntFeasTol;
  const double a = u.a, b = u.b, r = u.r;
  const int x = u.x;
  if (u.eq && std::fabs(a + b) <= 1e-10 && std::fabs(r) <= 1e-10 && pm->coltype) return makebinary(env, pm, u);
  double D = b * b + 4.0 * a * r;
  if (D < -std::max(tol * tol, 1e-10)) {
    if (a > 0 || u.eq) return 3;
    prepqcsettle(pm, u.k);  // a < 0: the constraint always holds
    return 0;
  }
  double v = -b / (2.0 * a), w = 0.0;
  if (D > 1e-13) {
    if (D <= 1e-10) return 0;
    w = std::fabs(std::sqrt(D) / (2.0 * a));
  }
  double r1 = v - w, r2 = v + w;
  if (u.eq && w > 0) {
    // Rows can only be added to the linked form.
    if (pm->compressed || !pm->coltype) return 0;
    return rootchoice(env, pm, u, r1, 2.0 * w);
  }
  double lb = pm->lb[x], ub = pm->ub[x];
  if (u.eq || a > 0) {
    lb = std::max(lb, r1);
    ub = std::min(ub, r2);
  } else if (lb - r1 > tol) {
    lb = std::max(lb, r2);
  } else if (ub - r2 < -tol) {
    ub = std::min(ub, r1);
  } else {
    return 0;  // x <= r1 and x >= r2 both stay possible
  }
  if (isint(pm, x)) {
    lb = std::ceil(lb - itol);
    ub = std::floor(ub + itol);
  }
  if (ub - lb < -tol) return infeasiblecol(pm, x);
  if (u.eq && ub < lb) lb = ub = 0.5 * (lb + ub);
  setbounds(env, pm, x, lb, ub);
  push(pm, x);
  prepqcsettle(pm, u.k);
  return 0;
}

}  // namespace

int prepqcdualfix(Env *env, PresolveModel *pm) {
  const int n = pm->ncols;
  if (pm->nqc == 0 || n == 0) return 0;
  int32_t *owner = envalloc<int32_t>(env, 2 * static_cast<size_t>(n));
  char *square = envalloc<char>(env, static_cast<size_t>(n));
  EnvGuard g1(env, owner), g2(env, square);
  if (!owner || !square) return 10001;
  DualFix d{env, pm, owner, owner + n, square};
  for (int j = 0; j < n; j++) {
    bool cand = pm->colcnt[j] == 0 && pm->ub[j] - pm->lb[j] > 1e-13 &&
                (pm->colflags[j] & ~(PCF_QCQUAD | PCF_QCLIN)) == 0;
    owner[j] = cand ? CANDIDATE : EXCLUDED;
    d.linpos[j] = -1;
    square[j] = 0;
  }
  prepcharge(pm, 3.0 * n);
  int64_t walked = 0;
  for (int l = 0; l < pm->nqc; l++) {
    d.assign(pm, l);
    walked += (pm->qcqend[l] - pm->qcqbeg[l]) + (pm->qclinend[l] - pm->qclinbeg[l]);
  }
  for (int l = 0; l < pm->nqc; l++) {
    if (pm->qcsense[l] != '<') continue;
    if (int rc = d.squares(l)) return rc;
    if (int rc = d.linears(l)) return rc;
  }
  prepcharge(pm, 4.0 * static_cast<double>(walked));
  return 0;
}

int prepqcsingleeq(Env *env, PresolveModel *pm) {
  const double tol = env->FeasibilityTol;
  for (int k = 0; k < pm->nqc; k++) {
    if (pm->qcsense[k] != '=' || pm->qcqend[k] != pm->qcqbeg[k] || pm->qclinend[k] - pm->qclinbeg[k] != 1) continue;
    int j = pm->qclinind[pm->qclinbeg[k]];
    double a = pm->qclinval[pm->qclinbeg[k]], r = pm->qcrhs[k];
    if (std::fabs(a) <= 1e-10) continue;
    double v = r / a, lb = pm->lb[j], ub = pm->ub[j];
    if (v > ub) {
      v = std::max(ub, a > 0 ? (r - tol) / a : (r + tol) / a);
      if (v - ub > tol) return infeasiblecol(pm, j);
    }
    if (v < lb) {
      v = std::min(lb, a > 0 ? (r + tol) / a : (r - tol) / a);
      if (lb - v > tol) return infeasiblecol(pm, j);
    }
    // A column fixed already needs no second fix: the substitution of
    // fixed columns checks what is left of the constraint.
    if (ub - lb < 1e-13) continue;
    if (int rc = fixat(env, pm, j, v)) return rc;
  }
  prepcharge(pm, 3.0 * pm->nqc);
  return 0;
}

int prepqcsinglesquare(Env *env, PresolveModel *pm) {
  for (int k = 0; k < pm->nqc; k++) {
    if (pm->qclinend[k] != pm->qclinbeg[k] || pm->qcqend[k] - pm->qcqbeg[k] != 1) continue;
    int32_t p = pm->qcqbeg[k];
    int x = pm->qcqrow[p];
    double q = pm->qcqval[p];
    // A vanishing coefficient gives no square to take the root of; the
    // activity test judges such a constraint.
    if (x != pm->qcqcol[p] || std::fabs(q) <= 1e-13) continue;
    double s = pm->qcrhs[k] / q;
    int rc = 0;
    if (pm->qcsense[k] == '=') rc = squareeq(env, pm, k, x, s);
    else if (q > 0) rc = squareupper(env, pm, k, x, s);
    else if (s > 1e-10) rc = squarelower(env, pm, k, x, s);
    else prepqcsettle(pm, k);  // x^2 >= s <= 0 always holds
    if (rc) return rc;
  }
  prepcharge(pm, 4.0 * pm->nqc);
  return 0;
}

int prepqcunivariate(Env *env, PresolveModel *pm) {
  const bool equalities = pm->mode == 1 && env->OptimalityTarget != 1;
  const int nqc = pm->nqc;
  for (int k = 0; k < nqc; k++) {
    if (pm->qcqend[k] - pm->qcqbeg[k] != 1 || pm->qclinend[k] - pm->qclinbeg[k] > 1) continue;
    int32_t p = pm->qcqbeg[k];
    int x = pm->qcqrow[p];
    double a = pm->qcqval[p], b = 0.0;
    if (x != pm->qcqcol[p] || std::fabs(a) <= 1e-6) continue;
    if (pm->qclinend[k] > pm->qclinbeg[k]) {
      if (pm->qclinind[pm->qclinbeg[k]] != x) continue;
      b = pm->qclinval[pm->qclinbeg[k]];
    }
    bool eq = pm->qcsense[k] == '=';
    if (eq && !equalities) continue;
    if (int rc = univariate(env, pm, {k, x, a, b, pm->qcrhs[k], eq})) return rc;
  }
  prepcharge(pm, 4.0 * nqc);
  return 0;
}

}  // namespace tvk
