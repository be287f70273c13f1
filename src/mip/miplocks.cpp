// Structure analyses of the MIP set-up: the locks of every column and the
// chains of columns whose locks vanish one after another, ordered sets of
// binaries for branching, long chains of flow-like equality rows, the
// columns that equality rows define, and the method for quadratic
// constraints.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/pdata.h"
#include "presolve/prepstubs.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Derives structure from the constraint matrix and stores it in the MIP record as arrays, counts
// and settings. Columns are walked through the problem data and rows through the matrix from
// getrowmatrix. computelocks has to run before computelockchains, which starts from its lock and
// equality counts; the other analyses do not read those results. The analyses return 0 on success,
// also when they find nothing or do not apply, and an error code if memory or the row matrix
// cannot be had.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int32_t ROW_BIT18 = 1 << 18;


// Sign possibilities of w * x_k over x_k's bounds.
bool canbepositive(double w, double lbk, double ubk) { return (w > 0 && ubk > 0) || (w < 0 && lbk < 0); }
// For w = 2 and bounds [-1, 3] both signs are possible; for w = 0, or a column fixed at 0, neither
// is, and the term then causes no lock.
bool canbenegative(double w, double lbk, double ubk) { return (w > 0 && lbk < 0) || (w < 0 && ubk > 0); }

// Sense of quadratic constraint c (quadratic, then bilinear numbering).
char qcsenseof(const ProblemData *pd, int c) {
  if (c < pd->numqconstrs) return pd->qcsense[c];
  return pd->bilinsense[c - pd->numqconstrs];
}

}  // namespace

// An up lock counts a place where raising the column can work against a constraint, a down lock
// one where lowering it can. Linear inequalities are read in less-or-equal form, so a positive
// coefficient locks upward.
int computelocks(MipWork *w) {
  Env *env = mipenv(w);
  ProblemData *pd = w->model->pdata;
  int n = pd->numvars;
  size_t sn = static_cast<size_t>(n) + 1;
  w->eqstart = envzalloc<int64_t>(env, sn);
  w->eqcount = envzalloc<int32_t>(env, sn);
  w->uplocks = envzalloc<int32_t>(env, sn);
  w->downlocks = envzalloc<int32_t>(env, sn);
  w->flaguplocks = envzalloc<int32_t>(env, sn);
  w->flagdownlocks = envzalloc<int32_t>(env, sn);
  w->genmembers = envzalloc<int32_t>(env, sn);
  if (!w->eqstart || !w->eqcount || !w->uplocks || !w->downlocks || !w->flaguplocks || !w->flagdownlocks ||
      !w->genmembers)
    return OOM;
  // This first pass only counts, to size eqlist and fix the offsets; the second pass fills it. The
  // equality rows of column j end up at eqstart[j] up to, but not including, eqstart[j + 1].
  int64_t total = 0;
  for (int j = 0; j < n; j++) {
    w->eqstart[j] = total;
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
      if (pd->sense[pd->vind[k]] == '=') total++;
  }
  w->eqstart[n] = total;
  w->eqlist = envalloc<int32_t>(env, static_cast<size_t>(total) + 1);
  if (!w->eqlist) return OOM;
  for (int j = 0; j < n; j++) {
    int64_t pos = w->eqstart[j];
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      int i = pd->vind[k];
      double a = pd->vval[k];
      // Linear equalities do not enter the lock counts, so a column is free in a direction only if
      // that lock count and eqcount are both 0.
      if (pd->sense[i] == '=') {
        w->eqlist[pos++] = i;
        w->eqcount[j]++;
        continue;
      }
      (a > 0 ? w->uplocks : w->downlocks)[j]++;
      if (w->rowclass && (w->rowclass[i] & ROW_BIT18)) (a > 0 ? w->flaguplocks : w->flagdownlocks)[j]++;
    }
  }
  int nq = pd->numqconstrs + pd->numbilinear;
  if (nq <= 0 && pd->numsos <= 0 && pd->numnlconstrs <= 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm) return OOM;
  const double *lb = getgloballb(w), *ub = getglobalub(w);
  if (nq > 0) {
    // One flag word per quadratic constraint, then per bilinear one: bit 0
    // when no column of a product term is used again.
    w->qcflags = envzalloc<int32_t>(env, static_cast<size_t>(nq));
    if (!w->qcflags) return OOM;
    MipBuf<int32_t> seen(env);
    if (!seen.alloc(static_cast<size_t>(n), -1)) return OOM;
    // Stamping seen with the constraint number saves clearing it between constraints. In x*y + x*z
    // the second term finds x stamped and ok becomes 0. A square x*x passes, since both checks
    // come before the stamps.
    for (int c = 0; c < pd->numqconstrs; c++) {
      int ok = 1;
      for (int t = pd->qcqbeg[c]; t < pd->qcqbeg[c + 1] && ok; t++) {
        int a = pd->qcqrow[t], b = pd->qcqcol[t];
        if (seen[a] == c || seen[b] == c) ok = 0;
        seen[a] = seen[b] = c;
      }
      for (int t = pd->qclbeg[c]; t < pd->qclbeg[c + 1] && ok; t++)
        if (seen[pd->qclind[t]] == c) ok = 0;
      w->qcflags[c] = ok;
    }
    for (int k = 0; k < pd->numbilinear; k++) {
      int ok = 1;
      for (int t = pd->bilinbeg[k]; t < pd->bilinbeg[k + 1]; t++)
        if (pd->bilinind[t] == pd->bilinvar1[k] || pd->bilinind[t] == pd->bilinvar2[k]) ok = 0;
      w->qcflags[pd->numqconstrs + k] = ok;
    }
    for (int j = 0; j < n; j++) {
      int last = -1;
      for (int t = rm->qstart[j]; t < rm->qstart[j + 1]; t++) {
        int c = rm->qconstr[t], k = rm->qpartner[t];
        double s = qcsenseof(pd, c) == '>' ? -1.0 : 1.0, v = s * rm->qcoef[t];
        // Adjacent entries of one constraint count once. These equalities are not in eqlist, so
        // eqcount[j] can exceed the length of the column's list there, and unlike linear ones they
        // also add locks below.
        if (c != last && qcsenseof(pd, c) == '=') w->eqcount[j]++;
        last = c;
        if (c >= pd->numqconstrs) w->genmembers[j]++;
        if (k < 0) {
          (v > 0 ? w->uplocks : w->downlocks)[j]++;
        } else {
          // In a product term the effect of raising x_j has the sign of v * x_k, so the partner's
          // bounds decide. With v = 1 and x_k in [-1, 1] both directions are locked.
          if (canbepositive(v, lb[k], ub[k])) w->uplocks[j]++;
          if (canbenegative(v, lb[k], ub[k])) w->downlocks[j]++;
        }
      }
    }
  }
  // SOS and nonlinear memberships lock a column both ways.
  for (int j = 0; j < n; j++) {
    int extra = 0;
    if (rm->sosstart) extra += rm->sosstart[j + 1] - rm->sosstart[j];
    if (rm->nlargstart) extra += rm->nlargstart[j + 1] - rm->nlargstart[j];
    w->uplocks[j] += extra;
    w->downlocks[j] += extra;
  }
  return 0;
}

// Peels columns level by level. A column free in one direction retires its constraints, which
// takes their locks off the other columns and may free some of them. The sign of chaindir gives
// the free direction and its magnitude the level, with 0 for never freed. Constraints that are
// never retired keep MIP_LARGE in chainlevel.
int computelockchains(Env *env, MipWork *w, WorkCounter *counter) {
  if (env->Heuristics <= 0) return 0;
  ProblemData *pd = w->model->pdata;
  int n = pd->numvars, m = pd->numconstrs, nq = pd->numqconstrs, nb = pd->numbilinear;
  size_t sn = static_cast<size_t>(n) + 1;
  w->chaindir = envzalloc<int32_t>(env, sn);
  w->chainlevel = envalloc<int32_t>(env, static_cast<size_t>(m + nq + nb) + 1);
  if (!w->chaindir || !w->chainlevel) return OOM;
  for (int i = 0; i < m + nq + nb; i++) w->chainlevel[i] = MIP_LARGE;
  const RowMatrix *rm = nullptr;
  if (m > 0 || nq + nb > 0) {
    if (int rc = getrowmatrix(env, pd, &rm)) return rc;
    if (!rm) return OOM;
  }
  const double *lb = getgloballb(w), *ub = getglobalub(w);
  MipBuf<int32_t> up(env), down(env), cur(env), next(env);
  if (!up.alloc(sn, 0) || !down.alloc(sn, 0) || !cur.alloc(sn, 0) || !next.alloc(sn, 0)) return OOM;
  int ncur = 0;
  for (int j = 0; j < n; j++) {
    up[j] = w->uplocks[j];
    down[j] = w->downlocks[j];
    // The upward test comes first, so a column without any locks gets 1.
    if (w->eqcount[j] == 0 && up[j] == 0) w->chaindir[j] = 1;
    else if (w->eqcount[j] == 0 && down[j] == 0) w->chaindir[j] = -1;
    if (w->chaindir[j]) cur[ncur++] = j;
  }
  workcounteradd(counter, 3.0 * n);
  // Takes one lock off column k in the given direction; a column left free
  // in a direction joins the next level.
  int nnext = 0, L = 2;
  // eqcount is never lowered, so a column in an equality cannot join. The test on chaindir lets a
  // column join only once, which keeps next within its n + 1 entries.
  auto droplock = [&](int k, bool upward) {
    int32_t &cnt = upward ? up[k] : down[k];
    if (cnt <= 0) return;
    if (--cnt == 0 && w->eqcount[k] == 0 && w->chaindir[k] == 0) {
      w->chaindir[k] = upward ? L : -L;
      next[nnext++] = k;
    }
  };
  // Mirrors the way computelocks counted product terms, so that the locks taken off match the ones
  // put on.
  auto lockchainpair = [&](int i, int k, double v) {
    if (canbepositive(v, lb[k], ub[k])) droplock(i, true);
    if (canbenegative(v, lb[k], ub[k])) droplock(i, false);
    workcounteradd(counter, 6.0);
  };
  // Take y - x <= 0 as the only row of x, with y locked downward elsewhere. x has no up lock and
  // starts at level 1. In the round with L = 2 the row gets chainlevel 1, y loses its only up lock
  // and gets chaindir 2.
  for (; ncur > 0; L++) {
    nnext = 0;
    for (int q = 0; q < ncur; q++) {
      int j = cur[q];
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
        int i = pd->vind[e];
        workcounteradd(counter, 4.0);
        // A constraint retires once; without this test a second free column in it would take the
        // same locks off again.
        if (w->chainlevel[i] != MIP_LARGE) continue;
        w->chainlevel[i] = L - 1;
        for (int64_t t = rm->rowbeg[i]; t < rm->rowend[i]; t++) {
          int k = rm->rowind[t];
          workcounteradd(counter, 4.0);
          if (k != j) droplock(k, rm->rowval[t] > 0);
        }
      }
      if (!rm || !rm->qstart) continue;
      for (int t = rm->qstart[j]; t < rm->qstart[j + 1]; t++) {
        int c = rm->qconstr[t];
        // Quadratic and bilinear constraints follow the m linear rows in chainlevel, hence the
        // offset.
        if (w->chainlevel[m + c] != MIP_LARGE) continue;
        w->chainlevel[m + c] = L - 1;
        double s = qcsenseof(pd, c) == '>' ? -1.0 : 1.0;
        if (c < nq) {
          for (int u = pd->qclbeg[c]; u < pd->qclbeg[c + 1]; u++)
            if (pd->qclind[u] != j) droplock(pd->qclind[u], s * pd->qclval[u] > 0);
          for (int u = pd->qcqbeg[c]; u < pd->qcqbeg[c + 1]; u++) {
            int a = pd->qcqrow[u], b = pd->qcqcol[u];
            double v = s * pd->qcqval[u];
            lockchainpair(a, b, v);
            if (a != b) lockchainpair(b, a, v);
          }
        } else {
          int k = c - nq;
          for (int u = pd->bilinbeg[k]; u < pd->bilinbeg[k + 1]; u++)
            if (pd->bilinind[u] != j) droplock(pd->bilinind[u], s * pd->bilinval[u] > 0);
          int a = pd->bilinvar1[k], b = pd->bilinvar2[k];
          double v = s * pd->bilincoef[k];
          lockchainpair(a, b, v);
          if (a != b) lockchainpair(b, a, v);
        }
      }
    }
    workcounteradd(counter, 2.0 * nnext);
    for (int q = 0; q < nnext; q++) cur[q] = next[q];
    ncur = nnext;
  }
  return 0;
}

int findbranchsets(MipWork *w) {
  Env *env = mipenv(w);
  ProblemData *pd = w->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  // With SOS constraints present only their continuous members are marked; no branch sets are
  // built and branchsetcount is not written.
  if (pd->numsos > 0) {
    w->sosmark = envzalloc<char>(env, static_cast<size_t>(n) + 1);
    if (!w->sosmark) return OOM;
    for (int s = 0; s < pd->numsos; s++)
      for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1]; t++)
        if (w->vtype[pd->sosind[t]] == 'C') w->sosmark[pd->sosind[t]] = 1;
    return 0;
  }
  w->branchsetcount = 0;
  if (pd->numnz > 2000000000 || m == 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm) return OOM;
  MipBuf<int32_t> inset(env), owner(env), nb1(env), nb2(env), order(env);
  size_t sn = static_cast<size_t>(n) + 1;
  if (!inset.alloc(sn, 0) || !owner.alloc(sn, -1) || !nb1.alloc(sn, -1) || !nb2.alloc(sn, -1) ||
      !order.alloc(sn, 0))
    return OOM;
  w->branchsetstart = envzalloc<int32_t>(env, 1);
  if (!w->branchsetstart) return OOM;
  int32_t nmembers = 0, candidates = 0;
  for (int i = 0; i < m; i++) {
    int64_t b0 = rm->rowbeg[i], b1 = rm->rowend[i];
    int len = static_cast<int>(b1 - b0);
    // Candidates are rows that sum at least ten binaries to 1. The loop below also demands unit
    // coefficients, at most six nonzeros per column and no member of an earlier set, so the sets
    // stay disjoint.
    if (pd->sense[i] != '=' || pd->rhs[i] != 1.0 || len <= 9) continue;
    bool ok = true;
    for (int64_t k = b0; k < b1 && ok; k++) {
      int j = rm->rowind[k];
      ok = w->vtype[j] == 'B' && rm->rowval[k] == 1.0 && pd->vlen[j] <= 6 && !inset[j];
    }
    if (!ok) continue;
    candidates++;
    for (int64_t k = b0; k < b1; k++) {
      int j = rm->rowind[k];
      owner[j] = i;
      nb1[j] = nb2[j] = -1;
    }
    // Every member lies in exactly two linking rows; their other binary of
    // the candidate row is a neighbour.
    for (int64_t k = b0; k < b1 && ok; k++) {
      int j = rm->rowind[k], links = 0;
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
        int r = pd->vind[e];
        int64_t r0 = rm->rowbeg[r], r1 = rm->rowend[r];
        // A linking row looks like x - b1 - b2 with right-hand side 0, where x is the one
        // non-binary. With at most three entries it can name no more than one neighbour.
        if (r1 - r0 > 3 || pd->rhs[r] != 0.0 || pd->vval[e] >= 0) continue;
        int nonbin = 0, other = -1;
        for (int64_t t = r0; t < r1; t++) {
          int c = rm->rowind[t];
          if (w->vtype[c] != 'B') nonbin++;
          else if (c != j && owner[c] == i) other = c;
        }
        if (nonbin != 1) continue;
        links++;
        if (other >= 0) (nb1[j] < 0 ? nb1[j] : nb2[j]) = other;
      }
      // An inner member has two neighbours. An end member still has two linking rows, but one
      // names no neighbour, so nb2 stays -1.
      ok = links == 2 && nb1[j] >= 0;
    }
    int start = -1;
    // The walk needs an end to start from. If the neighbours form a ring there is none, count
    // stays 0 and the row is dropped.
    for (int64_t k = b0; k < b1 && ok && start < 0; k++)
      if (nb2[rm->rowind[k]] < 0) start = rm->rowind[k];
    int count = 0;
    if (ok && start >= 0) {
      int prev = -1, at = start;
      // Steps to the neighbour it did not come from. On a path 4, 7, 9 it starts at 4, and at 9
      // the only neighbour is prev, so nb2 = -1 ends it. The cap at len guards against cycles, and
      // a walk that misses members fails the length check below.
      while (at >= 0 && count < len) {
        order[count++] = at;
        int nx = nb1[at] != prev ? nb1[at] : nb2[at];
        prev = at;
        at = nx;
      }
    }
    for (int64_t k = b0; k < b1; k++) owner[rm->rowind[k]] = -1;
    if (!ok || count != len) continue;
    // Both arrays grow before anything is written. Set s occupies branchsetstart[s] up to
    // branchsetstart[s + 1], which is why one more start than sets is kept.
    if (!envresize(env, &w->branchsetmembers, static_cast<size_t>(nmembers + len)) ||
        !envresize(env, &w->branchsetstart, static_cast<size_t>(w->branchsetcount) + 2))
      return OOM;
    for (int q = 0; q < len; q++) {
      w->branchsetmembers[nmembers + q] = order[q];
      inset[order[q]] = 1;
    }
    nmembers += len;
    w->branchsetstart[++w->branchsetcount] = nmembers;
  }
  debugprintf(env, "Sets for branch = %d/%d\n", w->branchsetcount, candidates);
  return 0;
}

// Looks for long runs of equality rows joined by continuous columns and, if one is found, raises
// the level for cut aggregation passes. It runs only outside sub-MIPs, with CutAggPasses at -1 and
// at least 200 rows.
int findeqchains(MipWork *w) {
  Env *env = mipenv(w);
  ProblemData *pd = w->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (env->submiplevel != 0 || env->CutAggPasses != -1 || m < 200 || 2.0 * n > 2e9) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm) return OOM;
  // Link columns of a qualifying row: continuous with at most two nonzeros.
  MipBuf<int32_t> link(env), seen(env), stack(env);
  if (!link.alloc(2 * static_cast<size_t>(m) + 2, -1) || !seen.alloc(static_cast<size_t>(m) + 1, 0) ||
      !stack.alloc(static_cast<size_t>(m) + 1, 0))
    return OOM;
  int qualifying = 0;
  for (int i = 0; i < m; i++) {
    if (pd->sense[i] != '=') continue;
    bool ok = true;
    int nl = 0, c[2] = {-1, -1};
    double s[2] = {0, 0};
    for (int64_t k = rm->rowbeg[i]; k < rm->rowend[i] && ok; k++) {
      int j = rm->rowind[k];
      double a = rm->rowval[k];
      ok = w->vtype[j] == 'C' && std::fabs(std::fabs(a) - 1.0) <= 1e-10;
      if (ok && pd->vlen[j] <= 2) {
        if (nl < 2) {
          c[nl] = j;
          s[nl] = a;
        }
        // nl keeps counting past two so that rows with more link columns are rejected below,
        // although only two are stored. A pair must have opposite signs, like flow in and flow
        // out.
        nl++;
      }
    }
    if (!ok || nl < 1 || nl > 2 || (nl == 2 && s[0] * s[1] >= 0)) continue;
    link[2 * i] = c[0];
    link[2 * i + 1] = c[1];
    seen[i] = 1;
    qualifying++;
  }
  if (qualifying <= 99) return 0;
  // Chains: rows joined through their link columns.
  int longest = 0;
  for (int i = 0; i < m; i++) {
    if (seen[i] != 1) continue;
    int top = 0, len = 0;
    stack[top++] = i;
    seen[i] = 2;
    // Visits all rows connected to row i. In seen, 1 means qualifying and waiting, 2 already
    // reached. Marking a row when it is pushed keeps it from being pushed twice, so m + 1 stack
    // entries are enough.
    while (top > 0) {
      int r = stack[--top];
      len++;
      for (int q = 0; q < 2; q++) {
        int j = link[2 * r + q];
        if (j < 0) continue;
        for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
          int o = pd->vind[e];
          if (seen[o] == 1) {
            seen[o] = 2;
            stack[top++] = o;
          }
        }
      }
    }
    longest = std::max(longest, len);
  }
  if (longest > 10) {
    // A longest chain of 24 rows asks for 12 passes, cut to 10 before any tree restart and left at
    // 12 after one. A higher level already set is kept.
    int cap = w->top->treerestarts > 0 ? 15 : 10;
    w->levels[LVL_CUTAGGPASSES] = std::max(w->levels[LVL_CUTAGGPASSES], std::min(longest / 2, cap));
  }
  return 0;
}

int finddefcols(MipWork *w) {
  Env *env = mipenv(w);
  ProblemData *pd = w->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  w->defcount = 0;
  if (m == 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm) return OOM;
  MipBuf<char> taken(env);
  if (!taken.alloc(static_cast<size_t>(n) + 1, 0)) return OOM;
  // Each row contributes at most one pair and each column is taken at most once, so min(n, m)
  // entries hold them all.
  w->defcols = envalloc<int32_t>(env, static_cast<size_t>(std::min(n, m)) + 1);
  w->defrows = envalloc<int32_t>(env, static_cast<size_t>(std::min(n, m)) + 1);
  if (!w->defcols || !w->defrows) return OOM;
  for (int i = 0; i < m; i++) {
    if (pd->sense[i] != '=' || std::fabs(pd->rhs[i]) > 1e-10 || rm->rowend[i] - rm->rowbeg[i] < 2) continue;
    for (int64_t k = rm->rowbeg[i]; k < rm->rowend[i]; k++) {
      int j = rm->rowind[k];
      // In x - 2y - 3z = 0 a continuous x can be written as 2y + 3z without dividing. The first
      // such column not yet taken is paired with the row; a row without one is passed over.
      if (w->vtype[j] != 'C' || std::fabs(rm->rowval[k]) != 1.0 || taken[j]) continue;
      taken[j] = 1;
      w->defcols[w->defcount] = j;
      w->defrows[w->defcount++] = i;
      break;
    }
  }
  return 0;
}

int resolvemiqcp(MipWork *w) {
  ProblemData *pd = w->model->pdata;
  // The problem data keep no separate quadratic flag word: a model without
  // quadratic constraints keeps its setting.
  if (pd->numqconstrs <= 0) return 0;
  // The maps are built even when the method is already fixed, and before qccount is read below.
  if (int rc = buildqcmaps(w)) return rc;
  // Only -1 leaves the choice open; any other value is kept.
  if (w->miqcp[0] != -1) return 0;
  if (pd->numbilinear > 0 || pd->numgenconstrs > 0) {
    w->miqcp[0] = 1;
    w->miqcp[1] = 0;
  } else if (pd->numqconstrs > w->qccount / 2) {
    // The halving is an integer division: with qccount 9, five quadratic constraints exceed 4 and
    // select this branch, while four take the last one.
    w->miqcp[0] = 0;
    w->miqcp[1] = 1;
  } else {
    w->miqcp[0] = 1;
    w->miqcp[1] = 0;
  }
  return 0;
}

}  // namespace tvk
