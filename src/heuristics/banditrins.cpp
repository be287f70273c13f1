/*
 * Builds a fixing order over a MIP's columns from its constraint structure and passes it with
 * target values to fixandpropagate. rinsheur takes the incumbent, or failing that mip->guide, as
 * reference point; rinscore then turns the variant into a constraint list for rinsconswalk, a call
 * of rinsrowwalk, or both in that order. The constraint walk appends eligible columns to outcols,
 * while the row walk reads outcols as a preferred start and then writes it anew. Both draw from
 * the caller's RandState, so the sequence of draws is part of the result. Scratch arrays sit in
 * Buf and Incidence, which free them on return.
 */
#include "heuristics/banditrins.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/qualitywork.h"
#include "env/rowmatrix.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "nonlinear/nlstats.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double INF = 1e30;         // bounds from here on are infinite
constexpr double WALKFIXED = 1e-13;  // the walk skips columns fixed this tightly
constexpr double WALKTOL = 1e-6;     // activity test of the walk
constexpr double AGREE = 1e-6;       // relaxation and reference agree

// An array of the call, freed on every way out.
template <class T>
struct Buf {
  Env *env;
  T *p = nullptr;
  Buf(Env *e, size_t n, bool zero = false) : env(e) {
    // At least one element is requested, so a null p means a failed allocation and never an empty
    // array.
    size_t m = std::max<size_t>(n, 1);
    p = zero ? envzalloc<T>(env, m) : envalloc<T>(env, m);
  }
  ~Buf() { envfreearray(env, p); }
  // The destructor frees p, so a copy would free the same array twice.
  Buf(const Buf &) = delete;
  Buf &operator=(const Buf &) = delete;
  T &operator[](size_t i) { return p[i]; }
  explicit operator bool() const { return p != nullptr; }
};

// The constraint counts of the numbering R, S, Q, P, F.
struct Counts {
  // The field order is the constraint numbering itself: counts() fills it by position, and
  // rinsconswalk subtracts the counts in this order to find a constraint's kind.
  int R, S, Q, P, F;
  int all() const { return R + S + Q + P + F; }
};
Counts counts(const ProblemData *pd) {
  return {pd->numconstrs, pd->numsos, pd->numqconstrs, pd->numbilinear, pd->numnlconstrs};
}

// The column-taking state of a constraint walk.
struct Collect {
  // The pointers are borrowed. mark is indexed by column and nonzero for one already in out, which
  // keeps out free of duplicates and within one place per column.
  const ProblemData *pd;
  const char *vtype;
  const double *lb, *ub;  // global bounds
  const double *ref;
  int32_t *mark;
  int32_t *out;
  int *count;
  WorkCounter *counter;

  bool integer(int j) const { return vtype[j] != 'C'; }
  bool fixed(int j) const { return lb[j] == ub[j]; }

  // Takes column j under eligibility type t (partner -1: none).
  void take(int j, int t, int partner) {
    workcounteradd(counter, 5);
    if (j < 0 || mark[j] || fixed(j)) return;
    // Integer columns pass under any t, which only decides on continuous ones: 0 refuses them, 1
    // takes them, 2 takes those at zero in ref, and 3 takes one whose partner is continuous, not
    // fixed and not yet taken.
    bool ok = integer(j);
    if (!ok) {
      if (t == 1) ok = true;
      else if (t == 2) ok = std::fabs(ref[j]) <= 1e-10;
      else if (t == 3 && partner >= 0) {
        workcounteradd(counter, 5);
        // The mark test lets one factor of a continuous product through: for x*y, x is taken and
        // marked, then y finds its partner marked and is refused. One fixed factor already makes
        // the term linear. In a square the partner is j itself, still unmarked here, so j is
        // taken.
        ok = !integer(partner) && lb[partner] < ub[partner] && !mark[partner];
      }
    }
    if (!ok) return;
    mark[j] = 1;
    out[(*count)++] = j;
  }
};

// rinscollect: the eligible columns of one list.
void rinscollect(Collect &c, int n, const int32_t *cols, int t) {
  for (int k = 0; k < n; k++) c.take(cols[k], t, -1);
}

// rinscollectpair: one column with its partner rule.
void rinscollectpair(Collect &c, int j, int partner, int t) { c.take(j, t, t == 3 ? partner : -1); }

// Shuffles positions start..count-1: each position is exchanged with one
// drawn uniformly among them.
void shufflenew(RandState *rs, int32_t *out, int start, int count, WorkCounter *counter) {
  int n = count - start;
  // With fewer than two new columns nothing is drawn, and the random stream stays where it was.
  if (n < 2) return;
  for (int a = start; a < count; a++) {
    int b = start + randint(rs) % n;
    std::swap(out[a], out[b]);
  }
  workcounteradd(counter, 2.0 * n);
}

// rinscollectshuffle: take, then shuffle what was taken.
void rinscollectshuffle(Collect &c, RandState *rs, int n, const int32_t *cols, int t) {
  // The count before taking marks where this list's columns begin, so the shuffle leaves the
  // columns of earlier constraints in place.
  int start = *c.count;
  rinscollect(c, n, cols, t);
  shufflenew(rs, c.out, start, *c.count, c.counter);
}

// The group shuffle of the constraint orders: entry i goes with entry
// randint mod i, from the last index down to 1.
void groupshuffle(RandState *rs, int32_t *v, int n) {
  // The partner index is below i, so no entry is exchanged with itself: three entries draw from
  // {0, 1} and then {0}, and two entries always swap. uniformshuffle, with mod i + 1, can leave
  // entries where they are.
  for (int i = n - 1; i >= 1; i--) std::swap(v[i], v[randint(rs) % i]);
}

// Fisher-Yates over v[0..n).
void uniformshuffle(RandState *rs, int32_t *v, int n) {
  for (int i = n - 1; i >= 1; i--) std::swap(v[i], v[randint(rs) % (i + 1)]);
}

// Column-to-constraint incidence built from a list of constraint
// member ranges: per column the constraints it is a member of.
struct Incidence {
  Env *env;
  int32_t *beg = nullptr, *list = nullptr;
  explicit Incidence(Env *e) : env(e) {}
  ~Incidence() {
    envfreearray(env, beg);
    envfreearray(env, list);
  }
  // members(k, visit) calls visit(j) for every member column of constraint k.
  template <class F>
  bool build(int ncols, int ncons, F members) {
    // Counts are stored one slot to the right, so the running sum turns them into start offsets:
    // member counts 2, 0, 1 give beg 0, 2, 2, 3. The constraints of column j then lie from
    // list[beg[j]] up to, not including, list[beg[j + 1]].
    beg = envzalloc<int32_t>(env, static_cast<size_t>(ncols) + 1);
    if (!beg) return false;
    int64_t total = 0;
    for (int k = 0; k < ncons; k++)
      members(k, [&](int j) {
        beg[j + 1]++;
        total++;
      });
    for (int j = 0; j < ncols; j++) beg[j + 1] += beg[j];
    list = envalloc<int32_t>(env, static_cast<size_t>(std::max<int64_t>(total, 1)));
    if (!list) return false;
    Buf<int32_t> fill(env, static_cast<size_t>(ncols), true);
    if (!fill) return false;
    // The visitor must report the same columns as in the counting pass, or writes leave the range
    // reserved for a column. A column reported twice by one constraint is listed twice.
    for (int k = 0; k < ncons; k++) members(k, [&](int j) { list[beg[j] + fill[j]++] = k; });
    return true;
  }
};

}  // namespace

int banditvariantcount(const ProblemData *pd) {
  Counts c = counts(pd);
  // With rows alone, variants 3, 4 and 5 would repeat 0, 2 and 1: the list of variant 3 would be
  // empty, and the grouped and mixed constraint lists would be the same.
  return c.S + c.Q + c.P + c.F > 0 ? NUM_BANDIT_VARIANTS : 3;
}

int rinsconswalk(Env *env, NodeData *nodedata, const double *refpoint, RandState *randstate, int flag, int m,
                 const int32_t *constraints, int *outcount, int32_t *outcols, WorkCounter *counter) {
  MipWork *mip = nodedata->mip;
  const ProblemData *pd = mip->model->pdata;
  const int C = pd->numvars;
  const Counts cn = counts(pd);
  Buf<int32_t> mark(env, static_cast<size_t>(C), true);
  if (!mark) return TVK_ERROR_OUT_OF_MEMORY;
  // Columns the caller already listed count as taken: they are not appended again, and as partners
  // they make a type 3 take refuse the other factor.
  for (int k = 0; k < *outcount; k++) mark[outcols[k]] = 1;
  const RowMatrix *rm = nullptr;
  if (cn.R > 0)
    if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
  Collect c{pd, mip->vtype, getgloballb(mip), getglobalub(mip), refpoint, mark.p, outcols, outcount, counter};
  // Type 3 without a partner takes integer columns only, so with flag 0 the linear parts give no
  // continuous columns while a product can still give one.
  const int lt = flag ? 1 : 3;  // linear parts and product terms of nonlinear constraints
  for (int e = 0; e < m && *outcount < C; e++) {
    workcounteradd(counter, 3);
    int k = constraints[e];
    int start = *outcount;
    if (k < cn.R) {
      int64_t b = rm->rowbeg[k];
      rinscollectshuffle(c, randstate, static_cast<int>(rm->rowend[k] - b), rm->rowind + b, flag);
      continue;
    }
    // Each failed test leaves k reduced by the group just passed, so k ends as the index within
    // its own kind. With R = 10, S = 2 and Q = 3, constraint 13 becomes 3, which is not below 2,
    // and then 1: quadratic constraint 1.
    if ((k -= cn.R) < cn.S) {
      rinscollectshuffle(c, randstate, pd->sosbeg[k + 1] - pd->sosbeg[k], pd->sosind + pd->sosbeg[k], flag ? 1 : 2);
      continue;
    }
    if ((k -= cn.S) < cn.Q) {
      rinscollect(c, pd->qclbeg[k + 1] - pd->qclbeg[k], pd->qclind + pd->qclbeg[k], lt);
      for (int t = pd->qcqbeg[k]; t < pd->qcqbeg[k + 1]; t++) {
        rinscollectpair(c, pd->qcqrow[t], pd->qcqcol[t], lt);
        rinscollectpair(c, pd->qcqcol[t], pd->qcqrow[t], lt);
      }
    } else if ((k -= cn.Q) < cn.P) {
      rinscollect(c, pd->bilinbeg[k + 1] - pd->bilinbeg[k], pd->bilinind + pd->bilinbeg[k], lt);
      rinscollectpair(c, pd->bilinvar1[k], pd->bilinvar2[k], lt);
      rinscollectpair(c, pd->bilinvar2[k], pd->bilinvar1[k], lt);
    } else if ((k -= cn.P) < cn.F) {
      c.take(nlconstrargvar(pd->nlconstrs[k]), flag, -1);
    }
    // Linear and product columns of one constraint are shuffled together here. Rows and SOS were
    // shuffled as they were collected and never reach this line.
    shufflenew(randstate, outcols, start, *outcount, counter);
  }
  return 0;
}

namespace {

// The RINS order of the row walk: the listed columns, then the candidates
// keyed by agreement of relaxation and reference (agreeing ones first, by
// reduced-cost magnitude), then every other column in random order.
int rinsorder(Env *env, MipWork *mip, const double *ref, const double *xbar, const double *rc, RandState *rs,
              int k, const int32_t *listed, int32_t *order, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  const int C = pd->numvars;
  const char *vtype = mip->vtype;
  Buf<int32_t> mark(env, static_cast<size_t>(C), true);
  Buf<double> key(env, static_cast<size_t>(C));
  Buf<double> buf(env, static_cast<size_t>(C));
  if (!mark || !key || !buf) return TVK_ERROR_OUT_OF_MEMORY;
  // The caller's columns keep their given order at the front, and the marks make the later stages
  // pass them by.
  for (int i = 0; i < k; i++) {
    order[i] = listed[i];
    mark[listed[i]] = 1;
  }
  int n = k;
  auto diff = [&](int j) { return xbar ? std::fabs(xbar[j] - ref[j]) : 0.0; };
  auto add = [&](int j, double v) {
    mark[j] = 1;
    key[j] = v;
    order[n++] = j;
  };
  // The small random term breaks ties, so integer columns with equal gaps do not always come in
  // index order.
  for (int j = 0; j < C; j++)
    if (vtype[j] != 'C' && !mark[j]) add(j, diff(j) + randdbl(rs) * 1e-6);
  const double *w = xbar ? xbar : ref;
  for (int s = 0; s < pd->numsos; s++)
    for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1]; t++) {
      int j = pd->sosind[t];
      if (vtype[j] != 'C' || mark[j] || std::fabs(w[j]) > 1e-5) continue;
      add(j, xbar && std::fabs(xbar[j]) > 1e-5 ? std::fabs(xbar[j]) : 0.0);
    }
  for (int b = 0; b < pd->numbilinear; b++) {
    int i = pd->bilinvar1[b], j = pd->bilinvar2[b];
    // A product adds a candidate only if both factors are continuous and neither is placed yet.
    // The factor with the smaller gap goes in, the first one on a tie; the other is left for the
    // random remainder unless a later structure picks it.
    if (vtype[i] != 'C' || vtype[j] != 'C' || mark[i] || mark[j]) continue;
    if (diff(j) < diff(i)) add(j, diff(j));
    else add(i, diff(i));
  }
  for (int f = 0; f < pd->numnlconstrs; f++) {
    int j = nlconstrargvar(pd->nlconstrs[f]);
    if (j >= 0 && vtype[j] == 'C' && !mark[j]) add(j, diff(j));
  }
  int32_t *cand = order + k;
  int nc = n - k;
  workcounteradd(counter, 2.0 * nc);
  // key is indexed by column, not by position in cand, so it stays valid while cand is permuted by
  // the three sorts.
  sortidxdblbuf(nc, key.p, cand, buf.p);
  int a = 0;
  while (a < nc && key[cand[a]] <= AGREE) a++;
  // The agreeing prefix gets new keys, since its gaps no longer say anything useful. The sort is
  // descending, so large reduced costs come first; without reduced costs the order is random.
  for (int i = 0; i < a; i++) {
    int j = cand[i];
    key[j] = (rc ? std::fabs(rc[j]) : 0.0) + randdbl(rs) * 1e-6;
  }
  sortidxdbldescbuf(a, key.p, cand, buf.p);
  for (int i = a; i < nc; i++) {
    int j = cand[i];
    // Here the gap stays the leading key: a reduced cost of 50 adds only 5e-9, enough to separate
    // near ties.
    key[j] += (rc ? std::fabs(rc[j]) : 0.0) * 1e-10 + randdbl(rs) * 1e-10;
  }
  sortidxdblbuf(nc - a, key.p, cand + a, buf.p);
  // The rest, each inserted at a uniformly drawn place among the rest.
  int r0 = n;
  for (int j = 0; j < C; j++) {
    if (mark[j]) continue;
    // The new end is a possible place too: with r0 = 4 and n = 6, p is 4, 5 or 6. The entry at p
    // moves to the end and j takes its place. After the loop order holds all C columns, which the
    // row walk relies on.
    int p = r0 + randint(rs) % (n - r0 + 1);
    order[n++] = order[p];
    order[p] = j;
    workcounteradd(counter, 1);
  }
  return 0;
}

}  // namespace

int rinsrowwalk(Env *env, NodeHandle *node, const double *refpoint, RandState *randstate, int *outcount,
                int32_t *outcols, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  const ProblemData *pd = mip->model->pdata;
  const int C = pd->numvars;
  const Counts cn = counts(pd);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const NodeLpResult *lp = node->data->lpresult;
  const double *xbar = lp && lp->x ? lp->x : nullptr;
  const double *rc = lp && lp->rc ? lp->rc : nullptr;
  // Without relaxation values the walk fixes at the reference point.
  const double *xfix = xbar ? xbar : refpoint;
  const double inttol = env->IntFeasTol, feastol = env->FeasibilityTol;

  Buf<int32_t> order(env, static_cast<size_t>(C));
  Buf<int32_t> mark(env, static_cast<size_t>(C), true);
  if (!order || !mark) return TVK_ERROR_OUT_OF_MEMORY;
  // rinsorder copies the listed columns into order, which is what allows outcols to be overwritten
  // from its first place further down.
  if (int r = rinsorder(env, mip, refpoint, xbar, rc, randstate, *outcount, outcols, order.p, counter)) return r;

  // Row states: hi = max activity - rhs, lo = min activity - rhs (equality
  // rows), with the counts of infinite contributions.
  const RowMatrix *rm = nullptr;
  if (cn.R > 0)
    if (int r = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return r;
  const int ncons = cn.R + cn.S;
  Buf<double> hi(env, static_cast<size_t>(cn.R)), lo(env, static_cast<size_t>(cn.R));
  Buf<int32_t> nhi(env, static_cast<size_t>(cn.R)), nlo(env, static_cast<size_t>(cn.R));
  Buf<char> eq(env, static_cast<size_t>(cn.R));
  Buf<char> done(env, static_cast<size_t>(ncons), true);
  Buf<int32_t> soscount(env, static_cast<size_t>(cn.S));
  Buf<char> nlarg(env, static_cast<size_t>(C), true);
  Buf<int32_t> newdone(env, static_cast<size_t>(ncons + cn.Q + cn.P));
  if (!hi || !lo || !nhi || !nlo || !eq || !done || !soscount || !nlarg || !newdone) return TVK_ERROR_OUT_OF_MEMORY;
  // An infinite contribution on a side that matters means the row is not yet met, whatever the
  // finite sum says. The lower side matters for equality rows only.
  auto rowdone = [&](int i, double tol) {
    return nhi[i] == 0 && hi[i] <= tol && (!eq[i] || (nlo[i] == 0 && lo[i] >= -tol));
  };
  for (int i = 0; i < cn.R; i++) {
    eq[i] = !negatedrow(pd, i) && pd->sense[i] == '=';
    double h = -pd->rhs[i], l = -pd->rhs[i];
    int ch = 0, cl = 0;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      int j = rm->rowind[e];
      double a = rm->rowval[e];
      // bh is the bound that makes the term largest and bl the one that makes it smallest; a
      // negative coefficient swaps them. Infinite bounds are counted instead of summed, so that
      // they can be taken out again exactly when the column is fixed.
      double bh = a > 0 ? ub[j] : lb[j], bl = a > 0 ? lb[j] : ub[j];
      if (std::fabs(bh) >= INF) ch++;
      else h += a * bh;
      if (std::fabs(bl) >= INF) cl++;
      else l += a * bl;
    }
    workcounteradd(counter, 6.0 + static_cast<double>(rm->rowend[i] - rm->rowbeg[i]));
    hi[i] = h;
    lo[i] = l;
    nhi[i] = ch;
    nlo[i] = cl;
    // A row already met by the global bounds is closed from the start, so the walk never lists
    // columns on its account.
    done[i] = rowdone(i, feastol);
  }
  auto refzero = [&](int j) { return std::fabs(refpoint[j]) <= inttol; };
  auto atzero = [&](int j) { return std::fabs(lb[j]) <= inttol && std::fabs(ub[j]) <= inttol; };
  for (int s = 0; s < cn.S; s++) {
    int cnt = 0;
    for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1]; t++) {
      int j = pd->sosind[t];
      // Counts the members that are zero in the reference but not yet held there by their bounds.
      // The SOS is complete when the walk has brought this count to zero.
      cnt += !atzero(j) && refzero(j);
    }
    workcounteradd(counter, 5.0 + 2.0 * (pd->sosbeg[s + 1] - pd->sosbeg[s]));
    soscount[s] = cnt;
    done[cn.R + s] = cnt == 0;
  }
  Incidence sosof(env);
  if (cn.S > 0 && !sosof.build(C, cn.S, [&](int s, auto visit) {
        for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1]; t++) visit(pd->sosind[t]);
      }))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int f = 0; f < cn.F; f++) {
    int j = nlconstrargvar(pd->nlconstrs[f]);
    if (j >= 0) nlarg[j] = 1;
  }

  // Quadratic constraints (q < Q) and product constraints (q >= Q): the
  // activity bounds over the walk's bounds (fixed columns at their walk
  // value) and the count of bilinear terms over two unfixed columns.
  const int NQ = cn.Q + cn.P;
  Buf<double> wl(env, static_cast<size_t>(C)), wu(env, static_cast<size_t>(C));
  Buf<int32_t> pairs(env, static_cast<size_t>(NQ)), stamp(env, static_cast<size_t>(NQ));
  Buf<char> walked(env, static_cast<size_t>(C), true);
  Buf<char> qdone(env, static_cast<size_t>(NQ), true);
  if (!wl || !wu || !pairs || !stamp || !walked || !qdone) return TVK_ERROR_OUT_OF_MEMORY;
  // wl and wu narrow to a point as columns are fixed. lb and ub must stay as they are, because the
  // row updates use them to remove a column's old contribution.
  std::copy(lb, lb + C, wl.p);
  std::copy(ub, ub + C, wu.p);
  double *wk = counter ? &counter->work : nullptr;
  struct Quad {
    int nq, nl;
    const int *qrow, *qcol, *lind;
    const double *qval, *lval;
    char sense;
    double rhs;
  };
  // Gives both kinds one shape, with a product constraint as a quadratic one of a single term. The
  // pointers lead into the problem data and own nothing. With Q = 3, q = 4 is product constraint
  // 1.
  auto quad = [&](int q) {
    if (q < cn.Q)
      return Quad{pd->qcqbeg[q + 1] - pd->qcqbeg[q], pd->qclbeg[q + 1] - pd->qclbeg[q], pd->qcqrow + pd->qcqbeg[q],
                  pd->qcqcol + pd->qcqbeg[q], pd->qclind + pd->qclbeg[q], pd->qcqval + pd->qcqbeg[q],
                  pd->qclval + pd->qclbeg[q], pd->qcsense[q], pd->qcrhs[q]};
    int b = q - cn.Q;
    return Quad{1, pd->bilinbeg[b + 1] - pd->bilinbeg[b], pd->bilinvar1 + b, pd->bilinvar2 + b,
                pd->bilinind + pd->bilinbeg[b], pd->bilincoef + b, pd->bilinval + pd->bilinbeg[b], pd->bilinsense[b],
                pd->bilinrhs[b]};
  };
  // Evaluated afresh over wl and wu on each call, unlike the row activities, which are updated in
  // place. The caller must therefore narrow wl and wu before asking.
  auto quaddone = [&](int q, double tol) {
    Quad d = quad(q);
    int ninf = 0;
    if (d.sense != '>') {
      double up = -minactivityquadcount(d.nq, d.qrow, d.qcol, d.qval, d.nl, d.lind, d.lval, wl.p, -1.0, wu.p,
                                        &ninf, wk);
      if (ninf > 0 || up <= -UNBOUNDED_ACTIVITY || up - d.rhs > tol) return false;
    }
    if (d.sense != '<') {
      double down = minactivityquadcount(d.nq, d.qrow, d.qcol, d.qval, d.nl, d.lind, d.lval, wl.p, 1.0, wu.p,
                                         &ninf, wk);
      if (ninf > 0 || down <= UNBOUNDED_ACTIVITY || down - d.rhs < -tol) return false;
    }
    return true;
  };
  auto unfixed = [&](int j) { return ub[j] - lb[j] > WALKFIXED; };
  for (int q = 0; q < NQ; q++) {
    Quad d = quad(q);
    int cnt = 0;
    // Squares are left out, as are products with a column that the bounds already fix: neither
    // waits for a second column.
    for (int t = 0; t < d.nq; t++) cnt += d.qrow[t] != d.qcol[t] && unfixed(d.qrow[t]) && unfixed(d.qcol[t]);
    pairs[q] = cnt;
    // Steps of the walk count from 0, so -1 matches none of them.
    stamp[q] = -1;
    workcounteradd(counter, q < cn.Q ? 7.0 + 6.0 * d.nq : 6.0);
    qdone[q] = quaddone(q, feastol);
  }
  Incidence quadof(env);
  if (NQ > 0 && !quadof.build(C, NQ, [&](int q, auto visit) {
        Quad d = quad(q);
        for (int t = 0; t < d.nl; t++) visit(d.lind[t]);
        for (int t = 0; t < d.nq; t++) {
          visit(d.qrow[t]);
          if (d.qcol[t] != d.qrow[t]) visit(d.qcol[t]);
        }
      }))
    return TVK_ERROR_OUT_OF_MEMORY;

  int out = 0;
  auto release = [&](int j) {
    // mark is 0 for a column the walk has not fixed, 1 for one fixed but not listed, and 2 for one
    // listed. The constraint loops below test for 1 and so skip listed columns.
    mark[j] = 2;
    outcols[out++] = j;
    workcounteradd(counter, 3);
  };
  for (int w = 0; w < C; w++) {
    int j = order[w];
    // Set before the skip below, so that columns fixed by their bounds also count as passed when a
    // product looks at its partner.
    walked[j] = 1;
    // A skipped column keeps mark 0 and is therefore not picked up by the final loop either.
    if (ub[j] - lb[j] <= WALKFIXED) continue;
    mark[j] = 1;
    const double v = xfix[j];
    wl[j] = wu[j] = v;
    int nd = 0;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int i = pd->vind[e];
      if (i >= cn.R) continue;
      double a = pd->vval[e];
      workcounteradd(counter, 5);
      // The bound contribution is replaced by the value's. For 2x + 3y <= 4 over 0..1, hi starts
      // at -4 + 2 + 3 = 1; fixing y at 0 gives 1 - 3 + 0 = -2, so the row is met whatever x does,
      // and y gets listed while x, not walked yet, does not.
      double bh = a > 0 ? ub[j] : lb[j], bl = a > 0 ? lb[j] : ub[j];
      if (std::fabs(bh) >= INF) nhi[i]--;
      else hi[i] -= a * bh;
      hi[i] += a * v;
      if (std::fabs(bl) >= INF) nlo[i]--;
      else lo[i] -= a * bl;
      lo[i] += a * v;
      // Testing done first lets a row enter newdone at most once, which keeps nd within the array.
      if (!done[i] && rowdone(i, WALKTOL)) {
        done[i] = 1;
        newdone[nd++] = i;
      }
    }
    // The same condition as in the initial count, so that only members counted there are taken
    // off.
    if (cn.S > 0 && refzero(j) && !atzero(j))
      for (int t = sosof.beg[j]; t < sosof.beg[j + 1]; t++) {
        int s = sosof.list[t];
        workcounteradd(counter, 3);
        if (--soscount[s] == 0 && !done[cn.R + s]) {
          done[cn.R + s] = 1;
          newdone[nd++] = cn.R + s;
        }
      }
    if (NQ > 0)
      for (int t = quadof.beg[j]; t < quadof.beg[j + 1]; t++) {
        int q = quadof.list[t];
        if (stamp[q] == w) continue;  // a column met twice in one constraint
        stamp[q] = w;
        Quad d = quad(q);
        workcounteradd(counter, 6.0 * (d.nq + d.nl));
        bool opened = false;
        for (int r = 0; r < d.nq; r++) {
          int a = d.qrow[r], b = d.qcol[r];
          if (a == b || (a != j && b != j)) continue;
          int other = a == j ? b : a;
          // A term leaves the count when the first of its two columns is walked; the second finds
          // its partner walked and does not count it again. At zero, no product of two open
          // columns is left in the constraint.
          if (!walked[other] && unfixed(other) && --pairs[q] == 0) opened = true;
        }
        if (opened)
          for (int r = 0; r < d.nq; r++) {
            int a = d.qrow[r], b = d.qcol[r];
            // Lists the fixed factors whose partner is still open. In x*y + x*z, walking x brings
            // the count from 2 to 0 and x is listed at once, before the constraints this step
            // completes. A square lists nothing here, since a column with mark 1 is already
            // walked.
            if (mark[a] == 1 && !walked[b]) release(a);
            else if (mark[b] == 1 && !walked[a]) release(b);
          }
        if (!qdone[q] && quaddone(q, WALKTOL)) {
          qdone[q] = 1;
          newdone[nd++] = ncons + q;
        }
      }
    if (cn.F > 0) {
      workcounteradd(counter, 3);
      if (nlarg[j]) release(j);
    }
    workcounteradd(counter, nd);
    // One column can complete several constraints in the same step; the shuffle keeps rows from
    // always preceding SOS and quadratic ones.
    uniformshuffle(randstate, newdone.p, nd);
    for (int q = 0; q < nd; q++) {
      int k = newdone[q];
      int start = out;
      if (k >= ncons) {
        Quad d = quad(k - ncons);
        for (int t = 0; t < d.nl; t++)
          if (mark[d.lind[t]] == 1) release(d.lind[t]);
        for (int t = 0; t < d.nq; t++) {
          if (mark[d.qrow[t]] == 1) release(d.qrow[t]);
          if (mark[d.qcol[t]] == 1) release(d.qcol[t]);
        }
      } else if (k < cn.R) {
        for (int64_t e = rm->rowbeg[k]; e < rm->rowend[k]; e++)
          if (mark[rm->rowind[e]] == 1) release(rm->rowind[e]);
      } else {
        int s = k - cn.R;
        for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1]; t++) {
          int i = pd->sosind[t];
          // Only members at zero in the reference helped to complete the SOS; a fixed nonzero
          // member waits for another constraint or for the final loop.
          if (mark[i] == 1 && refzero(i)) release(i);
        }
      }
      // Starting at this constraint's first column keeps its columns together as a group while
      // their order within it is random.
      uniformshuffle(randstate, outcols + start, out - start);
    }
  }
  // Fixed columns that no completed constraint has claimed go last, in walk order.
  for (int w = 0; w < C; w++) {
    int j = order[w];
    if (mark[j] == 1) {
      outcols[out++] = j;
      workcounteradd(counter, 6);
    }
  }
  *outcount = out;
  return 0;
}

int rinscore(Env *env, NodeHandle *node, const double *refpoint, RandState *randstate, int variant, int *outcount,
             int32_t *outcols, WorkCounter *counter) {
  *outcount = 0;
  MipWork *mip = node->data->mip;
  const ProblemData *pd = mip->model->pdata;
  const Counts cn = counts(pd);
  // outcount is still 0 here, so this walk starts without preferred columns.
  if (variant == 0) return rinsrowwalk(env, node, refpoint, randstate, outcount, outcols, counter);
  Buf<int32_t> cons(env, static_cast<size_t>(cn.all()));
  if (!cons) return TVK_ERROR_OUT_OF_MEMORY;
  int m = 0;
  if (variant == 1 || variant == 4) {
    for (int k = 0; k < cn.all(); k++) cons[m++] = k;
    groupshuffle(randstate, cons.p, m);
  } else {
    // General, product, quadratic, SOS, then (not in variant 3) rows, each
    // group shuffled on its own.
    const int first[5] = {cn.R + cn.S + cn.Q + cn.P, cn.R + cn.S + cn.Q, cn.R + cn.S, cn.R, 0};
    // The groups run against the numbering. With R = 10, S = 2, Q = 3, P = 1 and F = 4 they start
    // at 16, 15, 12, 10 and 0, so nonlinear constraints claim their columns before rows do.
    const int size[5] = {cn.F, cn.P, cn.Q, cn.S, cn.R};
    for (int g = 0; g < (variant == 3 ? 4 : 5); g++) {
      int start = m;
      for (int k = 0; k < size[g]; k++) cons[m++] = first[g] + k;
      groupshuffle(randstate, cons.p + start, size[g]);
    }
  }
  // Variants 2 and 4 also take continuous columns from rows. Variant 2 pairs this with the grouped
  // order, variant 4 with the fully mixed one; 5 and 1 are their integer-only counterparts.
  int flag = variant == 2 || variant == 4 ? 1 : 0;
  if (int rc = rinsconswalk(env, node->data, refpoint, randstate, flag, m, cons.p, outcount, outcols, counter))
    return rc;
  // The columns gathered from the constraints other than rows become the start of the row walk,
  // which replaces the list.
  if (variant == 3) return rinsrowwalk(env, node, refpoint, randstate, outcount, outcols, counter);
  return 0;
}

int rinsheur(NodeHandle *node, WorkerContext *worker, RandState *randstate, int variant, int32_t *banditruns,
             double *banditlogsum, double *objout, WorkCounter *counter, double budget) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int C = pd->numvars;
  // Without an incumbent the guide serves as reference; when that is null too, the run ends with
  // no error and *objout at 1e100.
  const double *ref = hasincumbent(mip) ? getincumbentx(mip) : mip->guide;
  if (!ref || counts(pd).all() == 0) return 0;
  if (worker && worker->submipmodel) return 0;
  node->data->banditmark = 1;
  Buf<int32_t> cols(env, static_cast<size_t>(C));
  Buf<double> targets(env, static_cast<size_t>(C));
  if (!cols || !targets) return TVK_ERROR_OUT_OF_MEMORY;
  int n = 0;
  if (int rc = rinscore(env, node, ref, randstate, variant, &n, cols.p, counter)) return rc;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int k = 0; k < n; k++) {
    int j = cols[k];
    // targets runs parallel to cols, by position and not by column. Integer values are rounded
    // first, so an incumbent entry of 2.9999999 becomes 3 and not a fractional fixing.
    double t = mip->vtype[j] == 'C' ? ref[j] : std::floor(ref[j] + 0.5);
    // The global bounds may exclude the reference value: a reference of 3 under an upper bound of
    // 2 is fixed at 2.
    targets[k] = std::min(std::max(t, lb[j]), ub[j]);
  }
  double obj = 1e100, aux = -1;
  int status = 0;
  int rc = fixandpropagate(HEUR_BANDITRINS, node, worker, n, cols.p, nullptr, targets.p, 0, mip->banditfixfrac,
                           budget, 0, 0, &obj, &status, &aux, 1, counter);
  if (objout) *objout = obj;
  // Failed runs are kept out of the bandit's records, while *objout has already been set by then.
  if (rc == 0 && banditruns && banditlogsum) banditoutcome(banditruns, banditlogsum, status, aux, obj);
  return rc;
}

}  // namespace tvk
