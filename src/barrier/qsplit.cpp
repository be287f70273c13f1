// The separable reformulation of a quadratic objective with off-diagonal
// terms that the barrier solves in its place: with Q = L*D*L' each nonzero
// pivot d_p gives one term (d_p/2) y_p^2 with y_p = L(:,p)' x, either a
// model variable itself (a column of L with its own entry only) or a new
// free variable tied to x by one equation.
#include <cstdint>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/qpsd.h"
#include "env/attributes.h"
#include "env/env.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int NOMEM = TVK_ERROR_OUT_OF_MEMORY;

// The new model's rows: '>' rows are stored negated, so they read as '<'.
int buildsplitmodel(Model *model, Model **out) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int m = pd->numconstrs;
  // The extra element keeps the request above zero bytes when the model has no rows, so a null
  // return can only mean that memory ran out.
  char *sense = envalloc<char>(env, static_cast<size_t>(m) + 1);
  if (!sense) return NOMEM;
  EnvGuard g(env, sense);
  for (int i = 0; i < m; i++) sense[i] = pd->sense[i] == '>' ? '<' : pd->sense[i];
  // Only linear data goes in: objective, rows, bounds and types. The quadratic part is left out
  // here and comes back as separable terms in addsplitterms.
  int rc = loadmodelinternal(env, out, 1, 1, pd->modelname, pd->numvars, m, 1, pd->objcon, pd->obj, sense, pd->rhs,
                             pd->vbeg, pd->vlen, pd->vind, pd->vval, pd->lb, pd->ub, pd->vtype, 0, nullptr, nullptr,
                             nullptr, nullptr, nullptr, 0);
  if (rc) return rc;
  (*out)->usermodel = model->usermodel ? model->usermodel : model;
  return 0;
}

// Adds one free variable per nonzero pivot up front, then hands them out from the lowest index as
// columns need them, and deletes the tail left over. With n = 10 and pivots 2, 0, 5, variables 10
// and 11 are added; if the first column has two entries it takes 10, and if the third has only its
// own entry its term goes on that model variable and 11 is deleted.
int addsplitterms(Model *model, Model *split, BarrierWork *w, BarrierFactor *f) {
  Env *env = model->env;
  auto *h = reinterpret_cast<TVKmodel *>(split);
  const int n = model->pdata->numvars, dim = f->n;
  int nonzero = 0;
  for (int p = 0; p < dim; p++) nonzero += f->pivots[p] != 0.0;
  if (nonzero > 0) {
    double *lb = envalloc<double>(env, static_cast<size_t>(nonzero));
    EnvGuard g(env, lb);
    if (!lb) return NOMEM;
    // y_p = L(:,p)'x can take either sign, so a lower bound such as 0 would cut off valid points.
    for (int k = 0; k < nonzero; k++) lb[k] = -1e100;
    if (int rc = TVKaddvars(h, nonzero, 0, nullptr, nullptr, nullptr, nullptr, lb, nullptr, nullptr, nullptr))
      return rc;
    // The variables must exist in the split model before the equations below refer to their
    // indices.
    if (int rc = applypendingchanges(split)) return rc;
  }
  // A column fills up to dim entries and the loop appends one more for y_p, so the arrays need at
  // least dim + 1 places.
  const size_t ud = static_cast<size_t>(dim) + 1;
  int *vars = envalloc<int>(env, ud + 1);
  double *coefs = envalloc<double>(env, ud + 1);
  int *trow = envalloc<int>(env, static_cast<size_t>(nonzero) + 1);
  double *tval = envalloc<double>(env, static_cast<size_t>(nonzero) + 1);
  int *unused = envalloc<int>(env, static_cast<size_t>(nonzero) + 1);
  EnvGuard g1(env, vars), g2(env, coefs), g3(env, trow), g4(env, tval), g5(env, unused);
  if (!vars || !coefs || !trow || !tval || !unused) return NOMEM;
  int terms = 0, used = 0;
  for (int p = 0; p < dim; p++) {
    int count = 0;
    double d = 0.0;
    getqfactorcolumn(p, w, f, &count, &d, vars, coefs);
    if (d == 0.0 || count == 0) continue;
    // The first entry is the position's own variable with coefficient 1, so a column of length one
    // means y_p equals that variable and needs no equation.
    int t = vars[0];
    if (count > 1) {
      t = n + used++;
      // The row reads L(:,p)'x - y_p = 0; entries 1 and 0.5 give x_a + 0.5 x_b - y = 0.
      vars[count] = t;
      coefs[count] = -1.0;
      if (int rc = TVKaddconstr(h, count + 1, vars, coefs, '=', 0.0, nullptr)) return rc;
    }
    trow[terms] = t;
    // The same index serves as row and column, so a pivot of 4 adds 2 y^2.
    tval[terms++] = 0.5 * d;
  }
  if (terms > 0)
    if (int rc = TVKaddqpterms(h, terms, trow, trow, tval)) return rc;
  int drop = 0;
  // Unused variables sit at the end, so deleting them shifts no index already used in a row or
  // term.
  for (int k = used; k < nonzero; k++) unused[drop++] = n + k;
  if (drop > 0)
    if (int rc = TVKdelvars(h, drop, unused)) return rc;
  return applypendingchanges(split);
}

}  // namespace

int buildfactoredqmodel(Model *model, WorkCounter *worktimer) {
  // The factor and the copied rows both read the model's data, so it is unscaled before either is
  // built.
  if (int rc = unscalemodel(model, 0)) return rc;
  const ProblemData *pd = model->pdata;
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  int rc = factorqmatrix(model, &w, &f, 0, pd->numqnz, pd->qrow, pd->qcol, pd->qval, worktimer);
  if (rc || !f) {
    freepsdcheckrecs(model->env, w, f);
    return rc;
  }
  Model *split = nullptr;
  rc = buildsplitmodel(model, &split);
  if (!rc) rc = addsplitterms(model, split, w, f);
  freepsdcheckrecs(model->env, w, f);
  // The previous split goes even when the new build failed, so a stale one is not left to be
  // solved.
  freemodelinternal(&model->qsplitmodel);
  if (rc) {
    freemodelinternal(&split);
    return rc;
  }
  // The data stay in minimisation form; only the reported sense follows
  // the model.
  split->pdata->modelsense = pd->modelsense;
  model->qsplitmodel = split;
  return 0;
}

// Copying leading entries suffices because the split keeps the model's variables and rows first
// and appends its own after them. With no split or no interior result it returns 0 and changes
// nothing.
int copyfactoredqsol(Model *model) {
  Model *split = model->qsplitmodel;
  if (!split || !split->interiorsol) return 0;
  Env *env = model->env;
  if (!model->interiorsol)
    if (int rc = newinteriorsol(env, &model->interiorsol)) return rc;
  InteriorSol *to = model->interiorsol, *from = split->interiorsol;
  const int n = model->pdata->numvars, m = model->pdata->numconstrs;
  copyinteriorresult(to, from);
  model->status = split->status;
  // Must come before the copy loop, which takes the values as they stand in the split's arrays.
  unscalesol(split, from->x, from->slack, from->rc, from->pi);
  struct Vec {
    double *InteriorSol::*slot;
    int len;
  };
  for (Vec v : {Vec{&InteriorSol::x, n}, Vec{&InteriorSol::rc, n}, Vec{&InteriorSol::slack, m},
                Vec{&InteriorSol::pi, m}}) {
    const double *src = from->*v.slot;
    if (!src) continue;
    double *&dst = to->*v.slot;
    // An array from an earlier copy is reused; only an empty slot is allocated.
    if (!dst) dst = envalloc<double>(env, static_cast<size_t>(v.len) + 1);
    if (!dst) return NOMEM;
    if (v.len > 0) std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(v.len));
  }
  bindbarresultattrs(model);
  return 0;
}

}  // namespace tvk
