// Zero-half cuts.
//
// Every usable row (model rows, negated equations and, at higher effort,
// tight cuts of the relaxation) is brought to an integral form over the
// integer columns and reduced modulo 2: its odd columns off their bounds
// and the parity of its right-hand side over the bounds. Columns at a
// bound and columns left in one row only are absorbed into the row's
// slack, duplicate rows are merged, and an elimination over GF(2) combines
// rows until a row has no odd column left. A combination with odd parity
// and little slack gives the cut: the sum of its source rows with the odd
// columns made even by their bounds, halved and rounded down.
#include "cuts/zerohalf.h"

#include <algorithm>
#include <cmath>

#include "cuts/cover.h"
#include "cuts/modsystem.h"
#include "cuts/onerow.h"
#include "env/env.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rowstrength.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/heap.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr int CUT_ZEROHALF = 12;

// Entries are threaded on a row list and a column list at once. An entry whose col is -1 no longer
// counts but can still be met on either list, so each walk tests col before using it.
struct ZhEntry {
  double coef;
  int32_t row;
  int32_t col;  // -1 once removed
  ZhEntry *nextrow;
  ZhEntry *nextcol;
};

// The remainder lies in [0, 2), also for negative input: -3 gives -3 - 2 * (-2) = 1. Integral
// input therefore gives exactly 0 or 1, which the later tests for equality rely on.
double parityof(double v) { return v - 2.0 * std::floor(v / 2.0); }

}  // namespace

// A row of this system is a sum of source rows modulo 2. Sources 0 to m-1 are the model rows, m to
// 2m-1 the same rows negated, and from 2m on the cuts of the relaxation.
struct ZeroHalfSystem : ModRows<ZhEntry> {
  MipWork *mip;
  const double *x, *l, *u;
  const VbChoice *vb;
  int ncuts, ranklimit;
  double inttol;
  // Right-hand side modulo 2 after shifting the columns to their bounds, 0 or 1 per row.
  double *parity;
  // Set while removerow works on a row, so that the recursion through absorbcol does not enter
  // that row again.
  uint8_t *deleting;
  // Flags shared by column and source indices, hence sized for the larger of the two. Each user
  // expects all zeros and clears what it set.
  int32_t *mark;
  // Null until runzerohalf builds it after the presolve steps; rekey does nothing before that.
  IndexHeap *heap;
};

namespace {

void charge(ZeroHalfSystem *s, double w) { modcharge(s, w); }

// Links an entry of coefficient 1 at the end of row r and the head of column j.
int linkentry(ZeroHalfSystem *s, int r, int j) { return modlinkentry(s, r, j, 1.0); }

void unlinkentry(ZeroHalfSystem *s, ZhEntry *e) { modunlinkentry(s, e); }

// Brings the heap in line with the row's current state. It must run after a change of slack, entry
// count or source count, and it takes out rows without odd columns, which need no further
// elimination.
void rekey(ZeroHalfSystem *s, int r) {
  if (!s->heap) return;
  if (s->rowcnt[r] <= 0) {
    if (heapcontainsdbl(s->heap, r)) heapremovedbl(s->heap, r);
    return;
  }
  // Rows of practically no slack rank by tens of sources, then by entries: 23 sources and 5
  // entries give 2 + 0.000005. Rows with real slack start from nrows. The heap holds the negated
  // value.
  double v = s->slack[r] < 1e-6 ? static_cast<double>(s->srccnt[r] / 10) + s->rowcnt[r] * 1e-6 : s->nrows + s->slack[r];
  if (heapcontainsdbl(s->heap, r)) heapsetkeydbl(s->heap, r, -v);
  else heapinsertdbl(s->heap, r, -v);
}

void absorbcol(ZeroHalfSystem *s, int j, int depth);

// Removes every live entry of row r; columns left with one entry are
// absorbed at the given depth (none beyond depth 100).
void removerow(ZeroHalfSystem *s, int r, int depth) {
  // Unlinking below can cascade: a column left with one entry is absorbed by another row, which
  // may then exceed the slack limit and be removed too. The flag stops such a chain from coming
  // back to r.
  s->deleting[r] = 1;
  for (ZhEntry *e = s->rowhead[r]; e; e = e->nextrow) {
    if (e->col < 0) continue;
    charge(s, 23);
    int j = e->col;
    unlinkentry(s, e);
    if (s->colcnt[j] == 1 && depth < 100) absorbcol(s, j, depth + 1);
  }
  // -1 marks a deleted row, while 0 is a live row without odd columns that may still give a cut.
  // Callers test the sign to tell them apart.
  s->rowcnt[r] = -1;
  s->deleting[r] = 0;
  if (s->heap && heapcontainsdbl(s->heap, r)) heapremovedbl(s->heap, r);
}

// Moves column j's bound distance into the slack of row r (complementing
// it at its upper bound when that is nearer).
void absorbbound(ZeroHalfSystem *s, int r, int j) {
  // With bounds [0, 1] and x = 0.9 the upper bound is nearer: the parity shifts by 1 and the slack
  // grows by 0.1. With bounds [0, 2] the shift is even and the parity stays. A tie goes to the
  // lower bound, and simplecut must choose the same side.
  double d = s->x[j] - s->l[j];
  if (d > s->u[j] - s->x[j]) {
    s->parity[r] = parityof(s->parity[r] + s->u[j] - s->l[j]);
    d = s->u[j] - s->x[j];
  }
  s->slack[r] += d;
}

void absorbcol(ZeroHalfSystem *s, int j, int depth) {
  ZhEntry *e = s->colhead[j];
  // Callers pass columns whose count is 1, so the first live entry found is the column's last one.
  for (; e && e->col < 0; e = e->nextcol) charge(s, 22);
  if (!e) return;
  int r = e->row;
  // The row is already being taken apart further up the recursion, so its slack no longer matters
  // and the entry just goes.
  if (s->deleting[r]) {
    unlinkentry(s, e);
    return;
  }
  absorbbound(s, r, j);
  // Halving an odd right-hand side and rounding down gains 0.5, of which half the slack is lost.
  // Slack 0.5 thus still leaves a violation of 0.25; rows above it are dropped. The entry is still
  // linked here, and removerow unlinks it with the rest.
  if (s->slack[r] > 0.5) {
    removerow(s, r, depth);
    return;
  }
  unlinkentry(s, e);
  rekey(s, r);
}

void delrow(ZeroHalfSystem *s, int r) { removerow(s, r, 0); }

}  // namespace

int32_t *zhallocrowlist(ZeroHalfSystem *s, Env *env, int64_t k) { return modallocrowlist(s, env, k, 1); }

// Also cleans up a partly built system when newsystem runs out of memory, and accepts a null
// pointer or a null system.
void freezhsystem(Env *env, ZeroHalfSystem **sysp) {
  ZeroHalfSystem *s = sysp ? *sysp : nullptr;
  if (!s) return;
  modfreerows(env, s);
  envfreearray(env, s->parity);
  envfreearray(env, s->deleting);
  envfreearray(env, s->mark);
  if (s->heap) heapfreedbl(env, &s->heap);
  envfreearray(env, s);
  *sysp = nullptr;
}

// ---- Rounding and derived rows -----------------------------------------------

void cgroundrow(int *n, int32_t *ind, double *val, double *rhs, const double *l, WorkCounter *counter) {
  int len = *n;
  // Works in the shifted space x' = x - l >= 0, where rounding a coefficient down can only weaken
  // the left side. For 1.5x + 2y <= 7.5 with l = (1, 0): the shifted side is 6, the coefficients
  // become 1 and 2, and shifting back gives x + 2y <= 7.
  double r = *rhs;
  for (int k = 0; k < len; k++)
    if (l[ind[k]] != 0) r -= val[k] * l[ind[k]];
  int kept = 0;
  for (int k = 0; k < len; k++) {
    // The small offset keeps a value such as 2.99999999999 at 3. The arrays are compacted in
    // place, which works because kept never passes k.
    double a = std::floor(val[k] + 1e-10);
    if (a == 0) continue;
    ind[kept] = ind[k];
    val[kept++] = a;
  }
  // The right-hand side gets a wider tolerance than the coefficients: 2.99995 still rounds to 3.
  // The shift back must use the rounded coefficients, not the original ones.
  double out = std::floor(r + 1e-4);
  for (int k = 0; k < kept; k++)
    if (l[ind[k]] != 0) out += val[k] * l[ind[k]];
  workcounteradd(counter, 4.0 * len + (kept > 0 ? 3.0 * kept : 0.0));
  *n = kept;
  *rhs = out;
}

int relaxcutcount(MipWork *mip) { return mip->cutpool ? mip->cutpool->relaxlist.count : 0; }
int relaxcutrank(MipWork *mip, int k) { return mip->cutpool->relaxlist.cuts[k]->origin; }

// Turns source s into a <= row over integer columns. Return 0 with *usable = 0 means the source
// does not qualify and is no error. pos must be -1 for every column on entry, and is put back to
// -1 before the exits that follow its use.
int deriveintrow(const DeriveInput &in, int s, int32_t *pos, int *count, int32_t *ind, double *val, double *rhs,
                 int *usable, double *work) {
  MipWork *mip = in.mip;
  int m = in.m;
  *count = 0;
  *rhs = 0;
  *usable = 0;
  int len = 0;
  const int32_t *ri = nullptr;
  const double *rv = nullptr;
  double b = 0, mult = 1.0;
  if (s < 2 * m) {
    char sense = '<';
    getrelaxrow(mip, s < m ? s : s - m, &len, &ri, &rv, &b, &sense, nullptr);
    // A '<' row qualifies only as s = i and a '>' row only as s = m + i, where the factor -1 turns
    // it into '<'. An equation qualifies under both numbers, which gives its two directions.
    if (s < m ? sense == '>' : sense == '<') return 0;
    if (s >= m || sense == '>') mult = -1.0;
  } else {
    const CutRec *c = mip->cutpool->relaxlist.cuts[s - 2 * m];
    if (c->sense != '<') return 0;
    len = c->nnz;
    ri = c->indices;
    rv = c->coefs;
    b = c->rhs;
    double act = 0;
    for (int k = 0; k < len; k++) act += rv[k] * in.x[ri[k]];
    *work += 2.0 * len;
    // Only cuts nearly tight at x are of use. The negated comparison also turns away a NaN
    // activity.
    if (!(b - act <= in.cutslack)) return 0;
    mult = c->scale;
  }
  const char *vt = mip->vtype;
  double r = mult * b;
  int cnt = 0;
  // Adds to a column already in the row instead of listing it twice. This occurs when a variable
  // bound brings in an integer column that the row has itself.
  auto put = [&](int j, double a) {
    if (pos[j] < 0) {
      pos[j] = cnt;
      ind[cnt] = j;
      val[cnt++] = a;
    } else {
      val[pos[j]] += a;
    }
  };
  bool ok = true;
  for (int k = 0; k < len && ok; k++) {
    int j = ri[k];
    double a = mult * rv[k];
    *work += 10;
    if (vt[j] != 'C') {
      put(j, a);
      continue;
    }
    int bin = -1;
    double slope = 0, icpt = 0;
    // A continuous column is replaced by a bound that keeps the <= row valid: a lower bound for a
    // > 0, an upper bound otherwise. With a = 2, slope 3 and intercept 1 the column becomes 6
    // times the bound's column, and the right-hand side falls by 2.
    const int32_t *choice = a > 0 ? (in.vb ? in.vb->lb : nullptr) : (in.vb ? in.vb->ub : nullptr);
    if (choice && choice[j] >= 0) getvbdfromimpl(mip, choice[j], &bin, &slope, &icpt);
    if (bin >= 0) {
      put(bin, a * slope);
      r -= a * icpt;
    } else {
      // Without a variable bound the plain bound is used. If that is infinite the continuous
      // column cannot be eliminated, and the whole source is given up.
      double bd = a > 0 ? in.l[j] : in.u[j];
      if (!(std::fabs(bd) < 1e30)) ok = false;
      else r -= a * bd;
    }
  }
  // Must come before the test of ok, since a row given up has touched pos as well.
  for (int k = 0; k < cnt; k++) pos[ind[k]] = -1;
  if (!ok) return 0;
  // Merged coefficients that cancel leave the row.
  int w = 0;
  for (int k = 0; k < cnt; k++)
    if (std::fabs(val[k]) > 1e-13) {
      ind[w] = ind[k];
      val[w++] = val[k];
    }
  cnt = w;
  Env *env = mipenv(mip);
  if (env->TORV_PAR_MIPCOESTRENGTH != 0 && cnt > 0) {
    int changed = 0;
    if (int rc = strengthenrow(env, &cnt, ind, val, &r, in.l, in.u, mip->vtype, env->TORV_PAR_PREPOWER, 1, &changed,
                               work))
      return rc;
  }
  for (int k = 0; k < cnt; k++) {
    *work += 1;
    // The outputs are still zero here, so a row with a huge coefficient leaves as unusable.
    if (std::fabs(val[k]) > 1e6) return 0;
  }
  *count = cnt;
  *rhs = r;
  *usable = 1;
  return 0;
}

int zhgetrow(ZeroHalfSystem *s, MipWork *mip, const VbChoice *vb, int src, const double *x, int *count,
             const int32_t **ind, const double **val, double *rhs, double *slack, WorkCounter *) {
  // A negative length means not derived yet. The cache is looked up by src alone, so x, the bounds
  // and the variable bound choice must stay the same for the system's lifetime.
  if (s->dlen[src] < 0) {
    DeriveInput in{mip, vb, x, s->l, s->u, s->m, 0.1};
    int cnt = 0, usable = 0;
    double r = 0, w = 0;
    int32_t *ti = s->tmpind;
    double *tv = s->tmpval;
    int rc = deriveintrow(in, src, s->pos, &cnt, ti, tv, &r, &usable, &w);
    charge(s, w);
    if (rc) return rc;
    double sl = 0;
    // Unusable sources are cached as empty rows, so they are not derived again.
    if (!usable) cnt = 0, r = 0;
    if (cnt > 0) {
      WorkCounter wc{0, -1, 0, 0};
      cgroundrow(&cnt, ti, tv, &r, s->l, &wc);
      charge(s, wc.work);
      // Dividing by the common divisor strengthens the row and changes its parities: 2x + 4y <= 7
      // has only even coefficients, but becomes x + 2y <= 3 with an odd one.
      double g = gcddblvec(cnt, tv);
      if (g != 1 && g > 0.001 && g < 10000) {
        for (int k = 0; k < cnt; k++) tv[k] = std::floor((tv[k] + 1e-10) / g);
        r = std::floor((r + 1e-4) / g);
      }
      bool far = false;
      for (int k = 0; k < cnt && !far; k++) {
        charge(s, 2);
        // A hugely negative lower bound would make the shifted right-hand side too large for a
        // meaningful parity, so such a row counts as empty.
        far = s->l[ti[k]] < -2e9;
      }
      if (far) {
        cnt = 0;
        r = 0;
      } else {
        sl = r;
        // The slack belongs to the rounded and divided row, not to the model row, so it can be
        // negative when the rounding alone already cuts off x.
        for (int k = 0; k < cnt; k++) sl -= tv[k] * x[ti[k]];
        charge(s, 3.0 * cnt);
      }
    } else {
      r = 0;
    }
    if ((rc = modcacherow(s, src, cnt, ti, tv, r, sl))) return rc;
  }
  modcachedrow(s, src, count, ind, val, rhs, slack);
  return 0;
}

namespace {

int newsystem(Env *env, MipWork *mip, const double *x, const VbChoice *vb, int ncuts, int ranklimit,
              WorkCounter *counter, ZeroHalfSystem **out) {
  *out = nullptr;
  ZeroHalfSystem *s = envzalloc<ZeroHalfSystem>(env, 1);
  if (!s) return OOM;
  const ProblemData *pd = mip->model->pdata;
  s->env = env;
  s->mip = mip;
  s->x = x;
  s->l = getgloballb(mip);
  s->u = getglobalub(mip);
  s->vb = vb;
  s->counter = counter;
  s->m = pd->numconstrs;
  s->n = pd->numvars;
  s->ncuts = ncuts;
  // Two numbers per model row, one for each direction, whether or not the sense admits both.
  s->nsrc = 2 * s->m + ncuts;
  s->ranklimit = ranklimit;
  s->inttol = env->IntFeasTol;
  size_t S = static_cast<size_t>(s->nsrc), N = static_cast<size_t>(s->n);
  s->srccap = 5 * static_cast<int64_t>(S) + 1;
  s->chunksize = (static_cast<int64_t>(s->m) + s->n) / 8 + 10;
  // pos starts at -1, meaning not in the current row, while mark starts at 0. The zeroed
  // allocation of s lets a failure halfway be undone by freezhsystem.
  bool ok = modtakecache(s, S, N) && modtake(env, &s->rowhead, S, static_cast<ZhEntry *>(nullptr)) &&
            modtake(env, &s->rowtail, S, static_cast<ZhEntry *>(nullptr)) &&
            modtake(env, &s->rowcnt, S, 0) && modtake(env, &s->parity, S, 0.0) && modtake(env, &s->slack, S, 0.0) &&
            modtake(env, &s->srcstart, S, int64_t{0}) && modtake(env, &s->srccnt, S, 0) &&
            modtake(env, &s->srcbuf, static_cast<size_t>(s->srccap), 0) && modtake(env, &s->deleting, S, uint8_t{0}) &&
            modtake(env, &s->colhead, N, static_cast<ZhEntry *>(nullptr)) && modtake(env, &s->colcnt, N, 0) &&
            modtake(env, &s->mark, std::max(S, N), 0) && modtake(env, &s->pos, N, -1);
  if (!ok) {
    freezhsystem(env, &s);
    return OOM;
  }
  *out = s;
  return 0;
}

}  // namespace

int zhaddrow(ZeroHalfSystem *s, int src, MipWork *mip, const VbChoice *vb, int32_t *wind, double *wval,
             WorkCounter *counter) {
  int cnt = 0;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  double rhs = 0, sl = 0;
  if (int rc = zhgetrow(s, mip, vb, src, s->x, &cnt, &ind, &val, &rhs, &sl, counter)) return rc;
  // Rows already violated at x and rows with too much slack stay out. Parity reasoning assumes a
  // slack that adds up from nonnegative parts.
  if (cnt < 1 || !(sl > -1e-6 && sl < 0.5)) return 0;
  const double *x = s->x, *l = s->l, *u = s->u;
  // Parity of the right-hand side once each column is measured from its lower bound. For 3x + 2y +
  // z <= 3 on [0, 1] columns at (0.6, 0, 1): p = 3, y is even and skipped, z at its upper bound
  // lowers p to 2, and x stays as the one odd column.
  double p = rhs;
  for (int k = 0; k < cnt; k++) p -= val[k] * l[ind[k]];
  int odd = 0;
  for (int k = 0; k < cnt; k++) {
    charge(s, 4);
    int j = ind[k];
    double a = val[k];
    if (a == 2.0 * std::floor(a / 2.0)) continue;
    if (x[j] - l[j] <= s->inttol) continue;
    if (u[j] - x[j] <= s->inttol) {
      // Replaces the column by its distance from the upper bound, which is about 0 at x, so no
      // slack is charged.
      p -= (u[j] - l[j]) * a;
      continue;
    }
    wind[odd] = j;
    wval[odd++] = 1.0;
  }
  double par = parityof(p);
  // An even row without odd columns cannot change the parity of a combination and would only add
  // slack.
  if (par == 0 && odd == 0) return 0;
  int r = s->nrows;
  int32_t *list = zhallocrowlist(s, s->env, 1);
  if (!list) return OOM;
  s->nrows++;
  list[0] = src;
  // Kept as an offset into srcbuf, not as a pointer.
  s->srcstart[r] = list - s->srcbuf;
  s->srccnt[r] = 1;
  s->parity[r] = par;
  s->slack[r] = sl <= 1e-4 ? 0.0 : sl;
  s->rowcnt[r] = 0;
  for (int k = 0; k < odd; k++) {
    charge(s, 10);
    if (linkentry(s, r, wind[k])) return OOM;
  }
  return 0;
}

void zhabsorbcol(ZeroHalfSystem *s, int j, int depth, WorkCounter *) { absorbcol(s, j, depth); }
void zhdelrow(ZeroHalfSystem *s, int r, WorkCounter *) { delrow(s, r); }

// Target row t becomes t + q modulo 2.
int zhaddrows(Env *env, ZeroHalfSystem *s, int t, int q, WorkCounter *) {
  // Marks the columns of q, cancels those that t has too (1 + 1 = 0), and appends to t those still
  // marked. Each mark is cleared on the way, so the array is zero again for the source lists.
  int32_t *mk = s->mark;
  for (ZhEntry *e = s->rowhead[q]; e; e = e->nextrow)
    if (e->col >= 0) {
      charge(s, 23);
      mk[e->col] = 1;
    }
  for (ZhEntry *e = s->rowhead[t]; e; e = e->nextrow) {
    if (e->col < 0) continue;
    charge(s, 25);
    if (mk[e->col]) {
      mk[e->col] = 0;
      unlinkentry(s, e);
    }
  }
  for (ZhEntry *e = s->rowhead[q]; e; e = e->nextrow) {
    if (e->col < 0) continue;
    charge(s, 30);
    if (mk[e->col]) {
      mk[e->col] = 0;
      if (linkentry(s, t, e->col)) return OOM;
    }
  }
  s->parity[t] = parityof(s->parity[t] + s->parity[q]);
  // Slacks add up even when a source cancels below, so the stored slack may exceed that of the
  // sources left, but does not understate it.
  s->slack[t] += s->slack[q];
  // The source list becomes the symmetric difference of both lists.
  int32_t *list = zhallocrowlist(s, env, static_cast<int64_t>(s->srccnt[t]) + s->srccnt[q]);
  if (!list) return OOM;
  // The pointers are formed after the new list was allocated, from srcbuf as it stands now.
  const int32_t *lt = s->srcbuf + s->srcstart[t], *lq = s->srcbuf + s->srcstart[q];
  int nt = s->srccnt[t], nq = s->srccnt[q], k = 0;
  for (int i = 0; i < nq; i++) {
    charge(s, 2);
    // Mark 1 means in q only and 2 in both. Lists {1, 4} and {4, 7} give {1, 7}: source 4 taken
    // twice would be even and adds nothing to the parity.
    mk[lq[i]] = 1;
  }
  for (int i = 0; i < nt; i++) {
    charge(s, 3);
    if (mk[lt[i]]) mk[lt[i]] = 2;
    else list[k++] = lt[i];
  }
  for (int i = 0; i < nq; i++) {
    charge(s, 3);
    if (mk[lq[i]] == 1) list[k++] = lq[i];
    mk[lq[i]] = 0;
  }
  s->srcstart[t] = list - s->srcbuf;
  s->srccnt[t] = k;
  // The target may be deleted by this call, so callers must look at rowcnt[t] before using the row
  // again.
  if (s->slack[t] > 0.5) delrow(s, t);
  return 0;
}

namespace {

void compact(ZeroHalfSystem *s) { modcompact(s); }

void absorbsingletons(ZeroHalfSystem *s) {
  for (int j = 0; j < s->n; j++) {
    charge(s, 1);
    if (s->colcnt[j] == 1) absorbcol(s, j, 0);
  }
}

bool samecols(ZeroHalfSystem *s, int a, int b) {
  // With equal counts, and a column occurring at most once per row, finding every column of b in a
  // proves the sets equal.
  if (s->rowcnt[a] != s->rowcnt[b]) return false;
  for (ZhEntry *e = s->rowhead[a]; e; e = e->nextrow)
    if (e->col >= 0) s->mark[e->col] = 1;
  bool same = true;
  for (ZhEntry *e = s->rowhead[b]; e && same; e = e->nextrow)
    if (e->col >= 0) {
      charge(s, 23);
      same = s->mark[e->col] != 0;
    }
  for (ZhEntry *e = s->rowhead[a]; e; e = e->nextrow)
    if (e->col >= 0) {
      charge(s, 23);
      s->mark[e->col] = 0;
    }
  return same;
}

int mergeduplicates(ZeroHalfSystem *s) {
  int R = s->nrows;
  MipBuf<int> idx(s->env);
  MipBuf<double> key(s->env), buf(s->env);
  if (!idx.alloc(R, 0) || !key.alloc(R, 0.0) || !buf.alloc(R, 0.0)) return OOM;
  int cnt = 0;
  for (int r = 0; r < R; r++) {
    if (s->rowcnt[r] <= 0) continue;
    charge(s, 3);
    double h = 0;
    for (ZhEntry *e = s->rowhead[r]; e; e = e->nextrow)
      if (e->col >= 0) {
        charge(s, 22);
        // A hash that does not depend on the order of the entries, up to rounding. Different sets
        // can collide: {0} and {1, 2, 5} both give 1, as 1/2 + 1/3 + 1/6 = 1. Hence samecols
        // confirms each match.
        h += 1.0 / (e->col + 1.0);
      }
    key[r] = h;
    idx[cnt++] = r;
  }
  sortidxdblbuf(cnt, key.p, idx.p, buf.p);
  for (int a = 0; a < cnt; a++) {
    int i = idx[a];
    charge(s, 5);
    for (int b = a + 1; b < cnt && s->rowcnt[i] > 0; b++) {
      int j = idx[b];
      // Rows are in ascending key order, so no later row can match once the gap exceeds the
      // tolerance.
      if (key[j] - key[i] > 1e-10) break;
      charge(s, 4);
      if (s->rowcnt[j] <= 0 || !samecols(s, i, j)) continue;
      if (s->parity[i] == s->parity[j]) {
        // With equal columns and parity the row of smaller slack serves every combination at least
        // as well. When i itself goes, its count turns negative and ends the inner loop.
        if (s->slack[i] + 1e-6 <= s->slack[j]) delrow(s, j);
        else delrow(s, i);
      } else if (s->slack[i] > s->slack[j]) {
        // Equal columns with different parity cancel to an odd row without columns, ready for a
        // cut. The row of larger slack is overwritten, so the better one stays available for other
        // combinations.
        if (int rc = zhaddrows(s->env, s, i, j, nullptr)) return rc;
      } else {
        if (int rc = zhaddrows(s->env, s, j, i, nullptr)) return rc;
      }
    }
  }
  return 0;
}

// The elimination over GF(2) within the budget.
int eliminate(ZeroHalfSystem *s, double budget, MipBuf<int32_t> &rows) {
  double lastcheck = 0;
  while (s->work < budget) {
    double cw = s->counter ? s->counter->work : s->work;
    if (cw - lastcheck > 1e7) {
      lastcheck = cw;
      if (checkmiplimits(s->mip, s->counter) != 1) break;
    }
    double key = 0;
    int r = heappopdbl(s->heap, &key);
    if (r < 0) break;
    // Popping and reinserting acts as a peek: r stays in the heap, so that later calls can rekey
    // or remove it.
    heapinsertdbl(s->heap, r, key);
    int j = -1;
    double best = -1;
    for (ZhEntry *e = s->rowhead[r]; e; e = e->nextrow) {
      if (e->col < 0) continue;
      charge(s, 26);
      int c = e->col;
      // The pivot is the column furthest from both bounds, the one that would cost the most slack
      // if it were absorbed instead of eliminated.
      double d = std::min(s->x[c] - s->l[c], s->u[c] - s->x[c]);
      if (d > best) best = d, j = c;
    }
    if (j < 0) {
      heapremovedbl(s->heap, r);
      continue;
    }
    int nr = 0;
    // The rows are copied first because zhaddrows changes the column's list while it works.
    for (ZhEntry *e = s->colhead[j]; e; e = e->nextcol)
      if (e->col >= 0 && e->row != r) rows[nr++] = e->row;
    for (int k = 0; k < nr && s->rowcnt[r] > 0; k++) {
      charge(s, 25);
      int t = rows[k];
      // An earlier addition may have deleted t through a chain of absorbed columns.
      if (s->rowcnt[t] < 0) continue;
      if (int rc = zhaddrows(s->env, s, t, r, nullptr)) return rc;
      if (s->rowcnt[t] >= 0) rekey(s, t);
    }
    if (s->rowcnt[r] > 0) {
      nr = 0;
      for (ZhEntry *e = s->rowhead[r]; e; e = e->nextrow)
        if (e->col >= 0) rows[nr++] = e->col;
      for (int k = 0; k < nr && s->rowcnt[r] > 0; k++) {
        charge(s, 23);
        // After the additions the pivot column is left in r alone, and others may be too. They are
        // absorbed into r, which may use up its slack and delete it.
        if (s->colcnt[rows[k]] == 1) absorbcol(s, rows[k], 0);
      }
    }
    rekey(s, r);
    // Dead entries are cleared out once they exceed a quarter of those created, for example 150 of
    // 500. This sits at the end of a round, when no entry pointer is held.
    if (s->removed > 100 && s->created < 4 * s->removed) compact(s);
  }
  return 0;
}

// The combined row of system row r over the dense array (touched columns
// listed); *rank the cut's rank.
int sumsources(ZeroHalfSystem *s, int r, double *dense, int32_t *list, int *len, double *rhs, int *rank,
               double per, double *est) {
  *len = 0;
  *rhs = 0;
  *rank = 1;
  int ns = s->srccnt[r];
  for (int q = 0; q < ns; q++) {
    int src = s->srcbuf[s->srcstart[r] + q];
    charge(s, 3);
    // Model rows count as rank 0, so a cut from them alone gets rank 1, and one using a rank 1 cut
    // gets rank 2.
    if (src >= 2 * s->m) *rank = std::max(*rank, 1 + relaxcutrank(s->mip, src - 2 * s->m));
    int cnt = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    double b = 0, sl = 0;
    // zhaddrow has cached every source in the system, so this is a plain lookup. That matters
    // because deriving a row would use s->pos, which is in use here.
    if (int rc = zhgetrow(s, s->mip, s->vb, src, s->x, &cnt, &ind, &val, &b, &sl, s->counter)) return rc;
    *rhs += b;
    for (int k = 0; k < cnt; k++) {
      charge(s, per);
      *est += per;
      int j = ind[k];
      if (s->pos[j] < 0) {
        s->pos[j] = *len;
        list[(*len)++] = j;
        // The first touch assigns, so old contents of dense do no harm.
        dense[j] = val[k];
      } else {
        dense[j] += val[k];
      }
    }
  }
  for (int k = 0; k < *len; k++) s->pos[list[k]] = -1;
  return 0;
}

struct CutWork {
  MipBuf<double> dense, cutval, dist, ecoef, cand, mirout, ties;
  const double *tieweights = nullptr;  // |reduced cost| per column, or null
  MipBuf<int32_t> list, cutind, vbpartner, btype, eidx, outidx;
  CoverScratch *cover = nullptr;
  Env *env;
  explicit CutWork(Env *e)
      : dense(e), cutval(e), dist(e), ecoef(e), cand(e), mirout(e), ties(e), list(e), cutind(e), vbpartner(e), btype(e),
        eidx(e), outidx(e), env(e) {}
  // Frees the cover scratch on each way out of makecuts, also when a later allocation fails.
  ~CutWork() { freecoverscratch(env, &cover); }
};

// One simple-mode cut from row r: halve the combined row after making its
// odd coefficients even with the nearer bound, then round.
int simplecut(ZeroHalfSystem *s, NodeHandle *node, int r, CutWork &W, int *ncuts, double *est) {
  // Columns that the elimination left over are absorbed at their nearer bound first, so the parity
  // and slack tested next are those of the finished row.
  for (ZhEntry *e = s->rowhead[r]; e; e = e->nextrow) {
    if (e->col < 0) continue;
    charge(s, 27);
    absorbbound(s, r, e->col);
    unlinkentry(s, e);
  }
  if (s->parity[r] != 1 || s->srccnt[r] < 2 || !(s->slack[r] < 0.5)) return 0;
  int len = 0, rank = 1;
  double rhs = 0;
  if (int rc = sumsources(s, r, W.dense.p, W.list.p, &len, &rhs, &rank, 6, est)) return rc;
  int cnt = 0;
  for (int k = 0; k < len; k++) {
    int j = W.list[k];
    double a = W.dense[j];
    W.dense[j] = 0;
    if (a != 2.0 * std::floor(a / 2.0)) {
      charge(s, 6);
      // Adding x <= u or -x <= -l makes the coefficient even. The side must match absorbbound, or
      // the right-hand side would not be odd as the parity says.
      if (s->u[j] - s->x[j] < s->x[j] - s->l[j]) {
        a += 1;
        rhs += s->u[j];
      } else {
        a -= 1;
        rhs -= s->l[j];
      }
    }
    if (a == 0) continue;
    charge(s, 1);
    W.cutind[cnt] = j;
    W.cutval[cnt++] = 0.5 * a;
  }
  // For x + y <= 1, y + z <= 1 and x + z <= 1 the sum is 2x + 2y + 2z <= 3. Halved, the right-hand
  // side is 1.5, and rounding gives x + y + z <= 1. The coefficients are integral by now, so only
  // the right-hand side is rounded.
  rhs *= 0.5;
  WorkCounter wc{0, -1, 0, 0};
  cgroundrow(&cnt, W.cutind.p, W.cutval.p, &rhs, s->l, &wc);
  charge(s, wc.work + 3.0 * cnt);
  if (cnt == 0) return 0;
  if (int rc = addsepcut(node, cnt, W.cutind.p, W.cutval.p, '<', CUT_ZEROHALF, rank, 0, rhs, 1.0, 0, s->counter))
    return rc;
  (*ncuts)++;
  return 0;
}

// One extended-mode cut from row r: the combined row goes to the cover
// generator (all-binary rows at the highest rank limit) and to the MIR
// generator.
int extendedcut(ZeroHalfSystem *s, NodeHandle *node, int r, CutWork &W, int *ncuts, double *est) {
  // Unlike simplecut this needs neither odd parity nor an empty row, as the generators choose
  // their own bounds and rounding.
  if (s->rowcnt[r] < 0 || !(s->slack[r] < 0.5)) return 0;
  int len = 0, rank = 1;
  double rhs = 0;
  double *dense = W.dense.p;
  if (int rc = sumsources(s, r, dense, W.list.p, &len, &rhs, &rank, 4, est)) return rc;
  int cnt = 0;
  bool allbin = true;
  for (int k = 0; k < len; k++) {
    charge(s, 3);
    int j = W.list[k];
    if (std::fabs(dense[j]) <= 1e-10) {
      dense[j] = 0;
      continue;
    }
    W.list[cnt++] = j;
    allbin = allbin && s->mip->vtype[j] == 'B';
  }
  len = cnt;
  MipWork *mip = s->mip;
  Env *env = s->env;
  int rc = 0;
  // The rank limit test must agree with makecuts, which creates the cover scratch under the same
  // condition.
  if (len > 0 && s->ranklimit > 5 && allbin) {
    int ccnt = 0;
    double crhs = 0;
    WorkCounter wc{0, -1, 0, 0};
    rc = gencovercut(mip, s->n, mip->vtype, s->l, s->u, s->x, W.tieweights, s->vb, rhs, s->inttol, len, W.list.p, dense,
                     W.cover, &ccnt, &crhs, W.cutind.p, W.cutval.p, &wc);
    charge(s, wc.work);
    if (!rc && ccnt > 0) {
      rc = addsepcut(node, ccnt, W.cutind.p, W.cutval.p, '<', CUT_ZEROHALF, rank, 0, crhs, 1.0, 0, s->counter);
      if (!rc) (*ncuts)++;
    }
  }
  if (!rc && len > 0) {
    int out = 0;
    double orhs = 0, mwork = 0;
    genmircut(len, W.list.p, dense, s->l, s->u, W.vbpartner.p, s->x, W.dist.p, rhs, env->TORV_PAR_INFBOUND,
              s->inttol, 0.01, mip->vtype, nullptr, W.btype.p, static_cast<int>(W.cand.n), W.cand.p, W.eidx.p,
              W.ecoef.p, &out, &orhs, W.outidx.p, W.mirout.p, &mwork);
    charge(s, mwork);
    int cc = 0;
    for (int k = 0; k < out; k++) {
      int j = W.outidx[k];
      double a = W.mirout[j];
      // Puts back the value makecuts filled the array with, so the next row starts from the same
      // state. The array is indexed by column, not by position.
      W.mirout[j] = 1e-200;
      charge(s, 2);
      if (std::fabs(a) <= 1e-10) continue;
      W.cutind[cc] = j;
      W.cutval[cc++] = a;
    }
    if (cc > 0) {
      rc = addsepcut(node, cc, W.cutind.p, W.cutval.p, '<', CUT_ZEROHALF, rank, 0, orhs, 1.0, 0, s->counter);
      if (!rc) (*ncuts)++;
    }
  }
  // Reached after a failed cut as well, so dense is zero again for the listed columns.
  for (int k = 0; k < len; k++) {
    charge(s, 2);
    dense[W.list[k]] = 0;
  }
  return rc;
}

int makecuts(ZeroHalfSystem *s, NodeHandle *node, double budget, int *ncuts) {
  Env *env = s->env;
  size_t N = static_cast<size_t>(s->n);
  CutWork W(env);
  bool ext = s->ranklimit >= 5;
  if (!W.dense.alloc(N, 0.0) || !W.list.alloc(N, 0) || !W.cutind.alloc(2 * N, 0) || !W.cutval.alloc(2 * N, 0.0))
    return OOM;
  if (ext) {
    if (!W.dist.alloc(2 * N, 0.0) || !W.ecoef.alloc(2 * N, 0.0) || !W.cand.alloc(2 * N + 8, 0.0) ||
        !W.mirout.alloc(N, 1e-200) || !W.vbpartner.alloc(N, -1) || !W.btype.alloc(2 * N, 0) ||
        !W.eidx.alloc(2 * N, 0) || !W.outidx.alloc(2 * N, 0))
      return OOM;
    if (s->ranklimit > 5) {
      if (int rc = newcoverscratch(env, s->n, &W.cover)) return rc;
      const NodeLpResult *lr = node->data ? node->data->lpresult : nullptr;
      if (lr && lr->rc) {
        if (!W.ties.alloc(N, 0.0)) return OOM;
        for (int j = 0; j < s->n; j++) W.ties[j] = std::fabs(lr->rc[j]);
        W.tieweights = W.ties.p;
      }
    }
  }
  double est = 0, last = 0;
  for (int r = 0; r < s->nrows && s->work < budget; r++) {
    if (est - last > 1e7) {
      last = est;
      // Stopping on a limit is not an error: the cuts queued so far stay.
      if (pollcallback(env, nullptr) || checkmiplimits(s->mip, s->counter) != 1) return 0;
    }
    if (ext) charge(s, 2);
    if (s->rowcnt[r] < 0) continue;
    int rc = ext ? extendedcut(s, node, r, W, ncuts, &est) : simplecut(s, node, r, W, ncuts, &est);
    if (rc) return rc;
  }
  return 0;
}

// Whether some system row has at least 3 entries in columns of two or
// more system rows: only then can the relaxation's cuts help.
bool sharedstructure(ZeroHalfSystem *s) {
  for (int r = 0; r < s->nrows; r++) {
    int shared = 0;
    for (ZhEntry *e = s->rowhead[r]; e; e = e->nextrow)
      if (e->col >= 0 && s->colcnt[e->col] >= 2 && ++shared >= 3) return true;
  }
  return false;
}

int runzerohalf(ZeroHalfSystem *s, NodeHandle *node, double B, int *ncuts) {
  MipWork *mip = s->mip;
  int m = s->m;
  MipBuf<int32_t> wind(s->env), rows(s->env);
  MipBuf<double> wval(s->env);
  if (!wind.alloc(s->n, 0) || !wval.alloc(s->n, 0.0) || !rows.alloc(std::max(s->n, s->nsrc), 0)) return OOM;
  for (int i = 0; i < m; i++) {
    // The sense test in deriveintrow lets at most one of these two calls succeed for an
    // inequality, and both for an equation.
    if (int rc = zhaddrow(s, m + i, mip, s->vb, wind.p, wval.p, s->counter)) return rc;
    if (int rc = zhaddrow(s, i, mip, s->vb, wind.p, wval.p, s->counter)) return rc;
  }
  if (s->ncuts > 0 && sharedstructure(s)) {
    const CutList &rl = mip->cutpool->relaxlist;
    for (int k = 0; k < s->ncuts; k++) {
      charge(s, 3);
      // Skipping cuts whose rank has reached the limit keeps the rank of a new cut at or below it:
      // with limit 2 only sources of rank 1 or less enter.
      if (rl.cuts[k]->type == 2 || rl.cuts[k]->origin >= s->ranklimit) continue;
      if (int rc = zhaddrow(s, 2 * m + k, mip, s->vb, wind.p, wval.p, s->counter)) return rc;
    }
  }
  // Absorbing columns that occur in one row can make rows equal that differed only there, so it
  // comes before the merge. The merge cancels entries and leaves new single columns, hence the
  // second pass.
  absorbsingletons(s);
  if (int rc = mergeduplicates(s)) return rc;
  absorbsingletons(s);
  // Built only now, as no row is added from here on and the count of rows bounds the heap.
  if (int rc = heapnewdbl(s->env, std::max(s->nrows, 1), &s->heap)) return rc;
  for (int r = 0; r < s->nrows; r++) rekey(s, r);
  if (int rc = eliminate(s, B, rows)) return rc;
  if (mipstatus(mip->top) != 1) return 0;
  // Work is counted from the start of the system, so this leaves cut generation at least 0.2 * B
  // beyond the elimination's own budget.
  return makecuts(s, node, 1.2 * B, ncuts);
}

}  // namespace

int sepzerohalf(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int level, int *ncuts,
                WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  int m = pd->numconstrs;
  // Computed in double because 2 * m could overflow an int. Source numbers go up to 2m plus the
  // number of cuts and must fit in one.
  if (2.0 * m > 2e9) return 0;
  Env *env = mipenv(mip);
  bool aggressive = env->Cuts > 1 || mip->levels[LVL_GOMORYPASSES] == -3;
  // The limit also selects the mode: below 5 the simple cuts, from 5 the MIR generator, above 5
  // the cover generator as well. At 0 the cuts of the relaxation are left out altogether.
  int ranklimit = 0;
  if (!isrecordroot(node)) ranklimit = 2;
  else if (level > 1 && aggressive) ranklimit = 10;
  else if (level > 1 || aggressive) ranklimit = 5;
  int ncut = ranklimit > 0 ? relaxcutcount(mip) : 0;
  if (static_cast<double>(ncut) + 2.0 * m > 2e9) ncut = 0;
  // The budget grows with the work already spent on the solve, with a floor that gives small
  // models a full run.
  double B = 0.1 * getmipwork(mip, -1) + 1e8;
  ZeroHalfSystem *s = nullptr;
  if (int rc = newsystem(env, mip, x, vb, ncut, ranklimit, counter, &s)) return rc;
  int rc = runzerohalf(s, node, B, ncuts);
  freezhsystem(env, &s);
  return rc;
}

}  // namespace tvk
