// The MPS reader: parsemps reads a file into the plain arrays of MpsData,
// readmps builds a new model from them through the model calls.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct Arena;

// Change lists of a scenario, in this order.
enum : int { MPS_SCENOBJ = 0, MPS_SCENRHS = 1, MPS_SCENLB = 2, MPS_SCENUB = 3, MPS_NUMSCENLISTS = 4 };

// General-constraint type code of the SIGNPOW function block.
constexpr int MPS_GC_SIGNPOW = 19;

// Everything a file holds. Arrays are allocated through the environment
// and freed by freempsdata; names live in `arena`.
//
// Rows: row 0 is the objective (a placeholder of sense '=' named " " when
// the file has none); with several objectives rows 0 .. numobj - 1 are the
// objectives in file order, then the constraint rows in file order. Senses
// are 'N', '=', '<' or '>', coefficients and right-hand sides as written.
struct MpsData {
  // Counts.
  int numrows;        // objective rows included
  int numcols;        // range columns included
  int numsos;
  int numsosmem;
  int numqnz;
  int numqsec;        // quadratic sections; 0 when no constraint section exists
  int numbilin;
  int numobj;         // 0, 1 or more
  int numgencons;
  int numind;
  int numscen;

  char *modelname;    // null when none
  int objsense;       // 1 minimise, -1 maximise

  char *rowsense;
  char **rownames;
  double *rhs;
  char *rangeflag;    // one byte per row after a RANGES section, else null

  int64_t *colbeg;    // numcols + 1
  double *lb;
  double *ub;
  char *vtype;        // 'C', 'I', 'B', 'S' or 'N'
  char **colnames;
  int *rowind;
  double *val;

  // Constraint index (among the constraint rows, in file order) of the
  // first row of LAZYCONS 1, 2, 3 and USERCUTS; 2000000000 when absent.
  int lazystart[4];
  // The groups (0 .. 3 as above) in the order their lines stand in the
  // file, -1 after the last; lines next to each other share a start, and
  // only this order tells which of them the following rows belong to.
  int lazyorder[4];

  // Several objectives: per objective its priority and tolerances.
  int *objpri;
  double *objweight;
  double *objabstol;
  double *objreltol;

  int *sostype;       // 1 or 2
  int *sosbeg;        // numsos + 1
  int *sosind;
  double *soswt;

  // Quadratic entries (first <= second, stored values) and, with a
  // constraint section, the sections' starts (numqsec + 1) and rows.
  int *qrow;
  int *qcol;
  double *qval;
  int *qsecbeg;
  int *qsecrow;

  int *bilrow;
  int *bilcol1;
  int *bilcol2;
  double *bilcoef;

  int *indcol;
  char *indval;       // 0 or 1
  int *indrow;

  // Piecewise-linear objectives: per column its first point and count.
  int *pwlbeg;        // null when the file has none
  int *pwlcnt;
  double *pwlx;
  double *pwly;

  // General constraints: names, types (0..18, 19 SIGNPOW), data starts
  // (numgencons + 1) and constants, with the int and double data arrays
  // indexed in parallel from the starts.
  char **gcname;
  int *gctype;
  int64_t *gcbeg;
  double *gcconst;
  int *gcint;
  double *gcdbl;

  // Scenarios: names and four change lists (index, value); the changes of
  // scenario k in list l are scenbeg[l][k] .. scenbeg[l][k + 1]. Indices
  // are columns, except for the right-hand-side list, which holds rows.
  char **scenname;
  int64_t *scenbeg[MPS_NUMSCENLISTS];
  int *scenind[MPS_NUMSCENLISTS];
  double *scenval[MPS_NUMSCENLISTS];

  Arena *arena;
};

// Reads the MPS file at path into *out (zeroed first). 0, 10001 or 10012;
// the error is recorded on env, and on failure nothing stays allocated.
int parsemps(Env *env, const char *path, MpsData *out);
// Frees every array of the record and zeroes it.
void freempsdata(Env *env, MpsData *data);

// Reads the MPS file at path into a new model (*modelP, null on failure).
// 0 or the error code, recorded on env. readmps (io/io.h), the reader of
// the read entry, is this call returning the model or null.
int mpsreadmodel(Env *env, const char *path, Model **modelP);

}  // namespace tvk
