// The MIP presolve pass sequence: the ordered steps of the set-up, the
// quick cycles, the translations, the passes, the heavy stages, the GUB
// probing of the first major cycle and the closing steps, each behind its
// gate and charged to its reduction timer; and the reductions the driver
// performs itself (integers made binaries, the partial objective, dual
// implied bounds, the dual conversion to binaries, the binary-encoding
// reformulation).
//
// A timer noted "80%" in a step's comment gates the step: it runs only
// while that timer has used less than 80% of its budget.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cuts/cuts.h"
#include "env/env.h"
#include "lp/solrec.h"
#include "mip/mipwork.h"
#include "model/gcpresolve.h"
#include "model/model.h"
#include "nonlinear/nldagprep.h"
#include "presolve/aggregate.h"
#include "presolve/dualbndred.h"
#include "presolve/mipprep.h"
#include "presolve/mipfinish.h"
#include "presolve/prepaggeqs.h"
#include "presolve/prepbicon.h"
#include "presolve/prepblks.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepcoef.h"
#include "presolve/prepcomp.h"
#include "presolve/prepderived.h"
#include "presolve/prepdualred.h"
#include "presolve/prepmodel.h"
#include "presolve/preppenalty.h"
#include "presolve/prepquad.h"
#include "presolve/prepredundant.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "presolve/prepstubs.h"
#include "presolve/prepstrength.h"
#include "presolve/prepsubexpr.h"
#include "presolve/prepsubst.h"
#include "presolve/preptransred.h"
#include "presolve/prepsymm.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Deleted sets stay counted in nsos, so the live ones are the difference.
int livesos(const PresolveModel *pm) { return pm->nsos - pm->nsosdel; }

// The working model still has quadratic objective terms on a live column.
bool hasqobjective(const PresolveModel *pm) {
  // No diagonal array means no quadratic objective. Otherwise the model is scanned afresh on every
  // call, so callers can ask again after a step has changed it. A negative colcnt marks a removed
  // column, while 0 is a live column without linear entries, which still counts here.
  if (!pm->qdiag) return false;
  for (int j = 0; j < pm->ncols; j++)
    if (pm->colcnt[j] >= 0 && (pm->qdiag[j] != 0.0 || (pm->qcnt && pm->qcnt[j] > 0))) return true;
  return false;
}

bool hasnonlinear(const PresolveModel *pm) { return pm->nnlconstrs > 0 || pm->nldag; }

// The variant of the cancellation steps.
int cancelvariant(int param, int restarts) { return param == -1 ? (restarts > 0 ? 3 : 2) : param - 1; }

}  // namespace

// ---- Set-up steps ---------------------------------------------------------------

int MipPresolve::setupsteps() {
  // A non-zero code ends the sequence at once and travels through loops() up to run(), which still
  // carries out the final steps for MP_FINAL and MP_LEAVE but goes straight to exit() for other
  // codes. The quick cycle, the translations, the passes and the heavy steps follow the same
  // convention.
  int rc;
  bool dual = env->DualReductions >= 1;
  // S1 needs the substitutions learned by a MIP search (none here).
  if ((rc = check(false))) return rc;  // S2
  if (pm->matclass == PMC_OBJPATTERN) {  // S3
    // The class is cleared before the conditions are tested, so the mark is used up even when the
    // step does not run.
    pm->matclass = 0;
    const MipResult *r = model->mipresult;
    if (dual && env->TORV_PAR_SOLREDUCTION >= 1 && pm->nmarked == 0 && r && r->solcount >= 1 &&
        r->saved.count >= 1 && r->saved.objvals && std::fabs(r->saved.objvals[0] - 4.0) <= 1e-10 &&
        (rc = counted(prepedgecolor(env, pm))))
      return rc;
  }
  if (dual && mipwork && mipwork->levels[LVL_SOLREDUCTION] >= 1) {  // S4
    // nrows includes deleted rows, unlike the live count that C1 in closingsteps() uses for the
    // same reduction.
    if (pm->nrows == 1 &&
        (rc = counted(prepknapsack(env, pm, 5e8, std::min(env->TORV_PAR_VTIMELIMIT, 5e9)))))
      return rc;
    if (restarts > 0 && pm->nrows >= 3 && pm->nrows <= 7 && (rc = counted(prepmarkbred(mipwork, pm, counter))))
      return rc;
  }
  if (dual && env->TORV_PAR_PREBOUND != 0 && (rc = counted(preppenaltyfix(pm, env)))) return rc;  // S5
  if ((rc = check(false))) return rc;                                                          // S6
  if (hasqobjective(pm) && dual) {                                                              // S7
    if ((rc = counted(prepfixemptyqcols(env, pm)))) return rc;
    // The test is repeated because the step before may have changed what is left of the quadratic
    // objective.
    if (hasqobjective(pm) && env->Presolve != 0 && (rc = counted(prepqobjdual(env, pm)))) return rc;
  }
  // The fifth argument is 0 in the set-up and 1 in the calls from the passes and the closing
  // steps; the last argument of prepnonlinear below follows the same split.
  if (pm->nqc > 0 && (rc = counted(presolvequad(env, pm, nullptr, nullptr, 0, hinted)))) return rc;  // S8
  if (hasnonlinear(pm) && (rc = counted(prepnonlinear(env, pm, followups, restarts, 0)))) return rc;  // S9
  return check(false);  // S10
}

// ---- Quick cycle ------------------------------------------------------------------

int MipPresolve::quickcycle() {
  int rc;
  // Each phase sets the stack mode it needs and does not restore the previous one: 2 for the quick
  // cycle, 1 from translation() on for the passes, and 0 once loops() leaves the stages of a major
  // cycle.
  prepsetstackmode(pm->stacks, 2);  // Q1
  prepstartsweep(pm->stacks, pm);
  if ((rc = progress()) || (rc = check(false)) || (rc = progress())) return rc;
  if ((rc = timed(0, [&](WorkTimer *) { return prepcolpass(pm, env); }))) return rc;     // Q2
  if ((rc = timed(0, [&](WorkTimer *) { return prepcleanrows(pm, env); }))) return rc;   // Q3
  if (env->TORV_PAR_PREBOUND != 0) {                                                    // Q4
    if ((rc = timed(2, [&](WorkTimer *) { return preptightenbounds(pm, env); })) || (rc = check(false))) return rc;
  }
  int handled = 0;  // Q5
  if ((rc = counted(prepsingletonrows(pm, env, -1, nullptr, &handled)))) return rc;
  // Above 1,000,000 the nonzero lists are compacted and the rows cleaned again in the middle of
  // the cycle; at or below that count, compaction waits for Q10.
  if (handled > 1000000) {  // Q6
    worktimerstart(&timers[27], counter);
    prepcompactnzlists(pm, 0);
    worktimerstop(&timers[27], counter);
    if ((rc = timed(0, [&](WorkTimer *) { return prepcleanrows(pm, env); })) || (rc = check(false))) return rc;
  }
  // This runs after bound tightening, so an integer column whose bounds have just become 0 and 1
  // is already a binary when the coefficients are tightened in Q8.
  inttobinary();  // Q7
  // inttobinary() has no code to return, so counted(0) just adds the step. It can still yield
  // MP_FINAL at the step limit or a code from progress().
  if ((rc = counted(0))) return rc;
  if (env->TORV_PAR_PRECOEFFICIENT != 0 &&  // Q8
      (rc = timed(3, [&](WorkTimer *) { preptightencoefs(pm, env); return 0; })))
    return rc;
  if ((rc = check(false))) return rc;
  if (env->Aggregate != 0) {  // Q9
    int out = 0;
    if ((rc = timed(5, [&](WorkTimer *) { return prepaggregateeqsdirty(pm, env, 0, &out); }))) return rc;
    // A non-zero out is separate from rc but is passed on as this method's result, so it ends the
    // loops in the same way.
    if (out) return out;
  }
  worktimerstart(&timers[27], counter);  // Q10
  prepcompactnzlists(pm, 1);
  worktimerstop(&timers[27], counter);
  return 0;
}

// Only columns on the stack are examined, so a step that changes a bound has to push the column
// for it to be found here. The comparison with 0.0 and 1.0 is exact: it relies on integer bounds
// being integral, as integralbounds() leaves them, and a bound of 1 + 1e-12 would be passed over.
void MipPresolve::inttobinary() {
  int count = 0;
  int32_t *cols = nullptr;
  prepgetcolstack(pm->stacks, &count, &cols);
  for (int t = 0; t < count; t++) {
    int j = cols[t];
    if (pm->colcnt[j] < 0 || pm->coltype[j] != 'I' || pm->lb[j] != 0.0 || pm->ub[j] != 1.0) continue;
    pm->coltype[j] = 'B';
    // nintcols stays as it is because integralbounds() counts binaries in it as well.
    pm->nbincols++;
    pm->ntypechg++;
    preppushcol(pm->stacks, j);
  }
  prepcharge(pm, 4.0 * count);
}

// ---- Translations ------------------------------------------------------------------

int MipPresolve::translation() {
  int rc;
  prepsetstackmode(pm->stacks, 1);  // T1
  if (pm->ngenconstrs - pm->ngencondel > 0) {  // T2
    if ((rc = timed(0, [&](WorkTimer *) { return translategenconstrs(env, model, pm); }))) return rc;
    // The budgets grow with pm->nnz, which the translation may have changed, so they are computed
    // again. Without the settings that lift the limit or Presolve 1, a size of 100,000 gives 2500
    // * 100,000 + 1e7 = 2.6e8 for a standard timer.
    setpresolvebudgets();
    // The column and row passes go over the translated model in mode 0; mode 1 must be back before
    // the pass steps start.
    prepsetstackmode(pm->stacks, 0);
    if ((rc = timed(0, [&](WorkTimer *) { return prepcolpass(pm, env); }))) return rc;
    if ((rc = timed(0, [&](WorkTimer *) { return prepcleanrows(pm, env); }))) return rc;
    prepsetstackmode(pm->stacks, 1);
  }
  if (pm->nlhasexpr) {  // T3
    prepsetstackmode(pm->stacks, 0);
    if ((rc = timed(0, [&](WorkTimer *) { return prepsplitnlexprs(env, pm, 0, counter); }))) return rc;
    // The graph is built only after the expressions have been split, and only if nonlinear
    // constraints exist by then.
    if (pm->nnlconstrs > 0 && (rc = counted(buildnldag(env, pm, counter)))) return rc;
    prepsetstackmode(pm->stacks, 1);
  }
  // A model without live rows or without live columns has nothing for the passes. MP_LEAVE is not
  // an error: run() goes on to finalsteps(), which still cleans up and builds the presolved model.
  if (pm->nrows - pm->nrowsdel <= 0 || pm->ncols - pm->ncolsdel <= 0) return MP_LEAVE;  // T4
  return 0;
}

// ---- Pass steps --------------------------------------------------------------------

int MipPresolve::passsteps() {
  int rc;
  bool dual = env->DualReductions != 0;
  bool crush = env->PreCrush != 0;
  double inf = env->TORV_PAR_INFBOUND;
  int parallel = env->TORV_PAR_PREPARALLEL;
  // then() passes on a non-zero code and otherwise runs check(true). A hint raised by a step
  // therefore ends the loops with MP_LEAVE right after that step, and finalsteps() then omits the
  // clean-up and records the hint.
  auto then = [&](int r) { return r ? r : check(true); };
  // A step behind a budget gate of timer t.
  auto gated = [&](int t, auto call) { return budgetleft(t) ? then(timed(t, call)) : 0; };
  if (livesos(pm) > 0 && (rc = then(counted(prepsos(env, pm, inf))))) return rc;                   // P1
  if (pm->nsemi > 0 && (rc = then(counted(prepsemicontbounds(env, pm, inf))))) return rc;         // P2
  if (pm->npwlcols > 0 && (rc = then(counted(preppwlobj(pm, env))))) return rc;                    // P3
  if (hasqobjective(pm) && dual && (rc = then(counted(prepfixemptyqcols(env, pm))))) return rc;    // P4
  // This yields 0 when bound tightening is switched off, so the chains in P5 and P6 simply carry
  // on to their check.
  auto tighten = [&] {
    return env->TORV_PAR_PREBOUND != 0 ? timed(2, [&](WorkTimer *) { return preptightenbounds(pm, env); }) : 0;
  };
  if (pm->nqc > 0) {  // P5
    if ((rc = counted(presolvequad(env, pm, nullptr, nullptr, 1, hinted))) || (rc = tighten()) || (rc = check(true)))
      return rc;
  }
  if (hasnonlinear(pm)) {  // P6
    if ((rc = counted(prepnonlinear(env, pm, followups, restarts, 1))) || (rc = tighten()) || (rc = check(true)))
      return rc;
  }
  // entry() sets TORV_PAR_PREQSUBST to 0 for its second attempt, made when substitutions spoiled a
  // quadratic part. This step has to stay behind that parameter, or the retry would repeat the
  // substitutions.
  if (env->Aggregate != 0 && env->TORV_PAR_PREQSUBST != 0 && (hasqobjective(pm) || pm->nqc > 0)) {  // P7
    int out = 0;
    if ((rc = timed(5, [&](WorkTimer *) { return prepaggregateeqs(pm, env, 1, pm->nrows, nullptr, &out); })) ||
        (rc = counted(prepremoveemptyrows(pm, env))))
      return rc;
    if (out) return out;
    if ((rc = check(true))) return rc;
  }
  if (env->TORV_PAR_PREXORRED != 0 && !crush &&  // P8
      (rc = then(timed(26, [&](WorkTimer *) { return prepxorred(pm, env); }))))
    return rc;
  // P9, P14, P15 and P16 all draw on timer 6, so a costly early call can shut out the later ones.
  // A closed gate yields 0, and the sequence moves on without the step or its check.
  if (parallel != 0 && !crush && dual &&  // P9: 6 (80%)
      (rc = gated(6, [&](WorkTimer *t) { return prepparallel(pm, env, t, 3, 0, restarts); })))
    return rc;
  if (env->TORV_PAR_PRECOEFFICIENT != 0) {  // P10
    if ((rc = then(timed(3, [&](WorkTimer *) { return prepinteqrows(pm, env); }))) ||
        (rc = then(timed(3, [&](WorkTimer *) { return prepstrengthenrows(pm, env); }))))
      return rc;
  }
  if (env->TORV_PAR_PREPARTOBJ != 0 && (rc = then(timed(3, [&](WorkTimer *) { return partialobjective(); }))))  // P11
    return rc;
  // totalpasses is not reset between stages or major cycles, so this step is confined to the first
  // three passes of the whole presolve.
  if (dual && totalpasses < 3 &&  // P12: 4 (80%)
      (rc = gated(4, [&](WorkTimer *) { return prepdualboundslinked(pm, env); })))
    return rc;
  if (env->TORV_PAR_PREDUALSLACK != 0 && dual &&  // P13
      (rc = then(timed(4, [&](WorkTimer *) { return prepdualslack(pm, env); }))))
    return rc;
  if (parallel != 0 && dual &&  // P14: 6 (80%)
      (rc = gated(6, [&](WorkTimer *t) { return prepparallel(pm, env, t, 1, 1, restarts); })))
    return rc;
  if (parallel != 0 && (rc = gated(6, [&](WorkTimer *t) { return prepparallel(pm, env, t, 0, 1, restarts); })))  // P15
    return rc;
  if (parallel != 0 && pm->nqc > 0) {  // P16: 6 (80%) each
    if ((rc = gated(6, [&](WorkTimer *t) { return prepparallel(pm, env, t, 4, 0, restarts); })) ||
        (rc = gated(6, [&](WorkTimer *t) { return prepparallel(pm, env, t, 5, 0, restarts); })))
      return rc;
  }
  // stage returns to 0 in the second major cycle, so this step can run once in each of the two, in
  // the first pass of stage 0.
  if (stage == 0 && stagepasses == 0 && env->submiplevel == 0 && env->TORV_PAR_PRETRANSRED != 0 &&  // P17
      (rc = then(timed(25, [&](WorkTimer *) { return preptransred(pm, env); }))))
    return rc;
  if (dual && env->TORV_PAR_PREDOMINATE != 0 &&  // P18: 17 (80%)
      (rc = gated(17, [&](WorkTimer *t) { return prepdominated(pm, env, t); })))
    return rc;
  if (env->TORV_PAR_PRECANCEL != 0) {  // P19: 15 (80%)
    // A parameter of -1 picks variant 2 on a first presolve and 3 after a restart; an explicit
    // value is shifted down by one, so 3 means variant 2.
    int v = cancelvariant(env->TORV_PAR_PRECANCEL, restarts);
    if ((rc = gated(15, [&](WorkTimer *t) { return prepcancel(pm, env, v, t); }))) return rc;
  }
  // stagepasses is 0 only in the first pass of a stage. The clique variant in P21 and H12 has no
  // such limit, but it spends the same timer 18.
  if (stagepasses == 0 && env->TORV_PAR_PRESUBSUME != 0 &&  // P20: 18 (80%)
      (rc = gated(18, [&](WorkTimer *t) { return prepsubsume(pm, env, t); })))
    return rc;
  if (env->TORV_PAR_PRECLIQSUB != 0 &&  // P21: 18 (80%)
      (rc = gated(18, [&](WorkTimer *t) { return prepcliquesubsume(pm, env, t); })))
    return rc;
  worktimerstart(&timers[27], counter);  // P22
  prepcompactnzlists(pm, 0);
  // The code is kept in rc and tested only after the timer has been stopped, because a return
  // between start and stop would leave timer 27 running. P26 handles timer 1 in the same way.
  rc = prepleavecompressedform(env, pm);
  worktimerstop(&timers[27], counter);
  if (rc || (rc = check(true))) return rc;
  if (dual && (rc = then(timed(4, [&](WorkTimer *) {  // P23
        prepmakeequations(pm, env);
        return 0;
      }))))
    return rc;
  // The gate asks timer 1, although the tightening is charged to timer 2: bounds are tightened
  // here only when the aggregation that follows is going to run. The check in between is made
  // without the hint, so a hint cannot come between the two.
  if (env->Aggregate != 0 && budgetleft(1)) {  // P24: 1 (80%)
    if (env->TORV_PAR_PREBOUND != 0 &&
        ((rc = timed(2, [&](WorkTimer *) { return preptightenbounds(pm, env); })) || (rc = check(false))))
      return rc;
    if ((rc = then(timed(1, [&](WorkTimer *) { return prepaggregate(pm, env); })))) return rc;
  }
  worktimerstart(&timers[27], counter);  // P24a
  // A count of 0 with no list covers all rows. The activities are rebuilt here because later
  // steps, such as dualimpliedbounds(), only adjust them by differences.
  prepcomputeactivity(pm, env, 0, nullptr);
  worktimerstop(&timers[27], counter);
  if ((rc = check(true))) return rc;
  if (env->TORV_PAR_PRECANCELCOL != 0) {  // P25: 16 (80%)
    int v = cancelvariant(env->TORV_PAR_PRECANCELCOL, restarts);
    if ((rc = gated(16, [&](WorkTimer *t) { return prepcancelcols(pm, env, v, t); }))) return rc;
  }
  if (env->TORV_PAR_AGEQ > 0 && env->submiplevel == 0 && env->Aggregate != 0 && budgetleft(1)) {  // P26
    int out = 0;
    worktimerstart(&timers[1], counter);
    rc = prepeqaggregate(pm, env, &out);
    worktimerstop(&timers[1], counter);
    if (rc) return rc;
    // numcheck makes exit() measure the coefficients of the presolved model. If, for example, the
    // largest exceeds 1e8 or 1e12 times the smallest, entry() presolves again with TORV_PAR_AGEQ
    // at 0, which switches this step off.
    if (out) numcheck = 1;
    worktimerstart(&timers[27], counter);
    prepcomputeactivity(pm, env, 0, nullptr);
    worktimerstop(&timers[27], counter);
    if ((rc = check(true))) return rc;
  }
  if (env->TORV_PAR_PREBOUND != 0 && dual &&  // P27
      (rc = then(timed(4, [&](WorkTimer *) { return dualimpliedbounds(); }))))
    return rc;
  if (env->Aggregate != 0 && dual) {  // P28
    if ((rc = then(timed(4, [&](WorkTimer *) { return preplockreduce(pm, env); })))) return rc;
    if (pm->globalopt && (rc = then(timed(4, [&](WorkTimer *) { return dualconversion(); })))) return rc;
  }
  if (env->TORV_PAR_PRECLIQUE != 0) {  // P29: 14, 11, 12 (80%)
    // A MIP record, Presolve above 1 or a parameter of at least 2 selects variant 2. Otherwise it
    // is 1, also for a parameter of -1.
    int v = mipwork || env->Presolve > 1 ? 2 : env->TORV_PAR_PRECLIQUE < 2 ? 1 : 2;
    if ((rc = gated(14, [&](WorkTimer *t) { return prepblocks(pm, env, t); })) ||
        (rc = gated(11, [&](WorkTimer *t) { return prepsmallcliques(pm, env, t); })) ||
        (rc = gated(12, [&](WorkTimer *t) { return prepbitcliques(pm, env, t, v); })))
      return rc;
  }
  if (env->TORV_PAR_PREMERGEVUBS != 0 &&  // P30: 13 (80%)
      (rc = gated(13, [&](WorkTimer *t) { return prepmergevubs(env, pm, t); })))
    return rc;
  if (env->TORV_PAR_PRETWOROWS != 0 && env->Presolve != 1) {  // P31: 7 (80%)
    // The sign only matters elsewhere: -1 and 1 both give variant 1 here, while H15 treats -1 as a
    // choice of its own.
    int v = std::abs(env->TORV_PAR_PRETWOROWS);
    if ((rc = gated(7, [&](WorkTimer *t) { return preptworows(pm, env, t, v); }))) return rc;
  }
  if (stagepasses == 0) {  // P32: 19 (80%)
    // A positive PreDepRow gives variant 1 and a negative one gives 2, but only with dual
    // reductions allowed. Variant 0 skips the step.
    int variant = env->PreDepRow > 0 ? 1 : env->PreDepRow != 0 && dual ? 2 : 0;
    if (variant && (rc = gated(19, [&](WorkTimer *t) {
          return finddeprows(pm, nullptr, env, t, variant, counter, pm->workscale);
        })))
      return rc;
  }
  // The extra counted step means that even a pass whose gates were all shut moves towards the step
  // limit.
  return then(counted(0));  // P33
}

// P11: an equation whose members' costs are one multiple of their
// coefficients holds that part of the objective at a constant.
int MipPresolve::partialobjective() {
  // costed is the number of live columns that have a cost. It is kept current below, because each
  // row taken clears the costs of its members.
  int costed = 0;
  for (int j = 0; j < pm->ncols; j++) costed += pm->colcnt[j] >= 0 && std::fabs(pm->obj[j]) > 1e-10;
  prepcharge(pm, pm->ncols);
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  for (int t = 0; t < count; t++) {
    int r = rows[t];
    // A row with more members than there are costed columns must contain one without a cost, and a
    // row with just as many would take over the whole objective. Both are left alone, as are
    // removed or empty rows.
    if (pm->rowcnt[r] <= 0 || pm->rowcnt[r] >= costed || pm->sense[r] != '=') continue;
    prepcharge(pm, 3);
    if (preprowisredundant(env, pm, r)) continue;
    double lambda = 0.0;
    bool first = true, ok = true;
    int tested = 0;
    for (PresolveNz *z = pm->rowhead[r]; z && ok; z = z->nextinrow) {
      if (z->col < 0) continue;
      tested++;
      double c = pm->obj[z->col];
      // One member without a cost rules the row out, since its multiple would have to be 0 while
      // the others need a non-zero one.
      if (std::fabs(c) <= 1e-10) {
        ok = false;
      } else if (first) {
        lambda = c / z->value;
        first = false;
      } else {
        ok = std::fabs(c - lambda * z->value) <= 1e-10;
      }
    }
    prepcharge(pm, 4.0 * tested);
    // first is still true when the row had no live entry, and then there is no multiple to apply.
    if (!ok || first) continue;
    // The members' share of the objective is lambda times the row's left side, hence lambda times
    // its right side. For 2x + 4y = 10 with costs 3 and 6, lambda is 1.5, the constant grows by 15
    // and both costs go to 0.
    pm->objconst += pm->rhs[r] * lambda;
    int changed = 0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      // The cost is set to exactly 0, which also drops a remainder within the 1e-10 tolerance. A
      // later equation sharing this column then fails the cost test, so no cost is moved to the
      // constant twice.
      pm->obj[z->col] = 0.0;
      preppushcol(pm->stacks, z->col);
      changed++;
    }
    costed -= changed;
    prepcharge(pm, 2.0 * changed);
  }
  return 0;
}

// P27: bounds that the cost and the rows of a column imply in the dual
// sense replace weaker ones.
int MipPresolve::dualimpliedbounds() {
  int count = 0;
  int32_t *cols = nullptr;
  prepdirtycols2(pm->stacks, pm, &count, &cols);
  // A bound has to improve by more than the margin to be replaced; a feasibility tolerance of 1e-6
  // gives a margin of 1e-3.
  double inf = env->TORV_PAR_INFBOUND, margin = 1000.0 * env->FeasibilityTol;
  for (int t = 0; t < count; t++) {
    int j = cols[t];
    if (pm->colcnt[j] <= 0) continue;
    double L = -inf, U = inf;
    prepimpliedbounds(pm, j, 2, 0, -1, 0.0, inf, &L, &U);
    double l = pm->lb[j], u = pm->ub[j];
    if (std::fabs(L) < 1e8 && L > l + margin) {
      // The activities are adjusted from the old and new bounds together, so this call must
      // accompany every change of a bound. The limit of 1e8 above keeps infinite and very large
      // implied bounds out.
      prepupdateactivity(pm, j, l, u, L, u, inf);
      // l moves along with lb, so that a change of the upper bound below hands over the lower
      // bound the activities now contain.
      pm->lb[j] = l = L;
      preppushcol(pm->stacks, j);
      pm->nbndtight++;
    }
    if (std::fabs(U) < 1e8 && U < u - margin) {
      prepupdateactivity(pm, j, l, u, l, U, inf);
      pm->ub[j] = U;
      preppushcol(pm->stacks, j);
      pm->nbndtight++;
    }
  }
  return 0;
}

// P28: a column that some optimal solution takes at one of its bounds
// becomes a binary. A column qualifies when each of its rows holds, beside
// it, only binaries whose coefficients have the magnitude s of its own
// coefficient times its range, and when, in a direction its cost allows
// (down for a cost >= 0, up for <= 0), every row that blocks the move has a
// side that the row's terms in units of s meet only at the column's
// bounds: then with the binaries fixed the column's best value is a bound.
int MipPresolve::dualconversion() {
  double bigm1 = 0.0, bigm2 = 0.0;
  getsosbigm(env, &bigm1, nullptr, &bigm2);
  int count = 0;
  int32_t *cols = nullptr;
  prepdirtycols(pm->stacks, pm, &count, &cols);
  // Candidates are collected first and converted after the scan, so that the conversions do not
  // alter rows still being examined. Asking for at least one element keeps an empty list from
  // looking like a failed allocation.
  int32_t *cand = envalloc<int32_t>(env, static_cast<size_t>(std::max(count, 1)));
  if (!cand) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard gc(env, cand);
  // The marks are borrowed from the working model: they have to be zero on entry and are cleared
  // again before the conversions begin.
  int32_t *marked = pm->iscratch0, *mark = pm->marks;
  int nmarked = 0, ncand = 0;
  for (int t = 0; t < count; t++) {
    int j = cols[t];
    int32_t flags = pm->colflags[j];
    bool semi = flags & PCF_SEMI;
    double l = pm->lb[j], u = pm->ub[j], range = u - l, c = pm->obj[j];
    // This leaves out removed columns, empty ones that are not semicontinuous, columns with other
    // flags, binaries, and columns whose bounds lie outside [-1e6, 1e6] or are practically equal.
    if (pm->colcnt[j] < 0 || (pm->colcnt[j] == 0 && !semi) || (flags & ~PCF_SEMI) || pm->coltype[j] == 'B' ||
        l < -1e6 || u > 1e6 || range <= 1e-6)
      continue;
    bool down = true, up = true;
    // A semicontinuous column needs one bound at 0: it may go down when u is 0 and up when l is 0.
    // Its range must also exceed 1e-5 and stay within bigm1 for down or bigm2 for up.
    if (semi) {
      down = std::fabs(u) <= 1e-10;
      up = std::fabs(l) <= 1e-10;
      if (range <= 1e-5 || (down && range > bigm1) || (up && range > bigm2)) down = up = false;
    }
    if (c > 0) up = false;
    if (c < 0) down = false;
    if (!down && !up) continue;
    prepcharge(pm, 8);
    bool reject = false;
    int entries = 0;
    for (PresolveNz *z = pm->colhead[j]; z && !reject && (down || up); z = z->nextincol) {
      if (z->col < 0) continue;
      entries++;
      int r = z->row;
      // s is the change in the row when the column crosses its whole range, the unit in which the
      // binaries of the row are compared.
      double a = z->value, s = a * range;
      // Marks are kept from one column to the next, so a row serves at most one column of the
      // scan, even if that column was rejected later. Accepted candidates therefore share no row,
      // and the list of marked rows holds no row twice.
      if (std::fabs(s) < 1e-10 || (range > 1 && std::fabs(s) > 1e6) || mark[r]) {
        reject = true;
        break;
      }
      mark[r] = 1;
      marked[nmarked++] = r;
      int members = 0;
      for (PresolveNz *w = pm->rowhead[r]; w && !reject; w = w->nextinrow) {
        if (w->col < 0 || w->col == j) continue;
        members++;
        reject = pm->coltype[w->col] != 'B' || std::fabs(std::fabs(w->value) - std::fabs(s)) > 1e-10;
      }
      prepcharge(pm, 4.0 * members);
      if (reject) break;
      // With no infinite contribution and a greatest activity that does not exceed the right side,
      // an inequality cannot bind and so blocks neither direction.
      bool redundant = pm->maxinf[r] == 0 && pm->maxrel[r] <= 0.0;
      bool eq = pm->sense[r] == '=';
      // In a '<' row a positive coefficient limits the move up and a negative one the move down;
      // an equation limits both.
      bool blocksup = eq || (a > 0 && !redundant), blocksdown = eq || (a < 0 && !redundant);
      // The side in units of s after x = l + range * t: integral, so the
      // binaries stop t only at 0 or 1.
      double side = (pm->rhs[r] - a * l) / std::fabs(s);
      // Take x in [2, 5] with coefficient 2, so s is 6. A right side of 16 gives (16 - 4) / 6 = 2,
      // which qualifies. With 13 it is 1.5, and a binary with coefficient 6 set to 1 would stop x
      // at 3.5, halfway along its range.
      bool integralside = std::fabs(side - std::floor(side + 0.5)) <= 1e-9;
      if (blocksup && !integralside) up = false;
      if (blocksdown && !integralside) down = false;
    }
    prepcharge(pm, 6.0 * entries);
    // One direction that survived all rows is enough.
    if (!reject && (down || up)) cand[ncand++] = j;
  }
  // Only the rows touched are reset, which costs far less than clearing the whole array when few
  // rows were visited.
  for (int t = 0; t < nmarked; t++) mark[marked[t]] = 0;
  prepcharge(pm, 2.0 * nmarked);
  int forced = env->TORV_PAR_PREDUALCONVTOBIN;
  // With -1, 20 integer columns allow up to 100 candidates to be forced, and a model without
  // integer columns forces none.
  bool force = forced == 1 || (forced == -1 && ncand <= 5 * pm->nintcols);
  for (int t = 0; t < ncand; t++) {
    int j = cand[t];
    bool semi = pm->colflags[j] & PCF_SEMI;
    // Without force, an ordinary column of range 1 stays as it is, while the other candidates are
    // still converted.
    if (!force && std::fabs(pm->ub[j] - pm->lb[j] - 1.0) <= 1e-10 && !semi) continue;
    // Direction 1 is for the semicontinuous column that reaches from a negative lower bound up to
    // 0.
    int direction = semi && pm->lb[j] < -1e-10 ? 1 : 0;
    if (int rc = prepdualconvtobin(env, pm, j, direction, counter)) return rc;
  }
  return 0;
}

// ---- Heavy stage steps ----------------------------------------------------------------

int MipPresolve::heavysteps() {
  int rc;
  bool dual = env->DualReductions != 0;
  bool crush = env->PreCrush != 0;
  auto then = [&](int r) { return r ? r : check(true); };
  auto gated = [&](int t, auto call) { return budgetleft(t) ? then(timed(t, call)) : 0; };
  if (env->Aggregate != 0 && dual && pm->globalopt &&  // H1
      (rc = then(timed(4, [&](WorkTimer *) { return prepqcolstobin(env, pm, counter); }))))
    return rc;
  if (livesos(pm) > 0 && (env->PreSOS1BigM != 0 || env->PreSOS2BigM != 0)) {  // H2
    if ((rc = counted(prepsos(env, pm, env->TORV_PAR_INFBOUND)))) return rc;
    // The sets are counted again because the step before may have settled the last of them.
    if (livesos(pm) > 0 && (rc = counted(prepsosreform(env, pm, restarts > 0, counter)))) return rc;
    if ((rc = check(true))) return rc;
  }
  if (stage == 0 && env->Symmetry != 0 && dual && env->submiplevel == 0) {  // H3
    WorkTimer *t24 = &timers[24];
    // The step receives what is left of timer 24, or 1e100 if the timer has no budget. With 100
    // budgeted and 30 used it gets 70, and Symmetry at 2 or more raises that to 700.
    double allowance = worktimerhasbudget(t24) ? worktimerbudget(t24) - worktimerwork(t24, counter) : 1e100;
    if (env->Symmetry >= 2 && allowance < 1e100) allowance *= 10;
    int limit = env->Symmetry < 2 ? 20000 : 50000;
    if ((rc = then(timed(24, [&](WorkTimer *) {
          return prepsymmaggregate(env, pm, limit, 1, &symcount, 1.01, allowance);
        }))))
      return rc;
  }
  if (env->TORV_PAR_PREBOUND != 0 && dual) {  // H4
    if ((rc = then(counted(preppenaltyfix(pm, env)))) || (rc = then(counted(preppenaltymod(pm, env))))) return rc;
  }
  if (env->TORV_PAR_PREVUBLIFT != 0 &&  // H5
      (rc = then(timed(13, [&](WorkTimer *) { return prepvublift(pm, env, counter); }))))
    return rc;
  // These two steps belong to the first presolve of a top-level model: a tree restart, a root
  // restart or a sub-MIP skips them.
  if (restarts == 0 && followups == 0 && env->submiplevel == 0 && stage == 0) {  // H6
    if (env->PreSparsify != 0 &&
        (rc = then(timed(20, [&](WorkTimer *t) { return prepsubexprs(env, pm, t); }))))
      return rc;
    if (env->TORV_PAR_PRESS2MIP != 0 &&
        (rc = then(timed(20, [&](WorkTimer *t) { return prepsubexprs2(env, pm, t); }))))
      return rc;
  }
  if (env->TORV_PAR_PREPROBE0 != 0 &&  // H7: 10 (80%)
      (rc = gated(10, [&](WorkTimer *t) { return prepprobe0(pm, env, t, probing); })))
    return rc;
  if (env->submiplevel == 0 && env->TORV_PAR_PRECOVERS != 0 &&  // H8: 23 (80%)
      (rc = gated(23, [&](WorkTimer *t) { return prepcovers(pm, env, t); })))
    return rc;
  if (dual) {  // H9
    if (env->TORV_PAR_PREDUALREDUNDANT != 0 && !crush &&
        (rc = then(timed(4, [&](WorkTimer *) { return prepdualredundant(pm, env); }))))
      return rc;
    if (env->TORV_PAR_PREDERIVED != 0 && !crush &&
        ((rc = then(counted(prepderived(pm, env)))) || (rc = then(counted(prepderivednogood(pm, env))))))
      return rc;
    if (env->TORV_PAR_PREDUALREDUNDANT != 0 && (rc = then(counted(preppenaltydual(pm, env))))) return rc;
  }
  for (int k : {2, 3, 5})  // H10
    if ((rc = then(counted(presolvemodk(env, pm, mipwork ? 0 : 1, k, counter))))) return rc;
  if ((rc = then(counted(prepmodeqrows(pm, env))))) return rc;
  if (probing != 0) {  // H11: 9 (80%)
    // A probing setting of 1 is raised to level 2, and higher ones pass unchanged, including the 3
    // that probinglevel() may set. gubprobing() uses the same rule but charges timer 8 instead of
    // 9.
    int level = probing == 1 ? 2 : probing;
    if ((rc = gated(9, [&](WorkTimer *t) { return prepgubprobe(model, mipwork, pm, env, t, level, 0, 0, 0, 0); })))
      return rc;
  }
  if (env->TORV_PAR_PRECLIQSUB != 0 &&  // H12: 18 (80%)
      (rc = gated(18, [&](WorkTimer *t) { return prepcliquesubsume(pm, env, t); })))
    return rc;
  if (env->TORV_PAR_PRESMARTDISAGG > 1 && (rc = then(counted(prepsmartdisagg(pm, env))))) return rc;  // H13
  if (env->TORV_PAR_PREDOMINATE != 0 && restarts > 0 && (rc = then(counted(prepredundant(pm, env)))))  // H14
    return rc;
  int tworows = env->TORV_PAR_PRETWOROWS;  // H15: 7 (80%)
  // A setting of 2 runs this every time, whereas -1 adds variant 2 only after a restart; P31 has
  // already used variant 1 for -1.
  if ((tworows == 2 || (tworows == -1 && env->Presolve != 1 && restarts > 0)) &&
      (rc = gated(7, [&](WorkTimer *t) { return preptworows(pm, env, t, 2); })))
    return rc;
  return 0;  // H16: the end-of-stage score is the loop's
}

// ---- GUB probing and the closing steps ----------------------------------------------

int MipPresolve::gubprobing(bool *ran) {
  *ran = false;
  int live = pm->ncols - pm->ncolsdel, continuous = 0;
  for (int j = 0; j < pm->ncols; j++) continuous += pm->colcnt[j] >= 0 && pm->coltype[j] == 'C';
  bool allint = continuous == 0;
  // With 10,000 live columns, more than 500 must be continuous.
  bool fivepercent = continuous > 0.05 * live;
  bool considered = (probing == 1 && env->submiplevel == 0 && !allint && fivepercent) || probing > 1;
  // ran stays false on each early return, and loops() then goes to the closing steps instead of
  // starting the second major cycle.
  if (!considered || !budgetleft(8)) return 0;
  int lifting = env->TORV_PAR_PRELIFTGROW != 0 ? 1 : 0;
  if (lifting && env->TORV_PAR_PREPROBE == 1 && env->Presolve == -1 && !mipwork) {
    int objnz = 0;
    for (int j = 0; j < pm->ncols; j++) objnz += pm->colcnt[j] >= 0 && pm->obj[j] != 0.0;
    // Lifting is dropped when at most one live column has a cost. The second condition matters
    // only for probing 2 and 3, since setting 1 has already been turned away without the five
    // percent.
    if (objnz <= 1 || (!fivepercent && !(probing > 3))) lifting = 0;
  }
  // At probing 1 the step is run for the sake of lifting alone, so without it there is nothing to
  // do.
  if (!lifting && probing < 2) return 0;
  int level = probing == 1 ? 2 : probing;
  *ran = true;
  return timed(8, [&](WorkTimer *t) { return prepgubprobe(model, mipwork, pm, env, t, level, 1, 1, lifting, 1); });
}

int MipPresolve::closingsteps() {
  int rc;
  bool dual = env->DualReductions > 0;
  if (env->TORV_PAR_SOLREDUCTION >= 1 && dual && pm->nrows - pm->nrowsdel == 1 &&  // C1
      (rc = counted(prepknapsack(env, pm, 1e6, std::min(env->TORV_PAR_VTIMELIMIT, 1e6)))))
    return rc;
  if (pm->npwlcols > 0 && ((rc = counted(preppwlobj(pm, env))) || (rc = check(true)))) return rc;  // C2
  int components = 0;
  if (pm->globalopt && env->TORV_PAR_PRECONNECTED != 0 && dual && env->PreCrush == 0 &&  // C3
      (rc = timed(21, [&](WorkTimer *t) { return prepcomponents(pm, env, t, &components); })))
    return rc;
  if (env->TORV_PAR_PREBICONNECTED != 0 && dual && env->PreCrush == 0 &&  // C4
      (rc = timed(22, [&](WorkTimer *t) { return prepbiconnected(pm, env, t); })))
    return rc;
  // When prepcomponents reports a positive count, the special structures still present are
  // presolved once more. One column pass at the end serves all of them, and it is left out if none
  // was present.
  if (components > 0) {  // C5
    bool any = false;
    if (livesos(pm) > 0) {
      any = true;
      if ((rc = counted(prepsos(env, pm, env->TORV_PAR_INFBOUND)))) return rc;
    }
    if (pm->nqc > 0) {
      any = true;
      if ((rc = counted(presolvequad(env, pm, nullptr, nullptr, 1, hinted)))) return rc;
    }
    if (hasnonlinear(pm)) {
      any = true;
      if ((rc = counted(prepnonlinear(env, pm, followups, restarts, 1)))) return rc;
    }
    if (any && (rc = timed(0, [&](WorkTimer *) { return prepcolpass(pm, env); }))) return rc;
  }
  if (env->submiplevel == 0 && env->Presolve != 0 && env->PreSparsify != 0 && budgetleft(20) &&  // C6: 20 (80%)
      (rc = timed(20, [&](WorkTimer *t) { return prepsparsify(pm, env, t, followups, restarts); })))
    return rc;
  return 0;
}

// ---- Binary-encoding reformulation -------------------------------------------------------

int prepbinaryencoding(Env *env, PresolveModel *pm) {
  // Two kinds of rows work together: partitions, where binaries sum to 1, and comparisons, where
  // weights 1..k on one side are set against weights 1..k on the other. If each side lies in one
  // partition, the weight c can become 2^(c-1) without changing the integer solutions, as the
  // order of the weights is all that counts.
  int m = pm->nrows, n = pm->ncols;
  int32_t *group = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  int32_t *groups = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  int32_t *encoding = envalloc<int32_t>(env, static_cast<size_t>(std::max(m, 1)));
  // A comparison row has at most 40 members, so k is at most 20 and the slots 1 to 2k fit; slot 0
  // is not used.
  int32_t *tally = envalloc<int32_t>(env, 41);
  EnvGuard g1(env, group), g2(env, groups), g3(env, encoding), g4(env, tally);
  if (!group || !groups || !encoding || !tally) return TVK_ERROR_OUT_OF_MEMORY;
  auto binary = [&](int j) { return pm->coltype && pm->coltype[j] == 'B'; };
  auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-10; };
  int npart = 0, nenc = 0;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] <= 2 || pm->sense[r] != '=' || !near(pm->rhs[r], 1.0)) continue;
    bool ok = true;
    for (PresolveNz *z = pm->rowhead[r]; z && ok; z = z->nextinrow)
      if (z->col >= 0) ok = binary(z->col) && near(z->value, 1.0);
    if (!ok) continue;
    npart++;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) {
        // group keeps just the last partition row seen, so it identifies a column's partition only
        // where groups is exactly 1.
        group[z->col] = r;
        groups[z->col]++;
      }
  }
  for (int r = 0; r < m; r++) {
    int cnt = pm->rowcnt[r];
    if (cnt < 6 || cnt > 40 || cnt % 2 || pm->sense[r] != '<' || !near(pm->rhs[r], 0.0)) continue;
    int k = cnt / 2;
    std::fill(tally, tally + 2 * k + 1, 0);
    bool ok = true;
    for (PresolveNz *z = pm->rowhead[r]; z && ok; z = z->nextinrow) {
      if (z->col < 0) continue;
      double a = z->value, c = std::floor(a + 0.5);
      ok = binary(z->col) && near(a, c) && std::fabs(c) >= 1 && std::fabs(c) <= k;
      // Positive weights are tallied at c and negative ones at k + |c|: with k = 3, a coefficient
      // of -2 goes to slot 5.
      if (ok) tally[c > 0 ? static_cast<int>(c) : k + static_cast<int>(-c)]++;
    }
    // Every slot must be hit exactly once, so each side holds each weight from 1 to k without gaps
    // or repeats.
    for (int v = 1; v <= 2 * k && ok; v++) ok = tally[v] == 1;
    if (ok) encoding[nenc++] = r;
  }
  prepcharge(pm, 2.0 * static_cast<double>(pm->nnz) + m);
  // Up to here the model is only read. The rewriting needs at least five rows of one of the two
  // kinds.
  if (nenc < 5 && npart < 5) return 0;
  for (int t = 0; t < nenc; t++) {
    int r = encoding[t];
    int pos = -1, neg = -1;
    bool ok = true;
    for (PresolveNz *z = pm->rowhead[r]; z && ok; z = z->nextinrow) {
      if (z->col < 0) continue;
      int j = z->col;
      int &common = z->value > 0 ? pos : neg;
      // Members on one side must share a single partition row and belong to no other, which
      // ensures that at most one of them is 1. Without that, sums would be compared: 1 + 2 equals
      // 3, but the new weights 1 + 2 fall short of 4.
      ok = groups[j] == 1 && (common < 0 || common == group[j]);
      common = group[j];
    }
    if (!ok) continue;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      double c = std::floor(z->value + 0.5);
      // For k = 3 the weights 1, 2, 3 become 1, 2, 4. The largest possible is 2^19 = 524288, which
      // a double holds exactly.
      z->value = c > 0 ? std::ldexp(1.0, static_cast<int>(c) - 1) : -std::ldexp(1.0, static_cast<int>(-c) - 1);
      pm->ncoefmod++;
    }
    int32_t row = r;
    // The coefficients were changed in place, so the row's stored activities are stale until they
    // are recomputed. The row and its columns are then pushed so that later steps look at them
    // again.
    prepcomputeactivity(pm, env, 1, &row);
    preppushrow(pm->stacks, r);
    preppushrowcols(pm->stacks, pm, r);
    pm->rewrittenrows = 1;
  }
  return 0;
}

}  // namespace tvk
