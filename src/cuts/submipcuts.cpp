#include "cuts/submipcuts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cuts/cutcoefs.h"
#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/rowmatrix.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "mip/adaptmap.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double DUALZERO = 1e-6;    // a row dual at most this gets no slack
constexpr double MINVIOL = 0.01;     // least violation of a cut taken over
constexpr double COEFZERO = 1e-10;   // coefficients at most this are dropped after the slack replacement
constexpr double ULP = 2.220446049250313e-16;  // 2^-52
constexpr int HEUR_SUBMIPCUT = 1;    // heuristic code of the sub-MIP's solution
constexpr double RELDUALZERO = 1e-10;  // relaxation rows with a smaller dual leave the copy
constexpr double MAXSEED = 2e9;        // the largest value of Seed

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The copy, freed on every way out.
struct Copy {
  Model *model = nullptr;
  ~Copy() {
    if (model) freemodelinternal(&model);
  }
};

// a + b rounded so that the sum errs downward when the addition was not
// exact.
double downsum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double err = (a - (s - bb)) + (b - bb);
  if (err == 0.0) return s;
  return s < 0 ? s * (1.0 + ULP) : s * (1.0 - ULP);
}

// The row i of pd in the user's signs (pd may hold '>' rows negated).
inline double rowsign(const ProblemData *pd, int i) {
  return pd->gtmarker != 0 && pd->sense[i] == '>' ? -1.0 : 1.0;
}

// The settings both copies solve under: one node with cuts only, no
// presolve, heuristics or dual reductions, and a seed of the node.
void setcommonparams(Env *senv, Env *env, NodeHandle *node) {
  senv->Presolve = 0;
  senv->DualReductions = 0;
  senv->Cutoff = 1e100;
  senv->Threads = 1;
  senv->NodeLimit = 1;
  senv->Heuristics = 0;
  senv->LazyConstraints = 0;
  senv->DegenMoves = 0;
  senv->LiftProjectCuts = 0;
  senv->TORV_PAR_WIDESPLITCUTS = 0;
  senv->VarBranch = 1;
  senv->TORV_PAR_MIPLIM = 1e100;
  senv->TORV_PAR_NOSOLCUTOFF = 1;
  senv->CutPasses = 3;
  const NodeData *d = node->data;
  const int c = d->depth > 0 ? d->branchcol : -1;
  const double seed = 1928.0 * c + 92371821.0 * d->depth + d->mip->rootrounds + env->Seed + 19750807.0;
  senv->Seed = static_cast<int>(std::fmod(std::fabs(seed), MAXSEED + 1.0));
}

// Per column of the search that solved copy (its presolved model car, or
// the copy itself) the copy's column; -1 for a column the search made.
int searchcolumns(Model *copy, Model *car, MipBuf<int32_t> *back) {
  const int N = copy->pdata->numvars, P = car->pdata->numvars;
  if (!back->alloc(static_cast<size_t>(P) + 1, -1)) return OOM;
  const PresolveRec *rec = car != copy ? copy->presolverec : nullptr;
  if (!rec) {
    for (int k = 0; k < P && k < N; k++) (*back)[k] = k;
  } else if (rec->colmap) {
    for (int j = 0; j < rec->mapcols && j < N; j++)
      if (rec->colmap[j] >= 0 && rec->colmap[j] < P) (*back)[rec->colmap[j]] = j;
  }
  return 0;
}

struct SubMipCuts {
  NodeHandle *node;
  WorkerContext *worker;
  const double *x;
  int *ncuts;
  WorkCounter *counter;
  MipWork *mip;
  Env *env;
  const ProblemData *pd;
  int n, m;
  const double *glb, *gub;
  Copy sub;
  MipBuf<int32_t> slackrow;  // per slack column its row
  MipBuf<double> slackval;   // per slack column its value at the point
  int ns = 0;

  SubMipCuts(NodeHandle *nd, WorkerContext *w, const double *pt, int *nc, WorkCounter *c)
      : node(nd), worker(w), x(pt), ncuts(nc), counter(c), mip(nd->data->mip), env(mipenv(mip)),
        pd(mip->model->pdata), n(pd->numvars), m(pd->numconstrs), glb(getgloballb(mip)), gub(getglobalub(mip)),
        slackrow(env), slackval(env) {}

  int build(const NodeLpResult *r);
  int setparams();
  int offersolution();
  int takecuts();
};

// The copy over the global bounds with the reduced-cost objective, then
// the slack columns of the inequality rows with a nonzero dual.
int SubMipCuts::build(const NodeLpResult *r) {
  int64_t nz = 0;
  for (int j = 0; j < n; j++) nz = std::max(nz, pd->vbeg[j] + pd->vlen[j]);
  MipBuf<double> rhs(env), val(env), act(env);
  if (!rhs.alloc(static_cast<size_t>(m), 0.0) || !val.alloc(static_cast<size_t>(nz), 0.0) ||
      !act.alloc(static_cast<size_t>(m), 0.0) || !slackrow.alloc(static_cast<size_t>(m), -1) ||
      !slackval.alloc(static_cast<size_t>(m), 0.0))
    return OOM;
  // The objective constant: the node's bound less the point's reduced-cost
  // value, summed so that it errs downward.
  double con = node->data->bound;
  for (int j = 0; j < n; j++) {
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      const int i = pd->vind[e];
      const double v = rowsign(pd, i) * pd->vval[e];
      val[static_cast<size_t>(e)] = v;
      act[i] += v * x[j];
    }
    con = downsum(con, -(r->rc[j] * r->x[j]));
  }
  for (int i = 0; i < m; i++) rhs[i] = rowsign(pd, i) * pd->rhs[i];
  workcounteradd(counter, 4.0 * static_cast<double>(nz) + 4.0 * n + 2.0 * m);
  if (int rc = loadmodelinternal(env, &sub.model, 1, 1, nullptr, n, m, 1, con, r->rc, pd->sense, rhs.p, pd->vbeg,
                                 pd->vlen, pd->vind, val.p, glb, gub, mip->vtype, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0))
    return rc;
  // A slack column per inequality row whose dual is nonzero, priced so that
  // leaving the row's side costs the dual's magnitude: s >= 0 on a '<' row,
  // s <= 0 on a '>' row, and the row becomes a x + s = b.
  for (int i = 0; i < m; i++) {
    if (pd->sense[i] == '=' || !(std::fabs(r->pi[i]) > DUALZERO)) continue;
    slackrow[ns] = i;
    slackval[ns] = rhs[i] - act[i];
    ns++;
  }
  workcounteradd(counter, 2.0 * m);
  if (ns == 0) return applypendingchanges(sub.model);
  MipBuf<int> beg(env), ind(env);
  MipBuf<double> one(env), obj(env), lb(env), ub(env);
  if (!beg.alloc(static_cast<size_t>(ns), 0) || !ind.alloc(static_cast<size_t>(ns), 0) ||
      !one.alloc(static_cast<size_t>(ns), 1.0) || !obj.alloc(static_cast<size_t>(ns), 0.0) ||
      !lb.alloc(static_cast<size_t>(ns), 0.0) || !ub.alloc(static_cast<size_t>(ns), 0.0))
    return OOM;
  for (int k = 0; k < ns; k++) {
    const int i = slackrow[k];
    beg[k] = k;
    ind[k] = i;
    const double d = std::fabs(r->pi[i]);
    if (pd->sense[i] == '<') {
      ub[k] = 1e100;
      obj[k] = d;
    } else {
      lb[k] = -1e100;
      obj[k] = -d;
    }
  }
  TVKmodel *h = handle(sub.model);
  if (int rc = TVKaddvars(h, ns, ns, beg.p, ind.p, one.p, obj.p, lb.p, ub.p, nullptr, nullptr)) return rc;
  if (int rc = applypendingchanges(sub.model)) return rc;
  for (int k = 0; k < ns; k++)
    if (int rc = TVKsetcharattrelement(h, "Sense", slackrow[k], '=')) return rc;
  workcounteradd(counter, 6.0 * ns);
  return applypendingchanges(sub.model);
}

int SubMipCuts::setparams() {
  if (int rc = setsubmipcutparams(sub.model->env, env, node, counter, 0)) return rc;
  // The host's callback may only be reached from the search's own thread.
  const NodeData *d = node->data;
  if (d->worker0 || isrecordroot(node))
    if (int rc = forwardcallback(mip->model, sub.model)) return rc;
  return 0;
}

// The sub-MIP's best point, over the model's columns, as a heuristic
// solution of the search.
int SubMipCuts::offersolution() {
  int solcount = 0;
  if (int rc = TVKgetintattr(handle(sub.model), "SolCount", &solcount)) return rc;
  Model *model = mip->model;
  if (solcount <= 0 || pd->numsos > 0 || pd->numbilinear > 0 || hasqcornl(model)) return 0;
  MipBuf<double> sx(env);
  if (!sx.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  if (n > 0)
    if (int rc = TVKgetdblattrarray(handle(sub.model), "X", 0, n, sx.p)) return rc;
  double obj = 1e100;
  if (int rc = evalobj(model, sx.p, &obj)) return rc;
  double out = 1e100;
  return addheursol(node, worker, sx.p, HEUR_SUBMIPCUT, &out, counter, obj);
}

// The sub-MIP's pooled cuts violated at the point, each slack replaced by
// its row, in the model's columns.
int SubMipCuts::takecuts() {
  Model *car = sub.model->presolved ? sub.model->presolved : sub.model;
  MipWork *sw = car->mipwork;
  if (!sw || !sw->cutpool || sw->cutpool->poollist.count == 0) return 0;
  const int N = sub.model->pdata->numvars;  // model columns, then slacks
  const int P = car->pdata->numvars;
  MipBuf<int32_t> back(env);
  if (int rc = searchcolumns(sub.model, car, &back)) return rc;
  const RowMatrix *rm = nullptr;
  if (ns > 0)
    if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
  MipBuf<double> dense(env), cval(env), ext(env);
  MipBuf<int32_t> touched(env), cind(env), slackof(env);
  if (!dense.alloc(static_cast<size_t>(n), 0.0) || !cval.alloc(static_cast<size_t>(n), 0.0) ||
      !touched.alloc(static_cast<size_t>(n), 0) || !cind.alloc(static_cast<size_t>(n), 0) ||
      !ext.alloc(static_cast<size_t>(N), 0.0) || !slackof.alloc(static_cast<size_t>(N), -1))
    return OOM;
  for (int j = 0; j < n; j++) ext[j] = x[j];
  for (int k = 0; k < ns; k++) ext[n + k] = slackval[k];
  const int relief = getreliefcolumn(mip);
  const CutList &L = sw->cutpool->poollist;
  for (int q = 0; q < L.count; q++) {
    const CutRec *cut = L.cuts[q];
    if (!cut || cut->sense == '>') continue;
    // The cut as given, in the copy's columns.
    double rhs = cut->rhs * cut->scale, act = 0.0;
    bool usable = true;
    for (int t = 0; t < cut->nnz && usable; t++) {
      const int32_t j = cut->indices[t] >= 0 && cut->indices[t] < P ? back[cut->indices[t]] : -1;
      if (j < 0 || j == relief) usable = false;
      else act += cut->coefs[t] * cut->scale * ext[j];
    }
    workcounteradd(counter, 3.0 * cut->nnz + 2.0);
    if (!usable) continue;
    if (!submipcutviolated(cut->sense, act - rhs)) continue;
    int cnt = 0;
    auto add = [&](int j, double v) {
      if (dense[j] == 0.0) {
        touched[cnt++] = j;
        dense[j] = v;
        if (dense[j] == 0.0) dense[j] = 1e-100;
      } else {
        dense[j] += v;
      }
    };
    for (int t = 0; t < cut->nnz; t++) {
      const int32_t j = back[cut->indices[t]];
      const double a = cut->coefs[t] * cut->scale;
      if (j < n) {
        add(j, a);
        continue;
      }
      // s = b - a x of the slack's row, in the user's signs.
      const int i = slackrow[j - n];
      const double sg = rowsign(pd, i);
      for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) add(rm->rowind[e], -a * sg * rm->rowval[e]);
      rhs -= a * sg * pd->rhs[i];
      workcounteradd(counter, 3.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]));
    }
    int len = 0;
    bool onrelief = false;
    for (int k = 0; k < cnt; k++) {
      const int j = touched[k];
      if (std::fabs(dense[j]) > COEFZERO) {
        if (j == relief) onrelief = true;
        cind[len] = j;
        cval[len++] = dense[j];
      }
      dense[j] = 0.0;
    }
    workcounteradd(counter, 2.0 * cnt);
    if (onrelief || len == 0) continue;
    if (cut->origin < 0 && !iscutviolated(len, cind.p, cval.p, cut->sense, glb, gub, x, rhs, 1e-4, 0.0)) continue;
    if (int rc = addsepcut(node, len, cind.p, cval.p, cut->sense, cut->type, cut->origin >= 0 ? 1 : 0, 0, rhs, 1.0,
                           0, counter))
      return rc;
    ++*ncuts;
  }
  return 0;
}

}  // namespace

int setsubmipcutparams(Env *senv, Env *env, NodeHandle *node, WorkCounter *counter, int relaxation) {
  MipWork *mip = node->data->mip;
  MipWork *top = mip->top ? mip->top : mip;
  // The relaxation copy's budget follows the whole search's work, the
  // model copy's the top record's run.
  const double W = relaxation ? getmipwork(mip, -1) : worktimerwork(&top->timer, counter);
  const double budget = (relaxation ? 0.1 : 0.01) * W + 1e8;
  // A silent inner solve as the base; what the copy keeps of the search's
  // settings is restored below.
  setsubmipparams(senv, env, 0, counter, 1, budget, 1e100);
  if (int rc = resetsublimits(senv)) return rc;
  inheritterminate(senv, env);
  setcommonparams(senv, env, node);
  senv->MasterKnapsackCuts = env->MasterKnapsackCuts;
  if (relaxation) {
    senv->submiplevel = 1;
    senv->GomoryPasses = 0;
    senv->Cuts = env->Cuts;
    senv->MIPSepCuts = env->MIPSepCuts;
    senv->SubMIPCuts = env->SubMIPCuts;
    senv->TORV_PAR_NODEPRE = env->TORV_PAR_NODEPRE;
    senv->TORV_PAR_DUMP = env->TORV_PAR_DUMP;
    senv->TORV_PAR_CUTBASIS = env->TORV_PAR_CUTBASIS;
  } else {
    senv->submiplevel = std::max(env->submiplevel, 1);
    senv->GomoryPasses = env->GomoryPasses;
    senv->Cuts = 3;
    senv->MIPSepCuts = 0;
    senv->SubMIPCuts = 0;
    senv->TORV_PAR_NODEPRE = 0;
    senv->TORV_PAR_DUMP = 0;
    senv->TORV_PAR_CUTBASIS = 1;
    senv->BestObjStop = -1e100;
    senv->BestBdStop = 1e100;
  }
  capvtimelimit(senv, counter, budget);
  return 0;
}

bool submipcutviolated(char sense, double viol) {
  if (sense == '<') return viol >= MINVIOL;
  return sense == '=' && std::fabs(viol) >= MINVIOL;
}

int sepsubmipcuts(NodeHandle *node, WorkerContext *worker, const double *x, int *ncuts, WorkCounter *counter) {
  int local = 0;
  if (!ncuts) ncuts = &local;
  MipWork *mip = node->data->mip;
  const NodeLpResult *r = node->data->lpresult;
  if (!r || !r->x || !r->rc || !r->pi || !x) return 0;
  const ProblemData *pd = mip->model->pdata;
  bool integers = false;
  for (int j = 0; j < pd->numvars && !integers; j++) integers = mip->vtype[j] != 'C';
  if (!integers) return 0;
  SubMipCuts s(node, worker, x, ncuts, counter);
  if (int rc = s.build(r)) return rc;
  if (int rc = s.setparams()) return rc;
  if (int rc = solvemodel(s.sub.model, counter)) return rc;
  if (int rc = s.offersolution()) return rc;
  return s.takecuts();
}

int seprelaxsubmipcuts(NodeHandle *node, MipRelax *relax, const double *, int *ncuts, WorkCounter *counter) {
  int local = 0;
  if (!ncuts) ncuts = &local;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const NodeLpResult *r = d->lpresult;
  if (!r || !r->x || !r->pi || !relax || !relax->lpmodel) return 0;
  Model *lp = relax->lpmodel;
  Env *env = mipenv(mip);
  const int n = mip->model->pdata->numvars, m = lp->pdata->numconstrs, nlp = lp->pdata->numvars;
  int z = 0;
  for (int i = 0; i < m; i++) z += std::fabs(r->pi[i]) < RELDUALZERO;
  workcounteradd(counter, m);
  // Too few rows leave, or too few stay, for the copy to be worth a solve.
  if (!(m / 2 <= z && z < m - 1) || n > nlp) return 0;

  Copy sub;
  if (int rc = dupmodel(lp, nullptr, &sub.model)) return rc;
  TVKmodel *h = handle(sub.model);
  if (n > 0) {
    if (int rc = TVKsetcharattrarray(h, "VType", 0, n, mip->vtype)) return rc;
    if (int rc = TVKsetdblattrarray(h, "LB", 0, n, getgloballb(mip))) return rc;
    if (int rc = TVKsetdblattrarray(h, "UB", 0, n, getglobalub(mip))) return rc;
  }
  MipBuf<double> dstart(env);
  if (!dstart.alloc(static_cast<size_t>(m - z) + 1, 0.0)) return OOM;
  int kept = 0;
  for (int i = 0; i < m; i++) {
    if (std::fabs(r->pi[i]) < RELDUALZERO) {
      if (int rc = TVKdelconstrs(h, 1, &i)) return rc;
    } else {
      dstart[kept++] = -r->pi[i];
    }
  }
  workcounteradd(counter, 3.0 * m + 3.0 * n);
  if (int rc = applypendingchanges(sub.model)) return rc;
  if (int rc = TVKsetdblattrarray(h, "PStart", 0, nlp, r->x)) return rc;
  if (kept > 0)
    if (int rc = TVKsetdblattrarray(h, "DStart", 0, kept, dstart.p)) return rc;

  Env *senv = sub.model->env;
  if (int rc = setsubmipcutparams(senv, env, node, counter, 1)) return rc;
  if (int rc = applypendingchanges(sub.model)) return rc;
  if (!ismip(sub.model)) return 0;
  if (int rc = solvemodel(sub.model, counter)) return rc;

  Model *car = sub.model->presolved ? sub.model->presolved : sub.model;
  MipWork *sw = car->mipwork;
  if (!sw || !sw->cutpool || sw->cutpool->poollist.count == 0) return 0;
  MipBuf<int32_t> back(env);
  if (int rc = searchcolumns(sub.model, car, &back)) return rc;
  const int relief = getreliefcolumn(mip);
  const bool check = sub.model->pdata->numvars > n || relief >= 0;
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env);
  if (!ind.alloc(static_cast<size_t>(nlp) + 1, 0) || !val.alloc(static_cast<size_t>(nlp) + 1, 0.0)) return OOM;
  const int P = car->pdata->numvars;
  // The copy's cuts rest on the relaxation's cuts: one rank above the
  // highest of them.
  int base = 0;
  if (mip->cutpool) {
    const CutList &R = mip->cutpool->relaxlist;
    for (int k = 0; k < R.count; k++)
      if (R.cuts[k]) base = std::max(base, static_cast<int>(R.cuts[k]->origin));
    workcounteradd(counter, R.count);
  }
  const CutList &L = sw->cutpool->poollist;
  for (int q = 0; q < L.count; q++) {
    const CutRec *cut = L.cuts[q];
    if (!cut || cut->nnz > nlp) continue;
    bool usable = true;
    for (int t = 0; t < cut->nnz && usable; t++) {
      const int32_t k = cut->indices[t];
      const int32_t j = k >= 0 && k < P ? back[k] : -1;
      if (j < 0 || (check && (j >= n || j == relief))) usable = false;
      ind[t] = j;
      val[t] = cut->coefs[t];
    }
    workcounteradd(counter, 2.0 * cut->nnz + 2.0);
    if (!usable) continue;
    if (int rc = addsepcut(node, cut->nnz, ind.p, val.p, cut->sense, cut->type, base + 1, 1, cut->rhs, cut->scale, 0,
                           counter))
      return rc;
    ++*ncuts;
  }
  return 0;
}

}  // namespace tvk
