#include "cuts/pending_sep40.h"

#include "cuts/cutcoefs.h"
#include "env/errors.h"
#include "mip/relaxext.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "node/node.h"

namespace tvk {

namespace {

Env *nodeenv(NodeHandle *node) { return mipenv(node->data->mip); }

}  // namespace

// The proof rows the worker keeps (infeasibility proofs and conflict rows,
// each an at-most row valid for the whole search) go to the pool as cuts
// where the point violates them.
int sepinfproofcuts(NodeHandle *node, WorkerContext *worker, const double *x, int *ncuts, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  if (!worker || !worker->proofcache.rows || worker->proofcache.owner != mip) return 0;
  Env *env = nodeenv(node);
  const ProofCache &pc = worker->proofcache;
  int rows = 0;
  int64_t nnz = 0;
  if (int rc = conssetsize(env, pc.rows, &rows, &nnz)) return rc;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int q = 0; q < rows; q++) {
    double rhs = 0;
    int len = 0, column = -1;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    if (int rc = getconssetrow(env, pc.rows, q, &rhs, &len, &ind, &val, &column)) return rc;
    if (len <= 0 || !iscutviolated(len, ind, val, '<', lb, ub, x, rhs, 1e-4, 1e-6)) continue;
    int code = q < PROOF_CACHE_ROWS ? pc.types[q] : 0;
    if (int rc = addsepcut(node, len, ind, val, '<', 13, code, 0, rhs, 1.0, 0, counter)) return rc;
    if (ncuts) (*ncuts)++;
  }
  return 0;
}

// ---- Not built ----------------------------------------------------------------

int sepdualimplbd(NodeHandle *node, MipWork *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "dual implied-bound cuts");
}
int sepknapsackcuts(NodeHandle *node, MipWork *, const double *, const VbChoice *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "master knapsack cuts");
}
int sepnetflowcover(NodeHandle *node, MipWork *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "network flow cover cuts");
}
int sepnetcutset(NodeHandle *node, MipWork *, const double *, const VbChoice *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "network cut-set cuts");
}
int sepnetfixedcharge(NodeHandle *node, MipWork *, const double *, const VbChoice *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "network fixed-charge cuts");
}
int sepwidesplit(NodeHandle *node, MipWork *, const double *, int32_t *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "wide split cuts");
}
int seplapcuts(NodeHandle *node, MipRelax *, const double *, int, const int32_t *, int, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "lift-and-project cuts");
}
int seppairvarcuts(NodeHandle *node, MipWork *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "pair-variable cuts");
}
int seprltcuts(NodeHandle *node, MipWork *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "RLT cuts");
}
int seprelaxliftcuts(NodeHandle *node, MipWork *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "relax-and-lift cuts");
}
int sepbqpcuts(NodeHandle *node, MipWork *, const double *, int, int, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "BQP and PSD cuts");
}
int sepsubmipcuts(NodeHandle *node, WorkerContext *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "sub-MIP cuts");
}
int seprelaxsubmipcuts(NodeHandle *node, MipRelax *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "relaxation sub-MIP cuts");
}
int sepsublpcuts(NodeHandle *node, MipRelax *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "the sub-model cut separator");
}
int sepsymmcuts(NodeHandle *node, MipWork *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "symmetry cuts");
}
int sepweaksymmcuts(NodeHandle *node, MipWork *, const double *, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "weak symmetry cuts");
}
int sepqcouter(NodeHandle *node, int, int, double, double, double, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "outer-approximation cuts of quadratic rows");
}
int sepsquareoacuts(NodeHandle *node, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "outer-approximation cuts of single-square rows");
}
int countsquarerows(const ProblemData *) { return 0; }
int sepnltangentcuts(NodeHandle *node, const double *, double, int *, WorkCounter *) {
  return unbuilt(nodeenv(node), "tangent cuts of nonlinear constraints");
}

}  // namespace tvk
