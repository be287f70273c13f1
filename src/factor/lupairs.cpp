// The 2x2 block phase of the factorisation: pairs of rows (then of
// columns) with the same two active entries, found by hashing, are
// eliminated as one 2x2 block each, with the singletons they uncover.
#include <cmath>

#include "factor/lunucleus.h"
#include "lp/lpwork.h"

namespace tvk {

namespace {

// Smallest magnitude accepted for the second pivot of a block. The bound is absolute, and a pair
// that falls below it is left active and unchanged.
constexpr double PAIRTOL = 1e-10;

// The inverse permutations stay negative until beginstep stores a step number in them, so the sign
// alone tells whether a row or position is still to be eliminated.
template <class T> bool rowactive(const LuBuild<T> &b, int r) { return b.f->rowperminv[r] < 0; }
template <class T> bool posactive(const LuBuild<T> &b, int p) { return b.f->colperminv[p] < 0; }

// Value of position p in row r from r's row-wise list (0 when absent).
template <class T> T rowvalue(const LuBuild<T> &b, int r, int p) {
  for (int64_t e = b.rwbeg[r]; e < b.rwend[r]; e++)
    if (b.sidx[e] == p) return b.sval[e];
  return 0;
}

// Value of row r in the column of position p (0 when absent).
template <class T> T colvalue(const LuBuild<T> &b, int p, int r) {
  int j = b.head[p];
  for (int64_t e = b.colbeg[j], end = e + b.collen[j]; e < end; e++)
    if (b.rowind[e] == r) return static_cast<T>(b.val[e]);
  return 0;
}

// Enters item i with the ordered pair (first, second); pairs it with an
// earlier item of the same pair.
template <class T> void hashitem(LuBuild<T> &b, int i, int first, int second) {
  b.hfirst[i] = first;
  b.hsecond[i] = second;
  // Widened before the product, because second * m can exceed 32 bits.
  int64_t key = static_cast<int64_t>(second) * b.m + first;
  int bk = static_cast<int>(key % b.hsize);
  int prev = -1;
  for (int it = b.hbucket[bk]; it >= 0; prev = it, it = b.hlink[it]) {
    if (b.hfirst[it] != first || b.hsecond[it] != second) continue;
    // The match leaves its chain and i is not linked in, so neither can be paired again from this
    // entry. With items 3, 7 and 9 on one key, 7 pairs with 3 and 9 waits in the chain for a
    // fourth.
    if (prev < 0)
      b.hbucket[bk] = b.hlink[it];
    else
      b.hlink[prev] = b.hlink[it];
    b.pairs[2 * b.npairs] = it;
    b.pairs[2 * b.npairs + 1] = i;
    b.npairs++;
    return;
  }
  b.hlink[i] = b.hbucket[bk];
  b.hbucket[bk] = i;
}

// Swaps the active entries to the front of the row's list and cuts the list behind them, so that
// rowpair can read them without a search. A list 4 (eliminated), 9, 2 becomes 9, 2, 4 with rwend
// after the 2. The row count must already be 2 and the last pivot position already marked as
// eliminated.
template <class T> void hashdoubletonrow(LuBuild<T> &b, int r) {
  int64_t w = b.rwbeg[r];
  for (int64_t e = b.rwbeg[r]; e < b.rwend[r]; e++) {
    if (!posactive(b, b.sidx[e])) continue;
    int32_t q = b.sidx[e];
    T v = b.sval[e];
    b.sidx[e] = b.sidx[w];
    b.sval[e] = b.sval[w];
    b.sidx[w] = q;
    b.sval[w] = v;
    w++;
  }
  b.rwend[r] = w;
  int c1 = b.sidx[b.rwbeg[r]], c2 = b.sidx[b.rwbeg[r] + 1];
  // Rows may list the same two positions in either order, so the key needs one fixed order:
  // smaller count first, ties by index. Positions 8 and 5 with equal counts are entered as (5, 8).
  bool swap = b.colcount[c1] > b.colcount[c2] || (b.colcount[c1] == b.colcount[c2] && c1 > c2);
  if (swap) hashitem(b, r, c2, c1);
  else hashitem(b, r, c1, c2);
}

// Unlike the row form this leaves the column's storage untouched and skips stored zeros and
// eliminated rows on the way. The ordered rows kept in hfirst and hsecond are what colpair later
// takes as its two pivot rows.
template <class T> void hashdoubletoncol(LuBuild<T> &b, int p) {
  int j = b.head[p], r1 = -1, r2 = -1;
  for (int64_t e = b.colbeg[j], end = e + b.collen[j]; e < end; e++) {
    if (b.val[e] == 0 || !rowactive(b, b.rowind[e])) continue;
    if (r1 < 0) r1 = b.rowind[e];
    else r2 = b.rowind[e];
  }
  if (r2 < 0) return;
  bool swap = b.rowcount[r1] > b.rowcount[r2] || (b.rowcount[r1] == b.rowcount[r2] && r1 > r2);
  if (swap) hashitem(b, p, r2, r1);
  else hashitem(b, p, r1, r2);
}

// Must run before the step's L and U entries are written, since beginstep takes the current fill
// points as their start. The counts of -1 make leftover stack and pair records of r or p fail the
// tests in the driver loops. The caller advances k once the entries are in.
template <class T> void pivotrow(LuBuild<T> &b, int r, int p, T a) {
  beginstep(b, r, p, a);
  b.rowcount[r] = -1;
  b.colcount[p] = -1;
}

// A row whose count falls: hashed at 2, pushed at 1.
template <class T> void rowdropped(LuBuild<T> &b, int r, int *top) {
  // Counts only fall during the phase, so a row passes 2 and 1 once each and is pushed at most
  // once.
  int c = --b.rowcount[r];
  if (c == 2) hashdoubletonrow(b, r);
  else if (c == 1) b.stack[(*top)++] = r;
}

template <class T> void coldropped(LuBuild<T> &b, int q, int *top) {
  int c = --b.colcount[q];
  if (c == 2) hashdoubletoncol(b, q);
  else if (c == 1) b.stack[(*top)++] = q;
}

// A row singleton inside the row-pair phase (an L column, as phase 1).
template <class T> int pairrowsingleton(LuBuild<T> &b, int r, int *top) {
  int p = -1;
  T a = 0;
  for (int64_t e = b.rwbeg[r]; e < b.rwend[r]; e++) {
    if (posactive(b, b.sidx[e])) {
      p = b.sidx[e];
      a = b.sval[e];
      break;
    }
  }
  // No active entry is left, so there is no pivot here; the count of 0 keeps the row from being
  // taken up again.
  if (p < 0) {
    b.rowcount[r] = 0;
    return LU_GO;
  }
  int j = b.head[p];
  // L entries are stored downwards from ltop and may not pass lfloor. The full column length
  // bounds what the loop can write, and testing before pivotrow means a refusal records no step.
  if (b.ltop - b.lfloor < b.collen[j]) return -1;
  pivotrow(b, r, p, a);
  for (int64_t e = b.colbeg[j], end = e + b.collen[j]; e < end; e++) {
    int r2 = b.rowind[e];
    if (b.val[e] == 0 || !rowactive(b, r2)) continue;
    b.sidx[b.ltop] = r2;
    b.sval[b.ltop] = static_cast<T>(b.val[e]) / a;
    b.ltop--;
    rowdropped(b, r2, top);
  }
  b.k++;
  return LU_GO;
}

// Rows A and B with active entries only in positions c1 and c2.
template <class T> int rowpair(LuBuild<T> &b, int A, int B, int *top) {
  LuFactorT<T> *f = b.f;
  int c1 = b.sidx[b.rwbeg[A]], c2 = b.sidx[b.rwbeg[A] + 1];
  // Worst case: the first step stores the rows of c1, the second those of c2 plus the fill from
  // c1, hence c1 counts twice.
  if (b.ltop - b.lfloor < 2 * static_cast<int64_t>(b.colcount[c1]) + b.colcount[c2]) return -1;
  if (b.ubudget - b.ufill < 2) return -1;
  T aA1 = b.sval[b.rwbeg[A]], aA2 = b.sval[b.rwbeg[A] + 1];
  T aB1 = rowvalue(b, B, c1), aB2 = rowvalue(b, B, c2);
  // The larger entry in c1 becomes the first pivot, which keeps the multiplier between the two
  // rows at most 1 in magnitude. If it is still zero, both are.
  if (Scalar<T>::abs(aB1) > Scalar<T>::abs(aA1)) {
    std::swap(A, B);
    std::swap(aA1, aB1);
    std::swap(aA2, aB2);
  }
  if (aA1 == 0) return LU_GO;
  // Pivot left in c2 after the first step. With A = (4, 2) and B = (2, 3) it is 3 - 2 * 2 / 4 = 2.
  T s = aB2 - aA2 * aB1 / aA1;
  if (Scalar<T>::abs(s) < PAIRTOL) return LU_GO;
  pivotrow(b, A, c1, aA1);
  b.sidx[b.ufill] = c2;
  b.sval[b.ufill] = aA2;
  b.ufill++;
  int64_t lk = b.ltop;
  int j1 = b.head[c1];
  for (int64_t e = b.colbeg[j1], end = e + b.collen[j1]; e < end; e++) {
    int r = b.rowind[e];
    if (b.val[e] == 0 || !rowactive(b, r)) continue;
    T a = static_cast<T>(b.val[e]);
    b.sidx[b.ltop] = r;
    b.sval[b.ltop] = a / aA1;
    b.ltop--;
    // Holds the change that the first step makes to row r in c2, for use by the second step. With
    // A = (4, 2), an 8 in c1 gives multiplier 2 and a change of -4; a 5 in c2 then becomes 1. Row
    // B passes through this loop too, as it is still active.
    f->workval[r] = -a * aA2 / aA1;
    rowdropped(b, r, top);
  }
  int64_t lkend = b.ltop;
  b.k++;
  pivotrow(b, B, c2, s);
  int j2 = b.head[c2];
  for (int64_t e = b.colbeg[j2], end = e + b.collen[j2]; e < end; e++) {
    int r = b.rowind[e];
    if (b.val[e] == 0 || !rowactive(b, r)) continue;
    T x = (static_cast<T>(b.val[e]) + f->workval[r]) / s;
    // Marks the rows that have a stored entry in c2, so the pass over c1's rows below can tell
    // pure fill from entries handled here.
    f->workmark[r] = 1;
    if (Scalar<T>::abs(x) > b.u) {
      b.sidx[b.ltop] = r;
      b.sval[b.ltop] = x;
      b.ltop--;
    }
    rowdropped(b, r, top);
  }
  // Rows met in c1 but not in c2 have only fill there. Their counts stay as they are, because c2
  // was never counted in them. B is excluded by name: it is the pivot row and carries no mark.
  for (int64_t e = lk; e > lkend; e--) {
    int r = b.sidx[e];
    if (r != B && !f->workmark[r]) {
      T x = f->workval[r] / s;
      if (Scalar<T>::abs(x) > b.u) {
        b.sidx[b.ltop] = r;
        b.sval[b.ltop] = x;
        b.ltop--;
      }
    }
  }
  // Both work arrays go back to zero, which the next block relies on when it reads workval for
  // rows it did not set.
  for (int64_t e = lk; e > lkend; e--) f->workval[b.sidx[e]] = 0;
  for (int64_t e = b.colbeg[j2], end = e + b.collen[j2]; e < end; e++) f->workmark[b.rowind[e]] = 0;
  b.k++;
  return LU_GO;
}

// A column singleton inside the column-pair phase (a U row, as phase 3).
template <class T> int paircolsingleton(LuBuild<T> &b, int p, int *top) {
  int j = b.head[p], r = -1;
  T a = 0;
  for (int64_t e = b.colbeg[j], end = e + b.collen[j]; e < end; e++) {
    if (b.val[e] != 0 && rowactive(b, b.rowind[e])) {
      r = b.rowind[e];
      a = static_cast<T>(b.val[e]);
      break;
    }
  }
  if (r < 0) {
    b.colcount[p] = 0;
    return LU_GO;
  }
  if (b.ufill + (b.rwend[r] - b.rwbeg[r]) > b.ubudget) return -1;
  pivotrow(b, r, p, a);
  for (int64_t e = b.rwbeg[r]; e < b.rwend[r]; e++) {
    int q = b.sidx[e];
    if (!posactive(b, q)) continue;
    b.sidx[b.ufill] = q;
    b.sval[b.ufill] = b.sval[e];
    b.ufill++;
    coldropped(b, q, top);
  }
  b.k++;
  return LU_GO;
}

// Positions C1 and C2 with active entries only in rows t and h.
template <class T> int colpair(LuBuild<T> &b, int C1, int C2, int *top) {
  LuFactorT<T> *f = b.f;
  int t = b.hfirst[C1], h = b.hsecond[C1];
  if (b.ltop - b.lfloor < 1) return -1;
  if (b.ubudget - b.ufill < 2 * static_cast<int64_t>(b.rowcount[t]) + b.rowcount[h]) return -1;
  T at1 = colvalue(b, C1, t), at2 = colvalue(b, C2, t);
  if (Scalar<T>::abs(at2) > Scalar<T>::abs(at1)) {
    std::swap(C1, C2);
    std::swap(at1, at2);
  }
  // Read after the swap, so that both values belong to the final C1 and C2.
  T ah1 = colvalue(b, C1, h), ah2 = colvalue(b, C2, h);
  if (at1 == 0) return LU_GO;
  T s = ah2 - ah1 * at2 / at1;
  if (Scalar<T>::abs(s) < PAIRTOL) return LU_GO;
  pivotrow(b, t, C1, at1);
  int64_t uk = b.ufill;
  for (int64_t e = b.rwbeg[t]; e < b.rwend[t]; e++) {
    int q = b.sidx[e];
    // C2 is held back until after ukend, so that the range from uk to ukend lists just the
    // positions with a pending change for row h.
    if (!posactive(b, q) || q == C2) continue;
    b.sidx[b.ufill] = q;
    b.sval[b.ufill] = b.sval[e];
    b.ufill++;
    f->workval[q] = -ah1 * b.sval[e] / at1;
    coldropped(b, q, top);
  }
  int64_t ukend = b.ufill;
  b.sidx[b.ufill] = C2;
  b.sval[b.ufill] = at2;
  b.ufill++;
  b.sidx[b.ltop] = h;
  b.sval[b.ltop] = ah1 / at1;
  b.ltop--;
  b.k++;
  pivotrow(b, h, C2, s);
  for (int64_t e = b.rwbeg[h]; e < b.rwend[h]; e++) {
    int q = b.sidx[e];
    if (!posactive(b, q)) continue;
    // With at1 = 4 and ah1 = 2, a 6 in row t leaves a change of -3, and a 5 in row h becomes 2. U
    // rows keep such values undivided, whereas L entries are divided by the pivot.
    T x = b.sval[e] + f->workval[q];
    f->workmark[q] = 1;
    if (Scalar<T>::abs(x) > b.u) {
      b.sidx[b.ufill] = q;
      b.sval[b.ufill] = x;
      b.ufill++;
    }
    coldropped(b, q, top);
  }
  // Positions present in row t but not in h: the change itself is the new entry.
  for (int64_t e = uk; e < ukend; e++) {
    int q = b.sidx[e];
    if (!f->workmark[q] && Scalar<T>::abs(f->workval[q]) > b.u) {
      b.sidx[b.ufill] = q;
      b.sval[b.ufill] = f->workval[q];
      b.ufill++;
    }
  }
  for (int64_t e = uk; e < ukend; e++) f->workval[b.sidx[e]] = 0;
  for (int64_t e = b.rwbeg[h]; e < b.rwend[h]; e++) f->workmark[b.sidx[e]] = 0;
  b.k++;
  return LU_GO;
}

// Singletons are taken before pairs, the newest first. Stack and pair records may be out of date
// by the time they are popped, so counts are tested again; a partner that was pushed and then used
// as second pivot has count -1 by then.
template <class T> int rowpairs(LuBuild<T> &b) {
  int top = 0;
  for (int r = 0; r < b.m; r++)
    if (rowactive(b, r) && b.rowcount[r] == 2) hashdoubletonrow(b, r);
  for (;;) {
    int rc = LU_GO;
    if (top > 0) {
      int r = b.stack[--top];
      if (b.rowcount[r] == 1 && rowactive(b, r)) rc = pairrowsingleton(b, r, &top);
    } else if (b.npairs > 0) {
      b.npairs--;
      int A = b.pairs[2 * b.npairs], B = b.pairs[2 * b.npairs + 1];
      if (b.rowcount[A] == 2 && b.rowcount[B] == 2) rc = rowpair(b, A, B, &top);
    } else {
      return LU_GO;
    }
    if (rc != LU_GO) return rc;
  }
}

template <class T> int colpairs(LuBuild<T> &b) {
  int top = 0;
  // The buckets still hold row numbers from the row phase, which would be read as positions here.
  // The column counts need no rebuilding, since the row phase changes only those of the positions
  // it eliminates.
  for (int i = 0; i < b.hsize; i++) b.hbucket[i] = -1;
  b.npairs = 0;
  for (int p = 0; p < b.m; p++)
    if (posactive(b, p) && b.colcount[p] == 2) hashdoubletoncol(b, p);
  for (;;) {
    int rc = LU_GO;
    if (top > 0) {
      int p = b.stack[--top];
      if (b.colcount[p] == 1 && posactive(b, p)) rc = paircolsingleton(b, p, &top);
    } else if (b.npairs > 0) {
      b.npairs--;
      int C1 = b.pairs[2 * b.npairs], C2 = b.pairs[2 * b.npairs + 1];
      if (b.colcount[C1] == 2 && b.colcount[C2] == 2) rc = colpair(b, C1, C2, &top);
    } else {
      return LU_GO;
    }
    if (rc != LU_GO) return rc;
  }
}

}  // namespace

template <class T> int lupairs(LuBuild<T> &b) {
  LpWork *lp = b.lp;
  int rem = b.m - b.k;
  int mode = lp->lu2x2;
  // The upper limit keeps 2 * rem within int. Under 50 remaining rows the phase runs only when the
  // mode is fixed at 2000000000.
  if (rem < 4 || rem > 500000000 || mode < 0 || (rem < 50 && mode != 2000000000)) return LU_GO;
  lp->blockruns++;
  b.hsize = nextprime(2 * rem);
  int64_t base = b.rwbeg[b.m];
  if (b.ltop - base < b.m + (static_cast<int64_t>(b.hsize) + 1) / 2 || b.ltop - base < b.hsize) return -1;
  // The buckets borrow the part of sidx between the row lists and the L entries. Raising lfloor
  // keeps L fill out of them: for m = 100 and hsize = 211 the floor is base + 211, for m = 1000 it
  // is base + 1106.
  b.hbucket = b.sidx + base;
  b.lfloor = std::max(b.lfloor, base + std::max<int64_t>(b.m + (b.hsize + 1) / 2, b.hsize));
  for (int i = 0; i < b.hsize; i++) b.hbucket[i] = -1;
  for (int i = 0; i < b.m; i++) {
    if (!rowactive(b, i)) b.rowcount[i] = -1;
    if (!posactive(b, i)) b.colcount[i] = -1;
  }
  b.npairs = 0;
  int k0 = b.k;
  int rc = rowpairs(b);
  if (rc == LU_GO) rc = colpairs(b);
  if (rc != LU_GO) return rc;
  // While the mode is undecided, lu2x2 goes up for a run of at least 20 steps. After more than 20
  // refactorisations the phase is settled: with 12 runs, a value of 5 turns it off and 6 keeps it
  // on.
  if (lp->lu2x2 <= 1999999999) {
    if (b.k - k0 > 19) lp->lu2x2++;
    if (lp->refactorcount > 20) lp->lu2x2 = 2 * lp->lu2x2 < lp->blockruns ? -1 : 2000000000;
  }
  return LU_GO;
}

#define TVK_INSTANTIATE(T) template int lupairs<T>(LuBuild<T> &);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
