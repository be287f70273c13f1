// The primal method for LPs with piecewise-linear objective terms: one
// run of the primal simplex on the pieces. Every pricing routine steps
// nonbasic columns over breakpoints (pwlpricestep, and pwlfeasstep while
// costs stay out of the pricing). After an optimal run the row duals
// price every nonbasic column at a breakpoint against the neighbouring
// piece; a column whose reduced cost there improves the objective steps
// over the breakpoint without changing its value, and the dual goes on
// from that basis (on the test models no run leaves such a column). A run
// that ends infeasible is the verdict: its feasibility search steps
// nonbasic columns over breakpoints and puts basic ones on the pieces
// holding their values at every recomputation, so the penalty phase has
// worked over the columns' whole ranges.
#include <cmath>

#include "env/errors.h"
#include "env/limits.h"
#include "factor/factor.h"
#include "factor/lufactor.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "simplex/simplex.h"
#include "torvek_c.h"
#include "variants/pwl.h"

namespace tvk {

template <class T> int pwlrowduals(LpWork *lp, T *y, WorkCounter *work) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int m = lp->m;
  if (!f || !v.workvec1 || !v.workvec2) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (m == 0) return 0;
  const int32_t *head = f->basishead;
  T *cb = v.workvec1->val;
  for (int i = 0; i < m; i++) {
    int j = head[i];
    cb[i] = j < lp->n ? Scalar<T>::fromdouble(lp->obj[j]) : T(0);
  }
  v.workvec1->count = -1;
  if (int rc = btran(f, v.workvec1, v.workvec2, work)) return rc;
  densify(v.workvec2, m, v.zerofill);
  for (int i = 0; i < m; i++) {
    y[i] = v.workvec2->val[i];
    v.workvec2->val[i] = T(0);
    v.workvec1->val[i] = T(0);
  }
  v.workvec1->count = 0;
  v.workvec2->count = 0;
  return 0;
}

namespace {

template <class T> T columndj(const LpWork *lp, const T *y, int j) {
  if (j >= lp->n) return -y[j - lp->n];
  T d = Scalar<T>::fromdouble(lp->obj[j]);
  for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++)
    d -= y[lp->rowind[e]] * Scalar<T>::fromdouble(lp->val[e]);
  return d;
}

double slopeof(const PwlWork *pw, int j, int k) { return pw->pieceslope[pw->piecebeg[j] + k]; }

// The primal leaves basic values relative to their finite lower bounds;
// the record of a piecewise-linear objective keeps them absolute.
template <class T> void absolutevalues(LpWork *lp) {
  const int32_t *head = getbasishead(lp);
  T *xb = lpvecs<T>(lp).xbasic;
  if (!head || !xb) return;
  for (int i = 0; i < lp->m; i++) {
    double lb = lp->lb[head[i]];
    if (lb > -lp->infbound) xb[i] += Scalar<T>::fromdouble(lb);
  }
}

// The run of the primal simplex on the pieces.
template <class T> int round(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  PwlWork *pw = lp->pwlwork;
  lp->status = 1;
  pw->inround = 1;
  int rc = primalsimplex<T>(model, work);
  pw->inround = 0;
  pw->rounds++;
  if (!rc && lp->status != 1) absolutevalues<T>(lp);
  setslackstart(lp, 0);
  return rc;
}

}  // namespace

namespace {

// The piece move of one nonbasic variable; *moved tells whether it moved.
template <class T> T stepover(LpWork *lp, int v, T d, double tol, int *moved) {
  PwlWork *pw = lp->pwlwork;
  *moved = 0;
  if (v >= lp->n || pw->npieces[v] <= 0 || pw->piece[v] < 0 || pw->piecemode != 1) return d;
  int cnt = pw->npieces[v], k = pw->piece[v], s = lp->vstat[v];
  const T t = Scalar<T>::fromdouble(tol);
  bool atlower = s == -1 || s == -4, atupper = s == -2 || s == -5;
  // The reduced cost on the neighbouring piece is tested as (d - c) + s
  // in T; a column that moves takes (s - c, formed in double) + d.
  const double c = slopeof(pw, v, k);
  const T dc = d - Scalar<T>::fromdouble(c);
  if (atlower && k >= 1 && pwlfinitepiece(pw, v, k - 1)) {
    double sl = slopeof(pw, v, k - 1);
    if (dc + Scalar<T>::fromdouble(sl) > t) {
      shiftpwlpiece(pw, v, k, -1);
      lp->vstat[v] = -2;
      *moved = 1;
      return Scalar<T>::fromdouble(sl - c) + d;
    }
  }
  if (atupper && k < cnt - 1 && pwlfinitepiece(pw, v, k + 1)) {
    double sl = slopeof(pw, v, k + 1);
    if (dc + Scalar<T>::fromdouble(sl) < -t) {
      shiftpwlpiece(pw, v, k, 1);
      lp->vstat[v] = -1;
      *moved = 1;
      return Scalar<T>::fromdouble(sl - c) + d;
    }
  }
  return d;
}

}  // namespace

namespace {

// The model's random stream seeded with the iteration count for one
// perturbation; the previous seed comes back afterwards.
struct Reseeded {
  Model *model;
  int64_t old = 0;
  RandState rs{0};
  Reseeded(Model *m, double iter) : model(m) {
    if (!model) return;
    setmodelseed(model, static_cast<int64_t>(iter), &old);
    rs.state = model->randstate;
  }
  int next() { return randint(&rs); }
  ~Reseeded() {
    if (model) setmodelseed(model, old, nullptr);
  }
};

// Range of the basic variable at position i (infinite when its upper bound is).
double rangeof(const LpWork *lp, int j) { return lp->ub[j] < lp->infbound ? lp->ub[j] - lp->lb[j] : lp->infbound; }

// A move dx of the basic variable at position i, kept in the record's
// scalar: the right-hand side shifts take dx times its column, the
// objective correction loses its cost times dx (narrowed once).
template <class T> void bookshift(LpWork *lp, int j, T dx) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (j >= lp->n) {
    pp->rhsshift[j - lp->n] += dx;
    return;
  }
  lp->shiftobj = Scalar<T>::todouble(Scalar<T>::fromdouble(lp->shiftobj) - Scalar<T>::fromdouble(lp->obj[j]) * dx);
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
    pp->rhsshift[lp->rowind[e]] += dx * Scalar<T>::fromdouble(lp->val[e]);
}

}  // namespace

template <class T> void pwlpullinside(LpWork *lp) {
  SimplexVecs<T> &v = lpvecs<T>(lp);
  const int32_t *head = lpfactor<T>(lp)->basishead;
  int m = lp->m;
  lp->shiftlevel += 2;
  if (m == 0) return;
  Reseeded rs(lp->model, lp->runiters);
  const double size = lp->perturbvalue;
  const T tol = Scalar<T>::fromdouble(lp->feastol);
  for (int i = 0; i < m; i++) {
    char s = lp->rowstate[i];
    if (s != 'A' && s != 'B') continue;
    int j = head[i];
    double range = rangeof(lp, j);
    double h = range * 0.5;
    int r = rs.next() % m;
    // Formed in double while the size is the smaller, else in the record's
    // scalar from the half range.
    T shift = size < h ? Scalar<T>::fromdouble(r * size / m)
                       : Scalar<T>::fromdouble(r) * Scalar<T>::fromdouble(h) / Scalar<T>::fromdouble(m);
    // Basic values are relative to the lower bound: 'A' goes below its
    // upper end, 'B' above its lower end.
    T x = v.xbasic[i];
    T nx = s == 'A' ? Scalar<T>::fromdouble(range) - shift : shift;
    char ns = 'N';
    if (range <= lp->fixtol) ns = 'X';
    else if (shift < tol) ns = s == 'A' ? 'U' : 'L';
    v.xbasic[i] = nx;
    lp->rowstate[i] = ns;
    T dx = nx - x;
    if (dx != T(0)) bookshift<T>(lp, j, dx);
  }
}

template <class T> double pwlperturbbasics(LpWork *lp) {
  SimplexVecs<T> &v = lpvecs<T>(lp);
  const int32_t *head = lpfactor<T>(lp)->basishead;
  int m = lp->m;
  lp->shiftlevel += 2;
  const double tol = lp->feastol, inf = lp->infbound;
  const double big = std::fmax(tol, lp->perturbvalue);
  if (m > 0) {
    Reseeded rs(lp->model, lp->runiters);
    const T ttol = Scalar<T>::fromdouble(tol), tbig = Scalar<T>::fromdouble(big);
    for (int i = 0; i < m; i++) {
      char s = lp->rowstate[i];
      if (s != 'U' && s != 'L' && s != 'N') continue;
      int j = head[i];
      double range = rangeof(lp, j);
      int r = rs.next() % m;
      const T step = Scalar<T>::fromdouble((1.0 + static_cast<double>(r) / m) * big);
      T x = v.xbasic[i], nx;
      bool keep;
      if (s == 'U') {
        // Down, but not within the tolerance of the lower bound.
        nx = x - step;
        keep = !(nx < ttol);
      } else if (s == 'L') {
        nx = x + step;
        keep = range >= inf || !(nx > Scalar<T>::fromdouble(range - tol));
      } else {
        // Towards the middle, staying big away from either bound.
        bool down = range < inf && T(2) * x > Scalar<T>::fromdouble(range);
        nx = down ? x - step : x + step;
        keep = !(nx < tbig) && (range >= inf || !(nx > Scalar<T>::fromdouble(range - big)));
      }
      if (!keep) continue;
      v.xbasic[i] = nx;
      lp->rowstate[i] = 'N';
      bookshift<T>(lp, j, nx - x);
    }
  }
  if (lp->perturbvalue < 0.01) lp->perturbvalue *= 3;
  lp->perturbiter = -1;
  return lp->perturbvalue;
}

template <class T> void pwlremoveperturbation(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  for (int i = 0; i < lp->m; i++) pp->rhsshift[i] = T(0);
  lp->shiftobj = 0;
  lp->shiftlevel = 0;
  lp->ninf = lp->m + 1;
  lp->primalinf = 1e100;
  pp->lastpinf = 1e100;
  lp->perturbvalue = std::fmax(lp->perturbvalue / 10, 1e-6);
  lp->refactorreason = 9;
}

template <class T> double pwlprimalinfeasibility(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const T *x = lpvecs<T>(lp).xbasic;
  const T tol = Scalar<T>::fromdouble(lp->feastol);
  const double inf = lp->infbound;
  double sum = 0;
  for (int i = 0; i < lp->m; i++) {
    if (lp->rowstate[i] == 'F') continue;
    // Relative values: x - lower is x itself, upper - x is range - x.
    T r = pp->basicrange[i];
    if (x[i] < -tol) sum = Scalar<T>::todouble(Scalar<T>::fromdouble(sum) - x[i]);
    else if (Scalar<T>::todouble(r) < inf && x[i] > r + tol) sum = Scalar<T>::todouble(Scalar<T>::fromdouble(sum) - (r - x[i]));
  }
  return sum;
}

template <class T> double pwlmarkowitz(bool wasfeasible, T J, T m, T big, T err, int *trouble) {
  auto w = [](double c) { return Scalar<T>::fromdouble(c); };
  double u = 1e-4;
  if (wasfeasible && J > w(1e-4)) {
    if (J > w(1)) u = 0.5;
    else if (J > w(0.1)) u = 0.25;
    else if (J > w(0.01)) u = 0.125;
    else if (J > w(0.001)) u = 0.0625;
    else u = 0.03125;
  }
  if (big > m * w(1e20) || err > w(1)) *trouble += 50;
  if (big > m * w(1e10) || err > w(1e-8)) return 0.5;
  const struct {
    double scale, err, u;
  } ladder[] = {{1e9, 4e-9, 0.25}, {1e8, 1e-9, 0.125}, {1e7, 4e-10, 0.0625}, {1e6, 1e-10, 0.03125}};
  for (const auto &l : ladder)
    if (big > m * w(l.scale) || err > w(l.err)) return u > l.u ? u : l.u;
  return u;
}

template <class T> double pwlharristol(double tol, T theta) {
  const double fixed = 0.01 * tol;
  T rel = (Scalar<T>::abs(theta) + T(1)) * Scalar<T>::fromdouble(1e-13);
  return rel > Scalar<T>::fromdouble(fixed) ? Scalar<T>::todouble(rel) : fixed;
}

template <class T> bool pwldjcheckfails(T md, double dualinf, double opttol) {
  return md > Scalar<T>::fromdouble(1e-4 * dualinf) && md > Scalar<T>::fromdouble(opttol);
}

template <class T> T pwlpricestep(LpWork *lp, int j, T d, double tol) {
  int moved = 0;
  return stepover<T>(lp, j, d, tol, &moved);
}

template <class T> void pwlfeasstep(LpWork *lp, int j, T d, double tol) {
  PwlWork *pw = lp->pwlwork;
  if (j >= lp->n || pw->npieces[j] <= 0 || pw->piece[j] < 0 || pw->piecemode != 1) return;
  int k = pw->piece[j], s = lp->vstat[j];
  const T t = Scalar<T>::fromdouble(tol);
  if ((s == -1 || s == -4) && k >= 1 && d > t && pwlfinitepiece(pw, j, k - 1)) {
    shiftpwlpiece(pw, j, k, -1);
    lp->vstat[j] = -2;
  } else if ((s == -2 || s == -5) && k < pw->npieces[j] - 1 && d < -t && pwlfinitepiece(pw, j, k + 1)) {
    shiftpwlpiece(pw, j, k, 1);
    lp->vstat[j] = -1;
  }
}

template <class T> int pwlreducedcosts(LpWork *lp, const T *y, T *dj, double tol, int *ncand, double *suminf) {
  PwlWork *pw = lp->pwlwork;
  int moves = 0, cands = 0;
  // The magnitudes are summed in T and narrowed once.
  T sum = 0;
  const T t = Scalar<T>::fromdouble(tol);
  for (int v = 0; v < lp->n + lp->m; v++) {
    int s = lp->vstat[v];
    if (s >= 0 || s < -3) {
      dj[v] = T(0);
      if (s >= 0 || v >= lp->n || pw->npieces[v] <= 0) continue;
    }
    int moved = 0;
    T d = stepover<T>(lp, v, columndj<T>(lp, y, v), tol, &moved);
    dj[v] = d;
    moves += moved;
    // A column that moved is a candidate on its new piece.
    bool cand = moved || (s == -1 && d < -t) || (s == -2 && d > t) || s == -3;
    if (cand) {
      cands++;
      sum += Scalar<T>::abs(d);
    }
  }
  if (ncand) *ncand = cands;
  if (suminf) *suminf = Scalar<T>::todouble(sum);
  return moves;
}

template <class T> int pwlprimalrun(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  PwlWork *pw = lp->pwlwork;
  Env *env = model->env;
  int n = lp->n, m = lp->m;
  if (pw->piecemode <= 0) pwlapplypieces(lp);
  if (pw->piecemode == -1) {
    const LuFactorT<T> *f = lpfactor<T>(lp);
    pwlplacenonbasics(lp, f && f->slackstart == 0);
  }
  pw->piecemode = 1;
  pw->rounds = 0;
  pw->longsteps = pw->maxcrossed = 0;
  int rc = round<T>(model, work);
  if (rc || lp->status != STATUS_OPTIMAL) return rc;
  // The optimum is confirmed on duals formed anew: a column that would
  // still step over a breakpoint (the run's pricing missed it) has moved,
  // and the dual goes on from there.
  T *y = envalloc<T>(env, static_cast<size_t>(m) + 1);
  T *dj = envalloc<T>(env, static_cast<size_t>(n) + m + 1);
  rc = !y || !dj ? TVK_ERROR_OUT_OF_MEMORY : pwlrowduals<T>(lp, y, work);
  if (!rc) {
    if (pwlreducedcosts<T>(lp, y, dj, lp->opttol, nullptr, nullptr) == 0) {
      pwlcheckartificial<T>(lp, dj);
    } else {
      invalidatenonbasicmat(lp->nbrows);
      lp->status = LPS_SWITCH;
      lp->primdualswitch++;
    }
  }
  envfreearray(env, y);
  envfreearray(env, dj);
  if (!rc && lp->status == STATUS_OPTIMAL) {
    double obj = pwlobjective<T>(lp);
    lp->objval = lp->objbound = lp->dualobj = obj;
  }
  return rc;
}

#define TVK_INSTANTIATE(T)                                                             \
  template int pwlrowduals<T>(LpWork *, T *, WorkCounter *);                           \
  template int pwlreducedcosts<T>(LpWork *, const T *, T *, double, int *, double *);  \
  template T pwlpricestep<T>(LpWork *, int, T, double);                                \
  template void pwlfeasstep<T>(LpWork *, int, T, double);                              \
  template int pwlprimalrun<T>(Model *, WorkCounter *);                                \
  template void pwlpullinside<T>(LpWork *);                                            \
  template double pwlperturbbasics<T>(LpWork *);                                       \
  template void pwlremoveperturbation<T>(LpWork *);                                    \
  template double pwlprimalinfeasibility<T>(LpWork *);                                 \
  template double pwlmarkowitz<T>(bool, T, T, T, T, int *);                            \
  template double pwlharristol<T>(double, T);                                          \
  template bool pwldjcheckfails<T>(T, double, double);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
