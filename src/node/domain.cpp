// The domain store: creation, loading and rebuild, the public bound
// changes, the trail (commit and undo), copies and the objective helpers.
#include "node/domain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domainpriv.h"
#include "presolve/prepmodel.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

// The old contents are lost, unlike with growkeep. The new block is obtained before the old one is
// released, so a failed allocation leaves *p as it was. A request for 0 entries still allocates
// one.
template <class T> bool grow(Env *env, T **p, size_t n) {
  T *q = envalloc<T>(env, n ? n : 1);
  if (!q) return false;
  envfreep(env, p);
  *p = q;
  return true;
}

// Objective propagation needs a linear objective with at least one nonzero coefficient. When this
// returns false, newstore leaves d->obj null, which also turns off the cutoff refresh and the
// reduced-cost row.
bool objpropon(Env *env, MipWork *mip, Model *model) {
  const ProblemData *pd = model->pdata;
  if (hasqobj(model) || env->TORV_PAR_RCFIX == 0 || env->TORV_PAR_NOSOLCUTOFF != 0 || !pd->obj) return false;
  (void)mip;
  for (int j = 0; j < pd->numvars; j++)
    if (pd->obj[j] != 0) return true;
  return false;
}

// The cutoff and the best-bound floor the objective tests compare with.
void refreshobjective(DomainStore *d) {
  if (!d->obj || !d->mip) return;
  d->cutoff = getcutoff(d->mip);
  if (d->mip->top && d->mip->top->nodeset) {
    double b = getbestbound(d->mip, 2);
    // The floor sits slightly below the best bound to absorb rounding. A best bound of 1000 gives
    // 1000 - 1001 * 1e-6 = 998.998999 + 1, that is 999.998999. Without a node set the previous
    // floor stays.
    d->objfloor = b - (std::fabs(b) + 1) * 1e-6;
  }
}

int allocarrays(Env *env, DomainStore *d) {
  size_t M = static_cast<size_t>(d->n + d->r) + 16, N = static_cast<size_t>(d->r) + 16;
  d->capentry = static_cast<int32_t>(M);
  d->capcons = d->caprows = static_cast<int32_t>(N);
  bool ok = grow(env, &d->lb, M) && grow(env, &d->ub, M) && grow(env, &d->savedlb, M) &&
            grow(env, &d->savedub, M) && grow(env, &d->chglb, M) && grow(env, &d->chgub, M) &&
            grow(env, &d->poslb, M) && grow(env, &d->posub, M) && grow(env, &d->minact, N) &&
            grow(env, &d->maxact, N) && grow(env, &d->mininf, N) && grow(env, &d->maxinf, N) &&
            grow(env, &d->maxrange, N) && grow(env, &d->watchmin, N) && grow(env, &d->watchmax, N) &&
            grow(env, &d->chgrow, N) && grow(env, &d->rowpos, N) && grow(env, &d->savedminact, N) &&
            grow(env, &d->savedmaxact, N) && grow(env, &d->savedmininf, N) && grow(env, &d->savedmaxinf, N);
  if (!ok) return 10001;
  // In the three position arrays -1 means that the entry or row is not in the trail. Commit, undo
  // and the copies rely on this and put -1 back when they empty the trail.
  std::fill(d->poslb, d->poslb + M, -1);
  std::fill(d->posub, d->posub + M, -1);
  std::fill(d->rowpos, d->rowpos + N, -1);
  int N0 = d->r;
  // The index range starts at -r because the at-least side of row k is queued as ~k: with r = 3
  // the rows 0, 1, 2 give -1, -2, -3. The upper end leaves room for the r rows and for the g
  // function and s SOS entries.
  if (stacknew(env, -N0, std::max(N0 + d->g + d->s, 1), &d->queue, nullptr)) return 10001;
  // The value 1 is a mark set by newstore to ask for a touched stack. It is not a pointer, and it
  // gives way here to a real stack.
  if (d->touched == reinterpret_cast<IndexStack *>(1)) {
    d->touched = nullptr;
    if (stacknew(env, 0, std::max(d->r, 1), &d->touched, nullptr)) return 10001;
  }
  return 0;
}

// The binary order of the reduced-cost row belongs to the record's vector:
// taken only while the store uses that vector.
void takercorder(DomainStore *d) {
  bool same = d->rcvec && d->mip && d->rcvec == d->mip->rcvalues && d->mip->rccols;
  d->rcorder = same ? d->mip->rccols : nullptr;
  d->rccount = same ? d->mip->rccount : 0;
}

// The record's reduced-cost row, valid only for the rows of the relaxation
// it was saved from: while the relaxation list's change counter still
// equals the record's stamp. Otherwise the store holds none.
void takercrow(DomainStore *d) {
  MipWork *mip = d->mip;
  int32_t changes = mip && mip->cutpool ? mip->cutpool->relaxlist.changes : 0;
  // A store over another model than the record's gets no row, since the vector is indexed by the
  // columns and slacks of the record's model. Without a cut pool the stamp is compared with 0.
  if (d->obj && mip && d->model == mip->model && mip->rcvalues && mip->rcobj > -1e100 && mip->rcstamp == changes) {
    d->rcvec = mip->rcvalues;
    d->rcconst = mip->rcobj;
  } else {
    d->rcvec = nullptr;
    d->rcconst = -1e100;
  }
  takercorder(d);
}

// Per column the SOS constraints that hold it.
int buildsoslists(Env *env, DomainStore *d) {
  // Builds the lists by counting, with the counts shifted two places so that the filling pass can
  // advance the starts in place. If column 0 lies in two constraints and column 1 in one, counting
  // gives 0,0,2,1 and summing 0,0,2,3. Filling then moves entries 1 and 2 to the ends of their
  // lists, leaving 0,2,3 as the starts. The constraints of a column come out in increasing order.
  const ProblemData *pd = d->model->pdata;
  int n = d->n, total = pd->sosbeg[d->s];
  d->sosstart = envzalloc<int32_t>(env, static_cast<size_t>(n) + 2);
  d->soslist = envalloc<int32_t>(env, static_cast<size_t>(total) + 1);
  if (!d->sosstart || !d->soslist) {
    envfreep(env, &d->sosstart);
    envfreep(env, &d->soslist);
    return 10001;
  }
  for (int t = 0; t < total; t++) d->sosstart[pd->sosind[t] + 2]++;
  for (int j = 0; j < n; j++) d->sosstart[j + 2] += d->sosstart[j + 1];
  for (int k = 0; k < d->s; k++)
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) d->soslist[d->sosstart[pd->sosind[t] + 1]++] = k;
  return 0;
}

}  // namespace

// Releases what the store owns and nulls the caller's pointer; a null store is accepted. The type,
// sense, rhs, objective and reduced-cost pointers are views into the record or the model and are
// left alone, and the rows are freed only when this store built them.
void freedomainstore(Env *env, DomainStore **dp) {
  DomainStore *d = *dp;
  if (!d) return;
  for (double **a : {&d->lb, &d->ub, &d->savedlb, &d->savedub, &d->minact, &d->maxact, &d->maxrange,
                     &d->savedminact, &d->savedmaxact})
    envfreep(env, a);
  for (int32_t **a : {&d->chglb, &d->chgub, &d->poslb, &d->posub, &d->mininf, &d->maxinf, &d->watchmin,
                      &d->watchmax, &d->chgrow, &d->rowpos, &d->savedmininf, &d->savedmaxinf})
    envfreep(env, a);
  stackfree(env, &d->queue);
  if (d->touched) stackfree(env, &d->touched);
  if (d->ownsrows) freemiprows(env, &d->rows);
  envfreep(env, &d->sosstart);
  envfreep(env, &d->soslist);
  envfree(env, d);
  *dp = nullptr;
}

namespace {

// Shared constructor behind createdomain and createdomainglobal. The dimensions and the SOS lists
// must be set before allocarrays, which sizes everything from n, r, g and s. domainload comes last
// because it fills those arrays and already propagates when mode is above 0. A null result means
// failure; an infeasible box still gives a store, with its infeasible mark set.
DomainStore *newstore(Env *env, MipWork *mip, Model *model, DomainStore *src, const double *lb, const double *ub,
                      int dive, int mode, int withcuts, double budget, int withtouched, WorkCounter *counter) {
  DomainStore *d = envzalloc<DomainStore>(env, 1);
  if (!d) return nullptr;
  const ProblemData *pd = model->pdata;
  d->mip = mip;
  d->budget = budget;
  d->dive = dive;
  d->mode = mode;
  d->withcuts = withcuts;
  d->reltol = 0.01;
  d->submiplevel = env->submiplevel;
  d->intfeastol = env->IntFeasTol;
  d->feastol = env->FeasibilityTol;
  d->model = model;
  d->n = pd->numvars;
  d->m = pd->numconstrs;
  d->r = d->m;
  if (const CutPool *cp = mip->cutpool) {
    if (withcuts) d->r += cp->relaxlist.covered;
    // Stamped even for a store without cuts. For one with cuts, the equal stamp tells the first
    // rebuild that r already matches the relaxation list.
    d->cutstamp = cp->relaxlist.changes;
  }
  d->types = mip->vtype;
  d->rowsense = mip->rowsense;
  d->rhs = pd->rhs;
  d->objconst = pd->objcon;
  d->obj = objpropon(env, mip, model) ? pd->obj : nullptr;
  d->cutoff = 1e100;
  d->objfloor = -1e100;
  d->rcmin = -1e100;
  d->objmin = -1e100;
  d->objmax = 1e100;
  d->rcconst = -1e100;
  d->s = pd->numsos;
  if (d->s > 0 && buildsoslists(env, d)) {
    if (d->ownsrows) freemiprows(env, &d->rows);
    envfree(env, d);
    return nullptr;
  }
  // The rows of the record's bound set are borrowed when they describe the same model, so they
  // must outlive this store. Otherwise the store builds its own and ownsrows makes freedomainstore
  // release them.
  if (mip->bounds && mip->bounds->rows && mip->model == model) {
    d->rows = mip->bounds->rows;
  } else {
    if (buildmiprows(env, pd, mip->vtype, &d->rows, counter)) {
      envfree(env, d);
      return nullptr;
    }
    d->ownsrows = 1;
  }
  if (withtouched) d->touched = reinterpret_cast<IndexStack *>(1);
  if (allocarrays(env, d) || domainload(env, d, src, lb, ub, counter)) {
    freedomainstore(env, &d);
    return nullptr;
  }
  return d;
}

}  // namespace

// The quadratic and single-product constraints, and with them the
// alternative sense array, are not held by this store yet.
DomainStore *createdomain(Env *env, MipWork *mip, Model *model, const double *lb, const double *ub, int dive,
                          int mode, int withcuts, double budget, int, int withtouched, WorkCounter *counter) {
  return newstore(env, mip, model, nullptr, lb, ub, dive, mode, withcuts, budget, withtouched, counter);
}

DomainStore *createdomainglobal(Env *env, MipWork *mip, int dive, int mode, int withcuts, int altsense,
                                int withtouched, double budget, WorkCounter *counter) {
  (void)altsense;
  // Passing the global store as source lets the rebuild copy its row activities instead of summing
  // every row again. That is valid because the bounds loaded are that store's own. Null is also
  // returned when the record has no global store.
  DomainStore *g = mip->bounds ? mip->bounds->global : nullptr;
  if (!g) return nullptr;
  return newstore(env, mip, mip->model, g, g->lb, g->ub, dive, mode, withcuts, budget, withtouched, counter);
}

// Replaces all bounds and rebuilds everything derived from them. The return value reports only
// errors such as lack of memory; whether the new box is infeasible must be read from the store.
int domainload(Env *env, DomainStore *d, DomainStore *src, const double *lb, const double *ub,
               WorkCounter *counter) {
  d->infeasible = 0;
  int n = d->n, M = d->n + d->r;
  std::memcpy(d->lb, lb, sizeof(double) * static_cast<size_t>(n + d->m));
  std::memcpy(d->ub, ub, sizeof(double) * static_cast<size_t>(n + d->m));
  // The caller's arrays cover only columns and model rows, so each cut slack starts at its widest
  // range, 0 to 1e100.
  std::fill(d->lb + n + d->m, d->lb + M, 0.0);
  std::fill(d->ub + n + d->m, d->ub + M, 1e100);
  takercrow(d);
  // Only a crossing of more than 1e-6 counts. Bounds 1 and 0.9999 mark the store infeasible, while
  // a crossing of 1e-7 is tolerated.
  for (int j = 0; j < n; j++)
    if (d->ub[j] - d->lb[j] < -1e-6) d->infeasible = 1;
  // The saved bounds must match the new box before the rebuild, which may already change bounds by
  // propagation.
  std::memcpy(d->savedlb, d->lb, sizeof(double) * static_cast<size_t>(M));
  std::memcpy(d->savedub, d->ub, sizeof(double) * static_cast<size_t>(M));
  if (int rc = domainrebuild(env, d, src, counter)) return rc;
  // Saved again afterwards, so that bounds the rebuild wrote outside the trail also belong to the
  // state an undo returns to.
  std::memcpy(d->savedlb, d->lb, sizeof(double) * static_cast<size_t>(M));
  std::memcpy(d->savedub, d->ub, sizeof(double) * static_cast<size_t>(M));
  return 0;
}

namespace {

// Enlarges an array while keeping its first have entries and sets the new ones to fill. Position
// arrays need -1 here, since 0 would read as a place in the trail.
template <class T> bool growkeep(Env *env, T **p, size_t have, size_t want, T fill) {
  if (!envresize(env, p, want)) return false;
  std::fill(*p + have, *p + want, fill);
  return true;
}

// Takes the cuts of the relaxation list's current column copy as rows
// m..r-1. The arrays keep what they hold (a dive store's trail is committed
// only at the end of the rebuild) and grow with spare slots.
int resizetocuts(Env *env, DomainStore *d, const CutList *list, WorkCounter *counter) {
  int nr = d->m + list->covered;
  size_t M = static_cast<size_t>(d->n + nr), N = static_cast<size_t>(nr);
  // Capacity only grows, with 16 spare slots to save a reallocation when a few more cuts arrive.
  // With n = 10, m = 5 and 3 cuts, M is 18; if that exceeds the capacity, the arrays grow to 34
  // entries.
  if (static_cast<size_t>(d->capentry) < M) {
    size_t have = static_cast<size_t>(d->capentry), want = M + 16;
    bool ok = growkeep(env, &d->lb, have, want, 0.0) && growkeep(env, &d->ub, have, want, 0.0) &&
              growkeep(env, &d->savedlb, have, want, 0.0) && growkeep(env, &d->savedub, have, want, 0.0) &&
              growkeep(env, &d->chglb, have, want, 0) && growkeep(env, &d->chgub, have, want, 0) &&
              growkeep(env, &d->poslb, have, want, -1) && growkeep(env, &d->posub, have, want, -1);
    if (!ok) return 10001;
    d->capentry = static_cast<int32_t>(want);
  }
  if (static_cast<size_t>(d->capcons) < N) {
    size_t have = static_cast<size_t>(d->capcons), want = N + 16;
    bool ok = growkeep(env, &d->minact, have, want, 0.0) && growkeep(env, &d->maxact, have, want, 0.0) &&
              growkeep(env, &d->mininf, have, want, 0) && growkeep(env, &d->maxinf, have, want, 0) &&
              growkeep(env, &d->maxrange, have, want, 0.0) && growkeep(env, &d->chgrow, have, want, 0) &&
              growkeep(env, &d->rowpos, have, want, -1) && growkeep(env, &d->savedminact, have, want, 0.0) &&
              growkeep(env, &d->savedmaxact, have, want, 0.0) && growkeep(env, &d->savedmininf, have, want, 0) &&
              growkeep(env, &d->savedmaxinf, have, want, 0) && growkeep(env, &d->watchmin, have, want, 0) &&
              growkeep(env, &d->watchmax, have, want, 0);
    if (!ok) return 10001;
    d->capcons = d->caprows = static_cast<int32_t>(want);
  }
  int added = std::max(nr - d->r, 0);
  // Every cut slack is reset, those of earlier cuts included, because after a change of the list
  // the same position may hold a different cut.
  for (int k = d->m; k < nr; k++) {
    int s = d->n + k;
    d->lb[s] = d->savedlb[s] = 0.0;
    d->ub[s] = d->savedub[s] = 1e100;
  }
  // The queue's index range depends on the row count, so it is made anew. Entries still waiting
  // are dropped.
  stackfree(env, &d->queue);
  if (stacknew(env, -nr, std::max(nr + d->g + d->s, 1), &d->queue, nullptr)) return 10001;
  if (d->touched) {
    stackfree(env, &d->touched);
    if (stacknew(env, 0, std::max(nr, 1), &d->touched, nullptr)) return 10001;
  }
  // The saved reduced-cost row belongs to the relaxation it came from.
  d->rcconst = -1e100;
  d->r = nr;
  d->cutstamp = list->changes;
  chargecounter(counter, 4.0 * list->covered + 2.0 * added);
  return 0;
}

}  // namespace

const CutList *domaincutlist(const DomainStore *d) {
  // Returns the list only while the store's cut rows still correspond to it: same change counter,
  // same number of cuts, and a column copy present. On null, callers must not use the list for
  // this store's cut rows until a rebuild has brought the two together.
  if (d->r == d->m || !d->mip || !d->mip->cutpool) return nullptr;
  const CutList *l = &d->mip->cutpool->relaxlist;
  if (l->changes != d->cutstamp || l->covered != d->r - d->m || !l->colstart) return nullptr;
  return l;
}

// Brings activities, objective sums and fixed count in line with the current bounds. The source
// decides how the model rows are treated: null computes each from the bounds, another store
// supplies its values, and the store itself keeps those it has. Cut rows and the objective sums
// are recomputed in all three cases.
int domainrebuild(Env *env, DomainStore *d, DomainStore *src, WorkCounter *counter) {
  if (!d->dive) domaincommit(d);
  // The relaxation list resizes the record's sense and type arrays.
  d->types = d->mip->vtype;
  d->rowsense = d->mip->rowsense;
  // Only a store made with cuts follows the relaxation list: the cut rows
  // of a store made without them would never see their activities updated.
  if (d->withcuts && d->mip->cutpool && d->mip->cutpool->relaxlist.changes != d->cutstamp)
    if (int rc = resizetocuts(env, d, &d->mip->cutpool->relaxlist, counter)) return rc;
  refreshobjective(d);
  // Must follow the resize, which discards the reduced-cost row; the row is taken again only if
  // its stamp matches the current relaxation list.
  takercrow(d);
  if (!src) {
    for (int k = 0; k < d->m; k++) domaincomputerow(d, k, counter);
  } else if (src != d) {
    // Copying is correct only if src has the same column bounds as d. Only the m model rows are
    // taken, since the two stores may hold different cuts. The watch positions restart at 0.
    size_t m = static_cast<size_t>(d->m);
    std::memcpy(d->minact, src->minact, sizeof(double) * m);
    std::memcpy(d->maxact, src->maxact, sizeof(double) * m);
    std::memcpy(d->mininf, src->mininf, sizeof(int32_t) * m);
    std::memcpy(d->maxinf, src->maxinf, sizeof(int32_t) * m);
    std::memcpy(d->maxrange, src->maxrange, sizeof(double) * m);
    std::fill(d->watchmin, d->watchmin + m, 0);
    std::fill(d->watchmax, d->watchmax + m, 0);
    for (int k = 0; k < d->m; k++) domainsetslack(d, d->n + k, src->lb[d->n + k], src->ub[d->n + k]);
  }
  for (int k = d->m; k < d->r; k++) domaincomputecut(d, k, counter);
  if (d->obj)
    linactivitybounds(d->obj, d->lb, d->ub, d->n, &d->objmin, &d->objmininf, &d->objmax, &d->objmaxinf,
                      d->objconst);
  if (d->obj && d->rcconst > -1e100) {
    // The sum runs over n + m entries because the reduced-cost row also has terms on the model-row
    // slacks, so those slack bounds must be set before this point.
    linactivitybounds(d->rcvec, d->lb, d->ub, d->n + d->m, &d->rcmin, &d->rcmininf, nullptr, nullptr, d->rcconst);
  } else {
    d->rcmin = -1e100;
    d->rcmininf = 0;
  }
  // With mode 0 the store only keeps activities. Otherwise reduced-cost fixing goes before the
  // run, so that the run already works with the bounds it fixed.
  if (d->mode > 0) {
    domainfillqueue(d, src);
    domainrcfix(d, counter);
    domainrunqueue(d, counter);
  }
  // Counted afresh because domainload writes bounds directly, past the incremental count. The test
  // is exact equality, as in domainundo.
  d->nfixed = 0;
  for (int j = 0; j < d->n; j++)
    if (d->lb[j] == d->ub[j]) d->nfixed++;
  // Even a dive store is committed here, so a later undo returns to the rebuilt state and not to
  // the one before it.
  domaincommit(d);
  return 0;
}

// With the store as its own source the model-row activities are kept, while cut rows, objective
// sums, propagation and fixed count are redone.
int domainsync(Env *env, DomainStore *d, WorkCounter *counter) { return domainrebuild(env, d, d, counter); }

// Applies one change without running the queue; the consequences wait for domainpropagate. Returns
// 1 when the store is infeasible, and on a store already infeasible it does nothing unless
// keepgoing is set.
int domainchgbound(DomainStore *d, int entry, char sense, WorkCounter *counter, double value) {
  if (d->infeasible && !d->keepgoing) return 1;
  refreshobjective(d);
  if (domainsetbound(d, entry, sense, 2, 0, counter, value)) {
    d->infeasible = 1;
    return 1;
  }
  return d->infeasible;
}

int domainpropagate(DomainStore *d, WorkCounter *counter) {
  double work = 0;
  if (d->infeasible && !d->keepgoing) {
    stackclear(d->queue, &work);
    chargecounter(counter, work);
    return 1;
  }
  refreshobjective(d);
  domainrunqueue(d, counter);
  // An infeasible result is normally not committed, so the trail survives and domainundo can
  // return to the last good state. A dive store keeps its trail in either case and leaves commit
  // or undo to the caller.
  if ((!d->infeasible || d->keepgoing) && !d->dive) domaincommit(d);
  // A run can end with entries still waiting, and these must not leak into the next propagation.
  stackclear(d->queue, &work);
  chargecounter(counter, work);
  return d->infeasible;
}

int domainchgboundprop(DomainStore *d, int entry, char sense, WorkCounter *counter, double value) {
  // On a store already infeasible the change is skipped, but domainpropagate is still called and
  // empties the queue.
  if (!(d->infeasible && !d->keepgoing)) {
    refreshobjective(d);
    if (domainsetbound(d, entry, sense, 2, 0, counter, value)) d->infeasible = 1;
  }
  domainpropagate(d, counter);
  return d->infeasible;
}

// Makes the current state the one an undo returns to, at a cost that depends on the number of
// changes and not on the size of the store. For rows it is enough to clear the position, because
// their saved activities are read only while the row is in the trail.
void domaincommit(DomainStore *d) {
  for (int i = 0; i < d->nchglb; i++) {
    int e = d->chglb[i];
    d->savedlb[e] = d->lb[e];
    d->poslb[e] = -1;
  }
  for (int i = 0; i < d->nchgub; i++) {
    int e = d->chgub[i];
    d->savedub[e] = d->ub[e];
    d->posub[e] = -1;
  }
  for (int i = 0; i < d->nchgrow; i++) d->rowpos[d->chgrow[i]] = -1;
  d->nchglb = d->nchgub = d->nchgrow = 0;
  d->savedobjmin = d->objmin;
  d->savedobjmax = d->objmax;
  d->savedobjmininf = d->objmininf;
  d->savedobjmaxinf = d->objmaxinf;
  d->savedrcmin = d->rcmin;
  d->savedrcmininf = d->rcmininf;
}

void domainundo(DomainStore *d, WorkCounter *counter) {
  int n = d->n;
  for (int pass = 0; pass < 2; pass++) {
    bool lower = pass == 0;
    int cnt = lower ? d->nchglb : d->nchgub;
    int32_t *list = lower ? d->chglb : d->chgub;
    int32_t *pos = lower ? d->poslb : d->posub;
    double *cur = lower ? d->lb : d->ub, *saved = lower ? d->savedlb : d->savedub;
    for (int i = 0; i < cnt; i++) {
      int e = list[i];
      bool wasfixed = e < n && d->lb[e] == d->ub[e];
      // The update gets the current and the saved value as old and new, so it has to come before
      // the bound is overwritten.
      domainupdateact(d, e, lower ? '>' : '<', 0, counter, cur[e], saved[e]);
      cur[e] = saved[e];
      pos[e] = -1;
      // A column whose two bounds both changed is counted once. Going from [0,3] to [2,2], the
      // first pass restores the lower bound to 0 and lowers the count; in the second pass the
      // column is no longer fixed beforehand.
      if (wasfixed && d->lb[e] != d->ub[e]) d->nfixed--;
    }
  }
  // The exact activities are put back after both passes, since the incremental updates above round
  // outward and would leave them slightly too wide.
  for (int i = 0; i < d->nchgrow; i++) {
    int k = d->chgrow[i];
    d->minact[k] = d->savedminact[k];
    d->maxact[k] = d->savedmaxact[k];
    d->mininf[k] = d->savedmininf[k];
    d->maxinf[k] = d->savedmaxinf[k];
    d->rowpos[k] = -1;
  }
  d->objmin = d->savedobjmin;
  d->objmax = d->savedobjmax;
  d->objmininf = d->savedobjmininf;
  d->objmaxinf = d->savedobjmaxinf;
  d->rcmin = d->savedrcmin;
  d->rcmininf = d->savedrcmininf;
  d->nchglb = d->nchgub = d->nchgrow = 0;
  d->infeasible = 0;
}

namespace {

// The objective and reduced-cost sums, the infeasible mark and the fixed
// count of src, taken as dst's current and saved values.
void takesummary(DomainStore *dst, const DomainStore *src) {
  // Current and saved values are set alike because the receiving store starts with an empty trail.
  // The reduced-cost vector and its order are shared pointers, not copies.
  dst->rcconst = src->rcconst;
  dst->rcvec = src->rcvec;
  dst->rcorder = src->rcorder;
  dst->rccount = src->rccount;
  dst->rcmin = dst->savedrcmin = src->rcmin;
  dst->rcmininf = dst->savedrcmininf = src->rcmininf;
  dst->objmin = dst->savedobjmin = src->objmin;
  dst->objmax = dst->savedobjmax = src->objmax;
  dst->objmininf = dst->savedobjmininf = src->objmininf;
  dst->objmaxinf = dst->savedobjmaxinf = src->objmaxinf;
  dst->infeasible = src->infeasible;
  dst->nfixed = src->nfixed;
}

}  // namespace

// Makes dst equal to the current state of src, uncommitted changes included, and treats that state
// as committed. Both stores must have the same n and r: the arrays are not resized and dst's
// dimensions are not updated.
void domaincopy(DomainStore *dst, const DomainStore *src, WorkCounter *counter) {
  size_t M = static_cast<size_t>(src->n + src->r), N = static_cast<size_t>(src->r);
  std::memcpy(dst->lb, src->lb, sizeof(double) * M);
  std::memcpy(dst->ub, src->ub, sizeof(double) * M);
  std::memcpy(dst->savedlb, src->lb, sizeof(double) * M);
  std::memcpy(dst->savedub, src->ub, sizeof(double) * M);
  std::memcpy(dst->minact, src->minact, sizeof(double) * N);
  std::memcpy(dst->maxact, src->maxact, sizeof(double) * N);
  std::memcpy(dst->mininf, src->mininf, sizeof(int32_t) * N);
  std::memcpy(dst->maxinf, src->maxinf, sizeof(int32_t) * N);
  std::memcpy(dst->maxrange, src->maxrange, sizeof(double) * N);
  std::memcpy(dst->watchmin, src->watchmin, sizeof(int32_t) * N);
  std::memcpy(dst->watchmax, src->watchmax, sizeof(int32_t) * N);
  // The old positions must be cleared while the lists and counts of dst are still there to find
  // them.
  for (int i = 0; i < dst->nchglb; i++) dst->poslb[dst->chglb[i]] = -1;
  for (int i = 0; i < dst->nchgub; i++) dst->posub[dst->chgub[i]] = -1;
  for (int i = 0; i < dst->nchgrow; i++) dst->rowpos[dst->chgrow[i]] = -1;
  dst->nchglb = dst->nchgub = dst->nchgrow = 0;
  takesummary(dst, src);
  chargecounter(counter, 6.0 * src->n + 10.0 * src->r);
}

namespace {

void takerow(DomainStore *dst, const DomainStore *src, int k) {
  dst->minact[k] = src->minact[k];
  dst->maxact[k] = src->maxact[k];
  dst->mininf[k] = src->mininf[k];
  dst->maxinf[k] = src->maxinf[k];
  dst->maxrange[k] = src->maxrange[k];
  dst->watchmin[k] = src->watchmin[k];
  dst->watchmax[k] = src->watchmax[k];
}

// Writes the saved bounds too, so the entry counts as unchanged in dst. The caller clears its
// trail position.
void takeentry(DomainStore *dst, const DomainStore *src, int e) {
  dst->lb[e] = dst->savedlb[e] = src->lb[e];
  dst->ub[e] = dst->savedub[e] = src->ub[e];
}

}  // namespace

// Visits only what the touched stacks and the trails name, which is much cheaper than domaincopy
// when little has changed. It therefore relies on each child having matched the parent before
// those changes, and on the parent having a touched stack.
void domaincopytochildren(DomainStore *parent, DomainStore *const children[2], WorkCounter *counter) {
  chargecounter(counter, 28.0 * stacksize(parent->touched));
  while (stacksize(parent->touched) > 0) {
    // Popping empties the parent's stack, so both children must take the row in the same step; a
    // later call would not see it again.
    int k = stackpop(parent->touched);
    for (int c = 0; c < 2; c++) {
      takeentry(children[c], parent, parent->n + k);
      takerow(children[c], parent, k);
    }
  }
  for (int c = 0; c < 2; c++) {
    DomainStore *ch = children[c];
    if (ch->touched) {
      chargecounter(counter, 4.0 * stacksize(ch->touched));
      while (stacksize(ch->touched) > 0) takerow(ch, parent, stackpop(ch->touched));
    }
    for (int i = 0; i < ch->nchgrow; i++) {
      int k = ch->chgrow[i];
      takerow(ch, parent, k);
      ch->rowpos[k] = -1;
    }
    for (int i = 0; i < ch->nchglb; i++) {
      takeentry(ch, parent, ch->chglb[i]);
      ch->poslb[ch->chglb[i]] = -1;
    }
    for (int i = 0; i < ch->nchgub; i++) {
      takeentry(ch, parent, ch->chgub[i]);
      ch->posub[ch->chgub[i]] = -1;
    }
    chargecounter(counter, 5.0 * (ch->nchglb + ch->nchgub) + 12.0);
    ch->nchglb = ch->nchgub = ch->nchgrow = 0;
    // The parent's trail itself stays in place, while the children hold these values as committed.
    // Column changes that the parent has already committed are no longer listed here, so the call
    // has to come before such a commit.
    for (int i = 0; i < parent->nchglb; i++) takeentry(ch, parent, parent->chglb[i]);
    for (int i = 0; i < parent->nchgub; i++) takeentry(ch, parent, parent->chgub[i]);
    chargecounter(counter, 4.0 * (parent->nchglb + parent->nchgub) + 10.0);
    takesummary(ch, parent);
  }
  chargecounter(counter, 3.0);
}

double domainobjbound(const DomainStore *d) {
  // Both sums are lower bounds on the objective, so the larger one is the stronger. A sum with an
  // infinite contribution proves nothing and counts as -1e100: with rcmin 12 and objmin 10 the
  // result is 12, but 10 if rcmininf is 1.
  double a = d->rcmininf == 0 ? d->rcmin : -1e100, b = d->objmininf == 0 ? d->objmin : -1e100;
  return std::max(a, b);
}

double domainobjmax(const DomainStore *d) { return d->objmaxinf == 0 ? d->objmax : 1e100; }

// Each column sits at the bound that makes its term least. A negative factor turns this into a
// maximum: with factor -1, constant 2 and one column of cost 3 and upper bound 5, the result is -2
// - 15 = -17, so the objective is at most 17. Coefficients within 1e-10 of zero are skipped, even
// if their bounds are infinite.
double minobjoverbox(Model *model, const double *lb, const double *ub, const char *types, double factor) {
  const ProblemData *pd = model->pdata;
  double z = factor * pd->objcon;
  for (int j = 0; j < pd->numvars; j++) {
    double c = factor * (pd->obj ? pd->obj[j] : 0.0);
    bool semi = types && (types[j] == 'S' || types[j] == 'N');
    if (c > 1e-10) {
      double l = lb[j];
      // A semi-continuous column with lower bound 2 may still be 0, so at cost 3 it contributes 0
      // and not 6. A negative lower bound is already lower than 0 and stays.
      if (semi && l >= 0) l = 0;
      if (l <= -1e30) return -1e100;
      z += c * l;
    } else if (c < -1e-10) {
      double u = ub[j];
      if (semi && u <= 0) u = 0;
      if (u >= 1e30) return -1e100;
      z += c * u;
    }
  }
  return z;
}

}  // namespace tvk
