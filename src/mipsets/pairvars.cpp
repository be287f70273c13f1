/*
 * Derives relations between pairs of columns from rows that link two or three columns, and uses
 * them to tighten global bounds. buildpairvars drives the build: binaries tied by equations are
 * merged, rows become relations in one store, the store is sorted and reduced literal by literal,
 * and the record's lists are drawn from what remains. The Build struct carries that store through
 * the steps. Their order matters, since the literal index relies on the sorting and the orderings
 * need the groups. proppairgroups later reads the groups of the finished record. Error code 10001
 * stands for a failed allocation.
 */
#include "mipsets/pairvars.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/miprows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "presolve/prepsmallcliq.h"
#include "runtime/malloc.h"
#include "runtime/unionfind.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Limits count entries, not bytes. The add functions drop a new entry at the limit and still
// return 0, so a full list is not an error.
constexpr int64_t MAXRELS = 2000000000;
constexpr int64_t MAXSEPS = 999999999;
constexpr int64_t MAXLIST = 1999999999;

// Both tests answer false for an index of n or more, which denotes a complement, and do not read
// types there.
bool iscont(const char *types, int j, int n) { return j < n && types[j] != 'B' && types[j] != 'I'; }
bool isbin(const char *types, int j, int n) { return j < n && types[j] == 'B'; }

// Grows a list of width ints per entry; false when memory runs out.
template <class T> bool growlist(Env *env, T **p, int64_t *cap, int64_t need, int width) {
  if (need <= *cap) return true;
  // Capacity doubles from at least 128, so a need of 129 at capacity 128 gives 256. *cap changes
  // only after the resize has succeeded.
  int64_t c = std::max<int64_t>(128, *cap);
  while (c < need) c *= 2;
  if (!envresize(env, p, static_cast<size_t>(c) * width)) return false;
  *cap = c;
  return true;
}

int addquad(Env *env, int32_t **list, int64_t *count, int64_t *cap, int a, int b, int c, int d) {
  if (*count >= MAXLIST) return 0;
  if (!growlist(env, list, cap, *count + 1, 4)) return 10001;
  int32_t *q = *list + 4 * *count;
  q[0] = a, q[1] = b, q[2] = c, q[3] = d;
  (*count)++;
  return 0;
}

int addseppair(Env *env, PairStore *st, const char *types, int a, int b, double sep) {
  if (st->nsep >= MAXSEPS) return 0;
  // seppair and sepval share sepcap. The pair list grows through a local copy, and sepcap rises
  // only when both arrays have the new size, so a failure in between leaves a capacity that both
  // can hold.
  int64_t cap = st->sepcap;
  if (!growlist(env, &st->seppair, &cap, st->nsep + 1, 2)) return 10001;
  if (cap != st->sepcap) {
    int64_t c2 = st->sepcap;
    if (!growlist(env, &st->sepval, &c2, cap, 1)) return 10001;
    st->sepcap = cap;
  }
  // Two integral columns differ by a whole number, so 1.3 becomes 2; the 1e-10 keeps rounding
  // noise above 2 from giving 3.
  if (!iscont(types, a, st->n) && !iscont(types, b, st->n)) sep = std::ceil(sep - 1e-10);
  st->seppair[2 * st->nsep] = a;
  st->seppair[2 * st->nsep + 1] = b;
  st->sepval[st->nsep++] = sep;
  return 0;
}

// The literal leads so that buildrecord finds its relations as one run, and the pair follows so
// that combinepairrelations finds each pair as one run within it.
bool relless(const PairRel &a, const PairRel &b) {
  if (a.litcol != b.litcol) return a.litcol < b.litcol;
  if (a.litval != b.litval) return a.litval < b.litval;
  if (a.r != b.r) return a.r < b.r;
  if (a.s != b.s) return a.s < b.s;
  if (a.sense != b.sense) return a.sense < b.sense;
  return a.value < b.value;
}

}  // namespace

void freepairstore(Env *env, PairStore *st) {
  envfreep(env, &st->rel);
  envfreep(env, &st->eq);
  envfreep(env, &st->ceq);
  envfreep(env, &st->conf);
  envfreep(env, &st->seppair);
  envfreep(env, &st->sepval);
}

// Accepts a null record, and also one that makerecord or makeorderings left half filled, since the
// record starts out zeroed.
void freepairvars(Env *env, PairVars **pv) {
  if (!pv || !*pv) return;
  PairVars *p = *pv;
  envfreep(env, &p->groupbeg);
  envfreep(env, &p->groupmem);
  envfreep(env, &p->groupsep);
  envfreep(env, &p->eqbeg);
  envfreep(env, &p->eqpartner);
  envfreep(env, &p->eqlitcol);
  envfreep(env, &p->eqlitval);
  envfreep(env, &p->ceqbeg);
  envfreep(env, &p->ceqcol);
  envfreep(env, &p->ceqpartner);
  envfreep(env, &p->ceqlitcol);
  envfreep(env, &p->ceqlitval);
  envfreep(env, &p->ordfirst);
  envfreep(env, &p->ordsecond);
  envfreep(env, &p->ordlitcol);
  envfreep(env, &p->ordlitval);
  envfreep(env, &p->ordval);
  envfreep(env, &p->ordbeg);
  envfreep(env, &p->ordperm);
  envfreep(env, &p->ordbeg2);
  envfreep(env, pv);
}

// Takes x_a - x_b <= value under the literal. The call may move st->rel, so pointers into it must
// not be kept across it.
int addpairrelation(Env *env, PairStore *st, const char *types, int litcol, int litval, int a, int b,
                    double value) {
  if (st->count >= MAXRELS) return 0;
  if (!growlist(env, &st->rel, &st->cap, st->count + 1, 1)) return 10001;
  PairRel &e = st->rel[st->count++];
  e.litcol = litcol;
  e.litval = litval;
  // The smaller index goes first, so both directions of a pair share one key. With a = 7, b = 2
  // and value -3 the entry reads x_2 - x_7 >= 3.
  if (b < a) {
    e.r = b, e.s = a, e.sense = '>', e.value = -value;
  } else {
    e.r = a, e.s = b, e.sense = '<', e.value = value;
  }
  // Integral differences: the bound rounds down (a '>' bound too, which
  // only weakens it).
  if (!iscont(types, e.r, st->n) && (e.s >= st->n || !iscont(types, e.s, st->n)))
    e.value = std::floor(e.value + 1e-10);
  return 0;
}

int pairrelationsfromrow(Env *env, PairStore *st, const char *types, int cnt, const int32_t *cols,
                         const double *coefs, char sense, double rhs) {
  int n = st->n;
  // Only two coefficients of equal magnitude scale to a plain difference of columns.
  if (std::fabs(std::fabs(coefs[0]) - std::fabs(coefs[1])) > 1e-10) return 0;
  int passes = sense == '=' ? 2 : 1;
  for (int pass = 0; pass < passes; pass++) {
    // An equality is read as both of its inequalities; any other row is
    // held in '<' form (a '>' row is stored negated).
    double mult = sense == '=' && pass == 0 ? -1.0 : 1.0;
    int g = cols[0], h = cols[1];
    double cg = mult * coefs[0], ch = mult * coefs[1];
    if (h < g) std::swap(g, h), std::swap(cg, ch);
    double mag = std::fabs(cg);
    if (mag <= 1e-13) return 0;
    double sg = cg > 0 ? 1.0 : -1.0;
    double o = mult * rhs / mag;
    // With equal signs the row is a sum, and it becomes a difference once x_h is replaced by its
    // complement, index h + n. For example, x_g + x_h <= 1 turns into x_g - (1 - x_h) <= 0, which
    // is why o moves by sg.
    if ((cg > 0) == (ch > 0)) {
      if (!isbin(types, g, n) || !isbin(types, h, n)) continue;
      h += n;
      o -= sg;
    }
    // Now sg * (x_g - x_h) <= o (+ condition term).
    if (cnt == 3) {
      int z = cols[2];
      double cz = mult * coefs[2] / mag;
      // A negative sg reverses the difference; after this choice x_first - x_second <= o holds in
      // both cases.
      int first = sg > 0 ? g : h, second = sg > 0 ? h : g;
      // The literal is the value of z that makes the row tightest. For x - y + 10 z <= 9, z = 1
      // leaves x - y <= -1. With a negative cz it is z = 0, where o applies unchanged.
      int rc = cz > 0 ? addpairrelation(env, st, types, z, 1, first, second, o - cz)
                      : addpairrelation(env, st, types, z, 0, first, second, o);
      if (rc) return rc;
    } else if (o < -1e-4 && !isbin(types, g, n)) {
      // Without a condition, x_g - x_h <= -2 keeps the columns at least 2 apart in every solution.
      // Complements arise only with a binary g, so h is a real column here.
      if (int rc = addseppair(env, st, types, g, h, -o)) return rc;
    }
  }
  return 0;
}

int combinepairrelations(Env *env, PairStore *st, int64_t first, int64_t end, int64_t *newend,
                         WorkCounter *counter) {
  // R stays valid throughout, because addquad grows the eq, ceq and conf lists but not rel. A
  // sense of 0 marks an entry as dropped until the last loop closes the gaps.
  PairRel *R = st->rel;
  int n = st->n;
  int64_t k = first;
  while (k < end) {
    int64_t q = k;
    while (q < end && R[q].r == R[k].r && R[q].s == R[k].s) q++;
    int64_t lo = -1, up = -1;  // the tightest '<' and '>' of the pair
    for (int64_t t = k; t < q; t++) {
      if (R[t].sense == '<') {
        if (up < 0 || R[t].value < R[up].value) up = t;
      } else if (lo < 0 || R[t].value > R[lo].value) {
        lo = t;
      }
    }
    for (int64_t t = k; t < q; t++)
      if (t != lo && t != up) R[t].sense = 0;
    if (lo >= 0 && up >= 0) {
      double e = R[up].value, d = R[lo].value;
      // A difference that is at most -1 and at least 1 is impossible, so the literal cannot hold
      // and its column must take the value 1 - litval. Both relations are dropped with it.
      if (e < d - 1e-6) {
        if (int rc = addquad(env, &st->conf, &st->nconf, &st->confcap, R[k].litcol, 1 - R[k].litval, 0, 0))
          return rc;
        R[lo].sense = R[up].sense = 0;
      } else if (e <= 1e-10 && d >= -1e-10) {
        // Both bounds at zero make the two columns equal under the literal. For a complement, n is
        // taken off s so that ceq holds two real column indices.
        int rc = R[k].s < n
                     ? addquad(env, &st->eq, &st->neq, &st->eqcap, R[k].litcol, R[k].litval, R[k].r, R[k].s)
                     : addquad(env, &st->ceq, &st->nceq, &st->ceqcap, R[k].litcol, R[k].litval, R[k].r,
                               R[k].s - n);
        if (rc) return rc;
      }
    }
    // Only relations that force a strict order stay.
    if (up >= 0 && R[up].sense && R[up].value >= -1e-4) R[up].sense = 0;
    // From here on a kept '<' value lies below -1e-4 and a kept '>' value above 1e-4, and a
    // literal keeps at most one relation per pair. pairsfromliterals can therefore read the
    // absolute value as a distance.
    if (lo >= 0 && R[lo].sense && R[lo].value <= 1e-4) R[lo].sense = 0;
    workcounteradd(counter, 4.0 * static_cast<double>(q - k));
    k = q;
  }
  int64_t w = first;
  for (int64_t t = first; t < end; t++)
    if (R[t].sense) R[w++] = R[t];
  workcounteradd(counter, 5.0 * static_cast<double>(end - first));
  *newend = w;
  return 0;
}

// Take two relations under the complements of different listed literals: at least one of them
// holds, so the smaller magnitude is a distance valid in every solution. Values of -5 under one
// and 3 under the other keep the pair 3 apart.
int pairsfromliterals(Env *env, PairStore *st, const char *types, int count, const int32_t *litcols,
                      const int32_t *litvals, const int64_t *litbeg, WorkCounter *counter) {
  int64_t total = 0;
  for (int k = 0; k < count; k++) {
    // This is the key of the complement literal: column 3 at value 1 gives 6, the relations under
    // column 3 at 0.
    int key = 2 * litcols[k] + 1 - litvals[k];
    total += litbeg[key + 1] - litbeg[key];
  }
  if (total < 2) return 0;
  // Per gathered relation: the pair and the magnitude of its value.
  MipBuf<int64_t> pair(env);
  MipBuf<double> mag(env);
  MipBuf<int32_t> from(env);
  if (!pair.alloc(static_cast<size_t>(total), 0) || !mag.alloc(static_cast<size_t>(total), 0) ||
      !from.alloc(static_cast<size_t>(total), 0))
    return 10001;
  int64_t c = 0;
  int64_t n2 = 2 * static_cast<int64_t>(st->n);
  for (int k = 0; k < count; k++) {
    int key = 2 * litcols[k] + 1 - litvals[k];
    for (int64_t t = litbeg[key]; t < litbeg[key + 1]; t++) {
      // s can reach 2n - 1 because of complements, so the factor is 2n. The pair is unpacked below
      // by division and remainder.
      pair[c] = st->rel[t].r * n2 + st->rel[t].s;
      mag[c] = std::fabs(st->rel[t].value);
      from[c++] = k;
    }
  }
  workcounteradd(counter, 6.0 * static_cast<double>(total) + 3.0 * static_cast<double>(total));
  MipBuf<int64_t> order(env);
  if (!order.alloc(static_cast<size_t>(total), 0)) return 10001;
  for (int64_t t = 0; t < total; t++) order[t] = t;
  // Larger magnitudes come first within a pair, so the first entry fixes bestlit and the first one
  // from another literal gives second.
  std::sort(order.p, order.p + total, [&](int64_t a, int64_t b) {
    if (pair[a] != pair[b]) return pair[a] < pair[b];
    if (mag[a] != mag[b]) return mag[a] > mag[b];
    return a < b;
  });
  for (int64_t t = 0; t < total;) {
    int64_t q = t;
    while (q < total && pair[order[q]] == pair[order[t]]) q++;
    // The relations of one literal count once: the largest stands for it.
    double second = -1;
    int bestlit = -1;
    for (int64_t u = t; u < q; u++) {
      int lit = from[order[u]];
      double v = mag[order[u]];
      if (bestlit < 0) {
        bestlit = lit;
      } else if (lit != bestlit && v > second) {
        second = v;
      }
    }
    if (second > 0) {
      int r = static_cast<int>(pair[order[t]] / n2), s = static_cast<int>(pair[order[t]] % n2);
      if (!isbin(types, r, st->n) && s < st->n)
        if (int rc = addseppair(env, st, types, r, s, second)) return rc;
    }
    t = q;
  }
  return 0;
}

namespace {

// The build's scratch state.
struct Build {
  MipWork *mip;
  Env *env;
  const ProblemData *pd;
  // Borrowed from mip->bounds when rows exist there, otherwise built and freed by buildpairvars.
  const MipRows *rw;
  const char *types;
  int n;
  PairStore st;
  // Has 2n nodes: j stands for binary column j and n + j for its complement.
  UnionFind *uf;
  WorkCounter *counter;
};

// The literal that stands for binary column j: its class representative.
int replit(Build &B, int j) { return unionfindroot(B.uf, j); }

// Equations of the form a x - a y = 0 make two binaries equal, and a x + a y = a makes them
// complements. Each merge is repeated for the opposite nodes, so the classes of columns and
// complements mirror each other.
int literalclasses(Build &B) {
  int n = B.n;
  for (int i = 0; i < B.pd->numconstrs; i++) {
    workcounteradd(B.counter, 5.0);
    int64_t b = B.rw->beg[i], e = B.rw->end[i];
    if (B.pd->sense[i] != '=' || e - b != 2 || B.rw->bin[i] != b) continue;
    int a = B.rw->ind[b], c = B.rw->ind[b + 1];
    if (!isbin(B.types, a, n) || !isbin(B.types, c, n)) continue;
    double va = B.rw->val[b], vc = B.rw->val[b + 1], rhs = B.pd->rhs[i];
    if (std::fabs(rhs) <= 1e-10 && std::fabs(va + vc) <= 1e-10) {
      unionfindmerge(B.uf, a, c);
      unionfindmerge(B.uf, n + a, n + c);
    } else if (std::fabs(va - rhs) <= 1e-10 && std::fabs(vc - rhs) <= 1e-10) {
      unionfindmerge(B.uf, a, n + c);
      unionfindmerge(B.uf, n + a, c);
    }
  }
  return 0;
}

int relationsfromrows(Build &B) {
  int n = B.n;
  for (int i = 0; i < B.pd->numconstrs; i++) {
    workcounteradd(B.counter, 5.0);
    int64_t b = B.rw->beg[i], e = B.rw->end[i], nb = B.rw->bin[i] - b;
    // Passes two entries ahead of the binary part, alone or with one binary, or a row of two or
    // three entries lying wholly in the binary part.
    if ((e - b != 2 && e - b != 3) || (nb != 0 && nb != 2)) continue;
    int32_t cols[3];
    double vals[3];
    int cnt = 0, nonbin = static_cast<int>(nb);
    double rhs = B.pd->rhs[i];
    for (int64_t p = b; p < e; p++) {
      int j = B.rw->ind[p];
      double a = B.rw->val[p];
      if (p - b >= nonbin) {
        int r = replit(B, j);
        // The representative is a complement, so a x_j becomes a - a x_(r - n). With 4 x_j and a
        // right-hand side of 6, the side drops to 2 and the coefficient becomes -4.
        if (r >= n) {
          rhs -= a;
          a = -a;
          j = r - n;
        } else {
          j = r;
        }
      }
      // Two entries may share a representative, so their coefficients are summed. Sums near zero
      // are removed below, and a row of three entries can go on as one of two.
      int q = 0;
      while (q < cnt && cols[q] != j) q++;
      if (q < cnt) {
        vals[q] += a;
      } else {
        cols[cnt] = j, vals[cnt++] = a;
      }
    }
    int w = 0;
    for (int q = 0; q < cnt; q++)
      if (std::fabs(vals[q]) > 1e-10) cols[w] = cols[q], vals[w++] = vals[q];
    cnt = w;
    char sense = B.pd->sense[i];
    if (cnt == 2) {
      if (int rc = pairrelationsfromrow(B.env, &B.st, B.types, 2, cols, vals, sense, rhs)) return rc;
    } else if (cnt == 3 && isbin(B.types, cols[2], n)) {
      if (int rc = pairrelationsfromrow(B.env, &B.st, B.types, 3, cols, vals, sense, rhs)) return rc;
      // Among three binaries each can serve as the condition, so the first two take the third
      // place in turn as well.
      if (isbin(B.types, cols[0], n) && isbin(B.types, cols[1], n)) {
        for (int c = 0; c < 2; c++) {
          int32_t oc[3] = {cols[1 - c], cols[2], cols[c]};
          double ov[3] = {vals[1 - c], vals[2], vals[c]};
          if (int rc = pairrelationsfromrow(B.env, &B.st, B.types, 3, oc, ov, sense, rhs)) return rc;
        }
      }
    }
  }
  return 0;
}

// The record with its equality and complement-equality lists.
int makerecord(Build &B, PairVars **out) {
  Env *env = B.env;
  int n = B.n;
  PairVars *p = envzalloc<PairVars>(env, 1);
  if (!p) return 10001;
  *out = p;
  p->n = n;
  p->eqbeg = envzalloc<int32_t>(env, n + 1);
  p->ceqbeg = envzalloc<int32_t>(env, n + 1);
  // The factor two lists an equality under both columns; the extra entry keeps the size above zero
  // when there are none.
  size_t ne = static_cast<size_t>(2 * B.st.neq) + 1, nc = static_cast<size_t>(2 * B.st.nceq) + 1;
  p->eqpartner = envalloc<int32_t>(env, ne);
  p->eqlitcol = envalloc<int32_t>(env, ne);
  p->eqlitval = envalloc<char>(env, ne);
  p->ceqcol = envalloc<int32_t>(env, nc);
  p->ceqpartner = envalloc<int32_t>(env, nc);
  p->ceqlitcol = envalloc<int32_t>(env, nc);
  p->ceqlitval = envalloc<char>(env, nc);
  // The caller already holds p through *out, and buildpairvars frees it after this return.
  if (!p->eqbeg || !p->ceqbeg || !p->eqpartner || !p->eqlitcol || !p->eqlitval || !p->ceqcol || !p->ceqpartner ||
      !p->ceqlitcol || !p->ceqlitval)
    return 10001;
  struct L {
    const int32_t *q;
    int64_t count;
    int32_t *beg;
  } lists[2] = {{B.st.eq, B.st.neq, p->eqbeg}, {B.st.ceq, B.st.nceq, p->ceqbeg}};
  // A counting sort by column: sizes go to beg[c + 1], the running sum turns them into begins, and
  // pos serves as a moving cursor so that beg stays intact.
  for (int l = 0; l < 2; l++) {
    int32_t *beg = lists[l].beg;
    for (int64_t k = 0; k < lists[l].count; k++) {
      beg[lists[l].q[4 * k + 2] + 1]++;
      beg[lists[l].q[4 * k + 3] + 1]++;
    }
    for (int j = 0; j < n; j++) beg[j + 1] += beg[j];
    MipBuf<int32_t> pos(env);
    if (!pos.alloc(static_cast<size_t>(n), 0)) return 10001;
    for (int j = 0; j < n; j++) pos[j] = beg[j];
    for (int64_t k = 0; k < lists[l].count; k++) {
      const int32_t *q = lists[l].q + 4 * k;
      for (int side = 0; side < 2; side++) {
        int c = q[2 + side], o = q[3 - side];
        int t = pos[c]++;
        if (l == 0) {
          p->eqpartner[t] = o, p->eqlitcol[t] = q[0], p->eqlitval[t] = static_cast<char>(q[1]);
        } else {
          p->ceqcol[t] = c, p->ceqpartner[t] = o, p->ceqlitcol[t] = q[0];
          p->ceqlitval[t] = static_cast<char>(q[1]);
        }
      }
    }
    workcounteradd(B.counter, (l == 0 ? 4.0 : 12.0) * 2.0 * static_cast<double>(lists[l].count) + n);
  }
  p->nceq = static_cast<int32_t>(2 * B.st.nceq);
  return 0;
}

// litbeg must match st.rel. It stays valid here, because adding separation pairs does not touch
// rel.
int separationpairs(Build &B, const int64_t *litbeg) {
  Env *env = B.env;
  int n = B.n;
  const double *lb = getgloballb(B.mip), *ub = getglobalub(B.mip);
  int32_t lc[2], lv[2] = {0, 1};
  for (int j = 0; j < n; j++) {
    workcounteradd(B.counter, 6.0);
    // A binary that is free globally takes exactly one of its two values, so its two literals form
    // a valid set for pairsfromliterals.
    if (!isbin(B.types, j, n) || lb[j] != 0.0 || ub[j] != 1.0) continue;
    lc[0] = lc[1] = j;
    if (int rc = pairsfromliterals(env, &B.st, B.types, 2, lc, lv, litbeg, B.counter)) return rc;
  }
  MipBuf<int32_t> cols(env), vals(env);
  MipBuf<double> neg(env);
  int maxlen = 1;
  for (int i = 0; i < B.pd->numconstrs; i++)
    maxlen = std::max<int>(maxlen, static_cast<int>(B.rw->end[i] - B.rw->beg[i]));
  if (!cols.alloc(static_cast<size_t>(maxlen) + 1, 0) || !vals.alloc(static_cast<size_t>(maxlen) + 1, 0))
    return 10001;
  for (int i = 0; i < B.pd->numconstrs; i++) {
    int64_t b = B.rw->beg[i];
    int len = static_cast<int>(B.rw->end[i] - b);
    const int32_t *ind = B.rw->ind + b;
    const double *val = B.rw->val + b;
    char sense = B.pd->sense[i];
    for (int dir = 0; dir < 2; dir++) {
      // Rows are held in '<' form; an equation is also read negated.
      double scale = dir == 0 ? 1.0 : -1.0;
      if (sense != '=' && dir == 1) continue;
      int f, d, e;
      // Positions f to d - 2 form a shared prefix, and each position from d - 1 to e - 1 is tried
      // as one more literal beside it.
      rowcliquerange(B.types, lb, ub, len, ind, val, 3, &f, B.pd->rhs[i], scale, &d, &e, B.counter);
      workcounteradd(B.counter, 5.0 * len);
      if (d - f <= 1) continue;
      int cnt = 0;
      // The literal is the value that raises the scaled row: 1 for a positive coefficient, 0 for a
      // negative one. Globally fixed columns are left out.
      for (int p = f; p <= d - 2; p++)
        if (lb[ind[p]] != ub[ind[p]]) cols[cnt] = ind[p], vals[cnt++] = scale * val[p] > 0 ? 1 : 0;
      if (cnt == 0) continue;
      for (int p = d - 1; p < e; p++) {
        if (!(lb[ind[p]] < ub[ind[p]] - 0.5)) continue;
        // cnt does not advance, so each further entry overwrites the previous one and the prefix
        // is kept.
        cols[cnt] = ind[p];
        vals[cnt] = scale * val[p] > 0 ? 1 : 0;
        if (int rc = pairsfromliterals(env, &B.st, B.types, cnt + 1, cols.p, vals.p, litbeg, B.counter))
          return rc;
      }
      if (cnt >= 2)
        if (int rc = pairsfromliterals(env, &B.st, B.types, cnt, cols.p, vals.p, litbeg, B.counter)) return rc;
    }
  }
  return 0;
}

// The arrays from buildpaircliques pass to the record, and freepairvars releases them. Without
// separation pairs ngroups stays 0, which also rules out orderings.
int makegroups(Build &B, PairVars *p) {
  if (B.st.nsep == 0) return 0;
  EdgeCliqueCover cover{};
  int64_t *starts = nullptr;
  int32_t *members = nullptr;
  double *wts = nullptr;
  if (int rc = buildpaircliques(B.env, B.n, B.st.nsep, B.st.seppair, B.st.sepval, &cover, nullptr, &starts, &members,
                               &wts, B.counter))
    return rc;
  p->ngroups = static_cast<int32_t>(cover.ncliques);
  p->groupbeg = starts;
  p->groupmem = members;
  p->groupsep = wts;
  return 0;
}

int makeorderings(Build &B, PairVars *p) {
  Env *env = B.env;
  int n = B.n;
  int64_t real = 0;
  // Counts relations between two real columns. The fill loop below skips the same entries, so it
  // writes exactly m elements.
  for (int64_t k = 0; k < B.st.count; k++) real += B.st.rel[k].s < n;
  workcounteradd(B.counter, 4.0 * static_cast<double>(B.st.count));
  if (p->ngroups == 0 || real < 2) return 0;
  size_t m = static_cast<size_t>(real);
  p->ordfirst = envalloc<int32_t>(env, m);
  p->ordsecond = envalloc<int32_t>(env, m);
  p->ordlitcol = envalloc<int32_t>(env, m);
  p->ordlitval = envalloc<char>(env, m);
  p->ordval = envalloc<double>(env, m);
  p->ordbeg = envzalloc<int32_t>(env, n + 1);
  p->ordperm = envalloc<int32_t>(env, m);
  p->ordbeg2 = envzalloc<int32_t>(env, n + 1);
  if (!p->ordfirst || !p->ordsecond || !p->ordlitcol || !p->ordlitval || !p->ordval || !p->ordbeg || !p->ordperm ||
      !p->ordbeg2)
    return 10001;
  struct O {
    int32_t f, s, lc;
    int32_t lv;
    double v;
  };
  MipBuf<O> o(env);
  if (!o.alloc(m, O{})) return 10001;
  size_t no = 0;
  for (int64_t k = 0; k < B.st.count; k++) {
    const PairRel &r = B.st.rel[k];
    if (r.s >= n) continue;
    // Both senses become first >= second + value with a positive value: x_2 - x_7 <= -3 is stored
    // as first 7, second 2, value 3.
    if (r.sense == '<') o[no++] = {r.s, r.r, r.litcol, r.litval, -r.value};
    else o[no++] = {r.r, r.s, r.litcol, r.litval, r.value};
  }
  std::sort(o.p, o.p + m, [](const O &a, const O &b) {
    if (a.f != b.f) return a.f < b.f;
    if (a.s != b.s) return a.s < b.s;
    if (a.lc != b.lc) return a.lc < b.lc;
    return a.lv < b.lv;
  });
  for (size_t k = 0; k < m; k++) {
    p->ordfirst[k] = o[k].f, p->ordsecond[k] = o[k].s, p->ordlitcol[k] = o[k].lc;
    p->ordlitval[k] = static_cast<char>(o[k].lv), p->ordval[k] = o[k].v;
    p->ordbeg[o[k].f + 1]++;
    p->ordbeg2[o[k].s + 1]++;
  }
  for (int j = 0; j < n; j++) p->ordbeg[j + 1] += p->ordbeg[j], p->ordbeg2[j + 1] += p->ordbeg2[j];
  MipBuf<int32_t> pos(env);
  if (!pos.alloc(static_cast<size_t>(n), 0)) return 10001;
  for (int j = 0; j < n; j++) pos[j] = p->ordbeg2[j];
  // Walking k upwards leaves the entries of one second column in ascending order of first column.
  for (size_t k = 0; k < m; k++) p->ordperm[pos[o[k].s]++] = static_cast<int32_t>(k);
  p->nord = static_cast<int32_t>(m);
  workcounteradd(B.counter, 15.0 * static_cast<double>(m) + 5.0 * n + (1.0 * m + 2.0 * n));
  return 0;
}

int buildrecord(Build &B, PairVars **out) {
  Env *env = B.env;
  int n = B.n;
  if (int rc = literalclasses(B)) return rc;
  if (int rc = relationsfromrows(B)) return rc;
  // With fewer than two relations *out stays null and no record is made, even if rows of two
  // entries gave separation pairs.
  if (B.st.count < 2) return 0;
  std::sort(B.st.rel, B.st.rel + B.st.count, relless);
  workcounteradd(B.counter, 5.0 * static_cast<double>(B.st.count));
  int64_t w = 0;
  for (int64_t k = 0; k < B.st.count;) {
    int64_t q = k;
    while (q < B.st.count && B.st.rel[q].litcol == B.st.rel[k].litcol && B.st.rel[q].litval == B.st.rel[k].litval)
      q++;
    int64_t end = q;
    if (int rc = combinepairrelations(env, &B.st, k, q, &end, B.counter)) return rc;
    // w never passes k, so the move cannot overwrite relations still to be read. The order by
    // literal survives, and litbeg depends on it.
    for (int64_t t = k; t < end; t++) B.st.rel[w++] = B.st.rel[t];
    k = q;
  }
  B.st.count = w;
  if (int rc = makerecord(B, out)) return rc;
  // Relations by literal key 2 * column + value.
  MipBuf<int64_t> litbeg(env);
  if (!litbeg.alloc(2 * static_cast<size_t>(n) + 1, 0)) return 10001;
  // Counting one slot ahead makes the sums begins: the relations of key k lie from litbeg[k] up
  // to, but not including, litbeg[k + 1].
  for (int64_t k = 0; k < B.st.count; k++) litbeg[2 * B.st.rel[k].litcol + B.st.rel[k].litval + 1]++;
  for (int64_t k = 0; k < 2 * static_cast<int64_t>(n); k++) litbeg[k + 1] += litbeg[k];
  workcounteradd(B.counter, 2.0 * static_cast<double>(B.st.count) + 2.0 * n);
  if (B.mip->bounds)
    if (int rc = separationpairs(B, litbeg.p)) return rc;
  if (B.mip->bounds && B.st.nconf > 0) {
    const double *lb = getgloballb(B.mip), *ub = getglobalub(B.mip);
    for (int64_t k = 0; k < B.st.nconf; k++) {
      // v = 1 raises the lower bound to 1 and v = 0 lowers the upper bound to 0.
      int j = B.st.conf[4 * k], v = B.st.conf[4 * k + 1];
      if (lb[j] == ub[j]) continue;
      if (int rc = addglobalbdchg(B.mip, j, v ? '>' : '<', B.counter, v ? 1.0 : 0.0)) return rc;
    }
    flushglobalbdchgs(B.mip, B.counter);
  }
  // Groups must come first, because makeorderings returns at once when ngroups is 0.
  if (int rc = makegroups(B, *out)) return rc;
  return makeorderings(B, *out);
}

}  // namespace

int buildpairvars(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars;
  freepairvars(env, &mip->pairvars);
  // The 2n literal nodes are indexed by int, so larger models get no pair variables.
  if (2.0 * n + 1 > 2e9 || n == 0) return 0;
  Build B{};
  B.mip = mip;
  B.env = env;
  B.pd = pd;
  B.types = mip->vtype;
  B.n = n;
  B.st.n = n;
  B.counter = counter;
  MipRows *own = nullptr;
  B.rw = mip->bounds ? mip->bounds->rows : nullptr;
  if (!B.rw) {
    if (buildmiprows(env, pd, mip->vtype, &own, counter)) return 10001;
    B.rw = own;
  }
  if (unionfindnew(env, &B.uf, 2 * n, nullptr, nullptr)) {
    freemiprows(env, &own);
    return 10001;
  }
  PairVars *p = nullptr;
  int rc = buildrecord(B, &p);
  unionfindfree(env, &B.uf);
  freemiprows(env, &own);
  freepairstore(env, &B.st);
  // The scratch data is freed on both paths, the partial record only on failure. On success p may
  // be null, which proppairgroups accepts.
  if (rc) {
    freepairvars(env, &p);
    return rc;
  }
  mip->pairvars = p;
  return 0;
}

// In a group of k members the largest is at least c + K (k - 1), with c the smallest lower bound.
// A member that cannot reach this has another one above it, so it is at most d - K, with d the
// largest upper bound. For three members with K = 4, c = 0 and d = 10, an upper bound of 7 is
// below 8 and drops to 6.
int proppairgroups(MipWork *mip, const double *lb, const double *ub, int *feasible, WorkCounter *counter) {
  *feasible = 1;
  PairVars *p = mip->pairvars;
  if (!p || p->ngroups == 0 || !mip->bounds) return 0;
  double tol = 10.0 * mipenv(mip)->FeasibilityTol;
  bool changed = false;
  for (int g = 0; g < p->ngroups;) {
    int64_t b = p->groupbeg[g], e = p->groupbeg[g + 1];
    double K = p->groupsep[g], m1 = static_cast<double>(e - b - 1);
    double c = 1e100, d = -1e100;
    // c and d are computed once per round. They stay valid while bounds tighten and can only be
    // looser than necessary.
    for (int64_t t = b; t < e; t++) c = std::min(c, lb[p->groupmem[t]]), d = std::max(d, ub[p->groupmem[t]]);
    workcounteradd(counter, 2.0 * static_cast<double>(e - b));
    bool anylargest = false, anysmallest = false, again = false;
    for (int64_t t = b; t < e; t++) {
      int j = p->groupmem[t];
      double uj = ub[j], lj = lb[j];
      if (K * m1 + c > uj + tol) {
        if (uj - 1e-5 > d - K) {
          if (int rc = addglobalbdchg(mip, j, '<', counter, d - K)) return rc;
          changed = true;
          // The member that set d has moved, so d may now be smaller and the group gets another
          // round.
          again |= ub[j] < uj && uj == d;
        }
      } else {
        anylargest = true;
      }
      // The mirror case: the smallest member is at most d - K (k - 1). With the same numbers that
      // is 2, so a lower bound of 3 rises to 4.
      if (K * m1 + lj > d + tol) {
        if (lj + 1e-5 < c + K) {
          if (int rc = addglobalbdchg(mip, j, '>', counter, c + K)) return rc;
          changed = true;
          again |= lb[j] > lj && lj == c;
        }
      } else {
        anysmallest = true;
      }
    }
    // Some member must be the largest and some the smallest. Three members within [0, 5] and K = 3
    // need a spread of 6, so none can be the largest and the model is infeasible.
    if (!anylargest || !anysmallest) {
      *feasible = 0;
      return 0;
    }
    // A bound set on a store already proved empty does not move: stop.
    if (mip->bounds->global->infeasible) break;
    if (!again) g++;
  }
  if (changed) flushglobalbdchgs(mip, counter);
  if (mip->bounds->global->infeasible) *feasible = 0;
  return 0;
}

}  // namespace tvk
