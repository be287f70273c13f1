// Biconnected parts presolved apart. A part of the model that meets the
// rest only through one column taking two values is solved on its own for
// each value; its columns then become affine functions of that joint
// column (two points always lie on a line), or constants, and its rows go.
// A value that leaves the part infeasible fixes the joint column at the
// other one.
#include "presolve/prepbicon.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/quality.h"
#include "heuristics/submip.h"
#include "mip/mipbuf.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepsubst.h"
#include "presolve/prepsubsume.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The model's columns are linked into a graph, and a depth-first search finds the subtrees that
// hang on a single cut column. prepbiconnected builds the graph once, then for each tree runs
// searchtree and hands every candidate to trypart, which collects the part, builds a sub-model,
// solves it twice and edits the model. The graph is not rebuilt as the model shrinks, so
// collectpart checks each candidate again on the live entries. The work arrays in Bicon are shared
// by all candidates, so colmap, rowseen and target must be back at their neutral values after each
// one.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The column graph: each row a cycle over its live columns, each
// off-diagonal quadratic objective pair an edge; lists sorted, no repeats.
struct ColGraph {
  MipBuf<int64_t> beg;
  MipBuf<int32_t> adj;
  explicit ColGraph(Env *env) : beg(env), adj(env) {}
  int64_t deg(int j) const { return beg[j + 1] - beg[j]; }
};

// A cycle suffices because removing one column does not disconnect it, so the columns of a row
// stay in one biconnected block. A row of 10 columns costs 10 edges this way instead of 45. A row
// of two gives its edge twice, and buildgraph removes the repeat.
template <class F> void eachedge(const PresolveModel *pm, F f) {
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 2) continue;
    int first = -1, prev = -1;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      if (prev >= 0) f(prev, z->col);
      else first = z->col;
      prev = z->col;
    }
    if (first >= 0 && prev != first) f(prev, first);
  }
  if (!pm->qdiag || !pm->qbeg) return;
  // A pair is taken only from its smaller index, so one stored under both columns gives a single
  // edge.
  for (int j = 0; j < pm->ncols; j++)
    for (int e = pm->qbeg[j]; e < pm->qbeg[j] + pm->qcnt[j]; e++)
      if (j < pm->qind[e]) f(j, pm->qind[e]);
}

int buildgraph(Env *env, PresolveModel *pm, ColGraph *g) {
  const int n = pm->ncols;
  if (!g->beg.alloc(n + 1, 0)) return OOM;
  int64_t edges = 0;
  eachedge(pm, [&](int a, int b) {
    // Degrees are counted one place ahead, so that the prefix sum below turns beg[j] into the
    // start of list j.
    g->beg[a + 1]++;
    g->beg[b + 1]++;
    edges++;
  });
  for (int j = 0; j < n; j++) g->beg[j + 1] += g->beg[j];
  if (!g->adj.alloc(static_cast<size_t>(2 * edges), 0)) return OOM;
  MipBuf<int64_t> fill(env);
  if (!fill.alloc(n, 0)) return OOM;
  for (int j = 0; j < n; j++) fill[j] = g->beg[j];
  eachedge(pm, [&](int a, int b) {
    g->adj[fill[a]++] = b;
    g->adj[fill[b]++] = a;
  });
  // Sort and compact each list in place.
  int64_t out = 0;
  // Writing in place works because out never passes the read position, and beg[j] is overwritten
  // only after its old value was used as the end of the previous list.
  for (int j = 0; j < n; j++) {
    int32_t *first = g->adj.p + g->beg[j], *last = g->adj.p + g->beg[j + 1];
    std::sort(first, last);
    int64_t start = out;
    for (int32_t *p = first; p < last; p++)
      if (out == start || g->adj[out - 1] != *p) g->adj[out++] = *p;
    g->beg[j] = start;
  }
  g->beg[n] = out;
  return 0;
}

struct Candidate {
  int first, end;  // discovery numbers of the subtree, end exclusive
};

// disc and low are the usual depth-first numbers, order maps a discovery number back to its
// column, and next is the position reached in each adjacency list. From cols on, the arrays
// describe the candidate in hand.
struct Bicon {
  PresolveModel *pm;
  Env *env;
  WorkTimer *timer;
  ColGraph g;
  MipBuf<int32_t> disc, low, parent, order, stack;
  MipBuf<int64_t> next;
  MipBuf<Candidate> cand;
  int ncand = 0;
  // Per candidate.
  MipBuf<int32_t> cols, rows, colmap, rowseen, ind, target;
  MipBuf<double> val, x0, x1, scale, shift;
  explicit Bicon(PresolveModel *p, Env *e, WorkTimer *t)
      : pm(p), env(e), timer(t), g(e), disc(e), low(e), parent(e), order(e), stack(e), next(e), cand(e),
        cols(e), rows(e), colmap(e), rowseen(e), ind(e), target(e), val(e), x0(e), x1(e), scale(e), shift(e) {}
};

// The two values need not be 0 and 1: an integer column with bounds 4 and 5 qualifies as well.
bool joinable(const PresolveModel *pm, int u) {
  return pm->coltype[u] != 'C' && pm->ub[u] == pm->lb[u] + 1.0;
}

// One depth-first tree from root; candidates in the order their subtrees
// finish (inner ones first). Returns the tree's column count.
int searchtree(Bicon &b, int root) {
  PresolveModel *pm = b.pm;
  const int n = pm->ncols;
  int count = 0, depth = 0;
  b.ncand = 0;
  // The root's parent is n, which is no column index, since -1 already means unvisited.
  b.parent[root] = n;
  b.disc[root] = b.low[root] = count;
  b.order[count++] = root;
  b.next[root] = b.g.beg[root];
  b.stack[depth++] = root;
  while (depth > 0) {
    // An explicit stack with one cursor per column replaces recursion, whose depth could reach the
    // number of columns.
    int u = b.stack[depth - 1];
    if (b.next[u] < b.g.beg[u + 1]) {
      int v = b.g.adj[b.next[u]++];
      if (b.parent[v] == -1) {
        b.parent[v] = u;
        b.disc[v] = b.low[v] = count;
        b.order[count++] = v;
        b.next[v] = b.g.beg[v];
        b.stack[depth++] = v;
      } else if (v != b.parent[u]) {
        b.low[u] = std::min(b.low[u], b.disc[v]);
      }
      continue;
    }
    depth--;
    if (depth == 0) break;
    int p = b.stack[depth - 1];
    // If nothing below u reaches above p, then p separates u's subtree from the rest. With edges
    // 0-1, 1-2, 2-3 and 3-1 from root 0, column 2 has low 1, equal to the discovery number of
    // column 1, so the candidate is {2, 4}. Discovery numbers in a subtree are consecutive, so
    // this range names it fully. The root is not used as a joint.
    if (b.low[u] >= b.disc[p] && b.parent[p] != n && joinable(pm, p)) b.cand[b.ncand++] = {b.disc[u], count};
    b.low[p] = std::min(b.low[p], b.low[u]);
  }
  return count;
}

// The live columns of the subtree, the part's rows and its joint column;
// false when the part cannot be solved apart.
bool collectpart(Bicon &b, const Candidate &c, int *ncols, int *nrows, int *joint) {
  PresolveModel *pm = b.pm;
  int k = 0;
  for (int t = c.first; t < c.end; t++) {
    int j = b.order[t];
    // An earlier candidate may have removed columns of this subtree.
    if (pm->colcnt[j] < 0) continue;
    b.cols[k++] = j;
  }
  *ncols = k;
  *nrows = 0;
  *joint = -1;
  // Parts above a quarter of the columns are not worth two full solves here, and an empty part has
  // nothing to solve.
  if (k == 0 || k > pm->ncols / 4) return false;
  // Any other flag ties the column to something the sub-model does not carry.
  for (int t = 0; t < k; t++)
    if (pm->colflags[b.cols[t]] & ~(PCF_QOBJ | PCF_PRIORITY)) return false;
  for (int t = 0; t < k; t++) b.colmap[b.cols[t]] = t;
  bool ok = true;
  auto outside = [&](int j) {
    // Part columns are numbered below k. The first column met outside becomes the joint, and a
    // second, different one rules the part out.
    if (b.colmap[j] >= 0 && b.colmap[j] < k) return;
    if (*joint == -1) *joint = j;
    else if (*joint != j) ok = false;
  };
  for (int t = 0; t < k && ok; t++) {
    int j = b.cols[t];
    for (const PresolveNz *z = pm->colhead[j]; z && ok; z = z->nextincol) {
      if (z->col < 0 || pm->rowcnt[z->row] < 0 || b.rowseen[z->row]) continue;
      b.rowseen[z->row] = 1;
      b.rows[(*nrows)++] = z->row;
      for (const PresolveNz *w = pm->rowhead[z->row]; w && ok; w = w->nextinrow)
        if (w->col >= 0) outside(w->col);
    }
    if (pm->qdiag && pm->qbeg)
      for (int e = pm->qbeg[j]; e < pm->qbeg[j] + pm->qcnt[j] && ok; e++) outside(pm->qind[e]);
  }
  // Cleared on failure as well, since the next candidate uses the same marks.
  for (int t = 0; t < *nrows; t++) b.rowseen[b.rows[t]] = 0;
  // The joint column takes index k, the last column of the sub-model.
  if (ok && *joint >= 0) b.colmap[*joint] = k;
  return ok && *joint >= 0;
}

void resetmap(Bicon &b, int k, int joint) {
  for (int t = 0; t < k; t++) b.colmap[b.cols[t]] = -1;
  if (joint >= 0) b.colmap[joint] = -1;
}

// The sub-model: the part's columns, then the joint column.
int buildsub(Bicon &b, int k, int nrows, int joint, Model **out) {
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  MipBuf<double> obj(env), lb(env), ub(env);
  MipBuf<char> vtype(env);
  if (!obj.alloc(k + 1, 0.0) || !lb.alloc(k + 1, 0.0) || !ub.alloc(k + 1, 0.0) || !vtype.alloc(k + 1, 'C'))
    return OOM;
  // The pass t = k adds the joint column with its own cost; as it is fixed in each solve, that
  // cost does not change which point is optimal.
  for (int t = 0; t <= k; t++) {
    int j = t < k ? b.cols[t] : joint;
    obj[t] = pm->obj[j];
    lb[t] = pm->lb[j];
    ub[t] = pm->ub[j];
    vtype[t] = pm->coltype[j];
  }
  Model *sub = nullptr;
  int rc = newmodelinternal(env, &sub, 0, "sub", k + 1, obj.p, lb.p, ub.p, vtype.p, nullptr);
  if (rc) return rc;
  *out = sub;
  sub->usermodel = pm->model && pm->model->usermodel ? pm->model->usermodel : pm->model;
  for (int t = 0; !rc && t < nrows; t++) {
    int r = b.rows[t], len = 0;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      b.ind[len] = b.colmap[z->col];
      b.val[len++] = z->value;
    }
    rc = TVKaddconstr(handle(sub), len, b.ind.p, b.val.p, pm->sense[r], pm->rhs[r], nullptr);
  }
  if (!rc && pm->qdiag && pm->qbeg) {
    for (int t = 0; !rc && t < k; t++) {
      int j = b.cols[t];
      if (pm->qdiag[j] != 0.0) {
        // The stored matrix is in half form: a diagonal q stands for q/2 x^2, whereas an
        // off-diagonal pair occurs twice and so counts with its full value. That is why only the
        // diagonal is halved.
        double q = 0.5 * pm->qdiag[j];
        rc = TVKaddqpterms(handle(sub), 1, &t, &t, &q);
      }
      for (int e = pm->qbeg[j]; !rc && e < pm->qbeg[j] + pm->qcnt[j]; e++) {
        int s = b.colmap[pm->qind[e]];
        // Each pair is added once, from its lower index. Pairs with the joint column are included,
        // because k is larger than any t.
        if (s > t) rc = TVKaddqpterms(handle(sub), 1, &t, &s, &pm->qval[e]);
      }
    }
  }
  if (!rc) rc = applypendingchanges(sub);
  return rc;
}

void subparams(Bicon &b, Model *sub) {
  Env *env = b.env, *senv = sub->env;
  double nnz = static_cast<double>(sub->pdata->numnz);
  // The budget grows with the sub-model's size. At the top level, 100 nonzeros give 1e7 from the
  // size plus the fixed 1e7, and a timer budget of 1e8 adds 2e7, in total 4e7.
  double budget = nnz * 1e5;
  if (env->submiplevel == 0) {
    double own = b.timer ? worktimerbudget(b.timer) : 0.0;
    budget += 1e7 + (own < 1e100 ? 0.2 * own : nnz * 2e5);
  }
  setsubmipparams(senv, env, 0, b.pm->workcounter, 500, budget, 1e100);
  // These assignments follow setsubmipparams so that they override what it sets. An objective
  // cutoff could make a feasible part look infeasible, and trypart would then fix the joint column
  // wrongly.
  senv->Cutoff = 1e100;
  senv->Threads = env->Threads;
  // The solutions are built into the substitutions, so a point merely within a gap of the optimum
  // would cost objective value for good.
  senv->MIPGap = 0.0;
  senv->MIPGapAbs = 0.0;
  senv->submiplevel = env->submiplevel;
  if (env->submiplevel == 0) senv->TORV_PAR_MIPCLEANUP = 2;
  senv->DegenMoves = env->DegenMoves;
  senv->TORV_PAR_PREPROBE = env->TORV_PAR_PREPROBE;
  senv->TORV_PAR_DUALDEGENMOVES = env->TORV_PAR_DUALDEGENMOVES;
  senv->AggFill = env->AggFill;
  senv->TORV_PAR_INFPROOF = env->TORV_PAR_INFPROOF;
  senv->TORV_PAR_MIPLIM = env->TORV_PAR_MIPLIM;
}

// Solves the sub-model with the joint column (sub-model column k) at its
// lower bound plus t; *status 12 when the optimum fails the tolerances.
int solveat(Bicon &b, Model *sub, int k, int joint, int t, double *x, int *status) {
  PresolveModel *pm = b.pm;
  double v = pm->lb[joint] + t;
  // Both bounds are written on every call, so the second solve replaces the value left by the
  // first.
  int rc = TVKsetdblattrelement(handle(sub), "LB", k, v);
  if (!rc) rc = TVKsetdblattrelement(handle(sub), "UB", k, v);
  if (!rc) rc = applypendingchanges(sub);
  if (!rc) rc = solvemodel(sub, pm->workcounter);
  if (!rc) rc = TVKgetintattr(handle(sub), "Status", status);
  if (rc || *status != TVK_OPTIMAL) return rc;
  if ((rc = TVKgetdblattrarray(handle(sub), "X", 0, k + 1, x))) return rc;
  if ((rc = unscalemodel(sub, 0))) return rc;
  // Rounding comes before the violation check so that the tested point is the very one the
  // substitution will use.
  for (int s = 0; s < k; s++)
    if (pm->coltype[b.cols[s]] != 'C') x[s] = std::floor(x[s] + 0.5);
  double vio = 0.0, intvio = 0.0;
  if ((rc = maxsolvio(sub, x, 1, &vio, &intvio, 0))) return rc;
  if (vio > b.env->FeasibilityTol || intvio > b.env->IntFeasTol) *status = TVK_NUMERIC;
  return 0;
}

bool multipliersfit(const Bicon &b, int k, int joint) {
  const PresolveModel *pm = b.pm;
  double lim = b.env->TORV_PAR_AGGMULTLIMIT;
  if (pm->multlo[joint] < 1.0 / lim || pm->multhi[joint] > lim) return false;
  for (int t = 0; t < k; t++) {
    int j = b.cols[t];
    // The distance between the two solutions is the scale the column would get. Columns that
    // hardly move become constants and need no check.
    double d = std::fabs(b.x1[t] - b.x0[t]);
    if (pm->colcnt[j] <= 0 || d < 1e-10) continue;
    if (d * pm->multlo[j] < 1.0 / lim || d * pm->multhi[j] > lim) return false;
  }
  return true;
}

// Both values optimal: fix or substitute every part column, then drop the
// rows left holding the joint column alone.
int replacepart(Bicon &b, int k, int nrows, int joint) {
  PresolveModel *pm = b.pm;
  Env *env = b.env;
  // One column out of range leaves the whole part untouched: its rows can only go if all its
  // columns are settled together.
  if (!multipliersfit(b, k, joint)) return 0;
  bool any = false;
  for (int t = 0; t < k; t++) {
    int j = b.cols[t];
    double a = b.x0[t], c = b.x1[t];
    if (std::fabs(a - c) < 1e-10) {
      // Two nearly equal values of opposite sign collapse to exactly 0; otherwise the midpoint is
      // taken.
      double v = (a < 0 && c > 0) || (a > 0 && c < 0) ? 0.0 : 0.5 * (a + c);
      if (int rc = prepfixcol(env, pm, j, 1, v, env->TORV_PAR_INFBOUND)) return rc;
    } else if ((pm->colflags[j] & ~PCF_QOBJ) == 0) {
      double s = c - a;
      b.target[j] = joint;
      b.scale[j] = s;
      // The line passes through a at the joint's lower bound and c one above it. With bounds 4 and
      // 5, a = 2 and c = 5, the scale is 3 and the shift 2 - 12 = -10, which gives 2 at 4 and 5 at
      // 5.
      b.shift[j] = a - s * pm->lb[joint];
      any = true;
    }
  }
  if (any) {
    int count = 0;
    int rc = prepsubstcols(pm, env, b.target.p, b.scale.p, b.shift.p, 1, &count);
    // Reset before the error check, so that target is neutral again on either path.
    for (int t = 0; t < k; t++) b.target[b.cols[t]] = -1;
    if (rc) return rc;
  }
  for (int t = 0; t < nrows; t++) {
    int r = b.rows[t];
    // A row with two or more live entries still restricts some column and has to stay.
    if (pm->rowcnt[r] < 0 || pm->rowcnt[r] > 1) continue;
    if (pm->rowcnt[r] == 1) {
      const PresolveNz *z = pm->rowhead[r];
      int passed = 0;
      while (z && z->col < 0) z = z->nextinrow, passed++;
      prepcharge(pm, 2.0 * passed);
      // A single remaining entry must be the joint column. Both of its values were checked against
      // the row in the two solves, so the row says nothing more.
      if (!z || z->col != joint) continue;
    }
    prepremoveredundantrow(pm, r);
  }
  prepcharge(pm, 3.0 * nrows);
  return 0;
}

int trypart(Bicon &b, const Candidate &c) {
  PresolveModel *pm = b.pm;
  int k = 0, nrows = 0, joint = -1;
  bool ok = collectpart(b, c, &k, &nrows, &joint);
  if (!ok) {
    resetmap(b, k, joint);
    return 0;
  }
  Model *sub = nullptr;
  int rc = buildsub(b, k, nrows, joint, &sub);
  // Neither optimal nor infeasible, so a solve that never ran triggers no reduction.
  int s0 = TVK_LOADED, s1 = TVK_LOADED;
  if (!rc) {
    subparams(b, sub);
    rc = solveat(b, sub, k, joint, 0, b.x0.p, &s0);
    // Without a usable first result the second solve could not lead to a substitution, so it is
    // skipped after a numeric failure.
    if (!rc && s0 != TVK_NUMERIC) rc = solveat(b, sub, k, joint, 1, b.x1.p, &s1);
  }
  freemodelinternal(&sub);
  if (!rc) {
    // Only a pair of optima or a proven infeasibility changes the model; a solve stopped by a
    // limit leaves the part as it is. If the lower value is infeasible the joint column is fixed
    // at its upper bound, and the part's rows stay for later presolve steps.
    if (s0 == TVK_OPTIMAL && s1 == TVK_OPTIMAL)
      rc = replacepart(b, k, nrows, joint);
    else if (s0 == TVK_INFEASIBLE)
      rc = prepfixcol(b.env, pm, joint, 1, pm->ub[joint], b.env->TORV_PAR_INFBOUND);
    else if (s1 == TVK_INFEASIBLE)
      rc = prepfixcol(b.env, pm, joint, 1, pm->lb[joint], b.env->TORV_PAR_INFBOUND);
  }
  resetmap(b, k, joint);
  return rc;
}

// The graph knows only linear rows and quadratic objective pairs. Any other construct could link a
// part to the rest unnoticed, so such models are left alone.
bool excluded(const PresolveModel *pm) {
  return pm->nsos - pm->nsosdel > 0 || pm->npwlcols > 0 || pm->nqc > 0 || pm->ngenconstrs - pm->ngencondel > 0 ||
         pm->nnlconstrs > 0 || pm->nldag;
}

// ind and val get one place more than there are columns, for a row that holds the part's columns
// and the joint. The -1 and 0 fills are the neutral values that the later resets restore.
int allocate(Bicon &b) {
  const int n = b.pm->ncols, m = b.pm->nrows;
  if (!b.disc.alloc(n, -1) || !b.low.alloc(n, -1) || !b.parent.alloc(n, -1) || !b.order.alloc(n, 0) ||
      !b.stack.alloc(n, 0) || !b.next.alloc(n, 0) || !b.cand.alloc(n, Candidate{0, 0}) || !b.cols.alloc(n, 0) ||
      !b.rows.alloc(m, 0) || !b.colmap.alloc(n, -1) || !b.rowseen.alloc(m, 0) || !b.ind.alloc(n + 1, 0) ||
      !b.target.alloc(n, -1) || !b.val.alloc(n + 1, 0.0) || !b.x0.alloc(n + 1, 0.0) || !b.x1.alloc(n + 1, 0.0) ||
      !b.scale.alloc(n, 1.0) || !b.shift.alloc(n, 0.0))
    return OOM;
  return 0;
}

}  // namespace

int prepbiconnected(PresolveModel *pm, Env *env, WorkTimer *timer) {
  if (pm->compressed || !pm->coltype || excluded(pm)) return 0;
  Bicon b(pm, env, timer);
  int rc = buildgraph(env, pm, &b.g);
  if (!rc) rc = allocate(b);
  if (rc) return rc;
  const int n = pm->ncols;
  for (int root = 0; root < n; root++) {
    // parent is not cleared between trees, so each connected component is searched once.
    if (b.g.deg(root) == 0 || pm->colcnt[root] < 0 || b.parent[root] != -1) continue;
    int count = searchtree(b, root);
    // Numbers start at 0 again in the next tree. order is reused there too, so this tree's
    // candidates must be finished before the next search.
    for (int t = 0; t < count; t++) b.disc[b.order[t]] = b.low[b.order[t]] = -1;
    for (int t = 0; t < b.ncand; t++) {
      if ((rc = trypart(b, b.cand[t]))) return rc;
      // Running out of budget is no error: the reductions made so far are complete in themselves
      // and stand.
      if (timer && worktimerbudgetspent(timer, pm->workcounter)) return 0;
    }
  }
  return 0;
}

}  // namespace tvk
