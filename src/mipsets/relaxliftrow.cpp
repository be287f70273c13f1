// Lifting of '<' rows by binary literals. Setting a literal L to 1 may
// force columns of the row to the value where their term is smallest
// (through the cliques of the record) or bound them (through the
// variable-bound implications); the drop w_L of the row's maximum activity
// M then allows the term (rhs - (M - w_L)) L. Literals added together lie
// pairwise in a common clique, so at most one of them is 1 at any feasible
// point and the lifted row stays valid.
#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "env/errors.h"
#include "env/modelutil.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int MAX_CLIQUE_SCAN = 1000;
constexpr int MAX_CANDIDATES = 1000;

inline bool infinite(double b) { return b <= -1e30 || b >= 1e30; }

// s + t moved outward by one unit in the last place when it is not exact
// (dir +1 upwards, -1 downwards).
inline double outwardsum(double s, double t, int dir) {
  double r = s + t;
  if (r - s != t || r - t != s) r += dir * std::fabs(r) * 2.2e-16;
  return r;
}

// The product a * x rounded outward in the same way.
inline double outwardprod(double a, double x, int dir) {
  double r = a * x;
  if (std::fma(a, x, -r) != 0) r += dir * std::fabs(r) * 2.2e-16;
  return r;
}

// Sizes the literal arrays for n columns and the clique marks for the
// cliques of both tables; new slots are zeroed, so the arrays stay clean.
bool sizework(Env *env, LiftWork *w, int n, int cliques) {
  if (w->litcap < 2 * n) {
    size_t need = 2 * static_cast<size_t>(n);
    if (!envresize(env, &w->weight, need) || !envresize(env, &w->mark, need) || !envresize(env, &w->touched, need))
      return false;
    std::fill(w->weight + w->litcap, w->weight + need, 0.0);
    std::fill(w->mark + w->litcap, w->mark + need, 0);
    w->litcap = 2 * n;
  }
  if (w->cliquecap < cliques + 1) {
    if (!envresize(env, &w->cliquemark, static_cast<size_t>(cliques) + 1)) return false;
    std::fill(w->cliquemark + w->cliquecap, w->cliquemark + cliques + 1, 0);
    w->cliquecap = cliques + 1;
  }
  return true;
}

struct Lifter {
  LiftWork *w;
  const double *q, *p, *lb, *ub;
  const char *vtype;
  const CliqueTable *tab[2];
  int32_t *cmark[2];
  const BoundSet *bs;
  int n;
  int excludezero;
  double work = 0;
  double wstar = 0;
  int ntouched = 0;

  int litindex(int lit) const { return lit >= 0 ? lit : n + ~lit; }
  int litfrom(int li) const { return li < n ? li : ~(li - n); }
  double litvalue(int lit) const {
    if (lit >= 0) return p ? std::clamp(p[lit], 0.0, 1.0) : 0.0;
    return q ? std::clamp(1.0 - q[~lit], 0.0, 1.0) : 0.0;
  }
  bool valuezero(int lit) const {
    if (lit >= 0) return p && p[lit] <= 1e-6;
    return q && q[~lit] >= 0.999999;
  }

  // One contribution of entry column j to literal lit.
  // Cliques may also hold literals of binary row slacks, which no cut
  // entry can take.
  void addweight(int lit, double weight, int j) {
    if ((lit >= 0 ? lit : ~lit) >= n) return;
    int li = litindex(lit);
    int32_t &mk = w->mark[li];
    if (mk == -1 || mk == j + 1) return;
    if (mk == 0) w->touched[ntouched++] = li;
    if (excludezero && valuezero(lit)) {
      mk = -1;
      w->weight[li] = 0;
      return;
    }
    mk = j + 1;
    w->weight[li] += weight;
    wstar = std::max(wstar, w->weight[li]);
  }

  // Binary column j with coefficient a: every literal that forces j to the
  // value where a x_j is smallest.
  void weighbinary(int j, double a, double r) {
    int own = a > 0 ? ~j : j, lit = a > 0 ? j : ~j;
    addweight(own, r, j);
    for (const CliqueTable *t : tab) {
      if (!t) continue;
      for (int e = lit >= 0 ? t->headpos[j] : t->headneg[j]; e >= 0; e = t->next[e]) {
        int c = t->clique[e];
        int len = t->start[c + 1] - t->start[c];
        if (len > MAX_CLIQUE_SCAN) continue;
        work += 3.0 * len;
        for (int u = t->start[c]; u < t->start[c + 1]; u++)
          if (t->lits[u] != lit) addweight(t->lits[u], r, j);
      }
    }
  }

  // Other column j: the implications that bound it on the side where the
  // term is largest, each worth at most the entry's range r.
  void weighother(int j, double a, double r) {
    if (!bs || !bs->impls) return;
    char sense = a > 0 ? '<' : '>';
    for (int t = a > 0 ? bs->hlt[j] : bs->hgt[j]; t >= 0; t = bs->impls[t].nextcol) {
      const Implication &im = bs->impls[t];
      work += 4;
      if (im.bin < 0 || im.col != j || im.sense != sense) continue;
      double drop = a > 0 ? (ub[j] - std::max(im.bound, lb[j])) * a : (std::min(im.bound, ub[j]) - lb[j]) * -a;
      drop = std::min(drop, r);
      if (drop > 1e-10) addweight(im.value ? im.bin : ~im.bin, drop, j);
    }
  }

  void clearweights() {
    for (int k = 0; k < ntouched; k++) {
      w->weight[w->touched[k]] = 0;
      w->mark[w->touched[k]] = 0;
    }
    ntouched = 0;
  }

  void markliteral(int lit, int value) {
    int col = lit >= 0 ? lit : ~lit;
    for (int k = 0; k < 2; k++)
      if (tab[k]) markvarcliques(tab[k], col, value, lit >= 0, lit < 0, cmark[k], &work);
  }
  bool inmarked(int lit) {
    int col = lit >= 0 ? lit : ~lit, pol, side;
    for (int k = 0; k < 2; k++)
      if (tab[k] && findmarkedclique(tab[k], cmark[k], col, lit >= 0, lit < 0, &pol, &side, &work)) return true;
    return false;
  }

  // Whether L = 1 (its cliques marked) forces projected entry (col, a) to
  // the bound it was projected at.
  bool forces(int lit, int col, double a) {
    double bound = a > 0 ? lb[col] : ub[col];
    if (ub[col] - lb[col] <= 1e-13) return true;
    if (vtype[col] == 'B') {
      // Forced to 0 by L = 1 - x_col or by a clique with x_col; to 1 by
      // L = x_col or by a clique with 1 - x_col.
      int zerolit = col, onelit = ~col;
      int want = bound <= 0.5 ? zerolit : onelit;
      if (lit == ~want) return true;
      if (lit == want) return false;
      return inmarked(want);
    }
    if (!bs || !bs->impls) return false;
    int bin = lit >= 0 ? lit : ~lit, value = lit >= 0 ? 1 : 0;
    for (int t = value ? bs->h1[bin] : bs->h0[bin]; t >= 0; t = bs->impls[t].nextbin) {
      const Implication &im = bs->impls[t];
      work += 4;
      if (im.bin != bin || im.value != value || im.col != col) continue;
      if (a > 0 && im.sense == '<' && im.bound <= lb[col] + 1e-10) return true;
      if (a < 0 && im.sense == '>' && im.bound >= ub[col] - 1e-10) return true;
    }
    return false;
  }
};

struct Entry {
  double range;
  int32_t col;
  double coef;
};

struct Cand {
  double score;
  int32_t lit;
  double coef;
};

}  // namespace

int relaxliftrow(Env *env, MipWork *mip, LiftWork *work, const double *q, const double *p, int excludezero,
            int allowgrowth, int s, int *e, int32_t **ind, double **val, double *rhs, int *added,
            WorkCounter *counter) {
  if (added) *added = 0;
  if (!mip || !work || !e || *e <= 0) return 0;
  const CliqueTable *t0 = mip->cliques, *t1 = mip->implcliques;
  const BoundSet *bs = mip->bounds;
  bool cliques = (t0 && t0->count > 0) || (t1 && t1->count > 0);
  if (!cliques && !(bs && bs->implcount > 0)) return 0;
  const int E = *e;
  s = std::clamp(s, 0, E);
  int32_t *idx = *ind;
  double *a = *val;
  Lifter L{work, q, p, getgloballb(mip), getglobalub(mip), mip->vtype, {t0, t1}, {nullptr, nullptr}, bs,
           mip->model->pdata->numvars, excludezero};
  auto done = [&](int rc) {
    if (counter) counter->work += L.work;
    return rc;
  };
  // Projection: the projected entries at the bound where their term is
  // smallest.
  double R = *rhs;
  for (int t = s; t < E; t++) {
    double b = a[t] > 0 ? L.lb[idx[t]] : L.ub[idx[t]];
    L.work += 3;
    if (infinite(b)) return done(0);
    R -= a[t] * b;
  }
  int nc0 = t0 ? t0->count : 0, nc1 = t1 ? t1->count : 0;
  if (!sizework(env, work, L.n, nc0 + nc1)) return done(TVK_ERROR_OUT_OF_MEMORY);
  L.cmark[0] = work->cliquemark;
  L.cmark[1] = work->cliquemark + nc0;
  // Activities of the lifted part, rounded outward.
  double lo = 0, hi = 0;
  MipBuf<Entry> ent(env);
  if (s > 0 && !ent.alloc(static_cast<size_t>(s), Entry{0, 0, 0})) return done(TVK_ERROR_OUT_OF_MEMORY);
  for (int t = 0; t < s; t++) {
    int j = idx[t];
    double l = L.lb[j], u = L.ub[j];
    L.work += 4;
    if (infinite(l) || infinite(u)) return done(0);
    double mn = a[t] > 0 ? l : u, mx = a[t] > 0 ? u : l;
    lo = outwardsum(lo, outwardprod(a[t], mn, -1), -1);
    hi = outwardsum(hi, outwardprod(a[t], mx, 1), 1);
    ent[t] = Entry{(u - l) * std::fabs(a[t]), j, a[t]};
  }
  if (hi < R - 1e-4) return done(0);
  std::sort(ent.p, ent.p + s, [](const Entry &x, const Entry &y) {
    return x.range > y.range || (x.range == y.range && x.col < y.col);
  });
  // Weights, entry by entry, until no literal can qualify any more.
  double H = lo;
  for (int t = 0; t < s; t++) {
    const Entry &en = ent[t];
    H += en.range;
    if (en.range > 0.001) {
      if (L.vtype[en.col] == 'B') L.weighbinary(en.col, en.coef, en.range);
      else L.weighother(en.col, en.coef, en.range);
    }
    if (R - (H - L.wstar) <= 0.001) {
      L.clearweights();
      return done(0);
    }
  }
  // Candidates: c_L = R - (M - w_L) above 0.001.
  MipBuf<Cand> cand(env);
  if (L.ntouched > 0 && !cand.alloc(static_cast<size_t>(L.ntouched), Cand{0, 0, 0})) {
    L.clearweights();
    return done(TVK_ERROR_OUT_OF_MEMORY);
  }
  int ncand = 0;
  for (int k = 0; k < L.ntouched; k++) {
    int li = work->touched[k];
    if (work->mark[li] == -1) continue;
    double c = R - (hi - work->weight[li]);
    L.work += 2;
    if (!(c > 0.001)) continue;
    int lit = L.litfrom(li);
    cand[ncand++] = Cand{c * L.litvalue(lit) + c * 1e-10, lit, c};
  }
  L.clearweights();
  if (ncand == 0) return done(0);
  std::sort(cand.p, cand.p + ncand, [](const Cand &x, const Cand &y) {
    return x.score > y.score || (x.score == y.score && x.lit < y.lit);
  });
  ncand = std::min(ncand, MAX_CANDIDATES);
  // Clique filter: each taken literal keeps only the later candidates that
  // share a clique with it; projected entries stay only while every taken
  // literal forces them to their projection bound.
  MipBuf<char> alive(env), keepproj(env);
  if (!alive.alloc(static_cast<size_t>(ncand), 1) || !keepproj.alloc(static_cast<size_t>(E - s + 1), 1))
    return done(TVK_ERROR_OUT_OF_MEMORY);
  int ntaken = 0;
  for (int k = 0; k < ncand; k++) {
    if (!alive[k]) continue;
    int lit = cand[k].lit;
    cand[ntaken++] = cand[k];
    L.markliteral(lit, 1);
    for (int r = k + 1; r < ncand; r++)
      if (alive[r] && !L.inmarked(cand[r].lit)) alive[r] = 0;
    for (int t = s; t < E; t++)
      if (keepproj[t - s] && !L.forces(lit, idx[t], a[t])) keepproj[t - s] = 0;
    L.markliteral(lit, 0);
  }
  // The row: lifted entries, kept projected entries (their bound terms
  // back in R), then the taken literals.
  int room = allowgrowth ? E + ntaken : E;
  if (allowgrowth && room > E) {
    if (!envresize(env, ind, static_cast<size_t>(room)) || !envresize(env, val, static_cast<size_t>(room)))
      return done(TVK_ERROR_OUT_OF_MEMORY);
    idx = *ind;
    a = *val;
  }
  int cnt = s;
  for (int t = 0; t < s; t++) {
    idx[t] = ent[t].col;
    a[t] = ent[t].coef;
  }
  for (int t = s; t < E; t++) {
    if (!keepproj[t - s]) continue;
    R += a[t] * (a[t] > 0 ? L.lb[idx[t]] : L.ub[idx[t]]);
    idx[cnt] = idx[t];
    a[cnt++] = a[t];
  }
  int nadded = 0;
  for (int k = 0; k < ntaken && cnt < room; k++, nadded++) {
    int lit = cand[k].lit;
    double c = cand[k].coef;
    if (lit >= 0) {
      idx[cnt] = lit;
      a[cnt++] = c;
    } else {
      idx[cnt] = ~lit;
      a[cnt++] = -c;
      R -= c;
    }
  }
  sortmergesparse(&cnt, idx, a, nullptr, 1, 0.0);
  int kept = 0;
  for (int t = 0; t < cnt; t++) {
    int j = idx[t];
    if (L.ub[j] - L.lb[j] <= 1e-13) {
      R -= a[t] * L.lb[j];
      continue;
    }
    idx[kept] = j;
    a[kept++] = a[t];
  }
  dropsmallcutcoefs(L.lb, L.ub, &kept, &R, idx, a, 1e-10);
  *e = kept;
  *rhs = R;
  if (added) *added = nadded;
  return done(0);
}

}  // namespace tvk
