// Heuristics for unconstrained binary quadratic models (every 0/1 point is
// feasible, only the objective matters): a tabu search over single flips
// with a polish of single and pair flips, and the rank-2 heuristic, which
// relaxes the equivalent maximum cut to angles on a circle, descends on
// them and rounds through a rotating diameter.
#pragma once

#include <cstdint>

#include "mip/mipbuf.h"

namespace tvk {

struct Env;
struct Model;
struct NodeHandle;
struct RandState;
struct WorkerContext;
struct WorkCounter;

// The objective written as f(x) = objcon + sum_j lin_j x_j + sum over all
// entries (j, k) of w_jk x_j x_k: every off-diagonal term q puts q/4 into
// the rows of both its columns (repeated pairs stay separate entries), a
// diagonal term adds q/2 to lin, since x_j^2 = x_j on 0/1 points. Weights
// carry the problem data's scaling, so f agrees with evalobj. A column
// whose bounds allow only one of 0 and 1 is fixed there: its terms go into
// objcon and its neighbours' lin, it has no entries and lin 0, and f agrees
// with evalobj on the points that keep it at its value.
struct QuboAdjacency {
  int n = 0;
  double objcon = 0;
  MipBuf<int32_t> beg;  // n + 1 row starts
  MipBuf<int32_t> nbr;
  MipBuf<double> wt;
  MipBuf<double> lin;
  MipBuf<char> fixed;  // 0 free, 1 fixed at 0, 2 fixed at 1
  explicit QuboAdjacency(Env *env) : beg(env), nbr(env), wt(env), lin(env), fixed(env) {}
  int64_t entries() const { return n > 0 ? beg[static_cast<size_t>(n)] : 0; }
};

// 0 or 10001.
int quboadjacency(Model *model, QuboAdjacency *adj, WorkCounter *counter);
// g_j: the exact change of f when x_j alone flips to the other side of 0.5.
void qubogains(const QuboAdjacency *adj, const double *x, double *g, WorkCounter *counter);
// Flips x_j, adds its gain to *obj and keeps the gains exact.
void quboflip(const QuboAdjacency *adj, int j, double *x, double *obj, double *g, WorkCounter *counter);

// Improves the 0/1 point x of objective *obj (both replaced by the best
// found; a model with at most 2 columns is left alone). perturb starts the
// walk from a random third of the columns flipped; rand null draws from a
// private state seeded with Seed + 12343. 0 or 10001.
int qubolocalsearch(Model *model, double *x, double *obj, int perturb, RandState *rand, WorkCounter *counter);
// Code 46: the local search from the incumbent, submitted when it improved.
int quboheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter);

// The cut graph of a QUBO: nodes 0 ... n-1 are the columns, node n (there
// when nodes = n + 1) stands for the linear part. Every adjacency entry
// is kept and every column j gets the entries (j, n) and (n, j) of weight
// h_j = -lin_j - sum_k w_jk; weights within 1e-10 of 0 are left out.
// With x_j = 1 exactly when s_j s_n = -1 (s_j = -1 without node n),
// qubocutvalue from -objcon is -f(x).
struct CutGraph {
  int n = 0, nodes = 0;
  MipBuf<int32_t> beg, nbr;  // n + 2 row starts
  MipBuf<double> wt;
  explicit CutGraph(Env *env) : beg(env), nbr(env), wt(env) {}
};

// 0 or 10001.
int qubocutgraph(Env *env, const QuboAdjacency &adj, CutGraph *cg, WorkCounter *counter);
// The cut value -objcon + sum over the entries (j, k) of the graph of
// (1 - s_j s_k) w_jk / 4 starting from start instead of -objcon.
double qubocutvalue(int nodes, const int32_t *beg, const int32_t *nbr, const double *wt, const int *s, double start,
                    WorkCounter *counter);
// F(theta) = sum over the entries of w_jk cos(theta_j - theta_k), with the
// tables cos theta, sin theta and D_j = -2 sum_k w_jk cos(theta_j - theta_k).
double quborank2eval(int nodes, const int32_t *beg, const int32_t *nbr, const double *wt, const double *theta,
                     double *c, double *s, double *d, WorkCounter *counter);
// A 0/1 point x (written only) of objective *obj from the rank-2
// relaxation of the equivalent maximum cut; budget picks the larger of two
// work budgets. 0, 10001 or the error of the user callback.
int quborank2(Model *model, double *x, double *obj, RandState *rand, int budget, WorkCounter *counter);
// Code 52: quborank2 on the node's model, submitted when it beats the
// worker's cutoff (*objout 1e100 otherwise).
int quborank2heur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, int budget,
                  WorkCounter *counter);

}  // namespace tvk
