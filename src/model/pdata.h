// The problem of a model: column-wise matrix, bounds, objective, senses and
// right-hand sides, types, names, tags, and the blocks of SOS, quadratic,
// bilinear, cone, general and nonlinear constraints, piecewise-linear
// objectives, multiple objectives and scenarios.
//
// Conventions every writer keeps:
// - the objective is stored for minimisation (user coefficient x sense);
// - a '>' row is stored with its matrix row and right-hand side negated;
// - per-column arrays have one slot per variable and one per constraint
//   (slot numvars + i is the slack of row i);
// - bounds at or beyond 1e20 from a host are stored as 1e30;
// - columns are addressed by a 64-bit begin and a 32-bit length.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Arena;
struct ArraySet;
struct StrMap;
struct GenConstr;
struct NlConstr;
struct DynamicRowSet;
struct RowMatrix;
struct NlDerivData;

struct ProblemData {
  int32_t scaleword;    // origin code of the data (the kind word): 1 and 4 steer the automatic
                        // scaling, 2 marks a feasibility sub-problem; 0 for a user's model
  int32_t classword;    // problem class found by presolve (1 to 8), 0 when unclassified: 2 and 3
                        // keep the LP off the symmetry path, 4 and 8 mark a network problem,
                        // 5 and 6 keep a presolved model, 7 hides its quadratic-terms line
  int32_t modelsense;   // 1 minimise, -1 maximise
  int32_t numconstrs;
  int32_t numvars;
  int64_t numnz;
  int32_t numsos;
  int32_t numqconstrs;
  int32_t numcones;
  int32_t numint;       // types other than 'C'
  int32_t numbin;
  int32_t objbounded;   // -1 unknown, else the cached bounded-objective answer
  int32_t colflipped;   // flip state: 0 undecided, 1 the columns bounded only above are flipped,
                        // -1 decided and none flipped
  int32_t gtmarker;     // 0 empty record; 1 '>' rows loaded (stored negated); -1 none loaded
  int32_t qcascones;    // 1: every quadratic constraint is a cone y1^2 + ... + yk^2 - t^2 <= 0,
                        // its first term (t, t, -1) naming the head

  double *obj;
  double objoffset;     // fixed objective offset: the intercepts of one-piece PWL terms
  double objcon;        // stored objective constant

  // Multiple objectives: one per-variable row per objective (user values,
  // default 0), names, and per objective its constant, weight, priority and
  // tolerances in arrays of objncap slots. Objective 0 is the objective.
  int32_t numobj;
  int32_t objncap;
  int32_t numobjpriorities;  // distinct priorities, recounted by every update
  ArraySet *objn;
  char **objnames;
  double *objncon;
  double *objnweight;
  int32_t *objnpriority;
  double *objnreltol;
  double *objnabstol;

  // Scenarios: per-variable lower bounds, upper bounds and objectives, and
  // per-constraint right-hand sides, one row per scenario; and names.
  int32_t numscen;
  ArraySet *scenlb;
  ArraySet *scenub;
  ArraySet *scenobj;
  ArraySet *scenrhs;
  char **scennames;

  int64_t *vbeg;
  int32_t *vlen;
  int32_t *vind;
  double *vval;

  RowMatrix *rowmatrix;     // row-wise copy, built on demand, dropped by updates
  DynamicRowSet *dynrows;   // null when none

  // SOS constraints.
  int32_t sosweightschecked;
  int32_t *sostype;
  int32_t *sosbeg;          // numsos + 1
  int32_t *sosind;
  double *soswt;
  int32_t *sosaux1;         // two per-SOS arrays kept with the others
  int32_t *sosaux2;

  int32_t numgenconstrs;
  GenConstr **genconstrs;
  int32_t numnlconstrs;
  NlConstr **nlconstrs;

  // Quadratic objective: one entry per unordered pair, row <= column,
  // valued at twice the user coefficient x sense.
  int32_t numqnz;
  int32_t *qrow;
  int32_t *qcol;
  double *qval;

  // Quadratic constraints: linear and quadratic parts, senses, sides.
  int32_t qcnumnz;
  int32_t *qclbeg;
  int32_t *qclind;
  double *qclval;
  int32_t *qcqbeg;
  int32_t *qcqrow;
  int32_t *qcqcol;
  double *qcqval;
  char *qcsense;
  double *qcrhs;

  // Bilinear constraints.
  int32_t numbilinear;
  int32_t bilincap;
  int32_t bilinentrycap;
  int32_t *bilinbeg;
  int32_t *bilinind;
  double *bilinval;
  int32_t *bilinvar1;
  int32_t *bilinvar2;
  double *bilincoef;
  char *bilinsense;
  double *bilinrhs;
  char **bilinnames;

  // Counts a worker reports after an update of a remote model that the
  // client keeps as received: three counters of the worker's own, and the
  // objective count its multi-objective solve reads (before the last).
  int32_t remotecounts[4];

  int32_t auxcol;       // relief column of the envelope rows; -1 when none
  // Auxiliary row blocks: the rows of bilinear constraint k are
  // [bilinblockbeg[k], bilinblockbeg[k + 1]), those of nonlinear constraint
  // j likewise in nlblockbeg; null when the model has no such block.
  int32_t *bilinblockbeg;
  int32_t *nlblockbeg;
  // The marked column range (first column, length; 0 long when none):
  // presolve keeps its columns and carries the range to the presolved model.
  int32_t markbeg;
  int32_t marklen;
  // Objective granularity found by presolve, kept on the presolved model as
  // a hint for the search: every integer solution's objective is objgranoff
  // plus a multiple of objgran (0: none known).
  double objgran;
  double objgranoff;
  int32_t quadclass;    // reset whenever quadratic data change

  // Second-order cones.
  int32_t *conebeg;     // numcones + 1
  int32_t *coneind;

  // Piecewise-linear objectives (lp/pwapi.h holds the layout): points per
  // column as given, and the pieces built from them over the bounds.
  int32_t numpwl;         // columns with points
  int32_t pwlstate;       // 1 while the piece arrays exist
  int32_t *pwlwork[3];    // per column and row: first piece, piece count, convexity
  int32_t *pwlbeg;        // column capacity + 1
  int32_t *pwlcount;
  double *pwlx;
  double *pwly;
  int32_t pwlnpieced;     // columns with two or more pieces
  int32_t pwlnnonconvex;  // of those, the ones whose function is not convex
  double *pieceslope;     // at or above 1e30: an infinite piece
  double *pieceicpt;
  double *pieceend;

  double *rhs;
  char *sense;
  double *lb;
  double *ub;

  // Capacities.
  int32_t colcap;
  int32_t rowcap;
  int64_t nzcap;
  int32_t soscap;
  int32_t sosmemcap;
  int32_t qccap;
  int32_t qclcap;
  int32_t qcqcap;
  int32_t conecap;
  int32_t conememcap;
  int32_t qcap;

  // Scaling.
  int32_t scaled;       // 1 while the scale factors are applied
  int32_t scalemethod;  // scaling method last used (1 to 5), 0 none
  double *rowscale;
  double *colscale;
  double objscale;      // 1.0 by default
  double *savedscale;
  int32_t savedscalemark;  // keep-scaling flag: undoing the scaling keeps the factors for re-use
  int32_t savedscalelen;   // entries of savedscale: columns then rows
  double savedobjscale;

  char *boundstate;     // bit 0: lower infinite, bit 1: upper infinite (code 1 marks a flipped column)
  int32_t firstcutrow;  // first row that is a cut; 0 or less when there are none
  int32_t lugrowths;    // most factor store enlargements of a simplex run on this problem, so
                        // that the next factor set-up starts with a larger store
  char *vtype;          // 'C', 'B', 'I', 'S' or 'N'

  char *modelname;
  char **constrnames;
  char **varnames;
  char **qconstrnames;

  int64_t numtagged;
  char **constrtags;
  char **vartags;
  char **qconstrtags;

  int32_t nextconstrname;  // next default name numbers; never lowered
  int32_t nextvarname;

  Arena *tagarena;
  Arena *namearena;        // null in a model that keeps no names

  StrMap *varnamemap;      // built on demand by lookups
  StrMap *constrnamemap;
  StrMap *qconstrnamemap;

  // Counters kept in step with the general-constraint list (genconstrs.cpp).
  int32_t numfuncgenconstrs;   // types 9 to 18
  int32_t numnorm2genconstrs;  // NORM with which 2
  int32_t numfuncnl1;          // function constraints with FuncNonlinear 1
  int32_t numfuncnldefault;    // function constraints with FuncNonlinear -1
  int32_t numnlgenconstrs;     // NL
  int64_t numnlgenterms;       // nonlinear terms of the NL expressions

  // Derivative data of the NL-type nonlinear constraints while an NLP solve
  // runs (owned; null otherwise).
  NlDerivData *nlderiv;
};

int newproblemdata(Env *env, ProblemData **out);
void freeproblemdata(Env *env, ProblemData **pd);
// The objective constant as the user gave it (the ObjCon attribute).
double userobjcon(const ProblemData *pd);

}  // namespace tvk
