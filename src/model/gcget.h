// Read access to the general constraints of a model: the typed read behind
// the public TVKgetgenconstr* calls, pointer reads for the file writers,
// conversions between type codes and names, counts by type, the tests for
// nonlinear treatment, and the copy of records into another model. Every
// read sees the general constraints of the last update.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct GenConstr;

// Where a typed read writes. Every pointer may be null and is then skipped;
// an array is copied only when its pointer is given and its count is
// positive, so a caller can ask for the counts first. Only the fields of
// the requested kind are read:
//   MAX, MIN     resvar, nvars, vars, constant
//   ABS          resvar, argvar
//   AND, OR      resvar, nvars, vars
//   NORM         resvar, nvars, vars, which
//   NL           resvar, nnodes, opcode, data, parent
//   INDICATOR    binvar, binval, nvars, ind, val, sense, rhs
//   PWL          xvar, yvar, npts, xpts, ypts
//   POLY...      xvar, yvar, a, ncoeffs, coeffs
struct GenConstrOut {
  int *resvar;
  int *nvars;
  int *vars;
  double *constant;
  int *argvar;
  double *which;
  int *nnodes;
  int *opcode;
  double *data;
  int *parent;
  int *binvar;
  int *binval;
  int *ind;
  double *val;
  char *sense;
  double *rhs;
  int *xvar;
  int *yvar;
  int *npts;
  double *xpts;
  double *ypts;
  double *a;
  int *ncoeffs;
  double *coeffs;
};

// The typed read of one record: 10006 for an index outside the list (no
// message); 10003 "General constraint has type %d, but called get method
// for type %d" when the record is of another kind (kept if a message is
// already recorded).
int getgenconstrdata(Model *model, int index, int type, const GenConstrOut *out);
// The same for the arguments of a server's reply, in the order of the
// serialised form (each element points at its data: the name as a string
// or null, then the type as int32, then the kind's fields; the function
// kinds give xvar, yvar, a, ncoeffs, coeffs, FuncPieces, FuncPieceLength,
// FuncPieceError, FuncPieceRatio, FuncNonlinear). The record is rebuilt
// with the constructor's checks against this model and freed afterwards.
int readgenconstrdata(Model *model, const void *const *args, int type, const GenConstrOut *out);
// The checks of the public calls (model, problem data, index), then the
// local read or the server's; on failure "Failed to retrieve general
// constraint" where nothing more specific was recorded.
int querygenconstr(Model *model, int index, int type, const GenConstrOut *out);

// Pointer reads: arrays stay owned by the record. 0, or 10005 when the
// model has no list, the index is outside it or the record is of another
// kind. Outputs may be null (getgenconstrpwl needs them all).
int getgenconstrnl(Model *model, int index, int *resvar, int *nnodes, int **opcode, double **data, int **parent);
int getgenconstrpwl(Model *model, int index, int *xvar, int *yvar, int *npts, double **x, double **y);
int getgenconstrfunc(Model *model, int index, int *xvar, int *yvar, double *a, int *ncoef, double **coef,
                     int *funcpieces, double *funcpiecelength, double *funcpieceerror, double *funcpieceratio,
                     int *funcnonlinear);
// 0, or 10006 with a null record for an index outside the list.
int getgenconstrptr(Model *model, int index, GenConstr **rec);

// The name of a type code, null outside 0..18.
const char *genconstrtypename(int type);
// 0..18 for an exact (case-sensitive) type name, 19 for "SIGNPOW" (the
// function kind of nonlinear-constraint records), else -1.
int genconstrtypefromname(const char *name);
// Zeroes both arrays (19 entries each) and counts the records by type.
// With nlcounts, NL records and function records treated as nonlinear go
// there; without, they are not counted at all.
void countgenconstrtypes(Model *model, int *counts, int *nlcounts);
// Non-zero for a function record whose FuncNonlinear is 1, or -1 while the
// FuncNonlinear parameter is set.
int isfuncnonlinear(Env *env, const GenConstr *rec);
// 1 for NL records, else isfuncnonlinear.
int isnonlineargenconstr(Env *env, const GenConstr *rec);
// 1 for a NORM of the 2-norm.
int isnorm2genconstr(const GenConstr *rec);

// Adds each record to the model through the public add call of its kind
// (function records with their five options); stops at the first failure.
// An unknown type code gives 10003.
int readdgenconstrs(Model *model, int count, GenConstr *const *records);

}  // namespace tvk
