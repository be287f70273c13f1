// Weak symmetry cuts. Every solution of the MIP model sums, class by
// class, to a solution of the aggregated model, so a cut of the aggregated
// model with each class column replaced by the sum of its members holds
// for the MIP model.
#include "cuts/weaksymmcuts.h"

#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "heuristics/submip.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "symmetry/refine.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

bool limitstatus(int rc) { return rc == 9 || rc == 11 || rc == 16 || rc == 17; }

struct SubModel {
  Model *m = nullptr;
  ~SubModel() {
    if (m) freemodelinternal(&m);
  }
};

// A '>' row is held negated once the model stores such rows negated; a
// '>' row stored as given is turned into its '<' form here.
bool negaterow(const ProblemData *pd, int i) { return pd->sense[i] == '>' && pd->gtmarker == 0; }

// The rows in '<' or '=' form: the form in which the refinement compares
// them and in which the aggregated model sums them.
void rowform(const ProblemData *pd, double *coef, double *rhs, char *sense) {
  const int n = pd->numvars, m = pd->numconstrs;
  for (int i = 0; i < m; i++) {
    rhs[i] = negaterow(pd, i) ? -pd->rhs[i] : pd->rhs[i];
    sense[i] = pd->sense[i] == '=' ? '=' : '<';
  }
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      coef[e] = negaterow(pd, pd->vind[e]) ? -pd->vval[e] : pd->vval[e];
}

}  // namespace

WeakSymmClasses::~WeakSymmClasses() {
  for (int **p : {&colclass, &colorder, &rowclass, &roworder, &colstart}) envfreep(env, p);
}

int weaksymmclasses(MipWork *mip, WeakSymmClasses *C, int *found, WorkCounter *counter) {
  *found = 0;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  MipBuf<double> coef(env), rhs(env);
  MipBuf<char> sense(env);
  if (!coef.alloc(static_cast<size_t>(pd->numnz) + 1, 0.0) || !rhs.alloc(static_cast<size_t>(m) + 1, 0.0) ||
      !sense.alloc(static_cast<size_t>(m) + 1, '<'))
    return OOM;
  rowform(pd, coef.p, rhs.p, sense.p);
  // Continuous and other columns start in different colours. When the
  // model has only one kind, no colour is needed; with both, the
  // refinement's integer rule keeps them apart (a finer partition, still
  // one of like columns).
  const bool mixed = pd->numint > 0 && pd->numint < n;
  double budget = 1e9 + 1e4 * static_cast<double>(pd->numnz);
  if (env->TORV_PAR_WEAKSYMMCUTS == 2) budget *= 10;
  int outcome = 0;
  int rc = refinesymmclasses(env, nullptr, n, m, pd->vbeg, pd->vlen, pd->vind, coef.p, 2, budget, pd->obj, nullptr,
                             getgloballb(mip), getglobalub(mip), rhs.p, sense.p, nullptr, nullptr,
                             mixed ? mip->vtype : nullptr, nullptr, 0, 2000000000, 0, &C->ncol, &C->colclass,
                             &C->colorder, &C->nrow, &C->rowclass, &C->roworder, &outcome, counter);
  if (limitstatus(rc)) return 0;
  if (rc) return rc;
  if (outcome != SYMM_VERIFIED && outcome != SYMM_VERIFIED_SMALL) return 0;
  if (!C->colclass || !C->rowclass || (C->ncol == n && C->nrow == m)) return 0;
  C->colstart = envzalloc<int>(env, static_cast<size_t>(C->ncol) + 1);
  if (!C->colstart) return OOM;
  for (int j = 0; j < n; j++) C->colstart[C->colclass[j] + 1]++;
  for (int k = 0; k < C->ncol; k++) C->colstart[k + 1] += C->colstart[k];
  *found = 1;
  return 0;
}

int buildweaksymmmodel(NodeHandle *node, MipWork *mip, const double *x, const WeakSymmClasses &C, Model **agg,
                       WorkCounter *counter) {
  *agg = nullptr;
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  Env *env = mipenv(mip);
  const int m = pd->numconstrs, K = C.ncol, R = C.nrow;
  const size_t SK = static_cast<size_t>(K), SR = static_cast<size_t>(R);
  MipBuf<double> coef(env), rhs(env), rowrhs(env), val(env), start(env), acc(env);
  MipBuf<char> sense(env), rowsense(env);
  MipBuf<int> rowsize(env), ind(env);
  if (!coef.alloc(static_cast<size_t>(pd->numnz) + 1, 0.0) || !rhs.alloc(static_cast<size_t>(m) + 1, 0.0) ||
      !sense.alloc(static_cast<size_t>(m) + 1, '<') || !rowrhs.alloc(SR + 1, 0.0) || !rowsense.alloc(SR + 1, '<') ||
      !rowsize.alloc(SR + 1, 0) || !ind.alloc(SR + 1, 0) || !val.alloc(SR + 1, 0.0) ||
      !start.alloc(SK + SR + 1, 0.0) || !acc.alloc(SR + 1, 0.0))
    return OOM;
  rowform(pd, coef.p, rhs.p, sense.p);
  // Start values: the class sums of the point, and per row class minus the
  // average dual of its rows. The relaxation holds the rows in the user's
  // signs, so the dual of a '>' row changes sign in the '<' form.
  for (int j = 0; j < pd->numvars; j++) start[C.colclass[j]] += x[j];
  const NodeLpResult *res = node && node->data ? node->data->lpresult : nullptr;
  const double *pi = res ? res->pi : nullptr;
  for (int i = 0; i < m; i++) {
    const int r = C.rowclass[i];
    rowsize[r]++;
    rowrhs[r] += rhs[i];
    rowsense[r] = sense[i];
    if (pi) start[SK + r] += pd->sense[i] == '>' ? -pi[i] : pi[i];
  }
  for (int r = 0; r < R; r++) start[SK + r] = rowsize[r] > 0 ? -start[SK + r] / rowsize[r] : 0.0;

  // Rows first, then one column per class from its representative's
  // entries. The stored objective is the minimising one.
  SubModel sub;
  const char *name = pd->modelname ? pd->modelname : "";
  if (int rc = newmodelinternal(env, &sub.m, 0, name, 0, nullptr, nullptr, nullptr, nullptr, nullptr)) return rc;
  TVKmodel *h = handle(sub.m);
  sub.m->env->OutputFlag = 0;
  sub.m->submipdepth = model->submipdepth;
  sub.m->usermodel = model->usermodel ? model->usermodel : model;
  int rc = 0;
  for (int r = 0; r < R && !rc; r++) rc = TVKaddconstr(h, 0, nullptr, nullptr, rowsense[r], rowrhs[r], nullptr);
  if (!rc) rc = TVKupdatemodel(h);
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (int k = 0; k < K && !rc; k++) {
    const int j = C.colorder[C.colstart[k]];
    int len = 0;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int r = C.rowclass[pd->vind[e]];
      if (acc[r] == 0.0) ind[len++] = r;
      acc[r] += coef[e];
      if (acc[r] == 0.0) acc[r] = 1e-200;
    }
    workcounteradd(counter, 5.0 * pd->vlen[j]);
    int kept = 0;
    for (int t = 0; t < len; t++) {
      int r = ind[t];
      double a = acc[r];
      acc[r] = 0.0;
      if (std::fabs(a) <= 1e-13) continue;
      ind[kept] = r;
      val[kept++] = a;
    }
    double lo = 0.0, hi = 0.0;
    for (int t = C.colstart[k]; t < C.colstart[k + 1]; t++) {
      int c = C.colorder[t];
      lo += glb[c];
      hi += gub[c];
    }
    if (lo <= -1e30) lo = -1e30;
    if (hi >= 1e30) hi = 1e30;
    char vt = mip->vtype[j] == 'C' ? 'C' : (lo == 0.0 && hi == 1.0 ? 'B' : 'I');
    rc = TVKaddvar(h, kept, ind.p, val.p, pd->obj[j], lo, hi, vt, nullptr);
  }
  if (!rc) rc = TVKsetdblattr(h, "ObjCon", pd->objcon - pd->objoffset);
  if (!rc) rc = TVKupdatemodel(h);
  if (!rc) rc = setaggstart(sub.m, K, R, start.p);
  if (rc) return rc;
  *agg = sub.m;
  sub.m = nullptr;
  return 0;
}

int weaksymmcutkept(double dot, double anorm2, double cnorm2) {
  if (cnorm2 * anorm2 < 1e-10) return 1;
  return std::fabs(dot) / std::sqrt(anorm2 * cnorm2) < 0.9 ? 1 : 0;
}

int sepweaksymmcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  Model *model = mip->model;
  ProblemData *pd = model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  if (!x || n == 0 || m == 0) return 0;
  // A piecewise-linear objective has no single cost per column to merge.
  if (pd->numsos > 0 || pd->numgenconstrs > 0 || pd->numpwl > 0 || isqp(model) || hasqcornl(model)) return 0;
  Env *env = mipenv(mip);
  WeakSymmClasses C(env);
  int found = 0;
  if (int rc = weaksymmclasses(mip, &C, &found, counter)) return rc;
  if (!found) return 0;
  const int K = C.ncol;
  SubModel sub;
  if (int rc = buildweaksymmmodel(node, mip, x, C, &sub.m, counter)) return rc;

  // A short root solve of the aggregated model.
  Env *senv = sub.m->env;
  int rc = resetsublimits(senv);
  if (rc) return rc;
  senv->Presolve = 0;
  senv->DualReductions = 0;
  senv->Method = -1;
  senv->submiplevel = env->submiplevel > 0 ? env->submiplevel : 1;
  senv->VarBranch = 1;
  senv->TORV_PAR_MIPLIM = 1e100;
  senv->DegenMoves = 0;
  senv->TORV_PAR_WIDESPLITCUTS = 0;
  senv->Heuristics = 0;
  senv->NodeLimit = 1;
  senv->Cutoff = getcutoff(mip);
  senv->Threads = 1;
  senv->LazyConstraints = 0;
  senv->TORV_PAR_NOSOLCUTOFF = 1;
  if (env->TORV_PAR_WEAKSYMMCUTS == 2) senv->Cuts = 2;
  MipWork *top = mip->top ? mip->top : mip;
  capvtimelimit(senv, counter, 1e8 + 0.01 * summipwork(top));
  if ((rc = forwardcallback(model, sub.m))) return rc;
  if ((rc = solvemodel(sub.m, counter))) return rc;

  int ncut = 0;
  int32_t *beg = nullptr, *cind = nullptr, *types = nullptr, *origins = nullptr;
  double *cval = nullptr, *crhs = nullptr;
  char *csense = nullptr;
  // The cuts are in the column space of the merged model's search, which
  // is the merged model itself as long as nothing was presolved away.
  const Model *searched = sub.m->presolved;
  if (!searched || searched->pdata->numvars != K) return 0;
  rc = getpoolcuts(env, sub.m, nullptr, 1, &ncut, &beg, &cind, &cval, &csense, &crhs, &types, &origins);
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) rc = 0;
  double cnorm2 = 0.0;
  for (int j = 0; j < n; j++) cnorm2 += pd->obj[j] * pd->obj[j];
  MipBuf<int32_t> mind(env);
  MipBuf<double> mval(env);
  if (!rc && ncut > 0 && (!mind.alloc(static_cast<size_t>(n) + 1, 0) || !mval.alloc(static_cast<size_t>(n) + 1, 0.0)))
    rc = OOM;
  for (int q = 0; q < ncut && !rc; q++) {
    int len = 0;
    double dot = 0.0, anorm2 = 0.0;
    bool inrange = true;
    for (int e = beg[q]; e < beg[q + 1] && inrange; e++) {
      int k = cind[e];
      if (k < 0 || k >= K) {
        inrange = false;
        break;
      }
      for (int t = C.colstart[k]; t < C.colstart[k + 1]; t++) {
        int c = C.colorder[t];
        mind[len] = c;
        mval[len++] = cval[e];
        dot += cval[e] * pd->obj[c];
        anorm2 += cval[e] * cval[e];
      }
      workcounteradd(counter, 5.0 * (C.colstart[k + 1] - C.colstart[k]));
    }
    if (!inrange || len == 0 || !weaksymmcutkept(dot, anorm2, cnorm2)) continue;
    rc = addsepcut(node, len, mind.p, mval.p, '<', types[q], origins ? origins[q] : 1, 0, crhs[q], 1.0, 0, counter);
    if (!rc) (*ncuts)++;
  }
  for (void *p : {static_cast<void *>(beg), static_cast<void *>(cind), static_cast<void *>(cval),
                  static_cast<void *>(csense), static_cast<void *>(crhs), static_cast<void *>(types),
                  static_cast<void *>(origins)})
    envfree(env, p);
  return rc;
}

}  // namespace tvk
