// Postsolve of results: status, values, slacks, duals and reduced costs of
// the model from its presolved model, bases for a warm re-solve of the
// model, warm starts, results of a model solved as its dual, and the check
// that an uncrushed optimum is still feasible.
#include "presolve/lppost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/qcpdual.h"
#include "env/quality.h"
#include "env/qualitywork.h"
#include "lp/lpres.h"
#include "lp/lpview.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Doubles that are freed together on every return path.
struct Vectors {
  Env *env;
  static constexpr int CAP = 16;
  double *p[CAP] = {};
  int used = 0;
  explicit Vectors(Env *e) : env(e) {}
  ~Vectors() {
    for (int i = 0; i < used; i++) envfree(env, p[i]);
  }
  double *take(int64_t n) {
    if (used == CAP) return nullptr;
    double *v = envzalloc<double>(env, static_cast<size_t>(std::max<int64_t>(n, 1)));
    p[used++] = v;
    return v;
  }
  double *release(double *v) {
    for (int i = 0; i < used; i++)
      if (p[i] == v) p[i] = nullptr;
    return v;
  }
};

double *copyof(Vectors &v, const double *src, int n) {
  double *d = v.take(n);
  if (d && src)
    for (int i = 0; i < n; i++) d[i] = src[i];
  return d;
}

// Stored-form slacks (right-hand side minus activity of each row as the
// problem data keeps it), in the problem data's scale conventions.
void pdslack(const ProblemData *pd, const double *x, double *s) {
  int m = pd->numconstrs;
  for (int i = 0; i < m; i++) s[i] = 0.0;
  for (int j = 0; j < pd->numvars; j++) {
    double u = x[j] / colfactor(pd, j);
    if (u == 0.0) continue;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) s[pd->vind[e]] += pd->vval[e] * u;
  }
  for (int i = 0; i < m; i++) s[i] = (pd->rhs[i] - s[i]) / rowfactor(pd, i);
}

// The kept values through the maps; removed rows and columns start at 0.
void mapkept(const PresolveRec *rec, const double *px, const double *pd, const double *py, const double *ps,
             double *x, double *d, double *y, double *s) {
  for (int j = 0; j < rec->mapcols; j++) {
    int k = rec->colmap[j];
    x[j] = k >= 0 && px ? px[k] : 0.0;
    d[j] = k >= 0 && pd ? pd[k] : 0.0;
  }
  for (int i = 0; i < rec->maprows; i++) {
    int k = rec->rowmap[i];
    y[i] = k >= 0 && py ? py[k] : 0.0;
    s[i] = k >= 0 && ps ? ps[k] : 0.0;
  }
}

// The LP walk from presolved vectors in the walk's signs: kept values
// mapped, the log replayed, slacks recomputed, duals of '>' rows negated.
void walkvectors(const PresolveRec *rec, const ProblemData *pd, const ProblemData *prepd, double *px, double *prc,
                 const double *py, const double *ps, double *x, double *d, double *y, double *s) {
  if (prepd && prepd->colflipped == 1 && prepd->boundstate)
    for (int j = 0; j < prepd->numvars; j++)
      if (flippedcol(prepd, j)) {
        if (px) px[j] = -px[j];
        if (prc) prc[j] = -prc[j];
      }
  mapkept(rec, px, prc, py, ps, x, d, y, s);
  lpwalk(rec, x, d, y, s, nullptr, nullptr);
  pdslack(pd, x, s);
  for (int i = 0; i < pd->numconstrs; i++)
    if (negatedrow(pd, i)) y[i] = -y[i];
}

// Reduced costs of the columns whose piecewise-linear objective the LP
// driver expanded into pieces (the last e presolved columns). Per linking
// row (a row a piece starts in) the piece used is the first whose value
// exceeds that of the next piece starting in the same row, else the row's
// last piece. 0 or 10001.
int fixpiececosts(Env *env, const PresolveRec *rec, const ProblemData *prepd, const double *px, double *prc,
                  const double *ppi) {
  int e = rec->nexpand, n = prepd->numvars, first = n - e, m = prepd->numconstrs;
  if (e <= 0 || first < 0 || m <= 0) return 0;
  int32_t *last = envalloc<int32_t>(env, static_cast<size_t>(m));
  int32_t *chosen = envalloc<int32_t>(env, static_cast<size_t>(m));
  EnvGuard gl(env, last), gc(env, chosen);
  if (!last || !chosen) return OOM;
  for (int i = 0; i < m; i++) last[i] = chosen[i] = -1;
  for (int p = first; p < n; p++) {
    if (prepd->vlen[p] <= 0) continue;
    int r = prepd->vind[prepd->vbeg[p]];
    if (last[r] >= 0 && chosen[r] < 0 && px[last[r]] > px[p]) chosen[r] = last[r];
    last[r] = p;
  }
  for (int i = 0; i < m; i++)
    if (chosen[i] < 0) chosen[i] = last[i];
  for (int j = 0; j < first; j++) {
    int r = -1;
    for (int64_t k = prepd->vbeg[j]; k < prepd->vbeg[j] + prepd->vlen[j] && r < 0; k++)
      if (chosen[prepd->vind[k]] >= 0) r = prepd->vind[k];
    if (r < 0) continue;
    int piece = chosen[r];
    double cost = prepd->obj[piece];
    if (prepd->colscale) cost /= prepd->colscale[piece];
    if (flippedcol(prepd, piece)) cost = -cost;
    double bracket = cost - ppi[r];
    prc[j] += flippedcol(prepd, j) ? -bracket : bracket;
  }
  return 0;
}

void setvectors(Env *env, InteriorSol *sol, double *x, double *slack, double *rc, double *pi) {
  envfreep(env, &sol->x);
  envfreep(env, &sol->slack);
  envfreep(env, &sol->rc);
  envfreep(env, &sol->pi);
  sol->qcslack = sol->qcpi = nullptr;
  sol->x = x;
  sol->slack = slack;
  sol->rc = rc;
  sol->pi = pi;
}

// A model solved in the space of its dual: the walk's vectors of the dual
// transposed into the model's.
void transposedual(Model *model, const double *wx, const double *wd, const double *wy, const double *ws, double *x,
                   double *d, double *y, double *s) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  double v = std::min(env->TORV_PAR_PREINFBND, env->TORV_PAR_INFBOUND);
  for (int j = 0; j < n; j++) {
    x[j] = pd->lb[j] > -v ? wy[j] + pd->lb[j] : wy[j];
    d[j] = ws[j];
  }
  for (int i = 0; i < m; i++) {
    y[i] = wx[i];
    s[i] = wd[i];
  }
  int next = m;
  for (int j = 0; j < n; j++)
    if (pd->ub[j] < v) d[j] -= wx[next++];
}

int postsolveqc(Model *model, Model *pre, const InteriorSol *from, Vectors &v) {
  Env *env = model->env;
  const PresolveRec *rec = model->presolverec;
  const ProblemData *pd = model->pdata, *prepd = pre->pdata;
  int M = rec->mapcols, m = pd->numconstrs, nq = pd->numqconstrs;
  double *x = v.take(M), *slack = v.take(static_cast<int64_t>(m) + nq);
  double *px = copyof(v, from->x, prepd->numvars);
  double *ps = copyof(v, from->slack, prepd->numconstrs + prepd->numqconstrs);
  if (!x || !slack || !px || !ps) return OOM;
  unscalesol(pre, px, ps, nullptr, nullptr);
  if (prepd->colflipped == 1 && prepd->numqnz == 0 && prepd->numcones == 0)
    for (int j = 0; j < prepd->numvars; j++)
      if (flippedcol(prepd, j)) px[j] = -px[j];
  int rc = uncrushsolrec(env, rec, px, x, M);
  if (rc) return rc;
  InteriorSol *to = model->interiorsol;
  setvectors(env, to, v.release(x), v.release(slack), nullptr, nullptr);
  if ((rc = checkuncrushviolation(model))) return rc;
  computeslack(model, to->x, to->slack, 1);
  computeqcslack(model, to->x, to->slack + m);
  to->qcslack = to->slack + m;
  if (env->QCPDual) return computeqcpduals(model, nullptr);
  return 0;
}

int postsolvelinear(Model *model, Model *pre, const InteriorSol *from, int keep, Vectors &v) {
  Env *env = model->env;
  PresolveRec *rec = model->presolverec;
  const ProblemData *walkpd = model->dualpdata ? model->dualpdata : model->pdata;
  const ProblemData *prepd = pre ? pre->pdata : nullptr;
  int M = rec->mapcols, R = rec->maprows;
  freelpwork(env, &model->lpwork);
  double *wx = v.take(M), *wd = v.take(M), *wy = v.take(R), *ws = v.take(R);
  if (!wx || !wd || !wy || !ws) return OOM;
  double *px = nullptr, *prc = nullptr, *py = nullptr, *ps = nullptr;
  if (pre) {
    int pn = prepd->numvars, pm = prepd->numconstrs;
    px = copyof(v, from->x, pn);
    prc = copyof(v, from->rc, pn);
    py = copyof(v, from->pi, pm);
    ps = copyof(v, from->slack, pm);
    if (!px || !prc || !py || !ps) return OOM;
    unscalesol(pre, px, ps, prc, py);
    negaterowvec(pre, py);
    if (rec->nexpand > 0)
      if (int rc = fixpiececosts(env, rec, prepd, px, prc, py)) return rc;
  }
  walkvectors(rec, walkpd, prepd, px, prc, py, ps, wx, wd, wy, ws);
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  double *x = v.take(n), *d = v.take(n), *y = v.take(m), *s = v.take(m);
  if (!x || !d || !y || !s) return OOM;
  InteriorSol *to = model->interiorsol;
  if (model->dualpdata) {
    transposedual(model, wx, wd, wy, ws, x, d, y, s);
    if (!keep) {
      freemodelinternal(&model->presolved);
      freeproblemdata(env, &model->dualpdata);
      freepresolverec(env, &model->presolverec);
    }
    flipsolsigns(pd, x, s, d, y);
    std::swap(to->objval, to->dualobj);
    if (to->status != STATUS_OPTIMAL) to->objbound = -pd->modelsense * 1e100;
  } else {
    for (int j = 0; j < n; j++) x[j] = wx[j], d[j] = wd[j];
    for (int i = 0; i < m; i++) y[i] = wy[i], s[i] = negatedrow(pd, i) ? -ws[i] : ws[i];
  }
  setvectors(env, to, v.release(x), v.release(s), v.release(d), v.release(y));
  return checkuncrushviolation(model);
}

bool nosolution(int s) {
  return s == STATUS_INFEASIBLE || s == STATUS_INF_OR_UNBD || s == STATUS_UNBOUNDED;
}

}  // namespace

int uncrushsol(Model *model, const double *presolved, double *out, int n) {
  const PresolveRec *rec = model->presolverec;
  if (!rec) {
    for (int j = 0; j < n; j++) out[j] = presolved ? presolved[j] : 0.0;
    return 0;
  }
  return uncrushsolrec(model->env, rec, presolved, out, n);
}

int postsolvelp(Model *model, int keep, WorkCounter *) {
  Env *env = model->env;
  PresolveRec *rec = model->presolverec;
  Model *pre = model->presolved;
  if (!rec) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (!model->interiorsol && newinteriorsol(env, &model->interiorsol)) return OOM;
  InteriorSol *to = model->interiorsol;
  const ProblemData *pd = model->pdata;
  Vectors v(env);
  if (!pre) {
    // Presolve decided everything: the log alone gives the solution. The
    // constant of an emptied dual is the dual's optimum in minimisation
    // form, the negated primal one.
    double obj = pd->modelsense * rec->objconst;
    if (model->dualpdata) obj = -obj;
    to->status = STATUS_OPTIMAL;
    to->objval = to->dualobj = to->objbound = obj;
    to->bariter = 0;
    to->pdhgiter = 0.0;
    model->status = STATUS_OPTIMAL;
    if (pd->numqconstrs > 0 || pd->numcones > 0) {
      int m = pd->numconstrs;
      double *x = v.take(rec->mapcols), *slack = v.take(static_cast<int64_t>(m) + pd->numqconstrs);
      if (!x || !slack) return OOM;
      if (int rc = uncrushsolrec(env, rec, nullptr, x, rec->mapcols)) return rc;
      setvectors(env, to, v.release(x), v.release(slack), nullptr, nullptr);
      computeslack(model, to->x, to->slack, 1);
      computeqcslack(model, to->x, to->slack + m);
      to->qcslack = to->slack + m;
      return 0;
    }
    return postsolvelinear(model, nullptr, nullptr, keep, v);
  }
  const InteriorSol *from = pre->interiorsol;
  if (from) copyinteriorresult(to, from);
  else to->status = pre->status;
  int S = to->status;
  model->status = S;
  if (nosolution(S)) {
    if (env->DualReductions && env->Presolve) {
      if (S == STATUS_INFEASIBLE && !isobjbounded(model, env->TORV_PAR_INFBOUND)) S = STATUS_INF_OR_UNBD;
      if (S == STATUS_UNBOUNDED && !isboundonly(model)) S = STATUS_INF_OR_UNBD;
    }
    to->status = model->status = S;
    return 0;
  }
  // Cones are presolved as quadratic constraints: primal reductions only.
  bool qc = pd->numqconstrs > 0 || pd->numcones > 0;
  if (S == STATUS_CUTOFF || (S == STATUS_NUMERIC && (qc || !env->TORV_PAR_BARNUMERICALX))) return 0;
  const ProblemData *prepd = pre->pdata;
  if (!from || (prepd->numvars > 0 && !from->x)) return 0;
  if (qc) return postsolveqc(model, pre, from, v);
  if ((prepd->numvars > 0 && !from->rc) || (prepd->numconstrs > 0 && (!from->slack || !from->pi))) return 0;
  return postsolvelinear(model, pre, from, keep, v);
}

namespace {

// The dual reductions of presolve hold where the LP has an optimum: on an
// unbounded LP the presolved model may still have one (an inequality made
// an equation, a column fixed by its implied reduced cost). Without a
// basis no re-solve of the original catches that, but the postsolved duals
// then break the original's sign conditions by far more than any solve's
// tolerance. *D receives such a violation (unscaled, measured as the
// DualVio attribute is), 0 when it stays within 1e-3 times the largest
// cost magnitude (at least 1) or when the model has no linear duals to
// measure.
int uncrushdualviolation(Model *model, const InteriorSol *sol, double *D) {
  *D = 0.0;
  const ProblemData *pd = model->pdata;
  if (!sol->pi || !sol->rc || !sol->slack || pd->numqnz > 0 || pd->numqconstrs > 0 || pd->numcones > 0 ||
      pd->numpwl > 0)
    return 0;
  SolQuality q{};
  int rc = evalsolquality(model, sol->x, sol->pi, sol->slack, sol->rc, &q);
  if (rc) return rc == TVK_ERROR_DATA_NOT_AVAILABLE ? 0 : rc;
  double cmax = 1.0;
  for (int j = 0; j < pd->numvars; j++) cmax = std::max(cmax, std::fabs(pd->obj[j]));
  if (q.dualvio > 1e-3 * cmax) *D = q.dualvio;
  return 0;
}

}  // namespace

int checkuncrushviolation(Model *model) {
  InteriorSol *sol = model->interiorsol;
  if (model->status != STATUS_OPTIMAL || !sol || !sol->x) return 0;
  Env *env = model->env;
  // The check measures the model itself, not its dual form.
  ProblemData *dual = model->dualpdata;
  PresolveRec *rec = model->presolverec;
  model->dualpdata = nullptr;
  model->presolverec = nullptr;
  double V = 0.0, intvio = 0.0;
  int rc = maxsolvio(model, sol->x, 0, &V, &intvio, 0);
  // A quadratic constraint of huge terms is violated by their rounding
  // error alone; only what is beyond that decides the status.
  double decisive = V;
  if (!rc && V > 10.0 * env->FeasibilityTol && model->pdata->numqconstrs > 0)
    rc = maxsolvionoise(model, sol->x, &decisive);
  double D = 0.0;
  if (!rc) rc = uncrushdualviolation(model, sol, &D);
  model->dualpdata = dual;
  model->presolverec = rec;
  if (rc) return rc;
  if (sol->maxvio <= 0) {
    sol->maxvio = V;
    sol->maxintvio = intvio;
  }
  const InteriorSol *ps = model->presolved ? model->presolved->interiorsol : nullptr;
  double P = ps && ps->maxvio > 0 ? ps->maxvio : 0.0;
  // The violation is measured on the unscaled model: an uncrushed optimum
  // keeps its status only within a small multiple of the tolerance.
  if (decisive > 10.0 * env->FeasibilityTol) {
    logprintf(env,
              "Warning: Changing status from TVK_OPTIMAL to TVK_SUBOPTIMAL due to big uncrush violation %g "
              "(presolved model = %g).\n",
              V, P);
    model->status = STATUS_SUBOPTIMAL;
    sol->status = STATUS_SUBOPTIMAL;
  } else if (D > 0.0) {
    logprintf(env,
              "Warning: Changing status from TVK_OPTIMAL to TVK_SUBOPTIMAL due to big uncrush dual violation %g.\n",
              D);
    model->status = STATUS_SUBOPTIMAL;
    sol->status = STATUS_SUBOPTIMAL;
  }
  return 0;
}

int uncrushlpbasis(Model *model, const ProblemData *orig, LpWork *prelp, int maprows, int mapcols,
                   const PresolveRec *rec, int32_t *basis, double *xs, double *dy, const ProblemData *prepd) {
  Env *env = model->env;
  int M = mapcols, R = maprows;
  // A QP record whose run ended before it had a basis (its start found the
  // presolved model infeasible) holds no point: the original starts from
  // the records alone.
  if (prelp && lpqplayout(prelp) && !(prelp->flags & LPW_BASIS)) prelp = nullptr;
  int pn = prelp ? prelp->n : 0, pm = prelp ? prelp->m : 0;
  Vectors v(env);
  double *px = v.take(pn), *ps = v.take(pm), *prc = v.take(pn), *ppi = v.take(pm);
  double *x = v.take(M), *d = v.take(M), *y = v.take(R), *s = v.take(R);
  int32_t *pst = envzalloc<int32_t>(env, static_cast<size_t>(std::max(pn + pm, 1)));
  int32_t *B = envzalloc<int32_t>(env, static_cast<size_t>(std::max(M + R, 1)));
  int32_t *tab = envzalloc<int32_t>(env, static_cast<size_t>(std::max(pm, 1)));
  EnvGuard g1(env, pst), g2(env, B), g3(env, tab);
  if (!px || !ps || !prc || !ppi || !x || !d || !y || !s || !pst || !B || !tab) return OOM;
  if (prelp) {
    int rc = copylpxslack(prelp, px, ps);
    if (!rc) rc = getlprcpi(prelp->model, prc, ppi);
    if (rc) return rc;
    for (int k = 0; k < pn + pm; k++) pst[k] = prelp->vstat[k];
    // The record's values of flipped columns are negated; its reduced costs
    // already come in the columns' own orientation.
    for (int j = 0; prepd && j < pn && j < prepd->numvars; j++) {
      if (!flippedcol(prepd, j)) continue;
      px[j] = -px[j];
      if (pst[j] == BS_LOWER) pst[j] = BS_UPPER;
      else if (pst[j] == BS_UPPER) pst[j] = BS_LOWER;
    }
  }
  for (int i = 0; i < R; i++)
    if (rec->rowmap[i] >= 0 && rec->rowmap[i] < pm) tab[rec->rowmap[i]] = i;
  auto translate = [&](int st) { return st >= 0 && st < pm ? tab[st] : st; };
  // Linking rows of expanded piecewise-linear columns that no basic piece
  // covers: their first column that is not a piece becomes nonbasic.
  int e = rec->nexpand;
  if (prelp && e > 0 && e <= pn && pm > 0) {
    int first = pn - e;
    char *state = envzalloc<char>(env, static_cast<size_t>(pm));  // 1 linking, 2 covered
    if (!state) return OOM;
    EnvGuard gs(env, state);
    auto firstrow = [&](int j) { return prelp->collen[j] > 0 ? prelp->rowind[prelp->colbeg[j]] : -1; };
    for (int p = first; p < pn; p++) {
      int r = firstrow(p);
      if (r < 0) continue;
      if (!state[r]) state[r] = 1;
      if (pst[p] >= 0) state[r] = 2;
    }
    for (int r = 0; r < pm; r++) {
      if (state[r] != 1 || pst[pn + r] >= 0) continue;
      for (int64_t k = prelp->rowbeg[r]; k < prelp->rowbeg[r] + prelp->rowlen[r]; k++) {
        int j = prelp->rowcol[k];
        if (j >= first) continue;
        bool neg = prepd && flippedcol(prepd, j);
        double t = neg ? -prelp->lb[j] - 1e-6 : prelp->ub[j] - 1e-6;
        if (prelp->colscale) t *= prelp->colscale[j];
        pst[j] = t < px[j] ? BS_UPPER : BS_LOWER;
        prc[j] += ppi[r];
        break;
      }
    }
  }
  for (int j = 0; j < M; j++) {
    int k = rec->colmap[j];
    if (k >= 0 && k < pn) {
      x[j] = px[k];
      d[j] = prc[k];
      // The solver's fixed statuses become the bound the reduced cost
      // holds the column at: the records only know lower and upper, and a
      // column presolve narrowed to one value must still pass its reduced
      // cost to the row that narrowed it.
      int st = pst[k] == -6 ? BS_BETWEEN : pst[k];
      if (st == -4 || st == -5) st = prc[k] >= 0 ? BS_LOWER : BS_UPPER;
      B[j] = translate(st);
    } else {
      x[j] = 0.0;
      d[j] = 0.0;
      B[j] = k >= 0 ? BS_LOWER : (k >= -2 ? BS_LOWER : -k - 3);
    }
  }
  for (int i = 0; i < R; i++) {
    int k = rec->rowmap[i];
    int32_t &b = B[M + i];
    if (k >= 0 && k < pm) {
      y[i] = ppi[k];
      int st = pst[pn + k];
      b = st >= 0 ? translate(st) : st;
      s[i] = st >= 0 ? ps[k] : 0.0;
    } else {
      y[i] = 0.0;
      s[i] = 0.0;
      b = k >= -2 ? i : BS_LOWER;
    }
  }
  lpwalk(rec, x, d, y, s, B, pst);
  // A row whose slack is nonbasic and fixed here was an equality only in
  // the presolved model (a dual reduction turned an inequality that binds
  // at every optimum into one). In the original its slack may leave the
  // bound: it sits at it, so that the re-solve can still price it when
  // that reduction did not hold, as on an unbounded LP.
  for (int i = 0; i < R && i < orig->numconstrs; i++) {
    int32_t &b = B[M + i];
    if ((b == BS_FIXED || b == -5) && orig->sense[i] != '=') b = BS_LOWER;
  }
  pdslack(orig, x, s);
  for (int i = 0; i < R && i < orig->numconstrs; i++)
    if (negatedrow(orig, i)) y[i] = -y[i];
  int n = orig->numvars, m = orig->numconstrs;
  for (int j = 0; j < n; j++) {
    basis[j] = j < M ? B[j] : BS_LOWER;
    if (xs) xs[j] = j < M ? x[j] : 0.0;
    if (dy) dy[j] = j < M ? d[j] : 0.0;
  }
  for (int i = 0; i < m; i++) {
    basis[n + i] = i < R ? B[M + i] : i;
    if (xs) xs[n + i] = i < R ? s[i] : 0.0;
    if (dy) dy[n + i] = i < R ? y[i] : 0.0;
  }
  return 0;
}

int uncrushwarmstart(Model *model) {
  Model *pre = model->presolved;
  const PresolveRec *rec = model->presolverec;
  if (!pre || !rec) return 0;
  const WarmStart *pws = pre->warmstart;
  if (!pws || !pws->start || !(pws->startkind >= 1 && pws->startkind <= 3)) return 0;
  Env *env = model->env;
  const ProblemData *prepd = pre->pdata, *pd = model->pdata;
  const ProblemData *walkpd = model->dualpdata ? model->dualpdata : pd;
  int pn = prepd->numvars, pm = prepd->numconstrs, M = rec->mapcols, R = rec->maprows;
  int n = pd->numvars, m = pd->numconstrs;
  Vectors v(env);
  double *px = copyof(v, pws->start, pn), *py = copyof(v, pws->start + pn, pm);
  double *wx = v.take(M), *wd = v.take(M), *wy = v.take(R), *ws = v.take(R);
  double *start = envzalloc<double>(env, static_cast<size_t>(std::max(n + m, 1)));
  if (!px || !py || !wx || !wd || !wy || !ws || !start) {
    envfree(env, start);
    return OOM;
  }
  flipsolsigns(prepd, px, nullptr, nullptr, py);
  walkvectors(rec, walkpd, nullptr, px, nullptr, py, nullptr, wx, wd, wy, ws);
  if (model->dualpdata) {
    double *x = v.take(n), *d = v.take(n), *y = v.take(m), *s = v.take(m);
    if (!x || !d || !y || !s) {
      envfree(env, start);
      return OOM;
    }
    transposedual(model, wx, wd, wy, ws, x, d, y, s);
    for (int j = 0; j < n; j++) start[j] = x[j];
    for (int i = 0; i < m; i++) start[n + i] = y[i];
  } else {
    for (int j = 0; j < n && j < M; j++) start[j] = wx[j];
    for (int i = 0; i < m && i < R; i++) start[n + i] = wy[i];
  }
  int kind = pws->startkind;
  if (int rc = preparewarmstart(model)) {
    envfree(env, start);
    return rc;
  }
  WarmStart *ws0 = model->warmstart;
  envfree(env, ws0->start);
  ws0->start = start;
  ws0->count = n + m;
  ws0->startkind = kind;
  return 0;
}

namespace {

// Status and objective values of a dual solve as the primal's; the
// primal's vectors when the dual has them, else false.
bool dualheader(Model *dual, Model *primal, InteriorSol **out) {
  const InteriorSol *ds = dual->interiorsol;
  InteriorSol *ps = primal->interiorsol;
  int s = ds ? ds->status : dual->status;
  if (s == STATUS_INFEASIBLE) s = STATUS_INF_OR_UNBD;
  else if (s == STATUS_UNBOUNDED) s = STATUS_INFEASIBLE;
  primal->status = s;
  *out = ps;
  if (!ps) return false;
  ps->status = s;
  if (ds) {
    ps->objval = ds->dualobj;
    ps->dualobj = ds->objval;
    ps->bariter = ds->bariter;
    ps->pdhgiter = ds->pdhgiter;
  }
  return ds && ds->x;
}

}  // namespace

int mapdualresult(Model *dual, Model *primal) {
  Env *env = primal->env;
  if (!primal->interiorsol && newinteriorsol(env, &primal->interiorsol)) return OOM;
  InteriorSol *ps = nullptr;
  if (!dualheader(dual, primal, &ps)) return 0;
  const InteriorSol *ds = dual->interiorsol;
  const ProblemData *dd = dual->pdata, *pd = primal->pdata;
  int n = pd->numvars, m = pd->numconstrs, nq = pd->numqconstrs;
  double I = env->TORV_PAR_INFBOUND;
  Vectors v(env);
  double *dx = copyof(v, ds->x, dd->numvars), *dsl = copyof(v, ds->slack, dd->numconstrs);
  double *drc = copyof(v, ds->rc, dd->numvars), *dpi = copyof(v, ds->pi, dd->numconstrs);
  double *x = v.take(n), *s = v.take(static_cast<int64_t>(m) + nq), *d = v.take(n), *y = v.take(m);
  if (!dx || !dsl || !drc || !dpi || !x || !s || !d || !y) return OOM;
  unscalesol(dual, dx, dsl, drc, dpi);
  for (int j = 0; j < n; j++) {
    x[j] = pd->lb[j] > -I ? pd->lb[j] - dpi[j] : -dpi[j];
    d[j] = dsl[j];
  }
  for (int i = 0; i < m; i++) {
    y[i] = -dx[n + i];
    s[i] = pd->sense[i] == '=' ? 0.0 : drc[n + i];
  }
  int next = n + m;
  for (int j = 0; j < n; j++)
    if (pd->ub[j] < I) d[j] -= dx[next++];
  flipsolsigns(pd, x, s, d, y);
  setvectors(env, ps, v.release(x), v.release(s), v.release(d), v.release(y));
  if (nq > 0) ps->qcslack = ps->slack + m;
  return 0;
}

int mapdualconeresult(Model *dual, Model *primal) {
  Env *env = primal->env;
  if (!primal->interiorsol && newinteriorsol(env, &primal->interiorsol)) return OOM;
  InteriorSol *ps = nullptr;
  if (!dualheader(dual, primal, &ps)) return 0;
  const InteriorSol *ds = dual->interiorsol;
  const ProblemData *dd = dual->pdata, *pd = primal->pdata;
  int n = pd->numvars, m = pd->numconstrs, nq = pd->numqconstrs;
  double I = env->TORV_PAR_INFBOUND;
  Vectors v(env);
  double *dx = copyof(v, ds->x, dd->numvars), *dsl = copyof(v, ds->slack, dd->numconstrs);
  double *drc = copyof(v, ds->rc, dd->numvars), *dpi = copyof(v, ds->pi, dd->numconstrs);
  double *x = v.take(n), *s = v.take(static_cast<int64_t>(m) + nq), *d = v.take(n), *y = v.take(m);
  if (!dx || !dsl || !drc || !dpi || !x || !s || !d || !y) return OOM;
  unscalesol(dual, dx, dsl, drc, dpi);
  for (int j = 0; j < n; j++) {
    x[j] = pd->lb[j] > -I ? dpi[j] + pd->lb[j] : dpi[j];
    d[j] = dsl[j];
  }
  for (int i = 0; i < m; i++) {
    y[i] = dx[i];
    s[i] = drc[i];
  }
  int next = m;
  for (int j = 0; j < n; j++)
    if (pd->ub[j] < I) d[j] += dx[next++];
  flipsolsigns(pd, x, s, d, y);
  for (int c = 0; c < pd->numcones; c++)
    for (int k = pd->conebeg[c]; k < pd->conebeg[c + 1]; k++) d[pd->coneind[k]] += dx[next++];
  setvectors(env, ps, v.release(x), v.release(s), v.release(d), v.release(y));
  if (nq > 0) ps->qcslack = ps->slack + m;
  return 0;
}

}  // namespace tvk
