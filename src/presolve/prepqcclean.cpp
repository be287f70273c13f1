// Keeping the quadratic constraints of the working model tidy between
// reductions: fixed columns substituted, constraints that cannot hold or
// cannot be violated found from their activity bounds, dead constraints
// dropped and the membership bits of the columns rebuilt.
#include <cassert>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "presolve/presolvequad.h"
#include "presolve/prepquad.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr int32_t QCBITS = PCF_QCQUAD | PCF_QCLIN;
// A column whose range is below this counts as fixed at its lower bound.
constexpr double FIXEDRANGE = 1e-13;
// Stands for an exact zero in a scratch sum, so that the sum still marks
// its column as touched.
constexpr double TOUCHED = 1e-100;
// The minimum of a term that is unbounded below.
constexpr double UNBOUNDED = -1e100;

bool isfixed(const PresolveModel *pm, int j) { return pm->ub[j] - pm->lb[j] < FIXEDRANGE; }

bool isdead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k];
}

// The column leaves the quadratic constraints: its bits go and, outside the
// final build, it goes on the work stacks so that the linear reductions see
// it again.
void release(PresolveModel *pm, int j, int finalbuild) {
  pm->colflags[j] &= ~QCBITS;
  if (!finalbuild && pm->stacks) preppushcol(pm->stacks, j);
}

// Adds v into the scratch sum of column g, listing g the first time.
void addsum(PresolveModel *pm, int g, double v, int *ntouch) {
  double *sum = pm->accum;
  if (sum[g] == 0.0) pm->iscratch0[(*ntouch)++] = g;
  sum[g] += v;
  if (sum[g] == 0.0) sum[g] = TOUCHED;
}

// One constraint of prepqcsubstfixed; false when it emptied and cannot hold.
bool substone(Env *env, PresolveModel *pm, int k, int finalbuild) {
  const bool hadterms = !isdead(pm, k);
  double side = pm->qcrhs[k];
  int ntouch = 0;
  int32_t kept = pm->qcqbeg[k];
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
    int r = pm->qcqrow[p], c = pm->qcqcol[p];
    double a = pm->qcqval[p];
    bool rfix = isfixed(pm, r), cfix = isfixed(pm, c);
    if (!rfix && !cfix) {
      pm->qcqrow[kept] = r;
      pm->qcqcol[kept] = c;
      pm->qcqval[kept++] = a;
      continue;
    }
    int f = cfix ? c : r, g = cfix ? r : c;
    release(pm, f, finalbuild);
    double fv = pm->lb[f];
    if (isfixed(pm, g)) {
      release(pm, g, finalbuild);
      side -= a * fv * pm->lb[g];
    } else {
      addsum(pm, g, a * fv, &ntouch);
    }
  }
  prepcharge(pm, 3.0 * (pm->qcqend[k] - pm->qcqbeg[k]));
  pm->qcqend[k] = kept;
  int32_t lin = pm->qclinbeg[k];
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
    int j = pm->qclinind[p];
    double a = pm->qclinval[p];
    if (isfixed(pm, j)) {
      release(pm, j, finalbuild);
      side -= a * pm->lb[j];
    } else if (pm->accum[j] != 0.0) {
      pm->accum[j] += a;
      if (pm->accum[j] == 0.0) pm->accum[j] = TOUCHED;
    } else {
      pm->qclinind[lin] = j;
      pm->qclinval[lin++] = a;
    }
  }
  prepcharge(pm, 2.0 * (pm->qclinend[k] - pm->qclinbeg[k]));
  // Every term turned linear came out of the quadratic segment, and the
  // linear segment has room for one entry per quadratic term it started
  // with.
  for (int t = 0; t < ntouch; t++) {
    int g = pm->iscratch0[t];
    double s = pm->accum[g];
    pm->accum[g] = 0.0;
    if (std::fabs(s) <= 1e-10) continue;
    assert(lin < pm->qclinbeg[k + 1]);
    pm->qclinind[lin] = g;
    pm->qclinval[lin++] = s;
  }
  prepcharge(pm, 2.0 * ntouch);
  pm->qclinend[k] = lin;
  pm->qcrhs[k] = side;
  if (!isdead(pm, k)) return true;
  const double tol = env->FeasibilityTol;
  if (side < -tol || (pm->qcsense[k] == '=' && side > tol)) return false;
  pm->qcrhs[k] = 0.0;
  if (hadterms) pm->nqcdel++;
  return true;
}

// The bounds of constraint k's activity against its side: F is the side
// minus the smallest activity, G the side minus the largest, with the
// counts of infinite contributions. False when both sides are unbounded
// (the walk stops there).
struct Slack {
  double F, G;
  int minf, maxf;
};

bool slackof(const PresolveModel *pm, int k, double inf, Slack *s) {
  const double *lb = pm->lb, *ub = pm->ub;
  *s = {pm->qcrhs[k], pm->qcrhs[k], 0, 0};
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
    int r = pm->qcqrow[p], c = pm->qcqcol[p];
    double a = pm->qcqval[p];
    double lo = r == c ? mintermsqr(r, lb, ub, a, inf) : mintermbilin(r, c, lb, ub, a, inf);
    double neghi = r == c ? mintermsqr(r, lb, ub, -a, inf) : mintermbilin(r, c, lb, ub, -a, inf);
    if (lo <= UNBOUNDED) s->minf++;
    else s->F -= lo;
    if (neghi <= UNBOUNDED) s->maxf++;
    else s->G += neghi;
    if (s->minf && s->maxf) return false;
  }
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
    int j = pm->qclinind[p];
    double a = pm->qclinval[p];
    if (a == 0.0) continue;
    double low = a > 0 ? lb[j] : ub[j], high = a > 0 ? ub[j] : lb[j];
    if (std::fabs(low) >= inf) s->minf++;
    else s->F -= a * low;
    if (std::fabs(high) >= inf) s->maxf++;
    else s->G -= a * high;
    if (s->minf && s->maxf) return false;
  }
  return true;
}

}  // namespace

void prepqcsettle(PresolveModel *pm, int k) {
  pm->qclinend[k] = pm->qclinbeg[k];
  pm->qcqend[k] = pm->qcqbeg[k];
  pm->qcrhs[k] = 0.0;
  pm->nqcdel++;
}

int prepqcsubstfixed(Env *env, PresolveModel *pm, int finalbuild) {
  for (int k = 0; k < pm->nqc; k++)
    if (!substone(env, pm, k, finalbuild)) return 3;
  prepcharge(pm, 2.0 * pm->nqc);
  return 0;
}

int prepqcfinal(Env *env, PresolveModel *pm, int flag) {
  if (int rc = prepqcsubstfixed(env, pm, flag)) return rc;
  prepqccompact(pm);
  return 0;
}

int prepqccompact(PresolveModel *pm) {
  const int n = pm->nqc;
  int t = 0;
  for (int k = 0; k < n; k++) {
    if (isdead(pm, k)) continue;
    if (t != k) {
      pm->qcorig[t] = pm->qcorig[k];
      pm->qclinbeg[t] = pm->qclinbeg[k];
      pm->qclinend[t] = pm->qclinend[k];
      pm->qcqbeg[t] = pm->qcqbeg[k];
      pm->qcqend[t] = pm->qcqend[k];
      pm->qcsense[t] = pm->qcsense[k];
      pm->qcrhs[t] = pm->qcrhs[k];
    }
    t++;
  }
  // The room of the last kept constraint reaches to the end of the store,
  // as the room of every kept one reaches to the begin of the next kept.
  if (n > 0 && t < n) {
    pm->qclinbeg[t] = pm->qclinbeg[n];
    pm->qcqbeg[t] = pm->qcqbeg[n];
  }
  prepcharge(pm, 2.0 * n);
  pm->nqc = t;
  return n - t;
}

void prepqcsetflags(PresolveModel *pm) {
  int64_t walked = 0;
  for (int k = 0; k < pm->nqc; k++) {
    for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
      pm->colflags[pm->qcqrow[p]] |= PCF_QCQUAD;
      pm->colflags[pm->qcqcol[p]] |= PCF_QCQUAD;
    }
    for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) pm->colflags[pm->qclinind[p]] |= PCF_QCLIN;
    walked += (pm->qcqend[k] - pm->qcqbeg[k]) + (pm->qclinend[k] - pm->qclinbeg[k]);
  }
  prepcharge(pm, 2.0 * static_cast<double>(walked) + pm->nqc);
}

int prepqcactivity(Env *env, PresolveModel *pm, int refresh, WorkCounter *counter) {
  const double inf = env->TORV_PAR_INFBOUND, tol = env->FeasibilityTol;
  int64_t walked = 0;
  bool anydead = false;
  for (int k = 0; k < pm->nqc; k++) {
    // A dead constraint was counted when it died; it only waits for the
    // compaction.
    if (isdead(pm, k)) {
      anydead = true;
      continue;
    }
    walked += (pm->qcqend[k] - pm->qcqbeg[k]) + (pm->qclinend[k] - pm->qclinbeg[k]);
    Slack s;
    if (!slackof(pm, k, inf, &s)) continue;
    if (s.minf == 0 && s.F < -tol) return 3;
    if (s.maxf) continue;
    if (pm->qcsense[k] == '=' && s.G > tol) return 3;
    if (s.G > -1e-6 && (pm->qcsense[k] == '<' || (s.minf == 0 && s.F < 1e-6))) {
      prepqcsettle(pm, k);
      anydead = true;
    }
  }
  chargecounter(counter, (4.0 * static_cast<double>(walked) + pm->nqc) * pm->workscale);
  if (anydead) prepqccompact(pm);
  if (!refresh) return 0;
  int n = pm->ncols, nmarked = 0;
  int32_t *marked = envalloc<int32_t>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (!marked) return 10001;
  EnvGuard g(env, marked);
  for (int j = 0; j < n; j++)
    if (pm->colflags[j] & QCBITS) {
      pm->colflags[j] &= ~QCBITS;
      marked[nmarked++] = j;
    }
  prepqcsetflags(pm);
  for (int t = 0; t < nmarked; t++)
    if (!(pm->colflags[marked[t]] & QCBITS) && pm->stacks) preppushcol(pm->stacks, marked[t]);
  chargecounter(counter, (1.0 * n + 2.0 * nmarked) * pm->workscale);
  return 0;
}

}  // namespace tvk
