// Root node processing as the MIP working record's set-up calls it: the
// column-type analyses, implications, restart requests, start completion
// and the processing of the root node itself.
#pragma once

#include <cstdint>

#include "mip/restart.h"
#include "mip/roothelper.h"

namespace tvk {

// Every record's root is processed (cut rounds, closing steps, first
// branching) before the node loop takes it; with the mark clear the root
// would go to the open-node set unprocessed.
constexpr bool ROOT_PROCESSING_BUILT = true;

// Subsystems that root processing calls and that are not built yet. Their
// calls stay in place behind these marks; with the marks clear the driver
// takes their nothing-found path.
// The tuning of the pseudo-cost reliability from the root's figures.
constexpr bool PCOST_TUNING_BUILT = true;

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeData;
struct NodeHandle;
struct PseudoCostSet;
struct WorkerContext;
struct WorkCounter;

// ---- Column and row classification at set-up (ctype.cpp) -----------------

// Implied integers into the MIP types (columns and row slacks): equations
// with one continuous column and integral ratios, with DualReductions 1 the
// columns the objective and the rows let round to an integer, and the
// slacks of integral rows. Rounds the global bounds of what it makes
// integral and propagates them. 0, 10001 or the propagation's status.
int detectimplint(MipWork *mip, WorkCounter *counter);
// Continuous columns of network-structured rows (integral at every vertex)
// into the alternative types (mip->vtypealt, left unset when none).
int detectnetimplint(MipWork *mip, WorkCounter *counter);
// The relaxation types (mip->vtype2): the model's types, slacks 'C', and
// one general-integer column of each integral equation 'C', since the
// equation fixes it once the others are integral. 0 or 10001.
int setrelaxtypes(MipWork *mip);
// The branching types (mip->vtypebranch, left unset when nothing changes):
// integer columns without cost that sit alone in one integral at-most row
// behave like its slack and are branched on after all others. 0 or 10001.
int setbranchtypes(MipWork *mip);

// ---- Implied bounds at set-up (impliedbd.cpp) ------------------------------

// Implications binary = value => bound on a column from the rows and SOS
// constraints. 0 or the status of addimplbd or cleanimplbds.
int deriveimplbds(MipWork *mip, WorkCounter *counter);
// Implications from singleton columns the objective pushes against their
// row; they hold at some optimal point, so only with DualReductions 1.
int dualimplbds(MipWork *mip, WorkCounter *counter);

int addcancelrows(MipWork *mip, WorkCounter *counter);
int findduelingvubs(MipWork *mip, WorkCounter *counter);
// 1 when the global bound changes since set-up make a restart worthwhile.
int restartworthwhile(Env *env, MipWork *mip, int *worthwhile);
// Processes the root node of the record: cut rounds, the closing steps and
// the records the search reads from the root. The record's status word,
// restart level and root-done flag tell how it ended; the result is 0 or
// the first error of a called service.
int processroot(NodeHandle **root, MipWork *mip, WorkCounter *counter);

// ---- Root services ---------------------------------------------------------

// Probing on the root's fractional binaries and, with shave, bound shaving
// of its other columns, both under the record's probing meter. The root
// becomes infeasible (status 4) when probing proves the global bounds so.
int rootprobing(NodeHandle *root, int shave, WorkCounter *counter);

// The symmetry step of the root (detect: the detection flag); *done is 1
// when detection ran to its end.
int rootsymmetry(Env *env, MipWork *mip, NodeHandle *root, int detect, int *done, WorkCounter *counter);
// Asks whether a quadratic objective should move into a constraint before a
// restart, and requests the restart when it should.
int checkqobjrestart(NodeData *root, MipWork *mip, WorkCounter *counter);
// Keeps the rounded relaxation point of the root with the fewest
// infeasibilities while there is no incumbent. 0 or 10001.
int keeproundedpoint(Env *env, NodeData **root, WorkCounter *counter);
// Branches at the root and re-solves, rounds first to end - 1, while the
// root is fractional, branching changes bounds of the root and the work
// budget lasts (1e100: no budget).
int rootbranchloop(NodeHandle **root, WorkerContext *worker, MipRelax *relax, int dropflag, int first, int end,
                   WorkCounter *counter, double budget);
// Threads held by the helpers beside the search.
int numhelperthreads(const MipWork *mip);
// Column substitutions recorded for the next restart that its presolve has
// not applied yet.
int getaggrcount(const MipWork *mip);
// 1 when the columns fixed and substituted since set-up make a restart
// worthwhile, else 0.
int rootfixrestart(Env *env, MipWork *mip);
// The strong-branch fixing step of a restart on the relaxation model of
// relax (skipped without TORV_PAR_SBFIX, without a relaxation model, for a
// QP or a pure QCP, and in mode 0 without a finite cutoff): mode 1 runs the
// implied-equality rounds first. The global bounds go in; what it fixes
// (columns, rows found tight) becomes global bound changes, flushed at once;
// when they leave the global domain infeasible the record's root is pruned
// as infeasible (the search status becomes optimal or infeasible).
// *nfixed the count, which is logged. 0 or an error code.
int restartsbfix(MipWork *mip, MipRelax *relax, int mode, double cutoff, double budget, WorkCounter *counter,
                 int *nfixed);

// Whether the quadratic objective is better searched in its split form
// (its switched diagonal terms moved into a constraint), judged at the
// root relaxation point x with root bound bound: *yes 1 when worthwhile.
// 0 or 10001 (*yes 0 then); no point gives 0.
int qobjtoconstrtest(MipWork *mip, const double *x, double bound, int *yes, WorkCounter *counter);

// ---- Services of parts not built yet --------------------------------------
// Root processing reaches them only behind the marks above or under
// conditions that no record meets yet.
// Pseudo-cost reliability from an iteration estimate, rows and fractional
// columns.
int tunepcostreliability(MipWork *mip, PseudoCostSet *set, double iters, int rows, int nfrac);

}  // namespace tvk
