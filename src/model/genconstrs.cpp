// Building, validating, queuing and freeing general-constraint records.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/genconstr.h"
#include "model/inputcheck.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "nonlinear/nlexpr.h"
#include "runtime/malloc.h"

namespace tvk {

const char *const genconsnames[NUM_GENCONSTR_TYPES] = {
    "MAX", "MIN", "ABS", "AND", "OR",  "NORM", "NL",  "INDICATOR", "PWL",     "POLY",
    "EXP", "EXPA", "LOG", "LOGA", "POW", "SIN", "COS", "TAN",       "LOGISTIC",
};

namespace {

constexpr int32_t MAX_NL_NODES = 2000000000;
constexpr int32_t MAX_FUNC_PIECES = 20000000;
constexpr int QUEUE_START = 128;
// Lies below the int32_t maximum, so a capacity that passes this limit fits the queue's int32_t
// field.
constexpr int64_t MAX_QUEUE = 2000000000;
// Room for a default name "GC" and any index, so that the update can name
// a record without allocating.
constexpr size_t MIN_NAME_ROOM = 16;

// Indexed by the return codes of checkpwlpoints, so the order here and the codes there must change
// together. Entry 0 stands for success.
const char *const pwltexts[] = {
    "",
    "x values for PWL constraint aren't sorted",
    "all x values for PWL constraint differ less than 1E-6",
    "some x or y values are too big (>= 1e+30)",
    "the first piece of PWL constraint has length < 1e-6, cannot be extended to x's lb",
    "the last piece of PWL constraint has length < 1e-6, cannot be extended to x's ub",
    "more than three points for PWL constraint have (almost) the same x values",
};

// Variables a record may refer to: those of the model and those queued for
// addition.
int64_t varlimit(const Model *model) {
  // Summed in 64 bits, so that model and queued variables together cannot overflow an int.
  int64_t n = model->pdata ? model->pdata->numvars : 0;
  const PendingChanges *pc = model->pending;
  // Queued variables take the indices after the existing ones: with 10 in the model and 3 queued,
  // indices 0 to 12 are accepted. This lets a constraint refer to a variable added before the same
  // update.
  if (pc && (pc->flags & PC_OPEN) && pc->vars) n += pc->vars->count;
  return n;
}

bool inrange(int j, int64_t limit) { return j >= 0 && j < limit; }

// Returns count when all indices are in range, so callers test the result against count. With
// count 0 idx is never read and may be null.
int firstoutside(int count, const int *idx, int64_t limit) {
  for (int i = 0; i < count; i++)
    if (!inrange(idx[i], limit)) return i;
  return count;
}

// A count of 0 or less succeeds and leaves *dst untouched, which in a freshly zeroed record means
// null. The record owns the copy, and freegenconstr releases it, also when a later step of the
// build fails.
template <class T> bool copyof(Env *env, T **dst, const T *src, int n) {
  if (n <= 0) return true;
  *dst = envalloc<T>(env, static_cast<size_t>(n));
  if (!*dst) return false;
  std::memcpy(*dst, src, sizeof(T) * static_cast<size_t>(n));
  return true;
}

// The text is passed as an argument of "%s" and not as the format, so a percent sign in it is
// printed as it stands.
int fail(Env *env, int code, const char *text) {
  seterror(env, code, 1, "%s", text);
  return code;
}

// Failures of the NL checks go to the log as an error line and become the
// error message.
int __attribute__((format(printf, 3, 4))) nlfail(Env *env, int code, const char *fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  logprintf(env, "Error: %s\n", text);
  return fail(env, code, text);
}

// Only a null name gets a default here; an empty string is kept as an empty name. The length check
// runs before the allocation, so a refused name leaves the record without one.
int setname(Model *model, GenConstr *rec, const char *name) {
  char fallback[32];
  if (!name) {
    const ProblemData *pd = model->pdata;
    const PendingGenConstrs *q = model->pending ? model->pending->genconstrs : nullptr;
    // Counts the records already queued as well, so the number is the position this record would
    // take if it were queued next: with 5 in the model and 2 queued the name is GC7.
    int64_t index = (pd ? pd->numgenconstrs : 0) + (q ? q->count : 0);
    std::snprintf(fallback, sizeof fallback, "GC%lld", static_cast<long long>(index));
    name = fallback;
  }
  int rc = checknamelength(model, name);
  if (rc) return rc;
  size_t len = std::strlen(name);
  rec->savedname = envalloc<char>(model->env, std::max(len + 1, MIN_NAME_ROOM));
  if (!rec->savedname) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(rec->savedname, name, len + 1);
  // name is only an alias of savedname, which owns the memory. Freeing both would release the same
  // block twice.
  rec->name = rec->savedname;
  return 0;
}

int buildminmax(Model *model, GenConstr *rec, const GenConstrArgs &a) {
  int rc = setgenconstroperands(model, rec, a.resvar, a.nvars, a.vars);
  if (rc) return rc;
  if ((rc = checkdblvalue(model->env, a.constant))) return rc;
  double c = a.constant;
  // Beyond the infinity threshold the constant no longer takes part.
  if (rec->type == GC_MAX && c <= -1e20) c = -1e30;
  if (rec->type == GC_MIN && c >= 1e20) c = 1e30;
  rec->constant = c;
  return 0;
}

// The first position whose index appeared earlier among ind[0 .. n-1], or n.
int firstrepeat(Env *env, int n, const int *ind, int *out) {
  *out = n;
  if (n < 2) return 0;
  struct Entry {
    int value;
    int pos;
  };
  Entry *e = envalloc<Entry>(env, static_cast<size_t>(n));
  if (!e) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < n; i++) e[i] = {ind[i], i};
  // Sorting by value and then by position puts equal indices side by side with the earliest first,
  // so each entry equal to its left neighbour is a repeat. For {7, 4, 7, 4} the repeats sit at
  // positions 2 and 3, and the smaller one, 2, is the answer.
  std::sort(e, e + n,
            [](const Entry &x, const Entry &y) { return x.value != y.value ? x.value < y.value : x.pos < y.pos; });
  for (int i = 1; i < n; i++)
    if (e[i].value == e[i - 1].value) *out = std::min(*out, e[i].pos);
  envfree(env, e);
  return 0;
}

int buildindicator(Model *model, GenConstr *rec, const GenConstrArgs &a) {
  Env *env = model->env;
  int64_t limit = varlimit(model);
  if (!inrange(a.binvar, limit)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if ((a.binval != 0 && a.binval != 1) || a.nvars < 0) return TVK_ERROR_VALUE_OUT_OF_RANGE;
  if (a.nvars > 0 && (!a.ind || !a.val)) return TVK_ERROR_NULL_ARGUMENT;
  // Range and repetition are checked in one pass order: whichever fault
  // comes first in the list decides the code.
  int bad = firstoutside(a.nvars, a.ind, limit);
  int repeat = 0;
  // Only the entries before the first index out of range are searched. With limit 10, {3, 3, 99}
  // gives bad 2 and repeat 1, hence the duplicate error; {3, 99, 3} gives bad 1 and repeat 1,
  // hence the range error.
  int rc = firstrepeat(env, bad, a.ind, &repeat);
  if (rc) return rc;
  if (repeat < bad) return TVK_ERROR_DUPLICATES;
  if (bad < a.nvars) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if ((rc = checkdblarray(env, a.nvars, a.val))) return rc;
  // normalizesense works on a local copy because the caller's arguments are const; the record
  // receives the normalized character.
  char sense = a.sense;
  if ((rc = normalizesense(model, &sense))) return rc;
  if ((rc = checkdblvalue(env, a.rhs))) return rc;
  if (!copyof(env, &rec->ind, a.ind, a.nvars) || !copyof(env, &rec->val, a.val, a.nvars))
    return TVK_ERROR_OUT_OF_MEMORY;
  rec->binvar = a.binvar;
  rec->binval = a.binval;
  rec->nvars = a.nvars;
  rec->sense = sense;
  rec->rhs = a.rhs;
  return 0;
}

int buildpwl(Model *model, GenConstr *rec, const GenConstrArgs &a) {
  Env *env = model->env;
  int64_t limit = varlimit(model);
  // Both variables are checked before the points, so a bad index is reported even when the point
  // list is faulty too.
  if (!inrange(a.xvar, limit) || !inrange(a.yvar, limit)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (a.npts < 1) return nlfail(env, TVK_ERROR_INVALID_ARGUMENT, "no points for PWL constraint");
  if (!a.xpts || !a.ypts) return TVK_ERROR_NULL_ARGUMENT;
  // NaN has to be ruled out first: comparisons with it are false, so checkpwlpoints would let it
  // through its order and size tests.
  int rc = checknanarray(env, a.npts, a.xpts);
  if (!rc) rc = checknanarray(env, a.npts, a.ypts);
  if (rc) return rc;
  // The outer points themselves serve as bounds, so codes 4 and 5, which need a bound beyond the
  // points, cannot arise here.
  int code = checkpwlpoints(a.npts, a.xpts, a.ypts, a.xpts[0], a.xpts[a.npts - 1]);
  if (code) return nlfail(env, TVK_ERROR_INVALID_ARGUMENT, "%s", pwlpointstext(code));
  if (!copyof(env, &rec->xpts, a.xpts, a.npts) || !copyof(env, &rec->ypts, a.ypts, a.npts))
    return TVK_ERROR_OUT_OF_MEMORY;
  rec->xvar = a.xvar;
  rec->yvar = a.yvar;
  rec->npts = a.npts;
  return 0;
}

// The five options with the adjustments of the constructor.
int setfuncoptions(Env *env, GenConstr *rec, const double *opt) {
  // Options arrive as doubles and the integer ones are cut toward zero before they are tested, so
  // -2.9 counts as -2 and 1.7 as 1.
  double pieces = std::trunc(opt[FO_PIECES]);
  double length = opt[FO_PIECELENGTH], error = opt[FO_PIECEERROR];
  // Written as a negated comparison so that NaN fails as well; the ratio and nonlinear tests below
  // do the same.
  if (!(pieces >= -2)) return fail(env, TVK_ERROR_INVALID_ARGUMENT, "FuncPieces < -2 for function constraint");
  // Too many pieces are a warning and not an error: 3e7 is lowered to 20000000. The cap also keeps
  // the later cast to int32_t in range.
  if (pieces > MAX_FUNC_PIECES) {
    logprintf(env, "Warning: FuncPieces too large, set to %d\n", MAX_FUNC_PIECES);
    pieces = MAX_FUNC_PIECES;
  } else if (pieces == 1) {
    // The length is tested only when pieces is 1, and the error only when it is -1 or -2. For
    // other values both are stored as given. A value that is positive but too small is raised:
    // with pieces 1, a length of 1e-7 becomes 1e-5.
    if (length <= 0) return fail(env, TVK_ERROR_INVALID_ARGUMENT, "non-positive FuncPieceLen for function constraint");
    if (length < 1e-5) {
      logprintf(env, "Warning: FuncPieceLength too small, set to 1E-5\n");
      length = 1e-5;
    }
  } else if (pieces == -1 || pieces == -2) {
    if (error <= 0) return fail(env, TVK_ERROR_INVALID_ARGUMENT, "non-postive FuncPieceError for function constraint");
    if (error < 1e-6) {
      logprintf(env, "Warning: FuncPieceError too small, set to 1E-6\n");
      error = 1e-6;
    }
  }
  double ratio = opt[FO_PIECERATIO];
  if (!(ratio == -1 || ratio == -2 || (ratio >= 0 && ratio <= 1)))
    return fail(env, TVK_ERROR_INVALID_ARGUMENT, "FuncPieceRatio either = -2, -1 or in [0, 1]");
  double nonlinear = std::trunc(opt[FO_NONLINEAR]);
  if (!(nonlinear == -1 || nonlinear == 0 || nonlinear == 1))
    return fail(env, TVK_ERROR_INVALID_ARGUMENT, "FuncNonlinear either = -1, 0 or 1");
  // The record is written only after all tests have passed, with the adjusted values and not the
  // caller's.
  rec->FuncPieces = static_cast<int32_t>(pieces);
  rec->FuncPieceLength = length;
  rec->FuncPieceError = error;
  rec->FuncPieceRatio = ratio;
  rec->FuncNonlinear = static_cast<int32_t>(nonlinear);
  return 0;
}

int setpolycoeffs(Env *env, GenConstr *rec, int n, const double *c) {
  if (n < 1 || !c) return fail(env, TVK_ERROR_INVALID_ARGUMENT, "empty polynomial function");
  int rc = checkdblarray(env, n, c);
  if (rc) return rc;
  // Coefficients run from the highest power down, so tiny leading ones only inflate the degree and
  // are dropped. The search stops at the last entry, so at least the constant term remains. {0, 0,
  // 3, 1} gives first 2 and is stored as {3, 1}, with both warnings logged.
  int first = 0;
  while (first < n - 1 && std::fabs(c[first]) < 1e-13) first++;
  if (first > 0)
    logprintf(env, "Warning: zero or small (< %g) coefficient for the highest term of polynomial function.\n", 1e-13);
  if (n - first <= 2) logprintf(env, "Warning: no quadratic or higher terms for polynomial function.\n");
  if (!copyof(env, &rec->coeffs, c + first, n - first)) return TVK_ERROR_OUT_OF_MEMORY;
  rec->ncoeffs = n - first;
  return 0;
}

int setfuncparam(Env *env, GenConstr *rec, double a) {
  int type = rec->type;
  // Just these three kinds have a parameter. For the others the argument is ignored, not checked,
  // and 0 is stored.
  if (type != GC_EXPA && type != GC_LOGA && type != GC_POW) {
    rec->a = 0.0;
    return 0;
  }
  int rc = checkfinitevalue(env, a);
  if (rc) return rc;
  // The sign is tested for the two bases only; the exponent of POW may be zero or negative.
  if (type == GC_EXPA && a <= 0)
    return fail(env, TVK_ERROR_INVALID_ARGUMENT, "non-positive base for exponential function not supported");
  if (type == GC_LOGA && a <= 0)
    return fail(env, TVK_ERROR_INVALID_ARGUMENT, "non-positive base for log function not supported");
  rec->a = a;
  return 0;
}

int buildfunc(Model *model, GenConstr *rec, const GenConstrArgs &a) {
  Env *env = model->env;
  int64_t limit = varlimit(model);
  if (!inrange(a.xvar, limit) || !inrange(a.yvar, limit)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  int rc = setfuncoptions(env, rec, a.options);
  if (rc) return rc;
  // A polynomial takes its coefficients and leaves the parameter at the zero of the fresh record;
  // the other kinds take the parameter and leave the coefficients null.
  rc = rec->type == GC_POLY ? setpolycoeffs(env, rec, a.ncoeffs, a.coeffs) : setfuncparam(env, rec, a.a);
  if (rc) return rc;
  rec->xvar = a.xvar;
  rec->yvar = a.yvar;
  return 0;
}

int checknlnode(Model *model, const GenConstr *rec, const GenConstrArgs &a, int j, int64_t limit, bool *warned) {
  Env *env = model->env;
  // Each parent must come before its child, which rules out cycles and leaves node 0 as the only
  // root. Node 0 is exempt because buildnl has already required its parent to be -1.
  if (j >= 1 && (a.parent[j] < 0 || a.parent[j] >= j))
    return nlfail(env, TVK_ERROR_INDEX_OUT_OF_RANGE, "invalid parent index in general constraint NL (node %d)", j);
  int code = a.opcode[j];
  if (code < 0 || code >= numopcodes())
    return nlfail(env, TVK_ERROR_INVALID_ARGUMENT, "invalid opcode in general constraint NL (node %d)", j);
  double d = a.data[j];
  if (code == OP_VARIABLE) {
    // The index is carried in a double. The bound of 2e9 comes before the cast, since converting a
    // double that does not fit an int is undefined. A fraction is cut off, so 2.7 refers to
    // variable 2.
    if (std::isnan(d) || std::isinf(d) || d < -2e9 || d > 2e9)
      return nlfail(env, TVK_ERROR_INVALID_ARGUMENT, "invalid variable index in general constraint NL (node %d)", j);
    if (!inrange(static_cast<int>(d), limit))
      return nlfail(env, TVK_ERROR_INDEX_OUT_OF_RANGE, "invalid variable index in general constraint NL (node %d)", j);
  } else if (code == OP_CONSTANT) {
    if (std::isnan(d))
      return nlfail(env, TVK_ERROR_INVALID_ARGUMENT, "double value is NaN in general constraint NL (node %d)", j);
    // Exact zero is no cause for a warning, and warned limits it to one per constraint. The value
    // is not changed here: the record gets the data as passed.
    if (d != 0 && std::fabs(d) < 1e-13 && !*warned) {
      *warned = true;
      if (rec->name && rec->name[0])
        logprintf(env,
                  "Warning: small constant(s) (< 1e-13) in general constraint NL \"%s\" will be treated as zero\n",
                  rec->name);
      else
        logprintf(env, "Warning: small constant(s) (< 1e-13) in general constraint NL will be treated as zero\n");
    }
  }
  return 0;
}

int buildnl(Model *model, GenConstr *rec, const GenConstrArgs &a) {
  Env *env = model->env;
  int64_t limit = varlimit(model);
  if (!inrange(a.resvar, limit)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  int n = a.nnodes;
  if (n < 1) return nlfail(env, TVK_ERROR_INVALID_ARGUMENT, "no nodes in general constraint NL");
  // Tested before the arrays are touched, and with its own error code. An int can hold up to
  // 2147483647, so the limit can be exceeded.
  if (n > MAX_NL_NODES) {
    logprintf(env, "Error: >2B nodes  in general constraint NL\n");
    return fail(env, TVK_ERROR_EXCEED_2B_NONZEROS, ">2B nodes in general constraint NL");
  }
  if (!a.opcode || !a.data || !a.parent)
    return nlfail(env, TVK_ERROR_INVALID_ARGUMENT, "NULL arguments in general constraint NL");
  if (a.parent[0] != -1)
    return nlfail(env, TVK_ERROR_INVALID_ARGUMENT, "first node must be root in general constraint NL");
  bool warned = false;
  for (int j = 0; j < n; j++) {
    int rc = checknlnode(model, rec, a, j, limit, &warned);
    if (rc) return rc;
  }
  // The checks of the whole tree come after the loop because they may then count on known opcodes
  // and on parents that precede their children. The arrays are copied last, once nothing but
  // memory can fail.
  int rc = validateexpr(env, n, a.opcode, a.parent);
  if (!rc) rc = checksignpowexpr(env, n, a.opcode, a.data, a.parent);
  if (!rc) rc = countnlterms(env, n, a.opcode, a.parent, &rec->nlterms);
  if (rc) return rc;
  if (!copyof(env, &rec->opcode, a.opcode, n) || !copyof(env, &rec->data, a.data, n) ||
      !copyof(env, &rec->parent, a.parent, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  rec->resvar = a.resvar;
  rec->nnodes = n;
  return 0;
}

// Relies on newgenconstr having checked the type: the default branch treats whatever is not listed
// as a function constraint.
int buildkind(Model *model, GenConstr *rec, const GenConstrArgs &a) {
  int64_t limit = varlimit(model);
  switch (rec->type) {
    case GC_MAX:
    case GC_MIN: return buildminmax(model, rec, a);
    case GC_ABS:
      if (!inrange(a.resvar, limit) || !inrange(a.argvar, limit)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
      rec->resvar = a.resvar;
      rec->argvar = a.argvar;
      return 0;
    case GC_AND:
    case GC_OR: return setgenconstroperands(model, rec, a.resvar, a.nvars, a.vars);
    case GC_NORM: {
      int rc = setgenconstroperands(model, rec, a.resvar, a.nvars, a.vars);
      // setgenconstroperands does not look at the norm's order, which is stored as passed and only
      // after the operands were accepted.
      if (!rc) rec->which = a.which;
      return rc;
    }
    case GC_NL: return buildnl(model, rec, a);
    case GC_INDICATOR: return buildindicator(model, rec, a);
    case GC_PWL: return buildpwl(model, rec, a);
    default: return buildfunc(model, rec, a);
  }
}

// Reads the kind arguments of buildgenconstr in the constructor's order.
void readkindargs(int type, va_list ap, GenConstrArgs *a) {
  switch (type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      a->resvar = va_arg(ap, int);
      a->nvars = va_arg(ap, int);
      a->vars = va_arg(ap, const int *);
      if (type == GC_MAX || type == GC_MIN) a->constant = va_arg(ap, double);
      if (type == GC_NORM) a->which = va_arg(ap, double);
      break;
    case GC_ABS:
      a->resvar = va_arg(ap, int);
      a->argvar = va_arg(ap, int);
      break;
    case GC_NL:
      a->resvar = va_arg(ap, int);
      a->nnodes = va_arg(ap, int);
      a->opcode = va_arg(ap, const int *);
      a->data = va_arg(ap, const double *);
      a->parent = va_arg(ap, const int *);
      break;
    case GC_INDICATOR:
      a->binvar = va_arg(ap, int);
      a->binval = va_arg(ap, int);
      a->nvars = va_arg(ap, int);
      a->ind = va_arg(ap, const int *);
      a->val = va_arg(ap, const double *);
      // A char is promoted to int when passed through the ellipsis, so it must be read as int and
      // narrowed.
      a->sense = static_cast<char>(va_arg(ap, int));
      a->rhs = va_arg(ap, double);
      break;
    case GC_PWL:
      a->xvar = va_arg(ap, int);
      a->yvar = va_arg(ap, int);
      a->npts = va_arg(ap, int);
      a->xpts = va_arg(ap, const double *);
      a->ypts = va_arg(ap, const double *);
      break;
    default: {
      a->xvar = va_arg(ap, int);
      a->yvar = va_arg(ap, int);
      a->ncoeffs = va_arg(ap, int);
      a->coeffs = va_arg(ap, const double *);
      const double *opt = va_arg(ap, const double *);
      // A null option array means zero for each option, and setfuncoptions accepts such a set.
      for (int i = 0; i < NUM_FUNC_OPTIONS; i++) a->options[i] = opt ? opt[i] : 0.0;
      // Read for every function kind, so callers must pass it even for those kinds where
      // setfuncparam ignores it.
      a->a = va_arg(ap, double);
      break;
    }
  }
}

}  // namespace

const char *pwlpointstext(int code) { return code >= 1 && code <= 6 ? pwltexts[code] : ""; }

// Returns 0 or the code of the first failed test, an index into pwltexts. x and y must hold n
// values each, with n at least 1. A single point ends at the first test with code 2, so the later
// uses of x[1] and x[n - 2] stay within the array.
int checkpwlpoints(int n, const double *x, const double *y, double lb, double ub) {
  if (std::fabs(x[n - 1] - x[0]) < 1e-6) return 2;
  // One scan: order, and runs of (almost) equal x that a jump may use; a
  // run is judged when it ends.
  int start = 0;
  for (int j = 1; j < n; j++) {
    // A step back of up to 1e-10 is accepted as rounding noise.
    if (x[j] < x[j - 1] - 1e-10) return 1;
    // Measured from the start of the run and not from the previous point, so many tiny steps
    // cannot stretch a run without end. For x = 0, 1, 1, 1, 2 the run of ones covers j = 1 to 3
    // and is judged at j = 4 with length 3, which is allowed; a fourth 1 would give code 6.
    if (x[j] >= x[start] + 1e-6) {
      if (j - start > 3) return 6;
      start = j;
    }
  }
  // The loop judges a run only when the next one begins, so the last run needs its own test.
  if (n - start > 3) return 6;
  // Reaching a bound beyond the end point means extending the outer piece, and a piece this short
  // gives no usable slope. If the bound is no more than 1e-6 away, no extension is needed and the
  // short piece is accepted.
  if (x[1] - x[0] < 1e-6 && x[0] - 1e-6 > lb) return 4;
  if (x[n - 1] - x[n - 2] < 1e-6 && x[n - 1] + 1e-6 < ub) return 5;
  // After the order test the two ends stand for all x values. The y values have no order, so each
  // one is examined.
  if (x[0] <= -1e30 || x[n - 1] >= 1e30) return 3;
  for (int j = 0; j < n; j++)
    if (std::fabs(y[j]) >= 1e30) return 3;
  return 0;
}

// The scalar fields are set last, after the copy, so nvars never announces operands that are not
// there. Zero operands are accepted with a null list, while a negative count is an error.
int setgenconstroperands(Model *model, GenConstr *rec, int resvar, int nvars, const int *vars) {
  int64_t limit = varlimit(model);
  if (!inrange(resvar, limit)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (nvars < 0) return TVK_ERROR_VALUE_OUT_OF_RANGE;
  if (nvars > 0 && !vars) return TVK_ERROR_NULL_ARGUMENT;
  if (firstoutside(nvars, vars, limit) < nvars) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (!copyof(model->env, &rec->vars, vars, nvars)) return TVK_ERROR_OUT_OF_MEMORY;
  rec->resvar = resvar;
  rec->nvars = nvars;
  return 0;
}

int newgenconstr(Model *model, GenConstr **out, const char *name, int type, const GenConstrArgs *args) {
  *out = nullptr;
  if (type < 0 || type >= NUM_GENCONSTR_TYPES || !args) return TVK_ERROR_INVALID_ARGUMENT;
  Env *env = model->env;
  // The record must start zeroed: after a failure halfway, freegenconstr visits all its arrays,
  // including those not yet made.
  GenConstr *rec = envzalloc<GenConstr>(env, 1);
  if (!rec) return TVK_ERROR_OUT_OF_MEMORY;
  rec->type = type;
  // The name comes before the kind because checknlnode quotes it in its warning.
  int rc = setname(model, rec, name);
  if (!rc) rc = buildkind(model, rec, *args);
  if (rc) {
    freegenconstr(env, &rec);
    return rc;
  }
  *out = rec;
  return 0;
}

int buildgenconstr(Model *model, GenConstr **out, const char *name, int type, ...) {
  GenConstrArgs args{};
  va_list ap;
  va_start(ap, type);
  // For an unknown type the layout of the arguments is unknown too, so none is read; newgenconstr
  // then rejects the type.
  if (type >= 0 && type < NUM_GENCONSTR_TYPES) readkindargs(type, ap, &args);
  va_end(ap);
  return newgenconstr(model, out, name, type, &args);
}

int queuegenconstr(Model *model, GenConstr **rec) {
  Env *env = model->env;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  if (!pc->genconstrs && !(pc->genconstrs = envzalloc<PendingGenConstrs>(env, 1))) return TVK_ERROR_OUT_OF_MEMORY;
  PendingGenConstrs *q = pc->genconstrs;
  if (q->count == q->capacity) {
    // Grows by about a fifth: from 128 to floor(154.6) = 154. The added 1 guarantees progress even
    // at small capacities. capacity is updated only after the resize has succeeded.
    int64_t room = q->capacity == 0 ? QUEUE_START : static_cast<int64_t>(std::floor(1.2 * q->capacity + 1));
    if (room > MAX_QUEUE || !envresize(env, &q->queued, static_cast<size_t>(room))) return TVK_ERROR_OUT_OF_MEMORY;
    q->capacity = static_cast<int32_t>(room);
  }
  // The queue takes over the record and the caller's pointer is cleared, so there is one owner at
  // a time. On an error before this point the caller still owns it.
  q->queued[q->count++] = *rec;
  *rec = nullptr;
  return 0;
}

int addgenconstr(Model *model, const char *name, int type, const GenConstrArgs *args) {
  if (model->env->IgnoreNames) name = nullptr;
  GenConstr *rec = nullptr;
  int rc = newgenconstr(model, &rec, name, type, args);
  if (!rc) rc = queuegenconstr(model, &rec);
  // Does nothing after success, since queuegenconstr has cleared rec, and releases the record when
  // it was built but could not be queued.
  freegenconstr(model->env, &rec);
  return rc;
}

// Accepts a null pointer or an already cleared record. Each array a build function can allocate
// has to be listed here, or it leaks; name is left out as it shares the memory of savedname.
void freegenconstr(Env *env, GenConstr **prec) {
  if (!prec || !*prec) return;
  GenConstr *r = *prec;
  envfreep(env, &r->vars);
  envfreep(env, &r->opcode);
  envfreep(env, &r->data);
  envfreep(env, &r->parent);
  envfreep(env, &r->ind);
  envfreep(env, &r->val);
  envfreep(env, &r->xpts);
  envfreep(env, &r->ypts);
  envfreep(env, &r->coeffs);
  envfreep(env, &r->savedname);
  envfreep(env, prec);
}

}  // namespace tvk
