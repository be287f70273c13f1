// Switched columns and the perspective split of the objective.
#include "presolve/switchedcols.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "barrier/qpsd.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "presolve/prepmodel.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Finds columns that a binary forces to 0 through two-entry rows, and moves curvature of their
// squared objective terms onto new columns tied to the same binary. For the split, the marks of
// bilinear columns and the switch search feed the choice of terms; the new columns are then added
// and applied before rows, bounds and costs refer to them, and the row matrix is rebuilt once the
// objective is cleaned up. The gap test reuses the search to estimate the gain at a given point
// and leaves the objective as it is. Switching binaries and range ends travel in arrays indexed by
// column.
constexpr int NOMEM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double LOMARK = -1e100;  // no lower end found yet
constexpr double UPMARK = 1e100;   // no upper end found yet

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

bool unfixed(const ProblemData *pd, int j) { return pd->ub[j] - pd->lb[j] > 1e-10; }

// The other column of a switching row through binary b: a two-entry '<'
// row with right-hand side 0 whose other column is neither binary nor
// fixed. -1 when the row is none.
int switchedby(const ProblemData *pd, const RowMatrix *rm, int r, int b, double *ax, double *ab) {
  if (rm->rowend[r] - rm->rowbeg[r] != 2 || pd->sense[r] != '<' || pd->rhs[r] != 0.0) return -1;
  const int64_t p = rm->rowbeg[r];
  const int k = rm->rowind[p] == b ? 1 : 0;
  const int x = rm->rowind[p + k];
  // Both entries could name b, or neither could; either way the row says nothing about a second
  // column under b.
  if (x == b || rm->rowind[p + 1 - k] != b) return -1;
  if (pd->vtype[x] == 'B' || !unfixed(pd, x)) return -1;
  *ax = rm->rowval[p + k];
  *ab = rm->rowval[p + 1 - k];
  return x;
}

// Takes the binaries one at a time in three passes over their rows: clear the ends, read the ends,
// then decide. The last pass must wait because the two ends of one column usually sit in different
// rows.
void findswitches(const ProblemData *pd, const RowMatrix *rm, int *switchof, double *lo, double *up) {
  const int n = pd->numvars;
  for (int j = 0; j < n; j++) switchof[j] = -1;
  double ax, ab;
  for (int b = 0; b < n; b++) {
    if (pd->vtype[b] != 'B' || !unfixed(pd, b)) continue;
    const int64_t beg = pd->vbeg[b], end = beg + pd->vlen[b];
    // The end arrays are shared by all binaries, so they are cleared for b's neighbours first.
    // Otherwise x <= 5*b1 and x >= 2*b2 could pair up as one on-range although no single binary
    // enforces both.
    for (int64_t p = beg; p < end; p++) {
      const int r = pd->vind[p];
      if (rm->rowend[r] - rm->rowbeg[r] != 2) continue;
      for (int64_t q = rm->rowbeg[r]; q < rm->rowend[r]; q++) {
        lo[rm->rowind[q]] = LOMARK;
        up[rm->rowind[q]] = UPMARK;
      }
    }
    for (int64_t p = beg; p < end; p++) {
      const int x = switchedby(pd, rm, pd->vind[p], b, &ax, &ab);
      if (x < 0) continue;
      // The row reads ax*x + ab*b <= 0, and dividing by a negative ax turns the inequality round.
      // For example -x + 2b <= 0 gives the lower end 2, while x - 5b <= 0 gives the upper end 5.
      if (ax < 0) lo[x] = -ab / ax;  // x >= w*b
      else up[x] = -ab / ax;         // x <= w*b
    }
    for (int64_t p = beg; p < end; p++) {
      const int x = switchedby(pd, rm, pd->vind[p], b, &ax, &ab);
      if (x < 0) continue;
      // Exact comparison works here because the marks are assigned, not computed. When one row is
      // missing, the column's own bound at 0 can stand in for it: x <= 5b with x >= 0 still forces
      // x = 0 at b = 0. A second visit to the same x finds both ends set and picks b again.
      const bool haslo = lo[x] != LOMARK, hasup = up[x] != UPMARK;
      if (haslo && hasup) {
        switchof[x] = b;
      } else if (hasup && pd->lb[x] > -1e-10) {
        switchof[x] = b;
        lo[x] = 0.0;
      } else if (haslo && pd->ub[x] < 1e-10) {
        switchof[x] = b;
        up[x] = 0.0;
      }
    }
  }
}

// Columns that occur in a product of two different columns of the
// objective get mark 1.
void markbilinear(const ProblemData *pd, int32_t *mark) {
  for (int t = 0; t < pd->numqnz; t++)
    if (pd->qrow[t] != pd->qcol[t]) mark[pd->qrow[t]] = mark[pd->qcol[t]] = 1;
}

// One planned split: the square of x gives up the stored coefficient F to the new column y, with b
// as the switch and [l, u] as the on-range.
struct SplitTerm {
  int x, b, y;
  double F, l, u;
};

int addrow(Model *model, int n, const int *ind, const double *val, char sense) {
  return TVKaddconstr(handle(model), n, ind, val, sense, 0.0, nullptr);
}

int setbounds(Model *model, int y, double lb, double ub) {
  if (int rc = TVKsetdblattrelement(handle(model), "LB", y, lb)) return rc;
  return TVKsetdblattrelement(handle(model), "UB", y, ub);
}

// Rows and bounds of y for one split term, with x = y + e*b where e is the
// end of the on-range that is away from 0; the stored linear objective
// changes go into objdelta.
int splitrows(Model *model, const SplitTerm &s, double *objdelta) {
  const ProblemData *pd = model->pdata;
  const double lbx = pd->lb[s.x], ubx = pd->ub[s.x];
  if (s.l > 1e-6 || s.u < -1e-6) {
    const bool fromlo = s.l > 1e-6;
    const double e = fromlo ? s.l : s.u;
    // The row x - e*b - y = 0 makes y the distance of x from the near end e, so y is 0 whenever b
    // is 0.
    const int link[3] = {s.x, s.b, s.y};
    const double linkval[3] = {1.0, -e, -1.0};
    if (int rc = addrow(model, 3, link, linkval, '=')) return rc;
    // The far end of y's range: the column's bound, or the other end of
    // the on-range when that is tighter, so that an infinite bound of x
    // never becomes a coefficient of the off row.
    const double far = fromlo ? std::min(ubx, s.u) - e : std::max(lbx, s.l) - e;
    // With an on-range of [2, 7] far is 5 and the row is y <= 5b; with [-7, -2] far is -5 and the
    // row is y >= -5b.
    const int off[2] = {s.y, s.b};
    const double offval[2] = {fromlo ? 1.0 : -1.0, fromlo ? -far : far};
    if (int rc = addrow(model, 2, off, offval, '<')) return rc;
    if (int rc = fromlo ? setbounds(model, s.y, 0.0, far) : setbounds(model, s.y, far, 0.0)) return rc;
    // Expanding 0.5*F*(y + e*b)^2 uses b*b = b, and y*b = y because y vanishes with b. With F = 4,
    // e = 2, x = 5 and b = 1, y is 3 and the parts 18 + 24 + 8 give the old 50.
    objdelta[s.y] += e * s.F;
    objdelta[s.b] += 0.5 * s.F * e * e;
    return 0;
  }
  // Here the on-range reaches 0, so no shift is needed and y simply equals x.
  const int copy[2] = {s.x, s.y};
  const double copyval[2] = {1.0, -1.0};
  if (int rc = addrow(model, 2, copy, copyval, '=')) return rc;
  const int ind[2] = {s.y, s.b};
  // An end that is near 0 or very large gets no row of its own. This stays valid because x keeps
  // its original switching rows and y equals x.
  if (std::fabs(s.u) > 1e-10 && s.u < 1e8) {
    const double val[2] = {1.0, -s.u};
    if (int rc = addrow(model, 2, ind, val, '<')) return rc;
  }
  if (std::fabs(s.l) > 1e-10 && s.l > -1e8) {
    const double val[2] = {-1.0, s.l};
    if (int rc = addrow(model, 2, ind, val, '<')) return rc;
  }
  return setbounds(model, s.y, lbx, ubx);
}

// Drops objective terms whose stored coefficient is exactly 0, keeping
// the order of the others.
void dropzeroqterms(ProblemData *pd) {
  // Compacts in place: k never passes t, so no entry is overwritten before it is read.
  int k = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    if (pd->qval[t] == 0.0) continue;
    pd->qrow[k] = pd->qrow[t];
    pd->qcol[k] = pd->qcol[t];
    pd->qval[k++] = pd->qval[t];
  }
  if (k != pd->numqnz) pd->quadclass = 0;
  pd->numqnz = k;
}

// The qualifying diagonal terms, in objective order; count in *nterms.
int choosesplits(Model *model, const int32_t *bilin, const int *sw, const double *lo, const double *up,
                 WorkCounter *work, SplitTerm *terms, int *nterms) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  *nterms = 0;
  bool any = false;
  for (int t = 0; t < pd->numqnz && !any; t++) any = pd->qrow[t] == pd->qcol[t] && sw[pd->qrow[t]] >= 0;
  if (!any) return 0;
  double *h = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!h) return NOMEM;
  EnvGuard g(env, h);
  if (int rc = getqdiagreductions(model, h, work)) return rc;
  pd = model->pdata;
  workcounteradd(work, static_cast<double>(pd->numqnz));
  for (int t = 0; t < pd->numqnz; t++) {
    const int x = pd->qrow[t];
    if (x != pd->qcol[t] || sw[x] < 0) continue;
    const double q = pd->qval[t];
    // A column without cross products whose on-range touches 0 is passed over, since a plain copy
    // carrying the same square under the same binary would gain nothing.
    if (!(lo[x] > 1e-6 || up[x] < -1e-6 || bilin[x])) continue;
    // With q = 10, h must be at least 2 for the term to qualify. Crossed ends are also turned
    // away, apart from a small tolerance.
    if (h[x] < 0.2 * q || h[x] < 9.999999999999999e-5 || up[x] - lo[x] <= -1e-10) continue;
    // The index counts on the new columns being appended after the n existing ones in the order of
    // this list. Without cross products the whole q moves, leaving exactly 0 behind for the later
    // cleanup.
    const int y = n + *nterms;
    terms[(*nterms)++] = SplitTerm{x, sw[x], y, bilin[x] ? h[x] : q, lo[x], up[x]};
  }
  return 0;
}

// Stored diagonal coefficient of x lowered by F (the entry exists).
void lowerdiag(ProblemData *pd, int x, double F) {
  for (int t = 0; t < pd->numqnz; t++)
    if (pd->qrow[t] == x && pd->qcol[t] == x) {
      pd->qval[t] -= F;
      return;
    }
}

int applysplits(Model *model, const SplitTerm *terms, int nterms, WorkCounter *work) {
  Env *env = model->env;
  TVKmodel *h = handle(model);
  const int n = model->pdata->numvars;
  if (int rc = TVKaddvars(h, nterms, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return rc;
  // The new columns must be in the model before the loop below names their indexes in rows, bounds
  // and objective terms.
  if (int rc = applypendingchanges(model)) return rc;
  const int total = n + nterms;
  double *objdelta = envzalloc<double>(env, static_cast<size_t>(total));
  if (!objdelta) return NOMEM;
  EnvGuard g(env, objdelta);
  const double sense = model->pdata->modelsense;
  for (int k = 0; k < nterms; k++) {
    const SplitTerm &s = terms[k];
    if (int rc = splitrows(model, s, objdelta)) return rc;
    lowerdiag(model->pdata, s.x, s.F);
    // The stored diagonal is twice the coefficient passed here, so F = 4 is added as 2*y*y, with
    // the sign turned back to the model's own sense.
    const double half = sense * s.F * 0.5;
    if (int rc = TVKaddqpterms(h, 1, &s.y, &s.y, &half)) return rc;
  }
  const ProblemData *pd = model->pdata;
  // Costs are written once at the end because several terms may share a binary; their changes add
  // up in objdelta, whereas setting the cost term by term would replace the earlier ones.
  for (int j = 0; j < total; j++) {
    if (objdelta[j] == 0.0) continue;
    if (int rc = TVKsetdblattrelement(h, "Obj", j, (pd->obj[j] + objdelta[j]) * sense)) return rc;
  }
  workcounteradd(work, 10.0 * nterms + total);
  return applypendingchanges(model);
}

}  // namespace

int findswitchedcols(Model *model, int *switchof, double *onlo, double *onup) {
  Env *env = model->env;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, model->pdata, &rm)) return rc;
  const ProblemData *pd = model->pdata;
  const size_t n = static_cast<size_t>(pd->numvars) + 1;
  double *lo = onlo ? onlo : envalloc<double>(env, n);
  double *up = onup ? onup : envalloc<double>(env, n);
  // The guards hold just the arrays allocated here, as the caller keeps ownership of its own. They
  // stand before the null check so that one array is released when the other allocation fails.
  EnvGuard g1(env, onlo ? nullptr : lo), g2(env, onup ? nullptr : up);
  if (!lo || !up) return NOMEM;
  for (int j = 0; j < pd->numvars; j++) lo[j] = LOMARK, up[j] = UPMARK;
  if (rm) findswitches(pd, rm, switchof, lo, up);
  else
    for (int j = 0; j < pd->numvars; j++) switchof[j] = -1;
  return 0;
}

int splitqobjperspective(Model *model, PresolveRec *rec, WorkCounter *work) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  if (pd->numqnz <= 0) return 0;
  if (!pd->rowmatrix)
    if (int rc = buildrowmatrix(model)) return rc;
  const size_t n = static_cast<size_t>(pd->numvars) + 1;
  int32_t *bilin = envzalloc<int32_t>(env, n);
  int *sw = envalloc<int>(env, n);
  double *lo = envalloc<double>(env, n);
  double *up = envalloc<double>(env, n);
  SplitTerm *terms = envalloc<SplitTerm>(env, static_cast<size_t>(pd->numqnz));
  EnvGuard g1(env, bilin), g2(env, sw), g3(env, lo), g4(env, up), g5(env, terms);
  if (!bilin || !sw || !lo || !up || !terms) return NOMEM;
  markbilinear(pd, bilin);
  if (int rc = findswitchedcols(model, sw, lo, up)) return rc;
  int nterms = 0;
  if (int rc = choosesplits(model, bilin, sw, lo, up, work, terms, &nterms)) return rc;
  if (nterms == 0) return 0;
  if (rec) rec->reformulated = 1;
  if (int rc = applysplits(model, terms, nterms, work)) return rc;
  dropzeroqterms(model->pdata);
  // The added rows are absent from the old row matrix, so it is built again before the rows are
  // sorted.
  if (int rc = buildrowmatrix(model)) return rc;
  return sortmodelrows(model, model->pdata->vtype, work);
}

int perspectivegaptest(Model *model, const double *point, int *worth, WorkCounter *work, double objval) {
  *worth = 0;
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  if (pd->numbin < 15) return 0;
  const size_t n = static_cast<size_t>(pd->numvars) + 1;
  int32_t *mark = envzalloc<int32_t>(env, n);
  int32_t *counted = envalloc<int32_t>(env, static_cast<size_t>(pd->numqnz) + 1);
  int *sw = envalloc<int>(env, n);
  EnvGuard g1(env, mark), g2(env, counted), g3(env, sw);
  if (!mark || !counted || !sw) return NOMEM;
  markbilinear(pd, mark);
  int nc = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    const int x = pd->qrow[t];
    if (x != pd->qcol[t]) continue;
    // Only positive squares in columns without cross products count; marking the other columns
    // also bars later terms of the same column.
    if (pd->qval[t] > 0 && !mark[x]) counted[nc++] = t;
    else mark[x] = 1;
  }
  workcounteradd(work, static_cast<double>(pd->numqnz));
  if (nc < 3) return 0;
  if (int rc = findswitchedcols(model, sw, nullptr, nullptr)) return rc;
  pd = model->pdata;
  const double tol = env->IntFeasTol;
  double gap = 0.0;
  for (int k = 0; k < nc; k++) {
    const int t = counted[k], x = pd->qrow[t], b = sw[x];
    if (b < 0) continue;
    const double e = point[b];
    // A binary at 0 or 1 within the tolerance adds no gap worth counting, and the check keeps the
    // division below away from 0.
    if (e < tol || e > 1.0 - tol) continue;
    // The perspective x*x/e exceeds x*x by x*x*(1 - e)/e. With x = 2 and e = 0.5 this is 4 times
    // the coefficient.
    gap += point[x] * point[x] * (1.0 - e) / e * pd->qval[t];
  }
  *worth = gap > 0.01 * (1.0 + std::fabs(objval)) ? 1 : 0;
  return 0;
}

}  // namespace tvk
