// The presolve clique table: a conflict graph of binary literals in
// compressed adjacency lists, with a queue of pairs that a merge brings in.
// Probing queues many conflicts cheaply and pays for the rebuild once per
// round: a merge only moves the lists above the highest column it touches
// as one block, opens gaps in the lists of the touched columns and
// de-duplicates only those.
#include "presolve/prepcliqs.h"

#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

inline int litcol(int32_t lit) { return lit >= 0 ? lit : ~lit; }
inline int64_t litlist(int32_t lit) { return lit >= 0 ? 2 * static_cast<int64_t>(lit) : 2 * static_cast<int64_t>(~lit) + 1; }

inline void charge(const PresolveModel *pm, double *work, double k) {
  if (work) *work += k * pm->workscale;
}

int64_t storedentries(const PresolveCliqueTable *t) { return t->litstart ? t->litstart[2 * static_cast<int64_t>(t->ncolsbuilt)] : 0; }

// Grows or shrinks the marks to n columns, the new part zero. On failure
// the old marks stay.
bool resizemarks(Env *env, PresolveCliqueTable *t, int n) {
  size_t want = static_cast<size_t>(std::max(n, 1));
  if (!envresize(env, &t->colmark, want)) return false;
  if (n > t->marklen) std::memset(t->colmark + std::max(t->marklen, 0), 0, static_cast<size_t>(n - std::max(t->marklen, 0)));
  t->marklen = n;
  return true;
}

}  // namespace

int createprepcliquetable(Env *env, PresolveCliqueTable **out) {
  *out = envzalloc<PresolveCliqueTable>(env, 1);
  return *out ? 0 : OOM;
}

void freeprepcliquetable(Env *env, PresolveCliqueTable **table) {
  if (!table || !*table) return;
  PresolveCliqueTable *t = *table;
  envfree(env, t->colmark);
  envfree(env, t->litstart);
  envfree(env, t->litadj);
  envfree(env, t->pendfirst);
  envfree(env, t->pendsecond);
  envfree(env, t);
  *table = nullptr;
}

int prepcliquefull(Env *env, const PresolveModel *pm, const PresolveCliqueTable *t) {
  double S = static_cast<double>(pm->nnz) + 2.0 * (pm->ncols - pm->ncolsdel) +
             2.0 * (static_cast<double>(pm->nrows) - pm->nrowsdel + pm->nsos + pm->ngenconstrs + pm->nqc +
                    pm->nnlconstrs);
  bool large = env->TORV_PAR_PRECLIQUE > 1 || env->Presolve > 1;
  int64_t limit = static_cast<int64_t>(large ? 500.0 * S + 1e7 : 100.0 * S + 1e6);
  return storedentries(t) + t->npending > limit ? 1 : 0;
}

int prepcliqueaddpair(Env *env, const PresolveModel *pm, PresolveCliqueTable *t, int32_t a, int32_t b, int force,
                      int *refused, double *work) {
  if (refused) *refused = 0;
  if (!force && prepcliquefull(env, pm, t)) {
    if (refused) *refused = 1;
    return 0;
  }
  if (t->npending == t->pendingcap) {
    int64_t cap = std::max<int64_t>(2 * t->npending, 128);
    // The first array may keep its new size when the second cannot grow:
    // the capacity only moves once both have it.
    if (!envresize(env, &t->pendfirst, static_cast<size_t>(cap)) ||
        !envresize(env, &t->pendsecond, static_cast<size_t>(cap)))
      return OOM;
    t->pendingcap = cap;
  }
  t->pendfirst[t->npending] = std::min(a, b);
  t->pendsecond[t->npending] = std::max(a, b);
  t->npending++;
  charge(pm, work, 2);
  return 0;
}

int prepcliquemarkcol(Env *env, const PresolveModel *pm, PresolveCliqueTable *t, int j) {
  int n = pm->ncols;
  if (t->marklen < n) {
    if (!resizemarks(env, t, n)) return OOM;
  }
  t->marklen = n;
  if (j >= 0 && j < n) t->colmark[j] = 1;
  return 0;
}

namespace {

struct Merge {
  Env *env;
  const PresolveModel *pm;
  PresolveCliqueTable *t;
  double *work;
  int32_t *deg = nullptr;    // new entries per list
  uint8_t *seen = nullptr;   // per column: 1 its positive literal met, 2 its complement
  int64_t count = 0;
  int n = 0;                 // columns the lists cover
  int g = 0, h = -1;         // lowest and highest column of a kept pair
  int64_t kept = 0;

  bool marks() const { return t->colmark && t->marklen > 0; }
  bool marked(int c) const { return marks() && c < t->marklen && t->colmark[c]; }
  bool removed(int c) const { return c >= pm->ncols || pm->colcnt[c] < 0; }
  bool dead(int c) const { return removed(c) || marked(c); }

  int compact();
  int build();
  int insert();
  void clean(int start);
  int run(int fullclean);
};

// Keeps the pairs of live unmarked columns, in their order, and counts
// the new entries of each list.
int Merge::compact() {
  g = n;
  h = -1;
  int64_t q = t->npending;
  if (q > 0) {
    deg = envzalloc<int32_t>(env, 2 * static_cast<size_t>(std::max(n, 1)));
    seen = envzalloc<uint8_t>(env, static_cast<size_t>(std::max(n, 1)));
    if (!deg || !seen) return OOM;
  }
  for (int64_t k = 0; k < q; k++) {
    int32_t a = t->pendfirst[k], b = t->pendsecond[k];
    int ca = litcol(a), cb = litcol(b);
    if (ca >= n || cb >= n || removed(ca) || marked(ca) || removed(cb) || marked(cb)) continue;
    t->pendfirst[kept] = a;
    t->pendsecond[kept] = b;
    kept++;
    deg[litlist(a)]++;
    deg[litlist(b)]++;
    g = std::min({g, ca, cb});
    h = std::max({h, ca, cb});
  }
  charge(pm, work, 6.0 * static_cast<double>(q));
  t->npending = kept;
  return 0;
}

// The start array for n columns: new columns get empty lists.
int Merge::build() {
  int b = t->ncolsbuilt;
  size_t len = 2 * static_cast<size_t>(n) + 1;
  if (!t->litstart) {
    t->litstart = envzalloc<int64_t>(env, len);
    if (!t->litstart) return OOM;
  } else if (b < n) {
    int64_t total = t->litstart[2 * static_cast<int64_t>(b)];
    if (!envresize(env, &t->litstart, len)) return OOM;
    std::fill(t->litstart + 2 * static_cast<int64_t>(b) + 1, t->litstart + len, total);
    charge(pm, work, 2.0 * (n - b));
  }
  t->ncolsbuilt = n;
  return 0;
}

// Opens a gap at the end of every list that gains entries and fills the
// gaps in queue order. The start entry that follows a list serves as its
// fill position while the pairs go in, and ends as that list's end.
int Merge::insert() {
  int64_t p2 = 2 * kept;
  int64_t *st = t->litstart;
  int64_t total = st[2 * static_cast<int64_t>(n)];
  if (!envresize(env, &t->litadj, static_cast<size_t>(total + p2))) return OOM;
  int32_t *adj = t->litadj;
  int64_t above = st[2 * static_cast<int64_t>(h) + 2];
  std::memmove(adj + above + p2, adj + above, static_cast<size_t>(total - above) * sizeof(int32_t));
  for (int64_t L = 2 * static_cast<int64_t>(h) + 2; L <= 2 * static_cast<int64_t>(n); L++) st[L] += p2;
  charge(pm, work, 2.0 * (n - h - 1));
  int64_t off = p2, oldnext = above;
  for (int64_t L = 2 * static_cast<int64_t>(h) + 1; L >= 2 * static_cast<int64_t>(g); L--) {
    off -= deg[L];
    int64_t s = st[L], len = oldnext - s;
    if (off > 0 && len > 0) std::memmove(adj + s + off, adj + s, static_cast<size_t>(len) * sizeof(int32_t));
    st[L + 1] = s + off + len;
    oldnext = s;
  }
  charge(pm, work, 4.0 * (h - g + 1) + 2.0 * (n - g));
  for (int64_t k = 0; k < kept; k++) {
    int32_t a = t->pendfirst[k], b = t->pendsecond[k];
    adj[st[litlist(a) + 1]++] = b;
    adj[st[litlist(b) + 1]++] = a;
  }
  charge(pm, work, 4.0 * static_cast<double>(kept));
  count = p2;
  t->npending = 0;
  return 0;
}

// Compacts the lists of columns start .. n-1 in place: dead columns lose
// both lists, live ones their entries of dead columns, and the lists the
// pairs went into their repeated literals.
void Merge::clean(int start) {
  int64_t *st = t->litstart;
  int32_t *adj = t->litadj;
  int64_t w = st[2 * static_cast<int64_t>(start)];
  double read = 0, keptdedup = 0;
  for (int c = start; c < n; c++) {
    bool gone = dead(c);
    for (int side = 0; side < 2; side++) {
      int64_t L = 2 * static_cast<int64_t>(c) + side;
      int64_t rs = st[L], re = st[L + 1];
      st[L] = w;
      if (gone) continue;
      bool dedup = c >= g && c <= h && re - rs >= 2;
      int64_t from = w;
      for (int64_t e = rs; e < re; e++) {
        int32_t lit = adj[e];
        int d = litcol(lit);
        read++;
        if (dead(d)) continue;
        if (dedup) {
          uint8_t bit = lit >= 0 ? 1 : 2;
          if (seen[d] & bit) {
            count--;
            continue;
          }
          seen[d] |= bit;
          keptdedup++;
        }
        adj[w++] = lit;
      }
      if (dedup)
        for (int64_t e = from; e < w; e++) seen[litcol(adj[e])] = 0;
    }
  }
  st[2 * static_cast<int64_t>(n)] = w;
  charge(pm, work, 2.0 * read + 2.0 * keptdedup + 4.0 * (n - start));
  if (w == 0) {
    envfreep(env, &t->litstart);
    envfreep(env, &t->litadj);
    t->ncolsbuilt = 0;
    t->stamp = pm->ncolsdel;
  } else if (start == 0) {
    t->stamp = pm->ncolsdel;
  }
}

int Merge::run(int fullclean) {
  // Columns are never taken from the working model; should the count be
  // lower all the same, the lists keep covering the columns they had.
  n = std::max(pm->ncols, t->ncolsbuilt);
  if (int rc = compact()) return rc;
  if (kept == 0 && (!t->litstart || (t->ncolsbuilt == n && t->stamp == pm->ncolsdel && !marks()))) return 0;
  if (marks() && !resizemarks(env, t, pm->ncols)) return OOM;
  if (int rc = build()) return rc;
  if (kept > 0)
    if (int rc = insert()) return rc;
  int start;
  if (fullclean && pm->ncolsdel > t->stamp) start = 0;
  else if (kept == 0 && !marks()) return 0;
  else start = marks() ? 0 : g;
  clean(start);
  return 0;
}

}  // namespace

int prepcliquemerge(Env *env, const PresolveModel *pm, PresolveCliqueTable *t, int fullclean, int64_t *count,
                    double *work) {
  Merge m{env, pm, t, work};
  int rc = m.run(fullclean);
  if (count) *count = m.count;
  if (!t->litstart) t->ncolsbuilt = 0;
  // After a failure the marks stay for the next merge: released, they
  // would leave the edges of columns whose meaning changed in the lists.
  if (rc == 0) {
    envfreep(env, &t->colmark);
    t->marklen = 0;
  }
  envfree(env, m.deg);
  envfree(env, m.seen);
  return rc;
}

int prepcliqueflush(Env *env, const PresolveModel *pm, PresolveCliqueTable *t, double *work) {
  if (t->npending <= 10000) return 0;
  return prepcliquemerge(env, pm, t, 0, nullptr, work);
}

}  // namespace tvk
