// The heuristic scheduler of the search: budgets from the work meters, the
// fixed sequence of heuristics with their guards, the rotation of the
// node heuristics by residues of the node count, the blind heuristics, the
// stop test and the re-submission of a projected incumbent.
#include "heuristics/schedule.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "heuristics/banditrins.h"
#include "heuristics/binheur.h"
#include "heuristics/blind.h"
#include "heuristics/cardtwoopt.h"
#include "heuristics/dive.h"
#include "heuristics/fixedcharge.h"
#include "heuristics/fixlist.h"
#include "heuristics/greedy.h"
#include "heuristics/heurstats.h"
#include "heuristics/hintheur.h"
#include "heuristics/hailmary.h"
#include "heuristics/improve.h"
#include "heuristics/infimprove.h"
#include "heuristics/inttobin.h"
#include "heuristics/lagrange.h"
#include "heuristics/lurkheur.h"
#include "heuristics/pump.h"
#include "heuristics/pump2.h"
#include "heuristics/qubo.h"
#include "heuristics/redcost.h"
#include "heuristics/rins.h"
#include "heuristics/roundnearest.h"
#include "heuristics/roundrepair.h"
#include "heuristics/minrel.h"
#include "heuristics/shortrow.h"
#include "heuristics/nlpheur.h"
#include "heuristics/norelheur.h"
#include "heuristics/partitionheur.h"
#include "heuristics/partrelaxfix.h"
#include "heuristics/submipsolve.h"
#include "heuristics/submiprepair.h"
#include "heuristics/undercover.h"
#include "mip/mipwork.h"
#include "mip/nodeloop.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Test hook shared by all threads. A non-zero code from it replaces the heuristic's own result:
// the heuristic is not called, yet its timers are started and stopped and, outside NoRel, the run
// is still counted.
std::atomic<HeurInjectFn> injectfn{nullptr};

constexpr int OUT_OF_MEMORY = 10001;
constexpr int CALLBACK_ERROR = 10011;

// Errors a heuristic passes up through the scheduler; every other one ends
// the scheduler's call quietly.
bool passedup(int rc) { return rc == OUT_OF_MEMORY || rc == CALLBACK_ERROR; }

// A null top means the record is itself the top one, so the result can be used without a null
// test.
MipWork *topof(MipWork *mip) { return mip->top ? mip->top : mip; }

// Any of the three kinds of restart counts. Several steps below run only before the first one, or
// with a larger budget after it.
bool toprestarted(const MipWork *top) { return top->restarts > 0 || top->rootrestarts > 0 || top->treerestarts > 0; }

// The search's total work over the phase meters 0-22.
double phasework(const WorkTimer *meters, const WorkCounter *counter) {
  double s = 0;
  for (int i = 0; i < NUM_PHASE_METERS; i++) s += worktimerwork(&meters[i], counter);
  return s;
}

// Result of one step of the sequence: go on, or end the call with rc.
constexpr int GO_ON = 0;
// Any non-zero value ends the enclosing step through STEP. END has to differ from GO_ON and from
// the error codes, because finish turns it, and nothing else, into 0.
constexpr int END = -1;

// The state of one runheuristics call, handed to each step by reference. The members down to
// counter are filled by position in runheuristics, so their order must match that initializer. The
// pointers are borrowed. rand may point at the ownrand inside this object, so a copy would keep
// drawing from the original's state.
struct Sched {
  NodeHandle *node;
  WorkerContext *worker;
  MipRelax *relax;
  int rootfinal;
  int32_t *rinsfixadjust;
  int32_t *rinsallow;
  int32_t *banditruns;
  double *banditlogsum;
  double nodecount, itercount;
  WorkTimer *meters, *heurtimers;
  double *stats;
  WorkCounter *counter;

  // These members are set by runheuristics after the positional part and before schedule runs; the
  // budgets on the last line follow in setbudgets.
  MipWork *mip = nullptr, *top = nullptr;
  Env *env = nullptr;
  const ProblemData *pd = nullptr;
  RandState ownrand{0};
  RandState *rand = nullptr;
  bool root = false, sub = false;
  uint32_t n = 0;
  // H is the Heuristics setting and W the search work at the start of the call; f and g are the
  // fractions of W that give B and T. B limits the general heuristics meter, while Rr and Rb split
  // T between the fixing RINS and the bandit RINS.
  double H = 0, W = 0, f = 0, g = 0, B = 0, T = 0, Rr = 0, Rb = 0;

  // The meters are read anew at each test, whereas W and the budgets stay fixed for the call. Work
  // done by one step therefore counts against the tests of the next.
  double meter(int k) const { return worktimerwork(&meters[k], counter); }
  double timer(int code) const { return worktimerwork(&heurtimers[code], counter); }
  double runs(int code) const { return stats[heurrunstat(code)]; }
  bool incumbent() const { return hasincumbent(mip) != 0; }
  bool incorguide() const { return hasincumbentorguide(mip) != 0; }
  double cutoff() const { return getworkercutoff(worker, mip); }
  int workerindex() const { return worker ? worker->index : 0; }
  double searchwork() const { return mip->totalwork; }

  // Runs heuristic code through f under its timers, counts the run and
  // maps the result: GO_ON, END (ends with 0) or an error to pass up.
  template <class F> int run(int code, double *obj, F &&call) {
    // Callers with no interest in the objective pass null. It is reset to 1e100, meaning none, so
    // a heuristic that submits nothing is counted as a run without a solution.
    double local = 1e100;
    if (!obj) obj = &local;
    *obj = 1e100;
    HeurInjectFn hook = injectfn.load(std::memory_order_acquire);
    int rc = hook ? hook(code) : 0;
    startheurmeters(meters, heurtimers, code, counter);
    if (!rc) rc = call(obj);
    stopheurmeters(meters, heurtimers, code, counter);
    // Counted whatever the result code is, and after the timers are stopped, so a failing
    // heuristic still uses up its average in the rotation.
    countheurrun(stats, code, *obj);
    if (!rc) return GO_ON;
    return passedup(rc) ? rc : END;
  }
  bool stop() { return heurstop(mip, worker, counter) != 0; }
  // The improvement heuristic on the incumbent (code 42).
  int improve() {
    return run(HEUR_IMPROVE, nullptr, [&](double *o) {
      return improveheur(node, worker, heurtimers, mip->improvestate, o, counter);
    });
  }
  // Only worker 0, or a call without a worker, may improve the incumbent: the improvement state
  // handed to improveheur sits in the mip, not in the worker. The heuristic's own timer must also
  // stay below a fifth of B.
  bool improvecond() const { return incumbent() && timer(HEUR_IMPROVE) < 0.2 * B && workerindex() == 0; }
  // The status goes on the top record, as the proof concerns the whole search.
  void infeasible() { setmipstatus(top, 3); }
};

// Ends the call: the heuristics meter is stopped on every way out, and a
// quiet end gives 0.
int finish(Sched &s, int rc) {
  // The steps leave from places where this meter is running and from places where it is not, such
  // as the RINS part, so the stop has to tolerate a meter that is off.
  worktimerstopifon(&s.meters[METER_HEURISTICS], s.counter);
  return rc == END ? 0 : rc;
}

// A step's result other than GO_ON ends the enclosing step; a stop of the
// search ends it quietly.
#define STEP(expr)                 \
  do {                             \
    int step_rc_ = (expr);         \
    if (step_rc_) return step_rc_; \
  } while (0)
#define STOPTEST(s)             \
  do {                          \
    if ((s).stop()) return END; \
  } while (0)

// The worker's suspended box LP and sub-MIP.
int resumesuspended(Sched &s) {
  // Runs before schedule starts the heuristics meter, since each part here starts and stops a
  // meter itself. Work left over from an earlier call is finished first, and the limits are tested
  // again after it.
  WorkerContext *w = s.worker;
  if (!w) return GO_ON;
  if (w->lprelax) {
    worktimerstart(&s.meters[METER_HEURISTICS], s.counter);
    int rc = resumeboxlp(s.env, s.node, w, s.counter);
    worktimerstop(&s.meters[METER_HEURISTICS], s.counter);
    if (rc) return passedup(rc) ? rc : END;
    if (checkmiplimits(s.mip, s.counter) != 1) return END;
  }
  if (w->submipmodel) {
    // The resumed work is charged to the meter of the heuristic that suspended it, because the
    // later budget tests read those meters. For example, a resumed RINSWEIGHT sub-MIP counts
    // against rinsbudget in rinsfamily. Codes not listed fall to the general meter.
    int m = METER_HEURISTICS;
    switch (w->submipcode) {
      case HEUR_RINSFIX: m = METER_RINSFIX; break;
      case HEUR_RINSWEIGHT: m = METER_RINSWEIGHT; break;
      case HEUR_RINSFIX2: m = METER_RINSFIX2; break;
      case HEUR_RINSPOOL: m = METER_RINSPOOL; break;
      case HEUR_BANDITRINS: m = METER_BANDITRINS; break;
      case HEUR_NLP1:
      case HEUR_NLP2:
      case HEUR_NLP4: m = METER_NLPHEUR; break;
      default: break;
    }
    worktimerstart(&s.meters[m], s.counter);
    int rc = resumesubmip(s.env, s.node, w, s.counter);
    worktimerstop(&s.meters[m], s.counter);
    if (rc) return passedup(rc) ? rc : END;
    if (checkmiplimits(s.mip, s.counter) != 1) return END;
  }
  return GO_ON;
}

// Rounding, the root's greedy fixing, the QUBO heuristics,
// the improvement of the incumbent and the short heuristic.
int firstheuristics(Sched &s) {
  // The repair order is used at the root and at node counts 13, 150, 287 and so on; at the other
  // nodes the rounding runs without it.
  int full = s.root || s.n % 137 == 13;
  STEP(s.run(HEUR_ROUNDREPAIR, nullptr,
             [&](double *o) { return roundrepairheur(s.node, s.worker, o, full, s.counter); }));
  // Asks for the limits of the mip itself. STOPTEST would not do the same here: for a worker with
  // its own work limit in a parallel search, heurstop looks at that limit alone.
  if (checkmiplimits(s.mip, s.counter) != 1) return END;
  // This is mode 0 without a work limit, run at each call. The rotation runs the same code in mode
  // 1 with a budget.
  STEP(s.run(HEUR_ROUNDNEAREST, nullptr,
             [&](double *o) { return roundnearestheur(s.node, s.worker, 0, o, s.counter, 1e100); }));
  if (s.root)
    STEP(s.run(HEUR_GREEDYFIX, nullptr,
               [&](double *o) { return greedyfixheur(s.node, s.worker, o, s.counter, 0.95); }));
  if (isqubo(s.mip->model)) {
    if (s.env->TORV_PAR_QUBORANK2HEUR > 1 && s.rootfinal && s.root && !s.mip->parent) {
      int restarted = toprestarted(s.top) ? 1 : 0;
      STEP(s.run(HEUR_QUBORANK2, nullptr, [&](double *o) {
        return quborank2heur(s.node, s.worker, s.rand, o, restarted, s.counter);
      }));
    }
    // The share of the search work allowed to the QUBO heuristic shrinks with the node count. At
    // 5000 nodes and 1e10 of work the timer must be below 5e8. From 100000 nodes on the share is
    // 0, and the strict comparison then keeps the heuristic off.
    double share = s.nodecount < 1000 ? 0.1 : s.nodecount < 10000 ? 0.05 : s.nodecount < 100000 ? 0.02 : 0;
    if (s.incumbent() && s.timer(HEUR_QUBO) < share * s.searchwork())
      STEP(s.run(HEUR_QUBO, nullptr, [&](double *o) { return quboheur(s.node, s.worker, s.rand, o, s.counter); }));
  }
  STOPTEST(s);
  if (s.improvecond()) STEP(s.improve());
  STOPTEST(s);
  // Meant for models with more than ten columns per row: 100 rows need over 1000 columns. The
  // factor 10.0 makes the product a double, so a large row count can't overflow it.
  if (10.0 * s.pd->numconstrs < s.pd->numvars && s.timer(HEUR_SHORT) < 0.001 * s.W) {
    STEP(s.run(HEUR_SHORT, nullptr, [&](double *o) { return shortheur(s.node, s.worker, o, s.counter); }));
    STOPTEST(s);
  }
  return GO_ON;
}

// One code of the rotation with its budget bk.
int rotationcode(Sched &s, int k, double bk) {
  // A code that is not due returns before run, so it adds neither to the run count nor to the
  // timer.
  if (!rotationslot(k, s.n, s.root, s.rootfinal)) return GO_ON;
  NodeHandle *node = s.node;
  WorkerContext *w = s.worker;
  WorkCounter *c = s.counter;
  switch (k) {
    case HEUR_ROUNDNEAREST:
      return s.run(k, nullptr, [&](double *o) { return roundnearestheur(node, w, 1, o, c, bk); });
    case HEUR_FIXROUNDED:
      return s.run(k, nullptr, [&](double *o) { return fixroundedheur(node, w, o, c, s.root ? 0.9 : 0.95, bk); });
    case HEUR_LAGRANGE: {
      const NodeLpResult *r = node->data->lpresult;
      // The Lagrangian heuristic starts from the node's LP point and is skipped without one. Its
      // lambda ignores the objective pointer, so its runs are counted with 1e100.
      if (!r || !r->x) return GO_ON;
      return s.run(k, nullptr, [&](double *) { return lagrangeheur(node, w, s.rand, r->x, nullptr, 100, c, bk); });
    }
    case HEUR_GREEDY:
      return s.run(k, nullptr, [&](double *o) { return greedyheur(node, w, 0, o, c, bk); });
    case HEUR_RINSDIVE:
      if (s.env->TORV_PAR_RINSDIVE == 0 || !s.incorguide()) return GO_ON;
      // This dive gets half of the search work as its limit in place of bk.
      return s.run(k, nullptr, [&](double *o) { return rinsdiveheur(node, w, o, c, s.W / 2); });
    case HEUR_FIXANDDIVE1:
    case HEUR_FIXANDDIVE2:
    case HEUR_FIXANDDIVE3:
      return s.run(k, nullptr,
                   [&](double *o) { return fixanddiveheur(node, w, s.relax, s.stats, k, o, c, bk); });
    case HEUR_FIXROOTRANGE:
      return s.run(k, nullptr, [&](double *o) { return fixrootrangeheur(node, w, o, c); });
    case HEUR_CARDTWOOPT:
      if (s.env->TORV_PAR_CARDTWOOPT == 0 || !s.incumbent()) return GO_ON;
      return s.run(k, nullptr,
                   [&](double *o) { return cardtwooptheur(node, w, s.heurtimers, &s.mip->cardtwooptlast, o, c, bk); });
    case HEUR_FIXVALUE: {
      if (s.sub || s.mip->rowclasscounts[18] <= 0.1 * s.pd->numconstrs || s.incumbent()) return GO_ON;
      // The value alternates from one due node to the next because the periods in rotationslot are
      // odd: 5 gives 0, 16 gives 1, 27 gives 0, and likewise 1072 gives 1 and 1169 gives 0.
      int value = s.n % 2 == 0 ? 1 : 0;
      return s.run(k, nullptr,
                   [&](double *o) { return fixvalueheur(node, w, value, o, c, s.root ? 0.9 : 0.95, bk); });
    }
    default: return GO_ON;
  }
}

// The rotation, least-used codes (by work) first.
int rotation(Sched &s) {
  // A code added here also needs a case in rotationslot and in rotationcode, since both skip
  // unknown codes silently.
  static const int list[] = {15, 8, 16, 7, 18, 19, 20, 21, 37, 41, 55};
  constexpr int K = sizeof(list) / sizeof(list[0]);
  int codes[K];
  double keys[K];
  for (int i = 0; i < K; i++) {
    codes[i] = list[i];
    keys[i] = s.timer(list[i]);
  }
  // The order is settled once, from the timers before the first heuristic runs; the loop reads
  // each timer again for the budget.
  sortdblint(K, keys, codes);
  // At the final root without a cutoff a first solution is worth more than the budget, so the
  // three fix-and-dive codes still get their turn after B is spent. In other cases the loop breaks
  // there.
  bool divesonly = s.rootfinal && s.cutoff() >= 5e99;
  for (int i = 0; i < K; i++) {
    int k = codes[i];
    double wk = s.timer(k);
    bool dive = k == HEUR_FIXANDDIVE1 || k == HEUR_FIXANDDIVE2 || k == HEUR_FIXANDDIVE3;
    bool spent = s.meter(METER_HEURISTICS) >= s.B;
    if (spent && !divesonly) break;
    if (!spent || dive) {
      // The code's remaining room is B less its own work, plus an allowance of 1e10. It is skipped
      // when twice its average run doesn't fit. With B = 1e10 and wk = 1.2e10, bk is 8e9: after 2
      // runs the test value is 1.2e10 and it is skipped, after 4 runs it is 6e9 and it goes on. A
      // code that has not run has no average, hence r > 0.
      double bk = s.B - wk + 1e10;
      double r = s.runs(k);
      if (!(r > 0 && 2 * wk / r > bk)) STEP(rotationcode(s, k, bk));
    }
    STOPTEST(s);
  }
  return GO_ON;
}

// The forced heuristics at the root (TORV_PAR_FORCEHEUR).
int forcedheuristics(Sched &s) {
  // 0 forces nothing, -1 forces each code listed below, and another value forces just the
  // heuristic with that code. The guards on the single lines, such as the LP point for code 15,
  // still hold.
  int want = s.env->TORV_PAR_FORCEHEUR;
  if (want == 0 || !s.root) return GO_ON;
  auto on = [&](int code) { return want == -1 || want == code; };
  // The best objective a forced run reports, lower being better. Code 15 doesn't report one, so a
  // solution it finds leaves S as it was.
  double S = 1e100;
  NodeHandle *node = s.node;
  WorkerContext *w = s.worker;
  WorkCounter *c = s.counter;
  auto forced = [&](int code, auto &&call) {
    double obj = 1e100;
    int rc = s.run(code, &obj, call);
    S = std::min(S, obj);
    return rc;
  };
  if (on(8)) STEP(forced(8, [&](double *o) { return fixroundedheur(node, w, o, c, 0.9, 1e100); }));
  if (on(55)) STEP(forced(55, [&](double *o) { return fixvalueheur(node, w, 1, o, c, 0.9, 1e100); }));
  if (on(9)) STEP(forced(9, [&](double *o) { return fixcontinuousheur(node, w, o, c, 1); }));
  if (on(10)) STEP(forced(10, [&](double *o) { return shortheur(node, w, o, c); }));
  if (on(12)) STEP(forced(12, [&](double *o) { return fixintegralheur(node, w, o, c, 0.8); }));
  if (on(14)) STEP(forced(14, [&](double *o) { return fixestimateheur(node, w, o, c, 0.9); }));
  const NodeLpResult *r = node->data->lpresult;
  if (on(15) && r && r->x)
    STEP(forced(15, [&](double *) { return lagrangeheur(node, w, s.rand, r->x, nullptr, 100, c, 1e100); }));
  if (on(16)) STEP(forced(16, [&](double *o) { return greedyheur(node, w, 0, o, c, 1e100); }));
  if (on(18) && s.incorguide())
    STEP(forced(18, [&](double *o) { return rinsdiveheur(node, w, o, c, s.searchwork() / 2); }));
  for (int k = HEUR_FIXANDDIVE1; k <= HEUR_FIXANDDIVE3; k++)
    if (on(k)) STEP(forced(k, [&](double *o) { return fixanddiveheur(node, w, s.relax, s.stats, k, o, c, 1e100); }));
  if (on(22)) STEP(forced(22, [&](double *o) { return hailmaryheur(node, w, s.rand, o, c); }));
  if (on(37)) STEP(forced(37, [&](double *o) { return fixrootrangeheur(node, w, o, c); }));
  if (on(38) && node == s.mip->root && !isparallelsearch(s.mip))
    STEP(forced(38, [&](double *o) { return lurkbdheur(node, o, c); }));
  // As soon as one forced heuristic reported a solution, a RINS in mode 0 follows, with the
  // smallest heuristic budget.
  if (S < 1e100) {
    double budget = s.mip->minheurwork;
    STEP(s.run(HEUR_RINSFIX, nullptr,
               [&](double *o) { return rinsfixheur(node, w, s.rand, 0, nullptr, o, c, 0.9, budget); }));
  }
  return GO_ON;
}

// Improvement, the bandit RINS and the heuristics that follow them.
int middleheuristics(Sched &s, bool *leave) {
  Env *env = s.env;
  if (s.improvecond()) STEP(s.improve());
  STOPTEST(s);
  // Under MIPFocus 4 a tree node of the main search gets one bandit RINS here, and the END below
  // skips all later steps of the call, the ordinary RINS family included.
  if (env->MIPFocus == 4 && env->TORV_PAR_IMPROVEMETHOD != 0 && s.incorguide() && !s.root && !s.sub) {
    int nv = banditvariantcount(s.pd);
    int v = banditchoose(nv, &s.stats[banditwinstat(0)], &s.stats[banditrunstat(0)]);
    double obj = 1e100;
    STEP(s.run(HEUR_BANDITRINS, &obj, [&](double *o) {
      return rinsheur(s.node, s.worker, s.rand, v, s.banditruns, s.banditlogsum, o, s.counter, s.mip->minheurwork);
    }));
    // Feeds the result back into the run and win statistics that banditchoose reads next time. It
    // comes after STEP, so a run that ends in an error isn't credited to the variant.
    countbanditrun(s.stats, v, obj);
    *leave = true;
    return END;
  }
  const NodeLpResult *r = s.node->data->lpresult;
  if (isqp(s.mip->model) && env->DualReductions != 0 && !s.sub && env->ZeroObjNodes >= 1 && s.root &&
      s.mip->zeroobjqpruns == 0 && r && r->rc) {
    // Raised before the run, so that a failed or stopped attempt isn't repeated at the next root
    // call.
    s.mip->zeroobjqpruns++;
    int inf = 0;
    double budget = 4 * s.H * s.W;
    STEP(s.run(HEUR_ZEROOBJ, nullptr,
               [&](double *o) { return zeroobjheur(s.node, s.worker, &inf, o, 1, s.counter, budget); }));
    // The heuristic has proved that there is no solution, so the search status is set and nothing
    // more is run.
    if (inf) {
      s.infeasible();
      return END;
    }
  }
  STEP(forcedheuristics(s));
  STOPTEST(s);
  if (env->TORV_PAR_BINHEUR > 1)
    STEP(s.run(HEUR_BINARY, nullptr, [&](double *o) {
      return binaryheur(s.node, s.worker, env->TORV_PAR_BINHEUR, o, s.counter);
    }));
  STOPTEST(s);
  if (s.rootfinal)
    STEP(s.run(HEUR_FIXESTIMATE, nullptr,
               [&](double *o) { return fixestimateheur(s.node, s.worker, o, s.counter, 0.9); }));
  STOPTEST(s);
  int m = env->TORV_PAR_GREEDYHEUR;
  // Testing m > 0 first keeps the modulo from dividing by zero and the cast from turning a
  // negative setting into a huge period.
  if (m > 0 && (s.root || s.n % static_cast<uint32_t>(m) == 0)) {
    STEP(s.run(HEUR_GREEDY, nullptr,
               [&](double *o) { return greedyheur(s.node, s.worker, 0, o, s.counter, 1e100); }));
    STOPTEST(s);
  }
  return GO_ON;
}

// Hints, fixed charge, and the final root's hail mary,
// code 12, int2bin and lurking-bound heuristics.
int hintsandfinal(Sched &s) {
  Env *env = s.env;
  NodeHandle *node = s.node;
  WorkerContext *w = s.worker;
  WorkCounter *c = s.counter;
  // 0: go to the fixed charge, 1: go to the final root items, 2: skip both.
  int next = 0;
  if (env->TORV_PAR_IGNOREHINTS == 0 && s.mip->hintval && s.mip->hintpri) {
    if (s.rootfinal) STEP(s.run(HEUR_HINT, nullptr, [&](double *o) { return hintheur(node, w, s.rand, o, c); }));
    // Read without the double negation: at the root, or at node counts that are multiples of 89.
    if (!(!s.root && s.n % 89 != 0) && env->TORV_PAR_UNITCOMMITMENT == 0)
      STEP(s.run(HEUR_HINT, nullptr,
                 [&](double *o) { return hintfixheur(node, w, s.rand, s.rootfinal, o, c); }));
  }
  if (env->TORV_PAR_FIXEDCHARGE != 0 && s.mip->fixedcharge && !s.root) {
    uint32_t n = s.n;
    // The spacing widens with the node count: even counts up to 600, multiples of 29 up to 5000
    // (below 600 this adds odd ones such as 29), then multiples of 1231, the first of them 6155. A
    // node that isn't due also skips the final root items below.
    bool due = (n <= 600 && n % 2 == 0) || (n <= 5000 && n % 29 == 0) || (n > 5000 && n % 1231 == 0);
    if (!due) {
      next = 2;
    } else {
      STEP(s.run(HEUR_FIXEDCHARGE, nullptr, [&](double *) { return fixedchargeheur(node, w, c); }));
      next = 1;
    }
  }
  if (next == 2 || !s.rootfinal) return GO_ON;
  // Read once for both tests below, so a solution found by the hail mary doesn't cancel the fixing
  // heuristic that follows.
  double cut = s.cutoff();
  if (env->DualReductions != 0 && env->TORV_PAR_HAILMARY != 0 && cut > 5e99)
    STEP(s.run(HEUR_HAILMARY, nullptr, [&](double *o) { return hailmaryheur(node, w, s.rand, o, c); }));
  if (env->DualReductions != 0 && cut > 5e99)
    STEP(s.run(HEUR_FIXINTEGRAL, nullptr, [&](double *o) { return fixintegralheur(node, w, o, c, 0.8); }));
  if (env->DualReductions != 0 && !s.sub && env->TORV_PAR_INT2BINNODES != 0) {
    // The budgets of this form scale with the Heuristics setting and the work so far: H = 0.05 and
    // W = 1e10 give 1.5e9 here.
    double budget = 3 * s.H * s.W;
    STEP(s.run(HEUR_INT2BIN, nullptr, [&](double *) { return int2binheur(node, w, c, budget); }));
  }
  // The automatic setting keeps it out of sub-MIPs, as int-to-binary above:
  // a sub-MIP's own bound is not worth a second search.
  if (env->TORV_PAR_LURKBDHEUR == 1 || (env->TORV_PAR_LURKBDHEUR == -1 && !s.sub))
    STEP(s.run(HEUR_LURKBD, nullptr, [&](double *o) { return lurkbdheur(node, o, c); }));
  return GO_ON;
}

// MinRel (code 31) with MinRelNodes as the caller sets it; a proof of
// infeasibility ends the call.
int minrel(Sched &s) {
  int inf = 0;
  STEP(s.run(HEUR_MINREL, nullptr,
             [&](double *o) { return minrelheur(s.node, s.worker, &inf, o, s.counter, 1e100); }));
  if (inf) {
    s.infeasible();
    return END;
  }
  return GO_ON;
}

// NoRel, zero objective, the pumps, MinRel and the reduced-cost
// sub-MIP when the cuts did not move the root bound.
int onceheuristics(Sched &s) {
  Env *env = s.env;
  NodeHandle *node = s.node;
  WorkerContext *w = s.worker;
  WorkCounter *c = s.counter;
  MipWork *top = s.top;
  bool norel = env->TORV_PAR_NORELHEURSTAGE == 2 &&
               (env->NoRelHeurTime != 0 || env->NoRelHeurWork != 0 || env->NoRelHeurSolutions > 0);
  // NoRel runs once per search, before any node is counted; noreldone is kept on the top record so
  // that the fact outlasts this call.
  if (norel && s.rootfinal && getnodecount(top) == 0 && !top->noreldone && !s.sub) {
    double before = getincumbentobj(s.mip);
    // NoRel takes the mip and not a node and doesn't go through run. Hook, timer and error mapping
    // are therefore repeated here, and no run is counted in the statistics.
    HeurInjectFn hook = injectfn.load(std::memory_order_acquire);
    int rc = hook ? hook(HEUR_NOREL) : 0;
    worktimerstart(&s.heurtimers[HEUR_NOREL], c);
    if (!rc) rc = norelheur(s.mip, s.relax ? s.relax->lpmodel : nullptr, c);
    worktimerstop(&s.heurtimers[HEUR_NOREL], c);
    // Set before the result is looked at, so a NoRel that failed isn't started again.
    top->noreldone = 1;
    if (rc) return passedup(rc) ? rc : END;
    // The two-exchange follows only if NoRel itself lowered the incumbent objective, which is why
    // the value was saved beforehand.
    if (env->TORV_PAR_CARDTWOOPT > 0 && s.incumbent() && getincumbentobj(s.mip) < before)
      STEP(s.run(HEUR_CARDTWOOPT, nullptr, [&](double *o) {
        return cardtwooptheur(node, w, s.heurtimers, &s.mip->cardtwooptlast, o, c, 1e100);
      }));
  }
  double cut = s.cutoff();
  if (s.rootfinal && s.mip->objgran >= 0 && env->DualReductions != 0 && gettargetobj(s.mip) > 5e99 && cut > 5e99) {
    // A sub-MIP gets the smallest allowance and a restarted search the largest. With H = 0.05 and
    // W = 1e10 the budgets are 5e8 in a sub-MIP, 1.5e10 after a restart and 2e9 otherwise.
    double k = s.sub ? 1 : toprestarted(top) ? 30 : 4;
    double budget = k * s.H * s.W;
    int inf = 0;
    STEP(s.run(HEUR_ZEROOBJ, nullptr, [&](double *o) { return zeroobjheur(node, w, &inf, o, 0, c, budget); }));
    if (inf) {
      s.infeasible();
      return END;
    }
  }
  if (s.rootfinal && !s.sub && env->PumpPasses != 0 && !toprestarted(top) && top->pumpruns == 0) {
    // Counted before the call, so the pump gets one attempt whatever its outcome.
    top->pumpruns++;
    STEP(s.run(HEUR_FEASPUMP, nullptr, [&](double *) { return feaspumpheur(node, s.relax, c); }));
  }
  // The randomised rounding pump runs where an environment asks for it
  // (a root helper on an all-binary model sets the internal switch).
  if (s.rootfinal && env->TORV_PAR_SLAMHEUR == 1)
    STEP(s.run(HEUR_FEASPUMP, nullptr, [&](double *) { return slampumpheur(node, c); }));
  if (env->MinRelNodes > 0) {
    if (s.rootfinal && !s.sub && getnodecount(top) == 0 && s.cutoff() > 5e99) STEP(minrel(s));
  } else if (env->MinRelNodes == -1 && top->minrelrequest > 0) {
    int r = top->minrelrequest;
    // minrelheur takes its node count from the environment, so the request is written there for
    // the length of the call. From the second request on the focus is changed to 1 as well. Both
    // settings must be put back before STEP(rc), which may return.
    int savednodes = env->MinRelNodes, savedfocus = env->MIPFocus;
    env->MinRelNodes = r;
    if (top->minreldone > 0) env->MIPFocus = 1;
    int rc = minrel(s);
    top->minrelrequest = 0;
    top->minreldone += r;
    env->MinRelNodes = savednodes;
    env->MIPFocus = savedfocus;
    STEP(rc);
  }
  if (s.rootfinal && s.mip->objgran >= 0 && std::fabs(s.mip->rootpair[0] - s.mip->rootpair[1]) < 1e-10) {
    double budget = s.W;
    STEP(s.run(HEUR_REDCOST, nullptr,
               [&](double *o) { return reducedcostheur(node, w, s.relax, o, c, budget); }));
  }
  return GO_ON;
}

// Infeasibility improvement, binary node heuristic and
// undercover.
int lateheuristics(Sched &s) {
  Env *env = s.env;
  NodeHandle *node = s.node;
  WorkerContext *w = s.worker;
  WorkCounter *c = s.counter;
  MipWork *top = s.top;
  int ii = env->TORV_PAR_INFIMPROVEHEUR;
  // Only for the main search, below the root and as long as there is no incumbent. A setting above
  // 1 is enough by itself; any other non-zero one also needs an earlier restart and an objgran
  // other than -1e100.
  if (ii != 0 && !s.root && !s.sub && !s.mip->parent && !s.incumbent() &&
      s.timer(HEUR_INFIMPROVE) < 0.05 * s.searchwork() &&
      (ii > 1 || (toprestarted(top) && s.mip->objgran != -1e100))) {
    double budget = s.mip->minheurwork;
    STEP(s.run(HEUR_INFIMPROVE, nullptr,
               [&](double *o) { return infimproveheur(node, w, s.rand, o, c, budget); }));
  }
  // Half of W less what the code has used. Below 1e8 a run isn't worth starting, and above 1e9 it
  // is cut. With W = 4e9, a timer of 5e8 leaves 1.5e9 and the budget is 1e9; a timer of 1.95e9
  // leaves 5e7 and nothing runs.
  double room = s.W / 2 - s.timer(HEUR_SETPARTITION);
  if (getnodecount(top) >= 100 && env->TORV_PAR_BINHEUR > 0 && s.mip->setpartflag && room >= 1e8) {
    double budget = std::min(room, 1e9);
    STEP(s.run(HEUR_SETPARTITION, nullptr, [&](double *o) { return setpartitionheur(node, w, o, c, budget); }));
  }
  if (s.rootfinal && env->TORV_PAR_UNDERCOVERHEUR != 0 && hasqcornl(s.mip->model)) {
    // The 1e6 is the smallest budget handed out, so the test u >= 1e6 says that the timer has not
    // passed 4 * H * W.
    double u = 4 * s.H * s.W - s.timer(HEUR_UNDERCOVER) + 1e6;
    if (u >= 1e6)
      STEP(s.run(HEUR_UNDERCOVER, nullptr,
                 [&](double *o) { return undercoverheur(node, w, s.relax, o, c, u); }));
  }
  return GO_ON;
}

// The NLP heuristic's variant, for models with product terms or
// function constraints.
int nlpheuristic(Sched &s) {
  Env *env = s.env;
  // The automatic setting -1 acts as 3. A setting of 1 limits the heuristic to the first run at
  // depth 0 and the final root, as the test for it comes after those two cases.
  int p = env->NLPHeur == -1 ? 3 : env->NLPHeur;
  if (p == 0 || s.sub || s.H <= 0) return GO_ON;
  if (s.pd->numbilinear == 0 && !hasfuncconstr(s.mip->model)) return GO_ON;
  double *st = s.stats;
  const NodeData *d = s.node->data;
  int code = 0;
  double m10 = s.meter(METER_NLPHEUR);
  // The order of the cases matters: the first run at depth 0 takes NLP1 even at the final root,
  // and later runs at the final root take NLP2. Only then do the setting, the run count and the
  // budget decide.
  if (st[STAT_NLPRUNS] == 0 && d->depth == 0) {
    code = HEUR_NLP1;
  } else if (s.rootfinal) {
    code = HEUR_NLP2;
  } else if (p == 1 || st[STAT_NLPRUNS] >= 2e9) {
    return GO_ON;
  } else if (s.pd->numint == 0) {
    // The node relaxation records carry no nonlinear-model flags, so only a
    // model without integer columns takes this branch. Nodes keep no
    // reference depth either: 0 is the root's.
    double factor = s.worker ? s.worker->nlpfactor : 1.1, refdepth = 0;
    // With refdepth at 0 the product is 0 whatever the factor is, so each node below depth 0
    // passes this part of the test.
    if (p != 2 && m10 < s.B && d->depth > refdepth * factor) code = HEUR_NLP4;
  } else if (m10 < 2 * s.B) {
    code = HEUR_NLP3;
  } else {
    // Records a node where the budget alone kept the heuristic from running.
    st[STAT_NLPSKIPPED] += 1;
  }
  if (!code) return GO_ON;
  return s.run(code, nullptr,
               [&](double *o) { return runnlpheur(code, s.node, s.worker, s.relax, st, o, s.counter); });
}

// The RINS family; at the root only modes 0 and 1.
int rinsfamily(Sched &s) {
  Env *env = s.env;
  NodeHandle *node = s.node;
  WorkerContext *w = s.worker;
  WorkCounter *c = s.counter;
  MipWork *mip = s.mip, *top = s.top;
  double minwork = mip->minheurwork;
  bool on = s.incorguide() && env->RINS != 0;
  uint32_t n = s.n;
  if (on && s.meter(METER_RINSFIX) < s.Rr && s.rinsallow[1]) {
    // At the root each odd cut round is due. In the tree it takes 54 nodes since the last mark or,
    // up to node 5000, 540 iterations, so nodes with long LPs reach it sooner.
    bool due = s.root ? mip->rootrounds % 2 == 1
                      : s.nodecount - top->rins1node >= 54 || (n <= 5000 && s.itercount - top->rins1iter >= 540);
    if (due) {
      // A run may use as much as the meter has collected so far, but not less than minwork. With
      // 3e9 on the meter the next run gets 3e9, so the total about doubles per run until the test
      // against Rr stops it.
      double budget = std::max(s.meter(METER_RINSFIX), minwork);
      double frac = mip->rinsfixfrac;
      STEP(s.run(HEUR_RINSFIX, nullptr, [&](double *o) {
        return rinsfixheur(node, w, s.rand, 1, s.rinsfixadjust, o, c, frac, budget);
      }));
      STOPTEST(s);
    }
  }
  // Mode 0 shares its meter with mode 1 above. The extra tenth of Rr leaves it some room once mode
  // 1 has used up the common budget.
  if (on && s.meter(METER_RINSFIX) < 1.1 * s.Rr && s.rinsallow[0]) {
    // A negative value means that the heuristic isn't due.
    double frac = -1;
    int cols = s.pd->numvars;
    if (s.rootfinal) {
      if (!s.sub || cols <= 100) frac = 0.75;
    } else if (s.root) {
      if (cols <= 100) frac = 0.75;
    } else {
      // Distance in nodes and iterations from the last mode 0 mark. With H = 0.05, 2000 nodes at n
      // = 3000 give 0.75, while 5000 nodes at n = 20000 give no run, as 10142 are needed there.
      // From H = 0.5 on, 202 nodes are enough for 0.01.
      double d = s.nodecount - top->rins0node, e = s.itercount - top->rins0iter;
      if (s.H >= 0.5 && (d >= 202 || (n <= 5000 && e >= 2020))) frac = 0.01;
      else if (n <= 10000 && (d >= 1968 || (n <= 5000 && e >= 19680))) frac = 0.75;
      else if (n > 10000 && d >= 10142) frac = 0.01;
    }
    if (frac >= 0) {
      double budget = std::max(s.meter(METER_RINSFIX), minwork);
      STEP(s.run(HEUR_RINSFIX, nullptr,
                 [&](double *o) { return rinsfixheur(node, w, s.rand, 0, nullptr, o, c, frac, budget); }));
      STOPTEST(s);
    }
  }
  // The remaining variants belong to the tree; the final root has had its share above.
  if (s.root) return GO_ON;
  // This variant and the next have a meter and a budget of their own in the mip, so they neither
  // use up Rr nor depend on it.
  if (on && s.meter(METER_RINSWEIGHT) < mip->rinsbudget) {
    double budget = std::max(s.meter(METER_RINSWEIGHT), minwork);
    STEP(s.run(HEUR_RINSWEIGHT, nullptr,
               [&](double *o) { return rinsweightheur(node, w, s.rand, s.rinsfixadjust, o, c, budget); }));
    STOPTEST(s);
  }
  if (on && s.meter(METER_RINSFIX2) < mip->rins2budget) {
    double budget = std::max(s.meter(METER_RINSFIX2), minwork);
    STEP(s.run(HEUR_RINSFIX2, nullptr,
               [&](double *o) { return rinsfixheur(node, w, s.rand, 2, nullptr, o, c, 0.01, budget); }));
    STOPTEST(s);
  }
  // Read before the run. If the pool RINS finds a new incumbent at a later node, the mark set
  // below still names the old node, and the new incumbent can trigger another run.
  double incnode = getincumbentnode(mip);
  if (!s.sub && w && s.meter(METER_RINSPOOL) < 0.05 * s.searchwork() && getsolfoundcount(mip) > 2 &&
      s.nodecount - incnode >= 1000 && w->rins26solnode < incnode) {
    STEP(s.run(HEUR_RINSPOOL, nullptr,
               [&](double *o) { return rinspoolheur(node, w, s.rand, o, c, minwork); }));
    // One run per incumbent and worker: the condition above holds again only when the incumbent
    // comes from a later node than this.
    w->rins26solnode = incnode;
    STOPTEST(s);
  }
  return GO_ON;
}

// The periodic RINS and the bandit RINS.
int periodicrins(Sched &s) {
  Env *env = s.env;
  MipWork *mip = s.mip;
  int m = env->RINS;
  // Only an explicit positive RINS frequency counts here; it also keeps the modulo below defined.
  if (s.incorguide() && m > 0 && !s.sub) {
    // Scales the budget, 0 meaning not due. With a frequency of 100, node 100 gets 0.7, node 200
    // and later multiples 0.8, and the final root 2.
    double factor = 0;
    if (s.rootfinal) factor = 2;
    else if (!s.root && s.n % static_cast<uint32_t>(m) == 0) factor = s.nodecount < 2.0 * m ? 0.7 : 0.8;
    if (factor > 0 && s.meter(METER_RINSFIX) <= 0.9 * s.searchwork()) {
      double budget = std::max(s.meter(METER_RINSFIX), mip->minheurwork) * factor;
      STEP(s.run(HEUR_RINSFIX, nullptr, [&](double *o) {
        return rinsfixheur(s.node, s.worker, s.rand, 0, nullptr, o, s.counter, 0.01, budget);
      }));
      STOPTEST(s);
    }
  }
  // Unlike the periodic part, this also runs under a negative RINS setting. It draws on Rb and its
  // own meter, not on the work of the fixing RINS.
  if (s.incorguide() && m != 0 && s.meter(METER_BANDITRINS) < s.Rb && s.rinsallow[3]) {
    MipWork *top = s.top;
    bool due = s.root ? mip->rootrounds % 2 == 1
                      : s.nodecount - top->banditnode >= 52 ||
                            (s.n <= 5000 && s.itercount - top->bandititer >= 520);
    if (due) {
      int v = banditchoose(banditvariantcount(s.pd), &s.stats[banditwinstat(0)], &s.stats[banditrunstat(0)]);
      double budget = std::max(s.meter(METER_BANDITRINS), mip->minheurwork);
      double obj = 1e100;
      STEP(s.run(HEUR_BANDITRINS, &obj, [&](double *o) {
        return rinsheur(s.node, s.worker, s.rand, v, s.banditruns, s.banditlogsum, o, s.counter, budget);
      }));
      countbanditrun(s.stats, v, obj);
      STOPTEST(s);
    }
  }
  return GO_ON;
}

// Partition heuristics and the bound-rounding code 12.
int partitionheuristics(Sched &s) {
  Env *env = s.env;
  MipWork *mip = s.mip;
  NodeHandle *node = s.node;
  WorkerContext *w = s.worker;
  WorkCounter *c = s.counter;
  if (mip->partition) {
    if (s.incorguide() && env->RINS != 0 && !s.root) {
      double t = s.timer(HEUR_PARTITION);
      // In the tree the bit 2 of PartitionPlace must be set, and the worker must have done more
      // nodes than there are threads.
      if (t < 0.1 * s.W && w && w->nodecount > mip->threads && (env->PartitionPlace & 2)) {
        double budget = std::max(t, mip->minheurwork);
        STEP(s.run(HEUR_PARTITION, nullptr,
                   [&](double *o) { return partitiondive(node, w, s.rand, o, c, budget); }));
      }
    } else if (s.rootfinal && env->TORV_PAR_PARTRELAXANDFIXHEUR != 0 && !s.sub && !toprestarted(s.top)) {
      // Used as bits: 1 runs the heuristic with argument 1 and 2 runs it with -1, in this order,
      // so 3 runs both.
      int v = env->TORV_PAR_PARTRELAXANDFIXHEUR;
      if (v & 1)
        STEP(s.run(HEUR_PARTRELAXFIX, nullptr, [&](double *o) { return partrelaxfixheur(node, w, 1, o, c); }));
      if (v & 2)
        STEP(s.run(HEUR_PARTRELAXFIX, nullptr, [&](double *o) { return partrelaxfixheur(node, w, -1, o, c); }));
    }
  }
  // When a single solution ends the search, this quick fixing is worth a try. It runs under the
  // code of the integral fixing heuristic and shares its timer and run count.
  if (env->SolutionLimit == 1 && !s.sub && s.rootfinal)
    STEP(s.run(HEUR_FIXINTEGRAL, nullptr, [&](double *o) { return fixatboundheur(node, w, o, c); }));
  int place = env->PartitionPlace;
  // At the root, bit 8 places the partition heuristic after the first cut round and bit 4 at the
  // final root. It stays out of parallel searches and restarted ones.
  if (!isparallelsearch(mip) && mip->partition && s.incumbent() && !toprestarted(s.top) && s.root &&
      ((mip->rootrounds == 1 && (place & 8)) || (s.rootfinal && (place & 4))))
    STEP(s.run(HEUR_PARTITION, nullptr, [&](double *o) { return partitionheur(node, 0, o, c); }));
  return GO_ON;
}

// The budgets of the call.
void setbudgets(Sched &s) {
  MipWork *mip = s.mip;
  const ProblemData *pd = s.pd;
  if (s.root) {
    double mult = rootsizemult(rootsizeclass(pd->numconstrs, pd->numvars));
    // At the root both fractions are the same and grow with the model size. With H = 0.05 and a
    // setting of 1, a model of 35800 rows and 68900 columns falls into class 3 and gets 0.15.
    s.f = s.g = s.H * s.env->TORV_PAR_ROOTHEURMULT * mult;
  } else {
    // q tells how far the bound has moved from the root value towards the cutoff: root 100, bound
    // 102 and cutoff 200 give 0.02. A cutoff of 1e100 makes q almost 0, which nodefractions
    // rewards most; a gap that isn't positive gives 1 and no such raise.
    double b = getbestbound(mip, 0), r = mip->rootpair[1];
    double denom = s.cutoff() - r;
    double q = denom > 0 ? (b - r) / denom : 1;
    double incnode = getincumbentnode(mip);
    // Without an incumbent from a known node the distance is 1e100, which switches off the bonus
    // for a recent solution.
    double since = getsolcount(mip) > 0 && incnode >= 0 ? s.nodecount - incnode : 1e100;
    nodefractions(s.H, s.W, s.meter(METER_HEURISTICS), q, since, s.nodecount, &s.f, &s.g);
  }
  int fewint = pd->numint < 0.01 * pd->numvars ? 1 : 0;
  HeurBudgets hb = heurbudgets(s.H, mip->quickdive, s.f, s.g, s.W, s.sub ? 1 : 0, fewint, getnodecount(s.top),
                               mip->threads);
  s.B = hb.B;
  s.T = hb.T;
  s.Rr = hb.Rr;
  s.Rb = hb.Rb;
}

// W and the budgets come first, since each later test rests on them. The heuristics meter is
// started after the suspended work, which meters itself, and is off during the NLP and RINS steps,
// which test their budgets on other meters. The improvement is offered again after the steps that
// may have found a new incumbent.
int schedule(Sched &s) {
  s.W = phasework(s.meters, s.counter);
  setbudgets(s);
  STEP(resumesuspended(s));
  worktimerstart(&s.meters[METER_HEURISTICS], s.counter);
  STEP(firstheuristics(s));
  STEP(rotation(s));
  bool leave = false;
  STEP(middleheuristics(s, &leave));
  STEP(hintsandfinal(s));
  STOPTEST(s);
  STEP(onceheuristics(s));
  STOPTEST(s);
  STEP(lateheuristics(s));
  STOPTEST(s);
  if (s.improvecond()) STEP(s.improve());
  worktimerstop(&s.meters[METER_HEURISTICS], s.counter);
  STEP(nlpheuristic(s));
  STOPTEST(s);
  STEP(rinsfamily(s));
  STEP(periodicrins(s));
  worktimerstart(&s.meters[METER_HEURISTICS], s.counter);
  if (s.improvecond()) STEP(s.improve());
  STOPTEST(s);
  STEP(partitionheuristics(s));
  STOPTEST(s);
  // The last attempt is bound by B as a whole and not by the fifth of it that improvecond allows
  // to the heuristic's own timer.
  if (s.incumbent() && s.meter(METER_HEURISTICS) < s.B && s.workerindex() == 0) STEP(s.improve());
  STOPTEST(s);
  return GO_ON;
}

// Projects x onto lb, ub column by column; the number of entries changed.
int clipandround(int n, const char *vtype, double *x, const double *lb, const double *ub) {
  // Differences within the tolerance are left alone and not counted, so a result of 0 tells
  // resubmitincumbent that the point is fine as it stands.
  int changes = 0;
  for (int j = 0; j < n; j++) {
    double v = x[j], l = lb[j], u = ub[j];
    char t = vtype[j];
    bool integer = t == 'B' || t == 'I' || t == 'N';
    bool semi = t == 'S' || t == 'N';
    double tol = integer ? 1e-5 : 1e-6;
    if (v >= 1e101) {
      // An entry of 1e101 or more carries no value. It becomes 0 if the bounds allow that,
      // otherwise the bound nearer to zero: [0,10] gives 0, [2,5] gives 2 and [-5,-1] gives -1.
      v = l <= 0 && 0 <= u ? 0 : l > -1e30 && l >= 0 ? l : u;
    } else if (semi && std::fabs(v) <= tol) {
      // Zero is a value of a semi-continuous column whatever its bounds.
      v = 0;
    } else {
      // Clipping comes before rounding. For an integer column with bounds 0 and 3, 3.2 becomes 3,
      // 2.4 becomes 2 and 3.000005 stays, being within 1e-5 of both the bound and an integer.
      if (v < l - tol) v = l;
      else if (v > u + tol) v = u;
      if (integer && std::fabs(v - std::round(v)) > 1e-5) v = std::round(v);
    }
    if (v != x[j]) {
      x[j] = v;
      changes++;
    }
  }
  return changes;
}

}  // namespace

// The release store pairs with the acquire loads at the calls, so a thread that sees the hook also
// sees what was set up before it. A null pointer removes the hook.
void setheurinject(HeurInjectFn fn) { injectfn.store(fn, std::memory_order_release); }

// Finds the nearest of six model sizes by squared distance; on a tie the later class wins. 20000
// rows and 30000 columns lie about 1.4e8 from the third centre and 1.8e9 from the fourth, so the
// class is 2.
int rootsizeclass(double rows, double cols) {
  static const double centre[6][2] = {{796, 783},       {1810, 3910},     {10700, 22500},
                                      {35800, 68900},   {103000, 245000}, {192000, 230000}};
  int best = 0;
  double bestd = 0;
  for (int k = 0; k < 6; k++) {
    double dr = rows - centre[k][0], dc = cols - centre[k][1];
    double d = dr * dr + dc * dc;
    if (k == 0 || d <= bestd) {
      best = k;
      bestd = d;
    }
  }
  return best;
}

double rootsizemult(int cls) { return cls <= 1 ? 1 : cls == 2 ? 2 : 3; }

// Different residues spread the codes over the nodes, and the periods grow after node 1000 to keep
// the cost down. Off the root, n = 18 is due for GREEDY (18 % 11 = 7) and RINSDIVE (18 % 9 = 0)
// and for nothing else.
int rotationslot(int code, uint32_t n, int atroot, int rootfinal) {
  bool small = n <= 1000, large = n > 1000;
  switch (code) {
    case HEUR_ROUNDNEAREST: return small && n % 91 == 0;
    case HEUR_FIXROUNDED: return atroot || (small && n % 11 == 4) || (large && n % 97 == 4);
    case HEUR_LAGRANGE: return n % 97 == 0;
    case HEUR_GREEDY: return atroot || (small && n % 11 == 7) || (large && n % 97 == 7);
    case HEUR_RINSDIVE:
      return rootfinal || (!atroot && ((n <= 100 && n % 9 == 0) || (small && n % 101 == 0) ||
                                       (large && n % 1002 == 0)));
    case HEUR_FIXANDDIVE1:
    case HEUR_FIXANDDIVE2:
    case HEUR_FIXANDDIVE3: {
      // Gives the residues 0, 3 and 6, so that nodes 8, 11 and 14 take the three dives in turn.
      // This relies on the three codes being consecutive.
      uint32_t r = 3 * static_cast<uint32_t>(code - HEUR_FIXANDDIVE1);
      return rootfinal || (!atroot && ((n <= 100 && n % 8 == r) || (small && n % 94 == r) || n % 997 == r));
    }
    case HEUR_FIXROOTRANGE: return rootfinal || (small && n % 97 == 9) || (large && n % 983 == 9);
    case HEUR_CARDTWOOPT: return atroot || (small && n % 93 == 3) || (large && n % 979 == 3);
    case HEUR_FIXVALUE: return atroot || (small && n % 11 == 5) || (large && n % 97 == 5);
    default: return 0;
  }
}

// Sets the fraction f for the general budget and g for the RINS budget at a tree node; g is never
// below f.
void nodefractions(double H, double W, double w4, double q, double sinceinc, double nodecount, double *f,
                   double *g) {
  *f = H / 2;
  // With a large H the RINS fraction is what the general heuristics have left over, but at least
  // half of H. For example, H = 0.5 with 1e9 of 1e10 work spent gives g = 0.4 and f = 0.25.
  if (H >= 0.25) {
    *g = std::max(H / 2, H - (W > 0 ? w4 / W : 0));
    return;
  }
  // The less the bound has moved, the more goes to RINS: with H = 0.05, q below 0.01 gives g =
  // 0.2. From q = 0.1 on only a recent incumbent adds to it: at 40000 nodes g is 0.025 + 0.05 *
  // 0.25 = 0.0375. A node count of 0 gives an infinite quotient, which the minimum cuts to 1.
  if (q < 0.01) {
    *g = 4 * H;
    *f = H;
  } else if (q < 0.05) {
    *g = 2 * H;
    *f = H;
  } else if (q < 0.1) {
    *g = *f = H;
  } else if (sinceinc <= 10000) {
    *g = *f + 0.05 * std::min(1.0, 10000 / nodecount);
  } else {
    *g = *f;
  }
}

HeurBudgets heurbudgets(double H, int quickdive, double f, double g, double W, int submip, int fewint,
                        double nodestaken, int threads) {
  HeurBudgets b{0, 0, 0, 0};
  // An exact comparison: only a Heuristics value of 0.05 together with quickdive leaves all
  // budgets at zero. A nearby value such as 0.06 keeps them.
  if (!(H == 0.05 && quickdive)) {
    double offset = submip ? 1e5 : 1e7;
    // The offset lets heuristics start while W is still small: f = 0.025 and W = 1e9 give 3.5e7,
    // of which 1e7 is offset. A fraction of 0 gets no offset, so its budget stays 0.
    b.B = f * W + (f > 0 ? offset : 0);
    b.T = g * W + (g > 0 ? offset : 0);
  }
  // With hardly any integer columns, RINS waits until two nodes per thread are taken and then gets
  // a tenth of T. For T = 3e8 that is Rb = 1e7 and Rr = 2e7, against 1e8 and 2e8 in the usual
  // case.
  if (fewint) {
    if (nodestaken >= 2.0 * threads) {
      b.Rb = (b.T / 10) / 3;
      b.Rr = b.T / 10 - b.Rb;
    }
  } else {
    b.Rb = b.T / 3;
    b.Rr = b.T - b.Rb;
  }
  return b;
}

// In a parallel search a worker with a work limit stops by its own work, with 1e7 of grace, and
// doesn't look at the limits of the mip here. In all other cases anything but 1 from
// checkmiplimits means stop.
int heurstop(MipWork *mip, WorkerContext *worker, WorkCounter *counter) {
  if (worker && worker->heurworklimit < 1e100 && isparallelsearch(mip))
    return getworkerwork(worker, counter) > worker->heurworklimit + 1e7 ? 1 : 0;
  return checkmiplimits(mip, counter) != 1 ? 1 : 0;
}

int runheuristics(NodeHandle *node, WorkerContext *worker, MipRelax *relax, int rootfinal, int32_t *rinsfixadjust,
                  int32_t *rinsallow, int32_t *banditruns, double *banditlogsum, double nodecount, double itercount,
                  WorkTimer *meters, WorkTimer *heurtimers, double *stats, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  if (env->Heuristics == 0) return 0;
  if (checkmiplimits(mip, counter) != 1) return 0;
  // Only the leading members are given here, in the order of their declaration; the rest start
  // from their defaults and are set below.
  Sched s{node, worker, relax, rootfinal, rinsfixadjust, rinsallow, banditruns, banditlogsum, nodecount, itercount,
          meters, heurtimers, stats, counter};
  s.mip = mip;
  s.top = topof(mip);
  s.env = env;
  s.pd = mip->model->pdata;
  s.H = env->Heuristics;
  s.root = node == mip->root;
  s.sub = env->submiplevel != 0;
  // Limits the count to the 32-bit range before the cast, because converting a double outside that
  // range is undefined. Negative counts become 0.
  s.n = nodecount >= 4294967295.0 ? 4294967295u : nodecount > 0 ? static_cast<uint32_t>(nodecount) : 0u;
  if (relax && relax->lpmodel) {
    static_assert(sizeof(RandState) == sizeof(relax->lpmodel->randstate), "random state layout");
    // Draws from the state of the relaxation's model, so the sequence goes on from call to call.
    // The assertion above protects this view of the state.
    s.rand = reinterpret_cast<RandState *>(&relax->lpmodel->randstate);
  } else {
    // Without that model each call starts from the seed again and draws the same sequence.
    s.ownrand.state = static_cast<uint64_t>(static_cast<int64_t>(env->Seed));
    s.rand = &s.ownrand;
  }
  return finish(s, schedule(s));
}

int runblindheurs(NodeHandle *node, WorkerContext *worker, int full, WorkTimer *heurtimers, double *stats,
                  WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  if (env->Heuristics == 0) return 0;
  const ProblemData *pd = mip->model->pdata;
  // The budget is a limit for the local timer and grows with the model: 1e5 nonzeros, 1000 rows
  // and 2000 columns add 1.03e9 to the work done so far. A call that isn't full gets a quarter of
  // the sum.
  double budget = mip->totalwork + 1e4 * static_cast<double>(pd->numnz) +
                  1e4 * (static_cast<double>(pd->numconstrs) + pd->numvars);
  if (!full) budget *= 0.25;
  WorkTimer local;
  worktimerinit(&local, 0);
  worktimerstart(&local, counter);
  worktimersetbudget(&local, budget);
  MipWork *top = topof(mip);
  // The counterpart of Sched::run for this entry: it uses the heuristic's timer but no phase
  // meter, and returns the raw code, which each caller filters through passedup.
  auto call = [&](int code, auto &&f) {
    double obj = 1e100;
    HeurInjectFn hook = injectfn.load(std::memory_order_acquire);
    int rc = hook ? hook(code) : 0;
    worktimerstart(&heurtimers[code], counter);
    if (!rc) rc = f(&obj);
    worktimerstop(&heurtimers[code], counter);
    countheurrun(stats, code, obj);
    return rc;
  };
  auto goes = [&] { return checkmiplimits(mip, counter) == 1 && !worktimerbudgetspent(&local, counter); };
  int rc = 0;
  const NodeLpResult *r = node->data->lpresult;
  if (hasincumbent(mip) && env->submiplevel == 0 && !toprestarted(top) && !(r && r->x) && !mip->parent) {
    rc = call(HEUR_IMPROVE, [&](double *o) {
      return improveheur(node, worker, heurtimers, mip->improvestate, o, counter);
    });
    // Also covers a result of 0 with the limits or the budget used up: passedup(0) is false, so
    // the call ends with 0.
    if (rc || !goes()) return passedup(rc) ? rc : 0;
  }
  // The heuristics below look for a first solution, so a known cutoff makes them pointless.
  if (getworkercutoff(worker, mip) < 5e99) return 0;
  if (full && env->TORV_PAR_BINHEUR != 0) {
    rc = call(HEUR_BINARY, [&](double *o) { return binaryheur(node, worker, env->TORV_PAR_BINHEUR, o, counter); });
    if (rc) return passedup(rc) ? rc : 0;
  }
  if (node->data->status == NODE_INFEASIBLE) setmipstatus(top, 3);
  // Goes from mode 4 down to 0 and tests limits and budget before each one, as a mode may use up
  // what is left.
  for (int mode = 4; mode >= 0; mode--) {
    if (!goes()) return 0;
    rc = call(HEUR_BLIND, [&](double *o) { return blindheur(node, worker, mode, o, &local, counter); });
    if (rc) return passedup(rc) ? rc : 0;
  }
  return 0;
}

// Clips and rounds a copy of the point to the global bounds, repairs it if that broke a
// constraint, and submits the result. A point that needs no change isn't submitted and gives 0.
// The caller's point is never written.
int resubmitincumbent(Model *model, MipWork *mip, NodeHandle *node, const double *point, int code,
                      WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  double before = 0;
  if (int rc = evalobj(model, point, &before)) return rc;
  // At least one element is requested, so a model without columns can't get a null pointer that
  // looks like a lack of memory.
  double *x = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
  if (!x) return OUT_OF_MEMORY;
  std::memcpy(x, point, sizeof(double) * static_cast<size_t>(n));
  int rc = 0;
  if (clipandround(n, pd->vtype, x, getgloballb(mip), getglobalub(mip)) == 0) {
    envfree(env, x);
    return 0;
  }
  double viol = 0, intviol = 0, obj = 0;
  rc = maxsolvio(model, x, 1, &viol, &intviol, 0);
  if (!rc && (viol > 1e-6 || intviol > env->IntFeasTol)) {
    // The repair starts from the objective of the point as it was given and may replace x. A value
    // of 1e101 or more afterwards means that no repaired point was found, and the call ends
    // quietly.
    obj = before;
    rc = repairsolsubmip(mip, x, &obj, counter);
    if (!rc && obj >= 1e101) {
      envfree(env, x);
      return 0;
    }
  }
  // Clipping, rounding or the repair has changed x, so the objective is computed anew from the
  // point that is submitted.
  if (!rc) rc = evalobj(model, x, &obj);
  if (!rc) {
    double out = 1e100;
    // The flag added to the code marks the solution as a resubmission of one that the heuristic
    // found earlier.
    rc = addheursol(node, nullptr, x, code | HEUR_RESUBMITTED, &out, counter, obj);
  }
  envfree(env, x);
  return rc;
}

}  // namespace tvk
