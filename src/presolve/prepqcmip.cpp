// Rewrites of the quadratic constraints that only the MIP path may take,
// because they rely on integrality or add SOS sets: squares of binary
// columns made linear (b^2 = b), constraints left without quadratic terms
// moved to the linear rows, the side of an all-integer inequality rounded
// down to a multiple of its coefficients' common divisor, and equalities
// that say a sum of one-signed products is zero turned into SOS1 sets.
#include <cassert>
#include <cmath>

#include "env/env.h"
#include "env/modelutil.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/presolvequad.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// Linear entries of this magnitude or less are dropped when a segment is
// merged.
constexpr double MERGETOL = 1e-13;
// Smallest common divisor the side rounding works with.
constexpr double MINDIVISOR = 0.001;
constexpr double ROUNDTOL = 1e-6;

void push(PresolveModel *pm, int j) {
  if (pm->stacks) preppushcol(pm->stacks, j);
}

int linlen(const PresolveModel *pm, int k) { return pm->qclinend[k] - pm->qclinbeg[k]; }
int quadlen(const PresolveModel *pm, int k) { return pm->qcqend[k] - pm->qcqbeg[k]; }

// Sorts constraint k's linear segment by column, sums repeated columns and
// drops negligible entries.
void mergelinear(PresolveModel *pm, int k) {
  int n = linlen(pm, k);
  if (n < 1) return;
  int32_t b = pm->qclinbeg[k];
  sortmergesparse(&n, pm->qclinind + b, pm->qclinval + b, nullptr, 1, MERGETOL);
  pm->qclinend[k] = b + n;
  prepcharge(pm, 4.0 * n);
}

// 0 (sense) side of an emptied constraint k: false when it cannot hold.
bool emptyholds(const PresolveModel *pm, int k, double tol) {
  double r = pm->qcrhs[k];
  return r >= -tol && (pm->qcsense[k] != '=' || r <= tol);
}

// Moves the squares of binary columns of constraint k that may go to its
// linear part; last[j] is k + 1 when column j is in a product of k. False
// when the terms cancelled and what is left cannot hold.
bool binsquaresof(PresolveModel *pm, int k, const int32_t *last, double tol) {
  const char *type = pm->coltype;
  int32_t kept = pm->qcqbeg[k], lin = pm->qclinend[k];
  // The linear segment has room for one entry per quadratic term left.
  const int32_t room = pm->qclinbeg[k + 1];
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
    int r = pm->qcqrow[p], c = pm->qcqcol[p];
    double a = pm->qcqval[p];
    // A positive square next to a product of the column is kept: it is
    // what may make the constraint's form convex.
    bool moves = r == c && type[r] == 'B' && (a < 0 || last[r] <= k) && lin < room;
    if (moves) {
      pm->qclinind[lin] = r;
      pm->qclinval[lin++] = a;
      continue;
    }
    pm->qcqrow[kept] = r;
    pm->qcqcol[kept] = c;
    pm->qcqval[kept++] = a;
  }
  prepcharge(pm, 3.0 * quadlen(pm, k));
  if (kept == pm->qcqend[k]) return true;
  pm->qcqend[k] = kept;
  pm->qclinend[k] = lin;
  mergelinear(pm, k);
  // b^2 - b <= r: the terms cancel, and the constraint goes now, counted
  // once, or proves the model infeasible.
  if (quadlen(pm, k) > 0 || linlen(pm, k) > 0) return true;
  if (!emptyholds(pm, k, tol)) return false;
  prepqcsettle(pm, k);
  return true;
}

// The new linear row t of constraint k (merged segment, not empty).
int linrowof(Env *env, PresolveModel *pm, int k, int32_t t) {
  pm->sense[t] = pm->qcsense[k];
  pm->rhs[t] = pm->qcrhs[k];
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++)
    if (int rc = prepaddnz(env, pm, t, pm->qclinind[p], nullptr, pm->qclinval[p])) return rc;
  prepcomputeactivity(pm, env, 1, &t);
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) push(pm, pm->qclinind[p]);
  prepcharge(pm, 3.0 * linlen(pm, k));
  prepqcsettle(pm, k);
  return 0;
}

bool allinteger(const PresolveModel *pm, int k) {
  const char *type = pm->coltype;
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++)
    if (type[pm->qcqrow[p]] == 'C' || type[pm->qcqcol[p]] == 'C') return false;
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++)
    if (type[pm->qclinind[p]] == 'C') return false;
  return true;
}

// The common divisor of every coefficient of constraint k, 0 when there is
// none worth rounding to.
double divisorof(const PresolveModel *pm, int k) {
  double d = gcddblvec(quadlen(pm, k), pm->qcqval + pm->qcqbeg[k]);
  if (linlen(pm, k) == 0 || d < MINDIVISOR) return d;
  double d2 = gcddblvec(linlen(pm, k), pm->qclinval + pm->qclinbeg[k]);
  if (d2 < MINDIVISOR) return 0.0;
  const double pair[2] = {d, d2};
  return gcddblvec(2, pair);
}

// Constraint k is sum a_t x_i x_j = 0 with every term of one sign over the
// bounds (or a single product with bounds inside the big-M limit), so that
// each product must vanish. A square never qualifies: x^2 = 0 fixes x,
// which is no SOS1 set of two members.
bool iscomplementarity(const PresolveModel *pm, int k, double bigm, double inf) {
  if (linlen(pm, k) != 0 || quadlen(pm, k) < 1 || pm->qcsense[k] != '=' || pm->qcrhs[k] != 0.0) return false;
  const double *lb = pm->lb, *ub = pm->ub;
  const int32_t b = pm->qcqbeg[k], e = pm->qcqend[k];
  for (int32_t p = b; p < e; p++)
    if (pm->qcqrow[p] == pm->qcqcol[p]) return false;
  if (e - b == 1) {
    int i = pm->qcqrow[b], j = pm->qcqcol[b];
    return std::fabs(lb[i]) <= bigm && std::fabs(ub[i]) <= bigm && std::fabs(lb[j]) <= bigm &&
           std::fabs(ub[j]) <= bigm;
  }
  double sign = 1.0;
  if (mintermquad(pm->qcqrow[b], pm->qcqcol[b], lb, ub, pm->qcqval[b], inf) < 0.0) {
    if (mintermquad(pm->qcqrow[b], pm->qcqcol[b], lb, ub, -pm->qcqval[b], inf) < 0.0) return false;
    sign = -1.0;
  }
  for (int32_t p = b; p < e; p++)
    if (mintermquad(pm->qcqrow[p], pm->qcqcol[p], lb, ub, sign * pm->qcqval[p], inf) < 0.0) return false;
  return true;
}

}  // namespace

int prepqcbinsquares(Env *env, PresolveModel *pm) {
  if (!pm->coltype || pm->nqc < 1) return 0;
  int32_t *last = envzalloc<int32_t>(env, static_cast<size_t>(pm->ncols > 0 ? pm->ncols : 1));
  if (!last) return 10001;
  EnvGuard guard(env, last);
  for (int k = 0; k < pm->nqc; k++) {
    bool binsquare = false;
    for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
      int r = pm->qcqrow[p], c = pm->qcqcol[p];
      if (r != c) last[r] = last[c] = k + 1;
      else binsquare |= pm->coltype[r] == 'B';
    }
    prepcharge(pm, 2.0 * quadlen(pm, k));
    if (binsquare && !binsquaresof(pm, k, last, env->FeasibilityTol)) return 3;
  }
  prepcharge(pm, 1.0 * pm->ncols);
  return 0;
}

int prepqclinrows(Env *env, PresolveModel *pm) {
  // Rows can only be added to the linked form.
  if (pm->compressed) return 0;
  const double tol = env->FeasibilityTol;
  int count = 0;
  for (int k = 0; k < pm->nqc; k++) {
    if (quadlen(pm, k) != 0 || linlen(pm, k) == 0) continue;
    // A row holds each column once.
    mergelinear(pm, k);
    if (linlen(pm, k) > 0) {
      count++;
      continue;
    }
    if (!emptyholds(pm, k, tol)) return 3;
    prepqcsettle(pm, k);
  }
  prepcharge(pm, 1.0 * pm->nqc);
  if (count == 0) return 0;
  int32_t t = pm->nrows;
  if (int rc = prepgrowrows(env, pm, count)) return rc;
  for (int k = 0; k < pm->nqc; k++) {
    if (quadlen(pm, k) != 0 || linlen(pm, k) == 0) continue;
    if (int rc = linrowof(env, pm, k, t++)) return rc;
  }
  assert(t == pm->nrows);
  return 0;
}

int prepqcroundrhs(Env *, PresolveModel *pm) {
  if (!pm->coltype) return 0;
  for (int k = 0; k < pm->nqc; k++) {
    if (pm->qcsense[k] != '<' || quadlen(pm, k) < 1) continue;
    prepcharge(pm, 1.0 * (quadlen(pm, k) + linlen(pm, k)));
    if (!allinteger(pm, k)) continue;
    double d = divisorof(pm, k);
    if (d < MINDIVISOR) continue;
    // Every activity is a multiple of d at integer points.
    double r = pm->qcrhs[k], rounded = d * std::floor(r / d + ROUNDTOL);
    if (r - rounded > ROUNDTOL) {
      pm->qcrhs[k] = rounded;
      pm->ncoefmod++;
    }
  }
  return 0;
}

int prepqccomplsos(Env *env, PresolveModel *pm) {
  double bigm = 0.0;
  getsosbigm(env, &bigm, nullptr, nullptr);
  const double inf = env->TORV_PAR_INFBOUND;
  for (int k = 0; k < pm->nqc; k++) {
    prepcharge(pm, 2.0 * quadlen(pm, k) + 1.0);
    if (!iscomplementarity(pm, k, bigm, inf)) continue;
    const int n = quadlen(pm, k);
    int32_t *block = envalloc<int32_t>(env, 4 * static_cast<size_t>(n) + 1);
    if (!block) return 10001;
    EnvGuard guard(env, block);
    int32_t *types = block, *begins = block + n, *members = block + 2 * n + 1;
    for (int t = 0; t < n; t++) {
      int32_t p = pm->qcqbeg[k] + t;
      types[t] = 1;
      begins[t] = 2 * t;
      members[2 * t] = pm->qcqrow[p];
      members[2 * t + 1] = pm->qcqcol[p];
    }
    begins[n] = 2 * n;
    if (int rc = prepaddsos(env, pm, n, types, begins, members)) return rc;
    for (int t = 0; t < 2 * n; t++) push(pm, members[t]);
    prepqcsettle(pm, k);
  }
  return 0;
}

}  // namespace tvk
