/*
 * Turns a node's relaxation point into a smaller problem for the sub-MIP solver. undercoverheur
 * copies the node's bounds into its own domain store, which the passes then tighten in turn:
 * function arguments, products of violated bilinear rows, then the full product list. The store's
 * final bounds define the sub-MIP, which is skipped if no bound changed or the store became
 * infeasible or stopped. One work limit, B, covers both store and sub-MIP.
 */
#include "heuristics/undercover.h"

#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/quality.h"
#include "heuristics/heurstats.h"
#include "heuristics/productcover.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int DEFAULTSUBNODES = 500;
constexpr int COVERSUBNODES = 2000;

inline bool ended(const DomainStore *d) { return isdomaininfeas(d) || isdomainstopped(d); }

// Fixes the argument columns of the function constraints, those that
// define many resultants and those of violated constraints first.
int fixfuncargs(NodeData *nd, DomainStore *d, const double *x, double feastol, WorkCounter *counter) {
  MipWork *mip = nd->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, q = pd->numnlconstrs;
  MipBuf<int32_t> resultof(env), taken(env), key(env), cols(env);
  if (!resultof.alloc(static_cast<size_t>(n), 0) || !taken.alloc(static_cast<size_t>(n), 0) ||
      !key.alloc(static_cast<size_t>(q), 0) || !cols.alloc(static_cast<size_t>(q), 0))
    return OOM;
  for (int i = 0; i < q; i++) {
    int r = nlconstrresvar(pd->nlconstrs[i]);
    if (r >= 0 && r < n) resultof[r]++;
  }
  int count = 0;
  for (int i = 0; i < q; i++) {
    const int j = nlconstrargvar(pd->nlconstrs[i]);
    // taken admits a column once, so count stays within q, the size of key and cols; the first
    // constraint naming a column decides its key.
    if (j < 0 || j >= n || taken[j]) continue;
    taken[j] = 1;
    const bool violated = nlconstrviolation(pd->nlconstrs[i], x) > feastol;
    // With q = 4, the argument of a violated constraint that is no constraint's result gets 4,
    // while a satisfied constraint's argument that is the result of two others gets 3 and sorts
    // behind it.
    key[count] = resultof[j] + (violated ? q : 1);
    cols[count++] = j;
  }
  sortintintdesc(count, key.p, cols.p);
  int fixed = 0;
  return fixnlcolumns(nd, d, count, cols.p, n, &fixed, counter);
}

// Runs the sub-MIP on the store's bounds, with more nodes than a sub-MIP
// gets by default: the fixings leave a model that is harder than usual.
int coversubmip(NodeHandle *node, WorkerContext *worker, DomainStore *d, double *objout, double B,
                WorkCounter *counter) {
  Env *env = mipenv(node->data->mip);
  const int saved = env->SubMIPNodes;
  // Only the value 500 is raised, to 2000; another setting stays. The shared environment is
  // changed in place, so the old value is put back before rc is returned, on errors too.
  if (saved == DEFAULTSUBNODES) env->SubMIPNodes = COVERSUBNODES;
  int rc = solvesubmip(HEUR_UNDERCOVER, node, worker, getdomainlb(d), getdomainub(d), -1, 1, objout, B, nullptr,
                       nullptr, nullptr, counter);
  env->SubMIPNodes = saved;
  return rc;
}

}  // namespace

int undercoverheur(NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *objout, WorkCounter *counter,
                   double budget) {
  double own = 1e100;
  if (!objout) objout = &own;
  *objout = 1e100;
  MipWork *mip = node->data->mip;
  if (!isqcp(mip->model)) return 0;
  const NodeLpResult *res = node->data->lpresult;
  if (!res || !res->x) return 0;
  const double *x = res->x;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  const int nbil = pd->numbilinear, nl = pd->numnlconstrs;
  // qcqbeg holds offsets, so its last entry is the total number of quadratic terms: offsets 0, 3,
  // 5 for two constraints give nq = 5.
  const int nq = pd->numqconstrs > 0 && pd->qcqbeg ? pd->qcqbeg[pd->numqconstrs] : 0;

  const double extra = nbil > 0 || nl > 0 ? 5e8 : 0.0;
  // B is an absolute mark on the work scale, not an allowance. With m = 200 and n = 300 it lies
  // 5e6 above the work done so far, or 5.05e8 with bilinear or function constraints, unless budget
  // is lower.
  const double B = std::min(budget, getmipwork(mip, -1) + 1e4 * (static_cast<double>(m) + n) + extra);

  // The store: the node's column bounds, the global row bounds.
  MipBuf<double> lb(env), ub(env);
  if (!lb.alloc(static_cast<size_t>(n + m), 0.0) || !ub.alloc(static_cast<size_t>(n + m), 0.0)) return OOM;
  const double *gl = getgloballb(mip), *gu = getglobalub(mip);
  const double *nlb = node->data->lb ? node->data->lb : gl, *nub = node->data->ub ? node->data->ub : gu;
  std::memcpy(lb.p, nlb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub.p, nub, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(lb.p + n, gl + n, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(ub.p + n, gu + n, sizeof(double) * static_cast<size_t>(m));
  DomainStore *d = createdomain(env, mip, mip->model, lb.p, ub.p, 1, 2, 1, B, 0, 0, counter);
  if (!d) return OOM;
  // Frees the store on each return below. Declared after lb and ub, the guard is destroyed before
  // them, while the arrays the store was created from still exist.
  struct Guard {
    Env *env;
    DomainStore *d;
    ~Guard() { freedomainstore(env, &d); }
  } guard{env, d};
  if (ended(d)) return 0;

  RandState ownrand{static_cast<uint64_t>(static_cast<int64_t>(env->Seed))};
  RandState *rand = relax && relax->lpmodel ? reinterpret_cast<RandState *>(&relax->lpmodel->randstate) : &ownrand;
  // Taken after the store is created, so that only changes made by the fixing passes count in the
  // test before the sub-MIP.
  const int start = getdomainchgcount(d);

  if (nl > 0)
    if (int rc = fixfuncargs(node->data, d, x, env->FeasibilityTol, counter)) return rc;

  // Products of violated bilinear rows first, then every product term.
  MipBuf<int32_t> first(env), second(env);
  if (!first.alloc(static_cast<size_t>(nbil + nq), 0) || !second.alloc(static_cast<size_t>(nbil + nq), 0))
    return OOM;
  int changes = 0;
  if (!isdomainstopped(d)) {
    int k = 0;
    workcounteradd(counter, 4.0 * nbil);
    for (int i = 0; i < nbil; i++) {
      double vio = 0;
      bilinearvio(mip->model, x, i, &vio, nullptr);
      if (vio > env->FeasibilityTol) {
        first[k] = pd->bilinvar1[i];
        second[k++] = pd->bilinvar2[i];
      }
    }
    if (k > 0) {
      if (int rc = diveruleproducts(node, d, rand, k, first.p, second.p, n, &changes, counter)) return rc;
      if (isdomainstopped(d)) return 0;
    }
  }
  workcounteradd(counter, 4.0 * (nbil + nq));
  for (int i = 0; i < nbil; i++) {
    first[i] = pd->bilinvar1[i];
    second[i] = pd->bilinvar2[i];
  }
  // Quadratic terms go behind the nbil bilinear pairs: with nbil = 3, term 0 lands at index 3.
  // This overwrites the shorter list of violated rows.
  if (nq > 0) {
    std::memcpy(first.p + nbil, pd->qcqrow, sizeof(int32_t) * static_cast<size_t>(nq));
    std::memcpy(second.p + nbil, pd->qcqcol, sizeof(int32_t) * static_cast<size_t>(nq));
  }
  if (nbil + nq > 0)
    if (int rc = diveruleproducts(node, d, rand, nbil + nq, first.p, second.p, n, &changes, counter)) return rc;

  if (getdomainchgcount(d) - start < 1 || ended(d)) return 0;
  return coversubmip(node, worker, d, objout, B, counter);
}

}  // namespace tvk
