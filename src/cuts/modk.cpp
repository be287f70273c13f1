// Mod-k cuts and the mod-k step of presolve.
//
// Both reduce integral rows modulo a prime k into a sparse system over the
// integers modulo k and eliminate on it. The separator keeps, per system
// row, the multiplier of every source row and its slack at the point: a
// combination with no column left and a nonzero residue gives a
// Chvatal-Gomory cut with multipliers u/k. The presolve reduces the
// all-integer equations, whose congruences every feasible point keeps:
// a row left with no column proves infeasibility, and rows left with two
// columns of width one fix or identify them.
#include "cuts/modk.h"

#include <algorithm>
#include <cmath>

#include "cuts/modsystem.h"
#include "cuts/zerohalf.h"
#include "env/env.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "presolve/prepmodel.h"
#include "presolve/prepcoef.h"
#include "presolve/prepred.h"
#include "presolve/prepstubs.h"
#include "runtime/heap.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr int CUT_MODK = 15;
constexpr int INFEASIBLE = 3;

// t[i] with i t[i] = -1 (mod k).
constexpr int mod3[] = {0, 2, 1};
constexpr int mod5[] = {0, 4, 2, 3, 1};
constexpr int mod7[] = {0, 6, 3, 2, 5, 4, 1};
constexpr int mod11[] = {0, 10, 5, 7, 8, 2, 9, 3, 4, 6, 1};
constexpr int mod13[] = {0, 12, 6, 4, 3, 5, 2, 11, 8, 10, 9, 7, 1};

// A null result means that k is not supported. k = 2 has no table either, so callers test for it
// first. Index 0 is a filler, as live residues start at 1.
const int *inversetable(int k) {
  switch (k) {
    case 3: return mod3;
    case 5: return mod5;
    case 7: return mod7;
    case 11: return mod11;
    case 13: return mod13;
    default: return nullptr;
  }
}

// The multiplier of a row that clears residue w against pivot residue s.
int clearmult(int k, int w, int s) {
  // Modulo 2 the pivot residue can only be 1, so w itself clears w.
  if (k == 2) return w;
  const int *t = inversetable(k);
  // Because s t[s] = -1, adding w t[s] times the pivot row turns w into 0. For k = 5, w = 3, s =
  // 2: t[2] = 2, the multiplier is 6 % 5 = 1, and 3 + 1 * 2 = 5 is 0 modulo 5.
  return t ? (w * t[s]) % k : 0;
}

int residue(double v, int k) {
  // Using floor keeps the result non-negative for negative v: v = -7 and k = 5 give -7 + 10 = 3. A
  // value just under a multiple of k rounds up to k itself, which the last line folds back to 0.
  double r = v - k * std::floor(v / k);
  int i = static_cast<int>(std::lround(r));
  return i >= k ? i - k : (i < 0 ? i + k : i);
}

// Each entry hangs in a row list and a column list at once. A removed entry keeps its links, so a
// walk can go on past it but must test col first.
struct MkEntry {
  int32_t coef;  // residue in 1 ... k - 1
  int32_t row;
  int32_t col;   // -1 once removed
  MkEntry *nextrow;
  MkEntry *nextcol;
};

}  // namespace

// Serves both callers. With a mip, rows carry a slack and lists of source rows with multipliers;
// in presolve lists is false, and mip, x and vb are null. A rowcnt of -1 marks a removed row.
struct ModKSystem : ModRows<MkEntry> {
  int k;
  // A row with more slack than this cannot give a cut: its residue is at most k - 1, so (residue -
  // slack) / k falls below 0.5 / k, which is no more than the 0.25 asked for in modkcuts. For k =
  // 3 the limit is 1.5 and the best value 0.5 / 3 = 0.17.
  double slacklimit;  // k - 1.5
  MipWork *mip;       // separator only
  const double *x, *l, *u;
  const VbChoice *vb;
  bool lists;
  int maxrows;
  int32_t *rres;
  // Must be all zero between uses. mkaddrows also indexes it by source row, hence its length of
  // max(N, S).
  int32_t *cmp;  // per column: residue scratch
  IndexHeap *heap;
};

namespace {

void charge(ModKSystem *s, double w) { modcharge(s, w); }

int linkentry(ModKSystem *s, int r, int j, int c) { return modlinkentry(s, r, j, static_cast<int32_t>(c)); }

void unlinkentry(ModKSystem *s, MkEntry *e) { modunlinkentry(s, e); }

}  // namespace

void mkrekey(ModKSystem *s, int r) {
  // There is no heap while rows are being built and merged, yet mkabsorbcol already calls this.
  if (!s->heap) return;
  // Pivot candidates are live rows with entries and practically no slack; in the separator they
  // must also combine at most 49 sources. The negated count as key brings the shortest row to the
  // top.
  bool in = s->rowcnt[r] > 0 && s->slack[r] < 1e-6 && (!s->lists || s->srccnt[r] <= 49);
  if (!in) {
    if (heapcontainsint(s->heap, r)) heapremoveint(s->heap, r);
  } else if (heapcontainsint(s->heap, r)) {
    heapsetkeyint(s->heap, r, -s->rowcnt[r]);
  } else {
    heapinsertint(s->heap, r, -s->rowcnt[r]);
  }
}

namespace {

void removerow(ModKSystem *s, int r) {
  for (MkEntry *e = s->rowhead[r]; e; e = e->nextrow)
    if (e->col >= 0) {
      charge(s, 23);
      unlinkentry(s, e);
    }
  // Set after the entries are unlinked, so that the mark for a removed row is the final value.
  s->rowcnt[r] = -1;
  if (s->heap && heapcontainsint(s->heap, r)) heapremoveint(s->heap, r);
}

}  // namespace

void freemksystem(Env *env, ModKSystem **sysp) {
  ModKSystem *s = sysp ? *sysp : nullptr;
  if (!s) return;
  modfreerows(env, s);
  envfreearray(env, s->rres);
  envfreearray(env, s->cmp);
  if (s->heap) heapfreeint(env, &s->heap);
  envfreearray(env, s);
  *sysp = nullptr;
}

int newmksystem(Env *env, int k, int m, int n, const double *l, const double *u, MipWork *mip, const double *x,
                const VbChoice *vb, ModKSystem **out) {
  *out = nullptr;
  ModKSystem *s = envzalloc<ModKSystem>(env, 1);
  if (!s) return OOM;
  s->env = env;
  s->k = k;
  s->slacklimit = k - 1.5;
  s->mip = mip;
  s->x = x;
  s->l = l;
  s->u = u;
  s->vb = vb;
  s->m = m;
  s->n = n;
  s->lists = mip != nullptr;
  int ncuts = mip ? relaxcutcount(mip) : 0;
  // Model row i owns the two source numbers i and m + i; relaxation cuts follow from 2m on.
  s->nsrc = 2 * m + ncuts;
  s->maxrows = s->nsrc;
  size_t S = static_cast<size_t>(s->nsrc), N = static_cast<size_t>(n);
  s->chunksize = (static_cast<int64_t>(m) + n) / 8 + 10;
  bool ok = modtake(env, &s->rowhead, S, static_cast<MkEntry *>(nullptr)) &&
            modtake(env, &s->rowtail, S, static_cast<MkEntry *>(nullptr)) && modtake(env, &s->rowcnt, S, 0) &&
            modtake(env, &s->rres, S, 0) && modtake(env, &s->slack, S, 0.0) &&
            modtake(env, &s->colhead, N, static_cast<MkEntry *>(nullptr)) && modtake(env, &s->colcnt, N, 0) &&
            modtake(env, &s->cmp, std::max(N, S), 0) && modtake(env, &s->pos, N, -1);
  if (ok && s->lists) {
    s->srccap = 8 * static_cast<int64_t>(S) + 2;
    ok = modtakecache(s, S, N) && modtake(env, &s->srcstart, S, int64_t{0}) && modtake(env, &s->srccnt, S, 0) &&
         modtake(env, &s->srcbuf, static_cast<size_t>(s->srccap), 0);
  }
  if (!ok) {
    freemksystem(env, &s);
    return OOM;
  }
  *out = s;
  return 0;
}

// Room for k (source, multiplier) pairs at the end of the list buffer.
int32_t *mkallocrowlist(ModKSystem *s, Env *env, int64_t k) { return modallocrowlist(s, env, k, 2); }

// A new system row over the given columns and residues.
int mkaddrowentries(Env *env, ModKSystem *s, int src, int count, const int32_t *cols, const int32_t *res,
                    WorkCounter *, double slack, int rhsres) {
  int r = s->nrows;
  if (r >= s->maxrows) return 0;
  if (s->lists) {
    int32_t *list = mkallocrowlist(s, env, 1);
    if (!list) return OOM;
    list[0] = src;
    list[1] = 1;
    s->srcstart[r] = list - s->srcbuf;
    s->srccnt[r] = 1;
  }
  s->nrows++;
  s->rres[r] = rhsres;
  // Tiny and slightly negative slacks become exactly 0, so these rows pass the tightness test in
  // mkrekey and slacks do not shrink when rows are added.
  s->slack[r] = slack <= 1e-4 ? 0.0 : slack;
  s->rowcnt[r] = 0;
  for (int q = 0; q < count; q++) {
    charge(s, 12);
    if (linkentry(s, r, cols[q], res[q])) return OOM;
  }
  return 0;
}

// 1 when rows a and b have the same columns with the same residues.
int mksamerows(ModKSystem *s, int a, int b, WorkCounter *) {
  if (s->rowcnt[a] != s->rowcnt[b]) return 0;
  for (MkEntry *e = s->rowhead[a]; e; e = e->nextrow)
    if (e->col >= 0) {
      charge(s, 23);
      s->cmp[e->col] = e->coef;
    }
  int same = 1;
  for (MkEntry *e = s->rowhead[b]; e; e = e->nextrow)
    if (e->col >= 0) {
      charge(s, 24);
      // A column missing from a reads 0 here, which no stored residue equals. With equal counts,
      // matching all of b is therefore enough.
      if (s->cmp[e->col] != e->coef) same = 0;
    }
  for (MkEntry *e = s->rowhead[a]; e; e = e->nextrow)
    if (e->col >= 0) {
      charge(s, 23);
      s->cmp[e->col] = 0;
    }
  return same;
}

// Removes the row just made when it repeats the one made before it.
void dropifrepeat(ModKSystem *s) {
  int r = s->nrows - 1;
  // Compares with the direct neighbour alone and ignores right-hand residue and slack: the earlier
  // row stays. Repeats further apart are left to mergeduplicates.
  if (r < 1 || s->rowcnt[r - 1] < 0) return;
  if (mksamerows(s, r - 1, r, nullptr)) removerow(s, r);
}

int mkgetrow(ModKSystem *s, int src, int *count, const int32_t **ind, const double **val, double *rhs,
             double *slack) {
  // A negative length means not derived yet. Each source is derived once and then read from the
  // cache, so modkcuts combines exactly the rows whose residues were eliminated. Unusable rows are
  // cached as empty.
  if (s->dlen[src] < 0) {
    DeriveInput in{s->mip, s->vb, s->x, s->l, s->u, s->m, 1e-6};
    int cnt = 0, usable = 0;
    double r = 0, w = 0, sl = 0;
    int32_t *ti = s->tmpind;
    double *tv = s->tmpval;
    int rc = deriveintrow(in, src, s->pos, &cnt, ti, tv, &r, &usable, &w);
    charge(s, w);
    if (rc) return rc;
    if (!usable) cnt = 0;
    if (cnt > 0) {
      WorkCounter wc{0, -1, 0, 0};
      cgroundrow(&cnt, ti, tv, &r, s->l, &wc);
      charge(s, wc.work);
      int k = s->k;
      for (int q = 0; q < cnt; q++) {
        charge(s, 4);
        int j = ti[q];
        int K = residue(tv[q], k);
        // For a column at its upper bound, adding k - K times x_j <= u_j makes the coefficient a
        // multiple of k and costs practically no slack. With k = 3 and coefficient 4, K is 1 and
        // the coefficient becomes 6, while the right-hand side grows by 2 u_j.
        if (K != 0 && s->x[j] > s->u[j] - s->mip->model->env->IntFeasTol) {
          tv[q] += k - K;
          r += (k - K) * s->u[j];
        }
      }
      bool far = false;
      for (int q = 0; q < cnt && !far; q++) {
        charge(s, 2);
        far = s->l[ti[q]] < -2e9;
      }
      if (far) {
        cnt = 0;
      } else {
        sl = r;
        for (int q = 0; q < cnt; q++) sl -= tv[q] * s->x[ti[q]];
        charge(s, 3.0 * cnt);
      }
    }
    if (cnt == 0) r = 0, sl = 0;
    if ((rc = modcacherow(s, src, cnt, ti, tv, r, sl))) return rc;
  }
  modcachedrow(s, src, count, ind, val, rhs, slack);
  return 0;
}

int mkaddrow(ModKSystem *s, int src, MipWork *, const VbChoice *, int32_t *wind, int32_t *wres, WorkCounter *counter) {
  int cnt = 0;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  double rhs = 0, sl = 0;
  if (int rc = mkgetrow(s, src, &cnt, &ind, &val, &rhs, &sl)) return rc;
  if (cnt < 1 || !(sl > -1e-6 && sl < s->slacklimit) || !(std::fabs(rhs) < 1e8)) return 0;
  double tol = s->mip->model->env->IntFeasTol;
  double rp = rhs;
  int kept = 0;
  for (int q = 0; q < cnt; q++) {
    charge(s, 4);
    int j = ind[q];
    // Shifts the right-hand side to distances from the lower bounds; the residue stored for the
    // row belongs to this shifted form.
    rp -= val[q] * s->l[j];
    int c = residue(val[q], s->k);
    // A multiple of k divides out, and a column at its lower bound can have its coefficient
    // rounded down at no cost, so neither needs eliminating.
    if (c == 0 || !(s->x[j] >= s->l[j] + tol)) continue;
    wind[kept] = j;
    wres[kept++] = c;
  }
  if (std::fabs(rp) > 2e9) return 0;
  int rr = residue(rp, s->k);
  if (kept == 0 && rr == 0) return 0;
  if (int rc = mkaddrowentries(s->env, s, src, kept, wind, wres, counter, sl, rr)) return rc;
  dropifrepeat(s);
  return 0;
}

// Moves the bound distance of entry e's column into its row's slack.
void mkabsorbcol(ModKSystem *s, MkEntry *e, WorkCounter *) {
  int j = e->col, r = e->row, c = e->coef, k = s->k;
  // Near the upper bound, the coefficient is raised to k by adding k - c times x_j <= u_j;
  // otherwise it is rounded down to 0. For k = 3, c = 1, bounds 0 and 1, x_j = 0.9 and residue 0,
  // the residue becomes 2 and the slack grows by 2 * 0.1 = 0.2.
  if (s->u[j] - s->x[j] < s->x[j] - s->l[j]) {
    s->rres[r] = ((k - c) * residue(s->u[j] - s->l[j], k) + s->rres[r]) % k;
    s->slack[r] += (s->u[j] - s->x[j]) * (k - c);
  } else {
    s->slack[r] += (s->x[j] - s->l[j]) * c;
  }
  charge(s, 7);
  unlinkentry(s, e);
  // Later steps add to the slack and do not reduce it, so the row is lost for good.
  if (s->slack[r] > s->slacklimit) removerow(s, r);
  mkrekey(s, r);
}

void mkabsorbsingletons(ModKSystem *s, WorkCounter *counter) {
  for (int j = 0; j < s->n; j++) {
    charge(s, 2);
    // A column left in a single row has no partner to cancel against, so its rounding cost is
    // taken at once.
    if (s->colcnt[j] != 1) continue;
    MkEntry *e = s->colhead[j];
    for (; e && e->col < 0; e = e->nextcol) charge(s, 22);
    if (e) mkabsorbcol(s, e, counter);
  }
}

// Target row t becomes t + a q modulo k.
int mkaddrows(Env *env, ModKSystem *s, int t, int q, int a, WorkCounter *) {
  int k = s->k;
  int32_t *cm = s->cmp;
  // Three passes: mark the columns of q, merge the marks into t while clearing them, then link
  // what is still marked as new entries of t. The last pass leaves cmp zero again, which the
  // source lists below depend on. t and q must differ.
  for (MkEntry *e = s->rowhead[q]; e; e = e->nextrow)
    if (e->col >= 0) {
      charge(s, 23);
      cm[e->col] = (a * e->coef) % k + 1;  // 1 + residue: 0 marks "not in q"
    }
  for (MkEntry *e = s->rowhead[t]; e; e = e->nextrow) {
    if (e->col < 0) continue;
    charge(s, 23);
    int add = cm[e->col];
    if (!add) continue;
    cm[e->col] = 0;
    e->coef = (e->coef + add - 1) % k;
    if (e->coef == 0) unlinkentry(s, e);
  }
  for (MkEntry *e = s->rowhead[q]; e; e = e->nextrow) {
    if (e->col < 0) continue;
    int add = cm[e->col];
    if (!add) continue;
    charge(s, 26);
    cm[e->col] = 0;
    if (add - 1 != 0 && linkentry(s, t, e->col, add - 1)) return OOM;
  }
  s->rres[t] = (a * s->rres[q] + s->rres[t]) % k;
  // Slacks add as plain numbers and are not reduced modulo k; a is never negative, so the
  // combination stays a valid '<' row.
  s->slack[t] += a * s->slack[q];
  if (!s->lists) return 0;
  int nt = s->srccnt[t], nq = s->srccnt[q];
  int32_t *list = mkallocrowlist(s, env, static_cast<int64_t>(nt) + nq);
  if (!list) return OOM;
  // Fetched after the allocation, since earlier pointers would be stale if it replaced the buffer.
  // The merged list is written apart because both old ones are still being read.
  const int32_t *lt = s->srcbuf + s->srcstart[t], *lq = s->srcbuf + s->srcstart[q];
  for (int i = 0; i < nq; i++) {
    charge(s, 5);
    cm[lq[2 * i]] = lq[2 * i + 1] + 1;
  }
  int cnt = 0;
  for (int i = 0; i < nt; i++) {
    charge(s, 8);
    int src = lt[2 * i], mult = lt[2 * i + 1];
    if (cm[src]) {
      // Multipliers combine like the coefficients, and a source whose multiplier reaches 0 modulo
      // k leaves the list.
      mult = (mult + a * (cm[src] - 1)) % k;
      cm[src] = 0;
    }
    if (mult == 0) continue;
    list[2 * cnt] = src;
    list[2 * cnt + 1] = mult;
    cnt++;
  }
  for (int i = 0; i < nq; i++) {
    charge(s, 8);
    int src = lq[2 * i];
    if (!cm[src]) continue;
    int mult = (a * (cm[src] - 1)) % k;
    cm[src] = 0;
    if (mult == 0) continue;
    list[2 * cnt] = src;
    list[2 * cnt + 1] = mult;
    cnt++;
  }
  s->srcstart[t] = list - s->srcbuf;
  s->srccnt[t] = cnt;
  return 0;
}

namespace {

void compact(ModKSystem *s) { modcompact(s); }

MkEntry *firstlive(MkEntry *e) {
  while (e && e->col < 0) e = e->nextrow;
  return e;
}

int mergeduplicates(ModKSystem *s) {
  int R = s->nrows, k = s->k;
  MipBuf<int> idx(s->env);
  MipBuf<double> key(s->env), buf(s->env);
  if (!idx.alloc(R, 0) || !key.alloc(R, 0.0) || !buf.alloc(R, 0.0)) return OOM;
  int cnt = 0;
  for (int r = 0; r < R; r++) {
    if (s->rowcnt[r] <= 0) continue;
    charge(s, 3);
    double h = 0;
    for (MkEntry *e = s->rowhead[r]; e; e = e->nextrow)
      if (e->col >= 0) {
        charge(s, 23);
        // The key depends on columns and residues alone, so equal rows land next to each other
        // after sorting. Different rows may share a key, and summing in another order may shift it
        // slightly; hence the tolerance and the full comparison below.
        h += (e->coef + 1.0) / (e->col + 1.0);
      }
    key[r] = h;
    idx[cnt++] = r;
  }
  sortidxdblbuf(cnt, key.p, idx.p, buf.p);
  for (int a = 0; a < cnt; a++) {
    int i = idx[a];
    for (int b = a + 1; b < cnt && s->rowcnt[i] > 0; b++) {
      int j = idx[b];
      if (std::fabs(key[j] - key[i]) > 1e-10) break;
      charge(s, 5);
      if (s->rowcnt[j] <= 0 || !mksamerows(s, i, j, nullptr)) continue;
      if (s->rres[i] != s->rres[j]) {
        // Adding k - 1 times an equal row cancels the columns and leaves the nonzero difference of
        // the residues, a candidate for a cut. The row with less slack is the one multiplied: for
        // k = 3 and slacks 0.3 and 0.1 the result is 0.3 + 2 * 0.1 = 0.5 instead of 0.7.
        int rc = s->slack[i] > s->slack[j] ? mkaddrows(s->env, s, i, j, k - 1, nullptr)
                                           : mkaddrows(s->env, s, j, i, k - 1, nullptr);
        if (rc) return rc;
      } else if (s->slack[j] < s->slack[i] + 1e-6) {
        removerow(s, i);
      } else {
        removerow(s, j);
      }
    }
  }
  return 0;
}

// The separator's elimination: pivot on the first entry of the sparsest
// tight row.
int sepeliminate(ModKSystem *s, double nnz, MipBuf<int32_t> &rows) {
  // E counts the work on entries and S that on source lists; the loop ends once E reaches b or S
  // reaches 2b. Stopping early is no error, as the rows reached so far still go to modkcuts.
  double b = 10.0 * nnz + 1e7, E = 0, S = 0, last = 0;
  int k = s->k;
  while (b > E && b > S / 2) {
    if (E + S - last > 1e7) {
      last = E + S;
      if (pollcallback(s->env, nullptr) || checkmiplimits(s->mip, s->counter) != 1) break;
    }
    int r = heappopint(s->heap, nullptr);
    if (r < 0) break;
    MkEntry *p = s->rowhead[r];
    for (; p && p->col < 0; p = p->nextrow) charge(s, 23);
    if (!p) continue;
    int j = p->col, sres = p->coef;
    int nr = 0;
    // The column is copied first because mkaddrows unlinks its entries while the rows are
    // processed.
    for (MkEntry *e = s->colhead[j]; e; e = e->nextcol)
      if (e->col >= 0 && e->row != r) {
        rows[2 * nr] = e->row;
        rows[2 * nr + 1] = e->coef;
        nr++;
      }
    for (int q = 0; q < nr; q++) {
      charge(s, 29);
      int t = rows[2 * q];
      if (s->rowcnt[t] < 0) continue;
      E += 10.0 * (s->rowcnt[t] + s->rowcnt[r]);
      S += 2.0 * (s->srccnt[t] + s->srccnt[r]);
      if (int rc = mkaddrows(s->env, s, t, r, clearmult(k, rows[2 * q + 1], sres), nullptr)) return rc;
      mkrekey(s, t);
    }
    // Must follow the additions, which need the pivot entry and the old slack of r. Row r is then
    // rekeyed and can be popped again for another column if it is still tight.
    mkabsorbcol(s, p, nullptr);
    // Runs between pivots, when no entry pointer is in use. With 130 entries removed it triggers
    // below 520 created.
    if (s->removed > 100 && s->created < 4 * s->removed) compact(s);
  }
  return 0;
}

int modkcuts(ModKSystem *s, NodeHandle *node, int *ncuts) {
  int k = s->k, n = s->n;
  MipBuf<double> dense(s->env), cutval(s->env);
  MipBuf<int32_t> list(s->env), cutind(s->env);
  if (!dense.alloc(n, 0.0) || !cutval.alloc(n, 0.0) || !list.alloc(n, 0) || !cutind.alloc(n, 0)) return OOM;
  for (int r = 0; r < s->nrows; r++) {
    if (s->rowcnt[r] < 0) continue;
    // Columns that elimination did not clear are rounded away here; the walk ends early if the
    // added slack removes the row.
    for (MkEntry *e = s->rowhead[r]; e && s->rowcnt[r] >= 0; e = e->nextrow)
      if (e->col >= 0) {
        charge(s, 22);
        mkabsorbcol(s, e, nullptr);
      }
    // Rounding must gain at least a quarter: k = 5, residue 4 and slack 1 give 3 / 5 = 0.6. A
    // single source row makes no combination.
    if (s->rowcnt[r] < 0 || s->srccnt[r] < 2 || !((s->rres[r] - s->slack[r]) / k >= 0.25)) continue;
    int len = 0;
    double rhs = 0;
    for (int q = 0; q < s->srccnt[r]; q++) {
      int src = s->srcbuf[s->srcstart[r] + 2 * q];
      double mult = s->srcbuf[s->srcstart[r] + 2 * q + 1];
      int cnt = 0;
      const int32_t *ind = nullptr;
      const double *val = nullptr;
      double b = 0, sl = 0;
      if (int rc = mkgetrow(s, src, &cnt, &ind, &val, &b, &sl)) return rc;
      rhs += mult * b;
      for (int t = 0; t < cnt; t++) {
        int j = ind[t];
        // pos is -1 for columns not yet in the sum; the loop below restores that for the next row.
        if (s->pos[j] < 0) {
          s->pos[j] = len;
          list[len++] = j;
          dense[j] = 0;
        }
        dense[j] += mult * val[t];
      }
    }
    int cc = 0;
    for (int t = 0; t < len; t++) {
      int j = list[t];
      s->pos[j] = -1;
      double a = dense[j];
      dense[j] = 0;
      int K = residue(a, k);
      // Repeats the choice of mkabsorbcol on the real coefficients, so that the cut matches the
      // residue and slack tested above.
      if (K != 0 && s->u[j] - s->x[j] < s->x[j] - s->l[j]) {
        a += k - K;
        rhs += (k - K) * s->u[j];
      }
      if (a == 0) continue;
      cutind[cc] = j;
      cutval[cc++] = a / k;
    }
    rhs /= k;
    WorkCounter wc{0, -1, 0, 0};
    cgroundrow(&cc, cutind.p, cutval.p, &rhs, s->l, &wc);
    charge(s, wc.work);
    if (cc == 0) continue;
    if (int rc = addsepcut(node, cc, cutind.p, cutval.p, '<', CUT_MODK, 1, 0, rhs, 1.0, 0, s->counter)) return rc;
    (*ncuts)++;
  }
  return 0;
}

int runmodk(ModKSystem *s, NodeHandle *node, int cutmode, int *ncuts) {
  MipWork *mip = s->mip;
  int m = s->m;
  MipBuf<int32_t> wind(s->env), wres(s->env), rows(s->env);
  if (!wind.alloc(s->n, 0) || !wres.alloc(s->n, 0) || !rows.alloc(2 * static_cast<size_t>(s->nsrc) + 2, 0))
    return OOM;
  for (int i = 0; i < m; i++) {
    charge(s, 2);
    if (int rc = mkaddrow(s, m + i, mip, s->vb, wind.p, wres.p, s->counter)) return rc;
    if (int rc = mkaddrow(s, i, mip, s->vb, wind.p, wres.p, s->counter)) return rc;
  }
  int ncut = s->nsrc - 2 * m;
  for (int c = 0; c < ncut; c++) {
    charge(s, 2);
    int type = mip->cutpool->relaxlist.cuts[c]->type;
    if (cutmode == 1 ? type != 1 : type == 2) continue;
    if (int rc = mkaddrow(s, 2 * m + c, mip, s->vb, wind.p, wres.p, s->counter)) return rc;
  }
  mkabsorbsingletons(s, nullptr);
  if (int rc = mergeduplicates(s)) return rc;
  mkabsorbsingletons(s, nullptr);
  // Created after merging, so the calls of mkrekey so far had no effect; the loop below enters the
  // candidates.
  if (int rc = heapnewint(s->env, std::max(s->nrows, 1), &s->heap)) return rc;
  for (int r = 0; r < s->nrows; r++) mkrekey(s, r);
  const ProblemData *pd = mip->model->pdata;
  double nnz = 0;
  for (int i = 0; i < m; i++) nnz += relaxrowof(mip, i).len;
  (void)pd;
  if (int rc = sepeliminate(s, nnz, rows)) return rc;
  return modkcuts(s, node, ncuts);
}

}  // namespace

int sepmodk(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int cutmode, int k, int *ncuts,
            WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  int m = pd->numconstrs;
  // Source numbers run up to 2m plus the cuts and are held in 32-bit integers.
  if (static_cast<double>(relaxcutcount(mip)) + 2.0 * m > 2e9) return 0;
  if (k != 2 && !inversetable(k)) return 0;
  Env *env = mipenv(mip);
  ModKSystem *s = nullptr;
  if (int rc = newmksystem(env, k, m, pd->numvars, getgloballb(mip), getglobalub(mip), mip, x, vb, &s)) return rc;
  s->counter = counter;
  int rc = runmodk(s, node, cutmode, ncuts);
  freemksystem(env, &s);
  return rc;
}

// ---- Presolve ------------------------------------------------------------------

namespace {

struct ModKPresolve {
  Env *env;
  PresolveModel *pm;
  ModKSystem *s;
  int k;
  // Columns already reduced in this call; later rows leave them alone, as their bounds or their
  // place in the model may have changed.
  uint8_t *handled;
};

// Charges presolve work (scaled) and keeps the system's own total.
void pcharge(ModKPresolve &P, double w) {
  prepcharge(P.pm, w);
  // preseliminate compares this total with its budget, so it uses the same scale as the presolve
  // work.
  P.s->work += w * P.pm->workscale;
}

int buildrows(ModKPresolve &P, int32_t *cols, int32_t *res) {
  PresolveModel *pm = P.pm;
  ModKSystem *s = P.s;
  int k = P.k;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] <= 0 || pm->sense[r] != '=') continue;
    double v = pm->rhs[r];
    bool ok = true;
    int kept = 0, scanned = 0;
    for (PresolveNz *nz = pm->rowhead[r]; nz && ok; nz = nz->nextinrow) {
      if (nz->col < 0) continue;
      scanned++;
      int j = nz->col;
      double a = nz->value;
      // A fixed column moves to the right-hand side and may even be continuous; integrality is
      // asked of the others.
      if (pm->ub[j] - pm->lb[j] < 1e-13) {
        v -= pm->lb[j] * a;
        continue;
      }
      double fa = std::floor(a + 1e-10);
      if (pm->coltype[j] == 'C' || std::fabs(a) > 2e9 || std::fabs(a - std::round(a)) > 1e-10) {
        ok = false;
        break;
      }
      int c = residue(fa, k);
      if (c == 0) continue;
      cols[kept] = j;
      res[kept++] = c;
    }
    pcharge(P, 22.0 * scanned);
    // v must be moderate in size for its rounded residue to mean anything; a row whose
    // coefficients are all multiples of k is left out.
    if (!ok || kept == 0 || !(std::fabs(v) <= 2e9)) continue;
    pcharge(P, 4.0 * kept);
    if (int rc = mkaddrowentries(P.env, s, r, kept, cols, res, nullptr, 0.0, residue(std::floor(v + 0.5), k)))
      return rc;
    dropifrepeat(s);
  }
  return 0;
}

int preseliminate(ModKPresolve &P, int mode, double budget, MipBuf<int32_t> &rows) {
  ModKSystem *s = P.s;
  int k = P.k;
  while (s->work < budget) {
    // Looks before popping: with mode set, a top row of more than 50 entries ends the loop, as the
    // remaining ones are no shorter.
    int r = heaptopint(s->heap);
    if (r < 0) break;
    if (mode && s->rowcnt[r] > 50) break;
    heappopint(s->heap, nullptr);
    MkEntry *p = nullptr;
    for (MkEntry *e = s->rowhead[r]; e; e = e->nextrow) {
      if (e->col < 0) continue;
      pcharge(P, 23);
      // Pivoting on the column with the fewest entries means the fewest row additions.
      if (!p || s->colcnt[e->col] < s->colcnt[p->col]) p = e;
    }
    if (!p) continue;
    int j = p->col, sres = p->coef;
    int nr = 0;
    for (MkEntry *e = s->colhead[j]; e; e = e->nextcol)
      if (e->col >= 0 && e->row != r) {
        rows[2 * nr] = e->row;
        rows[2 * nr + 1] = e->coef;
        nr++;
      }
    for (int q = 0; q < nr; q++) {
      pcharge(P, 29);
      int t = rows[2 * q];
      if (s->rowcnt[t] < 0) continue;
      pcharge(P, 10.0 * (s->rowcnt[t] + s->rowcnt[r]));
      if (int rc = mkaddrows(P.env, s, t, r, clearmult(k, rows[2 * q + 1], sres), nullptr)) return rc;
      // The congruence now reads 0 = rres modulo k with rres nonzero, which no integer point
      // meets.
      if (s->rowcnt[t] == 0 && s->rres[t] != 0) {
        P.pm->verdict[0] = t;
        return INFEASIBLE;
      }
      // Rows already popped are not put back, so each row serves as pivot at most once, though it
      // still changes as a target.
      if (heapcontainsint(s->heap, t)) mkrekey(s, t);
    }
    if (s->removed > 100 && s->created < 4 * s->removed) compact(s);
  }
  return 0;
}

bool usable(ModKPresolve &P, int j) { return P.pm->colcnt[j] > 0 && !P.handled[j]; }

// A row with two columns of width one: the corners that meet the
// congruence fix both columns or tie one to the other.
int tworow(ModKPresolve &P, int cp, int R, int cs, int Q, int r, PresolveNz **slot) {
  PresolveModel *pm = P.pm;
  Env *env = P.env;
  int k = P.k;
  double lp = pm->lb[cp], up = pm->ub[cp], ls = pm->lb[cs], us = pm->ub[cs];
  // Corners 0 to 3 are (l, l), (l, u), (u, l) and (u, u). An integer column of width one takes no
  // other values, so these cover the whole choice.
  double xp[4] = {lp, lp, up, up}, xs[4] = {ls, us, ls, us};
  int fits[4], nf = 0;
  for (int c = 0; c < 4; c++)
    if (residue(R * residue(xp[c], k) + Q * residue(xs[c], k) - r, k) == 0) fits[nf++] = c;
  if (nf == 0) {
    pm->verdict[0] = cp;
    return INFEASIBLE;
  }
  double inf = env->TORV_PAR_INFBOUND;
  if (nf == 1) {
    int c = fits[0];
    if (usable(P, cp)) {
      P.handled[cp] = 1;
      if (int rc = prepfixcol(env, pm, cp, 1, xp[c], inf)) return rc;
    }
    if (usable(P, cs)) {
      P.handled[cs] = 1;
      if (int rc = prepfixcol(env, pm, cs, 1, xs[c], inf)) return rc;
    }
    return 0;
  }
  // R and Q are nonzero modulo k, so moving one column by 1 changes the residue and two fitting
  // corners must be diagonal. For k = 3, R = Q = 1, r = 1 and bounds 0 and 1, corners 1 and 2 fit,
  // which ties the columns by x_p + x_s = 1.
  if (nf != 2) return 0;
  bool same = fits[0] == 0 && fits[1] == 3;   // (l, l) and (u, u)
  bool mixed = fits[0] == 1 && fits[1] == 2;  // (l, u) and (u, l)
  if (!same && !mixed) return 0;
  if (!usable(P, cp) || !usable(P, cs)) return 0;
  int32_t *fl = pm->colflags;
  int sub;
  // Picks the column to eliminate: one with nonzero colflags must stay, otherwise one with a
  // nonzero lower bound goes first. If both are flagged, the test below gives up.
  if (fl[cs]) sub = cp;
  else if (ls != 0 || fl[cp]) sub = cs;
  else if (lp != 0) sub = cp;
  else sub = cs;
  int kept = sub == cp ? cs : cp;
  if (fl[sub]) return 0;
  double lsub = pm->lb[sub], lk = pm->lb[kept], uk = pm->ub[kept];
  P.handled[cp] = P.handled[cs] = 1;
  // Matching corners give sub = kept + (lsub - lk); opposite ones give sub = lsub + uk - kept.
  // With kept in [0, 1] and sub in [2, 3], the latter is 3 - kept, taking 0 to 3 and 1 to 2.
  if (same) return prepsubstcol(pm, env, kept, sub, slot, nullptr, nullptr, nullptr, 1.0, lsub - lk);
  return prepsubstcol(pm, env, kept, sub, slot, nullptr, nullptr, nullptr, -1.0, lsub + uk);
}

int reducerows(ModKPresolve &P, PresolveNz **slot) {
  ModKSystem *s = P.s;
  PresolveModel *pm = P.pm;
  for (int r = 0; r < s->nrows; r++) {
    if (s->rowcnt[r] != 1 && s->rowcnt[r] != 2) continue;
    MkEntry *a = firstlive(s->rowhead[r]);
    MkEntry *b = a ? firstlive(a->nextrow) : nullptr;
    pcharge(P, 24.0 * s->rowcnt[r]);
    if (s->rowcnt[r] == 1) {
      int j = a->col;
      if (!usable(P, j) || pm->colflags[j] != 0 || !(pm->lb[j] > -1e6) || !(pm->ub[j] < 1e6))
        continue;
      P.handled[j] = 1;
      int done = 0;
      // One column is left with coef x = rres modulo k; for 2 x = 1 modulo 3 that means x = 2
      // modulo 3.
      if (int rc = prepmodsubst(pm, P.env, j, a->coef, P.k, s->rres[r], &done)) return rc;
      continue;
    }
    // The entries in the order the row lists them; the first is P.
    if (std::fabs(pm->ub[a->col] - pm->lb[a->col] - 1) > 1e-10 || std::fabs(pm->ub[b->col] - pm->lb[b->col] - 1) > 1e-10)
      continue;
    if (int rc = tworow(P, a->col, a->coef, b->col, b->coef, s->rres[r], slot)) return rc;
  }
  return 0;
}

}  // namespace

int presolvemodk(Env *env, PresolveModel *pm, int mode, int k, WorkCounter *counter) {
  if (k != 2 && !inversetable(k)) return 0;
  if (pm->compressed || !pm->coltype) return 0;
  int m = pm->nrows, n = pm->ncols;
  ModKSystem *s = nullptr;
  if (int rc = newmksystem(env, k, m, n, pm->lb, pm->ub, nullptr, nullptr, nullptr, &s)) return rc;
  s->counter = nullptr;
  MipBuf<int32_t> cols(env), res(env), rows(env);
  MipBuf<uint8_t> handled(env);
  MipBuf<PresolveNz *> slot(env);
  int rc = 0;
  if (!cols.alloc(n, 0) || !res.alloc(n, 0) || !rows.alloc(2 * static_cast<size_t>(s->nsrc) + 2, 0) ||
      !handled.alloc(n, 0) || !slot.alloc(m, nullptr)) {
    freemksystem(env, &s);
    return OOM;
  }
  ModKPresolve P{env, pm, s, k, handled.p};
  WorkCounter *saved = pm->workcounter;
  // Redirects the work charged by the presolve helpers; the old counter is put back below whatever
  // the result.
  if (counter) pm->workcounter = counter;
  double budget = 100.0 * m + 1e7;
  rc = buildrows(P, cols.p, res.p);
  if (!rc) rc = heapnewint(env, std::max(s->nrows, 1), &s->heap);
  if (!rc) {
    for (int r = 0; r < s->nrows; r++)
      if (s->rowcnt[r] > 0) heapinsertint(s->heap, r, -s->rowcnt[r]);
    // Every row with entries of the build stays a candidate (slack 0).
    rc = preseliminate(P, mode, budget, rows);
  }
  // Also runs when elimination stopped at its budget: partly reduced rows are still valid
  // congruences.
  if (!rc) rc = reducerows(P, slot.p);
  pm->workcounter = saved;
  freemksystem(env, &s);
  return rc;
}

}  // namespace tvk
