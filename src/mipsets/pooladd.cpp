// The single door into the cut pool of a MIP record: a cut is cleaned,
// used for bound propagation, scaled, lifted by cliques and implications,
// sparsified by equality rows, normalised and filed in the pool list, the
// lazy list or the model-lazy list unless it is redundant, a duplicate or
// the pool is overfull; and the lists of cuts that enter it as a whole.
#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/roothelper.h"
#include "mip/rowbds.h"
#include "mip/rowstrength.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {


inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Removes the entries of fixed columns (bounds within 1e-13), moving their
// value at the lower bound into the right-hand side.
void dropfixedentries(CutRec *cut, const double *lb, const double *ub, WorkCounter *counter) {
  int k = 0;
  for (int t = 0; t < cut->nnz; t++) {
    int j = cut->indices[t];
    if (ub[j] - lb[j] <= 1e-13) {
      cut->rhs -= cut->coefs[t] * lb[j];
      continue;
    }
    cut->indices[k] = j;
    cut->coefs[k++] = cut->coefs[t];
  }
  addwork(counter, 4.0 * cut->nnz);
  cut->nnz = k;
}

// A '<' row of at least two entries on integer columns only, whose
// coefficients have a common divisor d with 0.01 < d < 100 and d != 1, is
// divided by d; when it then is all-integral its rhs is rounded down.
void scalecuttointeger(CutRec *cut, const char *vtype) {
  if (cut->nnz < 2) return;
  for (int t = 0; t < cut->nnz; t++)
    if (vtype[cut->indices[t]] == 'C') return;
  int scaled = 0;
  scalerowbygcd(cut->nnz, cut->indices, cut->coefs, &cut->rhs, vtype, &scaled);
}

// Finds the value that occurs most often among ratios sorted descending:
// a run starts at v and takes the following values within 1e-13 |v| of v
// (|v| < 1) or 1e-13 of v; a tie goes to the smaller magnitude. eligible
// says whether a value may be chosen. *count 0 when none is eligible.
template <class Eligible>
double mostfrequent(const double *r, int n, Eligible eligible, int *count) {
  *count = 0;
  double best = 0;
  for (int s = 0; s < n;) {
    double v = r[s];
    double tol = std::fabs(v) < 1 ? 1e-13 * std::fabs(v) : 1e-13;
    int e = s + 1;
    while (e < n && std::fabs(r[e] - v) <= tol) e++;
    int len = e - s;
    if (eligible(v) && (len > *count || (len == *count && std::fabs(v) < std::fabs(best)))) {
      *count = len;
      best = v;
    }
    s = e;
  }
  return best;
}

// Sparsification: adds multiples of the model's equality rows that remove
// more entries of the cut than they bring in. The row stays unchanged
// unless the substituted row is shorter and its coefficient range stays
// within the bound B.
int sparsifycut(MipWork *mip, CutRec *cut, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  if (mip->eqrows <= 0 || cut->nnz <= 1 || !mip->eqstart || !mip->eqlist) return 0;
  Env *env = mipenv(mip);
  const int n = pd->numvars, m = pd->numconstrs;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const char *vtype = mip->vtype;
  const RowMatrix *rows = nullptr;
  if (int rc = getrowmatrix(env, mip->model->pdata, &rows)) return rc;
  if (!rows || !rows->rowind) return 0;
  MipBuf<double> dense(env);
  MipBuf<int32_t> shared(env), cand(env), list(env);
  MipBuf<char> iscand(env), inlist(env);
  MipBuf<double> ratios(env);
  if (!dense.alloc(n, 0.0) || !shared.alloc(m, 0) || !cand.alloc(m, 0) || !iscand.alloc(m, 0) ||
      !list.alloc(n, 0) || !ratios.alloc(n + 1, 0.0) || !inlist.alloc(n, 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  double amax = 0, amin = 1e100, expected = 0;
  bool hasint = false, hascont = false;
  int ncand = 0;
  auto touchcolumn = [&](int j) {
    int64_t b = mip->eqstart[j], e = mip->eqstart[j + 1];
    addwork(counter, 3.0 * static_cast<double>(e - b));
    if (e - b > 100) {
      expected += static_cast<double>(e - b) / mip->eqrows;
      return;
    }
    for (int64_t k = b; k < e; k++) {
      int i = mip->eqlist[k];
      shared[i]++;
    }
  };
  auto rowlen = [&](int i) { return static_cast<int>(rows->rowend[i] - rows->rowbeg[i]); };
  auto addcandidates = [&](int j) {
    int64_t b = mip->eqstart[j], e = mip->eqstart[j + 1];
    if (e - b > 100) return;
    for (int64_t k = b; k < e; k++) {
      int i = mip->eqlist[k];
      if (!iscand[i] && rowlen(i) < 2.0 * (shared[i] + expected)) {
        iscand[i] = 1;
        cand[ncand++] = i;
      }
    }
  };
  int len = cut->nnz;
  for (int t = 0; t < len; t++) {
    int j = cut->indices[t];
    double a = std::fabs(cut->coefs[t]);
    amax = std::max(amax, a);
    amin = std::min(amin, a);
    hasint = hasint || vtype[j] == 'I';
    hascont = hascont || vtype[j] == 'C';
    list[t] = j;
    inlist[j] = 1;
    dense[j] = cut->coefs[t];
    touchcolumn(j);
  }
  for (int t = 0; t < len; t++) addcandidates(list[t]);
  if (ncand == 0) {
    for (int t = 0; t < len; t++) dense[list[t]] = 0;
    return 0;
  }
  const double B = std::max(10.0 * amax / amin, 1e4);
  double rhs = cut->rhs;
  bool substituted = false;
  for (int c = 0; c < ncand; c++) {
    int i = cand[c];
    int rl = rowlen(i);
    addwork(counter, 4.0);
    if (rl >= 2 * cut->nnz) continue;
    if (mip->rowmaxabs[i] > B * mip->rowminabs[i]) continue;
    int bits = mip->rowclass ? mip->rowclass[i] : 0;
    if (!hascont && (bits & 0x40)) continue;
    if (!hascont && !hasint && (bits & 0x20)) continue;
    int fill = 0, nr = 0;
    double fmin = 1e100, fmax = 0;
    for (int64_t k = rows->rowbeg[i]; k < rows->rowend[i]; k++) {
      int j = rows->rowind[k];
      double v = rows->rowval[k];
      addwork(counter, 4.0);
      if (ub[j] - lb[j] <= 1e-13) continue;
      if (std::fabs(dense[j]) <= 1e-13) {
        fill++;
        fmin = std::min(fmin, std::fabs(v));
        fmax = std::max(fmax, std::fabs(v));
      } else {
        double r = -dense[j] / v;
        if (std::fabs(r) <= 1e4) ratios[nr++] = r;
      }
    }
    if (nr <= fill) continue;
    std::sort(ratios.p, ratios.p + nr, [](double a, double b) { return a > b; });
    addwork(counter, nr * std::log2(nr + 1.0));
    int count = 0;
    double r = mostfrequent(
        ratios.p, nr,
        [&](double v) { return fill == 0 || !(B * std::fabs(v) * fmin < amax || fmax * std::fabs(v) > B * amin); },
        &count);
    if (count <= fill) continue;
    for (int64_t k = rows->rowbeg[i]; k < rows->rowend[i]; k++) {
      int j = rows->rowind[k];
      double old = dense[j];
      bool absent = std::fabs(old) <= 1e-13;
      double v = r * rows->rowval[k] + (absent ? 0.0 : old);
      if (std::fabs(v) <= (1 + std::fabs(old)) * 1e-13) v = 1e-200;
      dense[j] = v;
      // A column cancelled earlier is still listed: it is not listed twice.
      if (absent && std::fabs(v) > 1e-13 && !inlist[j]) {
        inlist[j] = 1;
        list[len++] = j;
        touchcolumn(j);
        addcandidates(j);
      }
    }
    rhs += r * pd->rhs[i];
    substituted = true;
  }
  int kept = 0;
  double smin = 1e100, smax = 0;
  if (substituted) {
    for (int t = 0; t < len; t++) {
      int j = list[t];
      if (ub[j] - lb[j] <= 1e-13 || std::fabs(dense[j]) <= 1e-13) continue;
      kept++;
      smin = std::min(smin, std::fabs(dense[j]));
      smax = std::max(smax, std::fabs(dense[j]));
    }
  }
  int rc = 0;
  if (substituted && kept < cut->nnz && smax <= B * smin) {
    int k = 0;
    for (int t = 0; t < len; t++) {
      int j = list[t];
      double v = dense[j];
      if (std::fabs(v) <= 1e-13) continue;
      if (ub[j] - lb[j] <= 1e-13) {
        rhs -= v * lb[j];
        continue;
      }
      cut->indices[k] = j;
      cut->coefs[k++] = v;
    }
    cut->nnz = k;
    cut->rhs = rhs;
    sortintdbl(k, cut->indices, cut->coefs);
  }
  for (int t = 0; t < len; t++) dense[list[t]] = 0;
  return rc;
}

// Files a cut in a list after the duplicate test: a duplicate offered with
// the force flag marks the stored cut when that is outside the relaxation.
// *taken 0 when the cut was a duplicate (the caller frees it).
int filededuped(Env *env, CutList *list, CutRec *cut, int *taken) {
  *taken = 0;
  int found = 0, index = -1;
  if (int rc = findduplicatecut(env, list, cut, &found, &index)) return rc;
  if (found) {
    if (index >= 0 && cut->force && list->cuts[index]->relpos < 0) list->cuts[index]->force = 1;
    return 0;
  }
  if (int rc = appendcut(env, list, cut)) return rc;
  *taken = 1;
  return 0;
}

}  // namespace

bool cutpoolneedsshrink(const CutPool *pool) {
  if (!pool) return false;
  return pool->cutlimit + 10000LL < pool->poollist.count / 4 || pool->nzlimit + 1000000LL < pool->poollist.nonzeros / 4;
}

int addpoolcut(MipWork *mip, int nnz, const int32_t *indices, const double *coefs, char sense, int type, int origin,
               int force, double rhs, int lazy, int keep, int lazylevel, int *bdchanges, WorkCounter *counter) {
  if (bdchanges) *bdchanges = 0;
  Env *env = mipenv(mip);
  CutPool *pool = mip->cutpool;
  if (!pool) return 0;
  if (type == CUT_LAZY) lazy = 1;
  CutRec *cut = nullptr;
  // A '>' row is kept as the '<' row of its negation.
  double s = sense == '>' ? -1.0 : 1.0;
  if (int rc = newcut(mip, &cut, nnz, indices, coefs, sense == '>' ? '<' : sense, type, origin, rhs, s, force, lazy,
                      counter))
    return rc;
  cut->keep = keep;
  cut->lazylevel = lazylevel;
  // A lazy row of the model is filed as the model states it: the
  // solutions it accepts are the model's.
  bool asgiven = keep || type == CUT_MODELLAZY;
  auto fail = [&](int rc) {
    freecut(env, &cut);
    return rc;
  };
  // A helper's search hands its cuts to the search it helps.
  if (mip->helper && !cut->lazy && type != CUT_LAZY)
    if (int rc = sharecut(mip, cut, counter)) return fail(rc);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  double *work = counter ? &counter->work : nullptr;
  if (env->TORV_PAR_MIPCOESTRENGTH != 0 && cut->sense == '<' && !asgiven) {
    int changed = 0;
    if (int rc = strengthenrow(env, &cut->nnz, cut->indices, cut->coefs, &cut->rhs, lb, ub, mip->vtype,
                               env->TORV_PAR_PREPOWER, 2, &changed, work))
      return fail(rc);
  }
  int changes = 0;
  if (!cut->lazy && !asgiven) {
    int p = 0;
    if (int rc = propagaterowbds(mip, nullptr, cut->nnz, cut->indices, cut->coefs, &p, counter, cut->rhs, 1))
      return fail(rc);
    changes += p;
    if (cut->sense == '=') {
      p = 0;
      if (int rc = propagaterowbds(mip, nullptr, cut->nnz, cut->indices, cut->coefs, &p, counter, cut->rhs, -1))
        return fail(rc);
      changes += p;
    }
    if (bdchanges) *bdchanges = changes;
  }
  if (!asgiven) {
    if (cut->sense == '<') {
      // Bounds tightened by the cut itself may leave it redundant or
      // cleanable; otherwise only its redundancy is tested again.
      int changed = 0;
      if (int rc = strengthenrow(env, &cut->nnz, cut->indices, cut->coefs, &cut->rhs, lb, ub, mip->vtype, 0,
                                 changes > 0 ? -1 : -2, &changed, work))
        return fail(rc);
      if (env->TORV_PAR_RCFIX != 0) {
        changed = 0;
        if (int rc = strengthenrowbycutoff(env, mip, &cut->nnz, cut->indices, cut->coefs, &cut->rhs, &changed,
                                           counter ? &counter->work : nullptr))
          return fail(rc);
      }
      scalecuttointeger(cut, mip->vtype);
    } else {
      dropfixedentries(cut, lb, ub, counter);
    }
  }
  int found = 0;
  if (cut->nnz == 0) {
    if (int rc = findduplicatecut(env, nullptr, cut, &found, nullptr)) return fail(rc);
    if (found) return fail(0);
  }
  // Lifting by cliques and implications, with the largest value each
  // literal took in the node relaxations seen so far as its score.
  if (env->TORV_PAR_CUTLIFT != 0 && cut->sense == '<' && !asgiven && cut->nnz <= 100) {
    if (!pool->lift)
      if (int rc = newliftwork(env, &pool->lift)) return fail(rc);
    if (int rc = relaxliftrow(env, mip, pool->lift, mip->valmin, mip->valmax, 0, 1, cut->nnz, &cut->nnz,
                              &cut->indices, &cut->coefs, &cut->rhs, nullptr, counter))
      return fail(rc);
  }
  if (env->TORV_PAR_CUTSPARSIFY != 0 && !asgiven)
    if (int rc = sparsifycut(mip, cut, counter)) return fail(rc);
  dropsmallcutcoefs(lb, ub, &cut->nnz, &cut->rhs, cut->indices, cut->coefs, 1e-10);
  cut->cls = 'C';
  cut->eqcutoff = -1e100;
  cut->relpos = -1;
  cut->type = type;
  cut->lazylevel = lazylevel;
  cut->scale = 1.0;
  cut->origin = origin;
  cut->force = force;
  cut->keep = keep;
  double scale = normalizecut(cut, mip->vtype);
  if (scale > 1 && !keep && !cut->lazy && type != CUT_MODELLAZY) {
    int before = cut->nnz;
    dropsmallcutcoefs(lb, ub, &cut->nnz, &cut->rhs, cut->indices, cut->coefs, 1e-10);
    if (cut->nnz != before) normalizecut(cut, mip->vtype);
  }
  if (cut->nnz == 0) {
    if (int rc = findduplicatecut(env, nullptr, cut, &found, nullptr)) return fail(rc);
    if (found) return fail(0);
  }
  if (std::fabs(cut->rhs) <= 1e-13) cut->rhs = 0.0;
  int taken = 0;
  if (cut->lazy) {
    if (keep) {
      if (int rc = appendcut(env, &pool->lazylist, cut)) return fail(rc);
      return 0;
    }
    if (int rc = filededuped(env, &pool->lazylist, cut, &taken)) return fail(rc);
    return taken ? 0 : fail(0);
  }
  if (type == CUT_MODELLAZY) {
    if (int rc = appendcut(env, &pool->modellazy, cut)) return fail(rc);
    return 0;
  }
  if (!keep) {
    if (cutpoolneedsshrink(pool)) return fail(0);
    found = 0;
    int index = -1;
    if (int rc = findduplicatecut(env, &pool->poollist, cut, &found, &index)) return fail(rc);
    if (found) {
      if (index >= 0 && cut->force && pool->poollist.cuts[index]->relpos < 0) pool->poollist.cuts[index]->force = 1;
      return fail(0);
    }
  }
  if (int rc = appendcut(env, &pool->poollist, cut)) return fail(rc);
  if (pool->poollist.covered + 9999 < pool->poollist.count)
    if (int rc = buildcutlistcols(mip, &pool->poollist)) return rc;
  return 0;
}

int addcutlisttopool(MipWork *mip, const CutList *list, WorkCounter *counter) {
  if (!list) return 0;
  for (int k = 0; k < list->count; k++) {
    const CutRec *c = list->cuts[k];
    if (int rc = addpoolcut(mip, c->nnz, c->indices, c->coefs, c->sense, c->type, c->origin, c->force, c->rhs, c->lazy,
                            c->keep, c->lazylevel, nullptr, counter))
      return rc;
  }
  return 0;
}

}  // namespace tvk
