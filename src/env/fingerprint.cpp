/*
 * Reduces a model to a nonzero 32-bit number that is the same whenever the same data is folded in
 * the same order. A Fold holding a 64-bit state is passed by reference through one function per
 * kind of data, and foldall fixes their sequence, from the counts to the warm start. Hash
 * functions for sparse rows and for general and nonlinear constraints continue that same state
 * through a pointer. Each step multiplies the state before adding, so moving, adding or dropping a
 * step changes the results. Different models can still share a number.
 */
#include "env/fingerprint.h"

#include <cstring>

#include "env/errors.h"
#include "model/gcquery.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "nonlinear/nlquery.h"
#include "runtime/arrayset.h"
#include "solve/objnparams.h"

namespace tvk {

namespace {

// Spreads the bits of real values before they are added in.
constexpr double REAL_FACTOR = 1.9554777523817772;

// The running state; all arithmetic wraps modulo 2^64.
struct Fold {
  uint64_t s;

  // Multiplying first makes order count: from state 1, folding 2 then 3 gives 33 and 1026, while 3
  // then 2 gives 34 and 1056. Negative values wrap through the unsigned cast.
  void integer(int64_t v) { s = s * 31 + static_cast<uint64_t>(v); }
  // The cast to signed char gives the same result on platforms where plain char is unsigned.
  void character(char c) { integer(static_cast<signed char>(c)); }
  void real(double x) {
    uint64_t bits = 0;
    // Both zeros fold alike.
    if (x != 0) {
      // A round value such as 1.0 has only zero bits in its mantissa; the product fills them.
      double y = x * REAL_FACTOR;
      std::memcpy(&bits, &y, sizeof bits);
    }
    // The shift brings the top 12 bits of the old state back to the low end, where the
    // multiplication would otherwise push them out.
    s = s * 31 + (s >> 52) + bits;
  }
};

// '>' rows are kept negated while the marker says so; the fingerprint sees
// them as the user wrote them.
bool negatedrow(const ProblemData *pd, int row) { return pd->gtmarker != 0 && pd->sense[row] == '>'; }

void header(const ProblemData *pd, Fold &f) {
  f.real(pd->objcon);
  f.integer(pd->modelsense);
  f.real(pd->objoffset);  // the constant the piecewise-linear terms contribute
  f.integer(pd->numpwl);
  f.integer(pd->numqnz);
  f.integer(pd->numvars);
  f.integer(pd->numconstrs);
  f.real(static_cast<double>(pd->numnz));
  f.integer(pd->numqconstrs);
  f.integer(pd->qcnumnz);
  f.integer(pd->numcones);
  f.integer(pd->numsos);
  f.integer(pd->numgenconstrs);
  f.integer(pd->numscen);
  // Folded only when positive, so a model without such constraints gets the number it would have
  // if this count did not exist.
  if (pd->numnlconstrs > 0) f.integer(pd->numnlconstrs);
}

void singleobjective(const ProblemData *pd, Fold &f) {
  for (int j = 0; j < pd->numvars; j++) f.real(pd->obj[j]);
  if (pd->numpwl > 0) {
    // The column index goes in even for a column without points, which keeps the same points on
    // another column from folding alike.
    for (int j = 0; j < pd->numvars; j++) {
      f.integer(j);
      int points = pd->pwlcount && pd->pwlbeg ? pd->pwlcount[j] : 0;
      for (int k = 0; k < points; k++) {
        f.real(pd->pwlx[pd->pwlbeg[j] + k]);
        f.real(pd->pwly[pd->pwlbeg[j] + k]);
      }
    }
  }
  for (int k = 0; k < pd->numqnz; k++) {
    f.real(pd->qval[k]);
    f.integer(pd->qrow[k]);
    f.integer(pd->qcol[k]);
  }
}

// An absent set adds nothing and counts as success.
int sparserow(Model *model, ArraySet *set, int row, Fold &f) {
  return set ? arraysethashrow(model->env, set, row, &f.s) : 0;
}

int multiobjective(Model *model, Fold &f) {
  ProblemData *pd = model->pdata;
  for (int o = 0; o < pd->numobj; o++) {
    // The settings of each objective go in before its sparse coefficients; the first failing call
    // ends the fold with its code.
    ObjNParams p{};
    int rc = getobjnparams(model, o, &p);
    if (rc) return rc;
    f.real(p.con);
    f.real(p.weight);
    f.integer(p.priority);
    f.real(p.reltol);
    f.real(p.abstol);
    if ((rc = sparserow(model, pd->objn, o, f))) return rc;
  }
  return 0;
}

// Columns are walked by start and length, so gaps between them in storage do not matter, but the
// order of entries within a column does. An empty column folds a single 0, so that its position
// still counts.
void matrix(const ProblemData *pd, Fold &f) {
  for (int j = 0; j < pd->numvars; j++) {
    if (pd->vlen[j] == 0) {
      f.integer(0);
      continue;
    }
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      int row = pd->vind[k];
      // A row the user wrote as 2x >= 4 may be kept as -2x with right-hand side -4; the
      // coefficient folds as 2 here and the right-hand side as 4 in rowsandcolumns.
      f.real(negatedrow(pd, row) ? -pd->vval[k] : pd->vval[k]);
      f.integer(row);
    }
  }
}

void rowsandcolumns(const ProblemData *pd, Fold &f) {
  for (int i = 0; i < pd->numconstrs; i++) {
    f.character(pd->sense[i]);
    f.real(negatedrow(pd, i) ? -pd->rhs[i] : pd->rhs[i]);
  }
  for (int j = 0; j < pd->numvars; j++) {
    f.real(pd->lb[j]);
    f.real(pd->ub[j]);
    f.character(pd->vtype[j]);
  }
}

void sos(const ProblemData *pd, Fold &f) {
  for (int k = 0; k < pd->numsos; k++) {
    f.integer(pd->sostype[k]);
    // The start array needs numsos + 1 entries, since the end of each set is the start of the
    // next.
    for (int e = pd->sosbeg[k]; e < pd->sosbeg[k + 1]; e++) {
      f.real(pd->soswt[e]);
      f.integer(pd->sosind[e]);
    }
  }
}

void qconstrs(const ProblemData *pd, Fold &f) {
  for (int k = 0; k < pd->numqconstrs; k++) {
    for (int e = pd->qclbeg[k]; e < pd->qclbeg[k + 1]; e++) {
      f.real(pd->qclval[e]);
      f.integer(pd->qclind[e]);
    }
    for (int e = pd->qcqbeg[k]; e < pd->qcqbeg[k + 1]; e++) {
      f.real(pd->qcqval[e]);
      f.integer(pd->qcqrow[e]);
      f.integer(pd->qcqcol[e]);
    }
    f.character(pd->qcsense[k]);
    f.real(pd->qcrhs[k]);
  }
}

void conesandbilinear(const ProblemData *pd, Fold &f) {
  for (int k = 0; k < pd->numcones; k++) {
    f.integer(k);
    for (int e = pd->conebeg[k]; e < pd->conebeg[k + 1]; e++) f.integer(pd->coneind[e]);
  }
  for (int k = 0; k < pd->numbilinear; k++) {
    for (int e = pd->bilinbeg[k]; e < pd->bilinbeg[k + 1]; e++) {
      f.real(pd->bilinval[e]);
      f.integer(pd->bilinind[e]);
    }
    f.real(pd->bilincoef[k]);
    f.integer(pd->bilinvar1[k]);
    f.integer(pd->bilinvar2[k]);
    f.character(pd->bilinsense[k]);
    f.real(pd->bilinrhs[k]);
  }
}

int scenarios(Model *model, Fold &f) {
  ProblemData *pd = model->pdata;
  // This order is part of the fingerprint: all four rows of one scenario are folded before the
  // next scenario begins.
  ArraySet *sets[] = {pd->scenlb, pd->scenub, pd->scenobj, pd->scenrhs};
  for (int s = 0; s < pd->numscen; s++)
    for (ArraySet *set : sets)
      if (int rc = sparserow(model, set, s, f)) return rc;
  return 0;
}

bool anynonzero(const int32_t *a, int n) {
  for (int i = 0; i < n; i++)
    if (a[i] != 0) return true;
  return false;
}

void lazyandstarts(const Model *model, Fold &f) {
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs;
  // All-zero Lazy values mean the same as none kept.
  if (model->lazy && m > 0 && anynonzero(model->lazy, m)) {
    f.integer(1);
    for (int i = 0; i < m; i++) f.integer(model->lazy[i]);
  }
  for (int s = 0; s < model->nmipstarts; s++) {
    f.integer(2);
    const double *x = model->mipstarts ? model->mipstarts[s] : nullptr;
    // A start without a vector folds the same filler for every variable, so it still differs from
    // having no start.
    for (int j = 0; j < pd->numvars; j++) f.real(x ? x[j] : 1e101);
  }
}

// The marker tells optional arrays apart: equal contents kept as partition or as poolignore fold
// after 5 or 6. A null array adds nothing, not even its marker, so each marker must stay unique.
void intarray(const int32_t *a, int marker, int n, Fold &f) {
  if (!a) return;
  f.integer(marker);
  for (int i = 0; i < n; i++) f.integer(a[i]);
}

void keptarrays(const Model *model, Fold &f) {
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  intarray(model->branchpriority, 3, n, f);
  if (model->varhintval) {
    f.integer(4);
    for (int j = 0; j < n; j++) {
      f.real(model->varhintval[j]);
      // Hints without priorities fold like hints whose priorities are all 0.
      f.integer(model->varhintpri ? model->varhintpri[j] : 0);
    }
  }
  intarray(model->partition, 5, n, f);
  intarray(model->poolignore, 6, n, f);
  intarray(model->iislbforce, 7, n, f);
  intarray(model->iisubforce, 8, n, f);
  intarray(model->iisconstrforce, 9, pd->numconstrs, f);
  intarray(model->iissosforce, 10, pd->numsos, f);
  intarray(model->iisqconstrforce, 11, pd->numqconstrs, f);
  intarray(model->iisgenconstrforce, 12, pd->numgenconstrs, f);
}

void reals(const double *a, int64_t from, int64_t to, Fold &f) {
  for (int64_t i = from; i < to; i++) f.real(a[i]);
}

// Parts of the record beyond its length are not read: such a record no
// longer describes this model.
void warmstart(Model *model, Fold &f) {
  const WarmStart *ws = model->warmstart;
  if (!ws || ws->count <= 0) return;
  const ProblemData *pd = model->pdata;
  int64_t n = pd->numvars, total = n + pd->numconstrs;
  int kind = ws->startkind;
  // The start vector holds numvars entries followed by numconstrs more. With 3 variables and 2
  // constraints, kind 2 folds entries 0 to 4 if count is 5, but only 0 to 2 if count is 3. Kind 4
  // needs count 5 and folds entries 3 and 4 alone, unless hasnlpsol holds, which brings in the
  // first three as well.
  bool withdual = (kind == 2 || kind == 4) && ws->count >= total;
  if (ws->start) {
    if (hasnlpsol(model) || kind == 2 || kind == 3) {
      if (ws->count >= n) reals(ws->start, 0, n, f);
      if (withdual) reals(ws->start, n, total, f);
    } else if (kind == 4 && withdual) {
      reals(ws->start, n, total, f);
    }
  }
  if (ws->basis && ws->basisstate == 2 && ws->count >= total) {
    for (int64_t i = 0; i < total; i++) f.integer(ws->basis[i]);
    if (hasvaliddualnorms(model))
      for (int64_t i = 0; i < total; i++)
        if (ws->basis[i] >= 0) f.real(ws->dualnorms[i]);
  }
}

// The sequence of calls is part of the result. Single and multiple objectives exclude each other,
// chosen by numobj, which also seeds the state in computefingerprint. An error from any step is
// returned at once, leaving a partial state that must not be used.
int foldall(Model *model, Fold &f) {
  ProblemData *pd = model->pdata;
  header(pd, f);
  int rc = pd->numobj != 0 ? multiobjective(model, f) : 0;
  if (rc) return rc;
  if (pd->numobj == 0) singleobjective(pd, f);
  matrix(pd, f);
  rowsandcolumns(pd, f);
  sos(pd, f);
  qconstrs(pd, f);
  conesandbilinear(pd, f);
  if (pd->numgenconstrs > 0 && (rc = hashgenconstrs(model, &f.s))) return rc;
  if (pd->numnlconstrs > 0 && (rc = hashnlconstrs(model, &f.s))) return rc;
  if ((rc = scenarios(model, f))) return rc;
  lazyandstarts(model, f);
  keptarrays(model, f);
  warmstart(model, f);
  return 0;
}

}  // namespace

int computefingerprint(Model *model, uint32_t *out) {
  *out = 0;
  if (!model->pdata) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Fold f{static_cast<uint64_t>(static_cast<int64_t>(model->pdata->numobj))};
  int rc = foldall(model, f);
  if (rc) return rc;
  // Adds the two halves modulo 2^32. A state with low half 0xFFFFFFFF and high half 1 sums to 0
  // and is reported as 1, which keeps 0 for calls that failed.
  uint32_t v = static_cast<uint32_t>(f.s) + static_cast<uint32_t>(f.s >> 32);
  *out = v ? v : 1;
  return 0;
}

}  // namespace tvk
