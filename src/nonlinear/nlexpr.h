// Nonlinear expressions as three parallel node arrays (opcode, data,
// parent) in pre-order: node 0 is the root (parent -1), every other node's
// parent comes before it, and an operator's children follow it in argument
// order. This header gives the opcode table, validation, evaluation, the
// nonlinear-term count and the domain checks that move column bounds away
// from points where a division, logarithm or power is undefined.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;

enum Opcode : int32_t {
  OP_CONSTANT = 0,
  OP_VARIABLE = 1,
  OP_PLUS = 2,
  OP_MINUS = 3,
  OP_MULTIPLY = 4,
  OP_DIVIDE = 5,
  OP_UMINUS = 6,
  OP_SQUARE = 7,
  OP_SQRT = 8,
  OP_SIN = 9,
  OP_COS = 10,
  OP_TAN = 11,
  OP_POW = 12,
  OP_EXP = 13,
  OP_LOG = 14,
  OP_LOG2 = 15,
  OP_LOG10 = 16,
  OP_LOGISTIC = 17,
  OP_TANH = 18,
  OP_SIGNPOW = 19,
};

struct OpcodeInfo {
  const char *name;   // keyword of the model file formats
  const char *print;  // text used when printing an expression
  int32_t minargs;
  int32_t maxargs;
};

extern const OpcodeInfo opcodelookup[20];

// The value a column holds when it is not available; an expression that
// reads it evaluates to it.
constexpr double NL_UNDEFINED = 1e101;

int numopcodes();
// Null outside 0 .. 19.
const char *opcodename(int code);
// Exact, case-sensitive match of the name; -1 when none.
int opcodefromname(const char *name);

// 0 when every node's child count lies in its opcode's argument range and
// the children are laid out in pre-order (or n <= 0); 10003 otherwise, also
// for an opcode or parent index that no valid expression holds; 10001 when
// scratch memory runs out. Records no message.
int validateexpr(Env *env, int n, const int32_t *opcode, const int32_t *parent);
// 0 when the exponent of every SIGNPOW is a constant of at least 1, else
// 10024 with its message; 10001 out of memory.
int checksignpowexpr(Env *env, int n, const int32_t *opcode, const double *data, const int32_t *parent);

// The value of one operator on its k argument values in child order; SQRT
// and POW may write a clamped 0 back into args[0]. Codes below 2 or above
// 21 give 0 (20 and 21 evaluate as POW).
double applyopcode(int code, int k, double *args);

// One sweep over the nodes from the last to the first. stack holds n
// doubles; childcount holds n zeros on entry and again on return.
// nodevalues (optional) receives every node's value with NaN recorded as
// NL_UNDEFINED; work (optional) grows by 6.2 per node.
void evalexprnodes(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                   double *value, double *stack, int32_t *childcount, double *nodevalues, double *work);
// Allocates its scratch; n >= 1 (n < 1 gives 0). 0 or 10001.
int evalnlexpr(Env *env, int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
               double *value, double *nodevalues);
// With the caller's scratch; zeroes childcount first.
void evalnlexprbuf(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                   double *value, double *stack, int32_t *childcount);

// Number of nonlinear terms of an expression (0 for n < 1); 0 or 10001.
int countnlterms(Env *env, int n, const int32_t *opcode, const int32_t *parent, int64_t *count);

// Domain checks. lb and ub are column bounds changed in place; vtype holds
// a type character per column ('C' continuous; null: all continuous). The
// flags are already-warned marks owned by the caller for one sweep, so that
// every warning is printed at most once per sweep; the bounds still move.
void checklogdomain(Env *env, double *lb, double *ub, const char *vtype, int32_t *loglow, int32_t *zeroflag, int j);
void checkpowdomain(Env *env, double *lb, double *ub, const char *vtype, int32_t *powlow, int32_t *powhigh,
                    int32_t *zeroflag, int j, double a);
// For the columns that are direct arguments of DIVIDE, POW, SQRT and the
// logarithms. state is scratch of n int32; w the work of one unit.
void checkexprdomains(Env *env, const int32_t *opcode, const double *data, const int32_t *parent, int n, double *lb,
                      double *ub, const char *vtype, double w, int32_t *loglow, int32_t *powlow, int32_t *powhigh,
                      int32_t *divlow, int32_t *divhigh, int32_t *zeroflag, int32_t *state, double *work);

// The expression as infix text in a new block (free with envfree): with a
// model its variable names, else x<column>; the root is never put in
// parentheses. Every line starts with prefix (dropped when 255 characters or
// longer); width < 0: one line, else lines break between pieces once they
// would pass max(width, 4) characters. A null env means the model's. 0,
// 10001, 10003 (bad opcode or tree), 10025, or the error of a name lookup;
// *out is set only on success.
int exprtostring(Env *env, Model *model, const char *prefix, int width, int n, const int32_t *opcode,
                 const double *data, const int32_t *parent, char **out);

}  // namespace tvk
