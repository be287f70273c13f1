// Cut records, cut lists with their column copy and duplicate hash, and
// the cut pool of a MIP record.
#include <cmath>
#include <cstring>

#include "cuts/cuts.h"
#include "env/errors.h"
#include "lp/lp.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "node/node.h"
#include "model/pdata.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

// ---- Cut records ------------------------------------------------------------

int newcut(MipWork *mip, CutRec **out, int nnz, const int32_t *indices, const double *coefs, char sense, int type,
           int origin, double rhs, double scale, int force, int lazy, WorkCounter *counter) {
  *out = nullptr;
  Env *env = mip ? mipenv(mip) : nullptr;
  CutRec *c = envzalloc<CutRec>(env, 1);
  if (!c) return TVK_ERROR_OUT_OF_MEMORY;
  if (nnz > 0) {
    c->indices = envalloc<int32_t>(env, static_cast<size_t>(nnz));
    c->coefs = envalloc<double>(env, static_cast<size_t>(nnz));
    if (!c->indices || !c->coefs) {
      freecut(env, &c);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(c->indices, indices, sizeof(int32_t) * static_cast<size_t>(nnz));
    for (int k = 0; k < nnz; k++) c->coefs[k] = coefs[k] * scale;
    sortintdbl(nnz, c->indices, c->coefs);
    c->nnz = nnz;
    if (counter) counter->work += 2.0 * nnz;
  }
  c->sense = sense;
  c->cls = 'C';
  c->rhs = rhs * scale;
  c->eqcutoff = -1e100;
  c->relpos = -1;
  c->type = type;
  c->scale = 1.0;
  c->origin = origin;
  c->force = force;
  c->lazy = lazy;
  *out = c;
  return 0;
}

void freecut(Env *env, CutRec **cut) {
  if (!cut || !*cut) return;
  envfree(env, (*cut)->indices);
  envfree(env, (*cut)->coefs);
  envfreep(env, cut);
}

int copycut(Env *env, const CutRec *cut, CutRec **out) {
  *out = nullptr;
  CutRec *c = envalloc<CutRec>(env, 1);
  if (!c) return TVK_ERROR_OUT_OF_MEMORY;
  *c = *cut;
  c->indices = nullptr;
  c->coefs = nullptr;
  if (cut->nnz > 0) {
    c->indices = envalloc<int32_t>(env, static_cast<size_t>(cut->nnz));
    c->coefs = envalloc<double>(env, static_cast<size_t>(cut->nnz));
    if (!c->indices || !c->coefs) {
      freecut(env, &c);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(c->indices, cut->indices, sizeof(int32_t) * static_cast<size_t>(cut->nnz));
    std::memcpy(c->coefs, cut->coefs, sizeof(double) * static_cast<size_t>(cut->nnz));
  }
  *out = c;
  return 0;
}

static bool isintegral(double v) {
  double d = v - std::floor(v + 1e-13);
  return d >= -1e-13 && d <= 1e-13;
}

double normalizecut(CutRec *cut, const char *vtypes) {
  cut->cls = 'C';
  if (vtypes && isintegral(cut->rhs * cut->scale)) {
    cut->cls = 'I';
    for (int k = 0; k < cut->nnz; k++)
      if (vtypes[cut->indices[k]] == 'C' || !isintegral(cut->coefs[k] * cut->scale)) {
        cut->cls = 'C';
        break;
      }
  }
  if (cut->nnz > 1) sortintdbl(cut->nnz, cut->indices, cut->coefs);
  double sq = 0;
  for (int k = 0; k < cut->nnz; k++) sq += cut->coefs[k] * cut->coefs[k];
  double norm = std::sqrt(sq);
  if (norm == 0) return 0.0;
  if (norm <= 1e-6) {
    cut->nnz = 0;
    cut->rhs = 0;
    cut->scale = 1.0;
    return 1.0;
  }
  for (int k = 0; k < cut->nnz; k++) cut->coefs[k] /= norm;
  cut->rhs /= norm;
  cut->scale *= norm;
  return cut->scale;
}

void unscalecut(CutRec *cut) {
  if (cut->scale == 1.0) return;
  for (int k = 0; k < cut->nnz; k++) cut->coefs[k] *= cut->scale;
  cut->rhs *= cut->scale;
  cut->scale = 1.0;
}

double getcutviol(const CutRec *cut, const double *x) {
  double a = 0;
  for (int k = 0; k < cut->nnz; k++) a += cut->coefs[k] * x[cut->indices[k]];
  double v = a - cut->rhs;
  return cut->sense == '=' ? std::fabs(v) : v;
}

uint32_t cuthash(const CutRec *cut) {
  uint32_t h = 0;
  for (int k = 0; k < cut->nnz; k++) h = h * 31u + static_cast<uint32_t>(cut->indices[k]);
  return h;
}

int cutsequal(const CutRec *a, const CutRec *b) {
  if (a->nnz != b->nnz || a->sense != b->sense || std::fabs(a->rhs - b->rhs) > 1e-10) return 0;
  for (int k = 0; k < a->nnz; k++)
    if (a->indices[k] != b->indices[k] || std::fabs(a->coefs[k] - b->coefs[k]) > 1e-10) return 0;
  return 1;
}

// ---- Cut lists --------------------------------------------------------------

void initcutlist(CutList *list) { *list = CutList{}; }

void freecutlistcols(Env *env, CutList *list) {
  envfreep(env, &list->colstart);
  envfreep(env, &list->colcut);
  envfreep(env, &list->colcoef);
  hashtablefree(env, &list->hash);
  list->covered = 0;
}

void clearcutlist(Env *env, CutList *list) {
  for (int k = 0; k < list->count; k++) freecut(env, &list->cuts[k]);
  list->count = 0;
  list->nonzeros = 0;
  freecutlistcols(env, list);
}

void freecutlist(Env *env, CutList *list) {
  freecutlistcols(env, list);
  envfreep(env, &list->cuts);
  list->count = list->capacity = 0;
  list->nonzeros = 0;
}

static int hashcut(void *data, int item, const void *) {
  return static_cast<int>(cuthash(static_cast<CutList *>(data)->cuts[item]));
}

static int equalcut(void *data, int stored, int item, const void *) {
  CutList *l = static_cast<CutList *>(data);
  return cutsequal(l->cuts[stored], l->cuts[item]) ? 0 : 1;
}

static bool dedupes(const CutRec *cut) { return cut->type != CUT_MODELLAZY && !cut->keep && !cut->lazy; }

// Room for one more cut, keeping the spare slot behind the capacity.
static int growlist(Env *env, CutList *list) {
  if (!list->cuts) {
    list->cuts = envzalloc<CutRec *>(env, 11);
    if (!list->cuts) return TVK_ERROR_OUT_OF_MEMORY;
    list->capacity = 10;
  } else if (list->count >= list->capacity) {
    if (list->capacity > 1000000000) return TVK_ERROR_OUT_OF_MEMORY;
    if (!envresize(env, &list->cuts, 2 * static_cast<size_t>(list->capacity) + 1)) return TVK_ERROR_OUT_OF_MEMORY;
    list->capacity *= 2;
  }
  return 0;
}

int appendcut(Env *env, CutList *list, CutRec *cut) {
  if (int rc = growlist(env, list)) return rc;
  list->cuts[list->count] = cut;
  if (list->hash && dedupes(cut) && cut->nnz > 0)
    if (int rc = hashtableinsert(env, list->hash, list->count)) return rc;
  list->count++;
  list->nonzeros += cut->nnz;
  return 0;
}

int findduplicatecut(Env *env, CutList *list, CutRec *cut, int *found, int *index) {
  *found = 0;
  if (index) *index = -1;
  if (cut->nnz == 0) {
    if ((cut->sense == '<' && cut->rhs > -1e-5) || (cut->sense == '=' && std::fabs(cut->rhs) < 1e-5)) *found = 1;
    return 0;
  }
  if (!list) return 0;
  if (list->covered > 0) {
    int best = -1;
    int64_t fewest = 0;
    for (int k = 0; k < cut->nnz; k++) {
      int j = cut->indices[k];
      if (j >= list->ncols) continue;
      int64_t len = list->colstart[j + 1] - list->colstart[j];
      if (best < 0 || len < fewest) {
        best = k;
        fewest = len;
      }
    }
    if (best >= 0 && fewest > 0) {
      int j = cut->indices[best];
      double a = cut->coefs[best];
      for (int64_t e = list->colstart[j]; e < list->colstart[j + 1]; e++) {
        if (std::fabs(list->colcoef[e] - a) >= 1e-10) continue;
        int c = list->colcut[e];
        if (cutsequal(list->cuts[c], cut)) {
          *found = 1;
          if (index) *index = c;
          return 0;
        }
      }
    }
  }
  if (list->count <= list->covered) return 0;
  if (!list->hash) {
    int cap = list->count - list->covered;
    if (int rc = hashtablenew(env, &list->hash, cap > 1024 ? cap : 1024, nextprime(10000), list, hashcut, equalcut))
      return rc;
    for (int k = list->covered; k < list->count; k++) {
      const CutRec *c = list->cuts[k];
      if (c->nnz > 0 && !c->keep)
        if (int rc = hashtableinsert(env, list->hash, k)) return rc;
    }
  }
  list->cuts[list->count] = cut;
  int hit = hashtablefind(list->hash, list->count, nullptr);
  list->cuts[list->count] = nullptr;
  if (hit != HASH_NOTFOUND) {
    *found = 1;
    if (index) *index = hit;
  }
  return 0;
}

int addcuttolist(Env *env, CutList *list, CutRec *cut, int dedupe, int *duplicate) {
  *duplicate = 0;
  if (dedupe && dedupes(cut)) {
    normalizecut(cut, nullptr);
    int found = 0, index = -1;
    if (int rc = findduplicatecut(env, list, cut, &found, &index)) return rc;
    if (found) {
      if (index >= 0 && cut->force && list->cuts[index]->relpos < 0) list->cuts[index]->force = 1;
      *duplicate = 1;
      return 0;
    }
  }
  return appendcut(env, list, cut);
}

int createlistcut(MipWork *mip, int nnz, const int32_t *indices, const double *coefs, char sense, int type,
                  int origin, int force, double rhs, double scale, int lazy, CutList *list, WorkCounter *counter) {
  CutRec *cut = nullptr;
  if (int rc = newcut(mip, &cut, nnz, indices, coefs, sense, type, origin, rhs, scale, force, lazy, counter))
    return rc;
  normalizecut(cut, mip->vtype);
  int rc = appendcut(mipenv(mip), list, cut);
  if (rc) freecut(mipenv(mip), &cut);
  return rc;
}

// The relaxation list's cuts are rows of the relaxation: the record's
// row-sense array and column-type arrays cover them.
static int syncrelaxarrays(MipWork *mip, const CutList *list) {
  Env *env = mipenv(mip);
  const ProblemData *p = mip->model->pdata;
  size_t n = static_cast<size_t>(p->numvars), m = static_cast<size_t>(p->numconstrs);
  size_t c = static_cast<size_t>(list->count);
  if (mip->rowsense) {
    if (!envresize(env, &mip->rowsense, m + c + 1)) return TVK_ERROR_OUT_OF_MEMORY;
    for (size_t k = 0; k < c; k++) mip->rowsense[m + k] = list->cuts[k]->sense;
  }
  char **types[4] = {&mip->vtype, &mip->vtype2, &mip->vtypealt, &mip->vtypebranch};
  for (char **t : types) {
    if (!*t) continue;
    if (!envresize(env, t, n + m + c + 1)) return TVK_ERROR_OUT_OF_MEMORY;
    for (size_t k = 0; k < c; k++) (*t)[n + m + k] = 'C';
  }
  // The global domain store reads these arrays: it must never hold the
  // blocks the resizing may have freed, even before its next sync.
  if (mip->bounds && mip->bounds->global) {
    mip->bounds->global->types = mip->vtype;
    mip->bounds->global->rowsense = mip->rowsense;
  }
  return 0;
}

int buildcutlistcols(MipWork *mip, CutList *list) {
  Env *env = mipenv(mip);
  hashtablefree(env, &list->hash);
  list->changes++;
  bool relax = mip->cutpool && list == &mip->cutpool->relaxlist;
  if (list->count == 0) {
    freecutlistcols(env, list);
    return relax ? syncrelaxarrays(mip, list) : 0;
  }
  freecutlistcols(env, list);
  int n = mip->model->pdata->numvars;
  int64_t nz = 0;
  for (int k = 0; k < list->count; k++) nz += list->cuts[k]->nnz;
  list->colstart = envzalloc<int64_t>(env, static_cast<size_t>(n) + 2);
  list->colcut = envalloc<int32_t>(env, static_cast<size_t>(nz) + 1);
  list->colcoef = envalloc<double>(env, static_cast<size_t>(nz) + 1);
  if (!list->colstart || !list->colcut || !list->colcoef) {
    freecutlistcols(env, list);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int64_t *start = list->colstart;
  for (int k = 0; k < list->count; k++)
    for (int t = 0; t < list->cuts[k]->nnz; t++) start[list->cuts[k]->indices[t] + 1]++;
  for (int j = 0; j < n; j++) start[j + 1] += start[j];
  for (int k = 0; k < list->count; k++) {
    const CutRec *c = list->cuts[k];
    for (int t = 0; t < c->nnz; t++) {
      int64_t e = start[c->indices[t]]++;
      list->colcut[e] = k;
      list->colcoef[e] = c->coefs[t];
    }
  }
  for (int j = n; j > 0; j--) start[j] = start[j - 1];
  start[0] = 0;
  list->ncols = n;
  list->covered = list->count;
  return relax ? syncrelaxarrays(mip, list) : 0;
}

static bool cutkept(const CutRec *c, int colbound, int removed) {
  for (int k = 0; k < c->nnz; k++)
    if (c->indices[k] >= colbound || c->indices[k] == removed) return false;
  return true;
}

int dropcutswithcols(Env *env, CutList *list, int colbound, int removed, int borrow) {
  int kept = 0, keptbefore = 0;
  int64_t nz = 0;
  for (int k = 0; k < list->count; k++) {
    CutRec *c = list->cuts[k];
    if (cutkept(c, colbound, removed)) {
      if (k < list->firstunseen) keptbefore++;
      if (borrow) c->relpos = kept;
      list->cuts[kept++] = c;
      nz += c->nnz;
    } else if (borrow) {
      c->relpos = -1;
    } else {
      freecut(env, &c);
    }
  }
  list->firstunseen = keptbefore;
  if (kept != list->count) {
    for (int k = kept; k < list->count; k++) list->cuts[k] = nullptr;
    freecutlistcols(env, list);
    list->count = kept;
    list->nonzeros = nz;
  }
  return 0;
}

int droppoolcutswithcols(Env *env, CutPool *pool, int colbound, int removed) {
  // The borrowing list first: its dropped cuts are still alive.
  dropcutswithcols(env, &pool->relaxlist, colbound, removed, 1);
  dropcutswithcols(env, &pool->poollist, colbound, removed, 0);
  dropcutswithcols(env, &pool->lazylist, colbound, removed, 0);
  dropcutswithcols(env, &pool->modellazy, colbound, removed, 0);
  return 0;
}

int newliftwork(Env *env, LiftWork **out) {
  *out = envzalloc<LiftWork>(env, 1);
  return *out ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void freeliftwork(Env *env, LiftWork **work) {
  if (!work || !*work) return;
  LiftWork *w = *work;
  envfreep(env, &w->weight);
  envfreep(env, &w->mark);
  envfreep(env, &w->touched);
  envfreep(env, &w->cliquemark);
  envfreep(env, work);
}

// ---- The pool -----------------------------------------------------------------

int newcutpool(MipWork *mip, CutPool **out) {
  *out = nullptr;
  CutPool *p = envzalloc<CutPool>(mipenv(mip), 1);
  if (!p) return TVK_ERROR_OUT_OF_MEMORY;
  getcutbudgets(mip, &p->cutlimit, &p->nzlimit);
  p->columns = mip->model->pdata->numvars;
  *out = p;
  return 0;
}

void freecutpool(Env *env, CutPool **pool) {
  if (!pool || !*pool) return;
  CutPool *p = *pool;
  clearcutlist(env, &p->poollist);
  clearcutlist(env, &p->lazylist);
  clearcutlist(env, &p->modellazy);
  freecutlist(env, &p->poollist);
  freecutlist(env, &p->relaxlist);
  freecutlist(env, &p->lazylist);
  freecutlist(env, &p->modellazy);
  freeliftwork(env, &p->lift);
  envfreep(env, pool);
}

int cutpoolcount(Env *, const CutPool *pool, int *count) {
  *count = pool ? pool->poollist.count : 0;
  return 0;
}

int getpoolcut(Env *, CutPool *pool, int k, CutView *out) {
  *out = CutView{};
  if (!pool || k < 0 || k >= pool->poollist.count) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const CutRec *c = pool->poollist.cuts[k];
  *out = CutView{c->nnz, c->indices, c->coefs, c->sense, c->rhs, c->type, 0};
  return 0;
}

int getcutviol(Env *, const CutPool *pool, int k, const double *x, double *viol) {
  *viol = 0.0;
  if (!pool || k < 0 || k >= pool->poollist.count) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const CutRec *c = pool->poollist.cuts[k];
  *viol = getcutviol(c, x) * c->scale;
  return 0;
}

}  // namespace tvk
