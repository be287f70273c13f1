/*
 * Turns the current iterate into a search direction. The complementarity equations are diagonal,
 * so they are divided out of the Newton system; the smaller system in (dx, dy) goes through the
 * KKT factor, and the other blocks are recovered entry by entry. The step is then put back into
 * the unreduced equations, and what it leaves over is the right-hand side of the next correction.
 * nlbarresidual supplies the original right-hand side. The factor must already exist for the same
 * iterate, mode and regularisation when nlbardirection runs. The scratch vectors belong to the
 * caller and are overwritten by each solve and each error measurement.
 */
#include "nonlinear/nlbardir.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nonlinear/nlbardata.h"
#include "nonlinear/nlbarkkt.h"
#include "nonlinear/nlpvec.h"

namespace tvk {

namespace {

// 1.2 times the double-precision machine epsilon 2^-52: a gap this small
// relative to its bound counts as the bound itself.
constexpr double NEAR_BOUND = 2.6645352591003756e-16;
// A first relative error above this makes the direction unusable outright.
constexpr double FIRST_ERROR_LIMIT = 1e100;
// Stands for an error too large to use; it also starts the comparison in refine, where no earlier
// error exists yet.
constexpr double UNUSABLE = 1e100;
constexpr int MAX_CORRECTIONS = 5;
// With 0.9, an error of 1e-6 has to fall to 9e-7 or lower before another correction is tried.
constexpr double REFINE_GAIN = 0.9;    // a correction must shrink the relative error at least this much
constexpr double REFINE_TARGET = 1e-12;
constexpr double INACCURATE_ABS = 0.1;
constexpr double INACCURATE_REL = 0.01;

// The triplet products take a plain counter pointer, so a null work stays null here instead of
// being dereferenced.
double *units(WorkCounter *work) { return work ? &work->work : nullptr; }

bool restoration(const NlBarState *state) { return state->mode == NLBAR_RESTORATION; }

// The target mu of a complementarity pair, or 0 once the gap has closed to
// the bound within rounding, so that a pair at its bound asks for no move.
double complterm(double mu, double gap, double mult, double bound) {
  // With mu 0.01, gap 0.001 and multiplier 2 the result is 0.01 - 0.002 = 0.008; with bound 1 and
  // gap 2e-16 it is 0. For a bound of 0 the threshold is 0 as well, so a positive gap, however
  // small, keeps its full term.
  return gap <= NEAR_BOUND * std::fabs(bound) ? 0.0 : mu - gap * mult;
}

// Read-only views of the blocks of the iterate.
struct Iterate {
  // The pointers lead into the caller's primal and dual vectors, so a view is valid only as long
  // as those vectors are.
  const double *x, *s, *p, *q, *y, *zl, *zu;
};

Iterate blocksof(const NlBarLayout *l, const double *primal, const double *dual) {
  return {primal + l->x, primal + l->s, primal + l->p, primal + l->q, dual + l->y, dual + l->zl, dual + l->zu};
}

// Views of the residual blocks.
template <typename T>
struct Residual {
  // T is double where the blocks are filled and const double where they serve as a right-hand
  // side.
  T *rx, *rc, *rs, *rzl, *rzu, *rp, *rq;
};

// T is deduced from r, so a const vector yields a view that cannot be written through.
template <typename T>
Residual<T> residualof(const NlBarLayout *l, T *r) {
  return {r + l->rx, r + l->rc, r + l->rs, r + l->rzl, r + l->rzu, r + l->rp, r + l->rq};
}

// Views of the blocks of a direction.
template <typename T>
struct Step {
  T *dx, *ds, *dp, *dq, *dy, *dzl, *dzu;
};

template <typename T>
Step<T> stepof(const NlBarLayout *l, T *dprimal, T *ddual) {
  return {dprimal + l->x, dprimal + l->s, dprimal + l->p, dprimal + l->q,
          ddual + l->y,   ddual + l->zl,  ddual + l->zu};
}

// ---- residual ----

void residualrows(const NlpData *data, const double *cx, const NlBarState *state, const Iterate &it,
                  const Residual<double> &r) {
  int m = data->nrows;
  // The slack, p and q are read for all rows, whatever the mode; entries that have no meaning for
  // a row must be 0 or they would shift its residual.
  for (int i = 0; i < m; i++) r.rc[i] = data->rhs[i] - cx[i] - it.s[i] + it.p[i] - it.q[i];
  // Only inequality rows pair a slack with a multiplier; the equality entries of r_s keep the 0
  // written by nlbarresidual.
  for (int i = data->numeq; i < m; i++) r.rs[i] = state->mu - it.s[i] * it.y[i];
}

void residualbounds(const NlpData *data, const NlBarState *state, const Iterate &it, const Residual<double> &r) {
  double mu = state->mu;
  for (int j = 0; j < data->numlower; j++) r.rzl[j] = complterm(mu, it.x[j] - data->lb[j], it.zl[j], data->lb[j]);
  // Boxed variables follow the one-sided ones, so the range from numonesided to numlower is
  // exactly those with a second bound.
  for (int j = data->numonesided; j < data->numlower; j++)
    r.rzu[j] = complterm(mu, data->ub[j] - it.x[j], it.zu[j], data->ub[j]);
}

void residualelastic(const NlpData *data, const NlBarState *state, const Iterate &it, const Residual<double> &r) {
  double mu = state->mu, rho = state->rho;
  // The elastic p is paired with the distance of y to rho, and q with its distance to -rho.
  // Inequality rows get no q term, because q exists for equality rows only.
  for (int i = 0; i < data->nrows; i++) r.rp[i] = complterm(mu, rho - it.y[i], it.p[i], rho);
  for (int i = 0; i < data->numeq; i++) r.rq[i] = complterm(mu, rho + it.y[i], it.q[i], rho);
}

// ---- reduced system ----

void reducedrhs(const NlpData *data, const NlBarState *state, const Iterate &it, const Residual<const double> &r,
                double *t) {
  int n = data->nvars, m = data->nrows;
  double *tc = t + n;
  for (int j = 0; j < n; j++) t[j] = r.rx[j];
  // Substituting dzL = (r_zL - zL dx) / (x - l) into the r_x equation moves r_zL / (x - l) to the
  // right and leaves zL / (x - l) on the diagonal, where boundterms in nlbarkkt.cpp adds it. The
  // gap must not be 0.
  for (int j = 0; j < data->numlower; j++) t[j] += r.rzl[j] / (it.x[j] - data->lb[j]);
  // dzU enters the r_x equation with a plus sign, hence the subtraction here, while its diagonal
  // term is still added.
  for (int j = data->numonesided; j < data->numlower; j++) t[j] -= r.rzu[j] / (data->ub[j] - it.x[j]);
  for (int i = 0; i < m; i++) tc[i] = r.rc[i];
  // From ds = (r_s - s dy) / y the row keeps -s / y on its diagonal and loses r_s / y on the
  // right. This needs y nonzero on inequality rows.
  for (int i = data->numeq; i < m; i++) tc[i] -= r.rs[i] / it.y[i];
  if (!restoration(state)) return;
  double rho = state->rho;
  // Here y must differ from rho, and from -rho in the next loop. The right-hand terms have
  // opposite signs because dp and dq do in the row equation; both diagonal terms are negative.
  for (int i = 0; i < m; i++) tc[i] += r.rp[i] / (rho - it.y[i]);
  for (int i = 0; i < data->numeq; i++) tc[i] -= r.rq[i] / (rho + it.y[i]);
}

// The eliminated blocks from (dx, dy) in sol; the blocks' unused entries
// are set to 0.
void recoverstep(const NlpData *data, const NlBarLayout *layout, const NlBarState *state, const Iterate &it,
                 const Residual<const double> &r, const double *sol, double *dprimal, double *ddual) {
  int n = data->nvars, m = data->nrows;
  // Zeroing both vectors matters beyond tidiness: subtractnewtonrows reads ds, dp and dq for all
  // rows and dzL and dzU for all variables, so a stale entry outside a block's range would count
  // as part of the step.
  std::fill(dprimal, dprimal + layout->primallen, 0.0);
  std::fill(ddual, ddual + layout->duallen, 0.0);
  Step<double> d = stepof(layout, dprimal, ddual);
  std::copy(sol, sol + n, d.dx);
  std::copy(sol + n, sol + n + m, d.dy);
  // With s = 2, y = 0.5, r_s = 0.1 and dy = 0.2, ds is (0.1 - 0.4) / 0.5 = -0.6, and y ds + s dy
  // gives 0.1 back.
  for (int i = data->numeq; i < m; i++) d.ds[i] = (r.rs[i] - it.s[i] * d.dy[i]) / it.y[i];
  for (int j = 0; j < data->numlower; j++) d.dzl[j] = (r.rzl[j] - it.zl[j] * d.dx[j]) / (it.x[j] - data->lb[j]);
  for (int j = data->numonesided; j < data->numlower; j++)
    d.dzu[j] = (r.rzu[j] + it.zu[j] * d.dx[j]) / (data->ub[j] - it.x[j]);
  // Outside restoration dp and dq stay at the 0 written above.
  if (!restoration(state)) return;
  double rho = state->rho;
  for (int i = 0; i < m; i++) d.dp[i] = (r.rp[i] + it.p[i] * d.dy[i]) / (rho - it.y[i]);
  for (int i = 0; i < data->numeq; i++) d.dq[i] = (r.rq[i] - it.q[i] * d.dy[i]) / (rho + it.y[i]);
}

// Used for work accounting only. Two equality and three inequality rows give 3 terms in normal
// mode and 3 + 5 + 2 = 10 in restoration.
int64_t rowtermcount(const NlpData *data, const NlBarState *state) {
  int64_t terms = data->numineq;
  if (restoration(state)) terms += data->nrows + data->numeq;
  return terms;
}

// ---- step error ----

// The r_x and r_c blocks; hx holds H dx and J dx (last m entries), jty J^T dy.
void subtractnewtonrows(const NlpData *data, const NlBarState *state, double dw, double dc, const double *hx,
                        const double *jty, const Step<const double> &d, const Residual<double> &e) {
  int n = data->nvars, m = data->nrows;
  // The regularisation dw is part of the equation being checked, so the error is measured against
  // the regularised system that was factorised.
  for (int j = 0; j < n; j++) e.rx[j] -= hx[j] + dw * d.dx[j] + jty[j] - d.dzl[j] + d.dzu[j];
  if (restoration(state) && state->zeta != 0.0)
    for (int j = 0; j < n; j++) e.rx[j] -= state->zeta * state->proxweight[j] * d.dx[j];
  const double *jx = hx + n;
  // The sign of dc matches the factorised matrix, where factorwith subtracts dc from the row
  // diagonal.
  for (int i = 0; i < m; i++) e.rc[i] -= jx[i] + d.ds[i] - d.dp[i] + d.dq[i] - dc * d.dy[i];
}

// These rows use the raw gaps and multipliers, without the cap that the KKT diagonal puts on very
// large quotients.
void subtractcomplrows(const NlpData *data, const NlBarState *state, const Iterate &it, const Step<const double> &d,
                       const Residual<double> &e) {
  int m = data->nrows;
  for (int i = data->numeq; i < m; i++) e.rs[i] -= it.y[i] * d.ds[i] + it.s[i] * d.dy[i];
  for (int j = 0; j < data->numlower; j++) e.rzl[j] -= (it.x[j] - data->lb[j]) * d.dzl[j] + it.zl[j] * d.dx[j];
  for (int j = data->numonesided; j < data->numlower; j++)
    e.rzu[j] -= (data->ub[j] - it.x[j]) * d.dzu[j] - it.zu[j] * d.dx[j];
  if (!restoration(state)) return;
  double rho = state->rho;
  for (int i = 0; i < m; i++) e.rp[i] -= (rho - it.y[i]) * d.dp[i] - it.p[i] * d.dy[i];
  for (int i = 0; i < data->numeq; i++) e.rq[i] -= (rho + it.y[i]) * d.dq[i] + it.q[i] * d.dy[i];
}

// ---- refinement ----

struct Accuracy {
  // Infinity norm, the same relative to the right-hand side, and the 1-norm of the row residual
  // without dc, in that order.
  double err, rel, lin;
};

// The step error of (dprimal, ddual) for rhs; its residual goes to the
// refinement right-hand side.
Accuracy measure(const NlpData *data, const NlpEvalWork *ws, const NlBarLayout *layout, const NlBarState *state,
                 const NlBarKkt *kkt, const double *primal, const double *dual, const double *rhs,
                 const double *dprimal, const double *ddual, const NlBarDirWork *dirwork, WorkCounter *work) {
  Accuracy a;
  nlbarsteperror(data, ws, layout, state, kkt->dw, kkt->dc, primal, dual, rhs, dprimal, ddual, dirwork->refinerhs,
                 &a.err, &a.rel, &a.lin, dirwork, work);
  return a;
}

void copyvec(int64_t len, const double *from, double *to, WorkCounter *work) {
  std::copy(from, from + len, to);
  workcounteradd(work, 0.5 * static_cast<double>(len));
}

// Adds in place, so the previous contents of the target must have been saved by a caller that may
// want to undo it.
void addvec(int64_t len, const double *from, double *to, WorkCounter *work) {
  for (int64_t k = 0; k < len; k++) to[k] += from[k];
  workcounteradd(work, 2.0 * static_cast<double>(len));
}

// Corrects the direction with solves for its own residual while each
// correction shrinks the relative error enough; a correction that makes it
// grow (or turns the error NaN) is taken back.
int refine(Model *model, const NlpData *data, const NlpEvalWork *ws, const NlBarLayout *layout,
           const NlBarState *state, NlBarKkt *kkt, const double *primal, const double *dual, const double *rhs,
           double *dprimal, double *ddual, const NlBarDirWork *dw, Accuracy *a, WorkCounter *work) {
  double prev = UNUSABLE;
  Accuracy saved{UNUSABLE, UNUSABLE, UNUSABLE};
  // The loop has no condition of its own. The first correction is made even when the initial error
  // is already tiny, because both tests below apply from k = 2 on.
  for (int k = 1;;) {
    // A NaN relative error fails this comparison, so the absolute error is tested for NaN
    // separately.
    if (k > 1 && (a->rel > prev || std::isnan(a->err))) {
      copyvec(layout->primallen, dw->savedprimal, dprimal, work);
      copyvec(layout->duallen, dw->saveddual, ddual, work);
      *a = {saved.err, prev, saved.lin};
      return 0;
    }
    // Written as a negation so that a NaN relative error, as from a zero right-hand side, ends the
    // loop. After 1e-6, a new error of 8e-7 earns another correction, while 9.5e-7 is kept but
    // ends the refinement.
    if (k != 1 && !(a->rel <= REFINE_GAIN * prev && a->rel > REFINE_TARGET)) return 0;
    // The right-hand side is the residual that the latest measure left in refinerhs. The solution
    // needs vectors of its own, since the solve zeroes its outputs before it writes them.
    int rc = nlbarreducedsolve(model, data, layout, state, kkt, primal, dual, dw->refinerhs, dw->corrprimal,
                               dw->corrdual, dw, work);
    if (rc != 0) return rc;
    // The copy has to come before the addition; it is what the branch at the top of the loop
    // restores.
    copyvec(layout->primallen, dprimal, dw->savedprimal, work);
    copyvec(layout->duallen, ddual, dw->saveddual, work);
    saved = *a;
    prev = a->rel;
    addvec(layout->primallen, dw->corrprimal, dprimal, work);
    addvec(layout->duallen, dw->corrdual, ddual, work);
    *a = measure(data, ws, layout, state, kkt, primal, dual, rhs, dprimal, ddual, dw, work);
    if (++k > MAX_CORRECTIONS) return 0;
  }
}

}  // namespace

void nlbarresidual(const NlpData *data, const double *grad, const double *cx, const NlBarLayout *layout,
                   const NlBarState *state, const double *jty, const double *primal, const double *dual,
                   double *residual, WorkCounter *work) {
  int n = data->nvars, m = data->nrows;
  // The proximal gradient is taken as it stands; only the first term of r_x depends on this
  // choice.
  const double *g = restoration(state) ? state->proxgrad : grad;
  Iterate it = blocksof(layout, primal, dual);
  // Entries that belong to no equation, such as r_s on equality rows or r_zU on variables without
  // an upper bound, stay 0 and so cannot affect the norms taken later.
  std::fill(residual, residual + layout->residuallen, 0.0);
  Residual<double> r = residualof(layout, residual);
  // Both multiplier blocks are read for all variables, so zL of a free variable and zU of an
  // unboxed one must be 0 in the iterate.
  for (int j = 0; j < n; j++) r.rx[j] = -g[j] - jty[j] + it.zl[j] - it.zu[j];
  // Acts as if the objective held damping times x_j for variables with a single bound: its
  // constant gradient pulls them towards that bound. Boxed and free variables are left out.
  for (int j = 0; j < data->numonesided; j++) r.rx[j] -= state->damping;
  residualrows(data, cx, state, it, r);
  residualbounds(data, state, it, r);
  if (restoration(state)) residualelastic(data, state, it, r);
  double elastic = restoration(state) ? 4.0 * (m + data->numeq) : 0.0;
  workcounteradd(work, 0.5 * static_cast<double>(layout->residuallen) + 5.0 * n + 6.0 * m + 3.0 * data->numineq +
                           4.0 * (data->numlower + data->numboxed) + elastic);
}

int nlbarreducedsolve(Model *model, const NlpData *data, const NlBarLayout *layout, const NlBarState *state,
                      NlBarKkt *kkt, const double *primal, const double *dual, const double *rhs, double *dprimal,
                      double *ddual, const NlBarDirWork *dirwork, WorkCounter *work) {
  int n = data->nvars, m = data->nrows;
  Iterate it = blocksof(layout, primal, dual);
  Residual<const double> r = residualof(layout, rhs);
  // The elimination divides by gaps of this iterate, so the factor's diagonal must come from the
  // same primal, dual and mode; otherwise the recovered blocks do not fit the solved (dx, dy).
  reducedrhs(data, state, it, r, dirwork->reducedrhs);
  int rc = nlbarkktsolve(model, kkt, dirwork->reducedrhs, dirwork->reducedsol, work);
  // On an error the output vectors have not been touched yet.
  if (rc != 0) return rc;
  recoverstep(data, layout, state, it, r, dirwork->reducedsol, dprimal, ddual);
  double terms = 3.0 * (data->numlower + data->numboxed + static_cast<double>(rowtermcount(data, state)));
  workcounteradd(work, 0.5 * static_cast<double>(layout->primallen + layout->duallen) + 1.5 * (n + m) + 2.0 * terms);
  return 0;
}

void nlbarsteperror(const NlpData *data, const NlpEvalWork *ws, const NlBarLayout *layout, const NlBarState *state,
                    double dw, double dc, const double *primal, const double *dual, const double *rhs,
                    const double *dprimal, const double *ddual, double *out, double *abserr, double *relerr,
                    double *linres, const NlBarDirWork *dirwork, WorkCounter *work) {
  int n = data->nvars, m = data->nrows;
  int len = static_cast<int>(layout->residuallen);
  // rhs is read again for the relative error at the end, so out must be a different vector.
  copyvec(layout->residuallen, rhs, out, work);
  Step<const double> d = stepof(layout, dprimal, ddual);
  double *hx = dirwork->scratch1, *jty = dirwork->scratch2;
  symtripletmatvec(n, ws->hesscount, ws->hessrows, ws->hesscols, ws->hessvals, d.dx, hx, units(work));
  // Passing the row indices first multiplies by the transpose; the next call swaps them to get J
  // dx and stores it behind the n entries of H dx.
  tripletmatvec(n, ws->jaccount, ws->jacrows, ws->jaccols, ws->jacvals, d.dy, jty, units(work));
  tripletmatvec(m, ws->jaccount, ws->jaccols, ws->jacrows, ws->jacvals, d.dx, hx + n, units(work));
  Residual<double> e = residualof(layout, out);
  subtractnewtonrows(data, state, dw, dc, hx, jty, d, e);
  subtractcomplrows(data, state, blocksof(layout, primal, dual), d, e);
  double lin = 0.0;
  // The row residual already contains +dc dy, which is taken off again. If a row solves the
  // regularised equation exactly with dc = 0.01 and dy = 3, it still contributes 0.03, the true
  // violation of the linearised row.
  for (int i = 0; i < m; i++) lin += std::fabs(e.rc[i] - dc * d.dy[i]);
  *linres = lin;
  *abserr = vecnorm(len, out, VECNORM_INF);
  *relerr = *abserr / vecnorm(len, rhs, VECNORM_INF);
  workcounteradd(work, 6.0 * n + 7.0 * m + 12.0 * n + 3.0 * static_cast<double>(rowtermcount(data, state)) +
                           2.0 * len + 2.0 * m);
}

int nlbardirection(Model *model, const NlpData *data, const NlpEvalWork *ws, const NlBarLayout *layout,
                   NlBarState *state, NlBarKkt *kkt, const double *primal, const double *dual, const double *rhs,
                   double *dprimal, double *ddual, int *inaccurate, const NlBarDirWork *dirwork, WorkCounter *work) {
  *inaccurate = 0;
  int rc = nlbarreducedsolve(model, data, layout, state, kkt, primal, dual, rhs, dprimal, ddual, dirwork, work);
  if (rc != 0) return rc;
  // Besides the measures, this leaves the residual in refinerhs, which refine solves for on its
  // first pass.
  Accuracy a = measure(data, ws, layout, state, kkt, primal, dual, rhs, dprimal, ddual, dirwork, work);
  // A NaN error would pass every comparison below; it is as unusable as a
  // huge one.
  if (a.rel > FIRST_ERROR_LIMIT || std::isnan(a.err)) {
    state->steplinres = UNUSABLE;
    *inaccurate = 1;
    // The return value reports solver errors only; a caller learns of an unusable direction
    // through *inaccurate.
    return 0;
  }
  rc = refine(model, data, ws, layout, state, kkt, primal, dual, rhs, dprimal, ddual, dirwork, &a, work);
  if (rc != 0) return rc;
  // The flag below needs both measures to fail: an absolute error of 0.5 with a relative one of
  // 0.005 passes, while 0.5 with 0.02 does not.
  state->steplinres = a.lin;
  *inaccurate = !(a.err <= INACCURATE_ABS) && !(a.rel <= INACCURATE_REL);
  return 0;
}

}  // namespace tvk
