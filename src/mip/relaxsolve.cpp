// Solving the relaxation of a search node: the method choice (cold at the
// root, warm from a basis at nodes, with a learned choice between the dual
// and the primal simplex), one solve with its settings saved and restored,
// the repairs after numerical trouble, the root line and the reading of
// the outcome into the node.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cuts/cutloop.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/quality.h"
#include "heuristics/norelheur.h"
#include "iis/infproof.h"
#include "lp/lpopt.h"
#include "lp/lpquality.h"
#include "lp/solrec.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "lp/variants.h"
#include "mip/adaptrows.h"
#include "mip/degen.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rcnode.h"
#include "mip/relaxlp.h"
#include "mip/roothelper.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int STAT_SOLVES = 239;
constexpr int STAT_ITERS = 242;
constexpr int STAT_WORK = 245;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// An attribute that is not available reads as 0.
double attrzero(Model *lp, const char *name) {
  double v = 0;
  if (TVKgetdblattr(handle(lp), name, &v)) return 0;
  return v;
}

// The same for an int attribute (BarIterCount is one).
double intattrzero(Model *lp, const char *name) {
  int v = 0;
  if (TVKgetintattr(handle(lp), name, &v)) return 0;
  return v;
}

double counterwork(const WorkCounter *c) { return c ? c->work : 0.0; }

// The parameters one solve changes, saved on entry and written back on
// every exit.
struct SolveParams {
  Env *env;
  Model *lp;
  int concurrent, presolve, method, threads, pricing;
  bool hadwork;
  double cutoff, runcutoff, vtimelimit, cutoffpivots;
  explicit SolveParams(Model *m) : env(m->env), lp(m) {
    concurrent = env->ConcurrentMethod;
    presolve = env->Presolve;
    method = env->Method;
    threads = env->Threads;
    pricing = env->SimplexPricing;
    cutoff = env->Cutoff;
    hadwork = lp->lpwork != nullptr;
    runcutoff = hadwork ? lp->lpwork->cutoff : 1e100;
    vtimelimit = env->TORV_PAR_VTIMELIMIT;
    cutoffpivots = env->TORV_PAR_CUTOFFPIVOTS;
  }
  ~SolveParams() {
    env->ConcurrentMethod = concurrent;
    env->Presolve = presolve;
    env->Method = method;
    env->Threads = threads;
    env->SimplexPricing = pricing;
    env->Cutoff = cutoff;
    // A working record made by the solve took the lowered cutoff; it goes
    // back to the relaxation's.
    if (lp->lpwork) lp->lpwork->cutoff = hadwork ? runcutoff : cutoff;
    env->TORV_PAR_VTIMELIMIT = vtimelimit;
    env->TORV_PAR_CUTOFFPIVOTS = cutoffpivots;
  }
};

// Installs the solve settings of methods, pricing and cutoff pivots.
void setmethod(Env *L, int method, int aux, int pricing, int cutoffpivots) {
  L->Method = method;
  if (aux != -1) L->ConcurrentMethod = aux;
  L->SimplexPricing = pricing;
  L->TORV_PAR_CUTOFFPIVOTS = cutoffpivots;
}

// A cold simplex solve goes through presolve when presolve can pay off.
bool coldpresolve(const Env *L, Model *lp, const MipWork *mip) {
  int p = L->TORV_PAR_RELAXPREP;
  if (p == 0) return false;
  if (p > 0 || L->Presolve == 2 || L->PreDual == 1) return true;
  return L->PreDual != 0 && L->PreDual != 1 && !isqp(lp) &&
         mip->model->pdata->numconstrs > 5 * lp->pdata->numvars;
}

// The simplex from the node's basis, or from the LP's working record when
// it still holds one.
int warmsimplex(Model *lp, NodeHandle *node, int method, WorkCounter *counter) {
  NodeData *d = node->data;
  const int *cs = nullptr, *rs = nullptr;
  if (!lp->lpwork && d->colstat && d->basisrows == lp->pdata->numconstrs) {
    cs = d->colstat;
    rs = d->rowstat;
  }
  int rc = runsimplex(lp, method, cs, rs, nullptr, nullptr, nullptr, nullptr, counter);
  if (rc == 100001 && cs) rc = runsimplex(lp, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  return rc;
}

const char *rootstatustext(int st, char *buf, size_t size, double obj) {
  switch (st) {
    case TVK_OPTIMAL:
      std::snprintf(buf, size, "objective %.6e", obj);
      return buf;
    case TVK_INFEASIBLE: return "infeasible";
    case TVK_INF_OR_UNBD: return "infeasible or unbounded";
    case TVK_UNBOUNDED: return "unbounded";
    case TVK_CUTOFF: return "cutoff";
    case TVK_ITERATION_LIMIT: return "iteration limit";
    case TVK_TIME_LIMIT: return "time limit";
    case TVK_INTERRUPTED: return "interrupted";
    case TVK_NUMERIC: return "numerical trouble";
    case TVK_SUBOPTIMAL: return "sub-optimal";
    case TVK_WORK_LIMIT: return "work limit";
    case TVK_MEM_LIMIT: return "memory limit";
    default: return "unknown termination status";
  }
}

// Adds a residual to its sum and to the class of its size against tol:
// below 0.01 tol, below tol, below 100 tol, above.
void addresidual(double *stats, int sum, double r, double tol) {
  stats[sum] += r;
  int c = r < 0.01 * tol ? 0 : r < tol ? 1 : r < 100 * tol ? 2 : 3;
  stats[sum + 1 + c] += 1;
}

// A share TORV_PAR_TREERESIDUALS of the relaxation solves is sampled for
// the largest primal and dual residuals; the accumulator in stats[28]
// says when the next sample is due.
void sampleresiduals(Env *E, Model *lp, double *stats) {
  double p = E->TORV_PAR_TREERESIDUALS;
  if (p <= 0) return;
  double prev = stats[28], acc = prev + p;
  if (prev == 0) {
    acc = 1;
    stats[2] = stats[3] = 0;
  }
  if (std::floor(acc) > std::floor(prev)) {
    if (computesolquality(lp, nullptr, nullptr) || !lp->solquality) return;
    double primal = std::max(0.0, lp->solquality->constrresidual);
    double dual = std::max(0.0, lp->solquality->dualresidual);
    stats[2] = std::max(stats[2], primal);
    stats[3] = std::max(stats[3], dual);
    addresidual(stats, 29, primal, E->FeasibilityTol);
    addresidual(stats, 34, dual, E->OptimalityTol);
  }
  stats[28] = acc;
}

}  // namespace

void learnnodemethod(MipWork *mip, int warmcode, int nodemethod, const double *stats, LearnedChoice *out) {
  int def = warmcode == 0 ? 2 : 0;
  auto pick = [](int k, LearnedChoice *o) {
    o->k = k;
    o->method = k == 2 ? 0 : 1;
    o->pricing = k == 1 ? 2 : -1;
  };
  pick(def, out);
  out->worklimit = 1e100;
  out->fallback = -1;
  double n0 = stats[STAT_SOLVES], n1 = stats[STAT_SOLVES + 1], n2 = stats[STAT_SOLVES + 2];
  double w0 = stats[STAT_WORK], w1 = stats[STAT_WORK + 1], w2 = stats[STAT_WORK + 2];
  if (n0 < 10) return;
  double r = stats[STAT_ITERS] / n0;
  if (r < 20) return;
  double e = 1e100, a = 1e100;
  int choice = def, j = def;
  if (nodemethod == -1 || nodemethod == 1) {
    e = w0 / (n0 + 100);
    choice = 0;
    if (w1 / (n1 + 50) < e) {
      e = w1 / (n1 + 50);
      choice = 1;
    }
    a = w0 / n0;
    j = 0;
    if (n1 >= 10 && w1 / n1 < a) {
      a = w1 / n1;
      j = 1;
    }
  }
  bool nearroot = mip && getbestbound(mip->top, 0) - mip->rootlpobj <= 1e-10;
  bool primal = (nodemethod == -1 || nodemethod == 0) && r >= 100 && (nearroot || r >= 3000) &&
                1.2 * w2 / (n2 + 50) < e;
  if (primal) {
    pick(2, out);
    if (j != 2) {
      out->worklimit = 2.0 * std::min(a, w0 / n0) + 1e7;
      out->fallback = j;
    }
    return;
  }
  pick(choice, out);
}

int choosenodemethod(NodeHandle *node, MipRelax *relax, int *method, int *aux, int *warm, int *coldflag) {
  NodeData *d = node->data;
  bool w = (d->lpresult && d->lpresult->lpstatus == TVK_INTERRUPTED) || d->colstat || hasstoredbasis(relax->lpmodel);
  if (w) {
    *method = relax->warmmethod;
    *aux = relax->warmconc;
    if (*method > 2 && !isrecordroot(node)) *method = 1;
  } else {
    *method = relax->coldmethod;
    *aux = relax->coldconc;
    if (coldflag) *coldflag = 0;
  }
  // A node branching could only copy after its relaxation failed again and
  // again is solved once with the other simplex method before it is dropped.
  if (d->altlpmethod) *method = *method == 0 ? 1 : 0;
  if (warm) *warm = w ? 1 : 0;
  return w ? 1 : 0;
}

int runrelaxlp(Env *mipenv, NodeHandle **nodep, MipRelax *relax, double *stats, int warm, int k, int method, int aux,
               int cutoffpivots, double worklimit, int pricing, int learned, double *cutoffused, int *aborted,
               WorkCounter *counter) {
  NodeHandle *node = *nodep;
  MipWork *mip = node->data->mip;
  Model *lp = relax->lpmodel;
  Env *L = lp->env;
  *aborted = 0;
  *cutoffused = 1e101;
  SolveParams saved(lp);
  L->TORV_PAR_RCFIX = std::min(L->TORV_PAR_RCFIX, 1);
  if (isrecordroot(node) && getincumbentobj(mip) < 1e100) {
    double o = gaptargetobj(mipenv, getpruneobj(mip, 1));
    if (o < 1e100) {
      L->Cutoff = std::min(L->Cutoff, o);
      if (lp->lpwork) lp->lpwork->cutoff = std::min(lp->lpwork->cutoff, o);
      *cutoffused = L->Cutoff;
    }
  }
  bool recording = learned && k >= 0;
  WorkTimer timer{};
  if (recording) worktimerinitstart(&timer, counter, 0);
  double cap = 1e100;
  if (worklimit < 1e100) cap = capvtimelimit(L, counter, worklimit);
  int rc = 0;
  if (method >= 2) {
    if (L->TORV_PAR_RELAXPREP >= 0) L->Presolve = L->TORV_PAR_RELAXPREP;
    setmethod(L, method, aux, pricing, cutoffpivots);
    rc = solvemodel(lp, counter);
    // When the primal simplex won a concurrent cold solve, later cold solves
    // of this relaxation start with it.
    int winner = -1;
    if (!rc && !warm && mipenv->Method == -1 && TVKgetintattr(handle(lp), "ConcurrentWinner", &winner) == 0 &&
        winner == 0)
      relax->coldmethod = 0;
  } else if (!warm && coldpresolve(L, lp, mip)) {
    if (L->TORV_PAR_RELAXPREP > 0) L->Presolve = L->TORV_PAR_RELAXPREP;
    L->Threads = 1;
    L->Method = method;
    L->SimplexPricing = pricing;
    L->TORV_PAR_CUTOFFPIVOTS = cutoffpivots;
    rc = optimizelp(lp, counter);
  } else {
    L->Threads = 1;
    setmethod(L, method, aux, pricing, cutoffpivots);
    if (isqp(lp)) {
      NodeData *d = node->data;
      bool basis = !lp->lpwork && d->colstat && d->basisrows == lp->pdata->numconstrs;
      rc = resolvefrombasis(lp, -1, basis ? d->colstat : nullptr, basis ? d->rowstat : nullptr, counter);
    } else {
      int rcfix = L->TORV_PAR_RCFIX;
      L->TORV_PAR_RCFIX = mipenv->TORV_PAR_RCFIX;
      rc = warmsimplex(lp, node, method, counter);
      // Columns the simplex fixed by its thresholds become the node's.
      if (!rc && lp->lpwork && lp->lpwork->rcfixmode && lp->lpwork->rcfixcount) {
        rc = transferlpfixings(nodep, relax, counter);
        node = *nodep;
      }
      L->TORV_PAR_RCFIX = std::min(rcfix, 1);
    }
  }
  if (rc == TVK_ERROR_Q_NOT_PSD) {
    lp->status = TVK_NUMERIC;
    rc = 0;
  }
  if (rc) return rc;
  if (lp->status == TVK_TIME_LIMIT || lp->status == TVK_WORK_LIMIT) {
    double w = counterwork(counter);
    if (w >= saved.env->TORV_PAR_VTIMESOFTLIMIT) {
      lp->status = TVK_TIME_LIMIT;
      recording = false;
    } else if (cap < saved.vtimelimit && w >= cap) {
      *aborted = 1;
    }
  }
  if (recording && stats) {
    stats[STAT_SOLVES + k] += 1;
    stats[STAT_ITERS + k] += attrzero(lp, "IterCount");
    double w = worktimerwork(&timer, counter);
    stats[STAT_WORK + k] += *aborted ? 2 * w : w;
  }
  if (stats && mipenv->submiplevel == 0 && lp->status != TVK_INFEASIBLE && lp->status != TVK_CUTOFF)
    sampleresiduals(mipenv, lp, stats);
  return 0;
}

int proofglobalbounds(MipWork *mip, int n, const int32_t *ind, const double *val, double sigma, double rhs, int *count,
                      int32_t *cols, char *senses, double *values, WorkCounter *counter) {
  *count = 0;
  Env *env = mipenv(mip);
  const AdaptRowMap *map = static_cast<const AdaptRowMap *>(mip->adaptmap);
  int ncols = mip->model->pdata->numvars;
  int32_t *kind = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  double *kval = envalloc<double>(env, static_cast<size_t>(n) + 1);
  EnvGuard g1(env, kind), g2(env, kval);
  if (!kind || !kval) return TVK_ERROR_OUT_OF_MEMORY;
  int k = 0;
  double work = 3.0 * n;
  for (int t = 0; t < n; t++) {
    double a = sigma * val[t];
    if (std::fabs(val[t]) <= 1e-10) continue;
    int j = ind[t];
    if (j >= ncols && isadaptrow(map, j - ncols)) {
      if (a < 0) {
        if (counter) counter->work += work;
        return 0;
      }
      continue;
    }
    kind[k] = j;
    kval[k++] = a;
  }
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  double act = minactivity(k, kind, kval, lb, ub, &work, 1.0);
  work += 4.0 * k;
  if (counter) counter->work += work;
  if (act <= -1e100) return 0;
  double s = std::max(0.0, sigma * rhs - act);
  const char *vt = mip->vtype ? mip->vtype : mip->model->pdata->vtype;
  double tol = env->IntFeasTol;
  for (int t = 0; t < k; t++) {
    int j = kind[t];
    double a = kval[t];
    if (!(std::fabs(a) * (ub[j] - lb[j] - 1e-4) > s)) continue;
    bool integral = j < ncols && vt[j] != 'C';
    if (a > 1e-4) {
      double b = lb[j] + s / a;
      cols[*count] = j;
      senses[*count] = '<';
      values[(*count)++] = integral ? std::floor(b + tol) : b;
    } else if (a < -1e-4) {
      double b = ub[j] + s / a;
      cols[*count] = j;
      senses[*count] = '>';
      values[(*count)++] = integral ? std::ceil(b - tol) : b;
    }
  }
  return 0;
}

int relaxlogcb(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_MESSAGE) return 0;
  char *msg = nullptr;
  if (TVKcbget(cbdata, where, TVK_CB_MSG_STRING, &msg) == 0 && msg) logprintf(static_cast<Env *>(usrdata), "%s", msg);
  return 0;
}

int runrootnorel(NodeHandle *node, Model *lp, WorkTimer *, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  if (env->TORV_PAR_NORELHEURSTAGE != 1 || !isrecordroot(node) || env->submiplevel != 0) return 0;
  if (env->NoRelHeurTime <= 0 && env->NoRelHeurWork <= 0 && env->NoRelHeurSolutions <= 0) return 0;
  if (env->TORV_PAR_FEASHELPER < -1) return 0;
  return norelheur(mip, lp, counter);
}

namespace {

// The state of one solverelax call.
struct RelaxCall {
  NodeHandle **nodep;
  MipRelax *relax;
  MipWork *mip;
  Env *E;
  Model *lp;
  double *stats;
  WorkCounter *counter;
  int method = 1, aux = -1, warm = 0;
  double cutoffused = 1e101;
  int aborted = 0;
  bool unscaledtried = false;
  int heurmode = 0;
  WorkerContext *worker = nullptr;
  WorkTimer *septimers = nullptr;
  NodeHandle *node() const { return *nodep; }
  bool isroot() const { return isrecordroot(*nodep) != 0; }
};

void addcounts(RelaxCall &c) {
  NodeLpResult *r = c.node()->data->lpresult;
  r->itercount += attrzero(c.lp, "IterCount");
  r->bariters += intattrzero(c.lp, "BarIterCount");
  r->pdhgiters += attrzero(c.lp, "PDHGIterCount");
}

int solveonce(RelaxCall &c, int k, int method, int aux, int pricing, double worklimit, int learned, int cutoffpivots) {
  c.method = method;
  return runrelaxlp(c.E, c.nodep, c.relax, c.stats, c.warm, k, method, aux, cutoffpivots, worklimit, pricing, learned,
                    &c.cutoffused, &c.aborted, c.counter);
}

// The method, the learned choice and the solve.
int firstsolve(RelaxCall &c, int learn, int cutoffpivots) {
  NodeHandle *node = c.node();
  NodeData *d = node->data;
  Env *L = c.lp->env;
  if (d->packedbasis && !ispureqcp(c.lp)) {
    double last = c.relax->lastnode;
    bool kept = hasstoredbasis(c.lp) && (last == node->number || (node->parent && last == node->parent->number));
    if (!kept)
      if (int rc = unpacknodebasis(node, c.relax, c.counter)) return rc;
  }
  int method = 1, aux = -1;
  choosenodemethod(node, c.relax, &method, &aux, &c.warm, nullptr);
  int code = c.relax->warmmethod;
  int cp = cutoffpivots ? (L->TORV_PAR_CUTOFFPIVOTS < 0 ? 5 : static_cast<int>(L->TORV_PAR_CUTOFFPIVOTS)) : 0;
  bool learned = c.warm && learn && c.E->submiplevel == 0 && L->SimplexPricing == -1 &&
                 (code == 0 || code == 1 || (code >= 3 && !c.isroot()));
  if (!learned) return solveonce(c, -1, method, aux, L->SimplexPricing, 1e100, 0, cp);
  LearnedChoice ch{};
  learnnodemethod(c.mip, code, c.E->NodeMethod, c.stats, &ch);
  if (int rc = solveonce(c, ch.k, ch.method, -1, ch.pricing, ch.worklimit, 1, cp)) return rc;
  if (!c.aborted || ch.fallback < 0) return 0;
  LearnedChoice again{};
  again.k = ch.fallback;
  int m = again.k == 2 ? 0 : 1, p = again.k == 1 ? 2 : -1;
  return solveonce(c, -1, m, -1, p, 1e100, 0, cp);
}

// A numerically troubled solve is repeated with the other
// simplex from the node's basis, or from scratch.
int numericresolve(RelaxCall &c, int *ended) {
  *ended = 0;
  NodeHandle *node = c.node();
  NodeData *d = node->data;
  if (c.E->TORV_PAR_FEASHELPER == -2) {
    setmipstatus(c.mip->top, TVK_SUBOPTIMAL);
    d->status = NODE_POSTPONED;
    *ended = 1;
    return 0;
  }
  bool qcp = ispureqcp(c.lp) != 0;
  if (d->packedbasis && !qcp)
    if (int rc = unpacknodebasis(node, c.relax, c.counter)) return rc;
  if (c.isroot() && mipstatus(c.mip) == TVK_UNBOUNDED) setmipstatus(c.mip, 1);
  Env *L = c.lp->env;
  if (d->colstat && !d->rownorms && !qcp) {
    int other = c.relax->warmmethod == 0 ? 1 : 0;
    c.warm = 1;
    if (int rc = solveonce(c, -1, other, -1, L->SimplexPricing, 1e100, 0, 0)) return rc;
  } else if (!qcp) {
    freelpwork(L, &c.lp->lpwork);
    int presolve = L->Presolve, threads = L->Threads;
    L->Presolve = L->TORV_PAR_RELAXPREP >= 0 ? L->TORV_PAR_RELAXPREP : 1;
    L->Threads = 1;
    int m = c.method > 2 ? 1 : c.method;
    c.warm = 0;
    int rc = solveonce(c, -1, m, -1, L->SimplexPricing, 1e100, 0, 0);
    L->Presolve = presolve;
    L->Threads = threads;
    if (rc) return rc;
  }
  NodeLpResult *r = d->lpresult;
  if (int rc = readrelaxstatus(c.lp, c.mip, node, r, c.cutoffused)) return rc;
  addcounts(c);
  return 0;
}

// The second trigger for a repeated solve: an infeasible or unbounded root relaxation of
// a main solve whose final basis is badly conditioned (estimate above
// 1e12) is not trusted and solved again.
bool illconditionedroot(RelaxCall &c, int status) {
  if (status != TVK_INFEASIBLE && status != TVK_INF_OR_UNBD && status != TVK_UNBOUNDED) return false;
  if (!c.isroot() || c.E->submiplevel >= 2 || !c.lp->lpwork || !(c.lp->lpwork->flags & LPW_BASIS)) return false;
  double kappa = 1.0;
  if (computekappa(c.lp, &kappa, c.counter)) return false;
  return kappa > 1e12;
}

// The record's root figures and the "Root relaxation" line.
void rootline(RelaxCall &c, WorkTimer *roottimer) {
  MipWork *mip = c.mip, *top = mip->top;
  NodeData *d = c.node()->data;
  NodeLpResult *r = d->lpresult;
  int st = r->lpstatus;
  mip->rootlpdone = 1;
  mip->rootlpiters = r->itercount + r->bariters + r->pdhgiters;
  mip->rootlpwork = worktimerwork(roottimer, c.counter);
  double seconds = worktimerwall(roottimer, c.counter);
  if (st == TVK_OPTIMAL) mip->rootlpobj = attrzero(c.lp, "ObjVal");
  double sense = mip->model->pdata->modelsense == -1 ? -1.0 : 1.0;
  char buf[64];
  // A feasibility helper that found its point first stops the main search
  // at its own work count through the limit test: that is an interruption,
  // not a time limit of the user's.
  if (st == TVK_TIME_LIMIT && feashelperstop(mip, counterwork(c.counter))) st = TVK_INTERRUPTED;
  if (mip == top || (!top->rootlpdone && !top->rootoutput)) {
    if (mip != top) {
      top->rootlpdone = 1;
      top->rootlpiters = 0;
    }
    logprintf(c.E, "\n");
    logprintf(c.E, "Root relaxation: %s, %.0f iterations, %.2f seconds (%.2f work units)\n",
              rootstatustext(st, buf, sizeof buf, sense * mip->rootlpobj), mip->rootlpiters, seconds,
              mip->rootlpwork / 1e9);
    mip->rootlpend = worktimerwall(&mip->timer, c.counter);
  }
}

// An unbounded relaxation: the node's column values carry the ray (or
// zeros) when the search must test it.
int unboundednode(RelaxCall &c) {
  NodeData *d = c.node()->data;
  const ProblemData *pd = c.mip->model->pdata;
  d->lpobj = -1e100;
  bool needray = c.E->LazyConstraints || (pd->numqconstrs > 0 && c.mip->miqcp[0] == 1) || pd->numbilinear > 0 ||
                 pd->numnlconstrs > 0;
  if (c.E->submiplevel >= 2 || !needray || c.lp->status != TVK_UNBOUNDED || isqp(c.lp) || ispureqcp(c.lp)) return 0;
  NodeLpResult *r = d->lpresult;
  int n = c.lp->pdata->numvars, m = c.lp->pdata->numconstrs;
  Env *env = mipenv(c.mip);
  envfreep(env, &r->x);
  r->x = envzalloc<double>(env, 2 * static_cast<size_t>(n + m) + 1);
  if (!r->x) return TVK_ERROR_OUT_OF_MEMORY;
  r->slack = r->x + n;
  r->rc = r->pi = nullptr;
  if (TVKgetdblattrarray(handle(c.lp), "UnbdRay", 0, n, r->x))
    for (int j = 0; j < n; j++) r->x[j] = 0;
  return 0;
}

int limitscheck(RelaxCall &c) { return checkmiplimits(c.mip, c.counter); }

// When the simplex itself stopped at the cutoff, its reduced costs and
// duals at the stop (columns, then rows) go to the node's proof buffer,
// where the pseudo-cost and conflict steps of the search read why the node
// was cut off. Duals that cannot be read are dropped quietly: the node is
// cut off either way. Rows whose coefficients wait to follow the bounds
// would make the duals stale, so a relaxation with such rows keeps none.
int cutoffproofduals(RelaxCall &c) {
  NodeLpResult *r = c.node()->data->lpresult;
  Env *env = mipenv(c.mip);
  envfreep(env, &r->proofvals);
  int lpstatus = 0;
  if (c.mip->levels[LVL_INFPROOFMODE] == 0 || TVKgetintattr(handle(c.lp), "Status", &lpstatus) ||
      lpstatus != TVK_CUTOFF || !c.lp->lpwork || isqp(c.lp) || ispureqcp(c.lp) || c.relax->adaptrows)
    return 0;
  int n = c.lp->pdata->numvars, m = c.lp->pdata->numconstrs;
  r->proofvals = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
  if (!r->proofvals) return TVK_ERROR_OUT_OF_MEMORY;
  if (getlprcpi(c.lp, r->proofvals, r->proofvals + n)) envfreep(env, &r->proofvals);
  return 0;
}

// An infeasible relaxation at a node below the root leaves its Farkas
// proof in the node's result; the search learns conflicts and cuts from
// it, and with TORV_PAR_INFPROP global bounds: the proof's column part is
// a row that every feasible point satisfies. A proof that cannot be built
// cleanly leaves the node without one.
int infeasibleproof(RelaxCall &c) {
  NodeHandle *node = c.node();
  NodeLpResult *r = node->data->lpresult;
  Env *env = mipenv(c.mip);
  if (c.isroot() || c.mip->levels[LVL_INFPROOFMODE] == 0 || c.lp->status != TVK_INFEASIBLE || !c.lp->lpwork ||
      isqp(c.lp) || ispureqcp(c.lp))
    return 0;
  int n = c.lp->pdata->numvars, m = c.lp->pdata->numconstrs;
  r->proofvals = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
  if (!r->proofvals) return TVK_ERROR_OUT_OF_MEMORY;
  const AdaptRowMap *adapt = static_cast<const AdaptRowMap *>(c.mip->adaptmap);
  int basic = -1, dir = 0, rank = 0, status = 0;
  double rhs = 0, viol = 0;
  int rc = getinfeasproof(c.lp, c.mip, c.relax, adapt, &basic, &dir, &rhs, &rank, 1e-10, &viol, r->proofvals,
                          nullptr, 2, &status, c.counter);
  if (rc || status != PROOF_OK) {
    envfreep(env, &r->proofvals);
    return rc;
  }
  r->proofrow = basic;
  r->prooflen = n + m;
  r->proofsense = static_cast<char>(dir);
  r->proofrhs = rhs;
  r->proofnorm = viol;
  r->proofrank = rank;
  // Global bounds need the record's global domain store.
  if (env->TORV_PAR_INFPROP == 0 || !c.mip->bounds) return 0;
  // Only the column part: the row entries' slack terms all push with the
  // proof's direction, so leaving them out keeps the row valid.
  int ncols = std::min(n, c.mip->model->pdata->numvars);
  MipBuf<int32_t> ind(env), cols(env);
  MipBuf<double> val(env), values(env);
  MipBuf<char> senses(env);
  if (!ind.alloc(static_cast<size_t>(ncols) + 1, 0) || !val.alloc(static_cast<size_t>(ncols) + 1, 0.0) ||
      !cols.alloc(static_cast<size_t>(ncols) + 1, 0) || !values.alloc(static_cast<size_t>(ncols) + 1, 0.0) ||
      !senses.alloc(static_cast<size_t>(ncols) + 1, 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  int len = 0;
  for (int j = 0; j < ncols; j++)
    if (r->proofvals[j] != 0) {
      ind[len] = j;
      val[len++] = r->proofvals[j];
    }
  int count = 0;
  if (int e = proofglobalbounds(c.mip, len, ind.p, val.p, dir, rhs, &count, cols.p, senses.p, values.p, c.counter))
    return e;
  for (int t = 0; t < count; t++)
    if (int e = submitglobalbdchg(node, cols[t], senses[t], c.counter, values[t])) return e;
  return 0;
}

// The outcome by status.
// An integral point of a scaled LP is checked against the
// unscaled MIP model; a violation of more than ten times the tolerances
// asks for one more solve without scaling.
bool unscaledviolation(RelaxCall &c) {
  Env *L = c.lp->env;
  if (c.unscaledtried || !c.lp->lpwork || c.E->TORV_PAR_UNSCALEDVIO == 0 || L->ScaleFlag == 0) return false;
  NodeLpResult *r = c.node()->data->lpresult;
  if (r->lpstatus != TVK_OPTIMAL || r->nfrac != 0 || r->nsosviol > 0 || r->nnlviol > 0 || !r->x) return false;
  if (c.lp->pdata->numvars < c.mip->model->pdata->numvars) return false;
  if (cutlistviolated(c.mip, r->x, c.E->FeasibilityTol)) return true;
  double vio = 0, ivio = 0;
  if (maxsolvio(c.mip->model, r->x, 0, &vio, &ivio, 0)) return false;
  return vio > 10 * c.E->FeasibilityTol || ivio > 10 * c.E->IntFeasTol;
}

// The solve without scaling, warm from the node's basis with the method
// used; the relaxation's ScaleFlag is restored afterwards.
int unscaledresolve(RelaxCall &c) {
  c.unscaledtried = true;
  Env *L = c.lp->env;
  int scale = L->ScaleFlag;
  L->ScaleFlag = 0;
  int rc = unscalemodel(c.lp, 0);
  if (!rc) {
    c.warm = 1;
    rc = solveonce(c, -1, c.method > 2 ? 1 : c.method, -1, L->SimplexPricing, 1e100, 0, 0);
  }
  L->ScaleFlag = scale;
  if (rc) return rc;
  addcounts(c);
  return 0;
}

// A troubled barrier solve of a node whose every discrete decision is made
// (non-continuous columns fixed, SOS constraints, bilinear rows and
// nonlinear constraints settled by the bounds) is solved once more on a
// copy of the LP with the homogeneous barrier, without the search's own
// cut rows.
int barrierrepair(RelaxCall &c) {
  NodeHandle *node = c.node();
  NodeData *d = node->data;
  MipWork *mip = c.mip;
  Model *lp = c.lp;
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars;
  if (lp->pdata->numvars != n) return 0;
  const double *lb = d->lb ? d->lb : getgloballb(mip), *ub = d->lb ? d->ub : getglobalub(mip);
  int ok = 0;
  if (int rc = nodedecided(mip, lb, ub, &ok)) return rc;
  if (!ok) return 0;
  return repairnodebybarrier(c.nodep, c.relax, c.cutoffused, c.counter);
}

// The degenerate moves run after an optimal solve of a linear relaxation
// with fractional integer columns and a basis, unless DegenMoves switches
// them off; not after the repeat without scaling.
bool degenmovesallowed(RelaxCall &c) {
  NodeLpResult *r = c.node()->data->lpresult;
  return c.E->DegenMoves != 0 && !c.unscaledtried && r->nfrac > 0 && !isqp(c.lp) && hasstoredbasis(c.lp);
}

// The face moves: at the root always; deeper only at every tenth level, on
// nodes whose bound is still the root's and that have far more fractional
// columns than the root had; never once two runs were stopped by a limit.
bool facemovesdue(RelaxCall &c) {
  MipWork *mip = c.mip;
  NodeData *d = c.node()->data;
  if (c.heurmode == 0 || mip->degenlimitruns >= 2) return false;
  if (c.isroot()) return true;
  int rootfrac = mip->large2 == MIP_LARGE ? 0 : mip->large2;
  return d->lpresult->nfrac > 2 * rootfrac + 10 && d->lpobj - mip->rootlpobj <= 1e-10 && d->depth % 10 == 0;
}

int readoutcome(RelaxCall &c, int cutround, int rootpass, int *again) {
  *again = 0;
  NodeHandle *node = c.node();
  NodeData *d = node->data;
  NodeLpResult *r = d->lpresult;
  int st = r->lpstatus;
  // A proof belongs to the solve that made it.
  r->proofrow = -1;
  r->proofrank = 0;
  if (st != TVK_CUTOFF) envfreep(mipenv(c.mip), &r->proofvals);
  switch (st) {
    case TVK_MEM_LIMIT:
      break;
    case TVK_UNBOUNDED:
      if (int rc = unboundednode(c)) return rc;
      if (cutround >= 0) {
        if (int rc = runrootnorel(node, c.lp, nullptr, c.counter)) return rc;
        limitscheck(c);
      }
      break;
    case TVK_INFEASIBLE:
    case TVK_CUTOFF: {
      if (st == TVK_CUTOFF)
        if (int rc = cutoffproofduals(c)) return rc;
      if (st == TVK_INFEASIBLE)
        if (int rc = infeasibleproof(c)) return rc;
      double k = getcutoff(c.mip);
      double b = std::fabs(k) < 1e100 ? k + 1e-10 * (1 + std::fabs(k)) : k;
      d->lpobj = d->bound = b;
      break;
    }
    case TVK_OPTIMAL:
      if (int rc = readrelaxsol(c.lp, node, c.counter)) return rc;
      d->bound = std::max(d->bound, d->lpobj);
      if (rootpass && c.isroot()) raisenodesetbound(c.mip, d->bound);
      if (cutround >= 0)
        if (int rc = runrootnorel(node, c.lp, nullptr, c.counter)) return rc;
      {
        bool running = limitscheck(c) == 1;
        bool moves = running && degenmovesallowed(c);
        if (moves)
          if (int rc = pushfraccols(node, c.relax, c.counter)) return rc;
        // With the most aggressive cut setting the root separates between
        // its re-solves; the cuts wait until the round takes them.
        if (running && c.heurmode && cutround >= 0 && c.mip->levels[LVL_GOMORYPASSES] == -3) {
          int ncuts = 0;
          if (int rc = separatecuts(node, c.relax, nullptr, cutround, &ncuts, c.septimers, c.mip->rootcutstats,
                                    c.counter))
            return rc;
          setholdsepcuts(node, 1);
        }
        if (moves && facemovesdue(c))
          if (int rc = rundegenmoves(node, c.worker, c.relax, c.heurmode, c.counter)) return rc;
        // A move whose re-solve failed leaves the node a troubled LP.
        if (r->lpstatus != TVK_OPTIMAL) {
          st = r->lpstatus;
          break;
        }
      }
      if (unscaledviolation(c)) {
        *again = 1;
        return 0;
      }
      break;
    case TVK_NUMERIC:
    case TVK_SUBOPTIMAL:
    case TVK_TIME_LIMIT:
      if (st != TVK_TIME_LIMIT && c.method == 2) {
        if (int rc = barrierrepair(c)) return rc;
        st = r->lpstatus;
      }
      if (st == TVK_TIME_LIMIT)
        if (int rc = readrelaxbasis(mipenv(c.mip), d, c.lp, c.counter)) return rc;
      if (cutround >= 0)
        if (int rc = runrootnorel(node, c.lp, nullptr, c.counter)) return rc;
      limitscheck(c);
      break;
    default:
      break;
  }
  if (st == TVK_NUMERIC) {
    Env *env = mipenv(c.mip);
    envfreep(env, &d->colstat);
    d->rowstat = nullptr;
    d->basisrows = 0;
    envfreep(env, &d->packedbasis);
    envfreep(env, &r->fraclist);
    r->nfrac = r->nsosviol = r->nnlviol = -1;
    d->lpobj = -1e100;
  }
  return solvenodelp(node, r, c.relax, c.counter);
}

// Restores TORV_PAR_WARMBASIS and stops the caller's timer on every exit.
struct CallExit {
  Env *L;
  int warmbasis;
  WorkTimer *timer;
  WorkCounter *counter;
  ~CallExit() {
    L->TORV_PAR_WARMBASIS = warmbasis;
    if (timer) worktimerstopifon(timer, counter);
  }
};

}  // namespace

int solverelax(NodeHandle **nodep, WorkerContext *degenctx, MipRelax *relax, int rootpass, int cutround, int heurmode,
               int learn, int cutoffpivots, WorkTimer *timers, WorkTimer *septimers, double *stats,
               WorkCounter *counter) {
  NodeHandle *node = *nodep;
  MipWork *mip = node->data->mip;
  Model *lp = relax->lpmodel;
  Env *E = mipenv(mip), *L = lp->env;
  WorkCounter local{};
  if (!counter) {
    workcounterinit(&local, 0);
    counter = &local;
  }
  RelaxCall c{nodep, relax, mip, E, lp, stats ? stats : mip->stats, counter};
  c.heurmode = heurmode;
  c.worker = degenctx;
  c.septimers = septimers;
  if (relax->adaptrows) {
    const NodeData *nd = (*nodep)->data;
    const double *nlb = nd->lb ? nd->lb : getgloballb(mip), *nub = nd->lb ? nd->ub : getglobalub(mip);
    if (int rc = updateadaptrows(E, mip->adaptmap, relax->adaptrows, relax, mip, nlb, nub, counter)) return rc;
  }
  CallExit onexit{L, L->TORV_PAR_WARMBASIS, timers, counter};
  L->TORV_PAR_WARMBASIS = 3;
  if (timers) worktimerstart(timers, counter);
  if (int rc = applypendingchanges(lp)) return rc;
  if (int rc = addrelaxcuts(mip, lp, 1)) return rc;
  relaxsetcutoff(relax, getcutoff(mip));
  if (int rc = prepnodeforsolve(node)) return rc;
  bool firstroot = c.isroot() && !mip->rootlpdone;
  WorkTimer roottimer{};
  if (firstroot) worktimerinitstart(&roottimer, counter, 1);
  // The first root solve shows its simplex log in the search's log; other
  // solves stay quiet.
  bool forward = firstroot && !mip->top->rootlpdone && !mip->top->rootoutput && L->OutputFlag == 0 &&
                 !activecallback(L) && E->OutputFlag > 0;
  if (forward) {
    if (int rc = installcb(L, lp, relaxlogcb, nullptr, E, 1, CB_MASK_ALL)) return rc;
  } else if (L->OutputFlag == 0) {
    L->OutputFlag = -1;
  }
  if (L->Crossover == 0 && E->NodeLimit != 0) {
    if (relax->coldmethod == 2 && relax->warmmethod != 2) {
      logprintf(E, "Warning: Ignoring user setting 'Crossover=0', set 'NodeMethod=%d' to disable Crossover\n", 2);
      L->Crossover = -1;
    } else if (relax->coldmethod == 6) {
      logprintf(E, "Warning: Ignoring user setting 'Crossover=0'\n");
      L->Crossover = -1;
    }
  }
  int solved = firstsolve(c, learn, cutoffpivots);
  if (forward) installcb(L, lp, nullptr, nullptr, nullptr, 1, 0);
  if (solved) return solved;
  NodeLpResult *r = c.node()->data->lpresult;
  addcounts(c);
  if (c.method == 2) {
    int st = lp->status;
    if ((st == TVK_NUMERIC || st == TVK_SUBOPTIMAL) && !mip->barrepaired) {
      mip->barrepaired = 1;
      int hom = L->BarHomogeneous, pre = L->Presolve;
      L->BarHomogeneous = 1;
      L->Presolve = 1;
      int rc = solveonce(c, -1, 2, -1, L->SimplexPricing, 1e100, 0, 0);
      L->BarHomogeneous = hom;
      L->Presolve = pre;
      if (rc) return rc;
      addcounts(c);
    }
  }
  for (bool first = true;; first = false) {
    if (int rc = readrelaxstatus(lp, mip, c.node(), r, c.cutoffused)) return rc;
    bool troubled = r->lpstatus == TVK_NUMERIC && (c.isroot() || mip->rootlpstatus == TVK_OPTIMAL);
    if (!troubled && first) troubled = illconditionedroot(c, r->lpstatus);
    if (troubled) {
      int ended = 0;
      if (int rc = numericresolve(c, &ended)) return rc;
      if (ended) return 0;
    }
    if (firstroot && first) rootline(c, &roottimer);
    relax->lastnode = c.node()->number;
    int again = 0;
    if (int rc = readoutcome(c, cutround, rootpass, &again)) return rc;
    if (!again) return 0;
    if (int rc = unscaledresolve(c)) return rc;
  }
}

}  // namespace tvk
