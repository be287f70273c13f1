/*
 * Splits a MIP whose rows and SOS fall into unconnected groups of columns, solves the groups as
 * separate sub-models at the root and carries proven optima back as fixings. solvecomponents picks
 * the phases; in each, Phase::setup labels, orders and groups the components and puts columns
 * outside them at their cheapest value. The sequential phase solves them one after another from
 * small to large, the rotation sweeps over all of them with growing node allowances. Both write
 * into one CombinedSolution, whose working bounds record what is fixed, and applycomponentfixings
 * moves these fixings to the global bounds afterwards. findcomponents stands apart: it groups a
 * plain model over every constraint class by union-find.
 */
#include "mip/decomp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/submip.h"
#include "mip/miplog.h"
#include "mip/mipcb.h"
#include "model/callback.h"
#include "env/limits.h"
#include "mip/mipwork.h"
#include "mipsets/consset.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/gcstats.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "node/domain.h"
#include "node/node.h"
#include "mip/relaxlp.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/unionfind.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double FIXGAP = 1e-10;  // ub - lb at most this: the column is fixed
constexpr int HEUR_DECOMP = 32;   // tag of the combined points

// A null counter is allowed and leaves the work uncounted.
void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}
TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The arrays of one findcomponents call, freed on every way out.
struct FindScratch {
  Env *env;
  Model *model;
  // Set once findcomponents has built the row matrix itself. The destructor then drops it, so a
  // model that came without a row matrix leaves without one, while a matrix that was already there
  // stays.
  bool ownrows = false;
  UnionFind *uf = nullptr;
  int *touched = nullptr;
  int32_t *flags = nullptr;
  int *gclist = nullptr;
  int *tbegin = nullptr, *tmembers = nullptr;
  ~FindScratch() {
    unionfindfree(env, &uf);
    envfree(env, touched);
    envfree(env, flags);
    envfree(env, gclist);
    envfree(env, tbegin);
    envfree(env, tmembers);
    if (ownrows) freerowmatrix(env, &model->pdata->rowmatrix);
  }
};

// A null mask lets every column in.
bool incol(const int *mask, int j) { return !mask || mask[j] != 0; }

}  // namespace

// Gives each column and each constraint a union-find element and merges a constraint with its
// columns, so two columns share a component when a chain of constraints links them. Columns are
// elements 0 to n-1; the constraints follow in the blocks linear, SOS, quadratic, general,
// nonlinear, bilinear, cone. With n = 5 and m = 3, SOS 0 is element 8. consmask runs over the same
// blocks without the column offset, and a constraint it masks out is merged with nothing. begin
// and members may be null when just the count is wanted.
int findcomponents(Env *env, Model *model, const int *colmask, const int *consmask, int *count, int *begin,
                   int *members, WorkCounter *counter) {
  *count = 0;
  ProblemData *pd = model->pdata;
  const int n = pd->numvars, m = pd->numconstrs, s = pd->numsos, q = pd->numqconstrs, g = pd->numgenconstrs,
            nl = pd->numnlconstrs, b = pd->numbilinear, c = pd->numcones;
  // Added in 64 bits, since eight counts that each fit an int can overflow together and the
  // elements are numbered by int.
  const int64_t total = int64_t{n} + m + s + q + g + nl + b + c;
  if (total > 2147483647) {
    seterror(env, TVK_ERROR_EXCEED_2B_NONZEROS, 1, "Coefficient or LU matrix has more than two billion nonzeros");
    return TVK_ERROR_EXCEED_2B_NONZEROS;
  }
  FindScratch fs{env, model};
  if (m > 0 && !pd->rowmatrix) {
    if (int rc = buildrowmatrix(env, pd)) return rc;
    fs.ownrows = true;
  }
  const int N = static_cast<int>(total);
  // The extra slot keeps the request above zero bytes for an empty model, so that a null result
  // can be read as out of memory. The other allocations here do the same.
  fs.touched = envalloc<int>(env, static_cast<size_t>(N) + 1);
  if (!fs.touched) return OOM;
  if (int rc = unionfindnew(env, &fs.uf, N, nullptr, fs.touched)) return rc;
  if (g > 0) {
    fs.flags = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
    fs.gclist = envalloc<int>(env, static_cast<size_t>(n) + 1);
    if (!fs.flags || !fs.gclist) return OOM;
  }
  UnionFind *uf = fs.uf;
  double w = 0;
  // Tests the column alone; the callers below have checked the constraint el with takes before
  // they get here.
  auto join = [&](int el, int j) {
    if (incol(colmask, j)) unionfindmerge(uf, el, j);
  };
  auto takes = [&](int con) { return !consmask || consmask[con] != 0; };

  // A product of two columns in the objective ties them together without any constraint, so the
  // columns are merged directly and consmask has no say. A square links a column to nothing but
  // itself and is skipped.
  for (int t = 0; t < pd->numqnz; t++) {
    int i = pd->qrow[t], j = pd->qcol[t];
    if (i != j && incol(colmask, i) && incol(colmask, j)) unionfindmerge(uf, i, j);
  }
  w += 4.0 * pd->numqnz;
  int base = 0;  // position of the block's first constraint
  if (m > 0) {
    const RowMatrix *rm = pd->rowmatrix;
    for (int i = 0; i < m; i++) {
      if (!takes(base + i)) continue;
      for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) join(n + base + i, rm->rowind[e]);
      w += 2.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]);
    }
    w += 2.0 * m;
  }
  // base moves past the whole block, masked constraints included, so that consmask[base + k] and
  // element n + base + k keep naming the same constraint. With m = 3 and s = 2, the quadratic
  // block starts at base 5.
  base += m;
  for (int k = 0; k < s; k++) {
    if (!takes(base + k)) continue;
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) join(n + base + k, pd->sosind[t]);
    w += 2.0 * (pd->sosbeg[k + 1] - pd->sosbeg[k]);
  }
  w += s;
  base += s;
  for (int k = 0; k < q; k++) {
    if (!takes(base + k)) continue;
    const int el = n + base + k;
    for (int t = pd->qclbeg[k]; t < pd->qclbeg[k + 1]; t++) join(el, pd->qclind[t]);
    for (int t = pd->qcqbeg[k]; t < pd->qcqbeg[k + 1]; t++) {
      join(el, pd->qcqrow[t]);
      join(el, pd->qcqcol[t]);
    }
    w += 2.0 * (pd->qclbeg[k + 1] - pd->qclbeg[k]) + 4.0 * (pd->qcqbeg[k + 1] - pd->qcqbeg[k]);
  }
  base += q;
  for (int k = 0; k < g; k++) {
    if (!takes(base + k)) continue;
    int cnt = 0;
    collectgenconstrvars(model, fs.flags, k, &cnt, fs.gclist);
    for (int t = 0; t < cnt; t++) join(n + base + k, fs.gclist[t]);
    w += 2.0 * cnt;
  }
  w += 2.0 * g;
  base += g;
  for (int k = 0; k < nl; k++) {
    if (!takes(base + k)) continue;
    const NlConstr *rec = pd->nlconstrs[k];
    join(n + base + k, nlconstrresvar(rec));
    int arg = nlconstrargvar(rec);
    // A negative index means there is no argument column to join.
    if (arg >= 0) join(n + base + k, arg);
  }
  w += 4.0 * nl;
  base += nl;
  for (int k = 0; k < b; k++) {
    if (!takes(base + k)) continue;
    const int el = n + base + k;
    join(el, pd->bilinvar1[k]);
    join(el, pd->bilinvar2[k]);
    for (int t = pd->bilinbeg[k]; t < pd->bilinbeg[k + 1]; t++) join(el, pd->bilinind[t]);
    w += 2.0 * (pd->bilinbeg[k + 1] - pd->bilinbeg[k]);
  }
  w += 4.0 * b;
  base += b;
  for (int k = 0; k < c; k++) {
    if (!takes(base + k)) continue;
    for (int t = pd->conebeg[k]; t < pd->conebeg[k + 1]; t++) join(n + base + k, pd->coneind[t]);
    w += 2.0 * (pd->conebeg[k + 1] - pd->conebeg[k]);
  }
  w += 2.0 * c;

  const int listed = unionfindcount(uf);
  int *bg = begin, *mb = members;
  // unionfindcomps gets both arrays in any case, so scratch arrays stand in for those the caller
  // left out. They are sized by the number of elements the union-find reports, as the caller's
  // arrays must be.
  if (!bg) bg = fs.tbegin = envalloc<int>(env, static_cast<size_t>(listed) + 1);
  if (!mb) mb = fs.tmembers = envalloc<int>(env, static_cast<size_t>(listed) + 1);
  if (!bg || !mb) return OOM;
  unionfindcomps(uf, 0, count, bg, mb, &w);
  addwork(counter, w);
  return 0;
}

// ---- Labelling and component sub-models ------------------------------------

namespace {

const ProblemData *mippd(const MipWork *mip) { return mip->model->pdata; }

// A '>' row of data not yet negated reads as its negation.
double rowsign(const ProblemData *pd, int i) { return pd->sense[i] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0; }

// A row also counts as an equality when mip->rowsense marks it so, even if the model's own sense
// is an inequality.
bool isequalityrow(const MipWork *mip, int i) {
  const ProblemData *pd = mippd(mip);
  return pd->sense[i] == '=' || (mip->rowsense && mip->rowsense[i] == '=');
}

// A row counts for the labelling when it can bind under the global bounds.
bool rowcounts(MipWork *mip, int i, double tol) {
  if (isequalityrow(mip, i)) return true;
  // Without stored activities nothing shows that the row is slack, so it counts. Counting a slack
  // row merges components at worst; leaving out one that can bind would break the independence of
  // the parts.
  const DomainStore *d = mip->bounds ? mip->bounds->global : nullptr;
  if (!d || !d->maxact) return true;
  // The maximal activity is held against the tolerance alone, so it is read as net of the right
  // side. A positive maxinf means infinite contributions, and then the finite part proves nothing.
  return d->maxact[i] > tol || d->maxinf[i] > 0;
}

}  // namespace

// Gate of both phases. Phase::setup and the rotation read mip->root->data->lpresult->x without a
// test of their own, so they may run only after this returned 1. solvecomponents asks again before
// the rotation, because the sequential phase can have changed the status.
int candecompose(MipWork *mip) {
  if (mipstatus(mip->top ? mip->top : mip) != 1) return 0;
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  // labelcomponents follows linear rows and SOS and nothing else; a quadratic or nonlinear link
  // would go unseen and tie together parts that are taken as independent.
  if (isqp(model) || hasqcornl(model)) return 0;
  // Scenario models need the multi-scenario search, which the components
  // could not report back to.
  if (scenindicators(pd) > 0) return 0;
  // Labels are indexed by int over columns, rows and SOS in one run.
  if (int64_t{pd->numvars} + pd->numconstrs + pd->numsos > 2147483647) return 0;
  // Fixing a component at one optimal point cuts off other solutions, equally good ones among
  // them, which is a dual reduction.
  if (mipenv(mip)->DualReductions == 0) return 0;
  // Lazy constraints live beside the model's rows: a sub-model would not
  // see them, and its solutions could break them.
  if (mipenv(mip)->LazyConstraints) return 0;
  if (const CutPool *cp = mip->cutpool)
    if (cp->lazylist.count > 0 || cp->modellazy.count > 0) return 0;
  if (mip->origlazy && mip->origlazy->count > 0) return 0;
  if (!mip->bounds || !mip->root || !mip->root->data) return 0;
  const NodeLpResult *lp = mip->root->data->lpresult;
  return lp && lp->x && lp->lpstatus == 2 ? 1 : 0;
}

// Flood fill from each unlabelled row or SOS: a popped row labels its columns, and each new column
// pushes its other rows and SOS. labels must come in zeroed, as a nonzero entry means visited; it
// covers columns, then rows, then SOS. Rows {x0,x1}, {x1,x2} and {x3}, all able to bind and with
// free columns, give x0 to x2 the label 1 and x3 the label 2. Elements that join nothing keep 0.
int labelcomponents(MipWork *mip, const double *x, int *count, int *labels) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs, s = pd->numsos;
  // A loose FeasibilityTol does not loosen the labelling: a row that can be exceeded by more than
  // 1e-6 still links its columns.
  const double t = std::min(env->FeasibilityTol, 1e-6);
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  *count = 0;
  const RowMatrix *rm = nullptr;
  if (m > 0)
    if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  // The walk from a column to its SOS needs the sosstart lists. A row matrix without them is built
  // again, and rm must then be read anew, since the old pointer need not be valid.
  if (s > 0 && (!rm || !rm->sosstart)) {
    if (int rc = buildrowmatrix(env, pd)) return rc;
    rm = pd->rowmatrix;
  }
  // An element is labelled when pushed and loses the label at the earliest when popped, so it is
  // on the stack at most once at a time and m + s slots suffice.
  int *stack = envalloc<int>(env, static_cast<size_t>(m) + s + 1);
  if (!stack) return OOM;
  int K = 0;
  for (int c0 = 0; c0 < m + s; c0++) {
    if (labels[n + c0]) continue;
    // A tentative label. It becomes final through K = E below, when at least one column has
    // joined.
    const int E = K + 1;
    int top = 0, joined = 0;
    labels[n + c0] = E;
    stack[top++] = c0;
    while (top > 0) {
      const int c = stack[--top];
      const int32_t *cols;
      int len;
      if (c >= m) {
        const int k = c - m;
        // An SOS that holds under the global bounds anyway restricts nothing, so it links no
        // columns and gets its label 0 back. Another column may push it again later, with the same
        // outcome.
        if (sossatisfied(mip->model, k, glb, gub)) {
          labels[n + c] = 0;
          continue;
        }
        cols = pd->sosind + pd->sosbeg[k];
        len = pd->sosbeg[k + 1] - pd->sosbeg[k];
      } else {
        if (!rowcounts(mip, c, t)) {
          labels[n + c] = 0;
          continue;
        }
        cols = rm->rowind + rm->rowbeg[c];
        len = static_cast<int>(rm->rowend[c] - rm->rowbeg[c]);
      }
      for (int e = 0; e < len; e++) {
        const int j = cols[e];
        if (labels[j]) continue;
        // A fixed column whose relaxation value agrees with its bound is a constant and must not
        // link rows; it stays at 0 and is later moved to the right sides. A fixed column with a
        // relaxation value off its bound is still taken in.
        if (!(gub[j] - glb[j] > FIXGAP || std::fabs(x[j] - glb[j]) > FIXGAP)) continue;
        labels[j] = E;
        joined++;
        for (int64_t v = pd->vbeg[j]; v < pd->vbeg[j] + pd->vlen[j]; v++) {
          const int i = pd->vind[v];
          if (!labels[n + i]) {
            labels[n + i] = E;
            stack[top++] = i;
          }
        }
        if (s > 0)
          for (int v = rm->sosstart[j]; v < rm->sosstart[j + 1]; v++) {
            const int k = rm->soslist[v];
            if (!labels[n + m + k]) {
              labels[n + m + k] = E;
              stack[top++] = m + k;
            }
          }
      }
    }
    // With no column joined, the start row gives its label back and E is used again for the next
    // start, which keeps the labels dense from 1 to K.
    if (joined == 0) labels[n + c0] = 0;
    else K = E;
  }
  envfree(env, stack);
  *count = K;
  return 0;
}

// Renumbers the components by their count of free columns, smallest first, which is the order the
// sequential phase solves them in. Components without a free column are dropped to label 0. Free
// counts 5, 0, 2 for labels 1, 2, 3 turn into labels 2, 0, 1 with sizes {2, 5} and a count of 2.
// sizes needs room for the incoming count.
int sortcomponents(MipWork *mip, int *count, int *labels, int *sizes, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mippd(mip);
  const int n = pd->numvars, all = n + pd->numconstrs + pd->numsos, K = *count;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  int *order = envalloc<int>(env, static_cast<size_t>(K) + 1);
  int *relabel = envalloc<int>(env, static_cast<size_t>(K) + 1);
  int *free_ = envzalloc<int>(env, static_cast<size_t>(K) + 1);
  if (!order || !relabel || !free_) {
    envfree(env, order);
    envfree(env, relabel);
    envfree(env, free_);
    return OOM;
  }
  for (int j = 0; j < n; j++)
    if (labels[j] > 0 && gub[j] - glb[j] > FIXGAP) free_[labels[j] - 1]++;
  for (int k = 0; k < K; k++) order[k] = k;
  // The stable sort keeps components of equal size in the order they were found, so the result
  // does not depend on the sort's inner workings.
  std::stable_sort(order, order + K, [&](int a, int b) { return free_[a] < free_[b]; });
  int kept = 0;
  for (int r = 0; r < K; r++) {
    const int k = order[r];
    // Label 0 hands the columns of such a component to fixoutsidecols, which puts them at their
    // lower bound.
    if (free_[k] == 0) {
      relabel[k] = 0;
    } else {
      relabel[k] = ++kept;
      sizes[kept - 1] = free_[k];
    }
  }
  for (int e = 0; e < all; e++)
    if (labels[e] > 0) labels[e] = relabel[labels[e] - 1];
  addwork(counter, 2.0 * all + 4.0 * K);
  envfree(env, order);
  envfree(env, relabel);
  envfree(env, free_);
  *count = kept;
  return 0;
}

// Counting sort by label. begin must come in zeroed with count + 1 entries. The prefix sums first
// make begin[k] the end of group k; the backward pass then counts each down to its start and
// leaves the members ascending. Labels 2, 1, 2, 0 give ends {1, 3}, then begin = {0, 1, 3} and
// members = {1, 0, 2}.
void groupbycomponent(int count, const int *labels, int nelem, int *begin, int *members, WorkCounter *counter) {
  for (int e = 0; e < nelem; e++)
    if (labels[e] > 0) begin[labels[e] - 1]++;
  int run = 0;
  for (int k = 0; k < count; k++) {
    run += begin[k];
    begin[k] = run;
  }
  begin[count] = run;
  for (int e = nelem - 1; e >= 0; e--)
    if (labels[e] > 0) members[--begin[labels[e] - 1]] = e;
  addwork(counter, 3.0 * nelem + count);
}

// Creates the point that the components fill piece by piece. The working bounds start as a copy of
// the global ones, columns and rows alike, so fixings can be tried and taken back without touching
// the global store; applycomponentfixings transfers the accepted ones. On failure *out stays null.
int newcombinedsol(MipWork *mip, const int *, CombinedSolution **out, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mippd(mip);
  const size_t n = static_cast<size_t>(pd->numvars), nm = n + static_cast<size_t>(pd->numconstrs);
  *out = nullptr;
  CombinedSolution *sol = envzalloc<CombinedSolution>(env, 1);
  if (!sol) return OOM;
  sol->x = envzalloc<double>(env, n + 1);
  sol->wlb = envalloc<double>(env, nm + 1);
  sol->wub = envalloc<double>(env, nm + 1);
  sol->fixed = envalloc<int32_t>(env, n + 1);
  // The record was allocated zeroed, so members that were not obtained are null and the common
  // free routine can clean up a half-built one.
  if (!sol->x || !sol->wlb || !sol->wub || !sol->fixed) {
    freecombinedsol(env, &sol);
    return OOM;
  }
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  std::copy(glb, glb + nm, sol->wlb);
  std::copy(gub, gub + nm, sol->wub);
  sol->workmark = workof(counter);
  addwork(counter, 2.0 * nm);
  *out = sol;
  return 0;
}

void freecombinedsol(Env *env, CombinedSolution **sol) {
  if (!sol || !*sol) return;
  envfree(env, (*sol)->x);
  envfree(env, (*sol)->wlb);
  envfree(env, (*sol)->wub);
  envfree(env, (*sol)->fixed);
  envfreep(env, sol);
}

// No row or SOS that still matters holds these columns, so their cost alone decides the value: the
// lower bound for a positive cost, the upper for a negative one, else the value nearest 0. Bounds
// [-3, 5] give -3, 5 and 0 in these cases; [2, 5] at zero cost gives 2. Must run before any
// component is built, as the rows there use these values as constants. False means some value is
// infinite and the decomposition cannot go on.
bool fixoutsidecols(MipWork *mip, const int *labels, CombinedSolution *sol, WorkCounter *counter) {
  const ProblemData *pd = mippd(mip);
  const int n = pd->numvars;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  bool finite = true;
  int outside = 0;
  for (int j = 0; j < n; j++) {
    if (labels[j] != 0) continue;
    outside++;
    const double l = glb[j], u = gub[j], c = pd->obj[j];
    double v = l;
    if (u - l > FIXGAP) {
      if (c > 1e-10) v = l;
      else if (c < -1e-10) v = u;
      else v = l > 0 ? l : u < 0 ? u : 0.0;
    }
    // A cost that drives the column to an infinite bound leaves no finite
    // point to assemble.
    if (!(std::fabs(v) < 1e30)) finite = false;
    // Equal working bounds make the column count as fixed in the row checks of fixsolvedcomponent.
    sol->x[j] = sol->wlb[j] = sol->wub[j] = v;
  }
  addwork(counter, 6.0 * outside + n);
  return finite;
}

// Accepts a null or half-built record. The callers count on the pointer being null afterwards: the
// rotation reads a null cms[k] as a finished component, and the destructor of Phase frees the same
// slots again.
void freecomponentmodel(Env *env, ComponentModel **cm) {
  if (!cm || !*cm) return;
  freemodelinternal(&(*cm)->sub);
  envfree(env, (*cm)->elems);
  envfree(env, (*cm)->buf);
  envfreep(env, cm);
}

namespace {

// The sub-model column type for a MIP column type.
char subtype(char t) { return t == 'C' || t == 'B' || t == 'I' || t == 'S' || t == 'N' ? t : 'I'; }

// Settings of a component's own environment. The gaps are zero because an optimal status leads to
// permanent fixings and enters the bound sums. The cutoff is lifted, since one for the whole
// objective says nothing about a part of it. Disconnected = 1 confines a nested decomposition to
// the sequential phase. The first failing call ends the chain and its code is returned.
int setsubparams(Env *env, Env *senv) {
  int rc = setintparamenv(senv, "OutputFlag", 0, 1, 0);
  if (!rc) rc = resetsublimits(senv);
  if (!rc) rc = setdblparamenv(senv, "MIPGap", 1, 0, 0.0);
  if (!rc) rc = setdblparamenv(senv, "MIPGapAbs", 1, 0, 0.0);
  if (!rc) rc = setdblparamenv(senv, "Cutoff", 1, 0, 1e100);
  if (!rc) rc = setintparamenv(senv, "Disconnected", 1, 1, 0);
  if (!rc) rc = setintparamenv(senv, "MinRelNodes", 0, 1, 0);
  if (!rc) rc = setintparamenv(senv, "ZeroObjNodes", 0, 1, 0);
  if (!rc) rc = setdblparamenv(senv, "NoRelHeurTime", 1, 0, 0.0);
  if (!rc) rc = setdblparamenv(senv, "NoRelHeurWork", 1, 0, 0.0);
  if (!rc) rc = setintparamenv(senv, "NoRelHeurSolutions", 0, 1, 0);
  if (!rc) rc = setintparamenv(senv, "TORV_PAR_DUMP", 0, 1, 0);
  if (!rc && env->submiplevel <= 1) rc = setintparamenv(senv, "TORV_PAR_MIPCLEANUP", 2, 1, 0);
  if (!rc) rc = setstrparamenv(senv, "NodefileDir", env->NodefileDir ? env->NodefileDir : ".", 1, 0);
  // An interruption of the whole search reaches the component at once.
  if (!rc) inheritterminate(senv, env);
  return rc;
}

// The start of a component from the incumbent or, without one, from the
// guide; a guide with a value outside the sub-model's bounds gives none.
int setcomponentstart(MipWork *mip, ComponentModel *cm, CombinedSolution *sol, const int32_t *extra,
                      WorkCounter *counter) {
  Env *env = mipenv(mip);
  const double *start = hasincumbent(mip) ? getincumbentx(mip) : nullptr;
  const bool guide = !start;
  if (!start) start = mip->guide;
  if (!start) return 0;
  const ProblemData *sp = cm->sub->pdata;
  const double tol = env->FeasibilityTol;
  bool inside = true;
  for (int p = 0; p < cm->ncols; p++) {
    const int j = cm->elems[p];
    const double v = start[j];
    // An incumbent outside the sub-model's bounds is still passed on as a start, but it skips the
    // feasibility check below and so hassol stays 0. For a guide the attempt ends here, and the
    // component gets no start.
    if (v < sp->lb[p] - tol || v > sp->ub[p] + tol) {
      inside = false;
      if (guide) return 0;
    }
    cm->buf[p] = v;
    sol->x[j] = v;
  }
  addwork(counter, 6.0 * cm->ncols + cm->nextra);
  // The fixed columns added for SOS follow the component's own columns in the sub-model, so the
  // start lists their constants in the same order.
  for (int e = 0; e < cm->nextra; e++) cm->buf[cm->ncols + e] = sol->x[extra[e]];
  cm->hassol = 0;
  if (inside) {
    int feasible = 0;
    if (int rc = issolfeasible(cm->sub, cm->buf, &feasible)) return rc;
    if (feasible) {
      double obj = 1e100;
      // The objective of the start becomes cm->obj, so that readcomponentresult reports an
      // improvement just for something strictly better than what sol->x holds already.
      if (int rc = evalobj(cm->sub, cm->buf, &obj)) return rc;
      cm->hassol = 1;
      cm->obj = obj;
    }
  }
  if (!cm->hassol && guide) return 0;
  const int ns = cm->ncols + cm->nextra;
  if (int rc = TVKsetdblattrarray(handle(cm->sub), "Start", 0, ns, cm->buf)) return rc;
  return applypendingchanges(cm->sub);
}

// Fills the sub-model: component column elems[p] becomes column p, and map translates model
// columns to these positions, -1 meaning outside. Every outside column in the component's rows is
// a constant at sol->x, so fixoutsidecols must have run. Columns are applied before the rows that
// name them, rows before the SOS.
int buildcomponent(MipWork *mip, ComponentModel *cm, int k, CombinedSolution *sol, int32_t *map, int32_t *extra,
                   int nrows, const int *rows, int nsos, const int *sos, WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  const int nc = cm->ncols;
  double *obj = envalloc<double>(env, static_cast<size_t>(nc) + 1);
  double *lb = envalloc<double>(env, static_cast<size_t>(nc) + 1);
  double *ub = envalloc<double>(env, static_cast<size_t>(nc) + 1);
  char *vt = envalloc<char>(env, static_cast<size_t>(nc) + 1);
  int *ind = envalloc<int>(env, static_cast<size_t>(pd->numvars) + 1);
  double *val = envalloc<double>(env, static_cast<size_t>(pd->numvars) + 1);
  // Frees the six work arrays on each of the many returns below.
  struct Guard {
    Env *env;
    double *a, *b, *c, *v;
    char *t;
    int *i;
    ~Guard() {
      envfree(env, a), envfree(env, b), envfree(env, c), envfree(env, v), envfree(env, t), envfree(env, i);
    }
  } guard{env, obj, lb, ub, val, vt, ind};
  if (!obj || !lb || !ub || !vt || !ind || !val) return OOM;
  for (int p = 0; p < nc; p++) {
    const int j = cm->elems[p];
    obj[p] = pd->obj[j];
    lb[p] = glb[j];
    ub[p] = gub[j];
    vt[p] = subtype(mip->vtype[j]);
  }
  addwork(counter, 5.0 * nc);
  char name[32];
  std::snprintf(name, sizeof name, "component%d", k);
  if (int rc = newmodelinternal(env, &cm->sub, 1, name, nc, obj, lb, ub, vt, nullptr)) return rc;
  if (int rc = applypendingchanges(cm->sub)) return rc;

  const RowMatrix *rm = nullptr;
  if (nrows > 0)
    if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  for (int r = 0; r < nrows; r++) {
    const int i = rows[r];
    double rhs = pd->rhs[i];
    int len = 0;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      const int j = rm->rowind[e];
      if (map[j] >= 0) {
        ind[len] = map[j];
        val[len++] = rm->rowval[e];
      } else {
        // An outside column moves to the right side at its fixed value: x0 + 2 x5 <= 10 with x5
        // outside at 3 becomes x0 <= 4.
        rhs -= rm->rowval[e] * sol->x[j];
      }
    }
    addwork(counter, 4.0 * len);
    // A '>' row whose data are already negated is a '<' row in stored form and is added as such;
    // '>' is passed on just for rows still in their original sign.
    const char sense = pd->sense[i] == '=' ? '=' : rowsign(pd, i) < 0 ? '>' : '<';
    if (int rc = TVKaddconstr(handle(cm->sub), len, ind, val, sense, rhs, nullptr)) return rc;
  }
  if (nrows > 0)
    if (int rc = applypendingchanges(cm->sub)) return rc;

  for (int t = 0; t < nsos; t++) {
    const int q = sos[t];
    const int b = pd->sosbeg[q], len = pd->sosbeg[q + 1] - b;
    for (int e = 0; e < len; e++) {
      const int j = pd->sosind[b + e];
      // Unlike in a row, an outside member of an SOS cannot be moved to a right side, because its
      // place in the order matters. It enters as a column fixed at its value with cost 0, which
      // leaves the component's objective alone. The map entry lets later SOS of the component
      // reuse it.
      if (map[j] < 0) {
        const double v = sol->x[j];
        if (int rc = TVKaddvar(handle(cm->sub), 0, nullptr, nullptr, 0.0, v, v, subtype(mip->vtype[j]), nullptr))
          return rc;
        map[j] = nc + cm->nextra;
        extra[cm->nextra++] = j;
        addwork(counter, 2.0);
        if (int rc = applypendingchanges(cm->sub)) return rc;
      }
      ind[e] = map[j];
    }
    const int type = pd->sostype[q], beg = 0;
    if (int rc = TVKaddsos(handle(cm->sub), 1, len, &type, &beg, ind, pd->soswt + b)) return rc;
    addwork(counter, 4.0 * len + 1.0);
  }
  if (nsos > 0)
    if (int rc = applypendingchanges(cm->sub)) return rc;

  if (int rc = setsubparams(env, cm->sub->env)) return rc;
  // Allocated this late because the number of extra columns is known only after the SOS are in;
  // the start needs a value for them too.
  cm->buf = envalloc<double>(env, static_cast<size_t>(nc) + cm->nextra + 1);
  if (!cm->buf) return OOM;
  return setcomponentstart(mip, cm, sol, extra, counter);
}

}  // namespace

// map must hold -1 everywhere on entry and does so again on return, after a failed build as well,
// so one array serves all components. On failure *out is null and nothing is left to free.
int buildcomponentmodel(MipWork *mip, ComponentModel **out, const int *, int k, CombinedSolution *sol,
                        int32_t *map, int32_t *extra, int ncols, const int *cols, int nrows, const int *rows,
                        int nsos, const int *sos, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mippd(mip);
  *out = nullptr;
  ComponentModel *cm = envzalloc<ComponentModel>(env, 1);
  if (!cm) return OOM;
  cm->status = 1;
  cm->obj = 1e100;
  cm->ncols = ncols;
  cm->nrows = nrows;
  cm->elems = envalloc<int32_t>(env, static_cast<size_t>(ncols) + nrows + 1);
  if (!cm->elems) {
    freecomponentmodel(env, &cm);
    return OOM;
  }
  // Without a relaxation point the bound starts at minus infinity.
  const NodeLpResult *lp = mip->root && mip->root->data ? mip->root->data->lpresult : nullptr;
  const double *x = lp ? lp->x : nullptr;
  double relaxobj = x ? 0.0 : -1e100;
  for (int p = 0; p < ncols; p++) {
    cm->elems[p] = cols[p];
    map[cols[p]] = p;
    if (x) relaxobj += x[cols[p]] * pd->obj[cols[p]];
  }
  // elems holds the columns first and the rows behind them; fixsolvedcomponent finds row r at
  // elems[ncols + r].
  for (int r = 0; r < nrows; r++) cm->elems[ncols + r] = rows[r];
  // Both bounds start at the component's share of the relaxation objective, and
  // readcomponentresult can only raise them.
  cm->bound = cm->cbound = relaxobj;
  addwork(counter, 5.0 * ncols + 2.0 * nrows);
  int rc = buildcomponent(mip, cm, k, sol, map, extra, nrows, rows, nsos, sos, counter);
  // Resets just the entries that were set, which is cheaper than clearing n entries per component,
  // and does so before the error check.
  for (int p = 0; p < ncols; p++) map[cols[p]] = -1;
  for (int e = 0; e < cm->nextra; e++) map[extra[e]] = -1;
  addwork(counter, 2.0 * (ncols + cm->nextra));
  if (rc) {
    freecomponentmodel(env, &cm);
    return rc;
  }
  *out = cm;
  return 0;
}

// Takes over the counts, status and bounds of the last solve. Bounds only rise and obj only falls,
// so a repeated call cannot lose what an earlier solve of the same component proved. improved
// stays set until the caller has fetched the new values into the combined point.
int readcomponentresult(ComponentModel *cm, WorkCounter *) {
  TVKmodel *h = handle(cm->sub);
  if (int rc = TVKgetdblattr(h, "IterCount", &cm->iters)) return rc;
  if (int rc = TVKgetdblattr(h, "NodeCount", &cm->nodes)) return rc;
  if (int rc = TVKgetdblattr(h, "OpenNodeCount", &cm->opennodes)) return rc;
  if (int rc = TVKgetintattr(h, "Status", &cm->status)) return rc;
  if (cm->status == TVK_INFEASIBLE || cm->status == TVK_INF_OR_UNBD) return 0;
  double v = 0;
  if (TVKgetdblattr(h, "ObjBound", &v) == 0) cm->bound = std::max(cm->bound, v);
  if (TVKgetdblattr(h, "ObjBoundC", &v) == 0) cm->cbound = std::max(cm->cbound, v);
  int rc = TVKgetdblattr(h, "ObjVal", &v);
  // No solution so far is a normal outcome here, not an error.
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc) return rc;
  if (v < cm->obj) {
    cm->obj = v;
    cm->improved = 1;
    cm->hassol = 1;
  }
  return 0;
}

// ---- Solving the components at the root ------------------------------------

int submitcombinedsol(MipWork *mip, ComponentModel *cm, CombinedSolution *sol, WorkCounter *counter,
                      double objective) {
  // cm is the component just solved, or null for the closing call from applycomponentfixings. The
  // status is set on the top record, which the phases poll to see whether they should go on.
  MipWork *T = mip->top ? mip->top : mip;
  Env *env = mipenv(mip);
  if (cm) {
    // The components share no row that can bind, so one without a solution leaves the whole model
    // without one.
    if (cm->status == TVK_INFEASIBLE || cm->status == TVK_INF_OR_UNBD) {
      setmipstatus(T, TVK_INFEASIBLE);
      return 0;
    }
    if (cm->status == TVK_MEM_LIMIT) {
      setmipstatus(T, TVK_MEM_LIMIT);
      return 0;
    }
  }
  if (sol->feasible) {
    const double b = getincumbentobj(mip), c = getbestbound(mip, 2), x = objective;
    // Keeps small gains from being offered after every sub-solve. The point goes out on the
    // closing call, without an incumbent, after more than 10 units of work since the last offer,
    // when it closes the gap, gains over 1% or more than halves the gap. With incumbent 100, bound
    // 99 and x = 99.4 the gain is below 1%, but 2 * 0.4 < 1 lets it through.
    const bool go = !cm || b >= 1e100 || workof(counter) - sol->workmark > 10 || isgapclosed(env, x, c) ||
                    b - x > std::fabs(0.01 * b) ||
                    (x - c) / std::max(std::fabs(x), 1e-6) < 0.5 * (b - c) / std::max(std::fabs(b), 1e-6) ||
                    2 * (x - c) < b - c;
    // news is clear when no component has improved since the last offer; the same point is then
    // not submitted twice.
    if (go && sol->news && x < env->Cutoff) {
      double got = 1e100;
      if (int rc = addheursol(mip->root, nullptr, sol->x, HEUR_DECOMP, &got, counter, x)) return rc;
      sol->workmark = workof(counter);
      sol->news = 0;
    }
  }
  setmipstatus(T, checksoftlimits(mip, counter));
  setmipstatus(T, checkmiplimits(mip, counter));
  setmipstatus(T, checkimprovestart(mip, counter));
  logcompletingphase(mip);
  return 0;
}

// Tries the component's values as fixings in the working bounds, checks its rows and then keeps or
// takes back the whole component. A refusal is no error: the return is 0 with *fixedok = 0. full
// may be null; the rotation passes its display point there.
int fixsolvedcomponent(Model *model, ComponentModel *cm, CombinedSolution *sol, double *full, int *changed,
                       int *fixedok, WorkCounter *counter) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  const double tol = env->FeasibilityTol;
  const int nc = cm->ncols;
  *fixedok = 0;
  double *saved = envalloc<double>(env, 2 * static_cast<size_t>(nc) + 1);
  if (!saved) return OOM;
  for (int p = 0; p < nc; p++) {
    const int j = cm->elems[p];
    saved[2 * p] = sol->wlb[j], saved[2 * p + 1] = sol->wub[j];
    sol->wlb[j] = sol->wub[j] = sol->x[j];
  }
  // Rows left without a free column must hold at the fixed values within
  // the tolerance: moving a side farther would relax the model that the
  // search goes on with, so such a component stays unfixed.
  const RowMatrix *rm = pd->rowmatrix;
  double w = 2.0 * nc;
  bool ok = true;
  int nraise = 0;
  for (int r = 0; rm && r < cm->nrows; r++) {
    const int i = cm->elems[nc + r];
    double act = 0;
    bool fixed = true;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i] && fixed; e++) {
      const int j = rm->rowind[e];
      // The scan stops at the first column that is still free; the partial activity is then not
      // used.
      fixed = sol->wub[j] - sol->wlb[j] <= FIXGAP;
      act += rm->rowval[e] * sol->wlb[j];
    }
    w += 2.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]);
    if (!fixed) continue;
    const double over = rowsign(pd, i) * (act - pd->rhs[i]);
    const bool eq = pd->sense[i] == '=';
    // Three outcomes per row: beyond the tolerance the component is refused, between 1e-10 and the
    // tolerance the side has to move, and below that nothing happens. With a tolerance of 1e-6, an
    // activity of 5 + 4e-7 against a right side of 5 falls in the middle case.
    if (over > tol || (eq && -over > tol)) ok = false;
    else if (over > 1e-10 || (eq && -over > 1e-10)) nraise++;
  }
  if (!ok) {
    for (int p = 0; p < nc; p++) {
      const int j = cm->elems[p];
      sol->wlb[j] = saved[2 * p], sol->wub[j] = saved[2 * p + 1];
    }
    envfree(env, saved);
    addwork(counter, w);
    return 0;
  }
  envfree(env, saved);
  for (int p = 0; p < nc; p++) {
    const int j = cm->elems[p];
    sol->fixed[sol->nfixed++] = j;
    if (full) full[j] = sol->x[j];
  }
  // The sides move in a second pass, once all rows have passed; a refusal found halfway would
  // otherwise leave the model partly changed.
  for (int r = 0; rm && nraise > 0 && r < cm->nrows; r++) {
    const int i = cm->elems[nc + r];
    double act = 0;
    bool fixed = true;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i] && fixed; e++) {
      const int j = rm->rowind[e];
      fixed = sol->wub[j] - sol->wlb[j] <= FIXGAP;
      act += rm->rowval[e] * sol->wlb[j];
    }
    if (!fixed) continue;
    const double over = rowsign(pd, i) * (act - pd->rhs[i]);
    if (over > 1e-10 || (pd->sense[i] == '=' && -over > 1e-10)) {
      // act and rhs share the stored sign of the row, so the activity is the new side for either
      // sense. *changed makes solvecomponents build the relaxation again.
      pd->rhs[i] = act;
      *changed = 1;
    }
  }
  addwork(counter, w);
  *fixedok = 1;
  return 0;
}

namespace {

int loosenfixedrows(Env *env, ConsSet *set, const CombinedSolution *sol, WorkCounter *counter) {
  if (!set) return 0;
  // Pending rows have to be flushed first, or the loop over the row count would miss them.
  if (!isconssetflushed(set)) {
    double w = 0;
    if (int rc = flushconsset(env, set, &w)) return rc;
    addwork(counter, w);
  }
  const int rows = getconssetnrows(set);
  for (int r = 0; r < rows; r++) {
    double rhs = 0;
    int len = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    if (int rc = getconssetrow(set, r, &rhs, &len, &ind, &val, nullptr, nullptr)) return rc;
    double act = 0;
    bool fixed = len > 0;
    for (int e = 0; e < len && fixed; e++) {
      fixed = sol->wub[ind[e]] - sol->wlb[ind[e]] <= FIXGAP;
      act += val[e] * sol->wlb[ind[e]];
    }
    addwork(counter, 2.0 * len + 1);
    // Reads the stored rows as "activity at most side": an excess alone moves the side, slack does
    // not. A row with a free column is left as it is.
    if (fixed && act - rhs > 1e-10)
      if (int rc = setconssetrhs(set, r, act)) return rc;
  }
  return 0;
}

}  // namespace

// Carries the accepted fixings into the search: offers the combined point, loosens derived rows,
// tightens the global bounds, then turns the columns continuous. The loosening has to come before
// the bound changes, because these propagate and would run into the tiny excess it removes.
int applycomponentfixings(MipWork *mip, CombinedSolution *sol, int *changed, WorkCounter *counter) {
  double obj = 1e100;
  if (sol->feasible)
    if (int rc = evalobj(mip->model, sol->x, &obj)) return rc;
  if (int rc = submitcombinedsol(mip, nullptr, sol, counter, obj)) return rc;
  if (sol->nfixed == 0) return 0;
  // Derived rows the search keeps beside the model that lie wholly in
  // fixed columns become constants: a small excess at the fixed values
  // would read as infeasibility, so their sides move to the activity.
  // They are valid inequalities, not the user's rows: loosening them
  // keeps every solution.
  for (ConsSet *set : {mip->consset1, mip->consset2})
    if (int rc = loosenfixedrows(mipenv(mip), set, sol, counter)) return rc;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (int t = 0; t < sol->nfixed; t++) {
    const int j = sol->fixed[t];
    const double v = sol->x[j];
    // Changes a bound just where the value lies strictly inside, so an already fixed column adds
    // no bound change.
    if (v > glb[j])
      if (int rc = addglobalbdchg(mip, j, '>', counter, v)) return rc;
    if (v < gub[j])
      if (int rc = addglobalbdchg(mip, j, '<', counter, v)) return rc;
  }
  // An infeasible store after propagation stays marked in the store, where
  // root processing reads it.
  flushglobalbdchgs(mip, counter);
  // Implications on the fixed columns can no longer say anything.
  if (mip->bounds && mip->bounds->global && mip->bounds->implcount > 0)
    if (int rc = purgefixedimplications(mip, 1)) return rc;
  NodeData *root = mip->root ? mip->root->data : nullptr;
  ProblemData *pd = mip->model->pdata;
  for (int t = 0; t < sol->nfixed; t++) {
    const int j = sol->fixed[t];
    const double v = sol->x[j];
    // The root keeps its own bounds beside the global ones. If they exclude the value they are
    // moved onto it, and *changed has the relaxation built again.
    if (root && root->lb && root->ub && (v < root->lb[j] || v > root->ub[j])) {
      root->lb[j] = root->ub[j] = v;
      *changed = 1;
    }
    // A fixed column needs no branching, so it turns continuous and leaves the integer counts.
    // Setting the type to 'C' here also keeps a second pass over the same column from lowering the
    // counts again.
    if (pd->vtype && pd->vtype[j] != 'C') {
      pd->numint--;
      if (pd->vtype[j] == 'B') pd->numbin--;
      pd->vtype[j] = 'C';
    }
    if (mip->vtype) mip->vtype[j] = 'C';
    if (mip->vtype2) mip->vtype2[j] = 'C';
    if (mip->vtypebranch) mip->vtypebranch[j] = 'C';
  }
  addwork(counter, 4.0 * sol->nfixed);
  // Comes last because it takes the column types changed above.
  return sortmodelrows(mip->model, mip->vtype, counter);
}

namespace {

// The arrays of one decomposition phase.
struct Phase {
  MipWork *mip;
  Env *env;
  WorkCounter *counter;
  int n = 0, m = 0, s = 0, K = 0;
  int *labels = nullptr, *sizes = nullptr;
  int *colbeg = nullptr, *cols = nullptr, *rowbeg = nullptr, *rows = nullptr, *sosbeg = nullptr, *soss = nullptr;
  int32_t *map = nullptr, *extra = nullptr;
  CombinedSolution *sol = nullptr;
  ComponentModel *cm = nullptr;
  ComponentModel **cms = nullptr;  // rotation: one per component

  // Relies on K not changing once cms exists; setup settles K before buildall allocates the slots.
  // Slots not yet built or already freed are null.
  ~Phase() {
    freecomponentmodel(env, &cm);
    if (cms)
      for (int k = 0; k < K; k++) freecomponentmodel(env, &cms[k]);
    envfree(env, cms);
    freecombinedsol(env, &sol);
    for (void *p : {static_cast<void *>(labels), static_cast<void *>(sizes), static_cast<void *>(colbeg),
                    static_cast<void *>(cols), static_cast<void *>(rowbeg), static_cast<void *>(rows),
                    static_cast<void *>(sosbeg), static_cast<void *>(soss), static_cast<void *>(map),
                    static_cast<void *>(extra)})
      envfree(env, p);
  }

  // Labels, orders and groups the components; *go false below two.
  int setup(bool *go);
  int sequential(int *solved, int *changed);
  int rotation(int *changed, int *unsolved);
  int buildall(int *withsol);
  int sweep(DecompProgress &dp, int j, double allowance, int *withsol, bool *improvereset, int *changed,
            int *unsolved, bool *stop);
};

int Phase::setup(bool *go) {
  *go = false;
  const ProblemData *pd = mip->model->pdata;
  n = pd->numvars, m = pd->numconstrs, s = pd->numsos;
  const size_t all = static_cast<size_t>(n) + m + s;
  // Zeroed, because labelcomponents takes a nonzero entry as visited.
  labels = envzalloc<int>(env, all + 1);
  if (!labels) return OOM;
  if (int rc = labelcomponents(mip, mip->root->data->lpresult->x, &K, labels)) return rc;
  addwork(counter, 2.0 * static_cast<double>(all));
  if (K < 2) return 0;
  sizes = envzalloc<int>(env, static_cast<size_t>(K) + 1);
  if (!sizes) return OOM;
  if (int rc = sortcomponents(mip, &K, labels, sizes, counter)) return rc;
  // Asked a second time, since sorting drops components without a free column.
  if (K < 2) return 0;
  colbeg = envzalloc<int>(env, static_cast<size_t>(K) + 1);
  rowbeg = envzalloc<int>(env, static_cast<size_t>(K) + 1);
  sosbeg = envzalloc<int>(env, static_cast<size_t>(K) + 1);
  cols = envalloc<int>(env, static_cast<size_t>(n) + 1);
  rows = envalloc<int>(env, static_cast<size_t>(m) + 1);
  soss = envalloc<int>(env, static_cast<size_t>(s) + 1);
  map = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  extra = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!colbeg || !rowbeg || !sosbeg || !cols || !rows || !soss || !map || !extra) return OOM;
  groupbycomponent(K, labels, n, colbeg, cols, counter);
  groupbycomponent(K, labels + n, m, rowbeg, rows, counter);
  groupbycomponent(K, labels + n + m, s, sosbeg, soss, counter);
  // Rows and SOS were grouped by their own positions.
  std::fill(map, map + n, -1);
  if (int rc = newcombinedsol(mip, labels, &sol, counter)) return rc;
  // Not an error: *go stays false and the search goes on undivided.
  if (!fixoutsidecols(mip, labels, sol, counter)) {
    logprintf(env, "Decomposition skipped: a column outside the components has an infinite preferred bound\n");
    return 0;
  }
  *go = true;
  return 0;
}

// Solves the components from small to large, each once and within a work limit. An optimal one is
// fixed at once; the others just add their solutions and bounds and are left to the rotation or
// the tree search.
int Phase::sequential(int *solved, int *changed) {
  MipWork *T = mip->top ? mip->top : mip;
  const double tol = env->FeasibilityTol;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  const double *inc = hasincumbent(mip) ? getincumbentx(mip) : nullptr;
  uint8_t *valid = envzalloc<uint8_t>(env, static_cast<size_t>(K) + 1);
  if (!valid) return OOM;
  struct Free {
    Env *e;
    uint8_t *p;
    ~Free() { envfree(e, p); }
  } guard{env, valid};
  int nvalid = 0;
  if (inc) {
    for (int k = 0; k < K; k++) {
      // valid[k] tells whether sol->x holds a solution for component k. An incumbent from before
      // later bound tightenings may lie outside the global bounds; such values are not copied and
      // the component counts as having none.
      valid[k] = 1;
      for (int t = colbeg[k]; t < colbeg[k + 1]; t++) {
        const int j = cols[t];
        if (inc[j] >= glb[j] - tol && inc[j] <= gub[j] + tol) sol->x[j] = inc[j];
        else valid[k] = 0;
      }
      nvalid += valid[k];
    }
  }
  int withsol = nvalid;
  // Each component may use about a tenth of the work done so far, the whole phase twenty times
  // that. After 90 units B is 10 and the phase has 200.
  const double B = 0.1 * workof(counter) + 1;
  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  worktimersetbudget(&timer, 20 * B);
  double solvedsize = 0;
  *solved = 0;
  int rc = 0;
  for (int l = 0; l < K && !rc; l++) {
    const int ncols = colbeg[l + 1] - colbeg[l];
    // The last component is the largest. With all others solved it is the remaining model, and the
    // tree search can take it directly; it is also left out when far bigger than what has been
    // solved. With 50 columns solved, more than 200 free columns are too many.
    if (l == K - 1 && (*solved == K - 1 || sizes[l] > 2 * solvedsize + 100)) break;
    rc = buildcomponentmodel(mip, &cm, labels, l + 1, sol, map, extra, ncols, cols + colbeg[l],
                             rowbeg[l + 1] - rowbeg[l], rows + rowbeg[l], sosbeg[l + 1] - sosbeg[l],
                             soss + sosbeg[l], counter);
    if (rc) break;
    Env *senv = cm->sub->env;
    senv->NodeLimit = env->SubMIPNodes;
    capvtimelimit(senv, counter, B);
    if ((rc = solvemodel(cm->sub, counter))) break;
    if ((rc = readcomponentresult(cm, counter))) break;
    if (cm->improved) {
      if ((rc = roundintsol(cm->sub))) break;
      // Reads ncols values, which leaves out the extra SOS columns at the end; those are constants
      // of the combined point already.
      if ((rc = TVKgetdblattrarray(handle(cm->sub), "X", 0, ncols, cm->buf))) break;
      for (int p = 0; p < ncols; p++) sol->x[cm->elems[p]] = cm->buf[p];
      sol->news = 1;
      cm->improved = 0;
    }
    if (cm->hassol && !valid[l]) {
      valid[l] = 1;
      withsol++;
    }
    double obj = 0;
    if (sol->feasible) {
      rc = evalobj(mip->model, sol->x, &obj);
    } else if (withsol >= K) {
      int feasible = 0;
      // Once every component has a solution, the assembled point is checked against the whole
      // model. When it passes, feasible stays set and later rounds just evaluate the objective.
      rc = issolfeasible(mip->model, sol->x, &feasible);
      if (!rc && feasible) {
        sol->feasible = 1;
        rc = evalobj(mip->model, sol->x, &obj);
      }
    }
    if (!rc) rc = submitcombinedsol(mip, cm, sol, counter, obj);
    if (rc) break;
    if (cm->status == TVK_OPTIMAL) {
      int ok = 0;
      if ((rc = fixsolvedcomponent(mip->model, cm, sol, nullptr, changed, &ok, counter))) break;
      if (ok) {
        (*solved)++;
        // Counts the columns really fixed; the size test for the last component compares against
        // this sum.
        solvedsize += ncols;
      }
    }
    freecomponentmodel(env, &cm);
    // A status other than 1 on the top record means the whole search is to stop.
    if (mipstatus(T) != 1 || worktimerbudgetspent(&timer, counter)) break;
    lognode(mip, mip->root, counter);
  }
  worktimerstop(&timer, counter);
  return rc;
}

// Integer columns and SOS of a component that its relaxation point
// leaves unsatisfied.
int infeasibilities(MipWork *mip, const ComponentModel *cm, const double *x, int nsos, const int *sos) {
  const ProblemData *pd = mippd(mip);
  const double t = mipenv(mip)->IntFeasTol;
  int count = 0;
  for (int p = 0; p < cm->ncols; p++) {
    const int j = cm->elems[p];
    // Adding t before the floor lets values just below an integer pass. With t = 1e-5, 2.999995 is
    // rounded to 3 and not counted, while 2.5 leaves 0.5 and is.
    if (mip->vtype[j] != 'C' && x[j] - std::floor(x[j] + t) > t) count++;
  }
  for (int q = 0; q < nsos; q++) {
    const int k = sos[q], b = pd->sosbeg[k], e = pd->sosbeg[k + 1];
    int first = -1, last = -1;
    for (int v = b; v < e; v++)
      if (std::fabs(x[pd->sosind[v]]) > t) {
        if (first < 0) first = v - b;
        last = v - b;
      }
    // The nonzeros of an SOS may span at most as many neighbouring places as its type. For type 2,
    // nonzeros at places 1 and 3 span three and count as unsatisfied.
    if (first >= 0 && last - first + 1 > pd->sostype[k]) count++;
  }
  return count;
}

// Builds every component up front, since the rotation comes back to each sub-search and continues
// it. *withsol counts those that already start with a solution; if all do, the combined point is
// marked feasible.
int Phase::buildall(int *withsol) {
  cms = envzalloc<ComponentModel *>(env, static_cast<size_t>(K) + 1);
  if (!cms) return OOM;
  *withsol = 0;
  for (int l = 0; l < K; l++) {
    if (int rc = buildcomponentmodel(mip, &cms[l], labels, l + 1, sol, map, extra, colbeg[l + 1] - colbeg[l],
                                     cols + colbeg[l], rowbeg[l + 1] - rowbeg[l], rows + rowbeg[l],
                                     sosbeg[l + 1] - sosbeg[l], soss + sosbeg[l], counter))
      return rc;
    *withsol += cms[l]->hassol;
  }
  if (*withsol == K) sol->feasible = 1;
  return 0;
}

int rotationcb(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  return componentcallback(reinterpret_cast<Model *>(model), cbdata, where, static_cast<DecompProgress *>(usrdata));
}

// One sub-solve of component j within a sweep.
int Phase::sweep(DecompProgress &dp, int j, double allowance, int *withsol, bool *improvereset, int *changed,
                 int *unsolved, bool *stop) {
  // Runs component j up to its next node limit and books the result. dp gets the sums over all
  // other live components plus the base values of the finished ones, so that the callback obtains
  // figures for the whole search by adding those of the running component. The sums are formed
  // anew each time, as the others may have moved since.
  MipWork *T = mip->top ? mip->top : mip;
  ComponentModel *c = cms[j];
  const double *relaxx = mip->root->data->lpresult->x;
  dp.objsum = dp.boundsum = dp.cboundsum = dp.refsum = dp.fixedobj;
  dp.nodesum = dp.nodebase;
  dp.itersum = dp.iterbase;
  dp.opensum = dp.openbase;
  dp.infsum = 0;
  for (int k = 0; k < K; k++) {
    const ComponentModel *o = cms[k];
    if (!o || k == j) continue;
    dp.objsum += o->obj;
    dp.boundsum += o->bound;
    dp.cboundsum += o->cbound;
    dp.refsum += o->refobj;
    dp.nodesum += o->nodes;
    dp.itersum += o->iters;
    dp.opensum += o->opennodes + 1;
    dp.infsum += o->infcount;
  }
  dp.bound = c->bound;
  dp.cbound = c->cbound;
  dp.nodes = c->nodes;
  dp.iters = c->iters;
  dp.opennodes = c->opennodes;
  dp.refobj = c->refobj;
  dp.nodestatus = dp.depth = 0;
  dp.count2 = dp.count3 = -1;
  dp.buf = c->buf;
  dp.cols = c->elems;
  dp.ncols = c->ncols;
  dp.refreshed = 0;
  addwork(counter, 8.0 * K);

  Env *senv = c->sub->env;
  // The sub-search continues where it stopped and its node count runs on, so the nodes used so far
  // are added: an allowance of 50 after 30 nodes gives a limit of 80. A user limit caps this by
  // what the other components have left of it.
  double limit = allowance + c->nodes;
  if (env->NodeLimit < 1e100) limit = std::max(0.0, std::min(limit, env->NodeLimit - dp.nodesum + 1));
  senv->NodeLimit = limit;
  if (*improvereset) senv->ImproveStartNodes = 0;
  if (int rc = installcb(senv, c->sub, rotationcb, nullptr, &dp, 1, (1 << CB_MIP) | (1 << CB_MIPNODE))) return rc;
  int rc = solvemodel(c->sub, counter);
  // Removed before any error is looked at, so that the sub-environment does not keep a pointer to
  // dp past the rotation.
  installcb(senv, nullptr, nullptr, nullptr, nullptr, 1, 0);
  // refreshed says that full no longer holds the resting values of this component, so they are put
  // back: its solution if it has one, else the relaxation point.
  if (dp.refreshed) {
    for (int p = 0; p < c->ncols; p++) {
      const int col = c->elems[p];
      dp.full[col] = c->hassol ? sol->x[col] : relaxx[col];
    }
    dp.refreshed = 0;
  }
  if (rc) return rc;
  if (dp.cbrc) return dp.cbrc;
  // Must be read before readcomponentresult, which may set hassol; the comparison below counts
  // each component's first solution once.
  const bool had = c->hassol != 0;
  if ((rc = readcomponentresult(c, counter))) return rc;
  if (c->improved) {
    if ((rc = roundintsol(c->sub))) return rc;
    if ((rc = TVKgetdblattrarray(handle(c->sub), "X", 0, c->ncols, c->buf))) return rc;
    for (int p = 0; p < c->ncols; p++) sol->x[c->elems[p]] = dp.full[c->elems[p]] = c->buf[p];
    sol->news = 1;
    c->infcount = 0;
    c->refobj = c->obj;
    c->improved = 0;
  }
  if (c->hassol && !had && ++*withsol == K) sol->feasible = 1;
  // The whole search's progress: the sums with this component's values.
  raisenodesetbound(mip, dp.boundsum + c->bound);
  setmipnodes(T, dp.nodesum + c->nodes);
  // Adds just the difference to the count recorded so far, so repeated sweeps do not count the
  // same iterations twice.
  T->simplexiters += dp.itersum + c->iters - getitercount(mip);
  if ((rc = submitcombinedsol(mip, c, sol, counter, sol->feasible ? dp.objsum + c->obj : 1e100))) return rc;
  // A switch to the improvement phase is no reason to stop here. The status goes back to 1, and
  // the flag makes later sub-solves start with ImproveStartNodes at 0.
  if (mipstatus(T) == MIP_IMPROVE) {
    setmipstatus(T, 1);
    *improvereset = true;
  }
  // Status 1 and the node limit mean unfinished: the component keeps its slot for the next sweep.
  // Anything else ends it.
  if (c->status != 1 && c->status != TVK_NODE_LIMIT) {
    if (c->status != TVK_OPTIMAL) {
      // Only an optimal component adds a proven part to the bound sums;
      // the others go to the tree search.
      *stop = true;
      return 0;
    }
    int ok = 0;
    if ((rc = fixsolvedcomponent(mip->model, c, sol, dp.full, changed, &ok, counter))) return rc;
    (*unsolved)--;
    // The finished component moves from its slot to the base values in one step, which keeps the
    // sums formed at the start of the next sweep from losing it or counting it twice. The slot
    // goes even if the values could not be fixed; those columns are left to the tree search.
    dp.fixedobj += c->obj;
    dp.nodebase += c->nodes;
    dp.iterbase += c->iters;
    freecomponentmodel(env, &cms[j]);
  }
  if (mipstatus(T) != 1 || checkterminate(env)) *stop = true;
  return 0;
}

// Sweeps over all components until they are finished, one is left early on, progress stalls or the
// search must stop. dp is the shared record that sweep, the callback and, through
// T->decompprogress, the top record look at.
int Phase::rotation(int *changed, int *unsolved) {
  MipWork *T = mip->top ? mip->top : mip;
  int withsol = 0;
  if (int rc = buildall(&withsol)) return rc;
  *unsolved = K;
  const ProblemData *pd = mippd(mip);
  const double *relaxx = mip->root->data->lpresult->x;
  DecompProgress dp{};
  dp.mip = mip;
  dp.counter = counter;
  dp.full = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!dp.full) return OOM;
  struct Unlink {
    Env *env;
    MipWork *T;
    double *full;
    // dp lives in this frame, so the link to it must be cleared on every way out, errors included.
    ~Unlink() {
      T->decompprogress = nullptr;
      envfree(env, full);
    }
  } unlink{env, T, dp.full};
  dp.nodebase = getnodecount(mip) + K;
  dp.openbase = getopennodecount(mip);
  dp.iterbase = getitercount(mip);
  dp.fixedobj = pd->objcon;
  for (int j = 0; j < n; j++) {
    // full is a point over all columns: solution values where a component has a solution, the
    // relaxation elsewhere, and the fixed values outside the components.
    dp.full[j] = labels[j] == 0 || cms[labels[j] - 1]->hassol ? sol->x[j] : relaxx[j];
    if (labels[j] == 0) dp.fixedobj += pd->obj[j] * sol->x[j];
  }
  for (int k = 0; k < K; k++) {
    ComponentModel *c = cms[k];
    if (!c->hassol) c->infcount = infeasibilities(mip, c, relaxx, sosbeg[k + 1] - sosbeg[k], soss + sosbeg[k]);
    double ref = 0;
    for (int p = 0; p < c->ncols; p++) ref += dp.full[c->elems[p]] * pd->obj[c->elems[p]];
    c->refobj = ref;
  }
  addwork(counter, 4.0 * n);
  T->decompprogress = &dp;

  int *order = envalloc<int>(env, static_cast<size_t>(K) + 1);
  double *score = envalloc<double>(env, static_cast<size_t>(K) + 1);
  struct Free {
    Env *e;
    int *o;
    double *s;
    ~Free() {
      envfree(e, o);
      envfree(e, s);
    }
  } guard{env, order, score};
  if (!order || !score) return OOM;
  bool improvereset = false, stop = false;
  double allowance = 1;
  int idle = 0;
  for (int w = 0; !stop; w++) {
    // The first sweep gives each component a single node, the second SubMIPNodes, and later ones
    // grow by 1.3 up to 50000. With SubMIPNodes = 500 the allowances run 1, 500, 650, 845.
    if (w == 1) allowance = env->SubMIPNodes;
    else if (w > 1) allowance = std::min(1.3 * allowance, 50000.0);
    int live = 0, anysol = 0, allsol = 1;
    for (int k = 0; k < K; k++) {
      if (cms[k]) live++;
      const bool has = !cms[k] || cms[k]->hassol;
      anysol |= has ? 1 : 0;
      allsol &= has ? 1 : 0;
    }
    // One component left after the early sweeps is just the remaining model, so it goes to the
    // tree search. If that happens later, the sub-search holds real progress and goes on with the
    // full allowance set below.
    if (live == 0 || (w <= 2 && live == 1)) break;
    if (w >= 3 && live == 1) allowance = 50000;
    int len = 0;
    // While some components have a solution and others have none, only those without one take
    // part, because the combined point needs all of them. A finished component counts as having
    // one.
    for (int k = 0; k < K; k++)
      if (cms[k] && (!anysol || allsol || !cms[k]->hassol)) order[len++] = k;
    const bool bygap = anysol && allsol;
    if (bygap) {
      for (int k = 0; k < K; k++)
        if (cms[k]) score[k] = std::fabs(cms[k]->obj - cms[k]->bound);
      std::stable_sort(order, order + len, [&](int a, int b) { return score[a] > score[b]; });
    }
    addwork(counter, 3.0 * K + (bygap ? 2.0 * len : 0.0));
    double before = 0;
    for (int k = 0; k < K; k++)
      if (cms[k]) before += cms[k]->nodes;
    const int finished0 = *unsolved;
    for (int r = 0; r < len && !stop; r++) {
      const int j = order[r];
      if (!cms[j]) continue;
      // With a solution everywhere, the sweep is cut short once the leading gap dwarfs the current
      // one. Gaps 1000 and 1 with two unsolved at r = 1 give 999 > 1 * 100 * 1, so the next sweep
      // returns to the large one first.
      if (bygap && r > 0 && score[order[0]] - score[j] > (*unsolved - r) * 100.0 * (std::fabs(score[j]) + 1e-10))
        break;
      if (w <= 1 && *unsolved <= 1) break;
      if (int rc = sweep(dp, j, allowance, &withsol, &improvereset, changed, unsolved, &stop)) return rc;
    }
    // A sweep that neither explores a node nor finishes a component would
    // repeat itself for ever.
    double after = 0;
    for (int k = 0; k < K; k++)
      if (cms[k]) after += cms[k]->nodes;
    // The node sum drops when a finished component is freed, so the count of unsolved ones is
    // compared as well. Three idle sweeps in a row end the rotation.
    idle = after <= before && *unsolved == finished0 ? idle + 1 : 0;
    if (idle >= 3) break;
  }
  return 0;
}

}  // namespace

namespace {

// Lowers the node limit of a running sub-search: the search reads it
// from the environment of its own record (that of the presolved model),
// and a later continuation from the sub-model's environment.
void capnodelimit(Model *sub, void *cbdata, double limit) {
  const MipWork *solver = static_cast<CallbackData *>(cbdata)->solver;
  Env *senv = solver ? mipenv(solver->top ? solver->top : solver) : sub->env;
  const double v = std::min(senv->NodeLimit, limit);
  senv->NodeLimit = v;
  // The limit only goes down here; the next sweep sets this one afresh.
  sub->env->NodeLimit = std::min(sub->env->NodeLimit, v);
}

// Ends a running sub-search at its next limit check, wherever it is.
void stopsubsearch(Model *sub, void *cbdata) {
  const MipWork *solver = static_cast<CallbackData *>(cbdata)->solver;
  if (solver) mipenv(solver->top ? solver->top : solver)->TORV_PAR_VTIMELIMIT = 0;
  sub->env->TORV_PAR_VTIMELIMIT = 0;
}

}  // namespace

// Folds the running component's figures into dp, checks the limits of the whole search and calls
// the host's callback on its behalf. It returns 0 in every case: a host error is kept in dp->cbrc,
// which sweep reads after the solve.
int componentcallback(Model *sub, void *cbdata, int where, DecompProgress *dp) {
  MipWork *mip = dp->mip;
  Env *env = mipenv(mip);
  // Only the component's own search reports here; the solves nested in it
  // (the clean-up of its solution, say) pass through without a word.
  const auto *own = static_cast<const CallbackData *>(cbdata);
  if ((where != CB_MIP && where != CB_MIPNODE) || !own || own->tag != CBDATA_TAG || !own->solver) return 0;
  if (where == CB_MIP) {
    double v = 0;
    int iv = 0;
    // A query that fails ends the event quietly; dp keeps its earlier values and the host is not
    // called this time.
    if (TVKcbget(cbdata, where, TVK_CB_MIP_ITRCNT, &v)) return 0;
    dp->iters = v;
    if (TVKcbget(cbdata, where, TVK_CB_MIP_NODLFT, &v)) return 0;
    dp->opennodes = v;
    if (TVKcbget(cbdata, where, TVK_CB_MIP_NODEVALUE2, &iv)) return 0;
    dp->count2 = iv;
    if (TVKcbget(cbdata, where, TVK_CB_MIP_NODEVALUE3, &iv)) return 0;
    dp->count3 = iv;
    if (TVKcbget(cbdata, where, TVK_CB_MIP_NODEBOUND, &v)) return 0;
    dp->refobj = v;
  } else if (where == CB_MIPNODE) {
    double v = 0;
    if (TVKcbget(cbdata, where, TVK_CB_MIPNODE_NODCNT, &v)) return 0;
    dp->nodes = std::max(v, 1.0);
    if (TVKcbget(cbdata, where, TVK_CB_MIPNODE_OBJBND, &v)) return 0;
    dp->bound = std::max(dp->bound, v);
    if (TVKcbget(cbdata, where, TVK_CB_MIPNODE_OBJBNDC, &v)) return 0;
    dp->cbound = std::max(dp->cbound, v);
    const auto *node = static_cast<const NodeHandle *>(static_cast<CallbackData *>(cbdata)->wheredata);
    NodeFacts f{};
    if (node) getnodefacts(env, node, &f);
    dp->nodestatus = f.status == 1 ? 2 : f.status;
    dp->depth = f.depth;
    // The objective splits over the components, so the bounds of the others plus that of the
    // running one bound the whole model. The best bound seen so far is used, as a node's figure
    // may be lower.
    raisenodesetbound(mip, dp->boundsum + dp->bound);
    // A limit hit by the whole search cannot stop the sub-search directly; a node limit of 1 makes
    // it end by its own rules.
    if (checkmiplimits(mip, dp->counter) != 1) capnodelimit(sub, cbdata, 1);
    if (dp->nodestatus != 0) {
      LogNodeEvent ev{dp->nodestatus, dp->depth, dp->refsum + dp->refobj, dp->infsum, 0, 0};
      lognodeevent(mip, ev, gatherlogprogress(mip), dp->counter);
    }
  }
  // An error of the host's callback ends the sub-search at once, and then
  // the whole search with its code; the host hears nothing more.
  if (!dp->cbrc) {
    // Set just around the call, because cbdata belongs to the current event of the sub-search.
    dp->cbdata = cbdata;
    int rc = invokecb(env, mip, where, mip->root, 0, dp->counter ? &dp->counter->work : nullptr);
    dp->cbdata = nullptr;
    if (rc) {
      dp->cbrc = rc;
      stopsubsearch(sub, cbdata);
    }
  }
  if (env->NodeLimit < 1e100) capnodelimit(sub, cbdata, std::max(0.0, env->NodeLimit - dp->nodesum + 1));
  if (checkterminate(env)) capnodelimit(sub, cbdata, 1);
  return 0;
}

// With an incumbent, -1 runs both phases, or the sequential one alone under a soft limit. Without
// an incumbent and with a soft limit, -1 runs neither. Values other than -1 and 1 run both in any
// case.
void decompphases(bool incumbent, int disconnected, bool softlimit, bool *sequential, bool *rotation) {
  // Without an incumbent, -1 asks for the rotation alone; 1 always for the
  // sequential phase alone; a soft limit keeps -1 from rotating.
  *sequential = incumbent || disconnected != -1;
  *rotation = disconnected != 1 && !(disconnected == -1 && softlimit);
}

// Runs the sequential phase, then the rotation on what is left, each with a fresh Phase, as the
// first one's fixings alter the labelling. Whatever changed sides or root bounds invalidates the
// relaxation, so it is built anew at the end.
int solvecomponents(MipWork *mip, MipRelax **relax, WorkCounter *counter) {
  Env *env = mipenv(mip);
  MipWork *T = mip->top ? mip->top : mip;
  const int P = env->Disconnected;
  const bool inc = hasincumbent(mip) != 0;
  bool sequential = false, rotation = false;
  decompphases(inc, P, env->TORV_PAR_VTIMESOFTLIMIT < 1e100, &sequential, &rotation);
  int changed = 0, rc = 0;
  if (sequential && candecompose(mip)) {
    Phase ph{mip, env, counter};
    bool go = false;
    rc = ph.setup(&go);
    if (!rc && go) {
      int solved = 0;
      T->decomprunning = 1;
      rc = ph.sequential(&solved, &changed);
      // A search that stopped still keeps the components fixed so far; a
      // model proven infeasible needs none of it.
      const int st = mipstatus(T);
      if (!rc && st != TVK_INFEASIBLE && (st == 1 || ph.sol->nfixed > 0))
        rc = applycomponentfixings(mip, ph.sol, &changed, counter);
      T->decomprunning = 0;
      if (!rc && solved > 0) T->compfixings += solved;
      // With at most one component unsolved there is nothing left to rotate over.
      if (solved >= ph.K - 1) rotation = false;
    }
  }
  if (rc) return rc;
  // The rotation solves all components at once, sweeping over them with
  // growing node allowances and continuing each sub-search where it
  // stopped.
  if (rotation && candecompose(mip) && env->TORV_PAR_FEASHELPER >= -1 && env->TORV_PAR_DISTRIBUTED == 0) {
    T->manycomps = 0;
    Phase ph{mip, env, counter};
    bool go = false;
    rc = ph.setup(&go);
    if (!rc && go) {
      int unsolved = 0;
      T->decomprunning = 1;
      rc = ph.rotation(&changed, &unsolved);
      const int st = mipstatus(T);
      if (!rc && st != TVK_INFEASIBLE && (st == 1 || ph.sol->nfixed > 0))
        rc = applycomponentfixings(mip, ph.sol, &changed, counter);
      T->decomprunning = 0;
      if (!rc) T->compfixings += ph.K - unsolved;
      // Tells the later search that several components are still open.
      if (unsolved > 1) T->manycomps = 1;
    }
  }
  if (rc) return rc;
  if (changed && relax && *relax) {
    // Read before the relaxation is freed; the thread setting and the link from mip have to
    // survive the exchange.
    const int threads = (*relax)->lpmodel->env->Threads;
    const bool linked = mip->relax == *relax;
    freerelax(env, relax);
    // Cleared at once, so that a failing createrelax does not leave mip pointing at freed memory.
    if (linked) mip->relax = nullptr;
    if ((rc = createrelax(mip, 0, relax, 1, counter))) return rc;
    (*relax)->lpmodel->env->Threads = threads;
    if (linked) mip->relax = *relax;
    // The new relaxation does not know the cutoff of the old one, so a finite one is set again.
    if (getcutoff(mip) < 1e100) relaxsetcutoff(*relax, getcutoff(mip));
  }
  return 0;
}

}  // namespace tvk
