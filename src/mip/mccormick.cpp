/*
 * Turns each product d*x*y of a bilinear constraint into linear rows built from the bounds of x
 * and y, and judges such products by interval and lock arguments. The routine that forms the four
 * rows is shared: the append path calls it with the model's bounds and queues the rows, the
 * violation path calls it with a node's bounds and reverse set. Classification has to fill
 * mip->qcsense before the violation path runs, which measures just the inequalities classed '='
 * there. The remaining tests look at one row and change no state.
 */
#include "mip/mccormick.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/adaptmap.h"
#include "mip/workerctx.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double INF = 1e30;

bool finite(double v) { return std::fabs(v) < INF; }

// The present flag is left alone, so a row switched off still takes its slot when the block is
// appended, with -1 on the relief column.
void switchoff(double *xc, double *yc, double *relief, double *rhs, int r) {
  xc[r] = yc[r] = rhs[r] = 0.0;
  relief[r] = -1.0;
}

// Moves a tiny coefficient into the right-hand side with the bound it needs;
// false when that bound is infinite.
bool dropcoef(double *coef, double *rhs, double l, double u) {
  // In a '<' row a term may be replaced by its smallest value, v*l for v > 0 and v*u for v < 0.
  // With v = 1e-10 and l = 1000 the right-hand side falls by 1e-7, and the row stays valid for
  // every value within the bounds.
  double v = *coef;
  if (std::fabs(v) <= 1e-13) {
    *coef = 0.0;
    return true;
  }
  if (std::fabs(v) > 1e-9) return true;
  if (v > 0) {
    if (!(l > -INF)) return false;
    *rhs -= l * v;
  } else {
    if (!(u < INF)) return false;
    *rhs -= u * v;
  }
  *coef = 0.0;
  return true;
}

}  // namespace

// Rows 0 and 1 estimate the product from above and serve '>', negated into '<' form; rows 2 and 3
// estimate it from below and serve '<'. For x in [0,4], y in [1,3], d = 2, c = 10, a = b = 0 and
// sense '<', row 2 uses the corner (0,1) and gives 2x <= 10, row 3 uses (4,3) and gives 6x + 8y <=
// 34.
int mccormickrows(const Model *model, const double *lb, const double *ub, int k, int *px, int *py, int *present,
                  double *xc, double *yc, double *relief, double *rhs, double a, double b, int reverse) {
  const ProblemData *pd = model->pdata;
  int x = pd->bilinvar1[k], y = pd->bilinvar2[k];
  if (px) *px = x;
  if (py) *py = y;
  double lx = lb[x], ux = ub[x], ly = lb[y], uy = ub[y];
  double d = pd->bilincoef[k], c = pd->bilinrhs[k];
  // Swapping the bounds of x by the sign of d lets one corner table serve both signs, since a
  // negative d turns an upper estimate of x*y into a lower one.
  double h0 = d >= 0 ? ux : lx, r0 = d >= 0 ? lx : ux;
  for (int r = 0; r < 4; r++) {
    switchoff(xc, yc, relief, rhs, r);
    present[r] = 0;
  }
  char sense = pd->bilinsense[k];
  if (reverse && sense != '=') sense = sense == '<' ? '>' : '<';
  if (sense == '>' || sense == '=') present[0] = present[1] = 1;
  if (sense == '<' || sense == '=') present[2] = present[3] = 1;
  // In a square both factors share their bounds, so for d > 0 rows 0 and 1 use the same corner
  // with the roles swapped and give the same secant; for d < 0 rows 2 and 3 do. One of the pair is
  // enough.
  if (x == y && d > 0) present[1] = 0;
  if (x == y && d < 0) present[3] = 0;
  // Each row uses one bound of x and one of y; it is formed only when both
  // are finite.
  const double bx[4] = {h0, r0, r0, h0}, by[4] = {ly, uy, ly, uy};
  for (int r = 0; r < 4; r++) {
    // A row skipped here keeps the switched-off values but stays present, so the number of rows
    // depends on the sense, the sign of d and x == y, not on how many bounds are finite.
    if (!present[r] || !finite(bx[r]) || !finite(by[r])) continue;
    double s = r < 2 ? -1.0 : 1.0;
    xc[r] = s * (a + d * by[r]);
    yc[r] = s * (b + d * bx[r]);
    rhs[r] = s * (c + d * bx[r] * by[r]);
    relief[r] = 0.0;
  }
  bool fixed = ux - lx <= 1e-10 && uy - ly <= 1e-10;
  for (int r = 0; r < 4; r++) {
    if (!present[r]) continue;
    // For a square with x in [1,3], d = 1 and a = b = 0, row 0 has -1 and -3, merged to -4, and
    // right-hand side -(c + 3): the secant 4x - 3 >= c.
    if (x == y) {
      xc[r] += yc[r];
      yc[r] = 0.0;
    }
    if (!dropcoef(&xc[r], &rhs[r], lx, ux)) {
      if (!fixed) {
        switchoff(xc, yc, relief, rhs, r);
        continue;
      }
      xc[r] = 0.0;
    }
    if (x != y && !dropcoef(&yc[r], &rhs[r], ly, uy)) {
      if (!fixed) {
        switchoff(xc, yc, relief, rhs, r);
        continue;
      }
      yc[r] = 0.0;
    }
    if (std::fabs(rhs[r]) > 1e20 && !fixed) switchoff(xc, yc, relief, rhs, r);
  }
  return 0;
}

int mccormickrows(const Model *model, const double *lb, const double *ub, int k, int *present, double *xcoef,
                  double *ycoef, double *relief, double *rhs, double a, double b, int reverse) {
  return mccormickrows(model, lb, ub, k, nullptr, nullptr, present, xcoef, ycoef, relief, rhs, a, b, reverse);
}

int currentrows(const Model *model) {
  int m = model->pdata->numconstrs;
  const PendingChanges *pc = model->pending;
  if (pc && (pc->flags & PC_OPEN) && pc->constrs) m += pc->constrs->count;
  return m;
}

namespace {

// Appends the McCormick rows of bilinear constraint k: its linear part
// (negated for rows 0 and 1) with the coefficients of x and y replaced by
// those of each present row. ind and val hold room for the linear part, x,
// y and the relief column, and base as much again.
int appendbilinblock(Model *model, int k, int *ind, double *val, double *base) {
  ProblemData *pd = model->pdata;
  int x = pd->bilinvar1[k], y = pd->bilinvar2[k];
  int len = 0, px = -1, py = -1;
  for (int e = pd->bilinbeg[k]; e < pd->bilinbeg[k + 1]; e++) {
    if (pd->bilinind[e] == x) px = len;
    if (pd->bilinind[e] == y) py = len;
    ind[len] = pd->bilinind[e];
    val[len++] = pd->bilinval[e];
  }
  // A product column missing from the linear part gets a zero entry, so that each row has a place
  // to write its coefficient. These entries and the relief column are the three spare places the
  // buffers need.
  if (px < 0) {
    px = len;
    ind[len] = x;
    val[len++] = 0.0;
  }
  if (y != x && py < 0) {
    py = len;
    ind[len] = y;
    val[len++] = 0.0;
  }
  // For a square the linear coefficient travels in a alone; passing it as b too would count it
  // twice once the two coefficients are merged.
  double a = val[px], b = y != x ? val[py] : 0.0;
  int present[4];
  double xc[4], yc[4], rel[4], rhs[4];
  mccormickrows(model, pd->lb, pd->ub, k, present, xc, yc, rel, rhs, a, b, 0);
  for (int t = 0; t < len; t++) base[t] = val[t];
  for (int r = 0; r < 4; r++) {
    if (!present[r]) continue;
    double s = r < 2 ? -1.0 : 1.0;
    for (int t = 0; t < len; t++) val[t] = s * base[t];
    val[px] = xc[r];
    if (y != x) val[py] = yc[r];
    if (int rc = addenveloperow(model, len, ind, val, nullptr, rel[r], rhs[r])) return rc;
  }
  return 0;
}

}  // namespace

int appendbilinrows(Model *model) {
  ProblemData *pd = model->pdata;
  int nb = pd->numbilinear;
  if (nb <= 0) return 0;
  Env *env = model->env;
  int savedmode = env->UpdateMode;
  // The rows are queued under UpdateMode 1 and applied together at the end; the previous mode
  // comes back on failure as well.
  env->UpdateMode = 1;
  int rc = addreliefcol(model);
  if (!rc && !pd->bilinblockbeg) {
    pd->bilinblockbeg = envalloc<int32_t>(env, nb + 1);
    if (!pd->bilinblockbeg) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  int widest = 0;
  for (int k = 0; k < nb; k++) widest = std::max(widest, pd->bilinbeg[k + 1] - pd->bilinbeg[k]);
  int *ind = rc ? nullptr : envalloc<int>(env, widest + 3);
  double *val = rc ? nullptr : envalloc<double>(env, 2 * (widest + 3));
  if (!rc && (!ind || !val)) rc = TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < nb && !rc; k++) {
    // currentrows includes queued rows, so this is the index the first row of k is about to take.
    // Block k ends where block k + 1 begins, and the extra last entry closes the final block.
    pd->bilinblockbeg[k] = currentrows(model);
    rc = appendbilinblock(model, k, ind, val, val + widest + 3);
  }
  if (!rc) pd->bilinblockbeg[nb] = currentrows(model);
  envfreearray(env, ind);
  envfreearray(env, val);
  if (!rc) rc = applypendingchanges(model);
  env->UpdateMode = savedmode;
  return rc;
}

namespace {

// Down and up lock counts of the columns, with what one term adds to them.
struct Locks {
  // D[j] counts what may get worse when column j moves down, U[j] when it moves up, with the
  // objective read as minimized. An equality counts both ways.
  int32_t *D = nullptr, *U = nullptr;
  const double *lb = nullptr, *ub = nullptr;

  // What the term q * x_i * x_j adds to the counts of i (di, ui) and j.
  void termlocks(int i, int j, double q, int *di, int *ui, int *dj, int *uj) const {
    *di = *ui = *dj = *uj = 0;
    // With q > 0 and x_j in [-1,2], raising x_i can move the term either way, so both counts of i
    // grow by 1; with x_j in [0,2] just the up count does.
    if (i != j) {
      *di = (q < 0 && ub[j] > 0) + (q > 0 && lb[j] < 0);
      *ui = (q >= 0 && ub[j] > 0) + (q <= 0 && lb[j] < 0);
      *dj = (q < 0 && ub[i] > 0) + (q > 0 && lb[i] < 0);
      *uj = (q >= 0 && ub[i] > 0) + (q <= 0 && lb[i] < 0);
      return;
    }
    if (lb[i] < 0 && ub[i] > 0) {
      *di = *ui = 2;
    } else if (lb[i] >= 0) {
      *di = 2 * (q < 0);
      *ui = 2 * (q >= 0);
    } else {
      // A column that is never positive: the square grows as it moves down
      // for q >= 0, up for q < 0.
      *di = 2 * (q >= 0);
      *ui = 2 * (q < 0);
    }
  }
  void addterm(int i, int j, double q) {
    int di, ui, dj, uj;
    termlocks(i, j, q, &di, &ui, &dj, &uj);
    D[i] += di;
    U[i] += ui;
    if (i != j) {
      D[j] += dj;
      U[j] += uj;
    }
  }
  // A linear entry of a row of sense '<' (s = 1), '>' (s = -1) or '='.
  void addentry(int j, double v, char sense) {
    if (sense == '=') {
      D[j]++;
      U[j]++;
      return;
    }
    if (sense == '>') v = -v;
    if (v < 0)
      D[j]++;
    else
      U[j]++;
  }
};

// The tightness test of one constraint of sense '<' or '>' (mirrored to
// '<'): linear part, product terms, right-hand side.
struct Tight {
  // The row is split into a free part, which can grow without harming anything else, and the rest.
  // When the free part at its largest plus the rest at its smallest reaches the right-hand side, a
  // solution can be shifted until the row is tight. For x + y <= 5 with x free in [0,10] and y in
  // [0,3], 10 + 0 reaches 5, so the class is '='.
  const Locks *L;
  const char *vt;
  double s;  // 1 for '<', -1 for '>'
  double freesum = 0.0, restsum = 0.0;
  bool freeinf = false, restinf = false;

  bool cont(int j) const { return !vt || vt[j] == 'C'; }
  void linear(int j, double v) {
    double a = s * v;
    // The entry tested has placed one lock itself, so a count of exactly 1 means that no other
    // row, objective term or set blocks the move. The column must also be continuous to stop at
    // the exact amount needed.
    bool isfree = cont(j) && (a > 0 ? L->U[j] : L->D[j]) == 1;
    if (isfree) {
      double mx = -mintermlin(j, L->lb, L->ub, -a, INF);
      if (mx >= 1e100) freeinf = true;
      else freesum += mx;
    } else {
      double mn = mintermlin(j, L->lb, L->ub, a, INF);
      if (mn <= -1e100) restinf = true;
      else restsum += mn;
    }
  }
  void product(int i, int j, double v) {
    double q = s * v;
    bool isfree = cont(i) && cont(j);
    if (isfree) {
      int own[4];
      L->termlocks(i, j, q, &own[0], &own[1], &own[2], &own[3]);
      // termlocks reports a square on i alone; the copy lets the loop below compare the counts of
      // j, the same column, with the same numbers.
      if (i == j) own[2] = own[0], own[3] = own[1];
      bool zeroin = (L->lb[i] < 0 && L->ub[i] > 0) || (L->lb[j] < 0 && L->ub[j] > 0);
      const int32_t cnt[4] = {L->D[i], L->U[i], L->D[j], L->U[j]};
      // Locks in the directions this term uses must all come from the term itself. When a factor's
      // range has zero strictly inside, the other directions must be unlocked too, because the
      // term's slope can change sign.
      for (int t = 0; t < 4 && isfree; t++)
        if ((zeroin || own[t] > 0) && cnt[t] != own[t]) isfree = false;
    }
    if (isfree) {
      double mx = -mintermquad(i, j, L->lb, L->ub, -q, INF);
      if (mx >= 1e100) freeinf = true;
      else freesum += mx;
    } else {
      double mn = mintermquad(i, j, L->lb, L->ub, q, INF);
      if (mn <= -1e100) restinf = true;
      else restsum += mn;
    }
  }
  char result(double c, char sense) const {
    if (freeinf) return '=';
    if (!restinf && restsum + freesum >= s * c - 1e-10) return '=';
    return sense;
  }
};

}  // namespace

int classifyqrows(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int nq = pd->numqconstrs, nb = pd->numbilinear, n = pd->numvars;
  if (mip->ownsqcsense) envfreep(env, &mip->qcsense);
  mip->qcsense = nullptr;
  mip->ownsqcsense = 0;
  if (nq + nb == 0) return 0;
  char *cls = envalloc<char>(env, static_cast<size_t>(nq + nb));
  if (!cls) return TVK_ERROR_OUT_OF_MEMORY;
  mip->qcsense = cls;
  mip->ownsqcsense = 1;
  for (int k = 0; k < nq; k++) cls[k] = pd->qcsense[k];
  for (int k = 0; k < nb; k++) cls[nq + k] = pd->bilinsense[k];
  // Without dual reductions the classes stay the plain senses. They also do when the lock arrays
  // below cannot be allocated.
  if (env->DualReductions == 0) return 0;

  MipBuf<int32_t> down(env), up(env);
  if (!down.alloc(static_cast<size_t>(n) + 1, 0) || !up.alloc(static_cast<size_t>(n) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  Locks L;
  L.D = down.p;
  L.U = up.p;
  L.lb = pd->lb;
  L.ub = pd->ub;
  double work = 0.0;
  for (int j = 0; j < n; j++) {
    double o = pd->obj ? pd->obj[j] : 0.0;
    if (o < 0) L.D[j]++;
    if (o > 0) L.U[j]++;
  }
  work += 3.0 * n;
  for (int t = 0; t < pd->numqnz; t++) L.addterm(pd->qrow[t], pd->qcol[t], pd->qval[t]);
  work += 7.0 * pd->numqnz;
  int first = 0, end = 0;
  bilinblockrows(pd, &first, &end);
  for (int j = 0; j < n; j++) {
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int i = pd->vind[e];
      // Rows of the McCormick block restate the bilinear constraints, whose own locks are added
      // further down. Counting both would push the counts past 1 and defeat the tightness test.
      if (i >= first && i < end) continue;
      // A '>' row whose values are stored negated reads as a '<' row.
      char sense = pd->sense[i] == '>' && pd->gtmarker != 0 ? '<' : pd->sense[i];
      L.addentry(j, pd->vval[e], sense);
      work += 3.0;
    }
  }
  work += pd->numconstrs;
  for (int s = 0; s < pd->numsos; s++) {
    if (pd->sostype[s] == 0) continue;
    for (int e = pd->sosbeg[s]; e < pd->sosbeg[s + 1]; e++) {
      int j = pd->sosind[e];
      // A set member may be unable to leave zero, so down is locked where the column can be
      // negative and up where it can be positive.
      if (pd->lb[j] < 0) L.D[j]++;
      if (pd->ub[j] > 0) L.U[j]++;
    }
    work += 5.0 * (pd->sosbeg[s + 1] - pd->sosbeg[s]) + 1.0;
  }
  for (int k = 0; k < nq; k++) {
    char sense = pd->qcsense[k];
    double sg = sense == '>' ? -1.0 : 1.0;
    for (int e = pd->qclbeg[k]; e < pd->qclbeg[k + 1]; e++) L.addentry(pd->qclind[e], pd->qclval[e], sense);
    for (int e = pd->qcqbeg[k]; e < pd->qcqbeg[k + 1]; e++) {
      L.addterm(pd->qcqrow[e], pd->qcqcol[e], sg * pd->qcqval[e]);
      if (sense == '=') L.addterm(pd->qcqrow[e], pd->qcqcol[e], -pd->qcqval[e]);
    }
    int nt = pd->qcqbeg[k + 1] - pd->qcqbeg[k];
    work += 3.0 * (pd->qclbeg[k + 1] - pd->qclbeg[k]) + 7.0 * nt * (sense == '=' ? 2 : 1) + 3.0;
  }
  for (int k = 0; k < nb; k++) {
    char sense = pd->bilinsense[k];
    double sg = sense == '>' ? -1.0 : 1.0;
    for (int e = pd->bilinbeg[k]; e < pd->bilinbeg[k + 1]; e++) L.addentry(pd->bilinind[e], pd->bilinval[e], sense);
    L.addterm(pd->bilinvar1[k], pd->bilinvar2[k], sg * pd->bilincoef[k]);
    if (sense == '=') L.addterm(pd->bilinvar1[k], pd->bilinvar2[k], -pd->bilincoef[k]);
    work += 3.0 * (pd->bilinbeg[k + 1] - pd->bilinbeg[k]) + 7.0 * (sense == '=' ? 2 : 1) + 2.0;
  }

  for (int k = 0; k < nq + nb; k++) {
    bool bil = k >= nq;
    int q = bil ? k - nq : k;
    char sense = bil ? pd->bilinsense[q] : pd->qcsense[q];
    // An equality already has its class. This loop can start only after all locks are counted, as
    // each test compares with complete counts.
    if (sense == '=') continue;
    Tight T{&L, pd->vtype, sense == '>' ? -1.0 : 1.0};
    if (bil) {
      for (int e = pd->bilinbeg[q]; e < pd->bilinbeg[q + 1]; e++) T.linear(pd->bilinind[e], pd->bilinval[e]);
      T.product(pd->bilinvar1[q], pd->bilinvar2[q], pd->bilincoef[q]);
      work += 5.0 * (pd->bilinbeg[q + 1] - pd->bilinbeg[q]);
      cls[k] = T.result(pd->bilinrhs[q], sense);
    } else {
      for (int e = pd->qclbeg[q]; e < pd->qclbeg[q + 1]; e++) T.linear(pd->qclind[e], pd->qclval[e]);
      for (int e = pd->qcqbeg[q]; e < pd->qcqbeg[q + 1]; e++) T.product(pd->qcqrow[e], pd->qcqcol[e], pd->qcqval[e]);
      work += 5.0 * (pd->qclbeg[q + 1] - pd->qclbeg[q]);
      cls[k] = T.result(pd->qcrhs[q], sense);
    }
    work += 2.0;
  }
  workcounteradd(counter, work);
  return 0;
}

void mccormickviols(const Model *model, const char *cls, const double *lb, const double *ub, const double *x,
                    double *out, WorkCounter *counter) {
  const ProblemData *pd = model->pdata;
  int nq = pd->numqconstrs;
  double work = 0.0;
  for (int k = 0; k < pd->numbilinear; k++) {
    char sense = pd->bilinsense[k];
    if (sense == '=' || !cls || cls[nq + k] != '=') continue;
    double L = 0.0;
    for (int e = pd->bilinbeg[k]; e < pd->bilinbeg[k + 1]; e++) L += pd->bilinval[e] * x[pd->bilinind[e]];
    work += 3.0 * (pd->bilinbeg[k + 1] - pd->bilinbeg[k]) + 7.0;
    int present[4], vx, vy;
    double xc[4], yc[4], rel[4], rhs[4];
    // a and b are 0 because L already holds any linear entries of x and y. For 2xy <= 10 with x in
    // [0,4], y in [1,3] and the point (0,1), the reversed row 0 is -2x - 8y <= -18 and is violated
    // by 10, the distance of the product term from 10.
    mccormickrows(model, lb, ub, k, &vx, &vy, present, xc, yc, rel, rhs, 0.0, 0.0, 1);
    double v = 0.0;
    for (int r = 0; r < 4; r++) {
      if (!present[r] || rel[r] != 0.0) continue;
      double act = x[vx] * xc[r] + x[vy] * yc[r] + (r < 2 ? -L : L) - rhs[r];
      v = std::max(v, act);
    }
    out[k] = std::max(out[k], v);
  }
  workcounteradd(counter, work);
}

int getmccormickviols(MipWork *mip, WorkerContext *worker, NodeData *node, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  if (pd->numbilinear <= 0 || !node->lpresult || !node->lpresult->x) return 0;
  // The array is zeroed when first allocated and then reused, so calls for different nodes
  // accumulate the largest violation of each constraint.
  double **slot = worker ? &worker->mccviols : &mip->mccviols;
  if (!*slot) {
    *slot = envzalloc<double>(env, static_cast<size_t>(pd->numbilinear));
    if (!*slot) return TVK_ERROR_OUT_OF_MEMORY;
  }
  const double *lb = node->lb ? node->lb : getgloballb(mip);
  const double *ub = node->ub ? node->ub : getglobalub(mip);
  mccormickviols(mip->model, mip->qcsense, lb, ub, node->lpresult->x, *slot, counter);
  return 0;
}

// Each term is bounded on its own, so 1 is a proof but 0 is not a disproof. For xy - x <= 0 on the
// unit box the terms reach 1 and 0 separately, and *holds becomes 0 although the row holds
// throughout.
int checkbilinrow(Model *model, int k, const double *lb, const double *ub, int *holds) {
  const ProblemData *pd = model->pdata;
  double tol = model->env->FeasibilityTol;
  char sense = pd->bilinsense[k];
  int b = pd->bilinbeg[k], n = pd->bilinbeg[k + 1] - b;
  int x = pd->bilinvar1[k], y = pd->bilinvar2[k];
  double d = pd->bilincoef[k], c = pd->bilinrhs[k];
  *holds = 1;
  for (int side = 0; side < 2 && *holds; side++) {
    // side 0: the largest value must not exceed c; side 1: the smallest
    // must not fall below it.
    if (side == 0 && sense == '>') continue;
    if (side == 1 && sense == '<') continue;
    double s = side == 0 ? -1.0 : 1.0;
    double lin = 0.0;
    bool inf = false;
    for (int e = 0; e < n; e++) {
      double m = mintermlin(pd->bilinind[b + e], lb, ub, s * pd->bilinval[b + e], INF);
      if (m <= -1e100) inf = true;
      else lin += m;
    }
    double p = mintermquad(x, y, lb, ub, s * d, INF);
    if (p <= -1e100) inf = true;
    if (inf || lin + p < s * c - tol) *holds = 0;
  }
  return 0;
}

int isbilinrowlinear(Model *model, int k, const double *lb, const double *ub, int *linear) {
  const ProblemData *pd = model->pdata;
  int x = pd->bilinvar1[k], y = pd->bilinvar2[k];
  *linear = (ub[x] - lb[x] <= 1e-10 || ub[y] - lb[y] <= 1e-10) ? 1 : 0;
  return 0;
}

// After turning '>' into '<' form, 1 marks a square that bends the wrong way. x^2 <= 4 gives 0.
// -x^2 <= -4 gives 0 when the lower bound is 0, as it then just says x >= 2, but 1 when the lower
// bound is -5, since x <= -2 is possible too.
int isconvexsqrrow(int nlin, int nq, const int32_t *qrow, const int32_t *qcol, const double *qval, const double *lb,
                   char sense) {
  if (nq != 1) return 0;
  if (sense == '=' || qrow[0] != qcol[0]) return 1;
  double q = sense == '<' ? qval[0] : -qval[0];
  if (nlin > 0) return q < 0 ? 1 : 0;
  return (q < 0 && lb[qrow[0]] < 0) ? 1 : 0;
}

}  // namespace tvk
