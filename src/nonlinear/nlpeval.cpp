/*
 * Evaluates a model as a nonlinear program at a point: objective, gradient, row values, Jacobian
 * and Hessian of the Lagrangian. Rows follow one order throughout: linear, cones, quadratic,
 * bilinear, nonlinear records. The Jacobian and Hessian use the same sweep for pattern and values:
 * with a null values array they write index pairs, otherwise values, and entry t of one call
 * belongs to entry t of the other. Any change to a sweep's order must therefore hold for both
 * modes. Expression records work through the derivative data in the problem data.
 */
#include <cstring>

#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlderiv.h"
#include "nonlinear/nlpform.h"
#include "nonlinear/nlrecord.h"

namespace tvk {

namespace {

// A null counter turns charging off, as nlpmaxviolation does.
void charge(WorkCounter *work, double units) {
  if (work) work->work += units;
}

// The first NLP row of each block.
struct RowBlocks {
  // Members are initialised in declaration order, each from the one before, so this order must
  // stay. With 10 linear rows, 2 cones, 3 quadratic and 1 bilinear constraint they are 10, 12, 15
  // and 16.
  int cones, quad, bilin, nonlin;
  explicit RowBlocks(const ProblemData *pd)
      : cones(pd->numconstrs),
        quad(cones + pd->numcones),
        bilin(quad + pd->numqconstrs),
        nonlin(bilin + pd->numbilinear) {}
};

// The begin arrays have one entry more than there are constraints, and the last one is the total.
// The array is not read when the count is zero.
int64_t qclinear(const ProblemData *pd) { return pd->numqconstrs > 0 ? pd->qclbeg[pd->numqconstrs] : 0; }
int64_t qcquad(const ProblemData *pd) { return pd->numqconstrs > 0 ? pd->qcqbeg[pd->numqconstrs] : 0; }
int64_t bilinlinear(const ProblemData *pd) { return pd->numbilinear > 0 ? pd->bilinbeg[pd->numbilinear] : 0; }
int64_t conemembers(const ProblemData *pd) { return pd->numcones > 0 ? pd->conebeg[pd->numcones] : 0; }

bool isexprrec(const NlConstr *rec) { return nlconstrtype(rec) == NLTYPE_EXPR; }

// The output cursor of a pattern or value sweep: pattern mode writes
// (row, column) pairs, value mode writes values; both advance together.
struct Entries {
  int32_t *rows;
  int32_t *cols;
  double *vals;
  int64_t k = 0;
  bool values() const { return vals != nullptr; }
  // The value argument is computed before the call even in pattern mode, so sweeps pass 0 there
  // instead of reading x or y.
  void put(int r, int c, double v) {
    if (vals)
      vals[k] = v;
    else
      rows[k] = r, cols[k] = c;
    k++;
  }
};

// ---- Row values -----------------------------------------------------

void linearvals(const ProblemData *pd, int ncols, const double *x, double *g, WorkCounter *work) {
  int64_t nz = 0;
  for (int j = 0; j < ncols; j++) {
    int64_t b = pd->vbeg[j];
    // Adds to the row instead of assigning, which is why nlpconstrvals zeroes the rows first.
    for (int64_t e = b; e < b + pd->vlen[j]; e++) g[pd->vind[e]] += pd->vval[e] * x[j];
    nz += pd->vlen[j];
  }
  charge(work, 3.0 * static_cast<double>(nz) + 5.0 * ncols);
}

// The first member is the head and enters with a minus sign. Members (5, 3, 4) give -25 + 9 + 16 =
// 0, a point on the cone's boundary. An empty cone keeps the zero already in its row.
void conevals(const ProblemData *pd, const double *x, double *g) {
  for (int k = 0; k < pd->numcones; k++) {
    int32_t b = pd->conebeg[k], e = pd->conebeg[k + 1];
    if (b == e) continue;
    double t = x[pd->coneind[b]], v = -t * t;
    for (int32_t p = b + 1; p < e; p++) v += x[pd->coneind[p]] * x[pd->coneind[p]];
    g[k] = v;
  }
}

void qcvals(const ProblemData *pd, const double *x, double *g) {
  for (int k = 0; k < pd->numqconstrs; k++) {
    double v = 0;
    // Quadratic terms carry their full coefficient here, unlike the objective's, which are halved.
    for (int t = pd->qcqbeg[k]; t < pd->qcqbeg[k + 1]; t++) v += pd->qcqval[t] * x[pd->qcqrow[t]] * x[pd->qcqcol[t]];
    for (int t = pd->qclbeg[k]; t < pd->qclbeg[k + 1]; t++) v += pd->qclval[t] * x[pd->qclind[t]];
    g[k] = v;
  }
}

void bilinvals(const ProblemData *pd, const double *x, double *g) {
  for (int k = 0; k < pd->numbilinear; k++) {
    double v = pd->bilincoef[k] * x[pd->bilinvar1[k]] * x[pd->bilinvar2[k]];
    for (int t = pd->bilinbeg[k]; t < pd->bilinbeg[k + 1]; t++) v += pd->bilinval[t] * x[pd->bilinind[t]];
    g[k] = v;
  }
}

void nonlinvals(const ProblemData *pd, const double *x, double *g, WorkCounter *work) {
  for (int k = 0; k < pd->numnlconstrs; k++) {
    const NlConstr *rec = pd->nlconstrs[k];
    double v = 0;
    if (isexprrec(rec))
      evalnlconstrexpr(rec, pd->nlderiv, x, &v, work);
    else
      v = evalnlconstrfunc(rec, 0, x[rec->argvar]);
    // The row is the function minus its resultant, so it is zero exactly when the constraint
    // holds; rowbounds fixes both sides at 0 to match.
    g[k] = v - x[nlconstrresvar(rec)];
  }
  charge(work, 3.0 * pd->numnlconstrs);
}

// ---- Jacobian -------------------------------------------------------

void linearjac(const ProblemData *pd, int ncols, Entries &out, WorkCounter *work) {
  int64_t first = out.k;
  for (int j = 0; j < ncols; j++) {
    // A column is given by a start and a length, so its entries need not touch the next column's.
    int64_t b = pd->vbeg[j];
    for (int64_t e = b; e < b + pd->vlen[j]; e++) out.put(pd->vind[e], j, pd->vval[e]);
  }
  charge(work, (out.values() ? 2.0 : 3.0) * static_cast<double>(out.k - first) + 2.0 * ncols);
}

void conejac(const ProblemData *pd, int row0, const double *x, Entries &out, WorkCounter *work) {
  for (int k = 0; k < pd->numcones; k++) {
    for (int32_t p = pd->conebeg[k]; p < pd->conebeg[k + 1]; p++) {
      int c = pd->coneind[p];
      // Derivative of the row in conevals: -2 times the head, 2 times each other member.
      out.put(row0 + k, c, out.values() ? (p == pd->conebeg[k] ? -2 : 2) * x[c] : 0);
    }
  }
  charge(work, 3.0 * static_cast<double>(conemembers(pd)) + pd->numcones);
}

// The entries of w * x(a) * x(b) in row r: one for a square, two otherwise.
void productjac(int r, int a, int b, double w, const double *x, Entries &out) {
  bool v = out.values();
  // The number of entries depends on the columns alone, not on x. For 3xy at x = 2, y = 5 the
  // entries are 15 and 6; for 3x^2 at x = 2 there is one, 12.
  if (a == b) {
    out.put(r, a, v ? 2 * w * x[a] : 0);
    return;
  }
  out.put(r, a, v ? x[b] * w : 0);
  out.put(r, b, v ? w * x[a] : 0);
}

// A column occurring in several terms of a row gets an entry for each, and the derivative is their
// sum. qcjacnnz counts them the same way.
void qcjac(const ProblemData *pd, int row0, const double *x, Entries &out, WorkCounter *work) {
  for (int k = 0; k < pd->numqconstrs; k++) {
    for (int t = pd->qcqbeg[k]; t < pd->qcqbeg[k + 1]; t++)
      productjac(row0 + k, pd->qcqrow[t], pd->qcqcol[t], pd->qcqval[t], x, out);
    for (int t = pd->qclbeg[k]; t < pd->qclbeg[k + 1]; t++) out.put(row0 + k, pd->qclind[t], pd->qclval[t]);
  }
  charge(work, 6.0 * static_cast<double>(qcquad(pd)) + (out.values() ? 2.0 : 3.0) * static_cast<double>(qclinear(pd)) +
                   2.0 * pd->numqconstrs);
}

void bilinjac(const ProblemData *pd, int row0, const double *x, Entries &out, WorkCounter *work) {
  for (int k = 0; k < pd->numbilinear; k++) {
    // The product comes before the linear terms in both modes.
    productjac(row0 + k, pd->bilinvar1[k], pd->bilinvar2[k], pd->bilincoef[k], x, out);
    for (int t = pd->bilinbeg[k]; t < pd->bilinbeg[k + 1]; t++) out.put(row0 + k, pd->bilinind[t], pd->bilinval[t]);
  }
  charge(work, 7.0 * pd->numbilinear + (out.values() ? 2.0 : 3.0) * static_cast<double>(bilinlinear(pd)));
}

// An NL-type row takes its pattern or gradient from the derivative data;
// a function-type row has (argument, resultant) with (f'(x), -1).
void nonlinjac(const ProblemData *pd, int row0, const double *x, Entries &out, WorkCounter *work) {
  NlDerivData *dd = pd->nlderiv;
  for (int k = 0; k < pd->numnlconstrs; k++) {
    const NlConstr *rec = pd->nlconstrs[k];
    int r = row0 + k;
    if (!isexprrec(rec)) {
      out.put(r, rec->argvar, out.values() ? evalnlconstrfunc(rec, 1, x[rec->argvar]) : 0);
      out.put(r, nlconstrresvar(rec), -1);
    } else if (out.values()) {
      // nlconstrgrad writes straight into the value array and returns its count. That count has to
      // equal the pattern's, or the values of later rows would shift against their index pairs.
      out.k += nlconstrgrad(dd, rec, x, out.vals + out.k, work);
    } else {
      int c = nlconstrjacpattern(dd, rec, r, out.rows + out.k, out.cols + out.k);
      out.k += c;
      charge(work, 2.0 * c);
    }
  }
  charge(work, (out.values() ? 2.5 : 3.0) * pd->numnlconstrs);
}

// ---- Hessian of the Lagrangian ---------------------------------------

void objhess(const ProblemData *pd, double sigma, Entries &out, WorkCounter *work) {
  for (int t = 0; t < pd->numqnz; t++) {
    int r = pd->qrow[t], s = pd->qcol[t];
    // Stored terms count half in the objective. With a coefficient of 4, the square 2x^2 gives 4
    // and the product 2xy gives 2, both times sigma. An off-diagonal term is written once, without
    // its mirror entry.
    out.put(s, r, r == s ? sigma * pd->qval[t] : sigma * pd->qval[t] * 0.5);
  }
  charge(work, 4.0 * pd->numqnz);
}

// Cone rows are sums of squares, so they touch the diagonal only and their second derivatives do
// not depend on x.
void conehess(const ProblemData *pd, int row0, const double *y, Entries &out, WorkCounter *work) {
  for (int k = 0; k < pd->numcones; k++) {
    double yr = out.values() ? y[row0 + k] : 0;
    for (int32_t p = pd->conebeg[k]; p < pd->conebeg[k + 1]; p++) {
      int c = pd->coneind[p];
      out.put(c, c, (p == pd->conebeg[k] ? -2 : 2) * yr);
    }
  }
  charge(work, (out.values() ? 2.0 : 3.0) * static_cast<double>(conemembers(pd)) + pd->numcones);
}

void qchess(const ProblemData *pd, int row0, const double *y, Entries &out, WorkCounter *work) {
  for (int k = 0; k < pd->numqconstrs; k++) {
    double yr = out.values() ? y[row0 + k] : 0;
    for (int t = pd->qcqbeg[k]; t < pd->qcqbeg[k + 1]; t++) {
      int r = pd->qcqrow[t], s = pd->qcqcol[t];
      // No halving here: with a multiplier of 2, the term 3x^2 gives 12 and 3xy gives 6.
      out.put(s, r, (r == s ? 2 : 1) * yr * pd->qcqval[t]);
    }
  }
  charge(work, (out.values() ? 5.0 : 4.0) * static_cast<double>(qcquad(pd)) + pd->numqconstrs);
}

// The linear terms vanish in the second derivative, leaving one entry per constraint.
void bilinhess(const ProblemData *pd, int row0, const double *y, Entries &out, WorkCounter *work) {
  for (int k = 0; k < pd->numbilinear; k++) {
    double yr = out.values() ? y[row0 + k] : 0;
    int o = pd->bilinvar1[k], v = pd->bilinvar2[k];
    out.put(v, o, (o == v ? 2 : 1) * yr * pd->bilincoef[k]);
  }
  charge(work, (out.values() ? 5.0 : 4.0) * pd->numbilinear);
}

// The entries of one NL-type record, or false when they do not fit into
// the room left or a limit stopped its values.
bool exprhess(Model *model, int k, const double *x, double yr, int64_t capacity, Entries &out, WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  NlDerivData *dd = pd->nlderiv;
  int64_t count = 0;
  // With null arrays this call only asks for the count, so the room is checked before anything is
  // written.
  nlconstrhesspattern(dd, k, &count, nullptr, nullptr, nullptr);
  // The capacity covers the whole array, including what earlier sweeps have filled.
  if (count > capacity - out.k) return false;
  if (!out.values()) {
    out.k += nlconstrhesspattern(dd, k, &count, out.rows + out.k, out.cols + out.k, work);
    return true;
  }
  // Fewer entries than the pattern holds: a limit was reached and its code
  // now stands in the model's status.
  int64_t got = nlconstrhessvals(model, dd, pd->nlconstrs[k], k, x, out.vals + out.k, work, yr);
  // The cursor moves by what was really written, also when the values stopped short.
  out.k += got;
  return got == count;
}

void nonlinhess(Model *model, int row0, const double *x, const double *y, int64_t capacity, Entries &out,
                WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  for (int k = 0; k < pd->numnlconstrs; k++) {
    const NlConstr *rec = pd->nlconstrs[k];
    double yr = out.values() ? y[row0 + k] : 0;
    if (isexprrec(rec)) {
      // Stops the sweep, so the remaining records add nothing and nlphessian returns fewer entries
      // than the full pattern has.
      if (!exprhess(model, k, x, yr, capacity, out, work)) break;
      continue;
    }
    int a = rec->argvar;
    // The resultant enters linearly, so a function-type row has just the second derivative in its
    // argument.
    out.put(a, a, out.values() ? yr * evalnlconstrfunc(rec, 2, x[a]) : 0);
  }
  charge(work, (out.values() ? 4.0 : 2.0) * pd->numnlconstrs);
}

}  // namespace

double nlpobjval(Model *model, int ncols, const double *x, WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  double f = pd->objcon;
  for (int j = 0; j < ncols; j++) f += pd->obj[j] * x[j];
  // Each stored term counts half. The model's sense is not applied here.
  for (int t = 0; t < pd->numqnz; t++) f += 0.5 * pd->qval[t] * x[pd->qrow[t]] * x[pd->qcol[t]];
  charge(work, 2.0 * ncols + 5.0 * pd->numqnz);
  return f;
}

void nlpobjgrad(Model *model, int ncols, const double *x, double *grad, WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  // Assigns the linear part, so the caller need not clear the gradient; the quadratic terms are
  // added on top.
  if (ncols > 0) std::memcpy(grad, pd->obj, sizeof(double) * static_cast<size_t>(ncols));
  for (int t = 0; t < pd->numqnz; t++) {
    int r = pd->qrow[t], s = pd->qcol[t];
    // Each factor gets half the coefficient times the other factor. A square is hit twice:
    // coefficient 4 at x = 3 adds 6 and 6, the derivative 12 of 2x^2.
    double h = 0.5 * pd->qval[t];
    grad[r] += h * x[s];
    grad[s] += h * x[r];
  }
  charge(work, 2.0 * ncols + 7.0 * pd->numqnz);
}

void nlpconstrvals(Model *model, int nrows, int ncols, const double *x, double *values, WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  RowBlocks rb(pd);
  // Needed because linearvals accumulates and conevals skips empty cones.
  for (int i = 0; i < nrows; i++) values[i] = 0;
  charge(work, nrows);
  linearvals(pd, ncols, x, values, work);
  // The value functions count rows from 0 within their block, so they get a shifted pointer; the
  // Jacobian and Hessian sweeps take the first row as a number instead.
  conevals(pd, x, values + rb.cones);
  charge(work, 3.0 * static_cast<double>(conemembers(pd)) + pd->numcones);
  qcvals(pd, x, values + rb.quad);
  charge(work, 6.0 * static_cast<double>(qcquad(pd)) + 4.0 * static_cast<double>(qclinear(pd)) +
                   3.0 * pd->numqconstrs);
  bilinvals(pd, x, values + rb.bilin);
  charge(work, 4.0 * static_cast<double>(bilinlinear(pd)) + 7.0 * pd->numbilinear);
  nonlinvals(pd, x, values + rb.nonlin, work);
}

int64_t nlpjacobian(Model *model, int ncols, const double *x, int32_t *rows, int32_t *cols, double *values,
                    WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  RowBlocks rb(pd);
  // The cursor runs on through all blocks, so its final position is the number of entries
  // returned.
  Entries out{rows, cols, values};
  linearjac(pd, ncols, out, work);
  conejac(pd, rb.cones, x, out, work);
  qcjac(pd, rb.quad, x, out, work);
  bilinjac(pd, rb.bilin, x, out, work);
  nonlinjac(pd, rb.nonlin, x, out, work);
  return out.k;
}

// Sigma weights the objective's part and y, indexed by row, the constraints' parts. Linear rows
// have no second derivatives and are left out.
int64_t nlphessian(Model *model, const double *x, const double *y, int64_t capacity, int32_t *rows,
                   int32_t *cols, double sigma, double *values, WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  RowBlocks rb(pd);
  Entries out{rows, cols, values};
  objhess(pd, sigma, out, work);
  conehess(pd, rb.cones, y, out, work);
  qchess(pd, rb.quad, y, out, work);
  bilinhess(pd, rb.bilin, y, out, work);
  nonlinhess(model, rb.nonlin, x, y, capacity, out, work);
  return out.k;
}

}  // namespace tvk
