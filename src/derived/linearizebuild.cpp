// The linearized model: a copy without the quadratic objective, one
// auxiliary variable and one row per group of products (one product, or
// all products of one linearization variable), the linear corrections of
// squares of binaries and of fixed factors, and the products of two
// non-binary variables added back as quadratic terms.
//
// A group with auxiliary z, linearization variable b and products
// (b, x_j, c_j) gets, with scale s and a_j = c_j / s, L and H the least and
// largest value of sum a_j x_j over the bounds:
//   sum a_j x_j + (H - L) b - z <= H,   0 <= z <= H - L,   cost s on z and
//   s L added to b's cost,
// so that at an optimum s z + s L b equals b sum c_j x_j.
#include <cmath>

#include "derived/derived.h"
#include "derived/linearize.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double NEAR_INTEGER = 1e-10;
constexpr double NEAR_ONE = 1e-13;
constexpr double GCD_LOW = 1e-4, GCD_HIGH = 1e4;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

bool continuous(const ProblemData *pd, int j) { return !pd->vtype || pd->vtype[j] == 'C'; }

// The groups and their auxiliary columns.
struct Groups {
  int64_t count = 0;
  EnvArray<int64_t> first;   // per group: its first product; count + 1 entries
  EnvArray<double> scale, low, high;
  EnvArray<char> type;
  explicit Groups(Env *env) : first(env), scale(env), low(env), high(env), type(env) {}
};

int makegroups(const Linearize &L, int mode, Groups &g) {
  if (!g.first.make(L.count + 1)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t i = 0; i < L.count; i++)
    if (mode == 1 || i == 0 || L.b[i] != L.b[i - 1]) g.first[g.count++] = i;
  g.first[g.count] = L.count;
  if (!g.scale.make(g.count) || !g.low.make(g.count) || !g.high.make(g.count) || !g.type.make(g.count))
    return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Scale, value range and type of group k; a receives a_j of its products.
int sizegroup(const Linearize &L, Groups &g, int64_t k, double *a) {
  const ProblemData *pd = L.model->pdata;
  int64_t from = g.first[k], to = g.first[k + 1];
  int len = static_cast<int>(to - from);
  bool allinteger = true;
  for (int64_t i = from; i < to; i++) allinteger = allinteger && !continuous(pd, L.x[i]);
  double s = std::fabs(L.coef[L.term[from]]);
  if (len > 1) {
    for (int i = 0; i < len; i++) a[i] = L.coef[L.term[from + i]];
    double d = allinteger ? gcddblvec(len, a) : 0.0;
    s = allinteger && d >= GCD_LOW && d <= GCD_HIGH ? (std::fabs(d - 1.0) <= NEAR_ONE ? 1.0 : d) : 1.0;
  }
  double lo = 0.0, hi = 0.0;
  bool integral = len > 1 && allinteger;
  for (int i = 0; i < len; i++) {
    int64_t p = from + i;
    a[i] = L.coef[L.term[p]] / s;
    double v1 = a[i] * pd->lb[L.x[p]], v2 = a[i] * pd->ub[L.x[p]];
    lo += std::fmin(v1, v2);
    hi += std::fmax(v1, v2);
    integral = integral && std::fabs(a[i] - std::round(a[i])) <= NEAR_INTEGER;
  }
  char t = 'C';
  if (integral) {
    lo = std::round(lo);
    hi = std::round(hi);
    t = hi - lo == 1.0 ? 'B' : 'I';
  }
  g.scale[k] = s;
  g.low[k] = lo;
  g.high[k] = hi;
  g.type[k] = t;
  return 0;
}

// The linear corrections in stored form: squares of binaries become
// linear, fixed factors fold into the other factor or the constant.
void corrections(const Linearize &L, double *obj, double *constant) {
  const ProblemData *pd = L.model->pdata;
  for (int t = 0; t < L.nq; t++) {
    int r = pd->qrow[t], c = pd->qcol[t];
    double v = L.coef[t];
    bool fr = L.mark[r] == LIN_FIXED, fc = L.mark[c] == LIN_FIXED;
    if (fr && fc)
      *constant += v * pd->lb[r] * pd->lb[c];
    else if (fr)
      obj[c] += v * pd->lb[r];
    else if (fc)
      obj[r] += v * pd->lb[c];
    else if (r == c && L.mark[r] != LIN_KEPT)
      obj[r] += v;
  }
}

int addrows(const Linearize &L, const Groups &g, Model *copy, const double *a) {
  int n = L.n;
  int64_t rows = g.count, nz = L.count + 2 * rows;
  EnvArray<int64_t> beg(L.env);
  EnvArray<int32_t> ind(L.env);
  EnvArray<double> val(L.env), rhs(L.env);
  EnvArray<char> sense(L.env);
  if (!beg.make(rows) || !ind.make(nz) || !val.make(nz) || !rhs.make(rows) || !sense.make(rows))
    return TVK_ERROR_OUT_OF_MEMORY;
  int64_t e = 0;
  for (int64_t k = 0; k < rows; k++) {
    beg[k] = e;
    for (int64_t i = g.first[k]; i < g.first[k + 1]; i++) {
      ind[e] = L.x[i];
      val[e++] = a[i];
    }
    ind[e] = L.b[g.first[k]];
    val[e++] = g.high[k] - g.low[k];
    ind[e] = static_cast<int32_t>(n + k);
    val[e++] = -1.0;
    sense[k] = '<';
    rhs[k] = g.high[k];
  }
  int rc = TVKXaddconstrs(handle(copy), static_cast<int>(rows), e, beg.get(), ind.get(), val.get(), sense.get(),
                          rhs.get(), nullptr);
  return rc ? rc : applypendingchanges(copy);
}

// The kept products as quadratic terms, given with the user's coefficient.
int addkept(const Linearize &L, Model *copy) {
  if (L.kept == 0) return 0;
  const ProblemData *pd = L.model->pdata;
  double sigma = pd->modelsense == -1 ? -1.0 : 1.0;
  EnvArray<int32_t> r(L.env), c(L.env);
  EnvArray<double> v(L.env);
  if (!r.make(L.kept) || !c.make(L.kept) || !v.make(L.kept)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t k = 0; k < L.kept; k++) {
    int t = L.keep[k];
    r[k] = pd->qrow[t];
    c[k] = pd->qcol[t];
    v[k] = sigma * L.coef[t];
  }
  int rc = TVKaddqpterms(handle(copy), static_cast<int>(L.kept), r.get(), c.get(), v.get());
  return rc ? rc : applypendingchanges(copy);
}

int addauxiliaries(const Linearize &L, const Groups &g, Model *copy) {
  EnvArray<double> ub(L.env);
  if (!ub.make(g.count)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t k = 0; k < g.count; k++) ub[k] = g.high[k] - g.low[k];
  int rc = TVKdelq(handle(copy));
  if (!rc) rc = TVKaddvars(handle(copy), static_cast<int>(g.count), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                           ub.get(), g.type.get(), nullptr);
  return rc ? rc : applypendingchanges(copy);
}

}  // namespace

int linbuild(Linearize &L, int mode, Model **out) {
  const ProblemData *pd = L.model->pdata;
  Groups g(L.env);
  EnvArray<double> a(L.env);
  int rc = makegroups(L, mode, g);
  if (!rc && !a.make(L.count)) rc = TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t k = 0; k < g.count && !rc; k++) rc = sizegroup(L, g, k, a.get() + g.first[k]);
  if (!rc && int64_t{L.n} + g.count > INT32_MAX) rc = TVK_ERROR_OUT_OF_MEMORY;
  EnvArray<double> obj(L.env);
  if (!rc && !obj.make(L.n + g.count)) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (rc) return rc;
  double constant = 0.0;
  for (int j = 0; j < L.n; j++) obj[j] = pd->obj[j];
  corrections(L, obj.get(), &constant);
  for (int64_t k = 0; k < g.count; k++) {
    obj[L.n + k] = g.scale[k];
    obj[L.b[g.first[k]]] += g.scale[k] * g.low[k];
  }
  Model *copy = nullptr;
  rc = copymodelcore(L.model, nullptr, &copy, 0, 0, 0, 0, 1);
  if (!rc) rc = addauxiliaries(L, g, copy);
  if (!rc) rc = addrows(L, g, copy, a.get());
  if (!rc) {
    // Written in stored form, where every correction was made.
    ProblemData *cp = copy->pdata;
    for (int64_t j = 0; j < L.n + g.count; j++) cp->obj[j] = obj[j];
    cp->objcon += constant;
    cp->objbounded = -1;
    copy->fingerprint = 0;
    rc = addkept(L, copy);
  }
  if (rc) {
    freemodelinternal(&copy);
    return rc;
  }
  copy->env->FuncNonlinear = L.env->FuncNonlinear;
  *out = copy;
  return 0;
}

}  // namespace tvk
