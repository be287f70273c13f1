// Quadratic constraints in which one binary column is a factor of every
// quadratic term: g(x) + b h(x) (sense) r is g(x) (sense) r for b = 0 and
// g(x) + h(x) (sense) r' for b = 1, two linear cases that the binary split
// turns into linear rows or bounds; the quadratic constraint then goes.
#include <cmath>

#include "env/env.h"
#include "presolve/preplinbinsplit.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "presolve/presolvequad.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr double TINYCOEF = 1e-13;

// A linear form built by merging terms column by column.
struct Form {
  int32_t *ind;
  double *val;
  int32_t *slot;  // per column: position + 1 in this form, 0 when absent
  int count = 0;

  void add(int j, double v) {
    if (slot[j] == 0) {
      ind[count] = j;
      val[count] = 0.0;
      slot[j] = ++count;
    }
    val[slot[j] - 1] += v;
  }
  // Drops the merged zeros and clears the slots.
  void finish() {
    int kept = 0;
    for (int t = 0; t < count; t++) {
      slot[ind[t]] = 0;
      if (std::fabs(val[t]) <= TINYCOEF) continue;
      ind[kept] = ind[t];
      val[kept++] = val[t];
    }
    count = kept;
  }
};

bool isfreebinary(const PresolveModel *pm, int j) {
  return pm->coltype[j] == 'B' && pm->ub[j] - pm->lb[j] >= 0.5;
}

bool inlinear(const PresolveModel *pm, int k, int j) {
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++)
    if (pm->qclinind[p] == j) return true;
  return false;
}

// The binary factor of every quadratic term of constraint k, or -1.
int binaryfactor(PresolveModel *pm, int k) {
  int32_t q0 = pm->qcqbeg[k], qe = pm->qcqend[k];
  int u = pm->qcqrow[q0], v = pm->qcqcol[q0];
  int cand[2] = {isfreebinary(pm, u) ? u : -1, v != u && isfreebinary(pm, v) ? v : -1};
  for (int32_t q = q0 + 1; q < qe; q++)
    for (int &c : cand)
      if (c >= 0 && c != pm->qcqrow[q] && c != pm->qcqcol[q]) c = -1;
  prepcharge(pm, 2.0 * (qe - q0));
  if (qe - q0 == 1) {
    for (int c : cand)
      if (c >= 0 && inlinear(pm, k, c)) return c;
    if (!inlinear(pm, k, u) && !inlinear(pm, k, v)) return -1;
  }
  return cand[0] >= 0 ? cand[0] : cand[1];
}

void pushconstraint(PresolveModel *pm, int k) {
  if (!pm->stacks) return;
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) preppushcol(pm->stacks, pm->qclinind[p]);
  for (int32_t q = pm->qcqbeg[k]; q < pm->qcqend[k]; q++) {
    preppushcol(pm->stacks, pm->qcqrow[q]);
    preppushcol(pm->stacks, pm->qcqcol[q]);
  }
}

}  // namespace

int prepqcbinsplit(Env *env, PresolveModel *pm) {
  int mode = env->TORV_PAR_PROBEQUAD;
  if (mode == -1) mode = 4;
  if (mode == 0 || !pm->coltype || pm->compressed || pm->nqc == 0) return 0;
  // Most models have no candidate: find one before taking the buffers.
  bool any = false;
  for (int k = 0; k < pm->nqc && !any; k++) {
    int32_t q = pm->qcqbeg[k];
    any = q < pm->qcqend[k] && (isfreebinary(pm, pm->qcqrow[q]) || isfreebinary(pm, pm->qcqcol[q]));
  }
  prepcharge(pm, 2.0 * pm->nqc);
  if (!any) return 0;
  const int n = pm->ncols;
  EnvBuf<int32_t> ind0, ind1, slot0, slot1;
  EnvBuf<double> val0, val1;
  if (!ind0.make(env, n) || !ind1.make(env, n) || !slot0.make(env, n) || !slot1.make(env, n) ||
      !val0.make(env, n) || !val1.make(env, n))
    return 10001;
  for (int k = 0; k < pm->nqc; k++) {
    if (pm->qcqend[k] == pm->qcqbeg[k]) continue;
    int b = binaryfactor(pm, k);
    if (b < 0) continue;
    Form g{ind0.get(), val0.get(), slot0.get()}, gh{ind1.get(), val1.get(), slot1.get()};
    double side1 = pm->qcrhs[k];
    for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
      int j = pm->qclinind[p];
      double a = pm->qclinval[p];
      if (j == b) {
        side1 -= a;
        continue;
      }
      g.add(j, a);
      gh.add(j, a);
    }
    for (int32_t q = pm->qcqbeg[k]; q < pm->qcqend[k]; q++) {
      int u = pm->qcqrow[q], v = pm->qcqcol[q];
      if (u == b && v == b) side1 -= pm->qcqval[q];  // b^2 = b
      else gh.add(u == b ? v : u, pm->qcqval[q]);
    }
    prepcharge(pm, 4.0 * (pm->qclinend[k] - pm->qclinbeg[k]) + 4.0 * (pm->qcqend[k] - pm->qcqbeg[k]));
    g.finish();
    gh.finish();
    const char s = pm->qcsense[k];
    LinCase c0{g.count, g.ind, g.val, s, pm->qcrhs[k]}, c1{gh.count, gh.ind, gh.val, s, side1};
    int done = 0;
    if (int rc = preplinbinsplit(env, pm, b, c0, c1, mode, &done, pm->workcounter)) return rc;
    if (!done) continue;
    pushconstraint(pm, k);
    prepqcsettle(pm, k);
  }
  return 0;
}

}  // namespace tvk
