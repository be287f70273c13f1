// The infeasibility proof of a node after its relaxation solve: pushed away
// from bounds changed along the node's path, and turned into cuts.
//
// The proof lives in the node's relaxation result: direction s, entries pi
// over the relaxation's columns and rows, right-hand side beta and
// violation v, in the relaxation model's own terms. With q = s * pi the
// column part reads q . x <= s * beta; q_j > 0 leans on the lower bound of
// column j, q_j < 0 on its upper bound. Rows are handled in '<=' form (a
// '>' row negated), whose multiplier mu = s * pi_{n+i} * (-1 for '>') is
// never negative on an inequality.
#include "mip/relaxproof.h"

#include <algorithm>
#include <cmath>

#include "cuts/cover.h"
#include "cuts/onerow.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "iis/infproof.h"
#include "lp/userdata.h"
#include "mip/adaptrows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Reads the relaxation model's stored matrix in the model's own terms:
// the stored values are scaled, '>' rows and columns bounded only above
// negated.
struct UserMatrix {
  const ProblemData *pd;
  const RowMatrix *rm;
  double colfactor(int j) const {
    double f = pd->colscale ? pd->colscale[j] : 1.0;
    bool flipped = pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1;
    return flipped ? -f : f;
  }
  double rowfactor(int i) const { return pd->rowscale ? pd->rowscale[i] : 1.0; }
  // The entry in the row's '<=' form: a '>' row's stored negation is that
  // form already.
  double leq(int i, int j, double stored) const { return stored / (rowfactor(i) * colfactor(j)); }
  double rowsign(int i) const { return pd->sense[i] == '>' ? -1.0 : 1.0; }
};

// The state of one push.
struct Push {
  Env *env;
  MipWork *mip;
  UserMatrix um;
  int n, m, m0;
  int s;             // direction
  double *pi;        // the proof (n + m)
  double beta, v;
  int rank;
  const double *L, *U;  // the node's bounds
  const char *vtype;
  const AdaptRowMap *adapt;
  int32_t *upmark = nullptr, *lomark = nullptr;  // depth of the change, 0 none
  char *queued = nullptr, *steppedup = nullptr, *steppeddown = nullptr;
  int32_t *queue = nullptr;
  int nqueue = 0;
  double *bleq = nullptr;  // right-hand sides in '<=' form
  int steps = 0;
  double work = 0;

  double q(int k) const { return s * pi[k]; }
  bool lowerunreliable(int k) const { return L[k] <= -1e30 || lomark[k] != 0 || vtype[k] == 'C'; }
  bool upperunreliable(int k) const { return U[k] >= 1e30 || upmark[k] != 0 || vtype[k] == 'C'; }
  // The bound term of a coefficient in the least activity over the node's
  // bounds; *infinite when it leans on an infinite bound.
  double term(double c, int k, bool *infinite) const {
    if (c > 1e-13) {
      if (L[k] <= -1e30) *infinite = true;
      return c * L[k];
    }
    if (c < -1e-13) {
      if (U[k] >= 1e30) *infinite = true;
      return c * U[k];
    }
    return 0;
  }
  bool usable(int i) const {
    if (adapt && isadaptrow(adapt, i)) return false;
    if (i >= m0 && mip->cutpool) {
      const CutList &cl = mip->cutpool->relaxlist;
      if (i - m0 < cl.count && cutrank(cl.cuts[i - m0]) > rank) return false;
    }
    return true;
  }
  void offer(int j) {
    if (queued[j]) return;
    double c = q(j);
    if ((c > 1e-10 && lomark[j] >= 1) || (c < -1e-10 && upmark[j] >= 1)) {
      queued[j] = 1;
      queue[nqueue++] = j;
    }
  }
  void steprow(int i, int j);
  void column(int j);
};

// One step with row i that cancels (or shrinks) the coefficient of j.
void Push::steprow(int i, int j) {
  const RowMatrix *rm = um.rm;
  int64_t b = rm->rowbeg[i], e = rm->rowend[i];
  double g = um.rowsign(i);
  double aij = 0;
  for (int64_t t = b; t < e; t++)
    if (rm->rowind[t] == j) aij = um.leq(i, j, rm->rowval[t]);
  double r = q(j);
  if (std::fabs(aij) <= 1e-3 || std::fabs(r) <= 1e-10) return;
  double delta = -r / aij;
  bool eq = um.pd->sense[i] == '=';
  if (delta > 0) {
    if (!(delta > 1e-10) || steppedup[i]) return;
  } else {
    if (!eq) {
      double mu = s * pi[n + i] * g;
      if (!(mu > 0)) return;
      delta = std::max(delta, -mu);
    }
    if (!(delta < -1e-10) || steppeddown[i]) return;
  }
  double sg = delta > 0 ? 1.0 : -1.0;
  for (int64_t t = b; t < e; t++) {
    int k = rm->rowind[t];
    if (k == j) continue;
    double a = um.leq(i, k, rm->rowval[t]), qk = q(k);
    if (a * sg > 1e-13 && qk <= 1e-10 && lowerunreliable(k)) {
      double lim = -qk / a;
      delta = delta > 0 ? std::min(delta, lim) : std::max(delta, lim);
    } else if (a * sg < -1e-13 && qk >= -1e-10 && upperunreliable(k)) {
      double lim = -qk / a;
      delta = delta > 0 ? std::min(delta, lim) : std::max(delta, lim);
    }
  }
  work += 7.0 * static_cast<double>(e - b);
  if (std::fabs(delta) <= 1e-10 || std::fabs(delta) > 1e8) return;
  // The change of the violation: the new bound terms less the old ones,
  // less the change of the right-hand side.
  bool infinite = false;
  double change = -delta * bleq[i];
  for (int64_t t = b; t < e; t++) {
    int k = rm->rowind[t];
    double a = um.leq(i, k, rm->rowval[t]), qk = q(k);
    change += term(qk + delta * a, k, &infinite) - term(qk, k, &infinite);
  }
  work += 5.0 * static_cast<double>(e - b);
  double t = std::min(v, 1e-4);
  if (infinite || !(v + change >= t)) return;
  for (int64_t u = b; u < e; u++) {
    int k = rm->rowind[u];
    double a = um.leq(i, k, rm->rowval[u]);
    pi[k] += s * delta * a;
    if (std::fabs(pi[k]) <= 1e-13) pi[k] = 0;
  }
  pi[n + i] += s * delta * g;
  if (std::fabs(pi[n + i]) <= 1e-13) pi[n + i] = 0;
  beta += s * delta * bleq[i];
  v += change;
  work += 3.0 * static_cast<double>(e - b);
  (delta > 0 ? steppedup : steppeddown)[i] = 1;
  steps++;
  // Columns of the row whose coefficient now leans on a changed bound
  // wait their turn too.
  for (int64_t u = b; u < e; u++) offer(rm->rowind[u]);
}

void Push::column(int j) {
  double r = q(j);
  if (!((r > 1e-10 && lomark[j] >= 1) || (r < -1e-10 && upmark[j] >= 1))) return;
  const ProblemData *pd = um.pd;
  for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++) {
    int i = pd->vind[t];
    work += 8;
    if (std::fabs(um.leq(i, j, pd->vval[t])) <= 1e-3 || !usable(i)) continue;
    steprow(i, j);
    if (std::fabs(pi[j]) <= 1e-10) {
      pi[j] = 0;
      return;
    }
  }
}

// The bound changes of one node of the path mark their columns.
void markchanges(Push &p, const NodeHandle *h, int depth) {
  const BoundChange *c = nodechgs(h);
  for (int k = 0; k < h->nchg; k++) {
    int j = c[k].col;
    if (j < 0 || j >= p.n) continue;
    if (c[k].sense == '<' || c[k].sense == '=') p.upmark[j] = depth;
    if (c[k].sense == '>' || c[k].sense == '=') p.lomark[j] = depth;
  }
  const int32_t *f0 = nodefix0(h), *f1 = nodefix1(h);
  for (int k = 0; k < h->nfix0; k++)
    if (f0[k] >= 0 && f0[k] < p.n && p.upmark[f0[k]] == 0) p.upmark[f0[k]] = depth;
  for (int k = 0; k < h->nfix1; k++)
    if (f1[k] >= 0 && f1[k] < p.n && p.lomark[f1[k]] == 0) p.lomark[f1[k]] = depth;
  for (int k = 0; k < h->nchg; k++)
    if (c[k].col >= 0 && c[k].col < p.n) p.offer(c[k].col);
  for (int k = 0; k < h->nfix0; k++)
    if (f0[k] >= 0 && f0[k] < p.n) p.offer(f0[k]);
  for (int k = 0; k < h->nfix1; k++)
    if (f1[k] >= 0 && f1[k] < p.n) p.offer(f1[k]);
}

}  // namespace

int pushinfproof(MipRelax *relax, NodeHandle *node, WorkCounter *counter) {
  NodeData *d = node->data;
  NodeLpResult *r = d->lpresult;
  MipWork *mip = d->mip;
  Model *lp = relax->lpmodel;
  if (!r || r->proofrow < 0 || !r->proofvals || !(r->proofnorm >= 1e-4)) return 0;
  ProblemData *pd = lp->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (n != mip->model->pdata->numvars || r->prooflen != n + m) return 0;
  Env *env = mipenv(mip);
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  Push p{env, mip, UserMatrix{pd, rm}, n, m, mip->model->pdata->numconstrs, r->proofsense < 0 ? -1 : 1,
         r->proofvals, r->proofrhs, r->proofnorm, r->proofrank, d->lb ? d->lb : getgloballb(mip),
         d->lb ? d->ub : getglobalub(mip), mip->vtype, static_cast<const AdaptRowMap *>(mip->adaptmap)};
  MipBuf<double> saved(env), bleq(env);
  MipBuf<int32_t> marks(env);
  MipBuf<char> flags(env);
  if (!saved.alloc(static_cast<size_t>(n) + m, 0.0) || !bleq.alloc(static_cast<size_t>(m), 0.0) ||
      !marks.alloc(3 * static_cast<size_t>(n), 0) || !flags.alloc(static_cast<size_t>(n) + 2 * m, 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  std::copy(r->proofvals, r->proofvals + n + m, saved.p);
  p.upmark = marks.p;
  p.lomark = marks.p + n;
  p.queue = marks.p + 2 * n;
  p.queued = flags.p;
  p.steppedup = flags.p + n;
  p.steppeddown = flags.p + n + m;
  p.bleq = bleq.p;
  getrhs(lp, 0, m, nullptr, p.bleq);
  for (int i = 0; i < m; i++) p.bleq[i] *= p.um.rowsign(i);
  int depth = d->depth;
  for (const NodeHandle *h = node; h && h->parent && depth > 0; h = h->parent, depth--) {
    markchanges(p, h, depth);
    while (p.nqueue > 0) {
      int j = p.queue[--p.nqueue];
      p.queued[j] = 0;
      p.column(j);
    }
  }
  addwork(counter, p.work);
  if (p.steps == 0) return 0;
  double beta = p.beta, viol = p.v;
  int rank = 0, status = 0;
  if (int rc = normalizeproof(lp, mip, p.s, &beta, &rank, &viol, r->proofvals, &status, counter)) return rc;
  if (status != PROOF_OK) {
    std::copy(saved.p, saved.p + n + m, r->proofvals);
    return 0;
  }
  r->proofrhs = beta;
  r->proofnorm = viol;
  r->proofrank = rank;
  return 0;
}

int maxinfcutrank(int g) {
  if (g == -1 || g == -2) return 2;
  if (g == -3) return 5;
  if (g >= 1 && g <= 5) return g;
  if (g >= 6) return 5 + (g - 5) / 2;
  return 0;
}

int infeascutnode(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  NodeLpResult *r = d->lpresult;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  int g = mip->levels[LVL_GOMORYPASSES];
  if (!r || mip->levels[LVL_INFPROOF] == 0 || g == 0 || relax->infcutidle > 30) return 0;
  if (r->proofrow < 0 || !r->proofvals || !(r->proofnorm > 0)) return 0;
  int rank = r->proofrank + 1;
  if (rank > maxinfcutrank(g)) return 0;
  int n = mip->model->pdata->numvars;
  if (relax->lpmodel->pdata->numconstrs == 0 || relax->lpmodel->pdata->numvars != n) return 0;
  // The proof row q . x <= s * beta over the columns: the rows weighted by
  // the proof's multipliers, aggregated.
  double s = r->proofsense < 0 ? -1.0 : 1.0, rhs = s * r->proofrhs;
  MipBuf<int32_t> idx(env), vub(env), btype(env), eidx(env), outidx(env);
  MipBuf<double> dense(env), x(env), dist(env), cand(env), ecoef(env), outcoef(env), packed(env), vals(env);
  size_t n2 = 2 * static_cast<size_t>(n) + 1;
  if (!idx.alloc(n2, 0) || !vub.alloc(n2, -1) || !btype.alloc(n2, 0) || !eidx.alloc(n2, 0) ||
      !outidx.alloc(n2, 0) || !dense.alloc(n2, 1e-200) || !x.alloc(n2, 0.0) || !dist.alloc(n2, 0.0) ||
      !cand.alloc(n2, 0.0) || !ecoef.alloc(n2, 0.0) || !outcoef.alloc(n2, 1e-200) || !packed.alloc(n2, 0.0) ||
      !vals.alloc(n2, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  const double *L = d->lb ? d->lb : getgloballb(mip), *U = d->lb ? d->ub : getglobalub(mip);
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  // The separation point. The relaxation has no point of its own; the
  // node's box misses the proof row by most at the corner c, while the
  // corner g of the global box at the other end lies on the row's side.
  // The point where the segment from g to c crosses the row satisfies the
  // row, so the separators can work there, and a cut violated there but
  // not at g is violated at c too: it cuts off that corner of the node.
  int len = 0;
  double actc = 0, actg = 0;
  bool finite = true;
  for (int j = 0; j < n; j++) {
    double a = s * r->proofvals[j];
    if (std::fabs(a) <= 1e-10) continue;
    idx[len++] = j;
    dense[j] = a;
    vals[len - 1] = a;
    double cj = a > 0 ? L[j] : U[j], gj = a > 0 ? glb[j] : gub[j];
    finite = finite && std::fabs(cj) < 1e30 && std::fabs(gj) < 1e30;
    actc += a * cj;
    actg += a * gj;
  }
  addwork(counter, static_cast<double>(relax->lpmodel->pdata->numconstrs) + 3.0 * len);
  if (len == 0 || !finite) return 0;
  double t = actg < rhs && rhs < actc ? (actc - rhs) / (actc - actg) : 0.0;
  for (int q = 0; q < len; q++) {
    int j = idx[q];
    double a = dense[j], cj = a > 0 ? L[j] : U[j], gj = a > 0 ? glb[j] : gub[j];
    x[j] = cj + t * (gj - cj);
  }
  int found = 0;
  if (!d->sideeffects)
    if (int rc = newsideeffects(node)) return rc;
  // A lifted cover cut of the proof row relaxed to its binaries.
  CoverScratch *scratch = nullptr;
  if (int rc = newcoverscratch(env, n, &scratch)) return rc;
  int rc = sepcoverrow(node, mip, glb, gub, x.p, nullptr, nullptr, nullptr, nullptr, rhs, 1, nullptr, nullptr,
                       nullptr, nullptr, -1, len, idx.p, vals.p, scratch,
                       CUT_TYPE_INFPROOF, rank, &found, counter);
  freecoverscratch(env, &scratch);
  if (rc) return rc;
  // A mixed-integer rounding cut of the same row.
  int paired = 0;
  findvubbins(mip, x.p, vub.p, n, &paired);
  int out = 0;
  double outrhs = 0, work = 0;
  genmircut(len, idx.p, dense.p, glb, gub, vub.p, x.p, dist.p, rhs, env->TORV_PAR_INFBOUND, env->IntFeasTol,
            9.999999999999999e-6, mip->vtype, nullptr, btype.p, static_cast<int>(n2), cand.p, eidx.p, ecoef.p,
            &out, &outrhs, outidx.p, outcoef.p, &work);
  addwork(counter, work);
  if (out > 0) {
    int kept = 0;
    for (int t = 0; t < out; t++) {
      double a = outcoef[outidx[t]];
      if (std::fabs(a) <= 1e-10) continue;
      outidx[kept] = outidx[t];
      packed[kept++] = a;
    }
    addwork(counter, 4.0 * out);
    if (kept > 0) {
      if (int e = addsepcut(node, kept, outidx.p, packed.p, '<', CUT_TYPE_INFPROOF, rank, 0, outrhs, 1.0, 0, counter))
        return e;
      found++;
    }
  }
  relax->infcutidle = found > 0 ? 0 : relax->infcutidle + 1;
  return 0;
}

}  // namespace tvk
