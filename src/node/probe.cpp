// Node probing and dual fixing. Probing splits an integer column's domain
// at the floor of its LP value and propagates both halves: a bound that
// holds in every half that survives holds at the node. Dual fixing moves a
// column toward its objective as far as the rows that pull the other way
// cannot be violated by the move whatever the other columns do.
#include "node/probe.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "node/conflict.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "node/prop.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "symmetry/symmnode.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// One probing child: its bounds and the columns its propagation moved.
struct Child {
  double *lb, *ub;
  int32_t *mark, *list;
  int32_t count;
};

struct ProbeScratch {
  Env *env;
  PropCtx ctx{};
  double *block = nullptr;   // reference lb, ub, then both children's lb, ub
  int32_t *iblock = nullptr; // both trackers' marks and lists, done marks, candidates
  BoundChangeList *list = nullptr;
  ~ProbeScratch() {
    stackfree(env, &ctx.rowq);
    stackfree(env, &ctx.confq);
    ctx.mark = ctx.list = ctx.count = nullptr;
    freepropctx(&ctx);
    envfree(env, block);
    envfree(env, iblock);
    freeboundchglist(env, &list);
  }
};

// The worker's conflict rows when they belong to this record: their timer
// and counts start again, their scores keep their weights.
ProofCache *probestore(MipWork *mip, WorkerContext *worker) {
  if (!worker || mip->levels[LVL_INFPROOFMODE] < 2) return nullptr;
  ProofCache *pc = &worker->proofcache;
  if (pc->owner != mip) return nullptr;
  worktimerinit(&pc->timer, 0);
  pc->tries = pc->successes = 0;
  return pc;
}

// The worker's conflict record at conflict level 2 or more: reset, or made
// anew when it belongs to another record or is absent.
int proberecord(Env *env, MipWork *mip, WorkerContext *worker, ConflictRec **out, WorkCounter *counter) {
  *out = nullptr;
  if (!worker || mip->levels[LVL_INFPROOFMODE] < 2 || 2.0 * mip->model->pdata->numvars > 2e9) return 0;
  ConflictRec *&r = worker->conflictrec;
  if (r && r->mip != mip) freeconflictrec(env, &r);
  if (r) resetconflicthist(r, counter);
  else if (int rc = newconflictrec(env, &r, mip)) return rc;
  *out = r;
  return 0;
}

// The child's tracked columns go back to the reference bounds.
void restorechild(Child *ch, const double *rlb, const double *rub, WorkCounter *counter) {
  for (int t = 0; t < ch->count; t++) {
    int c = ch->list[t];
    ch->lb[c] = rlb[c];
    ch->ub[c] = rub[c];
    ch->mark[c] = 0;
  }
  addwork(counter, 6.0 * ch->count + 5.0);
  ch->count = 0;
}

// Each child starts with empty queues and no conflict history.
void clearqueues(PropCtx *c, WorkCounter *counter) {
  double w = 0;
  stackclear(c->rowq, &w);
  if (c->confq) stackclear(c->confq, &w);
  if (c->nlq) stackclear(c->nlq, &w);
  addwork(counter, w);
  if (c->rec) resetconflicthist(c->rec, counter);
}

void usechild(PropCtx *c, Child *ch) {
  c->mark = ch->mark;
  c->list = ch->list;
  c->count = &ch->count;
}

struct ProbeRun {
  NodeHandle **node;
  WorkerContext *worker;
  MipRelax *relax;
  ProbeScratch *s;
  const double *x;
  const double *glb, *gub;
  double *rlb, *rub;  // global and node bounds intersected
  Child ch[2];
  int32_t *done;
  double intfeastol;
  int *cutoff, *nchg;
  WorkCounter *counter;
};

// Both halves of column j; *nsurv children survive, the first of them in
// ch[0]. A conflict row stored by the down child is tried first on the up
// child.
int probecolumn(ProbeRun &P, int j, double xj, int *nsurv) {
  PropCtx &c = P.s->ctx;
  double v = std::floor(xj);
  if (v < P.rlb[j]) v = P.rlb[j];
  if (v > P.rub[j] - 1) v = P.rub[j] - 1;
  double *clb[2] = {P.ch[0].lb, P.ch[1].lb}, *cub[2] = {P.ch[0].ub, P.ch[1].ub};
  int inf[2] = {0, 0}, stored = 0;
  clearqueues(&c, P.counter);
  usechild(&c, &P.ch[0]);
  if (int rc = tightenub(&c, P.ch[0].lb, P.ch[0].ub, j, -1, v, 1, 1, 0, &inf[0], P.counter)) return rc;
  if (!inf[0])
    if (int rc = propagaterows(*P.node, P.worker, &c, P.ch[0].lb, P.ch[0].ub, clb, cub, &inf[0], &stored,
                               P.counter))
      return rc;
  clearqueues(&c, P.counter);
  usechild(&c, &P.ch[1]);
  if (stored && c.confq && c.store && c.store->rows) {
    int rows = getconssetnrows(c.store->rows);
    if (rows > 0) stackpush(c.confq, rows - 1);
    if (int rc = propagaterows(*P.node, P.worker, &c, P.ch[1].lb, P.ch[1].ub, clb, cub, &inf[1], nullptr,
                               P.counter))
      return rc;
  }
  if (!inf[1]) {
    if (int rc = tightenlb(&c, P.ch[1].lb, P.ch[1].ub, j, -1, v + 1, 1, 1, 0, &inf[1], P.counter)) return rc;
    if (!inf[1])
      if (int rc = propagaterows(*P.node, P.worker, &c, P.ch[1].lb, P.ch[1].ub, clb, cub, &inf[1], nullptr,
                                 P.counter))
        return rc;
  }
  for (int k = 0; k < 2; k++)
    if (inf[k]) restorechild(&P.ch[k], P.rlb, P.rub, P.counter);
  if (inf[0] && !inf[1]) std::swap(P.ch[0], P.ch[1]);
  *nsurv = 2 - inf[0] - inf[1];
  return 0;
}

// What every surviving child proves becomes a node bound change.
int mergechildren(ProbeRun &P, int nsurv) {
  NodeHandle *node = *P.node;
  const Child &base = nsurv == 2 && P.ch[1].count < P.ch[0].count ? P.ch[1] : P.ch[0];
  const double *nlb = node->data->lb, *nub = node->data->ub;
  const double *x = P.x;
  int32_t cols[2];
  double vals[2];
  char senses[3] = {0, 0, 0};
  for (int t = 0; t < base.count; t++) {
    int c = base.list[t];
    double L = P.ch[0].lb[c], U = P.ch[0].ub[c];
    if (nsurv == 2) {
      L = std::min(L, P.ch[1].lb[c]);
      U = std::max(U, P.ch[1].ub[c]);
    }
    addwork(P.counter, 6.0 + 4.0 * nsurv);
    int k = 0;
    double lo = nlb ? nlb[c] : P.glb[c], hi = nub ? nub[c] : P.gub[c];
    if (L > lo + 1e-6 && L > P.glb[c] + 1e-6) {
      cols[k] = c;
      vals[k] = L;
      senses[k++] = '>';
      if (x && x[c] < L - P.intfeastol) *P.cutoff = 1;
    }
    if (U < hi - 1e-6 && U < P.gub[c] - 1e-6) {
      cols[k] = c;
      vals[k] = U;
      senses[k++] = '<';
      if (x && x[c] > U + P.intfeastol) *P.cutoff = 1;
    }
    if (k == 0) continue;
    *P.nchg += k;
    if (int rc = addboundchgs(node, &P.s->list, k, cols, vals, senses, 0, P.counter)) return rc;
  }
  if (int rc = flushboundchgs(P.node, P.relax, P.s->list, P.counter)) return rc;
  // The reference bounds follow the node's tightened local bounds.
  node = *P.node;
  if (node->data->lb)
    for (int t = 0; t < base.count; t++) {
      int c = base.list[t];
      P.rlb[c] = std::max(P.rlb[c], node->data->lb[c]);
      P.rub[c] = std::min(P.rub[c], node->data->ub[c]);
    }
  return 0;
}

// Columns the two children drive to opposite ends of their global domain
// are equivalent to (or the complement of) the probed column: probing them
// would find the same.
void markequivalent(ProbeRun &P) {
  const Child &base = P.ch[1].count < P.ch[0].count ? P.ch[1] : P.ch[0];
  for (int t = 0; t < base.count; t++) {
    int c = base.list[t];
    const double l = P.glb[c], u = P.gub[c];
    bool a = P.ch[0].ub[c] <= l + 0.5 && P.ch[1].lb[c] >= u - 0.5;
    bool b = P.ch[1].ub[c] <= l + 0.5 && P.ch[0].lb[c] >= u - 0.5;
    if (a || b) P.done[c] = 1;
  }
  addwork(P.counter, 8.0 * base.count);
}

int orbitcandidates(ProbeRun &P, const int32_t *oc, int k, int *symmresult);

// Orbital probing: when not every column of an orbit can take the tried
// value, by symmetry the candidate takes the other one.
int orbitalprobe(ProbeRun &P, const int32_t *cand, int ncand, int *symmresult) {
  NodeHandle *node = *P.node;
  const int32_t *orbits = node->data->orbits;
  PropCtx &c = P.s->ctx;
  Env *env = c.env;
  int n = c.n;
  // Orbit sizes first, then the candidates in orbits of two or more.
  int32_t *counts = envzalloc<int32_t>(env, 2 * (static_cast<size_t>(n) + 1));
  if (!counts) return TVK_ERROR_OUT_OF_MEMORY;
  int32_t *oc = counts + n + 1;
  for (int j = 0; j < n; j++)
    if (orbits[j] >= 0 && orbits[j] < n) counts[orbits[j]]++;
  int k = 0;
  for (int t = 0; t < ncand; t++) {
    int j = cand[t];
    if (P.rlb[j] == 0 && P.rub[j] == 1 && orbits[j] >= 0 && orbits[j] < n && counts[orbits[j]] >= 2) oc[k++] = j;
  }
  int rc = k > 0 ? orbitcandidates(P, oc, k, symmresult) : 0;
  envfree(env, counts);
  return rc;
}

int orbitcandidates(ProbeRun &P, const int32_t *oc, int k, int *symmresult) {
  NodeHandle *node = *P.node;
  const int32_t *orbits = node->data->orbits;
  PropCtx &c = P.s->ctx;
  Env *env = c.env;
  int n = c.n;
  int fixed = 0;
  if (int rc = symmfixnode(P.node, P.relax, node->data->orbits, &fixed, P.counter)) return rc;
  *symmresult = fixed;
  if (fixed < 0) return 0;
  node = *P.node;
  if (fixed > 0 && node->data->lb)
    for (int j = 0; j < n; j++) {
      P.rlb[j] = std::max(P.glb[j], node->data->lb[j]);
      P.rub[j] = std::min(P.gub[j], node->data->ub[j]);
      P.ch[0].lb[j] = P.rlb[j];
      P.ch[0].ub[j] = P.rub[j];
    }
  for (int t = 0; t < k; t++) {
    int j = oc[t];
    if (P.rlb[j] != 0 || P.rub[j] != 1) continue;
    int value = 0;
    if (int rc = symmorbitvalue(node, j, &value)) return rc;
    clearqueues(&c, P.counter);
    usechild(&c, &P.ch[0]);
    int inf = 0, members = 0;
    for (int i = 0; i < n && !inf; i++) {
      if (orbits[i] != orbits[j]) continue;
      int rc = value ? tightenlb(&c, P.ch[0].lb, P.ch[0].ub, i, -1, 1.0, 1, 1, 0, &inf, P.counter)
                     : tightenub(&c, P.ch[0].lb, P.ch[0].ub, i, -1, 0.0, 1, 1, 0, &inf, P.counter);
      if (rc) return rc;
      members++;
    }
    if (!inf && members >= 2)
      if (int rc = propagaterows(node, P.worker, &c, P.ch[0].lb, P.ch[0].ub, nullptr, nullptr, &inf, nullptr,
                                 P.counter))
        return rc;
    restorechild(&P.ch[0], P.rlb, P.rub, P.counter);
    if (inf) {
      int32_t col = j;
      double v = value ? 0.0 : 1.0;
      char s[2] = {value ? '<' : '>', 0};
      if (int rc = addbranchchgs(P.node, P.relax, 1, &col, &v, s, 0, P.counter)) return rc;
      *P.nchg += 1;
      if (P.x && (value ? P.x[j] > P.intfeastol : P.x[j] < 1 - P.intfeastol)) *P.cutoff = 1;
      return 0;
    }
    pollcallback(env, nullptr);
    if (checklimits(env, P.counter)) return 0;
  }
  return 0;
}

}  // namespace

int probenode(NodeHandle **nodep, WorkerContext *worker, MipRelax *relax, int *cutoff, int *nchg, int *symmresult,
              int allcols, WorkCounter *counter) {
  *cutoff = 0;
  *nchg = 0;
  NodeData *d = (*nodep)->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  ProbeScratch s{env};
  PropCtx &c = s.ctx;
  if (int rc = initpropctx(&c, mip)) return rc;
  int n = c.n;
  size_t sn = static_cast<size_t>(n) + 1;
  c.store = probestore(mip, worker);
  if (int rc = proberecord(env, mip, worker, &c.rec, counter)) return rc;
  s.block = envalloc<double>(env, 6 * sn);
  s.iblock = envzalloc<int32_t>(env, 6 * sn);
  if (!s.block || !s.iblock) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = newrowqueue(&c, &c.rowq)) return rc;
  if (c.store && c.store->rows)
    if (int rc = stacknew(env, 0, PROOF_CACHE_ROWS, &c.confq, nullptr)) return rc;
  ProbeRun P{};
  P.node = nodep;
  P.worker = worker;
  P.relax = relax;
  P.s = &s;
  P.x = d->lpresult ? d->lpresult->x : nullptr;
  P.glb = getgloballb(mip);
  P.gub = getglobalub(mip);
  P.rlb = s.block;
  P.rub = s.block + sn;
  P.intfeastol = env->IntFeasTol;
  P.cutoff = cutoff;
  P.nchg = nchg;
  P.counter = counter;
  for (int k = 0; k < 2; k++) {
    P.ch[k].lb = s.block + (2 + 2 * k) * sn;
    P.ch[k].ub = s.block + (3 + 2 * k) * sn;
    P.ch[k].mark = s.iblock + (2 * k) * sn;
    P.ch[k].list = s.iblock + (2 * k + 1) * sn;
  }
  P.done = s.iblock + 4 * sn;
  int32_t *cand = s.iblock + 5 * sn;
  const double *nlb = d->lb ? d->lb : P.glb, *nub = d->ub ? d->ub : P.gub;
  for (int j = 0; j < n; j++) {
    P.rlb[j] = std::max(P.glb[j], nlb[j]);
    P.rub[j] = std::min(P.gub[j], nub[j]);
    for (int k = 0; k < 2; k++) {
      P.ch[k].lb[j] = P.rlb[j];
      P.ch[k].ub[j] = P.rub[j];
    }
  }
  int ncand = 0;
  if (allcols) {
    for (int j = 0; j < n; j++)
      if (mip->vtype[j] != 'C') cand[ncand++] = j;
  } else if (d->lpresult && d->lpresult->fraclist) {
    for (int t = 0; t < d->lpresult->nfrac; t++) cand[ncand++] = d->lpresult->fraclist[t];
  }
  int rc = 0;
  if (worker) worktimerstart(&worker->meters2[METER2_NODEPROBE], counter);
  for (int t = 0; t < ncand && P.x; t++) {
    int j = cand[t];
    if (P.done[j] || P.rlb[j] == P.rub[j] || std::fabs(P.x[j]) > 1e10) continue;
    addwork(counter, 10.0);
    int nsurv = 0;
    if ((rc = probecolumn(P, j, P.x[j], &nsurv))) break;
    if (nsurv == 0) {
      *cutoff = 2;
      break;
    }
    if ((rc = mergechildren(P, nsurv))) break;
    if (nsurv == 2) markequivalent(P);
    for (int k = 0; k < 2; k++) restorechild(&P.ch[k], P.rlb, P.rub, counter);
    pollcallback(env, nullptr);
    if (checklimits(env, counter)) break;
  }
  addwork(counter, 8.0 * ncand);
  if (!rc && *cutoff != 2 && *symmresult >= 0 && (*nodep)->data->orbits)
    rc = orbitalprobe(P, cand, ncand, symmresult);
  if (worker) {
    worktimerstop(&worker->meters2[METER2_NODEPROBE], counter);
    if (c.store) {
      worker->stats[8] += c.store->successes;
      worker->stats[9] += c.store->tries;
      worktimeraddtimer(&worker->meters2[2], &c.store->timer, counter);
    }
  }
  return rc;
}

namespace {

// The largest activity of row i's entries other than column j over the
// node's bounds, in the row's at-most form (mult -1 for a '>' row held as
// given); 1e100 when a needed bound is infinite.
double maxactivitywithout(const MipRows *rw, int i, int j, const double *lb, const double *ub, double mult) {
  double s = 0;
  for (int64_t p = rw->beg[i]; p < rw->end[i]; p++) {
    int k = rw->ind[p];
    if (k == j) continue;
    double a = mult * rw->val[p];
    if (a == 0) continue;
    double b = a > 0 ? ub[k] : lb[k];
    if (b >= 1e30 || b <= -1e30) return 1e100;
    s += a * b;
  }
  return s;
}

}  // namespace

int dualfixnode(NodeHandle **nodep, MipRelax *relax, int *changed, WorkCounter *counter) {
  *changed = 0;
  NodeData *d = (*nodep)->data;
  MipWork *mip = d->mip;
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  const NodeLpResult *r = d->lpresult;
  if (pd->numsos > 0 || isqp(model) || hasqcornl(model) || !r || !r->x || !r->fraclist || !pd->obj) return 0;
  Env *env = mipenv(mip);
  MipRows *own = nullptr;
  const MipRows *rw = mip->bounds && mip->bounds->rows ? mip->bounds->rows : nullptr;
  if (!rw) {
    if (buildmiprows(env, pd, mip->vtype, &own, nullptr)) return TVK_ERROR_OUT_OF_MEMORY;
    rw = own;
  }
  const double feastol = env->FeasibilityTol;
  int rc = 0;
  for (int t = 0; t < r->nfrac && !rc; t++) {
    int j = r->fraclist[t];
    double cj = pd->obj[j];
    if (std::fabs(cj) < 1e-10) continue;
    const double *lb = d->lb ? d->lb : getgloballb(mip), *ub = d->ub ? d->ub : getglobalub(mip);
    double xj = r->x[j], f = xj - std::floor(xj);
    bool skip = false;
    int64_t t0 = pd->vbeg[j], t1 = t0 + pd->vlen[j];
    for (int64_t q = t0; q < t1 && !skip; q++) {
      int i = pd->vind[q];
      addwork(counter, 6.0);
      char sense = mip->rowsense[i];
      if (sense == '=') {
        skip = true;
        break;
      }
      double mult = sense == '>' && pd->gtmarker == 0 ? -1.0 : 1.0;
      double a = mult * pd->vval[q], si = r->slack ? mult * r->slack[i] : 0.0;
      if (a * cj > 0) continue;
      if ((a > 0 && si - (1 - f) * a < -feastol) || (a < 0 && si + f * a < -feastol)) skip = true;
    }
    if (skip) continue;
    double B = cj < 0 ? ub[j] : lb[j];
    for (int64_t q = t0; q < t1; q++) {
      int i = pd->vind[q];
      addwork(counter, 12.0);
      char sense = mip->rowsense[i];
      double mult = sense == '>' && pd->gtmarker == 0 ? -1.0 : 1.0;
      double a = mult * pd->vval[q];
      if (a * cj > 0 || a == 0) continue;
      double R = maxactivitywithout(rw, i, j, lb, ub, mult);
      if (R > 1e10) {
        B = cj < 0 ? lb[j] : ub[j];
        break;
      }
      double N = (mult * pd->rhs[i] - R) / a;
      if (cj < 0) {
        B = std::min(B, std::floor(N + 1e-5));
        if (B <= lb[j]) {
          B = lb[j];
          break;
        }
      } else {
        B = std::max(B, std::ceil(N - 1e-5));
        if (B >= ub[j]) {
          B = ub[j];
          break;
        }
      }
    }
    int32_t col = j;
    if (cj > 0 && B < xj) {
      rc = addbranchchgs(nodep, relax, 1, &col, &B, "<", 0, counter);
      *changed = 1;
    } else if (cj < 0 && B > xj) {
      rc = addbranchchgs(nodep, relax, 1, &col, &B, ">", 0, counter);
      *changed = 1;
    }
    d = (*nodep)->data;
  }
  freemiprows(env, &own);
  return rc;
}

}  // namespace tvk
