/*
 * Turns records y = f(x) into linear rows over the box of x and y, for the initial relaxation and
 * later as cuts. addnlenveloperows has the polynomials analysed, then lets nlconstrenvelope fill a
 * fixed set of slots per record and adds each flagged slot as a row, so every record owns one
 * contiguous block. A slot holds a row xcoef x + ycoef y <= rhs, or a placeholder with a nonzero
 * relaxcoef. separatenlcuts adds violated cuts at a given point, and adjustnlbranchpoint moves a
 * branching value to a nearby breakpoint of the functions that take the column as argument.
 */
#include "nonlinear/nlenvelope.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/adaptmap.h"
#include "mip/mccormick.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "nonlinear/envelopes.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlpoly.h"
#include "nonlinear/nlrecord.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double UNDEF = FUNC_UNDEFINED;

void charge(double *work, double amount) {
  if (work) *work += amount;
}

// A zeroed slot also reads as active, so callers must look only at the d reserved slots.
bool active(const double *relaxcoef, int k) { return relaxcoef[k] == 0; }

// Fills the first free placeholder among the d reserved slots from *from
// on with the row ycoef y <= rhs; false when none is left.
bool boundrow(int d, int *from, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, double yc, double r,
              double *work) {
  while (*from < d && relaxcoef[*from] == 0) (*from)++, charge(work, 1);
  if (*from >= d) return false;
  int k = (*from)++;
  xcoef[k] = 0;
  ycoef[k] = yc;
  relaxcoef[k] = 0;
  rhs[k] = r;
  charge(work, 5);
  return true;
}

// A coefficient too small to keep goes into the right-hand side with the
// bound that keeps the row valid; false when that bound is infinite.
bool dropsmall(double *coef, double *rhs, double lo, double hi) {
  double a = *coef;
  // Only magnitudes in (1e-13, 1e-10] are moved; larger ones and those at or below 1e-13 stay as
  // they are.
  if (!(std::fabs(a) > 1e-13 && std::fabs(a) <= 1e-10)) return true;
  // The bound is where a times the column is smallest, so the <= row only gets weaker. With a =
  // 5e-11 and lo = -100 the right-hand side grows by 5e-9.
  double bound = a > 0 ? lo : hi;
  if (a > 0 ? bound <= -1e30 : bound >= 1e30) return false;
  *rhs -= a * bound;
  *coef = 0;
  return true;
}

void placeholder(double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int k) {
  enveldummyrow(xcoef + k, ycoef + k, relaxcoef + k, rhs + k);
}

// The first stationary point of the polynomial beyond x in direction dir.
double polybreakpoint(const NlPoly *poly, int dir, double *work, double x) {
  int nstat = -1, ninfl = 0;
  double *statx = nullptr, *staty = nullptr, *inflx = nullptr, *bitangent = nullptr;
  int *statkind = nullptr, *curv = nullptr;
  if (poly) getnlpolyanalysis(poly, &nstat, &statx, &staty, &statkind, &ninfl, &inflx, &curv, &bitangent);
  // A null polynomial leaves nstat at -1 and counts as having no breakpoint.
  if (nstat < 0) return dir > 0 ? 1e100 : -1e100;
  if (dir > 0) {
    // The first hit is the nearest one only because statx is taken to be ascending; the downward
    // scan relies on the same order.
    for (int i = 0; i < nstat; i++) {
      charge(work, 1);
      if (statx[i] > x) return statx[i];
    }
    return 1e100;
  }
  for (int i = nstat - 1; i >= 0; i--) {
    charge(work, 1);
    if (statx[i] < x) return statx[i];
  }
  return -1e100;
}

// The breakpoint of the function itself, before it is combined with x.
double rawbreakpoint(int type, double a, const NlPoly *poly, int dir, double *work, double x) {
  const bool up = dir > 0;
  // Being beyond any limit used in adjustnlbranchpoint, 1e100 leaves the interval there unchanged.
  const double none = up ? 1e100 : -1e100;
  switch (type) {
    case FT_POLY:
      return polybreakpoint(poly, dir, work, x);
    case FT_EXP:
      // Here and in the log and power cases the breakpoint is where the slope's magnitude reaches
      // 1e6 or 1e-6. For exp that is x = 13.8 and x = -13.8.
      return up ? std::log(1e6) : std::log(1e-6);
    case FT_EXPA: {
      if (a <= 0 || std::fabs(a - 1) <= 1e-10) return none;
      double h = std::log(a);
      // The slope is h a^x. For a = 2, h is 0.693 and the upper point is log(1e6 / h) / h = 20.5.
      // For a < 1, h is negative and the magnitude falls with x, so the two thresholds swap sides.
      if (a > 1) return up ? std::log(1e6 / h) / h : std::log(1 / (1e6 * h)) / h;
      return up ? std::log(-1 / (1e6 * h)) / h : std::log(-1e6 / h) / h;
    }
    case FT_LOG:
      return up ? 1e6 : 1e-6;
    case FT_LOGA: {
      if (a <= 0 || std::fabs(a - 1) <= 1e-10) return none;
      double h = std::log(a);
      if (a >= 1) return up ? 1e6 / h : 1 / (1e6 * h);
      return up ? -1e6 / h : -1 / (1e6 * h);
    }
    case FT_POW: {
      // With exponent 0 or 1 the function has no curvature; returning x closes the interval on
      // both sides, and the branching value stays put.
      if (std::fabs(a) <= 1e-10 || std::fabs(a - 1) <= 1e-10) return x;
      double p = 1 / (a - 1);
      // An integral exponent allows both signs of x, so 0 is a breakpoint too. For a = 2, b is
      // 500000: going up from 3 gives 500000, from -3 gives 0.
      if (a > 0 && isintegralexp(a)) {
        double b = std::pow(1e6 / a, p);
        return up ? (x > 0 ? b : 0) : (x < 0 ? -b : 0);
      }
      if (a > 0) {
        // Above exponent 1 the slope grows with x, below it the slope falls, hence the exchanged
        // thresholds.
        if (a >= 1) return std::pow((up ? 1e6 : 1e-6) / a, p);
        return std::pow((up ? 1e-6 : 1e6) / a, p);
      }
      // l is the far point with slope 1e-6, d the one near the pole at 0 with slope 1e6. For a =
      // -1 they are 1000 and 0.001, so going up from x = -5 gives -0.001 and never crosses the
      // pole.
      double l = std::pow(-1e-6 / a, p), d = std::pow(-1e6 / a, p);
      if (up) return x < 0 ? -d : l;
      return x < 0 ? -l : d;
    }
    case FT_SIGNPOW: {
      if (std::fabs(a - 1) <= 1e-10) return x;
      double b = std::pow(1e6 / a, 1 / (a - 1));
      return up ? (x > 0 ? b : 0) : (x < 0 ? -b : 0);
    }
    case FT_SIN:
      // The zeros of the sine are its inflection points: x = 4 gives 6.283 upwards and 3.142
      // downwards. The 1e-10 makes a point already on a multiple of PI count as that multiple.
      return up ? std::ceil(x / PI - 1e-10) * PI : std::floor(x / PI + 1e-10) * PI;
    case FT_COS:
      return up ? std::ceil(x / PI - 0.5 - 1e-10) * PI + PI / 2 : std::floor(x / PI - 0.5 + 1e-10) * PI + PI / 2;
    case FT_TAN: {
      if (up) {
        double p = std::ceil(x / PI - 0.5 - 1e-10) * PI + PI / 2;
        // p is the next pole. If it is more than PI / 2 away, the zero of the tangent lies in
        // between and is taken instead: x = 1 gives 1.571, x = -1 gives 0.
        return p - x <= PI / 2 ? p : p - PI / 2;
      }
      double p = std::floor(x / PI - 0.5 + 1e-10) * PI + PI / 2;
      return x - p <= PI / 2 ? p : p + PI / 2;
    }
    case FT_LOGISTIC: {
      // Where the slope of the logistic function falls to 1e-6.
      const double m = std::log(499999 + std::sqrt(249999000000.0));
      // From the other side of 0 the inflection point at 0 comes first; otherwise it is m, about
      // 13.8.
      return up ? (x >= 0 ? m : 0) : (x <= 0 ? -m : 0);
    }
    default:
      return none;
  }
}

}  // namespace

// slotlb and slotub go into reserving the slots, lb and ub into the rows written to them. On
// return flags marks the slots to add, and x and y are the argument and resultant columns.
int nlconstrenvelope(Model *model, const NlConstr *rec, const double *slotlb, const double *slotub,
                     const double *lb, const double *ub, int *x, int *y, int *flags, double *xcoef, double *ycoef,
                     double *relaxcoef, double *rhs, WorkCounter *counter) {
  double *work = workfield(counter);
  charge(work, 40);
  for (int k = 0; k < ENVEL_MAXSLOTS; k++) {
    flags[k] = 0;
    xcoef[k] = ycoef[k] = relaxcoef[k] = rhs[k] = 0;
  }
  int type = 0, resvar = -1, argvar = -1, ncoef = 0;
  char sense = '=';
  double a = 0, *coef = nullptr;
  getnlconstrdata(rec, &type, &sense, &resvar, &argvar, &a, &ncoef, &coef);
  *x = argvar;
  *y = resvar;
  // All flags are still 0 here, so such a record contributes no rows.
  if (argvar < 0 || resvar < 0) return 0;
  const NlPoly *poly = type == FT_POLY ? rec->poly : nullptr;
  int d = 0;
  envelinitrows(poly, type, sense, flags, xcoef, ycoef, relaxcoef, rhs, a, slotlb[resvar], slotub[resvar],
                slotlb[argvar], slotub[argvar], &d, work);
  const double xlb = lb[argvar], xub = ub[argvar], ylb = lb[resvar], yub = ub[resvar];
  // On a box this thin no envelope rows are computed; the bound rows below can still fill the
  // reserved slots.
  if (xub - xlb > 1e-7 && yub - ylb > 1e-7) {
    int cursor = 0;
    switch (type) {
      case FT_POLY:
        envelpolyrows(poly, sense, xcoef, ycoef, relaxcoef, rhs, &cursor, work, ylb, yub, xlb, xub);
        break;
      case FT_EXP:
      case FT_EXPA:
      case FT_LOG:
      case FT_LOGA:
      case FT_POW:
      case FT_TAN:
      case FT_LOGISTIC:
      case FT_SIGNPOW:
        envelfuncrows(type, sense, xcoef, ycoef, relaxcoef, rhs, &cursor, work, a, ylb, yub, xlb, xub);
        break;
      case FT_SIN:
        envelsinconstr(sense, xcoef, ycoef, relaxcoef, rhs, &cursor, work, ylb, yub, xlb, xub);
        break;
      case FT_COS:
        envelcosconstr(sense, xcoef, ycoef, relaxcoef, rhs, &cursor, work, ylb, yub, xlb, xub);
        break;
      default:
        break;
    }
  }
  if (d >= 1) {
    int upper = 0, lower = 0;
    for (int k = 0; k < d; k++) {
      if (!active(relaxcoef, k)) continue;
      // A coefficient of +1 on y marks a row bounding y from above, -1 one bounding it from below.
      // This count needs ycoef before the argvar == resvar merge clears it.
      upper += std::fabs(ycoef[k] - 1) <= 1e-10;
      lower += std::fabs(ycoef[k] + 1) <= 1e-10;
    }
    charge(work, 2.0 * d);
    if (upper == 0 || lower == 0) {
      // A side without rows takes the bound of y that propagation over the
      // box implies.
      double ply = ylb, puy = yub, plx = xlb, pux = xub;
      int infeasible = 0;
      // Propagation works on copies, so dropsmall below still uses the bounds of the box passed
      // in.
      if (int rc = propagatenlconstr(model->env, rec, nullptr, &ply, &puy, &plx, &pux, &infeasible, work)) return rc;
      int from = 0;
      if (upper == 0 && sense != '>' && puy > -1e20 && puy < 1e20)
        boundrow(d, &from, xcoef, ycoef, relaxcoef, rhs, 1.0, puy, work);
      // The lower bound y >= ply is written as -y <= -ply. A record with sense '<' states only y
      // <= f(x) and gets no such row.
      if (lower == 0 && sense != '<' && ply > -1e20 && ply < 1e20)
        boundrow(d, &from, xcoef, ycoef, relaxcoef, rhs, -1.0, -ply, work);
    }
  }
  // With y = f(y) both coefficients belong to one column and are summed, so that the row names it
  // once.
  if (argvar == resvar) {
    for (int k = 0; k < d; k++) {
      xcoef[k] += ycoef[k];
      ycoef[k] = 0;
    }
    charge(work, 2.0 * std::max(d, 1));
  }
  for (int k = 0; k < d; k++) {
    charge(work, 4);
    if (!active(relaxcoef, k)) continue;
    // A row that cannot shed its tiny coefficient becomes a placeholder. Its flag stays set, so
    // the number of rows in the block does not change.
    if (!dropsmall(xcoef + k, rhs + k, xlb, xub) || !dropsmall(ycoef + k, rhs + k, ylb, yub))
      placeholder(xcoef, ycoef, relaxcoef, rhs, k);
  }
  return 0;
}

int addnlenveloperows(Model *model, WorkCounter *counter) {
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  const int n = pd->numnlconstrs;
  if (n <= 0 || env->OptimalityTarget == 1) return 0;
  const int saved = env->UpdateMode;
  // From here on errors travel in rc instead of returning, so that the saved UpdateMode is
  // restored on every path.
  env->UpdateMode = 1;
  int rc = addreliefcol(model);
  int visited = 0;
  if (!rc) rc = analysenlpolys(model, counter, &visited);
  if (!rc) {
    envfree(env, pd->nlblockbeg);
    pd->nlblockbeg = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
    if (!pd->nlblockbeg) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  // The row count is read once and then advanced by hand for each row added, as the additions are
  // applied only after the loop.
  int rows = currentrows(model);
  for (int j = 0; j < n && !rc; j++) {
    pd->nlblockbeg[j] = rows;
    int x = -1, y = -1, flags[ENVEL_MAXSLOTS];
    double xc[ENVEL_MAXSLOTS], yc[ENVEL_MAXSLOTS], rc8[ENVEL_MAXSLOTS], rhs[ENVEL_MAXSLOTS];
    rc = nlconstrenvelope(model, pd->nlconstrs[j], pd->lb, pd->ub, pd->lb, pd->ub, &x, &y, flags, xc, yc, rc8, rhs,
                          counter);
    for (int k = 0; k < ENVEL_MAXSLOTS && !rc; k++) {
      if (!flags[k]) continue;
      int ind[3], len = 0;
      double val[3];
      if (xc[k] != 0) ind[len] = x, val[len++] = xc[k];
      if (yc[k] != 0) ind[len] = y, val[len++] = yc[k];
      rc = addenveloperow(model, len, ind, val, nullptr, rc8[k], rhs[k]);
      if (!rc) rows++;
    }
    workcounteradd(counter, 24);
  }
  // The closing entry makes the rows of record j the range [nlblockbeg[j], nlblockbeg[j + 1]),
  // also for the last record.
  if (!rc) pd->nlblockbeg[n] = rows;
  // The new rows have to be in the model before the row matrix is built from it.
  if (!rc) rc = applypendingchanges(model);
  if (!rc) rc = buildrowmatrix(model);
  if (!rc) rc = sortmodelrows(model, model->pdata->vtype, counter);
  env->UpdateMode = saved;
  return rc;
}

int separatenlcuts(NodeHandle *node, MipWork *mip, const double *x, int store, int *ncuts, WorkCounter *counter,
                   double tol) {
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  Env *env = model->env;
  double *work = workfield(counter);
  int added = 0, rc = 0;
  for (int j = 0; j < pd->numnlconstrs && !rc; j++) {
    const NlConstr *rec = pd->nlconstrs[j];
    if (rec->argvar < 0) continue;
    double a = UNDEF, b = UNDEF, c = UNDEF;
    envelcut(env, rec, mip, x, &a, &b, &c, work);
    // c stays UNDEF when there is no cut for this record; otherwise the cut is a x + b y <= c.
    if (c == UNDEF) continue;
    // Scaling brings the larger coefficient to 1, so tol measures a comparable violation for every
    // cut. With 4x - y <= 2 at x = y = 1, the violation 1 becomes 0.25. The floor 1e-6 avoids
    // dividing by almost nothing.
    double f = std::max({std::fabs(a), std::fabs(b), 1e-6});
    a /= f, b /= f, c /= f;
    int xc = rec->argvar, yc = rec->resvar;
    if (!(a * x[xc] + b * x[yc] - c > tol) || std::fabs(a) <= 1e-6 || std::fabs(b) <= 1e-6) continue;
    int ind[2], len = 0;
    double val[2];
    if (xc == yc) {
      ind[len] = xc, val[len++] = a + b;
    } else {
      if (std::fabs(a) > 1e-10) ind[len] = xc, val[len++] = a;
      if (std::fabs(b) > 1e-10) ind[len] = yc, val[len++] = b;
    }
    // Without a node the cut goes to the pool. After an error the loop ends, yet the cuts added so
    // far are still counted in *ncuts.
    rc = node ? addsepcut(node, len, ind, val, '<', CUT_NLOUTER, 1, 0, c, 1.0, store, counter)
              : addpoolcut(mip, len, ind, val, '<', CUT_NLOUTER, 1, 0, c, store, 0, 0, nullptr, counter);
    if (!rc) added++;
  }
  *ncuts += added;
  charge(work, pd->numnlconstrs);
  return rc;
}

// The clamp keeps the result from falling behind x: for exp going up from 20, the raw 13.8 becomes
// 20.
double nlconstrbreakpoint(int type, double a, const NlPoly *poly, int dir, double *work, double x) {
  double r = rawbreakpoint(type, a, poly, dir, work, x);
  return dir > 0 ? std::max(x, r) : std::min(x, r);
}

void adjustnlbranchpoint(MipWork *mip, int j, double *v, WorkCounter *counter, double lb, double ub) {
  double value = *v;
  if (std::fabs(value) >= 1e6) return;
  const ProblemData *pd = mip->model->pdata;
  double *work = workfield(counter);
  double hi = std::min(ub, 1e6), lo = std::max(lb, -1e6);
  // Each record can only shrink [lo, hi], which ends at the nearest breakpoints on either side of
  // the value over all functions of column j.
  auto visit = [&](const NlConstr *rec) {
    hi = std::min(hi, nlconstrbreakpoint(rec->type, rec->param, rec->poly, 1, work, value));
    lo = std::max(lo, nlconstrbreakpoint(rec->type, rec->param, rec->poly, -1, work, value));
    charge(work, 2);
  };
  const RowMatrix *rm = pd->rowmatrix;
  // The index lists the records by argument column; without it all records are scanned.
  if (rm && rm->nlargstart) {
    for (int p = rm->nlargstart[j]; p < rm->nlargstart[j + 1]; p++) visit(pd->nlconstrs[rm->nlarglist[p]]);
  } else {
    for (int k = 0; k < pd->numnlconstrs; k++)
      if (pd->nlconstrs[k]->argvar == j) visit(pd->nlconstrs[k]);
  }
  // The value moves to the nearer breakpoint only if that keeps 5% of the box away from the bound,
  // which avoids a sliver as child. For a sine on [0, 10] the value 3.5 has breakpoints 3.142 and
  // 6.283 and moves to 3.142. If the nearer one is too close to its bound, the value stays and the
  // other is not tried.
  double g = 0.05 * (ub - lb);
  if (value - lo < hi - value) {
    if (lo - lb - g >= 1e-10) value = lo;
  } else if (ub - hi - g >= 1e-10) {
    value = hi;
  }
  *v = value;
}

// On failure *visited includes the record that failed; on success it is the number of records.
int analysenlpolys(Model *model, WorkCounter *counter, int *visited) {
  const ProblemData *pd = model->pdata;
  double *work = workfield(counter);
  int n = pd->numnlconstrs;
  for (int k = 0; k < n; k++) {
    *visited = k + 1;
    NlConstr *rec = pd->nlconstrs[k];
    if (rec->type != FT_POLY || !rec->poly) continue;
    if (int rc = analysenlpoly(model->env, rec->poly, work)) return rc;
  }
  *visited = n;
  charge(work, n);
  return 0;
}

}  // namespace tvk
