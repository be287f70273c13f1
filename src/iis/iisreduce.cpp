// Reductions of the IIS members that need no solve: they reason over the
// linear rows (read as activity <= rhs, an equality row also as
// -activity <= -rhs) and the member bounds alone.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "iis/iisgen.h"
#include "iis/iiswork.h"
#include "lp/userdata.h"
#include "model/gcstats.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// A bound outside the member set is held at this size in the working arrays, negated for a lower
// bound.
constexpr double WINF = 1e30;

// The linear rows and member bounds the reductions read.
struct RowView {
  const ProblemData *pd = nullptr;
  const RowMatrix *rm = nullptr;
  int32_t *members = nullptr;
  int n = 0, m = 0;
  double *lb = nullptr, *ub = nullptr, *rhs = nullptr;
  double *wlb = nullptr, *wub = nullptr;
  IisArray<double> store;
  IisArray<double> vals;  // row values in the <= form

  int64_t beg(int i) const { return rm->rowbeg[i]; }
  int len(int i) const { return static_cast<int>(rm->rowend[i] - rm->rowbeg[i]); }
  const int *ind(int i) const { return rm->rowind + rm->rowbeg[i]; }
  const double *val(int i) const { return vals.data() + rm->rowbeg[i]; }
  bool equality(int i) const { return pd->sense[i] == '='; }
  char type(int j) const { return pd->vtype ? pd->vtype[j] : 'C'; }
  bool semi(int j) const { return type(j) == 'S' || type(j) == 'N'; }
};

// A '>' row whose data were not stored negated reads as its negation.
double rowsign(const ProblemData *pd, int i) { return pd->sense[i] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0; }

// Fills the view that all three reductions start from. The bound and rhs pointers are slices of
// one block of 4n + m doubles owned by v.store. With no linear rows rm stays null and must not be
// read, and the working bounds are left for workingbounds to fill.
int loadview(Model *model, RowView &v) {
  Env *env = model->env;
  v.pd = model->pdata;
  v.members = iismembers(model);
  v.n = v.pd->numvars;
  v.m = v.pd->numconstrs;
  if (v.m > 0 && getrowmatrix(env, model->pdata, &v.rm)) return OOM;
  int64_t nz = v.m > 0 ? v.rm->rowend[v.m - 1] : 0;
  if (!v.store.alloc(env, 4 * static_cast<size_t>(v.n) + v.m) || !v.vals.alloc(env, static_cast<size_t>(nz) + 1))
    return OOM;
  v.lb = v.store.data();
  v.ub = v.lb + v.n;
  v.wlb = v.ub + v.n;
  v.wub = v.wlb + v.n;
  v.rhs = v.wub + v.n;
  getvarlbs(model, 0, v.n, nullptr, v.lb);
  getvarubs(model, 0, v.n, nullptr, v.ub);
  getrhs(model, 0, v.m, nullptr, v.rhs);
  for (int i = 0; i < v.m; i++) {
    double sg = rowsign(v.pd, i);
    // The rhs of a '>' row is negated whatever gtmarker says, while its coefficients change sign
    // only through rowsign. With gtmarker 0, x + y >= 2 becomes -x - y <= -2.
    if (v.pd->sense[i] == '>') v.rhs[i] = -v.rhs[i];
    for (int64_t k = v.rm->rowbeg[i]; k < v.rm->rowend[i]; k++) v.vals[k] = sg * v.rm->rowval[k];
  }
  return 0;
}

// Working bounds: the member bounds, all others infinite.
void workingbounds(RowView &v) {
  for (int j = 0; j < v.n; j++) {
    v.wlb[j] = (v.members[j] & 1) ? v.lb[j] : -WINF;
    v.wub[j] = (v.members[j] & 2) ? v.ub[j] : WINF;
  }
}

bool isconfirmed(const int32_t *confirmed, int64_t e) { return confirmed && confirmed[e] != 0; }

// Takes a row index, not an element index. A confirmed row stays a member even when it looks
// superfluous here.
void dropunlessconfirmed(RowView &v, const int32_t *confirmed, int i) {
  if (!isconfirmed(confirmed, v.n + i)) v.members[v.n + i] = 0;
}

// ---- propagatecandidates ---------------------------------------------------

// A column whose member-row coefficients all push the same way can sit at
// the bound those rows prefer without losing feasibility.
void fixdominated(RowView &v, double *work) {
  const ProblemData *pd = v.pd;
  const RowMatrix *rm = v.rm;
  for (int j = 0; j < v.n; j++) {
    if (v.semi(j)) continue;
    // The scan below reads linear rows alone, so a column that also appears in an SOS or a
    // quadratic constraint keeps its range.
    if (rm && rm->sosstart && rm->sosstart[j + 1] > rm->sosstart[j]) continue;
    if (rm && rm->qstart && rm->qstart[j + 1] > rm->qstart[j]) continue;
    bool pos = false, neg = false, eq = false;
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      int i = pd->vind[k];
      if (!v.members[v.n + i]) continue;
      if (v.equality(i)) eq = true;
      double a = rowsign(pd, i) * pd->vval[k];
      if (a > 0) pos = true;
      if (a < 0) neg = true;
    }
    *work += pd->vlen[j];
    if (eq || (pos && neg)) continue;
    if (pos) v.wub[j] = v.wlb[j];
    else v.wlb[j] = v.wub[j];
  }
}

bool hassemicolumn(const RowView &v, int i) {
  const int *ind = v.ind(i);
  for (int k = 0; k < v.len(i); k++)
    if (v.semi(ind[k])) return true;
  return false;
}

// Finds the largest activity as minus the smallest activity of the negated row. With both columns
// in [0, 2], x + y <= 5 reaches at most 4 and is redundant. An equality must also have its
// smallest activity at the rhs, within 1e-7.
bool redundantrow(const RowView &v, int i, double *work) {
  double maxact = -minactivitysafe(v.len(i), v.ind(i), v.val(i), v.wlb, v.wub, work, -1.0);
  if (maxact - v.rhs[i] > 1e-7) return false;
  if (!v.equality(i)) return true;
  return minactivitysafe(v.len(i), v.ind(i), v.val(i), v.wlb, v.wub, work, 1.0) - v.rhs[i] >= -1e-7;
}

// Tightens the working bounds from the slack of side l; false when the side
// cannot be met.
bool tightenside(RowView &v, int i, double l, double ift, double *work) {
  const int *ind = v.ind(i);
  const double *val = v.val(i);
  double M = minactivitysafe(v.len(i), ind, val, v.wlb, v.wub, work, l);
  if (M <= UNBOUNDED_ACTIVITY) return true;
  double slack = l * v.rhs[i] - M;
  if (slack < -1e-4) return false;
  // A column can move away from the bound used in M by at most slack / |s|. For 2x + y <= 5 over
  // [0, 10], M is 0 and slack is 5, so x <= 2.5, or 2 when integer, and y <= 5. The bound that
  // moves is the one M did not use, so M stays right through the loop.
  for (int k = 0; k < v.len(i); k++) {
    int j = ind[k];
    double s = l * val[k];
    if (!(slack < (v.wub[j] - v.wlb[j] - 1e-6) * std::fabs(s))) continue;
    bool integer = v.type(j) == 'B' || v.type(j) == 'I';
    if (s > 1e-6) {
      double c = slack / s + v.wlb[j];
      if (integer) c = std::floor(ift + c);
      if (c < v.wub[j] - 1e-6) v.wub[j] = c;
    } else if (s < -1e-6) {
      double c = slack / s + v.wub[j];
      if (integer) c = std::ceil(c - ift);
      if (c > v.wlb[j] + 1e-6) v.wlb[j] = c;
    }
  }
  *work += 2.0 * v.len(i);
  return true;
}

// Collects the rows whose entry is exactly 1; a row with another nonzero value is not swept and so
// not dropped. Ties in length go by index, which fixes the order, and order 1 reverses it to
// longest first.
int listbylength(Env *env, const RowView &v, int order, IisArray<int> &list, int *count) {
  if (!list.alloc(env, static_cast<size_t>(v.m))) return OOM;
  int c = 0;
  for (int i = 0; i < v.m; i++)
    if (v.members[v.n + i] == 1) list[c++] = i;
  std::sort(list.data(), list.data() + c,
            [&](int a, int b) { return v.len(a) != v.len(b) ? v.len(a) < v.len(b) : a < b; });
  if (order == 1) std::reverse(list.data(), list.data() + c);
  *count = c;
  return 0;
}

}  // namespace

// Sweeps the rows in list order, drops those that the member bounds and the rows kept before them
// already imply, and lets the others tighten the working bounds. The order therefore decides which
// of several interchangeable rows survive.
int propagatecandidates(Model *model, const int32_t *confirmed, int order, WorkCounter *counter) {
  Env *env = model->env;
  RowView v;
  if (!iismembers(model) || model->pdata->numconstrs == 0) return 0;
  if (int rc = loadview(model, v)) return rc;
  IisArray<int> list;
  int count = 0;
  if (int rc = listbylength(env, v, order, list, &count)) return rc;
  workingbounds(v);
  for (int j = 0; j < v.n; j++)
    if (v.type(j) == 'B') {
      v.wlb[j] = std::max(v.wlb[j], 0.0);
      v.wub[j] = std::min(v.wub[j], 1.0);
    }
  double work = 2.0 * v.n + count;
  // General constraints tie columns together in ways the dominance scan does not read, so a single
  // one turns it off for the whole model.
  if (v.pd->numgenconstrs == 0) fixdominated(v, &work);
  for (int p = 0; p < count; p++) {
    int i = list[p];
    if (hassemicolumn(v, i)) continue;
    // The redundancy test has to come before the tightening: x <= 5 would otherwise set the upper
    // bound to 5 and then look redundant because of its own effect.
    if (redundantrow(v, i, &work)) {
      dropunlessconfirmed(v, confirmed, i);
      continue;
    }
    bool feasible = tightenside(v, i, 1.0, env->IntFeasTol, &work);
    if (feasible && v.equality(i)) feasible = tightenside(v, i, -1.0, env->IntFeasTol, &work);
    if (!feasible) {
      // These rows and the member bounds are infeasible already.
      for (int r = p + 1; r < count; r++) dropunlessconfirmed(v, confirmed, list[r]);
      break;
    }
  }
  workcounteradd(counter, work);
  return 0;
}

// ---- prunebounds -----------------------------------------------------------

namespace {

// A <= row fails when its smallest activity is too large, and that activity uses the lower bound
// of a column with a positive coefficient (bit 0) and the upper bound for a negative one (bit 1).
// An equality can fail either way and needs both.
void marklinear(const RowView &v, int32_t *mask) {
  for (int i = 0; i < v.m; i++) {
    if (!v.members[v.n + i]) continue;
    const int *ind = v.ind(i);
    const double *val = v.val(i);
    for (int k = 0; k < v.len(i); k++) {
      if (v.equality(i)) mask[ind[k]] |= 3;
      else if (val[k] > 0) mask[ind[k]] |= 1;
      else if (val[k] < 0) mask[ind[k]] |= 2;
    }
  }
}

// An SOS forces columns to zero, so a bound matters to it when it excludes zero.
void marksos(const RowView &v, const int32_t *sosmembers, int32_t *mask) {
  const ProblemData *pd = v.pd;
  for (int k = 0; k < pd->numsos; k++) {
    if (!sosmembers[k]) continue;
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) {
      int j = pd->sosind[t];
      if (v.lb[j] > 1e-10) mask[j] |= 1;
      if (v.ub[j] < -1e-10) mask[j] |= 2;
    }
  }
}

void markquadratic(const RowView &v, const int32_t *qmembers, int32_t *mask) {
  const ProblemData *pd = v.pd;
  for (int k = 0; k < pd->numqconstrs; k++) {
    if (!qmembers[k]) continue;
    for (int t = pd->qclbeg[k]; t < pd->qclbeg[k + 1]; t++) mask[pd->qclind[t]] |= 3;
    for (int t = pd->qcqbeg[k]; t < pd->qcqbeg[k + 1]; t++) {
      mask[pd->qcqrow[t]] |= 3;
      mask[pd->qcqcol[t]] |= 3;
    }
  }
}

}  // namespace

// Gathers in mask the bounds that some member constraint can press against, then clears the rest.
// base steps through the membership array in its fixed order: linear, SOS, quadratic, general.
int prunebounds(Model *model) {
  Env *env = model->env;
  if (!iismembers(model)) return 0;
  RowView v;
  if (int rc = loadview(model, v)) return rc;
  const ProblemData *pd = v.pd;
  int n = v.n;
  IisArray<int32_t> mask;
  if (!mask.alloc(env, static_cast<size_t>(n))) return OOM;
  marklinear(v, mask.data());
  int64_t base = int64_t{n} + v.m;
  marksos(v, v.members + base, mask.data());
  base += pd->numsos;
  markquadratic(v, v.members + base, mask.data());
  base += pd->numqconstrs;
  if (pd->numgenconstrs > 0) markgenconstrvars(model, v.members + base, mask.data());
  for (int j = 0; j < n; j++) {
    int32_t keep = mask[j] & 3;
    if (mask[j] & GCV_USED) keep = 3;
    // A force flag of 1 protects a member bound from the pruning; it does not add a bound that is
    // no member.
    if (model->iislbforce && model->iislbforce[j] == 1) keep |= 1;
    if (model->iisubforce && model->iisubforce[j] == 1) keep |= 2;
    if (!v.semi(j)) v.members[j] &= keep;
  }
  return 0;
}

// ---- dropimpliedbounds -----------------------------------------------------

namespace {

struct Implied {
  RowView &v;
  double *lbk, *ubk;
  int32_t *needed;
  double work = 0;
};

// Clears the member bounds that side l of row i implies; true when any was.
bool dropside(Implied &d, int i, double l) {
  RowView &v = d.v;
  const int *ind = v.ind(i);
  const double *val = v.val(i);
  int ninf = 0;
  double M = minactivitycountsafe(v.len(i), ind, val, v.wlb, v.wub, &ninf, &d.work, l);
  if (ninf != 0 || v.len(i) == 0) return false;
  bool cleared = false;
  for (int k = 0; k < v.len(i); k++) {
    int c = ind[k];
    double s = l * val[k];
    // D is minus the slack over s, so the side implies x <= wlb - D for positive s and x >= wub -
    // D for negative s. Take x - y <= 0 with x in [0, 5] and y in [0, 3]: M and D for x are both
    // -3, the row implies x <= 3, and the member bound 5 can go. A zero s reaches neither branch.
    double D = (M - l * v.rhs[i]) / s;
    if (s > 1e-6 && d.ubk[c] + 1e-8 > v.wlb[c] - D && (v.members[c] & 2) && !(d.needed[c] & 2)) {
      v.members[c] &= ~2;
      cleared = true;
    } else if (s < -1e-6 && d.lbk[c] - 1e-8 < v.wub[c] - D && (v.members[c] & 1) && !(d.needed[c] & 1)) {
      v.members[c] &= ~1;
      cleared = true;
    }
  }
  // Marks the bounds M was built from. A later row cannot clear them, which keeps two bounds from
  // being dropped on the strength of each other.
  if (cleared)
    for (int k = 0; k < v.len(i); k++) d.needed[ind[k]] |= l * val[k] > 0 ? 1 : 2;
  d.work += 3.0 * v.len(i);
  return cleared;
}

}  // namespace

// Clearing a member bound leaves the working bound in place, because the row and the bounds marked
// as needed still imply it.
int dropimpliedbounds(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  if (!iismembers(model) || model->pdata->numconstrs == 0) return 0;
  RowView v;
  if (int rc = loadview(model, v)) return rc;
  int n = v.n;
  IisArray<double> kept;
  IisArray<int32_t> needed;
  if (!kept.alloc(env, 2 * static_cast<size_t>(n)) || !needed.alloc(env, static_cast<size_t>(n))) return OOM;
  workingbounds(v);
  Implied d{v, kept.data(), kept.data() + n, needed.data()};
  for (int j = 0; j < n; j++) {
    d.lbk[j] = v.wlb[j];
    d.ubk[j] = v.wub[j];
    // A semi column may sit at zero, so the activities must cover zero, while lbk and ubk keep the
    // bounds as given.
    if (v.semi(j)) {
      v.wlb[j] = std::min(v.wlb[j], 0.0);
      v.wub[j] = std::max(v.wub[j], 0.0);
    }
  }
  for (int i = 0; i < v.m; i++) {
    if (!v.members[n + i]) continue;
    if (v.equality(i)) dropside(d, i, -1.0);
    dropside(d, i, 1.0);
  }
  workcounteradd(counter, d.work + 2.0 * n);
  return 0;
}

}  // namespace tvk
