// Convexity analysis and cone rewriting of the quadratic constraints that
// the conversion for the mixed-integer search keeps. Every rewrite is an
// identity on the feasible set: a shifted head t' = t - s, a difference of
// squares of two linear forms, a star g'*w with w the star's linear form,
// or a triangle of products as a product of two linear forms; the new
// columns are defined by equality rows, so the kept constraint and those
// rows together admit exactly the original points.
#include "presolve/qcconvex.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "barrier/qpsd.h"
#include "env/env.h"
#include "env/limits.h"
#include "mip/mccormick.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "presolve/prepqccone.h"
#include "presolve/qcpconvert.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int NOTPSD = TVK_ERROR_Q_NOT_PSD;
constexpr double INF = 1e30;
constexpr double PSDSEED = 20230202;
constexpr int SOS1TYPE = 1;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// How a constraint that stays quadratic was found convex.
enum Verdict { NOTCONVEX = 0, PSD, NEGSQUARECONE, PRODUCTCONE, HYPERBOLIC, CONEFORM, BINSPLIT };

// Handles one constraint at a time in buffers that load refills. The working bounds lb and ub last
// across constraints, so what one cone form implies helps the later ones, and analyseall finally
// passes them to the model.
struct Analyser {
  Model *model;
  Env *env;
  ProblemData *pd;
  QcStore *st;
  WorkCounter *work;
  int n;
  int64_t *estcols, *estrows;
  char *vtype = nullptr;          // column types ('C' where the model keeps none)
  double *lb = nullptr, *ub = nullptr;  // working bounds (cone recognition tightens them)
  int *mark = nullptr, *occ = nullptr;
  double *dense = nullptr;
  int nextcol;  // next new column
  // The constraint at hand.
  QBuf<int> rows, cols, lcols;
  QBuf<double> vals, lvals;
  QBuf<int> savecol;
  QBuf<double> savelb, saveub;
  HomogTerms homog{};
  int count = 0, lincount = 0;
  int givencount = 0;  // terms as the constraint states them, before the zero squares
  double b = 0;
  int cfront = 0, chead = -1;  // front and head of the recognised cone form

  Analyser(Model *m, QcStore *s, WorkCounter *w)
      : model(m), env(m->env), pd(m->pdata), st(s), work(w), n(m->pdata->numvars), nextcol(m->pdata->numvars),
        rows(env), cols(env), lcols(env), vals(env), lvals(env), savecol(env), savelb(env), saveub(env) {}
  ~Analyser() {
    envfreearray(env, vtype);
    envfreearray(env, lb);
    envfreearray(env, ub);
    envfreearray(env, mark);
    envfreearray(env, occ);
    envfreearray(env, dense);
    freehomogterms(env, &homog);
  }

  int setup();
  int load(int i);
  int psdtest(int binflag, int *convex);
  int frontpsd(int cnt, const int *r, const int *c, const double *v, int *convex);
  bool binary(int j) const { return vtype[j] == 'B'; }
  bool binfactor(int k) const { return binary(rows.p[k]) || binary(cols.p[k]); }
  int simplecone(int *verdict, int *allowance);
  int coneanalysis(ConeForm **cf, int *verdict);
  void savebounds();
  void restorebounds();
  int binarysplit(int *verdict, int *splitat);
  void dropzeros();
  void tofront(int k);
  int keep(int i, int verdict, ConeForm *cf, int splitat, int *cls);
  int rewrite(ConeForm *cf);
  int newcol(double l, double u);
  int defrow(int k, const int *idx, const double *val, double rhs);
  int analyse(int i, int *cls);
};

int Analyser::setup() {
  // The two spare entries keep the arrays non-empty for a model without columns and give index n,
  // the homogenising column, a place of its own.
  size_t N = static_cast<size_t>(n + 2);
  vtype = envalloc<char>(env, N);
  lb = envalloc<double>(env, N);
  ub = envalloc<double>(env, N);
  mark = envzalloc<int>(env, N);
  occ = envzalloc<int>(env, N);
  dense = envzalloc<double>(env, N);
  if (!vtype || !lb || !ub || !mark || !occ || !dense) return OOM;
  for (int j = 0; j < n; j++) {
    vtype[j] = pd->vtype ? pd->vtype[j] : 'C';
    // Any bound of 1e30 or more in size becomes exactly 1e30 with its sign, so later tests can
    // compare against INF alone.
    lb[j] = pd->lb[j] <= -INF ? -INF : pd->lb[j];
    ub[j] = pd->ub[j] >= INF ? INF : pd->ub[j];
  }
  homog.homcol = n;
  return 0;
}

// Copies constraint i with room for the squares that may be appended.
int Analyser::load(int i) {
  const int lb0 = pd->qclbeg[i], qb0 = pd->qcqbeg[i];
  lincount = pd->qclbeg[i + 1] - lb0;
  count = pd->qcqbeg[i + 1] - qb0;
  b = pd->qcrhs[i];
  // Up to two squares per term can be appended for its columns, plus one per linear entry when
  // analyse turns those into squares. For 2 terms and 1 linear entry this gives 12.
  const int room = 3 * count + 2 * lincount + 4;
  // The linear buffers are longer because coneanalysis keeps a second copy of the linear part
  // behind the first.
  if (!rows.reserve(room) || !cols.reserve(room) || !vals.reserve(room) || !lcols.reserve(lincount + room) ||
      !lvals.reserve(lincount + room))
    return OOM;
  for (int k = 0; k < count; k++) {
    rows.p[k] = pd->qcqrow[qb0 + k];
    cols.p[k] = pd->qcqcol[qb0 + k];
    vals.p[k] = pd->qcqval[qb0 + k];
  }
  for (int k = 0; k < lincount; k++) {
    lcols.p[k] = pd->qclind[lb0 + k];
    lvals.p[k] = pd->qclval[lb0 + k];
  }
  givencount = count;
  // Squares with coefficient zero are appended here. dropzeros removes them before cone
  // recognition and before the constraint is stored.
  addzerodiagterms(&count, rows.p, cols.p, vals.p, mark);
  return 0;
}

int Analyser::psdtest(int binflag, int *convex) {
  int64_t old = 0, unused = 0;
  // The check runs under a fixed seed, so its answer does not depend on the seed set in the model.
  // The old seed is put back before any return.
  setmodelseed(model, static_cast<int64_t>(PSDSEED), &old);
  int rc = 0;
  *convex = 0;
  if (env->TORV_PAR_QPSDADJUST != 0) {
    int adjusted = 0;
    // This variant receives the terms and the linear part by pointer, so after it the buffers, not
    // the model's data, describe the constraint.
    rc = checkqpsd(model, &lincount, lcols.p, lvals.p, count, rows.p, cols.p, vals.p, mark, binflag, &adjusted, work);
    *convex = !rc && adjusted;
  } else {
    int dim = 0, zero = 0;
    BarrierWork *w = nullptr;
    BarrierFactor *f = nullptr;
    rc = checkqconstrpsd(model, 0, binflag, count, rows.p, cols.p, vals.p, &dim, &zero, &w, &f, work);
    freepsdcheckrecs(env, w, f);
    // Not being positive semidefinite is an answer here and not an error; other codes are passed
    // on.
    if (rc == NOTPSD) rc = 0;
    else if (!rc) *convex = 1;
  }
  setmodelseed(model, old, &unused);
  if (rc) return rc;
  // A limit reached during the check makes the result unusable, so the status itself is returned
  // as a nonzero code.
  return stoppedbylimit(model->status) ? model->status : 0;
}

// The front part of a cone form must be PSD on its own.
int Analyser::frontpsd(int cnt, const int *r, const int *c, const double *v, int *convex) {
  int dim = 0, zero = 0;
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  // The check is repeated for a part of the terms only, since a cone form is convex only if what
  // remains beside its head is.
  int rc = checkqconstrpsd(model, 0, 0, cnt, r, c, v, &dim, &zero, &w, &f, work);
  freepsdcheckrecs(env, w, f);
  *convex = rc == 0;
  if (rc == NOTPSD) rc = 0;
  if (rc) return rc;
  return stoppedbylimit(model->status) ? model->status : 0;
}

// At most one term that spoils convexity of sum q x_i x_j <= b (b <= 0, no
// linear part): a negative square or a product of sign-fixed factors.
int Analyser::simplecone(int *verdict, int *allowance) {
  const double tol = b <= -1e-6 ? 0.0 : 1e-6;
  int spoil = 0, products = 0;
  for (int k = 0; k < count && spoil <= 1; k++) {
    const int i = rows.p[k], j = cols.p[k];
    if (i == j) {
      // A negative square whose column may be negative counts twice and so rules the form out
      // alone. For x^2 + y^2 - z^2 <= 0 with z >= 0 the count is 1, which is allowed.
      if (vals.p[k] < 0) spoil += 1 + (lb[i] < -1e-10);
      continue;
    }
    double lo[2] = {lb[i], lb[j]}, hi[2] = {ub[i], ub[j]};
    spoil += 1 + productsigncheck(0, 1, lo, hi, 0, vals.p[k], tol);
    products++;
  }
  // More than one spoiling term means there is no simple cone, and analyse goes on with the
  // general recognition.
  if (spoil > 1) return 0;
  if (products == 0) {
    *verdict = NEGSQUARECONE;
    return 1;
  }
  if (env->TORV_PAR_ROTCONEASBILIN == 1) {
    int sq = 0;
    bool allbin = true;
    for (int k = 0; k < count; k++)
      if (rows.p[k] == cols.p[k] && std::fabs(vals.p[k]) > 1e-13) {
        sq++;
        allbin = allbin && binary(rows.p[k]);
      }
    // With this option, two or more squares that are all of binaries make the function decline the
    // cone. It grants the nonconvex allowance instead, so a linearisable constraint can still be
    // linearised.
    if (allbin && sq >= 2) {
      *allowance = 1;
      return 0;
    }
  }
  for (int k = 0; k < count; k++) {
    const int i = rows.p[k], j = cols.p[k];
    if (i == j) continue;
    double lo[2] = {lb[i], lb[j]}, hi[2] = {ub[i], ub[j]};
    // The second pass lets the sign check adjust the factor bounds and stores them. It runs only
    // after the whole constraint has been accepted, so a declined one leaves the working bounds
    // unchanged.
    productsigncheck(0, 1, lo, hi, 1, vals.p[k], tol);
    lb[i] = lo[0], lb[j] = lo[1], ub[i] = hi[0], ub[j] = hi[1];
  }
  *verdict = PRODUCTCONE;
  return 1;
}

// A column that occurs in several terms is saved several times. That does no harm, as its bounds
// do not change during the loop.
void Analyser::savebounds() {
  savecol.clear();
  savelb.clear();
  saveub.clear();
  for (int k = 0; k < count; k++)
    for (int j : {rows.p[k], cols.p[k]})
      if (savecol.push(j)) savelb.push(lb[j]), saveub.push(ub[j]);
}

void Analyser::restorebounds() {
  for (int k = savecol.n - 1; k >= 0; k--) lb[savecol.p[k]] = savelb.p[k], ub[savecol.p[k]] = saveub.p[k];
}

void Analyser::dropzeros() {
  int m = 0;
  for (int k = 0; k < count; k++)
    if (vals.p[k] != 0.0) rows.p[m] = rows.p[k], cols.p[m] = cols.p[k], vals.p[m++] = vals.p[k];
  count = m;
}

// Accepts k = -1 for no head and k = 0 for a head already in front; both leave the order as it is.
void Analyser::tofront(int k) {
  if (k <= 0 || k >= count) return;
  std::swap(rows.p[0], rows.p[k]);
  std::swap(cols.p[0], cols.p[k]);
  std::swap(vals.p[0], vals.p[k]);
}

// Recognition of a cone structure; on success *cf holds the form (or null
// when the form needs no new columns) and the constraint is convex.
int Analyser::coneanalysis(ConeForm **cf, int *verdict) {
  dropzeros();
  int strict = lincount == 0 && b > 1e-10;
  int front = 0, head = -1, kind = 0;
  if (count == 0) return 0;
  if (classifyqterms(strict, count, rows.p, cols.p, vals.p, occ, nullptr, &front, &head, &kind) == 1 || kind == 0)
    return 0;
  // The transform takes over the linear part; the kept constraint keeps its
  // own copy, so the transform works on a scratch copy of it.
  const int origcount = count;
  int tl = lincount;
  int *tc = lcols.p + lincount;
  double *tv = lvals.p + lincount;
  for (int k = 0; k < lincount; k++) tc[k] = lcols.p[k], tv[k] = lvals.p[k];
  // The transform is given the working bounds and may tighten them, so they are saved to be put
  // back whenever the form is rejected.
  savebounds();
  int tcount = count;
  ConeForm *form = nullptr;
  int rc = conetransformqc(env, &kind, &head, lb, ub, vtype, &tcount, &front, b, nullptr, rows.p, cols.p, vals.p, &tl,
                           tc, tv, dense, &form, &homog);
  count = origcount;
  // A failed recognition is not an error. The bounds are restored, verdict stays as it was and 0
  // is returned, so analyse tries its remaining choices.
  if (rc == NOTPSD || (!rc && (kind == 0 || !form))) {
    restorebounds();
    freeconeform(env, &form);
    return 0;
  }
  if (rc) {
    restorebounds();
    return rc;
  }
  env->TORV_PAR_FIXQCPUSEPRETRANSLP = 0;
  if ((kind == QFORM_STANDARD || kind == QFORM_ROTATED) && (front > 0 || form->homogenised)) {
    int convex = 0;
    if (form->homogenised) {
      // The homogenised terms use column n, one past the model's columns. The column count is
      // raised for the check so that this index is in range, and set back before anything can
      // return.
      pd->numvars = n + 1;
      rc = frontpsd(homog.count, homog.rows, homog.cols, homog.vals, &convex);
      pd->numvars = n;
    } else {
      rc = frontpsd(front, rows.p, cols.p, vals.p, &convex);
    }
    if (rc || !convex) {
      restorebounds();
      freeconeform(env, &form);
      return rc;
    }
  }
  // The limits of a form refer to the shifted columns and are moved back by adding the shift: a
  // limit of 0 on t' = t + 2, with shift -2, gives t >= -2. Taking max and min means a bound is
  // never loosened.
  if (form->applybounds) {
    int v[2] = {form->var1, form->var2};
    double lo[2] = {form->lo1, form->lo2}, hi[2] = {form->hi1, form->hi2}, sh[2] = {form->shift1, form->shift2};
    for (int t = 0; t < 2; t++) {
      if (v[t] < 0) continue;
      if (lo[t] > -INF) lb[v[t]] = std::max(lb[v[t]], lo[t] + sh[t]);
      if (hi[t] < INF) ub[v[t]] = std::min(ub[v[t]], hi[t] + sh[t]);
    }
  }
  *verdict = CONEFORM;
  // With zero shifts the original columns already serve as heads. No form is handed back, and keep
  // stores the terms without new columns.
  if ((kind == QFORM_STANDARD && form->shift1 == 0.0) ||
      (kind == QFORM_ROTATED && form->shift1 == 0.0 && form->shift2 == 0.0)) {
    freeconeform(env, &form);
    if (head >= 0) tofront(head);
    return 0;
  }
  cfront = front;
  chead = head;
  *cf = form;
  return 0;
}

// Terms with a binary factor go to the end; the rest must be PSD.
int Analyser::binarysplit(int *verdict, int *splitat) {
  int m = 0;
  for (int k = 0; k < count; k++)
    if (!binfactor(k)) {
      std::swap(rows.p[m], rows.p[k]);
      std::swap(cols.p[m], cols.p[k]);
      std::swap(vals.p[m], vals.p[k]);
      m++;
    }
  // No term has a binary factor, so a split would leave the constraint as it is.
  if (m == count) return 0;
  int convex = 0;
  // When every term has a binary factor the continuous part is empty, and an empty part counts as
  // convex.
  int rc = m > 0 ? frontpsd(m, rows.p, cols.p, vals.p, &convex) : (convex = 1, 0);
  if (rc) return rc;
  if (convex) {
    *verdict = BINSPLIT;
    *splitat = m;
  }
  return 0;
}

// Columns are only queued here. The returned index is the model's column count plus the position
// in the store, so addqcstorecols must add them in the same order. Returns -1 when memory runs
// out.
int Analyser::newcol(double l, double u) {
  if (!st->newlb.push(l <= -INF ? -1e100 : l) || !st->newub.push(u >= INF ? 1e100 : u)) return -1;
  return nextcol++;
}

// sum val*x = rhs.
int Analyser::defrow(int k, const int *idx, const double *val, double rhs) {
  // The start of the row is recorded before its entries are pushed. Entries smaller than 1e-13 are
  // left out.
  if (!st->rbeg.push(st->rind.n) || !st->rrhs.push(rhs)) return OOM;
  for (int t = 0; t < k; t++)
    if (std::fabs(val[t]) >= 1e-13 && (!st->rind.push(idx[t]) || !st->rval.push(val[t]))) return OOM;
  return 0;
}


// The kept constraint while it is rewritten: terms and linear entries on
// old and new columns.
struct Rewritten {
  QBuf<int> r, c, lc;
  QBuf<double> v, lv;
  double rhs = 0;
  explicit Rewritten(Env *e) : r(e), c(e), lc(e), v(e), lv(e) {}
  // The smaller index is stored first, so the order in which the caller gives the factors does not
  // matter. A zero coefficient succeeds without storing anything.
  bool term(int i, int j, double q) {
    if (q == 0.0) return true;
    return r.push(std::min(i, j)) && c.push(std::max(i, j)) && v.push(q);
  }
  // The same column may be entered several times; rewrite adds such entries up before storing
  // them.
  bool lin(int j, double d) { return d == 0.0 || (lc.push(j) && lv.push(d)); }
};

// Substitution x_j = alpha*y + s for the head columns of a form.
struct Subst {
  int col[2] = {-1, -1}, to[2] = {-1, -1};
  double alpha[2] = {1, 1}, shift[2] = {0, 0};
  // Unused slots keep column -1, which no real column matches, so a form may fill one slot, both
  // or none.
  int find(int j) const { return j == col[0] ? 0 : j == col[1] ? 1 : -1; }
};

// Rewrites the terms and the linear part under the substitution;
// skip marks terms that the caller replaces itself.
int substitute(const Analyser &a, const Subst &S, const char *skip, Rewritten *out) {
  for (int k = 0; k < a.count; k++) {
    if (skip && skip[k]) continue;
    // For 2x^2 with x = y + 3 this yields 2y^2, two linear entries 6y, and a right-hand side
    // lowered by 18.
    int i = a.rows.p[k], j = a.cols.p[k];
    double q = a.vals.p[k];
    int pi = S.find(i), pj = S.find(j);
    double ai = 1, si = 0, aj = 1, sj = 0;
    int yi = i, yj = j;
    if (pi >= 0) ai = S.alpha[pi], si = S.shift[pi], yi = S.to[pi];
    if (pj >= 0) aj = S.alpha[pj], sj = S.shift[pj], yj = S.to[pj];
    // q (ai yi + si)(aj yj + sj)
    if (!out->term(yi, yj, q * ai * aj) || !out->lin(yi, q * ai * sj) || !out->lin(yj, q * aj * si)) return OOM;
    out->rhs -= q * si * sj;
  }
  for (int k = 0; k < a.lincount; k++) {
    int j = a.lcols.p[k], p = S.find(j);
    double d = a.lvals.p[k];
    if (p < 0) {
      if (!out->lin(j, d)) return OOM;
      continue;
    }
    if (!out->lin(S.to[p], d * S.alpha[p])) return OOM;
    out->rhs -= d * S.shift[p];
  }
  return 0;
}

// Adds up all terms on the pair in either order and flags them in used. Passed on as skip, these
// flags keep substitute from writing the same terms a second time.
double termcoef(const Analyser &a, int i, int j, char *used) {
  double q = 0;
  for (int k = 0; k < a.count; k++)
    if ((a.rows.p[k] == i && a.cols.p[k] == j) || (a.rows.p[k] == j && a.cols.p[k] == i)) {
      q += a.vals.p[k];
      used[k] = 1;
    }
  return q;
}

void range(int k, const int *idx, const double *c, double off, const double *lb, const double *ub, double *lo,
           double *hi) {
  *lo = *hi = off;
  for (int t = 0; t < k; t++) {
    double x = c[t] * lb[idx[t]], y = c[t] * ub[idx[t]];
    double l = std::min(x, y), u = std::max(x, y);
    if (c[t] == 0) continue;
    // A product with an infinite bound need not look infinite: 0.5 times 1e30 is 5e29, below INF.
    // The infinite ends are therefore set explicitly from the sign of the coefficient.
    if (std::fabs(lb[idx[t]]) >= INF || std::fabs(ub[idx[t]]) >= INF) {
      if ((c[t] > 0 && lb[idx[t]] <= -INF) || (c[t] < 0 && ub[idx[t]] >= INF)) l = -INF;
      if ((c[t] > 0 && ub[idx[t]] >= INF) || (c[t] < 0 && lb[idx[t]] <= -INF)) u = INF;
    }
    *lo = *lo <= -INF || l <= -INF ? -INF : *lo + l;
    *hi = *hi >= INF || u >= INF ? INF : *hi + u;
  }
}

}  // namespace

// Writes the rewritten constraint of a cone form and queues its new columns
// and defining rows in the store.
int Analyser::rewrite(ConeForm *cf) {
  Rewritten out(env);
  // The right-hand side starts at the constraint's own, and each constant that a substitution
  // releases is subtracted from it.
  out.rhs = b;
  Subst S;
  char *skip = envzalloc<char>(env, static_cast<size_t>(count + 1));
  EnvGuard gs(env, skip);
  if (!skip) return OOM;
  const int x1 = cf->var1, x2 = cf->var2, x3 = cf->var3;
  int rc = 0;
  switch (cf->kind) {
    case QFORM_STANDARD: {
      // If the shifted head cannot be positive, its negative becomes the new column. Limits [-4,
      // 0] turn into [0, 4], and the row reads x1 + t = shift instead of x1 - t = shift.
      const bool mirror = cf->hi1 <= 1e-10;
      int t = mirror ? newcol(-cf->hi1, -cf->lo1) : newcol(cf->lo1, cf->hi1);
      if (t < 0) return OOM;
      int idx[2] = {x1, t};
      double c[2] = {1.0, mirror ? 1.0 : -1.0};
      if ((rc = defrow(2, idx, c, cf->shift1))) return rc;
      S.col[0] = x1, S.to[0] = t, S.alpha[0] = mirror ? -1.0 : 1.0, S.shift[0] = cf->shift1;
      rc = substitute(*this, S, nullptr, &out);
      break;
    }
    case QFORM_ROTATED: {
      const int v[2] = {x1, x2};
      const double sh[2] = {cf->shift1, cf->shift2}, lo[2] = {cf->lo1, cf->lo2}, hi[2] = {cf->hi1, cf->hi2};
      for (int p = 0; p < 2; p++) {
        // A head without a shift stays in place; its substitution slot is left empty and its terms
        // are copied unchanged.
        if (sh[p] == 0.0) continue;
        int y = newcol(lo[p], hi[p]);
        if (y < 0) return OOM;
        int idx[2] = {v[p], y};
        double c[2] = {1.0, -1.0};
        if ((rc = defrow(2, idx, c, sh[p]))) return rc;
        S.col[p] = v[p], S.to[p] = y, S.shift[p] = sh[p];
      }
      rc = substitute(*this, S, nullptr, &out);
      break;
    }
    case QFORM_TWOVAR: {
      // front(x, y) = B'^2 - A'^2 on the shifted columns; what the shift
      // leaves in linear terms is mapped back onto x and y.
      const double s1 = cf->shift1, s2 = cf->shift2;
      // These calls also flag the terms of the two-column front, which the squares of A and B
      // replace. All other terms are copied at the end of the case.
      double h = termcoef(*this, x1, x2, skip), o = termcoef(*this, x1, x1, skip), Y = termcoef(*this, x2, x2, skip);
      // Shifting an infinite bound would make it look finite, so infinite ends are kept as they
      // are.
      double lx = lb[x1] <= -INF ? -INF : lb[x1] - s1, hx = ub[x1] >= INF ? INF : ub[x1] - s1;
      double ly = lb[x2] <= -INF ? -INF : lb[x2] - s2, hy = ub[x2] >= INF ? INF : ub[x2] - s2;
      double alo, ahi, blo, bhi;
      twotermrange(cf->form1[0], cf->form1[1], lx, ly, hx, hy, &alo, &ahi);
      twotermrange(cf->form2[0], cf->form2[1], lx, ly, hx, hy, &blo, &bhi);
      int A = newcol(alo, ahi), B = newcol(blo, bhi);
      if (A < 0 || B < 0) return OOM;
      int idx[3] = {x1, x2, A};
      double ca[3] = {cf->form1[0], cf->form1[1], -1.0};
      // A is the linear form of the shifted columns. Written on x1 and x2 themselves, the shift
      // becomes the right-hand side of the row.
      if ((rc = defrow(3, idx, ca, cf->form1[0] * s1 + cf->form1[1] * s2))) return rc;
      idx[2] = B;
      double cb[3] = {cf->form2[0], cf->form2[1], -1.0};
      if ((rc = defrow(3, idx, cb, cf->form2[0] * s1 + cf->form2[1] * s2))) return rc;
      if (!out.term(A, A, -1.0) || !out.term(B, B, 1.0)) return OOM;
      // front(x' + s) = front(x') + grad . x' + front(s), x' = x - s.
      double g1 = 2 * o * s1 + h * s2, g2 = 2 * Y * s2 + h * s1;
      if (!out.lin(x1, g1) || !out.lin(x2, g2)) return OOM;
      // The gradient entries were put on x and not on x', which leaves the constant front(s) - g*s
      // to be moved over. For x^2 with s = 3, g is 6 and the right-hand side rises by 9, matching
      // x^2 = (x - 3)^2 + 6x - 9.
      out.rhs -= o * s1 * s1 + Y * s2 * s2 + h * s1 * s2 - g1 * s1 - g2 * s2;
      rc = substitute(*this, S, skip, &out);
      break;
    }
    case QFORM_STAR: {
      // sum c_k g y_k with g = g' + s1; the star's terms and g's linear
      // coefficient become g' * w, w = sum c_k y_k + (linear coefficient of g').
      int g = x1, gp = g;
      if (cf->shift1 != 0.0) {
        gp = newcol(cf->lo1, cf->hi1);
        if (gp < 0) return OOM;
        int idx[2] = {g, gp};
        double c[2] = {1.0, -1.0};
        if ((rc = defrow(2, idx, c, cf->shift1))) return rc;
        S.col[0] = g, S.to[0] = gp, S.shift[0] = cf->shift1;
      }
      if ((rc = substitute(*this, S, nullptr, &out))) return rc;
      // Pull the star's terms and the linear entries of g' out again.
      Rewritten star(env);
      int m = 0;
      for (int k = 0; k < out.r.n; k++) {
        int i = out.r.p[k], j = out.c.p[k];
        // Exactly one factor is g', so the term belongs to the star and its other factor becomes
        // an entry of w. The remaining terms are closed up in place.
        if ((i == gp) != (j == gp)) {
          if (!star.lin(i == gp ? j : i, out.v.p[k])) return OOM;
          continue;
        }
        out.r.p[m] = i, out.c.p[m] = j, out.v.p[m++] = out.v.p[k];
      }
      out.r.n = out.c.n = out.v.n = m;
      double eg = 0;
      m = 0;
      for (int k = 0; k < out.lc.n; k++) {
        // Linear entries of g' include those that the shift has just created, which is why they
        // are collected after the substitution and not before.
        if (out.lc.p[k] == gp) {
          eg += out.lv.p[k];
          continue;
        }
        out.lc.p[m] = out.lc.p[k], out.lv.p[m++] = out.lv.p[k];
      }
      out.lc.n = out.lv.n = m;
      double lo, hi;
      range(star.lc.n, star.lc.p, star.lv.p, eg, lb, ub, &lo, &hi);
      // The limits of the form were derived for its own shift2. They tighten the range of w only
      // when the coefficient collected here agrees with it.
      if (std::fabs(eg - cf->shift2) <= 1e-9 * std::max(1.0, std::fabs(eg)))
        lo = std::max(lo, cf->lo2), hi = std::min(hi, cf->hi2);
      int w = newcol(lo, hi);
      if (w < 0 || !star.lc.push(w) || !star.lv.push(-1.0)) return OOM;
      // The row reads sum c_k y_k - w = -eg, which makes w the star's linear form plus the
      // coefficient of g'.
      if ((rc = defrow(star.lc.n, star.lc.p, star.lv.p, -eg))) return rc;
      if (!out.term(gp, w, 1.0)) return OOM;
      break;
    }
    case QFORM_TRIANGLE: {
      double q0 = termcoef(*this, x1, x2, skip), q1 = termcoef(*this, x1, x3, skip), q2 = termcoef(*this, x2, x3, skip);
      const double s1 = cf->shift1, s2 = cf->shift2;
      // In this form s1 and s2 are coefficients of x3 and not offsets. With q0 = 2, q1 = 4, q2 = 6
      // and s1 = 3, s2 = 2, the product 2(x1 + 3x3)(x2 + 2x3) has an extra 12 x3^2, which this
      // term takes away again.
      if (!out.term(x3, x3, -(q1 * q2) / q0)) return OOM;
      int idx[4] = {x1, x2, x3, -1};
      if (!cf->symmetric) {
        int F0 = newcol(cf->lo1, cf->hi1), F1 = newcol(cf->lo2, cf->hi2);
        if (F0 < 0 || F1 < 0) return OOM;
        int i0[3] = {x1, x3, F0}, i1[3] = {x2, x3, F1};
        double c0[3] = {1.0, s1, -1.0}, c1[3] = {1.0, s2, -1.0};
        if ((rc = defrow(3, i0, c0, 0.0)) || (rc = defrow(3, i1, c1, 0.0))) return rc;
        if (!out.term(F0, F1, q0)) return OOM;
      } else {
        // A = c (F0 - F1) = p - q, a = p + q = |A| through SOS1 {p, q};
        // B' = c (F0 + F1); |q0| F0 F1 = B'^2 - a^2.
        const double c = std::sqrt(std::fabs(q0)) / 2, lo1 = cf->lo1, hi1 = cf->hi1;
        // The limits come from A in [lo1, hi1]. For [-3, 5], a reaches at most 5, p at most 5 and
        // q at most 3.
        int a = newcol(0.0, std::max(hi1, -lo1)), Bp = newcol(cf->lo2, cf->hi2);
        int p = newcol(0.0, std::max(hi1, 0.0)), q = newcol(0.0, std::max(-lo1, 0.0));
        if (a < 0 || Bp < 0 || p < 0 || q < 0) return OOM;
        int ia[5] = {x1, x2, x3, p, q};
        double ca[5] = {c, -c, (s1 - s2) * c, -1.0, 1.0};
        if ((rc = defrow(5, ia, ca, 0.0))) return rc;
        int iabs[3] = {a, p, q};
        double cabs[3] = {1.0, -1.0, -1.0};
        if ((rc = defrow(3, iabs, cabs, 0.0))) return rc;
        // Without this set p and q could grow together, and a = p + q would exceed |A|. Each set
        // pushed here has exactly two members, which addqcstorecols relies on when it cuts the
        // list into pairs.
        if (!st->sosind.push(p) || !st->sosind.push(q) || !st->soswt.push(0.0) || !st->soswt.push(1.0)) return OOM;
        if (vtype[x3] == 'B' &&
            (!st->sosind.push(q) || !st->sosind.push(x3) || !st->soswt.push(0.0) || !st->soswt.push(1.0)))
          return OOM;
        idx[3] = Bp;
        double cb[4] = {c, c, (s1 + s2) * c, -1.0};
        if ((rc = defrow(4, idx, cb, 0.0))) return rc;
        // For a negative q0 the two squares swap signs, because the product itself enters with the
        // opposite sign.
        const double sg = q0 > 0 ? 1.0 : -1.0;
        if (!out.term(a, a, -sg) || !out.term(Bp, Bp, sg)) return OOM;
      }
      rc = substitute(*this, S, skip, &out);
      break;
    }
    default:
      return 0;
  }
  if (rc) return rc;
  // Store the rewritten constraint: linear entries merged, terms merged.
  QcKept K{};
  // The start positions are taken before anything is pushed; the counts below are the differences
  // to them.
  K.linbeg = st->lind.n;
  K.qbeg = st->qrow.n;
  K.rhs = out.rhs;
  {
    const int L = out.lc.n;
    int *ord = envalloc<int>(env, static_cast<size_t>(std::max(L, 1)));
    EnvGuard go(env, ord);
    if (!ord) return OOM;
    for (int k = 0; k < L; k++) ord[k] = k;
    std::sort(ord, ord + L, [&](int x, int y) { return out.lc.p[x] < out.lc.p[y]; });
    for (int k = 0; k < L;) {
      int j = out.lc.p[ord[k]];
      double sum = 0, big = 0;
      for (; k < L && out.lc.p[ord[k]] == j; k++) {
        sum += out.lv.p[ord[k]];
        big = std::max(big, std::fabs(out.lv.p[ord[k]]));
      }
      // Entries that cancel are dropped, judged against the largest summand. If summands of size
      // 1e6 leave a remainder of 1e-7, it lies below 1e-12 * 1e6 and is treated as zero.
      if (std::fabs(sum) > 1e-13 && std::fabs(sum) > 1e-12 * big &&
          (!st->lind.push(j) || !st->lval.push(sum)))
        return OOM;
    }
  }
  for (int k = 0; k < out.r.n; k++)
    if (!st->qrow.push(out.r.p[k]) || !st->qcol.push(out.c.p[k]) || !st->qval.push(out.v.p[k])) return OOM;
  K.lincount = st->lind.n - K.linbeg;
  K.qcount = st->qrow.n - K.qbeg;
  // The number of the original constraint is not known here, so keep fills it in afterwards.
  K.orig = -1;
  return st->kept.push(K) ? 0 : OOM;
}

// Step 7: the constraint stays quadratic.
int Analyser::keep(int i, int verdict, ConeForm *cf, int splitat, int *cls) {
  dropzeros();
  if (count == 0) {
    *cls = QC_LINEARISE;
    return 0;
  }
  if (cf) {
    *cls = QC_KEPT + nextcol;
    // The class was set before this call, so it carries the index of the first column that the
    // rewriting adds.
    int rc = rewrite(cf);
    if (!rc) st->kept.p[st->kept.n - 1].orig = i;
    return rc;
  }
  QcKept K{};
  K.orig = i;
  K.linbeg = st->lind.n;
  K.qbeg = st->qrow.n;
  K.rhs = b;
  int qcount = count;
  if (verdict == BINSPLIT) {
    // x'Qx - w <= 0 and w + binary products + linear part (sense) b.
    const int w = nextcol;
    // The new column w takes up the convex part. The kept constraint holds x'Qx and -w alone,
    // while the binary products and the linear part go to the split row with the original
    // right-hand side.
    if (newcol(0.0, INF) < 0) return OOM;
    *cls = QC_KEPT + w;
    QcSplitRow R{};
    R.orig = i, R.w = w, R.rhs = b;
    R.qbeg = st->sqrow.n;
    R.linbeg = st->slind.n;
    for (int k = splitat; k < count; k++)
      if (!st->sqrow.push(rows.p[k]) || !st->sqcol.push(cols.p[k]) || !st->sqval.push(vals.p[k])) return OOM;
    for (int k = 0; k < lincount; k++)
      if (!st->slind.push(lcols.p[k]) || !st->slval.push(lvals.p[k])) return OOM;
    R.qcount = st->sqrow.n - R.qbeg;
    R.lincount = st->slind.n - R.linbeg;
    if (!st->splits.push(R)) return OOM;
    int64_t c = 0, r = 0;
    // Adds the columns and rows that linearising the binary products will need to the caller's
    // estimates. The pointers are formed after the pushes, since a push may move the buffers.
    qlinearizable(R.qcount, st->sqrow.p + R.qbeg, st->sqcol.p + R.qbeg, st->sqval.p + R.qbeg, vtype, lb, ub, '<',
                  qlinbigm(env), &c, &r);
    *estcols += c;
    *estrows += r;
    if (!st->lind.push(w) || !st->lval.push(-1.0)) return OOM;
    K.rhs = 0.0;
    // Only the terms in front of the split point stay in the kept constraint; the rest were stored
    // with the split row.
    qcount = splitat;
  } else {
    // The head term goes to the front.
    int h = -1;
    // The search stops at the first term that suits the verdict: a negative square, a product, or
    // otherwise a positive square. A hyperbolic constraint has no head, so h stays -1 and the
    // order is kept.
    for (int k = 0; k < count && h < 0; k++) {
      const bool sq = rows.p[k] == cols.p[k];
      if (verdict == NEGSQUARECONE) h = sq && vals.p[k] < 0 ? k : -1;
      else if (verdict == PRODUCTCONE) h = !sq ? k : -1;
      else if (verdict != HYPERBOLIC) h = sq && vals.p[k] > 0 ? k : -1;
    }
    tofront(h);
    for (int k = 0; k < lincount; k++)
      if (std::fabs(lvals.p[k]) > 1e-13 && (!st->lind.push(lcols.p[k]) || !st->lval.push(lvals.p[k]))) return OOM;
  }
  for (int k = 0; k < qcount; k++)
    if (!st->qrow.push(rows.p[k]) || !st->qcol.push(cols.p[k]) || !st->qval.push(vals.p[k])) return OOM;
  K.lincount = st->lind.n - K.linbeg;
  K.qcount = st->qrow.n - K.qbeg;
  return st->kept.push(K) ? 0 : OOM;
}

// Tries the cheaper outcomes first: positive semidefinite as it stands, then linearisation, the
// simple and hyperbolic shapes, the general cone form and the binary split. What is left is either
// an error or is classed as nonconvex.
int Analyser::analyse(int i, int *cls) {
  if (int rc = load(i)) return rc;
  const bool allowance0 = env->NonConvex == 2 || env->NonConvex == -1;
  int allowance = allowance0;
  int binflag = !(*cls == QC_LINEARISABLE && env->PreQLinearize != 0);
  int convex = 0, verdict = NOTCONVEX, splitat = 0;
  ConeForm *cf = nullptr;
  struct FormGuard {
    Env *env;
    ConeForm **f;
    ~FormGuard() { freeconeform(env, f); }
  } fg{env, &cf};
  if (int rc = psdtest(binflag, &convex)) return rc;
  if (convex) return keep(i, PSD, nullptr, 0, cls);
  if (*cls == QC_LINEARISABLE && env->PreQLinearize != 0) {
    *cls = QC_LINEARISE;
    return 0;
  }
  // 5a: binary linear terms with non-negative coefficients are squares.
  if (b <= 1e-10 && lincount > 0) {
    // A binary equals its own square, so 3x can be written as 3x^2. That empties the linear part
    // and opens the way to the simple cone test, which takes none.
    bool all = true;
    for (int k = 0; k < lincount && all; k++) all = vtype[lcols.p[k]] == 'B' && lvals.p[k] >= 0;
    if (all) {
      for (int k = 0; k < lincount; k++) {
        const int j = lcols.p[k];
        int s = -1;
        for (int t = 0; t < count && s < 0; t++)
          if (rows.p[t] == j && cols.p[t] == j) s = t;
        if (s >= 0) {
          vals.p[s] += lvals.p[k];
        } else {
          // Appending stays within the buffers because load reserved room for one square per
          // linear entry.
          rows.p[count] = cols.p[count] = j;
          vals.p[count++] = lvals.p[k];
        }
      }
      lincount = 0;
    }
  }
  bool general = true;
  if (lincount == 0 && b <= 1e-10) {
    general = !simplecone(&verdict, &allowance);
  } else if (ishyperbolicqc(lincount, lcols.p, lvals.p, givencount, rows.p, cols.p, vals.p, lb, b, ub) == 1) {
    // The shape is that of the given terms: the zero squares appended to
    // them change no value, and the test takes a lone product.
    verdict = HYPERBOLIC;
    general = false;
  }
  // verdict can still be NOTCONVEX after this step without any error, and the choices below then
  // apply.
  if (general) {
    if (int rc = coneanalysis(&cf, &verdict)) return rc;
    if (stoppedbylimit(model->status)) return model->status;
  }
  if (verdict != NOTCONVEX) return keep(i, verdict, cf, 0, cls);
  if (*cls == QC_LINEARISABLE && allowance) {
    *cls = QC_LINEARISE;
    return 0;
  }
  if (*cls != QC_LINEARISABLE && env->PreQLinearize != 0) {
    if (int rc = binarysplit(&verdict, &splitat)) return rc;
    if (verdict == BINSPLIT) return keep(i, verdict, nullptr, splitat, cls);
  }
  // No convex form was found and the NonConvex setting does not admit the constraint, so the whole
  // analysis ends with an error code.
  if (!allowance) return NOTPSD;
  // The final class is taken from the model's own data, since the buffers may have been reordered
  // and changed by the steps above.
  const int q0 = pd->qcqbeg[i], nq = pd->qcqbeg[i + 1] - q0;
  *cls = isconvexsqrrow(pd->qclbeg[i + 1] - pd->qclbeg[i], nq, pd->qcqrow + q0, pd->qcqcol + q0, pd->qcqval + q0,
                        pd->lb, pd->qcsense[i])
             ? QC_BILINEAR
             : QC_NONCONVEX;
  return 0;
}

int analyseall(Analyser &a, int *cls) {
  if (int rc = a.setup()) return rc;
  for (int i = 0; i < a.pd->numqconstrs; i++) {
    // Constraints that already carry another class are left alone. The first nonzero code ends the
    // loop, so the later classes then keep their old values.
    if (cls[i] != QC_NONLINEARISABLE && cls[i] != QC_LINEARISABLE) continue;
    if (int rc = a.analyse(i, &cls[i])) return rc;
  }
  // Bounds implied by the cone recognition.
  TVKmodel *h = handle(a.model);
  for (int j = 0; j < a.n; j++) {
    const double l = a.pd->lb[j] <= -INF ? -INF : a.pd->lb[j], u = a.pd->ub[j] >= INF ? INF : a.pd->ub[j];
    // Only bounds that became tighter are written. The comparison uses the same capped infinities
    // as setup, so an infinite bound stored as 1e100 does not pass for a change.
    if (a.lb[j] > l)
      if (int rc = TVKsetdblattrelement(h, "LB", j, a.lb[j])) return rc;
    if (a.ub[j] < u)
      if (int rc = TVKsetdblattrelement(h, "UB", j, a.ub[j])) return rc;
  }
  return 0;
}

// Fills the classes and the store but adds no columns or rows to the model. That is left to
// addqcstorecols, and the new indices hold only while the model's column count is unchanged.
int analyseqconstrs(Model *model, int *cls, QcStore *store, int64_t *estcols, int64_t *estrows, WorkCounter *work) {
  Analyser a(model, store, work);
  a.estcols = estcols;
  a.estrows = estrows;
  return analyseall(a, cls);
}

int addqcstorecols(Model *model, QcStore *st) {
  TVKmodel *h = handle(model);
  const int k = st->newlb.n;
  // Every defining row and SOS pushed by rewrite involves a new column, so without new columns
  // there is nothing else to add.
  if (k == 0) return 0;
  int rc = TVKaddvars(h, k, 0, nullptr, nullptr, nullptr, nullptr, st->newlb.p, st->newub.p, nullptr, nullptr);
  // The columns must be applied before the rows and sets, which refer to them by index.
  if (!rc) rc = applypendingchanges(model);
  const int r = st->rbeg.n;
  if (!rc && r > 0) {
    QBuf<char> sense(model->env);
    if (!sense.reserve(r)) return OOM;
    for (int t = 0; t < r; t++) sense.p[t] = '=';
    rc = TVKaddconstrs(h, r, st->rind.n, st->rbeg.p, st->rind.p, st->rval.p, sense.p, st->rrhs.p, nullptr);
  }
  const int ns = st->sosind.n / 2;
  if (!rc && ns > 0) {
    QBuf<int> types(model->env), beg(model->env);
    if (!types.reserve(ns) || !beg.reserve(ns)) return OOM;
    // Each set takes two consecutive entries, so set t starts at 2t.
    for (int t = 0; t < ns; t++) types.p[t] = SOS1TYPE, beg.p[t] = 2 * t;
    rc = TVKaddsos(h, ns, st->sosind.n, types.p, beg.p, st->sosind.p, st->soswt.p);
  }
  return rc;
}

}  // namespace tvk
