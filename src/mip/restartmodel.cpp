// The restart model: what the search has proven, written down as a new
// model for the next presolve. Columns keep the proven global bounds, rows
// lose their fixed columns and are strengthened over those bounds, the
// search's own equalities stay equalities; in restart mode the pool's
// lazy constraints and outer-approximation cuts become rows, big-M rows
// may be split into implication rows and an LP per row may tighten the
// coefficients of its integer columns. The big-M rows bound tightening
// rewrote take their new form in both modes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/bigmrows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/restart.h"
#include "mip/rowbds.h"
#include "mip/rowstrength.h"
#include "mipsets/mipsets.h"
#include "model/adds.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The public C calls take a TVKmodel pointer; the same object is passed under that type, with no
// copy and no change of ownership.
TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Rows in the making: compressed rows with their senses and sides.
struct RowBuild {
  Env *env;
  MipBuf<int64_t> beg;
  MipBuf<int32_t> ind;
  MipBuf<double> val;
  MipBuf<char> sense;
  MipBuf<double> rhs;
  int64_t nnz = 0;
  int rows = 0;
  explicit RowBuild(Env *e) : env(e), beg(e), ind(e), val(e), sense(e), rhs(e) {}
  // The sizes given here are upper bounds: add writes without a capacity check, so the caller
  // counts rows and nonzeros beforehand. At least one nonzero slot is requested even when the rows
  // are empty.
  bool reserve(int maxrows, int64_t maxnz) {
    size_t r = static_cast<size_t>(maxrows), z = static_cast<size_t>(std::max<int64_t>(maxnz, 1));
    return beg.alloc(r + 1, 0) && ind.alloc(z, 0) && val.alloc(z, 0.0) && sense.alloc(r, '<') && rhs.alloc(r, 0.0);
  }
  // Coefficients and side are multiplied by the same scale while the sense is stored as given, so
  // an inequality needs a positive scale to keep its meaning.
  void add(int n, const int32_t *i, const double *v, double scale, char s, double b) {
    beg[rows] = nnz;
    for (int k = 0; k < n; k++) {
      ind[nnz] = i[k];
      val[nnz++] = scale * v[k];
    }
    sense[rows] = s;
    rhs[rows++] = scale * b;
  }
  // Hands the collected rows to the model in one call and empties the builder whether or not that
  // call succeeds. The buffers keep their size. The rows are pending until the caller runs
  // TVKupdatemodel.
  int flush(Model *model) {
    if (rows == 0) return 0;
    int rc = addconstrsinternal(model, rows, nnz, beg.p, ind.p, val.p, sense.p, nullptr, rhs.p, nullptr);
    rows = 0;
    nnz = 0;
    return rc;
  }
};

bool fixedcol(const double *lb, const double *ub, int j, double tol) { return ub[j] - lb[j] <= tol; }

// Every row of the record's problem over the global bounds.
int writerows(MipWork *M, Model *model, WorkCounter *counter) {
  Env *env = mipenv(M);
  ProblemData *pd = M->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (m == 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  // Both bound arrays hold the n columns first and then one slack per row, so entry n + i is the
  // slack of row i. With x + y <= 10 and a proven slack of at least 2, the row is written as x + y
  // <= 8.
  const double *lb = getgloballb(M), *ub = getglobalub(M);
  RowBuild rb(env);
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env);
  size_t cols = static_cast<size_t>(n) + 1;
  if (!rb.reserve(m, pd->numnz) || !ind.alloc(cols, 0) || !val.alloc(cols, 0.0)) return OOM;
  bool nosymm = !M->symmetry;
  double work = 0.0;
  for (int i = 0; i < m; i++) {
    char s = M->rowsense[i];
    double rhs = pd->rhs[i];
    // A proven positive slack moves the side in.
    if (s == '<' && lb[n + i] > 1e-6) rhs -= lb[n + i];
    int len = 0;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      int j = rm->rowind[e];
      double a = rm->rowval[e];
      // A fixed column leaves the row at the midpoint of its bounds, which halves the error of a
      // remaining width of up to 1e-10. A coefficient 3 on a column fixed at 2 turns a side of 10
      // into 4.
      if (fixedcol(lb, ub, j, 1e-10)) {
        rhs -= a * 0.5 * (lb[j] + ub[j]);
        continue;
      }
      ind[len] = j;
      val[len++] = a;
    }
    work += 2.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]);
    // Equations get nothing beyond the substitution of fixed columns. For the others the length is
    // passed by pointer and may shrink to zero, hence the tests on len between the steps.
    if (s != '=') {
      int changed = 0, scaled = 0;
      if (int rc = strengthenrow(env, &len, ind.p, val.p, &rhs, lb, ub, M->vtype, 0, 1, &changed, &work)) return rc;
      if (len > 0 && env->TORV_PAR_RCFIX != 0 && nosymm)
        if (int rc = strengthenrowbycutoff(env, M, &len, ind.p, val.p, &rhs, &changed, &work)) return rc;
      if (len > 0) scalerowbygcd(len, ind.p, val.p, &rhs, M->vtype, &scaled);
    }
    // A row that has become empty is still added. This keeps row i of the new model equal to row i
    // of the record, which inactivetolazy needs when it looks up minimum slacks by row index.
    rb.add(len, ind.p, val.p, 1.0, s, rhs);
  }
  workcounteradd(counter, work);
  return rb.flush(model);
}

int writesos(MipWork *M, Model *model, WorkCounter *counter) {
  const ProblemData *pd = M->model->pdata;
  if (pd->numsos <= 0) return 0;
  int members = pd->sosbeg[pd->numsos] - pd->sosbeg[0];
  MipBuf<int> beg(mipenv(M));
  if (!beg.alloc(static_cast<size_t>(pd->numsos), 0)) return OOM;
  // The starts are shifted to begin at zero because the member arrays below are passed from the
  // first set's offset on. Starts 5 and 8 with end 12 become 0 and 3 with 7 members. Column
  // indices carry over as they are, since the new model keeps the columns in place.
  for (int k = 0; k < pd->numsos; k++) beg[k] = pd->sosbeg[k] - pd->sosbeg[0];
  workcounteradd(counter, 2.0 * members + pd->numsos);
  return TVKaddsos(handle(model), pd->numsos, members, pd->sostype, beg.p, pd->sosind + pd->sosbeg[0],
                   pd->soswt + pd->sosbeg[0]);
}

// Objective <= prune objective - step, for an objective that
// moves in whole steps. The objective constant is on the left of the row's
// objective terms, so it leaves the right-hand side.
int writecutoffrow(MipWork *R, MipWork *M, Model *model, WorkCounter *counter) {
  Env *env = mipenv(M);
  double P = getpruneobj(R, 0), step = M->objgran;
  // The negated comparison also turns away an infinite or NaN prune objective. Only a positive
  // whole step qualifies.
  if (env->TORV_PAR_OBJCUT == 0 || !(P < 1e7) || step <= 0 || step != std::floor(step)) return 0;
  const ProblemData *pd = M->model->pdata;
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env);
  if (!ind.alloc(static_cast<size_t>(pd->numvars) + 1, 0) || !val.alloc(static_cast<size_t>(pd->numvars) + 1, 0.0))
    return OOM;
  int len = 0;
  for (int j = 0; j < pd->numvars; j++)
    if (std::fabs(pd->obj[j]) > 1e-10) ind[len] = j, val[len++] = pd->obj[j];
  workcounteradd(counter, pd->numvars);
  char s = '<';
  // With prune objective 100, step 5 and constant 3, the linear terms must stay at or below 92, so
  // a solution has to improve by a full step.
  return addconstrsingle(model, len, ind.p, val.p, &s, P - step - pd->objcon, nullptr, nullptr);
}

// Cuts of the pool that carry over as rows.
int writepoolrows(MipWork *M, Model *model, int restart, int qcpswitch, WorkCounter *counter) {
  CutPool *pool = M->cutpool;
  if (!pool) return 0;
  Env *env = mipenv(M);
  // Entries that are skipped further down are counted too, which makes the totals a valid upper
  // bound for reserve.
  int count = pool->relaxlist.count + pool->lazylist.count + pool->modellazy.count;
  int64_t total = 0;
  for (const CutList *l : {&pool->relaxlist, &pool->lazylist, &pool->modellazy})
    for (int k = 0; k < l->count; k++) total += l->cuts[k]->nnz;
  if (count == 0) return 0;
  RowBuild rb(env);
  if (!rb.reserve(count, total)) return OOM;
  auto put = [&](const CutRec *c) { rb.add(c->nnz, c->indices, c->coefs, c->scale, c->sense, c->rhs); };
  // Relaxation cuts of the two types below and the callbacks' lazy constraints are written only
  // for a real restart without the qcpswitch flag. The model's own lazy rows follow in either
  // case.
  if (restart && !qcpswitch) {
    for (int k = 0; k < pool->relaxlist.count; k++) {
      const CutRec *c = pool->relaxlist.cuts[k];
      if (c->type == 17 || c->type == 18) put(c);
    }
    // Lazy constraints the callbacks gave hold for every solution: they
    // stay in the model as ordinary rows.
    for (int k = 0; k < pool->lazylist.count; k++) put(pool->lazylist.cuts[k]);
  }
  // The model's lazy rows go in last so that they form one block, and its start is fixed here,
  // before they are added. With 40 rows in the model and 3 collected so far, two lazy rows get
  // indices 43 and 44. The count in pdata must be current, so the caller updates the model before
  // this function.
  int first = model->pdata->numconstrs + rb.rows;
  MipBuf<int> levels(env);
  if (!levels.alloc(static_cast<size_t>(pool->modellazy.count) + 1, 0)) return OOM;
  int nlazy = 0;
  for (int k = 0; k < pool->modellazy.count; k++) {
    const CutRec *c = pool->modellazy.cuts[k];
    if (c->lazylevel <= 0) continue;
    put(c);
    levels[nlazy++] = c->lazylevel;
  }
  workcounteradd(counter, 2.0 * static_cast<double>(total) + count);
  if (int rc = rb.flush(model)) return rc;
  if (nlazy == 0) return 0;
  // The new rows must exist in the model before an attribute can be set on them by index.
  if (int rc = TVKupdatemodel(handle(model))) return rc;
  return TVKsetintattrarray(handle(model), "Lazy", first, nlazy, levels.p);
}

// Inequality rows that never became tight at a node relaxation become lazy
// (level 3) on models with many more rows than columns whose tree gains
// little over the root.
int inactivetolazy(MipWork *R, MipWork *M, Model *model, WorkCounter *counter) {
  Env *env = mipenv(M);
  int level = env->TORV_PAR_INACTIVETOLAZY;
  if (level == 0) return 0;
  if (int rc = TVKupdatemodel(handle(model))) return rc;
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs, n = pd->numvars;
  if (m == 0) return 0;
  MipBuf<int> lazy(env);
  if (!lazy.alloc(static_cast<size_t>(m), 0)) return OOM;
  int ineq = 0;
  for (int i = 0; i < m; i++) ineq += pd->sense[i] != '=';
  workcounteradd(counter, m);
  // Level 2 marks each inequality without looking at slacks or at the progress of the search.
  if (level == 2) {
    for (int i = 0; i < m; i++) lazy[i] = pd->sense[i] != '=' ? 3 : 0;
    return TVKsetintattrarray(handle(model), "Lazy", 0, m, lazy.p);
  }
  double N = mipnodes(R), b = getbestbound(R, 0);
  // A stored bound at or below -1e100 counts as unknown and gives a gain of zero. The test below
  // passes when the tree has gained more than twice what the root did: with a root gain of 2, the
  // tree gain must exceed about 4. Two zero gains fail it.
  double rootgain = R->rootpair[0] > -1e100 ? R->rootpair[1] - R->rootpair[0] : 0.0;
  double treegain = M->rootpair[1] > -1e100 ? b - M->rootpair[1] : 0.0;
  int mrows = M->model->pdata->numconstrs, mcols = M->model->pdata->numvars;
  bool runs = (m > 500000 || N > 200) && rootgain + 1e-6 < 0.5 * treegain && mrows > 2 * mcols && m >= 2 * n &&
              (ineq >= 10 * n || ineq > 49999);
  if (!runs || !M->rowvalmin) return 0;
  // The minimum slacks are kept for the record's own rows, which are the
  // first rows of the restart model.
  int left = ineq, marked = 0;
  // Marking stops once the inequalities left unmarked are down to the number of columns: with 1000
  // inequalities and 100 columns, at most 900 become lazy. Rows past the record's own have no
  // minimum slack and stay as they are.
  for (int i = 0; i < std::min(m, mrows) && left > n; i++) {
    if (pd->sense[i] == '=') continue;
    double s = M->rowvalmin[i];
    // A minimum slack above 1e-6 means the row was not tight at the points recorded; values from
    // 1e30 up do not count as evidence.
    if (s > 1e-6 && s < 1e30) {
      lazy[i] = 3;
      left--;
      marked++;
    }
  }
  workcounteradd(counter, m);
  if (marked == 0) return 0;
  return TVKsetintattrarray(handle(model), "Lazy", 0, m, lazy.p);
}

// The one-row LP tightening: for each inequality row, the LP over all rows
// (the row itself relaxed) gives the largest activity the others allow;
// a row that cannot be violated goes, and the reduced costs of its
// nonbasic integer columns tighten their coefficients.
struct OneRowLp {
  // Owns the auxiliary LP: the destructor frees it on each way out of onerowlp, including the
  // early returns. The env and model pointers are borrowed.
  Env *env;
  Model *model;
  Model *lp = nullptr;
  int n = 0, m = 0;
  ~OneRowLp() {
    if (lp) TVKfreemodel(handle(lp));
  }
};

int onerowlp(MipWork *R, MipWork *M, Model *model, WorkCounter *counter) {
  Env *env = mipenv(M);
  int p = env->TORV_PAR_ONEROWLP;
  if (M->symmetry || p == 0) return 0;
  double N = mipnodes(R);
  int rows = M->model->pdata->numconstrs;
  double T = std::max(R->threads, 1);
  // In automatic mode the step waits until enough nodes have passed since its last run. With 4
  // threads and 50 rows that is more than 2000 nodes; below 10 rows it is 100 nodes per thread.
  if (p == -1 && !(N - R->onerowlpnodes > T * (rows < 10 ? 100.0 : 10.0 * rows))) return 0;
  R->onerowlpnodes = N;
  if (int rc = TVKupdatemodel(handle(model))) return rc;
  ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  // The limit on nonzeros also bounds the change budget below, so the number of changes fits the
  // int that TVKchgcoeffs takes.
  if (pd->numnz > 2000000000 || m == 0) return 0;
  OneRowLp s{env, model};
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  MipBuf<double> zero(env), lb(env), ub(env), rhs(env), obj(env), rc(env);
  MipBuf<int> basis(env);
  if (!zero.alloc(static_cast<size_t>(n), 0.0) || !lb.alloc(static_cast<size_t>(n), 0.0) ||
      !ub.alloc(static_cast<size_t>(n), 0.0) || !rhs.alloc(static_cast<size_t>(m), 0.0) ||
      !obj.alloc(static_cast<size_t>(n), 0.0) || !rc.alloc(static_cast<size_t>(n), 0.0) ||
      !basis.alloc(static_cast<size_t>(n), 0))
    return OOM;
  for (int j = 0; j < n; j++) lb[j] = pd->lb[j], ub[j] = pd->ub[j];
  for (int i = 0; i < m; i++) rhs[i] = pd->rhs[i];
  // The LP is the new model without column types and with a zero objective. Its first solve shows
  // whether the rows are feasible and the work limit is enough before single rows are tested.
  if (int e = loadmodelinternal(env, &s.lp, 1, 1, nullptr, n, m, 1, 0.0, zero.p, pd->sense, rhs.p, pd->vbeg, pd->vlen,
                                pd->vind, pd->vval, lb.p, ub.p, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                0))
    return e;
  Env *lenv = s.lp->env;
  lenv->TORV_PAR_DUMP = 0;
  lenv->OutputFlag = -1;
  lenv->Method = 1;
  double cap = 0.1 * summipwork(M);
  // The limit is a tenth of the work spent by the search so far, but at least 1 before conversion
  // to the parameter's unit.
  lenv->WorkLimit = std::max(cap, 1.0) / WORK_UNIT;
  if (int e = TVKoptimize(handle(s.lp))) return e;
  int status = 0;
  if (TVKgetintattr(handle(s.lp), "Status", &status) || status != TVK_OPTIMAL) return 0;
  double tol = 100 * env->FeasibilityTol;
  int64_t budget = std::max<int64_t>(pd->numnz, 100);
  // Changes wait until the loop is over: an abandoned step leaves the
  // model as it was.
  MipBuf<int> ci(env), cj(env);
  MipBuf<double> cv(env), newrhs(env);
  if (!ci.alloc(static_cast<size_t>(budget), 0) || !cj.alloc(static_cast<size_t>(budget), 0) ||
      !cv.alloc(static_cast<size_t>(budget), 0.0) || !newrhs.alloc(static_cast<size_t>(m), 0.0))
    return OOM;
  for (int i = 0; i < m; i++) newrhs[i] = rhs[i];
  int64_t changes = 0;
  const char *vt = pd->vtype;
  for (int i = 0; i < m; i++) {
    if (pd->sense[i] == '=') continue;
    // Minimizing the negated row maximizes its activity, so the largest activity is the negated
    // optimal value.
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) obj[rm->rowind[e]] = -rm->rowval[e];
    double b = rhs[i];
    int ok = TVKsetdblattrarray(handle(s.lp), "Obj", 0, n, obj.p);
    // The row's own side is moved far out instead of being removed: 5 becomes 1010 and -5 becomes
    // 1000. The LP's shape stays the same from one row to the next.
    if (!ok) ok = TVKsetdblattrelement(handle(s.lp), "RHS", i, b + std::fabs(b) + 1000);
    if (!ok) ok = TVKoptimize(handle(s.lp));
    // Resetting just this row's entries restores the all-zero objective for the next row, at the
    // cost of the row's length instead of n.
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) obj[rm->rowind[e]] = 0.0;
    if (ok) return ok;
    workcounteradd(counter, 2.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]));
    TVKgetintattr(handle(s.lp), "Status", &status);
    // On a limit the loop ends but the changes collected for earlier rows are still applied.
    // Another non-optimal status discards them through the return below.
    if (status == TVK_TIME_LIMIT || status == TVK_INTERRUPTED || status == TVK_WORK_LIMIT) break;
    if (status != TVK_OPTIMAL) return 0;
    double val = 0.0;
    TVKgetdblattr(handle(s.lp), "ObjVal", &val);
    double maxact = -val;
    if (maxact < b + 1e-10) {
      // The row is dropped by its side, not deleted, so row indices stay valid. Its side in the LP
      // remains relaxed as well: of two identical rows the first is dropped, and the second is
      // then judged without the first's help.
      newrhs[i] = 1e100;
      if ((ok = TVKsetdblattrelement(handle(s.lp), "RHS", i, b + std::fabs(b) + 1000))) return ok;
      continue;
    }
    if ((ok = TVKsetdblattrelement(handle(s.lp), "RHS", i, b))) return ok;
    if (changes >= budget) continue;
    if ((ok = TVKgetdblattrarray(handle(s.lp), "RC", 0, n, rc.p)) ||
        (ok = TVKgetintattrarray(handle(s.lp), "VBasis", 0, n, basis.p)))
      return ok;
    // How far the other rows let this row be violated; positive here, since redundant rows were
    // handled above.
    double slack = maxact - b;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i] && changes < budget; e++) {
      int j = rm->rowind[e];
      double a = rm->rowval[e], r = rc[j];
      // The argument below needs a column that leaves its bound by at least one whole unit, so
      // continuous, basic and fixed columns are skipped.
      if (!vt || vt[j] == 'C' || basis[j] == 0 || ub[j] - lb[j] < 1e-10) continue;
      double na = a, db = 0.0;
      // At the lower bound, each unit up lowers the largest activity by r, leaving d = r - slack
      // of unused room after one unit. Raising the coefficient by d and the side by d times the
      // bound keeps the row unchanged at the bound. With a = 3, side 10, slack 2, r = 7.5 and
      // bound 1, d is 5.5, rounded to 5: the coefficient becomes 8 and the side 15.
      if (basis[j] == -1 && r > tol + slack) {
        double d = r - slack;
        if ((a >= 0 || d <= -a) && d > tol + 1) {
          d = std::floor(d - tol);
          // The increase is capped at ten times the coefficient, which limits how far the row's
          // numbers can spread.
          if (a > 0) d = std::min(d, 10 * a);
          na = a + d;
          db = d * lb[j];
        } else if (a < 0 && d > -a) {
          na = 0.0;
          db = -a * lb[j];
        }
      } else if (basis[j] == -2 && -r > tol + slack) {
        double d = -r - slack;
        if (a > 0 && a < d) {
          na = 0.0;
          db = -a * ub[j];
        } else if (d > tol + 1) {
          d = std::floor(d - tol);
          if (a < 0) d = std::min(d, -10 * a);
          na = a - d;
          db = -d * ub[j];
        }
      }
      if (na == a) continue;
      ci[changes] = i;
      cj[changes] = j;
      cv[changes++] = na;
      // Several columns of one row may change together: their shifts add up in the side, just as
      // their reduced costs add up in the activity bound.
      newrhs[i] += db;
    }
  }
  // A redundant row keeps its side at 1e100: it is free, and presolve
  // removes it.
  if (changes > 0)
    if (int e = TVKchgcoeffs(handle(model), static_cast<int>(changes), ci.p, cj.p, cv.p)) return e;
  return TVKsetdblattrarray(handle(model), "RHS", 0, m, newrhs.p);
}

// Chooses how disaggregaterows runs: mode 0 only counts, mode 1 splits rows with at most four
// small columns, mode 2 splits each qualifying row.
int disaggregate(MipWork *R, MipWork *M, Model *model, WorkCounter *counter) {
  Env *env = mipenv(M);
  int p = env->TORV_PAR_DISAGGMULTIMPL;
  if (p == 0) return 0;
  if (int rc = TVKupdatemodel(handle(model))) return rc;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (m == 0 || pd->numbin == 0) return 0;
  if (p == -1 && n > 999999 && n > 99.0 * m) return 0;
  size_t sz = static_cast<size_t>(n) + 1;
  MipBuf<int32_t> w1(env), w2(env), w3(env), w4(env);
  MipBuf<double> w5(env), w6(env);
  if (!w1.alloc(sz, 0) || !w2.alloc(sz, 0) || !w3.alloc(sz, 0) || !w4.alloc(sz, 0) || !w5.alloc(sz, 0.0) ||
      !w6.alloc(sz, 0.0))
    return OOM;
  int mode = 2;
  int64_t nr = 0, nz = 0, done = 0, terms = 0;
  // Before the first tree restart, automatic mode makes a counting pass to foresee the growth.
  // From 100 rows, mode 2 is kept while the result has at most 10500 rows; beyond that mode 1 is
  // used.
  if (p == -1 && R->treerestarts == 0) {
    if (int rc = disaggregaterows(env, model, M, 0, w1.p, w2.p, w3.p, w4.p, w5.p, w6.p, &nr, &nz, &done, &terms,
                                  counter))
      return rc;
    if (done == 0) return 0;
    mode = m + nr - done <= 5.0 * m + 10000 ? 2 : 1;
  }
  nr = nz = done = terms = 0;
  if (int rc = disaggregaterows(env, model, M, mode, w1.p, w2.p, w3.p, w4.p, w5.p, w6.p, &nr, &nz, &done, &terms,
                                counter))
    return rc;
  return done > 0 ? TVKupdatemodel(handle(model)) : 0;
}

}  // namespace

// Replaces a big-M row by one implication row per small column. For 10z + 3x + 4y <= 10 with z
// binary, x in [0,2] and y in [0,1], the room t above the minimum activity is 10. Switching z on
// uses it all, and x and y together need at most 10. The row becomes z + 0.5x <= 1 and z + y <= 1.
int disaggregaterows(Env *env, Model *model, MipWork *, int mode, int32_t *big, int32_t *small, int32_t *weight,
                     int32_t *, double *, double *vals, int64_t *newrows, int64_t *newnz, int64_t *rowsdone,
                     int64_t *terms, WorkCounter *counter) {
  *newrows = *newnz = *rowsdone = *terms = 0;
  ProblemData *pd = model->pdata;
  int m = pd->numconstrs;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm) return 0;
  const double *lb = pd->lb, *ub = pd->ub;
  double ftol = env->FeasibilityTol;
  double work = 0.0;
  int ndel = 0;
  MipBuf<int32_t> dels(env);
  if (mode != 0 && !dels.alloc(static_cast<size_t>(m) + 1, 0)) return OOM;
  for (int i = 0; i < m; i++) {
    if (pd->sense[i] != '<') continue;
    int64_t b0 = rm->rowbeg[i], e0 = rm->rowend[i];
    int len = static_cast<int>(e0 - b0);
    work += 5.0 * len + 3;
    double wk = 0.0;
    double minact = minactivity(len, rm->rowind + b0, rm->rowval + b0, lb, ub, &wk, 1.0);
    double t = pd->rhs[i] - minact;
    // Without a finite minimum activity, or with no room above it, there is no switch to extract.
    if (!(minact > -1e100) || t <= 1e-6) continue;
    int nb = 0, ns = 0, k = 0, unfixed = 0;
    double range = 0.0;
    for (int64_t e = b0; e < e0; e++) {
      int j = rm->rowind[e];
      double a = rm->rowval[e];
      if (ub[j] - lb[j] <= 1e-13) continue;
      unfixed++;
      if (pd->vtype && pd->vtype[j] == 'B' && std::fabs(a) >= t - 1e-10) {
        // Weight 1 means the switch just uses up the room and forces the small columns to their
        // cheapest bound. Weight 2 means it exceeds the room, so the new rows, with 1 on the
        // right, forbid the switch altogether.
        int w = std::fabs(a) <= ftol + t ? 1 : 2;
        big[nb] = j;
        weight[nb++] = a < 0 ? -w : w;
        // A binary with a negative coefficient is cheap at one, so its term is w(1 - z). The
        // constants w gather in k and move to the right-hand side.
        if (a < 0) k += w;
      } else {
        small[ns] = j;
        vals[ns++] = a;
        range += (ub[j] - lb[j]) * std::fabs(a);
      }
    }
    // Small columns whose combined range exceeds the room would still restrict each other with the
    // switches off, which the separate rows could not express.
    if (nb == 0 || ns < 2 || range > t + 1e-10) continue;
    if (mode == 1 && ns > 4) continue;
    // 1/(u - l) is written into the new rows: tiny ranges would give huge
    // coefficients, so only columns of a reasonable range qualify.
    bool tiny = false;
    for (int s = 0; s < ns && !tiny; s++) tiny = ub[small[s]] - lb[small[s]] < 1e-6;
    if (tiny) continue;
    *newrows += ns;
    *newnz += static_cast<int64_t>(nb + 1) * ns;
    *rowsdone += 1;
    *terms += unfixed;
    if (mode == 0) continue;
    int64_t cnt = nb + 1;
    MipBuf<int32_t> ind(env);
    MipBuf<double> val(env);
    if (!ind.alloc(static_cast<size_t>(cnt), 0) || !val.alloc(static_cast<size_t>(cnt), 0.0)) return OOM;
    // The binaries' part is the same in each new row; the loop below overwrites just the last
    // entry with the small column.
    for (int q = 0; q < nb; q++) ind[q] = big[q], val[q] = weight[q];
    char sense = '<';
    for (int s = 0; s < ns; s++) {
      int y = small[s];
      double l = lb[y], u = ub[y], r = 1.0 / (u - l), rhs;
      ind[nb] = y;
      if (vals[s] > 0) {
        val[nb] = r;
        rhs = 1.0 - k + l * r;
      } else {
        val[nb] = -r;
        rhs = 1.0 - k - u * r;
      }
      if (int rc = addconstrsingle(model, nb + 1, ind.p, val.p, &sense, rhs, nullptr, nullptr)) return rc;
    }
    // Deletion waits until the loop is over, because the loop still indexes the old rows and their
    // row matrix.
    dels[ndel++] = i;
  }
  workcounteradd(counter, work);
  if (mode == 0 || ndel == 0) return 0;
  return TVKdelconstrs(handle(model), ndel, dels.p);
}

// Builds the model in steps whose order matters: the record's rows come first to keep their
// indices, and updates in between make the row count current for the next step. Once *out is set,
// an error return leaves the partly built model there, and nothing here frees it.
int buildrestartmodel(MipWork *R, int ownenv, int restart, int qcpswitch, Model **out, WorkCounter *counter) {
  *out = nullptr;
  MipWork *M = R->current ? R->current : R;
  Env *env = mipenv(M);
  const ProblemData *pd = M->model->pdata;
  if (pd->numqconstrs > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0 || pd->numgenconstrs > 0)
    return unbuilt(env, "restart models with quadratic, bilinear or nonlinear constraints");
  int n = pd->numvars;
  const double *glb = getgloballb(M), *gub = getglobalub(M);
  MipBuf<double> lb(env), ub(env);
  MipBuf<char> types(env);
  if (!lb.alloc(static_cast<size_t>(n) + 1, 0.0) || !ub.alloc(static_cast<size_t>(n) + 1, 0.0) ||
      !types.alloc(static_cast<size_t>(n) + 1, 'C'))
    return OOM;
  for (int j = 0; j < n; j++) {
    lb[j] = std::max(glb[j], -1e100);
    ub[j] = std::min(gub[j], 1e100);
    // The types come from the record, not from its model, so integrality detected during set-up
    // carries over.
    types[j] = M->vtype[j];
  }
  workcounteradd(counter, 3.0 * n);
  Model *model = nullptr;
  int rc = loadmodelinternal(env, &model, ownenv, 1, nullptr, n, 0, 1, pd->objcon, pd->obj, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, lb.p, ub.p, types.p, pd->numqnz, pd->qrow, pd->qcol, pd->qval,
                             nullptr, nullptr, 0);
  if (rc) return rc;
  *out = model;
  if ((rc = writerows(M, model, counter)) || (rc = TVKupdatemodel(handle(model)))) return rc;
  if ((rc = writesos(M, model, counter)) || (rc = TVKupdatemodel(handle(model)))) return rc;
  // The big-M rows bound tightening rewrote replace their rows. A trial
  // model leaves the record its buffer: the search goes on after most
  // trials, and its next restart model must carry the rows as well.
  if ((rc = carrybigmrows(M, model, restart, counter)) || (rc = TVKupdatemodel(handle(model)))) return rc;
  if (restart && ((rc = writecutoffrow(R, M, model, counter)) || (rc = TVKupdatemodel(handle(model))))) return rc;
  if ((rc = writepoolrows(M, model, restart, qcpswitch, counter)) || (rc = TVKupdatemodel(handle(model)))) return rc;
  // This runs after the pool rows are in, so its LP can use them too when it judges a row.
  if (restart && (rc = onerowlp(R, M, model, counter))) return rc;
  if ((rc = TVKupdatemodel(handle(model)))) return rc;
  CutPool *pool = M->cutpool;
  // inactivetolazy writes the Lazy attribute for the whole row range, which would reset levels set
  // by writepoolrows; it is therefore skipped when the pool holds lazy rows.
  if ((!pool || (pool->lazylist.count == 0 && pool->modellazy.count == 0)) &&
      (rc = inactivetolazy(R, M, model, counter)))
    return rc;
  // Splitting comes last because it deletes rows and shifts the indices that the earlier steps
  // rely on.
  if (restart && (rc = disaggregate(R, M, model, counter))) return rc;
  return TVKupdatemodel(handle(model));
}

}  // namespace tvk
