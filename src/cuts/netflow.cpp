// Network flow cover cuts on tree splits. The node rows are oriented so
// that every arc leaves one node with +1 and enters another with -1; a
// spanning forest over them prefers the arcs whose capacity is tight at the
// point while their binary is fractional. Taking such a tree arc out splits
// its tree in two; the oriented sum of the node rows of either side is a
// single-node flow balance over the arcs that cross the split, and its
// lifted flow cover cut is what this separator offers.
#include "cuts/netflow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cuts/onerow.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/adaptmap.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double EMPTY = 1e-200;  // an empty slot of a dense accumulator

// Column state while the node rows are oriented.
constexpr int32_t MET_TWICE = 2;

struct NetFlow {
  const int64_t *rbeg, *rend;
  const int32_t *rind;
  const double *rval;
  const int32_t *end1, *end2;  // first and second node row of a column, -1 none
  const char *forest;          // 1 for a column that is a forest arc
};

// Labels the rows reachable from start through forest arcs with label,
// breadth-first; queue receives them (start first). Rows already carrying
// the label stop the walk. Returns the number of rows labelled.
int spreadlabel(const NetFlow &F, int start, int32_t label, int32_t *rowlabel, int32_t *queue, WorkCounter *c) {
  int head = 0, tail = 0;
  rowlabel[start] = label;
  queue[tail++] = start;
  double entries = 0.0;
  while (head < tail) {
    int r = queue[head++];
    entries += static_cast<double>(F.rend[r] - F.rbeg[r]);
    for (int64_t e = F.rbeg[r]; e < F.rend[r]; e++) {
      int j = F.rind[e];
      if (!F.forest[j]) continue;
      int other = F.end1[j] == r ? F.end2[j] : F.end1[j];
      if (other >= 0 && rowlabel[other] != label) {
        rowlabel[other] = label;
        queue[tail++] = other;
      }
    }
  }
  workcounteradd(c, 5.0 * entries + 3.0 * tail);
  return tail;
}

}  // namespace

void startnetbudget(MipWork *mip, WorkTimer *timer, const WorkCounter *counter) {
  worktimerinitstart(timer, counter, 0);
  worktimersetbudget(timer, 0.1 * getmipwork(mip, -1) + 1e8);
}

int netcutholdsrelief(MipWork *mip, int len, const int *ind) {
  int relief = getreliefcolumn(mip);
  if (relief < 0) return 0;
  for (int k = 0; k < len; k++)
    if (ind[k] == relief) return 1;
  return 0;
}

int sepnetflowcover(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  if (2.0 * n > 2e9) return 0;
  WorkTimer timer;
  startnetbudget(mip, &timer, counter);
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m);

  MipBuf<int32_t> vub(env);
  if (!vub.alloc(N, -1)) return OOM;
  int paired = 0;
  findvubbins(mip, x, vub.p, n, &paired);
  if (paired <= 9 || 10.0 * paired < n) return 0;

  const RowMatrix *rm = nullptr;
  if (m > 0) {
    if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  }
  if (m == 0 || !rm || !rm->rowbeg) {
    mip->levels[LVL_NETWORK] = 0;
    return 0;
  }
  const int64_t *rbeg = rm->rowbeg, *rend = rm->rowend;
  const int32_t *rind = rm->rowind;
  const double *rval = rm->rowval;

  MipBuf<int8_t> orient(env), state(env);
  MipBuf<char> forest(env);
  MipBuf<int32_t> arcs(env), end1(env), end2(env), rowlabel(env), queue(env), accl(env), cutidx(env), outidx(env),
      flags(env);
  MipBuf<double> lbc(env), ubc(env), weight(env), acc(env), outcoef(env), cutval(env), yflow(env), xbin(env),
      key(env), cap(env), rho(env), sigma(env), large(env);
  if (!orient.alloc(M, 0) || !state.alloc(N, 0) || !forest.alloc(N, 0) || !arcs.alloc(N, 0) ||
      !end1.alloc(N, -1) || !end2.alloc(N, -1) || !rowlabel.alloc(M, 0) || !queue.alloc(M, 0) ||
      !accl.alloc(N, 0) || !cutidx.alloc(N, 0) || !outidx.alloc(2 * N, 0) || !flags.alloc(N, 0) ||
      !lbc.alloc(N, 0.0) || !ubc.alloc(N, 0.0) || !weight.alloc(N, 0.0) || !acc.alloc(N, EMPTY) ||
      !outcoef.alloc(N, EMPTY) || !cutval.alloc(N, 0.0) || !yflow.alloc(N, 0.0) || !xbin.alloc(N, 0.0) ||
      !key.alloc(N, 0.0) || !cap.alloc(N, 0.0) || !rho.alloc(N, 0.0) || !sigma.alloc(N, 0.0) ||
      !large.alloc(N, 0.0))
    return OOM;

  // Candidate node rows: equations of unit coefficients, at least half of
  // whose entries are switched arcs. They are oriented in row order; a row
  // that would make some arc leave (or enter) two nodes, or that meets a
  // column already in two node rows, is no node.
  double entries = 0.0;
  int nodes = 0;
  for (int r = 0; r < m; r++) {
    const int64_t b = rbeg[r], e = rend[r];
    entries += static_cast<double>(e - b);
    if (pd->sense[r] != '=') continue;
    int64_t switched = 0;
    bool unit = true;
    for (int64_t t = b; t < e && unit; t++) {
      double a = std::fabs(rval[t]);
      unit = a >= 0.9999999999 && a <= 1.0000000001;
      if (vub[rind[t]] >= 0) switched++;
    }
    if (!unit || 2 * switched < e - b) continue;
    int need = 0;
    bool ok = true;
    for (int64_t t = b; t < e && ok; t++) {
      int j = rind[t];
      if (state[j] == MET_TWICE) {
        ok = false;
        break;
      }
      double w = state[j] * rval[t];
      int req = w > 0 ? -1 : w < 0 ? 1 : 0;
      if (req == 0) continue;
      if (need != 0 && need != req) ok = false;
      need = req;
    }
    workcounteradd(counter, 3.0 * static_cast<double>(e - b) + 3.0);
    if (!ok) continue;
    const int t0 = need != 0 ? need : 1;
    orient[r] = static_cast<int8_t>(t0);
    for (int64_t t = b; t < e; t++) {
      int j = rind[t];
      state[j] = state[j] == 0 ? static_cast<int8_t>(rval[t] > 0 ? t0 : -t0) : MET_TWICE;
    }
    nodes++;
  }
  workcounteradd(counter, 3.0 * entries + 4.0 * m);
  if (nodes <= 4) {
    // Too little network for the family to pay in this search.
    mip->levels[LVL_NETWORK] = 0;
    return 0;
  }

  // Arc list in column order and the bounds above 1e6 read as infinite.
  const double inf = env->TORV_PAR_INFBOUND;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  int na = 0;
  for (int j = 0; j < n; j++)
    if (state[j] != 0) arcs[na++] = j;
  for (int j = 0; j < n; j++) {
    lbc[j] = glb[j] < -1e6 ? -inf : glb[j];
    ubc[j] = gub[j] > 1e6 ? inf : gub[j];
  }
  workcounteradd(counter, 4.0 * n);
  for (int j = 0; j < n; j++)
    if (glb[j] > gub[j] + 1e-10) return 0;

  // Ends of every arc: the first and the second node row it meets.
  double endwork = 0.0;
  for (int r = 0; r < m; r++) {
    if (!orient[r]) continue;
    for (int64_t t = rbeg[r]; t < rend[r]; t++) {
      int j = rind[t];
      if (end1[j] < 0) end1[j] = r;
      else end2[j] = r;
    }
    endwork += 2.0 * static_cast<double>(rend[r] - rbeg[r]) + 3.0;
  }
  workcounteradd(counter, endwork);
  if (na == 0) return 0;

  // Weights: the tight arcs with a fractional binary (3 + f) come first,
  // then the other switched arcs, then the unswitched ones.
  int ncand = 0;
  for (int k = 0; k < na; k++) {
    int j = arcs[k];
    double wgt = 0.0;
    if (end2[j] >= 0) {
      int y = vub[j];
      if (y < 0) {
        wgt = 1.0;
      } else {
        double f = std::min(x[y], 1.0 - x[y]);
        wgt = 2.0 + f;
        if (f > 0.001 && x[j] + 1e-4 > ubc[j] * x[y]) {
          wgt = 3.0 + f;
          ncand++;
        }
      }
    }
    weight[k] = wgt;
  }
  workcounteradd(counter, 7.0 * na);
  if (ncand == 0) return 0;

  // Spanning forest, heaviest arcs first (Kruskal with relabelling).
  sortdblintdesc(na, weight.p, arcs.p);
  for (int r = 0; r < m; r++) rowlabel[r] = r;
  workcounteradd(counter, 2.0 * n + m);
  NetFlow F{rbeg, rend, rind, rval, end1.p, end2.p, forest.p};
  int joins = 0, examined = 0;
  for (int k = 0; k < na; k++) {
    int j = arcs[k];
    if (end2[j] < 0) break;
    examined++;
    int r1 = end1[j], r2 = end2[j];
    if (rowlabel[r1] == rowlabel[r2]) continue;
    if (++joins == nodes - 1) {
      forest[j] = 1;
      break;
    }
    int big = rowlabel[r1] > rowlabel[r2] ? r1 : r2, small = big == r1 ? r2 : r1;
    spreadlabel(F, big, rowlabel[small], rowlabel.p, queue.p, counter);
    forest[j] = 1;
  }
  workcounteradd(counter, 9.0 * examined);

  // Tree splits: both sides of every tight forest arc taken out.
  const double itol = env->IntFeasTol;
  int visited = 0;
  for (int k = 0; k < ncand; k++) {
    visited++;
    int j = arcs[k];
    if (!forest[j]) continue;
    if (worktimerbudgetspent(&timer, counter)) break;
    forest[j] = 0;
    const int sides[2] = {end1[j], end2[j]};
    for (int start : sides) {
      // Fresh labels below -1 mark the side, so no reset is needed.
      const int32_t mark = -2 - k * 2 - (start == sides[1] ? 1 : 0);
      int size = spreadlabel(F, start, mark, rowlabel.p, queue.p, counter);
      if (size < 2) continue;
      int cnt = 0;
      double rhs = 0.0, aggwork = 0.0;
      for (int q = 0; q < size; q++) {
        int r = queue[q];
        double s = orient[r];
        for (int64_t t = rbeg[r]; t < rend[r]; t++) {
          int c = rind[t];
          if (acc[c] == EMPTY) {
            acc[c] = s * rval[t];
            accl[cnt++] = c;
          } else {
            acc[c] += s * rval[t];
          }
        }
        rhs += s * pd->rhs[r];
        aggwork += 4.0 * static_cast<double>(rend[r] - rbeg[r]) + 6.0;
      }
      workcounteradd(counter, aggwork);
      int len = 0;
      for (int q = 0; q < cnt; q++) {
        int c = accl[q];
        double v = acc[c];
        if (ubc[c] - lbc[c] < 1e-10) rhs -= lbc[c] * v;
        else if (std::fabs(v) >= 1e-10) cutidx[len++] = c;
      }
      workcounteradd(counter, 4.0 * cnt);
      int oc = 0;
      double orhs = 0.0;
      double *wk = counter ? &counter->work : nullptr;
      genflowcovercut(len, cutidx.p, acc.p, lbc.p, ubc.p, x, yflow.p, xbin.p, key.p, rhs, inf, itol, 0.01,
                      mip->vtype, vub.p, flags.p, cap.p, rho.p, sigma.p, large.p, &oc, &orhs, outidx.p, outcoef.p,
                      wk);
      int kept = 0;
      for (int t = 0; t < oc; t++) {
        int c = outidx[t];
        double v = outcoef[c];
        outcoef[c] = EMPTY;
        if (std::fabs(v) > 1e-10) {
          outidx[kept] = c;
          cutval[kept++] = v;
        }
      }
      workcounteradd(counter, 3.0 * oc);
      for (int q = 0; q < cnt; q++) acc[accl[q]] = EMPTY;
      workcounteradd(counter, 2.0 * cnt);
      if (kept > 0 && !netcutholdsrelief(mip, kept, outidx.p)) {
        int rc = addsepcut(node, kept, outidx.p, cutval.p, '<', NETWORK_CUT_TYPE, 1, 0, orhs, 1.0, 0, counter);
        if (rc) return rc;
        // Counted when queued, so that the count stays right whatever
        // ends the call later.
        (*ncuts)++;
      }
    }
    workcounteradd(counter, 8.0);
    forest[j] = 1;
  }
  workcounteradd(counter, 2.0 * visited);
  return 0;
}

}  // namespace tvk
