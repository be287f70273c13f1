// The LP presolve driver: builds the working model of a continuous model in
// the compressed form, runs the LP reductions in a fixed order of phases
// and passes, each under its own work timer, stops by a progress rule, a
// pass limit, a work limit and a step limit, builds the presolved model and
// the presolve record on the model, and frees the working model.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/errors.h"
#include "env/env.h"
#include "env/log.h"
#include "model/callback.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/lpcsderived.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepsoc.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "presolve/prepstubs.h"
#include "presolve/prepsymm.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Reduction timers, one per group of call sites.
enum Timer {
  T_COLPASS = 0,  // prepfixsmallrange, prepcolpassarr
  T_AGGREGATE,    // prepchainelim, prepaggregatearr
  T_REDUNDANT,
  T_DUALBOUNDS,
  T_PARALLEL,
  T_TWOROWS,
  T_DEPROWS,
  T_DEPCOLS,
  T_SINGLETON,
  T_FORCING,
  T_CLEANROWS,
  T_EMPTYROWS,
  T_ACTIVITY,
  T_FORCEEQ,
  T_STUFFCOLS,
  T_EMPTYCOLS,
  T_BOUNDS,
  T_SPARSIFY,
  T_EMPTYQCOLS,
  T_QUAD,
  T_PWLDUALFIX,
  T_SYMMETRY,
  T_PWLTRIM,
  T_COSTPOINT,
  T_BUILD,
  T_BUILDPRESOLVED,
  T_DOMROWS,
  NUM_TIMERS
};

// Internal outcomes of a phase besides 0 and the codes that end presolve.
constexpr int TO_BUILD = -2001;  // the step limit was reached: build at once
constexpr int TO_FINAL = -2002;  // a limit was reached: the final phase
constexpr int END_PASSES = -2003;  // the pass loop has stopped paying

bool statuscode(int f) {
  return f == 3 || f == 4 || f == 5 || f == 9 || f == 11 || f == 16 || f == 17 || f == PREP_BYPASS;
}

int32_t livecols(const PresolveModel *pm) { return pm->ncols - pm->ncolsdel; }
int32_t liverows(const PresolveModel *pm) { return pm->nrows - pm->nrowsdel; }

// The piecewise-linear cost of column j folded into its slopes.
void foldpwlcost(PresolveModel *pm, int j) {
  double c = pm->obj[j];
  if (c == 0.0) return;
  int b = pm->pwlbeg[j], k = pm->pwlcnt[j];
  for (int i = b; i < b + k; i++) pm->pwlslope[i] += c;
  pm->obj[j] = 0.0;
  prepcharge(pm, k);
}

// Column j's cost becomes the linear piece p.
void pwltolinear(PresolveModel *pm, int j, int p) {
  pm->obj[j] = pm->pwlslope[p];
  pm->objconst += pm->pwlicept[p];
  pm->pwlcnt[j] = 0;
  pm->colflags[j] &= ~PCF_PWL;
  pm->npwlcols--;
}

double pwlvalue(const PresolveModel *pm, int p, double x) { return pm->pwlslope[p] * x + pm->pwlicept[p]; }

// A 64-bit running hash of the data one dependent-row search reads. Each
// round is a bijection of the state for a fixed word and of the word for a
// fixed state, so two sequences of equal length that differ in one word
// always end in different states.
struct Fingerprint {
  uint64_t h = 0x9e3779b97f4a7c15;
  void add(uint64_t v) {
    h = (h ^ v) * uint64_t{0xff51afd7ed558ccd};
    h ^= h >> 32;
  }
  void add(double v) { add(bits(v)); }
  static uint64_t bits(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  }
};

// The outcome of the last dependent-row search over the rows when it
// changed nothing: the data it read and the work it charged.
struct DeprowMemo {
  bool valid = false;
  uint64_t print = 0;
  double work = 0.0;
};

}  // namespace

// What the dependent-row search over the rows reads from the working
// model: the live equality rows with their sides and their entries in live
// columns, in storage order, since the elimination's choices depend on it.
uint64_t deprowprint(const PresolveModel *pm) {
  Fingerprint f;
  f.add(static_cast<uint64_t>(pm->nrows) << 32 | static_cast<uint32_t>(pm->ncols));
  f.add(static_cast<uint64_t>(pm->nnz));
  f.add(static_cast<uint64_t>(pm->nrowsdel) << 32 | static_cast<uint32_t>(pm->ncolsdel));
  f.add(static_cast<uint64_t>(static_cast<uint32_t>(pm->nsplit)));
  const int32_t *ind = pm->rowind, *colcnt = pm->colcnt;
  const double *val = pm->rowval;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] <= 0 || pm->sense[r] != '=') continue;
    f.add(static_cast<uint64_t>(r));
    f.add(pm->rhs[r]);
    // An entry is one word: its value's bits with its column spread over
    // all 64 bits by an odd multiplier, so that a change of either moves it.
    const int64_t b = pm->rowbeg[r], e = b + pm->rowlen[r];
    for (int64_t p = b; p < e; p++) {
      int j = ind[p];
      if (j == -1 || colcnt[j] < 0) continue;
      f.add(Fingerprint::bits(val[p]) ^ static_cast<uint64_t>(static_cast<uint32_t>(j)) * uint64_t{0xc2b2ae3d27d4eb4f});
    }
  }
  return f.h;
}

void preppwltrimbelow(PresolveModel *pm, int j, double l) {
  foldpwlcost(pm, j);
  int base = pm->pwlbeg[j], k = pm->pwlcnt[j];
  const double *q = pm->pwlbrk + base;
  int b = 0;
  if (!(l + 1e-10 < q[0])) {
    b = k;
    for (int i = 1; i < k; i++)
      if (l + 1e-10 < q[i]) {
        b = i;
        break;
      }
  }
  prepcharge(pm, b);
  if (b >= k - 1) {
    pwltolinear(pm, j, base + k - 1);
    return;
  }
  if (b == 0) return;
  for (int i = 0; i < k - b; i++) {
    pm->pwlslope[base + i] = pm->pwlslope[base + i + b];
    pm->pwlicept[base + i] = pm->pwlicept[base + i + b];
    pm->pwlbrk[base + i] = pm->pwlbrk[base + i + b];
  }
  pm->pwlcnt[j] = k - b;
  prepcharge(pm, 3.0 * (k - b));
}

void preppwltrimabove(PresolveModel *pm, int j, double u) {
  foldpwlcost(pm, j);
  int base = pm->pwlbeg[j], k = pm->pwlcnt[j];
  double *q = pm->pwlbrk + base;
  if (u > q[k - 1] + 1e-10) return;
  int found = -1, looked = 0;
  for (int i = k - 2; i >= 0; i--) {
    looked++;
    if (q[i] + 1e-10 < u) {
      found = i;
      break;
    }
  }
  prepcharge(pm, looked);
  if (found < 0) {
    pwltolinear(pm, j, base);
    return;
  }
  pm->pwlcnt[j] = found + 2;
  q[found + 1] = pm->ub[j];
}

void preppwltrimall(PresolveModel *pm) {
  if (pm->npwlcols <= 0) return;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] < 0 || pm->pwlcnt[j] <= 0 || !(pm->colflags[j] & PCF_PWL)) continue;
    preppwltrimbelow(pm, j, pm->lb[j]);
    if (pm->pwlcnt[j] > 0 && (pm->colflags[j] & PCF_PWL)) preppwltrimabove(pm, j, pm->ub[j]);
  }
}

namespace {

struct LpPresolve {
  Model *model = nullptr;
  Env *env = nullptr;
  WorkCounter *counter = nullptr;
  int hint = 0;
  PresolveModel *pm = nullptr;
  ProblemData *source = nullptr;
  int savedaggfill = 0, saveddualred = 0;
  bool hidden = false;
  double startwork = 0.0, startwall = 0.0;
  WorkTimer timers[NUM_TIMERS];
  int64_t steps = 0;
  int passlimit = 0;
  bool light = false;
  int deprow = 0;
  double worklimit = 0.0;
  PresolveSnapshot inner{}, outer{};
  DeprowMemo deprowmemo;
  int symcount = 0;
  bool final = false;

  int run(int *status);
  int setup();
  int firstphase();
  int quadsteps();
  int passloop();
  int innersweeps(int n);
  int pass(int n);
  int finalphase();
  int build();
  int finish(int f, int *status);
  int mapstatus(int f);
  void summary();

  int after(int rc);
  template <class F> int step(int t, F call);
  int check(bool lifted);
  int activity(int n, const int32_t *rows);
  int deprows();
  int costboundpoint();
  int costboundfix(const double *x, bool all, const int32_t *collect, int ncollect);
  int pwldualfix();
  int quad(bool copies);
  int expandpwl();
};

// A step ends with the step count compared with the step limit; a limit
// marked by a check inside the step sends the driver to its final phase.
int LpPresolve::after(int rc) {
  steps++;
  if (rc) return rc;
  if (pm->steplimit >= 0 && steps >= pm->steplimit) {
    prepsetstackmode(pm->stacks, 0);
    prepstartsweep(pm->stacks, pm);
    return TO_BUILD;
  }
  if (pm->steplimit < 0 && !final) return TO_FINAL;
  return 0;
}

template <class F> int LpPresolve::step(int t, F call) {
  WorkTimer *timer = t >= 0 ? &timers[t] : nullptr;
  if (timer) worktimerstart(timer, counter);
  int rc = call(timer);
  if (timer) worktimerstop(timer, counter);
  return after(rc);
}

// Progress report and stop test; lifted: with the presolve work limit out
// of the way, so that only the global limits count.
int LpPresolve::check(bool lifted) {
  int rc = presolveprogress(env, pm);
  if (rc) return rc;
  double kept = pm->worklimit;
  if (lifted) pm->worklimit = 1e100;
  rc = presolvecheck(env, pm, nullptr);
  if (lifted) pm->worklimit = kept;
  if (rc) return rc;
  return pm->steplimit == -1 ? TO_FINAL : 0;
}

int LpPresolve::activity(int n, const int32_t *rows) {
  return step(T_ACTIVITY, [&](WorkTimer *) {
    prepcomputeactivityarr(pm, env, n, rows);
    return 0;
  });
}

int LpPresolve::quad(bool copies) {
  return step(T_QUAD, [&](WorkTimer *) {
    if (!copies) return presolvequad(env, pm, nullptr, nullptr, 0, 0);
    int n = pm->ncols;
    double *lb = envalloc<double>(env, static_cast<size_t>(n) + 1);
    double *ub = envalloc<double>(env, static_cast<size_t>(n) + 1);
    EnvGuard g1(env, lb), g2(env, ub);
    if (!lb || !ub) return static_cast<int>(TVK_ERROR_OUT_OF_MEMORY);
    if (n > 0) {
      std::memcpy(lb, pm->lb, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(ub, pm->ub, sizeof(double) * static_cast<size_t>(n));
    }
    return presolvequad(env, pm, lb, ub, 0, 0);
  });
}

int LpPresolve::setup() {
  savedaggfill = env->AggFill;
  saveddualred = env->DualReductions;
  if (!model->dualpdata) {
    hidedynrows(model->pdata);
    hidden = true;
  }
  source = model->dualpdata ? model->dualpdata : model->pdata;
  if (env->AggFill == -1) env->AggFill = model->dualpdata ? 20 : 10;
  startwork = counter ? counter->work : 0.0;
  startwall = counter && counter->start >= 0 ? getwalltime() - counter->start : 0.0;
  for (WorkTimer &t : timers) worktimerinit(&t, 0);
  double buildstart = getwalltime();
  worktimerstart(&timers[T_BUILD], counter);
  int rc = buildpresolvemodel(model, nullptr, 0, counter, &pm);
  worktimerstop(&timers[T_BUILD], counter);
  if (rc) return rc;
  if (!pm) return TVK_ERROR_OUT_OF_MEMORY;
  // The progress line reads presolve's wall-clock time off the working
  // model's timer, which then counts from the start of the build.
  double work = pm->timer.work;
  worktimerinitstart(&pm->timer, counter, 1);
  pm->timer.work = work;
  pm->timer.seconds -= getwalltime() - buildstart;
  pm->deprowhint = hint;
  pm->workstart = startwork;
  if (env->cbdata && activecallback(env)) env->cbdata->presolve = pm;
  double size = static_cast<double>(pm->nnz) + source->numqnz;
  if (source->numqconstrs > 0 && source->qclbeg && source->qcqbeg)
    size += 2.0 * (static_cast<double>(source->qclbeg[source->numqconstrs]) + source->qcqbeg[source->numqconstrs]);
  if (env->Presolve == 0) env->DualReductions = 0;
  if (env->PrePasses > 1 || env->Presolve == 2)
    worklimit = 1e100;
  else if (env->Presolve == 1)
    worklimit = size * 200 + 1e7;
  else
    worklimit = size * 1000 + 1e7;
  pm->worklimit = worklimit;
  for (WorkTimer &t : timers) worktimersetbudget(&t, worklimit * 0.5);
  light = pm->matclass == PMC_NETWORK && (env->Presolve == 1 || env->Presolve == -1);
  passlimit = env->PrePasses >= 0 ? env->PrePasses : env->Presolve == 1 ? 5 : light ? 10 : 100;
  if (env->PreDepRow == 1) {
    deprow = 1;
  } else if (env->PreDepRow == 0 || env->TORV_PAR_PRESYMMPASSES > 0) {
    deprow = 0;
  } else if (env->Presolve == 2) {
    deprow = 3;
  } else if (env->Presolve == 1) {
    deprow = 0;
  } else if (env->Method == 2 || pm->lpsolmode != 0) {
    deprow = 3;
  } else if (env->Method == 6) {
    deprow = 0;
  } else if (pm->matclass == PMC_PM1EQ) {
    deprow = 3;
  } else if (env->TORV_PAR_INTBASIS > 0) {
    deprow = 0;
  } else {
    deprow = static_cast<double>(pm->nnz) > 2.5 * pm->ncols ? 3 : 0;
  }
  pm->basisflag = env->Method == 2 || env->Method == 6 ? cancrossover(model) : 1;
  return 0;
}

int LpPresolve::quadsteps() {
  int rc;
  if (pm->qdiag && env->DualReductions &&
      (rc = step(T_EMPTYQCOLS, [&](WorkTimer *) { return prepfixemptyqcols(env, pm); })))
    return rc;
  if (pm->nqc > 0 && (rc = quad(true))) return rc;
  return 0;
}

int LpPresolve::firstphase() {
  if (env->Presolve == 0) return TO_BUILD;
  int rc;
  if (light) {
    if ((rc = activity(0, nullptr))) return rc;
    return quadsteps();
  }
  if ((rc = step(T_EMPTYROWS, [&](WorkTimer *) { return prepremoveemptyrowsarr(pm, env); }))) return rc;
  if (!pm->primalonly && pm->npwlcols == 0 && !pm->qdiag &&
      (rc = step(T_COLPASS, [&](WorkTimer *) { return prepfixsmallrange(pm, env); })))
    return rc;
  if ((rc = activity(0, nullptr))) return rc;
  if (env->TORV_PAR_PREBOUND != 0 &&
      (rc = step(T_STUFFCOLS, [&](WorkTimer *) { return prepstuffcolsarr(pm, env); })))
    return rc;
  return quadsteps();
}

int LpPresolve::innersweeps(int n) {
  for (int k = 0;; k++) {
    presolvesnapshot(pm, &inner);
    prepsetstackmode(pm->stacks, 2);
    int rc = check(true);
    if (rc) return rc;
    prepstartsweep(pm->stacks, pm);
    if (env->TORV_PAR_PREBOUND > 1 && n == 0 && k < 2 &&
        (rc = step(T_REDUNDANT, [&](WorkTimer *) { return prepredundantrowsarr(pm, env); })))
      return rc;
    if ((rc = step(T_COLPASS, [&](WorkTimer *) { return prepcolpassarr(pm, env); }))) return rc;
    if ((rc = step(T_SINGLETON, [&](WorkTimer *) { return prepsingletonrowsarr(pm, env); }))) return rc;
    if (!pm->primalonly && (rc = step(T_FORCING, [&](WorkTimer *) { return prepforcingrowsarr(pm, env); })))
      return rc;
    if ((rc = step(T_CLEANROWS, [&](WorkTimer *) { return prepcleanrowsarr(pm, env, 0); }))) return rc;
    double p = presolvescore(pm, &inner);
    double threshold = k <= 5 ? 0.0 : (k - 5) * 1e-11;
    if (p <= threshold || light) return 0;
  }
}

// One outer pass n after its inner sweeps; END_PASSES ends the pass loop.
int LpPresolve::pass(int n) {
  int rc;
  bool dual = env->DualReductions != 0;
  bool qc = pm->nqc > 0, aggressive = env->Presolve == 2;
  presolvesnapshot(pm, &outer);
  prepstartsweep(pm->stacks, pm);
  if ((rc = step(T_CLEANROWS, [&](WorkTimer *) { return prepcleanrowsarr(pm, env, 1); }))) return rc;
  if (dual) {
    if ((rc = step(T_EMPTYCOLS, [&](WorkTimer *) { return prepemptycolsarr(pm, env); }))) return rc;
    if ((rc = step(T_COSTPOINT, [&](WorkTimer *) { return costboundpoint(); }))) return rc;
  }
  auto redundant = [&] { return step(T_REDUNDANT, [&](WorkTimer *) { return prepredundantrowsarr(pm, env); }); };
  auto colpass = [&] { return step(T_COLPASS, [&](WorkTimer *) { return prepcolpassarr(pm, env); }); };
  if (!light && dual && pm->precrush <= 1 && (n <= 4 || aggressive)) {
    if ((rc = !qc || aggressive ? redundant() : quad(false))) return rc;
    if ((rc = step(T_DUALBOUNDS, [&](WorkTimer *) { return prepdualbounds(pm, env); }))) return rc;
    if ((qc || aggressive) && (rc = colpass())) return rc;
    if ((rc = step(T_SINGLETON, [&](WorkTimer *) { return prepsingletonrowsarr(pm, env); }))) return rc;
    if (!pm->primalonly && (rc = step(T_FORCING, [&](WorkTimer *) { return prepforcingrowsarr(pm, env); })))
      return rc;
  } else if (qc && !aggressive) {
    if ((rc = quad(false)) || (rc = colpass())) return rc;
  } else {
    if ((rc = redundant())) return rc;
    if (aggressive && (rc = colpass())) return rc;
  }
  if ((rc = check(true))) return rc;
  if (!light) {
    if (dual && aggressive && (rc = step(T_DOMROWS, [&](WorkTimer *) { return prepdomrowsarr(env, pm); })))
      return rc;
    if (env->TORV_PAR_PREPARALLEL != 0) {
      WorkTimer *t4 = &timers[T_PARALLEL];
      if (dual && worktimerbudgetfrac(t4, counter) < 0.8 &&
          (rc = step(T_PARALLEL, [&](WorkTimer *t) { return prepparallel(pm, env, t, 1, 0, 0); })))
        return rc;
      if (worktimerbudgetfrac(t4, counter) < 0.8 &&
          (rc = step(T_PARALLEL, [&](WorkTimer *t) { return prepparallel(pm, env, t, 0, 0, 0); })))
        return rc;
    }
  }
  if (dual) {
    if (pm->npwlcols > 0 && (rc = step(T_PWLDUALFIX, [&](WorkTimer *) { return pwldualfix(); }))) return rc;
    if ((rc = step(T_FORCEEQ, [&](WorkTimer *) { return prepforceeqarr(pm, env); }))) return rc;
  }
  if (env->Aggregate != 0 && (n == 0 || env->Aggregate >= 2) && (!light || livecols(pm) < 20.0 * liverows(pm))) {
    if (pm->primalonly == 1 && env->subsolve == 0 && env->AggFill > 0 &&
        (rc = step(T_AGGREGATE, [&](WorkTimer *) { return prepchainelim(pm, env); })))
      return rc;
    if ((rc = step(T_AGGREGATE, [&](WorkTimer *) { return prepaggregatearr(pm, env); }))) return rc;
  }
  if (env->TORV_PAR_PREDERIVED && dual && env->PreCrush == 0 &&
      (rc = step(-1, [&](WorkTimer *) { return prepcsderived(pm, env); })))
    return rc;
  int ndirty = 0;
  int32_t *dirty = nullptr;
  prepdirtyrows(pm->stacks, pm, &ndirty, &dirty);
  if ((rc = activity(ndirty, dirty))) return rc;
  if (pm->qdiag && dual && (rc = step(T_EMPTYQCOLS, [&](WorkTimer *) { return prepfixemptyqcols(env, pm); })))
    return rc;
  int tworows = env->TORV_PAR_PRETWOROWS;
  if (tworows == -1 && aggressive) tworows = 1;
  if (tworows >= 1 && (rc = step(T_TWOROWS, [&](WorkTimer *) { return preptworowsarr(pm, env, tworows); })))
    return rc;
  bool skipdeprows = false;
  if (n == 0 && !light && env->TORV_PAR_PRESYMMPASSES < 0) {
    rc = step(T_SYMMETRY, [&](WorkTimer *) {
      if (livecols(pm) <= 499 || liverows(pm) <= 99 || pm->npwlcols > 0 || pm->nqc > 0 || pm->qbeg) return 0;
      double allowance = worklimit / 5 + 1e7;
      bool small = env->Symmetry < 2;
      return prepsymmaggregate(env, pm, small ? 5 : 5000, 0, &symcount, 1.1, small ? allowance : 10 * allowance);
    });
    if (rc) return rc;
    if (symcount > 0 && env->PreDepRow == -1) {
      deprow = 0;
      skipdeprows = true;
    }
  }
  if (!skipdeprows) {
    if ((deprow & 1) && (rc = step(T_DEPROWS, [&](WorkTimer *) { return deprows(); }))) return rc;
    if ((deprow & 2) && dual && (rc = step(T_DEPCOLS, [&](WorkTimer *) {
          return finddeprows(pm, nullptr, env, nullptr, 2, pm->workcounter, pm->workscale);
        })))
      return rc;
    if ((rc = check(false))) return rc;
  }
  return presolvescore(pm, &inner) <= 1e-6 ? END_PASSES : 0;
}

int LpPresolve::passloop() {
  int rc;
  for (int n = 0; n < passlimit; n++) {
    if ((rc = innersweeps(n))) return rc;
    prepsetstackmode(pm->stacks, 1);
    if (livecols(pm) <= 0 || liverows(pm) <= 0) break;
    double threshold = n <= 2 ? 0.0 : (n - 2) * 1e-4;
    if (n > 0 && presolvescore(pm, &outer) <= threshold) break;
    rc = pass(n);
    if (rc == END_PASSES) break;
    if (rc) return rc;
  }
  prepsetstackmode(pm->stacks, 0);
  prepstartsweep(pm->stacks, pm);
  if (!light && env->TORV_PAR_PREBOUND != 0 &&
      (rc = step(T_STUFFCOLS, [&](WorkTimer *) { return prepstuffcolsarr(pm, env); })))
    return rc;
  return 0;
}

int LpPresolve::finalphase() {
  final = true;
  if (prepgetstackmode(pm->stacks) != 0) {
    prepsetstackmode(pm->stacks, 0);
    prepstartsweep(pm->stacks, pm);
  }
  if (pm->steplimit == -1) {
    pm->steplimit = env->TORV_PAR_PRELIMIT;
    pm->worklimit = 1e100;
  } else if (steps >= pm->steplimit) {
    return TO_BUILD;
  }
  int rc;
  bool dual = env->DualReductions != 0;
  if (pm->qdiag && dual && (rc = step(T_EMPTYQCOLS, [&](WorkTimer *) { return prepfixemptyqcols(env, pm); })))
    return rc;
  if (pm->nqc > 0) {
    if ((rc = quad(false)) || (rc = quad(false))) return rc;
    if ((rc = step(T_COLPASS, [&](WorkTimer *) { return prepcolpassarr(pm, env); }))) return rc;
  }
  if (env->subsolve == 0 && env->Presolve != 0 && env->PreSparsify == 2 &&
      (rc = step(T_SPARSIFY, [&](WorkTimer *t) { return prepsparsify(pm, env, t, 0, 0); })))
    return rc;
  for (;;) {
    int before = pm->ncolsdel;
    if ((rc = step(T_CLEANROWS, [&](WorkTimer *) { return prepcleanrowsarr(pm, env, 1); }))) return rc;
    if (dual && (rc = step(T_EMPTYCOLS, [&](WorkTimer *) { return prepemptycolsarr(pm, env); }))) return rc;
    if (pm->ncolsdel == before) break;
  }
  if (env->TORV_PAR_PREBOUND != 0) {
    int before = pm->nrowsdel;
    if ((rc = step(T_BOUNDS, [&](WorkTimer *) { return prepboundsarr(pm, env); }))) return rc;
    if (pm->nrowsdel != before && dual &&
        (rc = step(T_EMPTYCOLS, [&](WorkTimer *) { return prepemptycolsarr(pm, env); })))
      return rc;
  }
  if (pm->npwlcols > 0 && (rc = step(T_PWLTRIM, [&](WorkTimer *) {
        preppwltrimall(pm);
        return 0;
      })))
    return rc;
  return 0;
}

// The dependent-row search over the rows. It is a function of the data
// that deprowprint covers: when that data is as it was at the last search
// and that search changed nothing, this one would find nothing again, so it
// is not repeated; the stop check it starts with is made and its work is
// charged again, so that limits and work figures stay as if it had run. The
// elimination runs without a budget of its own here: its timer only
// measures it.
int LpPresolve::deprows() {
  DeprowMemo &memo = deprowmemo;
  uint64_t print = deprowprint(pm);
  if (memo.valid && memo.print == print) {
    int rc = presolveprogress(env, pm);
    if (!rc) rc = presolvecheck(env, pm, nullptr);
    if (!rc && pm->steplimit >= 0) prepchargeraw(pm, memo.work);
    return rc;
  }
  memo.valid = false;
  double work = pm->workcounter ? pm->workcounter->work : 0.0;
  int32_t rowsdel = pm->nrowsdel, colsdel = pm->ncolsdel;
  int rc = finddeprows(pm, nullptr, env, nullptr, 1, pm->workcounter, pm->workscale);
  // A search that removed nothing changed nothing.
  if (rc || pm->steplimit < 0 || pm->nrowsdel != rowsdel || pm->ncolsdel != colsdel) return rc;
  memo.valid = true;
  memo.print = print;
  memo.work = (pm->workcounter ? pm->workcounter->work : 0.0) - work;
  return 0;
}

// The cost-bound point: every column at the bound its cost prefers. When
// that point satisfies every row it is optimal and every column is fixed
// there; otherwise the columns of the equality rows it satisfies are fixed
// when no inequality row they touch could use another value of them.
int LpPresolve::costboundpoint() {
  int n = pm->ncols, m = pm->nrows;
  double inf = env->TORV_PAR_INFBOUND;
  size_t nn = static_cast<size_t>(n) + 1, mm = static_cast<size_t>(m) + 1;
  double *x = envalloc<double>(env, nn);
  EnvGuard g1(env, x);
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  int walked = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0) continue;
    walked++;
    double c = pm->obj[j], l = pm->lb[j], u = pm->ub[j];
    if (pm->colflags[j]) return prepchargeraw(pm, 5.0 * walked), 0;
    if (c < 0) {
      if (u >= inf) return prepchargeraw(pm, 5.0 * walked), 0;
      x[j] = u;
    } else if (c > 0) {
      if (l <= -inf) return prepchargeraw(pm, 5.0 * walked), 0;
      x[j] = l;
    } else if (l > 0) {
      x[j] = l;
    } else if (u < 0) {
      x[j] = u;
    } else if (l == 0 || u == 0) {
      x[j] = 0.0;
    } else {
      return prepchargeraw(pm, 5.0 * walked), 0;
    }
  }
  prepchargeraw(pm, 5.0 * walked);
  // The rest of the scratch is taken only now: on most models some column
  // has no bound its cost prefers, and the test ends above.
  int32_t *mark = envzalloc<int32_t>(env, nn), *collect = envalloc<int32_t>(env, nn);
  double *newmax = envalloc<double>(env, mm);
  int32_t *newinf = envalloc<int32_t>(env, mm), *touched = envzalloc<int32_t>(env, mm);
  int32_t *rows = envalloc<int32_t>(env, mm);
  EnvGuard g2(env, mark), g3(env, collect), g4(env, newmax), g5(env, newinf), g6(env, touched), g7(env, rows);
  if (!mark || !collect || !newmax || !newinf || !touched || !rows) return TVK_ERROR_OUT_OF_MEMORY;
  // The equality rows must hold at the point; their columns are collected.
  int ncollect = 0, eqrows = 0;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] < 0 || pm->sense[r] != '=') continue;
    eqrows++;
    int64_t b = pm->rowbeg[r];
    double act = prepactivityatpoint(pm->rowlen[r], pm->rowind + b, pm->rowval + b, pm->colcnt, x, mark, collect,
                                     &ncollect, pm->workcounter);
    if (std::fabs(act) >= inf || std::fabs(act - pm->rhs[r]) > 1e-10) {
      prepchargeraw(pm, 2.0 * m + 5.0 * eqrows);
      for (int t = 0; t < ncollect; t++) mark[collect[t]] = 0;
      return 0;
    }
  }
  prepchargeraw(pm, 2.0 * m + 5.0 * eqrows);
  // The inequality rows touched by the collected columns, with their
  // maximum activity as if those columns sat at the point.
  int ntouched = 0;
  for (int t = 0; t < ncollect; t++) {
    int j = collect[t];
    int64_t b = pm->colbeg[j];
    for (int64_t e = b; e < b + pm->collen[j]; e++) {
      int r = pm->colind[e];
      if (r == -1 || pm->rowcnt[r] < 0 || pm->sense[r] == '=') continue;
      if (!touched[r]) {
        touched[r] = 1;
        rows[ntouched++] = r;
        newmax[r] = pm->maxrel[r];
        newinf[r] = pm->maxinf[r];
      }
      double a = pm->colval[e];
      double hi = a > 0 ? pm->ub[j] : pm->lb[j];
      bool hiinf = a > 0 ? hi >= inf : hi <= -inf;
      if (hiinf)
        newinf[r]--;
      else
        prepaddoutward(&newmax[r], 1, -a * hi);
      prepaddoutward(&newmax[r], 1, a * x[j]);
      prepchargeraw(pm, 5);
    }
    prepchargeraw(pm, 3.0 * pm->collen[j]);
  }
  prepchargeraw(pm, 4.0 * ncollect + ntouched);
  bool qualify = ncollect > 0;
  for (int t = 0; t < ntouched && qualify; t++) {
    int r = rows[t];
    prepchargeraw(pm, 3);
    if (!(newinf[r] > 0 || newmax[r] > 1e-10)) continue;
    prepchargeraw(pm, 4);
    int64_t b = pm->rowbeg[r];
    for (int64_t e = b; e < b + pm->rowlen[r]; e++) {
      int j = pm->rowind[e];
      if (j == -1 || pm->colcnt[j] < 0 || !mark[j]) continue;
      prepchargeraw(pm, 4);
      double a = pm->rowval[e];
      if (x[j] != (a > 0 ? pm->lb[j] : pm->ub[j])) {
        qualify = false;
        break;
      }
    }
  }
  for (int t = 0; t < ntouched; t++) touched[rows[t]] = 0;
  // Every inequality row at the point.
  bool all = true;
  int ineqrows = 0;
  for (int r = 0; r < m && all; r++) {
    if (pm->rowcnt[r] < 0 || pm->sense[r] == '=') continue;
    ineqrows++;
    int64_t b = pm->rowbeg[r];
    double act = prepactivityatpoint(pm->rowlen[r], pm->rowind + b, pm->rowval + b, pm->colcnt, x, nullptr, nullptr,
                                     nullptr, pm->workcounter);
    if (std::fabs(act) >= inf || act - pm->rhs[r] > 1e-10) all = false;
  }
  prepchargeraw(pm, 2.0 * m + 5.0 * ineqrows + 2.0 * ncollect);
  for (int t = 0; t < ncollect; t++) mark[collect[t]] = 0;
  if (!all && !qualify) return 0;
  int fixed = 0;
  if (all) {
    for (int j = 0; j < n; j++) {
      if (pm->colcnt[j] < 0) continue;
      fixed++;
      int rc = prepfixcolarr(env, pm, j, 1, x[j], inf);
      if (rc) return rc;
    }
  } else {
    for (int t = 0; t < ncollect; t++) {
      int j = collect[t];
      if (pm->colcnt[j] < 0) continue;
      fixed++;
      int rc = prepfixcolarr(env, pm, j, 1, x[j], inf);
      if (rc) return rc;
    }
  }
  prepchargeraw(pm, 2.0 * fixed);
  return prepcleanrowsarr(pm, env, 0);
}

// Columns of a piecewise-linear cost with a far-away bound that the cost
// makes them leave: tried for dual fixing with a placeholder cost of the
// side the function prefers.
int LpPresolve::pwldualfix() {
  int count = 0;
  int32_t *cols = nullptr;
  prepgetcolstack(pm->stacks, &count, &cols);
  double inf = env->TORV_PAR_INFBOUND;
  for (int t = 0; t < count; t++) {
    int j = cols[t];
    if (pm->colcnt[j] < 0 || pm->pwlcnt[j] <= 0 || !(pm->colflags[j] & PCF_PWL)) continue;
    double l = pm->lb[j], u = pm->ub[j];
    if (u - l < 1e-6 || !(l <= -1e6 || u >= 1e10)) continue;
    foldpwlcost(pm, j);
    int b = pm->pwlbeg[j], k = pm->pwlcnt[j];
    double atlb = pwlvalue(pm, b, l), atub = pwlvalue(pm, b + k - 1, u);
    double lo = std::min(atlb, atub);
    lo = std::min(lo, pwlvalue(pm, b, pm->pwlbrk[b]));
    for (int p = b + 1; p < b + k; p++) {
      lo = std::min(lo, pwlvalue(pm, p, pm->pwlbrk[p - 1]));
      if (p < b + k - 1) lo = std::min(lo, pwlvalue(pm, p, pm->pwlbrk[p]));
    }
    double placeholder;
    if (atlb < lo + 1e-10 && l > -1e6)
      placeholder = 1.0;
    else if (atub < lo + 1e-10 && u < 1e6)
      placeholder = -1.0;
    else
      continue;
    pm->obj[j] = placeholder;
    pm->colflags[j] &= ~PCF_PWL;
    int rc = prepdualfixcolarr(env, pm, j, inf, env->OptimalityTol);
    pm->obj[j] = 0.0;
    if (rc) return rc;
    if (pm->colcnt[j] >= 0 && pm->lb[j] != pm->ub[j]) {
      pm->colflags[j] |= PCF_PWL;
      continue;
    }
    pm->objconst += placeholder > 0 ? atlb - l : atub + u;
    pm->pwlcnt[j] = 0;
    pm->npwlcols--;
  }
  return 0;
}

// The presolved model with its piecewise-linear objective expanded into
// pieces, when a method or the parameters need that.
int LpPresolve::expandpwl() {
  Model *pre = model->presolved;
  const ProblemData *pd = pre->pdata;
  if (pd->numpwl <= 0 && pd->pwlnpieced <= 0) return 0;
  auto curved = [](const ProblemData *p) { return p->numqnz > 0 || p->numqconstrs > 0 || p->numnlconstrs > 0; };
  int method = env->Method;
  if (env->TORV_PAR_PWLMETHOD != 1 && !curved(source) && !curved(pd) && method != 2 && method != 6) return 0;
  return expandpresolvedpwl(model);
}

int LpPresolve::build() {
  worktimerstart(&timers[T_BUILDPRESOLVED], counter);
  int rc = buildpresolvedmodel(model, pm, nullptr);
  worktimerstop(&timers[T_BUILDPRESOLVED], counter);
  if (rc || !model->presolved) return rc;
  if ((rc = expandpwl())) return rc;
  Model *pre = model->presolved;
  if (pre->pdata->numqconstrs > 0) {
    if ((rc = convertqcptosoc(model, SOC_BARRIER, counter))) return rc;
    return presolveprogress(env, pm);
  }
  if (isqp(pre) &&
      (rc = checkobjqpsd(pre, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter)))
    return rc;
  return presolveprogress(env, pm);
}

int LpPresolve::mapstatus(int f) {
  double inf = std::min(env->TORV_PAR_INFBOUND, env->TORV_PAR_PREINFBND);
  bool objtest = false;
  if (model->dualpdata) {
    if (f == 3) {
      if (isboundonly(model)) return 5;
      objtest = true;
    } else if (f == 5) {
      if (!env->DualReductions) return 3;
      objtest = true;
    } else if (f == 4) {
      objtest = true;
    }
  } else {
    if (f == 3 && env->DualReductions) objtest = true;
    if (f == 5) {
      if (isboundonly(model)) return 5;
      objtest = true;
    }
    if (f == 4) objtest = true;
  }
  if (!objtest) return f;
  return isobjbounded(model, inf) ? 3 : 4;
}

void LpPresolve::summary() {
  if (!pm || env->quietsolve) return;
  const char *label = env->relaxlog ? "Root relaxation presolve" : "Presolve";
  if (pm->nrowsdel || pm->ncolsdel) logprintf(env, "%s removed %d rows and %d columns\n", label, pm->nrowsdel, pm->ncolsdel);
  if (pm->nmadeeq) debugprintf(env, "%s changed %d inequalities to equalities\n", label, pm->nmadeeq);
}

int LpPresolve::finish(int f, int *status) {
  if (env->cbdata && env->cbdata->presolve == pm) env->cbdata->presolve = nullptr;
  model->symaggcount = symcount;
  if (model->presolved) model->presolved->symaggcount = symcount;
  if (model->presolverec) model->presolverec->presolvestatus = f;
  model->presolvework = counter ? counter->work - startwork : 0.0;
  model->presolvetime = counter && counter->start >= 0 ? getwalltime() - counter->start - startwall : 0.0;
  summary();
  freepresolvemodel(env, &pm);
  // The working model was the largest thing presolve held; the solver
  // that follows should not have to grow beside its freed memory.
  if (source && largeforrelease(source)) envreleasefree(env);
  if (f != 0) {
    freemodelinternal(&model->presolved);
    if (statuscode(f)) {
      if (f != PREP_BYPASS) f = mapstatus(f);
    } else {
      // Nothing of a failed run may stay on the model.
      freepresolverec(env, &model->presolverec);
    }
  }
  int rc = 0;
  if (statuscode(f))
    *status = f;
  else
    rc = f;
  env->AggFill = savedaggfill;
  env->DualReductions = saveddualred;
  if (hidden) unhidedynrows(model->pdata);
  return rc;
}

int LpPresolve::run(int *status) {
  *status = 0;
  int rc = setup();
  if (!rc) rc = firstphase();
  if (!rc) rc = passloop();
  if (!rc || rc == TO_FINAL) rc = finalphase();
  if (!rc || rc == TO_BUILD) rc = build();
  return finish(rc, status);
}

}  // namespace

int presolvelp(Model *model, WorkCounter *counter, int *status, int hint) {
  // Cones enter presolve as quadratic constraints whose head is read
  // unflipped; a head stored negated would turn t >= 0 around.
  const ProblemData *pd = model->pdata;
  if (pd->numcones > 0 && pd->colflipped == 1) {
    *status = 0;
    return unbuilt(model->env, "presolve of second-order cones with negated columns");
  }
  LpPresolve p;
  p.model = model;
  p.env = model->env;
  p.counter = counter;
  p.hint = hint;
  return p.run(status);
}

}  // namespace tvk
