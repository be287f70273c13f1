// Conversion of quadratic constraints for the mixed-integer search.
#include "presolve/qcpconvert.h"

#include <algorithm>
#include <cmath>

#include "barrier/barrier.h"
#include "barrier/qpsd.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "mip/mccormick.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "model/update.h"
#include "presolve/qcconvex.h"
#include "presolve/qcpdriver.h"
#include "presolve/qlinearization.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Any type other than continuous qualifies, and the bounds only have to lie inside [0,1], so an
// integer variable fixed at 0 or at 1 counts as well.
bool binarylike(const char *types, const double *lb, const double *ub, int j) {
  return types[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

}  // namespace

// A negative parameter selects the default of 1000. The result is the widest variable range for
// which a product still gets the big-M form instead of SOS1 pairs.
double qlinbigm(const Env *env) { return env->PreSOS1BigM < 0 ? 1000.0 : env->PreSOS1BigM; }

// Walks the terms once and adds up the columns and rows their linearisation would take. It returns
// 1 only when each term has a binary-like factor, so an empty form gives 1. A product that occurs
// twice is counted twice, which makes the counts estimates. Either output pointer may be null.
int qlinearizable(int n, const int *rows, const int *cols, const double *coefs, const char *types, const double *lb,
                  const double *ub, char sense, double bigm, int64_t *newcols, int64_t *newrows) {
  int all = 1;
  int64_t c = 0, r = 0;
  for (int k = 0; k < n; k++) {
    const int i = rows[k], j = cols[k];
    const bool bi = binarylike(types, lb, ub, i), bj = binarylike(types, lb, ub, j);
    if (bi && bj) {
      // The square of a 0/1 variable equals the variable, so the term becomes linear and costs no
      // column or row.
      if (i == j) continue;
      c += 1;
      r += sense == '=' ? 2 : 1;
    } else if (bi || bj) {
      const int other = bi ? j : i;
      // With bigm 1000, a partner in [0, 1500] is too wide and is counted as 3 columns and 4 rows,
      // while one in [0, 800] takes a single column. The same comparison in linterm picks the
      // product type, so the two must stay in step.
      if (bigm < ub[other] - lb[other]) {
        c += 3;
        r += 4;
      } else {
        c += 1;
        r += sense == '=' ? 3 : coefs[k] >= 0.0 ? 1 : 2;
      }
    } else {
      // The form can no longer be linearised, but counting goes on, because run uses the column
      // count to size the product table for non-convex constraints.
      all = 0;
      c += 1;
    }
  }
  if (newcols) *newcols = c;
  if (newrows) *newrows = r;
  return all;
}

// Returns 1 for an equality with quadratic terms that cannot become linear rows. With
// PreQLinearize at 0 that holds for every such equality, whatever its factors are. Inequalities
// and empty forms give 0.
int isnonlinearizableeq(const Env *env, int n, const int *rows, const int *cols, const double *coefs,
                        const char *types, const double *lb, const double *ub, char sense) {
  if (sense != '=' || n < 1) return 0;
  if (env->PreQLinearize == 0) return 1;
  return 1 - qlinearizable(n, rows, cols, coefs, types, lb, ub, sense, qlinbigm(env), nullptr, nullptr);
}

// Appends a zero square for each variable that occurs in a term but has no diagonal entry. With
// terms (1,2) and (2,2), only (1,1) with value 0 is added. The arrays need room for up to 3 times
// the initial count, reached when all terms are products of distinct variables. mark must be zero
// for the variables involved and is zero again on return.
void addzerodiagterms(int *n, int *rows, int *cols, double *vals, int *mark) {
  const int m = *n;
  for (int k = 0; k < m; k++)
    if (rows[k] == cols[k]) mark[rows[k]] = 2;
  // Diagonals were marked 2 in a pass of their own beforehand, so a square that comes late in the
  // list still prevents a duplicate.
  for (int k = 0; k < m; k++)
    for (int j : {rows[k], cols[k]})
      if (!mark[j]) mark[j] = 1;
  int c = m;
  for (int k = 0; k < m; k++)
    for (int j : {rows[k], cols[k]})
      if (mark[j] == 1) {
        rows[c] = cols[c] = j;
        vals[c++] = 0.0;
        // Raising the mark to 2 keeps a variable that occurs in several products from getting a
        // second diagonal.
        mark[j] = 2;
      }
  for (int k = 0; k < c; k++) mark[rows[k]] = mark[cols[k]] = 0;
  *n = c;
}

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int NOTPSD = TVK_ERROR_Q_NOT_PSD;
constexpr int64_t ENTRYLIMIT = 2000000000;
constexpr double INF = 1e30;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Linear terms collected for one row, merged when the row is written.
struct LinAcc {
  // ind and val are parallel and must keep the same length; merge relies on that.
  QBuf<int> ind;
  QBuf<double> val;
  // Constant on the left-hand side of the row; finishrow moves it to the right by subtraction.
  double constant = 0;
  explicit LinAcc(Env *e) : ind(e), val(e) {}
  // Zero coefficients are skipped and count as success, so false means that an array could not
  // grow.
  bool add(int j, double v) { return v == 0.0 || (ind.push(j) && val.push(v)); }
  void clear() { ind.clear(), val.clear(), constant = 0; }
  // Sorts, sums duplicates and drops entries within 1e-13 of zero.
  void merge() {
    const int L = ind.n;
    // Insertion sort moves both arrays together. It is cheap when the terms arrive nearly ordered,
    // but its cost grows with the square of the length otherwise.
    for (int a = 1; a < L; a++)
      for (int b = a; b > 0 && ind.p[b - 1] > ind.p[b]; b--) std::swap(ind.p[b - 1], ind.p[b]), std::swap(val.p[b - 1], val.p[b]);
    int m = 0;
    for (int k = 0; k < L;) {
      int j = ind.p[k];
      double s = 0;
      for (; k < L && ind.p[k] == j; k++) s += val.p[k];
      // The write position m never passes the read position k, so compacting in place is possible.
      // Entries (3, 1), (1, 2), (3, -1) end as the single entry (1, 2), because the two for column
      // 3 cancel.
      if (std::fabs(s) > 1e-13) ind.p[m] = j, val.p[m++] = s;
    }
    ind.n = val.n = m;
  }
};

struct Converter {
  Model *model;
  Env *env;
  // Must be fetched again from the model after each applypendingchanges, as run and extendedform
  // do.
  ProblemData *pd;
  WorkCounter *work;
  int n = 0, nq = 0;
  double bigm = 1000;
  int *cls = nullptr;
  char *vtype = nullptr;
  ProductTable *table = nullptr;
  QcStore store;
  LinAcc acc;
  QBuf<int> kr, kc;  // squares a class-7 constraint keeps
  QBuf<double> kv;
  Converter(Model *m, WorkCounter *w)
      : model(m), env(m->env), pd(m->pdata), work(w), store(m->env), acc(m->env), kr(m->env), kc(m->env),
        kv(m->env) {}
  // Releases the raw arrays and the product table, which is why run can return from any point
  // without cleaning up.
  ~Converter() {
    envfreearray(env, cls);
    envfreearray(env, vtype);
    freeproducttable(env, &table);
  }
  // Variables fixed within 1e-13 are replaced by their lower bound throughout the conversion.
  bool fixed(int j) const { return pd->ub[j] - pd->lb[j] <= 1e-13; }
  bool binlike(int j) const { return vtype[j] != 'C' && pd->lb[j] >= 0.0 && pd->ub[j] <= 1.0; }
  double range(int j) const { return pd->ub[j] - pd->lb[j]; }
  int product(int i, int j, double q, char kind, int type, double obj, bool expand);
  int linterm(int i, int j, double q, char kind, bool objective, bool squarelinear);
  int class7(int c, bool *keptsquares);
  int finishrow(char sense, double rhs, const char *name);
  int extendedform();
  int run(int effort, int *objmoved, int *qcadded);
};

// Convex diagonal constraints sum q_k x_k^2 + a'x <= b in extended form:
// sigma*(sum q_k z_k + a'x) <= sigma*b with z_k >= x_k^2 (sigma = sqrt(k)),
// terms with a fixed factor taken as linear.
int Converter::extendedform() {
  const int form = env->PreMIQCPForm;
  if ((form != 2 && form != -1) || env->submiplevel != 0 || pd->numqconstrs == 0) return 0;
  // Once the model has bilinear or nonlinear constraints, or a product of two different variables
  // in the table, a single term is enough. Otherwise at least 4 terms are needed with form 2, and
  // 6 with the automatic setting.
  const int mink = pd->numbilinear > 0 || pd->numnlconstrs > 0 || productnonsquare(table) ? 1 : form == 2 ? 4 : 6;
  const int N = pd->numvars, nqc = pd->numqconstrs;
  QBuf<int> del(env);
  for (int c = 0; c < nqc; c++) {
    const int q0 = pd->qcqbeg[c], k = pd->qcqbeg[c + 1] - q0, nl = pd->qclbeg[c + 1] - pd->qclbeg[c];
    if (k < mink || k > N || k + nl < 3 || pd->qcsense[c] != '<') continue;
    bool ok = true;
    for (int t = q0; t < q0 + k && ok; t++) {
      const int i = pd->qcqrow[t], j = pd->qcqcol[t];
      // An off-diagonal or negative term is acceptable only if one factor is fixed, since it then
      // turns linear and cannot spoil convexity.
      if ((i != j || pd->qcqval[t] < 0) && !fixed(i) && !fixed(j)) ok = false;
    }
    if (!ok) continue;
    // With four squares sigma is 2, so x1^2 + x2^2 + x3^2 + x4^2 <= 9 becomes 2 z1 + 2 z2 + 2 z3 +
    // 2 z4 <= 18.
    const double sigma = std::sqrt(static_cast<double>(k));
    acc.clear();
    for (int t = pd->qclbeg[c]; t < pd->qclbeg[c + 1]; t++) {
      const int j = pd->qclind[t];
      if (fixed(j)) acc.constant += sigma * pd->qclval[t] * pd->lb[j];
      else if (!acc.add(j, sigma * pd->qclval[t])) return OOM;
    }
    for (int t = q0; t < q0 + k; t++) {
      const int i = pd->qcqrow[t], j = pd->qcqcol[t];
      const double q = sigma * pd->qcqval[t];
      if (fixed(i) || fixed(j) || binlike(i)) {
        if (int rc = linterm(i, j, q, '>', false, true)) return rc;
      } else if (int rc = product(i, i, q, '>', PRODUCT_DEFINE, 0.0, false)) {
        return rc;
      }
    }
    if (int rc = finishrow('<', sigma * pd->qcrhs[c], nullptr)) return rc;
    if (!del.push(c)) return OOM;
  }
  if (del.n == 0) return 0;
  // Deletion waits until the loop is over, so the indices and segments read from pd stay valid
  // while rows are being queued.
  if (int rc = TVKdelqconstrs(handle(model), del.n, del.p)) return rc;
  int rc = applypendingchanges(model);
  pd = model->pdata;
  return rc;
}

// q*x_i*x_j through a product column; a type-0 column stands for
// (x_i - lb_i)(x_j - lb_j), whose lower-bound terms go to acc.
int Converter::product(int i, int j, double q, char kind, int type, double obj, bool expand) {
  int z = -1;
  if (int rc = getproductcol(env, model, table, i, j, kind, type, &z, obj)) return rc;
  // Without expansion the column stands for the whole product, so one entry is enough.
  if (!expand) return acc.add(z, q) ? 0 : OOM;
  const double li = pd->lb[i], lj = pd->lb[j];
  if (!acc.add(z, q)) return OOM;
  // Expands x_i x_j = z + lb_j x_i + lb_i x_j - lb_i lb_j. For q = 3, lb_i = 0 and lb_j = 2 this
  // adds 3 z + 6 x_i and no constant.
  if (type == PRODUCT_BIGM) {
    if (std::fabs(q * lj) > 1e-13 && !acc.add(i, q * lj)) return OOM;
    if (std::fabs(q * li) > 1e-13 && !acc.add(j, q * li)) return OOM;
    acc.constant -= q * li * lj;
  }
  return 0;
}

// One term of a linearised form (objective: the product column takes the
// term as its objective, acc the expansion only).
int Converter::linterm(int i, int j, double q, char kind, bool objective, bool squarelinear) {
  // Fixed factors are handled first, so that no product column is created for a term that is
  // really linear or constant.
  if (fixed(i)) {
    if (fixed(j)) acc.constant += q * pd->lb[i] * pd->lb[j];
    else if (!acc.add(j, q * pd->lb[i])) return OOM;
    return 0;
  }
  if (fixed(j)) return acc.add(i, q * pd->lb[j]) ? 0 : OOM;
  // squarelinear is the caller's statement that x^2 equals x for this variable; no check is made
  // here.
  if (i == j && squarelinear) return acc.add(i, q) ? 0 : OOM;
  const bool bi = binlike(i), bj = binlike(j);
  if (!bi && !bj) return NOTPSD;
  const int other = bi ? j : i;
  // In a row, two binary-like factors take the big-M form whatever bigm is. In the objective both
  // ranges have to pass the test.
  const bool small = objective ? bigm >= range(i) && bigm >= range(j) : (bi && bj) || range(other) <= bigm;
  const int type = small ? PRODUCT_BIGM : PRODUCT_SOS1;
  if (!objective) return product(i, j, q, kind, type, 0.0, true);
  // The new column carries q in the objective itself, so acc receives just the lower-bound terms
  // of the big-M form, never the column.
  int rc = getproductcol(env, model, table, i, j, kind, type, nullptr, q);
  if (rc || type != PRODUCT_BIGM) return rc;
  const double li = pd->lb[i], lj = pd->lb[j];
  if (!acc.add(i, q * lj) || !acc.add(j, q * li)) return OOM;
  acc.constant -= q * li * lj;
  return 0;
}

// Writes acc as a linear row (sense, rhs), or tests a row without terms.
int Converter::finishrow(char sense, double rhs, const char *name) {
  // Merging comes first because cancelling terms may leave the row empty, and that case needs a
  // test instead of a row.
  acc.merge();
  rhs -= acc.constant;
  const double tol = env->FeasibilityTol;
  if (acc.ind.n == 0) {
    // An empty row reads 0 <= rhs or 0 = rhs after the constant has moved over. With a tolerance
    // of 1e-6, a right-hand side of -0.001 proves infeasibility, while -1e-7 is accepted and the
    // row is dropped. The result is a model status, which callers pass on like an error code.
    if (rhs < -tol || (sense == '=' && rhs > tol)) return STATUS_INFEASIBLE;
    return 0;
  }
  return TVKaddconstr(handle(model), acc.ind.n, acc.ind.p, acc.val.p, sense, rhs, name);
}

// A non-convex constraint: product columns for its products; squares with
// a positive coefficient in an inequality stay quadratic.
int Converter::class7(int c, bool *keptsquares) {
  const char sense = pd->qcsense[c];
  acc.clear();
  kr.clear(), kc.clear(), kv.clear();
  for (int k = pd->qclbeg[c]; k < pd->qclbeg[c + 1]; k++) {
    const int j = pd->qclind[k];
    if (fixed(j)) acc.constant += pd->qclval[k] * pd->lb[j];
    else if (!acc.add(j, pd->qclval[k])) return OOM;
  }
  for (int k = pd->qcqbeg[c]; k < pd->qcqbeg[c + 1]; k++) {
    const int i = pd->qcqrow[k], j = pd->qcqcol[k];
    const double q = pd->qcqval[k];
    // An equality needs its product column tied from both sides. In a <= row a positive
    // coefficient needs the column bounded from below by the product, a negative one from above.
    const char kind = sense == '=' ? '=' : q > 0 ? '>' : '<';
    if (fixed(i) || fixed(j)) {
      if (int rc = linterm(i, j, q, kind, false, false)) return rc;
      continue;
    }
    // This must precede the binary-factor case below, which would request a product column for x
    // times x instead of using x directly.
    if (i == j && (vtype[i] == 'B' || (vtype[i] == 'I' && pd->lb[i] >= 0 && pd->ub[i] <= 1))) {
      if (!acc.add(i, q)) return OOM;
      continue;
    }
    if (binlike(i) || binlike(j)) {
      if (int rc = linterm(i, j, q, kind, false, false)) return rc;
      continue;
    }
    // These squares are convex in a <= row, so they need no product column and are collected for
    // the quadratic constraint that run adds.
    if (i == j && q > 0 && sense != '=') {
      if (!kr.push(i) || !kc.push(j) || !kv.push(q)) return OOM;
      continue;
    }
    if (int rc = product(i, j, q, kind, PRODUCT_DEFINE, 0.0, false)) return rc;
  }
  *keptsquares = kr.n > 0;
  return 0;
}

int Converter::run(int effort, int *objmoved, int *qcadded) {
  n = pd->numvars;
  nq = pd->numqconstrs;
  bigm = qlinbigm(env);
  const bool allowance = env->NonConvex == 2 || env->NonConvex == -1;
  // Both arrays get at least one element, so that a null pointer can only mean failed allocation,
  // even for a model without variables or quadratic constraints.
  cls = envzalloc<int>(env, static_cast<size_t>(std::max(nq, 1)));
  vtype = envalloc<char>(env, static_cast<size_t>(std::max(n, 1)));
  if (!cls || !vtype) return OOM;
  for (int j = 0; j < n; j++) vtype[j] = pd->vtype ? pd->vtype[j] : 'C';
  // Objective and classification.
  int64_t oc = 0, orows = 0;
  int objlin = pd->numqnz > 0 ? qlinearizable(pd->numqnz, pd->qrow, pd->qcol, pd->qval, vtype, pd->lb, pd->ub, '<',
                                              bigm, &oc, &orows)
                              : 0;
  int64_t C = 0, R = 0, B = 0;
  // Turns false only for an inequality that cannot be linearised; equalities do not affect it.
  bool alllin = true;
  for (int i = 0; i < nq; i++) {
    const int q0 = pd->qcqbeg[i], cnt = pd->qcqbeg[i + 1] - q0;
    const char sense = pd->qcsense[i];
    const int *qr = pd->qcqrow + q0, *qc = pd->qcqcol + q0;
    const double *qv = pd->qcqval + q0;
    int64_t c = 0, r = 0;
    if (cnt == 0) {
      cls[i] = QC_NOQUAD;
    } else if (qlinearizable(cnt, qr, qc, qv, vtype, pd->lb, pd->ub, sense, bigm, &c, &r)) {
      cls[i] = sense == '=' ? QC_LINEARISE : QC_LINEARISABLE;
      C += c, R += r;
    } else if (sense == '=') {
      if (!allowance) return TVK_ERROR_QCP_EQUALITY_CONSTRAINT;
      // A non-linearisable equality is either passed on as one bilinear constraint or split into
      // product columns. Only the second kind adds to the table estimate B.
      cls[i] = isconvexsqrrow(pd->qclbeg[i + 1] - pd->qclbeg[i], cnt, qr, qc, qv, pd->lb, sense) ? QC_BILINEAR
                                                                                                 : QC_NONCONVEX;
      if (cls[i] == QC_NONCONVEX) B += c;
    } else {
      cls[i] = QC_NONLINEARISABLE;
      alllin = false;
      if (allowance || env->TORV_PAR_ROTCONEASBILIN == 1 || env->TORV_PAR_ROTCONEASBILIN == 2) B += c;
    }
  }
  // Limits of the linearisation.
  const int m = pd->numconstrs + pd->numsos;
  // The limits grow with the model and with effort. At effort 1 with n = 1000 and m = 500 they are
  // 110000 columns and 60000 rows; at effort 0 the same model gets 11000 and 10500.
  int64_t collim, rowlim;
  if (effort >= 2) {
    collim = rowlim = 2000010000;
  } else if (effort == 1 && n < 5000) {
    collim = 100LL * n + 10000, rowlim = 100LL * m + 10000;
  } else if (effort == 1 && n < 1000000 && m < 1000000) {
    collim = 10LL * n + 10000, rowlim = 10LL * m + 10000;
  } else {
    collim = n + 10000LL, rowlim = m + 10000LL;
  }
  // When no inequality is stuck as quadratic, linearising can remove them all, so the size limits
  // are waived. Otherwise both estimates must stay below them, and inequalities left in class 2 go
  // to the convexity analysis.
  if (env->PreQLinearize != 0 && (alllin || (C < collim && R < rowlim))) {
    for (int i = 0; i < nq; i++)
      if (cls[i] == QC_LINEARISABLE) cls[i] = QC_LINEARISE;
    // Only an objective whose every product has a binary-like factor can be
    // linearised; any other one goes through the convexity test.
    if (pd->numqnz > 0 && objlin == 1 && (alllin || (oc < n && orows < pd->numconstrs))) objlin = 3;
  }
  // Objective convexity.
  if (pd->numqnz > 0 && objlin != 3) {
    const int binflag = env->PreQLinearize == 0 || objlin == 0;
    int64_t old = 0, unused = 0;
    // The convexity test runs under a fixed seed, and the model's own seed is put back afterwards
    // whatever the result.
    setmodelseed(model, 20230202, &old);
    int rc;
    if (env->TORV_PAR_QPSDADJUST != 0) {
      rc = checkobjqpsd(model, binflag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
    } else {
      int dim = 0, zero = 0;
      BarrierWork *w = nullptr;
      BarrierFactor *f = nullptr;
      rc = checkqconstrpsd(model, 1, binflag, pd->numqnz, pd->qrow, pd->qcol, pd->qval, &dim, &zero, &w, &f, work);
      freepsdcheckrecs(env, w, f);
    }
    setmodelseed(model, old, &unused);
    // Not being PSD is an answer here, not a failure; it selects one of the fallbacks below.
    if (rc && rc != NOTPSD) return rc;
    // A test stopped by a limit may come back without an error, so the status is read before a
    // zero code is taken as proof of convexity.
    if (stoppedbylimit(model->status)) return model->status;
    if (!rc) {
      objlin = 0;
    } else if (env->PreQLinearize != 0 && objlin == 1) {
      // A non-convex objective with binary-like factors is linearised even though the size limits
      // had ruled it out.
      objlin = 3;
    } else if (allowance) {
      // The objective becomes a constraint and run ends here, with none of the constraints
      // converted. objmoved tells the caller about it.
      if ((rc = qobjtoconstr(model))) return rc;
      *objmoved = 1;
      return 0;
    } else {
      return NOTPSD;
    }
  }
  // From here on objlin is just a flag: nonzero means that the objective gets linearised.
  if (objlin != 3) objlin = 0;
  const int64_t extra = (objlin ? oc + orows : 0) + C + R + n + pd->numconstrs;
  int stop = 0;
  // stop can be set with a zero code, in which case the conversion ends quietly, so the test is on
  // stop and not on rc.
  if (int rc = qcsizecheck(env, extra, &stop); stop) return rc;
  // Convexity analysis of the constraints that stay quadratic.
  int64_t ec = 0, er = 0;
  if (int rc = analyseqconstrs(model, cls, &store, &ec, &er, work)) return rc;
  if (int rc = qcsizecheck(env, store.newlb.n + extra + ec + er, &stop); stop) return rc;
  if (int rc = addqcstorecols(model, &store)) return rc;
  // The columns of rewritten cones must exist in the model before the product table is created and
  // before split rows refer to them.
  if (int rc = applypendingchanges(model)) return rc;
  pd = model->pdata;
  int64_t qterms = 0;
  for (int i = 0; i < nq; i++) qterms += pd->qcqbeg[i + 1] - pd->qcqbeg[i];
  const int64_t est = (objlin ? oc : 0) + C + ec + B + qterms + pd->numqnz;
  if (int rc = qcsizecheck(env, est, &stop); stop) return rc;
  if (int rc = newproducttable(env, model, &table, est)) return rc;
  // Objective linearisation.
  if (objlin) {
    acc.clear();
    for (int k = 0; k < pd->numqnz; k++) {
      const int i = pd->qrow[k], j = pd->qcol[k];
      // The objective form carries a factor of one half, so a stored value of 6 stands for 3 x_i
      // x_j.
      const double h = 0.5 * pd->qval[k];
      if (int rc = linterm(i, j, h, h > 0 ? '>' : '<', true, true)) return rc;
    }
    // Each attribute write below replaces the whole coefficient, so duplicates have to be summed
    // first or the last one would win.
    acc.merge();
    // The stored objective is treated as a minimisation; for a maximisation model the sign is
    // turned back before the attributes are written.
    const double sense = pd->modelsense == -1 ? -1.0 : 1.0;
    TVKmodel *hm = handle(model);
    for (int k = 0; k < acc.ind.n; k++) {
      const int j = acc.ind.p[k];
      if (int rc = TVKsetdblattrelement(hm, "Obj", j, sense * (pd->obj[j] + acc.val.p[k]))) return rc;
    }
    if (acc.constant != 0.0)
      if (int rc = TVKsetdblattr(hm, "ObjCon", sense * (pd->objcon + acc.constant))) return rc;
    if (int rc = TVKdelq(hm)) return rc;
  }
  // Constraints in order.
  TVKmodel *hm = handle(model);
  for (int c = 0; c < nq; c++) {
    const char sense = pd->qcsense[c];
    const char *name = pd->qconstrnames ? pd->qconstrnames[c] : nullptr;
    if (cls[c] == QC_NOQUAD || cls[c] == QC_LINEARISE) {
      acc.clear();
      for (int k = pd->qclbeg[c]; k < pd->qclbeg[c + 1]; k++) {
        const int j = pd->qclind[k];
        if (fixed(j)) acc.constant += pd->qclval[k] * pd->lb[j];
        else if (!acc.add(j, pd->qclval[k])) return OOM;
      }
      for (int k = pd->qcqbeg[c]; k < pd->qcqbeg[c + 1] && cls[c] == QC_LINEARISE; k++) {
        const double q = pd->qcqval[k];
        const int i = pd->qcqrow[k], j = pd->qcqcol[k];
        // In class 3 each term has a binary-like factor, so a square of a non-continuous variable
        // is one of a 0/1 variable and can be replaced by it.
        const bool sqlin = i == j && vtype[i] != 'C';
        if (int rc = linterm(i, j, q, sense == '=' ? '=' : q > 0 ? '>' : '<', false, sqlin)) return rc;
      }
      if (int rc = finishrow(sense, pd->qcrhs[c], name)) return rc;
    } else if (cls[c] == QC_BILINEAR) {
      const int l0 = pd->qclbeg[c], nl = pd->qclbeg[c + 1] - l0, k = pd->qcqbeg[c];
      if (int rc = addconstrinternal(env, model, nl, pd->qclind + l0, pd->qclval + l0, pd->qcqrow[k], pd->qcqcol[k],
                                     sense, pd->qcqval[k], pd->qcrhs[c], name, 1))
        return rc;
      // The constraint already ties its product to a linear expression, so it is recorded in the
      // product table as well as added to the model.
      if (int rc = registerproductdef(env, table, nl, pd->qclind + l0, pd->qclval + l0, pd->qcqrow[k], pd->qcqcol[k],
                                      sense, pd->qcqval[k], pd->qcrhs[c]))
        return rc;
    }
  }
  // Binary parts of splits.
  for (int s = 0; s < store.splits.n; s++) {
    const QcSplitRow &S = store.splits.p[s];
    acc.clear();
    // The column w takes the place of the convex part, which was kept as a quadratic constraint,
    // and links it to this linear row.
    if (!acc.add(S.w, 1.0)) return OOM;
    for (int k = S.linbeg; k < S.linbeg + S.lincount; k++) {
      const int j = store.slind.p[k];
      if (fixed(j)) acc.constant += store.slval.p[k] * pd->lb[j];
      else if (!acc.add(j, store.slval.p[k])) return OOM;
    }
    for (int k = S.qbeg; k < S.qbeg + S.qcount; k++) {
      const int i = store.sqrow.p[k], j = store.sqcol.p[k];
      const double q = store.sqval.p[k];
      if (int rc = linterm(i, j, q, q > 0 ? '>' : '<', false, i == j && vtype[i] != 'C')) return rc;
    }
    if (int rc = finishrow('<', S.rhs, nullptr)) return rc;
  }
  // Class 7: product columns, kept convex squares.
  for (int c = 0; c < nq; c++) {
    if (cls[c] != QC_NONCONVEX) continue;
    bool keptsq = false;
    if (int rc = class7(c, &keptsq)) return rc;
    acc.merge();
    const double rhs = pd->qcrhs[c] - acc.constant;
    const char *name = pd->qconstrnames ? pd->qconstrnames[c] : nullptr;
    int rc;
    if (keptsq) {
      // The product columns in the linear part and the positive squares together form a convex
      // constraint. Only this case sets qcadded; the constraints kept in the store do not.
      rc = TVKaddqconstr(hm, acc.ind.n, acc.ind.p, acc.val.p, kr.n, kr.p, kc.p, kv.p, pd->qcsense[c], rhs, name);
      *qcadded = 1;
    } else {
      // The constant is already in rhs, and finishrow would subtract it again: with rhs 5 and
      // constant 2 the row would get 1 instead of 3.
      acc.constant = 0;
      rc = finishrow(pd->qcsense[c], rhs, name);
    }
    if (rc) return rc;
  }
  // The new store replaces the quadratic constraints.
  for (int k = 0; k < store.kept.n; k++) {
    const QcKept &K = store.kept.p[k];
    const char *name = pd->qconstrnames ? pd->qconstrnames[K.orig] : nullptr;
    if (int rc = TVKaddqconstr(hm, K.lincount, store.lind.p + K.linbeg, store.lval.p + K.linbeg, K.qcount,
                               store.qrow.p + K.qbeg, store.qcol.p + K.qbeg, store.qval.p + K.qbeg, '<', K.rhs, name))
      return rc;
  }
  if (nq > 0) {
    QBuf<int> ids(env);
    if (!ids.reserve(nq)) return OOM;
    // The replacements are queued but not yet applied, so indices 0 to nq - 1 still name the
    // original constraints. Deleting comes last because the loops above read their data and names.
    for (int i = 0; i < nq; i++) ids.p[i] = i;
    if (int rc = TVKdelqconstrs(hm, nq, ids.p)) return rc;
  }
  if (int rc = applypendingchanges(model)) return rc;
  pd = model->pdata;
  // This can request further product columns, so it has to run before the columns are scaled and
  // their defining rows are written.
  if (int rc = extendedform()) return rc;
  if (int rc = scaleproductcols(model, table)) return rc;
  if (int rc = addproductrows(model, table, bigm)) return rc;
  return applypendingchanges(model);
}

}  // namespace

// Sets stop when the estimate exceeds two billion entries. The error code is returned only with
// PreQLinearize at 1 or more; otherwise the result is 0 and the caller must look at stop.
int qcsizecheck(const Env *env, int64_t entries, int *stop) {
  *stop = entries > ENTRYLIMIT;
  return *stop && env->PreQLinearize >= 1 ? TVK_ERROR_EXCEED_2B_NONZEROS : 0;
}

int convertqconstrs(Model *model, int effort, int *objmoved, int *qcadded, WorkCounter *work) {
  *objmoved = 0;
  *qcadded = 0;
  Env *env = model->env;
  const int updatemode = env->UpdateMode;
  // Changes are queued under update mode 1 for the whole conversion. run hands every outcome back
  // as a return code, so the user's mode is restored after failures too.
  env->UpdateMode = 1;
  int rc;
  {
    // The inner scope destroys the converter, and with it the product table and buffers, before
    // the update mode is restored.
    Converter cv(model, work);
    rc = cv.run(effort, objmoved, qcadded);
  }
  env->UpdateMode = updatemode;
  // The constraints left are no longer cones alone.
  if (model->pdata) model->pdata->qcascones = 0;
  return rc;
}

}  // namespace tvk
