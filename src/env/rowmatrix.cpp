/*
 * Turns column-wise and constraint-wise problem data into per-row and per-variable lists by
 * counting: one pass counts the entries of each target, a running sum turns the counts into block
 * offsets, and a second pass places the entries. getrowmatrix builds the cache on first demand;
 * buildrowmatrix fills a zeroed record through buildall and attaches it to the problem data only
 * after all steps succeeded. The product index is filtered out of the quadratic index and
 * therefore comes after it. Counting and filling must visit the same entries, or blocks would run
 * into each other.
 */
#include "env/rowmatrix.h"

#include <cstring>

#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlquery.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Positions in the index are int32_t, which ends at 2,147,483,647; the limit for the quadratic
// entries stays below that.
constexpr int64_t MAX_QC_ENTRIES = 2000000000;

// Without an ends array the blocks are packed and block i ends where i + 1 begins, so beg then
// needs one entry more than there are blocks.
int32_t endof(const int32_t *beg, const int32_t *ends, int i) { return ends ? ends[i] : beg[i + 1]; }

// Entries that the quadratic constraints contribute to the index: every
// linear term, every quadratic term, and a second one for every product
// of two different variables.
int64_t quadentries(const QuadBlock &q) {
  if (q.count < 1) return 0;
  int last = q.count - 1;
  // The ends of the last blocks stand for the number of linear and quadratic terms, which takes
  // the blocks to lie in order from 0. The sum is 64-bit because two int32_t ends can overflow
  // together.
  int64_t total = static_cast<int64_t>(endof(q.lbeg, q.lend, last)) + endof(q.qbeg, q.qend, last);
  for (int i = 0; i < q.count; i++)
    for (int32_t p = q.qbeg[i]; p < endof(q.qbeg, q.qend, i); p++)
      if (q.qrow[p] != q.qcol[p]) total++;
  return total;
}

// Must count just what fillqentries puts: a product x0*x1 adds one entry to variable 0 and one to
// variable 1, a square x0*x0 a single one.
void countqentries(const QuadBlock &q, const BilinBlock &b, int32_t *count) {
  for (int i = 0; i < q.count; i++) {
    for (int32_t p = q.lbeg[i]; p < endof(q.lbeg, q.lend, i); p++) count[q.lind[p]]++;
    for (int32_t p = q.qbeg[i]; p < endof(q.qbeg, q.qend, i); p++) {
      count[q.qrow[p]]++;
      if (q.qcol[p] != q.qrow[p]) count[q.qcol[p]]++;
    }
  }
  for (int k = 0; k < b.count; k++) {
    for (int32_t p = b.lbeg[k]; p < endof(b.lbeg, b.lend, k); p++) count[b.lind[p]]++;
    count[b.var1[k]]++;
    if (b.var2[k] != b.var1[k]) count[b.var2[k]]++;
  }
}

// Write cursor over the index arrays. Before the fill starts[var] holds the end of the variable's
// block; each put moves it down by one, so after the last put it is the block's start.
struct QIndex {
  int32_t *starts, *constr, *partner;
  double *coef;
  void put(int var, int c, int other, double v) {
    int32_t p = --starts[var];
    constr[p] = c;
    partner[p] = other;
    coef[p] = v;
  }
};

// Each entry takes the next lower free place of its variable's block, so
// the constraints and their terms are visited from the last to the first.
void fillqentries(const QuadBlock &q, const BilinBlock &b, QIndex &x) {
  // Bilinear constraints carry the highest numbers and are put first, since filling runs
  // downwards; they land at the end of each block. Within a constraint the products go before the
  // linear terms for the same reason.
  for (int k = b.count - 1; k >= 0; k--) {
    int c = q.count + k;
    x.put(b.var1[k], c, b.var2[k], b.coef[k]);
    if (b.var2[k] != b.var1[k]) x.put(b.var2[k], c, b.var1[k], b.coef[k]);
    for (int32_t p = endof(b.lbeg, b.lend, k) - 1; p >= b.lbeg[k]; p--) x.put(b.lind[p], c, -1, b.lval[p]);
  }
  for (int i = q.count - 1; i >= 0; i--) {
    for (int32_t p = endof(q.qbeg, q.qend, i) - 1; p >= q.qbeg[i]; p--) {
      x.put(q.qrow[p], i, q.qcol[p], q.qval[p]);
      if (q.qcol[p] != q.qrow[p]) x.put(q.qcol[p], i, q.qrow[p], q.qval[p]);
    }
    for (int32_t p = endof(q.lbeg, q.lend, i) - 1; p >= q.lbeg[i]; p--) x.put(q.lind[p], i, -1, q.lval[p]);
  }
}

template <class T> void keeporfree(Env *env, T *array, T **out) {
  if (out)
    *out = array;
  else
    envfree(env, array);
}

// ---- Steps of the build ---------------------------------------------------

int buildrows(Env *env, const ProblemData *pd, RowMatrix *r) {
  // Without rows all arrays stay null; with rows but no columns the zeroed offsets already
  // describe empty rows.
  int m = pd->numconstrs, n = pd->numvars;
  if (m <= 0) return 0;
  r->rowbeg = envzalloc<int64_t>(env, static_cast<size_t>(m));
  r->rowend = envzalloc<int64_t>(env, static_cast<size_t>(m));
  r->rowendcopy = envzalloc<int64_t>(env, static_cast<size_t>(m));
  if (!r->rowbeg || !r->rowend || !r->rowendcopy) return TVK_ERROR_OUT_OF_MEMORY;
  if (n <= 0) return 0;
  // Columns may have gaps between them, so this end offset can exceed the number of entries; the
  // packed rows then leave the last slots unused.
  int64_t slots = pd->vbeg[n - 1] + pd->vlen[n - 1];
  if (slots > 0) {
    r->rowind = envalloc<int32_t>(env, static_cast<size_t>(slots));
    r->rowval = envalloc<double>(env, static_cast<size_t>(slots));
    if (!r->rowind || !r->rowval) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // rowend serves in turn as counter, write cursor and final row end. Rows with 2 and 1 entries
  // give counts 2, 1, then cursors 0, 2, and after the fill the ends 2, 3.
  int64_t *cursor = r->rowend;
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) cursor[pd->vind[e]]++;
  int64_t run = 0;
  for (int i = 0; i < m; i++) {
    r->rowbeg[i] = run;
    run += cursor[i];
    cursor[i] = r->rowbeg[i];
  }
  // Visiting the columns in ascending order is what leaves each row sorted by column.
  for (int j = 0; j < n; j++) {
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int64_t p = cursor[pd->vind[e]]++;
      r->rowind[p] = j;
      r->rowval[p] = pd->vval[e];
    }
  }
  std::memcpy(r->rowendcopy, r->rowend, sizeof(int64_t) * static_cast<size_t>(m));
  return 0;
}

int buildqindex(Env *env, const ProblemData *pd, RowMatrix *r) {
  QuadBlock q{pd->numqconstrs, pd->qclbeg, nullptr, pd->qclind, pd->qclval,
              pd->qcqbeg,     nullptr,    pd->qcqrow, pd->qcqcol, pd->qcqval};
  BilinBlock b{pd->numbilinear, pd->bilinbeg,  nullptr,       pd->bilinind,
               pd->bilinval,    pd->bilinvar1, pd->bilinvar2, pd->bilincoef};
  return transposeqconstrs(env, pd->numvars, q, b, &r->qstart, &r->qconstr, &r->qpartner, &r->qcoef);
}

// The test for a bilinear number comes first because qcqbeg covers only the quadratic constraints.
// With 2 quadratic constraints, number 3 is bilinear constraint 1 and is accepted without a look
// at qcqbeg.
bool isproductentry(const ProblemData *pd, const RowMatrix *r, int32_t e) {
  int c = r->qconstr[e];
  if (r->qpartner[e] == -1) return false;
  return c >= pd->numqconstrs || pd->qcqbeg[c + 1] - pd->qcqbeg[c] == 1;
}

// Counts the product entries first, so that the arrays get their exact size and stay null when
// there are none.
int buildproductindex(Env *env, const ProblemData *pd, RowMatrix *r) {
  int n = pd->numvars;
  if (!r->qstart) return 0;
  int32_t count = 0;
  for (int32_t e = 0; e < r->qstart[n]; e++)
    if (isproductentry(pd, r, e)) count++;
  if (count == 0) return 0;
  r->pstart = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  r->pconstr = envalloc<int32_t>(env, static_cast<size_t>(count));
  r->ppartner = envalloc<int32_t>(env, static_cast<size_t>(count));
  r->pcoef = envalloc<double>(env, static_cast<size_t>(count));
  if (!r->pstart || !r->pconstr || !r->ppartner || !r->pcoef) return TVK_ERROR_OUT_OF_MEMORY;
  int32_t run = 0;
  for (int j = 0; j < n; j++) {
    r->pstart[j] = run;
    for (int32_t e = r->qstart[j]; e < r->qstart[j + 1]; e++) {
      if (!isproductentry(pd, r, e)) continue;
      r->pconstr[run] = r->qconstr[e];
      r->ppartner[run] = r->qpartner[e];
      r->pcoef[run] = r->qcoef[e];
      run++;
    }
    int32_t b = r->pstart[j];
    // The block of j is complete here, so it can be sorted by itself; constraint numbers and
    // coefficients move along with the partners.
    sortintintdbl(run - b, r->ppartner + b, r->pconstr + b, r->pcoef + b);
  }
  r->pstart[n] = run;
  return 0;
}

// Runs the steps until one fails; arrays of an absent constraint kind stay null. sostype is passed
// as the include array, so an SOS whose type is not positive is left out of the lists.
int buildall(Env *env, ProblemData *pd, RowMatrix *r) {
  int rc = buildrows(env, pd, r);
  if (!rc && pd->numsos > 0)
    rc = transposepattern(env, pd->numvars, pd->numsos, pd->sostype, pd->sosbeg, nullptr, pd->sosind, &r->sosstart,
                          &r->soslist);
  if (!rc && pd->numqconstrs + pd->numbilinear > 0) rc = buildqindex(env, pd, r);
  if (!rc && pd->numqconstrs + pd->numbilinear > 0) rc = buildproductindex(env, pd, r);
  if (!rc && pd->numnlconstrs > 0)
    rc = mapnlconstrcols(env, pd->numvars, pd->numnlconstrs, pd->nlconstrs, &r->nlresstart, &r->nlreslist,
                         &r->nlargstart, &r->nlarglist);
  return rc;
}

}  // namespace

// Also takes the partly filled record of a failed build. rowfirstbin is freed along with the
// arrays built here, as the record owns it too.
void freerowmatrix(Env *env, RowMatrix **matrix) {
  if (!matrix || !*matrix) return;
  RowMatrix *r = *matrix;
  envfreep(env, &r->rowbeg);
  envfreep(env, &r->rowend);
  envfreep(env, &r->rowendcopy);
  envfreep(env, &r->rowfirstbin);
  envfreep(env, &r->rowind);
  envfreep(env, &r->rowval);
  envfreep(env, &r->sosstart);
  envfreep(env, &r->soslist);
  envfreep(env, &r->qstart);
  envfreep(env, &r->qconstr);
  envfreep(env, &r->qpartner);
  envfreep(env, &r->qcoef);
  envfreep(env, &r->pstart);
  envfreep(env, &r->pconstr);
  envfreep(env, &r->ppartner);
  envfreep(env, &r->pcoef);
  envfreep(env, &r->nlresstart);
  envfreep(env, &r->nlreslist);
  envfreep(env, &r->nlargstart);
  envfreep(env, &r->nlarglist);
  envfreep(env, matrix);
}

// The old cache goes before the new one is built, so pointers obtained from getrowmatrix end here,
// even when the build fails.
int buildrowmatrix(Env *env, ProblemData *pd) {
  freerowmatrix(env, &pd->rowmatrix);
  RowMatrix *r = envzalloc<RowMatrix>(env, 1);
  if (!r) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = buildall(env, pd, r);
  // A half-built cache would pass for a complete one with every reader
  // that tests the pointer, so a failure keeps nothing.
  if (rc) {
    freerowmatrix(env, &r);
    return rc;
  }
  pd->rowmatrix = r;
  return 0;
}

int buildrowmatrix(Model *model) {
  if (!model->pdata) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return buildrowmatrix(model->env, model->pdata);
}

// The matrix handed out still belongs to the problem data; the caller must not free it.
int getrowmatrix(Env *env, ProblemData *pd, const RowMatrix **out) {
  *out = nullptr;
  if (!pd->rowmatrix) {
    int rc = buildrowmatrix(env, pd);
    if (rc) return rc;
  }
  *out = pd->rowmatrix;
  return 0;
}

int transposepattern(Env *env, int t, int s, const int32_t *include, const int32_t *begins, const int32_t *ends,
                     const int32_t *members, int32_t **starts, int32_t **list) {
  int32_t *st = envzalloc<int32_t>(env, static_cast<size_t>(t) + 1);
  if (!st) return TVK_ERROR_OUT_OF_MEMORY;
  // The size comes from begins[s] even when ends is given, so begins needs s + 1 entries; excluded
  // sets leave slots unused.
  int32_t slots = s > 0 ? begins[s] : 0;
  int32_t *ls = nullptr;
  if (slots > 0 && !(ls = envalloc<int32_t>(env, static_cast<size_t>(slots)))) {
    envfree(env, st);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int i = 0; i < s; i++)
    if (include[i] > 0)
      for (int32_t p = begins[i]; p < endof(begins, ends, i); p++) st[members[p]]++;
  int32_t run = 0;
  for (int j = 0; j < t; j++) {
    int32_t c = st[j];
    st[j] = run;
    run += c;
  }
  for (int i = 0; i < s; i++)
    if (include[i] > 0)
      for (int32_t p = begins[i]; p < endof(begins, ends, i); p++) ls[st[members[p]]++] = i;
  // The cursors stand at the ends of their blocks: shift them back.
  for (int j = t; j > 0; j--) st[j] = st[j - 1];
  // Blocks of 2 and 1 entries leave the cursors at 2, 3; after the shift the starts read 0, 2, 3.
  st[0] = 0;
  st[t] = run;
  *starts = st;
  *list = ls;
  return 0;
}

int transposeqconstrs(Env *env, int n, const QuadBlock &quad, const BilinBlock &bilin, int32_t **starts,
                      int32_t **constr, int32_t **partner, double **coef) {
  // Tested before anything is allocated, so this error leaves nothing to free.
  if (quadentries(quad) > MAX_QC_ENTRIES) {
    seterror(env, TVK_ERROR_EXCEED_2B_NONZEROS, 0, "Quadratic constraints have more than 2 billion non-zeros");
    return TVK_ERROR_EXCEED_2B_NONZEROS;
  }
  QIndex x{envzalloc<int32_t>(env, static_cast<size_t>(n) + 1), nullptr, nullptr, nullptr};
  if (!x.starts) return TVK_ERROR_OUT_OF_MEMORY;
  countqentries(quad, bilin, x.starts);
  int32_t run = 0;
  // starts[j] becomes the end of block j, which fillqentries counts down. Counts 2, 0, 3 become 2,
  // 2, 5 and, after the fill, the starts 0, 2, 2 with 5 behind them.
  for (int j = 0; j < n; j++) {
    run += x.starts[j];
    x.starts[j] = run;
  }
  x.starts[n] = run;
  // Without entries the three entry arrays stay null, but the zeroed starts are still handed over.
  if (run > 0) {
    x.constr = envalloc<int32_t>(env, static_cast<size_t>(run));
    x.partner = envalloc<int32_t>(env, static_cast<size_t>(run));
    x.coef = envalloc<double>(env, static_cast<size_t>(run));
    if (!x.constr || !x.partner || !x.coef) {
      envfree(env, x.starts);
      envfree(env, x.constr);
      envfree(env, x.partner);
      envfree(env, x.coef);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    fillqentries(quad, bilin, x);
  }
  keeporfree(env, x.starts, starts);
  keeporfree(env, x.constr, constr);
  keeporfree(env, x.partner, partner);
  keeporfree(env, x.coef, coef);
  return 0;
}

}  // namespace tvk
