// Sifting for LPs with many more columns than rows. The dual simplex runs
// first and hands over once it holds a dual feasible basis; then each round
// picks a working set of columns (the basic ones, those with small reduced
// costs and the most attractive others), solves the LP over all rows and
// that set ("siftsub", in the model's own environment), prices every column
// with the sub-problem's duals and takes a damped dual step, so that outside
// columns do not flip between rounds. Rows that the start cannot satisfy
// get artificial columns of a large cost. The full basis is left in the
// working record for the simplex that finishes the solve.
//
// One template over the working scalar; the binary128 instance keeps its
// reduced costs and cost shifts in binary128, sums every reduced cost term
// by term in binary128 with a rounding to double after each term, and
// solves its sub-problems in binary128.
#include "variants/sifting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpwork.h"
#include "lp/plpcon.h"
#include "lp/quaddbl.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "model/callback.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/quad.h"
#include "runtime/sort.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

void siftinglogline(Env *env, int method, int round, const WorkCounter *timer, double pivots, double primalobj,
                    double dualobj) {
  if (round == 0) {
    const char *name = method == -1 ? "simplex" : method == 0 ? "primal simplex" : method == 1 ? "dual simplex" : "barrier";
    logprintf(env, "\n");
    logprintf(env, "Starting sifting (using %s for sub-problems)...\n", name);
    logprintf(env, "\n");
    logprintf(env, "    Iter     Pivots    Primal Obj      Dual Obj        Time\n");
  }
  char text[40];
  if (primalobj >= 1e98) std::snprintf(text, sizeof text, "infinity   ");
  else if (primalobj <= -1e98) std::snprintf(text, sizeof text, "-infinity   ");
  else std::snprintf(text, sizeof text, "%14.7e", primalobj);
  double seconds = timer && timer->start >= 0 ? getwalltime() - timer->start : 0.0;
  logprintf(env, "    %4d    %7.0f  %14s  %14.7e  %5.0fs\n", round, pivots, text, dualobj, seconds);
}

namespace {

constexpr double KEEPRC = 1e-4;      // reduced costs below this keep a column in the set
constexpr double ARTCOST = 1e6;      // cost of an artificial column
constexpr double TINY = 1e-13;

template <class T> double dbl(T x) { return Scalar<T>::todouble(x); }
template <class T> T wide(double x) { return Scalar<T>::fromdouble(x); }

// A nonbasic column outside the working set carries its status lowered by 10.
inline int basestatus(int st) { return st <= -11 ? st + 10 : st; }

// The environment parameters the sub-solves change; restored after each
// sub-solve and on every exit.
struct SavedParams {
  int quadp, output, presolve, scale, sifting, dump, method, pricing, exactnorm;
  double cutoff;
};

void saveparams(const Env *env, SavedParams *s) {
  *s = {env->Quad,    env->OutputFlag, env->Presolve,       env->ScaleFlag,          env->Sifting,
        env->TORV_PAR_DUMP, env->Method, env->SimplexPricing, env->TORV_PAR_EXACTNORM, env->Cutoff};
}

void restoreparams(Env *env, const SavedParams &s) {
  env->Quad = s.quadp;
  env->OutputFlag = s.output;
  env->Presolve = s.presolve;
  env->ScaleFlag = s.scale;
  env->Sifting = s.sifting;
  env->TORV_PAR_DUMP = s.dump;
  env->Method = s.method;
  env->SimplexPricing = s.pricing;
  env->TORV_PAR_EXACTNORM = s.exactnorm;
  env->Cutoff = s.cutoff;
}

// How a round ended.
enum RoundEnd { NEXT, DONE, ABORTED, STOPPED };

template <class T> struct Sift {
  Model *model;
  Env *env;
  LpWork *lp;
  WorkCounter *work;
  int n, m;
  T *dj;
  T *shift;
  SavedParams params;
  // Per-call arrays.
  int *mark;       // n: 0 out, 1 chosen, 2 kept
  double *prev;    // n + m: reduced costs before the latest pricing
  double *saved;   // n: undamped reduced costs of a short step
  bool hassaved = false;
  int *art;        // m: coefficient of the row's artificial column, 0 none
  int *artstat;    // m: status of that column in the sub-model
  char *sense;     // m: '>' written as '<'
  double *resid;   // m
  T *y;            // m: duals of the last sub-problem
  double *rhs;     // m: right-hand sides of the sub-model
  int *cols;       // n: the working set
  double *sobj, *slb, *sub;  // n + m
  int64_t *sbeg;   // n + m + 1
  int *slen;       // n + m
  int *sind;       // nnz + m
  double *sval;
  int *cstat;      // n + 2m: start statuses of the sub-model's columns, then rows
  int *vb;         // n + 2m: its VBasis, then CBasis
  double *key;     // n
  int *idx;        // n
  double *artx;    // m
  // Dual steepest-edge weights of the basis positions (m), carried from the
  // record's dual pricing into every dual sub-solve and back; null without.
  double *weights = nullptr;
  int *wlist = nullptr;      // n + m: column indices of the basic columns of the sub-model
  double *wvalues = nullptr; // n + 2m: norms of the sub-model's columns, then rows
  // State.
  int nart = 0;
  double f = 1.0;
  int method = 1;
  int flag = 1;
  int round = 0;
  double P = 1e100, L = 0.0;
  bool converged = false, perturbed = false, logged = false;
  int stall = 0;
  int nset = 0;
  Model *subm = nullptr;
};

template <class T> void dropweights(Sift<T> &s) {
  envfreearray(s.env, s.weights);
  envfreearray(s.env, s.wlist);
  envfreearray(s.env, s.wvalues);
  s.weights = nullptr;
  s.wlist = nullptr;
  s.wvalues = nullptr;
}

template <class T> void freesift(Sift<T> &s) {
  Env *e = s.env;
  envfreearray(e, s.mark);
  envfreearray(e, s.prev);
  envfreearray(e, s.saved);
  envfreearray(e, s.art);
  envfreearray(e, s.artstat);
  envfreearray(e, s.sense);
  envfreearray(e, s.resid);
  envfreearray(e, s.y);
  envfreearray(e, s.rhs);
  envfreearray(e, s.cols);
  envfreearray(e, s.sobj);
  envfreearray(e, s.slb);
  envfreearray(e, s.sub);
  envfreearray(e, s.sbeg);
  envfreearray(e, s.slen);
  envfreearray(e, s.sind);
  envfreearray(e, s.sval);
  envfreearray(e, s.cstat);
  envfreearray(e, s.vb);
  envfreearray(e, s.key);
  envfreearray(e, s.idx);
  envfreearray(e, s.artx);
  dropweights(s);
  if (s.subm) freemodelinternal(&s.subm);
}

template <class T> int allocsift(Sift<T> &s) {
  Env *e = s.env;
  size_t n = s.n, m = s.m, nm = n + m + 1;
  size_t nz = static_cast<size_t>(s.lp->nnz) + m + 1;
  s.mark = envzalloc<int>(e, n + 1);
  s.prev = envzalloc<double>(e, nm);
  s.saved = envzalloc<double>(e, n + 1);
  s.art = envzalloc<int>(e, m + 1);
  s.artstat = envalloc<int>(e, m + 1);
  s.sense = envalloc<char>(e, m + 1);
  s.resid = envalloc<double>(e, m + 1);
  s.y = envzalloc<T>(e, m + 1);
  s.rhs = envalloc<double>(e, m + 1);
  s.cols = envalloc<int>(e, n + 1);
  s.sobj = envalloc<double>(e, nm);
  s.slb = envalloc<double>(e, nm);
  s.sub = envalloc<double>(e, nm);
  s.sbeg = envalloc<int64_t>(e, nm + 1);
  s.slen = envalloc<int>(e, nm);
  s.sind = envalloc<int>(e, nz);
  s.sval = envalloc<double>(e, nz);
  s.cstat = envalloc<int>(e, nm + m);  // set, artificials, then rows
  s.vb = envalloc<int>(e, nm + m);
  s.key = envalloc<double>(e, n + 1);
  s.idx = envalloc<int>(e, n + 1);
  s.artx = envalloc<double>(e, m + 1);
  bool ok = s.mark && s.prev && s.saved && s.art && s.artstat && s.sense && s.resid && s.y && s.rhs && s.cols &&
            s.sobj && s.slb && s.sub && s.sbeg && s.slen && s.sind && s.sval && s.cstat && s.vb && s.key && s.idx &&
            s.artx;
  return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

template <class T> void addwork(Sift<T> &s, double units) {
  if (s.work) s.work->work += units * s.lp->workfactor;
}

// ---- Preparation -----------------------------------------------------------

// The point of the start: nonbasic columns at their bounds, basic ones at
// the bound their entries favour; rows of a basic column that can grow
// without limit in the helpful direction count as covered (mark -1).
template <class T> void startresiduals(Sift<T> &s) {
  LpWork *lp = s.lp;
  for (int i = 0; i < s.m; i++) {
    s.resid[i] = lp->rhs[i];
    s.art[i] = 1;
  }
  double inf = lp->infbound;
  for (int j = 0; j < s.n; j++) {
    int st = lp->vstat[j];
    double lb = lp->lb[j], ub = lp->ub[j], x = 0.0;
    int64_t b = lp->colbeg[j], e = b + lp->collen[j];
    if (st == -1 || st == -4) {
      x = lb;
    } else if (st == -2) {
      x = ub;
    } else if (st >= 0) {
      int up = 0, down = 0;
      for (int64_t p = b; p < e; p++) {
        bool eq = lp->sense[lp->rowind[p]] == '=';
        if (eq || lp->val[p] > 0) up++;
        if (eq || lp->val[p] <= 0) down++;
      }
      bool cover = false;
      if (down == 0) {
        if (lb > -inf) x = lb;
        else cover = true;
      } else if (up == 0) {
        if (ub < inf) x = ub;
        else cover = true;
      } else if (up >= down || ub >= inf) {
        x = lb > -inf ? lb : 0.0;
      } else {
        x = ub;
      }
      if (cover)
        for (int64_t p = b; p < e; p++) s.art[lp->rowind[p]] = -1;
    }
    if (x != 0.0)
      for (int64_t p = b; p < e; p++) s.resid[lp->rowind[p]] -= lp->val[p] * x;
  }
  double tol = lp->feastol;
  s.nart = 0;
  for (int i = 0; i < s.m; i++) {
    if (s.art[i] < 0) continue;
    bool bad = lp->sense[i] == '=' ? std::fabs(s.resid[i]) >= tol : s.resid[i] <= -tol;
    s.art[i] = bad ? 1 : 0;
    s.nart += bad;
  }
}

// Moves nonbasic columns to their other bound where that clears more
// violated rows than it breaks; a column so used joins the working set.
template <class T> void repair(Sift<T> &s) {
  LpWork *lp = s.lp;
  double inf = lp->infbound, tol = lp->feastol;
  for (int j = 0; j < s.n && s.nart > 0; j++) {
    int st = lp->vstat[j];
    if (st != -1 && st != -2) continue;
    double d = st == -1 ? (lp->ub[j] >= inf ? inf : lp->ub[j] - lp->lb[j]) : lp->lb[j] - lp->ub[j];
    if (d == 0.0) continue;
    int64_t b = lp->colbeg[j], e = b + lp->collen[j];
    if (std::fabs(d) >= inf) {
      int helpful = 0;
      bool all = true;
      for (int64_t p = b; p < e && all; p++) {
        int i = lp->rowind[p];
        if (s.art[i] < 0) continue;
        if (lp->sense[i] != '=' && lp->val[p] * d < 0) helpful++;
        else all = false;
      }
      if (!all || helpful == 0) continue;
      int fixed = 0;
      for (int64_t p = b; p < e; p++) {
        int i = lp->rowind[p];
        if (s.art[i] == 1) fixed++;
        s.art[i] = -1;
      }
      if (fixed == 0) continue;
      s.nart -= fixed;
      s.mark[j] = 1;
      continue;
    }
    int gained = 0, lost = 0;
    for (int64_t p = b; p < e; p++) {
      int i = lp->rowind[p];
      if (s.art[i] < 0) continue;
      double r = s.resid[i], r2 = r - lp->val[p] * d;
      bool was = r > -tol, now = r2 > -tol;
      gained += !was && now;
      lost += was && !now;
    }
    if (gained <= lost) continue;
    for (int64_t p = b; p < e; p++) {
      int i = lp->rowind[p];
      s.resid[i] -= lp->val[p] * d;
      if (s.art[i] < 0) continue;
      s.art[i] = s.resid[i] > -tol ? 0 : 1;
    }
    s.nart -= gained - lost;
    s.mark[j] = 1;
  }
  if (s.nart < 0) s.nart = 0;
}

// The dual weights of the record's basis positions, for a dual or
// concurrent sub-problem method under dual steepest edge; none when any
// position lacks a positive weight.
template <class T> void takeweights(Sift<T> &s) {
  LpWork *lp = s.lp;
  DualPricingT<T> *p = lpdualpricing<T>(lp);
  if ((s.method != -1 && s.method != 1) || lp->pricemode != 1 || !p || !p->weight) return;
  size_t n = s.n, m = s.m;
  s.weights = envalloc<double>(s.env, m + 1);
  s.wlist = envalloc<int>(s.env, n + m + 1);
  s.wvalues = envalloc<double>(s.env, n + 2 * m + 1);
  if (!s.weights || !s.wlist || !s.wvalues) {
    dropweights(s);
    return;
  }
  for (int i = 0; i < s.m; i++) {
    s.weights[i] = dbl(p->weight[i]);
    if (!(s.weights[i] > 0)) {
      dropweights(s);
      return;
    }
  }
}

template <class T> void prepare(Sift<T> &s) {
  LpWork *lp = s.lp;
  bool equality = false;
  for (int i = 0; i < s.m; i++) {
    s.sense[i] = lp->sense[i] == '>' ? '<' : lp->sense[i];
    equality = equality || lp->sense[i] == '=';
  }
  startresiduals(s);
  if (s.nart > 0 && !equality) repair(s);
  double tol = lp->feastol;
  s.nart = 0;
  for (int i = 0; i < s.m; i++) {
    if (s.art[i] < 0) s.art[i] = 0;
    else if (s.art[i] == 1 && s.resid[i] < -tol) s.art[i] = -1;
    s.nart += s.art[i] != 0;
    s.artstat[i] = -1;
  }
  addwork(s, 2.0 * static_cast<double>(lp->nnz));
  s.f = 1.0;
  if (s.nart > 0) {
    double cb = 0, cn = 0;
    for (int j = 0; j < s.n; j++) {
      double c = std::fabs(lp->obj[j]);
      if (lp->vstat[j] >= 0) cb = std::max(cb, c);
      else cn = std::max(cn, c);
    }
    double big = std::max(cb, cn / 100);
    if (big > 1000) s.f = 1000 / big;
  }
  int sm = s.env->SiftMethod;
  if (sm == -1) s.method = getthreadcount(s.env) > 1 ? -1 : (lp->model->pdata->scaleword == 4 ? 0 : 1);
  else s.method = sm;
  takeweights(s);
}

// ---- One round -------------------------------------------------------------

template <class T> int64_t targetsize(const Sift<T> &s) {
  double n = s.n, m = s.m, nz = static_cast<double>(s.lp->nnz);
  int64_t t1 = static_cast<int64_t>(std::floor(nz / n * m));
  if (t1 < 1.5 * m) t1 = static_cast<int64_t>(std::floor(1.5 * m));
  else t1 = std::min<int64_t>(t1, std::min<int64_t>(s.n / 4, 7 * static_cast<int64_t>(s.m)));
  int64_t t2 = static_cast<int64_t>(std::floor(m * std::pow(n / m, 0.35)));
  int64_t t = std::max(t1, t2);
  if (s.round > 10) t = static_cast<int64_t>(std::floor(s.round * static_cast<double>(t) / 10));
  return t;
}

// Keeps the basic columns and those of small reduced cost; perturbs the
// costs once when that alone would overfill the set. False when the kept
// columns leave sifting nothing to gain.
template <class T> bool keepcolumns(Sift<T> &s, int64_t target, int64_t *kept) {
  LpWork *lp = s.lp;
  int64_t k = 0;
  for (int j = 0; j < s.n; j++) {
    int st = lp->vstat[j];
    if (st >= -2 && s.mark[j] == 0 && (st >= 0 || s.dj[j] < wide<T>(KEEPRC))) s.mark[j] = 2;
    k += s.mark[j] != 0;
  }
  addwork(s, s.n);
  if (k + s.nart > 2 * target && !s.perturbed) {
    s.perturbed = true;
    lp->shiftlevel = 3;
    RandState *r = reinterpret_cast<RandState *>(&lp->model->randstate);
    for (int j = 0; j < s.n; j++) {
      int st = lp->vstat[j];
      if (st != -1 && st != -2) continue;
      double delta = (randdbl(r) + 0.3) * 1e-3;
      if (st == -1) s.shift[j] += wide<T>(delta);
      else s.shift[j] -= wide<T>(delta);
      s.dj[j] += wide<T>(delta);
      if (s.mark[j] == 2 && s.dj[j] >= wide<T>(KEEPRC)) {
        s.mark[j] = 0;
        k--;
      }
    }
    addwork(s, s.n);
  }
  *kept = k;
  return k + s.nart <= s.n / 4;
}

// Marks the `budget` columns of the largest key among the candidates.
template <class T> void choose(Sift<T> &s, int count, int64_t budget) {
  if (count > budget) {
    sortdblintdesc(count, s.key, s.idx);
    addwork(s, 5.0 * count * std::log2(static_cast<double>(count)));
    count = static_cast<int>(budget);
  }
  for (int t = 0; t < count; t++) s.mark[s.idx[t]] = 1;
}

template <class T> void selectcolumns(Sift<T> &s, int64_t budget) {
  if (budget <= 0) return;
  LpWork *lp = s.lp;
  if (s.hassaved) budget /= 2;
  if (budget <= 0) return;
  T limit = wide<T>(1e6 / s.f);
  int count = 0;
  for (int j = 0; j < s.n; j++) {
    if (lp->vstat[j] < -2 || s.mark[j] != 0 || !(s.dj[j] < limit)) continue;
    s.key[count] = -dbl(s.dj[j]);
    s.idx[count++] = j;
  }
  addwork(s, s.n);
  choose(s, count, budget);
  if (!s.hassaved || budget <= 1) return;
  count = 0;
  for (int j = 0; j < s.n; j++) {
    if (lp->vstat[j] < -2 || s.mark[j] != 0 || !(s.saved[j] < 0)) continue;
    s.key[count] = -s.saved[j];
    s.idx[count++] = j;
  }
  addwork(s, s.n);
  choose(s, count, budget);
}

// Builds and loads "siftsub": the working set, then the artificial
// columns; outside columns at a nonzero bound move into the right-hand
// sides. Sets the Lagrangian bound L.
template <class T> int buildsub(Sift<T> &s) {
  LpWork *lp = s.lp;
  int n = s.n, m = s.m;
  bool shifted = lp->shiftlevel > 0;
  for (int i = 0; i < m; i++) s.rhs[i] = lp->rhs[i];
  double acc = 0.0;
  int64_t nz = 0;
  int c = 0;
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    double v = dbl(s.dj[j]);
    s.prev[j] = v;
    int64_t b = lp->colbeg[j], e = b + lp->collen[j];
    if (s.mark[j] != 0) {
      if (st == -1 && v > 0) acc += v * lp->lb[j];
      else if (st == -2 && v > 0) acc -= v * lp->ub[j];
      else if (v > TINY) acc += v * lp->lb[j];
      else if (v < -TINY) acc += v * lp->ub[j];
      s.cols[c] = j;
      s.sobj[c] = dbl(wide<T>(lp->obj[j]) + s.shift[j]) * s.f;
      s.slb[c] = lp->lb[j];
      s.sub[c] = lp->ub[j];
      s.sbeg[c] = nz;
      s.slen[c] = static_cast<int>(e - b);
      for (int64_t p = b; p < e; p++) {
        s.sind[nz] = lp->rowind[p];
        s.sval[nz++] = lp->val[p];
      }
      s.cstat[c] = st;
      c++;
      continue;
    }
    double bound = 0.0;
    if (st == -1 || st == -2) {
      lp->vstat[j] = st - 10;
      bound = st == -1 ? lp->lb[j] : lp->ub[j];
    } else if (st == -4) {
      bound = lp->lb[j];
    }
    if (bound == 0.0) continue;
    for (int64_t p = b; p < e; p++) s.rhs[lp->rowind[p]] -= lp->val[p] * bound;
    double cost = shifted ? dbl(wide<T>(lp->obj[j]) + s.shift[j]) : lp->obj[j];
    acc += cost * bound;
  }
  s.nset = c;
  for (int i = 0; i < m; i++) {
    s.prev[n + i] = dbl(s.dj[n + i]);
    acc -= s.prev[n + i] * s.rhs[i];
    if (s.art[i] == 0) continue;
    s.sobj[c] = ARTCOST;
    s.slb[c] = 0.0;
    s.sub[c] = lp->infbound;
    s.sbeg[c] = nz;
    s.slen[c] = 1;
    s.sind[nz] = i;
    s.sval[nz++] = s.art[i];
    s.cstat[c] = s.artstat[i];
    c++;
  }
  s.sbeg[c] = nz;
  addwork(s, static_cast<double>(nz) + n + m);
  s.L = acc / lp->objscale + lp->objconst;
  for (int i = 0; i < m; i++) s.cstat[c + i] = lp->vstat[n + i];
  return loadmodelinternal(s.env, &s.subm, 0, 1, "siftsub", c, m, 1, 0.0, s.sobj, s.sense, s.rhs, s.sbeg, s.slen,
                           s.sind, s.sval, s.slb, s.sub, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// The certified bound of the last duals y (d = c - A'y, each column at the
// bound its reduced cost favours); -1e100 when some column or row leaves
// it unbounded.
template <class T> double dualbound(Sift<T> &s) {
  LpWork *lp = s.lp;
  double t = std::min(s.env->OptimalityTol, 1e-6), inf = lp->infbound, sum = 0.0;
  for (int i = 0; i < s.m; i++) {
    double yi = dbl(s.y[i]);
    if (lp->sense[i] != '=' && yi > t) return -1e100;
    sum += yi * lp->rhs[i];
  }
  for (int j = 0; j < s.n; j++) {
    double d = lp->obj[j];
    for (int64_t p = lp->colbeg[j]; p < lp->colbeg[j] + lp->collen[j]; p++) d -= dbl(s.y[lp->rowind[p]]) * lp->val[p];
    if (d >= 0) {
      if (lp->lb[j] > -inf) sum += d * lp->lb[j];
      else if (d > t) return -1e100;
    } else if (lp->ub[j] < inf) {
      sum += d * lp->ub[j];
    } else if (d < -t) {
      return -1e100;
    }
  }
  addwork(s, static_cast<double>(lp->nnz) + s.n + s.m);
  return sum / lp->objscale + lp->objconst;
}

// The callback, the limits and the cutoff before a sub-solve: 0 to go on,
// else a status (or *rc an error) that ends sifting.
template <class T> int checks(Sift<T> &s, int *rc) {
  Env *env = s.env;
  LpWork *lp = s.lp;
  if (env->callback && !env->intcallback) {
    if ((*rc = invokecb(env, nullptr, 2, nullptr, 0, s.work ? &s.work->work : nullptr))) return 0;
  }
  int st = checklimits(env, s.work);
  if (!st) st = checksimplexlimits(lp, s.work);
  if (st) return st;
  if (s.nart == 0 && lp->shiftlevel < 2 && s.L > lp->cutoff && s.P > lp->cutoff &&
      lp->cutoff < 1e100) {
    double bound = dualbound(s);
    if (bound > lp->cutoff) {
      lp->objbound = bound;
      return STATUS_CUTOFF;
    }
  }
  return 0;
}

// The norms of the sub-model's basic columns (the working set, then the
// artificials) as a list for the race: wlist the columns, wvalues their
// weights. Returns the number listed.
template <class T> int columnnorms(Sift<T> &s) {
  int ns = s.nset + s.nart, k = 0;
  for (int t = 0; t < ns; t++) {
    int p = s.cstat[t];
    if (p < 0) continue;
    s.wlist[k] = t;
    s.wvalues[k++] = s.weights[p];
  }
  return k;
}

// The start statuses of the sub-model as its basis and the weights of
// their positions as its dual norms, then the model update.
template <class T> int installweights(Sift<T> &s) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(s.subm);
  int ns = s.nset + s.nart, total = ns + s.m;
  for (int t = 0; t < total; t++) {
    int st = s.cstat[t];
    s.vb[t] = st >= 0 ? 0 : (st == -4 ? -1 : st);
    s.wvalues[t] = st >= 0 ? s.weights[st] : 0.0;
  }
  int rc = TVKsetintattrarray(h, "VBasis", 0, ns, s.vb);
  if (!rc) rc = TVKsetintattrarray(h, "CBasis", 0, s.m, s.vb + ns);
  if (!rc) rc = TVKupdatemodel(h);
  if (!rc) rc = TVKsetdblattrarray(h, "VDualNorm", 0, ns, s.wvalues);
  if (!rc) rc = TVKsetdblattrarray(h, "CDualNorm", 0, s.m, s.wvalues + ns);
  if (!rc) rc = TVKupdatemodel(h);
  return rc;
}

// Solves the sub-model with the sub-problem method on the shared
// environment; the parameters go back before returning.
template <class T> int subsolve(Sift<T> &s) {
  Env *env = s.env;
  LpWork *lp = s.lp;
  Model *sub = s.subm;
  env->Quad = lp->precision ? 1 : 0;
  env->OutputFlag = lp->outputflag >= 3 ? 1 : -1;
  env->Presolve = 0;
  env->ScaleFlag = 0;
  env->Sifting = -2;
  env->TORV_PAR_DUMP = 0;
  env->Cutoff = 1e100;
  int ns = s.nset + s.nart, rc = 0;
  const int *rstat = s.cstat + ns;
  if (s.method == -1) {
    ConcurrentStart start{};
    start.basis = s.cstat;
    // The race takes norms of columns only: they go with it when every
    // basic variable of the sub-model is a column.
    int k = s.weights ? columnnorms(s) : 0;
    if (k == s.m && k > 0) {
      start.normcount = k;
      start.normlist = s.wlist;
      start.normvalues = s.wvalues;
    }
    int win = -1;
    rc = concurrentlp(sub, sub, env->Method, env->ConcurrentMethod, &start, &win, s.work);
    // A race that no instance won reports a limit whether or not one was
    // reached: the caller's own limits decide.
    int st = sub->status;
    if (!rc && win < 0 && (st == 9 || st == 11 || st == 16 || st == 17)) {
      restoreparams(env, s.params);
      int real = checklimits(env, s.work);
      sub->status = real ? real : STATUS_ITERATION_LIMIT;
    }
    // A primal win keeps the primal simplex for the later rounds; a dual
    // win after the first round keeps the dual simplex.
    if (!rc && win == 0) s.method = 0;
    else if (!rc && win == 1 && s.round > 0) s.method = 1;
  } else if (s.method == 2) {
    env->Method = 2;
    rc = solvemodel(sub, s.work);
  } else if (s.method == 1 && s.weights) {
    env->SimplexPricing = 1;
    env->TORV_PAR_EXACTNORM = 1;
    rc = installweights(s);
    if (!rc) rc = runsimplex(sub, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, s.work);
  } else {
    rc = runsimplex(sub, s.method, s.cstat, rstat, nullptr, nullptr, nullptr, nullptr, s.work);
  }
  // A primal win keeps no dual weights for the later rounds.
  if (s.method == 0) dropweights(s);
  restoreparams(env, s.params);
  // The sub-solve's set-up made the sub-model the one a callback sees.
  if (env->cbdata) env->cbdata->curmodel = s.model;
  return rc;
}

// Record status of a VBasis or CBasis code of variable v of the record.
int recordstatus(const LpWork *lp, int v, int code, int *basic) {
  if (code == 0) return (*basic)++;
  if (code == -2) return -2;
  if (code == -3) return -3;
  return lpfixedrange(lp, v) ? -4 : -1;
}

// The duals of the sub-model from its own factor, in the working scalar:
// BTRAN of its basic costs. False when the sub-model holds no factor of
// this precision for its final basis (a concurrent or barrier solve).
template <class T> bool factorduals(Sift<T> &s) {
  LpWork *q = s.subm->lpwork;
  if (!q || q->m != s.m || q->precision != (sizeof(T) > sizeof(double) ? 1 : 0) || q->objscale != 1.0) return false;
  LuFactorT<T> *fa = lpfactor<T>(q);
  SimplexVecs<T> &v = lpvecs<T>(q);
  if (!fa || !fa->basishead || !v.workvec1 || !v.workvec2 || q->rowscale || q->colscale) return false;
  for (int i = 0; i < s.m; i++) {
    int j = fa->basishead[i];
    if (j < 0 || j >= q->n + q->m || q->vstat[j] != i) return false;
  }
  SparseVecT<T> *cb = v.workvec1, *out = v.workvec2;
  for (int i = 0; i < s.m; i++) {
    int j = fa->basishead[i];
    cb->val[i] = j < q->n ? wide<T>(q->obj[j]) : T(0);
  }
  cb->count = -1;
  if (btran(fa, cb, out, s.work)) return false;
  T fw = wide<T>(s.f);
  if (out->count < 0) {
    for (int i = 0; i < s.m; i++) s.y[i] = out->val[i] / fw;
  } else {
    for (int i = 0; i < s.m; i++) s.y[i] = T(0);
    for (int t = 0; t < out->count; t++) s.y[out->ind[t]] = out->val[t] / fw;
  }
  return true;
}

// Takes the statuses, artificial values and duals of an optimal sub-model.
template <class T> int takesub(Sift<T> &s) {
  LpWork *lp = s.lp;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(s.subm);
  int n = s.n, m = s.m, ns = s.nset + s.nart;
  double iters = 0;
  if (int rc = TVKgetdblattr(h, "IterCount", &iters)) return rc;
  lp->itercount += iters;
  if (int rc = TVKgetintattrarray(h, "VBasis", 0, ns, s.vb)) return rc;
  if (int rc = TVKgetintattrarray(h, "CBasis", 0, m, s.vb + ns)) return rc;
  double *pi = s.sub;  // free once the model is loaded
  if (int rc = TVKgetdblattrarray(h, "Pi", 0, m, pi)) return rc;
  if (s.nart > 0)
    if (int rc = TVKgetdblattrarray(h, "X", s.nset, s.nart, s.artx)) return rc;
  // The sub-model's weights of its final basis, by variable, when it kept
  // exact dual norms; else the weights go.
  double *vnorm = nullptr, *cnorm = nullptr;
  if (s.weights) {
    int kind = 0;
    if (TVKgetintattr(h, "HasDualNorm", &kind) || kind != 2 ||
        TVKgetdblattrarray(h, "VDualNorm", 0, ns, s.wvalues) ||
        TVKgetdblattrarray(h, "CDualNorm", 0, m, s.wvalues + ns)) {
      dropweights(s);
    } else {
      vnorm = s.wvalues;
      cnorm = s.wvalues + ns;
    }
  }
  int basic = 0;
  for (int t = 0; t < s.nset; t++) {
    int j = s.cols[t];
    lp->vstat[j] = recordstatus(lp, j, s.vb[t], &basic);
    if (vnorm && lp->vstat[j] >= 0) s.weights[lp->vstat[j]] = vnorm[t];
  }
  for (int i = 0; i < m; i++) {
    lp->vstat[n + i] = recordstatus(lp, n + i, s.vb[ns + i], &basic);
    if (cnorm && lp->vstat[n + i] >= 0) s.weights[lp->vstat[n + i]] = cnorm[i];
  }
  double tol = lp->feastol / 10;
  int a = s.nset;
  for (int i = 0; i < m; i++) {
    if (s.art[i] == 0) continue;
    bool isbasic = s.vb[a] == 0;
    double x = s.artx[a - s.nset];
    s.artstat[i] = isbasic ? basic++ : -1;
    if (vnorm && isbasic) s.weights[s.artstat[i]] = vnorm[a];
    a++;
    if (x < tol) {
      s.art[i] = 0;
      if (isbasic) lp->vstat[n + i] = s.artstat[i];
    } else if (!isbasic) {
      s.art[i] = 0;
    }
  }
  s.nart = 0;
  for (int i = 0; i < m; i++) s.nart += s.art[i] != 0;
  if (!factorduals(s))
    for (int i = 0; i < m; i++) s.y[i] = wide<T>(pi[i] / s.f);
  return 0;
}

// Prices every column with the sub-problem's duals; returns the objective
// of the current point.
template <class T> double price(Sift<T> &s) {
  LpWork *lp = s.lp;
  bool shifted = lp->shiftlevel > 0;
  double sum = 0.0;
  for (int j = 0; j < s.n; j++) {
    int st = basestatus(lp->vstat[j]);
    double d = shifted ? dbl(wide<T>(lp->obj[j]) + s.shift[j]) : lp->obj[j];
    for (int64_t p = lp->colbeg[j]; p < lp->colbeg[j] + lp->collen[j]; p++)
      d = dbl(wide<T>(d) - wide<T>(lp->val[p]) * s.y[lp->rowind[p]]);
    if (st >= 0) s.dj[j] = T(0);
    else s.dj[j] = wide<T>(st == -2 ? -d : d);
    if (st == -1 || st == -4 || st == -5) sum += d * lp->lb[j];
    else if (st == -2) sum += d * lp->ub[j];
  }
  for (int i = 0; i < s.m; i++) {
    T v = -s.y[i];
    if (shifted) v += s.shift[s.n + i];
    s.dj[s.n + i] = v;
    sum = dbl(wide<T>(sum) + s.y[i] * wide<T>(lp->rhs[i]));
  }
  addwork(s, static_cast<double>(lp->nnz) + s.n + s.m);
  return sum / lp->objscale + lp->objconst;
}

template <class T> T blend(T dold, T dnew, T step) { return (T(1) - step) * dold + step * dnew; }

// The damped dual step; DONE when no outside column improves.
template <class T> RoundEnd dampedstep(Sift<T> &s) {
  LpWork *lp = s.lp;
  int n = s.n, m = s.m;
  T step = T(2);
  for (int j = 0; j < n; j++) {
    if (lp->vstat[j] > -11) continue;
    T dnew = s.dj[j], dold = wide<T>(s.prev[j]);
    if (dnew < T(0) && dold < (dold - dnew) * step) step = dold / (dold - dnew);
  }
  addwork(s, n);
  if (!(step < T(2))) return DONE;
  s.hassaved = s.converged || step < wide<T>(1e-5);
  if (s.hassaved)
    for (int j = 0; j < n; j++) s.saved[j] = dbl(s.dj[j]);
  T opttol = wide<T>(lp->opttol), tiny = wide<T>(TINY);
  bool dual = s.method == 1;
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    T dnew = s.dj[j], dold = wide<T>(s.prev[j]);
    int chosen = s.mark[j];
    s.mark[j] = 0;
    if (st <= -11) {
      lp->vstat[j] = st + 10;
      s.dj[j] = blend(dold, dnew, step);
      continue;
    }
    if (!chosen) continue;
    if (st == -1) {
      T v = blend(dold, dnew, step);
      s.dj[j] = v;
      if (v < -opttol) {
        if (lp->ub[j] < lp->infbound) {
          if (dual) lp->vstat[j] = -2;
          s.mark[j] = 2;
          s.dj[j] = -v;
        } else {
          s.shift[j] -= v;
          s.dj[j] = T(0);
          lp->shiftlevel = std::max(lp->shiftlevel, 2);
        }
      }
    } else if (st == -2) {
      T v = blend(dold, dnew, step);
      s.dj[j] = v;
      if (v < -opttol) {
        if (dual) lp->vstat[j] = -1;
        s.mark[j] = 1;
        s.dj[j] = -v;
      }
    } else if (st >= 0) {
      T v = (T(1) - step) * dold;
      if (v < T(0) && lp->ub[j] >= lp->infbound) {
        s.shift[j] -= v;
        v = T(0);
        lp->shiftlevel = std::max(lp->shiftlevel, 2);
      } else if (Scalar<T>::abs(v) < tiny) {
        v = T(0);
      }
      s.dj[j] = v;
    } else {
      s.dj[j] = blend(dold, dnew, step);
    }
  }
  for (int i = 0; i < m; i++) {
    int k = n + i, st = lp->vstat[k];
    T v = blend(wide<T>(s.prev[k]), s.dj[k], step);
    if ((st >= 0 && v < T(0)) || (st == -1 && v < -opttol)) {
      s.shift[k] -= v;
      v = T(0);
      lp->shiftlevel = std::max(lp->shiftlevel, 2);
    }
    s.dj[k] = v;
  }
  addwork(s, 2.0 * (n + m));
  return NEXT;
}

// After an optimal sub-solve: duals, pricing, convergence and the step.
template <class T> int afteroptimal(Sift<T> &s, RoundEnd *end) {
  if (int rc = takesub(s)) return rc;
  double pn = price(s);
  double delta = std::fabs(pn - s.P), scale = 1 + std::fabs(pn);
  if (delta < 1e-4 * scale) s.converged = true;
  if (delta < 1e-6 * scale) s.stall++;
  else s.stall = 0;
  s.P = pn;
  if (s.stall * (s.round + 1) > 50) {
    s.flag = 0;
    *end = STOPPED;
    return 0;
  }
  if (s.round == SIFT_MAXROUNDS - 1) {
    *end = STOPPED;
    return 0;
  }
  *end = dampedstep(s);
  if (*end == DONE && (s.lp->shiftlevel > 0 || s.nart == 0)) s.flag = 0;
  return 0;
}

// One round: 0 with *end, or an error.
template <class T> int oneround(Sift<T> &s, RoundEnd *end) {
  LpWork *lp = s.lp;
  int64_t target = targetsize(s), kept = 0;
  if (!keepcolumns(s, target, &kept)) {
    *end = ABORTED;
    return 0;
  }
  selectcolumns(s, target - kept + s.nart);
  if (int rc = buildsub(s)) return rc;
  siftinglogline(s.env, s.method, s.round, s.work, lp->runiters + lp->itercount, lp->objsense * s.P,
                 lp->objsense * s.L);
  s.logged = true;
  int rc = 0;
  int st = checks(s, &rc);
  if (rc) return rc;
  if (st) {
    lp->status = st;
    *end = ABORTED;
    return 0;
  }
  if ((rc = subsolve(s))) return rc;
  int sst = s.subm->status;
  if (sst == STATUS_OPTIMAL) {
    rc = afteroptimal(s, end);
  } else {
    if (sst == 9 || sst == 11 || sst == 16 || sst == 17) lp->status = sst;
    *end = ABORTED;
  }
  freemodelinternal(&s.subm);
  if (rc) return rc;
  s.round++;
  if (s.nart == 0) s.f = 1.0;
  return 0;
}

// Statuses back, artificial rows to their slacks, the record's sifting
// choice off; the finishing simplex refills the nonbasic row matrix.
template <class T> void endsift(Sift<T> &s) {
  LpWork *lp = s.lp;
  for (int j = 0; j < s.n; j++)
    if (lp->vstat[j] <= -11) lp->vstat[j] += 10;
  for (int i = 0; i < s.m; i++)
    if (s.art[i] != 0) lp->vstat[s.n + i] = 0;
  invalidatenonbasicmat(lp->nbrows);
  lp->sifting = 0;
}

}  // namespace

template <class T> int siftingsolve(Model *model, WorkCounter *work) {
  Env *env = model->env;
  LpWork *lp = model->lpwork;
  lp->siftprimal = 0;
  if (int rc = rundualsimplex(model, work)) return rc;
  if (lp->status != LPS_TOSIFTING) {
    lp->sifting = 0;
    if (env->Sifting > 0) {
      logprintf(env, "\n");
      logprintf(env, "Warning: unable to find a good dual feasible start for sifting\n");
      logprintf(env, "\n");
    }
    return 0;
  }
  lp->status = 1;
  Sift<T> s{};
  s.model = model;
  s.env = env;
  s.lp = lp;
  s.work = work;
  s.n = lp->n;
  s.m = lp->m;
  s.dj = lpvecs<T>(lp).dj;
  s.shift = lpdualpricing<T>(lp)->shift;
  s.P = 1e100;
  saveparams(env, &s.params);
  int rc = allocsift(s);
  if (!rc) {
    prepare(s);
    RoundEnd end = NEXT;
    while (!rc && end == NEXT) rc = oneround(s, &end);
  }
  endsift(s);
  restoreparams(env, s.params);
  if (lp->status != LPS_QUITEARLY) {
    if (rc && !s.logged) {
      if (env->Sifting > 0) {
        logprintf(env, "\n");
        logprintf(env, "Warning: unable to find a good dual feasible start for sifting\n");
        logprintf(env, "\n");
      }
    } else {
      logprintf(env, "\n");
      logprintf(env, "Sifting complete\n");
      logprintf(env, "\n");
    }
  }
  int st = lp->status;
  if (!rc && !s.logged && st != 1 && st != 3 && st != 6 && st != 7 && st != 9 && st != 11 && st != 16 && st != 17)
    lp->status = 1;
  if (s.flag == 0 && lp->status == 1) {
    lp->siftprimal = 1;
    lp->shiftlevel = 0;
  }
  freesift(s);
  return rc;
}

template int siftingsolve<double>(Model *, WorkCounter *);
template int siftingsolve<quad>(Model *, WorkCounter *);

}  // namespace tvk
