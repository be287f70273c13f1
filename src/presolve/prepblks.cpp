// Clique blocks and the block-aware row reductions of the MIP presolve.
#include "presolve/prepblks.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "env/env.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// A literal is either column j, based at its lower bound, or ~j, based at its upper bound. The
// complement keeps column 0 distinct: ~0 is -1, and ~5 is -6, which maps back to 5.
inline int litcol(int32_t c) { return c >= 0 ? c : ~c; }

// Bounds are compared exactly, so an integer column in [0, 2] or one already narrowed to [1, 1]
// does not count.
bool isbinary(const PresolveModel *pm, int j) {
  return pm->coltype[j] != 'C' && pm->lb[j] == 0.0 && pm->ub[j] == 1.0;
}

double maxabscol(const PresolveModel *pm, int j) {
  double m = 0;
  // Deleted entries stay linked with col set to -1, so a walk over a row or column has to skip
  // them.
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
    if (z->col >= 0) m = std::max(m, std::fabs(z->value));
  return m;
}

// A column of negligible range: infeasible when its bounds cross, fixed when
// moving over its range changes no row by more than the tolerance. *fixed
// tells whether it left its rows.
int negligiblecol(Env *env, PresolveModel *pm, int j, bool *fixed) {
  *fixed = false;
  double l = pm->lb[j], u = pm->ub[j];
  if (u - l > 1e-10) return 0;
  double tol = env->FeasibilityTol;
  // Bounds crossed by no more than the tolerance are not an error; such a column goes on to be
  // fixed below.
  if (l > u + tol) {
    pm->verdict[0] = j;
    return 3;
  }
  // The product limits how far a row can move: with tol 1e-6, range 5e-11 and largest coefficient
  // 1000 it is 5e-8, so the column is fixed. A range of at most 1e-13, crossed bounds included,
  // skips the test and the column walk.
  if (u - l > 1e-13 && !(tol > (u - l) * maxabscol(pm, j))) return 0;
  // Zero wins when the range reaches it within 1e-10. Otherwise the sign of the objective picks
  // the bound that is cheaper when minimising, with the upper bound for a zero cost.
  double v = l <= 1e-10 && u >= -1e-10 ? 0.0 : pm->obj[j] > 0 ? l : u;
  *fixed = true;
  return prepfixcol(env, pm, j, 1, v, env->TORV_PAR_INFBOUND);
}

// Growable int array through the env allocators.
struct IntVec {
  Env *env;
  int32_t *p = nullptr;
  int64_t n = 0, cap = 0;
  explicit IntVec(Env *e) : env(e) {}
  ~IntVec() { envfreearray(env, p); }
  // Capacity starts at first and doubles up to limit. False means that the limit is reached or the
  // allocation failed; the contents stay valid for the destructor in the first case because
  // nothing was touched.
  bool push(int32_t v, int64_t first, int64_t limit) {
    if (n == cap) {
      int64_t c = cap ? std::min<int64_t>(2 * cap, limit) : first;
      if (c <= n) return false;
      if (!envresize(env, &p, static_cast<size_t>(c))) return false;
      cap = c;
    }
    p[n++] = v;
    return true;
  }
  // Hands the array to the caller, who must free it; the vector is left empty so its destructor no
  // longer owns the data.
  int32_t *release() {
    int32_t *q = p;
    p = nullptr;
    n = cap = 0;
    return q;
  }
};

// Kept below INT32_MAX (2147483647) because block starts are stored as int32_t.
constexpr int64_t MEMBERCAP = 2000000000;

// The blocks under construction.
struct Builder {
  Env *env;
  // Block k starts at beg[k] in members and ends where block k + 1 starts. The closing entry of
  // beg is pushed by prepfindblocks, so until then beg.n is the number of blocks.
  IntVec members, beg, flags;
  char *sense = nullptr;
  int64_t sensecap = 0;
  int oom = 0;
  explicit Builder(Env *e) : env(e), members(e), beg(e), flags(e) {}
  ~Builder() { envfreearray(env, sense); }
  int count() const { return beg.n; }
  // Closes a block of the members pushed since start; false when out of room.
  bool close(int64_t start, char s, int32_t flag) {
    // Room in sense is made before beg grows, since the new block's index comes from beg.n and the
    // store after the pushes has no check of its own.
    if (beg.n == sensecap) {
      int64_t c = sensecap ? 2 * sensecap : 128;
      if (!envresize(env, &sense, static_cast<size_t>(c))) return false;
      sensecap = c;
    }
    if (!beg.push(static_cast<int32_t>(start), 128, INT32_MAX) || !flags.push(flag, 128, INT32_MAX)) return false;
    sense[beg.n - 1] = s;
    return true;
  }
  bool add(int32_t code) { return members.push(code, 1024, MEMBERCAP); }
};

// The block of one row, when it gives one. *gave tells whether it did,
// *whole whether every entry was a member.
int rowblock(Env *env, PresolveModel *pm, int r, int binonly, Builder &b, bool *gave, bool *whole) {
  *gave = false;
  *whole = false;
  // s and S are used as the least and greatest activity relative to the right-hand side. In x + y
  // + z = 1 over binaries s is -1 and a column can add 1, which uses up all the room, so raising
  // one column holds the others at their bounds.
  double s = pm->minrel[r], S = pm->maxrel[r];
  bool eq = pm->sense[r] == '=';
  char sense = pm->sense[r];
  int side = 0;  // 0 undecided, 1 the <= side, -1 the >= side of an equality
  int64_t start = b.members.n;
  int nmembers = 0, nonbin = 0;
  int64_t walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    int j = z->col;
    bool fixed;
    // Fixing may shrink the row during the walk, which is why the member count is compared with
    // rowcnt only afterwards.
    if (int rc = negligiblecol(env, pm, j, &fixed)) return rc;
    if (fixed) continue;
    double a = z->value, range = pm->ub[j] - pm->lb[j];
    // A skipped entry may take up part of the row's activity, so the members no longer have to add
    // up to a full move and the block weakens to '<'.
    if ((binonly && !isbinary(pm, j)) || std::fabs(a) < 1e-4) {
      sense = '<';
      continue;
    }
    double dev = range * std::fabs(a);
    int code = -1;
    bool member = false;
    // A member's full move from its least-activity bound must use up the whole room. The moves, as
    // fractions of the ranges, then sum to at most 1. The first member of an equality settles the
    // side, and later ones must qualify on that same side.
    if (side >= 0 && dev + s >= -1e-10) {
      side = 1;
      member = true;
      // An equality block needs each full move to fit exactly. In 2x + y = 1 over binaries, x
      // overshoots by 1, so the fractions need not sum to 1.
      if (eq && dev + s > 1e-10) sense = '<';
      // The base is the bound that gives least activity: lower for a positive coefficient, upper
      // for a negative one. The '>=' side below starts from greatest activity, so its literals are
      // the other way round.
      code = a > 0 ? j : ~j;
    } else if (eq && side <= 0 && S - dev <= 1e-10) {
      side = -1;
      member = true;
      if (S - dev < -1e-10) sense = '<';
      code = a < 0 ? j : ~j;
    }
    if (!member) {
      sense = '<';
      continue;
    }
    if (!b.add(code)) return 10001;
    nmembers++;
    if (!isbinary(pm, j)) nonbin++;
  }
  prepcharge(pm, 8.0 + 8.0 * static_cast<double>(walked));
  if (nmembers >= 2) {
    *whole = nmembers == pm->rowcnt[r];
    // The flag says that at most one member can be off its base. With x + y <= 1 and both
    // continuous in [0, 1], both can sit at 0.5, so two non-binary members clear it; with one, a
    // binary that moves still pins the rest.
    if (!b.close(start, *whole ? sense : '<', nonbin < 2)) return 10001;
    *gave = true;
  } else {
    // Drops the members pushed for this row; a single literal says nothing about other columns.
    b.members.n = start;
  }
  return 0;
}

// One block per SOS constraint of type 1 over its members that sit at a
// zero bound (with a finite other bound: a subset of a block is a block).
int sosblocks(PresolveModel *pm, int binonly, Builder &b, double inf) {
  // Type 1 allows one nonzero member at most, so a column with a zero bound is at its base or is
  // the single one that moved. All may be zero, hence the sense '<'.
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] != 1) continue;
    int64_t start = b.members.n;
    int n = 0;
    for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) {
      int j = pm->sosind[p];
      // The mark keeps a column listed twice in the set from entering the block twice.
      if (j < 0 || j >= pm->ncols || pm->colcnt[j] < 0 || pm->marks[j]) continue;
      if (binonly && !isbinary(pm, j)) continue;
      int code;
      if (pm->lb[j] == 0.0 && pm->ub[j] < inf) code = j;
      else if (pm->ub[j] == 0.0 && pm->lb[j] > -inf) code = ~j;
      else continue;
      pm->marks[j] = 1;
      if (!b.add(code)) return 10001;
      n++;
    }
    // Marks are cleared through the pushed members, so this has to come before a short block is
    // cut off.
    for (int64_t p = start; p < b.members.n; p++) pm->marks[litcol(b.members.p[p])] = 0;
    prepcharge(pm, 2.0 * (pm->sosend[s] - pm->sosbeg[s]));
    if (n >= 2) {
      if (!b.close(start, '<', 1)) return 10001;
    } else {
      b.members.n = start;
    }
  }
  return 0;
}

// Blocks {p, q} of a column p that a binary x forces to its base when it is
// 1 and a column q forced to its base when x is 0.
struct PairLists {
  // p collects literals held at base by x = 1, q those held by x = 0. As x takes one of the two
  // values, a literal from p and one from q cannot both be off base.
  int32_t p[16], q[16];
  int np = 0, nq = 0;
};

void collect(PresolveModel *pm, PairLists &L, bool toP, int j, int code, int x) {
  if (j == x) return;
  // Bit 1 marks membership of p and bit 2 of q, so a column may be in both lists but once in each.
  // Beyond 16 entries further literals are dropped, which loses pairs but keeps the found ones
  // valid.
  int bit = toP ? 1 : 2;
  if (pm->marks[j] & bit) return;
  if (toP ? L.np >= 16 : L.nq >= 16) return;
  pm->marks[j] |= bit;
  if (toP) L.p[L.np++] = code;
  else L.q[L.nq++] = code;
}

// The SOS members beside x, each as the literal at its zero bound.
void sosothers(PresolveModel *pm, const int32_t *sosof, const int32_t *sosofbeg, int x, int y, PairLists &L,
               bool toP, double inf) {
  // If y is 1, the type 1 sets holding it force their other members to zero. Called with y = x
  // this fills p; called with the partner of x, which is 1 when x is 0, it fills q.
  for (int t = sosofbeg[y]; t < sosofbeg[y + 1]; t++) {
    int s = sosof[t];
    for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) {
      int j = pm->sosind[p];
      if (j == y || j < 0 || pm->colcnt[j] < 0) continue;
      if (pm->lb[j] == 0.0 && pm->ub[j] < inf) collect(pm, L, toP, j, j, x);
      else if (pm->ub[j] == 0.0 && pm->lb[j] > -inf) collect(pm, L, toP, j, ~j, x);
    }
    prepcharge(pm, pm->sosend[s] - pm->sosbeg[s]);
  }
}

int pairblocks(Env *env, PresolveModel *pm, Builder &b, double inf) {
  int n = pm->ncols, nbin = 0;
  for (int j = 0; j < n; j++)
    if (pm->colcnt[j] >= 0 && isbinary(pm, j)) nbin++;
  // Gives up when there are no binaries to branch on or fewer than two other columns, as the row
  // walk below pairs non-binary columns.
  if (nbin <= 0 || nbin >= n - 1) return 0;
  int32_t *rowused = envzalloc<int32_t>(env, static_cast<size_t>(pm->nrows) + 1);
  // After the steps below, the type 1 sets of column j are sosof[sosofbeg[j]] up to sosofbeg[j +
  // 1]. With no such sets the array stays zero and no column gets a partner.
  int32_t *sosofbeg = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  int32_t *partner = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  int32_t *sosof = nullptr;
  int rc = 0;
  if (!rowused || !sosofbeg || !partner) rc = 10001;
  if (!rc) {
    std::fill(partner, partner + n, -1);
    int64_t total = 0;
    for (int s = 0; s < pm->nsos; s++)
      if (pm->sostype[s] == 1)
        for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) total++;
    if (total > 0) {
      sosof = envalloc<int32_t>(env, static_cast<size_t>(total));
      if (!sosof) rc = 10001;
    }
    if (!rc && total > 0) {
      for (int s = 0; s < pm->nsos; s++)
        if (pm->sostype[s] == 1)
          for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) sosofbeg[pm->sosind[p] + 1]++;
      // Counts become starts; the fill then advances each start to the next column's, and the
      // shift after it restores them.
      for (int j = 0; j < n; j++) sosofbeg[j + 1] += sosofbeg[j];
      for (int s = 0; s < pm->nsos; s++)
        if (pm->sostype[s] == 1)
          for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) sosof[sosofbeg[pm->sosind[p]]++] = s;
      for (int j = n; j > 0; j--) sosofbeg[j] = sosofbeg[j - 1];
      sosofbeg[0] = 0;
      // Partners: two SOS binaries of a two-entry equality that sum to 1.
      for (int r = 0; r < pm->nrows; r++) {
        if (pm->rowcnt[r] != 2 || pm->sense[r] != '=') continue;
        PresolveNz *e[2];
        int k = 0;
        for (PresolveNz *z = pm->rowhead[r]; z && k < 2; z = z->nextinrow)
          if (z->col >= 0) e[k++] = z;
        if (k < 2) continue;
        int x = e[0]->col, y = e[1]->col;
        auto cand = [&](int j) { return isbinary(pm, j) && sosofbeg[j + 1] > sosofbeg[j]; };
        if (!cand(x) || !cand(y)) continue;
        // Both coefficients must equal the right-hand side, as in 3x + 3y = 3, which means x + y =
        // 1.
        if (std::fabs(e[0]->value - pm->rhs[r]) > 1e-10 || std::fabs(e[1]->value - pm->rhs[r]) > 1e-10) continue;
        if (partner[x] < 0 && partner[y] < 0) {
          partner[x] = y;
          partner[y] = x;
        }
      }
    }
  }
  for (int x = 0; !rc && x < n; x++) {
    if (pm->colcnt[x] < 0 || !isbinary(pm, x)) continue;
    PairLists L;
    if (partner[x] >= 0) {
      sosothers(pm, sosof, sosofbeg, x, x, L, true, inf);
      sosothers(pm, sosof, sosofbeg, x, partner[x], L, false, inf);
    }
    for (PresolveNz *z = pm->colhead[x]; z && (L.np < 16 || L.nq < 16); z = z->nextincol) {
      if (z->col < 0) continue;
      int r = z->row;
      // A row serves the first binary that qualifies for it, which keeps the total work of these
      // walks to one pass over the rows.
      if (rowused[r] || pm->rowcnt[r] < 0 || pm->mininf[r] != 0) continue;
      double a = z->value;
      // Moving x off its least-activity value must use up the row's room. For y + 10x <= 10 with y
      // in [0, 10], x = 1 forces y to 0; for z - 10x <= 0 with z in [0, 10], x = 0 forces z to 0.
      // Together they give the block {y, z}.
      if (std::fabs(a) + pm->minrel[r] < -1e-10) continue;
      rowused[r] = 1;
      bool toP = a > 0;
      int64_t walked = 0;
      for (PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow) {
        walked++;
        int j = w->col;
        if (j < 0 || j == x || isbinary(pm, j)) continue;
        double other = w->value > 0 ? pm->ub[j] : pm->lb[j];
        if (std::fabs(other) >= inf) continue;
        collect(pm, L, toP, j, w->value > 0 ? j : ~j, x);
      }
      prepcharge(pm, 2.0 * static_cast<double>(walked));
    }
    // Marks are cleared while the lists have their full length; after the cut below some literals
    // could no longer be reached.
    for (int i = 0; i < L.np; i++) pm->marks[litcol(L.p[i])] = 0;
    for (int i = 0; i < L.nq; i++) pm->marks[litcol(L.q[i])] = 0;
    if (L.np == 0 || L.nq == 0) continue;
    // Limits one binary to 16 pairs by cutting the longer list: 8 and 4 become 4 and 4, while 16
    // and 16 become 1 and 16.
    if (L.np * L.nq > 16) {
      if (L.np >= L.nq) L.np = std::max(1, 16 / L.nq);
      else L.nq = std::max(1, 16 / L.np);
    }
    for (int i = 0; i < L.np && !rc; i++)
      for (int k = 0; k < L.nq && !rc; k++) {
        if (litcol(L.p[i]) == litcol(L.q[k])) continue;
        int64_t start = b.members.n;
        if (!b.add(L.p[i]) || !b.add(L.q[k]) || !b.close(start, '<', 1)) rc = 10001;
      }
  }
  // Errors travel in rc instead of returning early, so these frees run on failure too.
  envfreearray(env, rowused);
  envfreearray(env, sosofbeg);
  envfreearray(env, partner);
  envfreearray(env, sosof);
  return rc;
}

// The column index of the blocks.
int indexblocks(Env *env, PresolveModel *pm, BlockTable *t) {
  int n = pm->ncols;
  t->ncols = n;
  // Two extra entries are needed: counting uses slot j + 1 and the prefix sum writes slot n + 1.
  // On failure the arrays stay in the table for the caller to free.
  t->colbeg = envzalloc<int32_t>(env, static_cast<size_t>(n) + 2);
  if (!t->colbeg) return 10001;
  int64_t total = t->blockbeg[t->nblocks];
  t->colblocks = envalloc<int32_t>(env, static_cast<size_t>(std::max<int64_t>(total, 1)));
  if (!t->colblocks) return 10001;
  for (int64_t p = 0; p < total; p++) t->colbeg[litcol(t->members[p]) + 1]++;
  for (int j = 0; j <= n; j++) t->colbeg[j + 1] += t->colbeg[j];
  for (int k = 0; k < t->nblocks; k++)
    for (int p = t->blockbeg[k]; p < t->blockbeg[k + 1]; p++) {
      int32_t c = t->members[p];
      // The sign repeats the literal's: k when the column is based at its lower bound, ~k at its
      // upper. Readers must take litcol to get the block.
      t->colblocks[t->colbeg[litcol(c)]++] = c >= 0 ? k : ~k;
    }
  for (int j = n; j > 0; j--) t->colbeg[j] = t->colbeg[j - 1];
  t->colbeg[0] = 0;
  t->colbeg[n + 1] = t->colbeg[n];
  prepcharge(pm, 2.0 * static_cast<double>(total) + n);
  return 0;
}

}  // namespace

void freeblocktable(Env *env, BlockTable *t) {
  envfreep(env, &t->blockbeg);
  envfreep(env, &t->members);
  envfreep(env, &t->sense);
  envfreep(env, &t->flags);
  envfreep(env, &t->colbeg);
  envfreep(env, &t->colblocks);
  t->nblocks = 0;
}

int prepfindblocks(Env *env, PresolveModel *pm, int nrows, const int32_t *rows, int binonly, int withflags,
                   int *nlisted, int *longest, int32_t *listed, char *listedflags, BlockTable *out) {
  *nlisted = 0;
  *longest = 0;
  *out = BlockTable{};
  // On an early return below, the builder's destructor frees the partial arrays and out stays
  // empty.
  Builder b(env);
  double inf = env->TORV_PAR_INFBOUND;
  int total = rows ? nrows : pm->nrows;
  for (int i = 0; i < total; i++) {
    int r = rows ? rows[i] : i;
    if (pm->rowcnt[r] < 1) continue;
    bool gave = false, whole = false;
    if (pm->mininf[r] == 0 && pm->maxinf[r] == 0) {
      if (int rc = rowblock(env, pm, r, binonly, b, &gave, &whole)) return rc;
    }
    // A row that is entirely a block is not listed, as its own block already says what it says.
    // Listed rows go to the caller with a flag for those that gave a partial block; listed needs
    // room for one entry per input row.
    if (whole || pm->rowcnt[r] < 1) continue;
    if (listedflags) listedflags[*nlisted] = gave;
    listed[(*nlisted)++] = r;
    *longest = std::max(*longest, static_cast<int>(pm->rowcnt[r]));
  }
  if (withflags) {
    // These blocks can only fail for lack of memory, so any nonzero result maps to 10001.
    if (pm->nsos > 0 && sosblocks(pm, binonly, b, inf)) return 10001;
    if (!binonly && pairblocks(env, pm, b, inf)) return 10001;
  }
  int64_t start = b.members.n;
  if (!b.beg.push(static_cast<int32_t>(start), 128, INT32_MAX)) return 10001;
  out->nblocks = static_cast<int32_t>(b.beg.n - 1);
  // Makes members non-null when no block was found. The dummy lies past the closing start, which
  // was taken before this push, so no block contains it.
  if (!b.members.p && !b.members.push(0, 1, 1)) return 10001;
  out->blockbeg = b.beg.release();
  out->members = b.members.release();
  out->sense = b.sense;
  b.sense = nullptr;
  if (!out->sense) out->sense = envzalloc<char>(env, 1);
  if (withflags) {
    out->flags = b.flags.release();
    if (!out->flags) out->flags = envzalloc<int32_t>(env, 1);
  }
  if (!out->sense || (withflags && !out->flags) || indexblocks(env, pm, out)) {
    freeblocktable(env, out);
    return 10001;
  }
  return 0;
}

int prepblockdecomp(PresolveModel *pm, Env *env, WorkTimer *timer, int r, const BlockTable *t, int32_t *counter,
                    int32_t *touched, BlockDecomp *out) {
  // acc holds the coefficient of an entry not yet placed and 0 otherwise. It must be zero on
  // entry, like counter, and both are zero again on return.
  double *acc = pm->accum;
  int nt = 0;
  double work = 0;
  int rowlen = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    int j = z->col;
    rowlen++;
    acc[j] = z->value;
    for (int p = t->colbeg[j]; p < t->colbeg[j + 1]; p++) {
      int k = litcol(t->colblocks[p]);
      // counter[k] is the number of unplaced row entries in block k; touched lists the blocks met
      // so they can be reset without a scan of the table.
      if (counter[k]++ == 0) touched[nt++] = k;
    }
    work += 5.0 + 3.0 * (t->colbeg[j + 1] - t->colbeg[j]);
  }
  out->nused = 0;
  out->nentries = 0;
  int placed = 0, prev = INT_MAX, scanstart = 0, remaining = nt;
  double scanned = 0;
  // Greedy cover: the block with the most unplaced entries is taken repeatedly. Stopping early on
  // the scan limit or the budget is harmless to the result's validity, since leftover entries are
  // treated as single columns.
  while (remaining > 0 && scanned < 1e8) {
    if (timer && worktimerbudgetspent(timer, pm->workcounter)) break;
    // Starting at 1 means a block must still cover two entries to be chosen.
    int best = -1, bestcount = 1;
    for (int s = 0; s < nt; s++) {
      int pos = (scanstart + s) % nt;
      int k = touched[pos];
      if (counter[k] < 0) continue;
      scanned++;
      if (counter[k] > bestcount) {
        best = pos;
        bestcount = counter[k];
        // Counts only fall as entries are placed, so no block can beat the previous winner's count
        // and the first one to reach it ends the scan.
        if (bestcount >= prev) break;
      }
    }
    if (best < 0) break;
    int k = touched[best];
    scanstart = best;
    prev = bestcount;
    int u = out->nused++;
    out->range[u] = out->nentries;
    bool all = true;
    for (int p = t->blockbeg[k]; p < t->blockbeg[k + 1]; p++) {
      int32_t c = t->members[p];
      int j = litcol(c);
      // The member is absent from the row or was taken by an earlier block. Zeroing acc on
      // placement is what makes the chosen blocks disjoint.
      if (acc[j] == 0.0) {
        all = false;
        continue;
      }
      out->codes[out->nentries] = c;
      out->coefs[out->nentries++] = acc[j];
      acc[j] = 0.0;
      placed++;
      for (int q = t->colbeg[j]; q < t->colbeg[j + 1]; q++) {
        int kk = litcol(t->colblocks[q]);
        if (counter[kk] > 0) counter[kk]--;
      }
      work += 3.0 * (t->colbeg[j + 1] - t->colbeg[j]);
    }
    // Part of an '=' block can have all its members at base, so it only keeps '<'.
    out->sense[u] = all ? t->sense[k] : '<';
    if (out->flags) out->flags[u] = t->flags ? t->flags[k] : 0;
    counter[k] = -1;
    remaining--;
  }
  out->range[out->nused] = out->nentries;
  work += 7.0 * placed + scanned;
  int result = 0;
  if (out->cdev) {
    double inf = env->TORV_PAR_INFBOUND;
    double mn = 0, mx = 0, amn = 0, amx = 0;
    for (int u = 0; u < out->nused; u++) {
      double base = 0, c = 0, w = 0;
      // With the moves summing to at most one full move, the block adds between base + c and base
      // + w. For 3x + 5y with x + y <= 1 over binaries the maximum is 5, where the separate bounds
      // give 8.
      for (int p = out->range[u]; p < out->range[u + 1]; p++) {
        int32_t code = out->codes[p];
        int j = litcol(code);
        double a = out->coefs[p];
        double bv = code >= 0 ? pm->lb[j] : pm->ub[j], ov = code >= 0 ? pm->ub[j] : pm->lb[j];
        prepaddoutward(&base, 0, bv * a);
        double dev = (ov - bv) * a;
        c = std::min(c, dev);
        w = std::max(w, dev);
      }
      out->cdev[u] = c;
      out->wdev[u] = w;
      prepaddoutward(&mn, 0, base + c);
      prepaddoutward(&mx, 1, base + w);
      amn += std::fabs(base + c);
      amx += std::fabs(base + w);
    }
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0 || acc[z->col] == 0.0) continue;
      int j = z->col;
      double a = z->value;
      // Leftovers follow the last block and are stored as plain columns, not literals. Infinite
      // bounds are left out of the sums, so minact and maxact mean something only when the row's
      // mininf or maxinf is zero.
      out->codes[out->nentries] = j;
      out->coefs[out->nentries++] = a;
      acc[j] = 0.0;
      double lo = a > 0 ? pm->lb[j] : pm->ub[j], hi = a > 0 ? pm->ub[j] : pm->lb[j];
      if (std::fabs(lo) < inf) {
        prepaddoutward(&mn, 0, a * lo);
        amn += std::fabs(a * lo);
      }
      if (std::fabs(hi) < inf) {
        prepaddoutward(&mx, 1, a * hi);
        amx += std::fabs(a * hi);
      }
    }
    out->minact = mn;
    out->maxact = mx;
    // Rounding error grows with the size of the terms, so an activity counts as usable only while
    // their absolute sum stays below 1e7.
    out->minok = amn < 1e7;
    out->maxok = amx < 1e7;
    result = out->maxok;
  } else {
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) acc[z->col] = 0.0;
  }
  // Also resets the -1 left on chosen blocks, so the next row can reuse the array.
  for (int i = 0; i < nt; i++) counter[touched[i]] = 0;
  (void)rowlen;
  prepcharge(pm, work);
  return result;
}

namespace {

// The bounds collected by one call, applied after the row walk.
struct BoundRecord {
  Env *env;
  double *nlb = nullptr, *nub = nullptr;
  char *has = nullptr;  // bit 1 lower, bit 2 upper recorded
  int32_t *list = nullptr;
  int n = 0;
  explicit BoundRecord(Env *e) : env(e) {}
  ~BoundRecord() {
    envfreearray(env, nlb);
    envfreearray(env, nub);
    envfreearray(env, has);
    envfreearray(env, list);
  }
  bool init(int ncols) {
    nlb = envalloc<double>(env, ncols + 1);
    nub = envalloc<double>(env, ncols + 1);
    has = envzalloc<char>(env, ncols + 1);
    list = envalloc<int32_t>(env, ncols + 1);
    return nlb && nub && has && list;
  }
  void touch(const PresolveModel *pm, int j) {
    // Bit 4 means listed: nlb and nub are uninitialised until a column's first touch, which also
    // puts it on the list once.
    if (has[j]) return;
    nlb[j] = pm->lb[j];
    nub[j] = pm->ub[j];
    list[n++] = j;
    has[j] = 4;
  }
  // A lower (upper) bound candidate; tol the improvement it must make.
  bool lower(const PresolveModel *pm, int j, double v, double tol) {
    // The candidate must beat both the model's bound and the one already recorded. The model
    // itself is not changed here, so activities computed from it stay consistent during the walk.
    if (!(v > pm->lb[j] + tol) || ((has[j] & 1) && !(v > nlb[j] + tol))) return false;
    touch(pm, j);
    nlb[j] = std::max(nlb[j], v);
    has[j] |= 1;
    return true;
  }
  bool upper(const PresolveModel *pm, int j, double v, double tol) {
    if (!(v < pm->ub[j] - tol) || ((has[j] & 2) && !(v < nub[j] - tol))) return false;
    touch(pm, j);
    nub[j] = std::min(nub[j], v);
    has[j] |= 2;
    return true;
  }
};

// Bound tightening of one side of a decomposed row: d = 1 the <= side with
// m the minimum activity minus the side, d = -1 the >= side with M the
// maximum. Returns whether a bound was recorded.
bool tightenside(Env *env, PresolveModel *pm, const BlockDecomp &dc, int d, double m, double M, double T,
                 BoundRecord &rec) {
  double ift = env->IntFeasTol;
  bool any = false;
  double work = 0;
  for (int u = 0; u < dc.nused; u++) {
    // v is the room left, plus T, when block u sits at its base and the rest of the row is at its
    // most favourable. For d = -1 the row is read with its signs flipped, so the maximum takes the
    // part of the minimum.
    double v = d > 0 ? T - (m - dc.cdev[u]) : (M - dc.wdev[u]) + T;
    bool strict = !dc.flags || dc.flags[u] != 0;
    for (int p = dc.range[u]; p < dc.range[u + 1]; p++) {
      work += 7;
      int32_t code = dc.codes[p];
      int j = litcol(code);
      double O = d * dc.coefs[p], l = pm->lb[j], ub = pm->ub[j];
      bool integer = pm->coltype[j] != 'C';
      if (std::fabs(O) < 1e-6) continue;
      // A member's bound assumes the others are at base when it moves. Without the flag this holds
      // only for an integer column of range 1, whose move is always a full one.
      if (!strict && !(integer && ub - l <= 1.5)) continue;
      if (code >= 0 && O > 0) {
        // With l = 0, O = 8 and v = 4 the column stops at 0.5, and at 0 if integer. Negative room
        // is clamped to l, leaving just the base.
        double nu = l + v / O;
        if (integer) nu = std::floor(nu + ift);
        nu = std::max(nu, l);
        if (nu < ub - 1e-6) any |= rec.upper(pm, j, nu, 1e-6);
      } else if (code < 0 && O < 0) {
        double nl = ub + v / O;
        if (integer) nl = std::ceil(nl - ift);
        nl = std::min(nl, ub);
        if (nl > l + 1e-6) any |= rec.lower(pm, j, nl, 1e-6);
      } else if (code >= 0) {
        // Here a move lowers the activity. If even the full move cannot make up for negative room,
        // as with v = -5, O = -3 and range 1, this member cannot be the one that moves and stays
        // at its base.
        if (v < O * (ub - l)) any |= rec.upper(pm, j, l, 1e-6);
      } else {
        if (v < O * (l - ub)) any |= rec.lower(pm, j, ub, 1e-6);
      }
    }
  }
  double R = d > 0 ? -m : M;
  // A single column moves from its own most favourable bound, so the room is the plain distance R.
  // That bound is finite because the caller checks mininf or maxinf for the side.
  for (int p = dc.range[dc.nused]; p < dc.nentries; p++) {
    int j = dc.codes[p];
    double w = d * dc.coefs[p];
    if (w > 1e-6) any |= rec.upper(pm, j, R / w + pm->lb[j], T);
    else if (w < -1e-6) any |= rec.lower(pm, j, R / w + pm->ub[j], T);
  }
  prepcharge(pm, work);
  return any;
}

// Coefficient tightening of a '<' row; new coefficients go to coefs (the
// decomposition's copy), the new side to *side. Returns whether anything
// changed.
bool tightencoefs(PresolveModel *pm, BlockDecomp &dc, double M, double T, double *side) {
  bool changed = false;
  double work = 0;
  for (int u = 0; u < dc.nused; u++) {
    double w = M - dc.wdev[u];
    work += 2.0 * (dc.range[u + 1] - dc.range[u]);
    // Goes on only if the row has slack when the block makes its most lowering move with the rest
    // at maximum; that slack is what can be taken out.
    if (!(-T > w + dc.cdev[u]) || !(std::fabs(w) < 1e8)) continue;
    bool unit = true;
    for (int p = dc.range[u]; p < dc.range[u + 1] && unit; p++) {
      int j = litcol(dc.codes[p]);
      unit = pm->coltype[j] != 'C' && pm->ub[j] - pm->lb[j] == 1.0;
    }
    if (!unit) continue;
    // N is the slack left with the block at base. Take 5x + 3y + z <= 6 with x + y <= 1 and z in
    // [0, 4]: w = 4 - 6 = -2, N = 2, and the row becomes 3x + y + z <= 4 with the same integer
    // points.
    double N = -w <= T ? 0.0 : -w;
    if (N > 0) {
      *side -= N;
      changed = true;
    }
    double w1 = w + N;
    for (int p = dc.range[u]; p < dc.range[u + 1]; p++) {
      int32_t code = dc.codes[p];
      int j = litcol(code);
      double a = dc.coefs[p], l = pm->lb[j], ub = pm->ub[j];
      bool against = code >= 0 ? a < 0 : a > 0;
      if (against) {
        // A move of this member lowers the activity by more than the w1 needed to make the row
        // slack, so the coefficient shrinks to w1. The side moves by the change times the base
        // bound, which leaves the row unchanged at the base.
        if (!(std::fabs(a) > w1 + T)) continue;
        double bound = code >= 0 ? l : ub;
        // Shifting the side by such a large coefficient would swamp its digits.
        if (std::fabs(a) >= 1e8 && bound != 0.0) continue;
        if (code < 0) {
          *side += -std::fabs(a) * ub + w1 * ub;
          dc.coefs[p] = w1;
        } else {
          *side += std::fabs(a) * l - w1 * l;
          dc.coefs[p] = -w1;
        }
        changed = true;
      } else if (N > 0) {
        if (code < 0) {
          dc.coefs[p] = a + N;
          *side += N * ub;
        } else {
          dc.coefs[p] = a - N;
          *side -= N * l;
        }
        changed = true;
      }
    }
  }
  for (int p = dc.range[dc.nused]; p < dc.nentries; p++) {
    int j = dc.codes[p];
    double a = dc.coefs[p];
    work += 5;
    if (pm->coltype[j] == 'C' || pm->lb[j] != 0.0) continue;
    // For 5x + z <= 6 with z in [0, 4], M is 3: x = 0 leaves slack 2, so the row becomes 3x + z <=
    // 4. M stays 3 under these changes, so later entries can go on using it.
    if (a > 0 && M + T < a && pm->ub[j] == 1.0) {
      *side -= a - M;
      dc.coefs[p] = M;
      changed = true;
    } else if (a < 0 && M + T < -a) {
      // For z - 10x <= 0 with z in [0, 4], M is 4 and z - 4x <= 0 allows the same integer x. The
      // side stays, as the lower bound is 0.
      dc.coefs[p] = -M;
      changed = true;
    }
  }
  prepcharge(pm, work);
  return changed;
}

// Writes the decomposition's coefficients back into row r; returns the
// number of entries changed or removed.
int writeback(Env *env, PresolveModel *pm, int r, const BlockDecomp &dc) {
  double *acc = pm->accum;
  int32_t *mark = pm->marks;
  for (int p = 0; p < dc.nentries; p++) {
    int j = litcol(dc.codes[p]);
    acc[j] = dc.coefs[p];
    // The mark tells a coefficient that became zero from an entry that is not part of the
    // decomposition.
    mark[j] = 1;
  }
  int changed = 0;
  double zero = env->TORV_PAR_ZERO;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    int j = z->col;
    if (j < 0 || !mark[j]) continue;
    double a = acc[j];
    acc[j] = 0.0;
    mark[j] = 0;
    if (std::fabs(a) <= zero) {
      // Unlinking would disturb the column list, so the entry is only flagged, and both counts
      // must drop with it.
      z->col = -1;
      pm->rowcnt[r]--;
      pm->colcnt[j]--;
      preppushcol(pm->stacks, j);
      changed++;
    } else if (std::fabs(a - z->value) > 1e-10) {
      z->value = a;
      preppushcol(pm->stacks, j);
      changed++;
    }
  }
  for (int p = 0; p < dc.nentries; p++) {
    int j = litcol(dc.codes[p]);
    acc[j] = 0.0;
    mark[j] = 0;
  }
  return changed;
}

void removerow(PresolveModel *pm, int r) {
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    preppushcol(pm->stacks, z->col);
    pm->colcnt[z->col]--;
    z->col = -1;
  }
  // A negative count marks the row as gone; the loops here test for it before using a row.
  pm->rowcnt[r] = -2;
  pm->nrowsdel++;
}

// The working arrays of one call.
struct BlocksWork {
  Env *env;
  BlockTable table{};
  int32_t *listed = nullptr, *counter = nullptr, *touched = nullptr, *changedrows = nullptr;
  char *gave = nullptr, *dsense = nullptr;
  int32_t *dflags = nullptr, *drange = nullptr, *dcodes = nullptr;
  double *dcoefs = nullptr, *dc = nullptr, *dw = nullptr;
  explicit BlocksWork(Env *e) : env(e) {}
  ~BlocksWork() {
    freeblocktable(env, &table);
    envfreearray(env, listed);
    envfreearray(env, counter);
    envfreearray(env, touched);
    envfreearray(env, changedrows);
    envfreearray(env, gave);
    envfreearray(env, dsense);
    envfreearray(env, dflags);
    envfreearray(env, drange);
    envfreearray(env, dcodes);
    envfreearray(env, dcoefs);
    envfreearray(env, dc);
    envfreearray(env, dw);
  }
  bool decompbuffers(int len) {
    // range needs one entry more than the number of blocks, and a row of len entries has at most
    // len / 2 blocks.
    size_t n = static_cast<size_t>(len) + 2;
    dsense = envalloc<char>(env, n);
    dflags = envalloc<int32_t>(env, n);
    drange = envalloc<int32_t>(env, n);
    dcodes = envalloc<int32_t>(env, n);
    dcoefs = envalloc<double>(env, n);
    dc = envalloc<double>(env, n);
    dw = envalloc<double>(env, n);
    return dsense && dflags && drange && dcodes && dcoefs && dc && dw;
  }
};

// Applies the collected bounds, fixes columns whose bounds met and brings
// the activities of every touched row up to date.
int applybounds(Env *env, PresolveModel *pm, BoundRecord &rec, int32_t *rows, int nrows) {
  double ift = env->IntFeasTol;
  int32_t *mark = pm->marks;
  // marks is indexed by row here, though by column elsewhere, so it must be zero on entry and is
  // cleared again before the return. It keeps each row in the list once.
  for (int i = 0; i < nrows; i++) mark[rows[i]] = 1;
  int nr = nrows, tightened = 0, rc = 0;
  // rows has room for every row of the model.
  for (int i = 0; i < rec.n; i++) {
    int j = rec.list[i];
    if (pm->colcnt[j] < 0) continue;
    double l = rec.nlb[j], u = rec.nub[j];
    if (pm->coltype[j] != 'C') {
      if (rec.has[j] & 1) l = std::ceil(l - ift);
      if (rec.has[j] & 2) u = std::floor(u + ift);
    }
    bool moved = false;
    // The model's bound may have moved since the recording, so the comparison is repeated and a
    // bound is never loosened.
    if ((rec.has[j] & 1) && l > pm->lb[j]) pm->lb[j] = l, moved = true, tightened++;
    if ((rec.has[j] & 2) && u < pm->ub[j]) pm->ub[j] = u, moved = true, tightened++;
    if (!moved) continue;
    preppushcol(pm->stacks, j);
    preppushcolrows(pm->stacks, pm, j);
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
      if (z->col >= 0 && !mark[z->row]) {
        mark[z->row] = 1;
        rows[nr++] = z->row;
      }
  }
  pm->nbndtight += tightened;
  // Fixing waits until all bounds are in place. Crossed bounds pass this test too and are left to
  // preptryfixcol to judge.
  for (int i = 0; i < rec.n && !rc; i++) {
    int j = rec.list[i];
    if (pm->colcnt[j] >= 0 && pm->lb[j] > pm->ub[j] - 1e-10) rc = preptryfixcol(env, pm, j, env->FeasibilityTol);
  }
  for (int i = 0; i < nr; i++) mark[rows[i]] = 0;
  int k = 0;
  // Rows removed since they were listed are dropped before the activities are recomputed.
  for (int i = 0; i < nr; i++)
    if (pm->rowcnt[rows[i]] >= 0) rows[k++] = rows[i];
  if (k > 0) prepcomputeactivity(pm, env, k, rows);
  return rc;
}

}  // namespace

int prepblocks(PresolveModel *pm, Env *env, WorkTimer *timer) {
  int ndirty = 0;
  int32_t *dirty = nullptr;
  // Works only on the rows reported as changed; without any there is nothing to do.
  prepdirtyrows2(pm->stacks, pm, &ndirty, &dirty);
  if (ndirty <= 0) return 0;
  BlocksWork wk(env);
  wk.listed = envalloc<int32_t>(env, static_cast<size_t>(ndirty));
  wk.gave = envalloc<char>(env, static_cast<size_t>(ndirty));
  if (!wk.listed || !wk.gave) return 10001;
  int nlisted = 0, longest = 0;
  if (int rc = prepfindblocks(env, pm, ndirty, dirty, 0, 1, &nlisted, &longest, wk.listed, wk.gave, &wk.table))
    return rc;
  if (nlisted == 0) return 0;
  int nb = std::max(wk.table.nblocks, 1);
  wk.counter = envzalloc<int32_t>(env, nb);
  wk.touched = envalloc<int32_t>(env, nb);
  wk.changedrows = envalloc<int32_t>(env, static_cast<size_t>(pm->nrows) + 1);
  BoundRecord rec(env);
  if (!wk.counter || !wk.touched || !wk.changedrows || !wk.decompbuffers(longest) || !rec.init(pm->ncols))
    return 10001;
  // Activity sums carry rounding error, so tests use 100 times the feasibility tolerance: 1e-4 for
  // a tolerance of 1e-6.
  double T = 100.0 * env->FeasibilityTol;
  double lastcheck = pm->workcounter ? pm->workcounter->work : 0;
  int nchanged = 0, removed = 0, coefs = 0, stoprc = 0;
  BlockDecomp dc{};
  dc.sense = wk.dsense;
  dc.flags = wk.dflags;
  dc.range = wk.drange;
  dc.codes = wk.dcodes;
  dc.coefs = wk.dcoefs;
  dc.cdev = wk.dc;
  dc.wdev = wk.dw;
  for (int i = 0; i < nlisted; i++) {
    if (timer && worktimerbudgetspent(timer, pm->workcounter)) break;
    // Progress and interruption are checked about every 1e7 units of work. A stop code leaves the
    // loop but still lets the collected bounds be applied, and is returned at the end.
    if (pm->workcounter && pm->workcounter->work > lastcheck + 1e7) {
      lastcheck = pm->workcounter->work;
      if ((stoprc = presolveprogress(env, pm)) == 0) stoprc = presolvecheck(env, pm, nullptr);
      if (pm->steplimit < 0) return 0;
      if (stoprc) break;
    }
    int r = wk.listed[i];
    if (pm->rowcnt[r] < 0) continue;
    bool eq = pm->sense[r] == '=';
    // A '<' row needs a finite maximum for the steps below; an equality can also be used through
    // its minimum alone.
    if (!(pm->maxinf[r] == 0 || (eq && pm->mininf[r] == 0))) continue;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      bool fixed;
      if (int rc = negligiblecol(env, pm, z->col, &fixed)) return rc;
    }
    // Fixing may have emptied the row down to a plain bound, which has no use for blocks.
    if (pm->rowcnt[r] < 2) continue;
    prepblockdecomp(pm, env, timer, r, &wk.table, wk.counter, wk.touched, &dc);
    double m = dc.minact - pm->rhs[r], M = dc.maxact - pm->rhs[r];
    bool minfin = pm->mininf[r] == 0, maxfin = pm->maxinf[r] == 0;
    if (minfin && m > T) {
      pm->verdict[0] = pm->verdict[2] = r;
      return 3;
    }
    if (eq && maxfin && M < -T) {
      pm->verdict[0] = pm->verdict[2] = r;
      return 3;
    }
    bool tightened = false;
    if (!eq) {
      if (!dc.minok && !dc.maxok) continue;
      if (maxfin && M < T) {
        // M relies on the blocks. A row that gave one may look redundant only through that block,
        // and other rows rely on it too, so it has to stay.
        if (M < 1e-10 && !wk.gave[i]) {
          removerow(pm, r);
          removed++;
        }
        continue;
      }
    } else if (maxfin && dc.maxok) {
      tightened |= tightenside(env, pm, dc, -1, m, M, T, rec);
    }
    if (minfin && dc.minok) tightened |= tightenside(env, pm, dc, 1, m, M, T, rec);
    // New coefficients are derived from the current bounds, so a row that just produced a bound is
    // left as it is; the bound would change its activity.
    if (!eq && !tightened && maxfin && dc.maxok) {
      double side = pm->rhs[r];
      if (tightencoefs(pm, dc, M, T, &side)) {
        int k = writeback(env, pm, r, dc);
        pm->rhs[r] = side;
        coefs += k;
        preppushrow(pm->stacks, r);
        // The row's stored activity no longer matches its coefficients, so applybounds recomputes
        // it even if no bound touches the row.
        wk.changedrows[nchanged++] = r;
      }
    }
  }
  pm->ncoefmod += coefs;
  (void)removed;
  // Bounds go in after the walk because the rows' infinity counts and activities are read
  // throughout it. A failure here takes precedence over a stop code.
  int rc = applybounds(env, pm, rec, wk.changedrows, nchanged);
  return rc ? rc : stoprc;
}

}  // namespace tvk
