// Cut selection: the cuts of a list that are violated at a relaxation
// point, ranked by violation over the norm of their movable part, filtered
// by thresholds, budgets and a parallelism test against the cuts chosen
// before them, and appended to a destination list; and the separation of
// the pool's cuts into the relaxation at a node.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Two passes choose the cuts. The first reads the source list from its first unseen cut on and
// gives each usable cut a score, sorted highest first; the second walks that order greedily, so a
// cut is compared only with better-scored ones already taken. Chosen cuts are appended to the
// destination after both passes, and a cut put on the pool's relaxation list records its position
// there, which makes later calls pass it over. The pool entry point picks the point to separate
// and leaves the budgets to their defaults.
inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// An entry can move the activity down: a positive coefficient above its
// lower bound or a negative one below its upper bound.
inline bool lowers(double a, double x, double lo, double hi) {
  return (a > 0 && x > lo + 1e-6) || (a < 0 && x < hi - 1e-6);
}
// Mirror of the test above: raises(a) equals lowers(-a), which lets a reversed '=' cut be handled
// by negating its coefficients.
inline bool raises(double a, double x, double lo, double hi) {
  return (a < 0 && x > lo + 1e-6) || (a > 0 && x < hi - 1e-6);
}

struct Candidate {
  double score;
  // Length of the movable part on the violated side, later used to normalise the coefficients for
  // the parallelism test.
  double norm;
  double viol;
  int32_t index;
  int32_t reversed;  // a '=' cut scored as its reversed inequality
  int32_t forced;
};

}  // namespace

int selectviolcuts(NodeHandle *node, CutList *src, CutList *dst, const double *x, const double *incumbent,
                   int minviolcount, int cutround, int maxdstcuts, double partol, double densefac,
                   int64_t maxdstnz, int maxcallcuts, int64_t maxcallnz, int exclcount, const int32_t *excluded,
                   int *added, double *maxoaviol, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  CutPool *pool = mip->cutpool;
  const ProblemData *pd = mip->model->pdata;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const double R = static_cast<double>(pd->numconstrs) + pd->numqconstrs;
  const double N = static_cast<double>(pd->numnz);
  if (partol == 0) partol = 0.75;
  if (densefac == 0) densefac = (mip->top ? mip->top : mip)->extcutbudget || env->Cuts > 1 ? 1000 : 20;
  // Entry count above which a cut is dense. With N = 50000, R = 999 and densefac = 20 it is 1000 +
  // 1000 = 2000.
  double D = std::min(N * densefac / (R + 1) + 1000, 2e9);
  if (maxdstcuts < 0) maxdstcuts = pool ? pool->cutlimit : 2000000000;
  if (maxdstnz < 0) maxdstnz = pool ? pool->nzlimit : INT64_MAX;
  if (maxcallcuts < 0) maxcallcuts = static_cast<int>(R * 0.05 + 1000);
  if (maxcallnz < 0) maxcallnz = static_cast<int64_t>(N * 0.02 + 10000);
  const double *obj = pd->obj;
  bool objtest = !isqp(mip->model) && mip->objnorm > 0 && obj;

  int first = src->firstunseen, total = src->count - first;
  if (total <= 0) return 0;
  MipBuf<Candidate> cand(env);
  if (!cand.alloc(static_cast<size_t>(total), Candidate{})) return TVK_ERROR_OUT_OF_MEMORY;
  int ncand = 0, nextexcl = 0;
  int64_t candnz = 0;
  for (int k = first; k < src->count; k++) {
    CutRec *c = src->cuts[k];
    addwork(counter, 4.0);
    bool skip = false;
    while (nextexcl < exclcount && excluded[nextexcl] < k - first) nextexcl++;
    // Excluded values are offsets from the first unseen cut, not list positions, and must ascend
    // because the cursor only moves forward.
    if (nextexcl < exclcount && excluded[nextexcl] == k - first) {
      nextexcl++;
      skip = true;
    }
    if (!skip && c->relpos >= 0) skip = true;
    // A row pointing against the objective acts mostly as an objective bound, so it is dropped
    // unless one of these flags or types exempts it.
    if (!skip && objtest && !c->force && c->type != CUT_USER && c->type != CUT_MODELLAZY && !c->keep && !c->lazy) {
      double d = 0;
      for (int t = 0; t < c->nnz; t++) d -= obj[c->indices[t]] * c->coefs[t];
      addwork(counter, 3.0 * c->nnz);
      if (d / mip->objnorm > 0.99) skip = true;
    }
    bool forced = c->force != 0;
    // The force request lasts for one call. It is cleared before the skip test, so a skipped cut
    // loses it too.
    c->force = 0;
    if (skip) continue;
    double act = 0, t = 0, u = 0;
    for (int e = 0; e < c->nnz; e++) {
      int j = c->indices[e];
      double a = c->coefs[e];
      act += a * x[j];
      if (lowers(a, x[j], lb[j], ub[j])) t += a * a;
      if (c->sense == '=' && raises(a, x[j], lb[j], ub[j])) u += a * a;
    }
    addwork(counter, 2.0 * c->nnz);
    double v = act - c->rhs;
    int reversed = 0;
    // An equality can be violated from below. With activity 0.4 and right side 1, v = -0.6 becomes
    // 0.6, and the norm switches to the entries that can raise the activity.
    if (c->sense == '=' && v < 0) {
      v = -v;
      t = u;
      reversed = 1;
    }
    // The floor keeps the norm at 1e-5 or more, so a cut without movable entries does not divide
    // by zero.
    double norm = std::sqrt(std::max(t, 1e-10));
    double score = v / norm;
    if (incumbent && v > 0) {
      double w = -c->rhs;
      for (int e = 0; e < c->nnz; e++) w += c->coefs[e] * incumbent[c->indices[e]];
      if (c->sense == '=') w = std::fabs(w);
      // Cuts tight at the incumbent, or violated by it, rank a hundredfold higher. For '=' the
      // absolute value makes this hold for every violated cut.
      if (w >= -1e-6) score *= 100;
    }
    if (forced) {
      score = v = 1e100;
    } else {
      if (score <= 0) continue;
      // Dense cuts go behind all others but keep their order: scores 4 and 0.5 become -0.25 and
      // -2.
      if (c->nnz > D) score = -1 / score;
    }
    cand[ncand++] = Candidate{score, norm, v, k, reversed, forced ? 1 : 0};
    candnz += c->nnz;
  }
  std::stable_sort(cand.p, cand.p + ncand, [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
  addwork(counter, ncand * std::log2(ncand + 1.0));

  // Column index of the selected cuts' movable entries: a singly linked
  // list per column of (selected position, normalised coefficient).
  int n = pd->numvars;
  MipBuf<int32_t> head(env), next(env), selof(env), selected(env), count(env), touched(env), mark(env);
  MipBuf<double> coef(env), dot(env);
  // Each candidate entry is linked at most once, so candnz bounds the links; the extra slot avoids
  // an empty allocation.
  size_t cap = static_cast<size_t>(candnz) + 1;
  if (!head.alloc(static_cast<size_t>(n), -1) || !next.alloc(cap, -1) || !selof.alloc(cap, 0) ||
      !coef.alloc(cap, 0.0) || !selected.alloc(static_cast<size_t>(ncand) + 1, 0) ||
      !count.alloc(static_cast<size_t>(ncand) + 1, 0) || !dot.alloc(static_cast<size_t>(ncand) + 1, 0.0) ||
      !touched.alloc(static_cast<size_t>(ncand) + 1, 0) || !mark.alloc(static_cast<size_t>(ncand) + 1, 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  int nsel = 0, used = 0;
  int64_t selnz = 0;
  const bool isroot = node == mip->root;
  for (int q = 0; q < ncand; q++) {
    const Candidate &cd = cand[q];
    CutRec *c = src->cuts[cd.index];
    bool forced = cd.forced != 0;
    // A dense cut gets in only while nothing is selected, so at most one unforced dense cut is
    // taken per call.
    if (nsel > 0 && cd.score < 0) break;
    double thr = 0.001;
    if (c->type == CUT_QCOUTER || c->type == CUT_NLOUTER)
      thr = env->FeasibilityTol;
    else if ((c->type == CUT_GOMORY || c->type == CUT_STRONGCG || c->type == CUT_MIR) && isroot && cutround >= 0 &&
             cutround <= 3)
      thr = env->FeasibilityTol;
    if (!(cd.viol > thr)) continue;
    // Counted before the test, so with minviolcount 2 a cut qualifies the second time it gets this
    // far.
    c->violcount++;
    if (!forced && (c->violcount < minviolcount || selnz + c->nnz > maxcallnz)) continue;
    // Parallelism against the selected cuts that share a movable column.
    double sign = cd.reversed ? -1.0 : 1.0;
    int ntouched = 0;
    for (int e = 0; e < c->nnz; e++) {
      int j = c->indices[e];
      double a = sign * c->coefs[e];
      if (!lowers(a, x[j], lb[j], ub[j])) continue;
      double ca = a / cd.norm;
      for (int h = head[j]; h >= 0; h = next[h]) {
        int s = selof[h];
        // The mark is needed because a count can cancel back to zero while its cut is already on
        // the touched list.
        if (!mark[s]) {
          mark[s] = 1;
          touched[ntouched++] = s;
        }
        count[s] += (ca > 0) == (coef[h] > 0) ? 1 : -1;
        dot[s] += ca * coef[h];
      }
    }
    bool parallel = false;
    for (int t = 0; t < ntouched; t++) {
      int s = touched[t];
      const CutRec *o = src->cuts[selected[s]];
      // Sign agreement over the other cut's length plus the cosine. With partol 0.75 the limit is
      // 1.5: four agreeing entries of four and a dot of 0.6 give 1.6, so the cut is rejected. An
      // inequality never displaces an '=' cut.
      if (!parallel && (c->sense != '=' || o->sense == '=') && o->nnz > 0 &&
          static_cast<double>(count[s]) / o->nnz + dot[s] > 2 * partol)
        parallel = true;
      count[s] = 0;
      dot[s] = 0;
      mark[s] = 0;
    }
    if (parallel) continue;
    if (!(nsel + dst->count < maxdstcuts && selnz + dst->nonzeros < maxdstnz)) break;
    // Forced cuts sort first, so stopping here loses none of them.
    if (!forced && nsel + 1 > maxcallcuts) break;
    for (int e = 0; e < c->nnz; e++) {
      int j = c->indices[e];
      double a = sign * c->coefs[e];
      if (!lowers(a, x[j], lb[j], ub[j])) continue;
      selof[used] = nsel;
      coef[used] = a / cd.norm;
      next[used] = head[j];
      head[j] = used++;
    }
    selected[nsel++] = cd.index;
    selnz += c->nnz;
  }
  bool torelax = pool && dst == &pool->relaxlist;
  for (int s = 0; s < nsel; s++) {
    CutRec *c = src->cuts[selected[s]];
    if (int rc = appendcut(env, dst, c)) return rc;
    // Set only for the relaxation list; selection into another list leaves the cut available.
    if (torelax) c->relpos = dst->count - 1;
    if (added) (*added)++;
    if (maxoaviol && (c->type == CUT_QCOUTER || c->type == CUT_NLOUTER)) {
      double v = getcutviol(c, x);
      *maxoaviol = std::max(*maxoaviol, v);
    }
  }
  return 0;
}

int sepcutpool(NodeHandle *node, int exclcount, const int32_t *excluded, int *added, WorkCounter *counter) {
  if (added) *added = 0;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  CutPool *pool = mip->cutpool;
  if (!pool || pool->relaxlist.count >= pool->cutlimit || pool->relaxlist.nonzeros >= pool->nzlimit) return 0;
  if (mip->cutstop || env->TORV_PAR_DISTRIBUTED > 1) return 0;
  const double *x = node->data->lpresult ? node->data->lpresult->x : nullptr;
  // Without an LP result of its own the node uses the root's point.
  if (!x && mip->root && mip->root->data && mip->root->data->lpresult) x = mip->root->data->lpresult->x;
  if (!x) return 0;
  pool->seprounds++;
  int depth = static_cast<int>(node->data->depth);
  // Below the root a cut must have been found violated twice. Each -1 selects the default limit.
  return selectviolcuts(node, &pool->poollist, &pool->relaxlist, x, getincumbentx(mip), depth == 0 ? 0 : 2,
                        mip->cutround, -1, env->TORV_PAR_CUTORTHTOL, env->TORV_PAR_CUTDENSEFAC, -1, -1, -1, exclcount,
                        excluded, added, nullptr, counter);
}

}  // namespace tvk
