// Services of the quadratic and nonlinear presolve that the presolve
// framework calls. The reductions return 0 or a status that ends the
// presolve run.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PresolveModel;
struct PresolveRec;
struct WorkCounter;

// Final clean-up of the quadratic constraints of the working model: the
// fixed columns are substituted out (with flag set, as for the build of
// the presolved model: nothing is queued for further passes) and the
// emptied constraints dropped. 0 or 3 when an emptied one cannot hold.
int prepqcfinal(Env *env, PresolveModel *pm, int flag);
// Columns that zero-side equations with two entries make scaled copies of
// other columns are substituted out, the quadratic constraints included
// (linked form). 0, 10001 or the status of the substitution.
int prepqsubstpairs(Env *env, PresolveModel *pm);

// A presolved binary quadratic model without constraints whose objective
// is unchanged when every column is complemented gets one column fixed at
// 0 (the one the objective's smallest eigenvector leans on most), with the
// record that carries original points over. 0 or the status of a failing
// call.
int prepqubocomplement(Model *model, PresolveRec *rec, WorkCounter *counter);

// Dual fixing of columns whose only nonlinear occurrence is the quadratic
// objective, and substitution of such a column by the binary neighbour
// that decides the sign of its objective slope; repeated until a sweep
// changes nothing. 0, 10001 or the status of a fixing or substitution.
int prepqobjdual(Env *env, PresolveModel *pm);
// Pairs of binary columns that meet only in the objective, where every
// optimal point has x_w = x_j (or x_w = 1 - x_j), lose w to that
// substitution. 0, 10001 or the status of the substitution.
int prepqobjprobe(Env *env, PresolveModel *pm);
// Integer expansion of the presolved model's objective: squares of binaries
// and of integer columns with values in [-100, 100] (rewritten over one new
// binary per nonzero value) become linear terms, so that what is left may
// pass the semi-definiteness test. 0 (rewritten), 10020 (not applicable;
// the presolved model is unchanged), 10001 or a model call's error.
int prepqpsdadjust(Model *model, WorkCounter *counter);
// Quadratic constraints made ready for linearisation: a non-binary factor
// that an equality row defines through binaries is expanded in the
// products it shares with another non-binary column, so that every product
// has a binary factor. With DualReductions and Presolve on,
// prepqcdualbounds runs first. 0, 10001 or the status of a dual fixing.
int prepqlinearize(Env *env, PresolveModel *pm);
// Dual fixing and dual bound tightening of the columns of quadratic
// constraints (mode 1 adds the bounds implied where the constraints cannot
// be violated). Linked form only. 0, 10001 or the status of a dual fixing.
int prepqcdualbounds(Env *env, PresolveModel *pm, int mode);
// The nonlinear-constraint presolve step in mode 0 or 1.
int prepnonlinear(Env *env, PresolveModel *pm, int followups, int restarts, int mode);
// SOS presolve: removes and simplifies SOS constraints.
int prepsos(Env *env, PresolveModel *pm, double inf);
// Settles the semi-continuous columns whose bounds decide them.
int prepsemicontbounds(Env *env, PresolveModel *pm, double inf);
// Columns with a piecewise-linear objective made linear where their bounds
// allow.
int preppwlobj(PresolveModel *pm, Env *env);
// Dual conversion to binary of empty columns of a quadratic objective.
int prepqcolstobin(Env *env, PresolveModel *pm, WorkCounter *counter);
// SOS reformulated by binary or integer columns with big-M rows or
// logarithmic encodings; the reformulated SOS are removed. 0 or 10001.
// restarted: a presolve after a restart of the MIP search that asked for
// it, which allows a larger size budget.
int prepsosreform(Env *env, PresolveModel *pm, int restarted, WorkCounter *counter);
// The effective big-M limits of the SOS reformulations: the first and the
// second SOS1 limit (negative: none) and the SOS2 limit. Each result is
// optional.
void getsosbigm(Env *env, double *sos1limit, double *sos1second, double *sos2limit);
// 1 when some '=' row holds exactly the n members, each with a coefficient
// equal to the row's side, and that side is not near 0: the members then
// add up to 1.
int sosequalityrow(PresolveModel *pm, int n, const int32_t *members, WorkCounter *counter);

}  // namespace tvk
