// The auxiliary LPs of the simplex starts: a copy of the LP whose data the
// start changes in place (zero bounds and right-hand sides for the dual
// start, a zero objective for the primal start), presolved, its presolved
// model solved by the simplex driver, and the basis mapped back to the LP.
// The start changes and restores its own data; this record does what both
// share: the model unscaled around the change and scaled again afterwards,
// presolve run quietly, the sub-solve set up, its outcome and counters
// taken over, and every result of presolve released.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct LpWork;
struct Model;
struct ProblemData;
struct WorkCounter;

// Values of LpWork::auxstart: which auxiliary LP gave the start basis of a
// run (bits, so that a run that switched method keeps both).
enum AuxStartKind : int32_t {
  AUX_DUALSTART = 1,    // the dual start's LP with zero bounds and right-hand sides
  AUX_FEASIBILITY = 2,  // the primal start's feasibility sub-problem
};

// Problem kinds (ProblemData::scaleword) of the presolved auxiliary LPs.
constexpr int32_t PDKIND_FEASIBILITY = 2;  // its primal stops once feasible
constexpr int32_t PDKIND_DUALSTART = 3;

struct AuxLp {
  Model *model = nullptr;
  LpWork *lp = nullptr;
  Env *env = nullptr;
  WorkCounter *work = nullptr;
  ProblemData *pd = nullptr;  // the data presolve reads and the record links
  int rescale = -1;           // scalemodel mode that undoes the unscale; -1 none
  int savedoutput = 0;        // OutputFlag before the step
  int32_t savedbounded[2] = {-1, -1};  // cached objective answers of pdata and pd
  double savedwork = 0, savedtime = 0;
  int32_t savedsymagg = 0;
  int32_t *basis = nullptr;   // n + m statuses mapped back
  double *values = nullptr;   // n + m primal values mapped back (when asked)

  AuxLp() = default;
  AuxLp(const AuxLp &) = delete;
  AuxLp &operator=(const AuxLp &) = delete;
  ~AuxLp();  // frees basis and values
};

// The step may run on this model: its record links the data that presolve
// reads, and no presolve result is attached to the model already.
bool auxapplies(const Model *model, const LpWork *lp);
// Unscales the model (its scaled or flipped data) and drops the record's
// scale meanwhile. 0 or the error of unscalemodel (nothing changed then).
int auxbegin(AuxLp &a, Model *model, WorkCounter *work);
// presolvelp on the changed data, with the log off (OutputFlag at most 2)
// and no piecewise-linear cost columns counted. 0 or its error; *outcome
// is presolve's status.
int auxpresolve(AuxLp &a, int *outcome);
// The presolved model solved by the simplex driver (method 0 primal, 1
// dual) as problem kind `kind`, without presolve and cutoff and on the
// clock of the work counter. 0 or the driver's error.
int auxsolve(AuxLp &a, int method, int32_t kind);
// The sub-solve's LP working record; null when there was none.
LpWork *auxsublp(const AuxLp &a);
// Takes over what the sub-solve did: the log header, its iterations (at
// least 1 when it ended optimal) into the LP's earlier iterations, and,
// when optimal, the larger Markowitz tolerance and its LP statistics.
void auxtakeover(AuxLp &a, bool optimal);
// The sub-solve's verdict of infeasibility or unboundedness holds for the
// LP: it met no numerical trouble, ran in the LP's arithmetic and with a
// feasibility tolerance below twice the LP's.
bool auxverdictholds(const AuxLp &a);
// Maps the basis (and with values the primal values) of the presolved
// solve, or of presolve alone when it removed everything, back to the LP's
// n + m variables in a.basis and a.values. 0, 10001, or 10005 without a
// presolve record.
int auxmapback(AuxLp &a, bool values);
// Releases the presolve results and what was mapped back, scales the model
// again and gives the record its scale; every exit of a step ends here
// after the step restored its data. 0 or the error of scalemodel.
int auxend(AuxLp &a);

}  // namespace tvk
