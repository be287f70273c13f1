// The column-oriented reductions of the MIP presolve on the linked form:
// the column pass over the columns changed since the last pass (crossed
// bounds, nearly fixed, empty and singleton columns), the dual fixing of
// one column, and the making of equations from inequalities that a
// column's cost keeps tight.
//
// A singleton column whose row implies its bounds is substituted out
// through the row; one that is the slack of an equation moves one of its
// bounds into the row, which becomes an inequality. Dual arguments (empty
// columns, dual fixing, the equations) run only with DualReductions.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/mipprep.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace tvk {

namespace {

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

bool continuous(const PresolveModel *pm, int j) { return !pm->coltype || pm->coltype[j] == 'C'; }

// Every live entry of row r divided by a, and its side, is integral, and
// every column of r is integer.
bool rowdivisible(PresolveModel *pm, int r, double a) {
  if (!integral(pm->rhs[r] / a)) return false;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col >= 0 && (continuous(pm, z->col) || !integral(z->value / a))) return false;
  return true;
}

// The state of one column pass: the row units of the integrality test,
// cached in the working model's zeroed accumulator and listed for reset.
struct ColPass {
  PresolveModel *pm;
  Env *env;
  double inf, feastol, opttol;
  int rowlimit;  // longest row through which a costed slack moves a bound
  int nlisted = 0;

  // The unit of a long row: 1e-10 when it is not integral, else the unit
  // plus 1e-10.
  double rowunit(int r) {
    double *cache = pm->accum;
    if (cache[r] != 0.0) return cache[r];
    double rhs = pm->rhs[r];
    double y = std::fabs(rhs) > 1e-10 ? std::fabs(rhs) : 1e100;
    bool ok = true;
    int walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z && ok; z = z->nextinrow) {
      walked++;
      if (z->col < 0) continue;
      if (continuous(pm, z->col)) ok = false;
      else y = std::min(y, std::fabs(z->value));
    }
    if (ok && !integral(rhs / y)) ok = false;
    for (PresolveNz *z = pm->rowhead[r]; z && ok; z = z->nextinrow) {
      walked++;
      if (z->col >= 0 && !integral(z->value / y)) ok = false;
    }
    prepcharge(pm, 4.0 * walked);
    cache[r] = ok ? y + 1e-10 : 1e-10;
    pm->iscratch0[nlisted++] = r;
    return cache[r];
  }

  // The integrality test of a non-continuous singleton with pivot a in r:
  // x = (side - rest) / a is integral whenever the rest is.
  bool integertest(int r, double a) {
    if (pm->rowcnt[r] > 9) return std::fabs(a) <= rowunit(r);
    return rowdivisible(pm, r, a);
  }

  // The multiplier ranges of r's other columns after a substitution with
  // pivot a stay within TORV_PAR_AGGMULTLIMIT.
  bool multipliersok(int m, int r, double a) {
    double limit = env->TORV_PAR_AGGMULTLIMIT;
    int walked = 0;
    bool ok = true;
    for (PresolveNz *z = pm->rowhead[r]; z && ok; z = z->nextinrow) {
      if (z->col < 0 || z->col == m) continue;
      walked++;
      int k = z->col;
      double q = std::fabs(z->value / a);
      double lo = std::min(pm->multlo[k], q * pm->multlo[m]);
      double hi = std::max(pm->multhi[k], q * pm->multhi[m]);
      ok = lo >= 1.0 / limit && hi <= limit;
    }
    prepcharge(pm, 2.0 * walked);
    return ok;
  }

  int emptycol(int m);
  int singleton(int m);
  int eliminate(int m, PresolveNz *pivot);
  int moveboundin(int m, PresolveNz *pivot, int code);
  void reset();
};

int ColPass::emptycol(int m) {
  double c = pm->obj[m], l = pm->lb[m], u = pm->ub[m], t;
  if (c > opttol) {
    if (l <= -inf) {
      pm->verdict[0] = m;
      return 5;
    }
    t = l;
  } else if (c < -opttol) {
    if (u >= inf) {
      pm->verdict[0] = m;
      return 5;
    }
    t = u;
  } else {
    t = l > -inf ? l : u < inf ? u : 0.0;
  }
  if (int rc = redlogfixcol(env, pm, m, t)) return rc;
  pm->objconst += t * c;
  pm->obj[m] = 0.0;
  pm->colcnt[m] = -1;
  return 0;
}

// Substitutes the implied free singleton m out through its row.
int ColPass::eliminate(int m, PresolveNz *pivot) {
  int r = pivot->row;
  double a = pivot->value, c = pm->obj[m];
  pivot->col = -1;
  if (int rc = redlogsubst(env, pm, 0, m, r, pm->rowhead[r], pm->rowcnt[r] - 1, pm->rhs[r] / a, a)) {
    pivot->col = m;
    return rc;
  }
  pm->objconst += c * pm->rhs[r] / a;
  pm->obj[m] = 0.0;
  int walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    int k = z->col;
    preppushcol(pm->stacks, k);
    pm->obj[k] -= c / a * z->value;
    pm->colcnt[k]--;
    z->col = -1;
  }
  prepcharge(pm, 5.0 * walked);
  pm->rowcnt[r] = -3;
  pm->colcnt[m] = -(r + 3);
  return 0;
}

// m is the slack of equation r: the bound of code 1 (lower) or 2 (upper)
// moves into the row, which becomes an inequality, and m goes.
int ColPass::moveboundin(int m, PresolveNz *pivot, int code) {
  int r = pivot->row;
  double a = pivot->value, c = pm->obj[m];
  pivot->col = -1;
  if (int rc = redlogsubst(env, pm, code, m, r, pm->rowhead[r], pm->rowcnt[r] - 1, pm->rhs[r] / a, a)) {
    pivot->col = m;
    return rc;
  }
  if (std::fabs(c) >= 1e-10) {
    int walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col < 0) continue;
      pm->obj[z->col] -= c / a * z->value;
    }
    prepcharge(pm, 4.0 * walked);
    pm->objconst += c * pm->rhs[r] / a;
    pm->obj[m] = 0.0;
  }
  pivot->col = m;
  pm->nrowsdel--;
  if ((a < 0 && code == 1) || (a > 0 && code == 2)) {
    int walked = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      walked++;
      if (z->col >= 0) z->value = -z->value;
    }
    prepcharge(pm, 3.0 * walked);
    pm->rhs[r] = -pm->rhs[r];
    double mx = pm->maxrel[r];
    pm->maxrel[r] = -pm->minrel[r];
    pm->minrel[r] = -mx;
    std::swap(pm->maxinf[r], pm->mininf[r]);
  }
  preppushrow(pm->stacks, r);
  preppushrowcols(pm->stacks, pm, r);
  pm->sense[r] = '<';
  double bound = code == 1 ? pm->lb[m] : pm->ub[m];
  if (int rc = prepfixcol(env, pm, m, 0, bound, inf)) return rc;
  pm->colcnt[m] = -(r + 3);
  return 0;
}

int ColPass::singleton(int m) {
  int gate = env->TORV_PAR_PRESINGLECOL;
  bool cont = continuous(pm, m);
  if (gate == 0 || (gate == 1 && !cont) || (gate == 2 && pm->coltype && pm->coltype[m] == 'B')) return 0;
  PresolveNz *pivot = pm->colhead[m];
  int dead = 0;
  while (pivot && pivot->col < 0) {
    dead++;
    pivot = pivot->nextincol;
  }
  prepcharge(pm, 2.0 * dead);
  if (!pivot) return 0;
  int r = pivot->row;
  double a = pivot->value, c = pm->obj[m], l = pm->lb[m], u = pm->ub[m];
  if ((u - l) * std::fabs(a) < 1e-6 && (u - l) * std::fabs(c) > 1e-6) return 0;
  bool equation = pm->sense[r] == '=';
  if (equation && pm->rowcnt[r] <= 1) return 0;
  bool dualfix = !equation;
  if (!equation && ((c > 1e-9 && a > 0) || (c < -1e-9 && a < 0)))
    return prepdualfixcol(env, pm, m, inf, opttol);
  // Implied freeness from the row alone.
  double L = -inf, U = inf;
  bool implied;
  if (l > -inf) {
    prepimpliedbounds(pm, m, 1, 1, r, a, inf, &L, &U);
    implied = L >= l - 1e-9 && (u >= inf || U <= u + 1e-9);
  } else if (u < inf) {
    prepimpliedbounds(pm, m, 1, 1, r, a, inf, &L, &U);
    implied = U <= u + 1e-9;
  } else {
    implied = true;
  }
  if (implied) {
    if ((cont || integertest(r, a)) && multipliersok(m, r, a)) return eliminate(m, pivot);
  } else if (equation && L <= u + 100 * feastol && U >= l - 100 * feastol) {
    bool costok = std::fabs(c) < 1e-10 || (std::fabs(a) >= 1e-6 && std::fabs(c) <= 1e6 && pm->rowcnt[r] <= rowlimit);
    int code = 0;
    if (u < inf && l <= -inf) code = 2;
    else if (u < inf) code = U < u + 1e-9 ? 1 : L > l - 1e-9 ? 2 : 0;
    else code = 1;
    if (costok && code && (cont || integertest(r, a)) && multipliersok(m, r, a)) return moveboundin(m, pivot, code);
  }
  if (dualfix && env->DualReductions) return prepdualfixcol(env, pm, m, inf, opttol);
  return 0;
}

void ColPass::reset() {
  for (int t = 0; t < nlisted; t++) pm->accum[pm->iscratch0[t]] = 0.0;
  prepcharge(pm, 3.0 * nlisted);
  nlisted = 0;
}

// Removes column j with every row it lies in: the rows can always be met
// by moving j far enough (kind 1 up, 0 down) from v.
int removewithrows(Env *env, PresolveModel *pm, int j, int kind, double v) {
  if (int rc = redlogcolbyrows(env, pm, j, kind, v)) return rc;
  int walked = 0, rowwalked = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    walked++;
    if (nz->col < 0) continue;
    int r = nz->row;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      rowwalked++;
      if (z->col < 0) continue;
      preppushcol(pm->stacks, z->col);
      pm->colcnt[z->col]--;
      z->col = -1;
    }
    pm->rowcnt[r] = -2;
  }
  prepcharge(pm, 3.0 * rowwalked + 5.0 * walked);
  pm->colcnt[j] = -2;
  return 0;
}

// The new lower (side 0) or upper bound of column j, with the activities.
void setbound(PresolveModel *pm, int j, int side, double v, double inf) {
  double l = pm->lb[j], u = pm->ub[j];
  double nl = side == 0 ? v : l, nu = side == 0 ? u : v;
  prepupdateactivity(pm, j, l, u, nl, nu, inf);
  pm->lb[j] = nl;
  pm->ub[j] = nu;
  preppushcol(pm->stacks, j);
}

constexpr int32_t QCFLAGS = PCF_QCQUAD | PCF_QCLIN;

}  // namespace

int prepdualfixcol(Env *env, PresolveModel *pm, int j, double inf, double tol) {
  int32_t flags = pm->colflags[j];
  double c = pm->obj[j], l = pm->lb[j], u = pm->ub[j];
  if (pm->mode == 1 && l <= 0.0 && 0.0 <= u && std::fabs(c) <= 1e-10 && pm->colcnt[j] == 0 &&
      !(flags & ~(PCF_SOS1 | PCF_SOS2 | PCF_QOBJ | PCF_PRIORITY)) &&
      (!(flags & PCF_QOBJ) ||
       ((!pm->qdiag || pm->qdiag[j] >= 0.0) && (!pm->qcnt || pm->qcnt[j] == 0))))
    return prepfixcol(env, pm, j, 1, 0.0, inf);
  bool down = c >= -1e-10 && (l <= -inf || l > -1e8);
  bool up = c <= 1e-10 && (u >= inf || u < 1e8);
  bool qc = (flags & QCFLAGS) && !(flags & ~(QCFLAGS | PCF_PRIORITY));
  if (!(flags & ~PCF_PRIORITY)) {
    // both kept
  } else if (qc) {
    if (pm->qcdirmode == 1) up = false;
    else if (pm->qcdirmode == 2) down = false;
    else return 0;
  } else if (up && (flags & PCF_SEMI) && !(flags & ~(PCF_SEMI | PCF_PRIORITY)) && pm->semibound &&
             u >= pm->semibound[j] - 1e-10) {
    down = down && prepqobjallowsdown(pm, j) == 1;
  } else {
    up = false;
    down = down && prepqobjallowsdown(pm, j) == 1;
  }
  if (!up && !down) return 0;
  int walked = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz && (up || down); nz = nz->nextincol) {
    walked++;
    if (nz->col < 0) continue;
    if (pm->sense[nz->row] == '=') {
      prepcharge(pm, 5.0 * walked);
      return 0;
    }
    if (nz->value > 0) up = false;
    else down = false;
  }
  prepcharge(pm, 5.0 * walked);
  if (up) {
    if (u < inf) return prepfixcol(env, pm, j, 1, u, inf);
    if (pm->precrush == 1) return 0;
    if (c < -tol) {
      pm->verdict[0] = j;
      return 5;
    }
    if (!(flags & ~PCF_PRIORITY)) return removewithrows(env, pm, j, 1, l);
    if ((flags & PCF_SEMI) && pm->semibound && l < pm->semibound[j]) setbound(pm, j, 0, pm->semibound[j], inf);
    else if (qc) setbound(pm, j, 0, pm->qcdirbound, inf);
    return 0;
  }
  if (!down) return 0;
  if (l > -inf) return prepfixcol(env, pm, j, 1, l, inf);
  if (pm->precrush == 1) return 0;
  if (c > tol) {
    pm->verdict[0] = j;
    return 5;
  }
  if (qc) {
    setbound(pm, j, 1, pm->qcdirbound, inf);
    return 0;
  }
  return removewithrows(env, pm, j, 0, u);
}

int prepcolpass(PresolveModel *pm, Env *env) {
  int count = 0;
  int32_t *cols = nullptr;
  prepdirtycols(pm->stacks, pm, &count, &cols);
  if (count <= 0) return 0;
  int focus = env->NumericFocus;
  double tfix = focus == 1 ? 1e-11 : focus == 2 || focus == 3 ? 1e-12 : 1e-10;
  int gate = env->TORV_PAR_PRESINGLECOL;
  int limit = 0;
  if (pm->mode == 1) {
    if (gate >= 4) limit = pm->ncols + 1;
    else if (pm->nrows > 10 && env->subsolve == 0 && gate == -1) limit = 10;
  }
  ColPass p{pm, env, env->TORV_PAR_INFBOUND, env->FeasibilityTol, env->OptimalityTol, limit};
  int rc = 0, visited = 0;
  for (int t = 0; t < count && !rc; t++) {
    int m = cols[t];
    if (pm->colcnt[m] < 0) continue;
    visited++;
    if (pm->lb[m] > pm->ub[m] + p.feastol) {
      pm->verdict[0] = m;
      rc = 3;
    } else if (pm->ub[m] - pm->lb[m] <= tfix) {
      rc = preptryfixcol(env, pm, m, p.feastol);
    } else if (!env->DualReductions) {
      continue;
    } else if (pm->colflags[m] || pm->colcnt[m] >= 2) {
      rc = prepdualfixcol(env, pm, m, p.inf, p.opttol);
    } else if (pm->colcnt[m] == 0) {
      rc = p.emptycol(m);
    } else {
      rc = p.singleton(m);
    }
  }
  prepcharge(pm, 6.0 * visited);
  p.reset();
  return rc;
}

void prepmakeequations(PresolveModel *pm, Env *env) {
  int count = 0;
  int32_t *cols = nullptr;
  prepdirtycols(pm->stacks, pm, &count, &cols);
  prepcharge(pm, 5.0 * count * (static_cast<double>(pm->nnz) / (pm->ncols + 1.0)));
  double inf = env->TORV_PAR_INFBOUND;
  for (int t = 0; t < count; t++) {
    int m = cols[t];
    if (pm->colcnt[m] < 1 || pm->colflags[m] || pm->lb[m] > pm->ub[m] - 1e-10) continue;
    double c = pm->obj[m];
    PresolveNz *plus = nullptr, *minus = nullptr;
    bool plusout = c > 1e-10, minusout = c < -1e-10, equation = false;
    for (PresolveNz *z = pm->colhead[m]; z && !equation; z = z->nextincol) {
      if (z->col < 0) continue;
      if (pm->sense[z->row] == '=') {
        equation = true;
      } else if (z->value > 0) {
        if (plus) plusout = true;
        plus = z;
      } else {
        if (minus) minusout = true;
        minus = z;
      }
    }
    if (equation) continue;
    if (plusout) plus = nullptr;
    if (minusout) minus = nullptr;
    if (!plus && !minus) continue;
    bool cont = continuous(pm, m);
    double l = pm->lb[m], u = pm->ub[m];
    auto qualifies = [&](PresolveNz *z, bool lower) {
      if (!z) return false;
      double L = -inf, U = inf;
      if (lower ? l > -inf : u < inf) {
        prepimpliedbounds(pm, m, 1, 1, z->row, z->value, inf, &L, &U);
        if (lower ? L < l - 1e-9 : U > u + 1e-9) return false;
      }
      return cont || rowdivisible(pm, z->row, z->value);
    };
    PresolveNz *made = nullptr;
    bool lower = false;
    if (qualifies(plus, false) && (!minus || pm->rowcnt[minus->row] >= pm->rowcnt[plus->row])) {
      made = plus;
    } else if (qualifies(minus, true)) {
      made = minus;
      lower = true;
    }
    if (!made) continue;
    int r = made->row;
    if (pm->mode == 0 && pm->lpsolmode) {
      if (lower && l > -inf) setbound(pm, m, 0, -inf, inf);
      else if (!lower && u < inf) setbound(pm, m, 1, inf, inf);
    }
    pm->sense[r] = '=';
    pm->nmadeeq++;
    preppushrow(pm->stacks, r);
  }
}

}  // namespace tvk
