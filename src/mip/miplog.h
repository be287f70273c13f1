// The MIP progress log: the table header, node lines, the "*" line of a
// new incumbent, the "H" line of a heuristic solution, the reduced line of
// concurrent display, the root-phase line, the closing blocks and the
// number formats they share.
#pragma once

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkCounter;

// A processed node as its line shows it.
struct LogNodeEvent {
  int status;        // node status (2 solved, 3 postponed, 4 infeasible, ...)
  int depth;         // node depth (the record's depth offset is added)
  double obj;        // relaxation objective
  int intinf;        // integer infeasibilities
  int newincumbent;  // the node's result found a new incumbent: a "*" line
  int isroot;        // the root node of its record
};

// The search figures a line shows.
struct LogProgress {
  double explored;    // N
  double unexplored;  // U
  double iterations;  // simplex iterations less the record's second count
  double incumbent;   // I
  double bound0;      // best bound, level 0
  double bound1;      // best bound, level 1
};

void formatlognum(char *buf, int width, double x);
void formatloggap(char *buf, double bound, double incumbent);
void logtreeheader(MipWork *mip);
void logmipheader(Env *env);
// The figures of the record's queries for a line.
LogProgress gatherlogprogress(MipWork *mip);
// The line of a processed node of record R (node finishing, root processing).
void lognode(MipWork *R, NodeHandle *node, WorkCounter *counter);
// The line of a node of record R from its event and the figures.
void lognodeevent(MipWork *R, const LogNodeEvent &ev, const LogProgress &p, WorkCounter *counter);
void logintervalnode(MipWork *R, NodeHandle *node, WorkCounter *counter);
void logheursol(MipWork *mip, WorkCounter *counter);
void logheursolwith(MipWork *mip, const LogProgress &p, WorkCounter *counter);
void logmipprogress(MipWork *mip, WorkCounter *counter);
void logmipprogresswith(MipWork *mip, const LogProgress &p, WorkCounter *counter);
void logreducednodeline(MipWork *mip, WorkCounter *counter);
void lognodeadvance(MipWork *mip, int depth, WorkCounter *counter, double count);
void logmiptotaltime(MipWork *mip, const char *reason, WorkCounter *counter);
void logcutstats(Env *env, const int *counts);
void logdistmipline(Env *env, int kind, int status, int depth, int intinf, int sense, double explored,
                    double unexplored, double nodeobj, double incumbent, double bound, double utilisation,
                    double seconds);
// The residual statistics of the node relaxations kept in the record's
// statistics.
void lognodelpresiduals(MipWork *mip);
// 1 when a line subject to the display interval may be printed now.
int logintervalopen(MipWork *top, WorkCounter *counter);

}  // namespace tvk
