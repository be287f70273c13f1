// Symmetry cuts. A symmetry of the model maps feasible points to feasible
// points, so the image of a cut under it keeps what the cut keeps: such
// images are queued with the type and rank of their source when the point
// violates them.
#include "cuts/symmcuts.h"

#include <cmath>
#include <cstdint>

#include "cuts/cutcoefs.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "symmetry/symmnode.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

constexpr int MAX_IMAGES = 10;    // per source cut and call
// When the cap is hit, the caller's loop runs the powers 1 to 999.
constexpr int ORDER_CAP = 1000;   // powers tried of one cycle permutation

// Generators whose pairs are not swaps, or that were switched off.
bool unusedgen(int kind) { return kind == SYMM_CONTOTHER || kind == 0; }

// A seed that changes with the relaxation and the search's progress, so
// that a spent budget does not always starve the same generators.
uint64_t symmseed(NodeHandle *node, MipWork *mip, const CutList *list) {
  // Only model and search counters go in, no clock or address, so the same search state gives the
  // same starting generator again.
  uint64_t h = 0x9e3779b97f4a7c15ULL;
  auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001b3ULL + 0x7f4a7c15ULL; };
  mix(static_cast<uint64_t>(mip->model->pdata->numvars));
  mix(static_cast<uint64_t>(list->count));
  mix(static_cast<uint64_t>(list->nonzeros));
  mix(static_cast<uint64_t>(node->data->depth));
  mix(static_cast<uint64_t>(mip->cutpool->seprounds));
  return h;
}

// The relaxation cuts that hold column j per the column copy, and all
// cuts past the copy (they may hold it too).
int64_t cutsholding(const CutList *list, int j) {
  // A cut past the copy counts once for each moved column, so the summed estimate can exceed the
  // number of distinct cuts.
  int64_t k = list->count - list->covered;
  if (list->covered > 0) k += list->colstart[j + 1] - list->colstart[j];
  return k;
}

}  // namespace

int symmcycleorder(const int32_t *cycbeg, int first, int last) {
  int64_t order = 1;
  for (int k = first; k < last; k++) {
    int64_t len = cycbeg[k + 1] - cycbeg[k];
    if (len < 2) continue;
    // Euclid's algorithm leaves the greatest common divisor in a. Lengths 4 and 6 give a = 2 and 4
    // / 2 * 6 = 12. order never passes 1000 here, so the 64-bit product cannot overflow.
    int64_t a = order, b = len;
    while (b) {
      int64_t t = a % b;
      a = b;
      b = t;
    }
    int64_t next = order / a * len;
    if (next > ORDER_CAP || next > INT32_MAX) return ORDER_CAP;
    order = next;
  }
  return static_cast<int>(order);
}

int applysymmtocuts(NodeHandle *node, const CutList *list, const double *x, int nmoved, int64_t estimate,
                    const int32_t *moved, const int32_t *perm, SymmCutScratch *S, int *ncuts, WorkCounter *counter) {
  // No cut holds a moved column, so every image would be its own source.
  if (estimate == 0) return 0;
  MipWork *mip = node->data->mip;
  const double *lb = getnodelb(node), *ub = getnodeub(node);
  if (!lb || !ub) {
    lb = getgloballb(mip);
    ub = getglobalub(mip);
  }
  // With 100 nonzeros, an estimate of 50 or more scans every cut, while 49 gathers candidates
  // through the column copy.
  const bool full = 2 * estimate >= list->nonzeros;
  int ntouched = 0;
  if (!full) {
    // The cuts holding a moved column, each once, in the order found; the
    // cuts past the column copy are taken as they are.
    for (int t = 0; t < nmoved; t++) {
      int j = moved[t];
      workcounteradd(counter, 2.0);
      if (list->covered == 0) break;
      for (int64_t e = list->colstart[j]; e < list->colstart[j + 1]; e++) {
        int k = list->colcut[e];
        workcounteradd(counter, 3.0);
        // The mark keeps a cut that holds several moved columns from entering twice, which also
        // bounds touched by the number of cuts.
        if (S->mark[k]) continue;
        S->mark[k] = 1;
        S->touched[ntouched++] = k;
      }
    }
    for (int k = list->covered; k < list->count; k++) {
      S->mark[k] = 1;
      S->touched[ntouched++] = k;
    }
    // Marks must be all zero again for the next permutation; walking touched avoids clearing the
    // whole array.
    for (int t = 0; t < ntouched; t++) S->mark[S->touched[t]] = 0;
  }
  const int ncand = full ? list->count : ntouched;
  for (int t = 0; t < ncand; t++) {
    const int k = full ? t : S->touched[t];
    // uses is not reset between permutations, so the limit spans all generators and powers of one
    // sepsymmcuts call.
    if (S->uses[k] >= MAX_IMAGES) continue;
    const CutRec *c = list->cuts[k];
    if (full) {
      bool moves = false;
      for (int p = 0; p < c->nnz && !moves; p++) moves = perm[c->indices[p]] != c->indices[p];
      workcounteradd(counter, 2.0 * c->nnz);
      if (!moves) continue;
    }
    // Each coefficient moves to the image of its column, while sense and right-hand side stay.
    // Swapping columns 0 and 2 turns 2 x0 + x1 <= 2 into 2 x2 + x1 <= 2; at x = (0, 0.5, 1) its
    // activity is 2.5 and viol is 0.5.
    double act = 0.0;
    for (int p = 0; p < c->nnz; p++) {
      int j = perm[c->indices[p]];
      S->imgind[p] = j;
      S->imgval[p] = c->coefs[p];
      act += c->coefs[p] * x[j];
    }
    workcounteradd(counter, 6.0 * c->nnz);
    double viol = act - c->rhs;
    if (c->sense == '=') viol = std::fabs(viol);
    // This cheap test comes before the fuller one, and its negated form also drops a NaN
    // violation.
    if (!(viol > 0.001)) continue;
    if (!iscutviolated(c->nnz, S->imgind, S->imgval, c->sense, lb, ub, x, c->rhs, 0.0, 1e-5)) continue;
    if (int rc = addsepcut(node, c->nnz, S->imgind, S->imgval, c->sense, c->type, c->origin, 0, c->rhs, c->scale, 0,
                           counter))
      return rc;
    (*ncuts)++;
    S->uses[k]++;
  }
  return 0;
}

int sepsymmcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  const SymmetryRec *rec = mip->symmetry;
  if (!mip->cutpool || mip->cutpool->relaxlist.count == 0 || !rec || rec->ngens < 1) return 0;
  if (node->data->symmode == SYMMNODE_OFF) return 0;
  const CutList *list = &mip->cutpool->relaxlist;
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars;
  // The generators' entries index perm and x directly, so the record must cover the same columns
  // as the model.
  if (rec->ncols != n) return 0;
  Env *env = mipenv(mip);
  const size_t N = static_cast<size_t>(n), K = static_cast<size_t>(list->count);
  // An image has as many entries as its source, so the longest cut sizes the image row.
  int maxlen = 0;
  for (int k = 0; k < list->count; k++)
    if (list->cuts[k]->nnz > maxlen) maxlen = list->cuts[k]->nnz;
  MipBuf<int32_t> perm(env), uses(env), mark(env), touched(env), imgind(env), moved(env);
  MipBuf<double> imgval(env);
  if (!perm.alloc(N + 1, 0) || !uses.alloc(K + 1, 0) || !mark.alloc(K + 1, 0) || !touched.alloc(K + 1, 0) ||
      !imgind.alloc(static_cast<size_t>(maxlen) + 1, 0) || !imgval.alloc(static_cast<size_t>(maxlen) + 1, 0.0) ||
      !moved.alloc(N + 1, 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  SymmCutScratch S{perm.p, uses.p, mark.p, touched.p, imgind.p, imgval.p};
  for (int j = 0; j < n; j++) perm[j] = j;
  workcounteradd(counter, static_cast<double>(n));

  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  // The budget is in work units: a model with one million nonzeros gets 2e9.
  worktimersetbudget(&timer, 1e9 + 1000.0 * static_cast<double>(pd->numnz));
  RandState rs{symmseed(node, mip, list)};
  const int draw = randint(&rs);
  // Cycle generators hold the indices below c, and the pair generators follow them.
  const int c = rec->ncyclegens, nt = rec->ngens - c;

  for (int i = 0; i < nt; i++) {
    if (worktimerbudgetspent(&timer, counter)) break;
    // The random start rotates the order without skipping a generator: c = 3, nt = 4 and draw = 6
    // visit 5, 6, 3, 4.
    const int g = c + (i + draw % nt) % nt;
    workcounteradd(counter, 2.0);
    if (unusedgen(rec->kinds[g])) continue;
    int nm = 0;
    int64_t est = 0;
    for (int e = rec->genbeg[g]; e + 1 < rec->genbeg[g + 1]; e += 2) {
      int a = rec->entries[e], b = rec->entries[e + 1];
      // A column may move only once, or perm stops being one-to-one: after the pair (1, 2), taking
      // (2, 3) too would send both 1 and 3 to column 2.
      if (a == b || perm[a] != a || perm[b] != b) continue;
      perm[a] = b;
      perm[b] = a;
      moved[nm++] = a;
      moved[nm++] = b;
      est += cutsholding(list, a) + cutsholding(list, b);
      workcounteradd(counter, 20.0);
    }
    int rc = applysymmtocuts(node, list, x, nm, est, moved.p, perm.p, &S, ncuts, counter);
    // The identity is restored before rc is looked at, since the next generator's perm[a] != a
    // test relies on it.
    for (int t = 0; t < nm; t++) perm[moved[t]] = moved[t];
    workcounteradd(counter, 3.0 * nm);
    if (rc) return rc;
  }

  for (int i = 0; i < c; i++) {
    if (worktimerbudgetspent(&timer, counter)) break;
    const int g = (i + draw % c) % c;
    const int cb = rec->gencycbeg[g], ce = rec->gencycbeg[g + 1];
    workcounteradd(counter, 2.0 * (ce - cb));
    const int order = symmcycleorder(rec->cycbeg, cb, ce);
    if (order <= 1) {
      workcounteradd(counter, 2.0);
      continue;
    }
    // Power 0 and power order are the identity, so neither is tried.
    for (int k = 1; k < order; k++) {
      if (worktimerbudgetspent(&timer, counter)) break;
      workcounteradd(counter, 2.0);
      int nm = 0;
      int64_t est = 0;
      for (int y = cb; y < ce; y++) {
        const int32_t *cyc = rec->entries + rec->cycbeg[y];
        const int L = rec->cycbeg[y + 1] - rec->cycbeg[y];
        // A cycle whose length divides k maps to itself. With cycles of lengths 2 and 3 the order
        // is 6: k = 2 moves only the 3-cycle, k = 3 only the 2-cycle.
        if (L < 2 || k % L == 0) continue;
        for (int t = 0; t < L; t++) {
          int from = cyc[t];
          // Each column goes k places along its cycle: in (4 7 9) with k = 2, 4 goes to 9, 7 to 4
          // and 9 to 7.
          perm[from] = cyc[(t + k) % L];
          moved[nm++] = from;
          est += cutsholding(list, from);
        }
        workcounteradd(counter, 6.0 * L);
      }
      int rc = applysymmtocuts(node, list, x, nm, est, moved.p, perm.p, &S, ncuts, counter);
      // Columns moved by this power may rest under the next, so their old images must not linger
      // in perm.
      for (int t = 0; t < nm; t++) perm[moved[t]] = moved[t];
      workcounteradd(counter, 3.0 * nm);
      if (rc) return rc;
    }
  }
  worktimerstop(&timer, counter);
  return 0;
}

}  // namespace tvk
