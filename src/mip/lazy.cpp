#include "mip/lazy.h"

#include <cstring>

#include "env/env.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "mip/callerrow.h"
#include "mip/mip.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/domain.h"
#include "presolve/prepmodel.h"
#include "presolve/presolverec.h"
#include "presolve/rowcrush.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double LAZYVIOLTOL = 1e-6;

// The row of the presolved model that stands for row k of the model the
// presolve started from; -1 when presolve removed it.
int presolvedrow(const PresolveRec *pr, int k, int prerows) {
  if (!pr) return k < prerows ? k : -1;
  if (!pr->rowmap || k >= pr->maprows) return -1;
  int p = pr->rowmap[k];
  return p < prerows ? p : -1;
}

// Row i of the problem data in '<' or '=' form: a '>' row is stored either
// negated (then its stored values already read as '<') or as given.
void rowasatmost(const ProblemData *pd, int i, double *sign, char *sense) {
  char s = pd->sense[i];
  *sign = s == '>' && pd->gtmarker == 0 ? -1.0 : 1.0;
  *sense = s == '=' ? '=' : '<';
}

// The model's row-wise copy, built here when missing; the destructor frees
// what it built.
struct OwnRows {
  Env *env;
  ProblemData *pd;
  bool built = false;
  const RowMatrix *rm = nullptr;
  ~OwnRows() {
    if (built) freerowmatrix(env, &pd->rowmatrix);
  }
  int get() {
    if (rm) return 0;
    built = pd->rowmatrix == nullptr;
    return getrowmatrix(env, pd, &rm);
  }
};

// Files every row with Lazy -1 of the model as a user cut of the pool.
int crushusercuts(MipWork *mip, Model *model, WorkCounter *counter, int *users, int *gained) {
  Env *env = mipenv(mip);
  ProblemData *opd = model->pdata;
  int m = opd->numconstrs;
  OwnRows own{env, opd};
  MipBuf<double> vals(env);
  CutPool *pool = mip->cutpool;
  int before = pool ? pool->poollist.count : 0;
  for (int k = 0; k < m; k++) {
    if (model->lazy[k] != -1) continue;
    if (int rc = own.get()) return rc;
    const RowMatrix *rm = own.rm;
    int64_t b = rm->rowbeg[k];
    int len = static_cast<int>(rm->rowend[k] - b);
    double sign = 1.0;
    char sense = '<';
    rowasatmost(opd, k, &sign, &sense);
    if (!vals.alloc(static_cast<size_t>(len) + 1, 0.0)) return OOM;
    for (int t = 0; t < len; t++) vals[static_cast<size_t>(t)] = sign * rm->rowval[b + t];
    (*users)++;
    CallerRow row(env);
    int rc = crushcallerrow(mip, len, rm->rowind + b, vals.p, sign * opd->rhs[k], getgloballb(mip),
                            getglobalub(mip), &row);
    if (rc == ROWCRUSH_REFUSED) continue;
    if (rc) return rc;
    if ((rc = addpoolcut(mip, row.count, row.cols.p, row.vals.p, sense, CUT_USER, 1, 0, row.rhs, 0, 0, 0, nullptr,
                         counter)))
      return rc;
  }
  *gained = (pool ? pool->poollist.count : 0) - before;
  return 0;
}

// The record after its model lost rows: row copy and order, senses, slack
// types, and a bound set over the new rows that keeps the old column
// bounds.
int followextraction(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  Model *pm = mip->model;
  if (int rc = buildrowmatrix(pm)) return rc;
  if (int rc = sortmodelrows(pm, mip->vtype, counter)) return rc;
  const ProblemData *pd = pm->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (m > 0) std::memcpy(mip->rowsense, pd->sense, static_cast<size_t>(m));
  for (int i = 0; i < m; i++) mip->vtype[n + i] = 'C';
  BoundSet *old = mip->bounds;
  int rc = newboundset(mip, counter);
  if (rc) {
    if (mip->bounds == old) mip->bounds = nullptr;
    freeboundset(env, &old);
    return rc;
  }
  if (old && old->global) {
    const double *lb = old->global->lb, *ub = old->global->ub;
    for (int j = 0; j < n && !rc; j++) {
      rc = addglobalbdchg(mip, j, '>', counter, lb[j]);
      if (!rc) rc = addglobalbdchg(mip, j, '<', counter, ub[j]);
    }
    workcounteradd(counter, 2.0 * n);
  }
  // The result is the store's infeasibility flag, which the search reads
  // from the store itself.
  if (!rc) flushglobalbdchgs(mip, counter);
  freeboundset(env, &old);
  return rc;
}

// Moves the kept presolved rows of the model's lazy constraints into the
// pool; *extracted the number moved.
int extractlazyrows(MipWork *mip, Model *model, WorkCounter *counter, int *extracted) {
  Env *env = mipenv(mip);
  Model *pm = mip->model;
  ProblemData *pd = pm->pdata;
  int m = model->pdata->numconstrs, prerows = pd->numconstrs;
  MipBuf<int> dels(env);
  if (!dels.alloc(static_cast<size_t>(m) + 1, 0)) return OOM;
  const RowMatrix *rm = nullptr;
  int count = 0;
  for (int k = 0; k < m; k++) {
    int level = model->lazy[k];
    if (level < 1) continue;
    int p = presolvedrow(mip->presolve, k, prerows);
    if (p < 0) continue;
    if (!rm)
      if (int rc = getrowmatrix(env, pd, &rm)) return rc;
    int64_t b = rm->rowbeg[p];
    int len = static_cast<int>(rm->rowend[p] - b);
    // A '>' row stored negated reads as '<'; one stored as given goes to
    // the pool as '>', which files its negation.
    char sense = pd->sense[p];
    if (sense == '>' && pd->gtmarker != 0) sense = '<';
    if (int rc = addpoolcut(mip, len, rm->rowind + b, rm->rowval + b, sense, CUT_MODELLAZY, 1, 0, pd->rhs[p], 0, 0,
                            level, nullptr, counter))
      return rc;
    dels[static_cast<size_t>(count++)] = p;
  }
  *extracted = count;
  if (count == 0) return 0;
  if (int rc = TVKdelconstrs(reinterpret_cast<TVKmodel *>(pm), count, dels.p)) return rc;
  // An update drops the model's results, but the search being set up
  // reports into the result record its model holds.
  MipResult *result = pm->mipresult;
  pm->mipresult = nullptr;
  int rc = applypendingchanges(pm);
  if (!pm->mipresult) pm->mipresult = result;
  if (rc) return rc;
  return followextraction(mip, counter);
}

}  // namespace

void getlazyvalues(Model *model, int first, int count, const int *list, int32_t *out) {
  if (count < 0) {
    first = 0;
    count = model->pdata ? model->pdata->numconstrs : 0;
    list = nullptr;
  }
  for (int i = 0; i < count; i++) out[i] = model->lazy ? model->lazy[list ? list[i] : first + i] : 0;
}

void trimlazyattr(Model *model) {
  if (!model->lazy) return;
  int m = model->pdata ? model->pdata->numconstrs : 0;
  for (int i = 0; i < m; i++)
    if (model->lazy[i] != 0) return;
  envfreep(model->env, &model->lazy);
}

int haslazycons(const Model *model) {
  if (!model->lazy || !model->pdata) return 0;
  const PresolveRec *pr = model->presolverec;
  bool mapped = pr && pr->rowmap;
  for (int i = 0; i < model->pdata->numconstrs; i++) {
    if (model->lazy[i] < 1) continue;
    if (!mapped || (i < pr->maprows && pr->rowmap[i] >= 0)) return 1;
  }
  return 0;
}

int setuplazycons(MipWork *mip, Model *model, WorkCounter *counter) {
  if (!model || !model->lazy || !model->pdata) return 0;
  Env *env = mipenv(mip);
  int extracted = 0;
  if (int rc = extractlazyrows(mip, model, counter, &extracted)) return rc;
  MipWork *T = mip->top ? mip->top : mip;
  if (extracted > 0 && !mip->parent && T->restarts == 0)
    logprintf(env, "Extracted %d lazy constraints\n", extracted);
  int users = 0, gained = 0;
  if (int rc = crushusercuts(mip, model, counter, &users, &gained)) return rc;
  if (users > 0) logprintf(env, "Crushed %d out of %d user cuts to presolved model\n", gained, users);
  return 0;
}

namespace {

// Copy of lazy row c for the relaxation: a lazy cut of the pool's lazy
// list, which promotion makes a row of the relaxation; c is then done.
int activatelazy(MipWork *mip, CutRec *c) {
  Env *env = mipenv(mip);
  CutRec *copy = nullptr;
  if (int rc = copycut(env, c, &copy)) return rc;
  copy->type = CUT_LAZY;
  copy->origin = 1;
  copy->lazy = 1;
  copy->lazylevel = 0;
  copy->relpos = -1;
  copy->force = 0;
  int duplicate = 0;
  int rc = addcuttolist(env, &mip->cutpool->lazylist, copy, 0, &duplicate);
  if (rc || duplicate) freecut(env, &copy);
  if (rc) return rc;
  c->lazylevel = -1;
  return 0;
}

}  // namespace

int seplazyconstrs(MipWork *mip, const double *point, int keeplevel2, int force, int *violated) {
  if (violated) *violated = 0;
  CutPool *pool = mip->cutpool;
  if (!pool || pool->modellazy.count == 0) return 0;
  bool copy = force || mip->rootlpdone;
  CutList &list = pool->modellazy;
  int best = -1;
  double bestviol = LAZYVIOLTOL;
  bool found = false;
  for (int k = 0; k < list.count; k++) {
    CutRec *c = list.cuts[k];
    if (c->lazylevel == -1) continue;
    double v = getcutviol(c, point) * c->scale;
    if (!(v > LAZYVIOLTOL)) continue;
    if (v > bestviol) {
      best = k;
      bestviol = v;
    }
    if (c->lazylevel >= 3 || (c->lazylevel == 2 && !keeplevel2)) {
      found = true;
      if (violated) *violated = 1;
      if (copy)
        if (int rc = activatelazy(mip, c)) return rc;
    }
  }
  if (!found && best >= 0) {
    if (copy)
      if (int rc = activatelazy(mip, list.cuts[best])) return rc;
    found = true;
  }
  if (violated) *violated = found ? 1 : 0;
  return 0;
}

int copyalllazyconstrs(MipWork *mip, int *copied) {
  *copied = 0;
  CutPool *pool = mip->cutpool;
  if (!pool) return 0;
  CutList &list = pool->modellazy;
  for (int k = 0; k < list.count; k++) {
    if (list.cuts[k]->lazylevel == -1) continue;
    if (int rc = activatelazy(mip, list.cuts[k])) return rc;
    (*copied)++;
  }
  return 0;
}

}  // namespace tvk
