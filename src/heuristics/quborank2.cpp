// Minimising a QUBO objective f is maximising a cut C(s) = -f(x) of a graph
// over the columns and one extra node standing for the linear part (x_j = 1
// when s_j differs from that node's spin). Spins relax to angles; descent on
// F(theta) = sum w_jk cos(theta_j - theta_k), rounding through every
// diameter of the circle, and restarts near the best cut give its spins.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "heuristics/heurstats.h"
#include "heuristics/qubo.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double TWOPI = 6.283185307179586;
constexpr double PI = 3.141592653589793;
constexpr double DROPTOL = 1e-10;  // smaller cut weights are left out
constexpr double CUTTOL = 1e-6;    // a flip or a restart must gain this much
constexpr int FIRSTITERS = 200, RESTARTITERS = 50, STALLRESTARTS = 10, TRIALS = 10;

// The cut's gain of flipping node j: sum_k w_jk s_j s_k.
double flipgain(const CutGraph &cg, const int *s, int j, WorkCounter *counter) {
  // Each edge is stored from both ends, so going from uncut to cut adds its full weight: equal
  // spins and w = 3 give a gain of 3, opposite spins give -3.
  double v = 0;
  for (int32_t p = cg.beg[j]; p < cg.beg[j + 1]; p++) v += cg.wt[p] * s[cg.nbr[p]];
  workcounteradd(counter, 2.0 * (cg.beg[j + 1] - cg.beg[j]) + 1.0);
  return v * s[j];
}

// One call's state, released on every way out.
struct Rank2 {
  Env *env;
  Model *model;
  RandState *rand;
  WorkCounter *counter;
  WorkTimer timer{};
  CutGraph cg;
  int N = 0;
  double objcon = 0;
  double S = 0;  // sum of 2|w| over the entries
  // theta, c, s and d describe the current angles; trial, tc, ts and td hold a candidate step.
  // descend swaps the two sets, so all of them must have the same size.
  MipBuf<double> theta, trial, c, s, d, tc, ts, td, grad, dir, buf;
  MipBuf<int> idx, spins, best;
  // Meaningful for best only, and only once polish has filled it; flip then keeps it current.
  MipBuf<double> gain;

  // env is declared ahead of the buffers, so it is already set when they are constructed from it.
  Rank2(Model *m, RandState *r, WorkCounter *k)
      : env(m->env), model(m), rand(r), counter(k), cg(m->env), theta(env), trial(env), c(env), s(env), d(env),
        tc(env), ts(env), td(env), grad(env), dir(env), buf(env), idx(env), spins(env), best(env),
        gain(env) {}

  int alloc();
  double eval(const double *t, double *cc, double *ss, double *dd) {
    return quborank2eval(N, cg.beg.p, cg.nbr.p, cg.wt.p, t, cc, ss, dd, counter);
  }
  int descend(int iters, int *stop);
  double round();
  void flip(int j);
  void polish();
};

// Needs cg and N in place: N sizes the buffers and the weights are summed into S, which starts at
// 0.
int Rank2::alloc() {
  const size_t m = static_cast<size_t>(N);
  for (MipBuf<double> *b : {&theta, &trial, &c, &s, &d, &tc, &ts, &td, &grad, &dir, &buf, &gain})
    if (!b->alloc(m, 0.0)) return OOM;
  for (MipBuf<int> *b : {&idx, &spins, &best})
    if (!b->alloc(m, 0)) return OOM;
  for (int j = 0; j < N; j++)
    for (int32_t p = cg.beg[j]; p < cg.beg[j + 1]; p++) S += 2.0 * std::fabs(cg.wt[p]);
  return 0;
}

// Gradient steps with backtracking on the angles; *stop is set when a
// limit of the environment was reached. 0 or the callback's error.
int Rank2::descend(int iters, int *stop) {
  // The step length carries over from one iteration to the next: backtracking halves it, an easy
  // step doubles it up to 4.
  double alpha = 1.0;
  double f = eval(theta.p, c.p, s.p, d.p);
  for (int it = 0; it < iters && S > 0; it++) {
    // d holds the second derivative of F in each angle, so the largest one scales the step.
    // Starting at 1 keeps the divisor positive when all curvatures are small or negative.
    double gg = 0, dmax = 1.0;
    for (int j = 0; j < N; j++) {
      double v = 0;
      for (int32_t p = cg.beg[j]; p < cg.beg[j + 1]; p++) {
        const int k = cg.nbr[p];
        // The bracket is sin(theta_j - theta_k), taken from the tables; c and s must therefore
        // belong to the current theta.
        v += cg.wt[p] * (s[j] * c[k] - c[j] * s[k]);
      }
      grad[j] = -2.0 * v;
      gg += grad[j] * grad[j];
      dmax = std::max(dmax, d[j]);
    }
    workcounteradd(counter, 3.0 * cg.beg[N] + 3.0 * N);
    // The loop condition S > 0 keeps this division defined; a graph without weights leaves the
    // angles as they are.
    if (gg / S < 1e-4) break;
    double rg = 0;
    for (int j = 0; j < N; j++) dir[j] = -grad[j] / dmax, rg += dir[j] * grad[j];
    int halvings = 0;
    double ft = f;
    for (int t = 1; t <= TRIALS; t++) {
      for (int j = 0; j < N; j++) trial[j] = theta[j] + alpha * dir[j];
      ft = eval(trial.p, tc.p, ts.p, td.p);
      // rg is negative, so a step must achieve 1% of the decrease the slope predicts: with alpha 1
      // and rg -100, ft has to be below f - 1. The last trial is taken even if it fails this,
      // after at most nine halvings, and F may then rise.
      if (ft < f + 0.01 * alpha * rg || t == TRIALS) break;
      alpha *= 0.5;
      halvings++;
    }
    // Exchanging the pointers makes the candidate current together with its tables, so the next
    // gradient needs no new evaluation.
    std::swap(theta.p, trial.p), std::swap(c.p, tc.p), std::swap(s.p, ts.p), std::swap(d.p, td.p);
    const bool flat = std::fabs(ft - f) / (std::fabs(f) + 1.0) < 1e-4;
    f = ft;
    // Reaching a limit is not an error: the call still returns 0 and the caller rounds the angles
    // reached so far.
    if (checklimits(env, counter)) *stop = 1;
    if (int rc = pollcallback(env, nullptr)) return rc;
    if (flat || *stop) break;
    // After one halving this only restores the previous length (1 to 0.5 to 1); after two or more
    // the shorter step is kept.
    if (halvings < 2) alpha = std::min(2.0 * alpha, 4.0);
  }
  return 0;
}

// Rounds the angles to the best cut through a diameter into spins; returns
// its value.
double Rank2::round() {
  for (int j = 0; j < N; j++) {
    // fmod keeps the sign, so negative angles are shifted up. A tiny negative one such as -1e-20
    // becomes exactly TWOPI in rounding and is mapped to 0, which keeps the range half-open.
    double t = std::fmod(theta[j], TWOPI);
    if (t < 0) t += TWOPI;
    theta[j] = t < TWOPI ? t : 0.0;
    idx[j] = j;
  }
  sortidxdblbuf(N, theta.p, idx.p, buf.p);
  int enter = 0;
  for (int j = 0; j < N; j++) spins[j] = theta[j] < PI ? 1 : -1;
  while (enter < N && theta[idx[enter]] < PI) enter++;
  // Only the starting position is valued in full; each later one costs a single row through
  // flipgain.
  double cut = qubocutvalue(N, cg.beg.p, cg.nbr.p, cg.wt.p, spins.p, -objcon, counter);
  double top = cut;
  int leave = 0, bestleave = leave, bestenter = enter;
  // The half-circle [a, a + pi) turns from a = 0 to a = pi: a node leaves
  // when a passes its angle, a node enters when a + pi passes its angle.
  while (enter < N) {
    const int jl = idx[leave], je = idx[enter];
    // An empty half-circle can only gain a node, and on a tie the leaving node goes first. With
    // angles 0.5, 2 and 4, the node at 4 enters at a = 0.858, so the node at 0.5 leaves before it.
    const bool in = leave >= enter || theta[jl] > theta[je] - PI;
    const int j = in ? je : jl;
    // The gain has to be read before the spin changes, since flipgain uses the current spins.
    cut += flipgain(cg, spins.p, j, counter);
    spins[j] = -spins[j];
    if (in)
      enter++;
    else
      leave++;
    if (cut > top) top = cut, bestleave = leave, bestenter = enter;
  }
  // spins holds the last position of the sweep here, so the best one is rebuilt from its window in
  // sorted order.
  for (int p = 0; p < N; p++) spins[idx[p]] = p >= bestleave && p < bestenter ? 1 : -1;
  workcounteradd(counter, 8.0 * N);
  return top;
}

// Flips node j with the gains of all nodes kept exact.
void Rank2::flip(int j) {
  for (int32_t p = cg.beg[j]; p < cg.beg[j + 1]; p++) {
    const int k = cg.nbr[p];
    // The term w s_j s_k changes sign, so twice its old value goes: with w = 3 and equal spins a
    // gain of 5 becomes -1. best[j] must still be the old spin here.
    gain[k] -= 2.0 * cg.wt[p] * best[k] * best[j];
  }
  gain[j] = -gain[j];
  best[j] = -best[j];
  workcounteradd(counter, 3.0 * (cg.beg[j + 1] - cg.beg[j]) + 1.0);
}

// Single flips in index order until none gains, then pair flips with the
// gains kept exact.
void Rank2::polish() {
  for (bool flipped = true; flipped;) {
    flipped = false;
    for (int j = 0; j < N; j++)
      if (flipgain(cg, best.p, j, counter) >= CUTTOL) best[j] = -best[j], flipped = true;
  }
  // The single flips above compute gains afresh and store none, so the pair search fills them
  // here.
  for (int j = 0; j < N; j++) gain[j] = flipgain(cg, best.p, j, counter);
  for (bool flipped = true; flipped;) {
    flipped = false;
    for (int j = 0; j < N; j++) {
      const int32_t b = cg.beg[j], e = cg.beg[j + 1];
      for (int32_t p = b; p < e; p++) {
        const int k = cg.nbr[p];
        // Flipping both ends leaves their shared edge as it was, so its term is taken out of both
        // gains. With gains -1 and -1, equal spins and one entry of weight -3, the pair gains -2 +
        // 6 = 4.
        if (gain[j] + gain[k] - 2.0 * cg.wt[p] * best[j] * best[k] >= CUTTOL) {
          flip(j);
          flip(k);
          flipped = true;
        }
      }
      workcounteradd(counter, 2.0 * (e - b) + 1.0);
    }
  }
}

}  // namespace

int qubocutgraph(Env *env, const QuboAdjacency &adj, CutGraph *cg, WorkCounter *counter) {
  const int n = adj.n;
  MipBuf<double> h(env);
  if (!h.alloc(static_cast<size_t>(n), 0.0) || !cg->beg.alloc(static_cast<size_t>(n) + 2, 0)) return OOM;
  // Beyond the adjacency, each column can add two entries, one in its own row and one in the row
  // of node n.
  const size_t cap = static_cast<size_t>(adj.entries()) + 2 * static_cast<size_t>(n);
  if (!cg->nbr.alloc(cap, 0) || !cg->wt.alloc(cap, 0.0)) return OOM;
  int32_t len = 0;
  for (int j = 0; j < n; j++) {
    cg->beg[j] = len;
    double s = -adj.lin[j];
    for (int32_t p = adj.beg[j]; p < adj.beg[j + 1]; p++) {
      // Subtracted before the tolerance test, so h also accounts for weights that are left out of
      // the graph.
      s -= adj.wt[p];
      if (std::fabs(adj.wt[p]) > DROPTOL) cg->nbr[len] = adj.nbr[p], cg->wt[len++] = adj.wt[p];
    }
    h[j] = s;
    if (std::fabs(s) > DROPTOL) cg->nbr[len] = n, cg->wt[len++] = s;
  }
  cg->beg[n] = len;
  for (int j = 0; j < n; j++)
    if (std::fabs(h[j]) > DROPTOL) cg->nbr[len] = j, cg->wt[len++] = h[j];
  cg->beg[n + 1] = len;
  cg->n = n;
  // An empty last row means no column has a linear part, and the extra node is then not counted.
  cg->nodes = len > cg->beg[n] ? n + 1 : n;
  workcounteradd(counter, 3.0 * static_cast<double>(adj.entries()) + 4.0 * n);
  return 0;
}

double qubocutvalue(int nodes, const int32_t *beg, const int32_t *nbr, const double *wt, const int *s, double start,
                    WorkCounter *counter) {
  double v = 0;
  for (int j = 0; j < nodes; j++)
    for (int32_t p = beg[j]; p < beg[j + 1]; p++) v += (1.0 - s[j] * s[nbr[p]]) * wt[p];
  workcounteradd(counter, 2.0 * (nodes > 0 ? beg[nodes] : 0) + nodes);
  // A cut entry adds 2w to v and an uncut one nothing; with both directions stored, the quarter
  // yields w per cut edge.
  return start + 0.25 * v;
}

double quborank2eval(int nodes, const int32_t *beg, const int32_t *nbr, const double *wt, const double *theta,
                     double *c, double *s, double *d, WorkCounter *counter) {
  // Both tables must be complete first, as the rows below read their neighbours' values. The
  // cosine of a difference then needs only products.
  for (int j = 0; j < nodes; j++) c[j] = std::cos(theta[j]), s[j] = std::sin(theta[j]);
  double f = 0;
  for (int j = 0; j < nodes; j++) {
    double v = 0;
    for (int32_t p = beg[j]; p < beg[j + 1]; p++) {
      const int k = nbr[p];
      v += wt[p] * (c[j] * c[k] + s[j] * s[k]);
    }
    f += v;
    d[j] = -2.0 * v;
  }
  workcounteradd(counter, 3.0 * (nodes > 0 ? beg[nodes] : 0) + 20.0 * nodes);
  return f;
}

int quborank2(Model *model, double *x, double *obj, RandState *rand, int budget, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  WorkCounter own{};
  if (!counter) workcounterinit(&own, 0), counter = &own;
  RandState ownrand{static_cast<uint64_t>(static_cast<int64_t>(env->Seed))};
  if (!rand) rand = &ownrand;
  Rank2 r(model, rand, counter);
  worktimerinitstart(&r.timer, counter, 0);
  // With numqnz = 1000 this gives 1.1e7 units of work, or 2e7 with budget set.
  worktimersetbudget(&r.timer, static_cast<double>(pd->numqnz) * (budget ? 10000.0 : 1000.0) + 1e7);
  QuboAdjacency adj(env);
  if (int rc = quboadjacency(model, &adj, counter)) return rc;
  if (int rc = qubocutgraph(env, adj, &r.cg, counter)) return rc;
  r.objcon = adj.objcon;
  r.N = r.cg.nodes;
  if (int rc = r.alloc()) return rc;
  for (int j = 0; j < r.N; j++) r.theta[j] = TWOPI * randdbl(rand);
  double top = -1e100;
  int stop = 0, bestrestart = 0;
  for (int restart = 0;; restart++) {
    if (int rc = r.descend(restart ? RESTARTITERS : FIRSTITERS, &stop)) return rc;
    const double cut = r.round();
    // A cut that merely ties with the best does not reset the count of stalled restarts.
    if (cut > top + CUTTOL) {
      std::memcpy(r.best.p, r.spins.p, sizeof(int) * static_cast<size_t>(r.N));
      top = cut;
      bestrestart = restart;
    }
    // Tested after rounding, so best holds a cut even when a limit stops the first descent.
    if (stop || worktimerbudgetspent(&r.timer, counter) || checklimits(env, counter) ||
        restart - bestrestart >= STALLRESTARTS)
      break;
    // Spin 1 restarts near angle 0 and spin -1 near pi; a draw of 0.75 shifts the angle by 0.2 *
    // pi / 2 = 0.314.
    for (int j = 0; j < r.N; j++) r.theta[j] = (1 - r.best[j]) * PI / 2 + 0.2 * (TWOPI * randdbl(rand) - PI);
  }
  r.polish();
  // Flipping all spins leaves the cut unchanged, so only the spin relative to node n has a
  // meaning; without that node, 1 is the reference.
  const int sn = r.N > n ? r.best[n] : 1;
  for (int j = 0; j < n; j++) x[j] = adj.fixed[j] ? adj.fixed[j] - 1 : r.best[j] * sn == -1 ? 1.0 : 0.0;
  workcounteradd(counter, 2.0 * n);
  // The objective is evaluated anew because top predates the polish.
  return evalobj(model, x, obj);
}

int quborank2heur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, int budget,
                  WorkCounter *counter) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  MipBuf<double> x(model->env);
  if (!x.alloc(static_cast<size_t>(model->pdata->numvars), 0.0)) return OOM;
  double z = 1e100;
  if (int rc = quborank2(model, x.p, &z, rand, budget, counter)) return rc;
  // Written as a negated comparison, so a NaN objective is turned down as well; an equal one is
  // not submitted either.
  if (!(getworkercutoff(worker, mip) > z)) return 0;
  return addheursol(node, worker, x.p, HEUR_QUBORANK2, objout, counter, z);
}

}  // namespace tvk
