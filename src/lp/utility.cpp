#include <cmath>

#include "lp/lp.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

template <class T> void freesparse(Env *env, SparseVecT<T> **vec) {
  if (!vec || !*vec) return;
  envfreearray(env, (*vec)->ind);
  envfreearray(env, (*vec)->val);
  envfreep(env, vec);
}

}  // namespace

void freesparsevec(Env *env, SparseVec **vec) { freesparse(env, vec); }
void freesparsevec(Env *env, SparseVecT<__float128> **vec) { freesparse(env, vec); }

namespace {

constexpr int64_t PRIME_LAST = 1999999973;  // largest prime handed out below the cap
constexpr int PRIME_HUGE = 2000000011;      // answer for sizes beyond it

// Candidates are all of the form 6k +- 1, so 2 needs no test.
bool isprime(int64_t x) {
  if (x % 3 == 0) return false;
  if (x < 25) return true;
  if (x % 5 == 0 || x % 7 == 0) return false;
  int64_t lim = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(x))));
  for (int64_t d = 11; d <= lim; d += 6) {
    if (x % d == 0) return false;
    if (d + 2 <= lim && x % (d + 2) == 0) return false;
  }
  return true;
}

// True when the search ends at candidate x; the answer is left in *out.
bool tryprime(int64_t x, int *out) {
  if (x > PRIME_LAST - 1) {
    *out = static_cast<int>(PRIME_LAST);
    return true;
  }
  if (!isprime(x)) return false;
  *out = static_cast<int>(x);
  return true;
}

}  // namespace

// The search walks 6k - 1, 6k + 1 from the first 6k - 1 at or above n; a
// prime n = 6k + 1 below that start is passed over, which only makes the
// table a little larger and keeps every caller's sizes reproducible.
int nextprime(int n) {
  if (n < 0) return PRIME_HUGE;
  if (n < 2) return n;
  if (n < 4) return 3;
  if (n > PRIME_LAST) return PRIME_HUGE;
  int64_t b = 6 * static_cast<int64_t>(std::ceil(static_cast<double>(n) / 6.0)) - 1;
  int p = 0;
  if (b < n) {
    if (tryprime(b + 2, &p)) return p;
    b += 6;
  }
  for (;; b += 6) {
    if (tryprime(b, &p) || tryprime(b + 2, &p)) return p;
  }
}

int countdistinctvalues(int n, const double *values) {
  double seen[7];
  int count = 0;
  int k = 0;
  while (k < n && values[k] == 0.0) k++;
  double last = 0.0;
  for (; k < n; k++) {
    double v = values[k];
    if (v == 0.0 || v == last) continue;
    last = v;
    bool known = false;
    for (int t = 0; t < count && !known; t++) known = seen[t] == v;
    if (known) continue;
    if (count == 7) return 8;
    seen[count++] = v;
  }
  return count;
}

namespace {

// Entries of rows outside 0 .. m-1 never reach the copy, so a stray index
// cannot write outside the caller's arrays.
inline bool keeprow(int i, int m) { return static_cast<unsigned>(i) < static_cast<unsigned>(m); }

template <class B> B colend(const B *colbeg, const int *collen, int j) {
  return collen ? colbeg[j] + collen[j] : colbeg[j + 1];
}

// The work of a pass: weight per entry and per column. The terms are
// whole numbers, so that the total is exact whatever the order of the sum.
double passwork(int64_t entries, double entryweight, int n, double colweight) {
  return entryweight * static_cast<double>(entries) + colweight * n;
}

// Adds one to cnt[i] for every kept entry of row i; returns the work.
template <class B, class C>
double countrows(int m, int n, const B *colbeg, const int *collen, const int *rowind, C *cnt,
                 double colweight) {
  int64_t entries = 0;
  for (int j = 0; j < n; j++) {
    B b = colbeg[j], e = colend(colbeg, collen, j);
    for (B k = b; k < e; k++)
      if (keeprow(rowind[k], m)) cnt[rowind[k]]++;
    entries += e - b;
  }
  return passwork(entries, 2.0, n, colweight);
}

// next[i] - spare is the next free position of row i; returns the work.
template <class B>
double fillrows(int m, int n, const B *colbeg, const int *collen, const int *rowind,
                const double *val, B *next, B spare, int *colind, double *rowval) {
  int64_t entries = 0;
  for (int j = 0; j < n; j++) {
    B b = colbeg[j], e = colend(colbeg, collen, j);
    entries += e - b;
    for (B k = b; k < e; k++) {
      int i = rowind[k];
      if (!keeprow(i, m)) continue;
      B p = next[i] - spare;
      next[i]++;
      colind[p] = j;
      if (rowval) rowval[p] = val[k];
    }
  }
  return passwork(entries, rowval ? 5.0 : 3.0, n, 3.0);
}

template <class B>
void forwardtranspose(int m, int n, const B *colbeg, const int *collen, const int *rowind,
                      const double *val, B *rowbeg, int *rowcount, int *colind, double *rowval,
                      B spare, double *work) {
  if (m < 0) m = 0;
  for (int r = 0; r < m; r++) rowcount[r] = 0;
  double w = countrows(m, n, colbeg, collen, rowind, rowcount, 3.0);
  rowbeg[0] = 0;
  B before = 0;
  for (int r = 0; r < m; r++) {
    rowbeg[r + 1] = static_cast<B>(r + 1) * spare + before;
    before += rowcount[r];
  }
  w += 2.0 * m;
  w += fillrows(m, n, colbeg, collen, rowind, val, rowbeg + 1, spare, colind, rowval);
  if (work) *work += w;
}

// Counts are gathered in rowbeg[i + 1], turned into row starts from the
// back, and advanced to the row ends by the fill.
template <class B>
void backwardtranspose(int m, int n, const B *colbeg, const int *rowind, const double *val,
                       B *rowbeg, int *colind, double *rowval, double *work) {
  if (m < 0) m = 0;
  for (int r = 0; r <= m; r++) rowbeg[r] = 0;
  double w = countrows<B, B>(m, n, colbeg, nullptr, rowind, rowbeg + 1, 1.0);
  B total = 0;
  for (int r = 0; r < m; r++) total += rowbeg[r + 1];
  for (int r = m - 1; r >= 0; r--) {
    total -= rowbeg[r + 1];
    rowbeg[r + 1] = total;
  }
  w += fillrows<B>(m, n, colbeg, nullptr, rowind, val, rowbeg + 1, 0, colind, rowval);
  if (work) *work += w;
}

}  // namespace

void transposematrix(int m, int n, const int64_t *colbeg, const int *collen, const int *rowind,
                     const double *val, int64_t *rowbeg, int *rowcount, int *colind,
                     double *rowval, int spare, double *work) {
  forwardtranspose<int64_t>(m, n, colbeg, collen, rowind, val, rowbeg, rowcount, colind, rowval,
                            spare, work);
}

void transposematrixint(int m, int n, const int *colbeg, const int *collen, const int *rowind,
                        const double *val, int *rowbeg, int *rowcount, int *colind,
                        double *rowval, double *work) {
  forwardtranspose<int>(m, n, colbeg, collen, rowind, val, rowbeg, rowcount, colind, rowval, 0,
                        work);
}

void transposematrixb32(int m, int n, const int *colbeg, const int *rowind, const double *val,
                        int *rowbeg, int *colind, double *rowval, double *work) {
  backwardtranspose<int>(m, n, colbeg, rowind, val, rowbeg, colind, rowval, work);
}

void transposematrixb64(int m, int n, const int64_t *colbeg, const int *rowind,
                        const double *val, int64_t *rowbeg, int *colind, double *rowval,
                        double *work) {
  backwardtranspose<int64_t>(m, n, colbeg, rowind, val, rowbeg, colind, rowval, work);
}

}  // namespace tvk
