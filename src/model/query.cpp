// Model data queries: coefficients, columns and rows of the matrix, SOS,
// the quadratic objective, quadratic constraints and piecewise-linear
// objectives, all in the terms the host gave them. The problem data keep
// '>' rows negated, some columns negated, the quadratic objective doubled
// in minimisation form, and possibly scale factors; every value that
// leaves here has those transformations undone.
#include "model/query.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/remotequery.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Largest entry count the int forms report. It stays below the int maximum of 2147483647, so a
// total that passes the check in intquery narrows without overflow.
constexpr int64_t MAX_INT_COUNT = 2000000000;

// The handle is the Model pointer itself, and the cast checks nothing. Callers may cast first, but
// must not read through the result until TVKcheckmodel has returned 0.
Model *modelof(TVKmodel *h) { return reinterpret_cast<Model *>(h); }

// A handle that failed the model check may have no usable environment.
bool canrecord(const Model *m) { return m && m->tag == MODEL_TAG && m->env && m->env->tag == ENV_TAG; }

// Hands rc back unchanged, so an exported call can end in a single return. The closing text is
// recorded only for a nonzero rc, and only on a model whose own tag and environment tag both
// match, because rc may come from the failed handle check itself.
int finish(Model *m, int rc, const char *closing) {
  if (rc && canrecord(m)) setmodelerror(m, rc, 0, "%s", closing);
  return rc;
}

// Both conditions are needed: the data as a whole must be marked as flipped, and this column's
// bound state must be 1. With no bound states, no column counts as flipped.
bool flippedcolumn(const ProblemData *pd, int j) {
  return pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1;
}

// Zero is returned as it is, so the host never sees a negative zero.
double negated(double v) { return v != 0.0 ? -v : v; }

// The entries of rows start .. start+len-1 from the row-wise copy (built
// when missing): each row lists its entries in ascending column order.
int gatherrows(Env *env, ProblemData *pd, int start, int len, size_t *total, size_t *beg, int *ind, double *val) {
  // The row-wise copy is fetched even for a pure count, so a counting call can already fail while
  // that copy is being built.
  const RowMatrix *r = nullptr;
  int rc = getrowmatrix(env, pd, &r);
  if (rc) return rc;
  int64_t sum = 0;
  // First pass: the total is written whether or not arrays follow, which lets a caller ask for the
  // size, allocate, and call again to fill.
  for (int i = start; i < start + len; i++) sum += r->rowend[i] - r->rowbeg[i];
  *total = static_cast<size_t>(sum);
  // A null beg means count only; getconstrs passes null unless all three arrays were given, so ind
  // and val need no test of their own here.
  if (!beg) return 0;
  size_t p = 0;
  // Second pass: p runs on across the rows, so the output is packed. Rows of 2 and 3 entries give
  // begins 0 and 2 and a total of 5; there is no closing begin, the last row ends at the total.
  for (int i = start; i < start + len; i++) {
    beg[i - start] = p;
    for (int64_t e = r->rowbeg[i]; e < r->rowend[i]; e++, p++) {
      ind[p] = r->rowind[e];
      val[p] = usercoef(pd, i, r->rowind[e], r->rowval[e]);
    }
  }
  return 0;
}

// Common checks of the range queries: 10002, 10003, then the range.
int checkrange(Model *m, const void *count, int start, int len, int limit, const char *what) {
  if (!count) return TVK_ERROR_NULL_ARGUMENT;
  if (!m->pdata) return TVK_ERROR_INVALID_ARGUMENT;
  // Added in 64 bits, because start + len near the int maximum would overflow an int and could
  // slip under the limit.
  int64_t end = static_cast<int64_t>(start) + len;
  if (start < 0 || len < 1 || end > limit) {
    setmodelerror(m, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "Invalid index range for %s query: [%d, %lld]", what, start,
                  static_cast<long long>(end));
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  return 0;
}

int getcoeff(Model *m, int row, int col, double *value) {
  if (!value) return TVK_ERROR_NULL_ARGUMENT;
  const ProblemData *pd = m->pdata;
  if (!pd) return TVK_ERROR_INVALID_ARGUMENT;
  // The indices are tested against the local counts before the remote branch, so a bad index gets
  // the same message for local and remote models.
  if (row < 0 || row >= pd->numconstrs) {
    setmodelerror(m, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "Row index %d out of range in coefficient query", row);
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  if (col < 0 || col >= pd->numvars) {
    setmodelerror(m, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "Column index %d out of range in coefficient query", col);
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  if (m->remote > 0) return remotegetcoeff(m, row, col, value);
  // Column entries are scanned one by one, since no order within a column is relied on. An entry
  // that is not stored leaves v at 0, which is a valid answer and not an error.
  double v = 0.0;
  for (int64_t e = pd->vbeg[col]; e < pd->vbeg[col] + pd->vlen[col]; e++) {
    if (pd->vind[e] == row) {
      v = usercoef(pd, row, col, pd->vval[e]);
      break;
    }
  }
  *value = v;
  return 0;
}

int getvars(Model *m, size_t *numnz, size_t *vbeg, int *vind, double *vval, int start, int len) {
  // The limit is worked out before checkrange runs, so a model without problem data must be
  // guarded here; checkrange then returns its invalid-argument code before the 0 is used.
  int rc = checkrange(m, numnz, start, len, m->pdata ? m->pdata->numvars : 0, "variable");
  if (rc) return rc;
  if (m->remote > 0) return remotegetvars(m, numnz, vbeg, vind, vval, start, len);
  const ProblemData *pd = m->pdata;
  int64_t total = 0;
  for (int j = start; j < start + len; j++) total += pd->vlen[j];
  *numnz = static_cast<size_t>(total);
  // Any missing array turns the call into a count; a partial set is never filled.
  if (!vbeg || !vind || !vval) return 0;
  int64_t k = 0;
  // Stored columns are addressed by begin and length and need not be adjacent, while the output is
  // packed. Lengths 2, 0 and 3 give vbeg 0, 2, 2 and five entries, so an empty column shares its
  // begin with the next one.
  for (int j = start; j < start + len; j++) {
    vbeg[j - start] = static_cast<size_t>(k);
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++, k++) {
      vind[k] = pd->vind[e];
      vval[k] = usercoef(pd, pd->vind[e], j, pd->vval[e]);
    }
  }
  return 0;
}

int getconstrs(Model *m, size_t *numnz, size_t *cbeg, int *cind, double *cval, int start, int len) {
  int rc = checkrange(m, numnz, start, len, m->pdata ? m->pdata->numconstrs : 0, "constraint");
  if (rc) return rc;
  if (m->remote > 0) return remotegetconstrs(m, numnz, cbeg, cind, cval, start, len);
  bool fill = cbeg && cind && cval;
  return gatherrows(m->env, m->pdata, start, len, numnz, fill ? cbeg : nullptr, cind, cval);
}

// The int forms: the X form with 64-bit begins, narrowed on the way out.
using XQuery = int (*)(Model *, size_t *, size_t *, int *, double *, int, int);

// Runs the X form and narrows its results. A null numnz is still passed down, so that the X form's
// own check yields the error code and the closing message is recorded.
int intquery(TVKmodel *h, XQuery xq, const char *closing, int *numnz, int *beg, int *ind, double *val, int start,
             int len) {
  Model *m = modelof(h);
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  if (!numnz) return finish(m, xq(m, nullptr, nullptr, nullptr, nullptr, start, len), closing);
  // An empty or negative length succeeds here with zero entries and start is not looked at,
  // whereas the X forms reject a length below 1 as out of range.
  if (len <= 0) {
    *numnz = 0;
    return 0;
  }
  size_t total = 0;
  if (!beg || !ind || !val) {
    rc = xq(m, &total, nullptr, nullptr, nullptr, start, len);
  } else {
    // The X form writes size_t begins, which do not fit the host's int array, so they land in a
    // temporary that is freed on success and failure alike. Indices and values go straight to the
    // host's arrays.
    size_t *wide = envalloc<size_t>(m->env, static_cast<size_t>(len));
    if (!wide) {
      setmodelerrortext(m, TVK_ERROR_OUT_OF_MEMORY);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    rc = xq(m, &total, wide, ind, val, start, len);
    for (int k = 0; !rc && k < len; k++) beg[k] = static_cast<int>(wide[k]);
    envfree(m->env, wide);
  }
  if (rc) return finish(m, rc, closing);
  // A total of exactly 2000000000 passes and one more fails. The count is handed out only after
  // this test, so on failure numnz keeps its earlier value.
  if (total > static_cast<size_t>(MAX_INT_COUNT)) {
    setmodelerrortext(m, TVK_ERROR_EXCEED_2B_NONZEROS);
    return TVK_ERROR_EXCEED_2B_NONZEROS;
  }
  *numnz = static_cast<int>(total);
  return 0;
}

int getsos(Model *m, int *nummembers, int *sostype, int *beg, int *ind, double *weight, int start, int len) {
  int rc = checkrange(m, nummembers, start, len, m->pdata ? m->pdata->numsos : 0, "SOS");
  if (rc) return rc;
  if (m->remote > 0) return remotegetsos(m, nummembers, sostype, beg, ind, weight, start, len);
  const ProblemData *pd = m->pdata;
  int first = pd->sosbeg[start];
  // sosbeg holds one begin more than there are sets, so start + len is a valid index even for the
  // last set. With begins 0, 3, 5, 9, start 1 and len 2, first is 3 and count is 6.
  int count = pd->sosbeg[start + len] - first;
  *nummembers = count;
  // Sets without members need no ind or weight, so null is accepted for both when count is 0 and
  // the types and begins are still filled.
  if (!sostype || !beg || (count > 0 && (!ind || !weight))) return 0;
  for (int k = 0; k < len; k++) {
    sostype[k] = pd->sostype[start + k];
    // Begins are shifted to the start of the output: in the example above, 3 and 5 become 0 and 2.
    beg[k] = pd->sosbeg[start + k] - first;
  }
  if (count > 0) {
    std::memcpy(ind, pd->sosind + first, sizeof(int) * static_cast<size_t>(count));
    std::memcpy(weight, pd->soswt + first, sizeof(double) * static_cast<size_t>(count));
  }
  return 0;
}

// Stored terms are twice the user's coefficient times the model sense.
double userqterm(const ProblemData *pd, int t) {
  // Multiplying by a sense of 1 or -1 undoes itself. With sense -1, a user coefficient of 3 is
  // stored as -6, and -6 * 0.5 * -1 gives 3 again.
  double v = pd->qval[t] * 0.5 * pd->modelsense;
  if (pd->colscale) {
    // An objective factor that is not positive counts as unset and is replaced by 1, which also
    // rules out a division by zero.
    double os = pd->objscale > 0 ? pd->objscale : 1.0;
    v /= pd->colscale[pd->qrow[t]] * pd->colscale[pd->qcol[t]] * os;
  }
  return v;
}

int getq(Model *m, int *numqnz, int *qrow, int *qcol, double *qval) {
  if (!numqnz) return TVK_ERROR_NULL_ARGUMENT;
  const ProblemData *pd = m->pdata;
  if (!pd) return TVK_ERROR_INVALID_ARGUMENT;
  if (m->remote > 0) return remotegetq(m, numqnz, qrow, qcol, qval);
  int n = pd->numqnz;
  *numqnz = n;
  if (!qrow || !qcol || !qval || n <= 0) return 0;
  // The caller may pass the model's own index arrays; copying is then needless, and memcpy on
  // overlapping memory is undefined.
  if (qrow != pd->qrow) std::memcpy(qrow, pd->qrow, sizeof(int) * static_cast<size_t>(n));
  if (qcol != pd->qcol) std::memcpy(qcol, pd->qcol, sizeof(int) * static_cast<size_t>(n));
  for (int t = 0; t < n; t++) qval[t] = userqterm(pd, t);
  return 0;
}

// A null output is skipped, so each array of getqconstr is optional by itself, unlike getq, which
// fills all or nothing.
template <class T> void copypart(T *out, const T *src, int n) {
  if (out && n > 0 && out != src) std::memcpy(out, src, sizeof(T) * static_cast<size_t>(n));
}

int getqconstr(Model *m, int q, int *numlnz, int *lind, double *lval, int *numqnz, int *qrow, int *qcol,
               double *qval) {
  if (!numlnz || !numqnz) return TVK_ERROR_NULL_ARGUMENT;
  const ProblemData *pd = m->pdata;
  if (!pd) return TVK_ERROR_INVALID_ARGUMENT;
  if (q < 0 || q >= pd->numqconstrs) {
    setmodelerror(m, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "Invalid index (%d) for quadratic constraint query", q);
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  if (m->remote > 0) return remotegetqconstr(m, q, numlnz, lind, lval, numqnz, qrow, qcol, qval);
  // Linear and quadratic parts have separate begin arrays, each with one closing begin, so q + 1
  // is valid for the last constraint.
  int lb = pd->qclbeg[q], ln = pd->qclbeg[q + 1] - lb;
  int qb = pd->qcqbeg[q], qn = pd->qcqbeg[q + 1] - qb;
  *numlnz = ln;
  *numqnz = qn;
  copypart(lind, pd->qclind + lb, ln);
  copypart(lval, pd->qclval + lb, ln);
  copypart(qrow, pd->qcqrow + qb, qn);
  copypart(qcol, pd->qcqcol + qb, qn);
  copypart(qval, pd->qcqval + qb, qn);
  return 0;
}

}  // namespace

int userpwlpoints(const ProblemData *pd, int var, double *x, double *y) {
  // A model without piecewise-linear data yields 0 points for every column, which is not an error.
  int n = pd->pwlcount && pd->pwlx ? pd->pwlcount[var] : 0;
  if (n <= 0) return 0;
  if (!x || !y) return n;
  // Scaled data hold x divided by the column factor and y times the
  // objective factor.
  double cs = pd->colscale ? pd->colscale[var] : 1.0;
  // The objective factor counts only together with column factors; without them the data are
  // unscaled and both factors are 1.
  double os = pd->colscale && pd->objscale > 0 ? pd->objscale : 1.0;
  const double *px = pd->pwlx + pd->pwlbeg[var], *py = pd->pwly + pd->pwlbeg[var];
  for (int k = 0; k < n; k++) {
    // Coordinates at or beyond 1e30 in magnitude pass unscaled, so such a value reaches the host
    // unchanged. Otherwise a stored 2.5 with column factor 4 becomes 10.
    x[k] = px[k] > -1e30 && px[k] < 1e30 ? px[k] * cs : px[k];
    y[k] = py[k] / os;
  }
  return n;
}

namespace {

int getpwlobj(Model *m, int var, int *npoints, double *x, double *y) {
  if (!npoints) return TVK_ERROR_NULL_ARGUMENT;
  const ProblemData *pd = m->pdata;
  if (!pd) return TVK_ERROR_INVALID_ARGUMENT;
  // userpwlpoints indexes its arrays with var unchecked, so the range has to be tested before it
  // is called.
  if (var < 0 || var >= pd->numvars) {
    setmodelerror(m, TVK_ERROR_INDEX_OUT_OF_RANGE, 0, "Invalid variable index for getpwobj query");
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  if (m->remote > 0) return remotegetpwlobj(m, var, npoints, x, y);
  *npoints = userpwlpoints(pd, var, x, y);
  return 0;
}

}  // namespace

double usercoef(const ProblemData *pd, int row, int col, double v) {
  // Row and column factors are each optional. A stored -6 with factors 2 and 1.5 becomes -2, and
  // in a '>' row it leaves as 2.
  double factor = (pd->rowscale ? pd->rowscale[row] : 1.0) * (pd->colscale ? pd->colscale[col] : 1.0);
  // Skipping the division for a factor of 1 is only a shortcut; the value would be the same.
  if (factor != 1.0) v /= factor;
  if (pd->sense && pd->sense[row] == '>') v = negated(v);
  // The two negations are independent: an entry in a '>' row and a flipped column is negated twice
  // and keeps its sign.
  if (flippedcolumn(pd, col)) v = negated(v);
  return v;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKgetcoeff(TVKmodel *h, int row, int col, double *valueP) {
  Model *m = modelof(h);
  int rc = TVKcheckmodel(h);
  // The query runs only on a handle that passed the check, since getcoeff reads the model at once.
  // The other exported calls here follow the same order.
  if (!rc) rc = getcoeff(m, row, col, valueP);
  return finish(m, rc, "Failed to retrieve coefficient");
}

TVK_API int TVKXgetvars(TVKmodel *h, size_t *numnzP, size_t *vbeg, int *vind, double *vval, int start, int len) {
  Model *m = modelof(h);
  int rc = TVKcheckmodel(h);
  if (!rc) rc = getvars(m, numnzP, vbeg, vind, vval, start, len);
  return finish(m, rc, "Failed to retrieve variables");
}

TVK_API int TVKgetvars(TVKmodel *h, int *numnzP, int *vbeg, int *vind, double *vval, int start, int len) {
  // getvars matches the XQuery signature, so intquery can call it directly; the constraint form
  // below does the same with getconstrs.
  return intquery(h, getvars, "Failed to retrieve variables", numnzP, vbeg, vind, vval, start, len);
}

TVK_API int TVKXgetconstrs(TVKmodel *h, size_t *numnzP, size_t *cbeg, int *cind, double *cval, int start,
                           int len) {
  Model *m = modelof(h);
  int rc = TVKcheckmodel(h);
  if (!rc) rc = getconstrs(m, numnzP, cbeg, cind, cval, start, len);
  return finish(m, rc, "Failed to retrieve constraints");
}

TVK_API int TVKgetconstrs(TVKmodel *h, int *numnzP, int *cbeg, int *cind, double *cval, int start, int len) {
  return intquery(h, getconstrs, "Failed to retrieve constraints", numnzP, cbeg, cind, cval, start, len);
}

TVK_API int TVKgetsos(TVKmodel *h, int *nummembersP, int *sostype, int *beg, int *ind, double *weight, int start,
                      int len) {
  Model *m = modelof(h);
  int rc = TVKcheckmodel(h);
  if (!rc) rc = getsos(m, nummembersP, sostype, beg, ind, weight, start, len);
  return finish(m, rc, "Failed to retrieve SOS constraints");
}

TVK_API int TVKgetq(TVKmodel *h, int *numqnzP, int *qrow, int *qcol, double *qval) {
  Model *m = modelof(h);
  int rc = TVKcheckmodel(h);
  if (!rc) rc = getq(m, numqnzP, qrow, qcol, qval);
  return finish(m, rc, "Failed to retrieve Q matrix");
}

TVK_API int TVKgetqconstr(TVKmodel *h, int qconstr, int *numlnzP, int *lind, double *lval, int *numqnzP, int *qrow,
                          int *qcol, double *qval) {
  Model *m = modelof(h);
  int rc = TVKcheckmodel(h);
  if (!rc) rc = getqconstr(m, qconstr, numlnzP, lind, lval, numqnzP, qrow, qcol, qval);
  return finish(m, rc, "Failed to retrieve constraints");
}

TVK_API int TVKgetpwlobj(TVKmodel *h, int var, int *npointsP, double *x, double *y) {
  Model *m = modelof(h);
  int rc = TVKcheckmodel(h);
  if (!rc) rc = getpwlobj(m, var, npointsP, x, y);
  return finish(m, rc, "Failed to retrieve piecewise-linear objective");
}
