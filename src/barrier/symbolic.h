// The symbolic factorisation of the barrier's factor and what surrounds it:
// the time model of one factorisation, the cost probe, the statistics block
// of the log, putting the barrier LP's rows into factor order, and the
// choice between the primal and the dual form.
#pragma once

namespace tvk {

struct Model;
struct ProblemData;
struct WorkCounter;
struct BarrierWork;
struct BarrierFactor;

// Turns the ordering in factor->perm into the full structure of L. work is
// null for the Q factorisation and the KKT service. 0, or 10001 on
// allocation failure or an unrepresentable nonzero count; a limit found
// while building stores its status in the model.
int symbolicfactor(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter);
// Puts the factor on one thread: its panels, update lists and tasks are
// laid out again as for one thread and its cost estimates redone, so that
// its numbers do not depend on the thread count it was made for. 0 or 10001.
int singlethreadfactor(Model *model, BarrierWork *work, BarrierFactor *factor);
// The exact column counts of L in ordering positions (counts[perm[v]]) and
// the elimination-tree parent of each position (-1 for a root), before any
// supernode is formed. 0 or an error code.
int eliminationcounts(Model *model, BarrierWork *work, BarrierFactor *factor, int *counts, int *parents);
// Sets solveops, seqtime and partime of the factor, and with a work record
// its matvecwork, ncorr and ntrialweights.
void estimatefactorcost(Model *model, BarrierWork *work, BarrierFactor *factor);
// Memory in bytes and seconds per iteration of the factorisation; either
// output may be null. 0 or 10001 (outputs -1 then).
int probefactorcost(Model *model, BarrierWork *work, BarrierFactor *factor, double *bytes, double *seconds);
// Logs the "Barrier statistics:" (or "Q statistics:") block. 0 or the
// error of the cost probe.
int printbarstats(Model *model, BarrierWork *work, BarrierFactor *factor);
// Rounds x >= 0 to the fewest significant digits within 10 percent.
double roundsignificant(double x);
// Renumbers the rows of the barrier LP through pos (a map of the vertices);
// scratch holds max(rows, columns + rows) doubles.
void permutebarrierrows(Model *model, BarrierWork *work, const int *pos, double *scratch);
// Sorts the columns by row and records in nepmap where each row-wise entry
// lies in the column-wise storage. 0 or 10001.
int buildrowpositions(Model *model, BarrierWork *work);
// 1 when the dual form should be solved, 0 for the primal form.
int choosedualform(const ProblemData *pdata);

}  // namespace tvk
