// Common linear subexpressions: a long expression P that several rows hold
// up to a scale, w_r P, is stored once in a new row Y P - y = 0 with a new
// continuous column y, and each of those rows then holds (w_r / Y) y. The
// patterns are the entries of one coefficient class of a row (same column
// type, same sign), normalised so that the smallest coefficient is 1.
#include "presolve/prepsubexpr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "lp/lp.h"
#include "presolve/prepaggeqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

// Moves long linear expressions that recur in several rows up to a factor into new equality rows.
// scan splits the long dirty rows into coefficient classes, normalises each class that is long
// enough and looks it up in a hash table that knows patterns by number, with -1 for the candidate
// still in scan's buffers. prepsubexprs then groups the recorded occurrences by pattern, selects
// the patterns that save enough entries and rewrites the linked lists one pattern at a time. Rows
// that became very short are handed on at the end, after the lists have been compacted.
const int coefclasssign[6] = {1, -1, 1, -1, 1, -1};

namespace {

constexpr int OOM = 10001;
// Applies to a whole row and again to each class, so a row of 30 entries split 15 and 15 yields no
// pattern.
constexpr int MINPATTERN = 20;

// Class of an entry: 0/1 positive/negative of binary (and other) columns,
// 2/3 of general integers, 4/5 of continuous ones; -1 for |a| <= 0.001.
int coefclass(char type, double a) {
  if (std::fabs(a) <= 0.001) return -1;
  int base = type == 'I' ? 3 : type == 'C' ? 5 : 1;
  // A positive value takes the even class below base: on a continuous column +2 gives 4 and -2
  // gives 5, matching the alternating coefclasssign.
  return base - (a > 0 ? 1 : 0);
}

template <class T> bool growto(Env *env, T **p, int64_t *cap, int64_t need, int64_t start) {
  if (need <= *cap) return true;
  int64_t c = std::max(need, *cap > 0 ? 2 * *cap : start);
  if (!envresize(env, p, static_cast<size_t>(c))) return false;
  *cap = c;
  return true;
}

int pattlen(const SubexprTable *t, int p) {
  return p < 0 ? t->clen : static_cast<int>(t->begin[p + 1] - t->begin[p]);
}
const int32_t *pattcols(const SubexprTable *t, int p) { return p < 0 ? t->ccol : t->col + t->begin[p]; }
const double *pattcoefs(const SubexprTable *t, int p) { return p < 0 ? t->ccoef : t->coef + t->begin[p]; }

// The candidate becomes pattern npat.
int appendpattern(Env *env, SubexprTable *t) {
  int64_t b = t->begin[t->npat], n = t->clen;
  // begin holds one entry more than there are patterns, the end of the last one. With 1024
  // patterns stored, index 1025 is needed and the array grows from 1025 to 2050 entries.
  int64_t pc = int64_t{t->patcap} + 1;
  if (!growto(env, &t->begin, &pc, int64_t{t->npat} + 2, 1025)) return OOM;
  t->patcap = static_cast<int>(pc - 1);
  if (!growto(env, &t->col, &t->entcap, b + n, 65536)) return OOM;
  // col and coef share the capacity: coef grows to the same size.
  if (!envresize(env, &t->coef, static_cast<size_t>(t->entcap))) return OOM;
  for (int64_t e = 0; e < n; e++) {
    t->col[b + e] = t->ccol[e];
    t->coef[b + e] = t->ccoef[e];
  }
  t->begin[t->npat + 1] = b + n;
  t->npat++;
  return 0;
}

}  // namespace

int subexprhash(void *table, int pattern, const void *) {
  const SubexprTable *t = static_cast<const SubexprTable *>(table);
  const int32_t *c = pattcols(t, pattern);
  const double *v = pattcoefs(t, pattern);
  uint32_t h = 0;
  for (int e = 0, n = pattlen(t, pattern); e < n; e++) {
    // Rounding to six decimals keeps tiny differences from the normalising division from usually
    // changing the hash; 1.5 enters as 1500000. Values beyond 2^62 enter as 0, since their
    // conversion to a 64-bit integer could overflow.
    double s = std::floor(1e6 * v[e] + 0.5);
    int64_t r = std::fabs(s) > 4611686018427387904.0 ? 0 : static_cast<int64_t>(s);
    h = 961u * h + 31u * static_cast<uint32_t>(c[e]) + static_cast<uint32_t>(r);
  }
  return static_cast<int>(h);
}

int subexprequal(void *table, int a, int b, const void *) {
  const SubexprTable *t = static_cast<const SubexprTable *>(table);
  int n = pattlen(t, a);
  if (n != pattlen(t, b)) return 1;
  const int32_t *ca = pattcols(t, a), *cb = pattcols(t, b);
  const double *va = pattcoefs(t, a), *vb = pattcoefs(t, b);
  for (int e = 0; e < n; e++)
    if (ca[e] != cb[e] || std::fabs(va[e] - vb[e]) > 1e-10) return 1;
  return 0;
}

void freesubexprtable(Env *env, SubexprTable *t) {
  hashtablefree(env, &t->hash);
  envfreearray(env, t->begin);
  envfreearray(env, t->col);
  envfreearray(env, t->coef);
  envfreearray(env, t->occpat);
  envfreearray(env, t->occscale);
  *t = SubexprTable{};
}

namespace {

// The bucket count of a table for about v entries: the smallest prime at
// or above v (at least 3).
int smallestprime(int64_t v) { return nextprime(static_cast<int>(std::clamp<int64_t>(v, 3, 2000000000))); }

// Working state of one call. occrow holds the index into cand, not the row number, so the row of
// occurrence o is cand[occrow[o]]. Because scan finishes one row before the next, the occurrences
// of candidate i are rowocc[i] consecutive numbers starting at rowfirst[i].
struct Subexprs {
  Env *env;
  PresolveModel *pm;
  WorkTimer *timer;
  SubexprTable t{};
  EnvBuf<int32_t> cand, rowocc, rowfirst, occrow;
  int64_t occrowcap = 0;
  int ncand = 0;
  bool repeat = false;

  Subexprs(Env *e, PresolveModel *p, WorkTimer *w) : env(e), pm(p), timer(w) {}
  ~Subexprs() { freesubexprtable(env, &t); }
  bool spent() const { return timer && worktimerbudgetspent(timer, pm->workcounter); }
  int scan();
  int addoccurrence(int i, int p, double w) {
    int64_t oc = t.occcap;
    if (!growto(env, &t.occpat, &oc, int64_t{t.nocc} + 1, 1024)) return OOM;
    if (!envresize(env, &t.occscale, static_cast<size_t>(oc))) return OOM;
    t.occcap = static_cast<int>(oc);
    // growto needs the bare pointer, so the buffer gives it up and takes it back before the result
    // is tested; otherwise a failed resize would leave the array without an owner.
    int32_t *rows = occrow.release();
    bool ok = growto(env, &rows, &occrowcap, int64_t{t.nocc} + 1, 1024);
    occrow.adopt(env, rows);
    if (!ok) return OOM;
    t.occpat[t.nocc] = p;
    t.occscale[t.nocc] = w;
    occrow[t.nocc] = i;
    t.nocc++;
    if (rowocc[i]++ == 0) rowfirst[i] = t.nocc - 1;
    return 0;
  }
};

// The patterns of the candidate rows and their occurrences.
int Subexprs::scan() {
  int n0;
  int32_t *dl;
  prepdirtyrows2(pm->stacks, pm, &n0, &dl);
  if (!cand.make(env, n0)) return OOM;
  int longest = 0;
  for (int i = 0; i < n0; i++) {
    int r = dl[i];
    if (pm->rowcnt[r] < MINPATTERN) continue;
    cand[ncand++] = r;
    longest = std::max(longest, pm->rowcnt[r]);
  }
  if (ncand == 0) return 0;
  if (!rowocc.make(env, ncand) || !rowfirst.make(env, ncand)) return OOM;
  EnvBuf<int32_t> cols, cls;
  EnvBuf<double> vals;
  if (!cols.make(env, longest) || !vals.make(env, longest) || !cls.make(env, longest)) return OOM;
  // The patterns come from disjoint sets of at least 20 entries, so nnz / 20 bounds their number.
  int64_t buckets = pm->nnz / 20;
  if (int rc = hashtablenew(env, &t.hash, std::min(pm->nrows, 1024), smallestprime(buckets), &t, subexprhash,
                            subexprequal))
    return rc;
  t.begin = envzalloc<int64_t>(env, 1025);
  if (!t.begin) return OOM;
  t.patcap = 1024;
  for (int i = 0; i < ncand; i++) {
    int r = cand[i];
    int count[6] = {0, 0, 0, 0, 0, 0}, q = 0, classified = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      int c = coefclass(pm->coltype[z->col], z->value);
      if (q < longest) cls[q++] = c;
      if (c >= 0) count[c]++, classified++;
    }
    prepcharge(pm, 4.0 * q + 5.0 * classified + 2.0);
    int off[6], at[6];
    // off[c] is where class c starts in the shared buffers and at[c] its write position: counts
    // 25, 0, 0, 0, 30, 0 give starts 0, 25, 25, 25, 25, 55.
    for (int c = 0, s = 0; c < 6; c++) off[c] = at[c] = s, s += count[c];
    q = 0;
    for (PresolveNz *z = pm->rowhead[r]; z && q < longest; z = z->nextinrow) {
      if (z->col < 0) continue;
      int c = cls[q++];
      if (c < 0) continue;
      cols[at[c]] = z->col;
      vals[at[c]++] = z->value;
    }
    for (int c = 0; c < 6; c++) {
      int n = count[c];
      if (n < MINPATTERN) continue;
      int32_t *pc = cols.get() + off[c];
      double *pv = vals.get() + off[c];
      double mn = std::fabs(pv[0]);
      for (int e = 1; e < n; e++) mn = std::min(mn, std::fabs(pv[e]));
      // The scale carries the sign of the class, so the quotients are all positive: entries -2, -4
      // and -6 give w = -2 and coefficients 1, 2 and 3.
      double w = coefclasssign[c] * mn;
      for (int e = 0; e < n; e++) pv[e] /= w;
      // Both hashing and comparison go position by position, so equal expressions must have their
      // columns in the same order.
      sortintdbl(n, pc, pv);
      prepcharge(pm, n);
      t.ccol = pc;
      t.ccoef = pv;
      t.clen = n;
      int p = hashtablefind(t.hash, -1, nullptr);
      if (p == HASH_NOTFOUND) {
        p = t.npat;
        // The pattern is stored before it is inserted, because the table reaches its entries only
        // through its number.
        if (int rc = appendpattern(env, &t)) return rc;
        if (int rc = hashtableinsert(env, t.hash, p)) return rc;
        prepcharge(pm, 2.0 * n + 5.0);
      } else {
        repeat = true;
      }
      if (int rc = addoccurrence(i, p, w)) return rc;
    }
  }
  return 0;
}

}  // namespace

int prepsubexprs(Env *env, PresolveModel *pm, WorkTimer *timer) {
  if (pm->nnz > 2000000000 || pm->compressed || !pm->stacks) return 0;
  Subexprs s(env, pm, timer);
  if (int rc = s.scan()) return rc;
  if (!s.repeat || s.spent()) return 0;
  SubexprTable &t = s.t;
  int np = t.npat, no = t.nocc, nc = s.ncand;
  // The occurrences grouped by pattern, and the rows whose patterns pay.
  EnvBuf<int32_t> patk, patstart, bypat;
  EnvBuf<char> selected;
  if (!patk.make(env, np) || !patstart.make(env, int64_t{np} + 1) || !bypat.make(env, no) ||
      !selected.make(env, np))
    return OOM;
  // Counts, prefix sums and a placement pass sort the occurrences by pattern: those of p fill
  // bypat from patstart[p] up to patstart[p + 1]. The classes of a row share no columns, so a row
  // holds a pattern at most once and patk[p] is also a number of rows.
  for (int o = 0; o < no; o++) patk[t.occpat[o]]++;
  for (int p = 0; p < np; p++) patstart[p + 1] = patstart[p] + patk[p];
  prepcharge(pm, 2.0 * no + nc);
  {
    EnvBuf<int32_t> at;
    if (!at.make(env, np)) return OOM;
    for (int o = 0; o < no; o++) bypat[patstart[t.occpat[o]] + at[t.occpat[o]]++] = o;
  }
  prepcharge(pm, 3.0 * no + nc);
  double threshold = std::max(env->AggFill, 49);
  auto saving = [&](int p) {
    double n = pattlen(&t, p), k = patk[p];
    // k rows of n entries shrink to k entries of y plus n + 1 in the new row. 20 columns in 3 rows
    // save 36, below the least threshold of 49; in 4 rows they save 55 and pass it.
    return (n - 1) * k - n - 1;
  };
  for (int i = 0; i < nc; i++) {
    int q = s.rowocc[i], r = s.cand[i];
    bool eq = pm->sense[r] == '=';
    prepcharge(pm, 3.0 + 4.0 * q);
    if (q == 0 || q > (eq ? 3 : 2)) continue;
    bool ok = true;
    int64_t len = 0;
    for (int o = s.rowfirst[i]; o < s.rowfirst[i] + q; o++) {
      int p = t.occpat[o];
      ok = ok && patk[p] >= 2 && saving(p) > threshold;
      len += pattlen(&t, p);
    }
    // The patterns must cover the whole row, except that an equation with at most two patterns may
    // keep one other entry. An equation of 41 entries with two patterns of 20 passes; an
    // inequality of that shape does not.
    if (!ok || len < pm->rowcnt[r] - (eq && q <= 2 ? 1 : 0)) continue;
    // One row is enough to select a pattern, which is then replaced wherever it occurs, also in
    // rows that failed this test.
    for (int o = s.rowfirst[i]; o < s.rowfirst[i] + q; o++) selected[t.occpat[o]] = 1;
  }
  // A pattern that is the whole of every row it occurs in saves
  // nothing.
  int nsel = 0;
  for (int p = 0; p < np; p++) {
    prepcharge(pm, 4.0);
    if (!selected[p]) continue;
    bool alone = true;
    for (int e = patstart[p]; e < patstart[p + 1] && alone; e++)
      alone = pattlen(&t, p) >= pm->rowcnt[s.cand[s.occrow[bypat[e]]]];
    prepcharge(pm, 2.0 * patk[p]);
    if (alone) selected[p] = 0;
    else nsel++;
  }
  if (nsel == 0 || s.spent()) return 0;
  // One new column and one new row per selected pattern.
  int firstcol = pm->ncols, firstrow = pm->nrows;
  // The first new numbers are read before the model grows, while the mark arrays are sized after
  // it, because later walks meet the new columns in rows already rewritten.
  if (int rc = prepgrowcols(env, pm, nsel)) return rc;
  if (int rc = prepgrowrows(env, pm, nsel)) return rc;
  EnvBuf<int32_t> rowmark, colmark, rows, touched;
  EnvBuf<char> istouched;
  EnvBuf<double> defvals;
  int longest = 0;
  for (int p = 0; p < np; p++) longest = std::max(longest, pattlen(&t, p));
  if (!rowmark.make(env, pm->nrows) || !colmark.make(env, pm->ncols) || !rows.make(env, no) ||
      !touched.make(env, no) || !istouched.make(env, pm->nrows) || !defvals.make(env, longest))
    return OOM;
  double inf = env->TORV_PAR_INFBOUND;
  int64_t deleted = 0;
  int ntouched = 0, made = 0, stop = 0;
  double nextcheck = pm->workcounter ? pm->workcounter->work + 1e7 : 0;
  // A deleted entry gets column -1 and leaves both counts, but stays linked until the next
  // compaction, which is why the walks test z->col.
  auto drop = [&](PresolveNz *z) {
    pm->colcnt[z->col]--;
    pm->rowcnt[z->row]--;
    z->col = -1;
    deleted++;
  };
  for (int p = 0; p < np && !stop; p++) {
    if (!selected[p]) continue;
    int y = firstcol + made, nr = firstrow + made;
    made++;
    int n = pattlen(&t, p), k = patk[p];
    const int32_t *pc = pattcols(&t, p);
    const double *pv = pattcoefs(&t, p);
    double Y = inf;
    int64_t rowtotal = 0;
    for (int e = 0; e < k; e++) {
      int o = bypat[patstart[p] + e];
      int r = s.cand[s.occrow[o]];
      rows[e] = r;
      rowmark[r] = o + 1;
      // With Y the smallest scale magnitude, y enters no row with a coefficient below 1 in
      // magnitude: scales 2, -4 and 6 give Y = 2 and coefficients 1, -2 and 3.
      Y = std::min(Y, std::fabs(t.occscale[o]));
      rowtotal += pm->rowcnt[r];
      if (!istouched[r]) istouched[r] = 1, touched[ntouched++] = r;
    }
    int jmin = pc[0];
    int64_t coltotal = 0;
    for (int e = 0; e < n; e++) {
      colmark[pc[e]] = 1;
      coltotal += pm->colcnt[pc[e]];
      if (pm->colcnt[pc[e]] < pm->colcnt[jmin]) jmin = pc[e];
    }
    coltotal -= pm->colcnt[jmin];
    double visited = 0;
    // Each row of the pattern has one entry in its shortest column, so this walk finds every such
    // row and adds y to it once.
    for (PresolveNz *z = pm->colhead[jmin]; z; z = z->nextincol) {
      visited++;
      if (z->col < 0 || !rowmark[z->row]) continue;
      int r = z->row;
      double w = t.occscale[rowmark[r] - 1];
      drop(z);
      if (int rc = prepaddnz(env, pm, r, y, nullptr, w / Y)) return rc;
    }
    prepcharge(pm, 5.0 * visited);
    visited = 0;
    // Takes the cheaper way to the remaining entries, by columns or by rows. With n = 20, k = 4,
    // coltotal = 500 and rowtotal = 400 the sides are 2040 and 1292, so the rows are walked.
    if (4.0 * coltotal + 2.0 * n <= 3.0 * k + 4.0 * n + 3.0 * rowtotal) {
      for (int e = 0; e < n; e++) {
        if (pc[e] == jmin) continue;
        for (PresolveNz *z = pm->colhead[pc[e]]; z; z = z->nextincol) {
          visited++;
          if (z->col >= 0 && rowmark[z->row]) drop(z);
        }
      }
      prepcharge(pm, 4.0 * visited);
    } else {
      for (int e = 0; e < k; e++)
        for (PresolveNz *z = pm->rowhead[rows[e]]; z; z = z->nextinrow) {
          visited++;
          if (z->col >= 0 && z->col != y && colmark[z->col]) drop(z);
        }
      prepcharge(pm, 3.0 * visited);
    }
    for (int e = 0; e < k; e++) {
      preppushrow(pm->stacks, rows[e]);
      rowmark[rows[e]] = 0;
    }
    prepcharge(pm, 2.0 * k);
    // Compacts once dead entries outnumber live ones by more than 10000; at nnz = 1,000,000 that
    // takes more than 505,000 deletions.
    if (deleted > pm->nnz - deleted + 10000) {
      prepcompactnzlists(pm, 1);
      deleted = 0;
    }
    // The defining row Y P - y = 0, and y's range from P's.
    double lo = 0, hi = 0;
    bool loinf = false, hiinf = false;
    for (int e = 0; e < n; e++) {
      int j = pc[e];
      colmark[j] = 0;
      // These coefficients are positive, so lower bounds alone make up lo and upper bounds hi. An
      // infinite bound stays out of the sum and sets a flag that decides y's bound.
      defvals[e] = Y * pv[e];
      if (int rc = prepaddnz(env, pm, nr, j, nullptr, defvals[e])) return rc;
      if (pm->lb[j] <= -inf) loinf = true;
      else lo += defvals[e] * pm->lb[j];
      if (pm->ub[j] >= inf) hiinf = true;
      else hi += defvals[e] * pm->ub[j];
      preppushcol(pm->stacks, j);
    }
    if (int rc = prepaddnz(env, pm, nr, y, nullptr, -1.0)) return rc;
    prepcharge(pm, 14.0 * n);
    pm->sense[nr] = '=';
    pm->rhs[nr] = 0.0;
    pm->lb[y] = loinf ? -inf : lo;
    pm->ub[y] = hiinf ? inf : hi;
    preppushrow(pm->stacks, nr);
    preppushcol(pm->stacks, y);
    prepcomputeactivity(pm, env, 1, &nr);
    // With finite bounds y contributes the same range, up to rounding, as the entries it replaced,
    // so the activities of the rewritten rows still hold; with an infinite one they are computed
    // anew.
    if (loinf || hiinf) prepcomputeactivity(pm, env, k, rows.get());
    if (int rc = redlogcoldef(env, pm, y, n, pc, defvals.get())) return rc;
    // Stops only between patterns, when rows, definition and log agree. Reserved columns and rows
    // not yet reached stay without entries.
    if (s.spent()) break;
    if (pm->workcounter && pm->workcounter->work >= nextcheck) {
      nextcheck = pm->workcounter->work + 1e7;
      // A status in stop is returned only after the compaction below, while a negative steplimit
      // merely ends the loop.
      if ((stop = presolveprogress(env, pm)) || (stop = presolvecheck(env, pm, nullptr))) break;
      if (pm->steplimit < 0) break;
    }
  }
  // The rows left with one entry, and the equations left with two.
  prepcharge(pm, 6.0 * nsel);
  prepcompactnzlists(pm, 1);
  if (stop) return stop;
  int nsingle = 0, ndouble = 0;
  EnvBuf<int32_t> singles;
  if (!singles.make(env, ntouched)) return OOM;
  // Shares the array being read: ndouble does not exceed e, so a write lands only on a slot
  // already read.
  int32_t *doubles = touched.get();
  for (int e = 0; e < ntouched; e++) {
    int r = touched[e];
    if (pm->rowcnt[r] == 1) singles[nsingle++] = r;
    else if (pm->rowcnt[r] == 2 && pm->sense[r] == '=') doubles[ndouble++] = r;
  }
  int changes = 0;
  if (nsingle > 0)
    if (int rc = prepsingletonrows(pm, env, nsingle, singles.get(), &changes)) return rc;
  if (env->Aggregate != 0 && ndouble > 0) {
    int status = 0;
    if (int rc = prepaggregateeqs(pm, env, 0, ndouble, doubles, &status)) return rc;
    return status;
  }
  return 0;
}

}  // namespace tvk
