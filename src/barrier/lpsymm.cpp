// Symmetry reduction of LPs: each class of equivalent columns becomes one
// column and each class of equivalent rows one row, the smaller model is
// solved in place of the model, and its solution is spread back over the
// classes (x_j = y_c for every member j of class c) as the model's interior
// solution, from which crossover can start.
//
// Sign and scale conventions of the mapping: the reduced vectors are first
// brought to user scale with the duals in the interior record's sign
// (opposite to the user's); the expansion works there, and the result is
// scaled and sign-flipped into the model's internal form at the end.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "lp/lpopt.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "symmetry/refine.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double UNIFORMTOL = 1e-9;
constexpr double FINITE = 1e30;

template <class T> using Buf = EnvBuf<T>;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

double elapsed(const WorkCounter *c) { return c && c->start >= 0 ? getwalltime() - c->start : 0.0; }

// The caller's remaining time for a sub-solve.
void carrytimelimit(Env *sub, const Env *env, const WorkCounter *counter) {
  if (env->TimeLimit < 1e100) sub->TimeLimit = std::max(0.0, env->TimeLimit - elapsed(counter));
}

// Models the reduction does not apply to.
bool reducible(Model *model) {
  const ProblemData *pd = model->pdata;
  if (pd->numsos > 0 || pd->numgenconstrs > 0 || hasqcornl(model) || pd->numpwl > 0) return false;
  if (pd->numconstrs <= 0 || pd->numvars <= 0) return false;
  for (int t = 0; t < pd->numqnz; t++)
    if (pd->qrow[t] != pd->qcol[t]) return false;
  return model->env->TORV_PAR_PRESYMMPASSES != 0;
}

struct Settings {
  int sweeps, level;
  double size, budget;
  int coarse;
};

Settings refinesettings(const Env *env, int64_t nz) {
  int p = env->TORV_PAR_PRESYMMPASSES;
  double budget = 1e9 + 1000.0 * static_cast<double>(nz);
  Settings s{5000, 0, 1.1, budget, 0};
  if (p > 0) s = {p, 0, 1.1, 1e100, 0};
  else if (p == -1) s.level = 6;
  else if (p == -2) s.size = 1.2;
  else if (p == -3) s = {5000, 6, env->Method == 2 ? 1.3 : 1.2, budget, 0};
  s.coarse = env->Symmetry != 1 && env->TORV_PAR_INTBASIS <= 0 && env->Crossover != 0 && env->SolutionTarget != 1;
  return s;
}

// The classes the refinement found, with their first members and sizes.
struct Classes {
  int ncol = 0, nrow = 0;
  Buf<int> colclass, colorder, rowclass, roworder;
  Buf<int> colfirst, colsize, rowfirst, rowsize;  // per class
  Buf<double> qdiag;                              // dense Q diagonal or empty
  bool uniform = true;

  int sizes(Env *env, int n, int m) {
    if (!colfirst.make(env, ncol) || !colsize.make(env, ncol) || !rowfirst.make(env, nrow) ||
        !rowsize.make(env, nrow))
      return TVK_ERROR_OUT_OF_MEMORY;
    for (int c = 0; c < ncol; c++) colfirst[c] = -1;
    for (int r = 0; r < nrow; r++) rowfirst[r] = -1;
    for (int t = 0; t < n; t++) {
      int j = colorder[t], c = colclass[j];
      if (colfirst[c] < 0) colfirst[c] = j;
      colsize[c]++;
    }
    for (int t = 0; t < m; t++) {
      int i = roworder[t], r = rowclass[i];
      if (rowfirst[r] < 0) rowfirst[r] = i;
      rowsize[r]++;
    }
    return 0;
  }
};

// Rows of one class whose right-hand sides differ, or (rows agreeing)
// columns of one class whose costs differ, make the classes non-uniform.
bool uniformclasses(const ProblemData *pd, const Classes &k) {
  for (int i = 0; i < pd->numconstrs; i++)
    if (std::fabs(pd->rhs[i] - pd->rhs[k.rowfirst[k.rowclass[i]]]) > UNIFORMTOL) return false;
  for (int j = 0; j < pd->numvars; j++)
    if (std::fabs(pd->obj[j] - pd->obj[k.colfirst[k.colclass[j]]]) > UNIFORMTOL) return false;
  return true;
}

// The cost a class stands for per member: the first member's, or with
// non-uniform classes the mean, largest or smallest by its bounds.
double classcost(const ProblemData *pd, const Classes &k, int c, const int *members) {
  int f = k.colfirst[c], s = k.colsize[c];
  double a = pd->obj[f];
  if (k.uniform || s == 1) return a;
  bool lo = pd->lb[f] > -FINITE, up = pd->ub[f] < FINITE;
  if (!lo && !up) return a;
  double sum = 0.0, mx = -1e300, mn = 1e300;
  for (int t = 0; t < s; t++) {
    double v = pd->obj[members[t]];
    sum += v;
    mx = std::max(mx, v);
    mn = std::min(mn, v);
  }
  if (lo && up) return sum / s;
  return lo ? mx : mn;
}

// The reduced model's data: one column per column class, one row per row
// class, in stored (minimisation, '<' for '>') form; loaded in one call.
int buildreduced(Model *model, const Classes &k, Model **out, WorkCounter *counter) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int nr = k.ncol, mr = k.nrow;
  const RowMatrix *rm = pd->rowmatrix;
  double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  // Row-wise triplets of the reduced rows, merged per column class.
  Buf<int64_t> rbeg;
  Buf<double> acc;
  Buf<int> mark, list;
  if (!rbeg.make(env, mr + 1) || !acc.make(env, nr) || !mark.make(env, nr) || !list.make(env, nr))
    return TVK_ERROR_OUT_OF_MEMORY;
  int64_t nz = 0;
  for (int r = 0; r < mr; r++) {
    int i = k.rowfirst[r];
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      int c = k.colclass[rm->rowind[e]];
      if (mark[c] != r + 1) {
        mark[c] = r + 1;
        nz++;
      }
    }
    rbeg[r + 1] = nz;
  }
  Buf<int> rind;
  Buf<double> rval, rrhs;
  Buf<char> rsense;
  if (!rind.make(env, nz) || !rval.make(env, nz) || !rrhs.make(env, mr) || !rsense.make(env, mr))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int c = 0; c < nr; c++) mark[c] = 0;
  double work = 0.0;
  for (int r = 0; r < mr; r++) {
    int i = k.rowfirst[r], len = 0;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      int c = k.colclass[rm->rowind[e]];
      if (!mark[c]) {
        mark[c] = 1;
        list[len++] = c;
      }
      acc[c] += rm->rowval[e];
    }
    std::sort(list.get(), list.get() + len);
    for (int t = 0; t < len; t++) {
      int c = list[t];
      rind[rbeg[r] + t] = c;
      rval[rbeg[r] + t] = acc[c];
      acc[c] = 0.0;
      mark[c] = 0;
    }
    rrhs[r] = pd->rhs[i];
    rsense[r] = pd->sense[i] == '>' ? '<' : pd->sense[i];
    work += 2.0 * k.rowsize[r] + 7.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]) + 2.0 * len;
  }
  // Non-uniform classes: each row takes the largest right-hand side of
  // its class (a reduced row is then implied by every member).
  if (!k.uniform)
    for (int i = 0; i < pd->numconstrs; i++) {
      double &b = rrhs[k.rowclass[i]];
      b = std::max(b, pd->rhs[i]);
    }
  if (counter) counter->work += work;
  // Column-wise form for the loader.
  Buf<int64_t> vbeg;
  Buf<int> vlen, vind;
  Buf<double> vval, obj, lb, ub;
  if (!vbeg.make(env, nr) || !vlen.make(env, nr) || !vind.make(env, nz) || !vval.make(env, nz) ||
      !obj.make(env, nr) || !lb.make(env, nr) || !ub.make(env, nr))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t e = 0; e < nz; e++) vlen[rind[e]]++;
  for (int c = 1; c < nr; c++) vbeg[c] = vbeg[c - 1] + vlen[c - 1];
  for (int c = 0; c < nr; c++) mark[c] = 0;
  for (int r = 0; r < mr; r++)
    for (int64_t e = rbeg[r]; e < rbeg[r + 1]; e++) {
      int c = rind[e];
      int64_t t = vbeg[c] + mark[c]++;
      vind[t] = r;
      vval[t] = rval[e];
    }
  // Columns: the first member's bounds, the class's cost times its size,
  // in the user's objective sense for the loader.
  int pos = 0;
  for (int c = 0; c < nr; c++) {
    int f = k.colfirst[c], s = k.colsize[c];
    lb[c] = pd->lb[f];
    ub[c] = pd->ub[f];
    obj[c] = sense * s * classcost(pd, k, c, k.colorder.get() + pos);
    pos += s;
  }
  // A diagonal Q: every member's term lands on its class's column.
  Buf<int> qidx;
  Buf<double> qval;
  int nq = 0;
  if (k.qdiag.get()) {
    if (!qidx.make(env, nr) || !qval.make(env, nr)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < pd->numvars; j++) qval[k.colclass[j]] += sense * k.qdiag[j];
    for (int c = 0; c < nr; c++) {
      qidx[nq] = c;
      qval[nq] = qval[c];
      nq++;
    }
  }
  int output = env->OutputFlag;
  env->OutputFlag = -1;
  int rc = loadmodelinternal(env, out, 1, 1, pd->modelname, nr, mr, pd->modelsense, userobjcon(pd), obj.get(),
                             rsense.get(), rrhs.get(), vbeg.get(), vlen.get(), vind.get(), vval.get(), lb.get(),
                             ub.get(), nullptr, nq, qidx.get(), qidx.get(), qval.get(), nullptr, nullptr, 0);
  env->OutputFlag = output;
  if (rc) return rc;
  (*out)->usermodel = model->usermodel;
  return 0;
}

// ---- Mapping back ---------------------------------------------------------

// The reduced model's solution in user scale, duals in the interior
// record's sign.
struct ReducedSol {
  Buf<double> x, slack, rc, pi;
  int make(Env *env, int n, int m) {
    return x.make(env, n) && slack.make(env, m) && rc.make(env, n) && pi.make(env, m) ? 0
                                                                                         : TVK_ERROR_OUT_OF_MEMORY;
  }
};

// Frees a sub-model on every way out.
struct SubModel {
  Model *model = nullptr;
  ~SubModel() { freemodelinternal(&model); }
};

// The vectors (and the interior record's scalars)
// from the reduced model's interior solution, else from its LP working
// record.
int takereduced(Model *model, Model *sym, ReducedSol *y) {
  Env *env = model->env;
  InteriorSol *to = model->interiorsol;
  const ProblemData *rp = sym->pdata;
  int nr = rp->numvars, mr = rp->numconstrs;
  if (const InteriorSol *s = sym->interiorsol) {
    if (!s->x || !s->rc || (mr > 0 && (!s->slack || !s->pi))) return datanotavailable(model);
    std::memcpy(y->x.get(), s->x, sizeof(double) * nr);
    std::memcpy(y->rc.get(), s->rc, sizeof(double) * nr);
    if (mr > 0) std::memcpy(y->slack.get(), s->slack, sizeof(double) * mr);
    if (mr > 0) std::memcpy(y->pi.get(), s->pi, sizeof(double) * mr);
    to->status = s->status;
    to->objval = s->objval;
    to->dualobj = s->dualobj;
    to->objbound = s->objbound;
    to->primalinf = s->primalinf;
    to->dualinf = s->dualinf;
    to->bariter = s->bariter;
    to->pdhgiter = s->pdhgiter;
    to->method = s->method;
    to->threads = s->threads;
    return 0;
  }
  if (!sym->lpwork) return datanotavailable(model);
  if (int rc = getlpxslack(sym, y->x.get(), y->slack.get())) return rc;
  if (int rc = getlprcpi(sym, y->rc.get(), y->pi.get())) return rc;
  env->MarkowitzTol = std::max(env->MarkowitzTol, sym->lpwork->markowitztol);
  to->status = sym->status;
  if (const SolQuality *q = sym->solquality) {
    to->bariter = q->bariter;
    to->pdhgiter = q->pdhgiter;
  }
  // The attributes give the objective in the user's sense.
  double obj = 0.0, bound = 0.0;
  if (TVKgetdblattr(handle(sym), "ObjVal", &obj)) obj = 1e101;
  if (TVKgetdblattr(handle(sym), "ObjBound", &bound)) bound = obj;
  clearerror(sym->env);
  to->objval = to->dualobj = obj;
  to->objbound = bound;
  to->method = 2;
  to->threads = 1;
  return 0;
}

// A vertex of the optimal face of the reduced model, from a
// zero-objective LP with the columns at a bound fixed there and the rows
// with a nonzero dual made equalities. Its primal values replace y's when
// it solves to optimality.
int facevertex(Model *model, Model *sym, ReducedSol *y, WorkCounter *counter) {
  Env *env = model->env;
  int nr = sym->pdata->numvars, mr = sym->pdata->numconstrs;
  SubModel copy;
  if (int rc = dupmodel(sym, nullptr, &copy.model)) return rc;
  TVKmodel *h = handle(copy.model);
  Buf<double> lb, ub, zero;
  Buf<char> sense;
  if (!lb.make(env, nr) || !ub.make(env, nr) || !zero.make(env, nr) || !sense.make(env, mr))
    return TVK_ERROR_OUT_OF_MEMORY;
  int rc = TVKgetdblattrarray(h, "LB", 0, nr, lb.get());
  if (!rc) rc = TVKgetdblattrarray(h, "UB", 0, nr, ub.get());
  if (!rc) rc = TVKgetcharattrarray(h, "Sense", 0, mr, sense.get());
  if (!rc) rc = TVKsetdblattrarray(h, "Obj", 0, nr, zero.get());
  // An interior point has hardly a column within 1e-10 of a bound, so a
  // column is also fixed where its reduced cost outweighs its distance to
  // the bound (the primal-dual indicator of the face): left free, a column
  // with a nonzero reduced cost moves to any vertex of the face LP, which
  // has no objective, and the point loses its optimality against the
  // barrier's duals.
  for (int c = 0; !rc && c < nr; c++) {
    const double z = std::fabs(y->rc[c]);
    if (y->x[c] < lb[c] + 1e-10 || (lb[c] > -1e30 && y->x[c] - lb[c] < z))
      rc = TVKsetdblattrelement(h, "UB", c, lb[c]);
    else if (y->x[c] > ub[c] - 1e-10 || (ub[c] < 1e30 && ub[c] - y->x[c] < z))
      rc = TVKsetdblattrelement(h, "LB", c, ub[c]);
  }
  for (int r = 0; !rc && r < mr; r++)
    if (sense[r] != '=' && std::fabs(y->pi[r]) > 1e-10) rc = TVKsetcharattrelement(h, "Sense", r, '=');
  if (!rc) rc = TVKupdatemodel(h);
  if (rc) return rc;
  Env *ce = copy.model->env;
  ce->Method = 1;
  ce->OutputFlag = -1;
  capvtimelimit(ce, counter, 5e9);
  carrytimelimit(ce, env, counter);
  if ((rc = solvemodel(copy.model, counter))) return rc;
  if (copy.model->status != STATUS_OPTIMAL) return 0;
  Buf<double> x, slack;
  if (!x.make(env, nr) || !slack.make(env, mr)) return TVK_ERROR_OUT_OF_MEMORY;
  if (TVKgetdblattrarray(h, "X", 0, nr, x.get()) || TVKgetdblattrarray(h, "Slack", 0, mr, slack.get())) return 0;
  std::memcpy(y->x.get(), x.get(), sizeof(double) * nr);
  if (mr > 0) std::memcpy(y->slack.get(), slack.get(), sizeof(double) * mr);
  return 0;
}

bool wantface(Model *model, Model *sym) {
  const Env *env = model->env;
  const InteriorSol *s = sym->interiorsol;
  int status = s ? s->status : sym->status;
  double n = model->pdata->numvars, m = model->pdata->numconstrs;
  double nr = sym->pdata->numvars, mr = sym->pdata->numconstrs;
  // A quadratic objective has no vertex to move to: the face LP is for LPs.
  return status == STATUS_OPTIMAL && sym->pdata->numqnz == 0 && env->SolutionTarget < 1 &&
         3 * m + n > 3 * (3 * mr + nr) &&
         static_cast<double>(sym->pdata->numnz) + 3 * mr + nr < 1e6;
}

// Every member of a class takes its class's value; reduced costs
// and duals are shared out over the members. '>' rows were reduced in
// their stored '<' form, so their slack and dual change sign.
void expand(const ProblemData *pd, const int *colmap, const int *rowmap, const int *csize, const int *rsize,
            const ReducedSol &y, InteriorSol *s) {
  for (int j = 0; j < pd->numvars; j++) {
    int c = colmap[j];
    s->x[j] = y.x[c];
    s->rc[j] = y.rc[c] / csize[c];
  }
  for (int i = 0; i < pd->numconstrs; i++) {
    int r = rowmap[i];
    double sign = pd->sense[i] == '>' ? -1.0 : 1.0;
    s->slack[i] = sign * y.slack[r];
    s->pi[i] = sign * y.pi[r] / rsize[r];
  }
}

// ---- Sparsification of the expanded point ---------------------------------

// Whether the expanded point is made sparser class by class.
bool wantsparse(const Model *model, const Model *sym) {
  const Env *env = model->env;
  int s = env->TORV_PAR_SYMMSPARSE;
  if (s == 0 || env->Crossover == 0 || env->SolutionTarget >= 1) return false;
  const ProblemData *pd = model->pdata;
  double n = pd->numvars, m = pd->numconstrs, nr = sym->pdata->numvars;
  if (s == 2) return true;
  if (s == 1) return nr > 1;
  return env->TORV_PAR_INTBASIS <= 0 && nr > 2 && n >= 100 * nr && n >= 0.1 * m && m > 9999 &&
         static_cast<double>(pd->numnz) >= 10 * n;
}

// One class's sub-model: its members as columns (their bounds, no
// objective), one equality row per row they touch (in order of first
// touch) holding the row's activity over the members.
struct ClassLp {
  Buf<int> rowpos, rows;  // rowpos: -1 or the sub-row of a model row
  Buf<int64_t> vbeg;
  Buf<int> vlen, vind;
  Buf<double> vval, lb, ub, rhs, x, zero;
  Buf<char> sense;

  int make(Env *env, int n, int m, int64_t nz) {
    if (!rowpos.make(env, m) || !rows.make(env, m) || !vbeg.make(env, n) || !vlen.make(env, n) ||
        !vind.make(env, nz) || !vval.make(env, nz) || !lb.make(env, n) || !ub.make(env, n) || !rhs.make(env, m) ||
        !x.make(env, n) || !zero.make(env, m) || !sense.make(env, m))
      return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < m; i++) rowpos[i] = -1;
    return 0;
  }
};

// Sub-model of the s members (the model's columns in members) at value v;
// *nrows receives its row count, *entries its entry count.
int loadclasslp(Model *model, const int *members, int s, double v, ClassLp *c, Model **out, int *nrows,
                int64_t *entries) {
  const ProblemData *pd = model->pdata;
  int nr = 0;
  int64_t nz = 0;
  for (int t = 0; t < s; t++) {
    int j = members[t];
    c->vbeg[t] = nz;
    c->lb[t] = pd->lb[j];
    c->ub[t] = pd->ub[j];
    c->x[t] = v;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++, nz++) {
      int i = pd->vind[e];
      if (c->rowpos[i] < 0) {
        c->rowpos[i] = nr;
        c->rows[nr] = i;
        c->rhs[nr] = 0.0;
        c->sense[nr] = '=';
        nr++;
      }
      c->vind[nz] = c->rowpos[i];
      c->vval[nz] = pd->vval[e];
      c->rhs[c->rowpos[i]] += pd->vval[e] * v;
    }
    c->vlen[t] = static_cast<int>(nz - c->vbeg[t]);
  }
  for (int r = 0; r < nr; r++) c->rowpos[c->rows[r]] = -1;
  *nrows = nr;
  *entries = nz;
  return loadmodelinternal(model->env, out, 1, 1, nullptr, s, nr, 1, 0.0, nullptr, c->sense.get(), c->rhs.get(),
                           c->vbeg.get(), c->vlen.get(), c->vind.get(), c->vval.get(), c->lb.get(), c->ub.get(),
                           nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// The sub-model's answer replaces the common value when its members are
// not all equal, one lies at a bound and their mean is the common value.
bool acceptspread(const double *x, const double *lb, const double *ub, int s, double v) {
  double t = (std::fabs(x[0]) + 1) * 1e-6, sum = 0.0;
  bool differ = false, atbound = false;
  for (int k = 0; k < s; k++) {
    sum += x[k];
    if (std::fabs(x[k] - x[0]) > t) differ = true;
    if (std::fabs(x[k] - lb[k]) <= 1e-10 || std::fabs(x[k] - ub[k]) <= 1e-10) atbound = true;
  }
  return differ && atbound && std::fabs(sum / s - v) < t;
}

// A member spread of every class of several members whose common
// value lies strictly inside its bounds, by a zero-objective LP over the
// members with the rows' activities held. Values are those of s->x (user
// scale).
int sparsify(Model *model, Model *sym, const int *csize, InteriorSol *sol, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs, nr = sym->pdata->numvars;
  // Members grouped by class.
  Buf<int> start, members;
  if (!start.make(env, nr + 1) || !members.make(env, n)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int c = 0; c < nr; c++) start[c + 1] = start[c] + csize[c];
  {
    Buf<int> fill;
    if (!fill.make(env, nr)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) {
      int c = model->symcolmap[j];
      members[start[c] + fill[c]++] = j;
    }
  }
  ClassLp lp;
  if (int rc = lp.make(env, n, m, pd->numnz)) return rc;
  bool budgeted = env->TORV_PAR_SYMMSPARSE == -1;
  double startwork = counter ? counter->work : 0.0;
  for (int c = 0; c < nr; c++) {
    int s = csize[c];
    const int *mem = members.get() + start[c];
    double v = sol->x[mem[0]];
    if (s < 2 || !(v > pd->lb[mem[0]] + 1e-6 && v < pd->ub[mem[0]] - 1e-6)) continue;
    double spent = counter ? counter->work - startwork : 0.0;
    if (budgeted && spent >= 2e10) break;
    SubModel sub;
    int rows = 0;
    int64_t nz = 0;
    if (int rc = loadclasslp(model, mem, s, v, &lp, &sub.model, &rows, &nz)) return rc;
    if (counter) counter->work += 4.0 * static_cast<double>(nz + rows + s);
    Env *se = sub.model->env;
    se->Presolve = -1;
    se->Method = 0;
    se->PreDual = 0;
    se->PreDepRow = 1;
    se->Symmetry = 0;
    se->OutputFlag = -1;
    se->LPWarmStart = 2;
    se->Threads = 1;
    se->Cutoff = 1e100;
    se->TORV_PAR_PRESYMMPASSES = 0;
    carrytimelimit(se, env, counter);
    if (budgeted) capvtimelimit(se, counter, 2e10 - spent);
    if (int status = checklimits(env, counter)) {
      model->status = status;
      return 0;
    }
    TVKmodel *h = handle(sub.model);
    int rc = TVKsetdblattrarray(h, "PStart", 0, s, lp.x.get());
    if (!rc && rows > 0) rc = TVKsetdblattrarray(h, "DStart", 0, rows, lp.zero.get());
    if (!rc) rc = TVKupdatemodel(h);
    if (!rc) rc = optimizelp(sub.model, counter);
    if (rc) return rc;
    int status = sub.model->status;
    if (status == STATUS_OPTIMAL) {
      if (!TVKgetdblattrarray(h, "X", 0, s, lp.x.get()) && acceptspread(lp.x.get(), lp.lb.get(), lp.ub.get(), s, v))
        for (int k = 0; k < s; k++) sol->x[mem[k]] = lp.x[k];
    } else if (status == STATUS_INTERRUPTED) {
      model->status = STATUS_INTERRUPTED;
      return 0;
    }
    if (int limit = checklimits(env, counter)) {
      model->status = limit;
      return 0;
    }
  }
  return 0;
}

// The copies kept beside the solution quality, spread the same way.
int expandkept(Model *model, Model *sym, const int *csize, const int *rsize) {
  Env *env = model->env;
  SolQuality *to = model->solquality;
  const SolQuality *from = sym->solquality;
  if (!from) return 0;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs, nr = sym->pdata->numvars;
  envfreep(env, &to->barx);
  envfreep(env, &to->barpi);
  to->barstatus = from->barstatus;
  if (from->barx) {
    if (!(to->barx = envalloc<double>(env, n > 0 ? n : 1))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) to->barx[j] = from->barx[model->symcolmap[j]];
  }
  if (from->barpi) {
    if (!(to->barpi = envalloc<double>(env, n + m > 0 ? n + m : 1))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) {
      int c = model->symcolmap[j];
      to->barpi[j] = from->barpi[c] / csize[c];
    }
    for (int i = 0; i < m; i++) {
      int r = model->symrowmap[i];
      to->barpi[n + i] = from->barpi[nr + r] / rsize[r];
    }
  }
  return 0;
}

// The model's interior record and solution quality, with room for the
// expanded vectors.
int readyrecords(Model *model) {
  Env *env = model->env;
  int n = model->pdata->numvars, m = model->pdata->numconstrs;
  if (!model->solquality)
    if (int rc = newsolquality(env, &model->solquality)) return rc;
  if (!model->interiorsol)
    if (int rc = newinteriorsol(env, &model->interiorsol)) return rc;
  InteriorSol *s = model->interiorsol;
  auto room = [env](double **v, int len) {
    if (*v) return true;
    *v = envzalloc<double>(env, len > 0 ? len : 1);
    return *v != nullptr;
  };
  if (!room(&s->x, n) || !room(&s->rc, n) || !room(&s->slack, m) || !room(&s->pi, m))
    return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Frees what a failed or declined reduction leaves behind.
void dropclasses(Model *model) {
  freerowmatrix(model->env, &model->pdata->rowmatrix);
}

}  // namespace

int reducelpsymmetry(Model *model, int *outcome, WorkCounter *counter) {
  Env *env = model->env;
  *outcome = 0;
  if (!reducible(model)) {
    dropclasses(model);
    return 0;
  }
  // The reduction reads the data in user scale.
  ProblemData *pd = model->pdata;
  int rescale = pd->colscale ? 1 : (pd->colflipped == 1 ? 0 : -1);
  if (rescale >= 0)
    if (int rc = unscalemodel(model, 1)) return rc;
  auto finish = [&](int rc) {
    dropclasses(model);
    if (rescale >= 0) {
      int rc2 = scalemodel(model, rescale);
      if (!rc) rc = rc2;
    }
    return rc;
  };
  pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  Settings st = refinesettings(env, pd->numnz);
  Classes k;
  if (pd->numqnz > 0) {
    if (!k.qdiag.make(env, n)) return finish(TVK_ERROR_OUT_OF_MEMORY);
    for (int t = 0; t < pd->numqnz; t++) k.qdiag[pd->qrow[t]] = pd->qval[t];
  }
  int result = 0, *cc = nullptr, *co = nullptr, *rcl = nullptr, *ro = nullptr;
  // Presolve may have refined these very data already (its symmetry report).
  RefineMemo *memo = model->symmemo;
  if (memo && !refinememomatches(memo, pd)) {
    memo->identified = 0;
    memo = nullptr;
  }
  int rc = refinesymmclassesmemo(env, nullptr, n, m, pd->vbeg, pd->vlen, pd->vind, pd->vval, st.size, st.budget,
                                 pd->obj, k.qdiag.get(), pd->lb, pd->ub, pd->rhs, pd->sense, nullptr, nullptr, nullptr,
                                 nullptr, st.coarse, st.sweeps, st.level, &k.ncol, &cc, &co, &k.nrow, &rcl, &ro,
                                 &result, counter, memo, 0, nullptr);
  // The holders own the refinement's arrays, whatever came back.
  k.colclass.adopt(env, cc);
  k.colorder.adopt(env, co);
  k.rowclass.adopt(env, rcl);
  k.roworder.adopt(env, ro);
  if (rc) return finish(rc);
  if (result <= 0) return finish(0);
  if ((rc = k.sizes(env, n, m))) return finish(rc);
  if ((rc = buildrowmatrix(model))) return finish(rc);
  k.uniform = uniformclasses(pd, k);
  Model *reduced = nullptr;
  if ((rc = buildreduced(model, k, &reduced, counter))) return finish(rc);
  const ProblemData *rp = reduced->pdata;
  logprintf(env, "Symmetry reduction: created model with %d rows, %d columns, and %ld nonzeros\n", rp->numconstrs,
            rp->numvars, static_cast<long>(rp->numnz));
  freesymmodel(model);
  model->symmodel = reduced;
  model->symcolmap = k.colclass.release();
  model->symrowmap = k.rowclass.release();
  *outcome = result;
  return finish(0);
}


int mapsymmetrysol(Model *model, int fromscaled, WorkCounter *counter) {
  Env *env = model->env;
  Model *sym = model->symmodel;
  if (!sym || !model->symcolmap || !model->symrowmap) return datanotavailable(model);
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  int nr = sym->pdata->numvars, mr = sym->pdata->numconstrs;
  Buf<int> csize, rsize;
  if (!csize.make(env, nr) || !rsize.make(env, mr)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) csize[model->symcolmap[j]]++;
  for (int i = 0; i < m; i++) rsize[model->symrowmap[i]]++;
  if (int rc = readyrecords(model)) return rc;
  model->status = sym->status;
  if (const SolQuality *q = sym->solquality) {
    SolQuality *to = model->solquality;
    to->objval = q->objval;
    to->objbound = q->objbound;
    to->itercount = q->itercount;
    to->bariter = q->bariter;
  }
  ReducedSol y;
  if (int rc = y.make(env, nr, mr)) return rc;
  if (int rc = takereduced(model, sym, &y)) return rc;
  // The expansion and the sparsification read the model in user scale.
  if (int rc = unscalemodel(model, 0)) return rc;
  if (fromscaled) {
    unscalesol(sym, y.x.get(), y.slack.get(), y.rc.get(), y.pi.get());
    flipsolsigns(sym->pdata, y.x.get(), y.slack.get(), y.rc.get(), y.pi.get());
  } else {
    negaterowvec(sym, y.pi.get());
  }
  if (wantface(model, sym))
    if (int rc = facevertex(model, sym, &y, counter)) return rc;
  pd = model->pdata;
  InteriorSol *s = model->interiorsol;
  expand(pd, model->symcolmap, model->symrowmap, csize.get(), rsize.get(), y, s);
  if (wantsparse(model, sym))
    if (int rc = sparsify(model, sym, csize.get(), s, counter)) return rc;
  if (int rc = expandkept(model, sym, csize.get(), rsize.get())) return rc;
  if (!pd->scaled)
    if (int rc = scalemodel(model, env->ScaleFlag)) return rc;
  scalesol(model, s->x, s->slack, s->rc, s->pi);
  flipsolsigns(model->pdata, s->x, s->slack, s->rc, s->pi);
  bindbarresultattrs(model);
  // The reduced model and the maps stay: both callers (the LP driver and
  // the interior-point run) still read the reduced model (or its presolved
  // model) after the mapping and free it with freesymmodel themselves.
  return 0;
}

}  // namespace tvk
