// The presolve helper and the feasibility helper beside the root, and the
// waits and work links that every helper thread shares.
#include "mip/roothelper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/quality.h"
#include "heuristics/fixprop.h"
#include "lp/solrec.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

void helperpoll(Env *env) { pollcallback(env, nullptr); }

// The round number is the waiter's own count and starts at 0 in each helperwait, so every new wait
// spins first and reaches the sleeps only after 200,000 rounds of its own.
void helperpause(long round) {
  if (round < 200000) spinyield();
  else sleepusec(1000.0);
}

// Only the two addresses are stored, so the counter and the atomic have to outlive the copy's
// solve. Both helpers here pass members of their own record, which is freed after the thread is
// joined.
void linkhelperwork(Env *copyenv, const WorkCounter *counter, std::atomic<double> *work) {
  copyenv->workpubsrc = counter;
  copyenv->workpub = work;
}

namespace {

// A helper's environment quiet and without the host's callbacks.
void quietenv(Env *env) {
  env->OutputFlag = -1;
  env->callback = nullptr;
  env->logcb = nullptr;
  env->logcbdata = nullptr;
  env->TORV_PAR_DUMP = 0;
}

// ---- Presolve helper ----------------------------------------------------------

struct PresolveSizes {
  // The nonzero count is 64 bits wide, unlike the row and column counts, and is compared without
  // narrowing.
  int rows, cols;
  int64_t nnz;
};

// The owner's sizes, read on the main thread before the helper starts.
struct PresolveStart {
  PresolveHelper *rec;
  PresolveSizes owner;
};

// Runs on the pool thread: sets up the copy's environment, presolves the copy and keeps the result
// only when it is clearly smaller. The main thread learns the outcome from copy->presolved, which
// stays null when the reduction was not worth it or presolve failed.
void presolvehelpermain(void *arg) {
  auto *st = static_cast<PresolveStart *>(arg);
  PresolveHelper *h = st->rec;
  PresolveSizes own = st->owner;
  Env *env = h->copy->env;
  env->Presolve = 2;
  env->AggFill = 10;
  env->termlinks[0].store(&h->stoprequest);
  quietenv(env);
  // A link already present in the copy's environment is kept; otherwise the record's stopmark
  // becomes the work count at which the main thread can end this presolve.
  if (!env->stoplink.load(std::memory_order_acquire)) env->stoplink.store(&h->stopmark, std::memory_order_release);
  env->Threads = 1;
  linkhelperwork(env, &h->counter, &h->work);
  // From here on st is no longer touched: it lives on the starter's stack, and the starter may
  // return as soon as it sees this flag.
  h->started.store(1, std::memory_order_release);
  int status = 0;
  int rc = presolvemipmodel(h->copy, env->TORV_PAR_PREPROBE, nullptr, &h->counter, &status);
  h->presolvestatus = status;
  Model *p = h->copy->presolved;
  bool smaller = false;
  if (!rc && p && p->pdata && status == 0) {
    const ProblemData *q = p->pdata;
    // Either dimension must fall below 98 percent of the owner's and the nonzeros must not grow.
    // With 1000 rows and 1000 columns, 979 rows pass, while 990 rows and 990 columns do not.
    smaller = (q->numconstrs < 0.98 * own.rows || q->numvars < 0.98 * own.cols) && q->numnz <= own.nnz;
  }
  if (!smaller) {
    freepresolverec(env, &h->copy->presolverec);
    freemodelinternal(&h->copy->presolved);
  }
  h->result = rc;
  // The final work count goes out before done, because collectpresolvehelper compares it with its
  // cutoff once it sees done. The release store of done also makes the plain result fields visible
  // to the main thread.
  h->work.store(h->counter.work, std::memory_order_release);
  h->done.store(1, std::memory_order_release);
}

// Waits for the done flag first and for the pool task second, then clears task, so a second call
// returns at once and freepresolvehelper can tell that nothing is running any more.
void joinpresolve(MipWork *mip, PresolveHelper *h) {
  if (!h->task) return;
  helperwait(nullptr, [h] { return h->done.load(std::memory_order_acquire) != 0; });
  threadpoolwait(mipenv(mip), h->task);
  h->task = nullptr;
}

// The root point in the presolved space, judged there: 1 when it is far
// enough from feasible to make the smaller model worth a restart, 0 when
// not (or when the test cannot tell), 10001 on allocation failure.
int rootpointviolated(MipWork *mip, Model *pre, PresolveRec *rec, WorkCounter *counter, int *violated) {
  *violated = 0;
  Env *env = mipenv(mip);
  const NodeLpResult *r = mip->root && mip->root->data ? mip->root->data->lpresult : nullptr;
  // Without a root point there is nothing to map, and the answer defaults to worth a restart.
  if (!r || !r->x) {
    *violated = 1;
    return 0;
  }
  int np = pre->pdata->numvars;
  MipBuf<double> y(env);
  if (!y.alloc(static_cast<size_t>(np) + 1, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  // The completion of the mapped point sees every column as continuous.
  char *types = pre->pdata->vtype;
  MipBuf<char> saved(env);
  if (types && np > 0) {
    if (!saved.alloc(static_cast<size_t>(np), 'C')) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(saved.p, types, static_cast<size_t>(np));
    std::memset(types, 'C', static_cast<size_t>(np));
  }
  int incomplete = 0;
  int rc = crushsol(env, rec, nullptr, pre, r->x, y.p, &incomplete, -4, counter);
  // The column types go back before any return code is looked at, so no exit below leaves the
  // presolved model with its columns marked continuous.
  if (types && np > 0) std::memcpy(types, saved.p, static_cast<size_t>(np));
  // A point that cannot be mapped yet counts as violated, which favours the restart; other errors
  // except out of memory leave the answer at 0.
  if (rc == CRUSH_LATER) {
    *violated = 1;
    return 0;
  }
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return rc;
  if (rc) return 0;
  double viol = 0;
  if (maxconstrvio(pre, y.p, 1, &viol, 0, 1e100)) return 0;
  *violated = viol > 10 * env->FeasibilityTol;
  return 0;
}

}  // namespace

// Copies the model, gives the copy the search's global bounds and starts the presolve thread on
// it. A return of 0 does not mean that a helper runs: it is also the answer when one exists
// already, when the settings rule it out or when no thread is available.
int startpresolvehelper(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (mip->prehelper) return 0;
  // The helper forces both of these settings on its copy, so it is started only while at least one
  // of them still has the value -1.
  if (env->Presolve != -1 && env->AggFill != -1) return 0;
  auto *h = envzalloc<PresolveHelper>(env, 1);
  if (!h) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = dupmodel(mip->model, nullptr, &h->copy)) {
    envfree(env, h);
    return rc;
  }
  ProblemData *cp = h->copy->pdata;
  const int n = cp->numvars, m = cp->numconstrs;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  if (glb && gub) {
    for (int j = 0; j < n; j++) cp->lb[j] = glb[j], cp->ub[j] = gub[j];
    for (int i = 0; i < m; i++) {
      // Entries from n on belong to the rows. A positive lower bound there tightens a '<' row by
      // that amount: a right-hand side of 10 with an entry of 3 becomes 7. Tiny values and values
      // from 1e30 up are left out.
      double s = glb[n + i];
      if (cp->sense[i] == '<' && s > 1e-6 && s < 1e30) cp->rhs[i] -= s;
    }
  }
  h->owner = mip;
  h->model = mip->model;
  h->stopmark.store(1e100);
  // The helper's count starts from the caller's, so the two counts share one scale and can be
  // compared directly when the result is collected.
  if (counter) workcountercopy(&h->counter, counter);
  else workcounterinit(&h->counter, 0);
  h->startwork = counter ? counter->work : 0.0;
  h->work.store(h->counter.work);
  const ProblemData *pd = mip->model->pdata;
  // The helper reads st before it reports started, which the wait below
  // sees before st goes.
  PresolveStart st{h, {pd->numconstrs, pd->numvars, pd->numnz}};
  h->task = threadpoolsubmit(env, presolvehelpermain, &st);
  if (!h->task) {
    // No thread to run it on: the root goes on without the helper.
    freemodelinternal(&h->copy);
    envfree(env, h);
    return 0;
  }
  helperwait(nullptr, [h] {
    return h->started.load(std::memory_order_acquire) != 0 || h->done.load(std::memory_order_acquire) != 0;
  });
  mip->prehelper = h;
  mip->presolvehelper.store(1, std::memory_order_release);
  return 0;
}

void freepresolvehelper(MipWork *mip) {
  PresolveHelper *h = mip->prehelper;
  if (!h) return;
  Env *env = mipenv(mip);
  // A remaining task means that the thread may still be using the copy, so it is asked to stop and
  // joined before the copy and the record are freed.
  if (h->task) {
    h->stoprequest.store(1, std::memory_order_release);
    joinpresolve(mip, h);
  }
  freemodelinternal(&h->copy);
  envfree(env, h);
  mip->prehelper = nullptr;
  mip->presolvehelper.store(0, std::memory_order_release);
}

// Decides by work counts, not by clock time, whether the helper's model is taken. A taken model
// moves into the record as helpermodel and a restart is requested. Except for the early return of
// mode 0, the helper is gone afterwards.
int collectpresolvehelper(MipWork *mip, int mode, WorkCounter *counter) {
  PresolveHelper *h = mip->prehelper;
  if (!h) return 0;
  double w = counter ? counter->work : 0.0;
  // Letting the helper finish takes its result whenever it ends, also
  // when it ended before this call: the mark must not depend on timing.
  double c = mode == 2 ? 1e100 : w - 100000;
  auto done = [h] { return h->done.load(std::memory_order_acquire) != 0; };
  if (!done()) {
    if (mode == 1) h->stopmark.store(c, std::memory_order_release);
    // Waiting until the helper is done or has passed the cutoff settles the comparison: after
    // that, its speed on this machine can no longer change the decision.
    helperwait(nullptr, [h, c, &done] { return done() || h->work.load(std::memory_order_acquire) >= c; });
  }
  if (mode == 0 && !(done() && h->work.load(std::memory_order_acquire) < c)) return 0;
  if (!done()) {
    h->stoprequest.store(1, std::memory_order_release);
    helperwait(nullptr, done);
  }
  joinpresolve(mip, h);
  int rc = 0;
  Model *copy = h->copy;
  if (copy && copy->presolved && h->work.load(std::memory_order_acquire) < c && !mip->helpermodel) {
    Env *env = mipenv(mip);
    Model *pre = copy->presolved;
    PresolveRec *rec = copy->presolverec;
    // Clearing the copy's pointers hands the model and its presolve record over to mip; otherwise
    // freepresolvehelper below would free them along with the copy.
    copy->presolved = nullptr;
    copy->presolverec = nullptr;
    mip->helpermodel = pre;
    mip->helperpresolve = rec;
    const ProblemData *q = pre->pdata, *pd = mip->model->pdata;
    // A cut of a fifth in rows or columns is enough alone: 1000 rows down to 800 qualify. A
    // smaller reduction has to be justified by the root point violating the presolved model.
    bool keep = q->numconstrs <= 0.8 * pd->numconstrs || q->numvars <= 0.8 * pd->numvars;
    bool hasroot = mip->root && mip->root->data && mip->root->data->lpresult && mip->root->data->lpresult->x;
    if (!keep && hasroot) {
      int violated = 0;
      rc = rootpointviolated(mip, pre, rec, counter, &violated);
      keep = !rc && violated;
    }
    // With no root solution yet there is no solved root to lose, so the smaller model is taken
    // without a test. An error in the test leaves keep false, and the model is dropped.
    if (keep || !hasroot) {
      requestrestart(mip, 1);
    } else {
      freepresolverec(env, &mip->helperpresolve);
      freemodelinternal(&mip->helpermodel);
    }
  }
  freepresolvehelper(mip);
  return rc;
}

// ---- Feasibility helper -------------------------------------------------------

namespace {

// A column of the integer kind that sits in an equality row or has
// coefficients of both signs.
bool mixedcolumn(const ProblemData *pd, const char *vtype, int j) {
  if (vtype[j] == 'C' || pd->vlen[j] == 0) return false;
  int cls = 0;  // 1 positive, 2 not positive
  for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
    int i = pd->vind[k];
    if (pd->sense[i] == '=') return true;
    // Coefficients of '>' rows are negated so that signs compare as in '<' rows. A column with 2
    // in a '<' row and 3 in a '>' row gives 2 and -3 and is therefore mixed.
    double a = pd->sense[i] == '>' ? -pd->vval[k] : pd->vval[k];
    if (cls == 0) cls = a > 0 ? 1 : 2;
    else if ((cls == 1 && a < 0) || (cls == 2 && a > 0)) return true;
  }
  return false;
}

// Holds when the model has quadratic or nonlinear constraints, when no column is continuous, or
// when at least one integer column is mixed in the sense above.
bool structureworthhelper(MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  if (hasqcornl(mip->model)) return true;
  int n = pd->numvars;
  bool allint = true;
  for (int j = 0; j < n && allint; j++) allint = mip->vtype[j] != 'C';
  if (allint) return true;
  for (int j = 0; j < n; j++)
    if (mixedcolumn(pd, mip->vtype, j)) return true;
  return false;
}

// A solution limit of 1 or the presence of SOS constraints decides at once; a model with integer,
// bilinear or nonlinear parts also needs the right structure, and anything else gets no helper.
bool feashelperworth(MipWork *mip) {
  Env *env = mipenv(mip);
  if (env->SolutionLimit == 1) return true;
  const ProblemData *pd = mip->model->pdata;
  if (pd->numsos > 0) return true;
  if (pd->numint > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0) return structureworthhelper(mip);
  return false;
}

// Fixes integer columns of a no-objective copy as a dive from the global
// bounds would, longest columns first, and stores snapshots of the domain in
// the copy. 1 in *usable when a snapshot with fixings was stored.
int divecopy(MipWork *mip, Model *copy, WorkCounter *counter, int *usable) {
  *usable = 0;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  DomainStore *d = createdomainglobal(env, mip, 1, 2, 1, 0, 0, 1e100, counter);
  if (!d) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  MipBuf<int32_t> list(env), bucket(env);
  if (isdomaininfeas(d)) {
    freedomainstore(env, &d);
    return 0;
  }
  if (!list.alloc(static_cast<size_t>(n) + 1, 0) || !bucket.alloc(static_cast<size_t>(m) + 2, 0)) {
    freedomainstore(env, &d);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Counting sort by length, decreasing; ties by increasing index.
  int count = 0;
  // Lengths are capped at m so that the index stays inside the bucket array. Continuous columns
  // are not listed.
  for (int j = 0; j < n; j++)
    if (mip->vtype[j] != 'C') bucket.p[std::min<int64_t>(pd->vlen[j], m)]++, count++;
  int at = 0;
  // Turns counts into start positions, longest first. With m = 3 and lengths 1, 3, 1 for columns
  // 0, 1, 2, length 3 starts at 0 and length 1 at 1, which gives the order 1, 0, 2.
  for (int len = m; len >= 0; len--) {
    int c = bucket.p[len];
    bucket.p[len] = at;
    at += c;
  }
  for (int j = 0; j < n; j++)
    if (mip->vtype[j] != 'C') list.p[bucket.p[std::min<int64_t>(pd->vlen[j], m)]++] = j;
  workcounteradd(counter, 2.0 * n + m + 2.0 * count);
  double u = 0.3, lastcheck = counter ? counter->work : 0.0;
  int fixedcount = 0;
  bool snapshot = false, stop = false;
  ProblemData *cp = copy->pdata;
  for (int k = 0; k < count && !stop; k++) {
    int j = list.p[k];
    double now = counter ? counter->work : 0.0;
    if (now - lastcheck > 1e7) {
      lastcheck = now;
      helperpoll(env);
      if (checklimits(env, counter)) {
        // Bounds from an earlier snapshot may already be in the copy, but reporting it unusable
        // makes the caller free the copy. The same holds for an infeasible dive below.
        snapshot = false;
        break;
      }
    }
    // Skips columns that earlier propagation has fixed and columns with an upper bound above 100.
    if (d->lb[j] == d->ub[j] || d->ub[j] > 100) continue;
    if (narrowintdomain(d, j, counter, d->ub[j]) || isdomaininfeas(d)) {
      // Neither value is possible: the dive is infeasible.
      snapshot = false;
      break;
    }
    if (d->ub[j] - d->lb[j] <= 1e-10) fixedcount++;
    // The first snapshot needs 30 percent of the columns fixed, and at least 10; each one raises
    // the share by 10 points. With 1000 columns the marks are 300, 400, 500. A later snapshot
    // overwrites the earlier one, so the deepest remains.
    if (d->nfixed >= std::max(u * n, 10.0)) {
      std::memcpy(cp->lb, d->lb, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(cp->ub, d->ub, sizeof(double) * static_cast<size_t>(n));
      snapshot = fixedcount > 0;
      u += 0.1;
    }
  }
  freedomainstore(env, &d);
  *usable = snapshot ? 1 : 0;
  return rc;
}

// Runs on the pool thread: resets the parameters, applies one of two setting profiles, solves the
// copy and classifies the outcome in kind. Limits and tolerances come from the record, where the
// main thread stored them before the start.
void feashelpermain(void *arg) {
  auto *h = static_cast<FeasHelper *>(arg);
  Env *env = h->copy->env;
  // Read before the reset below, which would otherwise lose the owner's seed.
  int seed = env->Seed;
  int rc = TVKresetparams(reinterpret_cast<TVKenv *>(env));
  const ProblemData *pd = h->copy->pdata;
  if (!rc) {
    env->Threads = 1;
    env->Cuts = 0;
    env->Symmetry = 0;
    env->TORV_PAR_FEASHELPER = -2;
    env->Seed = seed + 22;
    quietenv(env);
    env->TimeLimit = h->timelimit;
    env->WorkLimit = h->worklimit;
    env->TORV_PAR_UNDERCOVERHEUR = 0;
    env->NLPHeur = 0;
    resetterminate(env);
    env->TORV_PAR_BLINDHEUR = h->blindheur;
    env->TORV_PAR_RCFIX = h->rcfix;
    env->TORV_PAR_NLPALG = h->nlpalg;
    if (h->noobj) {
      env->BranchDir = 1;
      env->TORV_PAR_MIPLIM = 1e100;
      env->NodeLimit = 2000;
    } else {
      // More than three columns per row selects 1: with 100 rows, 301 columns do and 300 do not.
      env->Method = pd->numvars > 3.0 * pd->numconstrs ? 1 : 0;
      if (env->TORV_PAR_SLAMHEUR == -1 && pd->numbin == pd->numvars) env->TORV_PAR_SLAMHEUR = 1;
      env->TORV_PAR_INTBASIS = 0;
      env->VarBranch = 1;
      // The search works with a tolerance ten times looser, so a point it accepts may still fail
      // the check against the original tolerance after the solve.
      env->FeasibilityTol = 10 * h->feastol;
      env->DegenMoves = 0;
      env->NodeLimit = 100;
      env->TORV_PAR_ROOTPROBE = 0;
      env->TORV_PAR_NODEPROBE = 0;
      env->Heuristics = 0.2;
      env->IterationLimit = 2.0 * pd->numconstrs + pd->numvars;
    }
    linkhelperwork(env, &h->counter, &h->work);
  }
  // Set even when the parameter reset failed, since the starting thread waits for it.
  h->started.store(1, std::memory_order_release);
  if (!rc) rc = solvemodel(h->copy, &h->counter);
  if (!rc) {
    h->finalwork = h->counter.work;
    const MipResult *r = h->copy->mipresult;
    int st = r ? r->status : 0;
    if (st == STATUS_OPTIMAL && r->x) {
      // Checked against the owner's bounds and the main tolerances.
      ProblemData *cp = h->copy->pdata;
      size_t n = static_cast<size_t>(cp->numvars);
      MipBuf<double> keep(env);
      if (!keep.alloc(2 * n + 1, 0.0)) {
        rc = TVK_ERROR_OUT_OF_MEMORY;
      } else {
        // The copy may hold the narrowed bounds of the dive, so the owner's bounds are swapped in
        // for the check and the copy's own are put back afterwards.
        std::memcpy(keep.p, cp->lb, n * sizeof(double));
        std::memcpy(keep.p + n, cp->ub, n * sizeof(double));
        std::memcpy(cp->lb, h->origlb, n * sizeof(double));
        std::memcpy(cp->ub, h->origub, n * sizeof(double));
        double viol = 1e100, intviol = 1e100;
        int vrc = maxsolvio(h->copy, r->x, 1, &viol, &intviol, 0);
        std::memcpy(cp->lb, keep.p, n * sizeof(double));
        std::memcpy(cp->ub, keep.p + n, n * sizeof(double));
        if (!vrc && viol < 1.000001 * h->feastol && intviol < 1.000001 * h->intfeastol) h->kind = 2;
      }
    } else if (st == STATUS_INFEASIBLE) {
      // After a dive, infeasibility concerns only the fixed columns chosen there and proves
      // nothing about the model (1); without a dive it is reported as a proof (3).
      h->kind = h->noobj ? 1 : 3;
    }
    // When a single solution is enough, a conclusive result lowers the main search's stop mark to
    // the work at which the helper ended, so the main search stops once its own count passes it.
    if ((h->kind == 2 || h->kind == 3) && h->sollimit == 1)
      h->mainenv->stopmark.store(h->finalwork, std::memory_order_release);
  }
  h->error = rc;
  h->work.store(h->counter.work, std::memory_order_release);
  // Stored last: the release makes kind, error and finalwork, which are plain fields, visible to
  // the thread that reads state with acquire.
  h->state.store(1, std::memory_order_release);
}

void joinfeas(MipWork *mip, FeasHelper *h) {
  if (!h->task) return;
  helperwait(nullptr, [h] { return h->state.load(std::memory_order_acquire) != 0; });
  threadpoolwait(mipenv(mip), h->task);
  h->task = nullptr;
  if (h->state.load(std::memory_order_relaxed) < 2) h->state.store(2, std::memory_order_relaxed);
}

void resetmainstop(Env *env) {
  // An LP environment linked in startfeashelper points to this same mark, so raising it lifts the
  // stop there as well.
  env->stopmark.store(1e100, std::memory_order_release);
  env->stoplink.store(nullptr, std::memory_order_release);
}

void freefeasrec(Env *env, FeasHelper *h) {
  if (h->copy) freemodelinternal(&h->copy);
  // origub points into the same block, so this one call releases both bound arrays.
  envfree(env, h->origlb);
  envfree(env, h);
}

}  // namespace

// Builds a copy without objective, dives on it when the objective granularity is negative, links
// the stop marks and starts the thread. A dive that yields nothing usable, or a missing thread,
// ends with 0 and no helper.
int startfeashelper(MipWork *mip, Model *lp, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (mip->feasrec || !feashelperworth(mip)) return 0;
  auto *h = envzalloc<FeasHelper>(env, 1);
  if (!h) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = dupmodelnoobj(mip->model, &h->copy)) {
    envfree(env, h);
    return rc;
  }
  const ProblemData *pd = mip->model->pdata;
  size_t n = static_cast<size_t>(pd->numvars);
  h->origlb = envalloc<double>(env, 2 * n + 1);
  if (!h->origlb) {
    freefeasrec(env, h);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  h->origub = h->origlb + n;
  std::memcpy(h->origlb, pd->lb, n * sizeof(double));
  std::memcpy(h->origub, pd->ub, n * sizeof(double));
  h->noobj = mip->objgran < 0 ? 1 : 0;
  h->workmark = -1;
  if (h->noobj) {
    int usable = 0;
    if (int rc = divecopy(mip, h->copy, counter, &usable)) {
      freefeasrec(env, h);
      return rc;
    }
    if (!usable) {
      freefeasrec(env, h);
      return 0;
    }
  }
  Env *cenv = h->copy->env;
  // Marks and links are set before the task is submitted, because the helper may finish and write
  // the main mark at once. The copy gets its own mark, through which syncroothelper can stop it at
  // a chosen work count.
  env->stopmark.store(1e100, std::memory_order_release);
  env->stoplink.store(&env->stopmark, std::memory_order_release);
  if (lp && lp->env != env) lp->env->stoplink.store(&env->stopmark, std::memory_order_release);
  cenv->stopmark.store(1e100, std::memory_order_release);
  cenv->stoplink.store(&cenv->stopmark, std::memory_order_release);
  h->owner = mip;
  h->model = mip->model;
  h->mainenv = env;
  h->feastol = env->FeasibilityTol;
  h->intfeastol = env->IntFeasTol;
  h->timelimit = env->TimeLimit;
  h->worklimit = env->WorkLimit;
  h->sollimit = env->SolutionLimit;
  h->blindheur = env->TORV_PAR_BLINDHEUR;
  h->rcfix = env->TORV_PAR_RCFIX;
  h->nlpalg = env->TORV_PAR_NLPALG;
  if (counter) workcountercopy(&h->counter, counter);
  else workcounterinit(&h->counter, 0);
  h->work.store(h->counter.work);
  h->task = threadpoolsubmit(env, feashelpermain, h);
  if (!h->task) {
    resetmainstop(env);
    freefeasrec(env, h);
    return 0;
  }
  helperwait(nullptr, [h] {
    return h->started.load(std::memory_order_acquire) != 0 || h->state.load(std::memory_order_acquire) != 0;
  });
  mip->feasrec = h;
  mip->feashelper.store(1, std::memory_order_release);
  return 0;
}

void freefeashelper(MipWork *mip) {
  FeasHelper *h = mip->feasrec;
  if (!h) return;
  Env *env = mipenv(mip);
  if (h->task) {
    requestterminate(h->copy->env);
    joinfeas(mip, h);
  }
  freefeasrec(env, h);
  resetmainstop(env);
  mip->feasrec = nullptr;
  mip->feashelper.store(0, std::memory_order_release);
}

// The main mark stays at 1e100 unless a helper under a solution limit of 1 reached a conclusive
// result, so outside that case the answer is 0.
int feashelperstop(const MipWork *mip, double work) {
  const FeasHelper *h = mip->feasrec;
  if (!h || h->state.load(std::memory_order_acquire) == 0) return 0;
  return work > h->mainenv->stopmark.load(std::memory_order_acquire) ? 1 : 0;
}

// Brings the helper to a state that depends only on work counts, then takes its point or its
// infeasibility proof if it ended below the published mark. Most exits free the helper; it
// survives only the early return for a call that is neither final nor given a buffer.
int syncroothelper(MipWork *mip, double *buffer, int final, int *found, WorkCounter *counter) {
  if (found) *found = 0;
  FeasHelper *h = mip->feasrec;
  if (!h) return 0;
  Env *env = mipenv(mip);
  MipWork *T = mip->top ? mip->top : mip;
  // After the end of the search nothing the helper finds is taken: waiting
  // for its work to pass the caller's would only delay the end.
  if (T->endmark) {
    freefeashelper(mip);
    return 0;
  }
  const double a = counter ? counter->work : 0.0;
  // Read before anything below resets the mark. When a exceeds c, the main search has already run
  // past the work at which the helper ended with its answer.
  const double c = env->stopmark.load(std::memory_order_acquire);
  Env *cenv = h->copy->env;
  auto isdone = [h] { return h->state.load(std::memory_order_acquire) != 0; };
  helperwait(env, [&] { return isdone() || h->work.load(std::memory_order_acquire) > a; });
  if (isdone() && h->task) {
    joinfeas(mip, h);
    if (int err = h->error) {
      freefeashelper(mip);
      // An interrupted helper or one that met a non-convex quadratic is dropped quietly, and the
      // root goes on without it; other errors reach the caller.
      return err == STATUS_INTERRUPTED || err == TVK_ERROR_Q_NOT_PSD ? 0 : err;
    }
  }
  auto publish = [&] {
    // Fixes the caller's work as the cutoff for the helper's result and, while its task is
    // unjoined, makes that count its stopping point too.
    h->workmark = a;
    if (h->task) cenv->stopmark.store(a, std::memory_order_release);
  };
  if (h->workmark < 0 && (getincumbentobj(mip) <= 5e99 || buffer || mipstatus(T) != 1)) publish();
  const bool sollimit1 = env->SolutionLimit == 1;
  bool wait = true;
  if (!buffer) {
    // The helper ended at or below the caller's work, so its result can be judged now without
    // waiting.
    if (isdone() && h->finalwork <= a) {
      wait = false;
    } else if (!final) {
      if (!sollimit1 && h->workmark > 0) freefeashelper(mip);
      return 0;
    } else if (!sollimit1) {
      if (h->workmark >= 0) {
        freefeashelper(mip);
        return 0;
      }
      publish();
    }
  }
  if (wait) {
    if (h->workmark < 0) publish();
    helperwait(nullptr, isdone);
    if (h->task) joinfeas(mip, h);
    if (int err = h->error) {
      freefeashelper(mip);
      return err == STATUS_INTERRUPTED || err == TVK_ERROR_Q_NOT_PSD ? 0 : err;
    }
  }
  // A helper that finished below the caller's work is judged against that
  // work: without a published mark its result could never be taken.
  if (h->workmark < 0) h->workmark = a;
  bool taken = false;
  const MipResult *r = h->copy->mipresult;
  if (h->kind == 3) {
    // The comparison is strict: with a mark of 700, an end at 650 counts and an end at 700 does
    // not. An incumbent contradicts infeasibility, so the proof is then ignored.
    if (h->finalwork < h->workmark && !hasincumbent(mip)) {
      double it = r ? r->itercount : 0.0;
      mip->simplexiters = it;
      mip->rootlpiters = it;
      setmipstatus(T, STATUS_INFEASIBLE);
    }
  } else if (h->kind == 2) {
    h->state.store(3, std::memory_order_relaxed);
    if (h->finalwork < h->workmark && r && r->x) {
      taken = true;
      // The helper answered before the point the main search has reached, so its iteration count
      // replaces the count of the search it overtook.
      if (a > c) {
        mip->simplexiters = r->itercount;
        mip->rootlpiters = r->itercount;
      }
      if (buffer) {
        std::memcpy(buffer, r->x, sizeof(double) * static_cast<size_t>(h->copy->pdata->numvars));
        if (found) *found = 1;
        resetmainstop(env);
        if (a > c) {
          for (MipWork *w : {mip, T})
            if (mipstatus(w) == STATUS_TIME_LIMIT || mipstatus(w) == STATUS_WORK_LIMIT) setmipstatus(w, 1);
        }
        freefeashelper(mip);
        return 0;
      }
    }
  }
  resetmainstop(env);
  if ((buffer || taken) && a > c)
    for (MipWork *w : {mip, T})
      if (mipstatus(w) == STATUS_TIME_LIMIT || mipstatus(w) == STATUS_WORK_LIMIT) setmipstatus(w, 1);
  int rc = 0;
  if (taken && !buffer && mipstatus(mip) != STATUS_INFEASIBLE && mipstatus(mip) != STATUS_INF_OR_UNBD) {
    int n = h->copy->pdata->numvars;
    MipBuf<double> x(env);
    if (!x.alloc(static_cast<size_t>(n) + 1, 0.0)) rc = TVK_ERROR_OUT_OF_MEMORY;
    else {
      std::memcpy(x.p, r->x, sizeof(double) * static_cast<size_t>(n));
      // The point is added before freefeashelper below, which frees the copy together with the
      // result it was read from.
      rc = addmipsol(mip, nullptr, x.p, 0, 2, 1, nullptr, counter);
    }
  }
  freefeashelper(mip);
  return rc;
}

}  // namespace tvk
