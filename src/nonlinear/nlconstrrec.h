// Nonlinear-constraint records: y (sense) f(x) for one univariate function
// of one argument column, or y (sense) g for an expression over many
// columns; the lists that own them, and the polynomial a POLY record owns.
// The accessors the writers and the solvers read are in nlrecord.h and
// nlstats.h.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct NlExpr;

constexpr int NLTYPE_EXPR = 6;  // an expression over many columns
constexpr int NLTYPE_MAXFUNC = 19;

struct NlPoly {
  int32_t ncoefs;   // at least 1
  double *coefs;    // highest degree first
  int32_t nstat;    // stationary points of the degree <= 4 part; -1 not analysed
  double *statx;    // ascending
  double *staty;    // values there
  int32_t *statkind;  // -1 minimum, 1 maximum, 0 neither
  int32_t ninfl;    // inflection points (0..2); -1 not analysed
  double *inflx;    // ascending
  int32_t *curv;    // ninfl + 1 codes: 0 convex, 1 concave, 10 linear
  double *bitangent;  // two points when ninfl is 2, else null
};

struct NlConstr {
  int32_t type;
  char sense;   // '<' y <= f, '>' y >= f, '='
  char fsense;  // always '='
  int32_t resvar;
  int32_t argvar;    // -1 for an expression
  char *name;        // the name in use: savedname, or null while suppressed
  char *savedname;   // owned, at most 255 characters; null without a name
  NlExpr *expr;      // expression records
  NlPoly *poly;      // POLY records
  double param;      // EXPA, LOGA, POW, SIGNPOW
};

struct NlConstrList {
  int32_t capacity;
  int32_t count;
  NlConstr **items;
};

// The records a model has queued for its next update.
struct PendingNlConstrs : NlConstrList {};

// The type-specific arguments of a new record: for an expression the node
// count and the opcode, data and parent arrays; for POLY the coefficient
// count and coefficients (n, coefs); for EXPA, LOGA, POW and SIGNPOW the
// parameter a; nothing for the other function types.
struct NlConstrArgs {
  int32_t n = 0;
  const int32_t *opcode = nullptr;
  const double *data = nullptr;
  const int32_t *parent = nullptr;
  const double *coefs = nullptr;
  double a = 0;
};

// One new record in *out. 10003 for a type other than 6 or 9..19, a name
// longer than 255 characters or an empty expression or polynomial; 10001
// out of memory; *out is null on these. A SIGNPOW exponent below 1 gives
// 10024 with its message and hands the finished record to the caller.
int createnlconstr(Env *env, NlConstr **out, const char *name, int type, char sense, int resvar, int argvar,
                   const NlConstrArgs &args);
// Creates a record and appends it; on 10024 the record is freed.
int appendnlconstr(Env *env, NlConstrList *list, const char *name, int type, char sense, int resvar, int argvar,
                   const NlConstrArgs &args);
// A deep copy of rec in *out, its columns renumbered through map when one
// is given. A map that sends a column of the record to a negative index
// (a deleted column) gives 10003 and no copy.
int copynlconstr(Env *env, NlConstr **out, const NlConstr *rec, const int32_t *map);
// Appends a deep copy; the list is unchanged on failure.
int appendnlconstrcopy(Env *env, NlConstrList *list, const NlConstr *rec, const int32_t *map);
int createnlconstrlist(Env *env, NlConstrList **out, int capacity);
// Room for count records; the list grows to max(2 capacity, count).
int reservenlconstrs(Env *env, NlConstrList *list, int count);
void freenlconstr(Env *env, NlConstr **rec);
void freenlconstrlist(Env *env, NlConstrList **list);

int nlconstrtype(const NlConstr *rec);
NlPoly *nlconstrpoly(const NlConstr *rec);
void setnlconstrsense(NlConstr *rec, char sense);
void setnlconstrresvar(NlConstr *rec, int j);
void setnlconstrargvar(NlConstr *rec, int j);
// Turns an expression record into a function record of one column.
void convertnlconstrtofunc(Env *env, NlConstr *rec, int type, int argvar, double a);

int createnlpoly(Env *env, NlPoly **out, int n, const double *coefs);
int copynlpoly(Env *env, NlPoly **out, const NlPoly *poly);
void freenlpoly(Env *env, NlPoly **poly);
void getnlpoly(const NlPoly *poly, int *n, double **coefs);

}  // namespace tvk
