// The scenario hooks of the MIP search: open scenarios, branching on
// indicators, removing scenarios at a node, closing scenarios, moving new
// solutions to other scenarios, and the scenario numbers along the chain
// of records.
#include "solve/scenariosearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env/attributes.h"
#include "env/env.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "heuristics/movekernel.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The top record has a null top pointer and so stands for itself. The cast lets const callers such
// as uncrushscenindex's helpers share this lookup.
MipWork *topof(const MipWork *mip) { return mip->top ? mip->top : const_cast<MipWork *>(mip); }

void addwork(WorkCounter *counter, double w) {
  if (counter) counter->work += w;
}

// A node without its own bound array inherits the global bounds of its record, so a scenario
// closed globally is closed at such a node too.
const double *nodelb(const NodeData *d) { return d->lb ? d->lb : getgloballb(d->mip); }
const double *nodeub(const NodeData *d) { return d->ub ? d->ub : getglobalub(d->mip); }

// Here s counts within the indicator block of mip's own model, not in the top record's numbering;
// first must come from scenindicators on the same model.
bool isopen(MipWork *mip, int first, int s) { return getglobalub(mip)[first + s] > 0.5; }

}  // namespace

int scenindicators(const ProblemData *pd, int *first) {
  // A null pd, an empty block or a negative start all give count 0 and first 0, so callers can
  // loop over the block without a separate check.
  int count = pd && pd->marklen > 0 && pd->markbeg >= 0 ? pd->marklen : 0;
  if (first) *first = count > 0 ? pd->markbeg : 0;
  return count;
}

int isscenariocolumn(const ProblemData *pd, int j) {
  int first = 0, count = scenindicators(pd, &first);
  return count > 0 && j >= first && j < first + count ? 1 : 0;
}

// ---- State of a record -------------------------------------------------------

int newscensearch(MipWork *mip) {
  Env *env = mipenv(mip);
  int K = scenindicators(mip->model->pdata);
  // A second call finds the state in place and changes nothing.
  if (K <= 0 || mip->scensearch) return 0;
  auto *s = envzalloc<ScenSearch>(env, 1);
  if (!s) return OOM;
  // The state is attached to the record before its arrays are allocated, so after a later failure
  // freescensearch can still reach and release what exists. For the same reason nslots stays 0
  // until the slots array is there.
  mip->scensearch = s;
  s->nscen = K;
  s->openafterroot = -1;
  s->minbudget = 1e8;
  s->runs = envzalloc<int32_t>(env, static_cast<size_t>(K));
  if (!s->runs) return OOM;
  int n = mip->workercount > 0 ? mip->workercount : 1;
  s->slots = envzalloc<ScenSlot>(env, static_cast<size_t>(n));
  if (!s->slots) return OOM;
  s->nslots = n;
  // Zeroed memory would read as scenario 0, which is a valid number, so free slots need an
  // explicit -1.
  for (int k = 0; k < n; k++) s->slots[k].scenario = -1;
  // The progress log of a scenario search shows the worst scenario.
  if (!mip->parent) mip->displaymode = 1;
  return 0;
}

void freescenslots(Env *env, ScenSearch *s) {
  for (int k = 0; k < s->nslots; k++) {
    ScenSlot &slot = s->slots[k];
    // The sub-model and the unsubmitted solution belong to the slot, and a solution still saved
    // here is dropped.
    if (slot.model) freemodelinternal(&slot.model);
    envfreep(env, &slot.saved);
    slot.scenario = -1;
  }
  envfreep(env, &s->slots);
  s->nslots = 0;
}

void freescensearch(Env *env, MipWork *mip) {
  ScenSearch *s = mip->scensearch;
  if (!s) return;
  freescenslots(env, s);
  envfree(env, s->runs);
  envfreep(env, &mip->scensearch);
}

// ---- Counting and branching ---------------------------------------------------

int countopenscen(MipWork *mip) {
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  if (K <= 0) return 0;
  MipWork *T = topof(mip);
  int st = mipstatus(T);
  if (st == TVK_OPTIMAL || st == TVK_INFEASIBLE || st == TVK_CUTOFF) return 0;
  // The allsolved flag sits on whichever record closed the last scenario, so this record, the top
  // one and the top's current one are asked.
  const MipWork *records[] = {mip, T, T->current};
  for (const MipWork *r : records)
    if (r && r->scensearch && r->scensearch->allsolved) return 0;
  int open = 0;
  for (int s = 0; s < K; s++) open += isopen(mip, first, s);
  return open;
}

void noteopenscenarios(MipWork *mip) {
  if (mip->scensearch) mip->scensearch->openafterroot = countopenscen(mip);
}

int nodehasopenscen(NodeHandle *node) {
  const NodeData *d = node->data;
  int first = 0, K = scenindicators(d->mip->model->pdata, &first);
  const double *lb = nodelb(d), *ub = nodeub(d);
  bool open = false;
  for (int s = 0; s < K; s++) {
    // An indicator with lower bound 1 means the scenario choice is already made at this node, even
    // if other upper bounds are still 1.
    if (lb[first + s] > 0.5) return 0;
    open |= ub[first + s] > 0.5;
  }
  return open ? 1 : 0;
}

int pickscenbranch(NodeHandle *node) {
  const NodeData *d = node->data;
  MipWork *mip = d->mip;
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  const double *lb = nodelb(d), *ub = nodeub(d);
  for (int s = 0; s < K; s++)
    if (lb[first + s] > 0.5) return -1;
  int best = -1;
  double worst = -1e100;
  for (int s = 0; s < K; s++) {
    if (!(ub[first + s] > 0.5)) continue;
    // Scenarios without an incumbent are capped to the same 1e100, and the strict comparison below
    // keeps the first of them. With objectives 5, 1e100 and 1e100 the result is index 1.
    double z = std::min(getscenarioobj(mip, s), 1e100);
    if (z > worst) {
      worst = z;
      best = s;
    }
  }
  return best;
}

// ---- Removing scenarios at a node ---------------------------------------------

int prunenodescens(NodeHandle **node, MipRelax *relax, int *count, int *cutpoint, WorkCounter *counter) {
  *count = 0;
  *cutpoint = 0;
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  if (K <= 0 || getsolcount(topof(mip)) < 1) return 0;
  // Nodes in other states are left alone, with both outputs at 0.
  if (!(d->status <= NODE_POSTPONED || d->status == NODE_REJECTED)) return 0;
  // Below the pool cutoff the node is worth keeping as it is, and no scenario is examined.
  if (!(d->bound >= getpoolcutoff(mip))) return 0;
  const double *ub = nodeub(d);
  const double *x = d->lpresult ? d->lpresult->x : nullptr;
  BoundChangeList *list = nullptr;
  int rc = 0;
  for (int s = 0; s < K && !rc; s++) {
    addwork(counter, 2);
    if (!(ub[first + s] > 0.5)) continue;
    double cutoff = 1e100;
    getscenariocutoff(mip, s, &cutoff, nullptr);
    // With a node bound of 12, a scenario with cutoff 10 cannot improve here and is removed, while
    // one with cutoff 15 stays.
    if (!(cutoff <= d->bound)) continue;
    int32_t col = first + s;
    double zero = 0.0;
    rc = addboundchgs(*node, &list, 1, &col, &zero, "<", 1, counter);
    if (rc) break;
    (*count)++;
    // The relaxation point used this scenario, so the new bound cuts that point off.
    if (x && x[col] > env->IntFeasTol) *cutpoint = 1;
  }
  // The collected changes are applied in one step after the loop. If collecting failed, none is
  // applied, and the list is freed on either path.
  if (!rc && list && list->count > 0) rc = flushboundchgs(node, relax, list, counter);
  freeboundchglist(env, &list);
  return rc;
}

// ---- Closing scenarios ----------------------------------------------------------

void closescenbounds(MipWork *mip) {
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  for (int s = 0; s < K; s++)
    if (getglobalub(mip)[first + s] < 0.5) raisescenariobound(mip, s, 1e100);
}

int checkscensolved(MipWork *mip, int *count, WorkCounter *counter) {
  if (count) *count = 0;
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  if (K <= 0) return 0;
  Env *env = mipenv(mip);
  MipWork *T = topof(mip);
  // When a solution pool is being filled, a scenario may close only once its bound also reaches
  // the pool cutoff. Otherwise -1e100 makes that condition hold for ordinary bounds.
  double d = env->PoolSearchMode > 0 ? getpoolcutoff(mip) : -1e100;
  int total = scenindicators(T->model->pdata);
  int open = 0, solved = 0, rc = 0;
  for (int s = 0; s < K && !rc; s++) {
    addwork(counter, 2);
    if (!isopen(mip, first, s)) continue;
    double g = getscenariobound(mip, s, 2), h = 1e100, l = getscenarioobj(mip, s);
    getscenariocutoff(mip, s, &h, nullptr);
    // g is the scenario's bound, h its cutoff and l its incumbent objective. With g = 98 and h =
    // 100 the scenario closes only if isgapclosed accepts the remaining gap; with g = 100 it
    // closes outright.
    if (!((g >= h || isgapclosed(env, l, g)) && g >= d)) continue;
    // The count is taken once, before the first bound change of this call, because the log line
    // and the allsolved test subtract solved from it.
    if (solved == 0) open = countopenscen(mip);
    if ((rc = addglobalbdchg(mip, first + s, '<', counter, 0.0))) break;
    solved++;
    char gap[64] = "";
    if (h - g > 1e-10) std::snprintf(gap, sizeof gap, " (gap %.4f%%)", 100 * computemipgap(1, g, l));
    // Users see the top record's scenario number. With 3 of 5 scenarios open, the second one
    // closed here logs "1/5 scenarios left".
    int number = mip->scenariomap ? mip->scenariomap[s] : s;
    logprintf(env, "Scenario %d has been solved%s. %d/%d scenarios left.\n", number, gap, open - solved, total);
  }
  if (rc) return rc;
  // countopenscen also returns 0 for a finished search, hence the test on open. Once the flag is
  // set, countopenscen returns 0 for this record from then on.
  if (open > 0 && solved == open && mip->scensearch) mip->scensearch->allsolved = 1;
  // An empty global domain after the last scenario closed is the end of the
  // search, not an error: the limit checks read it.
  if (solved > 0) (void)flushglobalbdchgs(mip, counter);
  // Read after the flush, so that the scenarios closed now count as well.
  closescenbounds(mip);
  if (count) *count = solved;
  return 0;
}

// ---- Scenarios of solutions --------------------------------------------------------

int solscenario(const MipWork *mip, const double *x) {
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  if (!x) return -1;
  for (int s = 0; s < K; s++)
    if (x[first + s] > 0.5) return s;
  return -1;
}

namespace {

// A copy of a solution with its slacks and SOS counts, moved between
// scenarios by the move kernel.
struct MovedPoint {
  MipWork *mip;
  const ProblemData *pd;
  Env *env;
  MipBuf<double> x, slack, qslack;
  MipBuf<int32_t> counts, firsts;
  const RowMatrix *rm = nullptr;
  explicit MovedPoint(MipWork *m)
      : mip(m), pd(m->model->pdata), env(mipenv(m)), x(env), slack(env), qslack(env), counts(env), firsts(env) {}

  // qslack holds the quadratic constraints first and the bilinear ones after them, at numqconstrs
  // + k.
  int nq() const { return pd->numqconstrs + pd->numbilinear; }

  // Computes everything from scratch, at a cost of a pass over the whole matrix; later moves only
  // update it. The extra entry in each array keeps the requests nonzero for a model without rows
  // or SOS.
  int build(const double *point, int off, WorkCounter *counter) {
    int n = pd->numvars, m = pd->numconstrs, ns = pd->numsos;
    if (!x.alloc(static_cast<size_t>(n) + 1, 0.0) || !slack.alloc(static_cast<size_t>(m) + 1, 0.0) ||
        !qslack.alloc(static_cast<size_t>(nq()) + 1, 0.0) || !counts.alloc(static_cast<size_t>(ns) + 1, 0) ||
        !firsts.alloc(static_cast<size_t>(ns) + 1, -1))
      return OOM;
    if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
    for (int j = 0; j < n; j++) x[j] = point[j];
    // The source indicator is switched off before any slack is computed, so the state describes
    // the point with no scenario chosen. A row z0 + z1 = 1 then has slack 1 until another
    // indicator is switched on.
    x[off] = 0.0;
    for (int i = 0; i < m; i++) slack[i] = pd->rhs[i];
    for (int j = 0; j < n; j++) {
      // Slacks are rhs minus activity, built column by column: rhs 10 with coefficient 2 at x = 3
      // leaves 4.
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) slack[pd->vind[e]] -= pd->vval[e] * x[j];
      addwork(counter, static_cast<double>(pd->vlen[j]));
    }
    for (int c = 0; c < pd->numqconstrs; c++) {
      double s = pd->qcrhs[c];
      for (int t = pd->qclbeg[c]; t < pd->qclbeg[c + 1]; t++) s -= pd->qclval[t] * x[pd->qclind[t]];
      for (int t = pd->qcqbeg[c]; t < pd->qcqbeg[c + 1]; t++) s -= pd->qcqval[t] * x[pd->qcqrow[t]] * x[pd->qcqcol[t]];
      qslack[c] = s;
    }
    for (int k = 0; k < pd->numbilinear; k++) {
      double s = pd->bilinrhs[k];
      for (int t = pd->bilinbeg[k]; t < pd->bilinbeg[k + 1]; t++) s -= pd->bilinval[t] * x[pd->bilinind[t]];
      s -= pd->bilincoef[k] * x[pd->bilinvar1[k]] * x[pd->bilinvar2[k]];
      qslack[pd->numqconstrs + k] = s;
    }
    if (ns > 0) sosstate(mip->model, x.p, counts.p, firsts.p, 0, nullptr, counter);
    return 0;
  }

  // Every constraint of column j holds within 1e-6 at the point.
  bool holdsat(int j, WorkCounter *counter) {
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      addwork(counter, 2);
      if (rowslackbroken(pd, pd->vind[e], slack[pd->vind[e]])) return false;
    }
    // Without a row matrix there are no quadratic or SOS lists to consult.
    if (!rm) return true;
    if (rm->qstart && mip->qcsense)
      for (int32_t e = rm->qstart[j]; e < rm->qstart[j + 1]; e++)
        if (quadslackbroken(mip->qcsense[rm->qconstr[e]], qslack[rm->qconstr[e]])) return false;
    if (rm->sosstart)
      for (int32_t t = rm->sosstart[j]; t < rm->sosstart[j + 1]; t++)
        if (sosviolated(mip->model, x.p, counts.p, firsts.p, rm->soslist[t], counter)) return false;
    return true;
  }

  void move(int j, double step, WorkCounter *counter) {
    applymove(mip, nullptr, x.p, slack.p, qslack.p, nullptr, counts.p, firsts.p, step, nullptr, nullptr, nullptr, j,
              counter);
  }
};

}  // namespace

int transferscensol(MipWork *mip, NodeHandle *node, const double *x, int source, WorkCounter *counter,
                    double objective) {
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  int g = solscenario(mip, x);
  if (K <= 1 || g < 0) return 0;
  int zg = first + g;
  // h is the objective change from switching the source indicator off. The change from switching
  // the target on is added per scenario below.
  double h = objdelta(mip, x, zg, -x[zg], counter);
  MovedPoint p(mip);
  bool built = false;
  for (int j = 0; j < K; j++) {
    if (j == g || !isopen(mip, first, j)) continue;
    int zj = first + j;
    double k = objdelta(mip, x, zj, 1.0, counter);
    double cutoff = 1e100;
    getscenariocutoff(mip, j, &cutoff, nullptr);
    // A cheap test before the costly build. With objective 50, h = -5 and k = 3 the moved point is
    // worth 48, so a cutoff of 49 lets it through and one of 48 does not.
    if (!(cutoff > k + (h + objective))) continue;
    // One build serves all target scenarios, and none is done when no cutoff can be beaten.
    if (!built) {
      if (int rc = p.build(x, zg, counter)) return rc;
      built = true;
    }
    if (!ismovefeasible(mip, nullptr, nullptr, p.x.p, p.slack.p, p.qslack.p, nullptr, p.counts.p, -1e100, 1.0,
                        p.firsts.p, zj, counter))
      continue;
    p.move(zj, 1.0, counter);
    // ismovefeasible looks at the move of zj, but build switched zg off without a check. The
    // constraints of zg are therefore tested here, after zj is on, since a row choosing one
    // scenario is broken in between.
    if (p.holdsat(zg, counter)) {
      int out = 0;
      if (int rc = addmipsol(mip, node, p.x.p, 0, source | SCEN_TRANSFERRED, 0, &out, counter)) return rc;
    }
    // Undoing the step restores the point with no scenario chosen, from which the next target
    // starts.
    p.move(zj, -1.0, counter);
  }
  return 0;
}

// ---- Scenario numbers along the chain ---------------------------------------------

namespace {

// Column c of the model the top record's presolve starts from, carried
// down the chain to a column of r's model; -1 once a presolve dropped it.
int chaincolumn(const MipWork *r, int c) {
  // The recursion reaches the top of the chain first, so the presolves apply from the top
  // downwards. If the top maps column 9 to 6 and the child drops column 6, the result is -1.
  if (r->parent) c = chaincolumn(r->parent, c);
  if (c < 0) return -1;
  const PresolveRec *rec = r->presolve;
  // Without a presolve the column numbers carry over unchanged and are only checked against the
  // model's size.
  if (!rec) return c < r->model->pdata->numvars ? c : -1;
  return c < rec->mapcols && rec->colmap[c] >= 0 ? rec->colmap[c] : -1;
}

}  // namespace

int mapscenindex(MipWork *mip, int s, int *out) {
  *out = -1;
  const Model *orig = topof(mip)->origmodel;
  int ofirst = 0, oK = orig ? scenindicators(orig->pdata, &ofirst) : 0;
  // Without an original model oK is 0, so the answer stays -1; the return value reports no error.
  if (s < 0 || s >= oK) return 0;
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  int c = chaincolumn(mip, ofirst + s);
  // The column must still lie in the indicator block. If it arrives at 13 and the block starts at
  // 12 with 3 columns, the scenario is 1.
  if (c >= first && c < first + K) *out = c - first;
  return 0;
}

int uncrushscenindex(MipWork *mip, int s, int *out) {
  *out = -1;
  int first = 0, K = scenindicators(mip->model->pdata, &first);
  if (s < 0 || s >= K) return 0;
  MipWork *T = topof(mip);
  int c = -1;
  if (int rc = uncrushvarindex(mip, first + s, &c)) return rc;
  if (c < 0) return 0;
  // uncrushvarindex ends in the space the top record's presolve starts
  // from; the top record numbers its scenarios in its own model.
  const PresolveRec *rec = T->presolve;
  // This goes forward again through the top record's presolve, into the space where its indicator
  // block is numbered. A dropped column gives -1, which fails the range test below.
  if (rec) c = c < rec->mapcols ? rec->colmap[c] : -1;
  int tfirst = 0, tK = scenindicators(T->model->pdata, &tfirst);
  if (c >= tfirst && c < tfirst + tK) *out = c - tfirst;
  return 0;
}

}  // namespace tvk
