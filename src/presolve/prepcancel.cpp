// Nonzero cancellation. A pivot line (an equality row, or an implied-free
// column) is added with multiplier m to every other line that holds all of
// its entries, or all but one (the fill position, which gains an entry):
// m is chosen so that as many shared coefficients as possible vanish.
// Adding an equality to a row keeps the feasible set, so row mode writes no
// record; the column shift x_h = x_h' + m x_k writes a type-10 record and
// widens the pivot's bounds, which its rows imply anyway.
#include "presolve/prepcancel.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "mip/mipbuf.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "presolve/redlog.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double EMPTY = 1e100;   // a slot without a ratio
constexpr double BIGBOUND = 1e30;  // bounds at or beyond this are infinite
constexpr double CHECKEVERY = 1e7;

// Takes the term a x, x in [l, u], out of row r's activities (outward).
void removeterm(PresolveModel *pm, int r, double a, double l, double u, double inf) {
  // A positive coefficient takes its maximum at u, a negative one at l: with a = -2 and x in [1,
  // 4], the maximum -2 comes from l and the minimum -8 from u.
  double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
  bool hiinf = a > 0 ? hi >= inf : hi <= -inf;
  bool loinf = a > 0 ? lo <= -inf : lo >= inf;
  // Infinite contributions are counted rather than summed, so one of them leaves by its count and
  // the finite sum stays as it is. The bounds passed must be those the term was added with.
  if (hiinf) pm->maxinf[r]--;
  else prepaddoutward(&pm->maxrel[r], 1, -a * hi);
  if (loinf) pm->mininf[r]--;
  else prepaddoutward(&pm->minrel[r], 0, -a * lo);
}

void addterm(PresolveModel *pm, int r, double a, double l, double u, double inf) {
  prepaddbounds<true>(a, l, u, inf, pm->maxrel[r], pm->maxinf[r], pm->minrel[r], pm->mininf[r]);
}

// lb(h) - m ub(k) and the like: infinite when either bound is.
double shifted(double own, double other, double m, double inf) {
  // The infinity returned is the one the caller passes, so a lower bound gets -BIGBOUND here and
  // an upper bound +BIGBOUND.
  if (std::fabs(own) >= BIGBOUND || std::fabs(other) >= BIGBOUND) return inf;
  return own - m * other;
}

// The state of one cancellation pass. Each pivot goes through gather, discover, ratios, choose and
// accept, then apply, and clearpivot puts the scratch back to its starting values. The arrays are
// allocated once and only touched slots are reset, so a slot written for a pivot must be reachable
// through plist or cands.
struct Cancel {
  PresolveModel *pm;
  Env *env;
  int cm;    // column mode
  // Mode 0 allows no fill. Mode 1 allows one if at most one entry of the changed line survives
  // beside it, mode 2 also after a long pivot whose shared entries all vanish, and mode 3 drops
  // these two limits.
  int mode;  // 0..3
  WorkTimer *timer;
  WorkCounter *work;
  int P = 0, O = 0;  // lines of the pivot's kind and of the other kind
  double rtol = 0.0, inf = 1e30;
  int select = -1;

  // Per pivot, indexed by other-line index.
  MipBuf<double> pval;
  // 0 means that the line is not in the pivot, hence the shift by one.
  MipBuf<int32_t> ppos;  // 1 + position in the sorted pivot list
  MipBuf<int32_t> plist;
  MipBuf<double> pkeys;
  // Per line of the pivot's kind.
  MipBuf<int32_t> shared, fillmark, lastpos, candmark, poscnt, negcnt, accidx;
  // The ratio of smallest magnitude seen for each sign; poscnt and negcnt hold its number of hits
  // negated. accm runs parallel to accepted, and accidx is 1 + the index into both.
  MipBuf<double> possl, negsl, accm;
  MipBuf<int32_t> cands, accepted;
  // Indexed by row in both modes, unlike the arrays above.
  MipBuf<int32_t> signcache, changed, rowmark;
  int nchanged = 0;
  int ncand = 0;

  Cancel(PresolveModel *p, Env *e, int c, int md, WorkTimer *t, WorkCounter *w)
      : pm(p), env(e), cm(c), mode(md), timer(t), work(w), pval(e), ppos(e), plist(e), pkeys(e), shared(e),
        fillmark(e), lastpos(e), candmark(e), poscnt(e), negcnt(e), accidx(e), possl(e), negsl(e), accm(e),
        cands(e), accepted(e), signcache(e), changed(e), rowmark(e) {}

  void charge(double units) {
    if (work) work->work += units * pm->workscale;
  }
  // Without a counter this stays 0, so the periodic check in run never comes due and a nonnegative
  // work limit never ends the pass.
  double now() const { return work ? work->work : 0.0; }

  // Line access: a pivot-kind line h, an other-kind line e.
  int32_t *pcnt() const { return cm ? pm->colcnt : pm->rowcnt; }
  int32_t *ocnt() const { return cm ? pm->rowcnt : pm->colcnt; }
  PresolveNz *phead(int h) const { return cm ? pm->colhead[h] : pm->rowhead[h]; }
  PresolveNz *ohead(int e) const { return cm ? pm->rowhead[e] : pm->colhead[e]; }
  PresolveNz *pnext(const PresolveNz *z) const { return cm ? z->nextincol : z->nextinrow; }
  PresolveNz *onext(const PresolveNz *z) const { return cm ? z->nextinrow : z->nextincol; }
  int entryof(const PresolveNz *z) const { return cm ? z->row : z->col; }  // along a pivot-kind line
  int lineof(const PresolveNz *z) const { return cm ? z->col : z->row; }   // along an other-kind line
  // Deleted entries stay linked with column -1. Each walk must skip them before using the column
  // as an index.
  bool live(const PresolveNz *z) const { return z->col >= 0; }
  char vtype(int j) const { return pm->coltype ? pm->coltype[j] : 'C'; }

  int alloc() {
    P = cm ? pm->ncols : pm->nrows;
    O = cm ? pm->nrows : pm->ncols;
    size_t p = static_cast<size_t>(P) + 1, o = static_cast<size_t>(O) + 1, m = static_cast<size_t>(pm->nrows) + 1;
    if (!pval.alloc(o, 0.0) || !ppos.alloc(o, 0) || !plist.alloc(o, 0) || !pkeys.alloc(o, 0.0) ||
        !shared.alloc(p, 0) || !fillmark.alloc(p, 0) || !lastpos.alloc(p, -1) || !candmark.alloc(p, 0) ||
        !poscnt.alloc(p, 0) || !negcnt.alloc(p, 0) || !accidx.alloc(p, 0) || !possl.alloc(p, EMPTY) ||
        !negsl.alloc(p, EMPTY) || !accm.alloc(p, 0.0) || !cands.alloc(p, 0) || !accepted.alloc(p, 0) ||
        !signcache.alloc(m, 0) || !changed.alloc(m, 0) || !rowmark.alloc(m, 0))
      return 10001;
    return 0;
  }

  void markchanged(int r) {
    // Each row enters the list once, however many pivots touch it, so changed needs no more than
    // one slot per row.
    if (rowmark[r]) return;
    rowmark[r] = 1;
    changed[nchanged++] = r;
    signcache[r] = 0;  // its coefficients are about to change
  }

  // Every exit recomputes the changed rows, so that no caller ever sees a
  // stale activity, whatever ended the call.
  int finish(int rc) {
    if (nchanged > 0) prepcomputeactivity(pm, env, nchanged, changed.p);
    for (int t = 0; t < nchanged; t++) rowmark[changed[t]] = 0;
    charge(2.0 * nchanged);
    nchanged = 0;
    return rc;
  }

  bool pivotok(int h);
  int gather(int h);
  void discover(int h, int n, int f, int smin);
  void ratios(int h, int n, int nq);
  void ratio(int c, double r);
  bool choose(int c, double *m, int *k) const;
  bool accept(int h, int n, int c, double *m, int k);
  int apply(int h, int n, int nacc);
  void clearpivot(int n);
  int run();
};

bool Cancel::pivotok(int h) {
  int n = pcnt()[h];
  if (n < 2) return false;
  if (!cm) return pm->sense[h] == '=';
  if (pm->colflags[h] != 0 || n > 500) return false;
  // Both bounds must follow from the rows, because apply replaces them by wider ones and the old
  // limits on the column then survive only through those rows.
  return prepupperimplied(pm, env, h, work) && preplowerimplied(pm, env, h, work);
}

// The pivot's entries, sorted so that the shortest other lines come first.
int Cancel::gather(int h) {
  int n = 0, walked = 0;
  for (PresolveNz *z = phead(h); z; z = pnext(z)) {
    walked++;
    if (!live(z)) continue;
    int e = entryof(z);
    pval[e] = z->value;
    plist[n] = e;
    // Negated so that the descending sort puts short lines first: counts 5, 2, 9 become -5, -2, -9
    // and are ordered 2, 5, 9.
    pkeys[n] = -static_cast<double>(ocnt()[e]);
    n++;
  }
  charge(6.0 * walked);
  sortdblintdesc(n, pkeys.p, plist.p);
  for (int i = 0; i < n; i++) ppos[plist[i]] = i + 1;
  return n;
}

// Candidates and their shared counts; each candidate ends with candmark 1
// (qualifies, fillmark -1 or 1 + fill position) or 2 (dropped).
void Cancel::discover(int h, int n, int f, int smin) {
  // A candidate may miss at most f of the pivot's entries, so it must hold one of the first f + 1.
  // Scanning just these, the shortest other lines, finds them all: with n = 4 and f = 1, a line
  // without entry 0 must hold entry 1.
  const int32_t *pc = pcnt();
  int64_t shortsum = 0, allsum = 0;
  for (int i = 0; i < n; i++) allsum += ocnt()[plist[i]];
  for (int i = 0; i <= f; i++) shortsum += ocnt()[plist[i]];
  charge(static_cast<double>(shortsum));
  auto admit = [&](int c) {
    if (c == h || candmark[c] != 0 || pc[c] < smin) return;
    if (cm && pc[c] > 500 && !(shortsum > allsum / 4)) return;
    candmark[c] = 1;
    cands[ncand++] = c;
  };
  // Two ways to the same marks: when the first f + 1 lines hold more than a quarter of all the
  // entries, walking every line of the pivot costs little more; otherwise each candidate's own
  // line is walked.
  if (shortsum > allsum / 4) {
    // Walk the pivot's other lines in order, each candidate's entries
    // meeting it in position order.
    int best = 0;
    charge(2.0 * n);
    for (int i = 0; i < n; i++) {
      int walked = 0;
      for (PresolveNz *z = ohead(plist[i]); z; z = onext(z)) {
        walked++;
        if (!live(z)) continue;
        int c = lineof(z);
        if (i <= f) admit(c);
        if (c == h || candmark[c] != 1) continue;
        // The number of pivot entries skipped since the last shared one. lastpos starts at -1, so
        // a candidate first met at position 1 has gap 1 and gets position 0 as its fill. A second
        // gap, or one wider than 1, drops it.
        int gap = i - lastpos[c] - 1;
        if (gap > 0) {
          if (gap == 1 && f == 1 && fillmark[c] == 0) {
            fillmark[c] = 1 + lastpos[c] + 1;
          } else {
            candmark[c] = 2;
            continue;
          }
        }
        shared[c]++;
        lastpos[c] = i;
        best = std::max(best, shared[c]);
      }
      charge((i <= f ? 5.0 : 4.0) * walked);
      // Even the best candidate cannot reach smin with the lines left, so all are dropped at once.
      if (best + (n - 1 - i) < smin) {
        for (int t = 0; t < ncand; t++) candmark[cands[t]] = 2;
        return;
      }
    }
    for (int t = 0; t < ncand; t++) {
      int c = cands[t];
      if (candmark[c] != 1) continue;
      // Entries missed at the end have no later hit to show them. With n = 4, f = 1 and positions
      // 0, 1, 2 shared, the tail is 1 and fillmark becomes 4, position 3 plus one.
      int tail = n - 1 - lastpos[c];
      if (tail == 0 && fillmark[c] == 0) fillmark[c] = -1;
      else if (tail == 1 && fillmark[c] == 0 && f == 1) fillmark[c] = 1 + n - 1;
      else if (tail > 0) candmark[c] = 2;
    }
  } else {
    // Mark the pivot's entries (ppos) and walk each candidate's own line.
    charge(2.0 * n);
    for (int i = 0; i <= f; i++) {
      int walked = 0;
      for (PresolveNz *z = ohead(plist[i]); z; z = onext(z)) {
        walked++;
        if (live(z)) admit(lineof(z));
      }
      charge(4.0 * walked);
    }
    for (int t = 0; t < ncand; t++) {
      // slack is how many entries outside the pivot the line can have and still share smin. Past
      // it the walk stops, and the shared count is then certain to fail the tests below.
      int c = cands[t], walked = 0, others = 0, slack = pc[c] - smin;
      int64_t possum = 0;
      for (PresolveNz *z = phead(c); z; z = pnext(z)) {
        walked++;
        if (!live(z)) continue;
        int p = ppos[entryof(z)];
        if (p > 0) {
          shared[c]++;
          possum += p - 1;
        } else if (++others > slack) {
          break;  // too few shared entries left
        }
      }
      charge(2.0 * walked);
      if (shared[c] == n) {
        fillmark[c] = -1;
      } else if (f == 1 && shared[c] == n - 1) {
        // The missing position is the sum of all positions less those seen: for n = 4 the sum is
        // 6, and shared positions 0, 1, 3 add up to 4, so position 2 is missing and fillmark is 3.
        fillmark[c] = 1 + static_cast<int>(int64_t{n} * (n - 1) / 2 - possum);
      } else {
        candmark[c] = 2;
      }
    }
  }
  // In modes 0 and 1 a fill goes only into lines no longer than the pivot.
  if (mode <= 1)
    for (int t = 0; t < ncand; t++) {
      int c = cands[t];
      if (candmark[c] == 1 && fillmark[c] > 0 && pc[c] > n) candmark[c] = 2;
    }
}

void Cancel::ratio(int c, double r) {
  bool pos = r > 0;
  double &q = pos ? possl[c] : negsl[c];
  int32_t &cnt = pos ? poscnt[c] : negcnt[c];
  // Only hits on the smallest ratio count. Ratios 2, 2, 0.5, 0.5 take the count to -1, -2, back to
  // -1 and to -2, with 0.5 in the slot; a further 2 changes nothing.
  double d = std::fabs(r - q);
  if (d <= 1e-13) {
    cnt--;
  } else if (d <= rtol) {
    // Two ratios that are close but not equal would leave a tiny remainder instead of a zero. The
    // count goes below -O, which real hits cannot reach, and choose then refuses the slot unless a
    // clearly smaller ratio restarts it.
    cnt = -(O + 1);
    if (std::fabs(r) < std::fabs(q)) q = r;
  } else if (std::fabs(r) < std::fabs(q)) {
    q = r;
    cnt = -1;
  }
}

void Cancel::ratios(int h, int n, int nq) {
  int64_t allsum = 0, qsum = 0;
  for (int i = 0; i < n; i++) allsum += ocnt()[plist[i]];
  for (int t = 0; t < nq; t++) qsum += pcnt()[cands[t]];
  int walked = 0;
  // Both walks feed the same pairs to ratio; the one with fewer entries is taken. The ratio solves
  // c + m p = 0: a pivot value 2 against -6 gives m = 3.
  if (allsum < qsum) {
    for (int i = 0; i < n; i++) {
      int e = plist[i];
      for (PresolveNz *z = ohead(e); z; z = onext(z)) {
        walked++;
        if (!live(z)) continue;
        int c = lineof(z);
        if (c != h && candmark[c] == 1) ratio(c, -z->value / pval[e]);
      }
    }
  } else {
    for (int t = 0; t < nq; t++) {
      int c = cands[t];
      for (PresolveNz *z = phead(c); z; z = pnext(z)) {
        walked++;
        if (!live(z)) continue;
        int e = entryof(z);
        if (ppos[e] > 0) ratio(c, -z->value / pval[e]);
      }
    }
  }
  charge(5.0 * walked);
}

// The slot of candidate c: false when it is not valid.
bool Cancel::choose(int c, double *m, int *k) const {
  auto valid = [&](double q, int32_t cnt) { return q != EMPTY && cnt >= -O; };
  double p = possl[c], ng = negsl[c];
  int kp = -poscnt[c], kn = -negcnt[c];
  bool vp = valid(p, poscnt[c]), vn = valid(ng, negcnt[c]);
  bool usepos;
  // With select neither 0 nor 1, a multiplier at least 10 times smaller in magnitude wins
  // outright, otherwise the one that cancels more, and on equal counts the smaller. For 0.5
  // against -6 the positive one is taken whatever the counts.
  if (vp && vn) {
    bool bysize = p <= std::fabs(ng);
    bool bycount = kp != kn ? kp > kn : bysize;
    if (select == 0) usepos = bysize;
    else if (select == 1) usepos = bycount;
    else if (std::fabs(ng) >= 10.0 * p) usepos = true;
    else if (p >= 10.0 * std::fabs(ng)) usepos = false;
    else usepos = bycount;
  } else {
    // If neither slot is valid this picks the positive one, and the return value is then false.
    usepos = !vn;
  }
  *m = usepos ? p : ng;
  *k = usepos ? kp : kn;
  return usepos ? vp : vn;
}

bool Cancel::accept(int h, int n, int c, double *m, int k) {
  int nc = pcnt()[c];
  int fill = fillmark[c] > 0 ? plist[fillmark[c] - 1] : -1;
  charge(4.0 * nc);
  if (k < 1) return false;
  if (fill >= 0) {
    // The fill costs one entry, so a single cancellation would gain nothing.
    if (k < 2) return false;
    if (mode == 1 && nc - k > 1) return false;
    // With a fill at most n - 1 entries are shared, so n - k <= 1 means that every shared one
    // vanishes.
    if (mode == 2 && !(nc - k <= 1 || (n > 20 && n - k <= 1))) return false;
  }
  if (std::fabs(*m) < 0.001 || std::fabs(*m) > 1000.0) return false;
  // A row whose entries all have one sign must keep it: the fill is refused if its coefficient has
  // the other sign.
  auto signok = [&](int row, double coef) {
    int s = preprowsignflags(pm->rowhead, pm->workscale, signcache.p, row, work);
    if ((s & 2) && !(coef > 0)) return false;
    if ((s & 4) && !(coef < 0)) return false;
    return true;
  };
  if (!cm) {
    // No further test when there is no fill, when the row ends with at most two entries, or when
    // all shared entries vanish. Otherwise the fill column must be binary and the row's common
    // sign, if any, must hold.
    if (fill < 0 || nc - k + 1 <= 2 || n - k <= 1) return true;
    if (vtype(fill) != 'B') return false;
    return signok(c, *m * pval[fill]);
  }
  bool intpivot = vtype(h) != 'C';
  // The new variable x_h - m x_c takes only integer values if x_c and m are integer too. The test
  // lets 2.99999999995 pass as 3 and refuses 2.5; the rounding at the end makes the accepted
  // multiplier exact.
  if (intpivot) {
    if (vtype(c) == 'C') return false;
    if (*m - std::floor(*m + 1e-10) > 1e-10) return false;
  }
  if (fill >= 0) {
    if (mode <= 2 && pm->rowcnt[fill] < 3) return false;
    if (vtype(h) == 'B' && pm->minrel[fill] + std::fabs(pval[fill]) >= -1e-10) return false;
    if (!signok(fill, *m * pval[fill])) return false;
  }
  if (intpivot) *m = std::floor(*m + 0.5);
  return true;
}

int Cancel::apply(int h, int n, int nacc) {
  int rc;
  if (cm) preppushcolrows(pm->stacks, pm, h);
  else preppushrowcols(pm->stacks, pm, h);
  if (cm)
    for (int i = 0; i < n; i++) markchanged(plist[i]);
  for (int t = 0; t < nacc; t++) {
    int c = accepted[t];
    double m = accm[t];
    if (!cm) {
      // The pivot is an equality, so its right-hand side moves along with its entries and the
      // sense of row c can stay.
      pm->rhs[c] += m * pm->rhs[h];
      markchanged(c);
      preppushrow(pm->stacks, c);
      continue;
    }
    // Substituting x_h = x_h' + m x_c turns the cost of x_h into a cost on x_h' plus m times it on
    // x_c.
    pm->obj[c] += m * pm->obj[h];
    if (vtype(h) == 'B' && pm->cliquetable && (rc = prepcliquemarkcol(env, pm, pm->cliquetable, h))) return rc;
    double ol = pm->lb[h], ou = pm->ub[h];
    // The range of x_h - m x_c, from the bounds the previous candidate left, so the widening adds
    // up. For x_h in [0, 1], x_c in [0, 2] and m = 3 the result is [-6, 1]; for m = -3 it is [0,
    // 7].
    double nl = m > 0 ? shifted(ol, pm->ub[c], m, -BIGBOUND) : shifted(ol, pm->lb[c], m, -BIGBOUND);
    double nu = m > 0 ? shifted(ou, pm->lb[c], m, BIGBOUND) : shifted(ou, pm->ub[c], m, BIGBOUND);
    if (nl != ol || nu != ou) {
      pm->lb[h] = nl;
      pm->ub[h] = nu;
      prepupdateactivity(pm, h, ol, ou, nl, nu, inf);
    }
    // An integer pivot stays integer, but it is binary only while its bounds are still exactly 0
    // and 1.
    if (pm->coltype && pm->coltype[h] != 'C') pm->coltype[h] = nl == 0.0 && nu == 1.0 ? 'B' : 'I';
    if ((rc = redlogcolshift(env, pm, h, c, 1.0, m, 0.0))) return rc;
    preppushcol(pm->stacks, c);
  }
  // The entries: every shared entry of C gains m a(P, e).
  int64_t allsum = 0, accsum = 0;
  for (int i = 0; i < n; i++) allsum += ocnt()[plist[i]];
  for (int t = 0; t < nacc; t++) accsum += pcnt()[accepted[t]];
  int walked = 0, deleted = 0;
  // Again the cheaper of two walks. An entry deleted on the way keeps its links, so the walk can
  // go on from it.
  if (3 * int64_t{n} + 6 * allsum < 6 * accsum) {
    for (int i = 0; i < n; i++) {
      int e = plist[i];
      for (PresolveNz *z = ohead(e); z; z = onext(z)) {
        walked++;
        if (!live(z)) continue;
        int c = lineof(z);
        if (c != h && accidx[c] > 0) prepcancelupdnz(env, pm, cm, z, &deleted, accm[accidx[c] - 1] * pval[e]);
      }
    }
  } else {
    for (int t = 0; t < nacc; t++) {
      int c = accepted[t];
      for (PresolveNz *z = phead(c); z; z = pnext(z)) {
        walked++;
        if (!live(z)) continue;
        int e = entryof(z);
        if (ppos[e] > 0) prepcancelupdnz(env, pm, cm, z, &deleted, accm[t] * pval[e]);
      }
    }
  }
  charge(6.0 * walked);
  // Fills come after the walks: one added earlier could be met there as a shared entry and gain
  // its value a second time.
  for (int t = 0; t < nacc; t++) {
    int c = accepted[t];
    if (fillmark[c] <= 0) continue;
    int fill = plist[fillmark[c] - 1];
    double v = accm[t] * pval[fill];
    int added = 0;
    if (std::fabs(v) > 1e-13 && (rc = prepcanceladdfill(env, pm, cm, c, fill, &added, v))) return rc;
  }
  pm->ncoefmod += nacc;
  return 0;
}

void Cancel::clearpivot(int n) {
  for (int i = 0; i < n; i++) {
    pval[plist[i]] = 0.0;
    ppos[plist[i]] = 0;
  }
  // Runs over all candidates, the dropped ones too, since discover has written to their slots. It
  // is needed after every gathered pivot, also when nothing was accepted or apply failed.
  for (int t = 0; t < ncand; t++) {
    int c = cands[t];
    shared[c] = 0;
    fillmark[c] = 0;
    lastpos[c] = -1;
    candmark[c] = 0;
    poscnt[c] = negcnt[c] = 0;
    possl[c] = negsl[c] = EMPTY;
    accidx[c] = 0;
  }
  ncand = 0;
}

int Cancel::run() {
  static const double focus[4] = {0.1, 10.0, 100.0, 1000.0};
  // Ratios closer than this count as conflicting. With a FeasibilityTol of 1e-6, focus 0 gives
  // 1e-7 and focus 3 gives 1e-3, so a higher focus refuses more multipliers.
  rtol = focus[std::clamp(env->NumericFocus, 0, 3)] * env->FeasibilityTol;
  inf = env->TORV_PAR_INFBOUND;
  select = env->TORV_PAR_PRECANCELSELECT;
  if (int rc = alloc()) return rc;
  int npiv = 0;
  int32_t *piv = nullptr;
  if (cm) prepdirtycols2(pm->stacks, pm, &npiv, &piv);
  else prepdirtyrows2(pm->stacks, pm, &npiv, &piv);
  double w0 = now(), lastcheck = w0;
  for (int t = 0; t < npiv; t++) {
    int h = piv[t];
    if (timer && worktimerbudgetspent(timer, work)) break;
    if (now() - lastcheck > CHECKEVERY) {
      lastcheck = now();
      int restart = 0;
      if (int rc = presolveprogress(env, pm)) return finish(rc);
      if (int rc = presolvecheck(env, pm, &restart)) return finish(rc);
      if (pm->steplimit < 0) return finish(0);
      if (restart) break;
    }
    // One pass may use at most about a fifth of the work limit; the pivots left over are not
    // tried.
    if (now() - w0 > pm->worklimit / 5) break;
    charge(3.0);
    // Tested when its turn comes, not when the list is made, because earlier pivots may have
    // changed the line.
    if (!pivotok(h)) continue;
    int n = gather(h);
    int rc = 0;
    // Discover scans the shortest other line in full, so it may hold at most 200 entries. A fill
    // needs the second one scanned as well, under the same limit, and n > 2 so that at least two
    // entries are shared.
    if (n >= 2 && pkeys[0] >= -200.0) {
      int f = mode != 0 && n > 2 && pkeys[1] >= -200.0 ? 1 : 0;
      int smin = n - f;
      discover(h, n, f, smin);
      int nq = 0;
      for (int k = 0; k < ncand; k++)
        if (candmark[cands[k]] == 1) std::swap(cands[nq++], cands[k]);
      if (nq > 0) {
        ratios(h, n, nq);
        int nacc = 0, gain = 0;
        for (int q = 0; q < nq; q++) {
          int c = cands[q], k = 0;
          double m = 0.0;
          if (!choose(c, &m, &k) || !accept(h, n, c, &m, k)) continue;
          accepted[nacc] = c;
          accm[nacc] = m;
          accidx[c] = ++nacc;
          gain += fillmark[c] > 0 ? k - 1 : k;
        }
        // In column mode the accepted columns must together save at least 5 entries: three with
        // two cancellations each and no fill save 6 and go ahead, two with three each and a fill
        // save 4 and do not.
        if (nacc > 0 && !(cm && gain < 5)) rc = apply(h, n, nacc);
      }
    }
    clearpivot(n);
    if (rc) return finish(rc);
  }
  return finish(0);
}

}  // namespace

int preprowsignflags(PresolveNz *const *rowhead, double workscale, int32_t *cache, int r, WorkCounter *work) {
  if (cache[r]) return cache[r];
  // Bit 2 survives if no entry is negative, bit 4 if none is positive. Bit 1 is never cleared, so
  // a computed result differs from the cache's 0 for unknown. Entries 2 and 3 give 3, mixed signs
  // give 1, an empty row 7.
  int flags = 7, walked = 0;
  for (const PresolveNz *z = rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    flags &= z->value > 0 ? ~4 : ~2;
  }
  if (work) work->work += 4.0 * walked * workscale;
  cache[r] = flags;
  return flags;
}

void prepcancelupdnz(Env *env, PresolveModel *pm, int colmode, PresolveNz *nz, int *deleted, double delta) {
  int r = nz->row, j = nz->col;
  double old = nz->value, v = old + delta;
  bool gone = std::fabs(v) < 1e-10;
  // Accept reads minrel for later column pivots, so column mode keeps the activities current entry
  // by entry. Row mode leaves them to the recomputation in finish.
  if (colmode) {
    // A deleted entry contributes nothing: only the old term goes.
    double inf = env->TORV_PAR_INFBOUND;
    removeterm(pm, r, old, pm->lb[j], pm->ub[j], inf);
    if (!gone) addterm(pm, r, v, pm->lb[j], pm->ub[j], inf);
  }
  nz->value = v;
  *deleted = gone ? 1 : 0;
  if (!gone) return;
  pm->rowcnt[r]--;
  pm->colcnt[j]--;
  // Done last, and with the links kept, so that a walk standing on this entry can continue. The
  // counts above drop at once and so cover live entries only.
  nz->col = -1;
}

int prepcanceladdfill(Env *env, PresolveModel *pm, int colmode, int line, int fill, int *added, double value) {
  *added = 0;
  int row = colmode ? fill : line, col = colmode ? line : fill;
  if (colmode) addterm(pm, row, value, pm->lb[col], pm->ub[col], env->TORV_PAR_INFBOUND);
  if (int rc = prepaddnz(env, pm, row, col, nullptr, value)) return rc;
  *added = 1;
  return 0;
}

int prepcancelnz(PresolveModel *pm, Env *env, int colmode, int mode, WorkTimer *timer, WorkCounter *work) {
  Cancel c(pm, env, colmode, mode, timer, work);
  // A 0 does not mean that every pivot was tried: a spent budget, the work limit or a requested
  // restart also ends the pass with 0, and the reductions made until then stay.
  return c.run();
}

int prepcancel(PresolveModel *pm, Env *env, int mode, WorkTimer *timer) {
  return prepcancelnz(pm, env, 0, mode, timer, pm->workcounter);
}

int prepcancelcols(PresolveModel *pm, Env *env, int mode, WorkTimer *timer) {
  return prepcancelnz(pm, env, 1, mode, timer, pm->workcounter);
}

}  // namespace tvk
