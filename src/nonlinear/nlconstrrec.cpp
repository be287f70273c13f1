// Creation, deep copies, renumbering, lists and access of nonlinear-
// constraint records and of the polynomials they own.
#include "nonlinear/nlconstrrec.h"

#include <algorithm>
#include <cstring>

#include "env/errors.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Counts characters without the terminator, so a name needs at most 256 bytes of storage.
constexpr size_t MAXNAME = 255;

bool hasparam(int type) { return type == FT_EXPA || type == FT_LOGA || type == FT_POW || type == FT_SIGNPOW; }
// The expression type 6 lies apart from the function range that starts at FT_POLY, so the numbers
// between them are refused.
bool validtype(int type) { return type == NLTYPE_EXPR || (type >= FT_POLY && type <= NLTYPE_MAXFUNC); }

// An owned copy of a name of at most 255 characters in *out (null for no
// name). 10003 when it is longer, 10001 out of memory.
int copyname(Env *env, const char *name, char **out) {
  *out = nullptr;
  if (!name) return 0;
  size_t len = std::strlen(name);
  if (len > MAXNAME) return TVK_ERROR_INVALID_ARGUMENT;
  char *s = envalloc<char>(env, len + 1);
  if (!s) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(s, name, len + 1);
  *out = s;
  return 0;
}

// Whether map sends every column of rec to a column.
bool mapkeepscolumns(const NlConstr *rec, const int32_t *map) {
  // resvar is used as an index without a test, so it has to be a real column. A negative argvar
  // means no argument column and passes.
  if (map[rec->resvar] < 0) return false;
  if (rec->type != NLTYPE_EXPR) return rec->argvar < 0 || map[rec->argvar] >= 0;
  const NlExpr *e = rec->expr;
  // Operands are stored as doubles; for OP_VARIABLE nodes alone the operand is a column index, so
  // constants and other nodes are left out of the test.
  for (int k = 0; e && k < e->nnodes; ++k)
    if (e->opcode[k] == OP_VARIABLE && map[static_cast<int>(e->data[k])] < 0) return false;
  return true;
}

// Works in place and stores whatever map gives, so mapkeepscolumns must have accepted the same map
// first, and rec must own its expression.
void renumber(NlConstr *rec, const int32_t *map) {
  rec->resvar = map[rec->resvar];
  if (rec->type != NLTYPE_EXPR) {
    if (rec->argvar >= 0) rec->argvar = map[rec->argvar];
    return;
  }
  NlExpr *e = rec->expr;
  for (int k = 0; e && k < e->nnodes; ++k)
    if (e->opcode[k] == OP_VARIABLE) e->data[k] = map[static_cast<int>(e->data[k])];
}

}  // namespace

int createnlpoly(Env *env, NlPoly **out, int n, const double *coefs) {
  *out = nullptr;
  if (n <= 0 || !coefs) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "empty polynomial function");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // Zeroed memory keeps the arrays not yet allocated null, so freenlpoly on the failure path never
  // meets a stray pointer.
  NlPoly *p = envzalloc<NlPoly>(env, 1);
  if (!p) return TVK_ERROR_OUT_OF_MEMORY;
  p->coefs = envalloc<double>(env, n);
  if (!p->coefs) {
    freenlpoly(env, &p);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(p->coefs, coefs, sizeof(double) * n);
  p->ncoefs = n;
  // The zero left by envzalloc would read as "analysed, none found"; -1 says that the analysis has
  // not been done.
  p->nstat = -1;
  p->ninfl = -1;
  *out = p;
  return 0;
}

namespace {

// A null source or a count of 0 or less leaves *dst null and still succeeds, which is how the -1
// counts of an unanalysed polynomial pass through. False means only that the allocation failed.
// The bytes are copied raw, so T must be a plain type.
template <class T> bool copyarray(Env *env, T **dst, const T *src, int n) {
  *dst = nullptr;
  if (!src || n <= 0) return true;
  *dst = envalloc<T>(env, n);
  if (!*dst) return false;
  std::memcpy(*dst, src, sizeof(T) * n);
  return true;
}

}  // namespace

int copynlpoly(Env *env, NlPoly **out, const NlPoly *poly) {
  *out = nullptr;
  NlPoly *p = envzalloc<NlPoly>(env, 1);
  if (!p) return TVK_ERROR_OUT_OF_MEMORY;
  p->ncoefs = poly->ncoefs;
  p->nstat = poly->nstat;
  p->ninfl = poly->ninfl;
  // The chain stops at the first failed allocation, and the arrays after it stay null for
  // freenlpoly. curv has one entry more than inflx: ninfl = 2 copies 3 codes, ninfl = 0 copies 1,
  // and -1 copies none.
  bool ok = copyarray(env, &p->coefs, poly->coefs, poly->ncoefs) && copyarray(env, &p->statx, poly->statx, poly->nstat) &&
            copyarray(env, &p->staty, poly->staty, poly->nstat) &&
            copyarray(env, &p->statkind, poly->statkind, poly->nstat) &&
            copyarray(env, &p->inflx, poly->inflx, poly->ninfl) &&
            copyarray(env, &p->curv, poly->curv, poly->ninfl >= 0 ? poly->ninfl + 1 : 0) &&
            copyarray(env, &p->bitangent, poly->bitangent, poly->bitangent ? 2 : 0);
  if (!ok) {
    freenlpoly(env, &p);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = p;
  return 0;
}

void freenlpoly(Env *env, NlPoly **poly) {
  NlPoly *p = *poly;
  if (!p) return;
  envfreearray(env, p->coefs);
  envfreearray(env, p->statx);
  envfreearray(env, p->staty);
  envfreearray(env, p->statkind);
  envfreearray(env, p->inflx);
  envfreearray(env, p->curv);
  envfreearray(env, p->bitangent);
  envfreearray(env, p);
  *poly = nullptr;
}

// Hands out the polynomial's own array and not a copy: it is valid until the polynomial is freed,
// and writes through it change the record.
void getnlpoly(const NlPoly *poly, int *n, double **coefs) {
  if (n) *n = poly->ncoefs;
  if (coefs) *coefs = poly->coefs;
}

int createnlconstr(Env *env, NlConstr **out, const char *name, int type, char sense, int resvar, int argvar,
                   const NlConstrArgs &args) {
  *out = nullptr;
  if (!validtype(type)) return TVK_ERROR_INVALID_ARGUMENT;
  NlConstr *rec = envzalloc<NlConstr>(env, 1);
  if (!rec) return TVK_ERROR_OUT_OF_MEMORY;
  rec->type = type;
  rec->sense = sense;
  // Fixed whatever sense is passed; the direction of the constraint is kept in sense alone.
  rec->fsense = '=';
  rec->resvar = resvar;
  rec->argvar = argvar;
  int rc = copyname(env, name, &rec->savedname);
  rec->name = rec->savedname;
  // Each step runs only if the ones before it succeeded, so rc keeps the first error and the
  // record is freed in one place.
  if (!rc && type == NLTYPE_EXPR) rc = createnlexpr(env, &rec->expr, args.n, args.opcode, args.data, args.parent);
  if (!rc && type == FT_POLY) rc = createnlpoly(env, &rec->poly, args.n, args.coefs);
  if (rc) {
    freenlconstr(env, &rec);
    return rc;
  }
  if (hasparam(type)) rec->param = args.a;
  *out = rec;
  // Tested after *out is set, so here an error code comes with a record that the caller must free.
  // An exponent of 0.5 returns the error and the record; exactly 1 returns 0.
  if (type == FT_SIGNPOW && args.a < 1) {
    seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "In a nonlinear expression SIGNPOW exponent should be a constant >= 1");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  return 0;
}

int createnlconstrlist(Env *env, NlConstrList **out, int capacity) {
  *out = nullptr;
  NlConstrList *list = envzalloc<NlConstrList>(env, 1);
  if (!list) return TVK_ERROR_OUT_OF_MEMORY;
  // With capacity 0 the list starts with null items, and the first reservenlconstrs allocates
  // them.
  if (capacity > 0) {
    list->items = envzalloc<NlConstr *>(env, capacity);
    if (!list->items) {
      envfreearray(env, list);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    list->capacity = capacity;
  }
  *out = list;
  return 0;
}

int reservenlconstrs(Env *env, NlConstrList *list, int count) {
  if (count <= list->capacity) return 0;
  // Doubling keeps repeated appends cheap, and count wins when it is larger: capacity 4 and count
  // 5 give 8, capacity 0 and count 1 give 1.
  int cap = std::max(2 * list->capacity, count);
  if (!envresize(env, &list->items, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
  // Keeps the slots beyond the old capacity null, as in a list from createnlconstrlist.
  std::fill(list->items + list->capacity, list->items + cap, nullptr);
  list->capacity = cap;
  return 0;
}

int appendnlconstr(Env *env, NlConstrList *list, const char *name, int type, char sense, int resvar, int argvar,
                   const NlConstrArgs &args) {
  // Room is made first, so that once the record exists storing it cannot fail. If creation fails
  // the list may have grown, but count and the records are the same.
  if (int rc = reservenlconstrs(env, list, list->count + 1)) return rc;
  NlConstr *rec = nullptr;
  int rc = createnlconstr(env, &rec, name, type, sense, resvar, argvar, args);
  if (rc) {
    // Needed for the SIGNPOW error, which leaves a finished record in rec; after other errors rec
    // is null and this does nothing.
    freenlconstr(env, &rec);
    return rc;
  }
  list->items[list->count++] = rec;
  return 0;
}

int copynlconstr(Env *env, NlConstr **out, const NlConstr *src, const int32_t *map) {
  *out = nullptr;
  if (!validtype(src->type)) return TVK_ERROR_INVALID_ARGUMENT;
  // Checked before anything is allocated, so renumber below cannot store a negative column.
  if (map && !mapkeepscolumns(src, map)) return TVK_ERROR_INVALID_ARGUMENT;
  NlConstr *rec = envalloc<NlConstr>(env, 1);
  if (!rec) return TVK_ERROR_OUT_OF_MEMORY;
  *rec = *src;
  // The struct assignment copied the source's pointers. They must be cleared before the first step
  // that can fail, or freenlconstr would free memory that src still owns.
  rec->name = rec->savedname = nullptr;
  rec->expr = nullptr;
  rec->poly = nullptr;
  // A suppressed name is not carried over.
  int rc = copyname(env, src->name, &rec->savedname);
  rec->name = rec->savedname;
  if (!rc && src->type == NLTYPE_EXPR) rc = copynlexpr(env, &rec->expr, src->expr);
  if (!rc && src->type == FT_POLY && src->poly) rc = copynlpoly(env, &rec->poly, src->poly);
  if (rc) {
    freenlconstr(env, &rec);
    return rc;
  }
  // Comes after the deep copy, so the column indices rewritten in the expression are the copy's
  // and src keeps its own.
  if (map) renumber(rec, map);
  *out = rec;
  return 0;
}

int appendnlconstrcopy(Env *env, NlConstrList *list, const NlConstr *rec, const int32_t *map) {
  // Growing moves only the array of pointers and not the records, so rec may itself belong to this
  // list.
  if (int rc = reservenlconstrs(env, list, list->count + 1)) return rc;
  list->items[list->count] = nullptr;
  NlConstr *copy = nullptr;
  if (int rc = copynlconstr(env, &copy, rec, map)) return rc;
  list->items[list->count++] = copy;
  return 0;
}

void freenlconstr(Env *env, NlConstr **rec) {
  NlConstr *r = *rec;
  if (!r) return;
  freenlexpr(env, r->expr);
  freenlpoly(env, &r->poly);
  // savedname is the owner; name is either the same pointer or null, so freeing it too would
  // release the string twice.
  envfreearray(env, r->savedname);
  envfreearray(env, r);
  *rec = nullptr;
}

void freenlconstrlist(Env *env, NlConstrList **list) {
  NlConstrList *l = *list;
  if (!l) return;
  // Frees the first count entries only; the list owns no records beyond them.
  for (int k = 0; k < l->count; ++k) freenlconstr(env, &l->items[k]);
  envfreearray(env, l->items);
  envfreearray(env, l);
  *list = nullptr;
}

int nlconstrtype(const NlConstr *rec) { return rec->type; }
int nlconstrisexpr(const NlConstr *rec) { return rec->type == NLTYPE_EXPR; }
NlExpr *nlconstrexpr(const NlConstr *rec) { return rec->type == NLTYPE_EXPR ? rec->expr : nullptr; }
// Null for other types and for a POLY record without a polynomial, so callers test the result
// instead of the type.
NlPoly *nlconstrpoly(const NlConstr *rec) { return rec->type == FT_POLY ? rec->poly : nullptr; }
int nlconstrresvar(const NlConstr *rec) { return rec->resvar; }
int nlconstrargvar(const NlConstr *rec) { return rec->argvar; }
char nlconstrsense(const NlConstr *rec) { return rec->sense; }
void setnlconstrsense(NlConstr *rec, char sense) { rec->sense = sense; }
void setnlconstrresvar(NlConstr *rec, int j) { rec->resvar = j; }
void setnlconstrargvar(NlConstr *rec, int j) { rec->argvar = j; }

// Null output pointers are skipped. coef receives the record's own array, and types without a
// parameter report 0 for a.
int getnlconstrdata(const NlConstr *rec, int *type, char *sense, int *resvar, int *argvar, double *a, int *ncoef,
                    double **coef) {
  if (type) *type = rec->type;
  if (sense) *sense = rec->sense;
  if (resvar) *resvar = rec->resvar;
  if (argvar) *argvar = rec->argvar;
  if (a) *a = hasparam(rec->type) ? rec->param : 0;
  const NlPoly *p = nlconstrpoly(rec);
  if (ncoef) *ncoef = p ? p->ncoefs : 0;
  if (coef) *coef = p ? p->coefs : nullptr;
  return 0;
}

void convertnlconstrtofunc(Env *env, NlConstr *rec, int type, int argvar, double a) {
  freenlexpr(env, rec->expr);
  // freenlconstr frees expr whatever the type, so a pointer left here would be freed a second
  // time.
  rec->expr = nullptr;
  rec->type = type;
  rec->argvar = argvar;
  rec->param = hasparam(type) ? a : 0;
}

// buffer must hold 256 bytes: up to 255 characters and the terminator. Spaces and colons become
// underscores, so "cap 1:a" gives "cap_1_a"; a record with no name in use gives an empty string.
void formatnlconstrname(const NlConstr *rec, char *buffer) {
  buffer[0] = '\0';
  if (!rec->name) return;
  size_t k = 0;
  for (; rec->name[k] && k < MAXNAME; ++k) {
    char ch = rec->name[k];
    buffer[k] = (ch == ' ' || ch == ':') ? '_' : ch;
  }
  buffer[k] = '\0';
}

}  // namespace tvk
