/*
 * Looks for MIP solutions in rounds, keeping pools of points that are ranked by constraint
 * violation in phase 1 and by objective in phase 2. norelheur builds a Driver whose begin sets up
 * the LP, the buffers and the first pool entries; run then loops over limits, incumbent polishing,
 * an optional LP step with a dive, a batch of tasks on several threads, the phase change, pool
 * exchange and pruning. NoRelShared holds what the rounds and the workers share. The Driver's
 * destructor puts back the LP parameters and the search phase that begin changed.
 */
#include "heuristics/norelheur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/fixprop.h"
#include "heuristics/improve.h"
#include "heuristics/lagrange.h"
#include "heuristics/norelpool.h"
#include "heuristics/norelworker.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "mip/lazy.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "model/callback.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/envbuf.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// The margin by which a task must beat its pool's best to count as a success, and by which another
// pool must beat pool 0 to pass its best point on.
constexpr double IMPROVES = 1e-6;
constexpr double SAMEVALUE = 1e-10;
constexpr double HUGEVALUE = 1e10;  // start values beyond this are moved inside the box
constexpr int REPAIRSWEEPS = 300;

// A finite value of the box [l, u]: 0 when it lies inside, else the bound
// of smaller magnitude.
double inbox(double l, double u) {
  // [3, 1e100] gives 3 and [-1e100, -4] gives -4.
  if (l <= 0 && u >= 0) return 0.0;
  return std::fabs(l) < std::fabs(u) ? l : u;
}

// What the caller's relaxation model is to NoRel: a finished relaxation
// whose point the dive rounds from, one stopped at its iteration limit that
// the dual simplex continues, one whose status rules NoRel out, or none of
// use (NoRel then loads its own LP copy).
enum LpUse { LP_OWN, LP_FINISHED, LP_CONTINUE, LP_RULESOUT };

LpUse lpuse(Model *relax) {
  if (!relax) return LP_OWN;
  switch (relax->status) {
    case TVK_OPTIMAL:
    case TVK_INF_OR_UNBD:
    case TVK_UNBOUNDED:
    case TVK_SUBOPTIMAL:
    case 18:  // local optimum
      return LP_FINISHED;
    case TVK_INFEASIBLE:
    case TVK_CUTOFF:
    case TVK_NODE_LIMIT:
    case TVK_TIME_LIMIT:
    case 10:  // solution limit
    case 11:  // interrupted
    case 14:  // in progress
    case 15:  // user objective limit
    case TVK_WORK_LIMIT:
    case 17:  // memory limit
      // begin turns this into an immediate stop without an error.
      return LP_RULESOUT;
    case TVK_ITERATION_LIMIT:
      return relax->env->Method == 1 ? LP_CONTINUE : LP_OWN;
    case TVK_NUMERIC:
      // Without a measure of how far the run got, only a dual simplex
      // run is trusted to have left a usable point.
      return relax->env->Method == 1 ? LP_FINISHED : LP_OWN;
    default:
      return LP_OWN;
  }
}

// The parameters of the LP model's environment that NoRel's LP steps run
// under, kept to be put back.
struct LpParams {
  // Non-null only while saved values wait to be put back, which lets releaselp run twice without
  // harm.
  Env *env = nullptr;
  int32_t threads = 0, dump = 0, outputflag = 0;
  double iterlimit = 0;
};

// advancelp compares the iteration count with this limit to tell whether the LP is finished.
constexpr double LPSTEPITERS = 1000;

// The state of one run. It lives on norelheur's stack, so its destructor cleans up on the error
// paths too.
struct Driver {
  MipWork *mip;
  Model *model;
  Env *env;
  Model *relax;
  WorkCounter *counter;
  const ProblemData *pd;
  int n;
  NoRelShared *s = nullptr;
  RandState rand{};
  bool quiet;
  int T = 1;
  int solcount = 0, sollimit;
  // Per task kind: tasks started, work spent and successes. They feed norelkindscore and restart
  // at zero with phase 2.
  double uses[NOREL_KINDS] = {}, kwork[NOREL_KINDS] = {}, succ[NOREL_KINDS] = {};
  // The round of the last improvement; -1 makes round 0 count as one round without any.
  int lastimprove = -1;
  // The round in which each pool last took in a point or was pruned; prune measures age from it.
  int poolchange[NOREL_POOLS] = {};
  LpUse lp;
  Model *lpmodel = nullptr;  // the caller's relaxation or ownlp
  Model *ownlp = nullptr;
  LpParams saved;
  int32_t searchphase = 0;
  bool phaseset = false;
  // True while more simplex iterations can still advance the LP; once false, lpstep runs only
  // while there is no incumbent.
  bool lpopen = true;
  double lpwork = 0, divework = 0, divefrac = 0.95;
  int lpsteps = 0;
  // The incumbent objective already handled, so that incumbentstep polishes each new value once.
  double lastincobj = 1e100;
  EnvBuf<double> inc, point, targets, keys;
  EnvBuf<int32_t> divelist;
  double t0 = 0, lastlog = 0, W0 = 0, startwork = 0;
  bool lazyinplay = false;

  // Members are initialized in declaration order, so pd must stay declared before n, and env
  // before quiet and sollimit.
  Driver(MipWork *w, Model *r, WorkCounter *c)
      : mip(w), model(w->model), env(mipenv(w)), relax(r), counter(c), pd(w->model->pdata), n(pd->numvars),
        quiet(env->concurrentinst == 1),
        sollimit(env->NoRelHeurSolutions != 0 ? env->NoRelHeurSolutions : 2000000000), lp(lpuse(r)) {}
  ~Driver() {
    releaselp();
    // The flag keeps an unsaved phase from being written over the real one.
    if (phaseset) mip->searchphase = searchphase;
    freenorelshared(env, &s);
  }

  double work() const { return counter->work - startwork; }
  bool hascontinuous() const { return pd->numint < n; }
  void refreshbounds();
  int insertall(const double *x, int phase);
  int insert(int p, const double *x, int *inserted);
  int begin(bool *stop);
  int startpoint();
  bool limitreached();
  int incumbentstep();
  int loadownlp();
  int openlp();
  void releaselp();
  int advancelp();
  int lpstep();
  int tasks(double *before, double *after, bool *ran);
  void choosetasks(int kind, const double *score);
  int phasestep(bool *changed);
  int exchange();
  void prune();
  int pollcallback(bool *stop);
  int run();
};

// The copies hold for the whole round, even if the global bounds tighten in the meantime.
void Driver::refreshbounds() {
  std::memcpy(s->lb, getgloballb(mip), sizeof(double) * static_cast<size_t>(n));
  std::memcpy(s->ub, getglobalub(mip), sizeof(double) * static_cast<size_t>(n));
  workcounteradd(counter, 2.0 * n);
}

// The pool insert reads the current phase and round from the shared state, so both must be set
// before the call; it may also raise solcount.
int Driver::insert(int p, const double *x, int *inserted) {
  return norelpoolinsert(model, mip->root, s->phase, s->round, p, x, s->poolvalue, s->poolfp, s->poolsol,
                         s->poolcount, s->poollastins, &solcount, inserted, counter);
}

int Driver::insertall(const double *x, int phase) {
  // The phase must be switched before the first insert, because it is passed on with each point.
  s->phase = phase;
  for (int p = 0; p < NOREL_POOLS; p++) {
    int in = 0;
    if (int rc = insert(p, x, &in)) return rc;
    if (in) poolchange[p] = s->round;
  }
  return 0;
}

// The first point when the MIP has none: the lower bounds, moved inside
// the box where they are infinite, then repaired over the rows.
int Driver::startpoint() {
  const double *lb = s->lb, *ub = s->ub;
  // An infinite bound is no point: a repair from 1e100-sized values loses
  // every finite part of its steps and takes violated rows for met ones.
  for (int j = 0; j < n; j++) point[j] = std::fabs(lb[j]) > HUGEVALUE ? inbox(lb[j], ub[j]) : lb[j];
  workcounteradd(counter, 2.0 * n);
  // Starts as not repaired; only a value of 0 lets the point go on to the feasibility check.
  int least = 1;
  if (pd->numconstrs > 0) {
    if (int rc = lagrangerepair(model, &rand, point.get(), s->vtypes, lb, ub, nullptr, &least, 1e100, REPAIRSWEEPS,
                                nullptr, counter))
      return rc;
  } else {
    least = 0;
  }
  if (least == 0) {
    double viol = 0, intviol = 0;
    if (int rc = maxsolvio(model, point.get(), 1, &viol, &intviol, 0)) return rc;
    // The repair's own verdict is not enough: both violations are measured again before the point
    // is submitted.
    if (std::max(viol, intviol) <= env->FeasibilityTol) {
      int status = 0;
      int rc = addmipsol(mip, mip->root, point.get(), 0, NOREL_CODE, 1, &status, counter);
      if (!rc && status == -1 && (mip->top ? mip->top : mip)->minusone < 0)
        rc = seplazyconstrs(mip, point.get(), 0, 1, nullptr);
      if (rc) return rc;
      if (status == 1) solcount++;
    }
  }
  // With an incumbent, begin fills the pools from it, so nothing is inserted here.
  if (hasincumbent(mip)) return 0;
  // A guide point takes precedence over the repaired one as the first pool entry.
  if (mip->guide) return insertall(mip->guide, 1);
  // The repair may have moved entries far out, so large values are pulled into the box once more.
  for (int j = 0; j < n; j++)
    if (std::fabs(point[j]) > HUGEVALUE) point[j] = inbox(lb[j], ub[j]);
  return insertall(point.get(), 1);
}

// An LP copy of the working model under the current global bounds: its
// linear rows ('>' rows are held negated and read as '<'), the objective
// with its constant and quadratic terms, every column continuous.
int Driver::loadownlp() {
  const int m = pd->numconstrs;
  EnvBuf<char> sense;
  if (!sense.make(env, std::max(m, 1))) return OOM;
  for (int i = 0; i < m; i++) sense[i] = pd->sense[i] == '>' ? '<' : pd->sense[i];
  workcounteradd(counter, static_cast<double>(pd->numnz) + 3.0 * n + m + pd->numqnz);
  // ownlp is a member, so releaselp frees whatever a failed load leaves in it.
  if (int rc = loadmodelinternal(env, &ownlp, 1, 1, nullptr, n, m, 1, pd->objcon, pd->obj, sense.get(), pd->rhs,
                                 pd->vbeg, pd->vlen, pd->vind, pd->vval, getgloballb(mip), getglobalub(mip), nullptr,
                                 pd->numqnz, pd->qrow, pd->qcol, pd->qval, nullptr, nullptr, 0))
    return rc;
  ownlp->env->TORV_PAR_FORCESOCP = 0;
  return 0;
}

// Chooses the LP model and sets its environment up for short quiet steps.
int Driver::openlp() {
  if (lp == LP_OWN) {
    if (int rc = loadownlp()) return rc;
    lpmodel = ownlp;
  } else {
    lpmodel = relax;
  }
  Env *e = lpmodel->env;
  // The old values must be read before they are overwritten below: the environment may belong to
  // the caller's relaxation, which outlives this run.
  saved = {e, e->Threads, e->TORV_PAR_DUMP, e->OutputFlag, e->IterationLimit};
  e->Threads = 1;
  e->TORV_PAR_DUMP = 0;
  e->OutputFlag = -1;
  e->IterationLimit = LPSTEPITERS;
  return 0;
}

void Driver::releaselp() {
  // Restoring comes before freeing, because the saved environment may be that of ownlp.
  if (Env *e = saved.env) {
    e->Threads = saved.threads;
    e->TORV_PAR_DUMP = saved.dump;
    e->OutputFlag = saved.outputflag;
    e->IterationLimit = saved.iterlimit;
    saved.env = nullptr;
  }
  if (ownlp) freemodelinternal(&ownlp);
  lpmodel = nullptr;
}

// At most IterationLimit more simplex iterations from the LP's current
// basis. The dual simplex's proven bound on a linear objective bounds every
// open node from below; a step that stops short of its limit has finished
// the LP.
int Driver::advancelp() {
  Model *lpm = lpmodel;
  const bool qp = isqp(lpm) != 0;
  const double before = counter->work;
  int rc = qp ? resolvefrombasis(lpm, 1, nullptr, nullptr, counter)
              : runsimplex(lpm, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  if (rc) return rc;
  lpwork += counter->work - before;
  // Only the linear case yields a bound for the open nodes; a quadratic objective skips this, and
  // so does an infinite bound.
  if (lpm->lpwork && !qp) {
    const double bound = lpm->lpwork->objbound;
    if (bound > -1e100 && bound < 1e100) raisenodesetbound(mip, bound);
  }
  double iters = 0;
  if (int r = TVKgetdblattr(reinterpret_cast<TVKmodel *>(lpm), "IterCount", &iters)) return r;
  if (iters < lpm->env->IterationLimit) lpopen = false;
  return 0;
}

int Driver::pollcallback(bool *stop) {
  if (int rc = invokecb(env, mip, CB_MIP, mip->root, 0, &counter->work)) return rc;
  // A set flag ends NoRel without an error and is consumed here, so it does not act a second time.
  if (env->proceed) {
    env->proceed = 0;
    *stop = true;
  }
  return 0;
}

int Driver::begin(bool *stop) {
  if (!quiet) logprintf(env, "Starting NoRel heuristic\n");
  // The phase is saved before it is overwritten, and phaseset then tells the destructor to restore
  // it.
  searchphase = mip->searchphase;
  mip->searchphase = 0;
  phaseset = true;
  t0 = lastlog = getwalltime();
  startwork = counter->work;
  W0 = summipwork(mip);
  // With all three limits at zero NoRel is off, and nothing has been allocated yet.
  if (env->NoRelHeurTime == 0 && env->NoRelHeurWork == 0 && env->NoRelHeurSolutions == 0) {
    *stop = true;
    return 0;
  }
  if (lp == LP_RULESOUT) {
    *stop = true;
    return 0;
  }
  if (int rc = openlp()) return rc;
  const int threads = std::max(1, mip->threads);
  // Helper threads are taken off the thread count, but at least one worker remains.
  T = std::max(1, threads - numhelperthreads(mip));
  if (int rc = newnorelshared(env, n, T, &s)) return rc;
  // At least one entry, so that a model without columns does not ask for empty buffers.
  const int64_t N = std::max(n, 1);
  if (!inc.make(env, N) || !point.make(env, N) || !targets.make(env, N) || !keys.make(env, N) ||
      !divelist.make(env, N))
    return OOM;
  s->model = model;
  s->mip = mip;
  s->vtypes = pd->vtype;
  s->rootnode = mip->root;
  s->counter = counter;
  s->nodelimit = env->SubMIPNodes;
  rand.state = static_cast<uint64_t>(static_cast<int64_t>(env->Seed));
  // The workers read the row-wise matrix; it is made here, before they run.
  if (pd->numconstrs > 0) {
    const RowMatrix *rm = nullptr;
    if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
  }
  lazyinplay = norelpoolcapacity(mip) == 1;
  // startpoint works on the shared bounds, so they must be filled first.
  refreshbounds();
  if (!hasincumbent(mip))
    if (int rc = startpoint()) return rc;
  if (int rc = pollcallback(stop); rc || *stop) return rc;
  if (int rc = newmutex(env, &s->mutex)) return rc;
  // Asked again because startpoint or the callback may have produced an incumbent since the test
  // above.
  if (hasincumbent(mip)) {
    s->phase = 2;
    std::memcpy(inc.get(), getincumbentx(mip), sizeof(double) * static_cast<size_t>(n));
    if (int rc = insertall(inc.get(), 2)) return rc;
  } else {
    s->phase = 1;
  }
  s->mode = 1;
  s->round = 0;
  return 0;
}

// A time or work limit of 0 is off. The check runs once per round, so a long round can overshoot
// its limit.
bool Driver::limitreached() {
  const double elapsed = getwalltime() - t0;
  if (env->NoRelHeurTime != 0 && elapsed > env->NoRelHeurTime) return true;
  if (env->NoRelHeurWork != 0 && work() > env->NoRelHeurWork * WORK_UNIT) return true;
  if (solcount >= sollimit) return true;
  return checkmiplimits(mip, counter) != 1;
}

int Driver::incumbentstep() {
  if (hasincumbent(mip)) {
    std::memcpy(inc.get(), getincumbentx(mip), sizeof(double) * static_cast<size_t>(n));
    workcounteradd(counter, n);
    const double z = getincumbentobj(mip);
    // An unchanged objective skips the polishing, which would otherwise repeat each round on the
    // same incumbent.
    if (z != lastincobj) {
      lastincobj = z;
      double found = 1e100;
      if (int rc = improvesol(mip, mip->root, nullptr, inc.get(), NOREL_CODE, 1, &found, counter, z)) return rc;
      if (found < 1e100) solcount++;
    }
  }
  // Rounds without improvement. At 20 the fixing fractions grow by half and at 25 they are halved:
  // 0.5 becomes 0.75, then 0.375. Both tests are for equality, so each fires once per dry spell.
  const int R = s->round - lastimprove;
  double scale = 1;
  if (R == 20) scale = 1.5;
  if (R == 25) scale = 0.5;
  // Fires at 49, 99 and so on, and only if SubMIPNodes is 500. From 500 the node limit climbs to
  // 1000, then to 5000 and stays there; the fractions shrink by a fifth only when it really moved.
  if (R % 50 == 49 && env->SubMIPNodes == 500) {
    const double was = s->nodelimit;
    double &nl = s->nodelimit;
    nl = nl <= 1 ? 100 : nl <= 100 ? 500 : nl <= 500 ? 1000 : nl <= 1000 ? 5000 : nl;
    if (nl != was) scale *= 0.8;
  }
  for (double &f : s->fixfrac) f = std::clamp(f * scale, 1e-6, 0.9);
  return 0;
}

// The relaxation point and a rounding dive from it. A finished relaxation
// needs no simplex steps; the LP point is the lower bounds until the LP
// model holds a solution.
int Driver::lpstep() {
  lpsteps++;
  const double *lb = s->lb, *ub = s->ub;
  if (lp == LP_FINISHED) {
    lpopen = false;
  } else if (int rc = advancelp()) {
    return rc;
  }
  bool have = false;
  if (lpmodel->pdata->numvars >= n) {
    // Sized by the LP's own column count, which may exceed n; only the first n values are kept.
    EnvBuf<double> full;
    if (!full.make(env, std::max(lpmodel->pdata->numvars, 1))) return OOM;
    // A failure here is no error: the lower bounds then serve as the point.
    if (getlpxslack(lpmodel, full.get(), nullptr) == 0) {
      std::memcpy(s->lppoint, full.get(), sizeof(double) * static_cast<size_t>(n));
      have = true;
    }
  }
  if (!have) std::memcpy(s->lppoint, lb, sizeof(double) * static_cast<size_t>(n));
  const double *v = s->lppoint;
  const bool hints = mip->hintval != nullptr;
  int len = 0;
  for (int j = 0; j < n; j++) {
    const bool integer = s->vtypes[j] != 'C';
    bool sosmember = false;
    // A continuous column joins the dive only as a member of some SOS, with target 0.
    if (!integer)
      for (int k = 0; k < pd->numsos && !sosmember; k++)
        for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) sosmember |= pd->sosind[t] == j;
    if (!integer && !sosmember) continue;
    const double c = clampto(v[j], lb[j], ub[j]);
    double key = 0;
    if (integer) {
      if (v[j] < lb[j] - 1e-6 || v[j] > ub[j] + 1e-6) {
        key = -1e-6;
      } else {
        // The distance to the nearest integer: 2.9 gives 0.1 and 2.3 gives 0.3. Values that round
        // to 0 get a tiny extra, and the random term below separates equal keys.
        key = std::min(c - std::floor(c), std::ceil(c) - c);
        if (std::floor(c + 0.5) == 0) key += 1e-6;
      }
    }
    key += 1e-6 * randdbl(&rand);
    // Distances reach at most 0.5, so the shift by 2 outweighs them and splits the list into
    // columns where hint and LP agree, columns without a hint, and columns where the two differ.
    if (hints && mip->hintval[j] < 1e100) key += std::fabs(mip->hintval[j] - (integer ? c : 0.0)) <= 1e-10 ? -2 : 2;
    keys[len] = key;
    divelist[len++] = j;
  }
  sortdblint(len, keys.get(), divelist.get());
  for (int t = 0; t < len; t++) {
    const int j = divelist[t];
    double target = s->vtypes[j] != 'C' ? std::floor(v[j] + 0.5) : 0.0;
    // Odd steps aim at the hints and even ones at the rounded LP point. Step 1 makes no dive, so
    // the first dive, at step 2, follows the LP and step 3 the hints.
    if (lpsteps % 2 == 1 && hints && mip->hintval[j] < 1e100) target = mip->hintval[j];
    targets[t] = clampto(target, lb[j], ub[j]);
  }
  workcounteradd(counter, 6.0 * n + 3.0 * len);
  if (lpsteps >= 2 && len > 0) {
    const double before = counter->work;
    double obj = 1e100;
    int status = 0;
    if (int rc = fixandpropagate(NOREL_CODE, mip->root, nullptr, len, divelist.get(), nullptr, targets.get(), 0,
                                 divefrac, s->worklimit, -1, 0, &obj, &status, nullptr, 1, counter))
      return rc;
    if (obj < 1e100) solcount++;
    divework += counter->work - before;
    // Balances the two efforts: while the LP has cost at least as much as the dives the fraction
    // shrinks by 5%, otherwise it grows by 5%, within 0.5 to 0.99.
    divefrac = std::clamp(divefrac * (lpwork >= divework ? 0.95 : 1.05), 0.5, 0.99);
  }
  // Only in phase 2 do pool values mean objectives; in phase 1 they are violations and cannot be
  // compared with the incumbent.
  if (hasincumbent(mip) && getincumbentobj(mip) < s->poolvalue[0][0] - SAMEVALUE && s->phase == 2) {
    std::memcpy(inc.get(), getincumbentx(mip), sizeof(double) * static_cast<size_t>(n));
    int in = 0;
    if (int rc = insert(0, inc.get(), &in)) return rc;
    if (in) poolchange[0] = s->round;
  }
  return 0;
}

void Driver::choosetasks(int kind, const double *score) {
  // With T = 4 the modes give 4, 8 and 32 tasks, cut to taskcap.
  const int count = s->mode == 1 ? T : s->mode == 2 ? 2 * T : 8 * T;
  s->ntasks = std::min(count, s->taskcap);
  s->nexttask = 0;
  // True for a full pool that has taken in a point in or after the round of its last own-pool
  // task; otherwise such a task would see the same points again.
  auto pooltest = [&](int p) { return s->poolcount[p] == NOREL_POOLSIZE && s->poollastins[p] >= s->poollastown[p]; };
  bool allpools = false;
  for (int p = 0; p < NOREL_POOLS; p++) allpools |= s->poollastins[p] >= s->lastallpools;
  for (int j = 0; j < s->ntasks; j++) {
    // The seed depends on the round and the task index, not on the thread that picks the task up;
    // unsigned arithmetic lets large products wrap.
    s->taskseed[j] = static_cast<uint64_t>(s->round) * 1932343u + static_cast<uint64_t>(j) * 2112237u;
    const int r = randint(&rand) % 10;
    // Pool 0 is drawn in eight of ten cases, pools 1 and 2 in one each, and an empty pool falls
    // back to pool 0.
    int pool = r < 3 ? r : 0;
    if (s->poolcount[pool] == 0) pool = 0;
    s->taskpool[j] = pool;
    s->taskkind[j] = kind;
    s->taskrepair[j] = s->mode == 3 && s->poolcount[pool] < 2;
    s->taskpos[j] = 0;
    if (s->mode == 3) {
      // The nested draws favour the front of the pool: with 9 points and even draws the average
      // position falls from 4 to 2 to 1. The modulo needs a nonempty pool, which tasks ensures by
      // returning early when pool 0 is empty.
      const int a = randint(&rand) % s->poolcount[pool];
      const int b = randint(&rand) % (a + 1);
      s->taskpos[j] = randint(&rand) % (b + 1);
    }
    int over = -1;
    // The first four tasks may each switch to one of the pool kinds if its score beats the chosen
    // kind's. A pool kind not yet used scores 1e100, so it is tried as soon as its pool condition
    // holds.
    if (j == 0 && score[NOREL_OWNPOOL] > score[kind] && pooltest(pool)) over = NOREL_OWNPOOL;
    if (j == 1 && hascontinuous() && score[NOREL_OWNPOOLINT] > score[kind] && pooltest(pool))
      over = NOREL_OWNPOOLINT;
    if (j == 2 && score[NOREL_ALLPOOLS] > score[kind] && s->poolcount[0] == NOREL_POOLSIZE && allpools)
      over = NOREL_ALLPOOLS;
    if (j == 3 && hascontinuous() && score[NOREL_ALLPOOLSINT] > score[kind] && s->poolcount[0] == NOREL_POOLSIZE &&
        allpools)
      over = NOREL_ALLPOOLSINT;
    if (over >= 0) {
      s->taskkind[j] = over;
      s->taskpos[j] = 0;
    }
    // With a pool capacity of 1 just the first entry of pool 0 can be worked on.
    if (lazyinplay) s->taskpool[j] = s->taskpos[j] = 0;
    s->taskfactor[j] = 1;
  }
  workcounteradd(counter, 10.0 * s->ntasks);
}

int Driver::tasks(double *before, double *after, bool *ran) {
  *ran = false;
  if (s->poolcount[0] == 0 || n == 0) return 0;
  bool eligible[3] = {true, hascontinuous(), n < 10 * pd->numconstrs};
  int kind = -1;
  // Each eligible basic kind runs once, in index order, before the scores decide; the reset at
  // phase 2 starts this anew.
  for (int k = 0; k < 3 && kind < 0; k++)
    if (eligible[k] && uses[k] == 0) kind = k;
  double W = 0;
  for (int k = 0; k < 3; k++)
    if (eligible[k]) W += kwork[k];
  double score[NOREL_KINDS];
  for (int k = 0; k < NOREL_KINDS; k++) {
    score[k] = norelkindscore(succ[k], kwork[k], W);
    if (k >= 3 && uses[k] == 0) score[k] = 1e100;
  }
  if (kind < 0) {
    kind = 0;
    for (int k = 1; k < 3; k++)
      if (eligible[k] && score[k] > score[kind]) kind = k;
  }
  choosetasks(kind, score);
  const double r1 = s->counters[1] / (s->counters[0] + 1.0), r2 = s->counters[3] / (s->counters[2] + 1.0);
  // With ratios r1 = 0.1 and r2 = 0.3 the share is 0.3 / 0.401, about 0.75. The clamp keeps both
  // sides in use.
  s->twooptshare = std::clamp(r2 / (r1 + r2 + 0.001), 0.01, 0.9);
  for (int j = 0; j < s->ntasks; j++) s->tasksol[j] = nullptr;

  const int P = std::min(T, s->ntasks);
  int started = 0;
  // The calling thread is the last worker, so only P - 1 are submitted. A failed submission just
  // means fewer threads.
  for (int t = 0; t < P - 1; t++) {
    ThreadTask *task = threadpoolsubmit(env, norelthread, s);
    if (!task) break;
    s->threadtasks[started++] = task;
  }
  norelworker(s, 1);
  // All started threads must finish before the shared error and results are read.
  for (int t = 0; t < started; t++) threadpoolwait(env, s->threadtasks[t]);
  *ran = true;
  if (s->error) return s->error;

  // Work is discounted by the threads the round could use, whichever of
  // them ran which task.
  const double D = 1 + 0.8 * (P - 1);
  double sumwork = 0, sum2opt = 0;
  double factorsum[NOREL_KINDS] = {}, factorcount[NOREL_KINDS] = {};
  for (int j = 0; j < s->ntasks; j++) {
    const int k = s->taskkind[j];
    uses[k] += 1;
    kwork[k] += s->taskwork[j];
    sumwork += s->taskwork[j];
    sum2opt += s->task2optwork[j];
    factorsum[k] += s->taskfactor[j];
    factorcount[k] += 1;
  }
  // Four usable threads give D = 3.4, so 3.4 units of task work count as one.
  s->submipwork += sumwork / D;
  s->twooptwork += sum2opt / D;
  workcounteradd(counter, sumwork / D);

  *before = s->poolvalue[0][0];
  // Results enter the pools in task order on this thread, so the order in which threads finished
  // does not matter.
  for (int j = 0; j < s->ntasks; j++) {
    const int k = s->taskkind[j], p = s->taskpool[j];
    double *x = s->tasksol[j];
    if (x) {
      // The success test must come before the insert, which may change the pool's best value.
      if (s->taskvalue[j] < s->poolvalue[p][0] - IMPROVES) succ[k] += 1;
      int in = 0;
      int rc = insert(p, x, &in);
      // The array is released whether or not the insert succeeded; on an error the results of the
      // remaining tasks are released too.
      envfreearray(env, x);
      s->tasksol[j] = nullptr;
      if (rc) {
        for (int t = j + 1; t < s->ntasks; t++) {
          envfreearray(env, s->tasksol[t]);
          s->tasksol[t] = nullptr;
        }
        return rc;
      }
      if (in) poolchange[p] = s->round;
    }
    if (k == NOREL_OWNPOOL || k == NOREL_OWNPOOLINT) s->poollastown[p] = s->round;
    if (k == NOREL_ALLPOOLS || k == NOREL_ALLPOOLSINT) s->lastallpools = s->round;
  }
  *after = s->poolvalue[0][0];
  // The fraction is scaled by the mean factor of the kind's tasks: 0.6 with factors 1.2 and 1.0
  // becomes 0.66.
  for (int k = 0; k < NOREL_KINDS; k++)
    if (factorcount[k] > 0) s->fixfrac[k] = std::clamp(s->fixfrac[k] * factorsum[k] / factorcount[k], 1e-6, 0.9);
  workcounteradd(counter, 4.0 * s->ntasks);
  return 0;
}

int Driver::phasestep(bool *changed) {
  *changed = false;
  if (s->phase != 1) return 0;
  const CutList *lazy = mip->cutpool && mip->cutpool->lazylist.count > 0 ? &mip->cutpool->lazylist : nullptr;
  // Lazy constraints may have come in since the point was pooled, so its violation is measured
  // again before it is judged feasible.
  if (lazy && s->poolcount[0] > 0)
    if (int rc = norelviolation(model, lazy, s->poolsol[0][0], &s->poolvalue[0][0])) return rc;
  // An incumbent from any source ends phase 1, not just one from the pools.
  bool change = hasincumbent(mip);
  if (!change && s->poolcount[0] > 0 && s->poolvalue[0][0] <= env->FeasibilityTol) {
    // The pool's best point meets every constraint: it goes to the MIP
    // itself (inserting it again would only find it a duplicate).
    int status = 0;
    if (int rc = addmipsol(mip, mip->root, s->poolsol[0][0], 0, NOREL_CODE, 1, &status, counter)) return rc;
    if (status == 1) solcount++;
    change = hasincumbent(mip);
  }
  if (!change) return 0;
  if (!quiet) logprintf(env, "Transition to phase 2\n");
  s->phase = 2;
  // The old entries are ranked by violation and would be compared with objectives from now on, so
  // they have to go before the incumbent is inserted.
  norelemptypools(env, s->poolvalue, s->poolsol, s->poolcount);
  std::memcpy(inc.get(), getincumbentx(mip), sizeof(double) * static_cast<size_t>(n));
  // Marks this incumbent as handled, so the next incumbentstep does not polish it.
  lastincobj = getincumbentobj(mip);
  if (int rc = insertall(inc.get(), 2)) return rc;
  for (int k = 0; k < NOREL_KINDS; k++) uses[k] = kwork[k] = succ[k] = 0;
  for (double &f : s->fixfrac) f = 0.9;
  *changed = true;
  return 0;
}

int Driver::exchange() {
  for (int p = 1; p < NOREL_POOLS; p++) {
    // Pool 0 alone supplies the values that run compares, so a better point elsewhere must be
    // brought there to count.
    if (s->poolcount[p] == 0 || !(s->poolvalue[p][0] < s->poolvalue[0][0] - IMPROVES)) continue;
    EnvBuf<double> copy;
    if (!copy.make(env, std::max(n, 1))) return OOM;
    std::memcpy(copy.get(), s->poolsol[p][0], sizeof(double) * static_cast<size_t>(n));
    int in = 0;
    if (int rc = insert(0, copy.get(), &in)) return rc;
    if (in) poolchange[0] = s->round;
  }
  if (hasincumbent(mip) && s->phase == 2 && getincumbentobj(mip) < s->poolvalue[0][0] - SAMEVALUE) {
    std::memcpy(inc.get(), getincumbentx(mip), sizeof(double) * static_cast<size_t>(n));
    int in = 0;
    if (int rc = insert(0, inc.get(), &in)) return rc;
    if (in) poolchange[0] = s->round;
  }
  return 0;
}

void Driver::prune() {
  for (int p = 0; p < NOREL_POOLS; p++) {
    // Pool 0 is pruned after more than 10 quiet rounds: last changed in round 5, it is pruned in
    // round 16. Resetting the mark makes the next pruning wait as long again.
    const int age = p == 0 ? 10 : 100;
    if (poolchange[p] + age < s->round) {
      norelprunepool(env, p, s->poolvalue, s->poolsol, s->poolcount);
      poolchange[p] = s->round;
    }
  }
}

int Driver::run() {
  bool stop = false;
  if (int rc = begin(&stop); rc || stop) return rc;
  for (;;) {
    const double now = getwalltime();
    if (quiet && now - lastlog >= env->DisplayInterval) {
      lastlog = now;
      logmipprogress(mip, counter);
    } else if (!quiet && now - lastlog >= env->DisplayInterval) {
      lastlog = now;
      const double bound = getbestbound(mip, 2);
      if (bound > -1e100)
        logprintf(env, "Elapsed time for NoRel heuristic: %.0fs (best bound %g)\n", now - t0,
                  bound * pd->modelsense);
      else
        logprintf(env, "Elapsed time for NoRel heuristic: %.0fs\n", now - t0);
    }
    if (limitreached()) return 0;
    refreshbounds();
    if (int rc = incumbentstep()) return rc;
    // Five percent of the work so far plus 1e8: at 2e10 the limit is 1.1e9.
    s->worklimit = 0.05 * (W0 + work()) + 1e8;
    // Without an incumbent each round takes an LP step; later only while the LP is unfinished and
    // the sub-MIPs have cost at least ten times as much as the LP and its dives.
    if (!hasincumbent(mip) || (lpopen && s->submipwork >= 10 * (lpwork + divework)))
      if (int rc = lpstep()) return rc;
    double b = 1e100, b2 = 1e100;
    bool ran = false;
    if (int rc = tasks(&b, &b2, &ran)) return rc;
    bool changed = false;
    if (int rc = phasestep(&changed)) return rc;
    // The two values now measure different things, violation and objective, so the change of phase
    // is made to count as an improvement.
    if (changed) b = 1e100, b2 = s->poolvalue[0][0];
    if (int rc = exchange()) return rc;
    prune();
    if (!ran) b = 1e100;
    if (b2 < b) {
      // From 100 a drop to 98 exceeds the threshold of 1.01 and gives mode 1; a drop to 99.5 gives
      // mode 2. The mode sets the batch size of the next round.
      s->mode = b - b2 > 0.01 * (std::fabs(b) + 1) ? 1 : 2;
      lastimprove = s->round;
    } else {
      // After an improvement in round 7, mode 3 is first chosen in round 10.
      s->mode = s->poolcount[0] > 0 && lastimprove + 2 < s->round ? 3 : s->poolcount[0] > 0 ? 2 : 1;
    }
    if (int rc = pollcallback(&stop); rc || stop) return rc;
    s->round++;
  }
}

}  // namespace

double norelkindscore(double successes, double work, double total) {
  // Work of zero would divide by zero; tasks handles kinds that have not run separately.
  if (!(work > 0)) return 0;
  // Success rate plus an exploration term that shrinks as a kind uses up work: 1 success, work 4
  // and total 7.39 give 0.25 + 1. The floor of 1 keeps the logarithm from going negative.
  return successes / work + std::sqrt(2 * std::log(std::max(total, 1.0)) / work);
}

int norelheur(MipWork *mip, Model *relaxmodel, WorkCounter *counter) {
  Env *env = mipenv(mip);
  int rc = 0;
  {
    // The inner scope destroys the Driver, and so restores the LP parameters and the search phase,
    // before the final message is logged.
    Driver d(mip, relaxmodel, counter);
    rc = d.run();
  }
  // Clears a request that came in after the last poll, so that it does not carry over into the
  // search that follows.
  env->proceed = 0;
  if (env->concurrentinst != 1) logprintf(env, "NoRel heuristic complete\n");
  return rc;
}

}  // namespace tvk
