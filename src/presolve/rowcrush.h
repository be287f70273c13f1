// Row crush: a linear row on the model's columns, with its right-hand
// side, carried into the space of the presolved model. Substituted columns
// are replaced by their defining terms, fixed columns move into the
// constant, transformed columns scale their coefficients; a row the
// presolved space cannot express is refused with ROWCRUSH_REFUSED.
//
// Dense accumulators hold ROWCRUSH_EMPTY in every slot that is not part of
// the row being crushed, before and after every call, so that each row
// resets exactly the slots it used.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveRec;

// A slot of a dense accumulator that holds no value (exact comparison).
constexpr double ROWCRUSH_EMPTY = 1e-200;
// The row cannot be expressed in the presolved space; the caller drops it.
constexpr int ROWCRUSH_REFUSED = 20000;

// Row crush through a log of the MIP presolve (short-form records).
// cols holds the k input columns and must have room for every mapped
// column: columns reached through substitutions are appended to it. acc
// has one slot per mapped column, all ROWCRUSH_EMPTY. Out: the presolved
// row (outcnt entries of outcols, outvals) and the constant the row picked
// up from fixed and shifted columns. 0, 10001 or ROWCRUSH_REFUSED (out
// count and constant 0).
int crushrowterms(Env *env, PresolveRec *rec, int k, int32_t *cols, const double *vals, int *outcnt,
                  double *outconst, int32_t *outcols, double *outvals, double *acc);
// crushrowterms on the row with right-hand side *rhs, which becomes
// rhs - constant on success. With bounds of the presolved columns (lb
// null: none), coefficients below 1e-10 move into the right-hand side and
// a right-hand side beyond 1e10 empties the row. On failure *rhs stays.
int crushrow(Env *env, PresolveRec *rec, int k, int32_t *cols, const double *vals, int *outcnt, double *rhs,
             int32_t *outcols, double *outvals, double *acc, const double *lb, const double *ub);
// The same contract as crushrowterms for a log of the LP presolve
// (full-form records), walking every record oldest first.
int crushrowlp(Env *env, PresolveRec *rec, int k, int32_t *cols, const double *vals, int *outcnt,
               double *outconst, int32_t *outcols, double *outvals, double *acc);
// Grows the record's row scratch (ints, doubles, and an accumulator kept
// at ROWCRUSH_EMPTY) to length len; never shrinks. Nothing for a null
// record. 0 or 10001.
int growcrushscratch(Env *env, PresolveRec *rec, int len);

// The crush column status of a log of the LP presolve: per mapped column
// its presolved index, -1 when presolve removed it and its value follows
// from other columns, -2 when a row holding it cannot be expressed in the
// presolved space. Nothing when the status is cached. 0 or 10001.
int buildcrushcolstatlp(Env *env, PresolveRec *rec);
// The crush column status by the rule for the record's form: the LP rule
// for a log holding full-form records or records only the LP presolve
// writes, else the rule of the MIP presolve. 0 or 10001.
int ensurecrushcolstat(Env *env, PresolveRec *rec);

}  // namespace tvk
