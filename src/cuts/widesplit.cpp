// Wide split cuts. A row tight at the point is read as activity <= rhs;
// its columns strictly inside their bounds form the free part F, the
// integer ones among them the integer part I with minimum o. The values
// I - o can take are built as a sorted list below a window [lo, hi] (the
// values that, with the continuous free columns in their range [t, u],
// would give the point's free activity S). When none lands in the window,
// every integer point has F <= A = o + L + u or F >= B = o + U + t with
// A < S < B, and the row, written through the deviations of its at-bound
// columns from their bounds, yields the disjunctive cut of that split.
//
// Binaries of one clique are one choice. The cliques among a row's free
// binaries (duplicates recognised by a hash of their row literals) form
// groups; while many grouped binaries lie outside the largest group, that
// group is taken out as one choice among its alternatives; the binaries
// left in groups are enumerated depth first under all their groups at
// once. Integer columns at the bound from which they can only raise the
// integer part join it when they leave the gap (L, U) empty, which takes
// them out of the cut.
#include "cuts/widesplit.h"

#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "env/env.h"
#include "env/limits.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int CUT_WIDESPLIT = 29;
constexpr double BIG = 1e100;
constexpr double INFBD = 1e30;
constexpr int GROUP_CAP = 65536;
constexpr int HASH_SLOTS = 65521;
constexpr int ENUM_FREE = 16;      // grouped binaries enumerated beside the largest group
constexpr int COLLECT_CAP = 1023;  // values collected by the enumeration before a trim
constexpr double ENUM_NODES = 1e6; // nodes of one enumeration before the row is given up

bool isintegral(double v) { return std::fabs(v - std::round(v)) <= 1e-10; }

// Entry states of a row.
enum EntryState : int8_t { FREE = 0, ATLB = 1, ATUB = 2, FIXED = 3, JOINED = 4 };

struct Group {
  int32_t beg, len;  // members in Sep::grpmem
  int32_t live;      // members whose binary has not been taken out
};

struct Sep {
  NodeHandle *node;
  MipWork *mip;
  Env *env;
  const double *x, *lb, *ub;
  const char *vtype;
  int n, m;
  int param;
  int32_t visit = 0;  // stamp of the clique being counted
  double work = 0;
  int added = 0;
  // Per column: position of a free binary in the row (-1 none) and the
  // stamp of the clique that last counted it.
  MipBuf<int32_t> colpos, colstamp;
  // Hash slots of the cliques taken for a row, stamped with the row + 1.
  MipBuf<int32_t> hashslot;
  // Per row entry.
  MipBuf<int8_t> state;
  MipBuf<int8_t> out;    // binary taken out with the largest group
  MipBuf<int8_t> inenum; // binary left to the depth-first enumeration
  MipBuf<double> a, c;
  MipBuf<int32_t> ind;
  MipBuf<int32_t> bins;  // free binary entries, sorted by |a|
  // Groups: members are entry position * 2 + (1 when complemented).
  MipBuf<Group> groups;
  MipBuf<int32_t> grpmem;
  // Per row entry, its memberships (group * 2 + complemented) from membbeg.
  MipBuf<int32_t> membbeg, membcnt, memb, membfill;
  MipBuf<int8_t> gtrue;  // per group, a literal set true in the enumeration
  MipBuf<double> alts;
  // Ordinary items.
  MipBuf<double> itval, itmult, gvals;
  MipBuf<int32_t> itorder;
  // Value lists and the values the enumeration collects.
  MipBuf<double> list, tmp, coll;
  explicit Sep(Env *e)
      : env(e), colpos(e), colstamp(e), hashslot(e), state(e), out(e), inenum(e), a(e), c(e), ind(e), bins(e),
        groups(e), grpmem(e), membbeg(e), membcnt(e), memb(e), membfill(e), gtrue(e), alts(e), itval(e),
        itmult(e), gvals(e), itorder(e), list(e), tmp(e), coll(e) {}
};

// Collects the groups of the row's free binaries from one clique table: a
// clique that holds two or more of the row's literals and whose hash of
// those literals has not yet been seen for this row. False once the member
// store is full.
bool collectgroups(Sep &S, const CliqueTable *t, int row, int nbins, int *ngroups, int *nmem) {
  if (!t || t->count <= 0) return true;
  int tag = row + 1;
  for (int q = 0; q < nbins; q++) {
    int p = S.bins[q];
    int j = S.ind[p];
    if (j >= t->n) continue;
    for (int side = 0; side < 2; side++)
      for (int e = side ? t->headneg[j] : t->headpos[j]; e >= 0; e = t->next[e]) {
        int cl = t->clique[e];
        int beg = *nmem, cnt = 0;
        bool clash = false;
        uint32_t hash = 0;
        int32_t ctag = ++S.visit;
        for (int32_t k = t->start[cl]; k < t->start[cl + 1]; k++) {
          int32_t lit = t->lits[k];
          int col = lit >= 0 ? lit : ~lit;
          S.work += 3;
          if (col >= S.n || S.colpos[col] < 0) continue;
          if (S.colstamp[col] == ctag) clash = true;  // both literals of one column
          S.colstamp[col] = ctag;
          if (*nmem + cnt >= GROUP_CAP) return false;
          int32_t mem = S.colpos[col] * 2 + (lit < 0 ? 1 : 0);
          S.grpmem[beg + cnt++] = mem;
          hash = hash * 31u + static_cast<uint32_t>(col * 2 + (lit < 0 ? 1 : 0));
        }
        if (cnt < 2 || clash) continue;
        int32_t &slot = S.hashslot[hash % HASH_SLOTS];
        if (slot == tag) continue;  // this clique (or its twin) was taken
        slot = tag;
        S.groups[(*ngroups)++] = Group{beg, cnt, cnt};
        *nmem += cnt;
      }
  }
  return true;
}

// The value of a binary of the integer part above o: a x - min(a, 0).
double binvalue(double a, int v) { return v ? std::max(a, 0.0) : std::max(-a, 0.0); }

// Takes a binary out of every group it is in.
void takeout(Sep &S, int p) {
  S.out[p] = 1;
  for (int t = 0; t < S.membcnt[p]; t++) S.groups[S.memb[S.membbeg[p] + t] >> 1].live--;
}

// True while the binary lies in a group with two or more live members.
bool grouped(const Sep &S, int p) {
  if (S.out[p]) return false;
  for (int t = 0; t < S.membcnt[p]; t++)
    if (S.groups[S.memb[S.membbeg[p] + t] >> 1].live >= 2) return true;
  return false;
}

// While more than ENUM_FREE grouped binaries lie outside the largest
// group, that group is taken out: exactly one of its alternatives (no
// literal true, or one of them) is added to the list.
void takelargest(Sep &S, ReachList *R, int ngroups, int nbins) {
  Group *g = S.groups.p;
  while (!R->hit && !R->overflow) {
    int big = -1;
    for (int k = 0; k < ngroups; k++)
      if (g[k].live >= 2 && (big < 0 || g[k].live > g[big].live)) big = k;
    S.work += ngroups;
    if (big < 0) return;
    // Binaries of the largest group are flagged in inenum for the count.
    for (int t = 0; t < g[big].len; t++) S.inenum[S.grpmem[g[big].beg + t] >> 1] = 1;
    int outside = 0;
    for (int q = 0; q < nbins; q++) {
      int p = S.bins[q];
      if (!S.inenum[p] && grouped(S, p)) outside++;
      S.work += 1 + S.membcnt[p];
    }
    for (int t = 0; t < g[big].len; t++) S.inenum[S.grpmem[g[big].beg + t] >> 1] = 0;
    if (outside <= ENUM_FREE) return;
    double base = 0;
    for (int t = 0; t < g[big].len; t++) {
      int32_t mem = S.grpmem[g[big].beg + t];
      int p = mem >> 1;
      if (S.out[p]) continue;
      if (mem & 1) base += S.a[p];
      if (S.a[p] < 0) base -= S.a[p];
    }
    int na = 0;
    S.alts[na++] = base;
    for (int t = 0; t < g[big].len; t++) {
      int32_t mem = S.grpmem[g[big].beg + t];
      int p = mem >> 1;
      if (S.out[p]) continue;
      double v = mem & 1 ? base - S.a[p] : base + S.a[p];
      if (base > 0) v = std::max(v, 0.0);
      S.alts[na++] = v;
      takeout(S, p);
    }
    S.work += 4.0 * na;
    for (int t = 0; t < na; t++)
      if (S.alts[t] > R->hi + 1e-6) R->above = std::min(R->above, S.alts[t]);
    na = trimreachvalues(na, S.alts.p, R->hi + 1e-6);
    mergereachvalues(R, na, S.alts.p, &S.work);
  }
}

// Depth-first enumeration of the binaries left in groups: a literal set
// true excludes the other literals of each of its groups. Values below the
// window are collected, one above lowers R->above, one inside it is a hit.
struct Enum {
  Sep &S;
  ReachList *R;
  const int32_t *order;
  int count;
  int ncoll = 0;
  double nodes = 0;
  bool fail = false;  // the row is given up
};

bool setlit(Sep &S, int p, int v, int delta) {
  // delta +1 sets the binary's true literals, -1 clears them again; on a
  // clash while setting nothing is changed and false is returned.
  int b = S.membbeg[p], n = S.membcnt[p];
  if (delta > 0)
    for (int t = 0; t < n; t++) {
      int32_t mb = S.memb[b + t];
      if ((mb & 1) != v && S.groups[mb >> 1].live >= 2 && S.gtrue[mb >> 1]) return false;
    }
  for (int t = 0; t < n; t++) {
    int32_t mb = S.memb[b + t];
    if ((mb & 1) != v && S.groups[mb >> 1].live >= 2) S.gtrue[mb >> 1] = delta > 0;
  }
  return true;
}

void enumerate(Enum &E, int depth, double sum) {
  Sep &S = E.S;
  ReachList *R = E.R;
  if (E.fail || R->hit) return;
  if (++E.nodes > ENUM_NODES) {
    E.fail = true;
    return;
  }
  if (sum >= R->above) return;
  if (depth == E.count) {
    if (sum > R->hi + 1e-6) {
      R->above = sum;
    } else if (sum >= R->lo - 1e-6) {
      R->hit = 1;
    } else {
      if (E.ncoll == COLLECT_CAP) {
        E.ncoll = trimreachvalues(E.ncoll, S.coll.p, R->hi + 1e-6);
        if (E.ncoll > 511) {
          E.fail = true;
          return;
        }
      }
      S.coll[E.ncoll++] = sum;
    }
    return;
  }
  int p = E.order[depth];
  double a = S.a[p];
  // The value that adds nothing first.
  int first = a > 0 ? 0 : 1;
  for (int k = 0; k < 2; k++) {
    int v = k ? 1 - first : first;
    if (!setlit(S, p, v, 1)) continue;
    enumerate(E, depth + 1, sum + binvalue(a, v));
    setlit(S, p, v, -1);
    if (E.fail || R->hit) return;
  }
}

// The reachable values of the integer part above o; false when the row
// cannot give a split. On success *L and *U bound the gap, *g is the
// common divisor of the item values, and R holds the list.
bool reachgap(Sep &S, ReachList &R, int row, int len, int nbins, int mark, double *L, double *U, double *g) {
  R.v[0] = 0;
  if (0 > R.hi + 1e-6) return false;
  if (0 >= R.lo - 1e-6) return false;
  for (int k = 0; k < len; k++) {
    S.out[k] = 0;
    S.inenum[k] = 0;
    S.membcnt[k] = 0;
  }
  std::sort(S.bins.p, S.bins.p + nbins,
            [&](int32_t p, int32_t q) { return std::fabs(S.a[p]) < std::fabs(S.a[q]); });
  int ngroups = 0, nmem = 0;
  for (int q = 0; q < nbins; q++) S.colpos[S.ind[S.bins[q]]] = S.bins[q];
  if (collectgroups(S, S.mip->cliques, row, nbins, &ngroups, &nmem))
    collectgroups(S, S.mip->implcliques, row, nbins, &ngroups, &nmem);
  for (int q = 0; q < nbins; q++) S.colpos[S.ind[S.bins[q]]] = -1;
  // Memberships of each binary.
  for (int k = 0; k < ngroups; k++)
    for (int t = 0; t < S.groups[k].len; t++) S.membcnt[S.grpmem[S.groups[k].beg + t] >> 1]++;
  int pos = 0;
  for (int k = 0; k < len; k++) {
    S.membbeg[k] = pos;
    S.membfill[k] = pos;
    pos += S.membcnt[k];
  }
  for (int k = 0; k < ngroups; k++) {
    S.gtrue[k] = 0;
    for (int t = 0; t < S.groups[k].len; t++) {
      int32_t mem = S.grpmem[S.groups[k].beg + t];
      S.memb[S.membfill[mem >> 1]++] = k * 2 + (mem & 1);
    }
  }
  S.work += 2.0 * nmem;
  takelargest(S, &R, ngroups, nbins);
  if (R.hit || R.overflow) return false;
  // The binaries still in groups, largest |a| first so that the pruning
  // on the smallest value above the window comes early.
  int ne = 0;
  for (int q = nbins - 1; q >= 0; q--) {
    int p = S.bins[q];
    if (grouped(S, p)) {
      S.inenum[p] = 1;
      S.itorder[ne++] = p;
    }
  }
  if (ne > 0) {
    Enum E{S, &R, S.itorder.p, ne};
    enumerate(E, 0, 0.0);
    S.work += E.nodes;
    if (E.fail || R.hit) return false;
    int nc = trimreachvalues(E.ncoll, S.coll.p, R.hi + 1e-6);
    mergereachvalues(&R, nc, S.coll.p, &S.work);
    if (R.hit || R.overflow) return false;
  }
  // Ordinary items: binaries in no group and the general integers.
  int nit = 0, ng = 0;
  for (int k = 0; k < len; k++) {
    if (S.state[k] != FREE || S.vtype[S.ind[k]] == 'C' || S.a[k] == 0) continue;
    int j = S.ind[k];
    double v = std::fabs(S.a[k]);
    S.gvals[ng++] = v;
    if (S.out[k] || S.inenum[k]) continue;
    S.itval[nit] = v;
    S.itmult[nit] = S.lb[j] == 0 && S.ub[j] == 1 ? 1.0 : S.ub[j] - S.lb[j];
    S.itorder[nit] = nit;
    nit++;
  }
  *g = gcddblvec(ng, S.gvals.p);
  std::sort(S.itorder.p, S.itorder.p + nit, [&](int32_t p, int32_t q) { return S.itval[p] > S.itval[q]; });
  double prod = 1;
  int nj = 0;
  for (int t = 0; t < nit; t++) {
    int p = S.itorder[t];
    if (nj > 0 && std::fabs(S.alts[nj - 1] - S.itval[p]) <= 1e-13) {
      S.tmp[nj - 1] += S.itmult[p];
      continue;
    }
    S.alts[nj] = S.itval[p];
    S.tmp[nj] = S.itmult[p];
    nj++;
  }
  int first = -1;
  for (int t = 0; t < nj; t++) {
    S.itval[t] = S.alts[t];
    double cap = R.hi >= BIG ? S.tmp[t] : std::ceil((R.hi + 1e-6) / S.itval[t]);
    S.itmult[t] = std::min(S.tmp[t], cap);
    if (S.itmult[t] > 1023) return false;
    prod *= S.itmult[t] + 1;
    if (prod > 1048576) return false;
    if (first < 0 || S.itmult[t] > S.itmult[first]) first = t;
  }
  auto narrow = [&]() { return mark && R.n > 0 && R.above - R.v[R.n - 1] <= *g + 1e-10; };
  if (narrow()) return false;
  // On a list still {0}, the item of the largest multiplicity is laid down
  // at once as the progression of its value.
  if (nj > 1 && R.n == 1 && R.v[0] == 0) {
    double v = S.itval[first];
    int cnt = 0;
    for (double k = 0; k <= S.itmult[first]; k += 1) {
      double s = k * v;
      if (s > R.hi + 1e-6) {
        R.above = std::min(R.above, s);
        break;
      }
      if (s >= R.lo - 1e-6) return false;
      if (cnt == REACH_CAP) return false;
      R.v[cnt++] = s;
    }
    R.n = cnt;
    S.work += cnt;
    if (narrow()) return false;
  } else {
    first = -1;
  }
  for (int t = 0; t < nj && !R.hit && !R.overflow; t++) {
    if (t == first) continue;
    addreachitem(&R, S.itval[t], S.itmult[t], &S.work);
    if (narrow()) return false;
  }
  if (R.hit || R.overflow || R.n == 0) return false;
  *L = R.v[R.n - 1];
  *U = R.above;
  return *L != *U;
}

// True when no value of the list plus a positive multiple (up to mult) of
// v lands strictly between L and U.
bool leavesgap(const ReachList &R, double v, double mult, double L, double U, double *work) {
  if (v < U - L - 1e-9) return false;  // L + v already lands in the gap
  *work += 2.0 * R.n;
  for (int i = 0; i < R.n; i++) {
    double k = std::floor((L + 1e-9 - R.v[i]) / v) + 1;
    if (k < 1) k = 1;
    if (k > mult) continue;
    double s = R.v[i] + k * v;
    if (s > L + 1e-9 && s < U - 1e-9) return false;
  }
  return true;
}

// Integer columns at the bound from which they can only raise the integer
// part join it when the gap (L, U) survives them. False when the row ends.
bool joinatbound(Sep &S, ReachList &R, int len, double g, double *L, double *U) {
  auto eligible = [&](int k) {
    if (S.vtype[S.ind[k]] == 'C') return false;
    int j = S.ind[k];
    if (S.ub[j] - S.lb[j] <= 0.5) return false;
    return (S.state[k] == ATLB && S.a[k] > 0) || (S.state[k] == ATUB && S.a[k] < 0);
  };
  auto multiple = [&](double v) {
    if (g <= 0) return false;
    double q = v / g;
    return std::fabs(q - std::round(q)) <= 1e-9 * std::max(1.0, q);
  };
  bool allmult = true;
  int nel = 0;
  for (int k = 0; k < len; k++)
    if (eligible(k)) {
      nel++;
      if (!multiple(std::fabs(S.a[k]))) allmult = false;
    }
  S.work += 2.0 * len;
  if (nel == 0) return true;
  if (allmult && *U - *L <= g + 1e-7) {
    // The list stays on the lattice of g, which has no point in the gap.
    for (int k = 0; k < len; k++)
      if (eligible(k)) S.state[k] = JOINED;
    return true;
  }
  double top = std::max(R.hi, *U - 1e-5) + 1e-6;
  for (int pass = 0; pass < 2; pass++)
    for (int k = 0; k < len; k++) {
      if (!eligible(k)) continue;
      double v = std::fabs(S.a[k]);
      if (multiple(v) != (pass == 0)) continue;
      int j = S.ind[k];
      double range = S.ub[j] - S.lb[j];
      if (range > 2e9) continue;
      double mult = std::min(range, std::ceil(top / v));
      if (mult >= 1025) continue;
      if (pass == 1 && !leavesgap(R, v, mult, *L, *U, &S.work)) continue;
      addreachitem(&R, v, mult, &S.work);
      if (R.hit || R.overflow || R.n == 0) return false;
      S.state[k] = JOINED;
      *L = R.v[R.n - 1];
      *U = R.above;
      if (*L >= *U) return false;
    }
  return true;
}

// Model rows are stored as <= rows whatever their sense; a cut of the
// relaxation with sense '>' is negated.
int splitrow(Sep &S, int row, int len, const int32_t *rind, const double *rval, char sense, int rank, double rhs0,
             int mark, WorkCounter *counter) {
  double sg = row >= S.m && sense == '>' ? -1.0 : 1.0, rhs = sg * rhs0;
  const double *x = S.x, *lb = S.lb, *ub = S.ub;
  S.work += 4.0 * len;
  double W = rhs;
  bool integral = isintegral(rhs);
  int nfreeint = 0, nbins = 0;
  bool atboundint = false;
  for (int k = 0; k < len; k++) {
    int j = rind[k];
    S.ind[k] = j;
    S.a[k] = sg * rval[k];
    if (x[j] < lb[j] - 1e-6 || x[j] > ub[j] + 1e-6) return 0;
    double xt = x[j];
    if (ub[j] - lb[j] <= 1e-10) {
      S.state[k] = FIXED;
      xt = lb[j];
    } else if (x[j] > lb[j] + 1e-10 && x[j] < ub[j] - 1e-10) {
      S.state[k] = FREE;
    } else {
      bool low = x[j] <= 0.5 * (lb[j] + ub[j]);
      S.state[k] = low ? ATLB : ATUB;
      xt = low ? lb[j] : ub[j];
    }
    W -= S.a[k] * xt;
    bool cont = S.vtype[j] == 'C';
    if (cont || !isintegral(S.a[k])) integral = false;
    if (!cont && (S.state[k] == ATLB || S.state[k] == ATUB)) atboundint = true;
  }
  if (std::fabs(W) > 1e-6) return 0;
  // Free part, items and the integer part's minimum.
  S.work += 10.0 * len;
  double Sact = 0, t = 0, u = 0, o = 0;
  bool tinf = false, uinf = false;
  for (int k = 0; k < len; k++) {
    if (S.state[k] != FREE) continue;
    int j = S.ind[k];
    double aj = S.a[k];
    Sact += aj * x[j];
    if (S.vtype[j] == 'C') {
      double lo = aj > 0 ? lb[j] : ub[j], hi = aj > 0 ? ub[j] : lb[j];
      if (std::fabs(lo) >= INFBD) tinf = true;
      else t += aj * lo;
      if (std::fabs(hi) >= INFBD) uinf = true;
      else u += aj * hi;
      continue;
    }
    if (aj == 0) continue;
    nfreeint++;
    if (lb[j] == 0 && ub[j] == 1) {
      S.bins[nbins++] = k;
      o += std::min(aj, 0.0);
    } else {
      if (std::fabs(lb[j]) > 1e6 || std::fabs(ub[j]) > 1e6) return 0;
      o += std::min(aj * lb[j], aj * ub[j]);
    }
  }
  if (nfreeint < 2 || std::fabs(o) > 1e10) return 0;
  if (tinf) t = -BIG;
  if (uinf) u = BIG;
  double lo = uinf ? -BIG : Sact - o - u, hi = tinf ? BIG : Sact - o - t;
  double L = 0, U = 0, g = 0;
  ReachList R{S.list.p, S.tmp.p, 1, lo, hi, BIG, 0, 0};
  if (!reachgap(S, R, row, len, nbins, mark, &L, &U, &g)) return 0;
  // The split on the free activity.
  auto splits = [&](double *A, double *B) {
    *A = uinf ? BIG : o + L + u;
    *B = (tinf || U >= BIG) ? BIG : o + U + t;
    double mu = 0.01 * ((std::fabs(*A) + 1) + std::fabs(*B));
    return *A < Sact - mu && *B > Sact + mu;
  };
  double A = 0, B = 0;
  if (!splits(&A, &B)) return 0;
  if (atboundint && A < BIG && B < BIG) {
    if (!joinatbound(S, R, len, g, &L, &U) || !splits(&A, &B)) return 0;
  }
  // The cut sum c x >= gamma through the deviations of the at-bound
  // columns, less lambda times the row's slack.
  S.work += 8.0 * len;
  double gamma = 1;
  for (int k = 0; k < len; k++) {
    S.c[k] = 0;
    if (S.state[k] != ATLB && S.state[k] != ATUB) continue;
    int j = S.ind[k];
    double aj = S.a[k];
    bool low = S.state[k] == ATLB;
    double b = low ? lb[j] : ub[j];
    double cj;
    if ((aj > 0) == low) {
      if (A >= BIG) continue;
      cj = aj / (Sact - A);
    } else {
      if (B >= BIG) continue;
      cj = -aj / (B - Sact);
    }
    if (S.vtype[j] != 'C') cj = clampto(cj, -1.0, 1.0);
    S.c[k] = cj;
    gamma += cj * b;
  }
  if (sense != '=' && A < BIG) {
    double lambda = 1.0 / (Sact - A);
    if (integral && lambda >= 1) lambda = 1;
    for (int k = 0; k < len; k++) S.c[k] -= lambda * S.a[k];
    gamma -= lambda * rhs;
  }
  int cnt = 0;
  double amax = 0, amin = BIG;
  for (int k = 0; k < len; k++) {
    if (std::fabs(S.c[k]) <= 1e-13) continue;
    S.ind[cnt] = S.ind[k];
    S.c[cnt] = -S.c[k];
    amax = std::max(amax, std::fabs(S.c[cnt]));
    amin = std::min(amin, std::fabs(S.c[cnt]));
    cnt++;
  }
  S.work += 4.0 * len;
  double crhs = -gamma;
  if (cnt == 0) return 0;
  double ratio = rank == 0 ? 1e7 : 1e4;
  if (amax > ratio * amin) dropsmallcutcoefs(lb, ub, &cnt, &crhs, S.ind.p, S.c.p, amax / ratio);
  if (cnt == 0) return 0;
  double act = 0;
  for (int k = 0; k < cnt; k++) act += S.c[k] * x[S.ind[k]];
  if (act - crhs < 1e-4) return 0;
  if (!iscutviolated(cnt, S.ind.p, S.c.p, '<', lb, ub, x, crhs, 0.0, 0.0)) return 0;
  if (int rc = addsepcut(S.node, cnt, S.ind.p, S.c.p, '<', CUT_WIDESPLIT, rank + 1, 0, crhs, 1.0, 0, counter))
    return rc;
  S.added++;
  return 0;
}

}  // namespace

int trimreachvalues(int n, double *v, double bound) {
  std::sort(v, v + n);
  int k = 0;
  for (int i = 0; i < n; i++) {
    if (v[i] > bound) break;
    if (k > 0 && v[i] - v[k - 1] <= 1e-10) continue;
    v[k++] = v[i];
  }
  if (k > 0 && v[0] <= 1e-10) v[0] = 0;
  return k;
}

void mergereachvalues(ReachList *r, int nalts, const double *alts, double *work) {
  double lo = r->lo - 1e-6, hi = r->hi + 1e-6;
  int t = 0;
  for (int k = 0; k < nalts; k++)
    for (int i = 0; i < r->n; i++) {
      double s = r->v[i] + alts[k];
      if (s > hi) {
        r->above = std::min(r->above, s);
        break;
      }
      if (s >= lo) {
        r->hit = 1;
        return;
      }
      if (t == REACH_TMP) {
        r->overflow = 1;
        return;
      }
      r->tmp[t++] = s;
    }
  if (work) *work += 2.0 * t + nalts;
  std::sort(r->tmp, r->tmp + t);
  int n = 0;
  for (int i = 0; i < t; i++) {
    if (n > 0 && r->tmp[i] - r->v[n - 1] <= 1e-10) continue;
    if (n == REACH_CAP) {
      r->overflow = 1;
      return;
    }
    r->v[n++] = r->tmp[i];
  }
  r->n = n;
}

void addreachitem(ReachList *r, double value, double mult, double *work) {
  const double alts[2] = {0.0, value};
  for (double k = 0; k < mult && !r->hit && !r->overflow; k += 1) {
    // The merge keeps every value it had, so an unchanged count means an
    // unchanged list, which no further copy of the item changes.
    int before = r->n;
    mergereachvalues(r, 2, alts, work);
    if (r->n == before) break;
  }
}

int sepwidesplit(NodeHandle *node, MipWork *mip, const double *x, int32_t *rowmarks, int *ncuts,
                 WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  const CutPool *pool = mip->cutpool;
  int ncut = pool ? pool->relaxlist.count : 0;
  Sep S(env);
  S.node = node;
  S.mip = mip;
  S.x = x;
  S.lb = getgloballb(mip);
  S.ub = getglobalub(mip);
  S.vtype = mip->vtype;
  S.n = n;
  S.m = m;
  S.param = env->TORV_PAR_WIDESPLITCUTS;
  int maxlen = 0;
  for (int r = 0; r < m + ncut; r++) {
    int len = 0;
    getrelaxrow(mip, r, &len, nullptr, nullptr, nullptr, nullptr, nullptr);
    maxlen = std::max(maxlen, len);
  }
  size_t L = static_cast<size_t>(maxlen) + 1;
  if (!S.colpos.alloc(n, -1) || !S.colstamp.alloc(n, 0) || !S.hashslot.alloc(HASH_SLOTS, 0) ||
      !S.state.alloc(L, 0) || !S.out.alloc(L, 0) || !S.inenum.alloc(L, 0) || !S.a.alloc(L, 0.0) ||
      !S.c.alloc(L, 0.0) || !S.ind.alloc(L, 0) || !S.bins.alloc(L, 0) ||
      !S.groups.alloc(GROUP_CAP / 2 + 1, Group{0, 0, 0}) || !S.grpmem.alloc(GROUP_CAP, 0) ||
      !S.membbeg.alloc(L, 0) || !S.membcnt.alloc(L, 0) || !S.membfill.alloc(L, 0) ||
      !S.memb.alloc(GROUP_CAP, 0) || !S.gtrue.alloc(GROUP_CAP / 2 + 1, 0) ||
      !S.alts.alloc(std::max<size_t>(L, GROUP_CAP) + 1, 0.0) || !S.itval.alloc(L, 0.0) ||
      !S.itmult.alloc(L, 0.0) || !S.gvals.alloc(L, 0.0) || !S.itorder.alloc(L, 0) ||
      !S.list.alloc(REACH_CAP, 0.0) || !S.tmp.alloc(std::max<size_t>(L, REACH_TMP), 0.0) ||
      !S.coll.alloc(COLLECT_CAP + 1, 0.0))
    return 10001;
  int rc = 0;
  for (int r = 0; r < m + ncut && !rc; r++) {
    int len = 0, rank = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    double rhs = 0;
    char sense = '<';
    getrelaxrow(mip, r, &len, &ind, &val, &rhs, &sense, &rank);
    if (r < m) {
      S.work += 2;
      int32_t cls = mip->rowclass ? mip->rowclass[r] : 0x30;
      if (!(cls & 0x30) || (cls & 0x4)) continue;
      if (len > 1000 && S.param <= 1) continue;
      rank = 0;
    } else {
      S.work += 4;
      bool ok = (len <= 1000 && rank <= 2) || (S.param > 1 && rank <= 5);
      if (!ok) continue;
    }
    if (len < 2) continue;
    rc = splitrow(S, r, len, ind, val, sense, rank, rhs, rowmarks ? rowmarks[r] : 0, counter);
  }
  if (counter) counter->work += S.work;
  *ncuts += S.added;
  return rc;
}

}  // namespace tvk
