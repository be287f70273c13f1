// Degenerate moves. A dual-degenerate relaxation has many optimal bases and
// solutions; these routines visit others than the one the simplex stopped
// in: at the root for their reduced costs (degenmoves), in relaxation
// solves for a point with fewer fractional integer columns (rundegenmoves,
// pushfraccols).
#include "mip/degen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "heuristics/lagrange.h"
#include "iis/infproof.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "lp/sopt.h"
#include "mip/mipbuf.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/rcfix.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/dynrows.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// The heuristic code of a point repaired between face moves.
constexpr int HEUR_DEGENREPAIR = 54;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// An attribute that cannot be read yields the fallback, so the caller decides what a failed read
// means: solveface passes 0, adoptbasis passes TVK_NUMERIC and so treats it as numerical trouble.
int attrint(Model *m, const char *name, int fallback) {
  int v = fallback;
  if (TVKgetintattr(handle(m), name, &v)) return fallback;
  return v;
}

// A failed read counts as 0. For IterCount this adds nothing to the totals, and dirmoves then
// takes the solve as one that made no iterations.
double attrdbl(Model *m, const char *name) {
  double v = 0;
  if (TVKgetdblattr(handle(m), name, &v)) return 0;
  return v;
}

// The user-form data of the relaxation LP: objective, bounds, row sides and
// the column-wise matrix with '>' rows in their own signs, taken while the
// relaxation is unscaled and left scaled as it was.
struct RelaxSnap {
  int n = 0, m = 0;
  double objcon = 0;
  MipBuf<double> obj, lb, ub, rhs, val;
  MipBuf<char> sense;
  // Column starts and lengths keep the relaxation's own layout, gaps included; buildface relies on
  // this when it empties a column by setting only its length to 0.
  MipBuf<int64_t> beg;
  MipBuf<int> len, ind;
  explicit RelaxSnap(Env *e) : obj(e), lb(e), ub(e), rhs(e), val(e), sense(e), beg(e), len(e), ind(e) {}
};

// Copies by stored position and undoes only the negation of '>' rows. Scaling and column flips are
// not handled here, so snaprelax has to remove them first.
int copyrelax(const ProblemData *pd, RelaxSnap &s, WorkCounter *counter) {
  int n = pd->numvars, m = pd->numconstrs;
  s.n = n;
  s.m = m;
  s.objcon = pd->objcon;
  int64_t nz = 0;
  // The arrays must reach the largest column end, not the sum of the lengths, because starts are
  // copied unchanged. Columns at 0 with length 2 and at 5 with length 3 need 8 entries, not 5.
  for (int j = 0; j < n; j++) nz = std::max(nz, pd->vbeg[j] + pd->vlen[j]);
  if (!s.obj.alloc(n, 0.0) || !s.lb.alloc(n, 0.0) || !s.ub.alloc(n, 0.0) || !s.rhs.alloc(m, 0.0) ||
      !s.val.alloc(static_cast<size_t>(nz), 0.0) || !s.sense.alloc(m, '<') || !s.beg.alloc(n, 0) ||
      !s.len.alloc(n, 0) || !s.ind.alloc(static_cast<size_t>(nz), 0))
    return OOM;
  // With gtmarker 1 a '>' row is held negated, so x >= 3 has coefficient -1 and right-hand side
  // -3; both signs are turned back below. Zeros are left alone, which avoids storing -0.0.
  const bool negated = pd->gtmarker == 1;
  for (int i = 0; i < m; i++) {
    s.sense[i] = pd->sense[i];
    s.rhs[i] = negated && pd->sense[i] == '>' && pd->rhs[i] != 0 ? -pd->rhs[i] : pd->rhs[i];
  }
  for (int j = 0; j < n; j++) {
    s.obj[j] = pd->obj[j];
    s.lb[j] = pd->lb[j];
    s.ub[j] = pd->ub[j];
    s.beg[j] = pd->vbeg[j];
    s.len[j] = pd->vlen[j];
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      double v = pd->vval[e];
      s.ind[static_cast<size_t>(e)] = pd->vind[e];
      s.val[static_cast<size_t>(e)] = negated && pd->sense[pd->vind[e]] == '>' && v != 0 ? -v : v;
    }
  }
  workcounteradd(counter, 3.0 * static_cast<double>(nz) + 4.0 * n + 2.0 * m);
  return 0;
}

// Unscales the relaxation in place, copies it and scales it again, so the model is changed for the
// duration of the copy.
int snaprelax(Model *lp, RelaxSnap &s, WorkCounter *counter) {
  const ProblemData *pd = lp->pdata;
  // The value doubles as the argument for scaling again: 1 when scale factors exist, 0 when
  // columns are only flipped, -1 when there is nothing to undo and the model is left untouched.
  const int rescale = pd->colscale ? 1 : (pd->colflipped == 1 ? 0 : -1);
  if (rescale >= 0)
    if (int rc = unscalemodel(lp, 1)) return rc;
  int rc = copyrelax(lp->pdata, s, counter);
  if (rescale >= 0) {
    // Scaling is put back even when the copy failed, since the caller goes on using the
    // relaxation; the copy's error takes precedence over one from here.
    int rc2 = scalemodel(lp, rescale);
    if (!rc) rc = rc2;
  }
  return rc;
}

// The coefficient of entry e (column j) in the user's scale and signs.
double usercoef(const ProblemData *pd, int64_t e, int j) {
  int i = pd->vind[e];
  double v = pd->vval[e];
  // Stored entries carry the product of column and row factor. A stored 12 with column factor 2
  // and row factor 3 is 2 in the user's terms.
  if (pd->colscale) v /= pd->colscale[j] * (pd->rowscale ? pd->rowscale[i] : 1.0);
  // A flipped column has its sign reversed in the matrix, and a '>' row may be negated as well; an
  // entry with both gets its sign turned twice and ends as stored.
  if (pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1) v = -v;
  if (pd->gtmarker == 1 && pd->sense[i] == '>') v = -v;
  return v;
}

// A model built here, freed on every way out.
struct OwnedModel {
  Model *p = nullptr;
  ~OwnedModel() {
    if (p) freemodelinternal(&p);
  }
};

// The node's basis is usable when it covers every row of the relaxation.
bool hasnodebasis(const NodeData *d, int m) { return d->colstat && d->rowstat && d->basisrows == m; }

// Adding t before the floor makes values just below an integer count as integral. With t = 1e-5,
// 2.999995 gives floor 3 and a difference below 0, so it is not counted, while 2.5 leaves 0.5 and
// is.
int countfrac(const double *x, const char *vt, int n, double t) {
  int f = 0;
  for (int j = 0; j < n; j++)
    if (vt[j] != 'C' && x[j] - std::floor(x[j] + t) > t) f++;
  return f;
}

// ---- Moves over the optimal face ------------------------------------------

struct FaceMoves {
  NodeHandle *node;
  WorkerContext *worker;
  MipRelax *relax;
  MipWork *mip;
  Env *env;   // the MIP's
  Model *lp;  // the relaxation
  WorkCounter *counter;
  int n = 0, m = 0;
  OwnedModel face;
  // Seeded from the relaxation's random state and handed back by rundegenmoves, so successive
  // calls continue one sequence.
  RandState rand{0};
  // In randommode objectives are purely random and no rounding repair runs. nearstall is set by
  // the first move that removes fewer than 3 fractional columns; a second such move ends the run.
  bool randommode = false, nearstall = false;
  // These tell whether prev and adopted hold an objective yet; solveface compares against them
  // only when both do.
  bool hasprev = false, hasadopted = false;
  int method = 0;
  // Largest iteration counts seen so far with method 0 (P) and method 1 (D). solveface compares
  // them to choose the method of the next solve.
  double P = 0, D = 0;
  double budget = 0;
  int facestatus = 0;
  // Marks what buildface took out or turned into an equation. takefacebasis needs the marks to
  // translate a face basis back to the relaxation.
  MipBuf<char> removed, eqrow;
  MipBuf<int> keepc, keepr;  // statuses of removed columns and equation rows
  // x is the current point and h the objective of the current move; prev is the objective of the
  // last face solve and adopted the one whose basis last went to the relaxation. nl and nu are the
  // node's bounds, xr the rounded point.
  MipBuf<double> x, h, prev, adopted, nl, nu, xr, best;
  MipBuf<int> bc, br;
  FaceMoves(NodeHandle *nd, WorkerContext *w, MipRelax *r, WorkCounter *c)
      : node(nd), worker(w), relax(r), mip(nd->data->mip), env(mipenv(nd->data->mip)), lp(r->lpmodel),
        counter(c), removed(env), eqrow(env), keepc(env), keepr(env), x(env), h(env), prev(env), adopted(env),
        nl(env), nu(env), xr(env), best(env), bc(env), br(env) {}
};

// The face LP: columns with a reduced cost sit fixed at their bound (and
// leave the LP when nonbasic, their activity moved into the right-hand
// sides), rows with a dual hold with equality; every point of it is an
// optimal point of the relaxation.
int buildface(FaceMoves &f) {
  // Complementary slackness gives the face: a nonzero reduced cost pins a column to its bound and
  // a nonzero dual makes its row tight at each optimal point, so feasibility here means optimality
  // there.
  NodeData *d = f.node->data;
  NodeLpResult *r = d->lpresult;
  Env *env = f.env;
  RelaxSnap s(env);
  if (int rc = snaprelax(f.lp, s, f.counter)) return rc;
  int n = s.n, m = s.m;
  double inf = env->TORV_PAR_INFBOUND;
  if (!f.removed.alloc(n, 0) || !f.eqrow.alloc(m, 0) || !f.keepc.alloc(n, 0) || !f.keepr.alloc(m, 0))
    return OOM;
  double work = 0;
  for (int j = 0; j < n; j++) {
    int st = d->colstat[j];
    double rc = r->rc[j];
    // Status -1 is nonbasic at the lower bound and -2 at the upper. Basic columns have status 0
    // and are not pinned.
    if (std::fabs(rc) > 1e-10 && (st == -1 || st == -2)) {
      double at = st == -1 ? s.lb[j] : s.ub[j];
      if (std::fabs(at) < inf) s.lb[j] = s.ub[j] = at;
    }
    // Columns fixed beforehand leave as well as those just pinned. In 2x + 3y <= 10 with x held at
    // 2, the row becomes 3y <= 6 and x keeps no entries. A basic fixed column stays, because the
    // starting basis needs its entries.
    if (s.lb[j] == s.ub[j] && st != 0) {
      f.removed[j] = 1;
      f.keepc[j] = st;
      double v = s.lb[j];
      for (int64_t e = s.beg[j]; e < s.beg[j] + s.len[j]; e++) s.rhs[s.ind[e]] -= s.val[e] * v;
      work += static_cast<double>(s.len[j]);
      s.len[j] = 0;
    }
  }
  // Only nonbasic rows become equations. Their old status is saved, since the status they get as
  // equations need not fit the inequality in the relaxation.
  for (int i = 0; i < m; i++)
    if (d->rowstat[i] != 0 && std::fabs(r->pi[i]) > 1e-10) {
      f.eqrow[i] = 1;
      f.keepr[i] = d->rowstat[i];
      s.sense[i] = '=';
    }
  workcounteradd(f.counter, work + 3.0 * n + 2.0 * m);
  // Loaded with a zero objective because each move sets its own through the Obj attribute.
  MipBuf<double> zero(env);
  if (!zero.alloc(n, 0.0)) return OOM;
  if (int rc = loadmodelinternal(f.lp->env, &f.face.p, 1, 1, nullptr, n, m, 1, 0.0, zero.p, s.sense.p, s.rhs.p,
                                 s.beg.p, s.len.p, s.ind.p, s.val.p, s.lb.p, s.ub.p, nullptr, 0, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0))
    return rc;
  // The list of dynamic rows carries over with its indices unchanged, as the face LP keeps all
  // rows of the relaxation in the same order.
  int ndyn = 0;
  const int32_t *dyn = getdynrows(f.lp, &ndyn);
  if (ndyn > 0)
    if (int rc = excludedynrows(f.face.p, ndyn, dyn)) return rc;
  Env *F = f.face.p->env;
  F->OutputFlag = -1;
  F->Presolve = 0;
  F->Threads = 1;
  F->Cutoff = 1e100;
  // The model must be up to date here, since faceobjective reads the bounds straight from its
  // pdata.
  return applypendingchanges(f.face.p);
}

// The objective of one move (and the anti-stall change when it would
// repeat the last one).
void faceobjective(FaceMoves &f) {
  // Chooses costs that hold integer columns at bounds they have reached and pull fractional ones
  // towards the nearer bound. Continuous, fixed and removed columns get cost 0 and have no say.
  const char *vt = f.mip->vtype;
  double t = f.env->IntFeasTol;
  const ProblemData *fp = f.face.p->pdata;
  int mid = -1, half = -1, nmid = 0, nhalf = 0;
  for (int j = 0; j < f.n; j++) {
    double &hj = f.h[j];
    hj = 0;
    if (vt[j] == 'C' || fp->lb[j] == fp->ub[j] || f.removed[j]) continue;
    // The random part is at most about 0.001 outside randommode, enough to break ties but far
    // below the 0.1 used further down to tell two objectives apart.
    double r = randdbl(&f.rand);
    if (f.randommode) {
      hj = r;
      continue;
    }
    double x = f.x[j], l = f.nl[j], u = f.nu[j];
    if (x < l + t) {
      hj = 1 + 0.001 * r;
    } else if (x > u - t) {
      hj = -1 - 0.001 * r;
    } else if (x < l + 0.5) {
      // The pull weakens towards the middle. For bounds 0 and 1, x = 0.25 gets a cost of about
      // 0.5, x = 0.75 about -0.5, and x = 0.5 falls into the middle case with cost 0.
      hj = 1 - 2 * (x - l) + 0.001 * r;
      // Draws one candidate uniformly in a single pass: the k-th replaces the current choice with
      // probability 1/k, so the first is taken and the second wins half the time.
      if (randdbl(&f.rand) * ++nhalf < 1) half = j;
    } else if (x <= u - 0.5) {
      // Columns at least 0.5 away from both bounds keep cost 0. They are only remembered as
      // candidates for the anti-stall change.
      if (randdbl(&f.rand) * ++nmid < 1) mid = j;
    } else {
      hj = 2 * (u - x) - 1 - 0.001 * r;
      if (randdbl(&f.rand) * ++nhalf < 1) half = j;
    }
  }
  workcounteradd(f.counter, 3.0 * f.n);
  // From here on the new objective is compared with the last one. If some coefficient moved by
  // more than 0.1 it is used as it is; otherwise the face solve would probably end at the same
  // point again.
  if (!f.hasprev || f.randommode) return;
  for (int j = 0; j < f.n; j++)
    if (std::fabs(f.h[j] - f.prev[j]) > 0.1) return;
  // A column from the middle range is preferred since it has no pull yet. Its cost between -100
  // and 100 outweighs the others, which stay near 1 in size.
  int pick = mid >= 0 ? mid : half;
  if (pick >= 0) f.h[pick] = 200 * randdbl(&f.rand) - 100;
}

double distance(const double *a, const double *b, int n) {
  double s = 0;
  for (int j = 0; j < n; j++) s += (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(s);
}

// Rounds the current point and repairs it on the face LP; a point feasible
// for the MIP goes to the search. *stop when the search ended.
int repairpoint(FaceMoves &f, bool *stop) {
  *stop = false;
  const char *vt = f.mip->vtype;
  // Continuous columns keep their value; integer ones go to the nearest integer, with halves
  // rounded up, so 2.5 becomes 3.
  for (int j = 0; j < f.n; j++) f.xr[j] = vt[j] == 'C' ? f.x[j] : std::floor(f.x[j] + 0.5);
  MipBuf<double> zero(f.env);
  if (!zero.alloc(f.n, 0.0)) return OOM;
  // With all costs 0 the repair has only feasibility to work for. solveface writes the move's
  // objective afterwards, so nothing has to be restored.
  if (int rc = TVKsetdblattrarray(handle(f.face.p), "Obj", 0, f.n, zero.p)) return rc;
  if (int rc = applypendingchanges(f.face.p)) return rc;
  int least = 1;
  if (int rc = lagrangerepair(f.face.p, &f.rand, f.xr.p, vt, f.nl.p, f.nu.p, f.best.p, &least, 1e100, 100, nullptr,
                              f.counter))
    return rc;
  // Only a repair that reports 0 goes further; any other outcome is no error, and the moves carry
  // on from the unrounded point.
  if (least != 0) return 0;
  int feasible = 0;
  // The repair worked on the face LP, so the point is checked against the MIP model itself. Its
  // value also comes from there, as the face LP's objective is 0 at this time.
  if (int rc = issolfeasible(f.mip->model, f.xr.p, &feasible)) return rc;
  if (feasible) {
    double z = 0;
    if (int rc = evalobj(f.mip->model, f.xr.p, &z)) return rc;
    if (int rc = addheursol(f.node, f.worker, f.xr.p, HEUR_DEGENREPAIR, nullptr, f.counter, z)) return rc;
  }
  // A return of 1 means the search may go on; anything else ends the moves through facemoves.
  if (checkmiplimits(f.mip, f.counter) != 1) *stop = true;
  return 0;
}

// Sets the move's objective, chooses between continuing from the last face solve and starting from
// the node's basis, and solves under the relaxation's limits and the work budget.
int solveface(FaceMoves &f, bool first) {
  Model *face = f.face.p;
  Env *F = face->env, *L = f.lp->env;
  // Continuing from the last face solve pays when the new objective is clearly closer to prev than
  // to adopted. With distances 10 and 10.5 the gap of 0.5 is within 1.05, so the work data go and
  // the node's basis is used; with 10 and 12 they stay.
  if (f.hasprev && f.hasadopted && face->lpwork) {
    double d1 = distance(f.prev.p, f.h.p, f.n), d2 = distance(f.adopted.p, f.h.p, f.n);
    if (d2 - d1 <= 0.1 * std::max(d1, d2)) freelpwork(F, &face->lpwork);
  }
  if (int rc = TVKsetdblattrarray(handle(face), "Obj", 0, f.n, f.h.p)) return rc;
  if (int rc = applypendingchanges(face)) return rc;
  // Without work data the node's own basis is the start. It fits the face LP because removed
  // columns are nonbasic and each row is still present.
  if (!face->lpwork) {
    NodeData *d = f.node->data;
    if (int rc = chgbasis(face, d->colstat, d->rowstat)) return rc;
  }
  F->Method = f.method;
  F->Cutoff = 1e100;
  // Limits are copied afresh for each move, so the cap and the special iteration limit of an
  // earlier move do not carry over.
  F->TORV_PAR_VTIMELIMIT = L->TORV_PAR_VTIMELIMIT;
  capvtimelimit(F, f.counter, f.budget);
  F->IterationLimit = L->IterationLimit;
  // Once earlier runs have ended at a limit, the first move gets a limit tied to the root: 10000
  // root iterations give 50000, and 40000 give 80000.
  if (first && f.mip->degenlimitruns > 0) F->IterationLimit = std::max(2 * f.mip->rootlpiters, 50000.0);
  if (int rc = solvemodel(face, f.counter)) return rc;
  f.facestatus = attrint(face, "Status", 0);
  double it = attrdbl(face, "IterCount");
  f.node->data->lpresult->itercount += it;
  // Each method is charged with its worst run so far, and the other takes over once it looks
  // cheaper. After a first run with method 1 of 300 iterations P is still 0, so method 0 gets its
  // turn.
  if (f.method == 0) {
    f.P = std::max(f.P, it);
    if (f.P > f.D) f.method = 1;
  } else {
    f.D = std::max(f.D, it);
    if (f.P < f.D) f.method = 0;
  }
  return 0;
}

// Installs basis (bc, br) at the node and re-solves the relaxation from
// it. *done when the moves end here.
int adoptbasis(FaceMoves &f, bool *done) {
  *done = false;
  NodeData *d = f.node->data;
  NodeLpResult *r = d->lpresult;
  // The relaxation re-solved from the face basis; reading its solution
  // makes that basis the node's. A basis the simplex cannot take leaves the
  // relaxation as it was.
  int rc = runsimplex(f.lp, 0, f.bc.p, f.br.p, nullptr, nullptr, nullptr, nullptr, f.counter);
  // The simplex refused the basis. This is not passed on as an error: the node keeps its solution
  // and the moves simply end.
  if (rc == 100001) {
    *done = true;
    return 0;
  }
  if (rc) return rc;
  r->itercount += attrdbl(f.lp, "IterCount");
  int st = attrint(f.lp, "Status", TVK_NUMERIC);
  if (st == TVK_OPTIMAL) {
    if (int rc = readrelaxsol(f.lp, f.node, f.counter)) return rc;
    // Reading the solution may leave the node without a basis, and the next face solve could not
    // start without one.
    if (!f.node->data->colstat) *done = true;
  } else {
    // The relaxation was solved to optimality before, so these outcomes are put down to numerics.
    // Other statuses, such as a reached limit, are kept as they are; either way the node is
    // postponed and the moves end.
    if (st == TVK_INFEASIBLE || st == TVK_UNBOUNDED || st == TVK_CUTOFF || st == TVK_NUMERIC || st == TVK_SUBOPTIMAL) {
      st = TVK_NUMERIC;
      f.lp->status = TVK_NUMERIC;
    }
    r->lpstatus = st;
    d->status = NODE_POSTPONED;
    *done = true;
  }
  // Remembers which objective led to the node's basis, so that solveface can judge how near a
  // later objective is to it.
  std::memcpy(f.adopted.p, f.h.p, sizeof(double) * static_cast<size_t>(f.n));
  f.hasadopted = true;
  // Dropping the work data makes the next face solve start from the node's new basis.
  freelpwork(f.face.p->env, &f.face.p->lpwork);
  return 0;
}

// Step of one move after the face solve: the basis to take, if any.
// *done when the moves end.
int takefacebasis(FaceMoves &f, int newcount, int n0, bool *done) {
  *done = false;
  // n stands for "no record": it is the largest possible count, so it cannot beat the count of the
  // node.
  int recorded = f.n;
  bool hasrecord = getbestintbasis(f.face.p, &recorded, nullptr, nullptr) == 0;
  if (!hasrecord) recorded = f.n;
  // Outside randommode a basis is taken only if it lowers the fractional count. With n0 = 12, a
  // final count of 14 and a recorded count of 9, the recorded basis qualifies although the final
  // one does not.
  if (!(newcount < n0 || f.randommode || recorded < n0)) return 0;
  // On a tie the final basis of the solve is used, not the recorded one.
  if (hasrecord && recorded < newcount) {
    getbestintbasis(f.face.p, &recorded, f.bc.p, f.br.p);
  } else {
    int rc = TVKgetintattrarray(handle(f.face.p), "VBasis", 0, f.n, f.bc.p);
    if (!rc && f.m > 0) rc = TVKgetintattrarray(handle(f.face.p), "CBasis", 0, f.m, f.br.p);
    // A solve that left no basis ends the moves without an error.
    if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) {
      *done = true;
      return 0;
    }
    if (rc) return rc;
  }
  // A column or row the face LP set aside goes back to its own status; it
  // cannot be basic.
  bool clash = false;
  // Restores statuses for the relaxation. Replacing a basic status by a nonbasic one would leave
  // the basis one member short, hence the clash test before each overwrite.
  for (int j = 0; j < f.n; j++)
    if (f.removed[j]) {
      clash = clash || f.bc[j] == 0;
      f.bc[j] = f.keepc[j];
    }
  for (int i = 0; i < f.m; i++)
    if (f.eqrow[i]) {
      clash = clash || f.br[i] == 0;
      f.br[i] = f.keepr[i];
    }
  // The basis is given up but the moves are not: the next face solve starts from the node's basis.
  // The unchanged count makes facemoves treat this move as a poor one.
  if (clash) {
    freelpwork(f.face.p->env, &f.face.p->lpwork);
    return 0;
  }
  return adoptbasis(f, done);
}

// Each move rounds and repairs the current point, sets an objective, solves the face LP, and takes
// its basis over if it is better. An adopted improvement is then pushed further by pushfraccols.
int facemoves(FaceMoves &f, int a) {
  NodeData *d = f.node->data;
  NodeLpResult *r = d->lpresult;
  for (int move = 0; move < a; move++) {
    logmiptotaltime(f.mip, "DegenMoves", f.counter);
    // The repair is left out after a poor move as well as in randommode, since the point has
    // hardly changed.
    if (!f.randommode && !f.nearstall) {
      bool stop = false;
      if (int rc = repairpoint(f, &stop)) return rc;
      if (stop) return 0;
    }
    faceobjective(f);
    if (int rc = solveface(f, move == 0)) return rc;
    // Saved after the solve because solveface still needs the previous objective for its distance
    // test.
    std::memcpy(f.prev.p, f.h.p, sizeof(double) * static_cast<size_t>(f.n));
    f.hasprev = true;
    int newcount = f.n;
    if (f.facestatus == TVK_OPTIMAL) {
      if (int rc = TVKgetdblattrarray(handle(f.face.p), "X", 0, f.n, f.x.p)) return rc;
      newcount = countfrac(f.x.p, f.mip->vtype, f.n, f.env->IntFeasTol);
    } else {
      // Clearing the mode keeps takefacebasis from accepting the basis of an unfinished solve
      // merely because the run is random; only a recorded basis with a lower count can still pass.
      f.randommode = false;
    }
    int n0 = r->nfrac;
    bool done = false;
    if (int rc = takefacebasis(f, newcount, n0, &done)) return rc;
    // Fetched again because adopting a basis rewrites the node's solution; the counts below must
    // be the new ones.
    d = f.node->data;
    r = d->lpresult;
    if (done) return 0;
    if (r->nfrac < n0)
      if (int rc = pushfraccols(f.node, f.relax, f.counter)) return rc;
    if (r->nfrac == 0 || f.facestatus != TVK_OPTIMAL || !hasnodebasis(d, f.m)) return 0;
    // Going from 20 to 18 fractional columns is a gain of 2 and counts as poor; 20 to 17 does not.
    // The flag is not reset by a good move in between.
    if (n0 - r->nfrac < 3) {
      if (f.nearstall) return 0;
      f.nearstall = true;
    }
  }
  return 0;
}

// ---- Moves along the directions at the root point -------------------------

struct DirMoves {
  NodeHandle *node;
  MipRelax *relax;
  MipWork *mip;
  Env *env;
  Model *lp;
  WorkCounter *counter;
  int n = 0, m = 0, mdir = 0;
  // copy is the full relaxation, solved in place of the original so that the latter keeps its own
  // state; dir is the LP of the directions.
  OwnedModel copy, dir;
  RandState rand{0};
  // Set once the node holds a solution of copy. degenmoves then has to read the original
  // relaxation's solution back.
  bool replaced = false;
  int stalls = 0, tightened = 0;
  // Maps a relaxation row to its row in the direction LP, or -1 when it has none.
  MipBuf<int> rowmap;
  // dlo and dup are the plain direction bounds and stay fixed; lo and up are the forced ones,
  // rebuilt for each move. proof holds n column entries followed by the entries of the mdir rows.
  MipBuf<double> dlo, dup, lo, up, proof;
  MipBuf<int> bc, br, dbc, dbr;
  DirMoves(NodeHandle *nd, MipRelax *r, WorkCounter *c)
      : node(nd), relax(r), mip(nd->data->mip), env(mipenv(nd->data->mip)), lp(r->lpmodel), counter(c),
        rowmap(env), dlo(env), dup(env), lo(env), up(env), proof(env), bc(env), br(env), dbc(env), dbr(env) {}
};

// The copy of the relaxation and the LP of the feasible directions at the
// relaxation point: a direction column may go below 0 when the point is
// above its lower bound and above 0 when it is below its upper bound; its
// rows are the active rows of the relaxation with right-hand side 0.
int builddirlp(DirMoves &s) {
  NodeData *d = s.node->data;
  NodeLpResult *r = d->lpresult;
  Env *env = s.env;
  RelaxSnap snap(env);
  if (int rc = snaprelax(s.lp, snap, s.counter)) return rc;
  int n = snap.n, m = snap.m;
  Env *L = s.lp->env;
  if (int rc = loadmodelinternal(L, &s.copy.p, 1, 1, nullptr, n, m, 1, snap.objcon, snap.obj.p, snap.sense.p,
                                 snap.rhs.p, snap.beg.p, snap.len.p, snap.ind.p, snap.val.p, snap.lb.p, snap.ub.p,
                                 nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0))
    return rc;
  int ndyn = 0;
  const int32_t *dyn = getdynrows(s.lp, &ndyn);
  if (ndyn > 0)
    if (int rc = excludedynrows(s.copy.p, ndyn, dyn)) return rc;
  if (!s.rowmap.alloc(m, -1) || !s.dlo.alloc(n, 0.0) || !s.dup.alloc(n, 0.0) || !s.lo.alloc(n, 0.0) ||
      !s.up.alloc(n, 0.0))
    return OOM;
  const ProblemData *lpd = s.lp->pdata;
  int k = 0;
  for (int i = 0; i < m; i++) {
    if (isdynrowhidden(lpd, i)) continue;
    // Inactive rows are left out because a short enough step in any direction cannot violate them.
    // The kept rows are numbered without gaps.
    if (d->rowstat[i] != 0 || snap.sense[i] == '=' || std::fabs(r->slack[i]) <= 1e-10) s.rowmap[i] = k++;
  }
  s.mdir = k;
  MipBuf<double> zrhs(env), val(env);
  MipBuf<char> sense(env);
  MipBuf<int64_t> beg(env);
  MipBuf<int> len(env), ind(env);
  int64_t nz = 0;
  for (int j = 0; j < n; j++) nz += snap.len[j];
  if (!zrhs.alloc(k, 0.0) || !sense.alloc(k, '<') || !beg.alloc(n, 0) || !len.alloc(n, 0) ||
      !ind.alloc(static_cast<size_t>(nz), 0) || !val.alloc(static_cast<size_t>(nz), 0.0))
    return OOM;
  for (int i = 0; i < m; i++)
    if (s.rowmap[i] >= 0) sense[s.rowmap[i]] = snap.sense[i];
  // The node's own bounds decide where a column may move; without them the global bounds apply.
  const double *nlb = d->lb ? d->lb : getgloballb(s.mip), *nub = d->ub ? d->ub : getglobalub(s.mip);
  int64_t p = 0;
  for (int j = 0; j < n; j++) {
    beg[j] = p;
    for (int64_t e = snap.beg[j]; e < snap.beg[j] + snap.len[j]; e++) {
      int row = s.rowmap[snap.ind[e]];
      if (row < 0) continue;
      ind[p] = row;
      val[p++] = snap.val[e];
    }
    len[j] = static_cast<int>(p - beg[j]);
    // A column at 1 with bounds 0 and 1 gets the range from -1e30 to 0; one at 0.5 is free in both
    // directions.
    s.dlo[j] = r->x[j] > nlb[j] + 1e-10 ? -1e30 : 0;
    s.dup[j] = r->x[j] < nub[j] - 1e-10 ? 1e30 : 0;
  }
  workcounteradd(s.counter, 2.0 * static_cast<double>(nz) + 4.0 * n + 2.0 * m);
  // The objective is the relaxation's, so a direction of zero cost leads from the optimal point to
  // another optimal one.
  if (int rc = loadmodelinternal(L, &s.dir.p, 1, 1, nullptr, n, k, 1, snap.objcon, snap.obj.p, sense.p, zrhs.p,
                                 beg.p, len.p, ind.p, val.p, s.dlo.p, s.dup.p, nullptr, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0))
    return rc;
  for (Model *mm : {s.copy.p, s.dir.p}) {
    mm->env->OutputFlag = -1;
    mm->env->Presolve = 0;
    mm->env->Threads = 1;
  }
  if (int rc = applypendingchanges(s.copy.p)) return rc;
  if (int rc = applypendingchanges(s.dir.p)) return rc;
  s.n = n;
  s.m = m;
  if (!s.bc.alloc(n, 0) || !s.br.alloc(m, 0) || !s.dbc.alloc(n, 0) || !s.dbr.alloc(k, 0) ||
      !s.proof.alloc(static_cast<size_t>(n) + k + 1, 0.0))
    return OOM;
  // Restricting the node's basis to the kept rows still gives a basis: a row left out as inactive
  // was basic, so row count and basic count drop together.
  for (int i = 0; i < m; i++)
    if (s.rowmap[i] >= 0) s.dbr[s.rowmap[i]] = d->rowstat[i];
  return chgbasis(s.dir.p, d->colstat, s.dbr.p);
}

// The forced moves: every integer column at a bound of its own must leave
// it by a random amount.
int forcemoves(DirMoves &s) {
  // Tightens the direction bounds so that staying put is no longer allowed. Whether such a
  // direction exists decides between feasiblemove and infeasiblemove.
  NodeData *d = s.node->data;
  const char *vt = s.mip->vtype;
  const double *glb = getgloballb(s.mip), *gub = getglobalub(s.mip);
  const double *nlb = d->lb ? d->lb : glb, *nub = d->ub ? d->ub : gub;
  // Starts again from dlo and dup, so forced amounts do not pile up over the moves.
  for (int j = 0; j < s.n; j++) {
    s.lo[j] = s.dlo[j];
    s.up[j] = s.dup[j];
    if (nub[j] - nlb[j] <= 1e-10 || gub[j] - glb[j] <= 1e-10 || vt[j] == 'C') continue;
    // A finite lower end means the column sits at its lower bound and has to rise. A draw of 0.25
    // demands at least 25.1; at the upper bound the same draw demands at most -25.1.
    if (s.lo[j] > -1e30) s.lo[j] = 0.1 + 100 * randdbl(&s.rand);
    if (s.up[j] < 1e30) s.up[j] = -0.1 - 100 * randdbl(&s.rand);
  }
  workcounteradd(s.counter, 3.0 * s.n);
  if (int rc = TVKsetdblattrarray(handle(s.dir.p), "LB", 0, s.n, s.lo.p)) return rc;
  return TVKsetdblattrarray(handle(s.dir.p), "UB", 0, s.n, s.up.p);
}

// A feasible move: the direction LP's basis leads the copy to another
// optimal solution whose reduced costs are used. *stop ends the moves.
int feasiblemove(DirMoves &s, bool *stop) {
  *stop = true;
  // stop is true from the start, so each early return below ends the moves and only a completed
  // move clears it.
  Model *dir = s.dir.p;
  double dvio = 0, dres = 0;
  int rc = TVKgetdblattr(handle(dir), "DualVio", &dvio);
  if (!rc) rc = TVKgetdblattr(handle(dir), "DualResidual", &dres);
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc) return rc;
  // The solve may have ended at its iteration limit, so its basis is used only when it is dual
  // feasible within 1e-6.
  if (dvio > 1e-6 || dres > 1e-6) return 0;
  rc = TVKgetintattrarray(handle(dir), "VBasis", 0, s.n, s.bc.p);
  if (!rc && s.mdir > 0) rc = TVKgetintattrarray(handle(dir), "CBasis", 0, s.mdir, s.dbr.p);
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc) return rc;
  // A column free in both directions has no bound to rest at. If it is nonbasic, the basis does
  // not correspond to one of the relaxation.
  for (int j = 0; j < s.n; j++)
    if (s.dlo[j] <= -1e30 && s.dup[j] >= 1e30 && s.bc[j] != 0) return 0;
  // Rows without a direction row are inactive at the point and enter as basic, which completes the
  // basis to all m rows.
  for (int i = 0; i < s.m; i++) s.br[i] = s.rowmap[i] >= 0 ? s.dbr[s.rowmap[i]] : 0;
  NodeLpResult *r = s.node->data->lpresult;
  // A refused basis is not an error here; the status test that follows settles whether the copy
  // can be used.
  if (int e = runsimplex(s.copy.p, 1, s.bc.p, s.br.p, nullptr, nullptr, nullptr, nullptr, s.counter); e && e != 100001)
    return e;
  r->itercount += attrdbl(s.copy.p, "IterCount");
  if (attrint(s.copy.p, "Status", 0) != TVK_OPTIMAL) return 0;
  // The node now carries the copy's solution and reduced costs, which is what the fixing works
  // from.
  if (int e = readrelaxsol(s.copy.p, s.node, s.counter)) return e;
  s.replaced = true;
  // A record that differs only in its model, so the fixing works on the copy and the caller's
  // record stays unchanged.
  MipRelax other = *s.relax;
  other.lpmodel = s.copy.p;
  int f = 0;
  if (int e = rcfixroot(s.node, &other, &f, s.counter)) return e;
  // A move that fixes at most a tenth of the columns is a stall: with 200 columns, 20 is one and
  // 21 is not.
  if (f <= 0.1 * s.n) s.stalls++;
  *stop = false;
  return 0;
}

// An impossible move: the proof names columns that can never leave their
// bound and rows that must stay tight. *stop ends the moves.
int infeasiblemove(DirMoves &s, bool *stop) {
  *stop = true;
  int basic = -1, sign = 0, status = 0;
  double rhs = 0;
  if (int rc = getinfeasproof(s.dir.p, nullptr, nullptr, nullptr, &basic, &sign, &rhs, nullptr, 1e-10, nullptr,
                              s.proof.p, nullptr, 2, &status, s.counter))
    return rc;
  // Without a usable proof nothing may be concluded, so the moves end with no bound changed.
  if (status != PROOF_OK) return 0;
  MipWork *mip = s.mip;
  NodeData *d = s.node->data;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  const double *nlb = d->lb ? d->lb : glb, *nub = d->ub ? d->ub : gub;
  int changed = 0;
  for (int j = 0; j < s.n; j++) {
    if (gub[j] - glb[j] <= 1e-10) continue;
    // Multiplying by sign brings the proof to one orientation, so the tests below need only one
    // case per bound.
    double v = sign * s.proof[j];
    // A column the proof holds at its bound is one that sits there.
    if (v < -1e-4 && s.dup[j] == 0) {
      // The column sits at its upper bound, so raising the global lower bound to that value fixes
      // it there. The other branch does the same at the lower bound.
      if (int rc = addglobalbdchg(mip, j, '>', s.counter, nub[j])) return rc;
      changed++;
    } else if (v >= 1e-4 && s.dlo[j] == 0) {
      if (int rc = addglobalbdchg(mip, j, '<', s.counter, nlb[j])) return rc;
      changed++;
    }
  }
  const ProblemData *mpd = mip->model->pdata;
  // Rows the relaxation has beyond those of the model are passed over, as only the model's rows
  // have a slack entry among the global bounds.
  int mrows = std::min(mpd->numconstrs, s.m), fresh = 0;
  const char *sense = mip->rowsense ? mip->rowsense : mpd->sense;
  for (int i = 0; i < mrows; i++) {
    int k = s.rowmap[i];
    // Global bounds store the slack of row i at position n + i. An upper bound of 0 or less means
    // the row has already been made tight.
    if (k < 0 || sense[i] == '=' || getglobalub(mip)[s.n + i] <= 0) continue;
    double v = sign * s.proof[s.n + k];
    if (sense[i] == '>' ? v < -1e-4 : v > 1e-4) {
      // A slack limited to 0 from above turns the inequality into an equation for the whole
      // search.
      if (int rc = addglobalbdchg(mip, s.n + i, '<', s.counter, 0.0)) return rc;
      fresh++;
    }
  }
  workcounteradd(s.counter, 3.0 * (s.n + s.mdir));
  // Queued changes are carried out now, since the next forced move looks at the global bounds to
  // skip fixed columns.
  flushglobalbdchgs(mip, s.counter);
  s.tightened += fresh;
  // Any column change counts as progress; otherwise more than 5% of the rows must be new. With 400
  // rows, 20 new ones are still a stall.
  if (changed == 0 && fresh <= 0.05 * s.m) s.stalls++;
  *stop = false;
  return 0;
}

// Each round forces a random move, solves briefly and hands the result on by status: optimal or at
// the iteration limit to feasiblemove, infeasible to infeasiblemove. Any other status ends the
// moves.
int dirmoves(DirMoves &s, int a, int stalllimit) {
  Env *D = s.dir.p->env;
  NodeLpResult *r = s.node->data->lpresult;
  int moves = 0;
  while (moves < a) {
    logmiptotaltime(s.mip, "DegenMoves", s.counter);
    if (int rc = forcemoves(s)) return rc;
    if (int rc = applypendingchanges(s.dir.p)) return rc;
    D->Method = 1;
    D->Cutoff = 1e100;
    // Twenty iterations keep a move cheap. Reaching the limit is acceptable because feasiblemove
    // tests the basis itself.
    D->IterationLimit = 20;
    if (int rc = solvemodel(s.dir.p, s.counter)) return rc;
    double it = attrdbl(s.dir.p, "IterCount");
    // No iterations means there is nothing new to use. The round still counts, so the loop ends
    // even if this happens each time.
    if (it == 0) {
      moves++;
      continue;
    }
    r->itercount += it;
    int st = attrint(s.dir.p, "Status", 0);
    bool stop = true;
    if (st == TVK_OPTIMAL || st == TVK_ITERATION_LIMIT) {
      if (int rc = feasiblemove(s, &stop)) return rc;
    } else if (st == TVK_INFEASIBLE) {
      if (int rc = infeasiblemove(s, &stop)) return rc;
    }
    // feasiblemove may have had the node's solution read anew, so the pointer is refreshed before
    // more iterations are added to it.
    r = s.node->data->lpresult;
    if (stop || s.stalls >= stalllimit) return 0;
    moves++;
  }
  return 0;
}

// A fractional basic integer column whose rows are all inequalities with
// zero dual; most nodes have none, and then nothing is allocated.
bool anypushable(const NodeData *d, const ProblemData *pd, const char *vt, double *work) {
  const NodeLpResult *r = d->lpresult;
  for (int t = 0; t < r->nfrac; t++) {
    int j = r->fraclist[t];
    if (j < 0 || j >= pd->numvars || vt[j] == 'C' || d->colstat[j] != 0) continue;
    // A column without visible rows passes too, since nothing restricts it.
    bool ok = true;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j] && ok; e++) {
      int i = pd->vind[e];
      ok = isdynrowhidden(pd, i) || (pd->sense[i] != '=' && std::fabs(r->pi[i]) <= 1e-10);
    }
    *work += static_cast<double>(pd->vlen[j]) + 1;
    if (ok) return true;
  }
  return false;
}

}  // namespace

// Moves fractional basic columns to a bound and lets the slacks of their rows absorb the change.
// With all row duals 0 a basic column also has cost 0, so the objective stays the same. Statuses
// are exchanged to match, and a short simplex run confirms the result.
int pushfraccols(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Model *lp = relax->lpmodel;
  NodeLpResult *r = d->lpresult;
  const ProblemData *pd = lp->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (!r || !r->x || !r->slack || !r->pi || r->nfrac <= 0 || !r->fraclist) return 0;
  if (!hasnodebasis(d, m) || lp->status != TVK_OPTIMAL || n != mip->model->pdata->numvars) return 0;
  Env *env = mipenv(mip);
  const double *lb = d->lb ? d->lb : getgloballb(mip), *ub = d->ub ? d->ub : getglobalub(mip);
  const char *vt = mip->vtype;
  double scan = 0;
  bool any = anypushable(d, pd, vt, &scan);
  workcounteradd(counter, scan);
  if (!any) return 0;
  int nf = r->nfrac;
  // touched marks nonbasic rows whose slack a loose column changed; exchanged marks rows that
  // became basic in a one-for-one swap. loose and xold list the columns still waiting for a
  // partner row, with their values before the move.
  MipBuf<char> touched(env), exchanged(env);
  MipBuf<int> loose(env);
  MipBuf<double> xold(env);
  if (!touched.alloc(m, 0) || !exchanged.alloc(m, 0) || !loose.alloc(nf, 0) || !xold.alloc(nf, 0.0)) return OOM;
  int nexch = 0, nloose = 0;
  double work = 0;
  for (int t = 0; t < nf; t++) {
    int j = r->fraclist[t];
    if (j < 0 || j >= n || vt[j] == 'C' || d->colstat[j] != 0) continue;
    double x = r->x[j], l = lb[j], u = ub[j];
    double dm = l - x, dp = u - x;
    bool canl = l > -1e30, canu = u < 1e30, keep = false;
    int entries = 0;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j] && !keep; e++) {
      int i = pd->vind[e];
      if (isdynrowhidden(pd, i)) continue;
      entries++;
      // An equation has no slack to absorb a move, and a row with a dual must stay tight, so such
      // a column is left alone.
      if (pd->sense[i] == '=' || std::fabs(r->pi[i]) > 1e-10) {
        keep = true;
        break;
      }
      double a = usercoef(pd, e, j), s = r->slack[i], sg = pd->sense[i] == '>' ? -1.0 : 1.0;
      // The slack is right-hand side minus activity, so a step changes it by -a times the step.
      // With slack 1, a = 2 and x = 0.4 in [0, 1], going down gives 1.8 and is allowed; going up
      // gives -0.2 and is not.
      canl = canl && sg * (s - a * dm) >= -1e-10;
      canu = canu && sg * (s - a * dp) >= -1e-10;
    }
    work += entries + 2;
    if (keep || (entries > 0 && !canl && !canu) || (entries == 0 && !canl)) continue;
    // The lower bound is preferred when both are possible.
    bool tolower = canl;
    double delta = tolower ? dm : dp;
    r->x[j] = x + delta;
    int nonbasic = 0, row = -1;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int i = pd->vind[e];
      if (isdynrowhidden(pd, i)) continue;
      // Slacks are updated at once, so the columns that follow are tested against what is left
      // after this move.
      r->slack[i] -= usercoef(pd, e, j) * delta;
      if (d->rowstat[i] != 0) {
        nonbasic++;
        row = i;
      }
    }
    // With exactly one nonbasic row the exchange is unique: the row becomes basic and the column
    // nonbasic, which keeps the basis at its size.
    if (nonbasic == 1) {
      d->rowstat[row] = 0;
      exchanged[row] = 1;
      d->colstat[j] = tolower ? -1 : -2;
      nexch++;
    } else {
      loose[nloose] = j;
      xold[nloose++] = x;
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
        if (!isdynrowhidden(pd, pd->vind[e]) && d->rowstat[pd->vind[e]] != 0) touched[pd->vind[e]] = 1;
    }
  }
  int k = 0;
  for (int i = 0; i < m; i++)
    if (touched[i] && !exchanged[i]) k++;
  int moves = nexch;
  // The remaining columns and rows can only be swapped as a group when their numbers agree;
  // otherwise the basis would have the wrong size.
  if (k > 0 && nloose == k) {
    for (int t = 0; t < nloose; t++) {
      int j = loose[t];
      // The status follows the bound nearer to the old value: 0.3 in [0, 1] gives 0.6 < 1 and so
      // the lower one. The simplex run sorts out the rest.
      d->colstat[j] = 2 * xold[t] < lb[j] + ub[j] ? -1 : -2;
    }
    for (int i = 0; i < m; i++)
      if (touched[i] && !exchanged[i]) d->rowstat[i] = 0;
    moves += nloose;
  } else {
    if (nloose > 0)
      if (int rc = rereadrelaxsol(mip->model, lp, r)) return rc;
    for (int i = 0; i < m && k > 0; i++)
      if (touched[i] && !exchanged[i]) {
        d->rowstat[i] = -1;
        r->slack[i] = 0;
      }
  }
  workcounteradd(counter, work + m);
  // Without an exchange the basis is what it was, so no solve is needed.
  if (moves == 0) return 0;
  Env *L = lp->env;
  double itlim = L->IterationLimit;
  MipBuf<int> sc(env), sr(env);
  if (!sc.alloc(n, 0) || !sr.alloc(m, 0)) return OOM;
  // Keeps the relaxation's present basis as a way back. If there is none to read, the second
  // attempt below starts without one.
  int saved = getlpbasis(lp, sc.p, sr.p);
  if (saved && saved != TVK_ERROR_DATA_NOT_AVAILABLE) return saved;
  // The limit grows with the number of exchanges, 3 of them giving 106 iterations, so a bad guess
  // cannot cost a full solve.
  L->IterationLimit = 2.0 * moves + 100;
  int rc = runsimplex(lp, -1, d->colstat, d->rowstat, nullptr, nullptr, nullptr, nullptr, counter);
  if (!rc || rc == 100001) {
    r->itercount += attrdbl(lp, "IterCount");
    int st = rc ? TVK_NUMERIC : attrint(lp, "Status", TVK_NUMERIC);
    if (st != TVK_OPTIMAL) {
      // The exchanged basis did not lead to an optimum, so a second short run tries to return to
      // the saved one.
      L->IterationLimit = 100;
      rc = runsimplex(lp, -1, saved ? nullptr : sc.p, saved ? nullptr : sr.p, nullptr, nullptr, nullptr, nullptr,
                      counter);
      if (!rc || rc == 100001) {
        r->itercount += attrdbl(lp, "IterCount");
        st = rc ? TVK_NUMERIC : attrint(lp, "Status", TVK_NUMERIC);
        rc = 0;
      }
    }
    if (!rc) {
      if (st == TVK_OPTIMAL) {
        rc = readrelaxsol(lp, node, counter);
      } else {
        // Neither run reached an optimum. The node's values no longer belong to a solved
        // relaxation, so it is marked as numerical trouble and postponed.
        r->lpstatus = TVK_NUMERIC;
        lp->status = TVK_NUMERIC;
        d->status = NODE_POSTPONED;
      }
    }
  }
  // Reached on each way out after the limit was changed, so later solves of the relaxation see
  // their own limit again.
  L->IterationLimit = itlim;
  return rc;
}

// The sign of a selects the mode: positive means up to a guided moves and at least 10 fractional
// columns to start, negative means up to -a random moves with no such minimum.
int rundegenmoves(NodeHandle *node, WorkerContext *worker, MipRelax *relax, int a, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Model *lp = relax->lpmodel;
  NodeLpResult *r = d->lpresult;
  if (a == 0 || !r || !r->x || !r->rc || !r->pi || lp->status != TVK_OPTIMAL) return 0;
  int n = lp->pdata->numvars, m = lp->pdata->numconstrs;
  if (!hasnodebasis(d, m) || n != mip->model->pdata->numvars) return 0;
  if (a > 0 && r->nfrac < 10) return 0;
  FaceMoves f(node, worker, relax, counter);
  f.n = n;
  f.m = m;
  f.randommode = a < 0;
  f.rand.state = lp->randstate;
  f.method = r->nfrac > 99 ? 1 : 0;
  // Method 0 starts against an assumed cost of the other: with n = 1000 and m = 500, D is 800, so
  // a run of 900 iterations causes a switch.
  f.D = f.method == 1 ? 0 : 0.3 * n + m;
  f.budget = 5 * mip->rootlpwork + (f.env->submiplevel > 0 ? 1e8 : 1e10);
  if (!f.x.alloc(n, 0.0) || !f.h.alloc(n, 0.0) || !f.prev.alloc(n, 0.0) || !f.adopted.alloc(n, 0.0) ||
      !f.nl.alloc(n, 0.0) || !f.nu.alloc(n, 0.0) || !f.xr.alloc(n, 0.0) || !f.best.alloc(n, 0.0) ||
      !f.bc.alloc(n, 0) || !f.br.alloc(m, 0))
    return OOM;
  const double *lb = d->lb ? d->lb : getgloballb(mip), *ub = d->ub ? d->ub : getglobalub(mip);
  // Copies, because the moves overwrite the point and an adopted basis replaces the node's
  // solution.
  for (int j = 0; j < n; j++) {
    f.x[j] = r->x[j];
    f.nl[j] = lb[j];
    f.nu[j] = ub[j];
  }
  if (int rc = buildface(f)) return rc;
  int rc = facemoves(f, a < 0 ? -a : a);
  // The count changes only outside the parallel rounds, so that what the
  // workers of a round read of it does not depend on their timing.
  if ((f.facestatus == TVK_ITERATION_LIMIT || f.facestatus == TVK_TIME_LIMIT) && !isparallelsearch(mip))
    mip->degenlimitruns++;
  lp->randstate = f.rand.state;
  return rc;
}

int degenmoves(NodeHandle *node, MipRelax *relax, int a, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  Model *lp = relax->lpmodel;
  NodeLpResult *r = d->lpresult;
  // A count given by the caller allows as many stalls as moves. With -1 the count comes from the
  // DegenMoves parameter, 3 if that is -1 too, and two stalls end the run.
  int stalllimit = a;
  if (a == -1) {
    a = env->DegenMoves == -1 ? 3 : env->DegenMoves;
    stalllimit = 2;
  }
  if (a <= 0 || !r || !r->x || !r->slack || lp->status != TVK_OPTIMAL || isqp(lp)) return 0;
  int n = lp->pdata->numvars, m = lp->pdata->numconstrs;
  if (!hasnodebasis(d, m) || n != mip->model->pdata->numvars) return 0;
  DirMoves s(node, relax, counter);
  s.rand.state = lp->randstate;
  int rc = builddirlp(s);
  if (!rc) rc = dirmoves(s, a, stalllimit);
  lp->randstate = s.rand.state;
  // The moves left a solution of the copy at the node, and the copy is freed on return, so the
  // node gets the relaxation's own solution again.
  if (s.replaced && !rc) rc = readrelaxsol(lp, node, counter);
  return rc;
}

}  // namespace tvk
