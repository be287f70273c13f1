// The explicit duals of a problem in stored form (minimisation, '>' rows
// negated, so every inequality reads row . x <= rhs): of an LP, of a convex
// QP and of a second-order-cone problem. Every finite lower bound is first
// moved to 0; the dual then has one row per primal column and, in blocks,
// its columns: one per primal row, one per finite shifted upper bound, and
// for the QP and cone duals a leading block of their own.
//
// The builders count first, size every array once, transpose the matrix by
// a counting sort of its row indices and fill each block in one sweep. They
// never change their input; on failure nothing is left allocated.
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/errors.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// A shifted upper bound this close to 0 makes a column fixed.
constexpr double FIXED_WIDTH = 1e-10;

// The problem with every finite lower bound at 0.
struct Shift {
  double *rhs = nullptr;   // per row
  double *ub = nullptr;    // per column, shifted
  double objcon = 0.0;
  Env *env = nullptr;
  ~Shift() {
    envfree(env, rhs);
    envfree(env, ub);
  }
};

bool finitelb(const ProblemData *pd, int j, double b) { return pd->lb[j] > -b; }

int shiftbounds(Env *env, const ProblemData *pd, double b, Shift *s) {
  int n = pd->numvars, m = pd->numconstrs;
  s->env = env;
  s->rhs = envalloc<double>(env, static_cast<size_t>(m > 0 ? m : 1));
  s->ub = envalloc<double>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (!s->rhs || !s->ub) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < m; i++) s->rhs[i] = pd->rhs[i];
  s->objcon = pd->objcon;
  for (int j = 0; j < n; j++) {
    double l = pd->lb[j], u = pd->ub[j];
    s->ub[j] = u;
    if (!finitelb(pd, j, b) || l == 0.0) continue;
    if (u < b) s->ub[j] = u - l;
    s->objcon += l * pd->obj[j];
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) s->rhs[pd->vind[e]] -= l * pd->vval[e];
  }
  return 0;
}

int boundcolumns(const ProblemData *pd, const Shift &s, double b) {
  int k = 0;
  for (int j = 0; j < pd->numvars; j++) k += s.ub[j] < b;
  return k;
}

// A dual problem data with room for cols columns, rows rows and nz
// entries, laid out like a loaded model's (one slot per column and row).
ProblemData *newdual(Env *env, const ProblemData *pd, int cols, int rows, int64_t nz) {
  ProblemData *d = nullptr;
  if (newproblemdata(env, &d)) return nullptr;
  int slots = cols + rows;
  size_t s = static_cast<size_t>(slots > 0 ? slots : 1), r = static_cast<size_t>(rows > 0 ? rows : 1);
  size_t z = static_cast<size_t>(nz > 0 ? nz : 1);
  d->obj = envzalloc<double>(env, s);
  d->lb = envzalloc<double>(env, s);
  d->ub = envzalloc<double>(env, s);
  d->vbeg = envzalloc<int64_t>(env, s + 1);
  d->vlen = envzalloc<int32_t>(env, s);
  d->vind = envalloc<int32_t>(env, z);
  d->vval = envalloc<double>(env, z);
  d->rhs = envzalloc<double>(env, r);
  d->sense = envzalloc<char>(env, r);
  if (!d->obj || !d->lb || !d->ub || !d->vbeg || !d->vlen || !d->vind || !d->vval || !d->rhs || !d->sense) {
    freeproblemdata(env, &d);
    return nullptr;
  }
  d->numvars = cols;
  d->numconstrs = rows;
  d->numnz = nz;
  d->colcap = slots;
  d->rowcap = rows;
  d->nzcap = nz;
  d->modelsense = pd->modelsense == -1 ? 1 : -1;
  d->gtmarker = -1;
  return d;
}

// Appends one column; the caller writes its entries at vind/vval[*pos..].
void opencolumn(ProblemData *d, int col, int64_t pos, double obj, double lb, double ub) {
  d->vbeg[col] = pos;
  d->obj[col] = obj;
  d->lb[col] = lb;
  d->ub[col] = ub;
}

void closecolumn(ProblemData *d, int col, int64_t pos) { d->vlen[col] = static_cast<int32_t>(pos - d->vbeg[col]); }

// The rows, one per primal column: '=' for a column without a finite lower
// bound, else '<', right-hand side c_j.
void dualrows(ProblemData *d, const ProblemData *pd, double b) {
  for (int j = 0; j < pd->numvars; j++) {
    d->sense[j] = finitelb(pd, j, b) ? '<' : '=';
    d->rhs[j] = pd->obj[j];
  }
}

// Entries of each primal row as a dual column, in column order, by a
// counting sort of the row indices: start[i] .. start[i+1] in cols/vals.
struct Transposed {
  Env *env;
  int64_t *start = nullptr;
  int32_t *cols = nullptr;
  double *vals = nullptr;
  int64_t total = 0;  // entries of the matrix
  explicit Transposed(Env *e) : env(e) {}
  ~Transposed() {
    envfree(env, start);
    envfree(env, cols);
    envfree(env, vals);
  }
  int build(const ProblemData *pd) {
    int m = pd->numconstrs;
    for (int j = 0; j < pd->numvars; j++) total += pd->vlen[j];
    int64_t nz = total;
    start = envzalloc<int64_t>(env, static_cast<size_t>(m) + 1);
    cols = envalloc<int32_t>(env, static_cast<size_t>(nz > 0 ? nz : 1));
    vals = envalloc<double>(env, static_cast<size_t>(nz > 0 ? nz : 1));
    if (!start || !cols || !vals) return TVK_ERROR_OUT_OF_MEMORY;
    // start[i] becomes the end of row i, then, filling from the back,
    // its beginning; entries of a row come in column order.
    for (int j = 0; j < pd->numvars; j++)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) start[pd->vind[e]]++;
    for (int i = 1; i < m; i++) start[i] += start[i - 1];
    for (int j = pd->numvars - 1; j >= 0; j--)
      for (int64_t e = pd->vbeg[j] + pd->vlen[j] - 1; e >= pd->vbeg[j]; e--) {
        int64_t at = --start[pd->vind[e]];
        cols[at] = j;
        vals[at] = pd->vval[e];
      }
    start[m] = nz;
    return 0;
  }
};

// The block of row columns: objective r_i, entries -a_ij, lower bound -a
// for an equality row, else 0, upper bound a.
int64_t rowcolumns(ProblemData *d, const ProblemData *pd, const Shift &s, const Transposed &t, int first,
                   double a, int64_t pos) {
  for (int i = 0; i < pd->numconstrs; i++) {
    int col = first + i;
    opencolumn(d, col, pos, s.rhs[i], pd->sense[i] == '=' ? -a : 0.0, a);
    for (int64_t k = t.start[i]; k < t.start[i + 1]; k++) {
      d->vind[pos] = t.cols[k];
      d->vval[pos++] = -t.vals[k];
    }
    closecolumn(d, col, pos);
  }
  return pos;
}

// The block of bound columns, one per finite shifted upper bound in column
// order: entry -1 in the column's row, objective u'_j, lower bound 0; with
// fixedrule a fixed column's one is free with objective 0.
int64_t boundblock(ProblemData *d, const ProblemData *pd, const Shift &s, int first, double a, double b,
                   bool fixedrule, int64_t pos) {
  int col = first;
  for (int j = 0; j < pd->numvars; j++) {
    if (!(s.ub[j] < b)) continue;
    bool fixed = fixedrule && finitelb(pd, j, b) && std::fabs(s.ub[j]) <= FIXED_WIDTH;
    opencolumn(d, col, pos, fixed ? 0.0 : s.ub[j], fixed ? -a : 0.0, a);
    d->vind[pos] = j;
    d->vval[pos++] = -1.0;
    closecolumn(d, col++, pos);
  }
  return pos;
}

// The columns past the last keep the final begin, as in a loaded model.
void closecolumns(ProblemData *d, int64_t pos) {
  for (int j = d->numvars; j <= d->numvars + d->numconstrs; j++) d->vbeg[j] = pos;
}

ProblemData *fail(Env *env, ProblemData *d) {
  freeproblemdata(env, &d);
  return nullptr;
}

}  // namespace

ProblemData *builddualproblem(Env *env, const ProblemData *pd, double bound, double threshold) {
  Shift s;
  Transposed t(env);
  if (shiftbounds(env, pd, threshold, &s) || t.build(pd)) return nullptr;
  int m = pd->numconstrs, ku = boundcolumns(pd, s, threshold);
  ProblemData *d = newdual(env, pd, m + ku, pd->numvars, t.total + ku);
  if (!d) return nullptr;
  dualrows(d, pd, threshold);
  int64_t pos = rowcolumns(d, pd, s, t, 0, bound, 0);
  pos = boundblock(d, pd, s, m, bound, threshold, true, pos);
  closecolumns(d, pos);
  d->objcon = -s.objcon;
  return d;
}

ProblemData *buildqpdual(Env *env, const ProblemData *pd, double x) {
  Shift s;
  Transposed t(env);
  if (shiftbounds(env, pd, x, &s) || t.build(pd)) return nullptr;
  int n = pd->numvars, m = pd->numconstrs, ku = boundcolumns(pd, s, x);
  int64_t qnz = 0;
  for (int k = 0; k < pd->numqnz; k++) qnz += pd->qrow[k] == pd->qcol[k] ? 1 : 2;
  ProblemData *d = newdual(env, pd, n + m + ku, n, t.total + qnz + ku);
  if (!d) return nullptr;
  int q = pd->numqnz;
  if (q > 0) {
    d->qrow = envalloc<int32_t>(env, static_cast<size_t>(q));
    d->qcol = envalloc<int32_t>(env, static_cast<size_t>(q));
    d->qval = envalloc<double>(env, static_cast<size_t>(q));
    if (!d->qrow || !d->qcol || !d->qval) return fail(env, d);
    std::memcpy(d->qrow, pd->qrow, sizeof(int32_t) * static_cast<size_t>(q));
    std::memcpy(d->qcol, pd->qcol, sizeof(int32_t) * static_cast<size_t>(q));
    std::memcpy(d->qval, pd->qval, sizeof(double) * static_cast<size_t>(q));
    d->numqnz = d->qcap = q;
  }
  // Per w column its entries: count, then place.
  int64_t *cnt = envzalloc<int64_t>(env, static_cast<size_t>(n) + 1);
  if (!cnt) return fail(env, d);
  EnvGuard guard(env, cnt);
  for (int k = 0; k < q; k++) {
    cnt[pd->qcol[k] + 1]++;
    if (pd->qrow[k] != pd->qcol[k]) cnt[pd->qrow[k] + 1]++;
  }
  for (int j = 0; j < n; j++) cnt[j + 1] += cnt[j];
  for (int j = 0; j < n; j++) {
    opencolumn(d, j, cnt[j], 0.0, -x, x);
    d->vlen[j] = static_cast<int32_t>(cnt[j + 1] - cnt[j]);
  }
  dualrows(d, pd, x);
  for (int k = 0; k < q; k++) {
    int i = pd->qrow[k], j = pd->qcol[k];
    double v = i == j ? -pd->qval[k] : -pd->qval[k] / 2;
    d->vind[cnt[j]] = i;
    d->vval[cnt[j]++] = v;
    if (i != j) {
      d->vind[cnt[i]] = j;
      d->vval[cnt[i]++] = v;
    }
    // The gradient at the shifted bounds moves into the right-hand sides,
    // and the curvature's value there into the constant.
    bool si = finitelb(pd, i, x) && pd->lb[i] != 0.0, sj = finitelb(pd, j, x) && pd->lb[j] != 0.0;
    if (sj) d->rhs[i] -= pd->lb[j] * v;
    if (i != j && si) d->rhs[j] -= pd->lb[i] * v;
    if (si && sj) s.objcon += 0.5 * pd->qval[k] * pd->lb[i] * pd->lb[j];
  }
  int64_t pos = rowcolumns(d, pd, s, t, n, x, qnz);
  pos = boundblock(d, pd, s, n + m, x, x, false, pos);
  closecolumns(d, pos);
  d->objcon = -s.objcon;
  return d;
}

ProblemData *buildconedual(Env *env, const ProblemData *pd, double x) {
  Shift s;
  Transposed t(env);
  if (shiftbounds(env, pd, x, &s) || t.build(pd)) return nullptr;
  int m = pd->numconstrs, ku = boundcolumns(pd, s, x);
  int nc = pd->numcones, members = nc > 0 ? pd->conebeg[nc] : 0;
  ProblemData *d = newdual(env, pd, members + m + ku, pd->numvars, t.total + members + ku);
  if (!d) return nullptr;
  if (nc > 0) {
    d->conebeg = envalloc<int32_t>(env, static_cast<size_t>(nc) + 1);
    d->coneind = envalloc<int32_t>(env, static_cast<size_t>(members > 0 ? members : 1));
    if (!d->conebeg || !d->coneind) return fail(env, d);
    for (int c = 0; c <= nc; c++) d->conebeg[c] = pd->conebeg[c];
    for (int k = 0; k < members; k++) d->coneind[k] = k;
    d->numcones = d->conecap = nc;
    d->conememcap = members;
  }
  dualrows(d, pd, x);
  int64_t pos = 0;
  for (int c = 0; c < nc; c++)
    for (int k = pd->conebeg[c]; k < pd->conebeg[c + 1]; k++) {
      opencolumn(d, k, pos, 0.0, k == pd->conebeg[c] ? 0.0 : -x, x);
      d->vind[pos] = pd->coneind[k];
      d->vval[pos++] = 1.0;
      closecolumn(d, k, pos);
    }
  pos = rowcolumns(d, pd, s, t, members, x, pos);
  pos = boundblock(d, pd, s, members + m, x, x, false, pos);
  closecolumns(d, pos);
  d->objcon = -s.objcon;
  return d;
}

}  // namespace tvk
