/*
 * Finds sets of 0-1 literals of which at most one can be 1, grows them from conflicts read off the
 * rows, and turns violated ones into cuts. A literal is a column j, or ~j for its complement 1 -
 * x_j. Conflicts are gathered as bit masks in CliqueWork: members get a bit, rows spread it to the
 * literals they exclude, and a literal whose mask holds the full set conflicts with the whole
 * group. sepcliques tallies the violated table cliques, extends seeds from rows and table, submits
 * the results, then walks the table for cuts. The scratch arrays are shared and must be zero again
 * after each step.
 */
#include "cuts/clique.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "lp/lp.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Bit masks over the members of one growing step.
constexpr int MAX_MEMBERS = 30;
// A clique whose literal values sum beyond this is violated.
constexpr double VIOLATED = 1.01;
// Found cliques are kept only beyond this value.
constexpr double KEEP = 1.05;

// ~ is used rather than a minus sign so that column 0 has a complement too: ~0 is -1, and ~(-1)
// gives 0 back.
inline int litcol(int32_t l) { return l >= 0 ? l : ~l; }
inline double litval(const double *x, int32_t l) { return l >= 0 ? x[l] : 1.0 - x[~l]; }
inline uint32_t &maskof(CliqueWork *w, int32_t l) { return l >= 0 ? w->maskpos[l] : w->maskneg[~l]; }
inline uint32_t bitof(const CliqueWork *w, int32_t l) { return l >= 0 ? w->bitpos[l] : w->bitneg[~l]; }
// Shifting a 32-bit value by 32 is undefined, hence the separate case for a full word.
inline uint32_t allbits(int count) { return count >= 32 ? ~0u : (1u << count) - 1u; }

// The literal by which column j (coefficient a) pushes its row in
// direction dir.
inline int32_t pushing(int j, double a, int dir) { return a * dir > 0 ? j : ~j; }

// A binary column whose global bounds are still exactly 0 and 1.
inline bool unitcol(const MipWork *mip, const double *lb, const double *ub, int j) {
  // The comparison is exact on purpose of the rule: once a column is fixed, say to [0, 0], its
  // literals can no longer join or be found as candidates.
  return mip->vtype[j] == 'B' && lb[j] == 0.0 && ub[j] == 1.0;
}

// All positive columns of a set-packing row, a(x_1 + ... + x_k) <= a,
// conflict pairwise. A two-entry equality row is left to the general
// rule, which also sees its complements conflict.
bool setpackingrow(const MipWork *mip, const MipRows *rows, int r) {
  int32_t f = mip->rowclass ? mip->rowclass[r] : 0;
  if (!(f & 0x1) || !(f & 0x1000)) return false;
  int64_t b = rows->beg[r], len = rows->end[r] - b;
  if ((f & 0x4000) && len <= 2) return false;
  // Only the first coefficient is compared with the right-hand side: 2x + 2y <= 2 passes, while 2x
  // + 2y <= 3 goes to the general rule, which finds the same conflict from 2 + 2 > 3.
  return len > 0 && std::fabs(rows->val[b] - mip->model->pdata->rhs[r]) <= 1e-10;
}

void addmask(CliqueWork *w, int32_t l, uint32_t bits) {
  uint32_t &mk = maskof(w, l);
  // A zero mask means the literal is not listed yet. Bits must therefore be nonzero, or a literal
  // could be listed twice and overrun marked, which has room for the two literals of each column.
  if (!mk) w->marked[w->nmarked++] = l;
  mk |= bits;
}

// Resets only the listed masks, so the cost follows the literals touched and not the number of
// columns.
void clearmasks(CliqueWork *w) {
  for (int k = 0; k < w->nmarked; k++) maskof(w, w->marked[k]) = 0;
  w->nmarked = 0;
}

// Gives the members their bits. rowconflictbits recognises members by a nonzero bit alone, so a
// bit left behind would make a later call treat that literal as a member.
void setbits(CliqueWork *w, int count, const int32_t *lits, const uint32_t *bits) {
  for (int k = 0; k < count; k++) {
    int32_t l = lits[k];
    (l >= 0 ? w->bitpos[l] : w->bitneg[~l]) = bits[k];
  }
}
void clearbits(CliqueWork *w, int count, const int32_t *lits) {
  for (int k = 0; k < count; k++) {
    int32_t l = lits[k];
    (l >= 0 ? w->bitpos[l] : w->bitneg[~l]) = 0;
  }
}

// Adds to the mask of every literal the bits of the members (lits, bits;
// their member bits already set) it conflicts with, over the rows of the
// members' columns.
void markconflicts(CliqueWork *w, int count, const int32_t *lits, const uint32_t *bits, double *effort,
                   WorkCounter *counter) {
  // Works in two passes: the first collects each row of the members' columns once, the second
  // spreads the bits along those rows. Without bounds or rows no mask is set, so callers find no
  // candidates.
  MipWork *mip = w->mip;
  const BoundSet *bs = mip->bounds;
  if (!bs || !bs->rows || !bs->global || w->m <= 0) return;
  const MipRows *rows = bs->rows;
  const DomainStore *dom = bs->global;
  const ProblemData *pd = mip->model->pdata;
  double visited = 0;
  for (int k = 0; k < count; k++) {
    int32_t l = lits[k];
    int c = litcol(l);
    for (int64_t p = pd->vbeg[c]; p < pd->vbeg[c] + pd->vlen[c]; p++) {
      int r = pd->vind[p];
      visited++;
      // State 0 is unseen, 1 a set-packing row, 2 a row for the general rule. A packing row first
      // reached through a complement gets state 2, and positive members that come later are then
      // still found there through their bits.
      if (!w->rowstate[r]) {
        w->rows[w->nrows++] = r;
        if (l >= 0 && setpackingrow(mip, rows, r)) {
          w->rowstate[r] = 1;
          w->rowbits[r] = bits[k];
        } else {
          w->rowstate[r] = 2;
        }
      } else if (w->rowstate[r] == 1 && l >= 0) {
        w->rowbits[r] |= bits[k];
      }
    }
  }
  workcounteradd(counter, 2 * visited);
  const double *lb = dom->lb, *ub = dom->ub;
  for (int q = 0; q < w->nrows; q++) {
    int r = w->rows[q];
    if (w->rowstate[r] == 1) {
      double len = 0;
      for (int64_t p = rows->bin[r]; p < rows->end[r]; p++) {
        int j = rows->ind[p];
        // The members' own columns get the bits here as well, so callers must keep members out of
        // the candidates themselves.
        if (unitcol(mip, lb, ub, j)) addmask(w, j, w->rowbits[r]);
        len++;
      }
      workcounteradd(counter, 2 * len);
      if (effort) *effort += 12 * len;
    } else {
      // An infinite contribution to the least activity means the row excludes nothing in this
      // direction, so the row is used only when mininf is 0.
      if (dom->mininf[r] == 0) rowconflictbits(w, r, 1, dom->minact[r] - 1e-6, effort, counter);
      // An equality also binds from below, handled as the negated row. For x + y = 1 the greatest
      // activity less the right-hand side is 1, so the bound is -1 and 1 + 1 - 1 > 0: the two
      // complements conflict.
      if (mip->rowsense[r] == '=' && dom->maxinf[r] == 0)
        rowconflictbits(w, r, -1, -dom->maxact[r] - 1e-6, effort, counter);
    }
    // The row state must be zero again before the next call, which takes a nonzero state as a row
    // already in the list.
    w->rowstate[r] = 0;
    w->rowbits[r] = 0;
  }
  w->nrows = 0;
}

struct Ranked {
  double key;
  int32_t pos;
  int32_t lit;
};
// The position settles equal keys, which makes the order total and the result of the unstable
// std::sort repeatable.
bool rankedbefore(const Ranked &a, const Ranked &b) { return a.key != b.key ? a.key < b.key : a.pos < b.pos; }

// Reorders lits[0..count) by ascending key (ties in list order); rank is
// room for count entries.
void sortbykey(int count, int32_t *lits, Ranked *rank) {
  std::sort(rank, rank + count, rankedbefore);
  for (int k = 0; k < count; k++) lits[k] = rank[k].lit;
}

}  // namespace

// ---- Scratch ---------------------------------------------------------------

int newcliquework(MipWork *mip, CliqueWork **out) {
  *out = nullptr;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  CliqueWork *w = envzalloc<CliqueWork>(env, 1);
  if (!w) return OOM;
  w->mip = mip;
  w->n = pd->numvars;
  w->m = pd->numconstrs;
  // One spare entry per array keeps the sizes positive even for a model without columns or rows.
  size_t n = static_cast<size_t>(w->n) + 1, m = static_cast<size_t>(w->m) + 1;
  w->litcap = 2 * w->n + 64;
  // Masks, bits, marks and row states start zeroed because zero is their idle state; marked, rows
  // and lits are read only below their counts and need no clearing.
  w->maskpos = envzalloc<uint32_t>(env, n);
  w->maskneg = envzalloc<uint32_t>(env, n);
  w->bitpos = envzalloc<uint32_t>(env, n);
  w->bitneg = envzalloc<uint32_t>(env, n);
  w->marked = envalloc<int32_t>(env, 2 * n);
  w->colmark = envzalloc<uint8_t>(env, n);
  w->rowstate = envzalloc<uint8_t>(env, m);
  w->rowbits = envzalloc<uint32_t>(env, m);
  w->rows = envalloc<int32_t>(env, m);
  w->lits = envalloc<int32_t>(env, static_cast<size_t>(w->litcap));
  if (!w->maskpos || !w->maskneg || !w->bitpos || !w->bitneg || !w->marked || !w->colmark || !w->rowstate ||
      !w->rowbits || !w->rows || !w->lits) {
    // Frees whatever was obtained; *out is still null, so the caller has nothing to release.
    freecliquework(env, &w);
    return OOM;
  }
  *out = w;
  return 0;
}

void freecliquework(Env *env, CliqueWork **work) {
  CliqueWork *w = *work;
  if (!w) return;
  envfree(env, w->maskpos);
  envfree(env, w->maskneg);
  envfree(env, w->bitpos);
  envfree(env, w->bitneg);
  envfree(env, w->marked);
  envfree(env, w->colmark);
  envfree(env, w->rowstate);
  envfree(env, w->rowbits);
  envfree(env, w->rows);
  envfree(env, w->lits);
  envfreep(env, work);
}

// ---- Conflicts ---------------------------------------------------------------

void rowconflictbits(CliqueWork *w, int r, int dir, double bound, double *effort, WorkCounter *counter) {
  // Two literals conflict when their |a| together lift the least activity, taken net of the
  // right-hand side, above 0. For 3x + 2y + 2z <= 4 that activity is -4: x and y give 3 + 2 - 4 =
  // 1 and conflict, y and z give 0 and do not. The 1e-6 the callers take off bound keeps rounding
  // from making a conflict.
  MipWork *mip = w->mip;
  const MipRows *rows = mip->bounds->rows;
  const DomainStore *dom = mip->bounds->global;
  int64_t b = rows->beg[r], e = rows->end[r];
  double len = static_cast<double>(e - b);
  workcounteradd(counter, 5 * len);
  if (effort) *effort += 12 * len;
  // The members that push the row, by decreasing |a|, and the union of the
  // bits of the first k + 1 of them.
  double absa[32];
  uint32_t cum[32];
  int nm = 0;
  for (int64_t p = rows->bin[r]; p < e && nm < 32; p++) {
    // Only the literal that pushes the row can conflict here, so a member present with the
    // opposite sign is passed over.
    uint32_t bit = bitof(w, pushing(rows->ind[p], rows->val[p], dir));
    if (!bit) continue;
    double a = std::fabs(rows->val[p]);
    int q = nm++;
    for (; q > 0 && absa[q - 1] < a; q--) {
      absa[q] = absa[q - 1];
      cum[q] = cum[q - 1];
    }
    absa[q] = a;
    cum[q] = bit;
  }
  if (!nm) return;
  // With members x (bit 1) and y (bit 2) in 3x + 2y + 2z <= 4, absa is {3, 2} and cum becomes {1,
  // 3}.
  for (int q = 1; q < nm; q++) cum[q] |= cum[q - 1];
  // The binary entries come by decreasing |a|, so the members an entry
  // conflicts with shrink to ever shorter prefixes along the row.
  int last = nm - 1;
  // Continuing that case, x reaches both members (3 + 2 > 4) and gets 3; for y and z the prefix
  // shrinks to x alone and they get 1. As last never grows back, the walk is linear, but it relies
  // on the entries being sorted.
  for (int64_t p = rows->bin[r]; p < e; p++) {
    int j = rows->ind[p];
    double a = std::fabs(rows->val[p]);
    while (last >= 0 && !(a + absa[last] + bound > 0)) last--;
    if (last < 0) break;
    if (unitcol(mip, dom->lb, dom->ub, j)) addmask(w, pushing(j, rows->val[p], dir), cum[last]);
  }
}

namespace {

// cliqueneighbors for the members lits[s..s + count) (count at most 30).
void neighborsof(CliqueWork *w, int s, int count, int e, int *end, int32_t *lits, int append, double *effort,
                 WorkCounter *counter) {
  // Bits 0 to count - 1 stand for the members of this batch only; each batch starts from cleared
  // masks.
  uint32_t bits[MAX_MEMBERS];
  for (int k = 0; k < count; k++) bits[k] = 1u << k;
  setbits(w, count, lits + s, bits);
  markconflicts(w, count, lits + s, bits, effort, counter);
  uint32_t full = allbits(count);
  MipWork *mip = w->mip;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  // Appending takes the candidates from the marked literals; otherwise the candidates already in
  // lits[e..*end) are thinned out in place, keeping their order.
  if (append) {
    int t = *end;
    for (int k = 0; k < w->nmarked; k++) {
      int32_t l = w->marked[k];
      int c = litcol(l);
      // Both literals of one column may pass here; growclique's column marks later let at most one
      // of them join.
      if ((maskof(w, l) & full) != full || w->colmark[c] || !unitcol(mip, lb, ub, c)) continue;
      // Candidates beyond the room of the scratch list are dropped, which can make the clique
      // smaller but not wrong.
      if (t < w->litcap) lits[t++] = l;
    }
    *end = t;
  } else {
    int t = e;
    for (int k = e; k < *end; k++)
      if ((maskof(w, lits[k]) & full) == full) lits[t++] = lits[k];
    *end = t;
  }
  workcounteradd(counter, w->nmarked);
  clearmasks(w);
  clearbits(w, count, lits + s);
}

}  // namespace

void cliqueneighbors(CliqueWork *w, int s, int e, int *end, int32_t *lits, int append, double *effort,
                     WorkCounter *counter) {
  if (e <= s) return;
  // Members beyond the first 30 filter what the first 30 gave, 30 at a
  // time; no member column is its own candidate.
  for (int k = s; k < e; k++) w->colmark[litcol(lits[k])] = 1;
  // For 70 members the batches are 30, 30 and 10: the first appends, the other two filter. The
  // callers here pass *end equal to e when appending, so a candidate has been tested against all
  // batches.
  for (int first = s; first < e; first += MAX_MEMBERS) {
    int count = std::min(e - first, MAX_MEMBERS);
    neighborsof(w, first, count, e, end, lits, append && first == s, effort, counter);
  }
  for (int k = s; k < e; k++) w->colmark[litcol(lits[k])] = 0;
}

void growclique(CliqueWork *w, int *size, int *end, int32_t *lits, double *effort, WorkCounter *counter) {
  // lits[0..*size) is the clique and lits[*size..*end) the candidates. The candidates must already
  // conflict with all the members on entry; here they are tested only against the literals that
  // join in this call.
  int s = *size, t = *end;
  if (s >= t) return;
  MipWork *mip = w->mip;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int k = 0; k < s; k++) w->colmark[litcol(lits[k])] = 1;
  // Each joining literal adds its bit to the masks of its conflict
  // partners, so a candidate joins when its mask holds every bit so far.
  uint32_t full = 0;
  int joined = 0, q = s;
  for (; q < t && joined < MAX_MEMBERS; q++) {
    int32_t l = lits[q];
    int c = litcol(l);
    if (w->colmark[c] || !unitcol(mip, lb, ub, c)) continue;
    // A candidate turned down is lost for good, and rightly so: it lacks a conflict with a literal
    // that has joined, and members never leave.
    if (joined > 0 && (maskof(w, l) & full) != full) continue;
    uint32_t bit = 1u << joined;
    // Writing in place is sound because s + joined never passes q, the entry just read.
    lits[s + joined++] = l;
    w->colmark[c] = 1;
    full |= bit;
    setbits(w, 1, &l, &bit);
    markconflicts(w, 1, &l, &bit, effort, counter);
    // The bit is taken back at once so the next call spreads only its own literal's bit, while the
    // masks keep piling up until the end of the round.
    clearbits(w, 1, &l);
  }
  // Reached with candidates left only when 30 have joined. Those that conflict with the whole
  // batch stay for another round with fresh bits; in the other case *end comes down to *size.
  int left = s + joined;
  for (; q < t; q++) {
    int32_t l = lits[q];
    if (!w->colmark[litcol(l)] && (maskof(w, l) & full) == full) lits[left++] = l;
  }
  workcounteradd(counter, 2.0 * (t - s));
  clearmasks(w);
  for (int k = 0; k < s + joined; k++) w->colmark[litcol(lits[k])] = 0;
  *size = s + joined;
  *end = left;
}

int growcliquelimited(MipWork *mip, CliqueWork *work, int *size, int *end, int32_t *lits, double *effort,
                      double limit, WorkCounter *counter) {
  CliqueWork *own = nullptr;
  if (!work) {
    if (int rc = newcliquework(mip, &own)) return rc;
    work = own;
  }
  double local = 0;
  // The effort limit is tested between rounds, so the last round may overshoot it. The loop ends
  // because a round either adds 30 members or uses up the candidates.
  if (!effort) effort = &local;
  while (*end > *size && *effort < limit) growclique(work, size, end, lits, effort, counter);
  if (own) freecliquework(mipenv(mip), &own);
  return 0;
}

void keeptopliterals(int *size, int32_t *lits, const double *x, WorkCounter *counter) {
  int k = *size;
  // A short list is left in its given order; only a longer one comes back sorted by value.
  if (k <= MAX_MEMBERS) return;
  // The best 30 so far by decreasing value; a literal that does not beat
  // the last of a full list is passed over, so ties keep list order.
  double topv[MAX_MEMBERS];
  int32_t topl[MAX_MEMBERS];
  int t = 0;
  for (int a = 0; a < k; a++) {
    // Without a point the values tie at 0 and the first 30 literals stay.
    double v = x ? litval(x, lits[a]) : 0.0;
    if (t == MAX_MEMBERS && !(v > topv[t - 1])) continue;
    int b = t < MAX_MEMBERS ? t++ : t - 1;
    for (; b > 0 && topv[b - 1] < v; b--) {
      topv[b] = topv[b - 1];
      topl[b] = topl[b - 1];
    }
    topv[b] = v;
    topl[b] = lits[a];
  }
  std::memcpy(lits, topl, sizeof topl);
  workcounteradd(counter, 3.0 * k);
  *size = MAX_MEMBERS;
}

// ---- Submission ----------------------------------------------------------------

namespace {

// Lifts and submits with the caller's scratch (work may be null when lift
// is 0).
int liftsubmitwith(CliqueWork *w, NodeHandle *node, MipWork *mip, const double *x, const double *order,
                   int32_t *counts, int size, const int32_t *lits, int lift, WorkCounter *counter) {
  CliqueTable *t = mip->cliques;
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (!t || cliquetablefull(t) > 1 || size <= 0) return 0;
  if (2.0 * std::max(n, m) > 2e9) return 0;
  for (int k = 0; k < size; k++)
    if (litcol(lits[k]) >= n) return 0;
  int level = mip->levels[LVL_CLIQUE];
  // The clique is passed over when its literals are all covered already, each by more than
  // threshold counted cliques. With threshold 3, one literal counted 3 times is enough to let it
  // through.
  if (counts) {
    int threshold = level >= 2 ? 3 : 0;
    bool all = true;
    for (int k = 0; k < size && all; k++) {
      int32_t l = lits[k];
      all = (l >= 0 ? counts[l] : counts[n + ~l]) > threshold;
    }
    if (all) return 0;
  }
  int32_t *buf = w->lits;
  int sz = std::min(size, w->litcap);
  std::memcpy(buf, lits, sizeof(int32_t) * static_cast<size_t>(sz));
  if (lift) {
    double limit = 100.0 * static_cast<double>(pd->numnz) + 1e6;
    if (level >= 2) limit *= 100;
    double effort = 0;
    // Literals cut off here are not lost for certain: they conflict with those kept and can return
    // as candidates, if their columns are still free.
    keeptopliterals(&sz, buf, x, counter);
    int end = sz;
    // The list ahead of end is now the clique, the rest its possible partners, as growclique
    // expects.
    cliqueneighbors(w, 0, sz, &end, buf, 1, &effort, counter);
    if (order && end > sz) {
      Ranked *rank = envalloc<Ranked>(mipenv(mip), static_cast<size_t>(end - sz));
      if (!rank) return OOM;
      for (int k = sz; k < end; k++) {
        double v = std::fabs(order[litcol(buf[k])]);
        // Small |order| goes first. Values below 1e-6 share the key -1 and keep list order, so
        // 1e-9 and 1e-7 tie ahead of 0.5.
        rank[k - sz] = {v < 1e-6 ? -1.0 : v, k, buf[k]};
      }
      sortbykey(end - sz, buf + sz, rank);
      envfree(mipenv(mip), rank);
    }
    if (int rc = growcliquelimited(mip, w, &sz, &end, buf, &effort, limit, counter)) return rc;
  }
  // Counts the grown clique, so a later one made up of literals covered this way can be skipped by
  // the test above.
  if (counts)
    for (int k = 0; k < sz; k++) {
      int32_t l = buf[k];
      (l >= 0 ? counts[l] : counts[n + ~l])++;
    }
  return submitclique(node, mip, sz, buf);
}

}  // namespace

int liftsubmitclique(NodeHandle *node, MipWork *mip, const double *x, const double *order, int32_t *counts,
                     int size, const int32_t *lits, int lift, WorkCounter *counter) {
  if (!mip->cliques || cliquetablefull(mip->cliques) > 1) return 0;
  // Allocates and frees scratch for a single clique; a caller with many uses liftsubmitwith on one
  // shared CliqueWork instead, as findandsubmit does.
  CliqueWork *w = nullptr;
  if (int rc = newcliquework(mip, &w)) return rc;
  int rc = liftsubmitwith(w, node, mip, x, order, counts, size, lits, lift, counter);
  freecliquework(mipenv(mip), &w);
  return rc;
}

// ---- Table cliques ---------------------------------------------------------------

int tablecliquecuts(NodeHandle *node, Model *model, const CliqueTable *table, const double *x, int32_t *counts,
                    int *ncuts, WorkCounter *counter) {
  // Has two modes. With counts, 2n entries with complements in the second half, it only tallies
  // the literals of violated cliques; with counts null it adds the violated cliques as cuts. The
  // first error ends the walk.
  int n = model->pdata->numvars;
  if (counts) std::fill(counts, counts + 2 * static_cast<size_t>(n), 0);
  if (!table || table->count <= 0) return 0;
  Env *env = model->env;
  int longest = 0;
  for (int k = 0; k < table->count; k++) longest = std::max(longest, table->start[k + 1] - table->start[k]);
  int32_t *ind = nullptr;
  double *val = nullptr;
  uint8_t *seen = nullptr;
  if (!counts) {
    ind = envalloc<int32_t>(env, static_cast<size_t>(longest) + 1);
    val = envalloc<double>(env, static_cast<size_t>(longest) + 1);
    seen = envzalloc<uint8_t>(env, static_cast<size_t>(n) + 1);
    if (!ind || !val || !seen) {
      envfree(env, ind);
      envfree(env, val);
      envfree(env, seen);
      return OOM;
    }
  }
  int rc = 0;
  for (int k = 0; k < table->count && !rc; k++) {
    int b = table->start[k], e = table->start[k + 1];
    double sum = 0;
    bool inside = true;
    for (int u = b; u < e && inside; u++) {
      int32_t l = table->lits[u];
      // A clique naming a column outside the model is skipped whole, since x has no value for it.
      inside = litcol(l) < n;
      if (inside) sum += litval(x, l);
    }
    workcounteradd(counter, 2.0 * (e - b));
    if (!inside || !(sum > VIOLATED)) continue;
    if (counts) {
      for (int u = b; u < e; u++) {
        int32_t l = table->lits[u];
        (l >= 0 ? counts[l] : counts[n + ~l])++;
      }
      continue;
    }
    // A clique holding both literals of a column only says that the others
    // are 0; it is no cut of this form.
    int len = 0, comps = 0;
    bool twice = false;
    for (int u = b; u < e; u++) {
      int32_t l = table->lits[u];
      int c = litcol(l);
      twice |= seen[c] != 0;
      seen[c] = 1;
      ind[len] = c;
      val[len++] = l >= 0 ? 1.0 : -1.0;
      comps += l < 0;
    }
    // Clears only the columns just marked, before the skip below, so the next clique starts with
    // none seen.
    for (int q = 0; q < len; q++) seen[ind[q]] = 0;
    workcounteradd(counter, 3.0 * len);
    if (twice) continue;
    // Moving the constants of the complements to the right gives 1 - comps: the literals x1, ~x2,
    // ~x3 become x1 - x2 - x3 <= -1.
    rc = addsepcut(node, len, ind, val, '<', CUT_CLIQUE, 1, 0, 1.0 - comps, 1.0, 0, counter);
    if (!rc && ncuts) (*ncuts)++;
  }
  envfree(env, ind);
  envfree(env, val);
  envfree(env, seen);
  return rc;
}

int countviolcliques(NodeHandle *node, MipWork *mip, const double *x, int32_t *counts, WorkCounter *counter) {
  // counts must not be null here, as null would select the mode that adds cuts.
  return tablecliquecuts(node, mip->model, mip->cliques, x, counts, nullptr, counter);
}

// ---- The separator ----------------------------------------------------------------

namespace {

// The seeds already extended, keyed by their sorted members, and the
// cliques found from them.
struct Seeds {
  // Lists are stored end to end: list q lies at members[start[q]..start[q + 1]), and used is the
  // end of the last one.
  Env *env;
  int32_t count, cap;
  int64_t used, room;
  int64_t *start;    // per seed, cap + 1
  int32_t *members;  // room
};
struct SeedKey {
  int count;
  const int32_t *members;
};

// Depends on the order of the members, so a list must be sorted before it is looked up or stored.
// {2, 5} hashes to 2 * 31 + 5 = 67.
int seedhashof(int count, const int32_t *members) {
  uint32_t h = 0;
  for (int k = 0; k < count; k++) h = h * 31u + static_cast<uint32_t>(members[k]);
  return static_cast<int>(h);
}
SeedKey seedkey(const Seeds *s, int item, const void *key) {
  // A nonnegative item names a stored list; a lookup passes -1 and the list itself through key.
  if (item >= 0)
    return {static_cast<int>(s->start[item + 1] - s->start[item]), s->members + s->start[item]};
  return *static_cast<const SeedKey *>(key);
}
int cliquehash(void *data, int item, const void *key) {
  SeedKey k = seedkey(static_cast<const Seeds *>(data), item, key);
  return seedhashof(k.count, k.members);
}
// Seeds of equal hash are the same seed only when their members agree.
int cliqueequal(void *data, int stored, int item, const void *key) {
  const Seeds *s = static_cast<const Seeds *>(data);
  SeedKey a = seedkey(s, stored, nullptr), b = seedkey(s, item, key);
  if (a.count != b.count) return 1;
  return std::memcmp(a.members, b.members, sizeof(int32_t) * static_cast<size_t>(a.count)) != 0;
}

int addseed(Seeds *s, int count, const int32_t *members) {
  // start needs count + 1 entries, so room for the closing offset is made before anything is
  // written. On a failed resize count and used are unchanged and the stored lists stay valid.
  if (s->count + 1 >= s->cap) {
    int cap = s->cap * 2 + 64;
    if (!envresize(s->env, &s->start, static_cast<size_t>(cap) + 1)) return OOM;
    s->cap = cap;
  }
  if (s->used + count > s->room) {
    int64_t room = std::max(s->used + count, 2 * s->room + 1024);
    if (!envresize(s->env, &s->members, static_cast<size_t>(room))) return OOM;
    s->room = room;
  }
  if (s->count == 0) s->start[0] = 0;
  std::memcpy(s->members + s->used, members, sizeof(int32_t) * static_cast<size_t>(count));
  s->used += count;
  s->start[++s->count] = s->used;
  return 0;
}

struct Sep {
  NodeHandle *node;
  MipWork *mip;
  Env *env;
  const double *x;
  int n;
  CliqueWork *w;
  int32_t *found;  // found counts, 2n
  Seeds seeds;     // the seeds extended
  HashTable *hash;
  Seeds cliques;   // the cliques found
  double *signature;
  int32_t sigcap;
  Ranked *rank;    // room for 2n + 64
  WorkCounter *counter;
};

int32_t &countof(int32_t *counts, int n, int32_t l) { return l >= 0 ? counts[l] : counts[n + ~l]; }

double valueof(const double *x, int count, const int32_t *lits) {
  double v = 0;
  for (int k = 0; k < count; k++) v += litval(x, lits[k]);
  return v;
}

int storefound(Sep &S, int size, int32_t *lits) {
  // Sorting gives equal sets the same order, hence the same sum bit for bit, which is what lets
  // the signatures be compared with ==. {1, 4} gives 3/6 + 4/9. The signature only screens; the
  // memcmp decides.
  std::sort(lits, lits + size);
  double sig = 0;
  for (int k = 0; k < size; k++) sig += (k + 3.0) / ((lits[k] >= 0 ? lits[k] : -lits[k]) + 5.0);
  const Seeds &c = S.cliques;
  for (int q = 0; q < c.count; q++)
    if (c.start[q + 1] - c.start[q] == size && S.signature[q] == sig &&
        std::memcmp(c.members + c.start[q], lits, sizeof(int32_t) * static_cast<size_t>(size)) == 0)
      return 0;
  if (c.count >= S.sigcap) {
    int cap = S.sigcap * 2 + 64;
    if (!envresize(S.env, &S.signature, static_cast<size_t>(cap))) return OOM;
    S.sigcap = cap;
  }
  S.signature[c.count] = sig;
  if (int rc = addseed(&S.cliques, size, lits)) return rc;
  // These tallies steer later seeds towards literals that few found cliques hold.
  for (int k = 0; k < size; k++) countof(S.found, S.n, lits[k])++;
  return 0;
}

// One seed of k literals at the front of the scratch list.
int extendseedclique(Sep &S, int k) {
  CliqueWork *w = S.w;
  int32_t *lits = w->lits;
  const double *x = S.x;
  // Trimming and sorting come before the lookup, so seeds that shrink to the same literals are
  // extended once.
  keeptopliterals(&k, lits, x, S.counter);
  std::sort(lits, lits + k);
  SeedKey key{k, lits};
  if (hashtablefind(S.hash, -1, &key) != HASH_NOTFOUND) return 0;
  if (int rc = addseed(&S.seeds, k, lits)) return rc;
  if (int rc = hashtableinsert(S.env, S.hash, S.seeds.count - 1)) return rc;
  int end = k;
  cliqueneighbors(w, 0, k, &end, lits, 1, nullptr, S.counter);
  double seedvalue = valueof(x, k, lits);
  // The seed plus its whole candidate list bounds the value of any clique grown from it: at 0.6 +
  // 0.4 = 1.0 nothing above 1.05 can come out.
  if (end == k || seedvalue + valueof(x, end - k, lits + k) <= KEEP) return 0;
  // The candidates that can add to the violation, the ones found in fewer
  // cliques so far first.
  int t = k;
  for (int q = k; q < end; q++) {
    double v = litval(x, lits[q]);
    if (v > 0.005) {
      // The key is the count less the value: 0.4 in no clique gives -0.4 and goes ahead of 0.9 in
      // one clique at 0.1. Among equal counts the larger value wins.
      S.rank[t - k] = {-(v - countof(S.found, S.n, lits[q])), q, lits[q]};
      lits[t++] = lits[q];
    }
  }
  workcounteradd(S.counter, 3.0 * (end - k));
  sortbykey(t - k, lits + k, S.rank);
  int size = k;
  double effort = 0;
  // The limit is out of reach in practice, so growing goes on until the candidates run out.
  if (int rc = growcliquelimited(S.mip, w, &size, &t, lits, &effort, 1e100, S.counter)) return rc;
  if (valueof(x, size, lits) <= KEEP) return 0;
  return storefound(S, size, lits);
}

// Ends the seeding on an interrupt or a limit.
bool seedingstops(Sep &S) {
  // A stop is not an error: seeding ends, and the cliques found so far are still submitted.
  if (!isparallelsearch(S.mip) && pollcallback(S.env, nullptr)) return true;
  return checklimits(S.env, S.counter) != 0;
}

// Row seeds: literals taken in the row's order of decreasing |a| while each
// conflicts with the one before it, then the best value for the last place.
int rowseeds(Sep &S, bool *stop) {
  MipWork *mip = S.mip;
  const BoundSet *bs = mip->bounds;
  if (!bs || !bs->rows || !bs->global) return 0;
  const MipRows *rows = bs->rows;
  const DomainStore *dom = bs->global;
  const double *lb = dom->lb, *ub = dom->ub, *x = S.x;
  int32_t *lits = S.w->lits;
  double absa[2] = {0, 0};
  for (int r = 0; r < S.w->m && !*stop; r++) {
    if (dom->mininf[r] != 0) continue;
    double mr = dom->minact[r];
    int64_t b = rows->beg[r], e = rows->end[r], p = b;
    double prev = 1e100;
    int k = 0;
    for (; p < e; p++) {
      double a = rows->val[p], aa = std::fabs(a);
      // Testing against the previous literal is enough, because |a| falls along the row and the
      // newest pair has the smallest sum. With coefficients 5, 4, 3, 2 and right-hand side 5.5, 4
      // + 3 still conflicts but 3 + 2 does not, so the seed is the first three.
      if (aa + prev + mr < 1e-6) break;
      int j = rows->ind[p];
      if (!unitcol(mip, lb, ub, j)) continue;
      int32_t l;
      if (a > 0 && x[j] > 0.05) l = j;
      else if (a < 0 && x[j] < 0.95) l = ~j;
      else continue;
      lits[k++] = l;
      // absa[0] keeps the |a| of the last literal but one, which the replacement below needs.
      absa[0] = absa[1];
      absa[1] = prev = aa;
    }
    workcounteradd(S.counter, 6.0 * static_cast<double>(std::min(p + 1, e) - b));
    if (k < 2) continue;
    if (p < e - 1) {
      // A replacement must conflict with the literal before the last, and so with the larger ones
      // ahead of it. In the case above 2 + 4 > 5.5, so the entry with 2 takes the place of the 3
      // if its value is higher.
      double before = absa[0];
      int64_t q = p;
      for (; q < e; q++) {
        double a = rows->val[q], aa = std::fabs(a);
        if (aa + before + mr < 1e-6) break;
        int j = rows->ind[q];
        if (!unitcol(mip, lb, ub, j)) continue;
        int32_t l = pushing(j, a, 1);
        if (litval(x, l) > litval(x, lits[k - 1])) lits[k - 1] = l;
      }
      workcounteradd(S.counter, 6.0 * static_cast<double>(q - p));
    }
    if (int rc = extendseedclique(S, k)) return rc;
    *stop = seedingstops(S);
  }
  return 0;
}

// Table seeds: the table cliques not violated yet, on their literals of
// some value.
int tableseeds(Sep &S, bool *stop) {
  const CliqueTable *t = S.mip->cliques;
  const double *lb = getgloballb(S.mip), *ub = getglobalub(S.mip), *x = S.x;
  int32_t *lits = S.w->lits;
  int count = t->count;
  for (int c = 0; c < count && !*stop; c++) {
    int k = 0;
    double sum = 0;
    for (int u = t->start[c]; u < t->start[c + 1]; u++) {
      int32_t l = t->lits[u];
      int j = litcol(l);
      if (j >= S.n || !unitcol(S.mip, lb, ub, j)) continue;
      double v = litval(x, l);
      // Leaves 64 entries of the scratch list free, so at most 2n literals are taken.
      if (v > 0.05 && k < S.w->litcap - 64) {
        lits[k++] = l;
        sum += v;
      }
    }
    workcounteradd(S.counter, 5.0 * (t->start[c + 1] - t->start[c]));
    // Violated cliques need no seed, since the final walk over the table in sepcliques cuts them
    // off anyway.
    if (k < 2 || sum > VIOLATED) continue;
    if (int rc = extendseedclique(S, k)) return rc;
    *stop = seedingstops(S);
  }
  return 0;
}

void freesep(Sep &S) {
  freecliquework(S.env, &S.w);
  envfree(S.env, S.found);
  hashtablefree(S.env, &S.hash);
  envfree(S.env, S.seeds.start);
  envfree(S.env, S.seeds.members);
  envfree(S.env, S.cliques.start);
  envfree(S.env, S.cliques.members);
  envfree(S.env, S.signature);
  envfree(S.env, S.rank);
}

int findandsubmit(Sep &S, const double *redcost, int32_t *counts) {
  MipWork *mip = S.mip;
  const CliqueTable *t = mip->cliques;
  int m = S.w->m;
  if (cliquetablefull(t) == 2 || 2.0 * std::max(static_cast<double>(m) + t->count, static_cast<double>(S.n)) > 2e9)
    return 0;
  S.found = envzalloc<int32_t>(S.env, 2 * static_cast<size_t>(S.n) + 1);
  S.rank = envalloc<Ranked>(S.env, 2 * static_cast<size_t>(S.n) + 64);
  S.seeds.env = S.cliques.env = S.env;
  if (!S.found || !S.rank) return OOM;
  // The table is given the address of S.seeds and its callbacks read the lists through it, so S
  // must not move while the table lives.
  if (int rc = hashtablenew(S.env, &S.hash, 1024, nextprime(m + t->count + 1024), &S.seeds, cliquehash,
                            cliqueequal))
    return rc;
  bool stop = false;
  if (int rc = rowseeds(S, &stop)) return rc;
  if (int rc = tableseeds(S, &stop)) return rc;
  // Nothing is submitted until both seedings are over, so tableseeds walks the table without
  // submissions in between.
  const Seeds &c = S.cliques;
  for (int q = 0; q < c.count; q++) {
    int size = static_cast<int>(c.start[q + 1] - c.start[q]);
    workcounteradd(S.counter, 2.0);
    if (int rc = liftsubmitwith(S.w, S.node, mip, S.x, redcost, counts, size, c.members + c.start[q], 1, S.counter))
      return rc;
  }
  return 0;
}

}  // namespace

int sepcliques(NodeHandle *node, MipWork *mip, const double *x, const double *redcost, int *ncuts,
               WorkCounter *counter) {
  Env *env = mipenv(mip);
  int n = mip->model->pdata->numvars;
  if (n <= 0 || !mip->cliques) return 0;
  int32_t *counts = envzalloc<int32_t>(env, 2 * static_cast<size_t>(n) + 1);
  if (!counts) return OOM;
  // Zeroed so that freesep can run after a failure at any step, when some of the arrays were never
  // allocated.
  Sep S{};
  S.node = node;
  S.mip = mip;
  S.env = env;
  S.x = x;
  S.n = n;
  S.counter = counter;
  // Must precede the search: liftsubmitwith uses these counts to pass over cliques whose literals
  // violated table cliques already cover.
  int rc = tablecliquecuts(node, mip->model, mip->cliques, x, counts, nullptr, counter);
  if (!rc) rc = newcliquework(mip, &S.w);
  if (!rc) rc = findandsubmit(S, redcost, counts);
  freesep(S);
  envfree(env, counts);
  if (rc) return rc;
  // Cuts come only from this walk over the table as it now stands, and *ncuts grows only here; an
  // error earlier on leaves both untouched.
  return tablecliquecuts(node, mip->model, mip->cliques, x, nullptr, ncuts, counter);
}

}  // namespace tvk
