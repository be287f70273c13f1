// The small services of root processing: the symmetry step, the test for
// moving a quadratic objective into a constraint, the rounded root point,
// the branch-and-resolve loop at the root, the threads of the helpers, the
// pending column substitutions, the restart test by fixings and root
// probing.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "mip/mipwork.h"
#include "mip/miplog.h"
#include "mip/rootcut.h"
#include "mip/relaxext.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "node/orbitfix.h"
#include "node/probe.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmnode.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

constexpr int METER_SYMMETRY = 19;
constexpr int METER_BRANCHING = 12;

// Sets the top record's status word from the limit checks; true while the
// search runs.
bool searchgoes(MipWork *mip, WorkCounter *counter) {
  // The status word sits on the top record, so a nested record reports its limits there; a record
  // with no top is its own.
  MipWork *T = mip->top ? mip->top : mip;
  setmipstatus(T, checkmiplimits(mip, counter));
  // Runs only while the limit checks still leave status 1, so a limit that has been hit is not
  // overwritten by the result of this second test.
  if (mipstatus(T) == 1) setmipstatus(T, checkimprovestart(mip, counter));
  return mipstatus(T) == 1;
}

// Stops the meter in the destructor, so the early error returns in the functions below cannot
// leave it running.
struct TimerScope {
  WorkTimer *t;
  WorkCounter *c;
  TimerScope(WorkTimer *timer, WorkCounter *counter) : t(timer), c(counter) { worktimerstart(t, c); }
  ~TimerScope() { worktimerstop(t, c); }
};

}  // namespace

// Probing comes first because it can settle the root; shaving follows only on request and only if
// the root still has to be branched on.
int rootprobing(NodeHandle *root, int shave, WorkCounter *counter) {
  MipWork *mip = root->data->mip;
  TimerScope scope(&mip->meters[METER_PROBING], counter);
  if (int rc = probebinaries(root, nullptr, counter)) return rc;
  if (!shave || root->data->status != NODE_BRANCH) return 0;
  return shavebounds(root, nullptr, counter);
}

// Runs detection at most twice. A second pass happens only when the steps after detection have
// dropped the symmetry record and no restart is pending; passes is then 0, so that pass ends right
// after its own detection.
int rootsymmetry(Env *env, MipWork *mip, NodeHandle *root, int detect, int *done, WorkCounter *counter) {
  TimerScope scope(&mip->meters[METER_SYMMETRY], counter);
  MipWork *T = mip->top ? mip->top : mip;
  int n = mip->model->pdata->numvars;
  int passes = env->TORV_PAR_SYMMFIXPASSES;
  // No column of the problem data is kept apart from symmetry yet.
  int ns = n;
  for (;;) {
    *done = 0;
    freesymmetry(env, &mip->symmetry);
    int status = 1, orbits = 0, incols = 0;
    if (int rc = detectsymmetry(mip, root, nullptr, nullptr, detect, &status, nullptr, &orbits, &incols, nullptr, 1,
                                1, counter))
      return rc;
    if (status == 0) {
      *done = 1;
      if (T->symmstate == 1 && !mip->symmetry) T->symmstate = -1;
    }
    symmsetrootstate(mip, root, incols, counter);
    // With 1000 columns this needs at least 990 of them in orbits, 1 to 5 orbits, no tree restart
    // so far and Cuts at -1. Cuts are then skipped, and a restart is requested if the pool already
    // has cuts in the relaxation list.
    if (incols >= 0.99 * ns && orbits >= 1 && orbits <= 5 && T->treerestarts == 0 && env->Cuts == -1) {
      mip->skipcuts = 1;
      if (mip->cutpool && mip->cutpool->relaxlist.count > 0) requestrestart(mip, 1);
    }
    if (!searchgoes(mip, counter)) {
      lognode(mip, root, counter);
      return 0;
    }
    if (!mip->symmetry || passes == 0) return 0;
    if (mip->objgran > 0)
      if (int rc = objorbitfix(root, counter)) return rc;
    if (mip->objgran <= 0 || mip->symmetry) {
      // Skipped when objorbitfix has just dropped the symmetry record, since nothing is left to
      // strengthen with; the loop then goes on to the restart test.
      if (int rc = rootorbitstrengthen(root, detect, counter)) return rc;
      if (mip->symmetry) return 0;
    }
    passes = mip->restartlevel;
    if (passes != 0) return 0;
  }
}

// Acts only while qobjtoconstr is still -1, so a decision once taken is not taken again. Without a
// root the test gets no point and the bound -1e100.
int checkqobjrestart(NodeData *root, MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (!hasqobj(mip->model) || mip->qobjtoconstr != -1) return 0;
  if (env->PreMIQCPForm != 2 && env->PreMIQCPForm != -1) return 0;
  const double *x = root && root->lpresult ? root->lpresult->x : nullptr;
  int yes = 0;
  if (int rc = qobjtoconstrtest(mip, x, root ? root->bound : -1e100, &yes, counter)) return rc;
  if (!yes) return 0;
  mip->qobjtoconstr = 1;
  // A restart level that is already set stays as it is.
  if (mip->restartlevel == 0) requestrestart(mip, 1);
  return 0;
}

// Keeps one rounded root point as long as no incumbent exists, replacing it only when a later
// relaxation solution has strictly fewer violations.
int keeproundedpoint(Env *env, NodeData **root, WorkCounter *counter) {
  NodeData *d = *root;
  MipWork *mip = d->mip;
  if (hasincumbent(mip)) return 0;
  if (d->status != NODE_INTFEAS && d->status != NODE_BRANCH) return 0;
  const NodeLpResult *r = d->lpresult;
  if (!r || !r->x) return 0;
  // Counts the violations of the relaxation solution before rounding. Negative counts are taken as
  // 0, so 7 fractional columns and an SOS count of -1 give 7.
  int k = std::max(r->nfrac, 0) + std::max(r->nsosviol, 0) + std::max(r->nbilinviol, 0) + std::max(r->nnlviol, 0);
  if (mip->roundedpt && k >= mip->roundedinf) return 0;
  int n = mip->model->pdata->numvars;
  if (!mip->roundedpt) {
    mip->roundedpt = envalloc<double>(env, static_cast<size_t>(n) + 1);
    if (!mip->roundedpt) return TVK_ERROR_OUT_OF_MEMORY;
  }
  double *p = mip->roundedpt;
  // Rounds halves upwards, so 2.5 becomes 3 and -2.5 becomes -2. Every type other than 'C' is
  // rounded.
  for (int j = 0; j < n; j++) p[j] = mip->vtype[j] == 'C' ? r->x[j] : std::floor(r->x[j] + 0.5);
  if (counter) counter->work += 2.0 * n;
  mip->roundedinf = k;
  return evalobj(mip->model, p, &mip->roundedobj);
}

// Alternates between branching selection and the cut loop for as long as the selection tightens
// something at the root. Reaching a limit or using up the budget is a normal end and returns 0.
int rootbranchloop(NodeHandle **root, WorkerContext *worker, MipRelax *relax, int dropflag, int first, int end,
                   WorkCounter *counter, double budget) {
  MipWork *mip = (*root)->data->mip;
  for (int r = first; r < end && (*root)->data->status == NODE_BRANCH; r++) {
    double before = workof(counter);
    NodeHandle *children[2] = {nullptr, nullptr};
    // Select only: the children of the root are made by the node loop,
    // which takes the root from the open-node set.
    worktimerstart(&mip->meters[METER_BRANCHING], counter);
    int rc = branchnode(root, worker, relax, children, 0, counter, budget);
    worktimerstop(&mip->meters[METER_BRANCHING], counter);
    if (rc) return rc;
    if (!searchgoes(mip, counter)) return 0;
    const NodeHandle *h = *root;
    // The handle is read again because branchnode gets its address and may replace it. With no
    // bound change or fixing recorded on it, another cut loop would have nothing new to work with.
    if (h->nchg == 0 && h->nfix0 == 0 && h->nfix1 == 0) return 0;
    if ((rc = rootcutloop(root, relax, 0, r, 0, 0, dropflag, counter))) return rc;
    if ((rc = flushcbsols(*root, counter))) return rc;
    if (!searchgoes(mip, counter)) return 0;
    // A budget of 1e100 or more means no limit. A smaller one shrinks by the work of each pass:
    // from 50, a pass of 30 leaves 20, and a next one of 25 ends the loop.
    if (budget < 1e100) {
      budget -= workof(counter) - before;
      if (budget <= 0) return 0;
    }
  }
  return 0;
}

int numhelperthreads(const MipWork *mip) {
  return (mip->presolvehelper.load(std::memory_order_acquire) ? 1 : 0) +
         (mip->feashelper.load(std::memory_order_acquire) ? 1 : 0) +
         mip->searchhelpers.load(std::memory_order_acquire);
}

int getaggrcount(const MipWork *mip) {
  int s = mip->substcount;
  const MipWork *p = mip->parent;
  // Takes off what the parent has not applied yet: with 40 here and 5 of 12 applied in the parent,
  // the result is 40 + 5 - 12 = 33. It does not go below 0.
  if (p && p->substapplied < p->substcount) s = std::max(0, s + p->substapplied - p->substcount);
  return s;
}

int rootfixrestart(Env *env, MipWork *mip) {
  DomainView dv{};
  if (!mip->bounds || viewdomain(env, mip->bounds, &dv)) return 0;
  // Summed in 64 bits so that adding the counters cannot overflow an int.
  int64_t e = getaggrcount(mip) + static_cast<int64_t>(dv.chgcount) - mip->chgcountatsetup;
  if (env->Aggregate != 0 && mip->symmetry) {
    const SymmetryRec *sym = mip->symmetry;
    e += static_cast<int64_t>(sym->movedkind3) + sym->movedkind4 + sym->movedkind5;
  }
  int n = mip->model->pdata->numvars;
  // The threshold is a fifth of the columns not yet changed at setup, plus 10. With 1000 columns
  // and a setup count of 0 it is 210, so 211 changes are needed.
  return (n - mip->chgcountatsetup) / 5 + 10 < e ? 1 : 0;
}

}  // namespace tvk
