// The general-constraint store: one record type for every kind of general
// constraint, its validating constructor, the queue in which built records
// wait for the model update, the update steps that apply and delete them,
// the renumbering after variable deletions, and the counters the store
// keeps in step with the problem data's list.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct ProblemData;

// Type codes: the index of the kind's name in genconsnames. Codes above
// GC_PWL are the function kinds.
enum GenConstrType : int32_t {
  GC_MAX = 0,
  GC_MIN = 1,
  GC_ABS = 2,
  GC_AND = 3,
  GC_OR = 4,
  GC_NORM = 5,
  GC_NL = 6,
  GC_INDICATOR = 7,
  GC_PWL = 8,
  GC_POLY = 9,
  GC_EXP = 10,
  GC_EXPA = 11,
  GC_LOG = 12,
  GC_LOGA = 13,
  GC_POW = 14,
  GC_SIN = 15,
  GC_COS = 16,
  GC_TAN = 17,
  GC_LOGISTIC = 18,
};

constexpr int NUM_GENCONSTR_TYPES = 19;
extern const char *const genconsnames[NUM_GENCONSTR_TYPES];

inline bool isgenfunctype(int type) { return type > GC_PWL && type < NUM_GENCONSTR_TYPES; }

// One general constraint. Fields a kind does not use are zero and array
// fields are null when their count is 0; variable indices are columns.
struct GenConstr {
  int32_t type;
  char *name;       // the name in use: savedname, or null while suppressed
  char *savedname;  // owned; at most 255 characters
  // MAX, MIN, AND, OR, NORM: resvar = f(vars); ABS: resvar = |argvar|;
  // NL: resvar = the expression.
  int32_t resvar;
  int32_t nvars;    // operands, or the INDICATOR's linear terms
  int32_t *vars;
  double constant;  // MAX, MIN
  int32_t argvar;   // ABS
  double which;     // NORM: 0, 1, 2 or 1e100
  // NL.
  int32_t nnodes;
  int32_t *opcode;
  double *data;
  int32_t *parent;
  int64_t nlterms;  // nonlinear-term count of the expression, kept for the counters
  // INDICATOR: binvar = binval implies sum val * x[ind] sense rhs.
  int32_t binvar;
  int32_t binval;
  char sense;
  int32_t *ind;
  double *val;
  double rhs;
  // PWL and the function kinds: yvar = f(xvar).
  int32_t xvar;
  int32_t yvar;
  int32_t npts;
  double *xpts;
  double *ypts;
  double a;         // EXPA, LOGA base; POW exponent
  double *coeffs;   // POLY, highest degree first
  int32_t ncoeffs;
  int32_t FuncPieces;
  double FuncPieceLength;
  double FuncPieceError;
  double FuncPieceRatio;
  int32_t FuncNonlinear;  // 1 nonlinear, 0 piecewise-linear, -1 the parameter decides
};

// Index of the five function options in an option array.
enum : int {
  FO_PIECES = 0,
  FO_PIECELENGTH = 1,
  FO_PIECEERROR = 2,
  FO_PIECERATIO = 3,
  FO_NONLINEAR = 4,
  NUM_FUNC_OPTIONS = 5
};

// The kind arguments of the constructor, as the add calls hand them on;
// only the fields of the record's kind are read.
struct GenConstrArgs {
  int resvar;
  int nvars;
  const int *vars;
  double constant;  // MAX, MIN
  int argvar;
  double which;
  int nnodes;
  const int *opcode;
  const double *data;
  const int *parent;
  int binvar;
  int binval;
  const int *ind;   // INDICATOR terms: nvars of them
  const double *val;
  char sense;
  double rhs;
  int xvar;
  int yvar;
  int npts;
  const double *xpts;
  const double *ypts;
  int ncoeffs;
  const double *coeffs;
  double options[NUM_FUNC_OPTIONS];
  double a;
};

// Change bits of the existing general constraints.
enum : int32_t {
  GCF_DELETE = 0x1,
  GCF_NAME = 0x8,
  GCF_FUNCPIECES = 0x40,
  GCF_FUNCPIECEERROR = 0x80,
  GCF_FUNCPIECELENGTH = 0x100,
  GCF_FUNCPIECERATIO = 0x200,
  GCF_FUNCNONLINEAR = 0x400,
  GCF_IISFORCE = 0x800,
};

// The general-constraint part of a model's pending changes.
struct PendingGenConstrs {
  int32_t capacity;  // slots of queued
  int32_t count;
  GenConstr **queued;  // in the order added
  int32_t nflags;      // existing general constraints when flags was made
  int32_t *flags;
  char **newnames;
  int32_t *newfuncpieces;
  double *newfuncpieceerror;
  double *newfuncpiecelength;
  double *newfuncpieceratio;
  int32_t *newfuncnonlinear;
  int32_t *newiisforce;
};

// Construction and the queue.

// Builds and validates one record; the caller owns it on success. On
// failure nothing stays allocated, *out is null and the code is returned.
int newgenconstr(Model *model, GenConstr **out, const char *name, int type, const GenConstrArgs *args);
// The same with the kind arguments as variable arguments, in the order of
// GenConstrArgs for the kind (chars and ints as int, doubles as double).
int buildgenconstr(Model *model, GenConstr **out, const char *name, int type, ...);
// newgenconstr (no name while IgnoreNames is set), then queuegenconstr.
int addgenconstr(Model *model, const char *name, int type, const GenConstrArgs *args);
// Appends to the queue and takes ownership (*rec becomes null); 0 or 10001.
int queuegenconstr(Model *model, GenConstr **rec);
void freegenconstr(Env *env, GenConstr **rec);
// The AND/OR part of the constructor: checks and copies the operands.
int setgenconstroperands(Model *model, GenConstr *rec, int resvar, int nvars, const int *vars);
// 0 when the PWL points are usable against the bounds [lb, ub] of x, else
// the problem code 1 to 6 (pwlpointstext gives its text).
int checkpwlpoints(int npts, const double *xpts, const double *ypts, double lb, double ub);
const char *pwlpointstext(int code);

// The add routines behind the public calls.
// Checks the model, builds and queues; on failure the model error "Problem
// adding general constraint" and every queued change is dropped.
int addgenconstrcommon(Model *model, const char *name, int type, const GenConstrArgs *args);
// Reads the function options from text (null: defaults) and adds.
int addgenconstropts(Model *model, const char *name, int xvar, int yvar, int type, int ncoeffs, const double *coeffs,
                     const char *options, double a);
// A function constraint with explicit options.
int addgenconstrfunc(Model *model, const char *name, int xvar, int yvar, int type, int ncoeffs, const double *coeffs,
                     int funcpieces, double a, double funcpiecelength, double funcpieceerror, double funcpieceratio,
                     int funcnonlinear);
// The option text into the five values, defaults first; 0 or 10003 (the
// text refused, nothing recorded).
int parsefuncoptions(const char *text, double *options);

// The update and deletions.

// Opens the model's pending record and makes its general-constraint buffer
// with the change flags (one word per existing general constraint); 0 or
// 10001.
int opengenconstrflags(Model *model, PendingGenConstrs **out);
// Queues deletions: count -1 all, count > 0 the listed indices (10006 at the
// first index outside the list, those before it stay marked).
int delgenconstrsinternal(Model *model, int count, const int *list);
// structural: records queued or a change bit other than the name's;
// names: a name change queued. Null buffer: 0 and 0.
void pendinggenconstrstate(const PendingGenConstrs *buf, int *structural, int *names);
// Applies deletions, changes and additions. Everything that can fail (the
// PWL re-check against the bounds of x, memory) is settled before the list
// is touched, so a failure leaves the list, its counters and the buffer as
// they were.
// reserved: reservegenconstrs made the room beforehand, so that nothing
// is allocated.
int applypendinggenconstrs(Model *model, PendingGenConstrs *buf, bool reserved = false);
// The room applypendinggenconstrs needs (the list after the additions, the
// IIS force values, all -1 as when there are none), made before the update
// changes anything. 0 or 10001.
int reservegenconstrs(Model *model, const PendingGenConstrs *buf);
// Only the queued names.
void applypendinggenconstrnames(Model *model, PendingGenConstrs *buf);
// Frees the buffer's contents; the record itself stays.
void clearpendinggenconstrs(Env *env, PendingGenConstrs *buf);
void freependinggenconstrs(Env *env, PendingGenConstrs **buf);
// Maps the variables of every general constraint through map (new column
// of each old one, negative when deleted). A record that would lose a
// variable it cannot do without fails the whole call with 10029 before any
// record is changed.
int renumbergenconstrvars(Model *model, const int *map);
// 0, or 10029 with the message of renumbergenconstrvars when map would make
// a general constraint invalid; changes nothing.
int checkgenconstrvarmap(Model *model, const int *map);
// The whole general-constraint part of a model's queued changes, checked
// against what the update will see: the PWL re-check of queued records
// with the bounds the variables will have, and the constraints that would
// lose a variable deleted in the same update. Meant to run before the
// update changes anything; 0, 10003, 10029 (with the messages of the
// update steps) or 10001.
int checkpendinggenconstrs(Model *model);
// Frees every record and the list; the counters become 0.
void freeallgenconstrs(Env *env, ProblemData *pd);

// The counters kept with the problem data's list.
struct GenConstrKinds {
  int32_t func;           // function constraints (types 9 to 18)
  int32_t norm2;          // NORM constraints of the 2-norm
  int32_t funcnl1;        // function constraints whose FuncNonlinear option is 1
  int32_t funcnldefault;  // function constraints whose FuncNonlinear option is -1
  int32_t nl;             // NL constraints
};

// Fills the counters of the problem data's general constraints; 0.
int getgenconstrkinds(Env *env, const ProblemData *pd, GenConstrKinds *out);

// Attribute-level changes of existing general constraints.
// Empty or null names become "GC%d"; nothing while IgnoreNames is set. On
// failure every queued change of the model is dropped.
int chggenconstrname(Model *model, int first, int count, const int *list, const char *const *names);
// option is the attribute's code, which orders the options differently from
// an option array: 0 FuncPieces, 1 FuncPieceError, 2 FuncPieceLength, 3
// FuncPieceRatio, 4 FuncNonlinear; values are int32 for 0 and 4, else double.
// 10005 "Not a general function constraint" for another kind; a failure
// keeps the changes queued before it.
int chgfuncopt(Model *model, int first, int count, const int *list, const void *values, int option);
int chgiisgenconstrforce(Model *model, int first, int count, const int *list, const int *values);

}  // namespace tvk
