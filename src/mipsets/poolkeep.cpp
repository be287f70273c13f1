// Upkeep of the cut pool: lazy and pool cuts made rows of the relaxation,
// inactive cut rows removed at the root, outer-approximation cuts removed,
// an overfull pool cut back to its limits, and the questions the search
// asks of the pool (violated cuts, cuts no point within bounds meets, the
// growth of the relaxation).
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/hash.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Maintains the cut lists as cuts enter and leave the relaxation. The relaxation list shares its
// CutRec pointers with the pool and lazy lists, and relpos links the two sides: it is the cut's
// index in the relaxation list, or -1 outside it. Leaving the relaxation therefore only unlinks a
// cut, while freeing happens through the list that filed it. Once cuts have been removed,
// positions have shifted, so the list's column copy is rebuilt or its duplicate hash released. The
// closing functions only read the pool or compare model sizes.
inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

DomainStore *globalstore(MipWork *mip) { return mip->bounds ? mip->bounds->global : nullptr; }

// A record without a global domain store has nothing to sync, which counts as success.
int syncdomain(MipWork *mip, WorkCounter *counter) {
  DomainStore *d = globalstore(mip);
  return d ? domainsync(mipenv(mip), d, counter) : 0;
}

// Rebuilds the column copy of a list that had one (or of the relaxation
// list always, which keeps the record's row arrays in step) and brings
// the domain store up to date; otherwise releases the duplicate hash.
int afterremoval(MipWork *mip, CutList *list, bool hadcopy, WorkCounter *counter) {
  bool relax = list == &mip->cutpool->relaxlist;
  if (hadcopy || relax) {
    if (int rc = buildcutlistcols(mip, list)) return rc;
    return syncdomain(mip, counter);
  }
  hashtablefree(mipenv(mip), &list->hash);
  return 0;
}

// Packs the relaxation list without the cuts for which drop says so,
// giving the dropped ones position -1 and the kept ones their new index.
template <class Drop>
int unlinkrelaxcuts(CutList *list, Drop drop) {
  // Packing in place works because k never passes t. Dropped cuts are not freed, since another
  // list still holds them. The drop test runs once per cut in ascending order with the old
  // position, which dropinactivecuts uses to collect its row numbers.
  int k = 0, removed = 0;
  for (int t = 0; t < list->count; t++) {
    CutRec *c = list->cuts[t];
    if (drop(c, t)) {
      c->relpos = -1;
      list->nonzeros -= c->nnz;
      removed++;
      continue;
    }
    c->relpos = k;
    list->cuts[k++] = c;
  }
  list->count = k;
  if (list->firstunseen > k) list->firstunseen = k;
  return removed;
}

}  // namespace

// Does not test relpos, so first must lie behind the cuts that are already in the relaxation. The
// column copy is left to the caller, as importmodelcuts shows.
int appendlpcuts(Env *env, CutPool *pool, int first) {
  for (int k = first; k < pool->poollist.count; k++) {
    CutRec *c = pool->poollist.cuts[k];
    if (int rc = appendcut(env, &pool->relaxlist, c)) return rc;
    c->relpos = pool->relaxlist.count - 1;
  }
  return 0;
}

int promotepoolcuts(MipWork *mip, int *promoted, WorkCounter *counter) {
  if (promoted) *promoted = 0;
  CutPool *pool = mip->cutpool;
  if (!pool) return 0;
  Env *env = mipenv(mip);
  CutList &lazy = pool->lazylist;
  int count = 0;
  for (int k = lazy.firstunseen; k < lazy.count; k++) {
    CutRec *c = lazy.cuts[k];
    // Skips cuts that are already relaxation rows. If an append fails midway, firstunseen has not
    // moved yet, and this test keeps the next call from adding the same cuts twice.
    if (c->relpos != -1) continue;
    if (int rc = appendcut(env, &pool->relaxlist, c)) return rc;
    c->relpos = pool->relaxlist.count - 1;
    count++;
  }
  lazy.firstunseen = lazy.count;
  addwork(counter, 2.0 * count);
  if (count > 0) {
    if (int rc = buildcutlistcols(mip, &lazy)) return rc;
    if (int rc = buildcutlistcols(mip, &pool->relaxlist)) return rc;
    if (int rc = syncdomain(mip, counter)) return rc;
  }
  if (promoted) *promoted = count;
  return 0;
}

// Rows of the relaxation model are the R model constraints followed by the cuts in list order, so
// with R = 100 the cut at position 7 is row 107. Without an optimal status, cut rows or stored
// slacks, nothing is changed and 0 is returned.
int dropinactivecuts(NodeHandle **nodep, MipRelax *relax, WorkCounter *counter) {
  NodeHandle *node = *nodep;
  MipWork *mip = node->data->mip;
  CutPool *pool = mip->cutpool;
  Model *lp = relax->lpmodel;
  Env *env = mipenv(mip);
  int R = mip->model->pdata->numconstrs, L = lp->pdata->numconstrs;
  if (!pool || lp->status != TVK_OPTIMAL || L <= R) return 0;
  const NodeLpResult *r = node->data->lpresult;
  if (!r || !r->slack) return 0;
  MipBuf<int> cbasis(env);
  if (!cbasis.alloc(static_cast<size_t>(L), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  if (TVKgetintattrarray(reinterpret_cast<TVKmodel *>(lp), "CBasis", 0, L, cbasis.p)) return 0;
  CutList &list = pool->relaxlist;
  // The list and the loaded rows may differ in length; only cuts present in both have a basis
  // status and a slack to judge by.
  int K = std::min(list.count, L - R);
  MipBuf<int> rows(env);
  if (!rows.alloc(static_cast<size_t>(K) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int nrows = 0;
  auto inactive = [&](const CutRec *c, int t) {
    if (t >= K) return false;
    // A cut goes only with basis status 0 and a slack above 1e-5. Model-lazy, kept and lazy cuts
    // stay however slack they are.
    bool drop = cbasis[R + t] == 0 && c->type != CUT_MODELLAZY && !c->keep && !c->lazy && r->slack[R + t] > 1e-5;
    if (drop) rows[nrows++] = R + t;
    return drop;
  };
  int removed = unlinkrelaxcuts(&list, inactive);
  addwork(counter, 3.0 * K);
  if (removed == 0) return 0;
  if (int rc = afterremoval(mip, &list, true, counter)) return rc;
  // The collected row numbers refer to the model before any deletion, so they go in one call. The
  // relaxation is then solved again, because the old result still describes the removed rows.
  if (int rc = TVKdelconstrs(reinterpret_cast<TVKmodel *>(lp), nrows, rows.p)) return rc;
  if (int rc = applypendingchanges(lp)) return rc;
  return solverelax(nodep, nullptr, relax, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, counter);
}

int droplistqcoutercuts(MipWork *mip, CutList *list, WorkCounter *counter) {
  Env *env = mipenv(mip);
  int k = 0, removed = 0;
  for (int t = 0; t < list->count; t++) {
    CutRec *c = list->cuts[t];
    // This frees the cut itself, so it must already be out of the relaxation list, which would
    // otherwise keep a dangling pointer.
    if (c->type == CUT_QCOUTER) {
      list->nonzeros -= c->nnz;
      freecut(env, &list->cuts[t]);
      removed++;
      continue;
    }
    list->cuts[k++] = c;
  }
  list->count = k;
  list->firstunseen = k;
  addwork(counter, 2.0 * (k + removed));
  if (removed == 0) return 0;
  return afterremoval(mip, list, list->covered > 0, counter);
}

int dropqcoutercuts(MipWork *mip, WorkCounter *counter) {
  CutPool *pool = mip->cutpool;
  if (!pool) return 0;
  CutList &relax = pool->relaxlist;
  bool hadcopy = relax.covered > 0;
  // Unlinking comes first because the two calls at the end free the records that this list shares.
  int removed = unlinkrelaxcuts(&relax, [](const CutRec *c, int) { return c->type == CUT_QCOUTER; });
  if (removed > 0) {
    if (hadcopy) {
      if (int rc = buildcutlistcols(mip, &relax)) return rc;
      if (int rc = syncdomain(mip, counter)) return rc;
    } else {
      hashtablefree(mipenv(mip), &relax.hash);
    }
  }
  if (int rc = droplistqcoutercuts(mip, &pool->lazylist, counter)) return rc;
  return droplistqcoutercuts(mip, &pool->poollist, counter);
}

int shrinkcutpool(Env *env, MipWork *mip, WorkCounter *counter) {
  CutPool *pool = mip->cutpool;
  if (!pool) return 0;
  CutList &list = pool->poollist;
  // Shrinking starts above twice a limit but goes down to the limit itself, which leaves room
  // before the next run: with a cutlimit of 1000, 2000 cuts are left alone and 2001 are cut back
  // towards 1000.
  if (list.count <= 2LL * pool->cutlimit && list.nonzeros <= 2 * pool->nzlimit) return 0;
  struct Key {
    double key;
    int32_t index;
  };
  MipBuf<Key> cand(env);
  if (!cand.alloc(static_cast<size_t>(list.count), Key{0, 0})) return TVK_ERROR_OUT_OF_MEMORY;
  int ncand = 0;
  for (int k = 0; k < list.count; k++) {
    const CutRec *c = list.cuts[k];
    // Relaxation rows are no candidates, as the relaxation list points to the same records. The
    // pool may therefore stay above its limits.
    if (c->relpos >= 0) continue;
    // The largest key is removed first: a cut with violcount 0 and 50 entries has key 50 and goes
    // before one with violcount 1 and 5 entries, whose key is -999995.
    cand[ncand++] = Key{-1e6 * c->violcount + c->nnz, k};
  }
  addwork(counter, 2.0 * list.count + 4.0 * ncand);
  // Ties go by position, so that the same pool always shrinks the same way.
  std::sort(cand.p, cand.p + ncand,
            [](const Key &a, const Key &b) { return a.key != b.key ? a.key > b.key : a.index < b.index; });
  int removed = 0;
  int64_t nz = list.nonzeros;
  for (int q = 0; q < ncand; q++) {
    if (list.count - removed <= pool->cutlimit && nz <= pool->nzlimit) break;
    // Taken by reference so that freecut clears the list slot; the packing loop below recognises
    // removed cuts by their null pointer.
    CutRec *&c = list.cuts[cand[q].index];
    nz -= c->nnz;
    freecut(env, &c);
    removed++;
  }
  addwork(counter, 3.0 * removed);
  bool hadcopy = list.covered > 0;
  int k = 0, before = 0;
  for (int t = 0; t < list.count; t++) {
    if (!list.cuts[t]) continue;
    // Counts the survivors ahead of the old mark, so that firstunseen still points to the same
    // cut: a mark of 10 with 3 removals before it becomes 7.
    if (t < list.firstunseen) before++;
    list.cuts[k++] = list.cuts[t];
  }
  addwork(counter, 2.0 * k);
  list.count = k;
  list.nonzeros = nz;
  list.firstunseen = std::min(before, k);
  hashtablefree(env, &list.hash);
  if (hadcopy) return buildcutlistcols(mip, &list);
  freecutlistcols(env, &list);
  return 0;
}

int cutsviolated(const CutList *list, int outsiderelax, const double *x, double tol) {
  for (int k = 0; k < list->count; k++) {
    const CutRec *c = list->cuts[k];
    // With outsiderelax set, only cuts that are not yet rows of the relaxation are tested.
    if (outsiderelax && c->relpos >= 0) continue;
    if (getcutviol(c, x) > tol) return 1;
  }
  return 0;
}

int poolcutsinfeasible(MipWork *mip, const double *lb, const double *ub, WorkCounter *counter) {
  CutPool *pool = mip->cutpool;
  if (!pool) return 0;
  for (int k = 0; k < pool->poollist.count; k++) {
    const CutRec *c = pool->poollist.cuts[k];
    double act = 0;
    bool infinite = false;
    for (int t = 0; t < c->nnz && !infinite; t++) {
      int j = c->indices[t];
      // Each term takes the bound that makes it smallest, so act is the least activity within the
      // bounds. For 2x - y <= 1 with x >= 3 and y <= 4 it is 6 - 4 = 2, above 1, so no point fits.
      // An infinite bound leaves no finite minimum and proves nothing.
      double a = c->coefs[t], b = a > 0 ? lb[j] : ub[j];
      if (std::fabs(b) >= 1e30) infinite = true;
      act += a * b;
    }
    addwork(counter, 2.0 * c->nnz);
    if (!infinite && act > c->rhs + 1e-6) return 1;
  }
  return 0;
}

double getrelaxgrowth(MipWork *mip, MipRelax *relax) {
  if (!mip || !relax || !relax->lpmodel) return 0;
  const ProblemData *a = mip->model->pdata, *b = relax->lpmodel->pdata;
  // Equal sizes give 0. Growth from 9000 to 19000 nonzeros and from 900 to 1400 rows gives 2 + 1.5
  // - 2 = 1.5. The added constants damp the ratios of small models and keep the divisors positive.
  return (static_cast<double>(b->numnz) + 1000) / (static_cast<double>(a->numnz) + 1000) +
         (b->numconstrs + 100.0) / (a->numconstrs + 100.0) - 2;
}

}  // namespace tvk
