// The product table of a conversion of quadratic constraints: one product
// column per distinct pair of factors, and at the end the rows that tie
// each product column to its factors.
#include "presolve/qlinearization.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "lp/lp.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Replaces products of two columns by product columns while quadratic constraints are rewritten.
// newproducttable fixes the index of the first new column, registerproductdef enters columns that
// already equal or bound a product, and getproductcol finds a column for a pair or queues a new
// one. Once the queued columns are in the model, scaleproductcols may rescale them, and
// addproductrows then writes the tying rows with those scales. New columns are numbered base +
// created, so no other column may be added between making the table and addproductrows.
// evalproductcols fills in the column values at a given point.
constexpr int NOMEM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double INF = 1e30;
// Keeps entry numbers and the extra scratch slot within a 32-bit int.
constexpr int MAXCAPACITY = 1999999999;

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

// The keys live in the table's arrays, read afresh on every call so that
// the indexes survive a reallocation of those arrays.
int prodkindhash(void *data, int item, const void *) {
  const ProductTable *t = static_cast<const ProductTable *>(data);
  uint32_t i = static_cast<uint32_t>(t->pairs[2 * item]), j = static_cast<uint32_t>(t->pairs[2 * item + 1]);
  // The kind goes through unsigned char so that the hash doesn't depend on whether char is signed;
  // the unsigned arithmetic below may wrap without harm.
  uint32_t k = static_cast<uint32_t>(static_cast<unsigned char>(t->kinds[item]));
  return static_cast<int>(k * 0xffffffu + i * 0xffffu + j);
}
int prodkindequal(void *data, int stored, int item, const void *) {
  const ProductTable *t = static_cast<const ProductTable *>(data);
  bool same = t->pairs[2 * stored] == t->pairs[2 * item] && t->pairs[2 * stored + 1] == t->pairs[2 * item + 1] &&
              t->kinds[stored] == t->kinds[item];
  // Zero means equal, as in a comparison function; the hash table relies on this sense.
  return same ? 0 : 1;
}
int prodpairhash(void *data, int item, const void *) {
  const ProductTable *t = static_cast<const ProductTable *>(data);
  uint32_t i = static_cast<uint32_t>(t->pairs[2 * item]), j = static_cast<uint32_t>(t->pairs[2 * item + 1]);
  return static_cast<int>(j + i * 0xffffu);
}
int prodpairequal(void *data, int stored, int item, const void *) {
  const ProductTable *t = static_cast<const ProductTable *>(data);
  bool same = t->pairs[2 * stored] == t->pairs[2 * item] && t->pairs[2 * stored + 1] == t->pairs[2 * item + 1];
  return same ? 0 : 1;
}

// Writes the candidate key into the free slot at position count and looks
// it up; the entry number or -1.
int lookup(ProductTable *t, HashTable *index, int i, int j, char kind) {
  // The hash callbacks know entries by number only, so the candidate has to sit in the arrays. The
  // arrays hold capacity + 1 slots, which leaves this one free even when the table is full.
  // Sorting the factors makes (5, 2) and (2, 5) the same key.
  t->pairs[2 * t->count] = std::min(i, j);
  t->pairs[2 * t->count + 1] = std::max(i, j);
  t->kinds[t->count] = kind;
  int e = hashtablefind(index, t->count, nullptr);
  return e == HASH_NOTFOUND ? -1 : e;
}

// 'B', or 'I' with both bounds in {0, 1}.
bool binarylike(const ProblemData *pd, int j) {
  if (pd->vtype[j] == 'B') return true;
  // Exact comparison: an integer column fixed at 0 or at 1 also counts, while one with bounds [0,
  // 2] doesn't.
  auto zeroone = [](double v) { return v == 0.0 || v == 1.0; };
  return pd->vtype[j] == 'I' && zeroone(pd->lb[j]) && zeroone(pd->ub[j]);
}

double scaleof(const ProductTable *t, int column) {
  // Columns the model had before the table was made, and all columns before scaling, have scale 1.
  if (!t->scales || column < t->base || column >= t->base + t->created) return 1.0;
  return t->scales[column - t->base];
}

// Bounds and type of a new product column over the factor bounds.
void productbounds(const ProblemData *pd, int i, int j, int type, double *lo, double *hi, char *vtype) {
  // A big-M column measures the other factor from its lower bound, so it starts at 0: with b in
  // [0, 1] and v in [2, 7] its range is 0 to 1 * 5 = 5. In the other cases the upper bound is the
  // negated minimum of the negated term.
  if (type == PRODUCT_BIGM) {
    double ri = pd->ub[i] - pd->lb[i], rj = pd->ub[j] - pd->lb[j];
    *lo = 0.0;
    *hi = ri >= INF || rj >= INF ? INF : std::min(INF, ri * rj);
  } else if (i == j) {
    *lo = mintermsqr(i, pd->lb, pd->ub, 1.0, INF);
    *hi = -mintermsqr(i, pd->lb, pd->ub, -1.0, INF);
  } else {
    *lo = mintermbilin(i, j, pd->lb, pd->ub, 1.0, INF);
    *hi = -mintermbilin(i, j, pd->lb, pd->ub, -1.0, INF);
  }
  *lo = std::max(*lo, -INF);
  *hi = std::min(*hi, INF);
  // One continuous factor makes the product continuous. Otherwise it is integer, and binary when
  // the bounds came out as exactly 0 and 1.
  if (pd->vtype[i] == 'C' || pd->vtype[j] == 'C') *vtype = 'C';
  else *vtype = *lo == 0.0 && *hi == 1.0 ? 'B' : 'I';
}

// The factors of a type 0 or 1 entry: b binary-like, v the other. False
// when neither is binary-like.
bool splitfactors(const ProblemData *pd, int i, int j, int *b, int *v) {
  // When both factors are binary-like, the first one takes the role of b, so addproductrows and
  // evalproductcols agree on which factor is shifted.
  if (binarylike(pd, i)) {
    *b = i;
    *v = j;
    return true;
  }
  if (binarylike(pd, j)) {
    *b = j;
    *v = i;
    return true;
  }
  return false;
}

int addrow(Model *model, int n, const int *ind, const double *val, char sense, double rhs) {
  return TVKaddconstr(handle(model), n, ind, val, sense, rhs, nullptr);
}

int definerows(Model *model, int i, int j, int z, char kind, double g) {
  // A column that must lie above a square gives the convex constraint g*x^2 - z <= 0, which can be
  // stated directly as a quadratic constraint.
  if (kind == '>' && i == j) {
    const double mone = -1.0;
    return TVKaddqconstr(handle(model), 1, &z, &mone, 1, &i, &i, &g, '<', 0.0, nullptr);
  }
  const double one = 1.0;
  // Any other kind becomes z - g*x_i*x_j (kind) 0 with the product as a bilinear term; '<' thus
  // keeps z below the product and '=' ties both sides.
  return addconstrinternal(model->env, model, 1, &z, &one, i, j, kind, -g, 0.0, nullptr, 1);
}

// z = b*v through two SOS1 pairs: y = v - z is free, s = 1 - b; {b, y}
// and {s, z} may each have one non-zero member.
int sosrows(Model *model, int b, int v, int z, int y) {
  // y and s are the two columns queued next; their indexes are computed beforehand because the
  // rows and sets below refer to them while they are still pending.
  const int s = y + 1;
  const double lb[2] = {-INF, 0.0}, ub[2] = {INF, 1.0};
  const char vtype[2] = {'C', 'B'};
  if (int rc = TVKaddvars(handle(model), 2, 0, nullptr, nullptr, nullptr, nullptr, lb, ub, vtype, nullptr))
    return rc;
  // The row -v + z + y = 0 defines y = v - z.
  const int link[3] = {v, z, y};
  const double linkval[3] = {-1.0, 1.0, 1.0};
  if (int rc = addrow(model, 3, link, linkval, '=', 0.0)) return rc;
  const int comp[2] = {b, s};
  const double compval[2] = {1.0, 1.0};
  if (int rc = addrow(model, 2, comp, compval, '=', 1.0)) return rc;
  const int types[2] = {1, 1};  // SOS of type 1
  const int beg[2] = {0, 2};
  // With b = 1 the first set forces y = 0, hence z = v. With b = 0 the complement s is 1 and the
  // second set forces z = 0. No bound on v is needed for either case. The weights just order the
  // two members within a set.
  const int ind[4] = {b, y, s, z};
  const double weight[4] = {0.0, 1.0, 0.0, 1.0};
  return TVKaddsos(handle(model), 2, 4, types, beg, ind, weight);
}

// McCormick rows of z = g*b*(v - lb_v) for the sides the kind asks for.
int bigmrows(Model *model, int b, int v, int z, char kind, double g) {
  const ProblemData *pd = model->pdata;
  const double lbv = pd->lb[v], ubv = pd->ub[v];
  // The largest value of z, reached at b = 1 and v = ub_v. For v in [2, 7] and g = 1 it is 5; at b
  // = 1, v = 4 the rows below give z <= 5, z <= 2 and z >= 5 + 4 - 7 = 2, so z = 2.
  const double c = (ubv - lbv) * g;
  if (kind == '<' || kind == '=') {
    // For two binary-like factors a single row 2z <= g*(b + v) replaces the two. It is weaker in
    // the relaxation, but z is integer here: with b = 1, v = 0 and g = 1 it leaves z <= 0.5, hence
    // z = 0.
    if (model->env->PreQLinearize == 2 && binarylike(pd, v)) {
      const int ind[3] = {b, v, z};
      const double val[3] = {-g, -g, 2.0};
      if (int rc = addrow(model, 3, ind, val, '<', 0.0)) return rc;
    } else {
      const int ind1[2] = {z, b};
      const double val1[2] = {1.0, -c};
      if (int rc = addrow(model, 2, ind1, val1, '<', 0.0)) return rc;
      const int ind2[2] = {z, v};
      const double val2[2] = {1.0, -g};
      if (int rc = addrow(model, 2, ind2, val2, '<', -g * lbv)) return rc;
    }
  }
  if (kind == '>' || kind == '=') {
    // States z >= c*b + g*(v - ub_v). At b = 1 this is g*(v - lb_v); at b = 0 the right side is at
    // most 0 and the column's own lower bound 0 does the work.
    const int ind[3] = {b, v, z};
    const double val[3] = {c, g, -1.0};
    if (int rc = addrow(model, 3, ind, val, '<', g * ubv)) return rc;
  }
  return 0;
}

// Largest magnitude of column j in the linear parts of the quadratic and
// bilinear constraints and in the matrix, at least 1.
double largestcoef(const ProblemData *pd, int j) {
  // Starting at 1 means that scaling never enlarges a coefficient.
  double f = 1.0;
  const int nlq = pd->numqconstrs > 0 && pd->qclbeg ? pd->qclbeg[pd->numqconstrs] : 0;
  for (int p = 0; p < nlq; p++)
    if (pd->qclind[p] == j) f = std::max(f, std::fabs(pd->qclval[p]));
  const int nlb = pd->numbilinear > 0 && pd->bilinbeg ? pd->bilinbeg[pd->numbilinear] : 0;
  for (int p = 0; p < nlb; p++)
    if (pd->bilinind[p] == j) f = std::max(f, std::fabs(pd->bilinval[p]));
  for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++) f = std::max(f, std::fabs(pd->vval[p]));
  return f;
}

}  // namespace

int newproducttable(Env *env, Model *model, ProductTable **out, int64_t estimate) {
  *out = nullptr;
  ProductTable *t = envzalloc<ProductTable>(env, 1);
  if (!t) return NOMEM;
  int64_t cap = std::clamp<int64_t>(estimate, 100, MAXCAPACITY);
  t->capacity = static_cast<int32_t>(cap);
  // The first product column will get this index, so the model must have no other columns waiting
  // to be added.
  t->base = model->pdata->numvars;
  const size_t slots = static_cast<size_t>(cap) + 1;
  t->pairs = envalloc<int32_t>(env, 2 * slots);
  t->kinds = envalloc<char>(env, slots);
  t->types = envalloc<int32_t>(env, static_cast<size_t>(cap));
  t->columns = envalloc<int32_t>(env, static_cast<size_t>(cap));
  const int buckets = nextprime(t->capacity);
  int rc = !t->pairs || !t->kinds || !t->types || !t->columns ? NOMEM : 0;
  if (!rc) rc = hashtablenew(env, &t->kindindex, 1024, buckets, t, prodkindhash, prodkindequal);
  if (!rc) rc = hashtablenew(env, &t->pairindex, 1024, buckets, t, prodpairhash, prodpairequal);
  // The table was allocated zeroed, so freeproducttable can release whatever part of it was made.
  if (rc) {
    freeproducttable(env, &t);
    return NOMEM;
  }
  *out = t;
  return 0;
}

void freeproducttable(Env *env, ProductTable **table) {
  ProductTable *t = *table;
  if (!t) return;
  hashtablefree(env, &t->kindindex);
  hashtablefree(env, &t->pairindex);
  envfreep(env, &t->pairs);
  envfreep(env, &t->kinds);
  envfreep(env, &t->types);
  envfreep(env, &t->columns);
  envfreep(env, &t->scales);
  envfreearray(env, t);
  *table = nullptr;
}

int addproductentry(Env *env, ProductTable *t, int i, int j, char kind, int type, int column) {
  // Doubles the room, 100 to 200 for instance. The capacity is raised only after all four arrays
  // have grown, so a failure halfway leaves a table that still works with its old capacity.
  if (t->count >= t->capacity) {
    int64_t cap = std::max<int64_t>(2 * static_cast<int64_t>(t->capacity), t->count + 1);
    if (cap > MAXCAPACITY) return NOMEM;
    const size_t slots = static_cast<size_t>(cap) + 1;
    if (!envresize(env, &t->pairs, 2 * slots) || !envresize(env, &t->kinds, slots) ||
        !envresize(env, &t->types, static_cast<size_t>(cap)) || !envresize(env, &t->columns, static_cast<size_t>(cap)))
      return NOMEM;
    t->capacity = static_cast<int32_t>(cap);
  }
  const int e = t->count;
  t->pairs[2 * e] = std::min(i, j);
  t->pairs[2 * e + 1] = std::max(i, j);
  t->kinds[e] = kind;
  t->types[e] = type;
  t->columns[e] = column;
  // The index reads the key from slot e, so the slot must be filled first. The count rises only
  // after the insert; until then the slot still counts as free.
  if (int rc = hashtableinsert(env, type == PRODUCT_MODEL ? t->kindindex : t->pairindex, e)) return rc;
  t->count++;
  return 0;
}

int getproductcol(Env *env, Model *model, ProductTable *t, int a, int b, char kind, int type, int *column,
                  double objcoef) {
  // A '>' square is the one request that definerows can state as a convex constraint; anything
  // else sets the flag for good.
  if (kind != '>' || a != b) t->nonsquare = 1;
  if (column) *column = -1;
  int e = -1;
  // A column the model already defines is looked up here for equality requests alone. One-sided
  // requests go straight to the pair index, where the kind isn't part of the key.
  if (kind == '=') e = lookup(t, t->kindindex, a, b, kind);
  if (e < 0) e = lookup(t, t->pairindex, a, b, kind);
  if (e >= 0) {
    // A pair first requested as '<' and now as '>' needs both sides, so addproductrows must later
    // write the rows for '='.
    if (t->kinds[e] != kind) t->kinds[e] = '=';
    if (column) *column = t->columns[e];
    return 0;
  }
  const int z = t->base + t->created;
  if (int rc = addproductentry(env, t, a, b, kind, type, z)) return rc;
  const ProblemData *pd = model->pdata;
  double lo, hi;
  char vtype;
  productbounds(pd, std::min(a, b), std::max(a, b), type, &lo, &hi, &vtype);
  // objcoef is in stored form, while the model-change call takes it in the model's own sense.
  const double obj = objcoef * pd->modelsense;
  if (int rc = TVKaddvars(handle(model), 1, 0, nullptr, nullptr, nullptr, &obj, &lo, &hi, &vtype, nullptr)) return rc;
  // Counted only after the column was queued, which keeps base + created the index of the next
  // one.
  t->created++;
  if (column) *column = z;
  return 0;
}

int registerproductdef(Env *env, ProductTable *t, int lincount, const int *linind, const double *linval, int x,
                       int y, char sense, double q, double rhs) {
  // Accepts just q*x*y - q*w (sense) 0, with one linear term, zero right side and q not tiny. A
  // row of another shape is no error; it is simply not noted.
  if (lincount != 1 || std::fabs(rhs) > 1e-10 || std::fabs(q) < 0.001 || std::fabs(q + linval[0]) > 1e-10) return 0;
  char kind = sense;
  // Dividing by a positive q and moving w across turns the sense around: 2*x*y - 2*w <= 0 says w
  // >= x*y, kind '>'. With a negative q the two reversals cancel.
  if (q > 0 && sense != '=') kind = sense == '<' ? '>' : '<';
  int e = lookup(t, t->kindindex, x, y, kind);
  // An equality already covers either single side, so a weaker definition of the same pair isn't
  // entered.
  if (e < 0 && kind != '=') e = lookup(t, t->kindindex, x, y, '=');
  if (e >= 0) return 0;
  return addproductentry(env, t, x, y, kind, PRODUCT_MODEL, linind[0]);
}

// Substitutes z' = g*z so that the largest linear coefficient of z becomes 1. It edits the model
// data in place, so the created columns must already be applied, and it must run before
// addproductrows, which builds its rows from the scales.
int scaleproductcols(Model *model, ProductTable *t) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  // The matrix values change below, which would leave a row-wise copy out of date.
  freerowmatrix(env, &pd->rowmatrix);
  double *f = nullptr;
  for (int e = 0; e < t->count; e++) {
    const int z = t->columns[e];
    // Integer columns are left out because g*z would no longer take just integer values. SOS1 and
    // model-defined columns keep their scale too.
    if ((t->types[e] != PRODUCT_BIGM && t->types[e] != PRODUCT_DEFINE) || z < t->base ||
        z >= t->base + t->created || pd->vtype[z] != 'C')
      continue;
    if (!f) {
      f = envalloc<double>(env, static_cast<size_t>(t->created));
      if (!f) return NOMEM;
      std::fill(f, f + t->created, 0.0);
    }
    // During this pass 1 marks a column that may be scaled and 0 one that may not; the next loop
    // turns the marks into factors.
    f[z - t->base] = 1.0;
  }
  if (!f) return 0;
  bool scaled = false;
  for (int k = 0; k < t->created; k++) {
    if (f[k] == 0.0) {
      f[k] = 1.0;
      continue;
    }
    const int z = t->base + k;
    const double g = largestcoef(pd, z);
    if (g <= 1.000001) {
      f[k] = 1.0;
      continue;
    }
    f[k] = g;
    scaled = true;
    // With g = 8 a coefficient 8 becomes 1 and an upper bound 5 becomes 40, so each term keeps its
    // value. Infinite bounds are left alone.
    for (int64_t p = pd->vbeg[z]; p < pd->vbeg[z] + pd->vlen[z]; p++) pd->vval[p] /= g;
    if (pd->lb[z] > -INF) pd->lb[z] *= g;
    if (pd->ub[z] < INF) pd->ub[z] *= g;
    pd->obj[z] /= g;
  }
  if (!scaled) {
    envfreearray(env, f);
    return 0;
  }
  auto divide = [&](const int32_t *ind, double *val, int count) {
    for (int p = 0; p < count; p++) {
      const int k = ind[p] - t->base;
      if (k >= 0 && k < t->created) val[p] /= f[k];
    }
  };
  if (pd->numqconstrs > 0 && pd->qclbeg) divide(pd->qclind, pd->qclval, pd->qclbeg[pd->numqconstrs]);
  if (pd->numbilinear > 0 && pd->bilinbeg) divide(pd->bilinind, pd->bilinval, pd->bilinbeg[pd->numbilinear]);
  envfreep(env, &t->scales);
  // The table takes over f, and from here on scaleof returns these factors.
  t->scales = f;
  return 0;
}

int addproductrows(Model *model, ProductTable *t, double bigm) {
  const ProblemData *pd = model->pdata;
  int soscount = 0;
  for (int e = 0; e < t->count; e++) {
    const int i = t->pairs[2 * e], j = t->pairs[2 * e + 1], z = t->columns[e];
    const double g = scaleof(t, z);
    int b = -1, v = -1;
    switch (t->types[e]) {
      case PRODUCT_DEFINE:
        if (int rc = definerows(model, i, j, z, t->kinds[e], g)) return rc;
        break;
      case PRODUCT_SOS1:
        if (!splitfactors(pd, i, j, &b, &v)) return TVK_ERROR_Q_NOT_PSD;
        // Each SOS1 entry appends two columns behind the product columns: with base 100 and 3
        // created columns the first pair is 103 and 104, the second 105 and 106.
        if (int rc = sosrows(model, b, v, z, t->base + t->created + 2 * soscount)) return rc;
        soscount++;
        break;
      case PRODUCT_BIGM:
        // A factor range beyond bigm would make the rows too loose to use, so the pair is refused.
        if (!splitfactors(pd, i, j, &b, &v) || pd->ub[v] - pd->lb[v] > bigm) return TVK_ERROR_Q_NOT_PSD;
        if (int rc = bigmrows(model, b, v, z, t->kinds[e], g)) return rc;
        break;
      default:
        break;
    }
  }
  return 0;
}

int productnonsquare(const ProductTable *t) { return t->nonsquare; }

void evalproductcols(const Model *model, double *point, const ProductTable *t) {
  const ProblemData *pd = model->pdata;
  for (int e = 0; e < t->count; e++) {
    const int z = t->columns[e];
    // A column the model defined itself already has its value in the point.
    if (z < t->base || z >= t->base + t->created) continue;
    int i = t->pairs[2 * e], j = t->pairs[2 * e + 1];
    double shift = 0.0;
    // A big-M column is the product with the other factor measured from
    // its lower bound.
    if (t->types[e] == PRODUCT_BIGM && splitfactors(pd, i, j, &i, &j)) shift = pd->lb[j];
    const double xi = point[i], xj = point[j];
    point[z] = xi == 1e101 || xj == 1e101 ? 1e101 : xi * scaleof(t, z) * (xj - shift);
  }
}

}  // namespace tvk
