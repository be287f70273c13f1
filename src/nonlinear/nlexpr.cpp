/*
 * Checks, evaluates and inspects expressions held as parallel pre-order node arrays. Sweeps that
 * run from the last node to the first meet operands before their operator, so the structure check,
 * the evaluation and the term count manage without recursion, using a stack or a counter per
 * parent. The domain checks run forward instead, because they must tell an operator's first
 * argument from its second. Evaluation and domain checks index through the parent array without
 * testing it, so a tree should have passed validateexpr first. Column indices are not part of that
 * validation and remain the caller's duty.
 */
#include "nonlinear/nlexpr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/errors.h"
#include "env/log.h"
#include "nonlinear/nlfuncs.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Stands for "no practical limit" on the children of PLUS and MULTIPLY while still fitting in an
// int32_t.
constexpr int32_t MANY = 2000000000;
constexpr int NUM_OPCODES = 20;

bool validcode(int code) { return code >= 0 && code < NUM_OPCODES; }

// The POW clamp: a fractional exponent of a base just below zero.
double powop(double *args, int k) {
  double a0 = k > 0 ? args[0] : 0.0, a1 = k > 1 ? args[1] : 0.0;
  // The 1e-10 inside the floor makes an exponent slightly below an integer count as integral:
  // 1.99999999995 floors to 2 and the difference is negative. With exponent 0.5 a base of -5e-14,
  // typical rounding noise, becomes 0 instead of making pow return NaN.
  if (a1 - std::floor(a1 + 1e-10) > 1e-10 && a0 >= -1e-13 && a0 < 0) {
    a0 = 0.0;
    if (k > 0) args[0] = 0.0;
  }
  return std::pow(a0, a1);
}

// Uses the same tolerance as powop: -1e-13 up to 0 is taken as 0, and anything lower gives NaN.
// Writing args[0] needs no test of k, since a0 can be negative only when an argument was given.
double sqrtop(double *args, int k) {
  double a0 = k > 0 ? args[0] : 0.0;
  if (a0 >= -1e-13 && a0 < 0) {
    a0 = 0.0;
    args[0] = 0.0;
  }
  return std::sqrt(a0);
}

// Passes no coefficients, so it suits the parametrised types but not FT_POLY, which would evaluate
// to 0.
double unaryfunc(int type, double a0, double a) { return funcvalue(type, 0, nullptr, a0, a); }

// Column j of a VARIABLE node; data holds it as a double.
int column(double d) { return static_cast<int>(d); }

bool continuous(const char *vtype, int j) { return !vtype || vtype[j] == 'C'; }

// The smallest positive value allowed is 1e-10 for a continuous column and 1 for any other type.
// Taking the maximum means a bound that is already tighter stays as it is.
void raiselb(double *lb, const char *vtype, int j) { lb[j] = std::max(lb[j], continuous(vtype, j) ? 1e-10 : 1.0); }

void lowerub(double *ub, const char *vtype, int j) { ub[j] = std::min(ub[j], continuous(vtype, j) ? -1e-10 : -1.0); }

// Pushes the bounds of a divisor off zero when its sign is known. For a continuous column [0, 4]
// becomes [1e-10, 4] and [-5, 0] becomes [-5, -1e-10]; for an integer column the new bounds are 1
// and -1.
void divisordomain(Env *env, double *lb, double *ub, const char *vtype, int32_t *divlow, int32_t *divhigh,
                   int32_t *zeroflag, int j) {
  if (lb[j] == 0 && ub[j] == 0 && !*zeroflag) {
    logprintf(env, "Warning: Division by zero.\n");
    *zeroflag = 1;
    return;
  }
  if (lb[j] < 0) {
    // A range such as [-2, 3] has usable divisors on both sides of zero, and one interval cannot
    // leave out only the middle, so it stays unchanged.
    if (ub[j] > 0) return;
    if (ub[j] > -1e-10 && !*divhigh) {
      logprintf(env, "Warning: -1e10 < x <= 0 in domain of division.\n");
      logprintf(env, "         Setting upper bound to -1e-10.\n");
      *divhigh = 1;
    }
    lowerub(ub, vtype, j);
    return;
  }
  if (lb[j] < 1e-10 && !*divlow) {
    logprintf(env, "Warning: 0 <= x < 1e-10 in domain of division.\n");
    logprintf(env, "         Setting lower bound to 1e-10.\n");
    *divlow = 1;
  }
  raiselb(lb, vtype, j);
}

}  // namespace

// Indexed directly by opcode value, so the entries must keep the order of the Opcode enum. The
// last two numbers are the argument limits that validateexpr enforces.
const OpcodeInfo opcodelookup[NUM_OPCODES] = {
    {"CONSTANT", "", 0, 0},         {"VARIABLE", "", 0, 0},      {"PLUS", " + ", 0, MANY},
    {"MINUS", " - ", 2, 2},         {"MULTIPLY", " * ", 0, MANY}, {"DIVIDE", " / ", 2, 2},
    {"UMINUS", "-", 1, 1},          {"SQUARE", "sqr", 1, 1},     {"SQRT", "sqrt", 1, 1},
    {"SIN", "sin", 1, 1},           {"COS", "cos", 1, 1},        {"TAN", "tan", 1, 1},
    {"POW", " ^ ", 2, 2},           {"EXP", "exp", 1, 1},        {"LOG", "log", 1, 1},
    {"LOG2", "log2", 1, 1},         {"LOG10", "log10", 1, 1},    {"LOGISTIC", "logistic", 1, 1},
    {"TANH", "tanh", 1, 1},         {"SIGNPOW", "signpow", 2, 2},
};

int numopcodes() { return NUM_OPCODES; }

const char *opcodename(int code) { return validcode(code) ? opcodelookup[code].name : nullptr; }

int opcodefromname(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < NUM_OPCODES; i++)
    if (std::strcmp(opcodelookup[i].name, name) == 0) return i;
  return -1;
}

// Works in two stages: child counts are compared with the opcode table, then a stack of node
// indices replays the order in which evaluation would consume the nodes. The second stage is
// needed because correct counts alone do not prove that subtrees are contiguous.
int validateexpr(Env *env, int n, const int32_t *opcode, const int32_t *parent) {
  if (n <= 0) return 0;
  int32_t *count = envzalloc<int32_t>(env, static_cast<size_t>(n));
  int32_t *stack = envalloc<int32_t>(env, static_cast<size_t>(n));
  EnvGuard g1(env, count), g2(env, stack);
  if (!count || !stack) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = n - 1; k >= 1; k--) {
    // Checked here as well, so that no count is written outside the array.
    if (parent[k] < 0 || parent[k] >= k) return TVK_ERROR_INVALID_ARGUMENT;
    count[parent[k]]++;
  }
  // Leaves must have no children, and a MINUS with a single child fails here because its limits
  // are 2 and 2.
  for (int k = 0; k < n; k++) {
    if (!validcode(opcode[k])) return TVK_ERROR_INVALID_ARGUMENT;
    const OpcodeInfo &op = opcodelookup[opcode[k]];
    if (count[k] < op.minargs || count[k] > op.maxargs) return TVK_ERROR_INVALID_ARGUMENT;
  }
  int top = 0;
  // When operator k is reached, its children must be exactly the top count[k] entries. Parents -1,
  // 0, 0, 1 fail: node 3 is pushed, then node 2, and node 1 finds node 2 on top, whose parent is
  // 0. Evaluation would otherwise hand node 1 the wrong operand.
  for (int k = n - 1; k >= 0; k--) {
    if (opcode[k] > OP_VARIABLE && count[k] > 0) {
      if (top < count[k]) return TVK_ERROR_INVALID_ARGUMENT;
      for (int i = 0; i < count[k]; i++)
        if (parent[stack[top - 1 - i]] != k) return TVK_ERROR_INVALID_ARGUMENT;
      top -= count[k];
    }
    stack[top++] = k;
  }
  return 0;
}

// Relies on pre-order: the first child met for a SIGNPOW is its base and the next one its
// exponent, so one mark per parent is enough to tell them apart.
int checksignpowexpr(Env *env, int n, const int32_t *opcode, const double *data, const int32_t *parent) {
  if (n <= 1) return 0;
  char *seen = envzalloc<char>(env, static_cast<size_t>(n));
  EnvGuard guard(env, seen);
  if (!seen) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 1; k < n; k++) {
    int p = parent[k];
    if (opcode[p] != OP_SIGNPOW) continue;
    if (!seen[p]) {
      seen[p] = 1;  // the base
      continue;
    }
    if (opcode[k] == OP_CONSTANT && !(data[k] < 1)) continue;
    seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "In a nonlinear expression SIGNPOW exponent should be a constant >= 1");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  return 0;
}

// Missing operands read as 0 in the fixed-arity cases, while PLUS and MULTIPLY without arguments
// give the neutral values 0 and 1.
double applyopcode(int code, int k, double *args) {
  double a0 = k > 0 ? args[0] : 0.0, a1 = k > 1 ? args[1] : 0.0;
  switch (code) {
    case OP_PLUS: {
      double v = 0.0;
      for (int i = 0; i < k; i++) v += args[i];
      return v;
    }
    case OP_MINUS: return a0 - a1;
    case OP_MULTIPLY: {
      double v = 1.0;
      for (int i = 0; i < k; i++) v *= args[i];
      return v;
    }
    case OP_DIVIDE: return a0 / a1;
    case OP_UMINUS: return -a0;
    case OP_SQUARE: return a0 * a0;
    case OP_SQRT: return sqrtop(args, k);
    case OP_SIN: return unaryfunc(FT_SIN, a0, 0);
    case OP_COS: return unaryfunc(FT_COS, a0, 0);
    case OP_TAN: return unaryfunc(FT_TAN, a0, 0);
    case OP_POW:
    case 20:
    case 21: return powop(args, k);
    case OP_EXP: return unaryfunc(FT_EXP, a0, 0);
    case OP_LOG: return unaryfunc(FT_LOG, a0, 0);
    // The last argument is the base; logvalue sends 2 and 10 to the dedicated library logarithms.
    case OP_LOG2: return unaryfunc(FT_LOGA, a0, 2);
    case OP_LOG10: return unaryfunc(FT_LOGA, a0, 10);
    case OP_LOGISTIC: return unaryfunc(FT_LOGISTIC, a0, 0);
    case OP_TANH: return std::tanh(a0);
    case OP_SIGNPOW: return unaryfunc(FT_SIGNPOW, a0, a1);
    default: return 0.0;
  }
}

// Because the sweep runs backwards and the stack grows downward, the first child lies at the
// lowest address and stack + top is already an argument array in child order. For 5 - 3 the sweep
// stores 3 in slot 2 and 5 in slot 1, MINUS reads {5, 3}, and its result 2 replaces them in slot
// 2. Each node pushes one value, so n slots suffice.
void evalexprnodes(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                   double *value, double *stack, int32_t *childcount, double *nodevalues, double *work) {
  int top = n;  // the stack grows downward; stack[top] is the last value pushed
  for (int i = n - 1; i >= 0; i--) {
    double v;
    int code = opcode[i];
    if (code == OP_CONSTANT) {
      v = data[i];
    } else if (code == OP_VARIABLE) {
      v = x[column(data[i])];
      // An unavailable column ends the sweep at once. Operators not yet reached still hold partial
      // child counts, which must be cleared or the next evaluation with this scratch would pop too
      // many values. Entries of nodevalues for this node and those before it stay unwritten.
      if (v == NL_UNDEFINED) {
        std::memset(childcount, 0, sizeof(int32_t) * static_cast<size_t>(n));
        *value = NL_UNDEFINED;
        return;
      }
    } else {
      int k = childcount[i];
      v = applyopcode(code, k, stack + top);
      top += k;
      // Resetting each count as it is consumed hands the array back zeroed after a full sweep
      // without another pass.
      childcount[i] = 0;
    }
    // Only the recorded copy replaces NaN; the stack keeps it, so *value can still come out as
    // NaN.
    if (nodevalues) nodevalues[i] = std::isnan(v) ? NL_UNDEFINED : v;
    stack[--top] = v;
    if (i > 0) childcount[parent[i]]++;
  }
  if (work) *work += n * 6.2;
  *value = n > 0 ? stack[top] : 0.0;
  if (*value == NL_UNDEFINED) std::memset(childcount, 0, sizeof(int32_t) * static_cast<size_t>(n));
}

int evalnlexpr(Env *env, int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
               double *value, double *nodevalues) {
  if (n < 1) {
    *value = 0.0;
    return 0;
  }
  double *stack = envalloc<double>(env, static_cast<size_t>(n));
  // The counters must start at zero, whereas the stack is written before it is read and needs no
  // clearing.
  int32_t *childcount = envzalloc<int32_t>(env, static_cast<size_t>(n));
  EnvGuard g1(env, stack), g2(env, childcount);
  if (!stack || !childcount) return TVK_ERROR_OUT_OF_MEMORY;
  evalexprnodes(n, opcode, data, parent, x, value, stack, childcount, nodevalues, nullptr);
  return 0;
}

void evalnlexprbuf(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                   double *value, double *stack, int32_t *childcount) {
  if (n < 1) {
    *value = 0.0;
    return;
  }
  std::memset(childcount, 0, sizeof(int32_t) * static_cast<size_t>(n));
  evalexprnodes(n, opcode, data, parent, x, value, stack, childcount, nullptr, nullptr);
}

// A product of c non-constant children counts c - 1 terms, so x * y * z adds 2 and 3 * x adds 0. A
// function or power counts one term once it has a non-constant child. Constancy is judged by
// opcode alone: in exp(2) * x the EXP node counts as non-constant, and the product adds 1.
int countnlterms(Env *env, int n, const int32_t *opcode, const int32_t *parent, int64_t *count) {
  *count = 0;
  if (n < 1) return 0;
  // Flagged (non-constant) children per node; a node is finished before
  // its parent because children follow their parent.
  int32_t *flagged = envzalloc<int32_t>(env, static_cast<size_t>(n));
  EnvGuard guard(env, flagged);
  if (!flagged) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t total = 0;
  for (int k = n - 1; k >= 0; k--) {
    int code = opcode[k];
    int c = flagged[k];
    if (code == OP_MULTIPLY || code == OP_DIVIDE)
      total += std::max(c, 1) - 1;
    else if (code >= OP_SQUARE && code <= OP_SIGNPOW && c > 0)
      total += 1;
    if (k > 0 && code != OP_CONSTANT) flagged[parent[k]]++;
  }
  *count = total;
  return 0;
}

void checklogdomain(Env *env, double *lb, double *ub, const char *vtype, int32_t *loglow, int32_t *zeroflag, int j) {
  if (ub[j] <= 0 && !*zeroflag) {
    logprintf(env, "Warning: log of zero.\n");
    *zeroflag = 1;
    return;
  }
  if (lb[j] < 1e-10 && !*loglow) {
    logprintf(env, "Warning: x < 1e-10 in domain of log(x).\n");
    logprintf(env, "         Setting lower bound to 1e-10.\n");
    *loglow = 1;
  }
  // Done even when the message was suppressed, since the flag limits printing only. A range [0, 4]
  // becomes [1e-10, 4], or [1, 4] for an integer column.
  raiselb(lb, vtype, j);
}

// The exponent decides the rule. A positive fractional one needs x >= 0, so a = 0.5 turns [-2, 9]
// into [0, 9]; a nonnegative integral one needs nothing; a negative one makes x a divisor, so a =
// -1 turns [-3, 0] into [-3, -1e-10].
void checkpowdomain(Env *env, double *lb, double *ub, const char *vtype, int32_t *powlow, int32_t *powhigh,
                    int32_t *zeroflag, int j, double a) {
  if (!isintegralexp(a) && a > 0) {
    lb[j] = std::max(lb[j], 0.0);
    if (ub[j] < 0 && !*zeroflag) {
      logprintf(env, "Warning: pow(x,a) with fractional a and negative argument.\n");
      *zeroflag = 1;
    }
    // Zero itself is a valid base here, so the bound stops at 0 and is not pushed on to 1e-10.
    return;
  }
  if (a >= 0) return;
  if (lb[j] == 0 && ub[j] == 0 && !*zeroflag) {
    logprintf(env, "Warning: Division by zero.\n");
    *zeroflag = 1;
    return;
  }
  if (lb[j] < 0) {
    if (ub[j] > 0) return;
    if (ub[j] > -1e-10 && !*powhigh) {
      logprintf(env, "Warning: -1e-10 < x <= 0 in domain of pow(x,a) with a=%.3f.\n", a);
      logprintf(env, "         Setting upper bound to -1e-10.\n");
      *powhigh = 1;
    }
    lowerub(ub, vtype, j);
    return;
  }
  if (lb[j] < 1e-10 && !*powlow) {
    logprintf(env, "Warning: 0 <= x < 1e-10 in domain of pow(x,a) with a=%.3f.\n", a);
    logprintf(env, "         Setting lower bound to 1e-10.\n");
    *powlow = 1;
  }
  raiselb(lb, vtype, j);
}

// One forward pass in which state[p] remembers what has been seen of operator p: for DIVIDE, 1
// once the numerator has passed; for POW, the base column plus 1. Only arguments that are plain
// columns can move bounds, as a compound argument has no bounds of its own here.
void checkexprdomains(Env *env, const int32_t *opcode, const double *data, const int32_t *parent, int n, double *lb,
                      double *ub, const char *vtype, double w, int32_t *loglow, int32_t *powlow, int32_t *powhigh,
                      int32_t *divlow, int32_t *divhigh, int32_t *zeroflag, int32_t *state, double *work) {
  if (n > 0) std::memset(state, 0, sizeof(int32_t) * static_cast<size_t>(n));
  if (work) *work += 0.5 * n * w;
  for (int k = 1; k < n; k++) {
    int p = parent[k];
    bool var = opcode[k] == OP_VARIABLE;
    int j = var ? column(data[k]) : -1;
    if (var && j < 0) continue;
    switch (opcode[p]) {
      case OP_DIVIDE:
        if (state[p] == 0)
          state[p] = 1;  // the numerator
        else if (var)
          divisordomain(env, lb, ub, vtype, divlow, divhigh, zeroflag, j);
        break;
      case OP_POW:
        // The added 1 keeps column 0 distinct from "no base seen". A compound base leaves the
        // state at 0, so a constant exponent after it triggers no check.
        if (var && state[p] == 0)
          state[p] = j + 1;  // the base
        else if (opcode[k] == OP_CONSTANT && state[p] > 0)
          checkpowdomain(env, lb, ub, vtype, powlow, powhigh, zeroflag, state[p] - 1, data[k]);
        break;
      case OP_SQRT:
        // A square root has the domain of a power with exponent 0.5, so this raises a negative
        // lower bound to 0.
        if (var) checkpowdomain(env, lb, ub, vtype, powlow, powhigh, zeroflag, j, 0.5);
        break;
      case OP_LOG:
      case OP_LOG2:
      case OP_LOG10:
        if (var) checklogdomain(env, lb, ub, vtype, loglow, zeroflag, j);
        break;
      default: break;
    }
  }
  if (work) *work += 4.0 * std::max(n, 1) * w;
}

}  // namespace tvk
