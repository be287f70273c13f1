// Dominated children of an integer branching. Every rule has the same
// shape: a point of one child becomes a point of the other by moving only
// the branching column, and when that move keeps every row, SOS and the
// objective no worse, the first child holds nothing the second lacks. A
// child restricted this way keeps only the points where the move is
// blocked. Each rule moves points into a child that it leaves unchanged,
// so that no point is given up on the promise of a point that another rule
// gave up as well.
#include "node/disjoint.h"

#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The data both rules read: the parent's local bounds over the columns, the
// global bounds over columns and row slacks, and the row-wise matrix.
struct DomCtx {
  MipWork *mip;
  Env *env;
  ProblemData *pd;
  const RowMatrix *rm;
  const double *lb, *ub;
  const double *gub;  // null: no slack bounds
  int n;
  double work;
};

bool initctx(NodeHandle *parent, DomCtx *C) {
  NodeData *d = parent->data;
  C->mip = d->mip;
  C->env = mipenv(d->mip);
  C->pd = d->mip->model->pdata;
  C->n = C->pd->numvars;
  C->lb = d->lb ? d->lb : getgloballb(d->mip);
  C->ub = d->ub ? d->ub : getglobalub(d->mip);
  // The global bounds cover the row slacks once the bound set exists.
  C->gub = d->mip->bounds ? getglobalub(d->mip) : nullptr;
  C->work = 0.0;
  C->rm = nullptr;
  if (C->pd->numconstrs > 0 && (getrowmatrix(C->env, C->pd, &C->rm) || !C->rm || !C->rm->rowbeg)) return false;
  return true;
}

// A row read as an at-most row: s * entries <= s * rhs.
struct RowView {
  int len;
  const int *ind;
  const double *val;
  double s;
  double b;
};

RowView rowview(const DomCtx &C, int r) {
  const ProblemData *pd = C.pd;
  int64_t beg = C.rm->rowbeg[r];
  RowView v;
  v.len = static_cast<int>(C.rm->rowend[r] - beg);
  v.ind = C.rm->rowind + beg;
  v.val = C.rm->rowval + beg;
  // Loaded '>' rows are stored negated (gtmarker set); a '>' row of data
  // without that mark is turned here.
  v.s = pd->sense[r] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0;
  v.b = v.s * pd->rhs[r];
  return v;
}

bool isequality(const DomCtx &C, int r) {
  char s = C.mip->rowsense ? C.mip->rowsense[r] : C.pd->sense[r];
  return s == '=' || C.pd->sense[r] == '=' || (C.gub && C.gub[C.n + r] <= 1e-10);
}

double maxact(DomCtx &C, const RowView &v) {
  return -minactivity(v.len, v.ind, v.val, C.lb, C.ub, &C.work, -v.s);
}

double minact(DomCtx &C, const RowView &v) { return minactivity(v.len, v.ind, v.val, C.lb, C.ub, &C.work, v.s); }

bool isscenariocol(const DomCtx &C, int k) { return isscenariocolumn(C.pd, k) != 0; }

bool insos(DomCtx &C, int j) {
  const ProblemData *pd = C.pd;
  if (pd->numsos <= 0) return false;
  if (C.rm && C.rm->sosstart) return C.rm->sosstart[j + 1] > C.rm->sosstart[j];
  for (int t = 0; t < pd->sosbeg[pd->numsos]; t++)
    if (pd->sosind[t] == j) return true;
  C.work += pd->sosbeg[pd->numsos];
  return false;
}

int releasechild(DomCtx &C, NodeHandle *children[2], int side) {
  MipWork *top = C.mip->top ? C.mip->top : C.mip;
  int rc = releasenode(C.env, children[side], top->nodeset, 0);
  children[side] = nullptr;
  return rc;
}

int finish(DomCtx &C, WorkCounter *counter, int rc) {
  workcounteradd(counter, C.work);
  return rc;
}

// Bits of the per-column mask: the bound a column is forced to when x_j = 0
// (FORCE0LO, FORCE0UP) or x_j = 1 (FORCE1LO, FORCE1UP) forces it.
constexpr uint8_t FORCE0LO = 1, FORCE0UP = 2, FORCE1LO = 4, FORCE1UP = 8;

// The bound change that moves column k off the bound it is forced to
// (lower: FORCE*LO, else upper).
void offforced(const DomCtx &C, int k, bool lower, char *sense, double *value) {
  *sense = lower ? '>' : '<';
  *value = lower ? C.lb[k] + 1.0 : C.ub[k] - 1.0;
}

}  // namespace

bool branchdomallowed(MipWork *mip) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  if (env->TORV_PAR_DISJOINT == 0 || env->DualReductions == 0) return false;
  if (pd->numqconstrs > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0 || hasqobj(mip->model)) return false;
  // A pool search wants the solutions a dominated child holds.
  return (getpoolscenflags(mip) & 1) == 0;
}

int binarybranchdom(NodeHandle *parent, int j, NodeHandle *children[2], MipRelax *relax, WorkCounter *counter,
                    int *bounded) {
  *bounded = -1;
  DomCtx C;
  if (!initctx(parent, &C)) return 0;
  const ProblemData *pd = C.pd;
  const char *vt = C.mip->vtype;
  if (isscenariocol(C, j) || pd->vlen[j] == 0) return 0;
  int64_t beg = pd->vbeg[j];
  int len = pd->vlen[j];
  C.work += len;
  for (int64_t k = beg; k < beg + len; k++)
    if (isequality(C, pd->vind[k]) || std::fabs(pd->vval[k]) < 1e-4) return finish(C, counter, 0);

  // Every row of j is redundant or an implication row.
  MipBuf<int32_t> impl(C.env);
  if (!impl.alloc(static_cast<size_t>(len), -1)) return TVK_ERROR_OUT_OF_MEMORY;
  int nimpl = 0;
  int64_t entries = 0;
  bool candidate = false;
  for (int64_t k = beg; k < beg + len; k++) {
    int r = pd->vind[k];
    RowView v = rowview(C, r);
    double a = std::fabs(v.s * pd->vval[k]);
    double M = maxact(C, v), m = minact(C, v);
    if (M < v.b + 1e-6) continue;
    if (!(M < 1e100 && M - a <= v.b + 1e-6 && m > -1e100 && std::fabs(v.b - m - a) <= 1e-6))
      return finish(C, counter, 0);
    impl[static_cast<size_t>(nimpl++)] = static_cast<int32_t>(k);
    entries += v.len;
    for (int t = 0; t < v.len && !candidate; t++) {
      int c = v.ind[t];
      candidate = c != j && C.lb[c] != C.ub[c] && vt[c] != 'C' && !isscenariocol(C, c);
    }
    C.work += v.len;
  }
  if (!candidate) return finish(C, counter, 0);

  MipBuf<uint8_t> mask(C.env);
  MipBuf<int32_t> touched(C.env);
  if (!mask.alloc(static_cast<size_t>(C.n), 0) || !touched.alloc(static_cast<size_t>(entries), -1))
    return TVK_ERROR_OUT_OF_MEMORY;
  C.work += 0.01 * C.n;
  int ntouched = 0;
  for (int p = 0; p < nimpl; p++) {
    int64_t k = impl[static_cast<size_t>(p)];
    RowView v = rowview(C, pd->vind[k]);
    double aj = v.s * pd->vval[k];
    for (int t = 0; t < v.len; t++) {
      int c = v.ind[t];
      double ac = v.s * v.val[t];
      if (c == j || !(C.ub[c] > C.lb[c] + 1e-6) || isscenariocol(C, c) || !(std::fabs(ac) > 1e-6)) continue;
      uint8_t bit = aj < 0 ? (ac > 0 ? FORCE0LO : FORCE0UP) : (ac > 0 ? FORCE1LO : FORCE1UP);
      if (mask[static_cast<size_t>(c)] == 0) touched[static_cast<size_t>(ntouched++)] = c;
      mask[static_cast<size_t>(c)] |= bit;
    }
    C.work += 2.0 * v.len;
  }

  bool d0 = false, d1 = false;
  int m0 = 0, m1 = 0, m2 = 0, J = -1, I = -1;
  for (int p = 0; p < ntouched; p++) {
    int c = touched[static_cast<size_t>(p)];
    uint8_t bits = mask[static_cast<size_t>(c)];
    uint8_t at0 = bits & (FORCE0LO | FORCE0UP), at1 = static_cast<uint8_t>((bits >> 2) & 3);
    if (at0 == 3) d0 = true;
    if (at1 == 3) d1 = true;
    if (at1 == 0) {
      m0++;
      if (vt[c] != 'C') J = c;
    } else if (at0 == 0) {
      m1++;
      if (vt[c] != 'C') I = c;
    } else if (at0 != at1) {
      m2++;
    }
  }
  C.work += 2.0 * ntouched;

  // D0 (D1): x_j = 0 (1) forces a column to both of its bounds. m0 (m1):
  // columns that only x_j = 0 (1) forces, J (I) the last integral one; m2:
  // columns that the two values force to different bounds. A column that
  // both values force to the same bound stays where it is either way.
  double c = pd->obj[j];
  // The up child may leave J off the bound x_j = 0 forces it to (those up
  // points drop x_j to 0 at no loss), the down child I off the bound of
  // x_j = 1.
  int release = -1;  // the child released
  bool boundup = false, bounddown = false, last = false;
  if (d0) {
    release = 0;
  } else if (d1) {
    release = 1;
  } else if (m2 > 0) {
    return finish(C, counter, 0);
  } else if (ntouched == 0) {
    release = c > -1e-10 ? 1 : 0;
  } else if (m0 > 0 && m1 == 0) {
    if (c < 1e-10) release = 0;
    else boundup = m0 == 1 && J >= 0;
  } else if (m0 > 0) {
    boundup = m0 == 1 && J >= 0 && c > -1e-10;
    last = !boundup;
  } else if (c > -1e-10) {
    release = 1;
  } else if (m1 == 0) {
    release = 0;
  } else {
    last = true;
  }
  if (last) bounddown = c < 1e-10 && m1 == 1 && I >= 0;

  if (release >= 0) return finish(C, counter, releasechild(C, children, release));
  if (!boundup && !bounddown) return finish(C, counter, 0);
  int boundside = boundup ? 1 : 0, col = boundup ? J : I;
  uint8_t bits = mask[static_cast<size_t>(col)];
  bool lower = boundup ? (bits & FORCE0LO) != 0 : (bits & FORCE1LO) != 0;
  char sense;
  double value;
  offforced(C, col, lower, &sense, &value);
  int32_t cc = col;
  int rc = addbranchchgs(&children[boundside], relax, 1, &cc, &value, &sense, 1, counter);
  if (!rc) *bounded = boundside;
  return finish(C, counter, rc);
}

namespace {

// The last lock met in one direction: a row (with its coefficient of j,
// read as an at-most row) or an SOS.
struct Lock {
  int kind;  // 1 row, 2 SOS
  int index;
  double coef;
};

// Bound changes of one child, collected and moved into it at the end.
struct ChildChanges {
  NodeHandle **child;
  BoundChangeList *list = nullptr;
  int add(char sense, int col, double value, WorkCounter *counter) {
    int32_t c = col;
    return addboundchgs(*child, &list, 1, &c, &value, &sense, 1, counter);
  }
};

int flushchanges(DomCtx &C, ChildChanges &ch, MipRelax *relax, WorkCounter *counter, int rc) {
  if (!rc && ch.list) rc = flushboundchgs(ch.child, relax, ch.list, counter);
  freeboundchglist(C.env, &ch.list);
  return rc;
}

// Child side keeps the points where moving x_j to t (the nearest value of
// the other child) breaks row r: there the rest of the row exceeds
// b - a * t, which bounds each other column by its share of the slack N.
int rowlockdom(DomCtx &C, int j, NodeHandle *children[2], int side, const Lock &L, double t, MipRelax *relax,
               WorkCounter *counter) {
  Env *env = C.env;
  RowView v = rowview(C, L.index);
  double rest = 0.0;
  for (int k = 0; k < v.len; k++) {
    int c = v.ind[k];
    double a = v.s * v.val[k];
    if (c == j || a == 0) continue;
    double bd = a > 0 ? C.ub[c] : C.lb[c];
    if (std::fabs(bd) >= 1e30) return 0;
    rest += a * bd;
  }
  C.work += 2.0 * v.len;
  double N = rest - (v.b - L.coef * t);
  if (C.mip->vtype[C.n + L.index] != 'C') N -= 1.0;
  if (N < 0) {
    if (N <= -env->FeasibilityTol) return releasechild(C, children, side);
    N = 0;
  }
  ChildChanges ch{&children[side]};
  int rc = 0;
  for (int k = 0; k < v.len && !rc; k++) {
    int c = v.ind[k];
    double a = v.s * v.val[k];
    if (c == j || a == 0) continue;
    bool integral = C.mip->vtype[c] != 'C';
    if (a < 0) {
      double w = C.lb[c] - N / a;
      if (integral) w = std::floor(w + env->IntFeasTol);
      if (w < C.ub[c] - 0.5) rc = ch.add('<', c, w, counter);
    } else {
      double w = C.ub[c] - N / a;
      if (integral) w = std::ceil(w - env->IntFeasTol);
      if (w > C.lb[c] + 0.5) rc = ch.add('>', c, w, counter);
    }
  }
  C.work += 3.0 * v.len;
  return flushchanges(C, ch, relax, counter, rc);
}

// Child side keeps the points where x_j becoming nonzero breaks SOS k: x_j
// is 0 there, and when only one other member can be nonzero, that member
// is.
int soslockdom(DomCtx &C, int j, NodeHandle *children[2], int side, int k, MipRelax *relax, WorkCounter *counter) {
  const ProblemData *pd = C.pd;
  double lj = C.lb[j], uj = C.ub[j];
  // Every point of the child has x_j nonzero already.
  if ((side == 0 && lj > 0) || (side == 1 && uj < 0)) return releasechild(C, children, side);
  ChildChanges ch{&children[side]};
  int rc = 0;
  if (lj < 0) rc = ch.add('>', j, 0.0, counter);
  if (!rc && uj > 0) rc = ch.add('<', j, 0.0, counter);
  int other = -1, count = 0;
  for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) {
    int c = pd->sosind[t];
    if (c == j || !(C.lb[c] < 0 || C.ub[c] > 0)) continue;
    other = c;
    count++;
  }
  C.work += pd->sosbeg[k + 1] - pd->sosbeg[k];
  if (!rc && count == 1 && C.mip->vtype[other] != 'C') {
    if (C.lb[other] == 0) rc = ch.add('>', other, 1.0, counter);
    else if (C.ub[other] == 0) rc = ch.add('<', other, -1.0, counter);
  }
  return flushchanges(C, ch, relax, counter, rc);
}

}  // namespace

int lockbranchdom(NodeHandle *parent, int j, NodeHandle *children[2], MipRelax *relax, WorkCounter *counter,
                  double x, int only) {
  DomCtx C;
  if (!initctx(parent, &C)) return 0;
  const ProblemData *pd = C.pd;
  Env *env = C.env;
  if (C.lb[j] >= C.ub[j] || scenindicators(pd) > 0) return 0;
  int64_t beg = pd->vbeg[j];
  int len = pd->vlen[j];
  C.work += len;
  for (int64_t k = beg; k < beg + len; k++)
    if (isequality(C, pd->vind[k])) return finish(C, counter, 0);

  // Up locks stop x_j from rising, down locks from falling; the objective
  // counts as two.
  double c = pd->obj[j];
  int up = c > 1e-10 ? 2 : 0, down = c < -1e-10 ? 2 : 0;
  Lock lastup{0, -1, 0.0}, lastdown{0, -1, 0.0};
  // true once both directions hold more than one lock.
  auto note = [&](bool isup, Lock L) {
    if (isup) {
      up++;
      lastup = L;
    } else {
      down++;
      lastdown = L;
    }
    return up > 1 && down > 1;
  };
  // A violated SOS stops x_j from moving away from 0.
  if (pd->numsos > 0 && C.rm && C.rm->sosstart) {
    for (int t = C.rm->sosstart[j]; t < C.rm->sosstart[j + 1]; t++) {
      int s = C.rm->soslist[t];
      C.work += pd->sosbeg[s + 1] - pd->sosbeg[s];
      if (sossatisfied(C.mip->model, s, C.lb, C.ub)) continue;
      if (note(x > 0, Lock{2, s, 0.0})) return finish(C, counter, 0);
    }
  } else if (pd->numsos > 0) {
    for (int s = 0; s < pd->numsos; s++) {
      bool member = false;
      for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1] && !member; t++) member = pd->sosind[t] == j;
      C.work += pd->sosbeg[s + 1] - pd->sosbeg[s];
      if (!member || sossatisfied(C.mip->model, s, C.lb, C.ub)) continue;
      if (note(x > 0, Lock{2, s, 0.0})) return finish(C, counter, 0);
    }
  }
  for (int64_t k = beg; k < beg + len; k++) {
    int r = pd->vind[k];
    RowView v = rowview(C, r);
    double a = v.s * pd->vval[k];
    if (!(maxact(C, v) > v.b + 0.1 * env->FeasibilityTol)) continue;
    if (note(a > 0, Lock{1, r, a})) return finish(C, counter, 0);
  }

  if (up == 0 && only != 1) return finish(C, counter, releasechild(C, children, 0));
  if (down == 0 && only != 0) return finish(C, counter, releasechild(C, children, 1));
  int side;
  Lock L;
  if (down == 1 && only != 0) {
    side = 1;
    L = lastdown;
  } else if (up == 1 && only != 1) {
    side = 0;
    L = lastup;
  } else {
    return finish(C, counter, 0);
  }
  // The points of the child move to the nearest value of the other one.
  double t = side == 0 ? std::floor(x) + 1.0 : std::floor(x);
  int rc = L.kind == 1 ? rowlockdom(C, j, children, side, L, t, relax, counter)
                       : soslockdom(C, j, children, side, L.index, relax, counter);
  return finish(C, counter, rc);
}

int branchdominance(NodeHandle *parent, int j, NodeHandle *children[2], MipRelax *relax, WorkCounter *counter,
                    double x) {
  if (!children[0] || !children[1]) return 0;
  MipWork *mip = parent->data->mip;
  if (!branchdomallowed(mip)) return 0;
  // Orbital fixing below this node drops points on the promise that their
  // images lie in the rest of the tree, which the dropped children would
  // break.
  if (mip->symmetry && parent->data->symmode != 0) return 0;
  int bounded = -1;
  if (mip->vtype[j] == 'B') {
    DomCtx C;
    if (initctx(parent, &C) && !insos(C, j))
      if (int rc = binarybranchdom(parent, j, children, relax, counter, &bounded)) return rc;
  }
  if (mip->vtype[j] == 'C' || !children[0] || !children[1]) return 0;
  return lockbranchdom(parent, j, children, relax, counter, x, bounded);
}

}  // namespace tvk
