// Symmetry transformation of binary columns: a binary x and its complement
// 1 - x often play the same part in a model (a column with cost c next to
// one with cost -c, one with mostly negative coefficients next to one with
// mostly positive ones). Complementing the minority side of such pairs, and
// splitting a self-complementary zero-cost binary x into x and a new binary
// x' with x + x' = 1, turns these hidden symmetries into plain ones for the
// symmetry detection of the search.
//
// Columns are matched through a hash of their literals: the hash of a
// literal sums a mix of its signed cost and, per row, a mix of the row's
// hash with the signed coefficient; a row's hash is taken as if the
// candidate columns were already complemented, so that it does not depend
// on which side of a pair ends up complemented.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "lp/lp.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsymm.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/hash.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Working codes of the columns.
enum : int8_t {
  TC_NONE = 0,      // not an eligible binary
  TC_KEEP = 1,      // eligible, stays as it is unless matched
  TC_COMPL = 2,     // eligible, candidate for complementing
  TC_SELF = 3,      // zero cost, as many positive as negative coefficients
  TC_KEPT = -1,
  TC_FLIPPED = -2,
  TC_SPLIT = -3,
};

// The output tempering of the MT19937 generator.
uint32_t temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

// A real value on the hash grid: floor(256 v + 0.5), clamped to +-2^62.
int64_t grid(double v) {
  constexpr double LIM = 4611686018427387904.0;  // 2^62
  double t = std::floor(256.0 * v + 0.5);
  if (!(t > -LIM)) return t != t ? 0 : -(int64_t{1} << 62);
  if (t >= LIM) return int64_t{1} << 62;
  return static_cast<int64_t>(t);
}

uint32_t mix(int64_t k, int64_t v) {
  uint64_t h = static_cast<uint64_t>(k) * 7520897724310334953ull + static_cast<uint64_t>(v) * 6364136223846793005ull +
               1876011003808476466ull;
  return temper(static_cast<uint32_t>(h >> 32));
}

struct Trans {
  Env *env = nullptr;
  PresolveModel *pm = nullptr;
  EnvBuf<int8_t> code;
  EnvBuf<uint32_t> rowhash;
};

int litcol(int lit) { return lit >= 0 ? lit : ~lit; }
double litsign(int lit) { return lit >= 0 ? 1.0 : -1.0; }
// Table items: 2j for literal j, 2j + 1 for ~j.
int itemof(int lit) { return lit >= 0 ? 2 * lit : 2 * ~lit + 1; }
int litof(int item) { return item & 1 ? ~(item >> 1) : item >> 1; }
int keylit(int item, const void *key) { return item >= 0 ? litof(item) : *static_cast<const int *>(key); }

uint32_t hashsymmlit(const Trans *t, int lit) {
  const PresolveModel *pm = t->pm;
  int j = litcol(lit);
  double s = litsign(lit);
  uint32_t h = mix(0, grid(s * pm->obj[j]));
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
    if (z->col >= 0) h += mix(t->rowhash[z->row], grid(s * z->value));
  return h;
}

// 1 when the two literals count as equal.
bool eqsymmlit(const Trans *t, int a, int b) {
  const PresolveModel *pm = t->pm;
  int ja = litcol(a), jb = litcol(b);
  return pm->colcnt[ja] == pm->colcnt[jb] &&
         std::fabs(litsign(a) * pm->obj[ja] - litsign(b) * pm->obj[jb]) <= 1e-10;
}

int hashfn(void *data, int item, const void *key) {
  return static_cast<int>(hashsymmlit(static_cast<Trans *>(data), keylit(item, key)));
}
int equalfn(void *data, int stored, int item, const void *key) {
  return eqsymmlit(static_cast<Trans *>(data), litof(stored), keylit(item, key)) ? 0 : 1;
}

// Step 1: the code of every column; false when nothing can be complemented
// or split.
bool codecolumns(Trans *t) {
  PresolveModel *pm = t->pm;
  int n = pm->ncols, ones = 0, twos = 0, threes = 0;
  int64_t counted = 0;
  for (int j = 0; j < n; j++) {
    int8_t c = TC_NONE;
    if (pm->coltype[j] == 'B' && pm->colcnt[j] >= 0 && pm->lb[j] == 0.0 && pm->ub[j] == 1.0 &&
        pm->colflags[j] == 0) {
      int pos = 0, neg = 0;
      for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
        if (z->col >= 0) (z->value > 0 ? pos : neg)++;
      counted += pos + neg;
      double cost = pm->obj[j];
      if (cost > 0 || (cost == 0 && (pos > neg || pos + neg == 0))) c = TC_KEEP;
      else if (cost < 0 || neg > pos) c = TC_COMPL;
      else c = TC_SELF;
    }
    t->code[j] = c;
    ones += c == TC_KEEP;
    twos += c == TC_COMPL;
    threes += c == TC_SELF;
  }
  prepcharge(pm, 4.0 * n + 3.0 * static_cast<double>(counted));
  if (twos == 0 && threes == 0) return false;
  // Complementing is meant for the minority.
  if (ones < twos)
    for (int j = 0; j < n; j++)
      if (t->code[j] == TC_KEEP || t->code[j] == TC_COMPL) t->code[j] = static_cast<int8_t>(3 - t->code[j]);
  return true;
}

// Step 3: the hash of every live row, each column taken as complemented
// when its code is 2, or 3 with a negative coefficient in the row.
void hashrows(Trans *t) {
  PresolveModel *pm = t->pm;
  int64_t entries = 0;
  for (int r = 0; r < pm->nrows; r++) {
    t->rowhash[r] = 0;
    if (pm->rowcnt[r] < 0) continue;
    uint32_t h = 0;
    double rhs = pm->rhs[r];
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      int j = z->col, c = t->code[j];
      bool flip = c == TC_COMPL || (c == TC_SELF && z->value < 0);
      double a = flip ? -z->value : z->value, cost = flip ? -pm->obj[j] : pm->obj[j];
      if (flip) rhs -= z->value;
      int64_t kind = c + 4 * static_cast<int64_t>(static_cast<unsigned char>(pm->coltype[j]));
      h += mix(pm->colcnt[j], grid(a)) + mix(kind, grid(cost));
      entries++;
    }
    h += mix(static_cast<unsigned char>(pm->sense[r]), grid(rhs));
    t->rowhash[r] = h;
  }
  prepcharge(pm, 7.0 * static_cast<double>(entries) + 2.0 * pm->nrows);
}

// The decision for a column whose literal matched the stored literal f:
// complement when the match flips the sign, else keep.
int8_t bymatch(int lit, int f) { return (lit >= 0) == (f >= 0) ? TC_KEPT : TC_FLIPPED; }

// Step 5: keep, complement or split each column, in index order.
int decide(Trans *t, HashTable *table, int *nsplit, int *nflip) {
  PresolveModel *pm = t->pm;
  int n = pm->ncols;
  *nsplit = *nflip = 0;
  auto find = [&](int lit) {
    int f = hashtablefind(table, -1, &lit);
    return f == HASH_NOTFOUND ? f : litof(f);
  };
  for (int j = 0; j < n; j++) {
    int8_t c = t->code[j], d = TC_NONE;
    if (c == TC_KEEP || c == TC_COMPL) {
      int lit = c == TC_KEEP ? j : ~j;
      int f = find(lit);
      if (f == HASH_NOTFOUND) {
        if (int rc = hashtableinsert(t->env, table, itemof(lit))) return rc;
        d = TC_KEPT;
      } else {
        d = bymatch(lit, f);
      }
    } else if (c == TC_SELF) {
      int f = find(j);
      if (f != HASH_NOTFOUND) {
        d = t->code[litcol(f)] == TC_SPLIT ? static_cast<int8_t>(TC_SPLIT) : bymatch(j, f);
      } else if ((f = find(~j)) != HASH_NOTFOUND) {
        d = t->code[litcol(f)] == TC_SPLIT ? static_cast<int8_t>(TC_SPLIT) : bymatch(~j, f);
      } else {
        if (int rc = hashtableinsert(t->env, table, itemof(j))) return rc;
        // The literal equals its own complement: x and 1 - x play one part.
        d = find(~j) == j ? TC_SPLIT : TC_KEPT;
      }
    }
    if (c != TC_NONE) t->code[j] = d;
    *nsplit += d == TC_SPLIT;
    *nflip += d == TC_FLIPPED;
  }
  prepcharge(pm, 10.0 * n);
  return 0;
}

// x_w = 1 - x'_w.
int complement(Trans *t, int w) {
  PresolveModel *pm = t->pm;
  if (int rc = redlogcolxform(t->env, pm, w, 1.0, -1.0)) return rc;
  pm->objconst += pm->obj[w];
  pm->obj[w] = -pm->obj[w];
  int entries = 0;
  for (PresolveNz *z = pm->colhead[w]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    pm->rhs[z->row] -= z->value;
    z->value = -z->value;
    entries++;
  }
  prepcharge(pm, 5.0 * entries);
  return 0;
}

// x_w keeps its positive coefficients; the new binary v = 1 - x_w takes
// the others, and row r ties them: x_w + v = 1.
int split(Trans *t, int w, int v, int r) {
  PresolveModel *pm = t->pm;
  int entries = 0;
  for (PresolveNz *z = pm->colhead[w]; z; z = z->nextincol) {
    if (z->col < 0 || z->row == r || z->value > 0) continue;
    double a = z->value;
    int row = z->row;
    z->col = -1;
    pm->rowcnt[row]--;
    pm->colcnt[w]--;
    pm->rhs[row] -= a;
    if (int rc = prepaddnz(t->env, pm, row, v, nullptr, -a)) return rc;
    entries++;
  }
  if (int rc = prepaddnz(t->env, pm, r, w, nullptr, 1.0)) return rc;
  if (int rc = prepaddnz(t->env, pm, r, v, nullptr, 1.0)) return rc;
  // A point of the model before the split gives the new column 1 - x_w.
  int32_t col = w;
  double coef = -1.0;
  if (int rc = redlogcoldef(t->env, pm, v, 1, &col, &coef, 1.0)) return rc;
  prepcharge(pm, 6.0 * entries);
  return 0;
}

// The rows of the changed columns get fresh activities; the changed
// columns lose their clique-table edges, which were about the old literals.
int settle(Trans *t, int first) {
  PresolveModel *pm = t->pm;
  int n = pm->ncols, m = pm->nrows, k = 0;
  EnvBuf<int32_t> rows;
  EnvBuf<char> seen;
  if (!rows.make(t->env, m) || !seen.make(t->env, m)) return OOM;
  int64_t walked = 0;
  for (int j = 0; j < n; j++) {
    if (j < first && t->code[j] != TC_FLIPPED && t->code[j] != TC_SPLIT) continue;
    if (pm->cliquetable && j < first) {
      if (int rc = prepcliquemarkcol(t->env, pm, pm->cliquetable, j)) return rc;
    }
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol, walked++)
      if (z->col >= 0 && !seen[z->row]) {
        seen[z->row] = 1;
        rows[k++] = z->row;
      }
    preppushcol(pm->stacks, j);
  }
  prepcharge(pm, 2.0 * static_cast<double>(walked));
  prepcomputeactivity(pm, t->env, k, rows.get());
  for (int i = 0; i < k; i++) preppushrow(pm->stacks, rows[i]);
  return 0;
}

}  // namespace

int prepsymmtrans(Env *env, PresolveModel *pm) {
  if (pm->qdiag || pm->qbeg || pm->nqc > 0 || !pm->coltype || pm->compressed) return 0;
  int n = pm->ncols;
  if (n <= 0) return 0;
  Trans t;
  t.env = env;
  t.pm = pm;
  if (!t.code.make(env, n) || !t.rowhash.make(env, std::max(pm->nrows, 1))) return OOM;
  if (!codecolumns(&t)) return 0;
  hashrows(&t);
  HashTable *table = nullptr;
  int buckets = nextprime(static_cast<int>(std::min<int64_t>(2 * int64_t{n}, 2000000000)));
  if (int rc = hashtablenew(env, &table, std::min(n, 1024), buckets, &t, hashfn, equalfn)) return rc;
  int nsplit = 0, nflip = 0;
  int rc = decide(&t, table, &nsplit, &nflip);
  hashtablefree(env, &table);
  if (rc || (nsplit == 0 && nflip == 0)) return rc;
  int firstcol = pm->ncols, firstrow = pm->nrows;
  if (nsplit > 0) {
    if ((rc = prepgrowcols(env, pm, nsplit)) || (rc = prepgrowrows(env, pm, nsplit))) return rc;
    for (int s = 0; s < nsplit; s++) {
      int v = firstcol + s, r = firstrow + s;
      pm->coltype[v] = 'B';
      pm->ub[v] = 1.0;
      pm->sense[r] = '=';
      pm->rhs[r] = 1.0;
    }
    pm->nbincols += nsplit;
  }
  int s = 0;
  for (int w = 0; w < firstcol; w++) {
    if (t.code[w] == TC_FLIPPED) rc = complement(&t, w);
    else if (t.code[w] == TC_SPLIT) {
      rc = split(&t, w, firstcol + s, firstrow + s);
      s++;
    }
    if (rc) return rc;
  }
  return settle(&t, firstcol);
}

}  // namespace tvk
