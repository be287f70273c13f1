// Creation, set-up and release of the MIP working record, and the new root
// of a continued search.
#include "mip/mipwork.h"
#include "mip/productset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/miprows.h"
#include "env/errors.h"
#include "env/log.h"
#include "heuristics/fixedcharge.h"
#include "heuristics/heuristics.h"
#include "heuristics/schedule.h"
#include "heuristics/submipsolve.h"
#include "lp/solrec.h"
#include "mip/lazy.h"
#include "mip/mipbuf.h"
#include "mip/adaptrows.h"
#include "mip/cycledom.h"
#include "mip/decompfix.h"
#include "mip/relaxext.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/pairvars.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "nonlinear/nlenvelope.h"
#include "presolve/crush.h"
#include "presolve/miqcpforms.h"
#include "presolve/prepmodel.h"
#include "presolve/presolve.h"
#include "mip/roothelper.h"
#include "presolve/presolverec.h"
#include "presolve/switchedcols.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/thread.h"
#include "solve/scenarios.h"
#include "solve/scenariosearch.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

int hasquadparts(const ProblemData *pd) { return pd->numqnz > 0 || pd->numqconstrs > 0 || pd->numnlconstrs > 0; }

template <class T> int copyarray(Env *env, T **out, const T *src, size_t n) {
  *out = envalloc<T>(env, n > 0 ? n : 1);
  if (!*out) return OOM;
  if (n > 0 && src) std::memcpy(*out, src, n * sizeof(T));
  return 0;
}

// Column types followed by 'C' for every row.
int typesandrows(Env *env, char **out, const ProblemData *pd) {
  size_t n = static_cast<size_t>(pd->numvars), m = static_cast<size_t>(pd->numconstrs);
  *out = envalloc<char>(env, n + m + 1);
  if (!*out) return OOM;
  for (size_t j = 0; j < n; j++) (*out)[j] = pd->vtype ? pd->vtype[j] : 'C';
  std::memset(*out + n, 'C', m);
  (*out)[n + m] = '\0';
  return 0;
}

void initfields(MipWork *w) {
  setmipstatus(w, 1);
  w->created = 1;
  w->threads = 1;
  w->childindex = -1;
  w->heapworkers.store(1, std::memory_order_relaxed);
  w->minusone = -1.0;
  w->large1 = w->large2 = MIP_LARGE;
  w->lastnodeindex = -1;
  w->incnodemark = -1.0;
  w->restartlimit = MIP_LARGE;
  w->nobound = -1e100;
  w->rinsfixfrac = w->banditfixfrac = 0.9;
  w->minheurwork = MIN_HEUR_WORK;
  // No incumbent has this objective, so the first one is always improved.
  w->improvestate[1] = 1e101;
  w->cardtwooptlast = 1e101;
  for (int k = 0; k < 4; k++) w->stats[k] = 1e100;
  w->guideobj = 1e100;
  w->minusone2 = -1.0;
  w->rootbound = -1e100;
  w->rcstamp = -1;
  w->rcobj = -1e100;
  w->intinfest = MIP_LARGE;
  w->logmark2 = -1.0;
  w->cutround = -1;
  w->trialbound = -1e100;
}

// The chain links and the record's timer.
void linkchain(MipWork *w, MipWork *parent, Model *model, WorkCounter *counter) {
  if (parent) {
    w->parent = parent;
    w->top = parent->top;
    for (int k = 28; k <= 38; k++) w->stats[k] = parent->stats[k];
    for (int k = 2; k <= 3; k++) w->stats[k] = parent->stats[k];
    w->current = w;
    worktimerinitstart(&w->timer, counter, 1);
    return;
  }
  w->top = w->current = w;
  // A top record's clock also holds what the caller spent since the
  // model's optimisation began.
  worktimerinitstart(&w->timer, counter, 1);
  if (counter) {
    double elapsed = counter->start >= 0.0 ? getwalltime() - counter->start : 0.0;
    worktimeradd(&w->timer, elapsed - model->solvestartwall, counter->work - model->solvestartwork);
  }
  worktimersetactive(&w->timer);
}

int buildscenariomap(MipWork *w) {
  int K = scenindicators(w->model->pdata);
  if (K <= 0) return 0;
  w->scenariomap = envalloc<int32_t>(mipenv(w), static_cast<size_t>(K));
  if (!w->scenariomap) return OOM;
  for (int s = 0; s < K; s++) {
    if (!w->parent) {
      w->scenariomap[s] = s;
      continue;
    }
    if (int rc = childscenario(w, s, &w->scenariomap[s])) return rc;
  }
  return 0;
}

// A child takes every setting of its parent, a top record derives
// them from the parameters.
void takesettings(MipWork *w, MipWork *parent) {
  if (parent) {
    w->threads = parent->threads;
    std::memcpy(w->levels, parent->levels, sizeof w->levels);
    std::memcpy(w->carried, parent->carried, sizeof w->carried);
    w->disagg = parent->disagg;
    w->pooling = parent->pooling;
    w->prequad = parent->prequad;
    w->qobjtoconstr = parent->qobjtoconstr;
    w->presolveflag = parent->presolveflag;
    w->dealcount = parent->dealcount;
    w->quad = parent->quad;
    std::memcpy(w->tolerances, parent->tolerances, sizeof w->tolerances);
    w->carried2 = parent->carried2;
    std::memcpy(w->miqcp, parent->miqcp, sizeof w->miqcp);
    w->fixqcp = parent->fixqcp;
    w->fixedcharge = parent->fixedcharge;
    w->workercount = parent->workercount;
    w->activeworkers = parent->activeworkers;
    return;
  }
  Env *env = mipenv(w);
  w->threads = getthreadcount(env);
  w->workercount = getmaxthreads(env);
  w->activeworkers = w->threads;
  derivemiplevels(w);
}

// Root marks, limits, meters, the column and row marks and the row senses
// of the record.
int setupcounters(MipWork *w, Model *caller, WorkCounter *counter) {
  Env *env = mipenv(w);
  const ProblemData *cpd = caller->pdata;
  if (w->presolve && w->presolve->restarthint) w->presolveflag = 1;
  w->rootpair[0] = w->rootpair[1] = -1e100;
  w->boundinit = -1e100;
  w->rootmark = -1;
  w->depthoffset = 0;
  w->completing = 0;
  w->logmark1 = 0.0;
  w->logmark2 = 0.0;
  w->restartlimit = hasquadparts(cpd) || cpd->numsos > 0 ? 10 : 50;
  for (WorkTimer &t : w->meters) worktimerinit(&t, 0);
  for (WorkTimer &t : w->meters2) worktimerinit(&t, 0);
  for (WorkTimer &t : w->heurmeters) worktimerinit(&t, 0);
  for (WorkTimer &t : w->cutmeters) worktimerinit(&t, 0);
  if (!w->parent) {
    worktimeradd(&w->meters[METER_PRESOLVE], caller->presolvetime, caller->presolvework);
    summipwork(w);
  }
  worktimerstart(&w->meters[METER_SETUP], counter);
  const ProblemData *pd = w->model->pdata;
  size_t n = static_cast<size_t>(pd->numvars), m = static_cast<size_t>(pd->numconstrs);
  w->colrowmarks = envzalloc<int32_t>(env, n + m + 1);
  if (!w->colrowmarks) return OOM;
  return copyarray(env, &w->rowsense, pd->sense, m);
}

// A child deep in the tree shows its nodes below its parent's.
void setdepthoffset(MipWork *w) {
  MipWork *t = w->top;
  if (w->parent && mipnodes(t) > t->nodemark) {
    RandState r{w->model->randstate};
    w->depthoffset = w->parent->depthoffset + 9 + randint(&r) % 7;
  }
  if (t->treerestarts == 0) w->quickdive = mipenv(w)->TORV_PAR_QUICKDIVE;
}

// The column types, the model's original ones kept beside the record's
// working copies, and the row senses.
int copytypes(MipWork *w, WorkCounter *counter) {
  Env *env = mipenv(w);
  const ProblemData *pd = w->model->pdata;
  size_t n = static_cast<size_t>(pd->numvars);
  int rc = copyarray(env, &w->origvtype, pd->vtype, n);
  if (!rc && !pd->vtype) std::memset(w->origvtype, 'C', n);
  if (!rc) rc = typesandrows(env, &w->vtype, pd);
  if (!rc) rc = typesandrows(env, &w->vtype2, pd);
  if (rc) return rc;
  // The model's own senses serve unless both quadratic and bilinear rows
  // exist, which need one array of both.
  if (pd->numqconstrs > 0 && pd->numbilinear > 0) {
    size_t q = static_cast<size_t>(pd->numqconstrs), b = static_cast<size_t>(pd->numbilinear);
    w->qcsense = envalloc<char>(env, q + b);
    if (!w->qcsense) return OOM;
    std::memcpy(w->qcsense, pd->qcsense, q);
    std::memcpy(w->qcsense + q, pd->bilinsense, b);
    w->ownsqcsense = 1;
  } else {
    w->qcsense = pd->numqconstrs > 0 ? pd->qcsense : pd->bilinsense;
  }
  if (pd->numqconstrs > 0 || pd->numbilinear > 0) return classifyqrows(w, counter);
  return 0;
}

void freeworkers(MipWork *w) {
  if (!w->workers) return;
  while (w->workercount > 0) {
    freeworkerctx(&w->workers[w->workercount - 1]);
    w->workercount--;
    if (w->activeworkers > w->workercount) w->activeworkers = w->workercount;
  }
  envfreep(mipenv(w), &w->workers);
}

double objnormof(const ProblemData *pd) {
  double s = 0.0;
  for (int j = 0; j < pd->numvars; j++) s += pd->obj[j] * pd->obj[j];
  return std::sqrt(s);
}

}  // namespace

int mipworkinit(Model *model, MipWork *parent, int takeover, MipWork **out, WorkCounter *counter) {
  *out = nullptr;
  Model *pm = model->presolved;
  if (!pm || !pm->pdata) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = pm->env;
  MipWork *w = envzalloc<MipWork>(env, 1);
  if (!w) return OOM;
  *out = w;
  w->model = pm;
  w->presolve = model->presolverec;
  w->helper = parent ? parent->helper : model->helperlink;
  // A record that takes over the presolved model outlives the caller.
  if (!parent && !takeover) w->origmodel = model;
  initfields(w);
  linkchain(w, parent, model, counter);
  if (int rc = newmutex(env, &w->mutex)) return rc;
  if (int rc = buildscenariomap(w)) return rc;
  takesettings(w, parent);
  if (int rc = setupcounters(w, model, counter)) return rc;
  setdepthoffset(w);
  if (int rc = setupqobj(w)) return rc;
  return copytypes(w, counter);
}

// The owned sets and the worker contexts.
int mipworksets(MipWork *w, int inherit, WorkCounter *counter, Model *caller) {
  Env *env = mipenv(w);
  const ProblemData *pd = w->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  int rc = 0;
  if (!w->parent && (rc = newnodeset(w))) return rc;
  if ((rc = newcliquetable(&w->cliques, w, m, pd->numnz / 5 + 10000))) return rc;
  if ((rc = newcliquetable(&w->implcliques, w, m, pd->numnz + 10000))) return rc;
  if ((rc = newboundset(w, counter))) return rc;
  closescenbounds(w);
  size_t block = 2 * static_cast<size_t>(n) + static_cast<size_t>(m);
  w->valmin = envalloc<double>(env, block + 1);
  if (!w->valmin) return OOM;
  w->valmax = w->valmin + n;
  w->rowvalmin = w->valmin + 2 * static_cast<size_t>(n);
  for (int j = 0; j < n; j++) {
    w->valmin[j] = 1e30;
    w->valmax[j] = -1e30;
  }
  for (int i = 0; i < m; i++) w->rowvalmin[i] = 1e30;
  if (pd->numbilinear > 0) {
    w->prodslots = envzalloc<void *>(env, static_cast<size_t>(pd->numbilinear));
    if (!w->prodslots) return OOM;
  }
  if (env->submiplevel == 0 && env->DualReductions == 1 && n >= 100 && scenindicators(pd) <= 1 && pd->numsos == 0 &&
      pd->numqnz == 0 && pd->numqconstrs == 0 && pd->numbilinear == 0 && pd->numgenconstrs == 0 &&
      pd->numnz < 2.5 * n && pd->numnz <= 2000000000 && (rc = detectflownetwork(w, counter)))
    return rc;
  if (env->TORV_PAR_FIXEDCHARGE) {
    if (env->submiplevel != 0) w->fixedcharge = 0;
    else if ((rc = markfixedcharge(w))) return rc;
  }
  DomainView dv{};
  if ((rc = viewdomain(env, w->bounds, &dv))) return rc;
  w->chgcountatsetup = dv.chgcount;
  if ((rc = newcutpool(w, &w->cutpool))) return rc;
  if ((rc = newcutpool(w, &w->cutpool2))) return rc;
  if (caller && caller->lazy && (rc = setuplazycons(w, caller, counter))) return rc;
  if ((rc = newsolpool(w))) return rc;
  MipWork *p = w->parent;
  for (int k = 0; k < 3; k++) {
    PseudoCostSet *src = k == 0 && inherit && p ? p->pcosts[0] : nullptr;
    int32_t *map = nullptr;
    if (src && w->presolve) map = w->presolve->colmap;
    if ((rc = createpcostset(w, src, map, &w->pcosts[k]))) return rc;
  }
  if ((rc = newconsset(env, &w->consset1, n, 1, 1)) || (rc = newconsset(env, &w->consset2, n, 0, 1))) return rc;
  w->obbtcutoff = 1e100;
  if (!p && pd->numqnz > 0 && pd->numqconstrs == 0 && !(env->Method >= -1 && env->Method <= 1) &&
      env->NodeMethod != 2) {
    const char *what = env->Method == 2 ? "Barrier" : env->Method == 6 ? "PDHG" : "Concurrent";
    logprintf(env, "Warning: %s not supported for solving QP root relaxation\n", what);
    logprintf(env, "         Using dual simplex\n");
  }
  if (w->activeworkers > 0 && w->workercount > 0) {
    w->workers = envzalloc<WorkerContext *>(env, static_cast<size_t>(w->workercount));
    if (!w->workers) return OOM;
    for (int k = 0; k < w->workercount; k++)
      if ((rc = createworkerctx(w, k, &w->workers[k], counter))) return rc;
  }
  w->objnorm = objnormof(pd);
  return 0;
}

// The special forms of the quadratic rows (qcspecial) and the binary that
// switches each column (qclinked), which the cuts of those forms read. The
// model's constraints stay as they are: the record classifies, it does not
// rewrite.
int classifyqcforms(MipWork *w, WorkCounter *counter) {
  Env *env = mipenv(w);
  Model *m = w->model;
  const ProblemData *pd = m->pdata;
  if (pd->numqconstrs <= 0) return 0;
  envfree(env, w->qcspecial);
  envfree(env, w->qclinked);
  w->qcspecial = envalloc<int32_t>(env, static_cast<size_t>(pd->numqconstrs) + 1);
  w->qclinked = envalloc<int32_t>(env, static_cast<size_t>(pd->numvars) + 1);
  if (!w->qcspecial || !w->qclinked) return OOM;
  if (int rc = findswitchedcols(m, w->qclinked, nullptr, nullptr)) return rc;
  MiqcpFormStats stats{};
  return classifymiqcpforms(m, w->qcspecial, &stats, w->qclinked, counter);
}

// The analyses of the model.
int mipworkanalyses(MipWork *w, WorkCounter *counter) {
  Env *env = mipenv(w);
  ProblemData *pd = w->model->pdata;
  int rc = 0;
  if (env->TORV_PAR_IMPLIEDINT == 1 && (rc = detectimplint(w, counter))) return rc;
  if (env->TORV_PAR_NETIMPLIED == 1 && (rc = detectnetimplint(w, counter))) return rc;
  // The search's row copy was ordered by the model's types; columns that
  // became integer must join the binary run that propagation and clique
  // extraction read as a sorted list.
  if (w->bounds && (rc = sortmiprows(env, w->bounds->rows, pd, w->vtype, counter))) return rc;
  if ((rc = setrelaxtypes(w))) return rc;
  if (env->TORV_PAR_DUALIMPLBRANCH == 1 && env->DualReductions == 1 && (rc = setbranchtypes(w))) return rc;
  if ((rc = computeobjgranularity(w))) return rc;
  // The model keeps its own column types: the implied integers hold only
  // at some optimal point (or within tolerances), and a solution that is
  // fractional in one of them is still a feasible point of the model.
  if (pd->numnlconstrs > 0) {
    int visited = 0;
    if ((rc = analysenlpolys(w->model, counter, &visited))) return rc;
  }
  if ((rc = sortmodelrows(w->model, w->vtype, counter))) return rc;
  if ((rc = deriveimplbds(w, counter))) return rc;
  if (env->DualReductions == 1 && (rc = dualimplbds(w, counter))) return rc;
  if ((rc = classifymiprows(w, counter))) return rc;
  if ((rc = computelocks(w))) return rc;
  if (env->Heuristics > 0 && (rc = computelockchains(env, w, counter))) return rc;
  if ((rc = findbranchsets(w))) return rc;
  if ((rc = extractcliques(w->cliques, w, counter))) return rc;
  if ((rc = classifyqcforms(w, counter))) return rc;
  if ((rc = resolvemiqcp(w))) return rc;
  if ((rc = findeqchains(w))) return rc;
  if (env->submiplevel == 0 && env->TORV_PAR_PAIRVARS == 1) {
    int feasible = 1;
    if ((rc = buildpairvars(w, counter))) return rc;
    if (w->pairvars && w->bounds &&
        (rc = proppairgroups(w, getgloballb(w), getglobalub(w), &feasible, counter)))
      return rc;
    if (!feasible) setmipstatus(w->top, 3);
  }
  if ((env->Cuts != 0 || pd->numnz <= 2000000000) && (rc = addcancelrows(w, counter))) return rc;
  if (env->DualReductions == 1 && (rc = findduelingvubs(w, counter))) return rc;
  if ((rc = initcutoffbds(w, counter))) return rc;
  return finddefcols(w);
}

namespace {

// The hint values hv of the nin columns the presolve pr starts from, as
// values of the n columns of the record (1e101 where none). Presolve may
// shift, scale, negate or merge the columns it keeps: the hints go through
// the same crush as a partial MIP start, so that a hinted point keeps its
// meaning; a column whose presolved value the given hints do not fix gets
// none.
int crushhints(Env *env, PresolveRec *pr, const double *hv, int nin, int n, double *out) {
  for (int k = 0; k < n; k++) out[k] = 1e101;
  if (!pr) {
    for (int j = 0; j < std::min(nin, n); j++)
      if (hv[j] < 1e101) out[j] = hv[j];
    return 0;
  }
  const int O = std::max(nin, static_cast<int>(pr->origcols));
  const int N = std::max(n, static_cast<int>(pr->totalcols));
  MipBuf<double> x(env), y(env);
  if (!x.alloc(static_cast<size_t>(O) + 1, 1e101) || !y.alloc(static_cast<size_t>(N) + 1, 1e101)) return OOM;
  for (int j = 0; j < nin; j++)
    if (hv[j] < 1e101) x[static_cast<size_t>(j)] = hv[j];
  if (int rc = crushsol(env, pr, nullptr, nullptr, x.p, y.p, nullptr, 0, nullptr)) return rc;
  for (int k = 0; k < n; k++)
    if (std::fabs(y[static_cast<size_t>(k)]) < 1e100) out[k] = y[static_cast<size_t>(k)];
  return 0;
}

// Per-column inputs through the presolve's column map.
int mapcolumninputs(Model *caller, MipWork *w) {
  Env *env = mipenv(w);
  int n = w->model->pdata->numvars;
  const PresolveRec *pr = w->presolve;
  int nin = w->parent ? w->parent->model->pdata->numvars : caller->pdata->numvars;
  auto mapped = [&](int j) { return pr ? (j < pr->mapcols ? pr->colmap[j] : -1) : j; };
  auto mapints = [&](const int32_t *src, int32_t **out, int32_t fill) -> int {
    if (!src) return 0;
    *out = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
    if (!*out) return OOM;
    for (int j = 0; j < n; j++) (*out)[j] = fill;
    int any = 0;
    for (int j = 0; j < nin; j++) {
      int k = mapped(j);
      if (k >= 0 && k < n) {
        (*out)[k] = src[j];
        any = 1;
      }
    }
    if (!any) envfreep(env, out);
    return 0;
  };
  MipWork *p = w->parent;
  int rc = mapints(p ? p->priorities : caller->branchpriority, &w->priorities, 0);
  if (!rc) rc = mapints(p ? p->hintpri : caller->varhintpri, &w->hintpri, 0);
  if (!rc && env->TORV_PAR_IGNOREPRIORITIES != 1) rc = mapints(p ? p->partition : caller->partition, &w->partition, -1);
  if (!rc && p) rc = mapints(p->inhint1, &w->inhint1, 0);
  if (!rc && p) rc = mapints(p->inhint2, &w->inhint2, 0);
  if (rc) return rc;
  const double *hv = p ? p->hintval : caller->varhintval;
  if (hv) {
    w->hintval = envalloc<double>(env, static_cast<size_t>(n) + 1);
    if (!w->hintval) return OOM;
    if (int rc = crushhints(env, w->presolve, hv, nin, n, w->hintval)) return rc;
    int any = 0;
    for (int j = 0; j < n; j++) any |= w->hintval[j] < 1e101;
    if (!any) {
      envfreep(env, &w->hintval);
      envfreep(env, &w->hintpri);
    }
  }
  // Hints given without priorities all have priority 0.
  if (w->hintval && !w->hintpri) {
    w->hintpri = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
    if (!w->hintpri) return OOM;
  }
  return 0;
}

// Known solutions offered to the new record.
int offersolutions(Model *caller, MipWork *w, WorkCounter *counter) {
  MipWork *p = w->parent;
  int out = 0, rc = 0;
  if (!p) {
    const MipResult *r = caller->mipresult;
    if (!r) return 0;
    for (int k = 0; k < r->saved.count && !rc; k++)
      rc = submitmipsol(caller, w, r->saved.sols[k], 1, 1, 0, &out, counter);
    for (int s = 0; s < r->saved.numscen && !rc; s++)
      if (r->saved.scensols && r->saved.scensols[s]) rc = submitmipsol(caller, w, r->saved.scensols[s], 1, 0, 0, &out, counter);
    return rc;
  }
  PoolView pv{}, own{};
  if (p->solpool && (rc = viewsolpool(mipenv(p), p->solpool, &pv))) return rc;
  // The parent's vectors are offered as they are kept in its space (read
  // through getpoolsol: the pool keeps most of them sparse).
  MipBuf<double> y(mipenv(w));
  if (pv.count > 0 && !y.alloc(static_cast<size_t>(p->model->pdata->numvars) + 1, 0.0)) return OOM;
  for (int k = 0; k < pv.count && !rc; k++) {
    if (w->solpool && (rc = viewsolpool(mipenv(w), w->solpool, &own))) return rc;
    if (own.count >= mipenv(w)->PoolSolutions) break;
    int exists = 0;
    if ((rc = getpoolsol(p->solpool, k, y.p, &exists))) return rc;
    if (exists) rc = submitmipsol(nullptr, w, y.p, 0, 1, 0, &out, counter);
  }
  for (int s = 0; s < pv.scencount && !rc; s++)
    if (pv.scenx && pv.scenx[s]) rc = submitmipsol(nullptr, w, pv.scenx[s], 0, 0, 0, &out, counter);
  if (!rc && w->solpool && (rc = viewsolpool(mipenv(w), w->solpool, &own))) return rc;
  if (!rc && p->guide && p->guiderank == 0 && own.count == 0)
    rc = submitmipsol(nullptr, w, p->guide, 0, 1, 0, &out, counter);
  return rc;
}

// Restarts the set-up already asks for.
int requestrestarts(Model *caller, MipWork *w) {
  Env *env = mipenv(w);
  int rc = 0, worthwhile = 0;
  if ((rc = restartworthwhile(env, w, &worthwhile))) return rc;
  if (worthwhile && (rc = requestrestart(w, 1))) return rc;
  if (!w->parent && env->TORV_PAR_ROOTREPRE == 1 && (rc = requestrestart(w, 1))) return rc;
  if (w->presolve && w->presolve->restarthint && (rc = requestrestart(w, 4))) return rc;
  // The rule on the quadratic reduction counts of the presolve record
  // waits for the MIP presolve, which keeps those counts.
  if (w->model->pdata->numnlconstrs > 0 && caller->nlexprs && (rc = requestrestart(w, 1))) return rc;
  return 0;
}

}  // namespace

int mipworkroot(Model *caller, MipWork *w, int inherit, int takeover, WorkCounter *counter) {
  Env *env = mipenv(w);
  int rc = createnode(nullptr, w, &w->root);
  if (rc) return rc;
  for (MipWork *a = w; a; a = a->parent) a->current = w;
  MipWork *p = w->parent;
  if (inherit && p) {
    if ((rc = inheritpoolcuts(w, p->cutpool, counter)) || (rc = inheritpoolcuts(w, p->cutpool2, counter))) return rc;
    // The parent's cutoff-dependent bounds come with its bound set, which
    // hands them on through setcutoffbd once it keeps them.
  }
  // Cuts stored on the caller's model are in the top record's space.
  if (!p && (rc = importmodelcuts(w, caller, counter))) return rc;
  if ((rc = mapcolumninputs(caller, w))) return rc;
  if ((rc = offersolutions(caller, w, counter))) return rc;
  if (!p && env->submiplevel == 0) {
    const ProblemData *pd = w->model->pdata;
    int nb = 0, ni = 0;
    for (int j = 0; j < pd->numvars; j++) {
      nb += w->vtype[j] == 'B';
      ni += w->vtype[j] != 'B' && w->vtype[j] != 'C';
    }
    logprintf(env, "Variable types: %d continuous, %d integer (%d binary)\n", pd->numvars - nb - ni, nb + ni, nb);
  }
  if ((rc = requestrestarts(caller, w))) return rc;
  if (scenindicators(w->model->pdata) > 0) {
    if ((rc = newscensearch(w))) return rc;
    // The parent's sub-models search its own model, which the child's
    // search no longer works on.
    if (p) freescensearch(mipenv(p), p);
  }
  worktimerstop(&w->meters[METER_SETUP], counter);
  summipwork(w);
  if ((w->restartlevel == 1 || w->restartlevel == 4) && env->TORV_PAR_MIPLIM < 1e100) {
    if (env->Heuristics > 0.025) {
      MipWork *T = w->top ? w->top : w;
      WorkerContext *w0 = T->workers && T->workercount > 0 ? T->workers[0] : nullptr;
      worktimerstart(&w->meters[METER_ROOTHEUR], counter);
      rc = runblindheurs(w->root, w0, 0, w->heurmeters, w->stats, counter);
      worktimerstop(&w->meters[METER_ROOTHEUR], counter);
      if (rc) return rc;
    }
    summipwork(w);
  } else {
    if (w->presolve) w->presolve->restarthint = 0;
    if (ROOT_PROCESSING_BUILT && (rc = processroot(&w->root, w, counter))) return rc;
    MipWork *t = w->top;
    if (t->rootpair[0] <= -1e100) {
      t->rootpair[0] = w->rootpair[0];
      t->rootpair[1] = w->rootpair[1];
    }
  }
  setnodestatus(env, w->root, 0);
  if (p) {
    MipWork *t = w->top;
    if (!envresize(mipenv(t), &t->children, static_cast<size_t>(t->childcount) + 1)) return OOM;
    w->childindex = t->childcount;
    t->children[t->childcount++] = w;
    w->current = p;
  } else {
    w->childindex = -1;
  }
  if ((rc = addopennode(w, w->root))) return rc;
  if (takeover) {
    caller->presolved = nullptr;
    caller->presolverec = nullptr;
    w->ownsmodel = 1;
  }
  return 0;
}

int createmipwork(Model *model, MipWork *parent, int inherit, int takeover, MipWork **out, WorkCounter *counter) {
  *out = nullptr;
  // The current links of the ancestors, restored when set-up fails.
  MipWork *saved[64];
  int nsaved = 0;
  for (MipWork *a = parent; a && nsaved < 64; a = a->parent) saved[nsaved++] = a->current;
  MipWork *w = nullptr;
  int rc = mipworkinit(model, parent, takeover, &w, counter);
  if (!rc) rc = mipworksets(w, inherit, counter, model);
  if (!rc) rc = mipworkanalyses(w, counter);
  if (!rc) rc = mipworkroot(model, w, inherit, takeover, counter);
  if (!rc) {
    *out = w;
    return 0;
  }
  if (!w) return rc;
  Env *env = mipenv(w);
  if (w->root) {
    releasenode(env, w->root, w->top->nodeset, 0);
    w->root = nullptr;
  }
  int k = 0;
  for (MipWork *a = parent; a && k < nsaved; a = a->parent) a->current = saved[k++];
  MipWork *t = w->top;
  if (parent && t->childcount > 0 && t->children[t->childcount - 1] == w) t->childcount--;
  freemipwork(env, &w);
  return rc;
}

void freemipwork(Env *env, MipWork **pmip) {
  if (!pmip || !*pmip) return;
  MipWork *w = *pmip;
  // A helper never outlives the record it works for.
  stopsearchhelpers(w, 1);
  freefeashelper(w);
  freepresolvehelper(w);
  freescensearch(env, w);
  freeworkers(w);
  freenodeset(env, &w->nodeset);
  // The record owns its root. Releasing the last node below it, or the
  // root itself, frees it and clears the link, so a root still linked here
  // is one nobody else frees; the workers and the open set hold no node
  // below it any more.
  if (w->root) releasenode(env, w->root, nullptr, 0);
  w->root = nullptr;
  for (int k = 0; k < w->childcount; k++) freemipwork(env, &w->children[k]);
  envfreep(env, &w->children);
  freepairvars(env, &w->pairvars);
  freedecomprows(env, &w->decomprows);
  {
    ProductSet *products = static_cast<ProductSet *>(w->products);
    freeproductset(env, &products);
    w->products = nullptr;
  }
  freesymmetry(env, w);
  freeflownetwork(env, &w->flownet);
  freeboundset(env, &w->bounds);
  freecliquetable(env, &w->cliques);
  freecliquetable(env, &w->implcliques);
  freecutpool(env, &w->cutpool);
  freecutpool(env, &w->cutpool2);
  for (PseudoCostSet *&s : w->pcosts) freepcostset(env, &s);
  freeconsset(env, &w->consset1);
  freeconsset(env, &w->consset2);
  freesolpool(env, &w->solpool);
  freesolstate(env, w);
  freemipadapt(env, w);
  freemutex(env, w->mutex);
  for (char **a : {&w->vtype, &w->vtypealt, &w->vtype2, &w->vtypebranch, &w->origvtype, &w->rowsense, &w->sosmark})
    envfreep(env, a);
  if (w->ownsqcsense) envfreep(env, &w->qcsense);
  envfreep(env, &w->mccviols);
  freepwlrc(env, &w->pwlrc);
  for (int32_t **a : {&w->scenariomap, &w->branchsetstart, &w->branchsetmembers, &w->rowclass, &w->qcflags,
                      &w->eqlist, &w->eqcount, &w->uplocks, &w->downlocks, &w->flaguplocks, &w->flagdownlocks,
                      &w->genmembers, &w->chaindir, &w->chainlevel, &w->inhint1, &w->inhint2, &w->qindex,
                      &w->rccols, &w->qcmap1, &w->qcmap2, &w->priorities, &w->defcols, &w->defrows, &w->hintpri,
                      &w->partition, &w->colrowmarks, &w->substmap, &w->qcspecial, &w->qclinked, &w->obbttries})
    envfreep(env, a);
  for (double **a : {&w->rowminabs, &w->rowmaxabs, &w->guide, &w->obbtmult, &w->valmin, &w->qdiag, &w->qvalue,
                     &w->rcvalues, &w->hintval, &w->nlstart, &w->roundedpt, &w->substscale})
    envfreep(env, a);
  envfreep(env, &w->eqstart);
  envfreep(env, &w->qstart);
  envfreep(env, &w->prodslots);
  if (w->savedcuts) {
    freecutlist(env, w->savedcuts);
    envfreep(env, &w->savedcuts);
  }
  if (w->helperpresolve) freepresolverec(env, &w->helperpresolve);
  if (w->helpermodel) freemodelinternal(&w->helpermodel);
  Model *model = w->ownsmodel ? w->model : nullptr;
  PresolveRec *pr = w->ownsmodel ? w->presolve : nullptr;
  if (pr) freepresolverec(env, &pr);
  envfree(env, w);
  *pmip = nullptr;
  if (model) freemodelinternal(&model);
}

int restartrootnode(MipWork *mip, WorkCounter *counter) {
  MipWork *t = mip->top;
  int rc = 0;
  for (int k = 0; k < t->workercount && !rc; k++)
    if (t->workers && t->workers[k]) {
      // A suspended sub-solve belongs to the search being restarted.
      freesubmipmodel(mipenv(t), t->workers[k]);
      freesubmipsearch(mipenv(t), t->workers[k]);
      rc = returnworkernodes(t->workers[k]);
    }
  if (!rc) rc = prunenodeset(t, -1e100);
  if (!rc) rc = createnode(nullptr, mip, &mip->root);
  if (!rc && ROOT_PROCESSING_BUILT) rc = processroot(&mip->root, mip, counter);
  if (!rc) rc = addopennode(mip, mip->root);
  return rc;
}

}  // namespace tvk
