// Stand-ins for the root relaxation solve and the root cut rounds until
// their own files are merged: one settling solve of the root relaxation
// per round, no separation, and the root bound carried into the record.
#include "mip/pending_proot40.h"

#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/miplog.h"
#include "mip/relaxlp.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "node/node.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// The status lives on the top record, so a limit met while working in a nested record is seen by
// the outer one too. The improvement check runs only while the limits leave status 1; otherwise it
// could overwrite the reason for stopping.
bool rootgoes(MipWork *mip, WorkCounter *counter) {
  MipWork *T = mip->top ? mip->top : mip;
  setmipstatus(T, checkmiplimits(mip, counter));
  if (mipstatus(T) == 1) setmipstatus(T, checkimprovestart(mip, counter));
  return mipstatus(T) == 1;
}

}  // namespace

// The node's bounds are built, cut down to the global box and loaded into the relaxation before
// the solve. A stop seen by rootgoes returns 0 without solving, so a return of 0 does not prove
// that the root bound moved.
int rootcutloop(NodeHandle **node, MipRelax *relax, int degenmoves, int round, int, int, int, WorkCounter *counter) {
  MipWork *mip = (*node)->data->mip;
  if (int rc = buildnodebounds(*node, relax, counter)) return rc;
  int changed = 0;
  tightennodetoglobal(*node, &changed);
  if (int rc = relaxsetnodebounds(*node, relax, counter)) return rc;
  relax->loadednode = (*node)->number;
  if (!rootgoes(mip, counter)) return 0;
  int rc = solverelax(node, nullptr, relax, 1, round, mip->restartlevel ? 0 : degenmoves, 0, 0, nullptr,
                      mip->cutmeters, nullptr, counter);
  if (rc) return rc;
  int updated = 0;
  updaterootbound(&(*node)->data, round != 0, &updated, counter);
  return 0;
}

int rootnodecallback(MipWork *mip, int alsonode, WorkCounter *counter) {
  Env *env = mipenv(mip);
  double *work = counter ? &counter->work : nullptr;
  if (int rc = invokecb(env, mip, CB_MIP, mip->root, 0, work)) return rc;
  if (alsonode && env->submiplevel == 0)
    if (int rc = invokecb(env, mip, CB_MIPNODE, mip->root, 0, work)) return rc;
  logmipnodeline(mip, counter);
  return 0;
}

// rootpair[0] keeps the objective of round 0 and rootpair[1] the latest one: objectives 10 and
// then 12 leave 10, 12. The flag is written only when the objective was taken, so callers must
// clear it first.
void updaterootbound(NodeData **data, int keepfirst, int *updated, WorkCounter *) {
  NodeData *d = *data;
  MipWork *mip = d->mip;
  MipWork *T = mip->top ? mip->top : mip;
  if (d->status != NODE_OPEN && d->status != NODE_POSTPONED && d->status != NODE_INTERRUPTED) {
    double b = d->lpobj;
    if (!keepfirst) mip->rootpair[0] = b;
    mip->rootpair[1] = b;
    raisenodesetbound(T, mip->rootpair[0]);
    raisenodesetbound(T, b);
    if (updated) *updated = 1;
  }
  raisenodesetbound(T, d->bound);
}

int readrootrounds(MipWork *mip, RootRounds *out) {
  const Env *env = mipenv(mip);
  // A setting of -1 means automatic: 100 rounds at most and 2 at least. An explicit minimum is
  // stored plus one, so 3 becomes 4.
  out->maxrounds = env->CutPasses == -1 ? 100 : env->CutPasses;
  if (env->Cuts == -1 && mip->quickdive) out->maxrounds = 0;
  out->minrounds = env->TORV_PAR_MINROOTCUTPASSES == -1 ? 2 : env->TORV_PAR_MINROOTCUTPASSES + 1;
  out->growthweight = 1.0;
  out->progresstol = 0.01;
  out->postcheck = 0;
  out->target = -1e100;
  return 0;
}

// One call runs at most one round. The round number is kept in the record and advances only after
// the solve and the flush both return 0, so a failed round is not counted.
int rootcutrounds(NodeHandle **root, MipRelax *relax, const RootRounds *rr, WorkCounter *counter) {
  MipWork *mip = (*root)->data->mip;
  int p = mip->rootrounds;
  if (p >= rr->maxrounds) return 0;
  if (!rootgoes(mip, counter) || mip->restartlevel != 0) return 0;
  const Env *env = mipenv(mip);
  // Degenerate moves are asked for in round 0 alone, 3 of them when the setting is -1.
  int d = p == 0 ? (env->DegenMoves == -1 ? 3 : env->DegenMoves) : 0;
  if (int rc = rootcutloop(root, relax, d, p, 0, env->TORV_PAR_ROOTHELPER, 3, counter)) return rc;
  if (int rc = flushcbsols(*root, counter)) return rc;
  mip->rootrounds = p + 1;
  return 0;
}

}  // namespace tvk
