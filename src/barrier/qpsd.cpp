// Positive semi-definiteness of quadratic forms. The form is factored as
// L*D*L' by the barrier's ordering, symbolic and numeric factorisation in
// the Q mode, whose pivot rule raises a pivot that is negative or too small
// and adds the raise to a per-column adjustment. The largest adjustment is
// the diagonal shift the form needs; it is compared with PSDTol. For a
// binary x, x*x = x, so a shift on its diagonal can be taken back exactly
// from its linear coefficient: binaries may be exempt from the tolerance,
// and their shifts are shrunk (even made negative) by the refinements.
#include "barrier/qpsd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/barrier.h"
#include "barrier/barwork.h"
#include "barrier/numeric.h"
#include "barrier/ordering.h"
#include "barrier/symbolic.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int NOMEM = 10001;
constexpr int NOTPSD = 10020;

// Three index maps share the work record: 1 lists the model variable of each compressed index, 2
// gives the compressed index of each model variable or -1, and 3 gives the model variable at each
// factor position. The first two exist before the ordering; the third is filled by reorderqsource.
int *intarr(BarrierWork *w, int which) { return which == 1 ? w->qwork1 : which == 2 ? w->qwork2 : w->qwork3; }

// Typed scratch array freed on every return path.
template <class T> struct Scratch {
  Env *env;
  T *p;
  // A request for zero elements still allocates one, so a null p always means that memory ran out.
  // Users must test p before indexing.
  Scratch(Env *e, size_t n, bool zero = false)
      : env(e), p(zero ? envzalloc<T>(e, n > 0 ? n : 1) : envalloc<T>(e, n > 0 ? n : 1)) {}
  ~Scratch() { envfreearray(env, p); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  T &operator[](size_t i) { return p[i]; }
};

// Keeps the environment's log muted while the ordering and the symbolic
// factorisation of a test run.
struct MuteLog {
  Env *env;
  int saved;
  explicit MuteLog(Env *e) : env(e), saved(e->OutputFlag) { e->OutputFlag = -1; }
  ~MuteLog() { env->OutputFlag = saved; }
};

// Largest adjustment among the positions whose exemption equals wantexempt, and never below 0.
// With a null exempt array every position counts as not exempt.
double maxexemptadj(const BarrierWork *w, const BarrierFactor *f, const char *exempt, bool wantexempt) {
  const int *var = w->qwork3;
  double m = 0.0;
  for (int p = 0; p < f->n; p++)
    if ((exempt && exempt[var[p]]) == wantexempt) m = std::max(m, f->diagadjust[p]);
  return m;
}

// Off-diagonal adjacency of the factor positions (both directions) from the
// strictly lower Q source of the factor.
struct PosGraph {
  Env *env;
  int64_t *beg = nullptr;
  int *adj = nullptr;
  double *val = nullptr;
  explicit PosGraph(Env *e) : env(e) {}
  ~PosGraph() {
    envfreearray(env, beg);
    envfreearray(env, adj);
    envfreearray(env, val);
  }
  // The source holds each pair once, so the adjacency needs 2 * nz places. On failure the arrays
  // already allocated stay with the object and go in its destructor.
  int build(const BarrierFactor *f) {
    int k = f->n;
    int64_t nz = f->matbeg[k];
    beg = envzalloc<int64_t>(env, static_cast<size_t>(k) + 1);
    adj = envalloc<int>(env, static_cast<size_t>(2 * nz + 1));
    val = envalloc<double>(env, static_cast<size_t>(2 * nz + 1));
    if (!beg || !adj || !val) return NOMEM;
    for (int p = 0; p < k; p++)
      for (int64_t e = f->matbeg[p]; e < f->matbeg[p + 1]; e++) {
        // Counts are stored one place ahead so that the running sum turns them into starts. For k
        // = 3 and one entry joining 0 and 2, the counts 0, 1, 0, 1 become the starts 0, 1, 1, 2.
        beg[p + 1]++;
        beg[f->matind[e] + 1]++;
      }
    for (int p = 0; p < k; p++) beg[p + 1] += beg[p];
    Scratch<int64_t> next(env, k);
    if (!next.p) return NOMEM;
    for (int p = 0; p < k; p++) next[p] = beg[p];
    for (int p = 0; p < k; p++)
      for (int64_t e = f->matbeg[p]; e < f->matbeg[p + 1]; e++) {
        int q = f->matind[e];
        adj[next[p]] = q;
        val[next[p]++] = f->matval[e];
        adj[next[q]] = p;
        val[next[q]++] = f->matval[e];
      }
    return 0;
  }
};

double arraysum(const double *a, int n) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += a[i];
  return s;
}

// A pivot the factorisation raised and still dropped (negative where
// nothing significant stands below it, raised to zero) has the raise booked
// as the column's adjustment. When the form is semi-definite but singular,
// that pivot is a zero computed with rounding errors, and those grow with
// the earlier columns it was eliminated against: with v = L^-T e_p (v_p = 1),
// raising each earlier diagonal t by d_t raises the pivot by
// sum_t d_t v_t^2, so a change of the diagonals by one unit of roundoff,
// DBL_EPSILON * sum_t v_t^2 |g_t| (g the assembled diagonals), is what the
// data itself cannot tell apart. A raise within it is a zero pivot, not a
// defect of the form, and is taken back; the factor is the same either way,
// as the dropped column holds no entries. Each test costs a back
// substitution, so the first raise beyond its bound ends the search: the
// form needs a real raise then in any case.
int takebackroundingraises(Model *model, BarrierFactor *f, const double *before, WorkCounter *worktimer) {
  const int k = f->n;
  Scratch<double> v(model->env, k);
  if (!v.p) return NOMEM;
  for (int p = 0; p < k; p++) {
    double raise = f->diagadjust[p] - before[p];
    // Only raised columns that were then dropped are candidates; a raise under a nonzero pivot is
    // real and stays booked.
    if (!(raise > 0.0) || f->pivots[p] != 0.0) continue;
    for (int t = 0; t < k; t++) v[t] = 0.0;
    v[p] = 1.0;
    parallelbackwardsolve(model, f, v.p);
    if (worktimer) worktimer->work += 0.375 * f->solveops;
    double spread = 0.0;
    // Entries of v beyond p are zero, because the transposed solve only carries values from p to
    // earlier positions.
    for (int t = 0; t <= p; t++) spread += v[t] * v[t] * std::fabs(f->origdiag[t]);
    if (raise > DBL_EPSILON * spread) return 0;
    f->diagadjust[p] = before[p];
  }
  return 0;
}

// The numeric factorisation adds its raises to diagadjust, so the values from before are needed to
// tell this run's raises from shifts set earlier. A run that is cut short returns 0 with a model
// status other than 1, hence callers must test both.
int refactor(Model *model, BarrierFactor *f, WorkCounter *worktimer) {
  if (!f->diagadjust) return numericfactor(model, nullptr, f, worktimer);
  Scratch<double> before(model->env, f->n);
  if (!before.p) return NOMEM;
  std::memcpy(before.p, f->diagadjust, sizeof(double) * f->n);
  int rc = numericfactor(model, nullptr, f, worktimer);
  if (rc || model->status != 1) return rc;
  return takebackroundingraises(model, f, before.p, worktimer);
}

// Builds the column lists of the form over compressed indices: both
// triangles, merged duplicates, no diagonal.
int buildqsource(Env *env, BarrierFactor *f, int count, const int *rows, const int *cols, const double *values,
                 const int *rev) {
  const int k = f->n;
  f->matbeg = envzalloc<int64_t>(env, static_cast<size_t>(k) + 1);
  f->matval2 = envzalloc<double>(env, k);
  if (!f->matbeg || !f->matval2) return NOMEM;
  int64_t off = 0;
  for (int t = 0; t < count; t++)
    if (rows[t] != cols[t]) {
      f->matbeg[rev[rows[t]] + 1]++;
      f->matbeg[rev[cols[t]] + 1]++;
      off += 2;
    }
  for (int c = 0; c < k; c++) f->matbeg[c + 1] += f->matbeg[c];
  f->matind = envalloc<int>(env, static_cast<size_t>(off + 1));
  f->matval = envalloc<double>(env, static_cast<size_t>(off + 1));
  Scratch<int64_t> next(env, k);
  Scratch<int64_t> where(env, k);
  if (!f->matind || !f->matval || !next.p || !where.p) return NOMEM;
  for (int c = 0; c < k; c++) next[c] = f->matbeg[c];
  for (int t = 0; t < count; t++) {
    int i = rev[rows[t]], j = rev[cols[t]];
    if (i == j) {
      f->matval2[i] = values[t];
      continue;
    }
    // The term belongs to both triangles, half in each: a value of 6 puts 3 into column i and 3
    // into column j.
    double h = 0.5 * values[t];
    f->matind[next[i]] = j;
    f->matval[next[i]++] = h;
    f->matind[next[j]] = i;
    f->matval[next[j]++] = h;
  }
  // A pair given twice (or in both orders) becomes one entry.
  for (int c = 0; c < k; c++) where[c] = -1;
  int64_t out = 0;
  for (int c = 0; c < k; c++) {
    int64_t start = out;
    for (int64_t e = f->matbeg[c]; e < f->matbeg[c + 1]; e++) {
      int r = f->matind[e];
      // where[r] is the last output slot given to row r. Slots from start on belong to the current
      // column, so older marks need no clearing between columns. The pairs (0,1) with 2 and (1,0)
      // with 4 give column 0 the halves 1 and 2, merged into a single 3.
      if (where[r] >= start) {
        f->matval[where[r]] += f->matval[e];
      } else {
        where[r] = out;
        f->matind[out] = r;
        f->matval[out++] = f->matval[e];
      }
    }
    // The old start of column c has been used by now, while that of c + 1 is still intact for the
    // next round. Output never overtakes input, so the lists can be packed in place.
    f->matbeg[c] = start;
  }
  f->matbeg[k] = out;
  return 0;
}

// Rewrites the Q source in factor order, keeping of each column only the
// entries below the diagonal.
int reorderqsource(Env *env, BarrierWork *w, BarrierFactor *f) {
  // perm leads from compressed index to factor position and invperm back. Besides the matrix, this
  // step fills the map from position to model variable, on which the later steps rely.
  const int k = f->n;
  const int *list = intarr(w, 1);
  int *pos2var = intarr(w, 3);
  if (!f->invperm) f->invperm = envalloc<int>(env, k);
  int64_t *beg = envzalloc<int64_t>(env, static_cast<size_t>(k) + 1);
  // Each pair stands in both of its columns and only the copy below the diagonal is kept, so half
  // the entries are enough room.
  int *ind = envalloc<int>(env, static_cast<size_t>(f->matbeg[k] / 2 + 1));
  double *val = envalloc<double>(env, static_cast<size_t>(f->matbeg[k] / 2 + 1));
  double *diag = envalloc<double>(env, k);
  if (!f->invperm || !beg || !ind || !val || !diag) {
    envfreearray(env, beg);
    envfreearray(env, ind);
    envfreearray(env, val);
    envfreearray(env, diag);
    return NOMEM;
  }
  for (int v = 0; v < k; v++) f->invperm[f->perm[v]] = v;
  int64_t out = 0;
  for (int p = 0; p < k; p++) {
    int v = f->invperm[p];
    pos2var[p] = list[v];
    diag[p] = f->matval2[v];
    for (int64_t e = f->matbeg[v]; e < f->matbeg[v + 1]; e++) {
      int q = f->perm[f->matind[e]];
      if (q > p) {
        ind[out] = q;
        val[out++] = f->matval[e];
      }
    }
    beg[p + 1] = out;
  }
  // The old arrays are released only after every allocation has succeeded; on failure the factor
  // still owns a complete source.
  envfreearray(env, f->matbeg);
  envfreearray(env, f->matind);
  envfreearray(env, f->matval);
  envfreearray(env, f->matval2);
  f->matbeg = beg;
  f->matind = ind;
  f->matval = val;
  f->matval2 = diag;
  return 0;
}

// The steps depend on each other: the ordering and the symbolic phase work on compressed indices,
// the source is then rewritten in factor order, and only after that are the values allocated and
// computed. A nonzero adjust creates the zeroed array in which refactor tracks the raises.
int factorpair(Model *model, BarrierWork *w, BarrierFactor *f, int adjust, int count, const int *rows,
               const int *cols, const double *values, WorkCounter *worktimer) {
  Env *env = model->env;
  int rc = buildqsource(env, f, count, rows, cols, values, intarr(w, 2));
  if (rc) return rc;
  {
    MuteLog mute(env);
    WorkTimer timer;
    worktimerinit(&timer, 1);
    int64_t nz = 0;
    double ops = 0.0;
    rc = computeordering(model, nullptr, f, 0, &nz, &ops, &timer, worktimer);
    // The early return also restores the log, since mute is destroyed with this block.
    if (rc || model->status != 1) return rc;
    rc = symbolicfactor(model, nullptr, f, worktimer);
    if (rc || model->status != 1) return rc;
  }
  if ((rc = reorderqsource(env, w, f))) return rc;
  if ((rc = newfactorthreads(model, nullptr, f, worktimer))) return rc;
  if (adjust && !(f->diagadjust = envzalloc<double>(env, f->n))) return NOMEM;
  if ((rc = allocfactorvalues(env, f))) return rc;
  return refactor(model, f, worktimer);
}

// Whether each model variable is exempt from the diagonal test.
bool fillexempt(const ProblemData *pd, int binflag, char *exempt) {
  bool any = false;
  for (int j = 0; j < pd->numvars; j++) {
    exempt[j] = binflag && pd->vtype && pd->vtype[j] == 'B' ? 1 : 0;
    any = any || exempt[j];
  }
  return any;
}

// Moves every binary diagonal term of a diagonal objective into the linear
// objective (x*x = x for a binary).
void foldbinarydiagonal(ProblemData *pd) {
  if (!pd->vtype) return;
  int out = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    int j = pd->qrow[t];
    if (pd->vtype[j] == 'B') {
      // The objective carries one half of the quadratic form, so a diagonal value of 4 stands for
      // 2*x*x and adds 2 to the linear coefficient.
      pd->obj[j] += 0.5 * pd->qval[t];
      continue;
    }
    pd->qrow[out] = pd->qrow[t];
    pd->qcol[out] = pd->qcol[t];
    pd->qval[out++] = pd->qval[t];
  }
  if (out != pd->numqnz) pd->quadclass = 0;
  pd->numqnz = out;
}

// Writes the remaining adjustments into the model: through the existing
// diagonal terms first, then as new diagonal terms, each with the linear
// compensation that keeps a binary's objective unchanged on its domain.
int applyadjustments(Model *model, BarrierWork *w, BarrierFactor *f) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  const int *rev = intarr(w, 2);
  double *adj = f->diagadjust;
  int out = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    int j = pd->qrow[t];
    if (j == pd->qcol[t]) {
      int p = f->perm[rev[j]];
      double u = adj[p];
      if (u != 0.0) {
        // Cleared once used, so that the second loop below adds terms only for variables without a
        // diagonal entry, and a repeated entry is not shifted twice.
        adj[p] = 0.0;
        // With u = -2 a diagonal of 5 becomes 3 and the linear coefficient grows by 1; at x = 1
        // the two changes of -1 and +1 cancel, and at x = 0 both vanish.
        pd->obj[j] -= 0.5 * u;
        pd->qval[t] += u;
      }
    }
    if (std::fabs(pd->qval[t]) <= 1e-13) continue;
    pd->qrow[out] = pd->qrow[t];
    pd->qcol[out] = pd->qcol[t];
    pd->qval[out++] = pd->qval[t];
  }
  pd->numqnz = out;
  pd->quadclass = 0;
  const int k = f->n;
  const int *list = intarr(w, 1);
  Scratch<int> vars(env, k);
  Scratch<double> coef(env, k);
  if (!vars.p || !coef.p) return NOMEM;
  int cnt = 0;
  for (int c = 0; c < k; c++) {
    int j = list[c];
    double u = adj[f->perm[c]];
    if (u == 0.0) continue;
    double r = 0.5 * u;
    if (!(r > 1e-13)) r = 1e-13;
    pd->obj[j] -= r;
    vars[cnt] = j;
    coef[cnt++] = r * pd->modelsense;
  }
  int rc = 0;
  if (cnt > 0) rc = TVKaddqpterms(reinterpret_cast<TVKmodel *>(model), cnt, vars.p, vars.p, coef.p);
  // The new terms are only queued by the call above; they have to be applied before the row matrix
  // is rebuilt from the model.
  if (!rc) rc = applypendingchanges(model);
  if (!rc) rc = buildrowmatrix(model);
  return rc;
}

// Query mode: the measures, no change to the model.
int measure(Model *model, BarrierWork *w, BarrierFactor *f, const char *exempt, double *maxadj, double *binsum,
            int *bincount) {
  // The result is judged by the non-exempt columns alone. Shifts on exempt columns are summed and
  // counted, leaving out those up to 1e-10, and do not fail the test.
  const int *var = intarr(w, 3);
  double m = maxexemptadj(w, f, exempt, false), s = 0.0;
  int c = 0;
  for (int p = 0; p < f->n; p++)
    if (exempt[var[p]] && f->diagadjust[p] > 1e-10) {
      s += f->diagadjust[p];
      c++;
    }
  if (maxadj) *maxadj = m;
  if (binsum) *binsum = s;
  if (bincount) *bincount = c;
  return m > model->env->PSDTol ? NOTPSD : 0;
}

// Refines the shifts if the settings allow it, then judges what is left on non-exempt columns
// against PSDTol and writes the shifts into the model. A stop during the refinements returns 0
// before the model is touched.
int adjustmodel(Model *model, BarrierWork *w, BarrierFactor *f, const char *exempt, int *adjusted,
                WorkCounter *worktimer) {
  Env *env = model->env;
  if (env->Presolve != 0 || env->TORV_PAR_QPSDADJUST == 1) {
    int rc = dominancebinadjust(model, w, f, exempt, worktimer);
    if (!rc && model->status == 1) rc = shrinkbinaryshift(model, w, f, exempt, 0, nullptr, worktimer);
    // The uniform restart is tried only while a noticeable total shift remains, as it costs
    // further factorisations.
    if (!rc && model->status == 1 && arraysum(f->diagadjust, f->n) > 1e-4)
      rc = uniformbinaryshift(model, w, f, exempt, 0, nullptr, worktimer);
    if (rc) return rc;
    if (model->status != 1) return 0;
  }
  const int *var = intarr(w, 3);
  double M = maxexemptadj(w, f, exempt, false);
  int N = 0;
  // The refinements can make a binary's shift negative, so its size is tested here and not its
  // sign.
  for (int p = 0; p < f->n; p++)
    if (exempt[var[p]] && std::fabs(f->diagadjust[p]) > 1e-10) N++;
  if (N == 0 && M <= 1e-10) return 0;
  if (M > env->PSDTol) {
    setmodelerror(model, NOTPSD, 0,
                  "Objective Q not PSD (diagonal adjustment of %.1e would be required). Set NonConvex parameter to "
                  "-1 or 2 to solve model.",
                  M);
    return NOTPSD;
  }
  if (M > 0) logprintf(env, "Warning: diagonal adjustment of %.1e performed to make Q PSD\n", M);
  int rc = applyadjustments(model, w, f);
  if (!rc && adjusted) *adjusted = 1;
  return rc;
}

}  // namespace

const int *qfactorvars(const BarrierWork *work) { return work->qwork3; }

void freepsdcheckrecs(Env *env, BarrierWork *work, BarrierFactor *factor) {
  freebarrierfactor(env, factor);
  freebarrierwork(env, work);
}

// Releases the two maps over compressed indices but keeps qwork3, which qfactorvars and
// getqfactorcolumn go on reading.
void releaseqfactorwork(Env *env, BarrierWork *work, BarrierFactor *factor) {
  if (work) {
    envfreep(env, &work->qwork1);
    envfreep(env, &work->qwork2);
  }
  freefactorblockarrays(env, factor);
}

int getqfactorcolumn(int position, BarrierWork *work, BarrierFactor *factor, int *count, double *pivot, int *vars,
                     double *coefs) {
  *count = 0;
  *pivot = factor->pivots[position];
  // A dropped column is reported with a zero pivot and no entries.
  if (*pivot == 0.0) return 0;
  int c = getfactorcolumn(factor, position, count, vars, coefs);
  const int *var = intarr(work, 3);
  for (int i = 0; i < c; i++) vars[i] = var[vars[i]];
  return 0;
}

int checkqconstrpsd(Model *model, int objwording, int binflag, int count, const int *rows, const int *cols,
                    const double *values, int *dim, int *zeropivots, BarrierWork **work, BarrierFactor **factor,
                    WorkCounter *worktimer) {
  Env *env = model->env;
  const char *what = objwording ? "Objective" : "Constraint";
  *dim = 0;
  *zeropivots = 0;
  if (work) *work = nullptr;
  if (factor) *factor = nullptr;
  ProblemData *pd = model->pdata;
  for (int t = 0; t < count; t++) {
    int j = rows[t];
    // At the unit vector of j the form equals its diagonal entry, so a clearly negative one
    // already proves that the form is not semi-definite and saves the factorisation.
    bool exempt = binflag && pd->vtype && pd->vtype[j] == 'B';
    if (j == cols[t] && !exempt && values[t] < -env->PSDTol) {
      setmodelerror(model, NOTPSD, 0,
                    "%s Q not PSD (negative diagonal entry). Set NonConvex parameter to -1 or 2 to solve model.", what);
      return NOTPSD;
    }
  }
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  int rc = factorqmatrix(model, &w, &f, 1, count, rows, cols, values, worktimer);
  if (rc) return rc;
  // A return code of 0 without a factor means that the run was stopped; the outputs keep their
  // zeros.
  if (!f) return 0;
  double c = 0.0;
  for (int p = 0; p < f->n; p++) c = std::max(c, f->diagadjust[p]);
  if (c > env->PSDTol) {
    setmodelerror(model, NOTPSD, 0,
                  "%s Q not PSD (diagonal adjustment of %.1e would be required). Set NonConvex parameter to -1 or 2 "
                  "to solve model.",
                  what, c);
    rc = NOTPSD;
  } else if (c > 1e-6) {
    logprintf(env, "Warning: diagonal adjustment of %.1e performed to make\n", c);
    logprintf(env, "         quadratic constraint PSD\n");
  }
  *dim = f->n;
  for (int p = 0; p < f->n; p++)
    if (f->pivots[p] == 0.0) ++*zeropivots;
  // A caller that passes both pointers takes over the records, also when the code is NOTPSD, and
  // has to free them.
  if (work && factor) {
    *work = w;
    *factor = f;
  } else {
    freepsdcheckrecs(env, w, f);
  }
  return rc;
}

// Numbers the variables that occur in the form, builds the work and factor records and runs
// factorpair. On success both outputs are set and belong to the caller. On an error or a stop both
// are null, and a stop still returns 0.
int factorqmatrix(Model *model, BarrierWork **work, BarrierFactor **factor, int adjust, int count, const int *rows,
                  const int *cols, const double *values, WorkCounter *worktimer) {
  Env *env = model->env;
  *work = nullptr;
  *factor = nullptr;
  const int n = model->pdata->numvars;
  int *rev = envalloc<int>(env, n > 0 ? n : 1);
  int *list = envalloc<int>(env, n > 0 ? n : 1);
  if (!rev || !list) {
    envfreearray(env, rev);
    envfreearray(env, list);
    return NOMEM;
  }
  for (int j = 0; j < n; j++) rev[j] = -1;
  int k = 0;
  for (int t = 0; t < count; t++) {
    // Indices follow the first appearance: the terms (5,5) and (2,7) number variable 5 as 0, 2 as
    // 1 and 7 as 2.
    if (rev[rows[t]] < 0) list[rev[rows[t]] = k++] = rows[t];
    if (rev[cols[t]] < 0) list[rev[cols[t]] = k++] = cols[t];
  }
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  int rc = newpsdbarrierwork(model, k, &w);
  if (!rc) {
    w->qwork1 = list;
    w->qwork2 = rev;
    // The work record owns the arrays from here on; the null pointers keep the calls below from
    // freeing them.
    list = rev = nullptr;
    w->qwork3 = envalloc<int>(env, k > 0 ? k : 1);
    if (!w->qwork3) rc = NOMEM;
  }
  envfreearray(env, rev);
  envfreearray(env, list);
  if (!rc) {
    // Status 1 is the mark of an undisturbed run, against which the later steps test for a stop.
    model->status = 1;
    rc = newbarrierfactor(env, 0, k, &f);
  }
  if (!rc) {
    f->mode = 1;
    rc = factorpair(model, w, f, adjust, count, rows, cols, values, worktimer);
  }
  if (rc || model->status != 1) {
    freepsdcheckrecs(model->env, w, f);
    return rc;
  }
  *work = w;
  *factor = f;
  return 0;
}

// Tries shifts that make each exempt diagonal equal to the sum r of the absolute off-diagonals in
// its row. A diagonal of 1 with r = 3 gets 2, a diagonal of 5 gets -2. Non-exempt rows must be
// dominant already; the form is then semi-definite by diagonal dominance. The shifts are taken
// only if their total beats the present one by more than 1e-6.
int dominancebinadjust(Model *model, BarrierWork *work, BarrierFactor *f, const char *exempt,
                       WorkCounter *worktimer) {
  Env *env = model->env;
  const int k = f->n;
  const int *var = intarr(work, 3);
  Scratch<double> r(env, k, true);
  if (!r.p) return NOMEM;
  for (int p = 0; p < k; p++)
    for (int64_t e = f->matbeg[p]; e < f->matbeg[p + 1]; e++) {
      double a = std::fabs(f->matval[e]);
      r[p] += a;
      r[f->matind[e]] += a;
    }
  double G = 0.0, S = 0.0;
  for (int p = 0; p < k; p++) {
    if (exempt[var[p]])
      G += r[p] - f->matval2[p];
    else if (f->matval2[p] + 1e-10 < r[p])
      return 0;
    S += f->diagadjust[p];
  }
  if (!(S - 1e-6 > G)) return 0;
  for (int p = 0; p < k; p++)
    if (exempt[var[p]]) f->diagadjust[p] = r[p] - f->matval2[p];
  return refactor(model, f, worktimer);
}

// Lowers the shifts as far as the form stays semi-definite. Inverse iteration with the present
// factor estimates, for each connected component, the smallest eigenvalue of the shifted matrix
// (v) and of the same matrix scaled by its diagonal (u). The shifts drop by slightly less than
// that, the matrix is factored again, and up to five rounds follow. In findmode every column
// moves, exempt or not, and found receives the variable with the largest entry of v.
int shrinkbinaryshift(Model *model, BarrierWork *work, BarrierFactor *f, const char *exempt, int findmode,
                      int *found, WorkCounter *worktimer) {
  Env *env = model->env;
  const int k = f->n;
  const int *var = intarr(work, 3);
  bool anybin = false;
  for (int p = 0; p < k; p++) anybin = anybin || exempt[var[p]];
  if (!findmode && !anybin) return 0;
  PosGraph g(env);
  if (int rc = g.build(f)) return rc;
  // Components by breadth-first search from the lowest unnumbered position.
  Scratch<int> comp(env, k), queue(env, k), member(env, k);
  if (!comp.p || !queue.p || !member.p) return NOMEM;
  for (int p = 0; p < k; p++) comp[p] = -1;
  int ncomp = 0;
  for (int s = 0; s < k; s++) {
    if (comp[s] >= 0) continue;
    int head = 0, tail = 0;
    queue[tail++] = s;
    comp[s] = ncomp;
    while (head < tail) {
      int p = queue[head++];
      for (int64_t e = g.beg[p]; e < g.beg[p + 1]; e++)
        if (comp[g.adj[e]] < 0) {
          comp[g.adj[e]] = ncomp;
          queue[tail++] = g.adj[e];
        }
    }
    ncomp++;
  }
  Scratch<int> size(env, ncomp, true);
  Scratch<double> u(env, k), v(env, k), h(env, k), saved(env, k), copy(env, k);
  Scratch<double> nu(env, ncomp), nv(env, ncomp), pu(env, ncomp), pv(env, ncomp), cu(env, ncomp), cv(env, ncomp);
  Scratch<double> hsum(env, ncomp), mu(env, ncomp);
  Scratch<char> relative(env, ncomp);
  if (!size.p || !u.p || !v.p || !h.p || !saved.p || !copy.p || !nu.p || !nv.p || !pu.p || !pv.p || !cu.p || !cv.p ||
      !hsum.p || !mu.p || !relative.p)
    return NOMEM;
  for (int p = 0; p < k; p++) {
    int j = size[comp[p]]++;
    // The start values 2, 1.5, 1.33 and so on begin anew in each component, so none starts from a
    // zero or constant vector unless it has a single column.
    u[p] = v[p] = 1.0 / (j + 1) + 1.0;
  }
  auto norms = [&](const double *x, double *out) {
    for (int c = 0; c < ncomp; c++) out[c] = 0.0;
    for (int p = 0; p < k; p++) out[comp[p]] += x[p] * x[p];
    for (int c = 0; c < ncomp; c++) out[c] = std::sqrt(out[c]);
  };
  norms(u.p, pu.p);
  norms(v.p, pv.p);
  auto restore = [&]() { std::memcpy(f->diagadjust, saved.p, sizeof(double) * k); };
  for (int round = 0; round < 5; round++) {
    std::memcpy(saved.p, f->diagadjust, sizeof(double) * k);
    // A zero inverse pivot leaves nothing to iterate with: the matrix is already singular or has a
    // dropped column, and the present shifts stay.
    for (int p = 0; p < k; p++)
      if (f->invpivots[p] == 0.0) return 0;
    for (int p = 0; p < k; p++) h[p] = f->matval2[p] + f->diagadjust[p];
    for (int c = 0; c < ncomp; c++) cu[c] = cv[c] = 1.0;
    for (int it = 0; it < 100; it++) {
      solvefactor(model, f, u.p, u.p);
      solvefactor(model, f, v.p, v.p);
      if (worktimer) worktimer->work += 0.75 * f->solveops;
      for (int p = 0; p < k; p++) u[p] *= h[p];
      norms(u.p, nu.p);
      norms(v.p, nv.p);
      for (int c = 0; c < ncomp; c++)
        if (nu[c] == 0.0 || nv[c] == 0.0) {
          restore();
          return 0;
        }
      for (int p = 0; p < k; p++) {
        u[p] /= nu[comp[p]];
        v[p] /= nv[comp[p]];
      }
      double change = 0.0;
      for (int c = 0; c < ncomp; c++) {
        cu[c] = std::fabs(nu[c] / pu[c] - 1.0);
        cv[c] = std::fabs(nv[c] / pv[c] - 1.0);
        change = std::max({change, cu[c], cv[c]});
        pu[c] = nu[c];
        pv[c] = nv[c];
      }
      // At least six iterations are run, so that two similar early norms do not pass for
      // convergence.
      if (it + 1 > 5 && change < 1e-6) break;
    }
    if (findmode && found) {
      // Ties go to the first variable in compressed order.
      int best = k > 0 ? f->perm[0] : -1;
      for (int c = 1; c < k; c++)
        if (std::fabs(v[f->perm[c]]) > std::fabs(v[best])) best = f->perm[c];
      *found = best >= 0 ? var[best] : -1;
    }
    // The less settled the norm, the larger the margin kept from the estimated eigenvalue: a
    // settled norm of 4 gives a step of 1 / (4 * 1.001), about 0.2498.
    auto safety = [](double change) { return change < 1e-6 ? 1.001 : change < 9.999999999999999e-6 ? 1.05 : 1.1; };
    for (int c = 0; c < ncomp; c++) hsum[c] = 0.0;
    for (int p = 0; p < k; p++) hsum[comp[p]] += std::fabs(h[p]);
    double largest = 0.0;
    for (int c = 0; c < ncomp; c++) {
      double muu = 1.0 / (nu[c] * safety(cu[c])), muv = 1.0 / (nv[c] * safety(cv[c]));
      // Picks the step that removes more in total. With size 3, nv = 2, hsum = 10 and nu = 5 the
      // scaled step removes about 2 against 1.5, so each column drops in proportion to its
      // diagonal h.
      relative[c] = !findmode && hsum[c] / nu[c] > size[c] / nv[c];
      mu[c] = relative[c] ? muu : muv;
      largest = std::max(largest, mu[c]);
    }
    if (largest < 1e-8) return 0;
    for (int p = 0; p < k; p++) {
      if (!findmode && !exempt[var[p]]) continue;
      int c = comp[p];
      f->diagadjust[p] -= relative[c] ? mu[c] * h[p] : mu[c];
    }
    std::memcpy(copy.p, f->diagadjust, sizeof(double) * k);
    if (int rc = refactor(model, f, worktimer)) return rc;
    if (model->status != 1) return 0;
    // A changed adjustment shows that the factorisation had to raise a pivot, so the step went too
    // far. The shifts of the round's start come back and the search ends.
    for (int p = 0; p < k; p++)
      if (std::fabs(f->diagadjust[p] - copy[p]) > 1e-10) {
        restore();
        return 0;
      }
    // u and v go on into the next round with unit length per component, so the growth is again
    // compared with 1.
    for (int c = 0; c < ncomp; c++) pu[c] = pv[c] = 1.0;
  }
  return 0;
}

// Only for forms whose variables are all exempt. Power iteration finds the largest absolute
// eigenvalue, and 1.01 times it on every diagonal makes the form positive definite, from where
// shrinkbinaryshift works down. Eigenvalues -3 and 2 give a shift of 3.03 and become 0.03 and
// 5.03.
int uniformbinaryshift(Model *model, BarrierWork *work, BarrierFactor *f, const char *exempt, int findmode,
                       int *found, WorkCounter *worktimer) {
  Env *env = model->env;
  const int k = f->n;
  const int *var = intarr(work, 3);
  for (int p = 0; p < k; p++)
    if (!exempt[var[p]]) return 0;
  Scratch<double> x(env, k), y(env, k), saved(env, k);
  if (!x.p || !y.p || !saved.p) return NOMEM;
  for (int p = 0; p < k; p++) x[p] = 1.0 / (p + 1) + 1.0;
  double norm = 0.0, prev = 0.0;
  for (int it = 0; it < 100; it++) {
    for (int p = 0; p < k; p++) y[p] = f->matval2[p] * x[p];
    for (int p = 0; p < k; p++)
      for (int64_t e = f->matbeg[p]; e < f->matbeg[p + 1]; e++) {
        // The source has one triangle only, so each entry is applied in both directions.
        int q = f->matind[e];
        y[q] += f->matval[e] * x[p];
        y[p] += f->matval[e] * x[q];
      }
    norm = 0.0;
    for (int p = 0; p < k; p++) norm += y[p] * y[p];
    norm = std::sqrt(norm);
    if (norm == 0.0) break;
    for (int p = 0; p < k; p++) x[p] = y[p] / norm;
    if (it + 1 > 5 && std::fabs(norm / prev - 1.0) < 1e-6) break;
    prev = norm;
  }
  double sigma = 1.01 * norm;
  if (sigma > 1e8) return 0;
  std::memcpy(saved.p, f->diagadjust, sizeof(double) * k);
  for (int p = 0; p < k; p++) f->diagadjust[p] = sigma;
  int rc = refactor(model, f, worktimer);
  if (rc || model->status != 1) return rc;
  rc = shrinkbinaryshift(model, work, f, exempt, findmode, found, worktimer);
  // The earlier shifts come back if their total was smaller. In findmode the variable found is the
  // result, so the totals do not matter.
  if (!findmode && !rc && model->status == 1 && arraysum(saved.p, k) < arraysum(f->diagadjust, k))
    std::memcpy(f->diagadjust, saved.p, sizeof(double) * k);
  return rc;
}

// Shifts the form and its linear part in the caller's arrays instead of in the model. If the form
// needs more than PSDTol on a non-exempt column, the call returns 0 with adjusted still 0 and the
// arrays as they were. The marks must be zero on entry and are zero again on return.
int checkqpsd(Model *model, int *lincount, int *linvars, double *linvals, int count, const int *rows, const int *cols,
              double *values, int *marks, int binflag, int *adjusted, WorkCounter *worktimer) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  *adjusted = 0;
  Scratch<char> exempt(env, pd->numvars);
  if (!exempt.p) return NOMEM;
  fillexempt(pd, binflag, exempt.p);
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  int rc = factorqmatrix(model, &w, &f, 1, count, rows, cols, values, worktimer);
  if (rc || !f) return rc;
  rc = dominancebinadjust(model, w, f, exempt.p, worktimer);
  if (!rc && model->status == 1) rc = shrinkbinaryshift(model, w, f, exempt.p, 0, nullptr, worktimer);
  double d = rc || model->status != 1 ? 0.0 : maxexemptadj(w, f, exempt.p, false);
  if (rc || model->status != 1 || d > env->PSDTol) {
    freepsdcheckrecs(env, w, f);
    return rc;
  }
  // Stored as index + 1, so that 0 can mean that the variable has no linear entry yet.
  for (int i = 0; i < *lincount; i++) marks[linvars[i]] = i + 1;
  if (d > 0) logprintf(env, "Warning: diagonal adjustment of %.1e performed to make Q PSD\n", d);
  const int *rev = intarr(w, 2);
  for (int t = 0; t < count; t++) {
    int j = rows[t];
    if (j != cols[t]) continue;
    double &u = f->diagadjust[f->perm[rev[j]]];
    if (u == 0.0) continue;
    if (!marks[j]) {
      linvars[*lincount] = j;
      linvals[*lincount] = 0.0;
      marks[j] = ++*lincount;
    }
    // The whole shift is taken here, not half as in the objective: with u = 0.5 a term 1.0*x*x
    // becomes 1.5*x*x and the linear coefficient falls by 0.5. Clearing u keeps a repeated
    // diagonal term from using it twice.
    linvals[marks[j] - 1] -= u;
    values[t] += u;
    u = 0.0;
  }
  *adjusted = 1;
  for (int i = 0; i < *lincount; i++) marks[linvars[i]] = 0;
  freepsdcheckrecs(env, w, f);
  return 0;
}

int findqdominantvar(Model *model, int *var, WorkCounter *worktimer) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  *var = -1;
  if (pd->numqnz <= 0) return 0;
  Scratch<char> exempt(env, pd->numvars);
  if (!exempt.p) return NOMEM;
  fillexempt(pd, 1, exempt.p);
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  int rc = factorqmatrix(model, &w, &f, 1, pd->numqnz, pd->qrow, pd->qcol, pd->qval, worktimer);
  if (rc || !f) return rc;
  const int *pos2var = intarr(w, 3);
  // For a binary c*x equals c*x*x, and as the form counts by one half, the linear cost enters the
  // diagonal as 2*c. If a variable of the form is not binary, the search returns without a result
  // and var stays -1.
  for (int p = 0; p < f->n; p++) f->matval2[p] += 2.0 * pd->obj[pos2var[p]];
  rc = uniformbinaryshift(model, w, f, exempt.p, 1, var, worktimer);
  freepsdcheckrecs(env, w, f);
  return rc;
}

// Gives for each variable how far its diagonal can fall before the form stops being semi-definite;
// a negative value is a raise it needs. No variable is exempt, but findmode shifts all columns
// anyway. Variables outside the form keep 0.
int getqdiagreductions(Model *model, double *out, WorkCounter *worktimer) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  for (int j = 0; j < pd->numvars; j++) out[j] = 0.0;
  if (pd->numqnz <= 0) return 0;
  Scratch<char> none(env, pd->numvars, true);
  if (!none.p) return NOMEM;
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  int rc = factorqmatrix(model, &w, &f, 1, pd->numqnz, pd->qrow, pd->qcol, pd->qval, worktimer);
  if (rc || !f) return rc;
  int found = -1;
  rc = shrinkbinaryshift(model, w, f, none.p, 1, &found, worktimer);
  const int *pos2var = intarr(w, 3);
  if (!rc)
    for (int p = 0; p < f->n; p++) out[pos2var[p]] = -f->diagadjust[p];
  freepsdcheckrecs(env, w, f);
  return rc;
}

int checkobjqpsd(Model *model, int binflag, double *maxadj, double *binsum, int *bincount, void **work,
                 void **factor, int *adjusted, WorkCounter *counter) {
  Env *env = model->env;
  if (maxadj) *maxadj = 0.0;
  if (binsum) *binsum = 0.0;
  if (bincount) *bincount = 0;
  if (adjusted) *adjusted = 0;
  // Comes first so that the entries are compared with PSDTol in unscaled units.
  if (int rc = unscalemodel(model, 0)) return rc;
  ProblemData *pd = model->pdata;
  Scratch<char> exempt(env, pd->numvars);
  if (!exempt.p) return NOMEM;
  fillexempt(pd, binflag, exempt.p);
  BarrierWork *w = work ? static_cast<BarrierWork *>(*work) : nullptr;
  BarrierFactor *f = factor ? static_cast<BarrierFactor *>(*factor) : nullptr;
  // Records from an earlier call are reused only as a pair that has adjustments; otherwise both
  // are released and the form is factored anew.
  if (!w || !f || !f->diagadjust) {
    freepsdcheckrecs(model->env, w, f);
    w = nullptr;
    f = nullptr;
    if (work) *work = nullptr;
    if (factor) *factor = nullptr;
    if (pd->numqnz <= 0) {
      pd->numqnz = 0;
      return 0;
    }
    bool diagonal = true;
    for (int t = 0; t < pd->numqnz; t++) {
      int j = pd->qrow[t];
      if (j != pd->qcol[t]) {
        diagonal = false;
        continue;
      }
      if (exempt[j]) continue;
      if (pd->qval[t] < -env->PSDTol) {
        setmodelerror(model, NOTPSD, 0,
                      "Objective Q not PSD (negative diagonal entry). Set NonConvex parameter to -1 or 2 to solve "
                      "model.");
        return NOTPSD;
      }
      // A negative entry within the tolerance still needs a small shift, so the form has to go
      // through the factorisation.
      if (pd->qval[t] < 0) diagonal = false;
    }
    if (diagonal) {
      foldbinarydiagonal(pd);
      return 0;
    }
    int rc = factorqmatrix(model, &w, &f, 1, pd->numqnz, pd->qrow, pd->qcol, pd->qval, counter);
    if (rc || !f) return rc;
  }
  int rc;
  // Asking for a measure selects the query; the shifts are written into the model only when none
  // of the three is wanted.
  if (maxadj || binsum || bincount)
    rc = measure(model, w, f, exempt.p, maxadj, binsum, bincount);
  else
    rc = adjustmodel(model, w, f, exempt.p, adjusted, counter);
  // The records go back to the caller even when the form failed the test, and are freed here if it
  // gave no place for both.
  if (work && factor) {
    *work = w;
    *factor = f;
  } else {
    freepsdcheckrecs(model->env, w, f);
  }
  return rc;
}

}  // namespace tvk
