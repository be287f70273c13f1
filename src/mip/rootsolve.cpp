// The root relaxation solve: the root node's bounds into the global domain
// and the relaxation, solves repeated while the steps the solution allows
// move bounds past it, the special outcomes of a root solve, and the
// closing records (root bounds, value ranges, reduced costs) with the
// implied all-integer equation of the model.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/rowmatrix.h"
#include "mip/decompfix.h"
#include "mip/degen.h"
#include "mip/lazy.h"
#include "mip/miplog.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rcfix.h"
#include "mip/relaxext.h"
#include "mip/relaxlp.h"
#include "mip/root.h"
#include "mip/rootcut.h"
#include "mip/rowbds.h"
#include "mip/start.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "node/domain.h"
#include "node/node.h"
#include "node/process.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The code of the heuristic that solves the model without its objective.
constexpr int HEUR_ZEROOBJ = 29;

// Sets the first record's status word from the limit checks and the
// improvement-phase test and returns it.
int statusword(MipWork *mip, WorkCounter *counter) {
  MipWork *T = mip->top;
  setmipstatus(T, checkmiplimits(mip, counter));
  setmipstatus(T, checkimprovestart(mip, counter));
  return mipstatus(T);
}

bool runningor5(int s) { return s == 1 || s == 5; }

bool hasqrows(const MipWork *mip) { return mip->model->pdata->numqconstrs > 0; }

int loadbounds(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  if (int rc = relaxsetnodebounds(node, relax, counter)) return rc;
  relax->loadednode = node->number;
  return 0;
}

// The global domain marked infeasible once its objective bound exceeds the
// cutoff of the search.
void checkcutoffdomain(MipWork *mip) {
  if (!mip->bounds || !mip->bounds->global) return;
  DomainStore *g = mip->bounds->global;
  double k = getcutoff(mip), b = domainobjbound(g);
  if (k < 1e100 && b > -1e100 && b > k) g->infeasible = 1;
}

double itersum(const MipWork *mip) { return mip->rootiters[0] + mip->rootiters[1] + mip->rootiters[2]; }

// ---- Steps of subsystems not built yet ----------------------------------------

// The outer approximation of quadratic rows and the QCP relaxation: models
// with quadratic rows are refused at set-up, so the root never reaches
// these.
int switchtoqcprelax(MipWork *mip) { return unbuilt(mipenv(mip), "switching the root to QCP relaxations"); }
int sepqcouterroot(MipWork *mip) {
  return unbuilt(mipenv(mip), "outer-approximation cuts of quadratic rows at an unbounded root");
}
int solveqcpsubmodel(MipWork *mip) { return unbuilt(mipenv(mip), "the QCP sub-model solve at an integral root"); }

// Before the very first solve, the MIP model's primal and dual start (when
// it holds both, of the relaxation's sizes) goes to the relaxation, and the
// simplex is told to start from it; *saved keeps the setting to restore.
int setwarmstart(MipWork *mip, NodeHandle *node, MipRelax *relax, int *saved) {
  Model *lp = relax->lpmodel;
  Env *L = lp->env;
  *saved = L->TORV_PAR_SPXSTARTUSE;
  const WarmStart *ws = mip->model->warmstart;
  int n = lp->pdata->numvars, m = lp->pdata->numconstrs;
  if (node->data->colstat || node->data->packedbasis || !ws || ws->startkind != 2 || !ws->start) return 0;
  if (ws->count != n + m) return 0;
  if (int rc = TVKsetdblattrarray(handle(lp), "PStart", 0, n, ws->start)) return rc;
  if (m > 0)
    if (int rc = TVKsetdblattrarray(handle(lp), "DStart", 0, m, ws->start + n)) return rc;
  L->TORV_PAR_SPXSTARTUSE = 0;
  return 0;
}

// The state of one rootcutloop call.
struct RootSolve {
  NodeHandle **node;
  MipRelax *relax;
  MipWork *mip;
  Env *env;
  WorkCounter *counter;
  int d, p, f, h, k;
  int D = 0;        // degenerate moves of the settling solve
  int i = 0;        // solves so far
  bool fixing = true;    // the fixing steps still run
  bool degensolved = false;
  bool retried = false;
  bool settled = false;  // the settling solve is due
  NodeData *data() const { return (*node)->data; }
  int status() const { return (*node)->data->status; }
};

// Solves the record's model without its objective, on the record's column
// types and global bounds: *status is the solve's status and *found 1 when
// x holds a point of the model.
int solvenoobj(MipWork *mip, double *x, int *status, int *found, WorkCounter *counter) {
  Model *model = mip->model;
  int n = model->pdata->numvars;
  *found = 0;
  Model *copy = nullptr;
  if (int rc = dupmodelnoobj(model, &copy)) return rc;
  TVKmodel *h = handle(copy);
  Env *senv = copy->env;
  int rc = n > 0 ? TVKsetdblattrarray(h, "LB", 0, n, const_cast<double *>(getgloballb(mip))) : 0;
  if (!rc && n > 0) rc = TVKsetdblattrarray(h, "UB", 0, n, const_cast<double *>(getglobalub(mip)));
  if (!rc && n > 0 && mip->vtype) rc = TVKsetcharattrarray(h, "VType", 0, n, mip->vtype);
  if (!rc) rc = applypendingchanges(copy);
  if (!rc) rc = installcb(senv, copy, nullptr, nullptr, nullptr, 0, 0);
  if (!rc) {
    senv->OutputFlag = -1;
    senv->submiplevel = std::max(senv->submiplevel, 1);
    senv->Cutoff = 1e100;
    senv->BestObjStop = -1e100;
    senv->BestBdStop = 1e100;
    senv->SolutionLimit = 1;
    rc = solvemodel(copy, counter);
  }
  int count = 0;
  if (!rc) rc = TVKgetintattr(h, "Status", status);
  if (!rc) rc = TVKgetintattr(h, "SolCount", &count);
  if (!rc && count > 0 && n > 0) rc = TVKgetdblattrarray(h, "X", 0, n, x);
  if (!rc) *found = count > 0;
  freemodelinternal(&copy);
  return rc;
}

bool hasnonlinearparts(const MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  return pd->numsos > 0 || pd->numqconstrs > 0 || pd->numnlconstrs > 0 || pd->numbilinear > 0;
}

// An unbounded root relaxation makes the MIP unbounded once the MIP has a
// point; without one it reads "infeasible or unbounded", as the MIP may
// have no point at all. With dual reductions off the host asks which of
// the two holds: the model without its objective decides. A point makes
// the root unbounded (it becomes the incumbent); a proof that there is none
// makes the root infeasible; a solve stopped by a limit leaves the answer
// open.
int settleunboundedroot(RootSolve &s) {
  MipWork *mip = s.mip;
  NodeHandle *node = *s.node;
  NodeData *d = node->data;
  NodeLpResult *r = d->lpresult;
  Model *lp = s.relax->lpmodel;
  bool lpunbounded = lp->status == TVK_UNBOUNDED || lp->status == TVK_INF_OR_UNBD;
  if (s.env->DualReductions != 0 || !lpunbounded || r->lpstatus != TVK_INF_OR_UNBD ||
      mipstatus(mip) != TVK_INF_OR_UNBD || mip->rootlpstatus != TVK_INF_OR_UNBD || hasnonlinearparts(mip) ||
      hasincumbent(mip))
    return 0;
  Env *env = mipenv(mip);
  int n = mip->model->pdata->numvars;
  MipBuf<double> x(env);
  if (!x.alloc(static_cast<size_t>(n) + 1, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  int status = 0, found = 0;
  if (int rc = solvenoobj(mip, x.p, &status, &found, s.counter)) return rc;
  if (found) {
    double z = 0.0;
    if (int rc = evalobj(mip->model, x.p, &z)) return rc;
    if (int rc = addheursol(node, nullptr, x.p, HEUR_ZEROOBJ, nullptr, s.counter, z)) return rc;
    if (!hasincumbent(mip)) return 0;
    mip->rootlpstatus = -1;
    setmipstatus(mip, 1);
    r->lpstatus = classifyrelaxstatus(mip, 1, TVK_UNBOUNDED, -1e100, 1e101, lp->env->Cutoff, &d->bound);
  } else if (status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) {
    // Without an objective the model cannot be unbounded.
    mip->rootlpstatus = TVK_INFEASIBLE;
    setmipstatus(mip, 1);
    r->lpstatus = TVK_INFEASIBLE;
  } else {
    return 0;
  }
  return solvenodelp(node, r, s.relax, s.counter);
}

// The search helper start after a root solve: on the first solve of round
// 0 the presolve helper is collected first (a restart it asks for ends the
// loop); then as many new helpers as threads are free, at most three.
int maystarthelpers(RootSolve &s, bool *stop) {
  MipWork *mip = s.mip;
  Env *env = s.env;
  MipWork *T = mip->top ? mip->top : mip;
  int have = mip->searchhelpers.load(std::memory_order_acquire);
  if (s.h == 0 || mip->restartlevel != 0 || have >= 2 || hashelperlink(mip) || mip->threads <= 3 ||
      env->TORV_PAR_DISTRIBUTED == 2 || env->submiplevel != 0)
    return 0;
  if (s.i == 1 && s.p == 0 && mip->presolvehelper.load(std::memory_order_acquire)) {
    if (int rc = collectpresolvehelper(mip, env->TORV_PAR_PARPRE < 2 ? 1 : 0, s.counter)) return rc;
    if (mip->restartlevel != 0) {
      *stop = true;
      return 0;
    }
  }
  int method = s.relax->lpmodel->env->Method;
  int spare = mip->large2 == MIP_LARGE && method >= 3 && method <= 5 ? 2 : 1;
  int k = mip->threads - spare - numhelperthreads(mip);
  if (!(T->treerestarts > 0 && scenindicators(mip->model->pdata) >= 2)) k = std::min(k, 3 - have);
  if (k <= 0) return 0;
  return startsearchhelpers(mip, s.h, k, s.counter);
}

// One solve of the root relaxation: false in *go when the status word ends the
// loop.
int solveonce(RootSolve &s, bool *go) {
  MipWork *mip = s.mip;
  *go = false;
  if (!runningor5(statusword(mip, s.counter))) return 0;
  bool first = s.i == 0 && s.p == 0 && s.f == 0 && mip->restartlevel == 0;
  int dm = 0;
  if (first) {
    int g = s.env->DegenMoves;
    dm = g >= 2 ? 1 : std::abs(g);
  } else if (s.settled) {
    dm = s.D;
  }
  int saved = s.relax->lpmodel->env->TORV_PAR_SPXSTARTUSE;
  if (issearchhelpercopy(mip) && !s.data()->colstat && !s.data()->packedbasis) {
    if (int rc = prepsearchhelperroot(mip, s.node, s.relax, s.counter)) return rc;
  } else {
    if (int rc = setwarmstart(mip, *s.node, s.relax, &saved)) return rc;
    int rc = solverelax(s.node, nullptr, s.relax, s.i + s.p == 0, s.p, dm, 0, 0, nullptr, mip->cutmeters, nullptr,
                        s.counter);
    s.relax->lpmodel->env->TORV_PAR_SPXSTARTUSE = saved;
    if (rc) return rc;
  }
  s.i++;
  NodeData *d = s.data();
  NodeLpResult *r = d->lpresult;
  mip->rootiters[0] += r->itercount;
  mip->rootiters[1] += r->bariters;
  mip->rootiters[2] += r->pdhgiters;
  if (int rc = settleunboundedroot(s)) return rc;
  if (r->nfrac >= 0) {
    mip->large2 = r->nfrac;
    if (mip->large1 == MIP_LARGE) mip->large1 = r->nfrac;
  }
  updaterootbound(&(*s.node)->data, s.p, nullptr, s.counter);
  *go = runningor5(statusword(mip, s.counter));
  return 0;
}

// 1 when some column of the point lies more than 10 FeasibilityTol outside
// the node's bounds.
bool pointoutside(NodeHandle *node, const double *x, double tol) {
  NodeData *d = node->data;
  int n = nodecols(node);
  for (int j = 0; j < n; j++)
    if (x[j] < d->lb[j] - tol || x[j] > d->ub[j] + tol) return true;
  return false;
}

// A fractional root: the fixing steps and, when they moved
// bounds, whether to solve again.
int fractionalroot(RootSolve &s, bool *again) {
  MipWork *mip = s.mip;
  Env *env = s.env;
  *again = false;
  if (int rc = rcfixroot(*s.node, s.relax, nullptr, s.counter)) return rc;
  if (mip->top->treerestarts > 0)
    if (int rc = redcostclique(*s.node, s.counter)) return rc;
  if (s.f && env->TORV_PAR_DRIEBEEKBDS != 0)
    if (int rc = driebeekbds(*s.node, s.relax, nullptr, s.counter)) return rc;
  if (s.i > 10 || mip->restartlevel != 0 || !s.fixing) return 0;
  bool mainenv = env->submiplevel == 0;
  if (env->TORV_PAR_DUALDEGENMOVES != 0 && s.f) {
    if (int rc = degenmoves(*s.node, s.relax, env->TORV_PAR_DUALDEGENMOVES, s.counter)) return rc;
  } else if (s.f == 0 && env->TORV_PAR_ROOTPROBE != 0) {
    bool shave = (env->TORV_PAR_ROOTPROBE > 1 || mip->top->treerestarts > 0) && mainenv;
    if (int rc = rootprobing(*s.node, shave, s.counter)) return rc;
    // Probing that proves the root infeasible ends the fixing steps.
    if (s.status() != NODE_BRANCH) return 0;
  }
  if (env->Disconnected != 0 && mip->restartlevel == 0 && s.f == 0 && mainenv)
    if (int rc = fixbydecompnode(*s.node, nullptr, s.relax, s.counter)) return rc;
  int changed = 0;
  tightennodetoglobal(*s.node, &changed);
  if (changed == 0) {
    s.fixing = false;
    return 0;
  }
  // The old point decides whether the fixing steps run after the re-solve.
  const double *x = s.data()->lpresult->x;
  s.fixing = x && pointoutside(*s.node, x, 10 * env->FeasibilityTol);
  if (int rc = loadbounds(*s.node, s.relax, s.counter)) return rc;
  *again = true;
  return 0;
}

// The outcome of the latest solve. *again when it asks for
// another solve, *ended when the call ends at once.
int outcome(RootSolve &s, bool *again, bool *ended) {
  MipWork *mip = s.mip;
  Env *env = s.env;
  NodeHandle *node = *s.node;
  NodeData *d = node->data;
  NodeLpResult *r = d->lpresult;
  *again = *ended = false;
  double *work = s.counter ? &s.counter->work : nullptr;
  if (r->lpstatus == TVK_NUMERIC && hasqrows(mip)) return switchtoqcprelax(mip);
  if (r->lpstatus == TVK_UNBOUNDED) {
    if (hasqrows(mip)) return sepqcouterroot(mip);
    int before = mip->cutpool ? mip->cutpool->poollist.count : 0, lazy = 0;
    if (int rc = copyalllazyconstrs(mip, &lazy)) return rc;
    if (int rc = invokecb(env, mip, CB_MIPNODE, node, 0, work)) return rc;
    bool grew = lazy > 0 || (mip->cutpool && mip->cutpool->poollist.count > before);
    if (grew)
      if (int rc = promotepoolcuts(mip, nullptr, s.counter)) return rc;
    int changed = 0;
    tightennodetoglobal(node, &changed);
    if (changed)
      if (int rc = loadbounds(node, s.relax, s.counter)) return rc;
    if (grew || changed) {
      setmipstatus(mip, 1);
      *again = true;
    }
    return 0;
  }
  switch (d->status) {
    case NODE_INTFEAS: {
      if (hasqrows(mip) && mip->miqcp[0] == 1 && s.i > 50 && s.p == 0) return solveqcpsubmodel(mip);
      if (r->x)
        if (int rc = addheursol(node, nullptr, r->x, 0, nullptr, s.counter, d->lpobj)) return rc;
      return 0;
    }
    case NODE_REQUEUED:
      // Rejected by quadratic constraints: only models with quadratic rows.
      return switchtoqcprelax(mip);
    case NODE_REJECTED: {
      int promoted = 0;
      if (mip->cutpool)
        if (int rc = promotepoolcuts(mip, &promoted, s.counter)) return rc;
      int changed = 0;
      tightennodetoglobal(node, &changed);
      if (changed)
        if (int rc = loadbounds(node, s.relax, s.counter)) return rc;
      *again = promoted > 0 || changed;
      return 0;
    }
    case NODE_INFORUNBD:
      if (hasqrows(mip) && mip->miqcp[0] == 1) return switchtoqcprelax(mip);
      setmipstatus(mip->top, TVK_INF_OR_UNBD);
      *ended = true;
      return 0;
    case NODE_BRANCH:
      return fractionalroot(s, again);
    default:
      return 0;
  }
}

// The start retry and the settling solve. *again when one more
// solve is due.
int settle(RootSolve &s, bool *again) {
  MipWork *mip = s.mip;
  *again = false;
  if (s.p == 0 && !s.retried && mip->restartlevel == 0) {
    int before = mip->cutpool ? mip->cutpool->relaxlist.count : 0;
    if (s.env->submiplevel == 0 && s.status() == NODE_BRANCH)
      if (int rc = retrystartatroot(mip, s.counter)) return rc;
    s.retried = true;
    if (mip->cutpool && mip->cutpool->relaxlist.count != before) {
      *again = true;
      return 0;
    }
  }
  if (s.degensolved || s.D == 0) return 0;
  s.degensolved = true;
  s.settled = true;
  *again = true;
  return 0;
}

// The records of the settled root. *done when the status
// word ends the call.
int closeroot(RootSolve &s, bool *done) {
  MipWork *mip = s.mip;
  Env *env = s.env;
  *done = true;
  int updated = 0;
  updaterootbound(&(*s.node)->data, s.p, &updated, s.counter);
  checkcutoffdomain(mip);
  if (scenindicators(mip->model->pdata) > 0)
    if (int rc = checkscensolved(mip, nullptr, s.counter)) return rc;
  double *work = s.counter ? &s.counter->work : nullptr;
  if (int rc = invokecb(env, mip, CB_MIP, *s.node, 0, work)) return rc;
  if (int rc = flushcbsols(*s.node, s.counter)) return rc;
  if (itersum(mip) != mip->rootlogiters || s.status() == NODE_INTFEAS) {
    lognode(mip, *s.node, s.counter);
    mip->rootlogiters = itersum(mip);
  }
  if (statusword(mip, s.counter) != 1) return 0;
  logcompletingphase(mip);
  if (s.k && s.p > 0 && updated) {
    worktimerstart(&mip->meters[0], s.counter);
    int rc = dropinactivecuts(s.node, s.relax, s.counter);
    worktimerstop(&mip->meters[0], s.counter);
    if (rc) return rc;
  }
  NodeData *d = s.data();
  if (d->status == NODE_INTFEAS || d->status == NODE_BRANCH) {
    if (int rc = recordlpranges(d, nullptr)) return rc;
    if (mip->model->pdata->numbilinear > 0)
      if (int rc = getmccormickviols(mip, nullptr, d, s.counter)) return rc;
    if (int rc = saverootredcosts(mip, s.relax, s.counter)) return rc;
  }
  if (statusword(mip, s.counter) != 1) return 0;
  pollcallback(env, nullptr);
  *done = false;
  return 0;
}

}  // namespace

int impliedinteq(MipWork *mip, int *count, int32_t *ind, double *val, double *rhs, WorkCounter *counter) {
  *count = 0;
  *rhs = 0;
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (m == 0 || n == 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const char *vt = mip->vtype;
  const char *sense = mip->rowsense ? mip->rowsense : pd->sense;
  MipBuf<double> agg(env), coefs(env);
  if (!agg.alloc(static_cast<size_t>(n), 0.0) || !coefs.alloc(static_cast<size_t>(n), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  double b = 0, work = 0;
  bool any = false;
  for (int i = 0; i < m; i++) {
    if (sense[i] != '=') continue;
    int64_t s = rm->rowbeg[i], e = rm->rowend[i];
    work += 2.0 * static_cast<double>(e - s);
    int q = 0;
    bool integral = true;
    double fixed = 0;
    for (int64_t t = s; t < e; t++) {
      int j = rm->rowind[t];
      if (ub[j] - lb[j] <= 1e-10) {
        fixed += rm->rowval[t] * lb[j];
      } else if (vt[j] == 'C') {
        integral = false;
        break;
      } else {
        coefs[q++] = rm->rowval[t];
      }
    }
    if (!integral || q < 2) continue;
    double g = gcddblvec(q, coefs.p);
    if (g < 0.001) g = 1;
    for (int64_t t = s; t < e; t++) {
      int j = rm->rowind[t];
      if (ub[j] - lb[j] > 1e-10) agg[j] += rm->rowval[t] / g;
    }
    b += (pd->rhs[i] - fixed) / g;
    any = true;
  }
  addwork(counter, work + 2.0 * n);
  if (!any) return 0;
  int k = 0;
  for (int j = 0; j < n; j++)
    if (std::fabs(agg[j]) >= 1e-10) {
      ind[k] = j;
      val[k++] = agg[j];
    }
  *count = k;
  *rhs = b;
  return 0;
}

int rootnodecallback(MipWork *mip, int alsonode, WorkCounter *counter) {
  MipWork *T = mip->top;
  Env *env = mipenv(mip);
  // A root after a tree restart counts as a node (no forced restart is
  // ever recorded yet, so every tree restart qualifies).
  if (T->treerestarts > 0) {
    setmipnodes(T, mipnodes(T) + 1);
    T->nodeallowance += 1;
  }
  double *work = counter ? &counter->work : nullptr;
  if (int rc = invokecb(env, mip, CB_MIP, mip->root, 0, work)) return rc;
  if (alsonode && env->submiplevel == 0)
    if (int rc = invokecb(env, mip, CB_MIPNODE, mip->root, 0, work)) return rc;
  logmipprogress(mip, counter);
  return 0;
}

void updaterootbound(NodeData **data, int keepfirst, int *updated, WorkCounter *) {
  NodeData *d = *data;
  MipWork *mip = d->mip;
  int s = d->status;
  if (s != NODE_OPEN && s != NODE_POSTPONED && s != NODE_INTERRUPTED) {
    double b = d->lpobj;
    if (!keepfirst) mip->rootpair[0] = b;
    mip->rootpair[1] = b;
    mip->rootlpobj = b;
    raisenodesetbound(mip, mip->rootpair[0]);
    raisenodesetbound(mip, b);
    if (updated) *updated = 1;
    if (hashelperlink(mip)) sharebound(mip, nullptr, getbestbound(mip->top, 0));
  }
  raisenodesetbound(mip, d->bound);
}

int rootcutloop(NodeHandle **node, MipRelax *relax, int degenmoves, int round, int final, int helpertype,
                int dropflag, WorkCounter *counter) {
  MipWork *mip = (*node)->data->mip;
  Env *env = mipenv(mip);
  RootSolve s{node, relax, mip, env, counter, degenmoves, round, final, helpertype, dropflag};
  // The root's own bound changes become global ones.
  if (int rc = buildnodebounds(*node, relax, counter)) return rc;
  NodeHandle *nd = *node;
  if (nd->nchg + nd->nfix0 + nd->nfix1 > 0 && mip->bounds) {
    applynodeboundchgs(nd, const_cast<double *>(getgloballb(mip)), const_cast<double *>(getglobalub(mip)), counter);
    nd->nchg = nd->nfix0 = nd->nfix1 = 0;
    if (int rc = propagateglobalbds(env, mip->bounds, 1, counter)) return rc;
  } else if (mip->bounds) {
    flushglobalbdchgs(mip, counter);
  }
  // The root callback, then the node's bounds tightened to the global ones.
  if (int rc = rootnodecallback(mip, round > 0, counter)) return rc;
  tightennodetoglobal(*node, nullptr);
  if (int rc = loadbounds(*node, relax, counter)) return rc;
  // Solve until the outcome settles, with degenerate moves only outside a
  // restart.
  s.D = mip->restartlevel != 0 ? 0 : degenmoves;
  for (;;) {
    bool go = false;
    if (int rc = solveonce(s, &go)) return rc;
    if (!go) break;
    if (s.i == 1) {
      if (int rc = syncsearchhelpers(mip, counter)) return rc;
      if (!runningor5(statusword(mip, counter))) break;
      int changed = 0;
      tightennodetoglobal(*node, &changed);
      if (changed) {
        if (int rc = loadbounds(*node, relax, counter)) return rc;
        continue;
      }
    }
    bool stop = false;
    if (int rc = maystarthelpers(s, &stop)) return rc;
    if (stop) break;
    bool again = false, ended = false;
    if (int rc = outcome(s, &again, &ended)) return rc;
    if (ended) return 0;
    if (again) continue;
    if (int rc = settle(s, &again)) return rc;
    if (!again) break;
  }
  bool done = false;
  if (int rc = closeroot(s, &done)) return rc;
  if (done) return 0;
  // The implied all-integer equation.
  int n = mip->model->pdata->numvars, q = 0;
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env);
  if (!ind.alloc(static_cast<size_t>(n), 0) || !val.alloc(static_cast<size_t>(n), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  double rhs = 0;
  if (int rc = impliedinteq(mip, &q, ind.p, val.p, &rhs, counter)) return rc;
  if (q > 2)
    if (int rc = propagateinteq(mip, *node, q, ind.p, val.p, nullptr, counter, rhs)) return rc;
  // An infeasible global domain makes the root infeasible.
  if (mip->bounds && isdomaininfeas(mip->bounds->global)) setnodestatus(env, *node, NODE_INFEASIBLE);
  return cleanimplbds(mip);
}

}  // namespace tvk
