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
// Binaries of one clique are one choice: the cliques among a row's free
// binaries are taken as disjoint groups, largest first, each adding
// exactly one of its alternatives (no literal true, or one of them).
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

bool isintegral(double v) { return std::fabs(v - std::round(v)) <= 1e-10; }

// Entry states of a row.
enum EntryState : int8_t { FREE = 0, ATLB = 1, ATUB = 2, FIXED = 3 };

struct Group {
  int32_t beg, len;  // members in Sep::grpmem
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
  // Per clique of each table: the row that last visited it (row + 1).
  MipBuf<int32_t> stamp1, stamp2;
  // Per row entry.
  MipBuf<int8_t> state;
  MipBuf<int8_t> used;
  MipBuf<double> a, c;
  MipBuf<int32_t> ind;
  MipBuf<int32_t> bins;  // free binary entries, sorted by |a|
  // Groups: members are entry position * 2 + (1 when complemented).
  MipBuf<Group> groups;
  MipBuf<int32_t> grpmem;
  MipBuf<double> alts;
  // Ordinary items.
  MipBuf<double> itval, itmult, gvals;
  MipBuf<int32_t> itorder;
  // Value lists.
  MipBuf<double> list, tmp;
  explicit Sep(Env *e)
      : env(e), colpos(e), colstamp(e), stamp1(e), stamp2(e), state(e), used(e), a(e), c(e), ind(e), bins(e),
        groups(e), grpmem(e), alts(e), itval(e), itmult(e), gvals(e), itorder(e), list(e), tmp(e) {}
};

// Collects the groups of the row's free binaries from one clique table.
// False once the member store is full.
bool collectgroups(Sep &S, const CliqueTable *t, int32_t *stamp, int row, int nbins, int *ngroups, int *nmem) {
  if (!t || t->count <= 0) return true;
  int tag = row + 1;
  for (int q = 0; q < nbins; q++) {
    int p = S.bins[q];
    int j = S.ind[p];
    if (j >= t->n) continue;
    for (int side = 0; side < 2; side++)
      for (int e = side ? t->headneg[j] : t->headpos[j]; e >= 0; e = t->next[e]) {
        int cl = t->clique[e];
        S.work += 3;
        if (stamp[cl] == tag) continue;
        stamp[cl] = tag;
        int beg = *nmem, cnt = 0;
        bool clash = false;
        int32_t ctag = ++S.visit;
        for (int32_t k = t->start[cl]; k < t->start[cl + 1]; k++) {
          int32_t lit = t->lits[k];
          int col = lit >= 0 ? lit : ~lit;
          S.work += 3;
          if (col >= S.n || S.colpos[col] < 0) continue;
          if (S.colstamp[col] == ctag) clash = true;  // both literals of one column
          S.colstamp[col] = ctag;
          if (*nmem + cnt >= GROUP_CAP) return false;
          S.grpmem[beg + cnt++] = S.colpos[col] * 2 + (lit < 0 ? 1 : 0);
        }
        if (cnt < 2 || clash) continue;
        S.groups[(*ngroups)++] = Group{beg, cnt};
        *nmem += cnt;
      }
  }
  return true;
}

// Takes the groups largest first; each adds one of its alternatives to the
// list. A member already taken by a larger group leaves the smaller ones.
void mergegroups(Sep &S, ReachList *R, int ngroups) {
  Group *g = S.groups.p;
  std::sort(g, g + ngroups, [](const Group &p, const Group &q) { return p.len > q.len; });
  for (int k = 0; k < ngroups && !R->hit && !R->overflow; k++) {
    int live = 0;
    for (int t = 0; t < g[k].len; t++) live += !S.used[S.grpmem[g[k].beg + t] >> 1];
    if (live < 2) continue;
    double base = 0;
    for (int t = 0; t < g[k].len; t++) {
      int32_t mem = S.grpmem[g[k].beg + t];
      int p = mem >> 1;
      if (S.used[p]) continue;
      if (mem & 1) base += S.a[p];
      if (S.a[p] < 0) base -= S.a[p];
    }
    int na = 0;
    S.alts[na++] = base;
    for (int t = 0; t < g[k].len; t++) {
      int32_t mem = S.grpmem[g[k].beg + t];
      int p = mem >> 1;
      if (S.used[p]) continue;
      S.used[p] = 1;
      S.alts[na++] = mem & 1 ? base - S.a[p] : base + S.a[p];
    }
    S.work += 4.0 * na;
    for (int t = 0; t < na; t++)
      if (S.alts[t] > R->hi + 1e-6) R->above = std::min(R->above, S.alts[t]);
    na = trimreachvalues(na, S.alts.p, R->hi + 1e-6);
    mergereachvalues(R, na, S.alts.p, &S.work);
  }
}

// The reachable values of the integer part above o; false when the row
// cannot give a split. On success *L and *U bound the gap.
bool reachgap(Sep &S, int row, int len, int nbins, int mark, double lo, double hi, double *L, double *U) {
  ReachList R{S.list.p, S.tmp.p, 1, lo, hi, BIG, 0, 0};
  R.v[0] = 0;
  if (0 > hi + 1e-6) return false;
  if (0 >= lo - 1e-6) return false;
  for (int k = 0; k < len; k++) S.used[k] = 0;
  std::sort(S.bins.p, S.bins.p + nbins,
            [&](int32_t p, int32_t q) { return std::fabs(S.a[p]) < std::fabs(S.a[q]); });
  int ngroups = 0, nmem = 0;
  for (int q = 0; q < nbins; q++) S.colpos[S.ind[S.bins[q]]] = S.bins[q];
  bool room = collectgroups(S, S.mip->cliques, S.stamp1.p, row, nbins, &ngroups, &nmem);
  if (room) collectgroups(S, S.mip->implcliques, S.stamp2.p, row, nbins, &ngroups, &nmem);
  for (int q = 0; q < nbins; q++) S.colpos[S.ind[S.bins[q]]] = -1;
  mergegroups(S, &R, ngroups);
  if (R.hit || R.overflow) return false;
  // Ordinary items: binaries outside the groups and the general integers.
  int nit = 0, ng = 0;
  for (int k = 0; k < len; k++) {
    if (S.state[k] != FREE || S.vtype[S.ind[k]] == 'C') continue;
    int j = S.ind[k];
    double v = std::fabs(S.a[k]);
    S.gvals[ng++] = v;
    if (S.used[k]) continue;
    S.itval[nit] = v;
    S.itmult[nit] = S.lb[j] == 0 && S.ub[j] == 1 ? 1.0 : S.ub[j] - S.lb[j];
    S.itorder[nit] = nit;
    nit++;
  }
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
  for (int t = 0; t < nj; t++) {
    S.itval[t] = S.alts[t];
    S.itmult[t] = S.tmp[t];
  }
  for (int t = 0; t < nj; t++) {
    double cap = hi >= BIG ? S.itmult[t] : std::ceil((hi + 1e-6) / S.itval[t]);
    S.itmult[t] = std::min(S.itmult[t], cap);
    if (S.itmult[t] > 1023) return false;
    prod *= S.itmult[t] + 1;
    if (prod > 1048576) return false;
  }
  for (int t = 0; t < nj && !R.hit && !R.overflow; t++) addreachitem(&R, S.itval[t], S.itmult[t], &S.work);
  if (R.hit || R.overflow || R.n == 0) return false;
  *L = R.v[R.n - 1];
  *U = R.above;
  if (*L == *U) return false;
  // A row a cover cut came from is split only when its gap is wider than
  // the common step of its values.
  if (mark && *U - *L <= gcddblvec(ng, S.gvals.p) + 1e-10) return false;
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
  (void)atboundint;
  if (nfreeint < 2 || std::fabs(o) > 1e10) return 0;
  if (tinf) t = -BIG;
  if (uinf) u = BIG;
  double lo = uinf ? -BIG : Sact - o - u, hi = tinf ? BIG : Sact - o - t;
  double L = 0, U = 0;
  if (!reachgap(S, row, len, nbins, mark, lo, hi, &L, &U)) return 0;
  // The split on the free activity.
  double A = uinf ? BIG : o + L + u, B = (tinf || U >= BIG) ? BIG : o + U + t;
  double mu = 0.01 * ((std::fabs(A) + 1) + std::fabs(B));
  if (!(A < Sact - mu && B > Sact + mu)) return 0;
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
    if ((aj > 0) == low) cj = aj / (Sact - A);
    else cj = -aj / (B - Sact);
    if (S.vtype[j] != 'C') cj = clampto(cj, -1.0, 1.0);
    S.c[k] = cj;
    gamma += cj * b;
  }
  if (sense != '=') {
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
  const CliqueTable *c1 = mip->cliques, *c2 = mip->implcliques;
  size_t n1 = c1 ? static_cast<size_t>(c1->count) : 0, n2 = c2 ? static_cast<size_t>(c2->count) : 0;
  if (!S.colpos.alloc(n, -1) || !S.colstamp.alloc(n, 0) || !S.stamp1.alloc(n1, 0) || !S.stamp2.alloc(n2, 0) ||
      !S.state.alloc(L, 0) || !S.used.alloc(L, 0) || !S.a.alloc(L, 0.0) || !S.c.alloc(L, 0.0) ||
      !S.ind.alloc(L, 0) || !S.bins.alloc(L, 0) || !S.groups.alloc(GROUP_CAP / 2 + 1, Group{0, 0}) ||
      !S.grpmem.alloc(GROUP_CAP, 0) || !S.alts.alloc(std::max<size_t>(L, GROUP_CAP) + 1, 0.0) ||
      !S.itval.alloc(L, 0.0) || !S.itmult.alloc(L, 0.0) || !S.gvals.alloc(L, 0.0) || !S.itorder.alloc(L, 0) ||
      !S.list.alloc(REACH_CAP, 0.0) || !S.tmp.alloc(std::max<size_t>(L, REACH_TMP), 0.0))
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
