#include "heuristics/improve.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/fixedcharge.h"
#include "heuristics/heurstats.h"
#include "heuristics/movekernel.h"
#include "heuristics/qubo.h"
#include "heuristics/repairsearch.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double SLACKTOL = 1e-6;
constexpr double ZEROTOL = 1e-10;
constexpr double INF = 1e30;
constexpr double LIMITSTEP = 1e8;  // work between two limit checks of the shift sweep

inline bool isintcol(char t) { return t == 'B' || t == 'I'; }

// Step toward zero for an integer column.
inline double towardzero(double step) {
  return step > 0 ? std::floor(step + ZEROTOL) : std::ceil(step - ZEROTOL);
}

// The move state of one point and the scratch of the repair search.
struct Improver {
  MipWork *mip;
  Env *env;
  const ProblemData *pd;
  const RowMatrix *rm;
  const double *lb, *ub;
  WorkCounter *counter;
  int n, m, nq, ns;
  MipBuf<double> x, slack, qslack, grad, diag, movesteps;
  MipBuf<int32_t> counts, firsts, idx, items, movecols;
  double obj;

  Improver(MipWork *w, WorkCounter *c)
      : mip(w), env(mipenv(w)), pd(w->model->pdata), rm(nullptr), lb(getgloballb(w)), ub(getglobalub(w)),
        counter(c), n(pd->numvars), m(pd->numconstrs), nq(pd->numqconstrs + pd->numbilinear), ns(pd->numsos),
        x(env), slack(env), qslack(env), grad(env), diag(env), movesteps(env), counts(env), firsts(env), idx(env),
        items(env), movecols(env), obj(0) {}

  // A repair moves one column per row and quadratic row and at most every
  // member of an SOS; the items of one shift are the constraints of one
  // column.
  size_t movecapacity() const {
    size_t members = ns > 0 ? static_cast<size_t>(pd->sosbeg[ns]) : 0;
    return static_cast<size_t>(m) + static_cast<size_t>(nq) + static_cast<size_t>(ns) + members + 1;
  }

  int build(const double *point) {
    if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
    if (!rm) return OOM;
    size_t sn = static_cast<size_t>(n), sm = static_cast<size_t>(m);
    if (!x.alloc(sn, 0.0) || !slack.alloc(sm, 0.0) || !qslack.alloc(static_cast<size_t>(nq), 0.0) ||
        !grad.alloc(sn, 0.0) || !diag.alloc(sn, 0.0) || !idx.alloc(sn, 0) ||
        !counts.alloc(static_cast<size_t>(ns), 0) || !firsts.alloc(static_cast<size_t>(ns), -1) ||
        !items.alloc(movecapacity(), 0) || !movecols.alloc(movecapacity(), 0) ||
        !movesteps.alloc(movecapacity(), 0.0))
      return OOM;
    for (int j = 0; j < n; j++) x[j] = point[j];
    for (int i = 0; i < m; i++) slack[i] = pd->rhs[i];
    for (int j = 0; j < n; j++) {
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) slack[pd->vind[e]] -= pd->vval[e] * x[j];
      workcounteradd(counter, static_cast<double>(pd->vlen[j]));
    }
    buildquadslacks();
    if (ns > 0) sosstate(mip->model, x.p, counts.p, firsts.p, 0, nullptr, counter);
    return 0;
  }

  void buildquadslacks() {
    for (int c = 0; c < pd->numqconstrs; c++) {
      double s = pd->qcrhs[c];
      for (int t = pd->qclbeg[c]; t < pd->qclbeg[c + 1]; t++) s -= pd->qclval[t] * x[pd->qclind[t]];
      for (int t = pd->qcqbeg[c]; t < pd->qcqbeg[c + 1]; t++)
        s -= pd->qcqval[t] * x[pd->qcqrow[t]] * x[pd->qcqcol[t]];
      qslack[c] = s;
    }
    for (int k = 0; k < pd->numbilinear; k++) {
      double s = pd->bilinrhs[k];
      for (int t = pd->bilinbeg[k]; t < pd->bilinbeg[k + 1]; t++) s -= pd->bilinval[t] * x[pd->bilinind[t]];
      s -= pd->bilincoef[k] * x[pd->bilinvar1[k]] * x[pd->bilinvar2[k]];
      qslack[pd->numqconstrs + k] = s;
    }
  }

  // Off-diagonal part of the objective gradient of column j.
  double offgradient(int j) {
    if (!mip->qstart) return 0;
    double s = 0;
    for (int64_t e = mip->qstart[j]; e < mip->qstart[j + 1]; e++) s += mip->qvalue[e] * x[mip->qindex[e]];
    workcounteradd(counter, 3.0 * static_cast<double>(mip->qstart[j + 1] - mip->qstart[j]));
    return s;
  }
  double qjj(int j) const { return mip->qdiag ? mip->qdiag[j] : 0.0; }

  bool ineqrow(int j) {
    if (mip->eqcount) return mip->eqcount[j] > 0;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      if (pd->sense[pd->vind[e]] == '=') return true;
    for (int32_t e = rm->qstart ? rm->qstart[j] : 0; rm->qstart && e < rm->qstart[j + 1]; e++)
      if (mip->qcsense[rm->qconstr[e]] == '=') return true;
    return false;
  }

  // The change of the objective when column j moves by step, with g its
  // linear coefficient plus the off-diagonal gradient.
  double stepchange(int j, double g, double step) const {
    return g * step + 0.5 * qjj(j) * (2 * x[j] * step + step * step);
  }

  // The step the objective asks of column j, before the constraints; *g
  // receives the linear coefficient plus the off-diagonal gradient.
  double gradientstep(int j, double *g) {
    *g = 0;
    if (ineqrow(j) || x[j] < lb[j] - SLACKTOL || x[j] > ub[j] + SLACKTOL) return 0;
    *g = pd->obj[j] + offgradient(j);
    if (std::fabs(*g) <= ZEROTOL) return 0;
    double q = qjj(j), step;
    if (q < 0) {
      // A concave term has its stationary point at its maximum: the least
      // value lies at the better of the two bounds.
      if (!(lb[j] > -INF) || !(ub[j] < INF)) return 0;
      double down = lb[j] - x[j], up = ub[j] - x[j];
      step = stepchange(j, *g, up) < stepchange(j, *g, down) ? up : down;
    } else if (q > 0) {
      step = -*g / q - x[j];
      if (lb[j] > -INF) step = std::max(step, lb[j] - x[j]);
      if (ub[j] < INF) step = std::min(step, ub[j] - x[j]);
    } else if (*g > 0) {
      step = lb[j] > -INF ? lb[j] - x[j] : -1e100;
    } else {
      step = ub[j] < INF ? ub[j] - x[j] : 1e100;
    }
    return std::floor(step + 0.5);
  }

  double cliprows(int j, double step) {
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j] && step != 0; e++) {
      workcounteradd(counter, 3);
      int i = pd->vind[e];
      double a = pd->vval[e], s = slack[i];
      if (pd->sense[i] == '>' && pd->gtmarker == 0) {
        a = -a;
        s = -s;
      }
      // A slack already a little short allows no step that uses it up.
      s = std::max(s, 0.0);
      if (step > 0 && a > 0) step = towardzero(std::min(step, s / a));
      else if (step < 0 && a < 0) step = towardzero(std::max(step, s / a));
    }
    return step;
  }

  double clipquadrows(int j, double step) {
    if (nq <= 0 || !rm->qstart) return step;
    for (int32_t e = rm->qstart[j]; e < rm->qstart[j + 1] && step != 0; e++) {
      int c = rm->qconstr[e];
      bool seen = false;
      for (int32_t f = rm->qstart[j]; f < e && !seen; f++) seen = rm->qconstr[f] == c;
      if (seen) continue;
      double cq = 0, d = 0;
      for (int32_t f = e; f < rm->qstart[j + 1]; f++) {
        if (rm->qconstr[f] != c) continue;
        workcounteradd(counter, 5);
        int k = rm->qpartner[f];
        if (k < 0) d += rm->qcoef[f];
        else if (k == j) cq += rm->qcoef[f];
        else d += rm->qcoef[f] * x[k];
      }
      double t1 = 0, t2 = 0;
      int kind = 0;
      quadstep(mip->qcsense[c], x[j], qslack[c], cq, d, &t1, &t2, &kind);
      switch (kind) {
        case 1:
          if (step < 0) step = t1 < 0 ? std::max(step, t1) : 0;
          break;
        case -1:
          if (step > 0) step = t1 > 0 ? std::min(step, t1) : 0;
          break;
        case 2:
        case 5:
          step = 0;
          break;
        case 3:
          step = std::min(std::max(step, t1), t2);
          if (t1 > 0 || t2 < 0) step = 0;
          break;
        case 4:
          if (step > 0 && t1 >= 0) step = std::min(step, t1);
          else if (step < 0 && t2 <= 0) step = std::max(step, t2);
          break;
        default:
          break;
      }
      step = towardzero(step);
    }
    return step;
  }

  // Every integer column as far as its objective gradient and the
  // constraints allow.
  void gradientsweep() {
    for (int j = 0; j < n; j++) {
      if (!isintcol(mip->vtype[j])) continue;
      double g = 0;
      double step = gradientstep(j, &g);
      if (step != 0) step = cliprows(j, step);
      if (step != 0) step = clipquadrows(j, step);
      // On a concave term neither bound need be better than the start, and
      // a step the rows cut short may end higher: only a gain is taken.
      if (step != 0 && qjj(j) < 0 && !(stepchange(j, g, step) < -ZEROTOL)) step = 0;
      // Nonlinear records cannot be part of a MIP record yet: no resultant
      // residual or inverse step clips the step here.
      // The move as a whole is tested once more: bounds, rows, quadratic
      // rows and one more nonzero in each SOS of the column.
      if (step != 0 && ismovefeasible(mip, lb, ub, x.p, slack.p, qslack.p, nullptr, counts.p, -1e100, step,
                                      firsts.p, j, counter))
        applymove(mip, &obj, x.p, slack.p, qslack.p, nullptr, counts.p, firsts.p, step, nullptr, nullptr, nullptr, j,
                  counter);
    }
    workcounteradd(counter, static_cast<double>(n));
  }

  // The constraints of column j that its move broke, as repair items.
  int brokenitems(int j) {
    int count = 0;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      workcounteradd(counter, 3);
      int i = pd->vind[e];
      if (rowslackbroken(pd, i, slack[i])) items[count++] = i;
    }
    if (nq > 0 && rm->qstart) {
      for (int32_t e = rm->qstart[j]; e < rm->qstart[j + 1]; e++) {
        workcounteradd(counter, 3);
        int c = rm->qconstr[e];
        bool listed = false;
        for (int r = 0; r < count && !listed; r++) listed = items[r] == m + c;
        if (!listed && quadslackbroken(mip->qcsense[c], qslack[c])) items[count++] = m + c;
      }
    }
    if (ns > 0 && rm->sosstart) {
      for (int32_t t = rm->sosstart[j]; t < rm->sosstart[j + 1]; t++) {
        workcounteradd(counter, 2);
        int k = rm->soslist[t];
        if (sosviolated(mip->model, x.p, counts.p, firsts.p, k, counter)) items[count++] = m + nq + k;
      }
    }
    return count;
  }

  // Unit shifts of the integer columns with repair of what they break.
  void shiftsweep(double bound) {
    WorkCounter local{};
    WorkCounter *work = counter;
    if (!work) {
      workcounterinit(&local, 0);
      work = &local;
    }
    WorkTimer timer;
    worktimerinitstart(&timer, work, 0);
    worktimersetbudget(&timer, 1000.0 * static_cast<double>(pd->numnz) + 1e6);
    double nextcheck = work->work + LIMITSTEP;
    for (int j = 0; j < n && obj - bound > ZEROTOL; j++) {
      if (worktimerbudgetspent(&timer, work)) break;
      if (work->work >= nextcheck) {
        if (checkmiplimits(mip, counter)) break;
        nextcheck = work->work + LIMITSTEP;
      }
      if (!isintcol(mip->vtype[j])) continue;
      shiftcolumn(j, work);
    }
    worktimerstop(&timer, work);
    workcounteradd(counter, 7.0 * static_cast<double>(n));
  }

  void shiftcolumn(int j, WorkCounter *work) {
    double off = offgradient(j), q = qjj(j), c = pd->obj[j];
    double up = c + 0.5 * q * (2 * x[j] + 1) + off;
    double down = -c + 0.5 * q * (1 - 2 * x[j]) - off;
    bool canup = up < -SLACKTOL && x[j] < ub[j] - 0.5;
    bool candown = down < -SLACKTOL && x[j] > lb[j] + 0.5;
    if (!canup && !candown) return;
    // The better direction among those the bounds allow.
    double step = canup && (!candown || up < down) ? 1.0 : -1.0;
    double acc = 0;
    applymove(mip, &acc, x.p, slack.p, qslack.p, nullptr, counts.p, firsts.p, step, nullptr, nullptr, nullptr, j,
              work);
    int nitems = brokenitems(j);
    int moves = 0;
    int failed = repairmoves(mip, nitems, items.p, x.p, slack.p, qslack.p, nullptr, counts.p, 1e100, firsts.p,
                             grad.p, diag.p, idx.p, &moves, movecols.p, movesteps.p, &acc, work);
    if (!failed && acc < -SLACKTOL) {
      obj += acc;
      for (int r = 0; r < moves; r++) {
        workcounteradd(work, 2);
        applymove(mip, nullptr, x.p, slack.p, qslack.p, nullptr, counts.p, firsts.p, movesteps[r], nullptr, nullptr,
                  nullptr, movecols[r], work);
      }
    } else {
      applymove(mip, nullptr, x.p, slack.p, qslack.p, nullptr, counts.p, firsts.p, -step, nullptr, nullptr, nullptr,
                j, work);
    }
  }
};

// The point is feasible enough to start from: bounds and rows within 10
// FeasibilityTol, integrality within 10 IntFeasTol, every value finite.
int startable(MipWork *mip, const double *x, bool *ok) {
  *ok = false;
  Model *model = mip->model;
  int n = model->pdata->numvars;
  for (int j = 0; j < n; j++)
    if (!(std::fabs(x[j]) < INF)) return 0;
  double v = 0, iv = 0;
  if (int rc = maxsolvio(model, x, 1, &v, &iv, 0)) return rc;
  Env *env = mipenv(mip);
  *ok = v <= 10 * env->FeasibilityTol && iv <= 10 * env->IntFeasTol;
  return 0;
}

// Sources whose points get only the gradient sweep: improved or
// re-submitted points, and those of heuristics that already walk this way.
bool quicksource(int src) {
  if (src & (HEUR_IMPROVED | HEUR_RESUBMITTED)) return true;
  int base = heurbasecode(src);
  return base == 2 || base == HEUR_BLIND || base == HEUR_IMPROVE || base == HEUR_ZEROOBJ;
}

}  // namespace

int improveheur(NodeHandle *node, WorkerContext *worker, WorkTimer *timers, double *state, double *bestobj,
                WorkCounter *counter) {
  *bestobj = 1e100;
  MipWork *mip = node->data->mip;
  if (!hasincumbent(mip)) return 0;
  double z = getincumbentobj(mip);
  if (z == state[1]) return 0;
  double total = 0;
  for (const WorkTimer &t : mip->meters) total += worktimerwork(&t, nullptr);
  if (timers && worktimerwork(&timers[HEUR_IMPROVE], counter) > 0.2 * total + 1e9) return 0;
  state[1] = z;
  int full = quicksource(getincumbentsrc(mip)) ? 0 : 1;
  return improvesol(mip, node, worker, getincumbentx(mip), HEUR_IMPROVE, full, bestobj, counter, z);
}

int improvesol(MipWork *mip, NodeHandle *node, WorkerContext *worker, const double *x, int code, int fullmode,
               double *bestobj, WorkCounter *counter, double objective) {
  *bestobj = 1e100;
  double bound = getbestbound(mip, 2);
  if (objective - bound <= ZEROTOL) return 0;
  // Nonlinear records and general constraints cannot be judged by single
  // moves here: such points are left as they are.
  const ProblemData *pd = mip->model->pdata;
  if (pd->numnlconstrs > 0 || pd->numgenconstrs > 0) return 0;
  bool ok = false;
  if (int rc = startable(mip, x, &ok)) return rc;
  if (!ok) return 0;
  Improver im(mip, counter);
  if (int rc = im.build(x)) return rc;
  im.obj = objective;
  // On a QUBO model every 0/1 point is feasible: rounds of the QUBO local
  // search go first, as long as a round still gains.
  if (isqubo(mip->model)) {
    for (int round = 0; round < 5; round++) {
      const double before = im.obj;
      if (int rc = qubolocalsearch(mip->model, im.x.p, &im.obj, 0, nullptr, counter)) return rc;
      if (!(im.obj < before - 1e-6)) break;
    }
  }
  im.gradientsweep();
  if (fullmode && im.obj - bound > ZEROTOL) im.shiftsweep(bound);
  // Fixed-charge networks: reroute the flows of a point the sweeps moved.
  Model *model = mip->model;
  if (im.obj < objective && mipenv(mip)->TORV_PAR_FIXEDCHARGE != 0 && mip->fixedcharge == 1 &&
      model->pdata->numsos == 0 && !hasqobj(model) && !hasqcornl(model))
    if (int rc = fixedchargeimprove(mip, im.x.p, &im.obj)) return rc;
  if (!(im.obj < objective)) return 0;
  int source = code | HEUR_IMPROVED;
  if (worker && isparallelsearch(mip)) {
    // The point is queued with the node's side effects unless the
    // worker's cutoff refuses it; only a queued point is reported.
    double out = 1e100;
    if (int rc = addheursol(node, worker, im.x.p, source, &out, counter, im.obj)) return rc;
    *bestobj = out;
    return 0;
  }
  int out = 0;
  if (int rc = addmipsol(mip, node, im.x.p, 0, source, 1, &out, counter)) return rc;
  if (out == 1) *bestobj = im.obj;
  return 0;
}

}  // namespace tvk
