/*
 * Separates three families of cuts at the relaxation point x from the pairwise relations held in a
 * PairVars: sums over groups of separated values, odd cycles of conditional equalities, and bounds
 * on one column from the members ordered before or after it. seppairvarcuts runs them in that
 * order. All three assemble a row in the same ind and val buffers and hand it to addsepcut before
 * the next row overwrites it. A >= row is passed with sense '<' and scale -1. A nonzero code ends
 * the run at once, 10001 standing for a failed allocation, and cuts added until then stay counted
 * in ncuts.
 */
#include "cuts/pairvarcuts.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/pairvars.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "runtime/heap.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// How far the literal (z, v) is from true at x.
double litdist(const double *x, int z, int v) { return v ? 1.0 - x[z] : x[z]; }

// State shared by the group and cycle separators for one call. ind and val hold the row under
// construction, so only one row can be pending at a time; the other pointers are borrowed.
struct Sep {
  NodeHandle *node;
  MipWork *mip;
  const double *x;
  const PairVars *pv;
  const double *lb, *ub;
  int n;
  int *ncuts;
  WorkCounter *counter;
  MipBuf<int32_t> ind;
  MipBuf<double> val;
  explicit Sep(Env *env) : ind(env), val(env) {}
};

// Submits the first len entries of ind and val. ncuts grows only when addsepcut returns 0.
int addcut(Sep &S, int len, double rhs, double scale, int rank) {
  int rc = addsepcut(S.node, len, S.ind.p, S.val.p, '<', CUT_PAIRVAR, rank, 0, rhs, scale, 0, S.counter);
  if (!rc) (*S.ncuts)++;
  return rc;
}

// Pairwise separated values cannot all lie close together: the k smallest
// sum to at least k f + K k(k-1)/2, the k largest to at most k o - K k(k-1)/2.
int groupsumcuts(Sep &S) {
  // For each side the members are scanned in order of x, and t is the violation of the cut on the
  // first k of them. With K = 2, lower bounds 0 and three values at 0, t runs 0, 2, 6, and the
  // prefix of three gives x1 + x2 + x3 >= 6, the sum of 0, 2 and 4.
  const PairVars *pv = S.pv;
  Env *env = mipenv(S.mip);
  int64_t maxsize = 0;
  for (int g = 0; g < pv->ngroups; g++) maxsize = std::max(maxsize, pv->groupbeg[g + 1] - pv->groupbeg[g]);
  MipBuf<int32_t> cols(env);
  if (!cols.alloc(static_cast<size_t>(maxsize), 0)) return 10001;
  int64_t largest = 0;
  for (int g = 0; g < pv->ngroups; g++) {
    int64_t b = pv->groupbeg[g];
    int m = static_cast<int>(pv->groupbeg[g + 1] - b);
    double K = pv->groupsep[g];
    for (int k = 0; k < m; k++) cols[k] = pv->groupmem[b + k];
    // Ties are broken by column number, so the order and the resulting cuts are determined by x
    // alone.
    std::sort(cols.p, cols.p + m, [&](int a, int c) { return S.x[a] != S.x[c] ? S.x[a] < S.x[c] : a < c; });
    workcounteradd(S.counter, 4.0 * m);
    for (int side = -1; side <= 1; side += 2) {
      // side -1 scans up from the smallest value, +1 down from the largest.
      double e = 0, sum = 0, bound = side < 0 ? 1e100 : -1e100, prefbound = bound;
      bool noted = false, stop = false;
      // The extra pass k = m + 1 leaves t at -1, which makes a violation still rising at the last
      // member count as a peak and get its cut.
      for (int k = 1; k <= m + 1 && !stop; k++) {
        double t = -1;
        // Kept from before member k joins, because a cut emitted in this pass covers only the
        // first k - 1 members and may use their tighter bound.
        prefbound = bound;
        if (k <= m) {
          int j = cols[side < 0 ? k - 1 : m - k];
          double bj = side < 0 ? S.lb[j] : S.ub[j];
          bound = side < 0 ? std::min(bound, bj) : std::max(bound, bj);
          sum += S.x[j];
          double kk = k;
          // An infinite bound rules out this prefix and all longer ones. t stays -1, so the prefix
          // before it can still be emitted before the loop ends.
          if (side < 0 ? bj <= -1e30 : bj >= 1e30) stop = true;
          else t = K * kk * (kk - 1) / 2 + (side < 0 ? kk * bound - sum : sum - kk * bound);
        }
        if (t > e) {
          noted = true;
        } else if (noted) {
          // noted stays set after a cut, so while the violation falls each further prefix still
          // above 0.001 yields a cut too. Dropping to 0.001 or less clears it until t rises again.
          if (e > 0.001) {
            // The prefix of k - 1 members, bounded by its own extreme bound.
            int len = k - 1;
            double lk = len, spread = K * lk * (lk - 1) / 2;
            double rhs = side < 0 ? lk * prefbound + spread : lk * prefbound - spread;
            for (int q = 0; q < len; q++) S.ind[q] = cols[side < 0 ? q : m - 1 - q], S.val[q] = 1.0;
            if (int rc = addcut(S, len, rhs, side < 0 ? -1.0 : 1.0, 1)) return rc;
            largest = std::max<int64_t>(largest, len);
          } else {
            noted = false;
          }
        }
        e = t;
      }
    }
  }
  workcounteradd(S.counter, static_cast<double>(largest));
  return 0;
}

// A cycle of conditional equalities with an odd number of complement
// equalities says x_g = 1 - x_g: its literals cannot all be true.
int oddcyclecuts(Sep &S) {
  // Shortest-path search on nodes 2 * c + par, where par is the parity of complement equalities
  // used since the start column. Each complement entry s0 between g and h is closed by a path from
  // 2 * g to 2 * h, which has an even number of them, so the whole cycle has an odd number.
  const PairVars *pv = S.pv;
  Env *env = mipenv(S.mip);
  int n = S.n;
  int neq = pv->eqbeg[n], nceq = pv->ceqbeg[n];
  MipBuf<int32_t> weq(env), wceq(env), dist(env), prednode(env), predentry(env), visited(env), coef(env),
      touched(env);
  if (!weq.alloc(static_cast<size_t>(neq), 1) || !wceq.alloc(static_cast<size_t>(nceq), 1) ||
      !dist.alloc(2 * static_cast<size_t>(n), -1) || !prednode.alloc(2 * static_cast<size_t>(n), -1) ||
      !predentry.alloc(2 * static_cast<size_t>(n), 0) || !visited.alloc(2 * static_cast<size_t>(n), 0) ||
      !coef.alloc(static_cast<size_t>(n), 0) || !touched.alloc(static_cast<size_t>(n), 0))
    return 10001;
  // Literal distance in thousandths, rounded up: 0.25 gives 251, 0 gives 1 and 1 gives 1001.
  // Rounding up means that a path within the integer limit L is within it in true distances as
  // well, and the least weight of 1 favours short cycles.
  auto weight = [&](int z, int v) {
    double d = litdist(S.x, z, v);
    return d <= 0 ? 1 : 1 + static_cast<int>(std::min(1000.0, std::floor(1000.0 * d)));
  };
  for (int k = 0; k < neq; k++) weq[k] = weight(pv->eqlitcol[k], pv->eqlitval[k]);
  for (int k = 0; k < nceq; k++) wceq[k] = weight(pv->ceqlitcol[k], pv->ceqlitval[k]);
  workcounteradd(S.counter, 4.0 * (neq + nceq));
  IndexHeap *heap = nullptr;
  if (heapnewint(env, 2 * n, &heap)) return 10001;
  double start = S.counter ? S.counter->work : 0;
  // Work limit for all starts together, tested only between starts; without a counter there is no
  // limit.
  double budget = 1e8 + 0.01 * (S.mip->top ? S.mip->top->rootwork : S.mip->rootwork);
  // Per column: met as a value-1 / value-0 literal of the cycle.
  MipBuf<int32_t> hit1(env), hit0(env);
  // The heap is freed by hand on this exit, since unlike the buffers it is held by a plain
  // pointer.
  if (!hit1.alloc(static_cast<size_t>(n), 0) || !hit0.alloc(static_cast<size_t>(n), 0)) {
    heapfreeint(env, &heap);
    return 10001;
  }
  int rc = 0;
  for (int s0 = 0; s0 < nceq && !rc; s0++) {
    if (S.counter && S.counter->work - start > budget) break;
    int g = pv->ceqcol[s0], h = pv->ceqpartner[s0];
    // A relation is started from its g <= h entry only. Weight 1001 marks an entry that is
    // finished or whose literal is false at x.
    if (g > h || wceq[s0] >= 1001) continue;
    int z0 = pv->ceqlitcol[s0], v0 = pv->ceqlitval[s0];
    double a = litdist(S.x, z0, v0);
    if (a >= 0.999) continue;
    if (std::fabs(S.x[g] - std::round(S.x[g])) <= 1e-5 && std::fabs(S.x[h] - std::round(S.x[h])) <= 1e-5) continue;
    // The cut needs the literal distances of the cycle to sum to less than 1. After a for the
    // closing literal and a margin of 0.001, this is what the path may use: a = 0.5 leaves about
    // 499.
    int L = static_cast<int>(std::floor((1.0 - a - 0.001) * 1000.0));
    int nvis = 0, target = 2 * h;
    // A column tied to its own complement is already an odd cycle, so its single literal gives the
    // cut without a search.
    bool found = g == h;
    if (!found) {
      dist[2 * g] = 0;
      visited[nvis++] = 2 * g;
      heapinsertint(heap, 2 * g, 0);
      workcounteradd(S.counter, 10.0);
      while (heapsizeint(heap) > 0) {
        int key = 0;
        int u = heappopint(heap, &key);
        workcounteradd(S.counter, 4.0);
        if (u == target) {
          found = true;
          break;
        }
        // Heap keys are negated distances, so the nearest node is popped first and its distance is
        // recovered by negating the key.
        int c = u / 2, par = u % 2, du = -key;
        for (int kind = 0; kind < 2; kind++) {
          int b = kind ? pv->ceqbeg[c] : pv->eqbeg[c], e = kind ? pv->ceqbeg[c + 1] : pv->eqbeg[c + 1];
          workcounteradd(S.counter, 4.0 * (e - b));
          for (int t = b; t < e; t++) {
            // The closing entry itself may not be part of the path, and the path may not come back
            // to g in either parity.
            if (kind && t == s0) continue;
            int q = kind ? pv->ceqpartner[t] : pv->eqpartner[t];
            if (q == g) continue;
            int dv = du + (kind ? wceq[t] : weq[t]);
            if (dv > L) continue;
            // A plain equality keeps the parity, a complement equality flips it.
            int v = 2 * q + (kind ? 1 - par : par);
            if (dist[v] < 0) {
              dist[v] = dv;
              visited[nvis++] = v;
              heapinsertint(heap, v, -dv);
            } else if (dv < dist[v] && heapcontainsint(heap, v)) {
              dist[v] = dv;
              heapsetkeyint(heap, v, -dv);
            } else {
              continue;
            }
            prednode[v] = u;
            // Complement entries are stored as -t - 1 so that the sign tells the two lists apart
            // even for entry 0, which becomes -1.
            predentry[v] = kind ? -t - 1 : t;
            workcounteradd(S.counter, 10.0);
          }
        }
      }
      heapclearint(heap);
    }
    if (found) {
      // The literals of the cycle, once each; a column met at both values
      // makes the statement empty (one of its literals is always false).
      int nt = 0;
      auto addlit = [&](int z, int v) {
        if (!hit1[z] && !hit0[z]) touched[nt++] = z;
        (v ? hit1 : hit0)[z] = 1;
      };
      addlit(z0, v0);
      int steps = 0;
      // Walks the predecessors back from h to g; for g == h there is no path to walk.
      for (int u = target; !(g == h) && u != 2 * g; u = prednode[u], steps++) {
        int t = predentry[u];
        if (t >= 0) addlit(pv->eqlitcol[t], pv->eqlitval[t]);
        else addlit(pv->ceqlitcol[-t - 1], pv->ceqlitval[-t - 1]);
      }
      workcounteradd(S.counter, 5.0 * steps + 2.0 * nt + 2.0);
      bool mixed = false;
      int len = 0;
      double rhs = 1;
      for (int k = 0; k < nt; k++) {
        int z = touched[k];
        if (hit1[z] && hit0[z]) mixed = true;
        S.ind[len] = z;
        // The row says that the literal distances sum to at least 1. A value-0 literal contributes
        // z, a value-1 literal 1 - z, whose constant moves to the right: literals y = 1 and z = 0
        // give -y + z >= 0.
        S.val[len++] = hit0[z] ? 1.0 : -1.0;
        if (!hit0[z]) rhs -= 1;
        hit1[z] = hit0[z] = 0;
      }
      if (!mixed) rc = addcut(S, len, rhs, -1.0, 8);
    }
    // Only the nodes reached are reset, which keeps the cost of a start proportional to its
    // search. dist must be -1 everywhere before the next one.
    for (int k = 0; k < nvis; k++) dist[visited[k]] = -1, prednode[visited[k]] = -1;
    workcounteradd(S.counter, 2.0 * nvis);
    // Never start from or pass through this entry again.
    wceq[s0] = 1001;
    // The same relation also appears in the list of h; it is retired there too, whether or not a
    // cycle was found.
    for (int t = pv->ceqbeg[h]; t < pv->ceqbeg[h + 1]; t++)
      if (pv->ceqpartner[t] == g && pv->ceqlitcol[t] == z0 && pv->ceqlitval[t] == v0) wceq[t] = 1001;
  }
  heapfreeint(env, &heap);
  return rc;
}

}  // namespace

// For each member v, bounds x_v by the extreme bound A plus a push o[q] for each member q whose
// literal puts it before v (mirrored on the upper side). Pushes add up because members are
// pairwise separated by K and thus lie in some sequence. mark must be 0 for all columns on entry
// and is 0 again on return.
int sepsequencecuts(NodeHandle *node, MipWork *mip, const double *x, const int32_t *members, int size,
                    const PairVars *pv, double K, int side, int32_t *mark, double *o, int32_t *cutind,
                    double *cutval, int *ncuts, WorkCounter *counter) {
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  // Own relations of v: those that put a partner before v on this side;
  // lower side: v first (x_v >= x_p + value), upper side: v second.
  auto ownbeg = [&](int v) { return side < 0 ? pv->ordbeg[v] : pv->ordbeg2[v]; };
  auto ownend = [&](int v) { return side < 0 ? pv->ordbeg[v + 1] : pv->ordbeg2[v + 1]; };
  auto succbeg = [&](int v) { return side < 0 ? pv->ordbeg2[v] : pv->ordbeg[v]; };
  auto succend = [&](int v) { return side < 0 ? pv->ordbeg2[v + 1] : pv->ordbeg[v + 1]; };
  // Positions in the ordbeg lists are relation numbers themselves; positions in the ordbeg2 lists
  // are translated through ordperm.
  auto rel = [&](int t, bool own) { return own == (side < 0) ? t : pv->ordperm[t]; };
  auto partner = [&](int r, int v) { return pv->ordfirst[r] == v ? pv->ordsecond[r] : pv->ordfirst[r]; };
  // mark is 0 outside the group, -1 for a member and 1 for a member related to another member. The
  // tests below accept both nonzero values, so the order in which members are upgraded does not
  // matter.
  for (int k = 0; k < size; k++) mark[members[k]] = -1;
  int nmarked = 0, withown = 0;
  for (int k = 0; k < size; k++) {
    int v = members[k];
    bool any = false, own = false;
    for (int t = ownbeg(v); t < ownend(v) && !own; t++)
      if (mark[partner(rel(t, true), v)]) own = any = true;
    for (int t = succbeg(v); t < succend(v) && !any; t++)
      if (mark[partner(rel(t, false), v)]) any = true;
    if (any) mark[v] = 1, nmarked++;
    withown += own;
  }
  workcounteradd(counter, 7.0 * size);
  int rc = 0;
  double A = side < 0 ? 1e100 : -1e100;
  for (int k = 0; k < size; k++)
    if (mark[members[k]] == 1) A = side < 0 ? std::min(A, lb[members[k]]) : std::max(A, ub[members[k]]);
  // Needs two related members and at least one own relation. The limit on A also drops infinite
  // bounds.
  if (nmarked >= 2 && withown > 0 && std::fabs(A) <= 1e6) {
    // How far each marked member pushes the members placed after it.
    for (int k = 0; k < size; k++) {
      int p = members[k];
      if (mark[p] != 1) continue;
      double G = 1e100;
      int reached = 0;
      int last = -1;
      for (int t = succbeg(p); t < succend(p); t++) {
        int r = rel(t, false), q = partner(r, p);
        if (mark[q] != 1) continue;
        if (q != last) reached++, last = q;
        G = std::min(G, pv->ordval[r]);
      }
      workcounteradd(counter, 4.0 * (succend(p) - succbeg(p)) + 1.0);
      // The member following p may be any of the others, so the smallest relation value G can
      // replace K only if p has a relation to every other marked member. Counting partners by
      // comparing with last relies on the relations being sorted by partner.
      o[p] = reached == nmarked - 1 && G > K ? G : K;
    }
    for (int k = 0; k < size && !rc; k++) {
      int v = members[k];
      if (mark[v] != 1) continue;
      int len = 1;
      cutind[0] = v, cutval[0] = 1.0;
      double C = x[v], F = A;
      int b = ownbeg(v), e = ownend(v);
      workcounteradd(counter, 11.0 * (e - b));
      // Relations come sorted by partner: per partner the most nearly true literal.
      for (int t = b; t < e;) {
        int q = partner(rel(t, true), v);
        int best = -1;
        double bd = 2;
        int u = t;
        for (; u < e && partner(rel(u, true), v) == q; u++) {
          int r = rel(u, true);
          double d = litdist(x, pv->ordlitcol[r], pv->ordlitval[r]);
          if (d < bd) bd = d, best = r;
        }
        t = u;
        // One literal per partner, because q pushes v once however many of its literals are true.
        if (mark[q] != 1 || best < 0) continue;
        int z = pv->ordlitcol[best], lv = pv->ordlitval[best];
        // Lower side with o[q] = 5: a value-1 literal gives x_v - 5 z >= A, a value-0 literal
        // gives x_v + 5 z >= A + 5, hence the change of F below. The upper side has all signs
        // reversed.
        double c = side < 0 ? (lv ? -o[q] : o[q]) : (lv ? o[q] : -o[q]);
        if (!lv) F += side < 0 ? o[q] : -o[q];
        int pos = 1;
        while (pos < len && cutind[pos] != z) pos++;
        // A literal on v itself is merged into the entry of x_v at position 0, and a column
        // serving several partners accumulates its coefficients, so no column is listed twice.
        if (z == v) pos = 0;
        if (pos == len) cutind[len] = z, cutval[len++] = 0;
        cutval[pos] += c;
        C += c * x[z];
        workcounteradd(counter, 2.0);
      }
      double viol = side < 0 ? F - C : C - F;
      // len > 1 leaves out a row that would only restate a bound on x_v.
      if (len > 1 && viol > 0.001) {
        rc = addsepcut(node, len, cutind, cutval, '<', CUT_PAIRVAR, 1, 0, F, side < 0 ? -1.0 : 1.0, 0, counter);
        if (!rc) (*ncuts)++;
      }
    }
  }
  // Runs after a failed addsepcut as well, since the caller reuses mark for the next side and
  // group.
  for (int k = 0; k < size; k++) mark[members[k]] = 0;
  workcounteradd(counter, 2.0 * size);
  return rc;
}

int seppairvarcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  const PairVars *pv = mip->pairvars;
  if (!pv) return 0;
  Env *env = mipenv(mip);
  Sep S(env);
  S.node = node, S.mip = mip, S.x = x, S.pv = pv, S.n = pv->n, S.ncuts = ncuts, S.counter = counter;
  S.lb = getgloballb(mip), S.ub = getglobalub(mip);
  // Sized by the number of columns, as no row built here lists a column twice.
  if (!S.ind.alloc(static_cast<size_t>(S.n) + 1, 0) || !S.val.alloc(static_cast<size_t>(S.n) + 1, 0)) return 10001;
  if (pv->ngroups > 0)
    if (int rc = groupsumcuts(S)) return rc;
  if (pv->nceq > 0)
    if (int rc = oddcyclecuts(S)) return rc;
  // Sequence cuts combine order relations with the separation K of a group, so both must be
  // present.
  if (pv->nord > 0 && pv->ngroups > 0) {
    MipBuf<int32_t> mark(env);
    MipBuf<double> o(env);
    if (!mark.alloc(static_cast<size_t>(S.n), 0) || !o.alloc(static_cast<size_t>(S.n), 0)) return 10001;
    for (int g = 0; g < pv->ngroups; g++) {
      int64_t b = pv->groupbeg[g];
      int size = static_cast<int>(pv->groupbeg[g + 1] - b);
      for (int side = -1; side <= 1; side += 2)
        if (int rc = sepsequencecuts(node, mip, x, pv->groupmem + b, size, pv, pv->groupsep[g], side, mark.p, o.p,
                                     S.ind.p, S.val.p, ncuts, counter))
          return rc;
    }
  }
  return 0;
}

}  // namespace tvk
