// Freezing the discrete choices of a MIP at a solution: which variables to
// fix (integers, the zero members of SOS constraints, the variables of
// general constraints and of non-convex piecewise-linear terms, and enough
// variables of non-convex quadratic terms), fixing them, and turning the
// indicator constraints that the solution switches on into linear rows.
#include <cmath>
#include <cstdint>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/pwapi.h"
#include "lp/userdata.h"
#include "model/adds.h"
#include "model/gcstats.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "nonlinear/nlcopy.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double NO_VALUE = 1e101;

bool hasvalue(double v) { return v != NO_VALUE; }

// A value's weight in the SOS rule: a missing value outweighs every value.
double magnitude(double v) { return hasvalue(v) ? std::fabs(v) : HUGE_VAL; }

double userlb(Model *m, int j) {
  double v = 0.0;
  getvarlbs(m, j, 1, nullptr, &v);
  return v;
}

double userub(Model *m, int j) {
  double v = 0.0;
  getvarubs(m, j, 1, nullptr, &v);
  return v;
}

// The member with the largest magnitude, the first on ties; a member
// without a value counts as larger than every member with one, and a
// second one makes the set undecidable (-1).
int largestmember(const int *ind, int n, const double *x) {
  int best = -1, missing = -1;
  for (int k = 0; k < n; k++) {
    double v = x[ind[k]];
    if (!hasvalue(v)) {
      if (missing >= 0) return -1;
      missing = k;
    } else if (best < 0 || std::fabs(v) > std::fabs(x[ind[best]])) {
      best = k;
    }
  }
  return missing >= 0 ? missing : best;
}

// Flags every member outside the free member (type 1) or the free window
// of two neighbours (type 2). 0 or 10005.
int marksos(const ProblemData *pd, int s, const double *x, int32_t *fix) {
  const int *ind = pd->sosind + pd->sosbeg[s];
  int n = pd->sosbeg[s + 1] - pd->sosbeg[s];
  if (n <= 0) return 0;
  int top = largestmember(ind, n, x);
  if (top < 0) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int lo = top, hi = top;
  if (pd->sostype[s] == 2 && n > 1) {
    if (top == 0) {
      hi = 1;
    } else if (top == n - 1) {
      lo = n - 2;
    } else {
      if (magnitude(x[ind[top - 1]]) > magnitude(x[ind[top + 1]]))
        lo = top - 1;
      else
        hi = top + 1;
    }
  }
  for (int k = 0; k < n; k++)
    if (k < lo || k > hi) fix[ind[k]] = 1;
  return 0;
}

// Of the two variables of a product, the one to fix: the column variable
// when the row variable has no value, the row variable when the column
// variable has none, else the one with the smaller bound range (the row
// variable on ties).
int choosefactor(Model *m, int r, int c, const double *x) {
  if (!hasvalue(x[r])) return c;
  if (!hasvalue(x[c])) return r;
  return userub(m, c) - userlb(m, c) < userub(m, r) - userlb(m, r) ? c : r;
}

// The single-term test: a constraint with one quadratic term that makes it
// non-convex on its own.
bool singletermnonconvex(Model *m, const ProblemData *pd, int q) {
  int qb = pd->qcqbeg[q];
  if (pd->qcqbeg[q + 1] - qb != 1) return false;
  char sense = pd->qcsense[q];
  int r = pd->qcqrow[qb], c = pd->qcqcol[qb];
  double v = pd->qcqval[qb];
  if (sense == '=' || r != c) return true;
  bool wrongsign = (sense == '<' && v < 0) || (sense == '>' && v > 0);
  if (!wrongsign) return false;
  bool linear = pd->qclbeg[q + 1] > pd->qclbeg[q];
  return linear || userlb(m, r) < 0;
}

void markqconstr(Model *m, const ProblemData *pd, int q, const double *x, int32_t *fix) {
  double s = pd->qcsense[q] == '>' ? -1.0 : 1.0;
  bool inequality = pd->qcsense[q] != '=';
  for (int t = pd->qcqbeg[q]; t < pd->qcqbeg[q + 1]; t++) {
    int r = pd->qcqrow[t], c = pd->qcqcol[t];
    if (r == c && inequality && s * pd->qcqval[t] >= 0) continue;
    if (fix[r] || fix[c]) continue;
    fix[choosefactor(m, r, c, x)] = 1;
  }
}

void markquadratic(Model *m, const ProblemData *pd, const double *x, int allrows, int32_t *fix) {
  for (int q = 0; q < pd->numqconstrs; q++)
    if (allrows || singletermnonconvex(m, pd, q)) markqconstr(m, pd, q, x, fix);
  for (int k = 0; k < pd->numbilinear; k++) {
    int r = pd->bilinvar1[k], c = pd->bilinvar2[k];
    if (!fix[r] && !fix[c]) fix[choosefactor(m, r, c, x)] = 1;
  }
}

// Bounds of a flagged variable: a semi-continuous one keeps its whole "on"
// range when the value lies in it.
void fixbounds(Env *env, Model *src, int j, double v, double *lb, double *ub) {
  const ProblemData *pd = src->pdata;
  double tol = env->IntFeasTol;
  double l = userlb(src, j), u = userub(src, j);
  if (pd->vtype && pd->vtype[j] == 'S' && l - tol <= v && v <= u + tol) {
    *lb = l < v ? l : v;
    *ub = u > v ? u : v;
    return;
  }
  *lb = *ub = v;
}

}  // namespace

int markfixvars(Env *env, Model *model, const double *x, int allrows, int skipnl, const int32_t *select,
                int32_t *fix) {
  (void)env;
  const ProblemData *pd = model->pdata;
  for (int j = 0; j < pd->numvars; j++)
    if (pd->vtype && pd->vtype[j] != 'C') fix[j] = 1;
  for (int s = 0; s < pd->numsos; s++) {
    int rc = marksos(pd, s, x, fix);
    if (rc) return rc;
  }
  if (pd->pwlnnonconvex > 0 && pd->pwlwork[PWL_CONVEX])
    for (int j = 0; j < pd->numvars; j++)
      if (pd->pwlwork[PWL_CONVEX][j] == PWL_NONCONVEX) fix[j] = 1;
  if (pd->numgenconstrs > 0) markgenconstrvars(model, select, fix);
  if (skipnl) return 0;
  if (pd->numnlconstrs > 0) {
    int rc = markmodelnlconstrcols(model, fix);
    if (rc) return rc;
  }
  markquadratic(model, pd, x, allrows, fix);
  return 0;
}

int fixmarkedvars(Env *env, Model *src, Model *target, const double *x, int allrows, int skipnl,
                  const int32_t *select) {
  int n = src->pdata->numvars;
  int32_t *fix = envzalloc<int32_t>(env, static_cast<size_t>(n > 0 ? n : 1));
  EnvGuard guard(env, fix);
  if (!fix) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = markfixvars(env, src, x, allrows, skipnl, select, fix);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(target);
  for (int j = 0; j < n && !rc; j++) {
    if (!fix[j]) continue;
    if (!hasvalue(x[j])) {
      rc = TVK_ERROR_DATA_NOT_AVAILABLE;
      break;
    }
    double lb = 0.0, ub = 0.0;
    fixbounds(env, src, j, x[j], &lb, &ub);
    rc = TVKsetdblattrelement(h, "LB", j, lb);
    if (!rc) rc = TVKsetdblattrelement(h, "UB", j, ub);
  }
  return rc ? rc : applypendingchanges(target);
}

int addactiveindicators(Model *src, const double *x, Model *target, int32_t **select) {
  const ProblemData *pd = src->pdata;
  int g = pd->numgenconstrs;
  *select = envzalloc<int32_t>(src->env, static_cast<size_t>(g > 0 ? g : 1));
  if (!*select) return TVK_ERROR_OUT_OF_MEMORY;
  int added = 0;
  for (int i = 0; i < g; i++) {
    const GenConstr *r = pd->genconstrs[i];
    if (r->type != GC_INDICATOR) {
      (*select)[i] = 1;
      continue;
    }
    double v = x[r->binvar];
    bool on = (r->binval == 1 && v > 0.5) || (r->binval == 0 && v < 0.5);
    if (!on) continue;
    const int64_t beg = 0;
    const char *names[] = {r->name};
    int rc = addconstrsinternal(target, 1, r->nvars, &beg, r->ind, r->val, &r->sense, nullptr, &r->rhs, names);
    if (rc) return rc;
    added++;
  }
  return added ? applypendingchanges(target) : 0;
}

}  // namespace tvk
