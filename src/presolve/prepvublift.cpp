// Variable-bound lifting: reductions on two-column rows that tie a
// non-binary column x to a binary z so that z at one value leaves x its
// whole range and at the other cuts a piece r = |c_z / c_x| off one end.
// Two such rows that cut the same end of x for both values of z move that
// bound; of two that cut it for the same value the weaker one goes; and
// the rows of x whose binaries are mutually exclusive (at most one of them
// at its cutting value, by a clique-like row) become one row.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubst.h"
#include "presolve/prepsubsume.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double TIGHT = 1e-10;

void charge(WorkCounter *c, const PresolveModel *pm, double k) {
  if (c) c->work += k * pm->workscale;
}

// A binary that can still take both values.
bool freebinary(const PresolveModel *pm, int j) {
  return pm->coltype[j] == 'B' && pm->lb[j] == 0.0 && pm->ub[j] == 1.0;
}

struct Lift {
  PresolveModel *pm;
  Env *env;
  WorkCounter *c;
  double inf;
  int m, n;
  EnvBuf<PresolveNz *> bin, xnode;  // per row: the binary's and x's node (null: no candidate)
  EnvBuf<int32_t> stamp, first;     // per binary: the x that set first[2 z + kind]
  EnvBuf<int8_t> clique;            // per row: clique-like sign
  EnvBuf<int32_t> count, touched, order, rows, picked, mark;
  EnvBuf<double> markval;
  int ncand = 0;

  bool alloc() {
    return bin.make(env, m) && xnode.make(env, m) && stamp.make(env, n) && first.make(env, 2 * int64_t{n}) &&
           clique.make(env, m) && count.make(env, m) && touched.make(env, m) && order.make(env, m) &&
           rows.make(env, m) && picked.make(env, m) && mark.make(env, n) && markval.make(env, n);
  }

  bool candidate(int r, int x) const { return xnode[r] && pm->rowcnt[r] >= 0 && xnode[r]->col == x; }
  double ratio(int r) const { return std::fabs(bin[r]->value / xnode[r]->value); }
  void drop(int r) {
    if (!xnode[r]) return;
    xnode[r] = bin[r] = nullptr;
    ncand--;
  }
  void removerow(int r) {
    if (pm->stacks)
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
        if (z->col >= 0) preppushcol(pm->stacks, z->col);
    drop(r);
    prepremoveredundantrow(pm, r);
  }

  // Step 1: the variable-bound rows.
  void findrows() {
    int examined = 0;
    for (int r = 0; r < m; r++) {
      if (pm->rowcnt[r] != 2 || pm->sense[r] != '<' || pm->mininf[r] != 0) continue;
      examined++;
      PresolveNz *a = nullptr, *b = nullptr;
      for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
        if (z->col >= 0) (a ? b : a) = z;
      if (!a || !b) continue;
      bool ab = freebinary(pm, a->col), bb = freebinary(pm, b->col);
      if (ab == bb || pm->coltype[ab ? b->col : a->col] == 'B') continue;
      PresolveNz *zb = ab ? a : b, *xb = ab ? b : a;
      int x = xb->col;
      // A semi-continuous column's bounds do not hold at its zero value.
      if (pm->colflags[x] & PCF_SEMI) continue;
      double cx = std::fabs(xb->value);
      if (cx < 0.001 || std::fabs(zb->value) / cx > 1e8) continue;
      if (std::fabs((pm->ub[x] - pm->lb[x]) * cx + pm->minrel[r]) > TIGHT) continue;
      bin[r] = zb;
      xnode[r] = xb;
      ncand++;
    }
    charge(c, pm, 8.0 * examined + 3.0 * m);
  }

  // Moves the bound of x cut by both rows (kind 0 the lower, 1 the upper);
  // true when it moved.
  bool lift(int x, int kind, double r1, double r2) {
    double lb = pm->lb[x], ub = pm->ub[x], d = std::min(r1, r2);
    bool integer = pm->coltype[x] != 'C';
    double nl = lb, nu = ub;
    if (kind == 0) {
      nl = lb + d;
      if (integer) nl = std::ceil(nl - 1e-5);
      nl = std::min(nl, ub);
      if (!(nl > lb)) return false;
    } else {
      nu = ub - d;
      // Rounding down only suits an integer column: a continuous one would
      // lose the points between the true bound and its floor.
      if (integer) nu = std::floor(nu + 1e-5);
      nu = std::max(nu, lb);
      if (!(nu < ub)) return false;
    }
    prepupdateactivity(pm, x, lb, ub, nl, nu, inf);
    pm->lb[x] = nl;
    pm->ub[x] = nu;
    if (pm->stacks) preppushcol(pm->stacks, x);
    pm->nbndtight++;
    for (const PresolveNz *z = pm->colhead[x]; z; z = z->nextincol)
      if (z->col >= 0 && candidate(z->row, x)) drop(z->row);
    return true;
  }

  // Step 2: pairs of rows of one column on one binary.
  void pairs() {
    for (int j = 0; j < n; j++) stamp[j] = -1;
    double work = 0;
    for (int x = 0; x < n && ncand >= 2; x++) {
      if (pm->colcnt[x] < 0 || pm->coltype[x] == 'B' || pm->ub[x] - pm->lb[x] <= 1e-13) continue;
      for (const PresolveNz *nz = pm->colhead[x]; nz; nz = nz->nextincol) {
        if (nz->col < 0 || !candidate(nz->row, x)) continue;
        int r = nz->row, z = bin[r]->col, kind = nz->value < 0 ? 0 : 1;
        if (stamp[z] != x) {
          stamp[z] = x;
          first[2 * z] = first[2 * z + 1] = -1;
        }
        int32_t &q = first[2 * z + kind];
        if (q < 0 || !candidate(q, x)) {
          q = r;
          work += 3;
          continue;
        }
        work += 20;
        if ((bin[q]->value > 0) == (bin[r]->value > 0)) {
          // Both cut the same end for the same value of z: the larger cut holds the smaller.
          if (ratio(r) <= ratio(q)) {
            removerow(r);
          } else {
            removerow(q);
            q = r;
          }
          continue;
        }
        if (lift(x, kind, ratio(q), ratio(r))) break;
      }
    }
    charge(c, pm, work);
  }

  // Step 4: +1 when a row's slack lets at most one binary rise from its
  // minimum, -1 when an equation's other side does; 0 otherwise. The count
  // of signed rows comes back.
  int cliquesigns() {
    int found = 0;
    double nonzeros = 0;
    auto test = [&](int r, bool lower) {
      if (lower ? pm->mininf[r] != 0 : pm->maxinf[r] != 0) return false;
      double slack = lower ? -pm->minrel[r] : pm->maxrel[r];
      int binaries = 0;
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        if (z->col < 0) continue;
        nonzeros++;
        if (!freebinary(pm, z->col)) continue;
        if (std::fabs(std::fabs(z->value) - slack) > TIGHT) return false;
        binaries++;
      }
      return binaries >= 2;
    };
    for (int r = 0; r < m; r++) {
      clique[r] = 0;
      if (pm->rowcnt[r] <= 1) continue;
      if (test(r, true)) clique[r] = 1;
      else if (pm->sense[r] == '=' && test(r, false)) clique[r] = -1;
      found += clique[r] != 0;
    }
    charge(c, pm, 4.0 * nonzeros + 5.0 * m + found);
    return found;
  }

  // The candidate rows of x of one orientation (rows with c_x < 0 for
  // kind 0), into rows; their count.
  int rowsof(int x, int kind, double *work) {
    int k = 0;
    for (const PresolveNz *z = pm->colhead[x]; z; z = z->nextincol) {
      *work += 1;
      if (z->col < 0 || !candidate(z->row, x) || (z->value < 0) != (kind == 0)) continue;
      rows[k++] = z->row;
    }
    return k;
  }

  // Merges the rows of x whose binaries lie in the clique-like rows of
  // order[0..nq), in that order; k rows are listed in rows.
  int mergeover(int x, int k, int nq, double *work) {
    for (int t = 0; t < nq; t++) {
      int q = order[t];
      double s = clique[q];
      for (const PresolveNz *z = pm->rowhead[q]; z; z = z->nextinrow) {
        *work += 4;
        if (z->col >= 0) mark[z->col] = 1, markval[z->col] = z->value;
      }
      int got = 0;
      *work += 6.0 * pm->colcnt[x];
      for (int i = 0; i < k; i++) {
        int r = rows[i];
        if (!candidate(r, x)) continue;
        int zc = bin[r]->col;
        if (mark[zc] && s * bin[r]->value * markval[zc] > 0) picked[got++] = r;
      }
      for (const PresolveNz *z = pm->rowhead[q]; z; z = z->nextinrow)
        if (z->col >= 0) mark[z->col] = 0;
      if (got < 2) continue;
      if (int rc = merge(got, picked.get())) return rc;
      *work += 15.0 * got + 10;
    }
    return 0;
  }

  // The listed rows of one column, one orientation, with mutually
  // exclusive binaries: their cuts add up in the first row, divided by
  // |c_x|; the others go.
  int merge(int k, const int32_t *list) {
    int r0 = list[0];
    double cx = std::fabs(xnode[r0]->value);
    for (PresolveNz *z = pm->rowhead[r0]; z; z = z->nextinrow)
      if (z->col >= 0) z->value /= cx;
    pm->rhs[r0] /= cx;
    for (int i = 1; i < k; i++) {
      int r = list[i];
      double v = bin[r]->value / std::fabs(xnode[r]->value);
      if (int rc = prepaddnz(env, pm, r0, bin[r]->col, nullptr, v)) return rc;
      if (v < 0) pm->rhs[r0] += v;
    }
    for (int i = 1; i < k; i++) removerow(list[i]);
    drop(r0);
    int32_t row = r0;
    prepcomputeactivity(pm, env, 1, &row);
    if (pm->stacks) {
      preppushrow(pm->stacks, r0);
      preppushrowcols(pm->stacks, pm, r0);
    }
    return 0;
  }

  // Step 5: the merging sweeps, first over the lower-type rows, then over
  // the upper-type ones.
  int merging(double start) {
    double budget = 10000.0 * static_cast<double>(pm->nnz) + 1e6;
    for (int kind = 0; kind < 2; kind++) {
      for (int x = 0; x < n; x++) {
        if (workof(c) - start > budget) return 0;
        if (x % 1000 == 999) {
          if (int rc = presolvecheck(env, pm, nullptr)) return rc;
          if (pm->steplimit < 0) return 0;
        }
        if (pm->colcnt[x] < 0 || pm->coltype[x] == 'B' || pm->ub[x] - pm->lb[x] <= 1e-13) continue;
        double work = 5.0 * pm->colcnt[x];
        int k = rowsof(x, kind, &work);
        if (k < 2) {
          charge(c, pm, work);
          continue;
        }
        int nq = 0;
        for (int i = 0; i < k; i++) {
          const PresolveNz *b = bin[rows[i]];
          for (const PresolveNz *z = pm->colhead[b->col]; z; z = z->nextincol) {
            work += 7;
            if (z->col < 0 || clique[z->row] == 0 || clique[z->row] * b->value * z->value <= 0) continue;
            if (count[z->row]++ == 0) touched[nq++] = z->row;
          }
        }
        int np = 0;
        for (int t = 0; t < nq; t++)
          if (count[touched[t]] >= 2) order[np++] = t;
        // Largest count first; rows of equal count keep their order of discovery.
        std::sort(order.get(), order.get() + np, [&](int32_t a, int32_t b) {
          int ca = count[touched[a]], cb = count[touched[b]];
          return ca != cb ? ca > cb : a < b;
        });
        for (int t = 0; t < np; t++) order[t] = touched[order[t]];
        for (int t = 0; t < nq; t++) count[touched[t]] = 0;
        work += 2.0 * nq;
        int rc = mergeover(x, k, np, &work);
        charge(c, pm, work);
        if (rc) return rc;
      }
    }
    return 0;
  }

};

}  // namespace

int prepvublift(PresolveModel *pm, Env *env, WorkCounter *counter) {
  int n = pm->ncols, binaries = 0, others = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0) continue;
    if (pm->coltype[j] == 'B') binaries++;
    else others++;
  }
  if (binaries == 0 || others == 0) return 0;
  Lift L{pm, env, counter, env->TORV_PAR_INFBOUND, pm->nrows, n, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  if (!L.alloc()) return OOM;
  double start = workof(counter);
  L.findrows();
  if (L.ncand < 2) return 0;
  L.pairs();
  if (L.ncand < 2) return 0;
  if (L.cliquesigns() == 0) return 0;
  return L.merging(start);
}

}  // namespace tvk
