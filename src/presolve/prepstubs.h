// The reductions the LP presolve driver runs beside the elementary ones:
// the LP reductions on the compressed form and the reductions of the
// structural, probing, substitution and quadratic presolve. Each works on
// the working model, puts what it changes on the work stacks, logs its
// reductions and returns 0 or a status that ends the presolve run (3
// infeasible, 4 infeasible or unbounded, 5 unbounded, a limit code, 10001).
//
// Until a reduction is written its entry changes nothing and returns 0, so
// that presolve runs on without it; the steps whose absence would silently
// lose part of a model (quadratic constraints) refuse the model instead.
#pragma once

#include <cstdint>

#include "presolve/presolvequad.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct PresolveModel;
struct WorkCounter;
struct WorkTimer;

// ---- LP reductions on the compressed form ---------------------------------

// Empty rows (3 when a side cannot hold) and free rows.
int prepremoveemptyrowsarr(PresolveModel *pm, Env *env);
// Columns whose bound range is at most TORV_PAR_FIXTOL.
int prepfixsmallrange(PresolveModel *pm, Env *env);
// Singleton stuffing over the dirty rows.
int prepstuffcolsarr(PresolveModel *pm, Env *env);
// Column pass over the dirty columns: crossed bounds, nearly fixed, empty
// and singleton columns, dual fixing.
int prepcolpassarr(PresolveModel *pm, Env *env);
int prepsingletonrowsarr(PresolveModel *pm, Env *env);
int prepforcingrowsarr(PresolveModel *pm, Env *env);
// Row clean-up of the dirty rows in mode 0 or 1.
int prepcleanrowsarr(PresolveModel *pm, Env *env, int mode);
// Rows that propagated bounds prove redundant; infeasible rows.
int prepredundantrowsarr(PresolveModel *pm, Env *env);
// Empty columns at their best bound (5 when the objective is unbounded).
int prepemptycolsarr(PresolveModel *pm, Env *env);
// Dual bound propagation and fixing by reduced-cost sign.
int prepdualbounds(PresolveModel *pm, Env *env);
// The single blocking inequality of a freely and profitably moving column
// made an equality.
int prepforceeqarr(PresolveModel *pm, Env *env);
// Dominated-column reductions of aggressive presolve.
int prepdomrowsarr(Env *env, PresolveModel *pm);
// Homogeneous equality systems in free columns reduced to one column.
int prepchainelim(PresolveModel *pm, Env *env);
// The aggregator in rounds, back to the compressed form.
int prepaggregatearr(PresolveModel *pm, Env *env);
// Two-row reductions in the given mode.
int preptworowsarr(PresolveModel *pm, Env *env, int mode);
// Bound inference over all rows.
int prepboundsarr(PresolveModel *pm, Env *env);
// Dual fixing of one column.
int prepdualfixcolarr(Env *env, PresolveModel *pm, int j, double inf, double opttol);

// ---- Structural, probing, substitution and quadratic presolve -------------

// The parallel rows and columns engine, prepparallel, and the dependent-row
// elimination, finddeprows, are declared with the structural presolve
// services (presolve/prepstruct.h).
int prepsparsify(PresolveModel *pm, Env *env, WorkTimer *timer, int followups, int restarts);
// Empty columns with only a diagonal quadratic cost fixed at its minimiser.
int prepfixemptyqcols(Env *env, PresolveModel *pm);
// The quadratic presolve pass, presolvequad, is declared with its
// reductions (presolve/presolvequad.h).

// The per-constraint and per-column maps of the quadratic analyses of a MIP
// record's model (qcmap1, qcmap2, qccount).
int buildqcmaps(MipWork *mip);

}  // namespace tvk
