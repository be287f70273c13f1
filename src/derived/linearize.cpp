// The products of a quadratic objective that involve a binary variable,
// replaced by auxiliary variables and linear rows: the classification of
// the products, the choice of the linearization variables (by their counts
// or by an auxiliary MIP), and the automatic choice between one auxiliary
// variable per product and one per linearization variable.
//
// Coefficients are those of the stored minimisation form: half the stored
// term value, the product's coefficient times the objective sense.
#include <cmath>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "derived/linearize.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/export.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "heuristics/submip.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double FIXED_RANGE = 1e-10;
constexpr double HUGE_RANGE = 1e10;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

bool zeroorone(double v) { return v == 0.0 || v == 1.0; }

// Without a type array every variable counts as continuous. An integer variable with bounds [0,1]
// qualifies and one with [0,2] does not; one fixed at 0 or 1 also qualifies, so callers test for
// fixed variables separately.
bool binarylike(const ProblemData *pd, int j) {
  char t = pd->vtype ? pd->vtype[j] : 'C';
  return t == 'B' || (t == 'I' && zeroorone(pd->lb[j]) && zeroorone(pd->ub[j]));
}

double range(const ProblemData *pd, int j) { return pd->ub[j] - pd->lb[j]; }
bool fixedvar(const ProblemData *pd, int j) { return range(pd, j) <= FIXED_RANGE; }

// A product linearized: no square, no fixed factor, a binary-like one.
bool linearizable(const ProblemData *pd, int r, int c) {
  // Works from bounds and types and not from the marks, because linauxmip and linproducts
  // overwrite marks with LIN_CHOSEN while they still depend on this test.
  if (r == c || fixedvar(pd, r) || fixedvar(pd, c)) return false;
  return binarylike(pd, r) || binarylike(pd, c);
}

bool hasbinary(const ProblemData *pd) {
  for (int j = 0; j < pd->numvars; j++)
    if (binarylike(pd, j)) return true;
  return false;
}

}  // namespace

// A positive mark ranks a variable as a linearization candidate: it starts at 1 and gains one for
// each product with a different binary-like variable, so three such products give 4. Early returns
// leave *stop true, and the partly filled record must then not be used.
int linclassify(Linearize &L, int mode, bool *stop) {
  const ProblemData *pd = L.model->pdata;
  *stop = true;
  if (!L.mark.make(L.n) || !L.coef.make(L.nq) || !L.keep.make(L.nq)) return TVK_ERROR_OUT_OF_MEMORY;
  int32_t *mark = L.mark.get();
  int64_t products = 0;
  for (int t = 0; t < L.nq; t++) {
    int r = pd->qrow[t], c = pd->qcol[t];
    // Set before any continue, since the later linear corrections read the coefficient of every
    // term, including those with fixed factors.
    L.coef[t] = pd->qval[t] / 2;
    // One very wide or unbounded factor stops the whole linearization, even if other products
    // would qualify. The rows built later use value ranges derived from these bounds as
    // coefficients, so the ranges have to stay moderate.
    if (range(pd, r) > HUGE_RANGE || range(pd, c) > HUGE_RANGE) return 0;
    bool fr = fixedvar(pd, r), fc = fixedvar(pd, c);
    // A fixed factor leaves only a linear or constant term, so the product is not counted, and a
    // factor that is not fixed gets no mark from it.
    if (fr || fc) {
      if (fr) mark[r] = LIN_FIXED;
      if (fc) mark[c] = LIN_FIXED;
      continue;
    }
    for (int v : {r, c})
      if (mark[v] == LIN_UNSEEN) mark[v] = 1;
    bool br = binarylike(pd, r), bc = binarylike(pd, c);
    if (br && bc) {
      // The square of a binary equals the binary itself and becomes a linear cost, so it needs no
      // auxiliary variable.
      if (r == c) continue;
      mark[r]++;
      mark[c]++;
    } else if (br || bc) {
      // Counting alone reaches at most nq + 1, so nq + 2 outranks any such count. In linproducts
      // this makes the binary factor win over the non-binary one, whose mark is 1 or LIN_KEPT.
      mark[br ? r : c] = L.nq + 2;
    } else {
      // Mode -1 gives up at the first product of two non-binary variables, squares included. Other
      // modes record it in keep so that it stays quadratic.
      if (mode == -1) return 0;
      mark[r] = mark[c] = LIN_KEPT;
      L.keep[L.kept++] = t;
      continue;
    }
    products += r != c;
  }
  for (int j = 0; j < L.n; j++) L.touched += mark[j] != LIN_UNSEEN;
  *stop = products == 0;
  return 0;
}

namespace {

// The auxiliary MIP's solution, or none: a failed sub-solve is not an
// error of the linearization, only running out of memory is.
int solveaux(Linearize &L, Model *aux, int64_t rows, WorkCounter *counter, bool *solved) {
  *solved = false;
  Env *sub = aux->env;
  setsubmipparams(sub, L.env, 0, counter, 1e100, 1e4 * static_cast<double>(rows) + 1e8, 1e100);
  int rc = TVKsetdblparam(reinterpret_cast<TVKenv *>(sub), "Cutoff", 1e100);
  if (!rc) rc = TVKsetintparam(reinterpret_cast<TVKenv *>(sub), "Threads", L.env->Threads);
  if (!rc) rc = TVKsetintparam(reinterpret_cast<TVKenv *>(sub), "TORV_PAR_PREPREHEUR", 1);
  if (!rc) rc = forwardcallback(L.model, aux);
  if (!rc) rc = solvemodel(aux, counter);
  int count = 0;
  if (!rc) rc = TVKgetintattr(handle(aux), "SolCount", &count);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return rc;
  *solved = rc == 0 && count > 0;
  return 0;
}

}  // namespace

// Solves a weighted covering problem: each product of two binary-like variables needs at least one
// of them chosen. The result is written only into L.mark, so when the MIP is switched off or gives
// no solution, linproducts falls back on the counts.
int linauxmip(Linearize &L, WorkCounter *counter) {
  const ProblemData *pd = L.model->pdata;
  if (!L.env->TORV_PAR_PREQLINEARSUBMIP) return 0;
  // One binary per binary-like variable in a product with another one.
  EnvArray<int32_t> slot(L.env), var(L.env);
  EnvArray<double> obj(L.env), lb(L.env);
  EnvArray<char> type(L.env);
  if (!slot.make(L.n) || !var.make(L.n)) return TVK_ERROR_OUT_OF_MEMORY;
  int k = 0;
  int64_t rows = 0;
  if (!lb.make(L.n)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < L.nq; t++) {
    int r = pd->qrow[t], c = pd->qcol[t];
    if (!linearizable(pd, r, c)) continue;
    bool br = binarylike(pd, r), bc = binarylike(pd, c);
    // Slots are stored from 1 because 0 means that the variable has none yet; column indices
    // therefore subtract 1.
    for (int v : {r, c})
      if (binarylike(pd, v) && slot[v] == 0) slot[v] = ++k, var[k - 1] = v;
    // A binary multiplied by a non-binary variable is always chosen.
    if (br != bc) lb[slot[br ? r : c] - 1] = 1.0;
    rows += br && bc;
  }
  if (k == 0) return 0;
  if (!obj.make(k) || !type.make(k)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < k; i++) {
    // Costs rise slightly with the slot, which separates covers of equal size. With k = 4 they are
    // 1, 1.25, 1.5 and 1.75.
    obj[i] = 1.0 + static_cast<double>(i) / k;
    type[i] = 'B';
  }
  Model *aux = nullptr;
  int rc = newmodelinternal(L.env, &aux, 1, "Aux_qplin", k, obj.get(), lb.get(), nullptr, type.get(), nullptr);
  for (int t = 0; !rc && t < L.nq; t++) {
    int r = pd->qrow[t], c = pd->qcol[t];
    if (!linearizable(pd, r, c) || !binarylike(pd, r) || !binarylike(pd, c)) continue;
    const int ind[] = {slot[r] - 1, slot[c] - 1};
    const double one[] = {1.0, 1.0};
    rc = TVKaddconstr(handle(aux), 2, ind, one, '>', 1.0, nullptr);
  }
  if (!rc) rc = TVKupdatemodel(handle(aux));
  bool solved = false;
  if (!rc) rc = solveaux(L, aux, rows, counter, &solved);
  EnvArray<double> x(L.env);
  if (!rc && solved) {
    if (!x.make(k)) rc = TVK_ERROR_OUT_OF_MEMORY;
    // Failing to read the solution is not treated as an error; the marks simply stay as they were.
    if (!rc && TVKgetdblattrarray(handle(aux), "X", 0, k, x.get()) == 0)
      for (int i = 0; i < k; i++)
        if (x[i] > 0.5) L.mark[var[i]] = LIN_CHOSEN;
  }
  freemodelinternal(&aux);
  return rc;
}

int linproducts(Linearize &L) {
  const ProblemData *pd = L.model->pdata;
  int32_t *mark = L.mark.get();
  EnvArray<int32_t> term(L.env), b(L.env);
  if (!term.make(L.nq) || !b.make(L.nq) || !L.term.make(L.nq) || !L.b.make(L.nq) || !L.x.make(L.nq))
    return TVK_ERROR_OUT_OF_MEMORY;
  int64_t count = 0;
  for (int t = 0; t < L.nq; t++) {
    int r = pd->qrow[t], c = pd->qcol[t];
    if (!linearizable(pd, r, c)) continue;
    int pick;
    // A variable already chosen is reused, so products gather on few linearization variables;
    // otherwise the higher mark wins and a tie goes to the row variable. For products AB, BC and
    // BD of binaries, the marks are A 2, B 4, C 2 and D 2: AB picks B, and the other two follow
    // it.
    if (mark[r] == LIN_CHOSEN)
      pick = r;
    else if (mark[c] == LIN_CHOSEN)
      pick = c;
    else
      pick = mark[r] >= mark[c] ? r : c;
    mark[pick] = LIN_CHOSEN;
    term[count] = t;
    b[count++] = pick;
  }
  // Sorted by b, keeping the order of the terms, by counting.
  EnvArray<int64_t> start(L.env);
  // Counts are stored one place up, so the running sum turns start[j] into the first position for
  // variable j. With n = 3 and b = {2, 0, 2}, start becomes {0, 1, 1, 3} and the terms go to
  // positions 1, 0 and 2. Later steps find groups by comparing neighbours, so equal b must end up
  // adjacent.
  if (!start.make(int64_t{L.n} + 1)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t i = 0; i < count; i++) start[b[i] + 1]++;
  for (int j = 0; j < L.n; j++) start[j + 1] += start[j];
  for (int64_t i = 0; i < count; i++) {
    int64_t at = start[b[i]]++;
    int t = term[i];
    L.term[at] = t;
    L.b[at] = b[i];
    L.x[at] = pd->qrow[t] == b[i] ? pd->qcol[t] : pd->qrow[t];
  }
  L.count = count;
  return 0;
}

// Compares size estimates: v for one auxiliary per product, a for one per linearization variable,
// and w as the yardstick from the original counts. With N = 1000, n = 100, m = 50, u = 2000 and U
// = 25, v is 6270, w is 490 and a is 305. Since v exceeds 5w and a is below 0.8w, mode 2 is chosen
// unless the convexity branch decides first.
int linautomode(Linearize &L, int mode, int *psd, int *psdcount, WorkCounter *counter, int *chosen) {
  *chosen = mode;
  if (mode == 1 || mode == 2) return 0;
  const ProblemData *pd = L.model->pdata;
  int64_t N = pd->numnz, n = pd->numvars, m = pd->numconstrs, u = L.count, U = 0;
  for (int64_t i = 0; i < L.count; i++) U += i == 0 || L.b[i] != L.b[i - 1];
  int64_t v = (N + 3 * u) / 100 + n + 3 * u + 2 * m;
  int64_t w = (2 * N + u) / 100 + 3 * (n + m);
  int64_t a = (N + u + 2 * U) / 100 + n + 2 * m + 3 * U;
  *chosen = 1;
  // Returning here skips the convexity check, so psd and psdcount keep the -1 set by
  // linearizeqobj.
  if (v <= 5 * w) return 0;
  bool convex = false;
  if (mode == -1) {
    int p = 0;
    double maxadj = 0.0, binsum = 0.0;
    int rc = checkobjqpsd(L.model, 1, &maxadj, &binsum, &p, nullptr, nullptr, nullptr, counter);
    // Q_NOT_PSD is an answer to the convexity question, not a failure; other errors end the
    // linearization.
    if (rc && rc != TVK_ERROR_Q_NOT_PSD) return rc;
    convex = rc == 0;
    if (psd) *psd = convex ? 1 : 0;
    if (psdcount) *psdcount = p;
    if (convex) {
      double T = static_cast<double>(L.touched);
      *chosen = 0;
      // For a convex objective, 0 keeps it quadratic. With T = 10, p = 5 stops here, while p = 8
      // goes on to the size tests and can still stop at the 0.9 T limit if neither mode is small
      // enough.
      if (p <= 0.5 * T) return 0;
      if (a <= 0.8 * w) return *chosen = 2, 0;
      if (v <= 10 * w) return *chosen = 1, 0;
      if (p <= 0.9 * T) return 0;
      if (v <= 20 * w) return *chosen = 1, 0;
      return 0;
    }
  }
  *chosen = a <= 0.8 * w || (v > 20 * w && a <= 10 * v) ? 2 : 1;
  return 0;
}

// Returning 0 with *out null means that no linearization was made, which is not an error. A psd of
// -1 means that convexity was not determined.
int linearizeqobj(Model *model, Model **out, int *psd, int *psdcount, int mode, WorkCounter *counter) {
  *out = nullptr;
  if (psd) *psd = -1;
  if (psdcount) *psdcount = -1;
  ProblemData *pd = model->pdata;
  if (mode == 0 || pd->numqnz <= 0 || !hasbinary(pd)) return 0;
  Linearize L(model, model->env);
  L.n = pd->numvars;
  L.nq = pd->numqnz;
  bool stop = false;
  int rc = linclassify(L, mode, &stop);
  if (rc || stop) return rc;
  // The order matters: linproducts must see the variables chosen by the MIP before it assigns
  // products, and linautomode needs its sorted result to count groups.
  if ((rc = linauxmip(L, counter)) || (rc = linproducts(L))) return rc;
  int chosen = 0;
  if ((rc = linautomode(L, mode, psd, psdcount, counter, &chosen)) || chosen == 0) return rc;
  return linbuild(L, chosen, out);
}

}  // namespace tvk

using namespace tvk;

namespace {

int linearizework(Model *src, Env *, Model **out, void *) {
  WorkCounter counter;
  workcounterinit(&counter, 0);
  // Mode 1 is fixed here, so linautomode returns at once without a convexity check, and products
  // of two non-binary variables are kept rather than stopping the work.
  return linearizeqobj(src, out, nullptr, nullptr, 1, &counter);
}

}  // namespace

// A model with nothing to linearize gives success and a null result, so callers must test the
// returned model as well as the code.
TVK_API int TVKlinearizemodel(TVKmodel *h, TVKmodel **outP) {
  DerivedCall call{DERIVED_LINEARIZED, "Derived model does not contain these changes.\n", nullptr, nullptr,
                   linearizework, nullptr};
  return runderived(reinterpret_cast<Model *>(h), reinterpret_cast<Model **>(outP), call);
}
