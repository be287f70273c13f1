/*
 * Decides which cut families are worth running at a node's relaxation point and runs them one
 * after another. Control enters at separatecuts, which handles lazy constraints and the admission
 * tests, then fills a zeroed Round that the later steps share. cutroundswitches turns levels and
 * past effort into switches, and runround builds the shared data before calling maingroup and then
 * tailgroup. Work limits are polled between steps, and reaching one ends the round with status 0.
 * freeround releases the buffers whichever way runround returned.
 */
#include "cuts/cutloop.h"

#include <algorithm>
#include <cmath>

#include "cuts/bqp.h"
#include "cuts/clique.h"
#include "cuts/cover.h"
#include "cuts/disagglp.h"
#include "cuts/dualimplbd.h"
#include "cuts/fccover.h"
#include "cuts/flowpath.h"
#include "cuts/gomory.h"
#include "cuts/gub.h"
#include "cuts/implbd.h"
#include "cuts/infproofcuts.h"
#include "cuts/liftproject.h"
#include "cuts/knapprep.h"
#include "cuts/masterknap.h"
#include "cuts/mir.h"
#include "cuts/mipsep.h"
#include "cuts/modk.h"
#include "cuts/netcontract.h"
#include "cuts/netflow.h"
#include "cuts/pairvarcuts.h"
#include "nonlinear/nlenvelope.h"
#include "cuts/probelift.h"
#include "cuts/qcouter.h"
#include "cuts/relaxlift.h"
#include "cuts/widesplit.h"
#include "cuts/rltcuts.h"
#include "cuts/symmcuts.h"
#include "cuts/weaksymmcuts.h"
#include "cuts/submipcuts.h"
#include "cuts/zerohalf.h"
#include "env/env.h"
#include "env/errors.h"
#include "mip/lazy.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Cut types of the families (also their timer and statistics slots).
enum : int {
  T_GOMORY = 2,
  T_COVER = 3,
  T_IMPLIED = 4,
  T_PROJIMPLIED = 5,
  T_CLIQUE = 6,
  T_AGG = 7,
  T_FLOWPATH = 9,
  T_GUB = 10,
  T_PROBELIFT = 11,
  T_ZEROHALF = 12,
  T_INFPROOF = 13,
  T_NETWORK = 14,
  T_MODK = 15,
  T_QUADOA = 17,
  T_PAIRVAR = 22,
  T_RLT = 23,
  T_RELAXLIFT = 24,
  T_BQP = 25,
  T_WEAKSYMM = 27,
  T_LAP = 28,
  T_WIDESPLIT = 29,
  T_DUALIMPLIED = 31,
  T_MASTER = 32,
  T_SUBMIP = 33,
  T_MIPSEP = 34,
  T_SYMM = 35,
  T_RELSUBMIP = 36,
  // The preparations use only the timer of this slot. They never pass through timed, so no
  // statistics entry is written for it.
  T_PREP = 37,
};

// Families whose separators exist. A family runs only once its separator
// is built; until then its switch stays off whatever its level, so that a
// more aggressive cut setting never reaches a missing separator.
constexpr bool DUALIMPLIED_BUILT = true;
constexpr bool MASTER_BUILT = true;
constexpr bool NETWORK_BUILT = true;
constexpr bool ZEROHALF_BUILT = true;
constexpr bool MODK_BUILT = true;
constexpr bool WIDESPLIT_BUILT = true;
constexpr bool LAP_BUILT = true;
constexpr bool PAIRVAR_BUILT = true;
constexpr bool RLT_BUILT = true;
constexpr bool RELAXLIFT_BUILT = true;
constexpr bool BQP_BUILT = true;
constexpr bool RELSUBMIP_BUILT = true;
constexpr bool DISAGGLP_BUILT = true;
constexpr bool SYMM_BUILT = true;
constexpr bool WEAKSYMM_BUILT = true;
constexpr bool NLTANGENT_BUILT = true;
constexpr bool SUBMIP_BUILT = true;

// File-wide state read on each cover step, so a replacement applies to the rounds of all nodes
// until it is reset. Null selects sepcovercuts.
CoverSeparator coverhook = nullptr;

// Everything one round allocates and reads.
struct Round {
  // separatecuts value-initializes the struct, so each pointer below is null until its step has
  // run, and freeround relies on that after an early return.
  NodeHandle *node;
  NodeData *d;
  MipWork *mip;
  MipRelax *relax;
  WorkerContext *worker;
  Env *env;
  int round;
  bool root;
  int *ncuts;
  WorkTimer *timers;
  double *stats;
  WorkCounter *counter;
  const double *x;  // the node's point: columns, then the relaxation's rows
  const double *rc;  // reduced costs then row duals, or null
  int n, m;
  int relaxrows;     // model rows plus relaxation cuts
  CutSwitches sw;
  int32_t *vbbuf;    // the implied-bound table: lb over n + m, then ub
  VbChoice vb;
  // Null until findbestimplbds has succeeded, then the address of vb in this same object. A copied
  // Round would therefore still point into the original.
  const VbChoice *vbp;
  KnapsackPrep *prep;
  // Built only when the gub switch is on; maingroup tests it before enabling GUB work on
  // aggregated rows.
  GubSet *gub;
  int32_t *marks;    // wide-split marks over rows plus relaxation cuts
  double *blend;
  int32_t *lapcand;
  int nlapcand;
};

double *work(WorkCounter *c) { return c ? &c->work : nullptr; }

// Runs one separator under the timer of its type and counts the call (and
// a success when the cut counter grew).
template <class F> int timed(Round &R, int type, F f) {
  // Success is judged by the growth of *ncuts across the call, so a separator must raise that
  // counter for its cuts to be credited. For type 3 the call goes to stats[6] and the success to
  // stats[7]. A failing call is timed and counted as well, since the status is returned only
  // afterwards.
  int before = *R.ncuts;
  if (R.timers) worktimerstart(&R.timers[type], R.counter);
  int rc = f();
  if (R.timers) worktimerstop(&R.timers[type], R.counter);
  if (R.stats) {
    R.stats[2 * type] += 1;
    if (*R.ncuts > before) R.stats[2 * type + 1] += 1;
  }
  return rc;
}

// 1 when the search goes on.
bool goeson(Round &R) { return checkmiplimits(R.mip, R.counter) == 1; }

// The marks are allocated on first use and only when wide-split cuts are on; otherwise the
// separators receive null. maingroup may run twice and tailgroup follows it, so the early return
// keeps one array, and the marks in it, for the whole round. The extra entry avoids a zero-size
// request when there are no rows.
int ensuremarks(Round &R) {
  if (!R.sw.widesplit || R.marks) return 0;
  R.marks = envzalloc<int32_t>(R.env, static_cast<size_t>(R.relaxrows) + 1);
  return R.marks ? 0 : OOM;
}

// In a group: run a separator timed and counted (a nonzero status ends
// the round with it), and end the round quietly when a limit is reached.
#define TVK_STEP(type, call)                                      \
  do {                                                            \
    if ((rc = timed(R, type, [&] { return call; }))) return rc;  \
  } while (0)
// Sets *stop besides returning 0, because runround could not otherwise tell a reached limit from a
// group that simply finished, and would go on to the next group.
#define TVK_CHECK()   \
  do {                \
    if (!goeson(R)) { \
      *stop = 1;      \
      return 0;       \
    }                 \
  } while (0)

// The group of separators that may run on the blended point. *stop 1 when a
// limit ended the round.
int maingroup(Round &R, const double *p, int *stop) {
  const CutSwitches &s = R.sw;
  MipWork *mip = R.mip;
  NodeHandle *node = R.node;
  WorkCounter *c = R.counter;
  int *nc = R.ncuts;
  const NodeLpResult *lr = R.d->lpresult;
  int rc = 0;
  *stop = 0;
  // Cover runs before gub, aggregation and widesplit, so any marks it leaves in the shared array
  // are visible to those later steps.
  if (s.cover) {
    if ((rc = ensuremarks(R))) return rc;
    CoverSeparator sep = coverhook ? coverhook : sepcovercuts;
    TVK_STEP(T_COVER, sep(node, mip, R.worker, p, R.rc, R.vbp, R.prep, s.infproof, R.marks, nc, c));
    TVK_CHECK();
  }
  if (s.implied) {
    TVK_STEP(T_IMPLIED, sepimplbds(node, mip, p, nc, c));
    TVK_CHECK();
  }
  if (s.projimplied) {
    TVK_STEP(T_PROJIMPLIED, sepprojimplbds(node, mip, p, std::max(lr->nfrac, 0), lr->fraclist, nc, c));
    TVK_CHECK();
  }
  if (s.dualimplied) {
    // Takes the node's own point R.x even while p is the blended one. When the group is repeated
    // on x, this step sees the same point again.
    TVK_STEP(T_DUALIMPLIED, sepdualimplbd(node, mip, R.x, nc, c));
    TVK_CHECK();
  }
  if (s.clique) {
    TVK_STEP(T_CLIQUE, sepcliques(node, mip, p, R.rc, nc, c));
    TVK_CHECK();
  }
  if (s.gub) {
    if ((rc = ensuremarks(R))) return rc;
    TVK_STEP(T_GUB, sepgubcovercuts(node, mip, p, R.gub, R.vbp, R.prep, R.marks, nc, c));
    TVK_CHECK();
  }
  // These two steps share one limit check, made after both, so a limit reached during flowpath
  // does not keep master from running.
  if (s.flowpath) TVK_STEP(T_FLOWPATH, sepflowpathcuts(node, mip, p, nc, c));
  if (s.master) TVK_STEP(T_MASTER, sepknapsackcuts(node, mip, p, R.vbp, nc, c));
  if (s.flowpath || s.master) TVK_CHECK();
  // One separator serves all four families, so a single enabled switch is enough to call it, and
  // their work and successes cannot be told apart under T_AGG.
  if (s.mir || s.flowcover || s.strongcg || s.mixing) {
    if ((rc = ensuremarks(R))) return rc;
    TVK_STEP(T_AGG, sepmircuts(node, R.worker, p, R.rc, s.mir, s.flowcover, s.aggcover, s.agggub && R.gub, s.strongcg,
                               s.aggmaster, s.mixing, R.gub, R.prep, R.marks, nc, R.stats, c, R.vbp));
    TVK_CHECK();
  }
  if (s.network) {
    // The network family makes up to three separator calls under one type, so one pass can add
    // three to its call count. The third needs DualReductions and works on R.x rather than p.
    TVK_STEP(T_NETWORK, sepnetflowcover(node, mip, p, nc, c));
    TVK_CHECK();
    TVK_STEP(T_NETWORK, sepnetcontract(node, mip, p, R.vbp, nc, c));
    TVK_CHECK();
    if (R.env->DualReductions) {
      TVK_STEP(T_NETWORK, sepfixchargecover(node, mip, R.x, R.vbp, nc, c));
      TVK_CHECK();
    }
  }
  // Remembers the count before zero-half so that modk serves as a fallback: it runs only if
  // zero-half queued nothing, which includes zero-half being off. The call with 5 follows only
  // when the call with 3 also found nothing.
  int start = *nc;
  if (s.zerohalf) {
    TVK_STEP(T_ZEROHALF, sepzerohalf(node, mip, p, R.vbp, s.zerohalf, nc, c));
    TVK_CHECK();
  }
  if (s.modk && *nc == start) {
    TVK_STEP(T_MODK, sepmodk(node, mip, p, R.vbp, 1, 3, nc, c));
    TVK_CHECK();
    if (*nc == start) {
      TVK_STEP(T_MODK, sepmodk(node, mip, p, R.vbp, 1, 5, nc, c));
      TVK_CHECK();
    }
  }
  return 0;
}

// The separators that run once on x after the main group.
int tailgroup(Round &R, int *stop) {
  const CutSwitches &s = R.sw;
  MipWork *mip = R.mip;
  NodeHandle *node = R.node;
  WorkCounter *c = R.counter;
  int *nc = R.ncuts;
  const double *x = R.x;
  const NodeLpResult *lr = R.d->lpresult;
  int nfrac = std::max(lr->nfrac, 0);
  int rc = 0;
  *stop = 0;
  // Tests the round against G directly and not the gomory switch, so G itself has to be lowered to
  // keep Gomory from running. Node rounds have G = 0 and never enter.
  if (R.round < s.G) {
    int left = 0;
    TVK_STEP(T_GOMORY, sepgomory(node, R.relax, x, nfrac, lr->fraclist, s.S, R.env->DualReductions,
                                 R.lapcand ? &left : nullptr, R.lapcand, nc, work(c)));
    // Must be stored before the lift-and-project step below, which reads it as the length of
    // lapcand. If Gomory is skipped it keeps its initial 0.
    R.nlapcand = left;
    TVK_CHECK();
  }
  if (s.widesplit) {
    if ((rc = ensuremarks(R))) return rc;
    TVK_STEP(T_WIDESPLIT, sepwidesplit(node, mip, x, R.marks, nc, c));
    TVK_CHECK();
  }
  if (s.lap) {
    // Below level 2 only on the candidates Gomory left (none when Gomory
    // did not run), and only when there are at least 6 of them.
    if (!R.lapcand) TVK_STEP(T_LAP, seplapcuts(node, R.relax, x, nfrac, lr->fraclist, 0, nc, c));
    else if (R.nlapcand >= 6) TVK_STEP(T_LAP, seplapcuts(node, R.relax, x, R.nlapcand, R.lapcand, 1, nc, c));
    TVK_CHECK();
  }
  if (s.pairvar) {
    TVK_STEP(T_PAIRVAR, seppairvarcuts(node, mip, x, nc, c));
    TVK_CHECK();
  }
  if (s.probelift) {
    TVK_STEP(T_PROBELIFT, sepprobeliftcuts(node, R.relax, x, isrecordroot(node), nc, c));
    TVK_CHECK();
  }
  if (s.infproof) {
    TVK_STEP(T_INFPROOF, sepinfproofcuts(node, R.worker, x, nc, c));
    TVK_CHECK();
  }
  if (s.rlt) {
    TVK_STEP(T_RLT, seprltcuts(node, mip, x, nc, c));
    TVK_CHECK();
  }
  if (s.relaxlift) {
    TVK_STEP(T_RELAXLIFT, seprelaxliftcuts(node, mip, x, nc, c));
    TVK_CHECK();
  }
  if (s.bqp || s.psd) {
    TVK_STEP(T_BQP, sepbqpcuts(node, mip, x, s.bqp, s.psd, nc, c));
    TVK_CHECK();
  }
  if (s.mipsep) {
    TVK_STEP(T_MIPSEP, sepmipcuts(node, mip, x, nc, c));
    TVK_CHECK();
  }
  if (s.submip) {
    TVK_STEP(T_SUBMIP, sepsubmipcuts(node, R.worker, x, nc, c));
    TVK_CHECK();
  }
  if (s.relsubmip) {
    TVK_STEP(T_RELSUBMIP, seprelaxsubmipcuts(node, R.relax, x, nc, c));
    TVK_CHECK();
  }
  if (s.disagglp) {
    // Shares the type of the probe-lift cuts, so its work and results are added to their timer and
    // statistics. It is not handed the point x.
    TVK_STEP(T_PROBELIFT, sepdisagglpcuts(node, R.relax, nc, c));
    TVK_CHECK();
  }
  if (s.symm) {
    TVK_STEP(T_SYMM, sepsymmcuts(node, mip, x, nc, c));
    TVK_CHECK();
  }
  if (s.weaksymm) {
    TVK_STEP(T_WEAKSYMM, sepweaksymmcuts(node, mip, x, nc, c));
    TVK_CHECK();
  }
  // Called without the step macro because it does its own timing and counting under T_QUADOA;
  // wrapping it would count its calls twice.
  if ((rc = sepquadoacuts(node, nc, R.timers, R.stats, c))) return rc;
  TVK_CHECK();
  if (NLTANGENT_BUILT) {
    // Runs without a cut type, so its work appears in no family timer and the effort limiter
    // cannot act on it.
    if ((rc = separatenlcuts(node, mip, x, 0, nc, c, 1e-4))) return rc;
    TVK_CHECK();
  }
#undef TVK_STEP
#undef TVK_CHECK
  return 0;
}

// Families whose separators are missing stay off (see the built flags).
void gateunbuilt(CutSwitches *s) {
  if (!SUBMIP_BUILT) s->submip = 0;
  if (!DUALIMPLIED_BUILT) s->dualimplied = 0;
  if (!MASTER_BUILT) s->master = 0;
  if (!NETWORK_BUILT) s->network = 0;
  if (!ZEROHALF_BUILT) s->zerohalf = 0;
  if (!MODK_BUILT) s->modk = 0;
  if (!WIDESPLIT_BUILT) s->widesplit = 0;
  if (!LAP_BUILT) s->lap = 0;
  if (!PAIRVAR_BUILT) s->pairvar = 0;
  if (!RLT_BUILT) s->rlt = 0;
  if (!RELAXLIFT_BUILT) s->relaxlift = 0;
  // Both switches go off together because the two families share one separator.
  if (!BQP_BUILT) s->bqp = s->psd = 0;
  if (!RELSUBMIP_BUILT) s->relsubmip = 0;
  if (!DISAGGLP_BUILT) s->disagglp = 0;
  if (!SYMM_BUILT) s->symm = 0;
  if (!WEAKSYMM_BUILT) s->weaksymm = 0;
}

// The blended point: 0.2 incumbent + 0.8 x on the columns, and the slack of
// every relaxation row at those columns.
void blendpoint(Round &R, const double *inc) {
  // With incumbent value 1 and x = 0.5 a column gets 0.2 * 1 + 0.8 * 0.5 = 0.6. The row 2 * x <= 2
  // then gets slack 2 - 1.2 = 0.8. All columns must be blended before the row loop, which reads
  // them to compute the activities.
  double w = 1.0 - 0.8;
  for (int j = 0; j < R.n; j++) R.blend[j] = w * inc[j] + 0.8 * R.x[j];
  for (int r = 0; r < R.relaxrows; r++) {
    int len = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    double rhs = 0.0;
    getrelaxrow(R.mip, r, &len, &ind, &val, &rhs, nullptr, nullptr);
    double act = 0.0;
    for (int t = 0; t < len; t++) act += val[t] * R.blend[ind[t]];
    R.blend[R.n + r] = rhs - act;
  }
  if (R.counter) R.counter->work += 2.0 * R.n + 2.0 * R.relaxrows;
}

// Has to cope with a round that stopped at any step, so prep and gub are released only if they
// were built.
void freeround(Round &R) {
  envfreep(R.env, &R.vbbuf);
  if (R.prep) freeknapsackprep(R.env, &R.prep);
  if (R.gub) freegubset(R.env, &R.gub);
  envfreep(R.env, &R.marks);
  envfreep(R.env, &R.blend);
  envfreep(R.env, &R.lapcand);
}

// Steps after the switches: preparations, separation point, the two groups.
int runround(Round &R) {
  const CutSwitches &s = R.sw;
  MipWork *mip = R.mip;
  Env *env = R.env;
  int rc = 0, stop = 0;
  // The shared data of the knapsack-type separators.
  if ((s.cover || s.gub || s.network || s.master || s.mir || s.zerohalf || s.modk) && R.n + R.m > 0) {
    size_t nm = static_cast<size_t>(R.n) + static_cast<size_t>(R.m);
    // One allocation holds both halves: entries 0 to nm - 1 for lower bounds and nm to 2 * nm - 1
    // for upper bounds. Only vbbuf is freed; vb.lb and vb.ub merely point into it.
    R.vbbuf = envalloc<int32_t>(env, 2 * nm);
    if (!R.vbbuf) return OOM;
    if (R.timers) worktimerstart(&R.timers[T_PREP], R.counter);
    rc = findbestimplbds(mip, R.x, R.vbbuf, R.vbbuf + nm, 0);
    if (!rc) {
      R.vb.lb = R.vbbuf;
      R.vb.ub = R.vbbuf + nm;
      R.vbp = &R.vb;
      // Knapsack rows are prepared in root rounds only, so at nodes the separators receive a null
      // prep. The call needs vbp, which is why it comes after the implied bounds.
      if (R.root && (s.cover || s.gub || s.network)) rc = prepknapsackrows(mip, R.x, 1, R.vbp, &R.prep);
    }
    // The timer is stopped before the status is examined, so that a failure does not leave it
    // running.
    if (R.timers) worktimerstop(&R.timers[T_PREP], R.counter);
    if (rc) return rc;
  }
  if (!goeson(R)) return 0;
  if (s.gub) {
    if (R.timers) worktimerstart(&R.timers[T_PREP], R.counter);
    rc = buildgubset(mip->model, R.vbp, mip->vtype, getgloballb(mip), getglobalub(mip), mip->model->pdata->rhs,
                     &R.gub);
    if (R.timers) worktimerstop(&R.timers[T_PREP], R.counter);
    if (rc) return rc;
    if (!goeson(R)) return 0;
  }
  // Below level 2, lift-and-project works on candidates that Gomory leaves over. A non-null
  // lapcand is what tells tailgroup to use this mode, and at level 2 or more it stays null and all
  // fractional columns are tried.
  if (s.lap && mip->levels[LVL_LIFTPROJECT] < 2) {
    R.lapcand = envalloc<int32_t>(env, static_cast<size_t>(std::max(R.d->lpresult->nfrac, 0)) + 1);
    if (!R.lapcand) return OOM;
  }
  int close = env->TORV_PAR_CLOSECUTS;
  // Setting 2 or more blends at any depth, setting 1 only at depth 0, and either needs an
  // incumbent to blend with.
  bool blended = (close >= 2 || (close == 1 && R.d->depth == 0)) && hasincumbent(mip);
  const double *inc = blended ? getincumbentx(mip) : nullptr;
  if (blended && inc) {
    // Rows of the LP beyond the relaxation rows keep their slack at x.
    int lprows = R.relax && R.relax->lpmodel ? R.relax->lpmodel->pdata->numconstrs : 0;
    int rows = std::max(R.relaxrows, lprows);
    R.blend = envalloc<double>(env, static_cast<size_t>(R.n) + static_cast<size_t>(rows) + 1);
    if (!R.blend) return OOM;
    for (int r = R.relaxrows; r < rows; r++) R.blend[R.n + r] = R.x[R.n + r];
    blendpoint(R, inc);
  } else {
    // Reached also when blending was wanted but no incumbent vector came back. Clearing the flag
    // makes the main group use x and prevents a pointless second pass.
    blended = false;
  }
  int before = *R.ncuts;
  // A limit leaves rc at 0 with stop set, so this returns success and skips the remaining groups.
  if ((rc = maingroup(R, blended ? R.blend : R.x, &stop)) || stop) return rc;
  // Cuts sought at the blended point may all miss x. Only when that pass queued nothing is the
  // group repeated at x itself, so one queued cut is enough to skip the repeat.
  if (blended && *R.ncuts == before) {
    if ((rc = maingroup(R, R.x, &stop)) || stop) return rc;
  }
  return tailgroup(R, &stop);
}

}  // namespace

void setcoverseparator(CoverSeparator sep) { coverhook = sep; }

// Compares the success rate of a type with its work, both in the caller's timer and over the MIP
// as a whole. It only ever clears *on, so callers must set it first.
void limitcuteffort(NodeData *data, WorkTimer *timers, double *stats, int type, int *on, WorkCounter *counter,
                    double totalwork) {
  double calls = stats[2 * type];
  // A type that has not been called has no success rate; returning here also avoids dividing by
  // zero.
  if (calls <= 0) return;
  double r = stats[2 * type + 1] / calls;
  MipWork *mip = data->mip;
  double a = worktimerwork(&timers[type], counter);
  double T = getcuttypework(mip, type, counter);
  double nodes = getnodecount(mip);
  // The tolerated share of work shrinks as the tree grows: f is 1 at 0 nodes, 0.5 at 1000 nodes,
  // and stays at 0.01 from about 9950 nodes on.
  double f = std::max(1e6 / (nodes * nodes + 1e6), 0.01);
  // With under 1 success in 100 calls the type stops once it passes both 1e7 units here and its
  // share overall. For totalwork = 1e9 and 1000 nodes that share is 0.1 * 0.5 * 1e9 + 1e7 = 6e7.
  // More successful types get the much looser limits of the other branch.
  if (r < 0.01) {
    if (a > 1e7 && T > 0.1 * f * totalwork + 1e7) *on = 0;
  } else if (a > 1e9 && T > 0.2 * f * totalwork + 1e9) {
    *on = 0;
  }
}

void cutroundswitches(NodeHandle *node, WorkerContext *worker, int round, WorkTimer *timers, double *stats,
                      WorkCounter *counter, double totalwork, CutSwitches *out) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int *L = mip->levels;
  bool root = round < CUT_NODE_ROUND;
  bool restarted = mip->top->treerestarts > 0;
  bool submipenv = env->submiplevel != 0;
  bool recordroot = isrecordroot(node) != 0;
  int n = pd->numvars, m = pd->numconstrs;
  bool wide = n > 10 * m;
  // In root rounds level 1 is enough to enable a family, while node rounds ask for level 2.
  auto lv = [root](int l) { return root ? l >= 1 : l >= 2; };
  CutSwitches s{};

  // The Gomory round and rank limits.
  int v = L[LVL_GOMORYPASSES];
  // G and S are settled before the family rules because gomory, lap and relsubmip depend on G.
  if (!root) {
    s.G = 0;
    s.S = 0;
  } else if (v >= 0) {
    s.G = v;
    // Beyond 5 the rank limit grows half as fast as the round limit: v = 9 gives G = 9 and S = 5 +
    // 4 / 2 = 7.
    s.S = v < 6 ? v : 5 + (v - 5) / 2;
  } else if (v == -2) {
    s.G = 1;
    s.S = 2;
  } else if (v == -3) {
    s.G = 15;
    s.S = 5;
  } else {
    s.S = 2;
    s.G = 2;
    // Skips Gomory on wide models where general integer columns number less than a tenth of the
    // binary ones.
    if (wide && (pd->numint - pd->numbin) * 10.0 < pd->numbin) s.G = 0;
    const CutList *rl = mip->cutpool ? &mip->cutpool->relaxlist : nullptr;
    if ((round == 1 || round == 2) && 10.0 * m >= n && rl && rl->count > 0 && mip->rootlpdone) {
      bool gomoryonly = true;
      for (int k = 0; k < rl->count && gomoryonly; k++)
        gomoryonly = rl->cuts[k]->type == T_GOMORY || rl->cuts[k]->type == T_LAP;
      double b = mip->rootpair[0];
      // Keeps Gomory going for the current round if only Gomory and lift-and-project cuts are in
      // the relaxation and the bound has moved. With b = 100 the objective must exceed 100.0101.
      // In round 2 this raises G from 2 to 3; in round 1 it leaves G at 2.
      if (gomoryonly && d->lpobj > b + 1e-4 * (std::fabs(b) + 1)) s.G = round + 1;
    }
  }

  // The family rules.
  s.cover = lv(L[LVL_COVER]);
  s.implied = lv(L[LVL_IMPLIED]);
  s.projimplied = lv(L[LVL_PROJIMPLIED]);
  s.dualimplied = L[LVL_DUALIMPLIED] >= 1 && env->DualReductions;
  s.clique = lv(L[LVL_CLIQUE]);
  s.gub = lv(L[LVL_GUBCOVER]);
  s.flowpath = lv(L[LVL_FLOWPATH]);
  s.master = lv(L[LVL_KNAPSACK]);
  // These four keep the level rather than 0 or 1, since the aggregation separator receives it as
  // an argument.
  s.mir = lv(L[LVL_MIR]) ? L[LVL_MIR] : 0;
  s.flowcover = lv(L[LVL_FLOWCOVER]) ? L[LVL_FLOWCOVER] : 0;
  s.strongcg = lv(L[LVL_STRONGCG]) ? L[LVL_STRONGCG] : 0;
  s.mixing = lv(L[LVL_MIXING]) ? L[LVL_MIXING] : 0;
  if (env->MixingCuts == -1 && L[LVL_CUTAGGPASSES] < 3) s.mixing = 0;
  s.network = root && L[LVL_NETWORK] >= 1;
  if (root) {
    s.zerohalf = L[LVL_ZEROHALF] >= 1 ? L[LVL_ZEROHALF] : 0;
  } else {
    // At nodes zero-half needs level 2 and, in addition, either Cuts of at least 2 or the Gomory
    // setting -3.
    s.zerohalf = L[LVL_ZEROHALF] >= 2 && !(v != -3 && env->Cuts < 2) ? L[LVL_ZEROHALF] : 0;
  }
  if (L[LVL_ZEROHALF] == 1 && env->ZeroHalfCuts == -1 && wide && round > 2) s.zerohalf = 0;
  s.modk = root && L[LVL_MODK] >= 1 && mip->objgran >= 0;
  if (L[LVL_MODK] == 1 && env->ModKCuts == -1 && wide && round > 2) s.modk = 0;
  s.gomory = round < s.G;
  s.widesplit = root ? L[LVL_WIDESPLIT] != 0 : L[LVL_WIDESPLIT] >= 2;
  int lap = L[LVL_LIFTPROJECT];
  // Level -1 ties lift-and-project to the rounds in which Gomory runs; a positive level enables it
  // in all root rounds.
  s.lap = root && (lap > 0 || (lap == -1 && round < s.G));
  s.pairvar = lv(L[LVL_PAIRVAR]) && mip->pairvars;
  s.probelift = lv(L[LVL_CUT1]);
  s.infproof = lv(L[LVL_INFPROOF]) && worker;
  s.rlt = lv(L[LVL_RLT]);
  s.relaxlift = lv(L[LVL_RELAXLIFT]);
  s.bqp = lv(L[LVL_BQP]);
  s.psd = lv(L[LVL_PSD]);
  s.mipsep = root && (L[LVL_MIPSEP] >= 2 || (L[LVL_MIPSEP] == 1 && restarted)) && L[LVL_COVER] >= 1;
  if (!submipenv) {
    if (root) s.submip = L[LVL_SUBMIP] >= 2 || (L[LVL_SUBMIP] == 1 && round >= 2);
    else s.submip = L[LVL_SUBMIP] >= 2;
  }
  s.relsubmip = root && !submipenv && recordroot && L[LVL_RELSUBMIP] != 0 && round >= 2;
  // At the default setting this is confined to rounds G and G + 1, on top of the round >= 2 rule
  // above: G = 2 allows rounds 2 and 3, G = 0 allows none.
  if (env->TORV_PAR_RELSUBMIPCUTS == -1 && round != s.G && round != s.G + 1) s.relsubmip = 0;
  s.disagglp = root && round == 4;
  s.symm = lv(L[LVL_SYMM]) && mip->symmetry && mip->symmetry->ngens >= 1;
  s.weaksymm = root && L[LVL_WEAKSYMM] != 0 && round == 0 && recordroot && !submipenv;

  // The arguments of the aggregation separator.
  bool depth0 = d->depth == 0;
  if (depth0 && restarted) {
    // Raises level 1 to 2 but leaves 0 alone, so a restart strengthens enabled families without
    // turning on disabled ones.
    for (int *l : {&s.mir, &s.flowcover, &s.strongcg, &s.mixing})
      if (*l == 1) *l = 2;
  }
  s.aggcover = depth0 && s.cover ? (restarted ? 2 : 1) : 0;
  s.aggmaster = depth0 && s.master ? (restarted ? 2 : 1) : 0;
  s.agggub = depth0 && restarted && s.gub ? 1 : 0;

  // The effort limiter, for automatic families only.
  if (!timers || !stats) {
    *out = s;
    return;
  }
  // Both tests matter: a family set explicitly by its parameter keeps running however little it
  // finds, and one already off is left alone.
  auto limit = [&](int *sw, int type, int level, int param) {
    if (*sw && level > 0 && param == -1) limitcuteffort(d, timers, stats, type, sw, counter, totalwork);
  };
  limit(&s.cover, T_COVER, L[LVL_COVER], env->CoverCuts);
  limit(&s.modk, T_MODK, L[LVL_MODK], env->ModKCuts);
  limit(&s.zerohalf, T_ZEROHALF, L[LVL_ZEROHALF], env->ZeroHalfCuts);
  // Does not use the limit helper, because that ignores levels of 0 or below and lift-and-project
  // can be on at level -1.
  if (s.lap && lap != 0 && env->LiftProjectCuts == -1)
    limitcuteffort(d, timers, stats, T_LAP, &s.lap, counter, totalwork);
  if (v < 0 && env->GomoryPasses == -1 && round < s.G) {
    int on = 1;
    limitcuteffort(d, timers, stats, T_GOMORY, &on, counter, totalwork);
    if (!on) {
      // G is what tailgroup tests, so clearing the gomory switch alone would not stop the
      // separator.
      s.G = 0;
      s.gomory = 0;
    }
  }
  limit(&s.gub, T_GUB, L[LVL_GUBCOVER], env->GUBCoverCuts);
  limit(&s.network, T_NETWORK, L[LVL_NETWORK], env->NetworkCuts);
  limit(&s.dualimplied, T_DUALIMPLIED, L[LVL_DUALIMPLIED], env->DualImpliedCuts);
  limit(&s.submip, T_SUBMIP, L[LVL_SUBMIP], env->SubMIPCuts);
  limit(&s.relsubmip, T_RELSUBMIP, L[LVL_RELSUBMIP], env->TORV_PAR_RELSUBMIPCUTS);
  limit(&s.relaxlift, T_RELAXLIFT, L[LVL_RELAXLIFT], env->RelaxLiftCuts);
  limit(&s.pairvar, T_PAIRVAR, L[LVL_PAIRVAR], env->TORV_PAR_PAIRVARCUT);
  limit(&s.widesplit, T_WIDESPLIT, L[LVL_WIDESPLIT], env->TORV_PAR_WIDESPLITCUTS);
  limit(&s.symm, T_SYMM, L[LVL_SYMM], env->TORV_PAR_SYMMCUT);
  limit(&s.rlt, T_RLT, L[LVL_RLT], env->RLTCuts);
  if (s.bqp || s.psd) {
    int on = 1;
    limitcuteffort(d, timers, stats, T_BQP, &on, counter, totalwork);
    if (!on) {
      if (env->BQPCuts == -1) s.bqp = 0;
      if (env->PSDCuts == -1) s.psd = 0;
    }
  }
  limit(&s.flowpath, T_FLOWPATH, L[LVL_FLOWPATH], env->FlowPathCuts);
  // The four families share the work record of T_AGG, so they are judged once, and a bad verdict
  // switches off only those left at their automatic setting.
  if (s.mir || s.flowcover || s.strongcg || s.mixing) {
    int on = 1;
    limitcuteffort(d, timers, stats, T_AGG, &on, counter, totalwork);
    if (!on) {
      if (env->MIRCuts == -1) s.mir = 0;
      if (env->FlowCoverCuts == -1) s.flowcover = 0;
      if (env->StrongCGCuts == -1) s.strongcg = 0;
      if (env->MixingCuts == -1) s.mixing = 0;
    }
  }
  limit(&s.master, T_MASTER, L[LVL_KNAPSACK], env->MasterKnapsackCuts);
  // The levels for aggregated rows were derived before the limiter ran. Clearing them here keeps a
  // family that was just switched off from coming back through the aggregation separator.
  if (!s.cover) s.aggcover = 0;
  if (!s.master) s.aggmaster = 0;
  if (!s.gub) s.agggub = 0;
  *out = s;
}

int sepquadoacuts(NodeHandle *node, int *ncuts, WorkTimer *timers, double *stats, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const double *x = d->lpresult ? d->lpresult->x : nullptr;
  if (!x) return 0;
  // Called after each of the two separators below, so a single round can add two calls to the
  // statistics of this type.
  auto count = [&](int before) {
    if (!stats) return;
    stats[2 * T_QUADOA] += 1;
    if (*ncuts > before) stats[2 * T_QUADOA + 1] += 1;
  };
  if (pd->numqconstrs > 0 && mip->miqcp[0] > 0) {
    double ft = env->FeasibilityTol, t = 0.0, o = 0.0;
    bool recordroot = isrecordroot(node) != 0;
    // The tolerance is loosest where cuts are least needed: with FeasibilityTol = 1e-6, t is 1e-6
    // after a restart or at the record root and 1e-4 elsewhere, where o is raised from 0 to 1e-4
    // too.
    if (mip->top->treerestarts > 0) {
      t = std::max(ft, 0.0);
    } else if (recordroot) {
      t = std::max(ft, 1e-6);
    } else {
      t = std::max(ft, 1e-4);
      o = 1e-4;
    }
    int before = *ncuts;
    if (timers) worktimerstart(&timers[T_QUADOA], counter);
    int rc = sepqcouter(node, mip, x, 2, recordroot ? 0 : 1, ncuts, counter ? &counter->work : nullptr, 1e-4, t, o,
                        counter);
    if (timers) worktimerstop(&timers[T_QUADOA], counter);
    count(before);
    if (rc) return rc;
  }
  if (pd->numbilinear > 0) {
    int before = *ncuts;
    if (timers) worktimerstart(&timers[T_QUADOA], counter);
    int rc = sepsquarebilincuts(node, mip, x, ncuts, counter ? &counter->work : nullptr, counter);
    if (timers) worktimerstop(&timers[T_QUADOA], counter);
    count(before);
    if (rc) return rc;
  }
  return 0;
}

int separatecuts(NodeHandle *node, MipRelax *relax, WorkerContext *worker, int round, int *ncuts,
                 WorkTimer *timers, double *stats, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  NodeLpResult *lr = d->lpresult;
  if (!lr || !lr->x) return 0;

  double W = getmipwork(mip, -1);
  int32_t cutlimit = 0;
  int64_t nzlimit = 0;
  // With 1000 rows, 10000 nonzeros, both growth parameters at 0 and no extension, this gives 4 *
  // 1000 + 500 = 4500 cuts and 3 * 10000 + 5000 = 35000 nonzeros. The extended budgets would be
  // 9000 and 80000.
  getcutbudgets(mip, &cutlimit, &nzlimit);

  // Comes before the admission tests, so lazy constraints are still checked when the cut pool is
  // full or cuts are skipped.
  if (!isparallelsearch(mip))
    if (int rc = seplazyconstrs(mip, lr->x, 1, 0, nullptr)) return rc;

  // Admission: huge models and full pools pay for nothing.
  constexpr double NZMAX = 4e9 / 3;
  const Model *lp = relax ? relax->lpmodel : nullptr;
  if (static_cast<double>(pd->numnz) > NZMAX || (lp && static_cast<double>(lp->pdata->numnz) > NZMAX)) return 0;
  const CutPool *pool = mip->cutpool;
  if (pool && (pool->relaxlist.count >= cutlimit || pool->relaxlist.nonzeros >= nzlimit)) return 0;
  if (mip->skipcuts) return 0;
  if (pool && cutpoolneedsshrink(pool)) return 0;

  // The separators queue their cuts in the node's side effects.
  if (int rc = newsideeffects(node)) return rc;

  // Value initialization is required, because runround and freeround treat null pointers as not
  // yet built.
  Round R{};
  R.node = node;
  R.d = d;
  R.mip = mip;
  R.relax = relax;
  R.worker = worker;
  R.env = env;
  R.round = round;
  R.root = round < CUT_NODE_ROUND;
  R.ncuts = ncuts;
  R.timers = timers;
  R.stats = stats;
  R.counter = counter;
  R.x = lr->x;
  R.rc = lr->rc;
  R.n = pd->numvars;
  R.m = pd->numconstrs;
  // Cuts already in the relaxation count as rows here, so this sizes the marks and the slack part
  // of the blended point.
  R.relaxrows = R.m + (pool ? pool->relaxlist.count : 0);
  cutroundswitches(node, worker, round, timers, stats, counter, W, &R.sw);
  gateunbuilt(&R.sw);
  int rc = runround(R);
  // Runs before the status is returned, so buffers are released on failure too. It does not touch
  // the cuts already queued.
  freeround(R);
  return rc;
}

}  // namespace tvk
