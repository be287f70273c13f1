// Orbits of the stored symmetry group that keep a bound vector: no search,
// only the stored generators that keep the bounds, powers of cycle
// generators whose cycles repeat their bound pattern, and products of two
// generators whose mismatches cancel.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int32_t INTMAX = 2147483647;

inline bool samebound(double a, double b) { return a == b || std::fabs(a - b) <= 1e-10; }

// The working state of one call: a union of labels inside the blocks, two
// column maps for the products, and the candidate elements (directed
// entries from -> to, the mismatching ones first).
struct Stab {
  int n;
  const double *bd;
  const int32_t *cell;
  int32_t *parent;  // per label: the label it merged into (itself: a root)
  int32_t *xmap, *ymap;  // -1: the column is not moved
  int32_t *moved;        // columns moved by the two elements of a product
  int32_t *label;        // per column: its starting label
  int32_t *cfrom, *cto;  // candidate entries
  int32_t *cbeg, *cbad;  // per candidate: first entry, mismatching entries
  int64_t nce = 0;       // entries stored
  int ncand = 0;
  double work = 0;

  int32_t find(int32_t l) {
    while (parent[l] != l) {
      parent[l] = parent[parent[l]];
      l = parent[l];
    }
    return l;
  }
  // Joins the orbits of columns a and b when they share a block; the
  // smaller label survives.
  bool merge(int32_t a, int32_t b) {
    if (a == b || cell[a] != cell[b]) return false;
    int32_t ra = find(label[a]), rb = find(label[b]);
    if (ra < rb) parent[rb] = ra;
    else if (rb < ra) parent[ra] = rb;
    return true;
  }
  void startcand() { cbeg[ncand] = static_cast<int32_t>(nce); }
  void endcand(int bad) {
    cbad[ncand] = bad;
    ncand++;
    cbeg[ncand] = static_cast<int32_t>(nce);
  }
};

// Position of the smallest shift of the cycle that keeps its bounds, as far
// as the period search looks; the cycle length when it finds none.
int cycleperiod(const Stab &S, const int32_t *c, int L) {
  int u = 0, v = 0;
  for (int i = 0; i < L; i++) {
    double b = S.bd[c[i]];
    if (samebound(b, 1.0)) u++;
    else if (samebound(b, 0.0)) v++;
    else return L;
  }
  int r = gcdint(u, v);
  if (r <= 1) return L;
  int top = std::min(r / 2, 5) - 1;
  for (int k = 1; k <= top; k++) {
    if (r % k != 0) continue;
    int H = L / (r / k);
    if (H <= 1) continue;
    bool keeps = true;
    for (int i = 0; i < L && keeps; i++) keeps = samebound(S.bd[c[i]], S.bd[c[(i + H) % L]]);
    if (keeps) return H;
  }
  return L;
}

// a * b unless it exceeds a 32-bit int: then -1.
int64_t lcmchecked(int64_t a, int64_t b) {
  int64_t g = gcdint(static_cast<int>(a), static_cast<int>(b));
  int64_t q = b / g;
  if (a > INTMAX / q) return -1;
  return a * q;
}

// Cycle generator g: merges with the generator itself when every cycle has
// constant bounds, else with its power that keeps the bounds, and keeps
// the power by half cycles as a candidate when it has mismatches. True
// when it merged.
bool cyclegen(Stab &S, const SymmetryRec *rec, int g) {
  const int32_t *e = rec->entries;
  int c0 = rec->gencycbeg[g], c1 = rec->gencycbeg[g + 1];
  bool constant = true;
  for (int c = c0; c < c1 && constant; c++) {
    int b = rec->cycbeg[c], t = rec->cycbeg[c + 1];
    for (int k = b + 1; k < t && constant; k++) constant = samebound(S.bd[e[k]], S.bd[e[b]]);
  }
  S.work += 2.0 * (rec->cycbeg[c1] - rec->cycbeg[c0]);
  if (constant) {
    bool used = false;
    for (int c = c0; c < c1; c++) {
      int b = rec->cycbeg[c], t = rec->cycbeg[c + 1];
      for (int k = b; k < t; k++) used |= S.merge(e[k], e[k + 1 < t ? k + 1 : b]);
    }
    S.work += 2.0 * (rec->cycbeg[c1] - rec->cycbeg[c0]);
    return used;
  }
  int64_t F = 1, E = 1;
  for (int c = c0; c < c1; c++) {
    int b = rec->cycbeg[c], L = rec->cycbeg[c + 1] - b;
    bool cconst = true;
    for (int k = b + 1; k < b + L && cconst; k++) cconst = samebound(S.bd[e[k]], S.bd[e[b]]);
    if (cconst) continue;
    int H = cycleperiod(S, e + b, L);
    F = lcmchecked(F, H);
    if (F > 0) E = lcmchecked(E, L % 2 ? L : L / 2);
    S.work += 4.0 * L;
    if (F < 0 || E < 0) return false;
  }
  // sigma^F keeps every bound.
  bool used = false;
  for (int c = c0; c < c1; c++) {
    int b = rec->cycbeg[c], L = rec->cycbeg[c + 1] - b;
    int s = static_cast<int>(F % L);
    if (s == 0) continue;
    for (int i = 0; i < L; i++) used |= S.merge(e[b + i], e[b + (i + s) % L]);
    S.work += 2.0 * L;
  }
  if (E == F) return used;
  // sigma^E, mismatching entries first.
  S.startcand();
  int bad = 0;
  for (int pass = 0; pass < 2; pass++)
    for (int c = c0; c < c1; c++) {
      int b = rec->cycbeg[c], L = rec->cycbeg[c + 1] - b;
      int s = static_cast<int>(E % L);
      if (s == 0) continue;
      for (int i = 0; i < L; i++) {
        int32_t a = e[b + i], to = e[b + (i + s) % L];
        if (samebound(S.bd[a], S.bd[to]) != (pass == 1)) continue;
        S.cfrom[S.nce] = a;
        S.cto[S.nce++] = to;
        bad += pass == 0;
      }
      S.work += 2.0 * L;
    }
  if (bad > 0) S.endcand(bad);
  else S.nce = S.cbeg[S.ncand];
  return used;
}

// Involution g: merges its pairs when every pair keeps the bounds, else
// keeps it as a candidate with both directions of every pair.
bool involution(Stab &S, const SymmetryRec *rec, int g) {
  const int32_t *e = rec->entries;
  int b = rec->genbeg[g], t = rec->genbeg[g + 1];
  int bad = 0;
  for (int k = b; k + 1 < t; k += 2) bad += samebound(S.bd[e[k]], S.bd[e[k + 1]]) ? 0 : 2;
  S.work += 4.0 * (t - b);
  if (bad == 0) {
    bool used = false;
    for (int k = b; k + 1 < t; k += 2) used |= S.merge(e[k], e[k + 1]);
    return used;
  }
  S.startcand();
  for (int pass = 0; pass < 2; pass++)
    for (int k = b; k + 1 < t; k += 2) {
      int32_t x = e[k], y = e[k + 1];
      if (samebound(S.bd[x], S.bd[y]) != (pass == 1)) continue;
      S.cfrom[S.nce] = x;
      S.cto[S.nce++] = y;
      S.cfrom[S.nce] = y;
      S.cto[S.nce++] = x;
    }
  S.endcand(bad);
  return false;
}

inline int32_t image(const int32_t *map, int32_t a) { return map[a] < 0 ? a : map[a]; }

// The product y * x * y of candidates x and y when their mismatches cancel
// and it keeps every bound; true when it merged.
bool product(Stab &S, int x, int y) {
  int nm = 0;
  for (int c : {x, y}) {
    int32_t *map = c == x ? S.xmap : S.ymap;
    for (int32_t k = S.cbeg[c]; k < S.cbeg[c + 1]; k++) {
      int32_t a = S.cfrom[k];
      map[a] = S.cto[k];
      if (c == x || S.xmap[a] < 0) S.moved[nm++] = a;
    }
  }
  bool ok = true;
  for (int32_t k = S.cbeg[y]; k < S.cbeg[y] + S.cbad[y] && ok; k++) {
    int32_t a = S.cfrom[k], ya = S.cto[k];
    ok = samebound(S.bd[a], S.bd[image(S.xmap, ya)]) || samebound(S.bd[ya], S.bd[image(S.xmap, a)]);
  }
  auto z = [&](int32_t a) { return image(S.ymap, image(S.xmap, image(S.ymap, a))); };
  for (int k = 0; k < nm && ok; k++) ok = samebound(S.bd[S.moved[k]], S.bd[z(S.moved[k])]);
  bool used = false;
  if (ok)
    for (int k = 0; k < nm; k++) {
      int32_t a = S.moved[k], za = z(a);
      if (za != a) used |= S.merge(a, za);
    }
  S.work += 8.0 * (S.cbeg[x + 1] - S.cbeg[x] + S.cbeg[y + 1] - S.cbeg[y]);
  for (int c : {x, y})
    for (int32_t k = S.cbeg[c]; k < S.cbeg[c + 1]; k++) S.xmap[S.cfrom[k]] = S.ymap[S.cfrom[k]] = -1;
  return used;
}

}  // namespace

int symmstabilizerorbits(Env *env, const SymmetryRec *rec, int n, int32_t *labels, const double *bound,
                         const int32_t *cell, const int32_t *order, int *count, WorkCounter *counter) {
  *count = 0;
  int ns = rec ? rec->nsimple : 0;
  int64_t nent = ns > 0 ? rec->genbeg[ns] : 0;
  size_t size = 5 * (static_cast<size_t>(n) + 1) + 2 * static_cast<size_t>(nent) + 2 * static_cast<size_t>(ns) + 1;
  int32_t *block = envalloc<int32_t>(env, size);
  if (!block) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard guard(env, block);
  Stab S{};
  S.n = n;
  S.bd = bound;
  S.cell = cell;
  size_t sn = static_cast<size_t>(n) + 1;
  S.parent = block;
  S.xmap = S.parent + sn;
  S.ymap = S.xmap + sn;
  S.moved = S.ymap + sn;
  S.label = S.moved + sn;
  S.cfrom = S.label + sn;
  S.cto = S.cfrom + nent;
  S.cbeg = S.cto + nent;
  S.cbad = S.cbeg + ns + 1;
  for (int k = 0; k < n; k++) {
    S.label[order[k]] = k;
    S.parent[k] = k;
    S.xmap[k] = S.ymap[k] = -1;
  }
  S.work += 2.0 * n;
  int used = 0;
  int nc = ns > 0 ? std::min(rec->ncyclegens, ns) : 0;
  for (int g = 0; g < nc; g++) used += cyclegen(S, rec, g);
  for (int g = nc; g < ns; g++) used += involution(S, rec, g);
  if (S.ncand >= 2)
    for (int x = 0; x < S.ncand; x++)
      for (int y = x + 1; y < S.ncand; y++)
        if (S.cbad[x] == S.cbad[y]) used += product(S, x, y);
  for (int j = 0; j < n; j++) labels[j] = S.find(S.label[j]);
  S.work += 2.0 * n;
  *count = used;
  workcounteradd(counter, S.work);
  return 0;
}

}  // namespace tvk
