#include "heuristics/submip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/param.h"
#include "env/rowmatrix.h"
#include "mip/rowstrength.h"
#include "mipsets/mipsets.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "model/update.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

void setsubmipparams(Env *sub, Env *parent, int restricted, WorkCounter *counter, double nodelimit, double budget,
                     double cutoff) {
  const double oldcutoff = sub->Cutoff, vtimelimit = sub->TORV_PAR_VTIMELIMIT, timelimit = sub->TimeLimit,
               worklimit = sub->WorkLimit;
  const int seed = sub->Seed;
  TVKresetparams(reinterpret_cast<TVKenv *>(sub));
  restricted = restricted || parent->submiplevel >= 2;

  sub->FeasibilityTol = std::min(1e-6, parent->FeasibilityTol);
  sub->IntFeasTol = std::min(1e-5, parent->IntFeasTol);
  sub->Threads = 1;
  sub->IntegralityFocus = parent->IntegralityFocus;
  sub->TORV_PAR_RCFIX = parent->TORV_PAR_RCFIX;
  // The seed moves on by a fixed stride each time; it wraps within the
  // non-negative ints instead of overflowing.
  sub->Seed = static_cast<int>((static_cast<int64_t>(seed) + 19760722) % (int64_t{1} << 31));
  sub->OutputFlag = -1;
  sub->NodeLimit = nodelimit;
  sub->TORV_PAR_QPSDCHECK = 0;
  sub->PartitionPlace = 0;
  // The LP working record reads Cutoff when it is built, so the copy and
  // the working cutoff are one field here.
  sub->Cutoff = std::min(oldcutoff, cutoff);
  sub->submiplevel = restricted ? 2 : 1;
  sub->TORV_PAR_ROOTQCCUTTHR = 1e100;
  if (nodelimit < 2000) {
    sub->TORV_PAR_MIPLIM = 1e100;
    sub->TORV_PAR_UNDERCOVERHEUR = 0;
  }
  sub->TORV_PAR_PREQLINEARSUBMIP = restricted ? 0 : parent->TORV_PAR_PREQLINEARSUBMIP;
  sub->LiftProjectCuts = 0;
  sub->MasterKnapsackCuts = 0;
  sub->TORV_PAR_WIDESPLITCUTS = 0;

  // The reset must not lift the limits the copy had.
  sub->TORV_PAR_VTIMELIMIT = vtimelimit;
  sub->TimeLimit = timelimit;
  sub->WorkLimit = worklimit;
  capvtimelimit(sub, counter, budget);

  sub->NonConvex = parent->NonConvex;
  sub->TORV_PAR_PWLRC = parent->TORV_PAR_PWLRC;
  sub->TORV_PAR_NLPALG = parent->TORV_PAR_NLPALG;
  sub->TORV_PAR_NLBARSAFE = parent->TORV_PAR_NLBARSAFE;
  sub->TORV_PAR_NLBARSCALING = parent->TORV_PAR_NLBARSCALING;
  sub->TORV_PAR_PREPWLRED = parent->TORV_PAR_PREPWLRED;
  sub->TORV_PAR_PREOBJPWLRED = parent->TORV_PAR_PREOBJPWLRED;
  sub->NLBarIterLimit = parent->NLBarIterLimit;
  sub->TORV_PAR_NLBARSLOPPYLIMIT = parent->TORV_PAR_NLBARSLOPPYLIMIT;
}

int resetsublimits(Env *env) {
  static const char *const names[] = {
      "MIPGap",           "MIPGapAbs",        "BestObjStop",
      "BestBdStop",       "BarIterLimit",     "NLBarIterLimit",
      "IterationLimit",   "NodeLimit",        "PDHGIterLimit",
      "SolutionLimit",    "StartNodeLimit",   "StartTimeLimit",
      "StartWorkLimit",   "TimeLimit",        "WorkLimit",
      "ImproveStartTime", "ImproveStartWork", "ImproveStartGap",
      "ImproveStartNodes", "NoRelHeurTime",   "NoRelHeurWork",
      "NoRelHeurSolutions", "TORV_PAR_TIMESOFTLIMIT", "TORV_PAR_VTIMELIMIT",
      "TORV_PAR_VTIMESOFTLIMIT", "TORV_PAR_SOFTLIMITMINITER", "TORV_PAR_PRELIMIT",
      "PoolSolutions",    "PoolSearchMode",   "PoolGap",
      "PoolGapAbs"};
  for (const char *name : names)
    if (int rc = resetparam(env, name)) return rc;
  return 0;
}

namespace {

constexpr double FIXGAP = 1e-10;      // ub - lb at most this: the column is fixed
constexpr double EMPTYGAP = -1e-6;    // ub - lb below this: the box is empty
constexpr double TIGHTSLACK = 1e-10;  // a row slack bound below this: the row is tight
constexpr double DROPCOEF = 1e-13;    // merged linear terms at most this are dropped

// The value a fixed column moves into the rows and quadratic parts: its
// lower bound (the upper agrees within FIXGAP, or crosses it by less than
// the empty-box margin). The linear objective takes the bound its cost
// prefers instead.
double fixedvalue(const double *lb, const double *, int j) { return lb[j]; }

// One build: the arrays of the sub-model's columns and the scratch rows,
// released on every way out, and the sub-model until it is handed over.
struct Builder {
  Env *env;
  Model *source;
  const ProblemData *pd;
  const double *lb, *ub;
  int32_t *colmap;
  double work = 0;
  Model *sub = nullptr;
  int kept = 0;
  // Per kept column (sub index order): source column.
  int32_t *orig = nullptr;
  // Scratch row: sub indices and values; position of a sub column in it.
  int32_t *ind = nullptr;
  double *val = nullptr;
  int32_t *pos = nullptr;
  // Quadratic scratch: rows, columns, values.
  int32_t *qr = nullptr, *qc = nullptr;
  double *qv = nullptr;
  int qcap = 0;

  ~Builder() {
    envfreearray(env, orig);
    envfreearray(env, ind);
    envfreearray(env, val);
    envfreearray(env, pos);
    envfreearray(env, qr);
    envfreearray(env, qc);
    envfreearray(env, qv);
    if (sub) freemodelinternal(&sub);
  }

  bool fixed(int j) const { return colmap[j] < 0; }
  double value(int j) const { return fixedvalue(lb, ub, j); }
  void keep(int j) {
    if (colmap[j] >= 0) return;
    orig[kept] = j;
    colmap[j] = kept++;
  }
  TVKmodel *handle() const { return reinterpret_cast<TVKmodel *>(sub); }

  bool growquad(int n) {
    if (n <= qcap) return true;
    envfreearray(env, qr);
    envfreearray(env, qc);
    envfreearray(env, qv);
    qr = envalloc<int32_t>(env, static_cast<size_t>(n));
    qc = envalloc<int32_t>(env, static_cast<size_t>(n));
    qv = envalloc<double>(env, static_cast<size_t>(n));
    qcap = qr && qc && qv ? n : 0;
    return qcap > 0;
  }

  // Adds the scratch row (n entries) as a linear row of the sub-model, or,
  // when it is empty, tells whether it is infeasible: 0 <= rhs must hold
  // within the feasibility tolerance, and 0 >= rhs too for a source
  // equality.
  int addlinear(int n, char sense, bool equality, double rhs, bool *infeasible) {
    if (n > 0) return TVKaddconstr(handle(), n, ind, val, sense, rhs, nullptr);
    double tol = env->FeasibilityTol;
    if (rhs < -tol || (equality && rhs > tol)) *infeasible = true;
    return 0;
  }

  // Strengthens a '<' row of the scratch over the box.
  int strengthen(int *n, double *rhs) {
    if (*n <= 0) return 0;
    int changed = 0;
    // The scratch holds sub indices; the row strengthening reads bounds and
    // types by those, so it sees the sub-model's own arrays.
    const ProblemData *sp = sub->pdata;
    return strengthenrow(env, n, ind, val, rhs, sp->lb, sp->ub, sp->vtype, env->TORV_PAR_PREPOWER, 1, &changed,
                         &work);
  }

  // Adds a * x_j to the scratch row of n entries, merging with an entry of
  // the same column through the position array.
  void merge(int &n, int j, double a) {
    int s = colmap[j];
    if (pos[s] < 0) {
      pos[s] = n;
      ind[n] = s;
      val[n++] = a;
    } else {
      val[pos[s]] += a;
    }
  }
  // The linear entries beg..end-1 of a quadratic or bilinear row: fixed
  // columns move into rhs, the others merge into the scratch row.
  void linearpart(int beg, int end, const int32_t *cols, const double *vals, int *n, double *rhs) {
    for (int e = beg; e < end; e++) {
      int j = cols[e];
      if (fixed(j))
        *rhs -= vals[e] * value(j);
      else
        merge(*n, j, vals[e]);
      work += 7;
    }
  }
  // Clears the positions of the scratch row's n entries and drops those
  // that merging cancelled; the entries left.
  int compact(int n) {
    int m = 0;
    for (int t = 0; t < n; t++) {
      pos[ind[t]] = -1;
      if (std::fabs(val[t]) > DROPCOEF) ind[m] = ind[t], val[m++] = val[t];
    }
    return m;
  }

  int build(const char *coltypes, const double *rowslackub, const CutPool *extrarows, const uint8_t *rowmask,
            bool *infeasible);
  int objective(double *objcon);
  int linearrows(const double *rowslackub, const uint8_t *rowmask, bool *infeasible);
  int cutrows(const CutPool *pool, bool *infeasible);
  int sos(const uint8_t *dropped);
  int qconstrs(bool *infeasible);
  int bilinear(bool *infeasible);
};

int Builder::objective(double *objcon) {
  const int n = pd->numvars;
  double con = pd->objcon;
  for (int j = 0; j < n; j++) {
    if (!fixed(j)) continue;
    double c = pd->obj[j];
    con += c * (c >= 0 ? ub[j] : lb[j]);
  }
  work += 9.0 * n;
  *objcon = con;
  return 0;
}

int Builder::linearrows(const double *rowslackub, const uint8_t *rowmask, bool *infeasible) {
  const RowMatrix *rm = nullptr;
  if (pd->numconstrs <= 0) return 0;
  if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
  for (int i = 0; i < pd->numconstrs && !*infeasible; i++) {
    if (rowmask && !rowmask[i]) continue;
    double rhs = pd->rhs[i];
    int n = 0;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      int j = rm->rowind[e];
      if (fixed(j)) {
        rhs -= rm->rowval[e] * value(j);
      } else {
        ind[n] = colmap[j];
        val[n++] = rm->rowval[e];
      }
    }
    work += 5.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]) + 2.0 * n + 6.0;
    // '>' rows are stored negated: every inequality reads as '<'.
    const bool equality = pd->sense[i] == '=';
    char sense = equality ? '=' : '<';
    if (!equality && rowslackub && rowslackub[i] < TIGHTSLACK) sense = '=';
    // A row held at its side by a tight slack bound enters as an equation:
    // strengthening it as an inequality first would change the points on
    // that side, so only rows that stay inequalities are strengthened.
    if (sense == '<' && n > 0)
      if (int rc = strengthen(&n, &rhs)) return rc;
    if (int rc = addlinear(n, sense, equality, rhs, infeasible)) return rc;
  }
  return 0;
}

int Builder::cutrows(const CutPool *pool, bool *infeasible) {
  if (!pool) return 0;
  const CutList &list = pool->relaxlist;
  for (int k = 0; k < list.count && !*infeasible; k++) {
    const CutRec *cut = list.cuts[k];
    double rhs = cut->rhs;
    int n = 0;
    for (int e = 0; e < cut->nnz; e++) {
      int j = cut->indices[e];
      if (fixed(j)) {
        rhs -= cut->coefs[e] * value(j);
      } else {
        ind[n] = colmap[j];
        val[n++] = cut->coefs[e];
      }
    }
    work += 5.0 * cut->nnz + 2.0 * n + 7.0;
    char sense = cut->sense;
    if (sense == '>') {
      // A '>' cut as its negation, the form every other row has.
      for (int t = 0; t < n; t++) val[t] = -val[t];
      rhs = -rhs, sense = '<';
    }
    if (sense != '=' && n > 0)
      if (int rc = strengthen(&n, &rhs)) return rc;
    if (n > 0) {
      if (int rc = TVKaddconstr(handle(), n, ind, val, sense, rhs, nullptr)) return rc;
    } else if (rhs < -env->FeasibilityTol) {
      *infeasible = true;
    }
  }
  return 0;
}

int Builder::sos(const uint8_t *dropped) {
  for (int k = 0; k < pd->numsos; k++) {
    if (dropped[k]) continue;
    int b = pd->sosbeg[k], e = pd->sosbeg[k + 1];
    int n = e - b, type = pd->sostype[k], beg = 0;
    for (int t = 0; t < n; t++) {
      ind[t] = colmap[pd->sosind[b + t]];
      val[t] = pd->soswt[b + t];
    }
    work += 5.0 * n + 2.0;
    if (int rc = TVKaddsos(handle(), 1, n, &type, &beg, ind, val)) return rc;
  }
  return 0;
}

int Builder::qconstrs(bool *infeasible) {
  const double tol = env->FeasibilityTol;
  work += pd->numvars + pd->numqconstrs + 4.0 * (pd->numqconstrs > 0 ? pd->qcqbeg[pd->numqconstrs] : 0);
  for (int q = 0; q < pd->numqconstrs && !*infeasible; q++) {
    double rhs = pd->qcrhs[q];
    char sense = pd->qcsense[q];
    int n = 0, nq = 0;
    linearpart(pd->qclbeg[q], pd->qclbeg[q + 1], pd->qclind, pd->qclval, &n, &rhs);
    int qb = pd->qcqbeg[q], qe = pd->qcqbeg[q + 1];
    if (!growquad(std::max(1, qe - qb))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int e = qb; e < qe; e++) {
      int r = pd->qcqrow[e], c = pd->qcqcol[e];
      double a = pd->qcqval[e];
      if (fixed(r) && fixed(c)) {
        rhs -= a * value(r) * value(c);
      } else if (fixed(r)) {
        merge(n, c, a * value(r));
      } else if (fixed(c)) {
        merge(n, r, a * value(c));
      } else {
        qr[nq] = colmap[r];
        qc[nq] = colmap[c];
        qv[nq++] = a;
      }
      work += 8;
    }
    int m = compact(n);
    work += 2.0 * n + 2.0 * m + n + 4;
    if (nq > 0) {
      if (int rc = TVKaddqconstr(handle(), m, ind, val, nq, qr, qc, qv, sense, rhs, nullptr)) return rc;
    } else if (m > 0) {
      if (int rc = TVKaddconstr(handle(), m, ind, val, sense, rhs, nullptr)) return rc;
    } else if ((rhs > tol && sense != '<') || (rhs < -tol && sense != '>')) {
      *infeasible = true;
    }
  }
  return 0;
}

int Builder::bilinear(bool *infeasible) {
  const double tol = 1e-6;
  work += pd->numvars;
  for (int k = 0; k < pd->numbilinear && !*infeasible; k++) {
    double rhs = pd->bilinrhs[k];
    char sense = pd->bilinsense[k];
    int n = 0;
    linearpart(pd->bilinbeg[k], pd->bilinbeg[k + 1], pd->bilinind, pd->bilinval, &n, &rhs);
    int v1 = pd->bilinvar1[k], v2 = pd->bilinvar2[k];
    double coef = pd->bilincoef[k];
    bool product = false;
    if (fixed(v1) && fixed(v2))
      rhs -= coef * value(v1) * value(v2);
    else if (fixed(v1))
      merge(n, v2, coef * value(v1));
    else if (fixed(v2))
      merge(n, v1, coef * value(v2));
    else
      product = true;
    int m = compact(n);
    work += 2.0 * n + 2.0 * m + n + 8;
    if (product) {
      if (int rc = addconstrinternal(env, sub, m, ind, val, colmap[v1], colmap[v2], sense, coef, rhs, nullptr, 0))
        return rc;
    } else if (m > 0) {
      if (int rc = TVKaddconstr(handle(), m, ind, val, sense, rhs, nullptr)) return rc;
    } else if ((rhs > tol && sense != '<') || (rhs < -tol && sense != '>')) {
      *infeasible = true;
    }
  }
  return 0;
}

int Builder::build(const char *coltypes, const double *rowslackub, const CutPool *extrarows, const uint8_t *rowmask,
                   bool *infeasible) {
  const int n = pd->numvars;
  if (pd->numnlconstrs > 0) return unbuilt(env, "sub-MIPs of models with function constraints");

  // Columns: kept ones numbered in source order; an empty box stops here.
  for (int j = 0; j < n; j++) colmap[j] = -1;
  orig = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  if (!orig) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    double gap = ub[j] - lb[j];
    // NaN bounds compare false everywhere: such a column makes the box
    // empty rather than being fixed at a NaN.
    if (!(gap >= EMPTYGAP)) {
      *infeasible = true;
      return 0;
    }
    if (gap > FIXGAP) keep(j);
  }
  work += 3.0 * n;

  // SOS constraints the box does not settle are copied whole.
  uint8_t *dropped = envzalloc<uint8_t>(env, static_cast<size_t>(std::max(pd->numsos, 1)));
  EnvArrayGuard<uint8_t> g0(env, dropped);
  if (!dropped) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < pd->numsos; k++) {
    work += 1;
    if ((dropped[k] = sossatisfied(source, k, lb, ub) != 0)) continue;
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++, work += 2) keep(pd->sosind[t]);
  }

  ind = envalloc<int32_t>(env, static_cast<size_t>(std::max(kept, 1)));
  val = envalloc<double>(env, static_cast<size_t>(std::max(kept, 1)));
  pos = envalloc<int32_t>(env, static_cast<size_t>(std::max(kept, 1)));
  if (!ind || !val || !pos) return TVK_ERROR_OUT_OF_MEMORY;
  for (int s = 0; s < kept; s++) pos[s] = -1;

  double objcon = 0;
  if (int rc = objective(&objcon)) return rc;
  // Quadratic objective terms hold twice the coefficient: a term adds
  // half its value times the product.
  int nq = 0;
  if (pd->numqnz > 0 && !growquad(pd->numqnz)) return TVK_ERROR_OUT_OF_MEMORY;
  double *cost = envalloc<double>(env, static_cast<size_t>(std::max(kept, 1)));
  double *sublb = envalloc<double>(env, static_cast<size_t>(std::max(kept, 1)));
  double *subub = envalloc<double>(env, static_cast<size_t>(std::max(kept, 1)));
  char *subtype = envalloc<char>(env, static_cast<size_t>(std::max(kept, 1)));
  EnvArrayGuard<double> g1(env, cost), g2(env, sublb), g3(env, subub);
  EnvArrayGuard<char> g4(env, subtype);
  if (!cost || !sublb || !subub || !subtype) return TVK_ERROR_OUT_OF_MEMORY;
  for (int s = 0; s < kept; s++) {
    int j = orig[s];
    cost[s] = pd->obj[j];
    sublb[s] = lb[j];
    subub[s] = ub[j];
    subtype[s] = coltypes ? coltypes[j] : pd->vtype[j];
  }
  for (int t = 0; t < pd->numqnz; t++) {
    int r = pd->qrow[t], c = pd->qcol[t];
    double h = 0.5 * pd->qval[t];
    if (fixed(r) && fixed(c)) {
      objcon += h * value(r) * value(c);
    } else if (fixed(r)) {
      cost[colmap[c]] += h * value(r);
    } else if (fixed(c)) {
      cost[colmap[r]] += h * value(c);
    } else {
      qr[nq] = colmap[r];
      qc[nq] = colmap[c];
      qv[nq++] = h;
    }
  }
  work += 8.0 * pd->numqnz + 4.0 * nq;

  if (int rc = newmodelinternal(env, &sub, 0, nullptr, kept, cost, sublb, subub, subtype, nullptr)) return rc;
  if (int rc = TVKsetdblattr(handle(), "ObjCon", objcon)) return rc;
  if (nq > 0)
    if (int rc = TVKaddqpterms(handle(), nq, qr, qc, qv)) return rc;
  // The bounds and types a row strengthening reads are the sub-model's.
  if (int rc = applypendingchanges(sub)) return rc;

  if (int rc = linearrows(rowslackub, rowmask, infeasible); rc || *infeasible) return rc;
  if (int rc = cutrows(extrarows, infeasible); rc || *infeasible) return rc;
  if (int rc = sos(dropped)) return rc;
  if (int rc = qconstrs(infeasible); rc || *infeasible) return rc;
  if (int rc = bilinear(infeasible); rc || *infeasible) return rc;

  if (int rc = applypendingchanges(sub)) return rc;
  sub->env->TORV_PAR_DUMP = 0;
  sub->submipdepth = source->submipdepth + 1;
  return 0;
}

}  // namespace

int buildsubmip(Env *env, Model *source, const char *coltypes, const double *rowslackub, const CutPool *extrarows,
                const uint8_t *rowmask, Model **submodel, int32_t *colmap, const double *lb, const double *ub,
                WorkCounter *work) {
  *submodel = nullptr;
  Builder b{env, source, source->pdata, lb, ub, colmap};
  bool infeasible = false;
  int rc = b.build(coltypes, rowslackub, extrarows, rowmask, &infeasible);
  if (work) work->work += b.work;
  if (rc || infeasible) return rc;
  *submodel = b.sub;
  b.sub = nullptr;
  return 0;
}

}  // namespace tvk
