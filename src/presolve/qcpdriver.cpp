// The QCP conversion driver of the MIP presolve and the move of the
// quadratic objective into a constraint.
#include "presolve/qcpdriver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mccormick.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "presolve/miqcpforms.h"
#include "presolve/prepmodel.h"
#include "presolve/prepsoc.h"
#include "presolve/presolverec.h"
#include "presolve/qcpconvert.h"
#include "presolve/switchedcols.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int NOMEM = TVK_ERROR_OUT_OF_MEMORY;
// Bounds the driver writes itself use 1e30 for infinity, while infinite() already counts a value
// of magnitude 1e20 as infinite. An activity of -3e20 therefore becomes a lower bound of -1e30,
// not a huge finite number.
constexpr double INF = 1e30;

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

bool infinite(double v) { return v <= -1e20 || v >= 1e20; }

// ---- Objective forms ----------------------------------------------------------

// The convex diagonal objective terms of columns a binary switches move into
// sum q*x^2 - z <= 0 on a new column z with stored objective 0.5; the other
// terms stay in the objective.
int diagonalsplit(Model *P, PresolveRec *R) {
  // Stored quadratic objective values are twice the actual coefficients, times the model sense.
  // With sense 1 a stored 6 on x^2 means 3x^2: moved, it becomes 6x^2 - z <= 0 with 0.5*z in the
  // objective; kept, it is added again as 6 / 2 = 3. Returns 0 with the model unchanged when no
  // term qualifies.
  Env *env = P->env;
  ProblemData *pd = P->pdata;
  const int n = pd->numvars, nq = pd->numqnz;
  int32_t *mark = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  int *sw = envalloc<int>(env, static_cast<size_t>(n) + 1);
  EnvGuard g1(env, mark), g2(env, sw);
  if (!mark || !sw) return NOMEM;
  // A column that also occurs in a product with another column is marked, and its squares stay in
  // the objective.
  for (int t = 0; t < nq; t++)
    if (pd->qrow[t] != pd->qcol[t]) mark[pd->qrow[t]] = mark[pd->qcol[t]] = 1;
  // The lambda holds pd by reference, so after pd is read again below it tests the current arrays.
  auto candidate = [&](int t) { return pd->qrow[t] == pd->qcol[t] && pd->qval[t] > 0 && !mark[pd->qrow[t]]; };
  bool any = false;
  // Looks for one candidate first, so that the search for switched columns is skipped when nothing
  // could move.
  for (int t = 0; t < nq && !any; t++) any = candidate(t);
  if (!any) return 0;
  if (int rc = findswitchedcols(P, sw, nullptr, nullptr)) return rc;
  pd = P->pdata;
  // Moved terms gather at the end of the term list, the last first.
  int end = nq;
  // Going down, every position between t and end has been visited and rejected, so the swap brings
  // only a rejected term to t and none is missed. With candidates at 1 and 3 of four terms, 3
  // stays, 1 swaps with 2 and end is 2: terms 0 and 1 are kept, 2 and 3 move.
  for (int t = nq - 1; t >= 0; t--) {
    if (!candidate(t) || sw[pd->qrow[t]] < 0) continue;
    end--;
    std::swap(pd->qrow[t], pd->qrow[end]);
    std::swap(pd->qcol[t], pd->qcol[end]);
    std::swap(pd->qval[t], pd->qval[end]);
  }
  const int L = nq - end;
  if (L == 0) return 0;
  pd->quadclass = 0;
  if (R) R->reformulated = 1;
  TVKmodel *h = handle(P);
  const double sense = pd->modelsense;
  // The lower bound 0 cuts nothing off, because the moved terms are squares with positive
  // coefficients. The factor sense makes the stored objective 0.5 for either sense.
  if (int rc = TVKaddvar(h, 0, nullptr, nullptr, 0.5 * sense, 0.0, 1e100, 'C', nullptr)) return rc;
  if (int rc = applypendingchanges(P)) return rc;
  // The new column exists only once the pending changes are applied; it is then the last one, and
  // pd has to be read again.
  pd = P->pdata;
  const int z = pd->numvars - 1;
  const double minus = -1.0;
  if (int rc = TVKaddqconstr(h, 1, &z, &minus, L, pd->qrow + end, pd->qcol + end, pd->qval + end, '<', 0.0, nullptr))
    return rc;
  const int keep = end;
  int32_t *rows = envalloc<int32_t>(env, static_cast<size_t>(keep) + 1);
  int32_t *cols = envalloc<int32_t>(env, static_cast<size_t>(keep) + 1);
  double *vals = envalloc<double>(env, static_cast<size_t>(keep) + 1);
  EnvGuard g3(env, rows), g4(env, cols), g5(env, vals);
  if (!rows || !cols || !vals) return NOMEM;
  // TVKdelq drops the whole quadratic objective, the moved terms and the kept ones alike, so the
  // kept ones are copied out first and added back afterwards.
  for (int t = 0; t < keep; t++) {
    rows[t] = pd->qrow[t];
    cols[t] = pd->qcol[t];
    vals[t] = pd->qval[t] / (2.0 * sense);
  }
  if (int rc = TVKdelq(h)) return rc;
  if (keep > 0)
    if (int rc = TVKaddqpterms(h, keep, rows, cols, vals)) return rc;
  return applypendingchanges(P);
}

// ---- Equality factoring ---------------------------------------------------------

struct QcView {
  // Half-open ranges of one quadratic constraint: linear entries lbeg to lend, product terms qbeg
  // to qend.
  int lbeg, lend, qbeg, qend;
};

QcView qcview(const ProblemData *pd, int i) {
  return QcView{pd->qclbeg[i], pd->qclbeg[i + 1], pd->qcqbeg[i], pd->qcqbeg[i + 1]};
}

bool interm(const ProblemData *pd, int k, int x) { return pd->qcqrow[k] == x || pd->qcqcol[k] == x; }

// The column that every product of equality i shares, -1 when none.
int commonfactor(const ProblemData *pd, int i, bool anybinary) {
  // Needs at least two products, which factorable guarantees. Only the two columns of the first
  // product can be common to all, and the second product picks between them, trying a before b.
  // For x*y, x*z, w*x the result is x; for x*y, x*z, y*z it is -1, since the third product lacks
  // x.
  const QcView v = qcview(pd, i);
  const int a = pd->qcqrow[v.qbeg], b = pd->qcqcol[v.qbeg];
  int X = interm(pd, v.qbeg + 1, a) ? a : interm(pd, v.qbeg + 1, b) ? b : -1;
  // Unless anybinary is set, only a factor of type 'B' is accepted; with it set, a factor of any
  // type will do.
  if (X < 0 || (!anybinary && pd->vtype[X] != 'B')) return -1;
  for (int k = v.qbeg + 2; k < v.qend; k++)
    if (!interm(pd, k, X)) return -1;
  return X;
}

bool factorable(const ProblemData *pd, int i) {
  // Factoring replaces the products by a single one, X*t, at the price of a new row and column;
  // equalities with fewer than three products are left alone.
  return pd->qcsense[i] == '=' && pd->qcqbeg[i + 1] - pd->qcqbeg[i] >= 3;
}

// 1 when some factorable equality stays non-linear after linearisation.
int anynonlinear(const Model *P) {
  const Env *env = P->env;
  const ProblemData *pd = P->pdata;
  // With linearisation switched off the answer is 1 without a look at the constraints, so
  // equalityfactoring then accepts factors of any type.
  if (env->PreQLinearize == 0) return 1;
  const double bigm = qlinbigm(env);
  for (int i = 0; i < pd->numqconstrs; i++) {
    if (!factorable(pd, i)) continue;
    const QcView v = qcview(pd, i);
    if (!qlinearizable(v.qend - v.qbeg, pd->qcqrow + v.qbeg, pd->qcqcol + v.qbeg, pd->qcqval + v.qbeg, pd->vtype,
                       pd->lb, pd->ub, '=', bigm, nullptr, nullptr))
      return 1;
  }
  return 0;
}

// For equality i with common factor X and its new column t: the row
// sum q_k*w_k - t = -c_X, the bounds of t, and the constraint
// (linear part without X) + X*t (sense) rhs beside it.
int factorone(Model *P, int i, int X, int t, int *ind, double *val, double *work) {
  TVKmodel *h = handle(P);
  const ProblemData *pd = P->pdata;
  // The additions below stay pending until equalityfactoring applies them, so i and the ranges in
  // v remain valid throughout. Example: 2X*y + 3X*z + X*w + 4X + v = 5 with y, z, w in [0, 1]
  // gives the row 2y + 3z + w - t = -4, t in [4, 10], and v + X*t = 5.
  const QcView v = qcview(pd, i);
  double cx = 0.0;
  for (int k = v.lbeg; k < v.lend; k++)
    if (pd->qclind[k] == X) cx += pd->qclval[k];
  int len = 0;
  for (int k = v.qbeg; k < v.qend; k++) {
    // The partner of X in the product; for a square X*X it is X itself, which then enters the row
    // like any other column.
    ind[len] = pd->qcqrow[k] == X ? pd->qcqcol[k] : pd->qcqrow[k];
    val[len++] = pd->qcqval[k];
  }
  const double lo = minactivity(len, ind, val, pd->lb, pd->ub, work, 1.0);
  // The largest activity is the negated minimum of the negated row. The bounds of t are these two
  // limits shifted by cx, and an infinite limit stays infinite.
  const double hi = -minactivity(len, ind, val, pd->lb, pd->ub, work, -1.0);
  ind[len] = t;
  val[len] = -1.0;
  if (int rc = TVKaddconstr(h, len + 1, ind, val, '=', -cx, nullptr)) return rc;
  if (int rc = TVKsetdblattrelement(h, "LB", t, infinite(lo) ? -INF : lo + cx)) return rc;
  if (int rc = TVKsetdblattrelement(h, "UB", t, infinite(hi) ? INF : hi + cx)) return rc;
  int nl = 0;
  // The entries of X are left out here because cx already carries them inside t.
  for (int k = v.lbeg; k < v.lend; k++) {
    if (pd->qclind[k] == X) continue;
    ind[nl] = pd->qclind[k];
    val[nl++] = pd->qclval[k];
  }
  const double one = 1.0;
  return TVKaddqconstr(h, nl, ind, val, 1, &X, &t, &one, pd->qcsense[i], pd->qcrhs[i], nullptr);
}

int equalityfactoring(Model *P, WorkCounter *counter) {
  Env *env = P->env;
  const ProblemData *pd = P->pdata;
  const int nqc = pd->numqconstrs;
  if (nqc <= 0) return 0;
  // One equality that linearisation cannot remove is enough to relax the factor test for all
  // equalities of the model.
  const bool anybinary = anynonlinear(P) != 0;
  int *factor = envalloc<int>(env, static_cast<size_t>(nqc));
  EnvGuard g1(env, factor);
  if (!factor) return NOMEM;
  int found = 0, widest = 0;
  for (int i = 0; i < nqc; i++) {
    factor[i] = factorable(pd, i) ? commonfactor(pd, i, anybinary) : -1;
    if (factor[i] < 0) continue;
    found++;
    const QcView v = qcview(pd, i);
    // ind and val serve in turn for the row, with all partners plus t, and for the linear part, so
    // the longer of the two sets their size; the extra element in the allocation is for t.
    widest = std::max({widest, v.qend - v.qbeg, v.lend - v.lbeg});
  }
  workcounteradd(counter, static_cast<double>(pd->qcnumnz));
  if (found == 0) return 0;
  TVKmodel *h = handle(P);
  const int n = pd->numvars;
  // One column per factored equality, created and applied before the rows that refer to them.
  // Their bounds are set later, in factorone.
  if (int rc = TVKaddvars(h, found, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return rc;
  if (int rc = applypendingchanges(P)) return rc;
  int *ind = envalloc<int>(env, static_cast<size_t>(widest) + 1);
  double *val = envalloc<double>(env, static_cast<size_t>(widest) + 1);
  EnvGuard g2(env, ind), g3(env, val);
  if (!ind || !val) return NOMEM;
  double work = 0.0;
  // t advances only at equalities with a factor, which pairs the new columns n, n+1, ... with them
  // in order. The loop ends at the old count nqc, so the constraints added here are not factored
  // again.
  for (int i = 0, t = n; i < nqc; i++) {
    if (factor[i] < 0) continue;
    if (int rc = factorone(P, i, factor[i], t++, ind, val, &work)) return rc;
  }
  workcounteradd(counter, work);
  return applypendingchanges(P);
}

// ---- Conversion of the constraints ----------------------------------------------

// The conversion works on the presolved model P itself.
int convertloop(Model *P, int effort, WorkCounter *work) {
  // At most three passes. A moved objective calls for a second one, which overwrites both flags;
  // constraints still reported as added call for a last one. If that pass sets either flag again,
  // the conversion gives up with TVK_ERROR_Q_NOT_PSD.
  int objmoved = 0, qcadded = 0;
  if (int rc = convertqconstrs(P, effort, &objmoved, &qcadded, work)) return rc;
  if (objmoved)
    if (int rc = convertqconstrs(P, effort, &objmoved, &qcadded, work)) return rc;
  if (!qcadded) return 0;
  if (int rc = convertqconstrs(P, effort, &objmoved, &qcadded, work)) return rc;
  return objmoved || qcadded ? TVK_ERROR_Q_NOT_PSD : 0;
}

// ---- Form choice ----------------------------------------------------------------

// Distinct columns of the quadratic constraints that are free.
int countfreeqccols(const Model *P, int *count) {
  Env *env = P->env;
  const ProblemData *pd = P->pdata;
  char *seen = envzalloc<char>(env, static_cast<size_t>(pd->numvars) + 1);
  if (!seen) return NOMEM;
  EnvGuard g(env, seen);
  *count = 0;
  // Counts a column at its first occurrence only, however many linear entries or products it is
  // in. Free means both bounds at 1e30 or beyond, a stricter limit than that of infinite().
  auto note = [&](int j) {
    if (seen[j]) return;
    seen[j] = 1;
    if (pd->lb[j] <= -1e30 && pd->ub[j] >= 1e30) ++*count;
  };
  const int nqc = pd->numqconstrs;
  for (int k = 0; k < pd->qclbeg[nqc]; k++) note(pd->qclind[k]);
  for (int k = 0; k < pd->qcqbeg[nqc]; k++) note(pd->qcqrow[k]), note(pd->qcqcol[k]);
  return 0;
}

// The automatic rule: cones when few constraints have a form of their own
// and free columns abound.
int automaticform(Model *P, WorkCounter *work, int *form) {
  Env *env = P->env;
  const int N = P->pdata->numqconstrs;
  int32_t *codes = envalloc<int32_t>(env, static_cast<size_t>(N) + 1);
  if (!codes) return NOMEM;
  EnvGuard g(env, codes);
  MiqcpFormStats stats{};
  if (int rc = classifymiqcpforms(P, codes, &stats, nullptr, work)) return rc;
  // S is the number of constraints whose code is 2 or 4 to 8, the ones with a form of their own.
  const int S = stats.count[2] + stats.count[4] + stats.count[5] + stats.count[6] + stats.count[7] + stats.count[8];
  *form = 0;
  // Half of the constraints or more with their own form rules cones out. Otherwise, with N = 10, S
  // = 2, 30 free columns and 100 columns in all, 0.8 * 30 * 5 = 120 exceeds 100 and form becomes
  // 1.
  if (N <= 0 || 2 * S >= N) return 0;
  int F = 0;
  if (int rc = countfreeqccols(P, &F)) return rc;
  const double share = 1.0 - static_cast<double>(S) / N;
  *form = share * F * 5.0 > P->pdata->numvars ? 1 : 0;
  return 0;
}

// Step 3: the cone form, the McCormick rows of the bilinear constraints and
// the cone conversion. *gone when the conversion freed the presolved model.
int formchoice(Model *owner, Model *P, WorkCounter *work, bool *gone) {
  *gone = false;
  Env *env = P->env;
  const ProblemData *pd = P->pdata;
  int form = pd->numqconstrs > 0 ? env->PreMIQCPForm : 0;
  // SOS or bilinear constraints rule out the cone form, even if the parameter asks for it. A model
  // with bilinear constraints thus gets its McCormick rows below and then returns before the cone
  // conversion.
  if (pd->numsos > 0 || pd->numbilinear > 0) form = 0;
  const bool convert = pd->numnlconstrs <= 0 && env->OptimalityTarget != 1;
  if (convert && form == -1)
    if (int rc = automaticform(P, work, &form)) return rc;
  if (P->pdata->numbilinear > 0)
    if (int rc = appendbilinrows(P)) return rc;
  if (!convert || form == 0) return 0;
  // After a non-zero result P must not be used any more; the caller returns at once.
  int rc = convertqcptosoc(owner, SOC_MIP, work);
  *gone = rc != 0;
  return rc;
}

// ---- Chained rotated cones -------------------------------------------------------

struct Chain {
  int qc;      // the constraint split
  int first;   // its first new column
  int neg;     // position of the negative term
  int y, x0;   // the factor y >= 0 of the negative term and the other one
  bool extra;  // b < 0: one more column for the right-hand side
};

// Constraint i as sum q_k*x_k^2 + c0*u*v <= b with q_k > 0, c0 < 0, b <= 0
// and u, v >= 0, at least m terms and no linear part. Both factors must be
// non-negative: with y = 0 the constraint allows any x0 while the chain
// forces x0 >= 0; positive squares only, since t_k >= 0 cannot stand for a
// negative one.
bool chainable(const ProblemData *pd, int i, int m, Chain *c) {
  // Fills every field of c except first, which chainrotatedcones sets, and writes to c only on
  // success. The negative term may itself be a square, in which case y and x0 are the same column.
  const QcView v = qcview(pd, i);
  const int n = v.qend - v.qbeg;
  if (pd->qcsense[i] != '<' || v.lend > v.lbeg || n < m || n > pd->numvars || pd->qcrhs[i] > 0) return false;
  int neg = -1;
  for (int k = v.qbeg; k < v.qend; k++) {
    // Exactly one negative term is allowed; all others must be squares with a positive
    // coefficient.
    if (pd->qcqval[k] < 0) {
      if (neg >= 0) return false;
      neg = k;
    } else if (pd->qcqrow[k] != pd->qcqcol[k] || pd->qcqval[k] == 0.0) {
      return false;
    }
  }
  if (neg < 0) return false;
  const int u = pd->qcqrow[neg], w = pd->qcqcol[neg];
  if (pd->lb[u] < 0 || pd->lb[w] < 0) return false;
  c->qc = i;
  c->neg = neg;
  c->y = u;
  c->x0 = w;
  // A right-hand side between -1e-10 and 0 counts as 0 and gets no column of its own.
  c->extra = pd->qcrhs[i] < -1e-10;
  return true;
}

int addchain(Model *P, const Chain &c, int *ind, double *val) {
  TVKmodel *h = handle(P);
  const ProblemData *pd = P->pdata;
  const QcView v = qcview(pd, c.qc);
  const int n = v.qend - v.qbeg;
  // Replaces the constraint by q_k*sigma*x_k^2 <= y*t_k for each square and the row sum t_k +
  // c0*sigma*x0 <= 0. Multiplying the row by y >= 0 and dividing by sigma gives back the original.
  // For x1^2 + x2^2 + x3^2 - 2*y*x0 <= 0, sigma is 2: the cones are 2*x_k^2 <= y*t_k and the row
  // is t1 + t2 + t3 - 4*x0 <= 0.
  const double sigma = std::sqrt(static_cast<double>(n));
  const double b = pd->qcrhs[c.qc], c0 = pd->qcqval[c.neg];
  int t = c.first, len = 0;
  ind[len] = c.x0;
  val[len++] = c0 * sigma;
  for (int k = v.qbeg; k < v.qend; k++) {
    if (k == c.neg) continue;
    const int x = pd->qcqrow[k];
    const int r[2] = {c.y, x}, s[2] = {t, x};
    const double q[2] = {-1.0, pd->qcqval[k] * sigma};
    if (int rc = TVKaddqconstr(h, 0, nullptr, nullptr, 2, r, s, q, '<', 0.0, nullptr)) return rc;
    ind[len] = t++;
    val[len++] = 1.0;
  }
  // A negative b becomes y*t >= -b*sigma with one more column t in the row, which reserves the
  // share of y*x0 that the right-hand side needs.
  if (c.extra) {
    const double q = -1.0;
    if (int rc = TVKaddqconstr(h, 0, nullptr, nullptr, 1, &c.y, &t, &q, '<', b * sigma, nullptr)) return rc;
    ind[len] = t++;
    val[len++] = 1.0;
  }
  return TVKaddconstr(h, len, ind, val, '<', 0.0, nullptr);
}

// A two-term constraint that starts with a square x^2 starts with its
// other term instead.
void productfirst(ProblemData *pd) {
  for (int i = 0; i < pd->numqconstrs; i++) {
    const int k = pd->qcqbeg[i];
    if (pd->qcqbeg[i + 1] - k != 2) continue;
    const int x = pd->qcqrow[k];
    // Nothing to do when the first term is already a product, or when both terms are squares of
    // the same column. Example: 3x^2 - y*t <= 0 becomes -y*t + 3x^2 <= 0.
    if (pd->qcqcol[k] != x || (pd->qcqrow[k + 1] == x && pd->qcqcol[k + 1] == x)) continue;
    std::swap(pd->qcqrow[k], pd->qcqrow[k + 1]);
    std::swap(pd->qcqcol[k], pd->qcqcol[k + 1]);
    std::swap(pd->qcqval[k], pd->qcqval[k + 1]);
    pd->quadclass = 0;
  }
}

int chainrotatedcones(Model *P, int m, WorkCounter *work) {
  Env *env = P->env;
  const ProblemData *pd = P->pdata;
  const int nqc = pd->numqconstrs, n = pd->numvars;
  Chain *chains = envalloc<Chain>(env, static_cast<size_t>(nqc) + 1);
  int *del = envalloc<int>(env, static_cast<size_t>(nqc) + 1);
  EnvGuard g1(env, chains), g2(env, del);
  if (!chains || !del) return NOMEM;
  int count = 0, added = 0, widest = 0;
  for (int i = 0; i < nqc; i++) {
    // The slot is kept only if the constraint qualifies; otherwise the next constraint uses it
    // again.
    Chain &c = chains[count];
    if (!chainable(pd, i, m, &c)) continue;
    const int terms = pd->qcqbeg[i + 1] - pd->qcqbeg[i];
    c.first = n + added;
    // One column for each square, that is all terms but the negative one, and one for a negative
    // right-hand side. The row also holds x0, so it has at most terms + 1 entries.
    added += terms - 1 + (c.extra ? 1 : 0);
    widest = std::max(widest, terms + 1);
    del[count++] = i;
  }
  workcounteradd(work, static_cast<double>(pd->qcnumnz));
  if (count == 0) return 0;
  TVKmodel *h = handle(P);
  double *ub = envalloc<double>(env, static_cast<size_t>(added));
  int *ind = envalloc<int>(env, static_cast<size_t>(widest));
  double *val = envalloc<double>(env, static_cast<size_t>(widest));
  EnvGuard g3(env, ub), g4(env, ind), g5(env, val);
  if (!ub || !ind || !val) return NOMEM;
  for (int j = 0; j < added; j++) ub[j] = INF;
  P->pdata->qcascones = 0;
  if (int rc = TVKaddvars(h, added, 0, nullptr, nullptr, nullptr, nullptr, nullptr, ub, nullptr, nullptr)) return rc;
  if (int rc = applypendingchanges(P)) return rc;
  // The originals are deleted only after all chains are added, because addchain reads their terms
  // from the model. The new constraints come behind the old ones, so the indices in del still
  // hold.
  for (int k = 0; k < count; k++)
    if (int rc = addchain(P, chains[k], ind, val)) return rc;
  if (int rc = applypendingchanges(P)) return rc;
  if (int rc = TVKdelqconstrs(h, count, del)) return rc;
  if (int rc = applypendingchanges(P)) return rc;
  productfirst(P->pdata);
  return 0;
}

}  // namespace

// ---- Entries -----------------------------------------------------------------------

int qobjtoconstr(Model *P) {
  if (int rc = applypendingchanges(P)) return rc;
  const ProblemData *pd = P->pdata;
  // L and U sum the smallest and largest value of each term, the largest as the negated minimum
  // for -q. For 2*x*y with x in [-2, 3] and y in [0, 4] they are -16 and 24. Once a sum is
  // infinite it stays so, and with no terms both remain 0, which fixes the new column at 0.
  double L = 0.0, U = 0.0;
  for (int t = 0; t < pd->numqnz; t++) {
    const int r = pd->qrow[t], c = pd->qcol[t];
    const double q = pd->qval[t];
    const double lo = mintermquad(r, c, pd->lb, pd->ub, q, INF);
    const double hi = -mintermquad(r, c, pd->lb, pd->ub, -q, INF);
    L = L <= -INF || lo <= -1e20 ? -INF : L + lo;
    U = U >= INF || hi >= 1e20 ? INF : U + hi;
  }
  // Finite sums beyond 1e8 are given up as bounds and replaced by infinity.
  if (L < -1e8) L = -INF;
  if (U > 1e8) U = INF;
  TVKmodel *h = handle(P);
  if (int rc = TVKaddvar(h, 0, nullptr, nullptr, 0.5 * pd->modelsense, L, U, 'C', nullptr)) return rc;
  if (int rc = applypendingchanges(P)) return rc;
  pd = P->pdata;
  const int t = pd->numvars - 1;
  const double minus = -1.0;
  // Only t >= the quadratic form is required; the stored objective 0.5*t presses t down onto it.
  // The terms must be handed over before TVKdelq removes them from the objective.
  if (int rc = TVKaddqconstr(h, 1, &t, &minus, pd->numqnz, pd->qrow, pd->qcol, pd->qval, '<', 0.0, nullptr))
    return rc;
  if (int rc = TVKdelq(h)) return rc;
  return applypendingchanges(P);
}

// Works in place on the presolved model and does nothing without one. The order matters: objective
// terms moved into constraints and factored equalities have to be there before convertloop, and
// the form is chosen on what that leaves. With OptimalityTarget 1 these steps and the cone forms
// are skipped. Any non-zero result ends the driver at once, with the changes made so far left in
// place.
int convertqcpmodel(Model *model, int restart1, int restart2, int objform, WorkCounter *work) {
  Model *P = model->presolved;
  if (!P) return 0;
  Model *owner = model;
  PresolveRec *R = model->presolverec;
  Env *env = P->env;
  if (int rc = applypendingchanges(P)) return rc;
  const int n0 = P->pdata->numvars;
  const bool local = env->OptimalityTarget == 1;
  if (!local) {
    if (P->pdata->numqnz > 0 || env->TORV_PAR_FORCEQP) {
      int rc = 0;
      // objform 1 moves only the switched squares, 2 the whole quadratic objective; any other
      // value leaves it where it is.
      if (objform == 1) rc = P->pdata->numqnz > 0 ? diagonalsplit(P, R) : 0;
      else if (objform == 2) rc = qobjtoconstr(P);
      if (!rc && env->Presolve != 0 && env->TORV_PAR_QOBJSPLIT == 1) rc = splitqobjperspective(P, R, work);
      if (rc) return rc;
    }
    // Factoring runs only when both restart arguments are 0; restart2 also serves as the effort of
    // the conversion.
    if (env->Presolve != 0 && env->TORV_PAR_QCPEQFACTOR == 1 && restart1 == 0 && restart2 == 0)
      if (int rc = equalityfactoring(P, work)) return rc;
    if (int rc = convertloop(P, restart2, work)) return rc;
  }
  bool gone = false;
  if (int rc = formchoice(owner, P, work, &gone)) return rc;
  // Counts the columns added since n0, before chainrotatedcones adds its own.
  if (R) R->qcpaddedcols = P->pdata->numvars - n0;
  const int form = env->PreMIQCPForm;
  // Chains are built only outside sub-MIPs, from four terms on with form 2 and from six on with
  // the automatic setting.
  if ((form == 2 || form == -1) && !local && owner->env->submiplevel == 0)
    if (int rc = chainrotatedcones(P, form == 2 ? 4 : 6, work)) return rc;
  // Comes last because the steps above add and delete rows and columns; the sort then works on the
  // rebuilt rows.
  if (int rc = buildrowmatrix(P)) return rc;
  return sortmodelrows(P, P->pdata->vtype, work);
}

}  // namespace tvk
