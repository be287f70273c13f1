/*
 * Prepares and evaluates the derivatives of constraints whose record holds an expression, each
 * taken as the expression minus its result variable. newnlderivdata sizes the shared scratch from
 * the records and, on request, stores a coloured Hessian pattern per expression; the pattern and
 * value functions then work from that data. Hessian values come in the order of the stored
 * pattern, and a record must be passed with the index it had when the data was built. All calls
 * write to the same scratch, so one NlDerivData cannot serve two evaluations at once, and the
 * column marker and the direction must be zero again when a call ends.
 */
#include "nonlinear/nlderiv.h"

#include <algorithm>

#include "env/limits.h"
#include "model/model.h"
#include "nonlinear/nlautodiff.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlhesspat.h"
#include "nonlinear/nlrecord.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A variable node keeps its column index in the double data array, next to the values of
// constants.
int column(double d) { return static_cast<int>(d); }

// Borrowed pointers into the record's expression; nothing here owns or frees them.
struct ExprView {
  int n = 0;
  int32_t *opcode = nullptr;
  double *data = nullptr;
  int32_t *parent = nullptr;
};

// The arrays of an NL-type record's expression; n = 0 for any other record.
ExprView exprof(const NlConstr *rec) {
  ExprView v;
  NlExpr *expr = rec && nlconstrtype(rec) == NLTYPE_EXPR ? nlconstrexpr(rec) : nullptr;
  if (expr) getexprarrays(expr, &v.n, &v.opcode, &v.data, &v.parent);
  if (v.n < 0) v.n = 0;
  return v;
}

// The distinct columns of an expression into list (marker set, then
// cleared); the number listed.
int listcolumns(const ExprView &e, int32_t *marker, int32_t *list) {
  // Needs a marker that is zero for all columns. Columns are listed in order of first appearance,
  // so x1 * x0 + x1 gives 1, 0. Clearing through the list costs the number of distinct columns,
  // not of all columns.
  int m = 0;
  for (int i = 0; i < e.n; i++) {
    if (e.opcode[i] != OP_VARIABLE) continue;
    int j = column(e.data[i]);
    if (marker[j]) continue;
    marker[j] = 1;
    list[m++] = j;
  }
  for (int k = 0; k < m; k++) marker[list[k]] = 0;
  return m;
}

// Largest counts over all expressions, so that one Hessian scratch fits each of them.
struct Sizes {
  int maxnodes = 0, maxvarnodes = 0, maxdistinct = 0;
};

// Sizes are at least 1, so an empty model makes no zero-length request. The markers and child
// counts start zeroed because later calls expect them so. On failure nothing is freed here;
// newnlderivdata does that.
int allocbase(Env *env, NlDerivData *dd, int numnl) {
  size_t nc = static_cast<size_t>(std::max(dd->ncols, 1)), nn = static_cast<size_t>(std::max(dd->maxnodes, 1));
  dd->nllist = envalloc<int32_t>(env, static_cast<size_t>(std::max(numnl, 1)));
  dd->posmap = envalloc<int32_t>(env, static_cast<size_t>(std::max(dd->numrecs, 1)));
  dd->colmarker = envzalloc<int32_t>(env, nc);
  dd->collist = envalloc<int32_t>(env, nc);
  dd->childcount = envzalloc<int32_t>(env, nn);
  dd->nodestack = envalloc<double>(env, 2 * nn);
  dd->savedstack = envalloc<double>(env, 2 * nn);
  bool ok = dd->nllist && dd->posmap && dd->colmarker && dd->collist && dd->childcount && dd->nodestack &&
            dd->savedstack;
  return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Positions of the NL records, the Jacobian entry count and the sizes of
// the pattern scratch.
void scanrecords(NlDerivData *dd, NlConstr *const *records, Sizes *sz) {
  dd->numnl = 0;
  dd->jacnnz = 0;
  for (int r = 0; r < dd->numrecs; r++) {
    // posmap leads from a record to its place among the expression records, and nllist leads back.
    // If records 0 and 2 of three hold expressions, posmap is 0, -1, 1 and nllist is 0, 2.
    dd->posmap[r] = -1;
    if (!records[r] || nlconstrtype(records[r]) != NLTYPE_EXPR) continue;
    dd->posmap[r] = dd->numnl;
    dd->nllist[dd->numnl++] = r;
    ExprView e = exprof(records[r]);
    int distinct = listcolumns(e, dd->colmarker, dd->collist), varnodes = 0;
    for (int i = 0; i < e.n; i++) varnodes += e.opcode[i] == OP_VARIABLE;
    // One entry per distinct column plus one for the result variable. For x * x + y that makes 3
    // entries, while varnodes counts 3 occurrences and distinct is 2.
    dd->jacnnz += distinct + 1;
    sz->maxdistinct = std::max(sz->maxdistinct, distinct);
    sz->maxvarnodes = std::max(sz->maxvarnodes, varnodes);
  }
}

int allochessian(Env *env, NlDerivData *dd, int64_t total) {
  // The extra entry holds the end of the last pattern, so pattern k always spans hessoffsets[k] to
  // hessoffsets[k + 1].
  dd->hessoffsets = envzalloc<int64_t>(env, static_cast<size_t>(dd->numnl) + 1);
  if (!dd->hessoffsets) return TVK_ERROR_OUT_OF_MEMORY;
  if (total > 0) {
    size_t t = static_cast<size_t>(total);
    dd->hesscols = envalloc<int32_t>(env, t);
    dd->hessrows = envalloc<int32_t>(env, t);
    dd->hesscolours = envalloc<int32_t>(env, t);
    if (!dd->hesscols || !dd->hessrows || !dd->hesscolours) return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (dd->ncols > 0) {
    // Zeroed because nlconstrhessvals sets just the columns of one colour and expects zeros
    // elsewhere.
    dd->direction = envzalloc<double>(env, static_cast<size_t>(dd->ncols));
    dd->product = envalloc<double>(env, static_cast<size_t>(dd->ncols));
    if (!dd->direction || !dd->product) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Counting sweep, writing sweep (each pattern sorted and without
// duplicates, written where the previous one ended) and colouring.
int buildhessian(Env *env, NlDerivData *dd, NlConstr *const *records, NlHessScratch *h) {
  int64_t total = 0;
  // Null output arrays ask for counting alone. The total is used to size the arrays; the offsets
  // come from what the writing sweep returns.
  for (int k = 0; k < dd->numnl; k++) nlexprhesspattern(records[dd->nllist[k]], h, &total, nullptr, nullptr);
  if (int rc = allochessian(env, dd, total)) return rc;
  int64_t sofar = 0;
  for (int k = 0; k < dd->numnl; k++) {
    dd->hessoffsets[k] = sofar;
    // With no entries at all the index arrays were never allocated, but the offset above must
    // still be set.
    if (total == 0) continue;
    int64_t count = 0;
    sofar += nlexprhesspattern(records[dd->nllist[k]], h, &count, dd->hessrows + sofar, dd->hesscols + sofar);
  }
  dd->hessoffsets[dd->numnl] = sofar;
  dd->hessnnz = sofar;
  for (int k = 0; k < dd->numnl; k++) {
    int64_t a = dd->hessoffsets[k], c = dd->hessoffsets[k + 1] - a;
    // An expression without second derivatives, such as a linear one, has nothing to colour.
    if (c == 0) continue;
    int rc = colorhesspattern(env, dd->colmarker, c, dd->hessrows + a, dd->hesscols + a, dd->hesscolours + a);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

int newnlderivdata(Env *env, int ncols, int numrecs, NlConstr *const *records, int withhessian,
                   NlDerivData **out) {
  // Zeroed memory leaves null pointers for whatever is not allocated yet, which lets
  // freenlderivdata take a half-built record.
  NlDerivData *dd = envzalloc<NlDerivData>(env, 1);
  if (!dd) return TVK_ERROR_OUT_OF_MEMORY;
  dd->ncols = ncols;
  dd->numrecs = numrecs;
  // Stays -1 when no Hessian is requested, which nlderivhessnnz passes on and which differs from
  // an empty Hessian's 0.
  dd->hessnnz = -1;
  int numnl = 0;
  for (int r = 0; r < numrecs; r++) {
    if (!records[r] || nlconstrtype(records[r]) != NLTYPE_EXPR) continue;
    numnl++;
    // maxnodes must be known before allocbase, which sizes the node stacks with it.
    dd->maxnodes = std::max(dd->maxnodes, exprof(records[r]).n);
  }
  int rc = allocbase(env, dd, numnl);
  Sizes sz;
  if (!rc) scanrecords(dd, records, &sz);
  if (!rc && withhessian) {
    NlHessScratch *h = nullptr;
    rc = newnlhessscratch(env, dd->maxnodes, sz.maxvarnodes, sz.maxdistinct, ncols, &h);
    if (!rc) rc = buildhessian(env, dd, records, h);
    // The scratch serves the pattern build alone and is released on success and on failure.
    freenlhessscratch(env, &h);
  }
  if (rc) {
    freenlderivdata(env, &dd);
    return rc;
  }
  *out = dd;
  return 0;
}

void freenlderivdata(Env *env, NlDerivData **record) {
  if (!record || !*record) return;
  NlDerivData *dd = *record;
  envfreearray(env, dd->nllist);
  envfreearray(env, dd->posmap);
  envfreearray(env, dd->colmarker);
  envfreearray(env, dd->collist);
  envfreearray(env, dd->childcount);
  envfreearray(env, dd->nodestack);
  envfreearray(env, dd->savedstack);
  envfreearray(env, dd->hessoffsets);
  envfreearray(env, dd->direction);
  envfreearray(env, dd->product);
  envfreearray(env, dd->hesscols);
  envfreearray(env, dd->hessrows);
  envfreearray(env, dd->hesscolours);
  envfreearray(env, dd);
  *record = nullptr;
}

int nlderivnumnl(const NlDerivData *dd) { return dd ? dd->numnl : 0; }
int64_t nlderivjacnnz(const NlDerivData *dd) { return dd ? dd->jacnnz : 0; }
int64_t nlderivhessnnz(const NlDerivData *dd) { return dd ? dd->hessnnz : 0; }

// Writes the distinct columns and then the result variable, so rows and cols need room for one
// entry more than there are distinct columns.
int nlconstrjacpattern(NlDerivData *dd, const NlConstr *rec, int row, int32_t *rows, int32_t *cols) {
  int m = listcolumns(exprof(rec), dd->colmarker, dd->collist);
  for (int k = 0; k < m; k++) {
    rows[k] = row;
    cols[k] = dd->collist[k];
  }
  rows[m] = row;
  cols[m] = nlconstrresvar(rec);
  return m + 1;
}

int nlconstrgrad(NlDerivData *dd, const NlConstr *rec, const double *x, double *values, WorkCounter *work) {
  ExprView e = exprof(rec);
  int nnz = 0;
  if (e.n > 0)
    nlexprgrad(e.n, e.opcode, e.data, e.parent, x, dd->savedstack, dd->nodestack, dd->childcount, dd->colmarker,
               &nnz, dd->collist, values, workfield(work));
  // The derivative of expression minus result variable with respect to the latter. It comes last,
  // as in nlconstrjacpattern, and is the sole entry when the expression is empty.
  values[nnz] = -1;
  return nnz + 1;
}

int64_t nlconstrhesspattern(const NlDerivData *dd, int recindex, int64_t *count, int32_t *rows, int32_t *cols,
                            WorkCounter *work) {
  // Without Hessian data, or for a record without an expression, k is -1 and the pattern is empty.
  int k = dd->hessoffsets ? dd->posmap[recindex] : -1;
  int64_t a = k >= 0 ? dd->hessoffsets[k] : 0, c = k >= 0 ? dd->hessoffsets[k + 1] - a : 0;
  // A query for the size: the count goes to *count and the return value is 0. When the arrays are
  // given, *count is left alone and the number is returned.
  if (!rows || !cols) {
    *count = c;
    return 0;
  }
  for (int64_t e = 0; e < c; e++) {
    // Reports each entry in the lower triangle, whichever way round it is stored: row 2, column 5
    // becomes row 5, column 2. The Hessian is symmetric, so the value is the same.
    rows[e] = std::max(dd->hessrows[a + e], dd->hesscols[a + e]);
    cols[e] = std::min(dd->hessrows[a + e], dd->hesscols[a + e]);
  }
  if (work) work->work += 4.0 * static_cast<double>(c);
  return c;
}

int64_t nlconstrhessvals(Model *model, NlDerivData *dd, const NlConstr *rec, int recindex, const double *x,
                         double *values, WorkCounter *work, double w) {
  int k = dd->hessoffsets ? dd->posmap[recindex] : -1;
  if (k < 0) return 0;
  ExprView e = exprof(rec);
  int64_t off = dd->hessoffsets[k], end = dd->hessoffsets[k + 1];
  Env *env = model ? model->env : nullptr;
  // Each run of equal colours costs one Hessian-vector product: colours 0, 0, 1 take two products
  // for three entries. The direction has a 1 in every column of the run, and each entry is then
  // read from the product at its row. That works because the colouring keeps columns of one colour
  // from mixing in the rows read.
  for (int64_t a = off; a < end;) {
    int64_t b = a;
    for (; b < end && dd->hesscolours[b] == dd->hesscolours[a]; b++) dd->direction[dd->hesscols[b]] = 1;
    nlexprhessvec(e.n, e.opcode, e.data, e.parent, x, dd->direction, dd->savedstack, dd->nodestack, w,
                  dd->childcount, dd->product, workfield(work));
    int st = checklimits(env, work);
    // When a limit was hit, the values of this run are not stored, and the return value counts the
    // entries of the completed runs alone.
    for (int64_t q = a; q < b; q++) {
      if (!st) values[q - off] = dd->product[dd->hessrows[q]];
      dd->direction[dd->hesscols[q]] = 0;
    }
    if (st) {
      // The direction is cleared above: the next evaluation relies on it.
      model->status = st;
      return a - off;
    }
    a = b;
  }
  if (work) work->work += 3.0 * static_cast<double>(end - off);
  return end - off;
}

void evalnlconstrexpr(const NlConstr *rec, NlDerivData *dd, const double *x, double *value, WorkCounter *work) {
  ExprView e = exprof(rec);
  if (e.n < 1) {
    *value = 0;
    return;
  }
  evalexprnodes(e.n, e.opcode, e.data, e.parent, x, value, dd->nodestack, dd->childcount, nullptr, workfield(work));
}

}  // namespace tvk
