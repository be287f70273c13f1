// The compressed form of the working model built from the model's
// column-wise matrix, and the structure class of the matrix found on the
// way. A large pure network, or a model that sifting will take whole, is
// handed past presolve.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "lp/lpwarm.h"
#include "lp/variants.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "variants/network.h"

namespace tvk {

namespace {

constexpr double ZEROCOEF = 1e-13;

struct Counts {
  // Values +1, -1 and other among the kept entries, counted up to the
  // first other value.
  int64_t plus = 0, minus = 0, other = 0;
  int64_t longest = 0;  // longest column before dropping
  int64_t kept = 0;
};

int allocarrays(Env *env, PresolveModel *pm, int64_t nz) {
  int m = pm->nrows, n = pm->ncols;
  pm->rowbeg = envalloc<int64_t>(env, static_cast<size_t>(m) + 1);
  pm->colbeg = envalloc<int64_t>(env, static_cast<size_t>(n) + 1);
  if (!pm->rowbeg || !pm->colbeg) return 10001;
  if (m > 0 && !(pm->rowlen = envzalloc<int32_t>(env, m))) return 10001;
  if (n > 0 && !(pm->collen = envalloc<int32_t>(env, n))) return 10001;
  if (nz > 0) {
    pm->rowind = envalloc<int32_t>(env, nz);
    pm->rowval = envalloc<double>(env, nz);
    pm->colind = envalloc<int32_t>(env, nz);
    pm->colval = envalloc<double>(env, nz);
    if (!pm->rowind || !pm->rowval || !pm->colind || !pm->colval) return 10001;
  }
  return 0;
}

// Column starts of the working model: the source's own when its columns
// fill [0, nz) in order up to the last, else packed.
void columnstarts(PresolveModel *pm, int64_t nz, const int64_t *beg, const int32_t *len) {
  int n = pm->ncols;
  prepcharge(pm, 0.5 * n);
  if (n > 0 && beg[n - 1] + len[n - 1] == nz) {
    std::memcpy(pm->colbeg, beg, sizeof(int64_t) * n);
    prepcharge(pm, 0.5 * n + static_cast<double>(nz));
  } else {
    int64_t p = 0;
    for (int j = 0; j < n; j++) {
      pm->colbeg[j] = p;
      p += len[j];
    }
    prepcharge(pm, 4.0 * static_cast<double>(nz) + 3.0 * n);
  }
  pm->colbeg[n] = nz;
}

// Row starts from the kept entries of the source, into the working model
// and rowpos.
void rowstarts(PresolveModel *pm, int64_t nz, const int64_t *beg, const int32_t *len, const int32_t *ind,
               const double *val, int64_t *rowpos) {
  int m = pm->nrows, n = pm->ncols;
  // The working model's arrays are its own: no store through them changes
  // the source, so the source's ranges are read once per column.
  int32_t *rlen = pm->rowlen;
  for (int j = 0; j < n; j++) {
    const int64_t b = beg[j], e = b + len[j];
    for (int64_t p = b; p < e; p++)
      if (std::fabs(val[p]) > ZEROCOEF) rlen[ind[p]]++;
  }
  prepcharge(pm, 3.0 * static_cast<double>(nz));
  int64_t run = 0;
  for (int r = 0; r < m; r++) {
    pm->rowbeg[r] = rowpos[r] = run;
    run += pm->rowlen[r];
    pm->rowlen[r] = 0;  // refilled as the entries are placed
  }
  pm->rowbeg[m] = rowpos[m] = run;
  prepcharge(pm, 4.0 * m);
}

// The source's columns without their tiny entries into the column-wise
// arrays, each from its start, and the row-wise arrays filled on the way:
// one pass over the source, no copy of it first.
Counts placeentries(PresolveModel *pm, const int64_t *beg, const int32_t *len, const int32_t *ind,
                    const double *val) {
  Counts c;
  int n = pm->ncols;
  int64_t walked = 0;
  int32_t *cind = pm->colind, *rind = pm->rowind, *rlen = pm->rowlen;
  double *cval = pm->colval, *rval = pm->rowval;
  const int64_t *rbeg = pm->rowbeg;
  for (int j = 0; j < n; j++) {
    int64_t b = pm->colbeg[j], q = b;
    const int64_t from = beg[j], to = from + len[j];
    c.longest = std::max<int64_t>(c.longest, len[j]);
    walked += to - from;
    for (int64_t p = from; p < to; p++) {
      double a = val[p];
      if (std::fabs(a) <= ZEROCOEF) continue;
      int r = ind[p];
      cind[q] = r;
      cval[q] = a;
      q++;
      int64_t at = rbeg[r] + rlen[r]++;
      rind[at] = j;
      rval[at] = a;
      // Every class but the general one needs all values to be +1 or -1:
      // after the first other value the counts decide nothing more.
      if (c.other > 0) continue;
      if (a == 1.0) c.plus++;
      else if (a == -1.0) c.minus++;
      else c.other++;
    }
    pm->collen[j] = static_cast<int32_t>(q - b);
    c.kept += q - b;
  }
  prepcharge(pm, 6.0 * static_cast<double>(walked) + 2.0 * n);
  prepcharge(pm, 2.0 * pm->nrows);
  return c;
}

// Covering (5) and packing (6): the column test and the release of the
// upper bounds the rows make redundant. Returns the code kept, or 0.
int coverpack(Env *env, PresolveModel *pm, const Counts &c) {
  int m = pm->nrows, n = pm->ncols;
  double inf = env->TORV_PAR_INFBOUND;
  int code = 0;
  if (c.other == 0 && c.minus == 0 && c.plus > 0 && env->Method != 2) {
    bool ones = true;
    for (int r = 0; r < m && ones; r++) ones = std::fabs(pm->rhs[r] - 1.0) <= 1e-10;
    if (ones) code = 6;
  } else if (c.other == 0 && c.plus == 0 && c.minus > 0 && m > 0 && pm->sense[0] != '=') {
    bool ones = true;
    for (int r = 0; r < m && ones; r++) ones = pm->sense[r] != '=' && std::fabs(pm->rhs[r] + 1.0) <= 1e-10;
    if (ones) code = 5;
  }
  if (!code) return 0;
  bool pass = true, finiteub = false;
  int tested = 0;
  for (int j = 0; j < n && pass; j++) {
    tested++;
    double l = pm->lb[j], u = pm->ub[j];
    if (u - l >= 1e-10) pass = std::fabs(l) <= 1e-10 && u >= 0.9999999999;
    else pass = std::fabs(l) <= 1e-10 || std::fabs(l - 1.0) <= 1e-10;
    if (u < inf) finiteub = true;
  }
  prepcharge(pm, 2.0 * tested);
  if (!pass || !finiteub) return 0;
  int released = 0;
  for (int j = 0; j < n; j++) {
    bool fixed = pm->ub[j] - pm->lb[j] < 1e-10;
    if (code == 6 ? (!fixed && pm->collen[j] > 0 && pm->ub[j] < inf) : (pm->ub[j] < inf && pm->obj[j] > 0.001)) {
      pm->ub[j] = inf;
      released++;
    }
  }
  prepcharge(pm, 2.0 * n);
  return released ? code : 0;
}

// The sifting hand-over of a network-shaped model: PREP_BYPASS or 0.
int siftinghandover(Env *env, PresolveModel *pm, ProblemData *source) {
  if (env->Sifting > 0 || env->Sifting == -1) {
    double n = pm->ncols, m = pm->nrows;
    if (n > std::max(60000.0, 150.0 * m) && n > 40.0 * m * std::pow(m, 0.2)) {
      source->classword = 4;
      return PREP_BYPASS;
    }
  }
  return 0;
}

// Network shape (code 4): the network simplex or sifting may take the
// model whole. 0 (code 4 kept), 3 or PREP_BYPASS.
int networkshape(Model *model, ProblemData *source, PresolveModel *pm, int32_t *matclass) {
  Env *env = model->env;
  *matclass = PMC_NETWORK;
  if (pm->ncols < 500001 || source != model->pdata) return env->Method == 1 ? siftinghandover(env, pm, source) : 0;
  bool test = env->NetworkAlg == 1 ||
              (env->NetworkAlg == -1 && env->Method == 0 && (env->LPWarmStart < 2 || lpwarmstartmode(env, model) == 0));
  if (test) {
    int answer = isnetworklp(model);
    if (answer == 2) return 3;
    // The automatic choice hands over only to a network simplex that is
    // there; asked for outright, the LP entry reports its absence.
    if (answer < 2 && (env->NetworkAlg == 1 || NETWORK_SIMPLEX_BUILT)) {
      *matclass = PMC_NETSIMPLEX;
      source->classword = 8;
      return PREP_BYPASS;
    }
  }
  return env->Method == 1 ? siftinghandover(env, pm, source) : 0;
}

}  // namespace

int prepbuildarrays(Model *model, ProblemData *source, PresolveModel *pm, int64_t nz, const int64_t *beg,
                    const int32_t *len, const int32_t *ind, const double *val, int64_t *rowpos,
                    int32_t *matclass) {
  Env *env = model->env;
  int rc = allocarrays(env, pm, nz);
  if (rc) return rc;
  columnstarts(pm, nz, beg, len);
  rowstarts(pm, nz, beg, len, ind, val, rowpos);
  Counts c = placeentries(pm, beg, len, ind, val);
  pm->entrycap = c.kept;
  *matclass = PMC_GENERAL;
  int m = pm->nrows;
  int neq = 0;
  for (int r = 0; r < m; r++) neq += pm->sense[r] == '=';
  bool spatial = c.plus > 0 && c.longest > 4;
  if (spatial && c.minus > 0 && c.other == 0) {
    if (2 * neq > m) *matclass = PMC_PM1EQ;
    return 0;
  }
  if (!spatial && c.other == 0 && c.plus == c.minus && c.longest <= 2) {
    if (neq == m) return networkshape(model, source, pm, matclass);
    return 0;
  }
  bool plain = env->TORV_PAR_INTBASIS < 1 && pm->npwlcols == 0 && !pm->qdiag && !pm->primalonly;
  if (plain) *matclass = coverpack(env, pm, c);
  // The cached statistics record that would give code 10 is not kept on
  // the model in this build, so that class is never found.
  return 0;
}

}  // namespace tvk
