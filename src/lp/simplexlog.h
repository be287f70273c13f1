// The common output of the LP solvers: the simplex iteration table and the
// crossover progress lines, throttled to one line per display interval; the
// LP statistics record with its merge and table; and the closing status
// report of an LP solve.
#pragma once

namespace tvk {

struct Env;
struct LpWork;
struct LpStat;
struct LpStats;
struct Model;
struct WorkCounter;

// Kinds of logsimplexline.
enum SimplexLogKind : int {
  LOG_ITERATION = 0,     // simplex iteration line
  LOG_FREEPHASE = 1,     // free-variable phase line
  LOG_CROSSADDED = 2,    // variables added to the crossover basis
  LOG_PPUSHES = 3,       // primal pushes remaining (count in the dual-infeasibility argument)
  LOG_DPUSHES = 4,       // dual pushes remaining (count in the primal-infeasibility argument)
  LOG_PUSHDONE = 5,      // end of the push phase
};

// One line of the log, unless the display interval since the last one has
// not passed (force prints regardless).
void logsimplexline(LpWork *lp, int kind, int force, const WorkCounter *work, double iteration, double objective,
                    double primalinf, double dualinf);
// The closing iteration line after an optimal run: iteration itercount +
// runiters, the given objective, zero infeasibilities.
void logclosingline(LpWork *lp, const WorkCounter *work, double objective);

// Records value v into a measure.
void recordlpstat(LpStat *stat, double v);
// Merges other into stats and clears other.
void mergelpstats(LpStats *stats, LpStats *other);
// Prints the statistics table when there is something to show.
void printlpstats(Env *env, const LpStats *stats);

// The closing status line of the model's LP solve and, for an optimal or
// sub-optimal result, the warnings about unscaled violations. 0 or the
// error of the quality computation.
int logsimplexstatus(Model *model, const WorkCounter *work);

}  // namespace tvk
