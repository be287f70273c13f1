// Derived column elimination on the compressed working model of LP
// presolve. Column j goes with all its rows when, for every value of its
// neighbours within their bounds, some value of j within its own bounds
// meets every row of j: those rows then restrict nothing but j.
//
// Seen from j, row i reads x_j <= w_i, x_j >= w_i or both, with w_i affine in
// the neighbours. A neighbour that only tightens j's rows when it rises (or
// only when it falls) is held at that worst bound. Over the box of the
// others (the two-sided ones) the largest lower and smallest upper bound of
// j are a convex and a concave function, so their gap is smallest at a
// vertex of the box: walking the vertices proves the rows feasible
// everywhere. Postsolve derives j from the stored rows at the neighbours'
// values, makes j basic in a binding row and gives the dual of the row its
// cost was moved through back.
#include "presolve/lpcsderived.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int MAXCOLNZ = 9;    // live entries of a candidate column
constexpr int MAXROWLEN = 21;  // live entries of each of its rows
constexpr int MAXNEIGH = 20;   // distinct other columns of those rows
constexpr int MAXTWOSIDED = 8; // neighbours whose rows bind both ways
constexpr double OBJZERO = 1e-10;
constexpr double PIVOTMIN = 0.0009999999;
constexpr double TOL = 1e-6;

struct Neighbour {
  int col;
  int down;  // rows that a fall of the column tightens (a < 0, or an equation)
  int up;    // rows that a rise tightens (a > 0, or an equation)
  bool twosided() const { return down > 0 && up > 0; }
};

// One row of j's system: x_j <= w (upper), x_j >= w (lower) or both, with
// w = d + sum over the two-sided neighbours k of coef[k] x_k.
struct SysRow {
  int row;
  bool upper, lower;
  double d;
  double coef[MAXTWOSIDED];
};

struct CsDerived {
  PresolveModel *pm;
  Env *env;
  double inf;
  int32_t *pos;       // column -> neighbour position, -1 elsewhere
  const char *split;  // rows held as one equation over a range (null: none)
  int j = -1;
  int nrows = 0;
  int rows[MAXCOLNZ];
  double aj[MAXCOLNZ];
  int nneigh = 0, ntwo = 0;
  Neighbour nb[MAXNEIGH];
  SysRow sys[MAXCOLNZ];
  int objrow = -1;
  double objpivot = 0.0;

  bool infinite(double v) const { return std::fabs(v) >= inf; }
  int64_t colend(int c) const { return pm->colbeg[c] + std::max(pm->collen[c], 0); }
  int64_t rowend(int r) const { return pm->rowbeg[r] + std::max(pm->rowlen[r], 0); }
  bool liveincol(int64_t e) const {
    int r = pm->colind[e];
    return r >= 0 && pm->rowcnt[r] >= 0;
  }
  bool liveinrow(int64_t e) const {
    int c = pm->rowind[e];
    return c >= 0 && pm->colcnt[c] >= 0;
  }

  void clearpos() {
    for (int t = 0; t < nneigh; t++) pos[nb[t].col] = -1;
  }
  bool candidate(int c);
  bool collect();
  bool buildsystem();
  bool vertexwalk();
  int eliminate();
  int run(int c);
};

// Column c's own tests: count, flags, cost (and the objective row that can
// carry it), row lengths; fills rows and aj.
bool CsDerived::candidate(int c) {
  int cnt = pm->colcnt[c];
  if (cnt < 1 || cnt > MAXCOLNZ || pm->colflags[c] != 0) return false;
  if (pm->coltype && pm->coltype[c] != 'C') return false;
  j = c;
  nrows = 0;
  objrow = -1;
  objpivot = 0.0;
  for (int64_t e = pm->colbeg[c]; e < colend(c); e++) {
    if (!liveincol(e)) continue;
    int r = pm->colind[e];
    if (nrows == MAXCOLNZ || pm->rowcnt[r] > MAXROWLEN || (split && split[r])) return false;
    double a = pm->colval[e];
    rows[nrows] = r;
    aj[nrows++] = a;
    if (pm->sense[r] == '=' && std::fabs(a) > PIVOTMIN && std::fabs(a) > std::fabs(objpivot)) {
      objrow = r;
      objpivot = a;
    }
  }
  prepcharge(pm, 3.0 * std::max(pm->collen[c], 0));
  if (nrows == 0) return false;
  return std::fabs(pm->obj[c]) <= OBJZERO || objrow >= 0;
}

// The distinct other columns of j's rows with their lock counts, the
// two-sided ones first. False at a 21st neighbour or a ninth two-sided one.
bool CsDerived::collect() {
  nneigh = 0;
  double visited = 0;
  for (int t = 0; t < nrows; t++) {
    int r = rows[t];
    bool eq = pm->sense[r] == '=';
    for (int64_t e = pm->rowbeg[r]; e < rowend(r); e++) {
      visited++;
      if (!liveinrow(e)) continue;
      int k = pm->rowind[e];
      if (k == j) continue;
      int p = pos[k];
      if (p < 0) {
        if (nneigh == MAXNEIGH) {
          prepcharge(pm, 6.0 * visited + 3.0 * nrows + 2.0 * nneigh);
          return false;
        }
        p = nneigh++;
        pos[k] = p;
        nb[p] = Neighbour{k, 0, 0};
      }
      double a = pm->rowval[e];
      if (eq || a < 0) nb[p].down++;
      if (eq || a > 0) nb[p].up++;
    }
  }
  prepcharge(pm, 6.0 * visited + 3.0 * nrows + 2.0 * nneigh);
  ntwo = 0;
  for (int t = 0; t < nneigh; t++)
    if (nb[t].twosided()) ntwo++;
  if (ntwo > MAXTWOSIDED) return false;
  std::stable_partition(nb, nb + nneigh, [](const Neighbour &n) { return n.twosided(); });
  for (int t = 0; t < nneigh; t++) pos[nb[t].col] = t;
  prepcharge(pm, 4.0 * nneigh);
  return true;
}

// The rows seen from j, the held neighbours' contributions folded into d.
// A held neighbour whose worst bound is infinite, or a two-sided one with
// an infinite bound, can push some row past every value of j, so j stays.
// Then each row's bound on j over the box must stay compatible with j's own
// bounds.
bool CsDerived::buildsystem() {
  for (int t = ntwo; t < nneigh; t++) {
    int k = nb[t].col;
    if (infinite(nb[t].up > 0 ? pm->ub[k] : pm->lb[k])) return false;
  }
  for (int t = 0; t < ntwo; t++) {
    int k = nb[t].col;
    if (infinite(pm->lb[k]) || infinite(pm->ub[k])) return false;
  }
  double entries = 0, twoentries = 0;
  for (int t = 0; t < nrows; t++) {
    int r = rows[t];
    double a = aj[t];
    SysRow &s = sys[t];
    s.row = r;
    bool eq = pm->sense[r] == '=';
    s.upper = eq || a > 0;
    s.lower = eq || a < 0;
    s.d = pm->rhs[r] / a;
    std::fill(s.coef, s.coef + ntwo, 0.0);
    for (int64_t e = pm->rowbeg[r]; e < rowend(r); e++) {
      if (!liveinrow(e)) continue;
      int k = pm->rowind[e];
      if (k == j) continue;
      int p = pos[k];
      double c = -pm->rowval[e] / a;
      entries++;
      if (p < ntwo) {
        s.coef[p] += c;
        twoentries++;
      } else {
        s.d += c * (nb[p].up > 0 ? pm->ub[k] : pm->lb[k]);
      }
    }
  }
  prepcharge(pm, 9.0 * entries + 6.0 * nrows + 11.0 * twoentries + 3.0 * nrows);
  double lj = pm->lb[j], uj = pm->ub[j];
  for (int t = 0; t < nrows; t++) {
    const SysRow &s = sys[t];
    double lo = s.d, hi = s.d;
    for (int p = 0; p < ntwo; p++) {
      double c = s.coef[p], l = pm->lb[nb[p].col], u = pm->ub[nb[p].col];
      lo += c > 0 ? c * l : c * u;
      hi += c > 0 ? c * u : c * l;
    }
    prepcharge(pm, 7.0 * ntwo + 2.0 * ntwo);
    if (s.upper && !infinite(lj) && lo < lj - TOL) return false;
    if (s.lower && !infinite(uj) && hi > uj + TOL) return false;
  }
  return true;
}

// Every vertex of the two-sided neighbours' box leaves j a value: the
// largest lower bound of its rows stays within 1e-6 of the smallest upper.
bool CsDerived::vertexwalk() {
  bool atupper[MAXTWOSIDED] = {};
  double x[MAXTWOSIDED];
  for (int p = 0; p < ntwo; p++) x[p] = pm->lb[nb[p].col];
  for (;;) {
    double lower = -HUGE_VAL, upper = HUGE_VAL;
    for (int t = 0; t < nrows; t++) {
      const SysRow &s = sys[t];
      double w = s.d;
      for (int p = 0; p < ntwo; p++) w += s.coef[p] * x[p];
      if (s.upper) upper = std::min(upper, w);
      if (s.lower) lower = std::max(lower, w);
    }
    prepcharge(pm, 4.0 * nrows);
    if (lower > upper + TOL) return false;
    int p = ntwo - 1;
    for (; p >= 0; p--) {
      int k = nb[p].col;
      prepcharge(pm, 3.0 * (nb[p].down + nb[p].up) + 6.0);
      atupper[p] = !atupper[p];
      x[p] = atupper[p] ? pm->ub[k] : pm->lb[k];
      if (atupper[p]) break;
    }
    if (p < 0) return true;
  }
}

// Moves j's cost through the objective row, writes the record and removes
// j with its rows. 0 or 10001 (nothing changed then).
int CsDerived::eliminate() {
  double R = 0.0;
  int orow = -1;
  if (std::fabs(pm->obj[j]) > OBJZERO) {
    orow = objrow;
    R = -pm->obj[j] / objpivot;
  }
  int rc = redlogderivedarr(env, pm, j, orow, R);
  if (rc) return rc;
  if (orow >= 0) {
    for (int64_t e = pm->rowbeg[orow]; e < rowend(orow); e++)
      if (liveinrow(e)) pm->obj[pm->rowind[e]] += R * pm->rowval[e];
    pm->obj[j] = 0.0;
    pm->objconst -= R * pm->rhs[orow];
  }
  double walked = 0;
  for (int t = 0; t < nrows; t++) {
    int r = rows[t];
    for (int64_t e = pm->rowbeg[r]; e < rowend(r); e++) {
      walked++;
      if (!liveinrow(e)) continue;
      int k = pm->rowind[e];
      if (k != j) {
        pm->colcnt[k]--;
        preppushcol(pm->stacks, k);
      }
      pm->rowind[e] = -1;
    }
    pm->rowcnt[r] = -1;
    pm->nrowsdel++;
  }
  for (int64_t e = pm->colbeg[j]; e < colend(j); e++) pm->colind[e] = -1;
  prepcharge(pm, 4.0 * walked + 2.0 * std::max(pm->collen[j], 0));
  pm->collen[j] = -1;
  pm->colcnt[j] = -2;
  pm->ncolsdel++;
  return 0;
}

int CsDerived::run(int c) {
  if (!candidate(c)) return 0;
  bool ok = collect() && buildsystem() && vertexwalk();
  clearpos();
  return ok ? eliminate() : 0;
}

}  // namespace

int prepcsderived(PresolveModel *pm, Env *env) {
  if (!pm->compressed || pm->ncols <= 0) return 0;
  int n = pm->ncols;
  int32_t *pos = envalloc<int32_t>(env, static_cast<size_t>(n));
  // The split rows so far (the count may run ahead of the list while the
  // parallel-row pass only counts ranges).
  int nsplit = pm->splitrow ? std::min(pm->nsplit, pm->splitcap) : 0;
  char *split = nullptr;
  if (nsplit > 0) split = envzalloc<char>(env, static_cast<size_t>(std::max(pm->nrows, 1)));
  if (!pos || (nsplit > 0 && !split)) {
    envfree(env, pos);
    envfree(env, split);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::fill(pos, pos + n, -1);
  for (int t = 0; t < nsplit; t++)
    if (pm->splitrow[t] >= 0 && pm->splitrow[t] < pm->nrows) split[pm->splitrow[t]] = 1;
  CsDerived w;
  w.pm = pm;
  w.env = env;
  w.inf = env->TORV_PAR_INFBOUND;
  w.pos = pos;
  w.split = split;
  int rc = 0;
  for (int c = 0; c < n && rc == 0; c++) rc = w.run(c);
  envfree(env, pos);
  envfree(env, split);
  return rc;
}

}  // namespace tvk
