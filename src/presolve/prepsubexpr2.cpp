// Sign-pattern subexpressions: sets of at least three columns that many
// dense rows hold with one common magnitude and a fixed pattern of signs,
// x_r P with P = sum of sigma_k x_k (the first sigma +1). Each chosen P
// becomes a new continuous column y with the row P - y = 0, and every row
// that held x_r P then holds x_r y. Patterns are keyed by support and
// signs only; the search runs on the dense core of the matrix, and an
// extension pass finds the rows that hold a candidate pattern outside the
// runs the search saw.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "lp/lp.h"
#include "presolve/prepaggeqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubexpr.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Replaces sets of at least three columns that recur in rows with one magnitude and fixed signs by
// one new column each. prepsubexprs2 runs the steps in a fixed order on one table: core peels the
// matrix, search turns runs of equal magnitude into patterns through subexpr2addocc, candidates
// keeps the profitable ones and fills the key table, extend finds further rows for them, and
// create rewrites the model. The steps hand their results on in t, cand and saving. The hash
// callbacks see only the table, so their work gathers in t.work until charget passes it to the
// model.
constexpr int OOM = 10001;
constexpr int64_t CAP = 2000000000;

template <class T> bool growto(Env *env, T **p, int64_t *cap, int64_t need, int64_t start) {
  if (need <= *cap) return true;
  if (need > CAP) return false;
  // The limit fits an int, so callers can keep the capacity in int fields.
  int64_t c = std::min(std::max(need, *cap > 0 ? 2 * *cap : start), CAP);
  if (!envresize(env, p, static_cast<size_t>(c))) return false;
  *cap = c;
  return true;
}

int plen(const SignPatternTable *t, int p) {
  return p < 0 ? t->clen : static_cast<int>(t->begin[p + 1] - t->begin[p]);
}
const int32_t *pcols(const SignPatternTable *t, int p) { return p < 0 ? t->ccol : t->col + t->begin[p]; }
const int8_t *psigns(const SignPatternTable *t, int p) { return p < 0 ? t->csign : t->sign + t->begin[p]; }

// The bucket count of a table for about v entries: the smallest prime at
// or above v (at least 3).
int smallestprime(int64_t v) { return nextprime(static_cast<int>(std::clamp<int64_t>(v, 3, 2000000000))); }

}  // namespace

int signpatternhash(void *table, int pattern, const void *) {
  SignPatternTable *t = static_cast<SignPatternTable *>(table);
  const int32_t *c = pcols(t, pattern);
  const int8_t *s = psigns(t, pattern);
  int n = plen(t, pattern);
  uint32_t h = 0;
  // The sign selects one of two addends, so patterns on the same columns with different signs
  // usually hash apart.
  for (int e = 0; e < n; e++) h = 7u * h - static_cast<uint32_t>(c[e]) + (s[e] < 0 ? 1023u : 1048575u);
  t->work += 2.0 * n;
  return static_cast<int>(h);
}

int signpatternequal(void *table, int a, int b, const void *) {
  SignPatternTable *t = static_cast<SignPatternTable *>(table);
  int n = plen(t, a);
  t->compares++;
  if (n != plen(t, b)) return 1;
  t->work += 2.0 * n;
  const int32_t *ca = pcols(t, a), *cb = pcols(t, b);
  const int8_t *sa = psigns(t, a), *sb = psigns(t, b);
  for (int e = 0; e < n; e++)
    if (ca[e] != cb[e] || sa[e] != sb[e]) return 1;
  return 0;
}

int rowscalehash(void *table, int item, const void *) {
  const SignPatternTable *t = static_cast<const SignPatternTable *>(table);
  int row = item < 0 ? t->qrow : t->keyrow[item];
  double m = item < 0 ? t->qmag : t->keymag[item];
  int e = 0;
  double mu = std::frexp(m, &e);
  // Below 1 the exponent goes into the shift, which makes v about m * 2^30. From 1 on only the
  // mantissa counts, so 1.5 and 3 both give 0.75 * 2^30 and are told apart by rowscaleequal. The
  // added 1e-14 lifts a value just under a whole step onto it before truncation.
  int p = e < 1 ? e + 30 : 30;
  double v = std::ldexp(mu + 1e-14, p);
  uint32_t h = static_cast<uint32_t>(static_cast<int64_t>(v));
  return static_cast<int>(h - static_cast<uint32_t>(row) - 1u);
}

int rowscaleequal(void *table, int a, int b, const void *) {
  const SignPatternTable *t = static_cast<const SignPatternTable *>(table);
  int ra = a < 0 ? t->qrow : t->keyrow[a], rb = b < 0 ? t->qrow : t->keyrow[b];
  double ma = a < 0 ? t->qmag : t->keymag[a], mb = b < 0 ? t->qmag : t->keymag[b];
  return ra == rb && std::fabs(ma - mb) < 1e-13 ? 0 : 1;
}

int subexpr2growkeys(Env *env, SignPatternTable *t, int n) {
  if (n <= t->keycap) return 0;
  int64_t cap = t->keycap;
  if (!growto(env, &t->keyrow, &cap, n, 1024)) return OOM;
  // keyrow and keymag share keycap, which is updated only when both have grown.
  if (!envresize(env, &t->keymag, static_cast<size_t>(cap))) return OOM;
  t->keycap = static_cast<int>(cap);
  return 0;
}

int subexpr2addocc(Env *env, SignPatternTable *t, int row, int start, int length, double mag) {
  int32_t *c = t->scol + start;
  double *v = t->sval + start;
  int8_t *s = t->ssign + start;
  sortintdbl(length, c, v);
  t->work += 2.0 * length;
  // Makes the first sign +1, so that P and -P become one pattern and the factor moves into the
  // signed scale: columns 4, 7, 9 with values -2, 2, -2 give signs +, -, + and scale -2.
  if (v[0] < 0) {
    for (int e = 0; e < length; e++) v[e] = -v[e];
    mag = -mag;
  }
  for (int e = 0; e < length; e++) s[e] = v[e] > 0 ? 1 : -1;
  t->ccol = c;
  t->csign = s;
  t->clen = length;
  int p = hashtablefind(t->hash, -1, nullptr);
  if (p == HASH_NOTFOUND) {
    if (t->npat >= CAP) return OOM;
    int64_t b = t->begin[t->npat];
    int64_t pc = int64_t{t->patcap} + 1;
    if (!growto(env, &t->begin, &pc, int64_t{t->npat} + 2, 1025)) return OOM;
    t->patcap = static_cast<int>(pc - 1);
    if (!envresize(env, &t->nocc, static_cast<size_t>(t->patcap)) ||
        !envresize(env, &t->head, static_cast<size_t>(t->patcap)))
      return OOM;
    if (!growto(env, &t->col, &t->entcap, b + length, 4096)) return OOM;
    if (!envresize(env, &t->sign, static_cast<size_t>(t->entcap))) return OOM;
    for (int e = 0; e < length; e++) {
      t->col[b + e] = c[e];
      t->sign[b + e] = s[e];
    }
    p = t->npat++;
    t->begin[p + 1] = b + length;
    t->nocc[p] = 0;
    t->head[p] = -1;
    // Inserted only once its entries and its end in begin are in place, since signpatternhash
    // reads the pattern by number.
    if (int rc = hashtableinsert(env, t->hash, p)) return rc;
  }
  if (t->nocc_total >= CAP) return OOM;
  int64_t oc = t->occcap;
  if (!growto(env, &t->occscale, &oc, int64_t{t->nocc_total} + 1, 1024)) return OOM;
  if (!envresize(env, &t->occnext, static_cast<size_t>(oc)) || !envresize(env, &t->occrow, static_cast<size_t>(oc)))
    return OOM;
  t->occcap = static_cast<int>(oc);
  int o = t->nocc_total++;
  t->occscale[o] = mag;
  t->occrow[o] = row;
  // Occurrences are chained from the latest to the first, and -1 ends the chain.
  t->occnext[o] = t->head[p];
  t->head[p] = o;
  t->nocc[p]++;
  t->occentries += length;
  return 0;
}

void freesignpatterntable(Env *env, SignPatternTable *t) {
  hashtablefree(env, &t->hash);
  hashtablefree(env, &t->keys);
  envfreearray(env, t->begin);
  envfreearray(env, t->col);
  envfreearray(env, t->sign);
  envfreearray(env, t->nocc);
  envfreearray(env, t->head);
  envfreearray(env, t->occscale);
  envfreearray(env, t->occnext);
  envfreearray(env, t->occrow);
  envfreearray(env, t->keyrow);
  envfreearray(env, t->keymag);
  envfreearray(env, t->scol);
  envfreearray(env, t->ssign);
  envfreearray(env, t->sval);
  *t = SignPatternTable{};
}

namespace {

// State of one call. corerow and corecol flag the lines that survive the peeling, and cand lists
// pattern numbers in order of preference. saving is indexed by pattern number, not by position in
// cand. The destructor frees the table on every way out.
struct SignPatterns {
  Env *env;
  PresolveModel *pm;
  WorkTimer *timer;
  SignPatternTable t{};
  EnvBuf<char> corerow, corecol;
  EnvBuf<int32_t> cand;
  EnvBuf<double> saving;
  int ncand = 0;

  SignPatterns(Env *e, PresolveModel *p, WorkTimer *w) : env(e), pm(p), timer(w) {}
  ~SignPatterns() { freesignpatterntable(env, &t); }
  bool spent() const { return timer && worktimerbudgetspent(timer, pm->workcounter); }
  void charget() {
    prepcharge(pm, t.work);
    t.work = 0;
  }
  int core();
  int search();
  int candidates();
  int addkey(int row, double mag) {
    if (int rc = subexpr2growkeys(env, &t, t.nkeys + 1)) return rc;
    t.keyrow[t.nkeys] = row;
    t.keymag[t.nkeys] = mag;
    return hashtableinsert(env, t.keys, t.nkeys++);
  }
  // The query travels in qrow and qmag, which the callbacks read for item -1, so a lookup stores
  // no key.
  bool haskey(int row, double mag) {
    t.qrow = row;
    t.qmag = mag;
    return hashtablehas(t.keys, -1, nullptr) != 0;
  }
  int extend();
  int create(int *status);
};

// Rows with at least 33 and columns with at least 4 entries among each
// other: columns with 3 or fewer entries and rows with 32 or fewer are
// peeled off in turn until nothing more goes.
int SignPatterns::core() {
  int m = pm->nrows, n = pm->ncols;
  EnvBuf<int32_t> rc, cc;
  if (!rc.make(env, m) || !cc.make(env, n) || !corerow.make(env, m) || !corecol.make(env, n)) return OOM;
  for (int r = 0; r < m; r++) {
    rc[r] = pm->rowcnt[r];
    corerow[r] = pm->rowcnt[r] >= 0;
  }
  for (int j = 0; j < n; j++) {
    cc[j] = pm->colcnt[j];
    corecol[j] = pm->colcnt[j] >= 0;
  }
  // Queues of the columns and rows to hide next; hiding a line lowers
  // the counts of the lines across it, which may queue them in turn.
  EnvBuf<int32_t> colq, rowq;
  if (!colq.make(env, n) || !rowq.make(env, m)) return OOM;
  int nc = 0, nr = 0;
  for (int j = 0; j < n; j++)
    if (corecol[j] && cc[j] <= 3) colq[nc++] = j;
  for (int r = 0; r < m; r++)
    if (corerow[r] && rc[r] <= 32) rowq[nr++] = r;
  double visited = 0;
  while (nc > 0 || nr > 0) {
    int cols = nc;
    nc = 0;
    for (int t = 0; t < cols; t++) {
      int j = colq[t];
      corecol[j] = 0;
      // The test for exactly 33 succeeds only on the step down to 32, so a row is queued at most
      // once and a queue with one slot per row suffices. The test for 4 below does the same for
      // columns.
      for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol, visited++)
        if (z->col >= 0 && corerow[z->row] && rc[z->row]-- == 33) rowq[nr++] = z->row;
    }
    int rows = nr;
    nr = 0;
    for (int t = 0; t < rows; t++) {
      int r = rowq[t];
      corerow[r] = 0;
      for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow, visited++)
        if (z->col >= 0 && corecol[z->col] && cc[z->col]-- == 4) colq[nc++] = z->col;
    }
  }
  prepchargeraw(pm, 2.0 * (n + 2.0 * m) + (pm->workscale + 2.0) * visited);
  return 0;
}

// Runs of at least three entries of one magnitude in each core row.
int SignPatterns::search() {
  int m = pm->nrows;
  int longest = 0;
  for (int r = 0; r < m; r++)
    if (corerow[r]) longest = std::max(longest, pm->rowcnt[r]);
  if (longest == 0) return 0;
  t.scap = longest;
  t.scol = envalloc<int32_t>(env, static_cast<size_t>(longest));
  t.ssign = envalloc<int8_t>(env, static_cast<size_t>(longest));
  t.sval = envalloc<double>(env, static_cast<size_t>(longest));
  t.begin = envzalloc<int64_t>(env, 1025);
  t.nocc = envalloc<int32_t>(env, 1024);
  t.head = envalloc<int32_t>(env, 1024);
  if (!t.scol || !t.ssign || !t.sval || !t.begin || !t.nocc || !t.head) return OOM;
  t.patcap = 1024;
  t.env = env;
  // Each run takes at least three entries of its row that no other run uses, so nnz / 3 bounds the
  // number of patterns.
  if (int rc = hashtablenew(env, &t.hash, std::min(m, 1024), smallestprime(pm->nnz / 3), &t, signpatternhash,
                            signpatternequal))
    return rc;
  double inf = env->TORV_PAR_INFBOUND;
  EnvBuf<int32_t> order, c2;
  EnvBuf<double> mags, v2;
  if (!order.make(env, longest) || !mags.make(env, longest) || !c2.make(env, longest) || !v2.make(env, longest))
    return OOM;
  for (int r = 0; r < m && t.occentries < CAP; r++) {
    if (!corerow[r]) continue;
    int q = 0;
    double visited = 0;
    for (PresolveNz *z = pm->rowhead[r]; z && q < longest; z = z->nextinrow) {
      visited++;
      int j = z->col;
      // Columns with an infinite bound are left out, so the new column later gets its range from
      // finite bounds.
      if (j < 0 || !corecol[j] || !(pm->lb[j] > -inf) || !(pm->ub[j] < inf)) continue;
      order[q] = q;
      t.scol[q] = j;
      t.sval[q] = z->value;
      mags[q++] = std::fabs(z->value);
    }
    // By decreasing magnitude, ties by column, so that runs repeat exactly.
    std::sort(order.get(), order.get() + q, [&](int a, int b) {
      return mags[a] != mags[b] ? mags[a] > mags[b] : t.scol[a] < t.scol[b];
    });
    // The comparison reads mags and t.scol through the indices, so both must stay in place during
    // the sort; the order is applied afterwards by way of c2 and v2.
    for (int e = 0; e < q; e++) c2[e] = t.scol[order[e]], v2[e] = t.sval[order[e]];
    for (int e = 0; e < q; e++) t.scol[e] = c2[e], t.sval[e] = v2[e];
    prepcharge(pm, 2.0 * visited);
    prepchargeraw(pm, 2.0 * q + 3.0);
    for (int s = 0; s < q;) {
      double mag = std::fabs(t.sval[s]);
      // Magnitudes only decrease from here, so the rest of the row is too small as well.
      if (mag < 1e-7) break;
      // A run is measured against its first entry and not its neighbour, so small differences
      // cannot add up. Values 2, -2, 2, 0.5 give one run of three and leave the last entry out.
      int e = s + 1;
      while (e < q && std::fabs(std::fabs(t.sval[e]) - mag) <= 1e-13) e++;
      if (e - s >= 3)
        if (int rc = subexpr2addocc(env, &t, r, s, e - s, mag)) return rc;
      // subexpr2addocc may have sorted and negated the entries of this run in place; the next run
      // starts behind them, so they are not read again.
      s = e;
    }
  }
  charget();
  return 0;
}

// k rows give up n entries each for one y, and the new row costs n + 1. To exceed 47, three
// columns need 26 rows, since 2 * 26 - 4 = 48, and ten columns need 7, since 9 * 7 - 11 = 52.
double patternsaving(int n, int k) { return (n - 1.0) * k - n - 1.0; }

// Patterns with more than two occurrences and a saving above 47, the best
// first, at most a fifth of the rows; their occurrences enter the key table.
int SignPatterns::candidates() {
  // Patterns are not looked up by content after the search; the later steps reach them by number.
  hashtablefree(env, &t.hash);
  if (!cand.make(env, t.npat) || !saving.make(env, t.npat)) return OOM;
  for (int p = 0; p < t.npat; p++) {
    double sv = patternsaving(plen(&t, p), t.nocc[p]);
    if (t.nocc[p] > 2 && sv > 47) cand[ncand++] = p;
    saving[p] = sv;
  }
  prepcharge(pm, 3.0 * t.npat + ncand);
  std::sort(cand.get(), cand.get() + ncand, [&](int a, int b) {
    return saving[a] != saving[b] ? saving[a] > saving[b] : a < b;
  });
  // The product is truncated: 103 rows allow 20 candidates, and fewer than five rows allow none.
  ncand = std::min(ncand, static_cast<int>(0.2 * pm->nrows));
  if (ncand == 0) return 0;
  int64_t occs = 0;
  for (int i = 0; i < ncand; i++) occs += t.nocc[cand[i]];
  if (int rc = hashtablenew(env, &t.keys, static_cast<int>(std::min<int64_t>(occs + 16, CAP)),
                            smallestprime(std::max<int64_t>(occs, 16)), &t, rowscalehash, rowscaleequal))
    return rc;
  // A key records that the entries of this magnitude in this row already belong to an occurrence.
  // extend passes over such a row, so they are not claimed a second time.
  for (int i = 0; i < ncand; i++) {
    int p = cand[i];
    for (int o = t.head[p]; o >= 0; o = t.occnext[o])
      if (int rc = addkey(t.occrow[o], std::fabs(t.occscale[o]))) return rc;
  }
  prepcharge(pm, 2.0 * ncand + 11.0 * occs);
  return 0;
}

// Rows that hold a candidate pattern though no run of theirs gave it.
int SignPatterns::extend() {
  double best = saving[cand[0]];
  EnvBuf<int32_t> pos;
  if (!pos.make(env, pm->ncols)) return OOM;
  for (int i = 0; i < ncand; i++) {
    int p = cand[i];
    // This cut lies a tenth below the one in create, so a pattern slightly under that limit can
    // still rise above it through rows found here. With best at 1000 the cuts are 112.5 and 125.
    // The candidates are sorted by saving, so the first one below ends the loop.
    if (saving[p] < 0.9 * 0.125 * best) break;
    if (i > 0 && i % 100 == 0) {
      if (spent()) return 0;
      if (int rc = presolvecheck(env, pm, nullptr)) return rc;
    }
    int n = plen(&t, p);
    const int32_t *pc = pcols(&t, p);
    const int8_t *ps = psigns(&t, p);
    int emin = 0;
    for (int e = 0; e < n; e++) {
      pos[pc[e]] = e + 1;
      if (pm->colcnt[pc[e]] < pm->colcnt[pc[emin]]) emin = e;
    }
    int64_t band = std::max<int64_t>(10 * int64_t{n}, 8192);
    double visited = 0;
    for (PresolveNz *z = pm->colhead[pc[emin]]; z; z = z->nextincol) {
      visited++;
      if (z->col < 0) continue;
      int r = z->row;
      // Rows too short for the pattern cannot hold it, and very long ones are skipped to bound the
      // walk: the band is 8192 entries for 20 columns and 10000 for 1000.
      if (pm->rowcnt[r] < n || pm->rowcnt[r] > band) continue;
      // The entry in the shortest column fixes the only scale the row can have; all n pattern
      // columns must then agree with it, sign included.
      double O = z->value / ps[emin];
      if (std::fabs(O) < 1e-7 || haskey(r, std::fabs(O))) continue;
      int matched = 0;
      for (PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow) {
        visited++;
        if (w->col < 0 || !pos[w->col]) continue;
        if (std::fabs(w->value / ps[pos[w->col] - 1] - O) <= 1e-13) matched++;
      }
      if (matched != n) continue;
      // O is the coefficient of the first column, whose sign is +1.
      if (t.nocc_total >= CAP) break;
      int64_t oc = t.occcap;
      if (!growto(env, &t.occscale, &oc, int64_t{t.nocc_total} + 1, 1024)) return OOM;
      if (!envresize(env, &t.occnext, static_cast<size_t>(oc)) ||
          !envresize(env, &t.occrow, static_cast<size_t>(oc)))
        return OOM;
      t.occcap = static_cast<int>(oc);
      int o = t.nocc_total++;
      t.occscale[o] = O;
      t.occrow[o] = r;
      t.occnext[o] = t.head[p];
      t.head[p] = o;
      t.nocc[p]++;
      if (int rc = addkey(r, std::fabs(O))) return rc;
      // One more row raises (n - 1) * k - n - 1 by exactly n - 1, so saving stays in step with
      // nocc.
      saving[p] += n - 1;
    }
    // Clears only this pattern's marks, which leaves pos all zero for the next candidate without a
    // pass over all columns.
    for (int e = 0; e < n; e++) pos[pc[e]] = 0;
    prepcharge(pm, 12.0 * n + 3.0 * visited);
  }
  charget();
  return 0;
}

// One new column and row per chosen candidate, best first.
int SignPatterns::create(int *status) {
  *status = 0;
  // Sorted again because extend may have raised some savings.
  std::sort(cand.get(), cand.get() + ncand, [&](int a, int b) {
    return saving[a] != saving[b] ? saving[a] > saving[b] : a < b;
  });
  int wide = 0;
  for (int r = 0; r < pm->nrows; r++) wide += pm->rowcnt[r] > 2;
  // Up to 512 candidates are admitted in any case, and more when a tenth of the rows with over two
  // entries exceeds that: 20000 such rows allow 2000.
  int mk = std::min(std::max(512, static_cast<int>(0.1 * wide)), ncand);
  int firstcol = pm->ncols, firstrow = pm->nrows;
  if (int rc = prepgrowcols(env, pm, mk)) return rc;
  if (int rc = prepgrowrows(env, pm, mk)) return rc;
  EnvBuf<int32_t> pos, rows, touched, defcols;
  EnvBuf<double> defvals;
  EnvBuf<char> istouched;
  int longest = 0;
  int64_t occs = 0;
  for (int i = 0; i < mk; i++) {
    longest = std::max(longest, plen(&t, cand[i]));
    occs += t.nocc[cand[i]];
  }
  if (!pos.make(env, pm->ncols) || !rows.make(env, occs) || !touched.make(env, occs) ||
      !istouched.make(env, pm->nrows) || !defvals.make(env, longest))
    return OOM;
  double best = saving[cand[0]], total = 0, inf = env->TORV_PAR_INFBOUND;
  int ntouched = 0;
  // Deleted entries stay linked until a compaction, so the stops for budget and limits inside the
  // loop call this just as the normal end does.
  auto finish = [&]() {
    prepcharge(pm, 4.0 * mk);
    if (total > 1024 && total > 0.1 * pm->nnz) prepcompactnzlists(pm, 1);
    else prepcompactnzlists(pm, 0);
  };
  for (int i = 0; i < mk; i++) {
    int p = cand[i];
    if (saving[p] < 0.125 * best) break;
    if (i > 0 && i % 100 == 0) {
      if (spent()) {
        finish();
        return 0;
      }
      if (int rc = presolvecheck(env, pm, nullptr)) {
        finish();
        return rc;
      }
    }
    int n = plen(&t, p), k = 0;
    const int32_t *pc = pcols(&t, p);
    const int8_t *ps = psigns(&t, p);
    for (int e = 0; e < n; e++) pos[pc[e]] = e + 1;
    double visited = 0;
    bool whole = true;
    // Nothing is changed until every recorded occurrence has been matched again in the row as it
    // stands now; the first incomplete one drops the whole candidate. rows and k collect the rows
    // for the activity update below.
    for (int o = t.head[p]; o >= 0 && whole; o = t.occnext[o]) {
      int r = t.occrow[o], matched = 0;
      rows[k++] = r;
      for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        visited++;
        if (z->col >= 0 && pos[z->col] &&
            std::fabs(z->value - t.occscale[o] * ps[pos[z->col] - 1]) <= 1e-13 * std::max(1.0, std::fabs(z->value)))
          matched++;
      }
      whole = matched == n;
    }
    if (!whole) {
      for (int e = 0; e < n; e++) pos[pc[e]] = 0;
      prepcharge(pm, 3.0 * visited);
      continue;
    }
    // The numbers follow the candidate's position, so a dropped candidate leaves its reserved
    // column and row without entries.
    int y = firstcol + i, nr = firstrow + i;
    for (int o = t.head[p]; o >= 0; o = t.occnext[o]) {
      int r = t.occrow[o];
      for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        visited++;
        // The pass above has confirmed the values, so belonging to a pattern column is enough to
        // delete an entry.
        if (z->col < 0 || !pos[z->col]) continue;
        pm->colcnt[z->col]--;
        pm->rowcnt[r]--;
        z->col = -1;
      }
      // y takes the signed scale unchanged because P has only coefficients +1 and -1: 2a - 2b + 2c
      // + 5d becomes 2y + 5d, with the new row a - b + c - y = 0.
      if (int rc = prepaddnz(env, pm, r, y, nullptr, t.occscale[o])) return rc;
      preppushrow(pm->stacks, r);
      if (!istouched[r]) istouched[r] = 1, touched[ntouched++] = r;
    }
    double lo = 0, hi = 0;
    bool loinf = false, hiinf = false;
    for (int e = 0; e < n; e++) {
      int j = pc[e];
      pos[j] = 0;
      // A column with sign -1 contributes the range from -ub to -lb: for a - b with a in [0, 1]
      // and b in [0, 3] the sum ranges over [-3, 1].
      double l = ps[e] > 0 ? pm->lb[j] : -pm->ub[j], u = ps[e] > 0 ? pm->ub[j] : -pm->lb[j];
      if (l <= -inf) loinf = true;
      else lo += l;
      if (u >= inf) hiinf = true;
      else hi += u;
      defvals[e] = ps[e];
      if (int rc = prepaddnz(env, pm, nr, j, nullptr, ps[e])) return rc;
      preppushcol(pm->stacks, j);
    }
    if (int rc = prepaddnz(env, pm, nr, y, nullptr, -1.0)) return rc;
    pm->sense[nr] = '=';
    pm->rhs[nr] = 0.0;
    pm->lb[y] = loinf ? -inf : lo;
    pm->ub[y] = hiinf ? inf : hi;
    preppushrow(pm->stacks, nr);
    preppushcol(pm->stacks, y);
    prepcomputeactivity(pm, env, 1, &nr);
    prepcomputeactivity(pm, env, k, rows.get());
    if (int rc = redlogcoldef(env, pm, y, n, pc, defvals.get())) return rc;
    total += saving[p];
    prepcharge(pm, 10.0 * k + 6.0 * n + 3.0 * visited);
  }
  finish();
  int nsingle = 0, ndouble = 0;
  // Both buffers are used again: the row list of the last pattern is no longer needed, and doubles
  // overwrites touched only at positions the loop has already read.
  int32_t *singles = rows.get(), *doubles = touched.get();
  for (int e = 0; e < ntouched; e++) {
    int r = touched[e];
    if (pm->rowcnt[r] == 1) singles[nsingle++] = r;
    else if (pm->rowcnt[r] == 2 && pm->sense[r] == '=') doubles[ndouble++] = r;
  }
  int changes = 0;
  if (nsingle > 0)
    if (int rc = prepsingletonrows(pm, env, nsingle, singles, &changes)) return rc;
  // Aggregate 0 asks for no aggregation: the equations stay for later rounds.
  if (env->Aggregate != 0 && ndouble > 0)
    if (int rc = prepaggregateeqs(pm, env, 0, ndouble, doubles, status)) return rc;
  return 0;
}

}  // namespace

int prepsubexprs2(Env *env, PresolveModel *pm, WorkTimer *timer) {
  if (pm->nnz > CAP || pm->compressed || !pm->stacks) return 0;
  SignPatterns s(env, pm, timer);
  if (int rc = s.core()) return rc;
  // The matrix is only read until create runs, so leaving before that needs no compaction of the
  // lists.
  if (s.spent()) return 0;
  if (int rc = presolvecheck(env, pm, nullptr)) return rc;
  if (int rc = s.search()) return rc;
  if (int rc = s.candidates()) return rc;
  if (s.ncand == 0) return 0;
  if (int rc = s.extend()) return rc;
  if (s.spent()) return 0;
  // create returns failures directly, while the outcome of the equality aggregation comes back
  // through status, so both are passed on.
  int status = 0;
  if (int rc = s.create(&status)) return rc;
  return status;
}

}  // namespace tvk
