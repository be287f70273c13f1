// Variable-bound implications of the global bound set: adding within the
// capacity and limit rules, cleaning redundant and weaker entries,
// dropping entries of fixed columns and row slacks, and fixing binaries
// whose implication contradicts the global bounds.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/pdata.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// Puts entry t at the head of two independent lists: that of its binary literal and that of its
// column and sense. The entry must have valid positions and not be linked yet, since a second push
// would overwrite its links and could close a cycle.
void pushlists(BoundSet *b, int t) {
  Implication &im = b->impls[t];
  int32_t *hb = im.value ? b->h1 : b->h0, *hc = im.sense == '<' ? b->hlt : b->hgt;
  im.nextbin = hb[im.bin];
  hb[im.bin] = t;
  im.nextcol = hc[im.col];
  hc[im.col] = t;
}

// Drops deleted entries keeping the order and relinks every list so that
// each runs in ascending entry order.
void compact(BoundSet *b) {
  // Survivors move down over the gaps, so entry numbers change here. An index held from before,
  // such as one written by findbestimplbds or findboundforcers, must not be used afterwards.
  int k = 0;
  for (int t = 0; t < b->implcount; t++)
    if (b->impls[t].bin >= 0) b->impls[k++] = b->impls[t];
  b->implcount = k;
  std::fill(b->h0, b->h0 + b->n + b->m, -1);
  std::fill(b->h1, b->h1 + b->n + b->m, -1);
  std::fill(b->hgt, b->hgt + b->n + b->m, -1);
  std::fill(b->hlt, b->hlt + b->n + b->m, -1);
  // Runs backwards because pushlists inserts at the head: with three entries the pushes are 2, 1,
  // 0 and a shared list then reads 0, 1, 2. Entries added later go in front of that order.
  for (int t = k - 1; t >= 0; t--) pushlists(b, t);
}

}  // namespace

int implbdsfull(MipWork *mip) {
  BoundSet *b = mip->bounds;
  return b->implcount >= b->impllimit || (b->implflags & 2) ? 1 : 0;
}

int implbdsclean(MipWork *mip) { return (mip->bounds->implflags & 1) ? 0 : 1; }

// Appends one implication and links it. A refusal for any of the reasons tested here also returns
// 0, so callers can't tell it from success; a nonzero code means the storage could not be grown or
// the cleaning failed.
int addimplbd(MipWork *mip, int bin, int value, int col, char sense, double bound) {
  BoundSet *b = mip->bounds;
  const DomainStore *g = b->global;
  // A full list takes entries the root node solution violates; the record
  // keeps no root solution yet, so a closed list takes nothing more.
  bool viol = false;
  if (implbdsfull(mip) && (b->implflags & 2)) return 0;
  if (std::fabs(bound) > 1e8) return 0;
  // The implied column needs a finite global bound on the same side, because getvbdfromimpl uses
  // that bound as the value for the binary's other setting. An infinite one would give no usable
  // slope.
  if (sense == '<' ? !(g->ub[col] < 1e30) : !(g->lb[col] > -1e30)) return 0;
  if (b->implcount >= b->impllimit) {
    if (viol) {
      b->impllimit = b->implcount + 1;
    } else {
      // Cleaning may free slots by removing redundant entries, so the count is tested again
      // afterwards. It also renumbers the entries whenever it deletes one.
      if (int rc = cleanimplbds(mip)) return rc;
      if (b->implcount >= b->impllimit) return 0;
    }
  }
  if (b->implcount >= b->implcap) {
    if (b->implcap > 2000000000) return 0;
    // Capacity goes 0, 10, 20, 40 and so on. The doubling is done in 64 bits because twice a large
    // 32-bit capacity would overflow before the cap of 2000000000 applies.
    int64_t cap = b->implcap == 0 ? 10 : std::min<int64_t>(2LL * b->implcap, 2000000000);
    if (!envresize(mipenv(mip), &b->impls, static_cast<size_t>(cap))) return 10001;
    b->implcap = static_cast<int32_t>(cap);
  }
  int t = b->implcount++;
  b->impls[t] = Implication{bin, col, value, sense, bound, -1, -1};
  pushlists(b, t);
  // Bit 0 makes the next cleanimplbds do its work; without it that call returns at once.
  b->implflags |= 1;
  return 0;
}

// Walks the value lists of each binary column, marks entries that are no tighter than the global
// bound or than another entry with the same binary, value, column and sense, then compacts.
// Entries whose binary is a row slack are not examined.
int cleanimplbds(MipWork *mip) {
  BoundSet *b = mip->bounds;
  if (!(b->implflags & 1)) return 0;
  Env *env = mipenv(mip);
  const DomainStore *g = b->global;
  size_t P = static_cast<size_t>(b->n + b->m) + 1;
  int32_t *lastlt = envalloc<int32_t>(env, P), *lastgt = envalloc<int32_t>(env, P);
  if (!lastlt || !lastgt) {
    envfree(env, lastlt);
    envfree(env, lastgt);
    return 10001;
  }
  // These hold, per implied column, the last entry kept for each sense, so a duplicate is found
  // without a nested scan of the list.
  std::fill(lastlt, lastlt + P, -1);
  std::fill(lastgt, lastgt + P, -1);
  bool deleted = false;
  for (int j = 0; j < b->n; j++) {
    if (mip->vtype[j] != 'B') continue;
    for (int v = 0; v < 2; v++)
      for (int t = v ? b->h1[j] : b->h0[j]; t >= 0; t = b->impls[t].nextbin) {
        Implication &im = b->impls[t];
        if (im.bin < 0) continue;
        int c = im.col;
        bool lt = im.sense == '<';
        // An entry must beat the global bound by more than 1e-6 to stay. With a global upper bound
        // of 10, an implied x <= 10 goes and x <= 9 stays.
        if (lt ? im.bound > g->ub[c] - 1e-6 : im.bound < g->lb[c] + 1e-6) {
          // Only marks the entry. Its nextbin link stays intact, so the walk can continue through
          // it until compact removes it.
          im.bin = -1;
          deleted = true;
          continue;
        }
        int32_t &last = lt ? lastlt[c] : lastgt[c];
        if (last >= 0) {
          Implication &o = b->impls[last];
          // The last-entry arrays are not reset between binaries or values, so the remembered
          // entry may belong to another literal; this test rejects such leftovers.
          if (o.bin == im.bin && o.col == c && o.value == im.value && o.sense == im.sense) {
            // The tighter of two duplicates survives, and on a tie the one met first. If x <= 5 is
            // remembered and x <= 3 follows, 5 > 3 deletes the first and the second takes its
            // place.
            bool olderweaker = lt ? o.bound > im.bound : o.bound < im.bound;
            deleted = true;
            if (olderweaker) {
              o.bin = -1;
              last = t;
            } else {
              im.bin = -1;
            }
            continue;
          }
        }
        last = t;
      }
  }
  envfree(env, lastlt);
  envfree(env, lastgt);
  if (deleted) compact(b);
  b->implflags &= ~1;
  // Closes the list when at most n slots remain below the limit. With a limit of 1000 and 200
  // columns, 800 entries left after cleaning already close it, and addimplbd then refuses new
  // ones.
  if (b->implcount >= b->impllimit - b->n) b->implflags |= 2;
  else b->implflags &= ~2;
  return 0;
}

int purgefixedimplications(MipWork *mip, int flag) {
  BoundSet *b = mip->bounds;
  const DomainStore *g = b->global;
  // Crossed bounds give a negative width and so count as fixed too.
  auto fixed = [&](int p) { return g->ub[p] - g->lb[p] < 1e-10; };
  for (int t = 0; t < b->implcount; t++) {
    Implication &im = b->impls[t];
    if (im.bin < 0) continue;
    bool fb = fixed(im.bin), fc = fixed(im.col);
    if (flag ? (fb || fc) : (fb && fc)) im.bin = -1;
  }
  // Runs even when nothing was marked here, so entries deleted earlier also disappear and the
  // lists end up in ascending order.
  compact(b);
  return 0;
}

// Neutralises the entries tied to a row's slack by widening their bounds to infinity instead of
// deleting them. Links and entry numbers therefore stay valid, and findbestimplbds and
// fixbyimplbds pass over such entries because the bound is never tighter than a global one.
int droprowimplbds(MipWork *mip, int row, WorkCounter *counter) {
  BoundSet *b = mip->bounds;
  int p = b->n + row;
  b->cbthreshold[p] = -1e100;
  // A binary slack is looked up as the deciding literal through its value lists, any other slack
  // as the implied column through its sense lists. The loop must follow the link field that
  // belongs to the chosen list.
  bool bin = mip->vtype[p] == 'B';
  for (int h = 0; h < 2; h++)
    for (int t = bin ? (h ? b->h1[p] : b->h0[p]) : (h ? b->hlt[p] : b->hgt[p]); t >= 0;
         t = bin ? b->impls[t].nextbin : b->impls[t].nextcol) {
      Implication &im = b->impls[t];
      if (im.sense == '>') im.bound = -1e100;
      else im.bound = 1e100;
      chargecounter(counter, 5.0);
    }
  return 0;
}

// Uses each implication backwards: if the global domain cannot meet the implied bound, the binary
// cannot take the value that implies it and is moved to the other one.
int fixbyimplbds(MipWork *mip, WorkCounter *counter) {
  BoundSet *b = mip->bounds;
  Env *env = mipenv(mip);
  DomainStore *g = b->global;
  bool fixed = false;
  for (int t = 0; t < b->implcount; t++) {
    const Implication im = b->impls[t];
    if (im.bin < 0) continue;
    // For y = 1 implying x <= 2 with a global lower bound of 3 on x, the excess 1 is above the
    // tolerance, so y gets upper bound 0.
    bool cannot = im.sense == '<' ? g->lb[im.col] - im.bound > env->FeasibilityTol
                                  : im.bound - g->ub[im.col] > env->FeasibilityTol;
    if (!cannot) continue;
    // The comparison with 0.5 skips a binary whose bound already excludes the value, so no change
    // is submitted for it.
    if (im.value == 0 && g->lb[im.bin] < 0.5) {
      addglobalbdchg(mip, im.bin, '>', counter, 1.0);
      fixed = true;
    } else if (im.value == 1 && g->ub[im.bin] > 0.5) {
      addglobalbdchg(mip, im.bin, '<', counter, 0.0);
      fixed = true;
    }
  }
  // Changes are flushed once, after the scan over the entries has ended.
  if (fixed) flushglobalbdchgs(mip, counter);
  return 0;
}

namespace {

// Walks the entries in which a binary at 0 forces a column below n to at
// most 0 (bound below 1e-10): f(column, binary, global lb, global ub).
template <class F> void eachzeroforcer(const BoundSet *b, int n, F &&f) {
  if (!b || !b->global) return;
  const double *lb = b->global->lb, *ub = b->global->ub;
  for (int t = 0; t < b->implcount; t++) {
    const Implication &im = b->impls[t];
    if (im.bin < 0 || im.value != 0 || im.sense != '<' || !(im.bound < 1e-10) || im.col >= n) continue;
    f(im.col, im.bin, lb, ub);
  }
}

}  // namespace

void findvubbins(MipWork *mip, const double *x, int32_t *pairs, int n, int *count) {
  int paired = 0;
  eachzeroforcer(mip->bounds, n, [&](int j, int k, const double *lb, const double *ub) {
    if (std::fabs(lb[j]) > 1e-10 || ub[j] > 1e9 || lb[k] != 0.0 || ub[k] != 1.0) return;
    // Only a column's first partner raises the count; a later switch to a better partner leaves it
    // unchanged.
    if (pairs[j] < 0) {
      pairs[j] = k;
      paired++;
    } else if (x[k] < x[pairs[j]] - 1e-6) {
      pairs[j] = k;
    }
  });
  if (count) *count = paired;
}

void markvubbins(MipWork *mip, int32_t *pairs, int n) {
  eachzeroforcer(mip->bounds, n, [&](int j, int k, const double *lb, const double *ub) {
    // Without a point to compare, the last matching entry in list order wins.
    if (std::fabs(lb[j]) <= 1e-10 && ub[j] <= 1e9 && lb[k] == 0.0 && ub[k] == 1.0) pairs[j] = k;
  });
}

// Looks for binaries y that cost something and are needed only to let one other column be
// positive. In a row such as x - 50 y <= 0, y has coefficient -50, the row has two entries and rhs
// 0, so x is paired with y.
int findfixedcharges(MipWork *mip, int32_t *pairs, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  Env *env = mipenv(mip);
  int n = pd->numvars, m = pd->numconstrs;
  std::fill(pairs, pairs + n, -1);
  const BoundSet *b = mip->bounds;
  if (!b || !b->global || n == 0) return 0;
  const double *lb = b->global->lb, *ub = b->global->ub;
  // Columns in bilinear or quadratic constraints carry links that a pair
  // of a linear row does not see.
  MipBuf<char> linked(env);
  MipBuf<int32_t> rowlen(env);
  if (!linked.alloc(static_cast<size_t>(n), 0) || !rowlen.alloc(static_cast<size_t>(m) + 1, 0)) return 10001;
  for (int c = 0; c < pd->numbilinear; c++) {
    linked[pd->bilinvar1[c]] = linked[pd->bilinvar2[c]] = 1;
    for (int k = pd->bilinbeg[c]; k < pd->bilinbeg[c + 1]; k++) linked[pd->bilinind[k]] = 1;
  }
  for (int q = 0; q < pd->numqconstrs; q++) {
    for (int k = pd->qclbeg[q]; k < pd->qclbeg[q + 1]; k++) linked[pd->qclind[k]] = 1;
    for (int k = pd->qcqbeg[q]; k < pd->qcqbeg[q + 1]; k++) linked[pd->qcqrow[k]] = linked[pd->qcqcol[k]] = 1;
  }
  for (int j = 0; j < n; j++)
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) rowlen[pd->vind[k]]++;
  for (int y = 0; y < n; y++) {
    if (counter) counter->work += 12.0;
    if (mip->vtype[y] == 'C' || lb[y] != 0.0 || ub[y] != 1.0 || !(pd->obj[y] > 1e-10) || linked[y] ||
        pd->vlen[y] == 0)
      continue;
    int row = -1;
    double coef = 0.0;
    bool ok = true;
    for (int64_t k = pd->vbeg[y]; k < pd->vbeg[y] + pd->vlen[y] && ok; k++) {
      int i = pd->vind[k];
      // An equality row disqualifies y. The other rows are read as '<' rows, where a negative
      // coefficient means that raising y relaxes the row; exactly one such row is allowed, so y
      // has a single purpose.
      if (pd->sense[i] == '=') ok = false;
      else if (pd->vval[k] < 0) {
        if (row >= 0) ok = false;
        row = i;
        coef = pd->vval[k];
      }
    }
    if (!ok || row < 0 || rowlen[row] != 2 || std::fabs(pd->rhs[row]) > 1e-10 || !(coef < -1e-6)) continue;
    // The row's other column.
    for (int x = 0; x < n; x++) {
      if (x == y) continue;
      for (int64_t k = pd->vbeg[x]; k < pd->vbeg[x] + pd->vlen[x]; k++) {
        if (pd->vind[k] != row) continue;
        if (mip->vtype[x] != 'B' && std::fabs(lb[x]) <= 1e-10 && std::fabs(ub[x]) > 0.00009999999999999999 &&
            pd->vval[k] > 0.00009999999999999999)
          pairs[x] = y;
        // Ends the outer column loop as well, since the row has just one other column. If x
        // qualifies for several binaries, the last y stays in pairs.
        x = n;
        break;
      }
    }
  }
  return 0;
}

int findoffbins(MipWork *mip, int32_t *pairs, int n) {
  const BoundSet *b = mip->bounds;
  if (!b || !b->global) return 0;
  Env *env = mipenv(mip);
  const double *lb = b->global->lb, *ub = b->global->ub;
  // Marks per column: bit 0 a '<' entry to 0 seen, bit 1 a '>' entry.
  MipBuf<char> mark(env);
  if (!mark.alloc(static_cast<size_t>(n), 0)) return 10001;
  int cols = mip->model->pdata->numvars;
  for (int i = 0; i < cols; i++) {
    if (mip->vtype[i] != 'B' || lb[i] != 0.0 || ub[i] != 1.0) continue;
    auto zero = [&](const Implication &im) {
      return std::fabs(im.bound) < 1e-10 && im.col < n && pairs[im.col] < 0;
    };
    // Marks left by earlier binaries are cleared just for the columns this binary touches, which
    // avoids wiping all n marks per binary.
    for (int t = b->h0[i]; t >= 0; t = b->impls[t].nextbin)
      if (zero(b->impls[t])) mark[b->impls[t].col] = 0;
    for (int t = b->h0[i]; t >= 0; t = b->impls[t].nextbin) {
      const Implication &im = b->impls[t];
      if (!zero(im)) continue;
      int j = im.col;
      bool lt = im.sense == '<';
      mark[j] |= lt ? 1 : 2;
      // Being forced to 0 needs both sides. For x in [-5, 5], an entry x <= 0 alone only sets its
      // mark; when x >= 0 follows for the same binary, the first mark is found and x is paired.
      bool other = lt ? ((mark[j] & 2) || std::fabs(lb[j]) <= 1e-10) : ((mark[j] & 1) || std::fabs(ub[j]) <= 1e-10);
      if (other) pairs[j] = i;
    }
  }
  return 0;
}

void findzerovubbins(MipWork *mip, const double *x, const int32_t *status, int32_t *pairs, int n, int *count) {
  int paired = 0;
  eachzeroforcer(mip->bounds, n, [&](int j, int k, const double *lb, const double *ub) {
    // A column that already has a partner is skipped, so the first suitable entry decides.
    if (pairs[j] >= 0 || !(x[j] < 1e-10) || std::fabs(lb[j]) > 1e-10 || ub[j] > 1e7) return;
    if (!(x[k] < 1e-10) || (status && status[k] != -1)) return;
    pairs[j] = k;
    paired++;
  });
  // A binary that stands in for another column is not rewritten itself:
  // the cut's substitution undoes the pairs in one order, which a chain
  // j -> k -> l would need reversed, and gets the sign of k's term wrong.
  for (int j = 0; j < n; j++) {
    int k = pairs[j];
    // The test k < n comes first because pairs has n entries while a binary may sit at a higher
    // position. In a chain j -> k -> l the pair of k is dropped and j keeps k.
    if (k >= 0 && k < n && pairs[k] >= 0) {
      pairs[k] = -1;
      paired--;
    }
  }
  if (count) *count = paired;
}

int findonoffbins(MipWork *mip, const double *x, int32_t *pairing, double *weights, int32_t *back, int *count) {
  const ProblemData *pd = mip->model->pdata;
  const BoundSet *b = mip->bounds;
  Env *env = mipenv(mip);
  int n = pd->numvars, paired = 0;
  if (count) *count = 0;
  // Both outputs are reset before the early returns, so callers read -1 everywhere when nothing
  // can be paired. The weights array is not written on those paths.
  std::fill(pairing, pairing + n, -1);
  std::fill(back, back + n, -1);
  int nbin = 0;
  for (int j = 0; j < n; j++) nbin += mip->vtype[j] == 'B';
  if (nbin == 0 || nbin == n || !b || !b->global) return 0;
  const double *lb = b->global->lb, *ub = b->global->ub;
  MipBuf<double> wt(env), seen(env);
  if (!wt.alloc(static_cast<size_t>(n), 1e100) || !seen.alloc(static_cast<size_t>(n), -1e100)) return 10001;
  // Offers literal code lit (binary bin) for column j, with the binary's
  // back link to j.
  auto offer = [&](int j, int bin, int lit, int link, double w, double pointval) {
    if (pairing[j] < 0) {
      pairing[j] = lit;
      wt[j] = w;
      paired++;
    } else if (x && w < wt[j]) {
      pairing[j] = lit;
      wt[j] = w;
    }
    // The back link is chosen separately from the pairing: with a point, the binary points to the
    // column with the largest value there, even if that column prefers another binary.
    if (back[bin] == -1 || (x && pointval > seen[bin])) {
      back[bin] = link;
      seen[bin] = pointval;
    }
  };
  auto isbinary = [&](int k) { return lb[k] == 0.0 && ub[k] == 1.0; };
  for (int t = 0; t < b->implcount; t++) {
    const Implication &im = b->impls[t];
    if (im.sense != '<' || !(im.bound < 1e-10) || im.bin < 0 || im.bin >= n || im.col >= n) continue;
    if (!isbinary(im.bin) || std::fabs(lb[im.col]) > 1e-10) continue;
    int one = im.value ? 1 : 0;
    // The weight is the distance of the binary from its forcing value: at x = 0.2 it is 0.2 for
    // value 0 and 0.8 for value 1.
    double w = x ? (one ? 1.0 - x[im.bin] : x[im.bin]) : 0.0;
    // With n = 10, binary 3 at 1 switching off column 7 gives literal 13 and link -19; at 0 it
    // gives literal 3 and link -9. The offset of 2 keeps every link apart from the -1 that means
    // none.
    offer(im.col, im.bin, im.bin + one * n, -2 - im.col - one * n, w, x ? x[im.col] : 0.0);
  }
  // A binary member of an SOS of type 1 at 1 forces every other member to 0.
  for (int s = 0; s < pd->numsos; s++) {
    if (pd->sostype[s] != 1) continue;
    int beg = pd->sosbeg[s], end = pd->sosbeg[s + 1];
    int64_t nb = 0, nc = 0;
    for (int k = beg; k < end; k++) {
      int j = pd->sosind[k];
      if (mip->vtype[j] == 'B' && isbinary(j)) nb++;
      else if (mip->vtype[j] != 'B') nc++;
    }
    // Bounds the pair loop below to 100 offers per member. A set of 1000 with 500 binaries and 500
    // others would need 250000 offers against 100000 allowed and is skipped.
    if (nb == 0 || nc == 0 || nb * nc > 100 * static_cast<int64_t>(end - beg)) continue;
    for (int k = beg; k < end; k++) {
      int j = pd->sosind[k];
      if (mip->vtype[j] == 'B') continue;
      for (int l = beg; l < end; l++) {
        int bin = pd->sosind[l];
        if (mip->vtype[bin] != 'B' || !isbinary(bin)) continue;
        offer(j, bin, bin + n, -2 - j - n, x ? 1.0 - x[bin] : 0.0, x ? std::fabs(x[j]) : 0.0);
      }
    }
  }
  if (weights)
    for (int j = 0; j < n; j++) weights[j] = pairing[j] >= 0 ? wt[j] : 0.0;
  if (count) *count = paired;
  return 0;
}

// Keeps, per position and side, the entry whose bound is tightest once weighted by how far the
// binary is from triggering it. The results are entry numbers, and x must cover every binary
// position that is considered.
int findbestimplbds(MipWork *mip, const double *x, int32_t *bestlb, int32_t *bestub, int flag) {
  BoundSet *b = mip->bounds;
  Env *env = mipenv(mip);
  const DomainStore *g = b->global;
  size_t P = static_cast<size_t>(b->n + b->m);
  double *lo = envalloc<double>(env, P + 1), *hi = envalloc<double>(env, P + 1);
  if (!lo || !hi) {
    envfree(env, lo);
    envfree(env, hi);
    return 10001;
  }
  // The search starts from the global bounds, so an entry is recorded only if it improves on them
  // at x by more than 1e-6.
  std::copy(g->lb, g->lb + P, lo);
  std::copy(g->ub, g->ub + P, hi);
  std::fill(bestlb, bestlb + P, -1);
  std::fill(bestub, bestub + P, -1);
  for (int t = 0; t < b->implcount; t++) {
    const Implication &im = b->impls[t];
    if (im.bin < 0 || !(flag || im.bin < b->n)) continue;
    double d = std::clamp(im.value ? 1 - x[im.bin] : x[im.bin], 0.0, 1.0);
    int c = im.col;
    bool lt = im.sense == '<';
    double a = lt ? g->ub[c] : g->lb[c];
    if (lt ? !(im.bound < g->ub[c] - 1e-6) : !(im.bound > g->lb[c] + 1e-6)) continue;
    // Interpolates between the implied bound at distance 0 and the global bound at distance 1. For
    // y = 1 implying x <= 4, global upper bound 10 and y at 0.75, d is 0.25 and v is 0.75 * 4 +
    // 0.25 * 10 = 5.5.
    double v = (1 - d) * im.bound + d * a;
    int32_t *best = lt ? bestub : bestlb;
    double *cur = lt ? hi : lo;
    bool better = lt ? v < cur[c] - 1e-6 : v > cur[c] + 1e-6;
    // At equal strength an entry on a model column replaces one on a row slack.
    bool tie = !better && std::fabs(v - cur[c]) <= 1e-6 && best[c] >= 0 && b->impls[best[c]].bin >= b->n &&
               im.bin < b->n;
    if (better || tie) {
      best[c] = t;
      cur[c] = v;
    }
  }
  envfree(env, lo);
  envfree(env, hi);
  return 0;
}

namespace {

// Passes every entry of the list to take, with a flag telling whether it forces the column to the
// target bound, so that a caller can charge work for rejected entries too.
template <class F> void walkforcers(MipWork *mip, int column, int mode, int binlimit, F take) {
  const BoundSet *b = mip->bounds;
  const DomainStore *g = b->global;
  double target = mode == 1 ? g->ub[column] : g->lb[column];
  for (int t = mode == 1 ? b->hgt[column] : b->hlt[column]; t >= 0; t = b->impls[t].nextcol) {
    const Implication &im = b->impls[t];
    take(t, im.bin >= 0 && im.bin < binlimit && std::fabs(im.bound - target) <= 1e-10);
  }
}

}  // namespace

void findboundforcers(MipWork *mip, int32_t *list, int column, int mode, int binlimit, int *count) {
  const BoundSet *b = mip->bounds;
  const DomainStore *g = b->global;
  *count = 0;
  walkforcers(mip, column, mode, binlimit, [&](int t, bool ok) {
    int bin = b->impls[t].bin;
    // The list receives entry numbers, not binaries, and needs room for every matching entry of
    // the column.
    if (ok && g->lb[bin] == 0 && g->ub[bin] == 1) list[(*count)++] = t;
  });
}

void implminactivity(MipWork *mip, double *lb, double *ub, int len, const int32_t *cols, const double *vals,
                     int32_t *scratch, int column, int mode, int binlimit, double *minact, int *nfixed,
                     double *work) {
  const BoundSet *b = mip->bounds;
  const DomainStore *g = b->global;
  int fixed = 0;
  bool contradiction = false;
  double w = 0;
  walkforcers(mip, column, mode, binlimit, [&](int t, bool ok) {
    w += 8;
    if (!ok || contradiction) return;
    const Implication &im = b->impls[t];
    int bin = im.bin;
    // The local bounds already hold the binary at its forcing value. This also catches a binary
    // that forces the column at both values: the first entry sets its upper bound to 0, and the
    // entry for value 0 then finds it there.
    if ((im.value == 1 && lb[bin] == 1) || (im.value == 0 && ub[bin] == 0)) {
      contradiction = true;
      return;
    }
    // Only binaries free both locally and globally are changed, which is why restoring them to
    // exactly 0 and 1 is correct.
    if (lb[bin] == 0 && ub[bin] == 1 && g->lb[bin] == 0 && g->ub[bin] == 1) {
      if (im.value == 1) ub[bin] = 0;
      else lb[bin] = 1;
      scratch[fixed++] = bin;
      w += 2;
    }
  });
  if (contradiction) {
    *minact = 1e100;
    *nfixed = -1;
  } else {
    *minact = minactivity(len, cols, vals, lb, ub, &w, 1.0);
    *nfixed = fixed;
  }
  // Runs after a contradiction as well, because some binaries may have been changed before it was
  // found.
  for (int i = 0; i < fixed; i++) {
    lb[scratch[i]] = 0;
    ub[scratch[i]] = 1;
  }
  w += 3.0 * fixed;
  if (work) *work += w;
}

// Turns an entry into a line through two points: the implied bound at the binary's stated value
// and the global bound at the other. For t < 0 slope and intercept are left untouched.
void getvbdfromimpl(MipWork *mip, int t, int *bin, double *slope, double *intercept) {
  if (t < 0) {
    *bin = -1;
    return;
  }
  const BoundSet *b = mip->bounds;
  const Implication &im = b->impls[t];
  double a = im.sense == '<' ? b->global->ub[im.col] : b->global->lb[im.col];
  *bin = im.bin;
  // With y = 1 implying x <= 4 and global upper bound 10, the slope is -6 and the intercept 10.
  // With y = 0 implying x <= 0, they are 10 and 0, that is x <= 10 y.
  if (im.value == 1) {
    *slope = im.bound - a;
    *intercept = a;
  } else {
    *slope = a - im.bound;
    *intercept = im.bound;
  }
}

}  // namespace tvk
