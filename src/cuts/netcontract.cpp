// Network cuts by arc contraction. Seed rows with two or more unit arc
// entries are oriented +1 and their orientation spreads to every row that
// shares an arc with them, so that each arc leaves the row where its
// oriented coefficient is +1 (its tail) and enters the one where it is -1
// (its head). Contracting an arc merges the node sets of its two ends: the
// sum of their oriented rows holds at every feasible point with the common
// sense ('<' with '=' stays '<'; '<' with '>' says nothing and is refused).
#include "cuts/netcontract.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cuts/cuts.h"
#include "cuts/knapprep.h"
#include "cuts/netflow.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rowstrength.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/unionfind.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;

// Row states.
constexpr int8_t ROW_OPEN = 0;
constexpr int8_t ROW_EXCLUDED = -2;

bool unit(double a) { return std::fabs(std::fabs(a) - 1.0) <= 1e-10; }
int sgn(double a) { return a > 0 ? 1 : -1; }

// A merged row stored for a super-node; cap 0: none, the node's row is its
// own model row times its orientation.
struct MergedRow {
  int32_t *ind = nullptr;
  double *val = nullptr;
  int len = 0, cap = 0;
  double rhs = 0.0;
};

struct Contract {
  Env *env;
  MipWork *mip;
  ProblemData *pd;
  const int64_t *rbeg, *rend;
  const int32_t *rind;
  const double *rval;
  const int8_t *state;   // orientation of a node row
  const int32_t *nodeof;  // row -> node
  int32_t *noderow;       // node -> row
  char *nsense;
  int32_t *super;
  int32_t *first;   // node -> first member row
  int32_t *next;    // row -> next member row, -1 end
  int32_t *last;    // node -> last member row
  MergedRow *rows;
  int32_t *pos;     // column -> entry of the row being built, -1 none
  const int32_t *compcap;  // row -> capacity of its component (at the root row)
  UnionFind *uf;
};

void freerow(Env *env, MergedRow &r) {
  envfreearray(env, r.ind);
  envfreearray(env, r.val);
  r = MergedRow{};
}

// Adds factor x the row of node v into the stored row t.
void addinto(Contract &C, MergedRow &t, int v, double factor, WorkCounter *c) {
  const MergedRow &s = C.rows[v];
  int len;
  const int32_t *ind;
  const double *val;
  double f = factor, rhs;
  if (s.cap > 0) {
    len = s.len;
    ind = s.ind;
    val = s.val;
    rhs = s.rhs;
  } else {
    int r = C.noderow[v];
    len = static_cast<int>(C.rend[r] - C.rbeg[r]);
    ind = C.rind + C.rbeg[r];
    val = C.rval + C.rbeg[r];
    f *= C.state[r];
    rhs = C.pd->rhs[r];
  }
  for (int k = 0; k < len; k++) {
    int j = ind[k];
    if (C.pos[j] < 0) {
      C.pos[j] = t.len;
      t.ind[t.len] = j;
      t.val[t.len++] = f * val[k];
    } else {
      t.val[C.pos[j]] += f * val[k];
    }
  }
  t.rhs += f * rhs;
  workcounteradd(c, 5.0 * len + 0.5 * len);
}

// The merged row of P and Q, stored for P; Q's storage goes. 0 or 10001.
int mergerows(Contract &C, int P, int Q, WorkCounter *c) {
  MergedRow &rp = C.rows[P], &rq = C.rows[Q];
  if (rp.cap == 0 && rq.cap == 0) {
    int capacity = C.compcap[unionfindroot(C.uf, C.noderow[P])];
    rp.ind = envalloc<int32_t>(C.env, static_cast<size_t>(std::max(capacity, 1)));
    rp.val = envalloc<double>(C.env, static_cast<size_t>(std::max(capacity, 1)));
    if (!rp.ind || !rp.val) {
      freerow(C.env, rp);
      return OOM;
    }
    rp.cap = std::max(capacity, 1);
    rp.len = 0;
    rp.rhs = 0.0;
    addinto(C, rp, P, 1.0, c);
    addinto(C, rp, Q, 1.0, c);
  } else if (rp.cap > 0) {
    for (int k = 0; k < rp.len; k++) C.pos[rp.ind[k]] = k;
    addinto(C, rp, Q, 1.0, c);
    freerow(C.env, rq);
  } else {
    for (int k = 0; k < rq.len; k++) C.pos[rq.ind[k]] = k;
    addinto(C, rq, P, 1.0, c);
    rp = rq;
    rq = MergedRow{};
  }
  // Clean: the arcs between P and Q cancel.
  int kept = 0;
  for (int k = 0; k < rp.len; k++) {
    C.pos[rp.ind[k]] = -1;
    if (std::fabs(rp.val[k]) > 1e-10) {
      rp.ind[kept] = rp.ind[k];
      rp.val[kept++] = rp.val[k];
    }
  }
  workcounteradd(c, 2.0 * rp.len);
  rp.len = kept;
  return 0;
}

// Everything of one call that the relaxation of a merged row reads.
struct Relax {
  const char *vtype;
  const double *glb, *gub;
  const VbChoice *vb;
  const KnapsackPrep *prep;
  int32_t *outind;
  double *outval;
  int32_t *scratch;
};

// Relaxes sign x (row) <= sign x rhs to a binary row and offers it.
int relaxandoffer(NodeHandle *node, MipWork *mip, Relax &R, const MergedRow &row, int sign, const double *x,
                  int *ncuts, WorkCounter *c) {
  int outlen = 0;
  double outrhs = 0.0;
  const KnapsackPrep *p = R.prep;
  buildknapsackrow(mip, R.vtype, nullptr, R.glb, R.gub, R.vb, p ? p->lowexpr : nullptr, p ? p->upexpr : nullptr,
                   p ? p->lowsrc : nullptr, p ? p->upsrc : nullptr, row.rhs, sign, p ? p->exprcol : nullptr,
                   p ? p->exprval : nullptr, -1, row.len, row.ind, row.val, &outlen, R.outind, R.outval, &outrhs,
                   R.scratch, c);
  // A relaxing bound that is infinite leaves nothing to cut with.
  if (outlen <= 0 || !(std::fabs(outrhs) < 1e30)) return 0;
  return addnetknapcut(node, outlen, R.outind, R.outval, x, ncuts, c, outrhs);
}

}  // namespace

int addnetknapcut(NodeHandle *node, int count, int32_t *ind, double *val, const double *x, int *ncuts,
                  WorkCounter *counter, double rhs) {
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  int len = count, changed = 0;
  double *wk = counter ? &counter->work : nullptr;
  if (int rc = strengthenrow(env, &len, ind, val, &rhs, getgloballb(mip), getglobalub(mip), mip->vtype, 0, 1,
                             &changed, wk))
    return rc;
  workcounteradd(counter, 3.0 * len);
  if (len <= 0) return 0;
  double act = 0.0;
  for (int k = 0; k < len; k++) act += val[k] * x[ind[k]];
  if (!(act > rhs + 0.05) || netcutholdsrelief(mip, len, ind)) return 0;
  if (int rc = addsepcut(node, len, ind, val, '<', NETWORK_CUT_TYPE, 1, 0, rhs, 1.0, 0, counter)) return rc;
  (*ncuts)++;
  return 0;
}

int sepnetcontract(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int *ncuts,
                   WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  if (n <= 0 || m <= 0) return 0;
  WorkTimer timer;
  startnetbudget(mip, &timer, counter);

  KnapsackPrep *prep = nullptr;
  if (int rc = prepknapsackrows(mip, x, 1, vb, &prep)) return rc;
  struct PrepGuard {
    Env *env;
    KnapsackPrep **p;
    ~PrepGuard() { freeknapsackprep(env, p); }
  } prepguard{env, &prep};

  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  const int64_t *rbeg = rm->rowbeg, *rend = rm->rowend;
  const int32_t *rind = rm->rowind;
  const double *rval = rm->rowval;
  const int64_t *cbeg = pd->vbeg;
  const int32_t *clen = pd->vlen, *cind = pd->vind;
  const double *cval = pd->vval;
  const char *vtype = mip->vtype;
  const double *mlb = pd->lb, *mub = pd->ub;
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m);

  MipBuf<int8_t> state(env), queued(env);
  MipBuf<int32_t> vub(env), count(env), queue(env), tail(env), head(env), nodeof(env), noderow(env), super(env),
      first(env), next(env), last(env), arcs(env), pos(env), compcap(env), stamp(env), outind(env), scratch(env);
  MipBuf<double> key(env), sortbuf(env), outval(env);
  MipBuf<char> nsense(env), isarc(env);
  if (!state.alloc(M, ROW_OPEN) || !queued.alloc(M, 0) || !vub.alloc(N, -1) || !count.alloc(N, 0) ||
      !queue.alloc(M, 0) || !tail.alloc(N, -1) || !head.alloc(N, -1) || !nodeof.alloc(M, -1) ||
      !noderow.alloc(M, -1) || !super.alloc(M, -1) || !first.alloc(M, -1) || !next.alloc(M, -1) ||
      !last.alloc(M, -1) || !arcs.alloc(N, 0) || !pos.alloc(N, -1) || !compcap.alloc(M, 0) ||
      !stamp.alloc(N, -1) || !outind.alloc(N, 0) || !scratch.alloc(N, 0) || !key.alloc(N, 0.0) ||
      !sortbuf.alloc(N, 0.0) || !outval.alloc(N, 0.0) || !nsense.alloc(M, 0) || !isarc.alloc(N, 0))
    return OOM;

  // Rows that are no flow balances: very long rows, variable-bound rows
  // (tight at the bounds where the continuous part is smallest), and
  // all-continuous definitions x = sum of others over shared columns.
  const double longrow = std::min(2e9, 100.0 * static_cast<double>(pd->numnz) / m);
  double vbwork = 0.0;
  for (int r = 0; r < m; r++) {
    const int64_t b = rbeg[r], e = rend[r];
    if (static_cast<double>(e - b) > longrow) {
      state[r] = ROW_EXCLUDED;
      continue;
    }
    if (pd->sense[r] == '=') continue;
    const double s = pd->sense[r] == '>' ? -1.0 : 1.0;
    bool cont = false, other = false;
    double contmin = 0.0, othmax = 0.0;
    for (int64_t t = b; t < e; t++) {
      int j = rind[t];
      double a = s * rval[t];
      if (vtype[j] == 'C') {
        cont = true;
        contmin += a * (a > 0 ? mlb[j] : mub[j]);
      } else {
        other = true;
        othmax += a * (a > 0 ? mub[j] : mlb[j]);
      }
    }
    vbwork += 5.0 * static_cast<double>(e - b) + 5.0;
    if (cont && other && std::fabs(contmin + othmax - s * pd->rhs[r]) <= 1e-6) state[r] = ROW_EXCLUDED;
  }
  workcounteradd(counter, 3.0 * m + vbwork);
  double cw = 0.0;
  for (int r = 0; r < m; r++) {
    if (state[r] == ROW_EXCLUDED) continue;
    for (int64_t t = rbeg[r]; t < rend[r]; t++) count[rind[t]]++;
    cw += 2.0 * static_cast<double>(rend[r] - rbeg[r]) + 3.0;
  }
  workcounteradd(counter, cw);
  cw = 0.0;
  for (int r = 0; r < m; r++) {
    if (state[r] == ROW_EXCLUDED || pd->sense[r] != '=' || pd->rhs[r] != 0.0) continue;
    int neg = 0, posc = 0;
    bool allcont = true, shared = false;
    for (int64_t t = rbeg[r]; t < rend[r]; t++) {
      int j = rind[t];
      if (rval[t] < 0) neg++;
      else posc++;
      if (vtype[j] != 'C') allcont = false;
      if (count[j] > 2) shared = true;
    }
    cw += 4.0 * static_cast<double>(rend[r] - rbeg[r]) + 4.0;
    if ((neg == 1 || posc == 1) && allcont && shared) state[r] = ROW_EXCLUDED;
  }
  workcounteradd(counter, cw);

  // Arcs: columns that a binary bounds, directly or through the listed
  // bound expression of a row.
  findvubbins(mip, x, vub.p, n, nullptr);
  double aw = 5.0 * n;
  for (int j = 0; j < n; j++) {
    if (vub[j] >= 0) {
      isarc[j] = 1;
      key[j] = x[vub[j]];
    } else if (prep && prep->upexpr[j] >= 0) {
      int64_t e = prep->upexpr[j];
      int cnt = prep->exprcol[e];
      if (cnt <= 0) continue;
      double s = 0.0;
      for (int t = 1; t <= cnt; t++) s += x[prep->exprcol[e + t]];
      isarc[j] = 1;
      key[j] = s;
      aw += 3.0 * cnt;
    }
  }
  workcounteradd(counter, aw);

  // Node rows by propagation from seeds with two or more arc entries.
  double pw = 0.0;
  for (int r0 = 0; r0 < m; r0++) {
    if (state[r0] != ROW_OPEN) continue;
    int arcentries = 0;
    for (int64_t t = rbeg[r0]; t < rend[r0]; t++)
      if (isarc[rind[t]] && unit(rval[t])) arcentries++;
    pw += 3.0 * static_cast<double>(rend[r0] - rbeg[r0]);
    if (arcentries < 2) continue;
    int qh = 0, qt = 0;
    state[r0] = 1;
    queued[r0] = 1;
    queue[qt++] = r0;
    while (qh < qt) {
      int r = queue[qh++];
      queued[r] = 0;
      const int s = state[r];
      pw += 5.0 + 6.0 * static_cast<double>(rend[r] - rbeg[r]);
      bool conflict = false;
      for (int64_t t = rbeg[r]; t < rend[r] && !conflict; t++) {
        int j = rind[t];
        if (!isarc[j] || !unit(rval[t])) continue;
        const int dir = sgn(s * rval[t]);
        for (int64_t v = cbeg[j]; v < cbeg[j] + clen[j]; v++) {
          int q = cind[v];
          if (q == r || queued[q] || (state[q] != 1 && state[q] != -1) || !unit(cval[v])) continue;
          if (state[q] * dir * sgn(cval[v]) > 0) {
            conflict = true;
            break;
          }
        }
        pw += 4.0 * clen[j];
      }
      if (conflict) {
        state[r] = ROW_EXCLUDED;
        continue;
      }
      for (int64_t t = rbeg[r]; t < rend[r]; t++) {
        int j = rind[t];
        if (!isarc[j] || !unit(rval[t])) continue;
        const bool leaves = s * rval[t] > 0;
        for (int64_t v = cbeg[j]; v < cbeg[j] + clen[j]; v++) {
          int q = cind[v];
          if (state[q] != ROW_OPEN || !unit(cval[v])) continue;
          state[q] = static_cast<int8_t>(leaves ? -sgn(cval[v]) : sgn(cval[v]));
          queued[q] = 1;
          queue[qt++] = q;
        }
        pw += 4.0 * clen[j];
      }
    }
  }
  workcounteradd(counter, pw);

  // Tail and head of every arc among the node rows.
  double ew = 0.0;
  for (int j = 0; j < n; j++) {
    if (!isarc[j]) continue;
    int t1 = -1, h1 = -1;
    bool bad = false;
    for (int64_t v = cbeg[j]; v < cbeg[j] + clen[j] && !bad; v++) {
      int q = cind[v];
      if ((state[q] != 1 && state[q] != -1) || !unit(cval[v])) continue;
      if (state[q] * cval[v] > 0) {
        if (t1 >= 0) bad = true;
        t1 = q;
      } else {
        if (h1 >= 0) bad = true;
        h1 = q;
      }
    }
    ew += 3.0 * clen[j] + 4.0;
    if (!bad && t1 >= 0 && h1 >= 0) {
      tail[j] = t1;
      head[j] = h1;
    }
  }
  workcounteradd(counter, ew);

  // Nodes in row order; a '<' row turned round is a '>' node.
  int nn = 0;
  for (int r = 0; r < m; r++) {
    if (state[r] != 1 && state[r] != -1) continue;
    char s = pd->sense[r];
    if (state[r] == -1 && s != '=') s = s == '<' ? '>' : '<';
    nodeof[r] = nn;
    noderow[nn] = r;
    nsense[nn] = s;
    super[nn] = nn;
    first[nn] = r;
    last[nn] = r;
    nn++;
  }
  workcounteradd(counter, 4.0 * nn + m);
  int na = 0;
  for (int j = 0; j < n; j++)
    if (tail[j] >= 0) arcs[na++] = j;
  workcounteradd(counter, 2.0 * n + na);
  if (na == 0) return 0;
  sortidxdbldescbuf(na, key.p, arcs.p, sortbuf.p);

  // Components of the arcs and the distinct columns of each: the room of
  // every merged row in it.
  UnionFind *uf = nullptr;
  if (unionfindnew(env, &uf, m, nullptr, nullptr)) return OOM;
  struct UfGuard {
    Env *env;
    UnionFind **uf;
    ~UfGuard() { unionfindfree(env, uf); }
  } ufguard{env, &uf};
  for (int k = 0; k < na; k++) unionfindmerge(uf, tail[arcs[k]], head[arcs[k]]);
  workcounteradd(counter, 3.0 * na);
  double capw = 0.0;
  {
    MipBuf<int32_t> order(env), cstart(env);
    if (!order.alloc(static_cast<size_t>(nn), 0) || !cstart.alloc(M + 1, 0)) return OOM;
    for (int v = 0; v < nn; v++) cstart[unionfindroot(uf, noderow[v]) + 1]++;
    for (int r = 0; r < m; r++) cstart[r + 1] += cstart[r];
    for (int v = 0; v < nn; v++) {
      int root = unionfindroot(uf, noderow[v]);
      order[cstart[root]++] = noderow[v];
    }
    // Rows grouped by component, so that one stamp per column counts it
    // once per component.
    for (int k = 0; k < nn; k++) {
      int r = order[k], root = unionfindroot(uf, r);
      capw += 2.0 * static_cast<double>(rend[r] - rbeg[r]) + 3.0;
      for (int64_t t = rbeg[r]; t < rend[r]; t++) {
        int j = rind[t];
        if (stamp[j] != root) {
          stamp[j] = root;
          compcap[root]++;
        }
      }
    }
  }
  workcounteradd(counter, capw + m);

  MergedRow *rows = envzalloc<MergedRow>(env, static_cast<size_t>(std::max(nn, 1)));
  if (!rows) return OOM;
  struct RowsGuard {
    Env *env;
    MergedRow *rows;
    int nn;
    ~RowsGuard() {
      for (int v = 0; v < nn; v++) freerow(env, rows[v]);
      envfreearray(env, rows);
    }
  } rowsguard{env, rows, nn};

  Contract C{env,     mip,     pd,     rbeg,   rend,   rind,  rval,  state.p, nodeof.p, noderow.p,
             nsense.p, super.p, first.p, next.p, last.p, rows, pos.p, compcap.p, uf};
  Relax R{vtype, getgloballb(mip), getglobalub(mip), vb, prep, outind.p, outval.p, scratch.p};

  for (int k = 0; k < na; k++) {
    if (worktimerbudgetspent(&timer, counter)) break;
    workcounteradd(counter, 11.0);
    int j = arcs[k];
    int P = super[nodeof[tail[j]]], Q = super[nodeof[head[j]]];
    if (P == Q) continue;
    char sp = nsense[P], sq = nsense[Q];
    if (!sp || !sq || (sp == '<' && sq == '>') || (sp == '>' && sq == '<')) continue;
    if (int rc = mergerows(C, P, Q, counter)) return rc;
    MergedRow &mr = rows[P];
    char s = sp == sq ? sp : sp == '=' ? sq : sp;
    if (s == '>') {
      for (int t = 0; t < mr.len; t++) mr.val[t] = -mr.val[t];
      mr.rhs = -mr.rhs;
      s = '<';
    }
    nsense[P] = s;
    // Q's members join P.
    int walked = 0, moved = 0;
    for (int r = first[Q]; r >= 0; r = next[r], moved++) super[nodeof[r]] = P;
    for (int r = first[P]; r >= 0; r = next[r]) walked++;
    next[last[P]] = first[Q];
    last[P] = last[Q];
    first[Q] = -1;
    workcounteradd(counter, 2.0 * moved + walked);
    if (mr.len == 0) continue;
    if (int rc = relaxandoffer(node, mip, R, mr, 1, x, ncuts, counter)) return rc;
    if (s == '=') {
      if (int rc = relaxandoffer(node, mip, R, mr, -1, x, ncuts, counter)) return rc;
    }
  }
  return 0;
}

}  // namespace tvk
