// Scaling of the problem data and its undoing, and the mapping of solution
// vectors between the two scales.
#include "lp/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/qualattrs.h"
#include "env/qualityreport.h"
#include "env/rowmatrix.h"
#include "lp/lpwork.h"
#include "lp/scalerules.h"
#include "lp/solrec.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "lp/pwapi.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double FACMIN = 0x1p-47;
constexpr double FACMAX = 0x1p47;
// Threshold of the huge-entry rule that the factor methods switch off.
constexpr double NOHUGE = 1e100;

double clampfac(double v) { return v < FACMIN ? FACMIN : (v > FACMAX ? FACMAX : v); }

// Keeps zeros positive: stored data never hold -0.
void negate(double &x) {
  if (x != 0.0) x = -x;
}

bool finite(double v, double inf) { return v > -inf && v < inf; }

// The problem data that scaling works on: the explicit dual while a solve
// works on it, else the model's own.
ProblemData *scalingdata(Model *model) { return model->dualpdata ? model->dualpdata : model->pdata; }

// Points, or pieces without points (a presolved model).
bool haspwl(const ProblemData *pd) { return pd->numpwl > 0 || (pd->pwlstate > 0 && pd->pwlnpieced > 0); }

template <class F> void eachentry(const ProblemData *pd, int j, F f) {
  for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) f(k, pd->vind[k]);
}

bool hascones(const ProblemData *pd) { return pd->numcones > 0 && pd->conebeg && pd->coneind; }

// A cone t >= ||y|| stays the same cone under one positive factor for all
// its columns, and only then: v gets, on the columns of every cone, the
// largest value among them. Cones that share a column are joined, so the
// sweeps repeat until nothing moves.
void tiecones(const ProblemData *pd, double *v) {
  if (!hascones(pd)) return;
  for (int sweep = 0; sweep <= pd->numcones; sweep++) {
    bool moved = false;
    for (int k = 0; k < pd->numcones; k++) {
      int b = pd->conebeg[k], e = pd->conebeg[k + 1];
      double big = 0.0;
      for (int q = b; q < e; q++) big = std::max(big, v[pd->coneind[q]]);
      for (int q = b; q < e; q++)
        if (v[pd->coneind[q]] != big) {
          v[pd->coneind[q]] = big;
          moved = true;
        }
    }
    if (!moved) break;
  }
}

// ---- Column flips --------------------------------------------------------

void flipcolumns(Model *model, ProblemData *pd) {
  if (model->workpdata || pd->colflipped != 0 || !pd->boundstate || pd->numqnz > 0 || pd->numcones > 0) return;
  if (haspwl(pd)) {
    for (int j = 0; j < pd->numvars; j++) pd->boundstate[j] = 0;
    return;
  }
  for (int j = 0; j < pd->numvars; j++) {
    if (pd->boundstate[j] != 1) continue;
    flipcolumn(pd, j);
    pd->colflipped = 1;
  }
  if (pd->colflipped == 0) pd->colflipped = -1;
}

// ---- Applying and removing factors --------------------------------------

// Piecewise-linear data of the columns: points x / c, y * s; pieces slope * s c,
// intercept * s, end / c. inverse undoes it.
void scalepwl(ProblemData *pd, const double *c, double s, double inf, bool inverse) {
  if (!haspwl(pd)) return;
  for (int j = 0; j < pd->numvars; j++) {
    double cx = inverse ? c[j] : 1.0 / c[j];
    double sy = inverse ? 1.0 / s : s;
    if (pd->pwlcount && pd->pwlbeg) {
      for (int k = pd->pwlbeg[j]; k < pd->pwlbeg[j] + pd->pwlcount[j]; k++) {
        if (finite(pd->pwlx[k], inf)) pd->pwlx[k] *= cx;
        pd->pwly[k] *= sy;
      }
    }
    if (pd->pwlstate <= 0 || !pd->pwlwork[PWL_PIECECNT]) continue;
    int b = pd->pwlwork[PWL_PIECEBEG][j], cnt = pd->pwlwork[PWL_PIECECNT][j];
    for (int k = b; k < b + cnt; k++) {
      if (std::fabs(pd->pieceslope[k]) < 1e30) pd->pieceslope[k] *= sy / cx;
      if (finite(pd->pieceicpt[k], inf)) pd->pieceicpt[k] *= sy;
      if (finite(pd->pieceend[k], inf)) pd->pieceend[k] *= cx;
    }
  }
}

// Writes the factors into every part of the data (the factors themselves
// are final): entries, bounds, objective, right-hand sides, quadratic and
// piecewise-linear terms.
void applyfactors(ProblemData *pd, const double *c, const double *r, double s, double inf) {
  for (int j = 0; j < pd->numvars; j++) {
    eachentry(pd, j, [&](int64_t k, int i) { pd->vval[k] *= c[j] * r[i]; });
    if (pd->lb[j] > -inf) pd->lb[j] /= c[j];
    if (pd->ub[j] < inf) pd->ub[j] /= c[j];
    pd->obj[j] *= s * c[j];
  }
  for (int i = 0; i < pd->numconstrs; i++)
    if (finite(pd->rhs[i], inf)) pd->rhs[i] *= r[i];
  for (int t = 0; t < pd->numqnz; t++) pd->qval[t] *= c[pd->qrow[t]] * c[pd->qcol[t]] * s;
  scalepwl(pd, c, s, inf, false);
}

void removefactors(ProblemData *pd, double inf) {
  const double *c = pd->colscale, *r = pd->rowscale;
  double s = pd->objscale > 0 ? pd->objscale : 1.0;
  for (int j = 0; j < pd->numvars; j++) {
    pd->obj[j] /= s * c[j];
    if (pd->lb[j] > -inf) pd->lb[j] *= c[j];
    if (pd->ub[j] < inf) pd->ub[j] *= c[j];
    eachentry(pd, j, [&](int64_t k, int i) { pd->vval[k] /= c[j] * (r ? r[i] : 1.0); });
  }
  for (int i = 0; r && i < pd->numconstrs; i++)
    if (finite(pd->rhs[i], inf)) pd->rhs[i] /= r[i];
  for (int t = 0; t < pd->numqnz; t++) pd->qval[t] /= c[pd->qrow[t]] * c[pd->qcol[t]] * s;
  scalepwl(pd, c, s, inf, true);
}

// The LP working record linked to this problem data follows its factors.
void relinklpwork(Model *model, const ProblemData *pd) {
  LpWork *lp = model->lpwork;
  if (!lp || lp->obj != pd->obj) return;
  lp->colscale = pd->colscale;
  lp->rowscale = pd->rowscale;
  lp->objscale = pd->colscale ? pd->objscale : 1.0;
}

// Factors kept by an earlier undo: the first n entries are the columns',
// the rest the rows'.
int reapplysaved(Env *env, ProblemData *pd, double inf) {
  int n = pd->numvars, m = pd->numconstrs;
  double *rows = envalloc<double>(env, static_cast<size_t>(m > 0 ? m : 1));
  if (!rows) return TVK_ERROR_OUT_OF_MEMORY;
  rows[0] = 1.0;
  for (int i = 0; i < m; i++) rows[i] = pd->savedscale[n + i];
  // Factors given by another model, or kept from before the cones came,
  // may split a cone.
  tiecones(pd, pd->savedscale);
  pd->colscale = pd->savedscale;
  pd->rowscale = rows;
  pd->objscale = pd->savedobjscale;
  pd->savedscale = nullptr;
  pd->savedscalelen = 0;
  applyfactors(pd, pd->colscale, pd->rowscale, pd->objscale, inf);
  pd->scaled = 1;
  return 0;
}

// ---- Factor computation --------------------------------------------------

// Arrays of one scaling, all made before the first value changes.
struct ScaleWork {
  double *c = nullptr;     // column factors (n; negative: still to be computed)
  double *r = nullptr;     // row factors (m, at least one entry)
  double *block = nullptr;
  double *rowa = nullptr;  // m: row maxima
  double *rowb = nullptr;  // m: row minima
  double *cola = nullptr;  // n: column minima or maxima
  double *colb = nullptr;  // n: column maxima
  char *mark = nullptr;    // m: marked rows
  char *incone = nullptr;  // n: columns of a second-order cone
  Env *env = nullptr;
  ~ScaleWork() {
    envfree(env, c);
    envfree(env, r);
    envfree(env, block);
    envfree(env, mark);
    envfree(env, incone);
  }
};

int allocscalework(Env *env, int n, int m, ScaleWork *w) {
  size_t sn = static_cast<size_t>(n), sm = static_cast<size_t>(m);
  w->env = env;
  w->c = envalloc<double>(env, sn > 0 ? sn : 1);
  w->r = envalloc<double>(env, sm > 0 ? sm : 1);
  w->block = envalloc<double>(env, 2 * sm + 2 * sn + 1);
  w->mark = envalloc<char>(env, sm + 1);
  w->incone = envzalloc<char>(env, sn + 1);
  if (!w->c || !w->r || !w->block || !w->mark || !w->incone) return TVK_ERROR_OUT_OF_MEMORY;
  w->rowa = w->block;
  w->rowb = w->rowa + sm;
  w->cola = w->rowb + sm;
  w->colb = w->cola + sn;
  return 0;
}

void markcones(const ProblemData *pd, ScaleWork &w) {
  if (!hascones(pd)) return;
  for (int k = 0; k < pd->conebeg[pd->numcones]; k++) w.incone[pd->coneind[k]] = 1;
}

// Largest |c_j a_ij| (and, when asked, the smallest) of every row, by
// rowterm.
void rowextremes(const ProblemData *pd, const double *c, double *rowmin, double *rowmax, double inf, double huge) {
  for (int i = 0; i < pd->numconstrs; i++) {
    rowmax[i] = 0.0;
    if (rowmin) rowmin[i] = inf;
  }
  for (int j = 0; j < pd->numvars; j++) {
    double cj = std::fabs(c[j]);
    bool noub = pd->ub[j] >= inf;
    eachentry(pd, j, [&](int64_t k, int i) {
      double v = rowterm(cj, pd->vval[k], noub, huge);
      rowmax[i] = std::max(rowmax[i], v);
      if (rowmin) rowmin[i] = std::min(rowmin[i], v);
    });
  }
}

// Sets the factor of every column still to be computed (negative) from
// the current row factors; blend mixes in the size of its bounds. The
// result stays negative (still free).
void scalecolumnpass(const ProblemData *pd, const double *r, double *c, bool blend, bool *changed, double damping) {
  for (int j = 0; j < pd->numvars; j++) {
    if (c[j] >= 0) continue;
    double e = 0.0;
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) e = std::max(e, std::fabs(r[pd->vind[k]] * pd->vval[k]));
    bool hit = false;
    double d = damp(columntarget(pd, j, e, blend), -c[j], damping, &hit);
    if (hit && changed) *changed = true;
    c[j] = -d;
  }
}

// Every column factor positive and both kinds limited to [2^-47, 2^47];
// the matrix takes them.
void finishfactors(ProblemData *pd, double *r, double *c) {
  for (int j = 0; j < pd->numvars; j++) c[j] = clampfac(std::fabs(c[j]));
  for (int i = 0; i < pd->numconstrs; i++) r[i] = clampfac(r[i]);
  for (int j = 0; j < pd->numvars; j++) eachentry(pd, j, [&](int64_t k, int i) { pd->vval[k] *= c[j] * r[i]; });
}

// Row factors from the row maxima of the current column factors.
void onesweep(const ProblemData *pd, ScaleWork &w, double inf) {
  rowextremes(pd, w.c, nullptr, w.rowa, inf, NOHUGE);
  for (int i = 0; i < pd->numconstrs; i++)
    if (w.rowa[i] > 0.0) w.r[i] = nearone(w.rowa[i], 1.0 / w.rowa[i]);
}

// Smallest (cola) and largest (colb) |r_i a_ij| of every free column; the
// largest ratio of the two (a column without entries counts 0).
double columnspread(const ProblemData *pd, ScaleWork &w) {
  double g = 0.0;
  for (int j = 0; j < pd->numvars; j++) {
    if (w.c[j] > 0) continue;
    double t = 0.0, u = 0.0;
    bool first = true;
    eachentry(pd, j, [&](int64_t k, int i) {
      double v = std::fabs(w.r[i] * pd->vval[k]);
      t = first ? v : std::min(t, v);
      u = std::max(u, v);
      first = false;
    });
    w.cola[j] = t;
    w.colb[j] = u;
    if (t > 0.0) g = std::max(g, u / t);
  }
  return g;
}

bool allentriesone(const ProblemData *pd) {
  for (int j = 0; j < pd->numvars; j++)
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
      if (std::fabs(pd->vval[k]) != 1.0) return false;
  return true;
}

void resetfree(const ProblemData *pd, ScaleWork &w) {
  for (int i = 0; i < pd->numconstrs; i++) w.r[i] = 1.0;
  for (int j = 0; j < pd->numvars; j++)
    if (w.c[j] < 0) w.c[j] = -1.0;
}

// Geometric-mean sweeps; free columns are kept negative throughout. With
// the abandon test a second sweep that does not improve on the first
// abandons the method (factors reset, true returned).
bool geometricscaling(ProblemData *pd, ScaleWork &w, double inf, bool abandontest) {
  int n = pd->numvars, m = pd->numconstrs;
  resetfree(pd, w);
  double g1 = 0.0, prev = 0.0;
  for (int sweep = 1; sweep <= 10 && !allentriesone(pd); sweep++) {
    double g = columnspread(pd, w);
    if (sweep >= 2) {
      for (int j = 0; j < n; j++) {
        if (w.c[j] > 0) continue;
        double t = w.cola[j], u = w.colb[j];
        w.c[j] = -(u > 0.0 ? clampfac(1.0 / std::sqrt(std::max(t, 1e-4 * u) * u)) : 1.0);
      }
    }
    rowextremes(pd, w.c, w.rowb, w.rowa, inf, NOHUGE);
    for (int i = 0; i < m; i++) {
      double lo = w.rowb[i], hi = w.rowa[i];
      w.r[i] = hi > 0.0 ? clampfac(1.0 / std::sqrt(std::max(lo, 1e-4 * hi) * hi)) : 1.0;
    }
    if (sweep == 2 && abandontest && !(g < g1)) {
      resetfree(pd, w);
      return true;
    }
    if (sweep >= 2 && g >= 0.9 * prev) break;
    if (sweep == 1) g1 = g;
    prev = g;
  }
  for (int j = 0; j < n; j++) {
    if (w.c[j] > 0) continue;
    double e = 0.0;
    eachentry(pd, j, [&](int64_t k, int i) { e = std::max(e, std::fabs(w.r[i] * pd->vval[k])); });
    w.c[j] = -(e > 0.0 ? clampfac(1.0 / e) : 1.0);
  }
  rowextremes(pd, w.c, nullptr, w.rowa, inf, NOHUGE);
  for (int i = 0; i < m; i++) w.r[i] = floorpow2(w.rowa[i] > 0.0 ? clampfac(1.0 / w.rowa[i]) : 1.0);
  for (int j = 0; j < n; j++) w.c[j] = floorpow2(std::fabs(w.c[j]));
  return false;
}

// Equilibration: ten passes over the row and column maxima, one over the
// sums; method 5 rounds the factors to powers of two.
void equilibrate(const ProblemData *pd, ScaleWork &w, int method) {
  int n = pd->numvars, m = pd->numconstrs;
  for (int j = 0; j < n; j++) w.c[j] = 1.0;
  for (int i = 0; i < m; i++) w.r[i] = 1.0;
  for (int pass = 0; pass <= 10; pass++) {
    bool sums = pass == 10;
    std::fill(w.rowa, w.rowa + m, 0.0);
    for (int j = 0; j < n; j++) {
      double cm = 0.0;
      eachentry(pd, j, [&](int64_t k, int i) {
        double v = std::fabs(w.r[i] * pd->vval[k] * w.c[j]);
        w.rowa[i] = sums ? w.rowa[i] + v : std::max(w.rowa[i], v);
        cm = sums ? cm + v : std::max(cm, v);
      });
      w.cola[j] = cm;
    }
    // Every column of a cone takes the factor of the cone's largest
    // column, so that the factors of a cone stay equal pass after pass.
    tiecones(pd, w.cola);
    for (int i = 0; i < m; i++)
      if (w.rowa[i] > 0.0) w.r[i] *= 1.0 / std::sqrt(w.rowa[i]);
    for (int j = 0; j < n; j++)
      if (w.cola[j] > 0.0) w.c[j] *= 1.0 / std::sqrt(w.cola[j]);
  }
  if (method != 5) return;
  for (int j = 0; j < n; j++) w.c[j] = floorpow2(w.c[j]);
  for (int i = 0; i < m; i++) w.r[i] = floorpow2(w.r[i]);
}

// ---- Objective factor ----------------------------------------------------

struct ObjMagnitudes {
  double big = 0.0, small = 0.0;
};

ObjMagnitudes objmagnitudes(const ProblemData *pd) {
  ObjMagnitudes o;
  for (int j = 0; j < pd->numvars; j++) {
    double v = std::fabs(pd->obj[j]);
    if (v == 0.0) continue;
    o.big = std::max(o.big, v);
    o.small = o.small == 0.0 ? v : std::min(o.small, v);
  }
  return o;
}

// The objective factor of a quadratic objective, from the unscaled data,
// and the fixed factors of the columns with a diagonal term.
double quadobjfactor(ProblemData *pd, double objscaleparam, int effmethod, double *c, const char *incone) {
  double big = 0.0, small = 0.0;
  auto see = [&](double v) {
    v = std::fabs(v);
    if (v == 0.0) return;
    big = std::max(big, v);
    small = small == 0.0 ? v : std::min(small, v);
  };
  for (int j = 0; j < pd->numvars; j++) see(pd->obj[j]);
  for (int t = 0; t < pd->numqnz; t++)
    if (pd->qrow[t] == pd->qcol[t]) see(pd->qval[t]);
  double s = 1.0;
  if (objscaleparam > 0) {
    s = floorpow2(1.0 / objscaleparam);
  } else if (objscaleparam < 0) {
    ObjMagnitudes o = objmagnitudes(pd);
    s = o.big > 0.0 ? floorpow2(std::pow(o.big, objscaleparam)) : 1.0;
  } else if (big > 0.0 && !(big < 10 && small > 0.1)) {
    double g = std::sqrt(std::max(small, 1e-6) * big);
    if (g > 1) {
      double t = 1.0 / g;
      // The barrier takes the factor as far down as the objective asks. A
      // column with a diagonal term gets the factor 1/sqrt(q s): with s
      // held at a floor, an objective k times larger leaves the barrier's
      // values on those columns about sqrt(k) and its duals k times
      // larger, and the primal residual its tolerances allow, times such
      // duals, keeps the gap from closing.
      if (effmethod == 2) t = std::min(t, 100.0 / big);
      const double lowest = effmethod == 2 ? 0.0 : 0.001;
      s = t < lowest ? floorpow2(lowest) : (t < 0.5 ? floorpow2(t) : 1.0);
    } else {
      double t = std::min(100.0 / big, 0.1 / g);
      s = t > 10000 ? floorpow2(10000) : (t > 2 ? floorpow2(t) : 1.0);
    }
  }
  for (int t = 0; t < pd->numqnz; t++) {
    // A cone column keeps the factor 1 of its cone.
    if (pd->qrow[t] != pd->qcol[t] || incone[pd->qrow[t]]) continue;
    double v = std::sqrt(std::fabs(pd->qval[t]) * s);
    if (v <= 0.0) continue;
    double f = v < 0x1p-47 ? 0x1p47 : (v > 0x1p47 ? 0x1p-47 : 1.0 / v);
    c[pd->qrow[t]] = floorpow2(f);
  }
  return s;
}

// The target of the "-2" rule: the coefficients above a gap of four or more
// empty decades are left out when the largest is 1e7 or more.
double decadetarget(const ProblemData *pd, ObjMagnitudes o) {
  double big = o.big;
  if (big >= 1e7) {
    int count[16] = {0};
    for (int j = 0; j < pd->numvars; j++) {
      double v = std::fabs(pd->obj[j]);
      if (v == 0.0) continue;
      int d = 0;
      if (v >= 1.0) {
        d = 1;
        for (double t = 10.0; v >= t && d < 15; t *= 10.0) d++;
      }
      count[d]++;
    }
    int top = 15;
    while (top > 0 && count[top] == 0) top--;
    int e = top - 1;
    while (e >= 0 && count[e] != 0) e--;
    int b = e - 1;
    while (b >= 0 && count[b] == 0) b--;
    if (e >= 0 && b >= 0 && e - b >= 4) big = b == 0 ? 1.0 : (b >= 11 ? 1e11 : std::pow(10.0, b));
  }
  return std::sqrt(big / o.small) <= 10000 ? std::sqrt(o.small * big) : big / 10000;
}

double plainobjfactor(const ProblemData *pd, double effos) {
  ObjMagnitudes o = objmagnitudes(pd);
  if (o.big == 0.0) return 1.0;
  if (effos == 0) {
    double t = std::min(100.0 / o.big, 1.0 / (10.0 * std::sqrt(std::max(o.small, 1e-6) * o.big)));
    return t < 2 ? 1.0 : floorpow2(std::min(t, 1000.0));
  }
  if (effos == -2) {
    double t = decadetarget(pd, o);
    return t == 0.0 || (t > 0.5 && t < 2) ? 1.0 : floorpow2(1.0 / t);
  }
  return floorpow2(std::pow(o.big, effos));
}

// The column (and its row) of a column with exactly one entry whose row
// has a right-hand side below 0.01 in magnitude; -1 otherwise. A cone
// column is never one: its factor has to stay that of its cone.
int smallsingletonrow(const ProblemData *pd, const ScaleWork &w, int j) {
  if (pd->vlen[j] != 1 || w.incone[j]) return -1;
  int i = pd->vind[pd->vbeg[j]];
  return std::fabs(pd->rhs[i]) < 0.01 ? i : -1;
}

// Rows of small right-hand sides whose only other entries are tiny: the
// singletons and rows are scaled up together and the objective factor is
// the same power of two. Returns 0 when the step does not apply.
double singletonrowfactor(ProblemData *pd, ScaleWork &w, double inf) {
  int n = pd->numvars, m = pd->numconstrs;
  for (int i = 0; i < m; i++) w.mark[i] = 0;
  double a = 0.0, z = 0.0;
  for (int j = 0; j < n; j++) {
    int i = smallsingletonrow(pd, w, j);
    if (i >= 0) {
      w.mark[i] = 1;
      a = std::max(a, std::fabs(pd->rhs[i]));
      continue;
    }
    if (std::fabs(pd->obj[j]) > 0.01) return 0.0;
    z = std::max(z, std::fabs(pd->obj[j]));
  }
  double cmax = 0.0;
  for (int j = 0; j < n; j++) {
    if (smallsingletonrow(pd, w, j) >= 0) continue;
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
      if (w.mark[pd->vind[k]]) cmax = std::max(cmax, std::fabs(pd->vval[k]));
  }
  if (cmax > 0.01 || cmax < 1e-13) return 0.0;
  double big = std::max(z, cmax);
  if (a > 0.0) big = std::min(big, a);
  double u = floorpow2(big < 1e-6 ? 1e6 : 1.0 / big);
  for (int j = 0; j < n; j++) {
    if (smallsingletonrow(pd, w, j) >= 0) {
      w.c[j] /= u;
      pd->obj[j] /= u;
      if (pd->lb[j] > -inf) pd->lb[j] *= u;
      if (pd->ub[j] < inf) pd->ub[j] *= u;
      continue;
    }
    eachentry(pd, j, [&](int64_t k, int i) {
      if (w.mark[i]) pd->vval[k] *= u;
    });
  }
  for (int i = 0; i < m; i++) {
    if (!w.mark[i]) continue;
    w.r[i] *= u;
    if (finite(pd->rhs[i], inf)) pd->rhs[i] *= u;
  }
  return u;
}

// ---- The scaling steps ---------------------------------------------------

struct ScaleSettings {
  double inf;
  double objscale;    // the ObjScale parameter
  double effos;       // the objective rule in force
  double rhsscale;
  int effmethod;      // Method, with -1 read as barrier for QP and pure QCP
  bool quadratic;
};

ScaleSettings settings(Model *model, const ProblemData *pd) {
  Env *env = model->env;
  ScaleSettings s;
  s.inf = env->TORV_PAR_INFBOUND;
  s.objscale = env->ObjScale;
  s.rhsscale = env->TORV_PAR_RHSSCALE;
  s.effmethod = env->Method;
  if (s.effmethod == -1 && (isqp(model) || ispureqcp(model))) s.effmethod = 2;
  s.quadratic = pd->numqnz > 0;
  s.effos = s.objscale;
  if (!s.quadratic) {
    if ((s.objscale == 0 || s.objscale <= -3) && pd->scaleword == 1)
      s.effos = -2;
    else if (s.objscale == 1)
      s.effos = -3;
  }
  return s;
}

// The method of this call, stored in scalemethod: 0 asks for the automatic
// choice.
int pickmethod(ProblemData *pd, int mode) {
  int k = pd->scalemethod;
  if (k >= 0 && k <= 4) {
    if (mode != -1) {
      pd->scalemethod = mode;
      return mode;
    }
    return k >= 1 && k <= 3 ? k : 0;
  }
  pd->scalemethod = 0;
  if (mode == -1) return 0;
  pd->scalemethod = mode;
  return mode;
}

// The automatic choice; 2 means the geometric method with its abandon test.
int automethod(Model *model, const ProblemData *pd, const ScaleSettings &st) {
  int n = pd->numvars, m = pd->numconstrs;
  double nnz = static_cast<double>(pd->numnz);
  if (pd->scaleword == 4) return 1;
  if (st.effmethod == 2 && nnz > 3000.0 * m && nnz > 100.0 * n && hascoefstats(model) &&
      model->coefstats[CS_MAXCOEFF] <= 1 && model->coefstats[CS_MAXOBJ] <= 1)
    return 1;
  if (ispureqcp(model) || model->env->TORV_PAR_INTBASIS > 0 || st.effmethod != 2 || m <= 499 || n <= 9999) return 3;
  double b = 0.0;
  for (int j = 0; j < n; j++) {
    if (pd->lb[j] > -st.inf) b = std::max(b, -pd->lb[j]);
    if (pd->ub[j] < st.inf) b = std::max(b, pd->ub[j]);
  }
  return b >= 1e10 ? 3 : 2;
}

void startfactors(const ProblemData *pd, ScaleWork &w) {
  for (int j = 0; j < pd->numvars; j++) w.c[j] = -1.0;
  for (int i = 0; i < pd->numconstrs; i++) w.r[i] = 1.0;
  // Cone columns keep factor 1 unless a method gives a whole cone one
  // factor.
  markcones(pd, w);
  for (int j = 0; j < pd->numvars; j++)
    if (w.incone[j]) w.c[j] = 1.0;
}

// Computes the factors by the method and writes them into the matrix.
// 0, or 10001 with the matrix unchanged.
int matrixfactors(Model *model, ProblemData *pd, ScaleWork &w, int method, const ScaleSettings &st) {
  bool automatic = method == 0;
  if (automatic) method = automethod(model, pd, st);
  if (method == 1) {
    onesweep(pd, w, st.inf);
    scalecolumnpass(pd, w.r, w.c, false, nullptr, 1e100);
  } else if (method == 2) {
    if (geometricscaling(pd, w, st.inf, automatic)) {
      method = 3;
      if (int rc = dampediteration(model->env, pd, w.r, w.c, st.inf)) return rc;
    }
  } else if (method == 4 || method == 5) {
    equilibrate(pd, w, method);
  } else {
    method = 3;
    if (int rc = dampediteration(model->env, pd, w.r, w.c, st.inf)) return rc;
  }
  if (automatic) pd->scalemethod = method;
  finishfactors(pd, w.r, w.c);
  return 0;
}

// Steps after the matrix: bounds, objective and right-hand sides take the
// factors, then the objective factor, the right-hand-side factor, the
// quadratic and piecewise-linear terms. Nothing here can fail.
double applyrest(ProblemData *pd, ScaleWork &w, int mode, double sq, const ScaleSettings &st) {
  int n = pd->numvars, m = pd->numconstrs;
  double inf = st.inf;
  for (int j = 0; j < n; j++) {
    if (pd->lb[j] > -inf) pd->lb[j] /= w.c[j];
    if (pd->ub[j] < inf) pd->ub[j] /= w.c[j];
    pd->obj[j] *= w.c[j];
  }
  for (int i = 0; i < m; i++)
    if (finite(pd->rhs[i], inf)) pd->rhs[i] *= w.r[i];
  double s = 0.0;
  if (mode == -1 && st.objscale == 0 && !st.quadratic) s = singletonrowfactor(pd, w, inf);
  if (s == 0.0) {
    if (m == 0 || st.effos == -3)
      s = 1.0;
    else if (st.quadratic)
      s = sq;
    else if (st.objscale > 0)
      s = floorpow2(1.0 / st.objscale);
    else if (haspwl(pd))
      s = 1.0;
    else
      s = plainobjfactor(pd, st.effos);
  }
  if (s != 1.0)
    for (int j = 0; j < n; j++) pd->obj[j] *= s;
  if (!st.quadratic && st.rhsscale != 1) {
    double rho = floorpow2(st.rhsscale);
    for (int i = 0; i < m; i++) {
      w.r[i] /= rho;
      if (finite(pd->rhs[i], inf)) pd->rhs[i] /= rho;
    }
    for (int j = 0; j < n; j++) {
      w.c[j] *= rho;
      if (pd->lb[j] > -inf) pd->lb[j] /= rho;
      if (pd->ub[j] < inf) pd->ub[j] /= rho;
    }
    s /= rho;
  }
  for (int t = 0; t < pd->numqnz; t++) pd->qval[t] *= w.c[pd->qrow[t]] * w.c[pd->qcol[t]] * s;
  scalepwl(pd, w.c, s, inf, false);
  return s;
}

int computeandapply(Model *model, ProblemData *pd, int mode) {
  ScaleSettings st = settings(model, pd);
  ScaleWork w;
  int rc = allocscalework(model->env, pd->numvars, pd->numconstrs, &w);
  if (rc) return rc;
  startfactors(pd, w);
  double sq = st.quadratic ? quadobjfactor(pd, st.objscale, st.effmethod, w.c, w.incone) : 1.0;
  rc = matrixfactors(model, pd, w, pickmethod(pd, mode), st);
  if (rc) return rc;
  double s = applyrest(pd, w, mode, sq, st);
  pd->colscale = w.c;
  pd->rowscale = w.r;
  pd->objscale = s;
  pd->scaled = 1;
  w.c = w.r = nullptr;
  return 0;
}

int scaledata(Model *model, ProblemData *pd, int mode) {
  Env *env = model->env;
  int n = pd->numvars, m = pd->numconstrs;
  if (n == 0) return 0;
  flipcolumns(model, pd);
  if (mode == 0 || pd->colscale) return 0;
  if (pd->savedscale && pd->savedscalelen == n + m) return reapplysaved(env, pd, env->TORV_PAR_INFBOUND);
  if (pd->savedscale) {
    envfreep(env, &pd->savedscale);
    pd->savedscalelen = 0;
  }
  return computeandapply(model, pd, mode);
}

// The statistics of the scaled data, printed on request once.
void scalingstats(Model *model, ProblemData *pd) {
  Env *env = model->env;
  if (!env->TORV_PAR_SCALINGSTATS) return;
  // Cleared first: measuring may undo and redo the flips, which scales again.
  env->TORV_PAR_SCALINGSTATS = 0;
  double *c = pd->colscale, *r = pd->rowscale;
  pd->colscale = pd->rowscale = nullptr;
  dropcoefstats(model);
  (void)printcoefstats(model, 2);
  dropcoefstats(model);
  pd->colscale = c;
  pd->rowscale = r;
}

// ---- Undoing -------------------------------------------------------------

// The factors to re-use: the column factors then the row factors.
int savefactors(Env *env, ProblemData *pd) {
  int n = pd->numvars, m = pd->numconstrs;
  double *saved = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
  if (!saved) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) saved[j] = pd->colscale[j];
  for (int i = 0; i < m; i++) saved[n + i] = pd->rowscale ? pd->rowscale[i] : 1.0;
  envfree(env, pd->savedscale);
  pd->savedscale = saved;
  pd->savedscalelen = n + m;
  pd->savedobjscale = pd->objscale;
  return 0;
}

void unflipall(ProblemData *pd) {
  for (int j = 0; j < pd->numvars; j++)
    if (pd->boundstate && pd->boundstate[j] == 1) flipcolumn(pd, j);
}

}  // namespace

void flipcolumn(ProblemData *pd, int j) {
  negate(pd->obj[j]);
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) negate(pd->vval[e]);
  double lb = pd->lb[j];
  pd->lb[j] = -pd->ub[j];
  pd->ub[j] = -lb;
}

int scalemodel(Model *model, int mode) {
  ProblemData *pd = scalingdata(model);
  if (!pd) return 0;
  freerowmatrix(model->env, &pd->rowmatrix);
  showdynrowsfull(pd);
  int rc = scaledata(model, pd, mode);
  hidedynrowsagain(pd);
  if (rc) return rc;
  relinklpwork(model, pd);
  scalingstats(model, pd);
  return 0;
}

int unscalemodel(Model *model, int mode) {
  Env *env = model->env;
  ProblemData *pd = scalingdata(model);
  if (!pd) return 0;
  bool keep = mode != 0 || pd->savedscalemark != 0;
  bool scaled = pd->colscale != nullptr;
  // The factors to keep are copied before anything changes, so that a
  // failure leaves the data scaled as they were.
  if (scaled && keep) {
    int rc = savefactors(env, pd);
    if (rc) return rc;
  }
  if (!keep) {
    freeproblemdata(env, &model->workpdata);
    freelpwork(env, &model->lpwork);
    if (!scaled) {
      envfreep(env, &pd->savedscale);
      pd->savedscalelen = 0;
    }
  }
  if (scaled) {
    showdynrowsfull(pd);
    removefactors(pd, env->TORV_PAR_INFBOUND);
    hidedynrowsagain(pd);
    envfreep(env, &pd->colscale);
    envfreep(env, &pd->rowscale);
    pd->scaled = 0;
    pd->objscale = 1.0;
    if (!keep) pd->scalemethod = 0;
    freerowmatrix(env, &pd->rowmatrix);
    relinklpwork(model, pd);
  }
  if (mode != 2) {
    if (pd->colflipped == 1) {
      showdynrowsfull(pd);
      unflipall(pd);
      hidedynrowsagain(pd);
    }
    pd->colflipped = 0;
  }
  return 0;
}

int scalenewrows(Model *model, ProblemData *pd, int first, double *minfactor) {
  *minfactor = 1e100;
  int n = pd->numvars, m = pd->numconstrs;
  if (!pd->savedscale || first >= m) return 0;
  if (first < 0) first = 0;
  double *w = envzalloc<double>(model->env, static_cast<size_t>(m - first));
  if (!w) return TVK_ERROR_OUT_OF_MEMORY;
  const double *c = pd->savedscale;
  showdynrowsfull(pd);
  for (int j = 0; j < n; j++) {
    eachentry(pd, j, [&](int64_t k, int i) {
      if (i >= first) w[i - first] = std::max(w[i - first], clampfac(std::fabs(c[j] * pd->vval[k])));
    });
  }
  hidedynrowsagain(pd);
  for (int i = first; i < m; i++) {
    double f = w[i - first] == 0.0 ? 1.0 : floorpow2(1.0 / w[i - first]);
    pd->savedscale[n + i] = f;
    *minfactor = std::min(*minfactor, f);
  }
  pd->savedscalelen = n + m;
  envfree(model->env, w);
  return 0;
}

int copyscaling(Model *first, Model *second, int direction) {
  Model *take = direction ? first : second;
  Model *give = direction ? second : first;
  if (int rc = unscalemodel(take, 0)) return rc;
  ProblemData *gd = give->pdata, *td = take->pdata;
  if (gd->colscale) {
    int n = gd->numvars, m = gd->numconstrs;
    double *saved = envalloc<double>(take->env, static_cast<size_t>(n) + m + 1);
    if (!saved) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) saved[j] = gd->colscale[j];
    for (int i = 0; i < m; i++) saved[n + i] = gd->rowscale[i];
    envfree(take->env, td->savedscale);
    td->savedscale = saved;
    td->savedscalelen = n + m;
    td->savedobjscale = gd->objscale;
    if (int rc = scalemodel(take, gd->scalemethod)) return rc;
  }
  int n = td->numvars;
  int64_t count = n > 0 ? gd->vbeg[n - 1] + gd->vlen[n - 1] : 0;
  if (count > 0) {
    std::memcpy(td->vind, gd->vind, sizeof(int32_t) * static_cast<size_t>(count));
    std::memcpy(td->vval, gd->vval, sizeof(double) * static_cast<size_t>(count));
  }
  return 0;
}

void unscalesol(Model *model, double *x, double *slack, double *rc, double *pi) {
  const ProblemData *pd = model->pdata;
  if (!pd || !pd->colscale) return;
  const double *c = pd->colscale, *r = pd->rowscale;
  double s = pd->objscale;
  for (int j = 0; j < pd->numvars; j++) {
    if (x) x[j] *= c[j];
    if (rc) rc[j] /= s * c[j];
  }
  for (int i = 0; r && i < pd->numconstrs; i++) {
    if (slack) slack[i] /= r[i];
    if (pi) pi[i] *= r[i] / s;
  }
}

void scalesol(Model *model, double *x, double *slack, double *rc, double *pi) {
  const ProblemData *pd = model->pdata;
  if (!pd || !pd->colscale) return;
  const double *c = pd->colscale, *r = pd->rowscale;
  double s = pd->objscale;
  for (int j = 0; j < pd->numvars; j++) {
    if (x) x[j] /= c[j];
    if (rc) rc[j] *= s * c[j];
  }
  for (int i = 0; r && i < pd->numconstrs; i++) {
    if (slack) slack[i] *= r[i];
    if (pi) pi[i] *= s / r[i];
  }
}

void negaterowvec(Model *model, double *v) {
  if (!v || !model->pdata) return;
  for (int i = 0; i < model->pdata->numconstrs; i++) v[i] = -v[i];
}

void flipsolsigns(const ProblemData *pd, double *x, double *slack, double *rc, double *pi) {
  if (pd->boundstate && pd->colflipped == 1) {
    for (int j = 0; j < pd->numvars; j++) {
      if (pd->boundstate[j] != 1) continue;
      if (x) x[j] = -x[j];
      if (rc) rc[j] = -rc[j];
    }
  }
  for (int i = 0; i < pd->numconstrs; i++) {
    if (pd->sense[i] != '>') continue;
    if (slack) slack[i] = -slack[i];
    if (pi) pi[i] = -pi[i];
  }
}

void unscaleinteriorsol(Model *model) {
  InteriorSol *sol = model->interiorsol;
  if (!sol || !model->pdata) return;
  unscalesol(model, sol->x, sol->slack, sol->rc, sol->pi);
  negaterowvec(model, sol->pi);
  flipsolsigns(model->pdata, sol->x, sol->slack, sol->rc, sol->pi);
}

void roundscalepow2(Model *model, double *rowfactors, double *colfactors) {
  const ProblemData *pd = scalingdata(model);
  for (int i = 0; rowfactors && i < pd->numconstrs; i++) rowfactors[i] = floorpow2(rowfactors[i]);
  for (int j = 0; colfactors && j < pd->numvars; j++) colfactors[j] = floorpow2(colfactors[j]);
}

}  // namespace tvk
