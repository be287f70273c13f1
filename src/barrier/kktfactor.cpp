// Factorisation and solves of sparse symmetric indefinite (KKT) matrices
// with the barrier's machinery: ordering, symbolic structure, supernodal
// numeric factor with Bunch-Kaufman panels, and the triangular solves. The
// caller's arrays are attached to the factor for one call at a time.
#include <cstring>

#include "barrier/barfactor.h"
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
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Attaches the caller's matrix for the duration of one call.
struct Attached {
  BarrierFactor *f;
  // The factor borrows the caller's arrays without copying them here. The destructor clears the
  // pointers on early error returns too, so the factor does not keep addresses that barkktfactor
  // frees right after the call.
  Attached(BarrierFactor *factor, int64_t *begins, int *indices, double *diagonal, double *values) : f(factor) {
    f->matbeg = begins;
    f->matind = indices;
    f->matval = values;
    f->matval2 = diagonal;
  }
  ~Attached() {
    f->matbeg = nullptr;
    f->matind = nullptr;
    f->matval = nullptr;
    f->matval2 = nullptr;
  }
};

}  // namespace

int newkktfactor(Env *env, int n, BarrierFactor **factor) {
  int rc = newbarrierfactor(env, 1, n, factor);
  if (rc != 0) return rc;
  (*factor)->mode = 2;
  return 0;
}

void freekktfactor(BarrierFactor *factor, Env *env) { freebarrierfactor(env, factor); }

// Runs the steps that depend on the pattern: ordering, symbolic structure, inverse permutation,
// thread data, then value storage. A return of 0 does not by itself mean success: when
// model->status is no longer 1 the function also stops with 0, so a caller has to test both.
int kktsymbolic(BarrierFactor *factor, Model *model, int n, int64_t *begins, int *indices, double *diagonal,
                double *values, WorkCounter *worktimer) {
  Env *env = model->env;
  Attached att(factor, begins, indices, diagonal, values);
  if (!factor->perm) {
    factor->perm = envalloc<int>(env, n > 0 ? n : 1);
    if (!factor->perm) return 10001;
  }
  if (env->TORV_PAR_BARKKT == 2) {
    WorkTimer timer;
    worktimerinit(&timer, 1);
    int64_t nz = 0;
    double ops = 0.0;
    int rc = computeordering(model, nullptr, factor, 0, &nz, &ops, &timer, worktimer);
    if (rc != 0) return rc;
  } else {
    // Without the ordering the matrix keeps its natural order, and perm is the identity.
    for (int i = 0; i < n; i++) factor->perm[i] = i;
  }
  if (model->status != 1) return 0;
  int rc = symbolicfactor(model, nullptr, factor, worktimer);
  if (rc != 0 || model->status != 1) return rc;
  if (!factor->invperm) {
    factor->invperm = envalloc<int>(env, n > 0 ? n : 1);
    if (!factor->invperm) return 10001;
  }
  // perm maps an original index to its pivot position and invperm maps back: perm = {2, 0, 1}
  // gives invperm = {1, 2, 0}. It is filled after symbolicfactor, so it matches perm as that step
  // leaves it.
  for (int i = 0; i < n; i++) factor->invperm[factor->perm[i]] = i;
  rc = newfactorthreads(model, nullptr, factor, worktimer);
  if (rc != 0) return rc;
  return allocfactorvalues(env, factor);
}

// Numeric phase alone. It relies on the structure kktsymbolic left in the factor, so the arrays
// must describe the same pattern; the values and the diagonal may differ from call to call.
int kktfactor(BarrierFactor *factor, Model *model, int, int64_t *begins, int *indices, double *diagonal,
              double *values, WorkCounter *worktimer) {
  Attached att(factor, begins, indices, diagonal, values);
  int rc = numericfactor(model, nullptr, factor, nullptr);
  if (rc != 0) return rc;
  // numericfactor gets no counter, so the work is charged here, from the operation count.
  if (worktimer) worktimer->work += 0.75 * factor->factorops;
  return 0;
}

// Permutes rhs into pivot order, applies the forward, pivot and backward solves in place on x,
// then permutes back. rhs and x must not overlap, since x is written while rhs is still being
// read. With perm = {2, 0, 1}, rhs (a, b, c) becomes (b, c, a).
int kktsolve(BarrierFactor *factor, Model *model, const double *rhs, double *x) {
  int n = factor->n;
  double *tmp = envalloc<double>(model->env, n > 0 ? n : 1);
  if (!tmp) return 10001;
  for (int i = 0; i < n; i++) x[factor->perm[i]] = rhs[i];
  parallelforwardsolve(model, factor, x);
  applyinversepivots(factor, x);
  parallelbackwardsolve(model, factor, x);
  // The way back needs a copy, because permuting x in place would overwrite entries not yet read.
  std::memcpy(tmp, x, sizeof(double) * n);
  for (int i = 0; i < n; i++) x[i] = tmp[factor->perm[i]];
  envfreearray(model->env, tmp);
  return 0;
}

void getkktstats(const BarrierFactor *factor, double *nz, double *ops, int *npos, int *nneg, int *nzero, int *tiny,
                 int *threads) {
  if (nz) *nz = static_cast<double>(factor->factornz);
  if (ops) *ops = factor->factorops;
  if (npos) *npos = factor->npos;
  if (nneg) *nneg = factor->nneg;
  if (nzero) *nzero = factor->nzero;
  if (tiny) *tiny = factor->pivotcount1;
  if (threads) *threads = factor->nthreads;
}

// The first call creates the factor and does the symbolic phase; later calls with the same *factor
// go straight to the numeric phase, so n and the pattern must not change between them. If the
// symbolic phase fails or stops on a status, the factor is freed and *factor is null again, even
// where the return value is 0.
int setupkktfactor(BarrierFactor **factor, Model *model, int n, int64_t *begins, int *indices, double *diagonal,
                   double *values, WorkCounter *worktimer) {
  Env *env = model->env;
  bool first = *factor == nullptr;
  if (first) {
    int rc = newkktfactor(env, n, factor);
    if (rc != 0) return rc;
    rc = kktsymbolic(*factor, model, n, begins, indices, diagonal, values, worktimer);
    if (rc != 0 || model->status != 1) {
      freekktfactor(*factor, env);
      *factor = nullptr;
      return rc;
    }
  }
  double start = getwalltime();
  int rc = kktfactor(*factor, model, n, begins, indices, diagonal, values, worktimer);
  if (first && rc == 0 && model->status == 1) {
    double secs = getwalltime() - start;
    double ops = (*factor)->factorops;
    logprintf(env, "KKT: NZ %g, factor ops %g, time %.2fs, %.2f Gflops\n", static_cast<double>((*factor)->factornz),
              ops, secs, secs > 0.0 ? ops * 1e-9 / secs : 0.0);
  }
  return rc;
}

int barkktfactor(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *worktimer) {
  Env *env = model->env;
  // The cone block of the augmented system carries a rank-one term per
  // cone that this assembly does not build.
  if (work->ncones > 0) return unbuilt(env, "augmented-system factorisation of models with cones");
  ProblemData *pd = model->pdata;
  RowMatrix *rm = pd->rowmatrix;
  int n = work->cols, m = work->rows;
  // Unknowns are ordered columns, slacks, rows. With n = 3 and m = 2, N is 7: the slack of row 1
  // has index 4 and row 1 itself index 6.
  int N = n + 2 * m;
  int64_t nz = pd->numnz;
  int64_t *beg = envalloc<int64_t>(env, N + 1);
  // Both triangles are stored, so each nonzero of A and each slack-row coupling appears twice; the
  // diagonal is kept apart in diag.
  int *ind = envalloc<int>(env, 2 * (nz + m) + 1);
  double *val = envalloc<double>(env, 2 * (nz + m) + 1);
  double *diag = envalloc<double>(env, N > 0 ? N : 1);
  int rc = 10001;
  if (beg && ind && val && diag) {
    int64_t e = 0;
    for (int j = 0; j < n; j++) {
      beg[j] = e;
      for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) {
        ind[e] = n + m + pd->vind[q];
        val[e++] = pd->vval[q];
      }
      diag[j] = -work->diag[j];
    }
    for (int i = 0; i < m; i++) {
      beg[n + i] = e;
      ind[e] = n + m + i;
      // An '=' row stores an explicit zero instead of dropping the entry, which keeps the entry
      // count at 2 * (nz + m) and the slack uncoupled from its row.
      val[e++] = pd->sense[i] == '=' ? 0.0 : 1.0;
      diag[n + i] = -work->diag[n + i];
    }
    for (int i = 0; i < m; i++) {
      beg[n + m + i] = e;
      for (int64_t q = rm->rowbeg[i]; q < rm->rowend[i]; q++) {
        ind[e] = rm->rowind[q];
        val[e++] = rm->rowval[q];
      }
      ind[e] = n + i;
      val[e++] = pd->sense[i] == '=' ? 0.0 : 1.0;
      diag[n + m + i] = 0.0;
    }
    beg[N] = e;
    rc = setupkktfactor(&factor->nestedkkt, model, N, beg, ind, diag, val, worktimer);
  }
  envfreearray(env, beg);
  envfreearray(env, ind);
  envfreearray(env, val);
  envfreearray(env, diag);
  return rc;
}

int barkktsolve(Model *model, BarrierFactor *factor, double *dx, double *dy, const double *rx, const double *ry) {
  BarrierFactor *kkt = factor->nestedkkt;
  // N is n + 2m, so nm = n + m is the length of rx and dx, columns first and then slacks.
  int N = kkt->n, m = factor->nrows, nm = N - m;
  double *rhs = envalloc<double>(model->env, N > 0 ? N : 1);
  double *sol = envzalloc<double>(model->env, N > 0 ? N : 1);
  int rc = 10001;
  if (rhs && sol) {
    std::memcpy(rhs, rx, sizeof(double) * nm);
    std::memcpy(rhs + nm, ry, sizeof(double) * m);
    rc = kktsolve(kkt, model, rhs, sol);
    // dx and dy are written only after a successful solve; on an error they keep their old
    // contents.
    if (rc == 0) {
      std::memcpy(dx, sol, sizeof(double) * nm);
      std::memcpy(dy, sol + nm, sizeof(double) * m);
    }
  }
  envfreearray(model->env, rhs);
  envfreearray(model->env, sol);
  return rc;
}

// Appends the positions below the diagonal in one permuted column, while a matrix is attached.
// marks[k] == position means k is already listed, so marks needs no clearing between columns, but
// it must start with a value that is no position, such as -1: zeros would hide the entries of
// column 0. *count is advanced, not reset.
void kktcolumnpattern(const BarrierFactor *factor, int position, const int *perm, const int *invperm, int *marks,
                      int *out, int *count) {
  int c = invperm[position];
  for (int64_t e = factor->matbeg[c]; e < factor->matbeg[c + 1]; e++) {
    int k = perm[factor->matind[e]];
    if (k > position && marks[k] != position) {
      marks[k] = position;
      out[(*count)++] = k;
    }
  }
}

}  // namespace tvk
