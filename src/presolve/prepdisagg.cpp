// Smart disaggregation of aggregated variable-bound rows. An aggregated
// row holds one binary z whose "on" literal pins every other column of the
// row at the end that minimises its term, while its "off" literal leaves
// the row redundant. When a column x occurs in many such rows whose
// controlling literals are mutually exclusive (by another row in which no
// two of them can be on together), x leaves those rows and one new row
// x <= ub - (ub - lb) * sum(on literals) (or its mirror for the lower end)
// carries the pinning instead: the same integer points, a tighter
// relaxation.
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubst.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double EXCLUSIVE = 9.999999999999999e-6;  // the double just below 1e-5

bool freebinary(const PresolveModel *pm, int j) {
  return pm->coltype[j] == 'B' && pm->lb[j] == 0.0 && pm->ub[j] == 1.0;
}

struct Disagg {
  PresolveModel *pm;
  Env *env;
  int m, n, need;
  EnvBuf<int32_t> lit;        // per row: controlling literal, -1 none, -2 two
  EnvBuf<int32_t> litcount;   // per literal: aggregated rows holding it
  EnvBuf<int32_t> bucketbeg;  // per literal + 1: kept rows by controlling literal
  EnvBuf<int32_t> bucket;
  EnvBuf<int32_t> groupcount, groupseen, grouprows, changed, onlits, entered;
  EnvBuf<uint8_t> ischanged, inrow;
  int nchanged = 0;

  bool alloc() {
    int64_t l = 2 * int64_t{n};
    return lit.make(env, m) && litcount.make(env, l) && bucketbeg.make(env, l + 1) && bucket.make(env, m) &&
           groupcount.make(env, l) && groupseen.make(env, l) && grouprows.make(env, m) && changed.make(env, m) &&
           onlits.make(env, n) && entered.make(env, n) && ischanged.make(env, m) && inrow.make(env, n);
  }

  int literal(int j, double a) const { return a > 0 ? j : j + n; }
  int ctrlcol(int r) const { return lit[r] % n; }

  // Step 1: the aggregated rows and their controlling literals.
  void findrows() {
    double nonzeros = 0;
    for (int r = 0; r < m; r++) {
      lit[r] = -1;
      if (pm->rowcnt[r] <= 1 || pm->sense[r] != '<' || pm->mininf[r] != 0 || pm->maxinf[r] != 0) continue;
      if (pm->minrel[r] + pm->maxrel[r] > 1e-6) continue;
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        if (z->col < 0) continue;
        nonzeros++;
        if (!freebinary(pm, z->col) || std::fabs(z->value) + pm->minrel[r] < -1e-6) continue;
        if (lit[r] != -1) {
          lit[r] = -2;
          break;
        }
        lit[r] = literal(z->col, z->value);
      }
    }
    prepcharge(pm, 6.0 * nonzeros + 5.0 * m);
  }

  // Step 2: the literal counts, the rows kept and their buckets; the
  // number kept.
  int select() {
    double nonzeros = 0;
    for (int r = 0; r < m; r++) {
      if (lit[r] < 0) continue;
      int zc = ctrlcol(r);
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        if (z->col < 0 || z->col == zc) continue;
        nonzeros++;
        litcount[literal(z->col, z->value)]++;
      }
    }
    int kept = 0;
    for (int r = 0; r < m; r++) {
      if (lit[r] < 0) continue;
      int zc = ctrlcol(r);
      bool keep = false;
      for (const PresolveNz *z = pm->rowhead[r]; z && !keep; z = z->nextinrow) {
        if (z->col < 0 || z->col == zc) continue;
        nonzeros++;
        keep = pm->ub[z->col] - pm->lb[z->col] > 1e-10 && litcount[literal(z->col, z->value)] >= need;
      }
      if (keep) bucketbeg[lit[r] + 1]++, kept++;
      else lit[r] = -1;
    }
    for (int64_t l = 0; l < 2 * int64_t{n}; l++) bucketbeg[l + 1] += bucketbeg[l];
    for (int r = 0; r < m; r++)
      if (lit[r] >= 0) bucket[bucketbeg[lit[r]] + groupcount[lit[r]]++] = r;
    for (int64_t l = 0; l < 2 * int64_t{n}; l++) groupcount[l] = 0;
    prepcharge(pm, 5.0 * nonzeros + 4.0 * m);
    return kept;
  }

  // The node of column x in row r, or null.
  PresolveNz *nodeof(int r, int x) const {
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col == x) return z;
    return nullptr;
  }

  // The new row for literal l over the k group rows in grouprows.
  int splitliteral(int l, int k, double *work) {
    int x = l % n;
    bool positive = l < n;
    double lo = pm->lb[x], hi = pm->ub[x], range = hi - lo;
    int rc = prepgrowrows(env, pm, 1);
    if (rc) return rc;
    int nr = pm->nrows - 1;
    pm->sense[nr] = '<';
    pm->rhs[nr] = positive ? hi : -lo;
    if ((rc = prepaddnz(env, pm, nr, x, nullptr, positive ? 1.0 : -1.0))) return rc;
    int nentered = 0;
    for (int i = 0; i < k; i++) {
      int r = grouprows[i];
      *work += 3;
      if (lit[r] == l) continue;
      PresolveNz *z = nodeof(r, x);
      if (!z || literal(x, z->value) != l) continue;
      *work += 5;
      pm->rhs[r] -= z->value * (z->value > 0 ? lo : hi);
      z->col = -1;
      pm->rowcnt[r]--;
      pm->colcnt[x]--;
      if (!ischanged[r]) ischanged[r] = 1, changed[nchanged++] = r;
      int zc = ctrlcol(r);
      if (inrow[zc]) continue;
      inrow[zc] = 1;
      entered[nentered++] = zc;
      bool on = lit[r] < n;
      if ((rc = prepaddnz(env, pm, nr, zc, nullptr, on ? range : -range))) return rc;
      if (!on) pm->rhs[nr] -= range;
    }
    for (int i = 0; i < nentered; i++) inrow[entered[i]] = 0;
    int32_t row = nr;
    prepcomputeactivity(pm, env, 1, &row);
    if (pm->stacks) {
      preppushrow(pm->stacks, nr);
      preppushrowcols(pm->stacks, pm, nr);
    }
    return 0;
  }

  // One side of row y with its slack: the group of the kept rows whose
  // controlling literals are the "on" literals of the binaries that
  // exclude each other there, and the split of every literal that
  // occurs often enough in the group.
  int group(int y, bool lessside, double slack, double *work) {
    double theta = 0.51 * slack + EXCLUSIVE;
    int nlits = 0;
    for (const PresolveNz *z = pm->rowhead[y]; z; z = z->nextinrow) {
      if (z->col < 0 || !freebinary(pm, z->col) || std::fabs(z->value) <= theta) continue;
      onlits[nlits++] = literal(z->col, lessside ? z->value : -z->value);
    }
    if (nlits < 2) return 0;
    int k = 0;
    for (int i = 0; i < nlits; i++) {
      int l = onlits[i];
      for (int32_t p = bucketbeg[l]; p < bucketbeg[l + 1]; p++) {
        *work += 3;
        if (pm->rowcnt[bucket[p]] >= 0) grouprows[k++] = bucket[p];
      }
    }
    if (k < need) return 0;
    int nseen = 0;
    for (int i = 0; i < k; i++) {
      int r = grouprows[i], zc = ctrlcol(r);
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        if (z->col < 0) continue;
        *work += 5;
        if (z->col == zc || pm->ub[z->col] - pm->lb[z->col] <= 1e-6) continue;
        int l = literal(z->col, z->value);
        if (groupcount[l]++ == 0) groupseen[nseen++] = l;
      }
    }
    int rc = 0;
    for (int t = 0; t < nseen && !rc; t++) {
      int l = groupseen[t];
      *work += 3;
      if (groupcount[l] >= need) rc = splitliteral(l, k, work);
    }
    for (int t = 0; t < nseen; t++) groupcount[groupseen[t]] = 0;
    if (rc) return rc;
    for (int i = 0; i < nchanged; i++) {
      int32_t r = changed[i];
      ischanged[r] = 0;
      prepcomputeactivity(pm, env, 1, &r);
      if (pm->stacks) {
        preppushrow(pm->stacks, r);
        preppushrowcols(pm->stacks, pm, r);
      }
    }
    nchanged = 0;
    return 0;
  }

  // Step 3: every other row, on the sides on which it can exclude.
  int groups() {
    double start = pm->workcounter ? pm->workcounter->work : 0.0;
    double budget = 1000.0 * static_cast<double>(pm->nnz) + 1e6;
    for (int y = 0; y < m; y++) {
      if (pm->workcounter && pm->workcounter->work - start > budget) break;
      if (lit[y] >= 0 || pm->rowcnt[y] <= 1 || pm->mininf[y] != 0 || pm->maxinf[y] != 0) continue;
      double work = 6.0 * pm->rowcnt[y];
      int rc = 0;
      if (pm->sense[y] == '=') rc = group(y, false, pm->maxrel[y], &work);
      if (!rc) rc = group(y, true, -pm->minrel[y], &work);
      prepcharge(pm, work);
      if (rc) return rc;
    }
    return 0;
  }
};

}  // namespace

int prepsmartdisagg(PresolveModel *pm, Env *env) {
  int need = env->TORV_PAR_PRESMARTDISAGG;
  if (need <= 1 || pm->nrows == 0 || pm->ncols == 0) return 0;
  Disagg D{pm, env, pm->nrows, pm->ncols, need, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  if (!D.alloc()) return OOM;
  D.findrows();
  if (D.select() == 0) return 0;
  return D.groups();
}

}  // namespace tvk
