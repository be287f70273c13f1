// SOS presolve: drops members fixed at zero, settles the SOS whose bounds
// already decide which members may be non-zero, turns SOS2 into SOS1 where
// that is exact and, under dual reductions, drops SOS1 pairs that a
// solution can always be repaired to meet after the fact.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double ZEROTOL = 1e-10;
constexpr int32_t SOSBITS = PCF_SOS1 | PCF_SOS2;

struct SosPass {
  Env *env;
  PresolveModel *pm;
  double inf;
  double itol;
  char *seen;      // per column: its SOS bits were cleared by this run
  int32_t *cols;   // the columns so seen
  int ncols;

  bool zerofixed(int j) const { return pm->lb[j] >= -ZEROTOL && pm->ub[j] <= ZEROTOL; }
  bool forced(int j) const { return pm->lb[j] > itol || pm->ub[j] < -itol; }
  int32_t *members(int s) const { return pm->sosind + pm->sosbeg[s]; }
  int count(int s) const { return pm->sosend[s] - pm->sosbeg[s]; }
  void push(int j) const {
    if (pm->stacks) preppushcol(pm->stacks, j);
  }
  void remove(int s) const {
    pm->sostype[s] = 0;
    pm->nsosdel++;
  }
  // The SOS keeps the members whose keep flag (in pm->iscratch0, by
  // position) is set; the others go on the work stacks.
  void keep(int s, const int32_t *flag) const {
    int32_t *mem = members(s);
    int n = count(s), k = 0;
    for (int p = 0; p < n; p++) {
      if (flag[p]) mem[k++] = mem[p];
      else push(mem[p]);
    }
    pm->sosend[s] = pm->sosbeg[s] + k;
  }
  int fixzero(int j) const {
    if (pm->colcnt[j] < 0) return 0;  // already removed
    int rc = pm->compressed ? prepfixcolarr(env, pm, j, 1, 0.0, inf) : prepfixcol(env, pm, j, 1, 0.0, inf);
    // A removed column keeps its bounds; another SOS holding it must see
    // it as zero-fixed.
    if (!rc) pm->lb[j] = pm->ub[j] = 0.0;
    return rc;
  }

  void unmark(int s);
  void trim(int s);
  int settle(int s);
  void threemembers(int s);
  bool pairfree(int i, int j);
  int pairs(int s);
  void finish(int s);
};

void SosPass::unmark(int s) {
  const int32_t *mem = members(s);
  int n = count(s);
  for (int p = 0; p < n; p++) {
    int j = mem[p];
    pm->colflags[j] &= ~SOSBITS;
    if (!seen[j]) {
      seen[j] = 1;
      cols[ncols++] = j;
    }
  }
  prepcharge(pm, 3.0 * n);
}

// Leading and trailing zero-fixed members go.
void SosPass::trim(int s) {
  int32_t *mem = members(s);
  int n = count(s), first = 0, last = n;
  while (first < last && zerofixed(mem[first])) push(mem[first++]);
  while (last > first && zerofixed(mem[last - 1])) push(mem[--last]);
  for (int p = first; p < last; p++) mem[p - first] = mem[p];
  pm->sosend[s] = pm->sosbeg[s] + (last - first);
  prepcharge(pm, 3.0 * n);
}

// Step of the first sweep after the trim: zero-fixed members out (an SOS2
// keeps one of each inner run, so that adjacency stays as it was), then the
// forced non-zero members decide the rest. 0 or 3 or an error of fixing.
int SosPass::settle(int s) {
  int32_t *mem = members(s);
  int32_t *flag = pm->iscratch0;
  int n = count(s);
  bool sos2 = pm->sostype[s] == 2;
  for (int p = 0; p < n; p++) flag[p] = !zerofixed(mem[p]) || (sos2 && p > 0 && !zerofixed(mem[p - 1]));
  keep(s, flag);
  prepcharge(pm, 3.0 * n);
  mem = members(s);
  n = count(s);
  int nforced = 0, pos[2] = {-1, -1};
  for (int p = 0; p < n; p++) {
    if (!forced(mem[p])) continue;
    if (nforced == 2 || (!sos2 && nforced == 1)) {
      pm->verdict[0] = s;
      return 3;
    }
    pos[nforced++] = p;
  }
  prepcharge(pm, 3.0 * n);
  if (nforced == 0) return 0;
  if (nforced == 2 && pos[1] != pos[0] + 1) {
    pm->verdict[0] = s;
    return 3;
  }
  int p = pos[0];
  int lo = p, hi = nforced == 2 ? pos[1] : p;
  if (sos2 && nforced == 1) lo = p - 1, hi = p + 1;
  for (int q = 0; q < n; q++) {
    flag[q] = q >= lo && q <= hi;
    if (!flag[q])
      if (int rc = fixzero(mem[q])) return rc;
  }
  keep(s, flag);
  prepcharge(pm, 3.0 * n);
  if (!sos2 || nforced == 2 || p == 0 || p == n - 1) {
    remove(s);
    return 0;
  }
  // x_p may be non-zero beside either neighbour, the neighbours not together.
  mem = members(s);
  push(mem[1]);
  mem[1] = mem[2];
  pm->sosend[s] = pm->sosbeg[s] + 2;
  pm->sostype[s] = 1;
  pm->nsossimpl++;
  return 0;
}

// An SOS2 of three members: only the first and the last are not adjacent.
void SosPass::threemembers(int s) {
  int32_t *mem = members(s);
  push(mem[1]);
  mem[1] = mem[2];
  pm->sosend[s] = pm->sosbeg[s] + 2;
  pm->sostype[s] = 1;
  pm->nsossimpl++;
}

// Calls f(row, value) for every live entry of column j.
template <class F>
void forcol(const PresolveModel *pm, int j, F f) {
  if (pm->compressed) {
    for (int64_t p = pm->colbeg[j]; p < pm->colbeg[j] + pm->collen[j]; p++)
      if (pm->rowcnt[pm->colind[p]] >= 0) f(pm->colind[p], pm->colval[p]);
    return;
  }
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
    if (z->col >= 0 && pm->rowcnt[z->row] >= 0) f(z->row, z->value);
}

// Whenever x_i and x_j are both positive, lowering both by the smaller
// keeps every row: '=' rows hold them with opposite coefficients, '<' rows
// with a non-negative sum. The objective does not get worse.
bool SosPass::pairfree(int i, int j) {
  double *a = pm->accum;
  bool ok = true;
  int64_t nz = 0;
  forcol(pm, i, [&](int r, double v) { a[r] = v, nz++; });
  forcol(pm, j, [&](int r, double v) {
    nz++;
    double ai = a[r];
    if (pm->sense[r] == '=') ok = ok && ai != 0.0 && std::fabs(ai + v) <= ZEROTOL;
    else ok = ok && ai + v >= 0.0;
    a[r] = 0.0;  // settled
  });
  forcol(pm, i, [&](int r, double) {
    if (a[r] == 0.0) return;
    ok = ok && pm->sense[r] != '=' && a[r] >= 0.0;
    a[r] = 0.0;
  });
  prepcharge(pm, 20.0 + 5.0 * static_cast<double>(nz));
  return ok;
}

bool paircolumnfits(const PresolveModel *pm, int j) {
  return pm->colcnt[j] >= 0 && pm->colflags[j] == 0 && pm->obj[j] >= 0.0 && std::fabs(pm->lb[j]) <= ZEROTOL &&
         pm->ub[j] >= pm->lb[j] + ZEROTOL;
}

bool continuous(const PresolveModel *pm, int j) { return !pm->coltype || pm->coltype[j] == 'C'; }

int SosPass::pairs(int s) {
  const int32_t *mem = members(s);
  int i = mem[0], j = mem[1];
  if (i == j || !paircolumnfits(pm, i) || !paircolumnfits(pm, j) || continuous(pm, i) != continuous(pm, j))
    return 0;
  if (!pairfree(i, j)) return 0;
  if (int rc = redlogcomplpair(env, pm, i, j)) return rc;
  remove(s);
  push(i);
  push(j);
  return 0;
}

void SosPass::finish(int s) {
  trim(s);
  int n = count(s);
  bool sos2 = pm->sostype[s] == 2;
  if (n <= 1 || (sos2 && n == 2)) {
    remove(s);
    return;
  }
  int32_t *mem = members(s);
  if (!sos2) {
    int k = 0;
    for (int p = 0; p < n; p++) {
      if (zerofixed(mem[p])) push(mem[p]);
      else mem[k++] = mem[p];
    }
    pm->sosend[s] = pm->sosbeg[s] + k;
    n = k;
  }
  int32_t bit = sos2 ? PCF_SOS2 : PCF_SOS1;
  for (int p = 0; p < n; p++) pm->colflags[mem[p]] |= bit;
  prepcharge(pm, 3.0 * n);
}

}  // namespace

int prepsos(Env *env, PresolveModel *pm, double inf) {
  int64_t total = 0;
  for (int s = 0; s < pm->nsos; s++)
    if (pm->sostype[s] >= 1) total += pm->sosend[s] - pm->sosbeg[s];
  if (total == 0 && pm->nsos - pm->nsosdel <= 0) return 0;
  SosPass w{env, pm, inf, pm->intfeastol, nullptr, nullptr, 0};
  w.seen = envzalloc<char>(env, static_cast<size_t>(std::max(pm->ncols, 1)));
  w.cols = envalloc<int32_t>(env, static_cast<size_t>(std::max<int64_t>(total, 1)));
  EnvGuard g1(env, w.seen), g2(env, w.cols);
  if (!w.seen || !w.cols) return TVK_ERROR_OUT_OF_MEMORY;
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] < 1) continue;
    w.unmark(s);
    w.trim(s);
    if (int rc = w.settle(s)) return rc;
  }
  for (int s = 0; s < pm->nsos; s++)
    if (pm->sostype[s] == 2 && w.count(s) == 3) w.threemembers(s);
  if (env->DualReductions != 0)
    for (int s = 0; s < pm->nsos; s++)
      if (pm->sostype[s] == 1 && w.count(s) == 2)
        if (int rc = w.pairs(s)) return rc;
  for (int s = 0; s < pm->nsos; s++)
    if (pm->sostype[s] >= 1) w.finish(s);
  for (int t = 0; t < w.ncols; t++) {
    int j = w.cols[t];
    if (!(pm->colflags[j] & SOSBITS)) w.push(j);
  }
  prepcharge(pm, 3.0 * w.ncols);
  return 0;
}

}  // namespace tvk
