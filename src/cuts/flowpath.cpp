// Flow path cuts. Rows whose non-fixed entries are continuous arcs with
// coefficients +1 or -1 act as nodes of a network, and an arc whose flow a
// binary switches on (a variable upper bound x <= u z) carries a fixed
// charge. From every node row a path of nodes grows greedily along arcs
// that leave the last node with flow at the point; each step takes the next
// row with the largest gain of the path inequality's violation. The best
// prefix of the path yields the cut
//   sum_{inflow arcs c} (x_c - A_c z_c) - sum_{other arcs} x_c <= sum A_c
// (the last sum over inflow arcs without binary), where A_c is the demand
// that the path can still absorb downstream of the node where c enters.
#include "cuts/flowpath.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/adaptrows.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;

// State of a column during a path search.
enum ArcState : int32_t {
  ARC_FREE = 0,        // an arc the current path does not touch
  ARC_INFLOW = 1,      // entered a path row with s a > 0, still in the inflow list
  ARC_DROPPED = 2,     // an inflow arc the filter took out of the inflow list
  ARC_OUTFLOW = 3,     // entered a path row with s a <= 0
  ARC_REPEATED = 4,    // an inflow or dropped arc that occurs in a later path row
  ARC_CONNECTING = 5,  // an outflow arc that occurs in a later path row
  ARC_MARKED = 6,      // an inflow arc of the row being evaluated
  ARC_FIXED = 7,
  ARC_NONE = 8,        // not an arc: a binary or a column that may go negative
};

// Mark of a row.
enum RowMark : int32_t {
  ROW_CANDIDATE = 0,
  ROW_EXCLUDED = 1,
  ROW_ONPATH = 2,
  ROW_EVALUATED = 3,
};

// Everything one call works on; the arrays live for the call.
struct FlowPath {
  const int64_t *rbeg, *rend;
  const int32_t *rind;
  const double *rval;
  const double *x;
  const double *up;     // global upper bounds, above 1e6 made infinite
  const int32_t *vub;   // the VUB binary of a column, -1 none
  const double *bp;     // right-hand sides less the fixed columns' share
  double inf;
  double *cap;          // x of the arc's VUB binary, 1 without
  int32_t *state;
  int32_t *where;       // the path position at which the arc last joined a list
  int32_t *mark;
  int32_t *inflow;
  int32_t *other;
  int32_t *path;        // row, or its complement for direction -1
  double *cum;          // cumulative demands, one more than path positions
  int nin = 0, nother = 0, len = 0;
};

int pathrow(int32_t code) { return code >= 0 ? code : ~code; }
int pathdir(int32_t code) { return code >= 0 ? 1 : -1; }

// The gain of appending row q with direction s at position k, or -1e100
// when q cannot follow the path.
double evalflowpathnode(FlowPath &F, int q, int s, int k, WorkCounter *c) {
  const double D = std::max(s * F.bp[q], 0.0);
  double g = 0.0;
  const int64_t b = F.rbeg[q], e = F.rend[q];
  bool unusable = false;
  int64_t t = b;
  for (; t < e && !unusable; t++) {
    int j = F.rind[t];
    double a = s * F.rval[t];
    switch (F.state[j]) {
      case ARC_FREE:
        if (a > 0) {
          double v = F.x[j] - D * F.cap[j];
          if (v > 1e-10) g += v;
        } else {
          g -= F.x[j];
        }
        break;
      case ARC_DROPPED:
        if (a > 0) unusable = true;
        else g -= F.x[j];
        break;
      case ARC_INFLOW:
        if (a > 0) {
          unusable = true;
        } else {
          F.state[j] = ARC_MARKED;
          g -= F.x[j];
        }
        break;
      case ARC_OUTFLOW:
        if (a < 0) unusable = true;
        else g += F.x[j];
        break;
      case ARC_REPEATED:
      case ARC_CONNECTING:
        unusable = true;
        break;
      default:
        break;
    }
  }
  if (unusable) {
    for (int64_t u = b; u < t; u++)
      if (F.state[F.rind[u]] == ARC_MARKED) F.state[F.rind[u]] = ARC_INFLOW;
    workcounteradd(c, 2.0 * static_cast<double>(e - b));
    return -1e100;
  }
  workcounteradd(c, 5.0 * static_cast<double>(e - b));
  // Every inflow arc upstream now has to carry D more before it exceeds
  // what the path absorbs; an arc that can no longer exceed it, or that
  // leaves through q, loses its whole share.
  for (int p = 0; p < F.nin; p++) {
    int j = F.inflow[p];
    double R = D + F.cum[k] - F.cum[F.where[j]];
    if (F.state[j] == ARC_MARKED || F.x[j] - R * F.cap[j] < 1e-10) {
      F.state[j] = ARC_INFLOW;
      g -= F.x[j] - (R - D) * F.cap[j];
    } else {
      g -= D * F.cap[j];
    }
  }
  workcounteradd(c, 6.0 * F.nin);
  return g;
}

// Appends row q with direction s at position k.
void addflowpathnode(FlowPath &F, int q, int s, int k, WorkCounter *c) {
  F.mark[q] = ROW_ONPATH;
  F.path[k] = s > 0 ? q : ~q;
  F.cum[k + 1] = F.cum[k] + std::max(s * F.bp[q], 0.0);
  F.len = k + 1;
  const int64_t b = F.rbeg[q], e = F.rend[q];
  for (int64_t t = b; t < e; t++) {
    int j = F.rind[t];
    double a = s * F.rval[t];
    switch (F.state[j]) {
      case ARC_FREE:
        F.where[j] = k;
        if (a > 0) {
          F.inflow[F.nin++] = j;
          F.cap[j] = F.vub[j] >= 0 ? F.x[F.vub[j]] : 1.0;
          F.state[j] = ARC_INFLOW;
        } else {
          F.other[F.nother++] = j;
          F.state[j] = ARC_OUTFLOW;
        }
        break;
      case ARC_INFLOW:
      case ARC_DROPPED:
        F.where[j] = k;
        F.other[F.nother++] = j;
        F.state[j] = ARC_REPEATED;
        break;
      case ARC_OUTFLOW:
        F.state[j] = ARC_CONNECTING;
        break;
      default:
        break;
    }
  }
  workcounteradd(c, 8.0 * static_cast<double>(e - b));
  if (F.nin == 0) return;
  // Only arcs whose flow exceeds the demand they would have to cover stay.
  int kept = 0, listed = F.nin;
  for (int p = 0; p < listed; p++) {
    int j = F.inflow[p];
    if (F.state[j] != ARC_INFLOW) continue;
    double delta = F.cum[k + 1] - F.cum[F.where[j]];
    double tau = F.vub[j] < 0 ? 1e-10 : (F.up[j] > delta ? -1e-10 : 1e-10);
    if (F.x[j] >= delta * F.cap[j] + tau) F.inflow[kept++] = j;
    else F.state[j] = ARC_DROPPED;
  }
  F.nin = kept;
  workcounteradd(c, 7.0 * listed);
}

// Frees the rows of the current path for later searches.
void resetflowpath(FlowPath &F, WorkCounter *c) {
  for (int k = 0; k < F.len; k++) {
    int q = pathrow(F.path[k]);
    F.mark[q] = ROW_CANDIDATE;
    for (int64_t t = F.rbeg[q]; t < F.rend[q]; t++) {
      int32_t &st = F.state[F.rind[t]];
      if (st != ARC_FIXED && st != ARC_NONE) st = ARC_FREE;
    }
    workcounteradd(c, 2.0 * static_cast<double>(F.rend[q] - F.rbeg[q]) + 4.0);
  }
  F.nin = F.nother = F.len = 0;
}

// Scratch of the cut: E, S and the inflow capacity per path position, the
// cut row, and the cut positions of the binaries.
struct CutScratch {
  double *E, *S, *T;
  int32_t *ind;
  double *val;
  int32_t *binpos;  // filled with -1, left so
};

// Builds the path inequality of the current path and queues it.
int queueflowpathcut(NodeHandle *node, FlowPath &F, CutScratch &W, int *ncuts, WorkCounter *c) {
  const int L = F.len;
  for (int k = 0; k < L; k++) {
    W.E[k] = pathdir(F.path[k]) * F.bp[pathrow(F.path[k])];
    W.T[k] = 0.0;
  }
  for (int p = 0; p < F.nin; p++) W.T[F.where[F.inflow[p]]] += F.cap[F.inflow[p]];
  for (int k = 1; k < L; k++) W.T[k] += W.T[k - 1];
  // An outflow arc whose flow exceeds its bound times the inflow capacity
  // upstream is better counted at its bound as demand of its node.
  int kept = 0;
  for (int p = 0; p < F.nother; p++) {
    int j = F.other[p];
    int k = F.where[j];
    if (F.state[j] == ARC_OUTFLOW && F.up[j] < F.inf && F.x[j] > F.up[j] * W.T[k]) {
      W.E[k] += F.up[j];
      continue;
    }
    if (F.state[j] == ARC_CONNECTING) continue;
    F.other[kept++] = j;
  }
  workcounteradd(c, 3.0 * L + 3.0 * F.nin + 5.0 * F.nother);
  F.nother = kept;
  double s = 0.0;
  for (int k = L - 1; k >= 0; k--) {
    s += std::max(W.E[k], 0.0);
    W.S[k] = s;
  }
  workcounteradd(c, 2.0 * L);
  int cnt = 0;
  double rhs = 0.0;
  for (int p = 0; p < F.nin; p++) {
    int j = F.inflow[p];
    int z = F.vub[j];
    double A = W.S[F.where[j]];
    double tau = z < 0 ? 1e-10 : (F.up[j] >= A ? -1e-10 : 1e-10);
    if (!(F.x[j] - A * F.cap[j] > tau)) continue;
    W.ind[cnt] = j;
    W.val[cnt++] = 1.0;
    if (z < 0) {
      rhs += A;
    } else if (W.binpos[z] < 0) {
      if (A > 1e-10) {
        W.binpos[z] = cnt;
        W.ind[cnt] = z;
        W.val[cnt++] = -A;
      }
    } else if (std::fabs(W.val[W.binpos[z]]) < A) {
      W.val[W.binpos[z]] = -A;
    }
  }
  workcounteradd(c, 10.0 * F.nin);
  for (int p = 0; p < F.nother; p++) {
    W.ind[cnt] = F.other[p];
    W.val[cnt++] = -1.0;
  }
  workcounteradd(c, 4.0 * F.nother + 2.0 * cnt);
  for (int p = 0; p < cnt; p++)
    if (W.binpos[W.ind[p]] == p) W.binpos[W.ind[p]] = -1;
  if (int rc = addsepcut(node, cnt, W.ind, W.val, '<', CUT_FLOWPATH, 1, 0, rhs, 1.0, 0, c)) return rc;
  // A cut counts as soon as it is queued, so that the count stays right
  // when a budget or a limit ends the search later.
  if (ncuts) (*ncuts)++;
  return 0;
}

// The row screening: excluded rows get mark 1, the fixed columns'
// share moves out of the right-hand side.
void screenrows(MipWork *mip, FlowPath &F, const double *lo, const double *rhs, double *bp, int m,
                WorkCounter *c) {
  double entries = 0.0;
  for (int i = 0; i < m; i++) {
    bp[i] = rhs[i];
    bool excluded = isaddedrow(mip->model, i) != 0 || F.rend[i] - F.rbeg[i] < 2;
    bool switched = false;
    for (int64_t t = F.rbeg[i]; t < F.rend[i] && !excluded; t++) {
      int j = F.rind[t];
      double a = F.rval[t];
      entries += 1.0;
      if (F.state[j] == ARC_FIXED) {
        bp[i] -= lo[j] * a;
      } else if (F.state[j] == ARC_NONE || std::fabs(std::fabs(a) - 1.0) > 1e-10) {
        excluded = true;
      }
      if (F.vub[j] >= 0) switched = true;
    }
    F.mark[i] = excluded || !switched ? ROW_EXCLUDED : ROW_CANDIDATE;
  }
  workcounteradd(c, 5.0 * entries + 3.0 * std::max(m, 1));
}

}  // namespace

int sepflowpathcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  MipWork *top = mip->top ? mip->top : mip;
  if (env->FlowPathCuts == -1 && top->restarts == 0 && pd->numint < 11 && n >= 5000) return 0;
  if (n <= 0 || m <= 0) return 0;

  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  double budget = 0.05 * getmipwork(mip, -1) + 1e8;
  if (env->TORV_PAR_FLOWPATHPASSES > 200) budget *= 10.0;
  worktimersetbudget(&timer, budget);

  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  const int P = env->TORV_PAR_FLOWPATHPASSES == -1 ? 100 : env->TORV_PAR_FLOWPATHPASSES;
  const int stall = P / 5;
  const int maxlen = std::max(1, std::min(P, m));
  const double inf = env->TORV_PAR_INFBOUND, itol = env->IntFeasTol;

  MipBuf<int32_t> vub(env), state(env), where(env), mark(env), inflow(env), other(env), path(env), evaluated(env),
      cutind(env), binpos(env);
  MipBuf<double> lo(env), up(env), cap(env), bp(env), cum(env), E(env), S(env), T(env), cutval(env);
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m), K = static_cast<size_t>(maxlen);
  if (!vub.alloc(N, -1) || !state.alloc(N, ARC_FREE) || !where.alloc(N, 0) || !mark.alloc(M, ROW_EXCLUDED) ||
      !inflow.alloc(N, 0) || !other.alloc(N, 0) || !path.alloc(K, 0) || !evaluated.alloc(M, 0) ||
      !cutind.alloc(N, 0) || !binpos.alloc(N, -1) || !lo.alloc(N, 0.0) || !up.alloc(N, 0.0) || !cap.alloc(N, 1.0) ||
      !bp.alloc(M, 0.0) || !cum.alloc(K + 1, 0.0) || !E.alloc(K, 0.0) || !S.alloc(K, 0.0) || !T.alloc(K, 0.0) ||
      !cutval.alloc(N, 0.0))
    return OOM;

  // Set-up: VUB binaries at the point, capped bounds, column states.
  findvubbins(mip, x, vub.p, n, nullptr);
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  const char *vtype = mip->vtype;
  for (int j = 0; j < n; j++) {
    lo[j] = glb[j] < -1e6 ? -inf : glb[j];
    up[j] = gub[j] > 1e6 ? inf : gub[j];
    if (up[j] - lo[j] < 1e-10) state[j] = ARC_FIXED;
    else if (vtype[j] == 'B' || lo[j] < -1e-10) state[j] = ARC_NONE;
    if (vub[j] >= 0) cap[j] = x[vub[j]];
  }
  workcounteradd(counter, n + std::max(n, 1) + 8.0 * n);

  FlowPath F;
  F.rbeg = rm->rowbeg;
  F.rend = rm->rowend;
  F.rind = rm->rowind;
  F.rval = rm->rowval;
  F.x = x;
  F.up = up.p;
  F.vub = vub.p;
  F.bp = bp.p;
  F.inf = inf;
  F.cap = cap.p;
  F.state = state.p;
  F.where = where.p;
  F.mark = mark.p;
  F.inflow = inflow.p;
  F.other = other.p;
  F.path = path.p;
  F.cum = cum.p;
  screenrows(mip, F, lo.p, pd->rhs, bp.p, m, counter);
  CutScratch W{E.p, S.p, T.p, cutind.p, cutval.p, binpos.p};

  const int64_t *cbeg = pd->vbeg;
  const int32_t *clen = pd->vlen, *cind = pd->vind;
  const double *cval = pd->vval;
  for (int r = 0; r < m; r++) {
    if (mark[r] != ROW_CANDIDATE) continue;
    int dirs[2], nd = 0;
    if (pd->sense[r] == '=' && bp[r] == 0.0) {
      dirs[nd++] = -1;
      dirs[nd++] = 1;
    } else if (pd->sense[r] == '=' && bp[r] < 0.0) {
      dirs[nd++] = -1;
    } else {
      dirs[nd++] = 1;
    }
    for (int di = 0; di < nd; di++) {
      if (worktimerbudgetspent(&timer, counter) || checklimits(env, counter)) return 0;
      const int s0 = dirs[di];
      double t = evalflowpathnode(F, r, s0, 0, counter);
      addflowpathnode(F, r, s0, 0, counter);
      if (P <= 1) {
        resetflowpath(F, counter);
        continue;
      }
      double best = 0.0, ratio = 1.0;
      int bestlen = -1, finallen = -1;
      for (;;) {
        const int L = F.len;
        const int last = pathrow(F.path[L - 1]);
        int choice = -1, cdir = 0, nev = 0;
        double bg = -1e6;
        for (int64_t e = F.rbeg[last]; e < F.rend[last]; e++) {
          int j = F.rind[e];
          if (state[j] != ARC_OUTFLOW || !(x[j] > itol)) continue;
          for (int64_t v = cbeg[j]; v < cbeg[j] + clen[j]; v++) {
            int q = cind[v];
            double a = cval[v];
            if (mark[q] != ROW_CANDIDATE) continue;
            int dir = 0;
            if (a > 0 && (pd->sense[q] != '=' || bp[q] >= 0.0)) dir = 1;
            else if (a < 0 && pd->sense[q] == '=' && bp[q] <= 0.0) dir = -1;
            if (!dir) continue;
            mark[q] = ROW_EVALUATED;
            evaluated[nev++] = q;
            double g = evalflowpathnode(F, q, dir, L, counter);
            if (g > bg) {
              bg = g;
              choice = q;
              cdir = dir;
            }
          }
          workcounteradd(counter, 4.0 * clen[j]);
        }
        for (int p = 0; p < nev; p++) mark[evaluated[p]] = ROW_CANDIDATE;
        workcounteradd(counter, 5.0 * static_cast<double>(F.rend[last] - F.rbeg[last]) + 2.0 * nev);
        if (choice < 0) {
          finallen = ratio * best > 1e-5 ? bestlen : L;
          break;
        }
        addflowpathnode(F, choice, cdir, L, counter);
        t += bg;
        bool improved = false;
        if (t > best) {
          int sw = -1, passed = 0;
          for (int p = 0; p < F.nin && sw < 0; p++, passed++) {
            int z = vub[F.inflow[p]];
            if (z >= 0 && x[z] > 1e-6 && x[z] < 1 - 1e-6) sw = F.inflow[p];
          }
          workcounteradd(counter, 2.0 * passed);
          double delta = sw >= 0 ? F.cum[L + 1] - F.cum[where[sw]] : 0.0;
          if (sw >= 0 && delta > 1) {
            if (t / delta > best) {
              best = t / delta;
              ratio = delta;
              bestlen = L + 1;
              improved = true;
            }
          } else {
            best = t;
            ratio = 1.0;
            bestlen = L + 1;
            improved = true;
          }
        }
        int stagnation = improved ? -1 : L - bestlen;
        if (!(stagnation <= stall && F.len < P)) {
          finallen = bestlen;
          break;
        }
      }
      workcounteradd(counter, 4.0 * (F.len - 1));
      if (finallen > 0) {
        resetflowpath(F, counter);
        t = 0.0;
        for (int k = 0; k < finallen; k++) {
          int q = pathrow(path[k]), s = pathdir(path[k]);
          t += evalflowpathnode(F, q, s, k, counter);
          addflowpathnode(F, q, s, k, counter);
        }
        workcounteradd(counter, finallen);
      }
      if (F.len > 1 && t > 1e-5) {
        if (int rc = queueflowpathcut(node, F, W, ncuts, counter)) return rc;
      }
      resetflowpath(F, counter);
    }
    workcounteradd(counter, nd + 1.0);
  }
  workcounteradd(counter, 2.0 * m);
  return 0;
}

}  // namespace tvk
