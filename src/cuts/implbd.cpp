// Implied-bound cuts and projected implied-bound cuts.
//
// An implied-bound cut is a variable bound x_i >= s x_b + c (or <=) that an
// implication of the BoundSet gives and the point violates, lifted by the
// other binaries that imply a bound on x_i and lie in a common clique with
// b: at most one of them is 1, so their terms add up.
//
// A projected implied-bound cut takes one binary b, the column bounds that
// hold with b = 0 and with b = 1, and one model row: the columns the cut
// keeps enter with their row coefficient, the others are replaced by their
// bound on one branch, and b's coefficient carries the difference between
// the two branches, so that the cut holds on both.
#include "cuts/implbd.h"

#include <algorithm>
#include <cmath>

#include "cuts/clique.h"
#include "cuts/cutcoefs.h"
#include "env/env.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;

bool infinitebd(double v) { return !(std::fabs(v) < 1e30); }

}  // namespace

// ---- Implied-bound cuts ----------------------------------------------------------

namespace {

constexpr int LIFT_LITS = 30;

// The cut of one variable bound in a dense row over the columns: the listed
// columns carry their coefficient (never exactly 0 while listed).
struct ImplCut {
  double *dense;
  int32_t *list;
  int len;
  double rhs;
  double work;
};

void addterm(ImplCut &C, int j, double a) {
  C.work += 8;
  double old = C.dense[j];
  if (old == 0) {
    C.dense[j] = a != 0 ? a : 1e-100;
    C.list[C.len++] = j;
    C.work += 4;
    return;
  }
  double v = old + a;
  C.dense[j] = std::fabs(v) <= 1e-13 * std::fabs(old) ? 1e-100 : v;
}

// A literal of the lifting list: its weight at x and the bound gap u its
// implication closes.
struct LiftLit {
  int32_t lit;
  double weight, u;
};

// Inserts into the list ordered by weight (b stays first); a literal
// already listed keeps its larger gap.
void keeplit(LiftLit *lits, int *count, LiftLit in) {
  int k = *count;
  for (int q = 1; q < k; q++)
    if (lits[q].lit == in.lit) {
      if (in.u <= lits[q].u) return;
      for (int r = q; r + 1 < k; r++) lits[r] = lits[r + 1];
      k--;
      break;
    }
  if (k == LIFT_LITS) {
    if (in.weight <= lits[k - 1].weight) {
      *count = k;
      return;
    }
    k--;
  }
  int q = k;
  while (q > 1 && lits[q - 1].weight < in.weight) {
    lits[q] = lits[q - 1];
    q--;
  }
  lits[q] = in;
  *count = k + 1;
}

// Lifting terms of the cut for the variable bound of variable i from the
// binary b with slope s (lower: upper == 0): the binaries whose own
// implications bound i on the same side and that lie in a clique with b.
// With at most one of their literals at 1, x_i >= lb_i + sum u_l lit_l
// (x_i <= ub_i - sum u_l lit_l) holds, and the terms beyond b's go into the
// cut before its own terms.
// clique has room for 2 * LIFT_LITS literals; *work is made on first use.
int liftimplbdcut(MipWork *mip, const double *x, int b, int i, int upper, double s, ImplCut &C, LiftLit *lits,
                  int32_t *clique, CliqueWork **work, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars;
  if (b < 0 || b >= n) return 0;
  const BoundSet *bs = mip->bounds;
  double thr = std::max(0.1 * std::fabs(s) - 1e-10, 1e-6);
  double ref = upper ? getglobalub(mip)[i] : getgloballb(mip)[i];
  double sign = upper ? -1.0 : 1.0;
  if (upper) s = -s;
  int count = 1;
  lits[0] = LiftLit{s > 0 ? b : ~b, 1e100, std::fabs(s)};
  for (int t = upper ? bs->hlt[i] : bs->hgt[i]; t >= 0; t = bs->impls[t].nextcol) {
    const Implication &im = bs->impls[t];
    C.work += 4;
    int c = im.bin;
    if (c < 0 || c >= n || c == b) continue;
    double u = (im.bound - ref) * sign;
    if (u < thr) continue;
    double v = im.value ? x[c] : 1.0 - x[c];
    keeplit(lits, &count, LiftLit{im.value ? c : ~c, (std::max(v, 0.0) + 1e-10) * u, u});
  }
  if (count < 2) return 0;
  if (!*work)
    if (int rc = newcliquework(mip, work)) return rc;
  for (int q = 0; q < count; q++) clique[q] = lits[q].lit;
  int size = 0, end = count;
  double effort = 0;
  if (int rc = growcliquelimited(mip, *work, &size, &end, clique, &effort, 1e100, counter)) return rc;
  if (size < 2) return 0;
  for (int q = 0; q < size; q++) {
    int lit = clique[q];
    if (lit == lits[0].lit) continue;
    double u = 0;
    for (int k = 1; k < count; k++)
      if (lits[k].lit == lit) u = lits[k].u;
    if (u <= 0) continue;
    int col = lit >= 0 ? lit : ~lit;
    double a = lit >= 0 ? sign * u : -sign * u;
    double old = C.dense[col];
    C.work += 8;
    if (old == 0) {
      C.dense[col] = a;
      C.list[C.len++] = col;
      if (lit < 0) C.rhs += a;
    } else if ((old > 0) == (a > 0) && std::fabs(a) > std::fabs(old)) {
      C.dense[col] = a;
      if (lit < 0) C.rhs += a - old;
    }
  }
  return 0;
}

}  // namespace

int sepimplbds(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (!mip->bounds || 2.0 * std::max(n, m) > 2e9 || n <= 0) return 0;
  Env *env = mipenv(mip);
  size_t N = static_cast<size_t>(n), P = N + static_cast<size_t>(m);
  MipBuf<int32_t> best(env), list(env), clique(env), cutind(env);
  MipBuf<double> dense(env), cutval(env);
  MipBuf<LiftLit> lits(env);
  if (!best.alloc(2 * P, -1) || !list.alloc(N, 0) || !clique.alloc(2 * LIFT_LITS, 0) || !cutind.alloc(N, 0) ||
      !dense.alloc(N, 0.0) || !cutval.alloc(N, 0.0) || !lits.alloc(LIFT_LITS, LiftLit{0, 0, 0}))
    return OOM;
  int32_t *bestlb = best.p, *bestub = best.p + P;
  if (int rc = findbestimplbds(mip, x, bestlb, bestub, 0)) return rc;
  ImplCut C{dense.p, list.p, 0, 0, 0};
  CliqueWork *cw = nullptr;
  int rc = 0;
  for (int i = 0; i < static_cast<int>(P) && !rc; i++) {
    if (i < n && mip->vtype[i] == 'B') continue;
    C.work += 17;
    for (int upper = 0; upper < 2 && !rc; upper++) {
      int bin = -1;
      double s = 0, c = 0;
      getvbdfromimpl(mip, upper ? bestub[i] : bestlb[i], &bin, &s, &c);
      if (bin < 0 || bin >= n || std::fabs(s) <= 1e-6) continue;
      double t = s * x[bin] + c;
      if (upper ? !(t < x[i] - 0.001) : !(x[i] + 0.001 < t)) continue;
      // s x_b - x_i <= -c with the lifting terms, negated for an upper bound.
      C.len = 0;
      C.rhs = -c;
      if ((rc = liftimplbdcut(mip, x, bin, i, upper, s, C, lits.p, clique.p, &cw, counter))) break;
      addterm(C, bin, s);
      if (i < n) {
        addterm(C, i, -1.0);
      } else {
        int len = 0;
        const int32_t *ind = nullptr;
        const double *val = nullptr;
        double rhs = 0;
        getrelaxrow(mip, i - n, &len, &ind, &val, &rhs, nullptr, nullptr);
        for (int k = 0; k < len; k++) addterm(C, ind[k], val[k]);
        C.rhs += rhs;
      }
      double mult = upper ? -1.0 : 1.0;
      int k = 0;
      for (int q = 0; q < C.len; q++) {
        int j = C.list[q];
        double a = mult * C.dense[j];
        C.dense[j] = 0;
        C.work += 5;
        if (std::fabs(a) > 1e-10) {
          cutind.p[k] = j;
          cutval.p[k++] = a;
        }
      }
      C.work += 3.0 * C.len;
      rc = addsepcut(node, k, cutind.p, cutval.p, '<', CUT_IMPLBD, 1, 0, mult * C.rhs, 1.0, 0, counter);
      if (!rc && ncuts) (*ncuts)++;
    }
  }
  freecliquework(env, &cw);
  if (counter) counter->work += C.work;
  return rc;
}

// ---- Projected implied-bound cuts ----------------------------------------------

int projimplbdcut(MipWork *mip, int b, const double *x, const double *const lb[2], const double *const ub[2],
                  int len, const int32_t *ind, const double *val, double rhs, int sign, int *cutlen,
                  int32_t *cutind, double *cutval, double *cutrhs) {
  *cutlen = 0;
  const ProblemData *pd = mip->model->pdata;
  const char *vtype = mip->vtype;
  int aux = pd->auxcol;
  if (aux >= 0)
    for (int t = 0; t < len; t++)
      if (ind[t] == aux) return 0;
  for (int d = 0; d < 2; d++) {
    double lambda = d == 0 ? x[b] : 1.0 - x[b];
    const double *Ld = lb[d], *Ud = ub[d], *Lo = lb[1 - d], *Uo = ub[1 - d];
    double sigma = sign * rhs, kappa = sigma, act = 0;
    int k = 0, movedbin = 0, movedother = 0, bpos = -1;
    bool unbounded = false;
    for (int t = 0; t < len && !unbounded; t++) {
      int j = ind[t];
      double c = sign * val[t];
      bool keep, moved;
      double used;
      if (c <= 0) {
        double hi = Ud[j], lo = Lo[j];
        keep = hi - lo <= 1e-10 || (hi - lo) * lambda + 1e-10 < hi - x[j];
        used = keep ? lo : hi;
        moved = keep ? Ld[j] + 1e-6 < lo : hi < Uo[j] - 1e-6;
      } else {
        double hi = Uo[j], lo = Ld[j];
        keep = hi - lo <= 1e-10 || (hi - lo) * lambda + 1e-10 < x[j] - lo;
        used = keep ? hi : lo;
        moved = keep ? hi < Ud[j] - 1e-6 : Lo[j] + 1e-6 < lo;
      }
      // A term taken at an infinite bound makes the cut meaningless.
      if (infinitebd(used)) {
        unbounded = true;
        break;
      }
      sigma -= c * used;
      if (keep) {
        if (j == b) bpos = k;
        cutind[k] = j;
        cutval[k++] = c;
        act += c * x[j];
      } else {
        kappa -= c * used;
      }
      if (moved) (vtype[j] == 'B' ? movedbin : movedother)++;
    }
    if (unbounded || movedother < 1 || movedbin + movedother < 2) continue;
    double beta = sigma;
    if (d == 1) {
      beta = -sigma;
      kappa -= sigma;
    }
    if (beta * x[b] + act <= kappa + 0.1) continue;
    if (bpos >= 0) {
      double v = cutval[bpos] + beta;
      if (std::fabs(v) <= 1e-13) {
        cutind[bpos] = cutind[k - 1];
        cutval[bpos] = cutval[k - 1];
        k--;
      } else {
        cutval[bpos] = v;
      }
    } else if (std::fabs(beta) > 1e-13) {
      cutind[k] = b;
      cutval[k++] = beta;
    }
    if (iscutviolated(k, cutind, cutval, '<', getgloballb(mip), getglobalub(mip), x, kappa, 1e-3, 1e-6)) {
      *cutlen = k;
      *cutrhs = kappa;
      return 0;
    }
  }
  return 0;
}

namespace {

// The per-call state of the projected separator. The branch bounds are
// copies of the global bounds of the columns; a candidate changes them
// only for the columns it records and restores those afterwards.
struct ProjSep {
  NodeHandle *node;
  MipWork *mip;
  const double *x;
  WorkCounter *counter;
  int n, m;
  const double *glb, *gub;
  double *lb[2], *ub[2];
  uint8_t *recorded;  // per column
  int32_t *rec;       // recorded columns
  int nrec;
  uint8_t *marks;     // per row
  int32_t *rows;      // marked rows
  int nrows;
  int32_t *cutind;
  double *cutval;
  double work;
};

void record(ProjSep &P, int j) {
  if (P.recorded[j]) return;
  P.recorded[j] = 1;
  P.rec[P.nrec++] = j;
}

void restorebranches(ProjSep &P) {
  for (int q = 0; q < P.nrec; q++) {
    int j = P.rec[q];
    for (int d = 0; d < 2; d++) {
      P.lb[d][j] = P.glb[j];
      P.ub[d][j] = P.gub[j];
    }
    P.recorded[j] = 0;
  }
  P.work += 3.0 * P.nrec;
  P.nrec = 0;
}

// The implications of b at value d tighten the branch bounds; false when
// the point violates one of them as a plain implied bound (b is given up).
bool implybranch(ProjSep &P, int b, int d) {
  const BoundSet *bs = P.mip->bounds;
  double lambda = d == 0 ? 1.0 - P.x[b] : P.x[b];
  double *L = P.lb[d], *U = P.ub[d];
  for (int t = d == 0 ? bs->h0[b] : bs->h1[b]; t >= 0; t = bs->impls[t].nextbin) {
    const Implication &im = bs->impls[t];
    P.work += 2;
    int j = im.col;
    if (im.bin != b || j < 0 || j >= P.n || j == b) continue;
    double v = im.bound;
    if (im.sense == '>') {
      if (P.x[j] < (1 - lambda) * P.glb[j] + lambda * v - 1e-6) return false;
      if (L[j] < v - 1e-6) {
        L[j] = v;
        record(P, j);
      }
    } else {
      if ((1 - lambda) * P.gub[j] + lambda * v + 1e-6 < P.x[j]) return false;
      if (U[j] > v + 1e-6) {
        U[j] = v;
        record(P, j);
      }
    }
  }
  return true;
}

// Every column that shares a clique of table with b's literal on branch d
// (b for d = 1, its complement for d = 0) takes the value that the clique
// leaves it; false when the point violates such a clique.
bool propagatecliquebranch(ProjSep &P, const CliqueTable *table, int b, int d) {
  if (!table || b >= table->n) return true;
  double lambda = d == 0 ? 1.0 - P.x[b] : P.x[b];
  double *L = P.lb[d], *U = P.ub[d];
  for (int e = d == 1 ? table->headpos[b] : table->headneg[b]; e >= 0; e = table->next[e]) {
    int q = table->clique[e];
    for (int u = table->start[q]; u < table->start[q + 1]; u++) {
      int lit = table->lits[u];
      int c = lit >= 0 ? lit : ~lit;
      P.work += 2;
      if (c == b || c >= P.n) continue;
      if (lit < 0) {
        // b's literal at 1 forces the complement of c to 0: c = 1.
        if (P.x[c] < lambda - 1e-6) return false;
        if (L[c] < 1 - 1e-6) {
          L[c] = 1;
          record(P, c);
        }
      } else {
        if ((1 - lambda) + 1e-6 < P.x[c]) return false;
        if (U[c] > 1e-6) {
          U[c] = 0;
          record(P, c);
        }
      }
    }
  }
  return true;
}

// Marks the rows of the recorded columns: 1 reached by a binary, 2 by
// another column, 4 reached more than once.
void markrows(ProjSep &P) {
  const ProblemData *pd = P.mip->model->pdata;
  for (int q = 0; q < P.nrec; q++) {
    int j = P.rec[q];
    uint8_t bit = P.mip->vtype[j] == 'B' ? 1 : 2;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int r = pd->vind[e];
      if (r < 0 || r >= P.m) continue;
      if (P.marks[r]) P.marks[r] |= static_cast<uint8_t>(bit | 4);
      else {
        P.marks[r] = bit;
        P.rows[P.nrows++] = r;
      }
    }
    P.work += 2.0 * pd->vlen[j];
  }
}

// The cuts of the marked rows for b; clears the marks.
int rowcuts(ProjSep &P, int b, int *ncuts) {
  const double *lb[2] = {P.lb[0], P.lb[1]}, *ub[2] = {P.ub[0], P.ub[1]};
  int rc = 0;
  for (int q = 0; q < P.nrows; q++) {
    int r = P.rows[q];
    uint8_t mk = P.marks[r];
    P.marks[r] = 0;
    if (rc || (mk & 6) != 6) continue;
    auto [len, ind, val, rhs, sense] = relaxrowof(P.mip, r);
    if (len <= 0 || !ind || !val) continue;
    int cl = 0;
    double crhs = 0;
    // A '>' row kept as given reads as <= once negated; an equality is
    // tried as <= and, without a cut, as >=.
    int first = sense == '>' && P.mip->model->pdata->gtmarker == 0 ? -1 : 1;
    for (int pass = 0; pass < 2 && cl == 0; pass++) {
      if (pass == 1 && sense != '=') break;
      int sign = pass == 0 ? first : -first;
      P.work += 6.0 * len;
      if ((rc = projimplbdcut(P.mip, b, P.x, lb, ub, len, ind, val, rhs, sign, &cl, P.cutind, P.cutval, &crhs)))
        break;
    }
    if (rc || cl == 0) continue;
    rc = addsepcut(P.node, cl, P.cutind, P.cutval, '<', CUT_PROJIMPLBD, 1, 0, crhs, 1.0, 0, P.counter);
    if (!rc && ncuts) (*ncuts)++;
  }
  P.nrows = 0;
  return rc;
}

// One candidate: its branch bounds, its cuts, and the bounds restored.
int projcandidate(ProjSep &P, int b, int *ncuts) {
  bool ok = implybranch(P, b, 0) && implybranch(P, b, 1);
  if (ok && P.nrec > 0) {
    const CliqueTable *tables[2] = {P.mip->cliques, P.mip->implcliques};
    for (int k = 0; k < 2 && ok; k++)
      ok = propagatecliquebranch(P, tables[k], b, 0) && propagatecliquebranch(P, tables[k], b, 1);
  }
  int rc = 0;
  if (ok && P.nrec > 0) {
    if (P.ub[0][b] > 1e-6) P.ub[0][b] = 0;
    if (P.lb[1][b] < 1 - 1e-6) P.lb[1][b] = 1;
    record(P, b);
    markrows(P);
    rc = rowcuts(P, b, ncuts);
  }
  restorebranches(P);
  return rc;
}

}  // namespace

int sepprojimplbds(NodeHandle *node, MipWork *mip, const double *x, int ncand, const int32_t *cand, int *ncuts,
                   WorkCounter *counter) {
  const BoundSet *bs = mip->bounds;
  if (!bs || bs->implcount <= 0 || ncand <= 0 || !cand) return 0;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  ProjSep P{};
  P.node = node;
  P.mip = mip;
  P.x = x;
  P.counter = counter;
  P.n = pd->numvars;
  P.m = pd->numconstrs;
  P.glb = getgloballb(mip);
  P.gub = getglobalub(mip);
  size_t n = static_cast<size_t>(P.n), m = static_cast<size_t>(P.m);
  MipBuf<double> lb0(env), lb1(env), ub0(env), ub1(env), cutval(env);
  MipBuf<uint8_t> recorded(env), marks(env);
  MipBuf<int32_t> rec(env), rows(env), cutind(env);
  if (!lb0.alloc(n, 0.0) || !lb1.alloc(n, 0.0) || !ub0.alloc(n, 0.0) || !ub1.alloc(n, 0.0) ||
      !recorded.alloc(n, 0) || !rec.alloc(n, 0) || !marks.alloc(m, 0) || !rows.alloc(m, 0) ||
      !cutind.alloc(n + 1, 0) || !cutval.alloc(n + 1, 0.0))
    return OOM;
  std::copy(P.glb, P.glb + n, lb0.p);
  std::copy(P.glb, P.glb + n, lb1.p);
  std::copy(P.gub, P.gub + n, ub0.p);
  std::copy(P.gub, P.gub + n, ub1.p);
  P.lb[0] = lb0.p;
  P.lb[1] = lb1.p;
  P.ub[0] = ub0.p;
  P.ub[1] = ub1.p;
  P.recorded = recorded.p;
  P.rec = rec.p;
  P.marks = marks.p;
  P.rows = rows.p;
  P.cutind = cutind.p;
  P.cutval = cutval.p;
  P.work = 4.0 * static_cast<double>(n);
  int rc = 0;
  for (int k = 0; k < ncand && !rc; k++) {
    int b = cand[k];
    P.work += 2;
    if (b < 0 || b >= P.n || mip->vtype[b] != 'B' || P.gub[b] - P.glb[b] < 0.5) continue;
    rc = projcandidate(P, b, ncuts);
  }
  if (counter) counter->work += P.work;
  return rc;
}

}  // namespace tvk
