// The presolve record a presolve run leaves on the model next to its
// presolved model: the maps between the model's indices (the mapped space,
// which is the working model's numbering) and the presolved model's, the
// reduction log, and the few numbers postsolve and crush need.
//
// Map codes: a kept row or column maps to its presolved index (>= 0); a
// removed one holds its negative count code of the working model (columns:
// -1, -2 start nonbasic at lower, -(3 + s) starts with status s; rows: -1,
// -2 start basic, below -2 nonbasic at lower with slack 0).
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct Arena;
struct MipWork;
struct PresolveModel;
struct ReductionRec;

struct PresolveRec {
  int32_t presolvestatus;  // the driver's final result code, stored after the build
  int32_t origcols;        // counts of the model's problem data when presolve started
  int32_t origrows;
  int32_t mapcols;         // lengths of colmap and rowmap (working model counts)
  int32_t maprows;
  int32_t precols;         // counts of the presolved problem data
  int32_t prerows;
  int32_t quadflag;        // quadratic objective or quadratic constraints
  int32_t markbeg;         // marked column range of the model's problem data
  int32_t marklen;
  // The first five reduction counters of the working model: bounds
  // tightened, coefficients modified, inequalities made equalities, rows
  // removed, columns removed.
  int32_t counters[5];
  int32_t keptcols;        // presolved columns standing for mapped columns; they come first
  int32_t totalcols;       // kept + split-row slacks + equality slacks + indicators
  int32_t nsemi;           // semi-continuous columns of the working model
  int32_t reserved[2];     // zero as built
  int32_t nsplit;          // split-row slack columns, right after the kept columns
  int32_t nexpand;         // columns appended by a piecewise-linear expansion (zero as built)
  int32_t neqslack;        // equality slack columns
  int32_t complblock;      // set by the complemented-block writer
  int32_t rewrittenrows;   // the binary-encoding reformulation rewrote a row
  int32_t defobjterms;     // a function-defined column carries objective terms
  int32_t restarthint;     // stored by the MIP driver; zero as built
  double maxfixrange;      // largest range of a column fixed for its small range; 0 none

  Arena *arena;            // owns every reduction record
  ReductionRec *head;      // newest record

  int32_t *rowmap;         // per mapped row
  int32_t *colmap;         // per mapped column
  int32_t *invcolmap;      // per presolved column; built on demand by crush

  // Crush caches, first part: lost columns and the counts of records of
  // types 9, 10, 11 and 19; the crush column status per mapped column; the
  // nonlinear completion count and its column map.
  int32_t crushcounts[5];
  int32_t *crushcolstat;
  int32_t nlcompletecount;
  int32_t *nlcolmap;

  int32_t maxexprlen;      // largest node count of a function-defined expression record

  // Reduction array, oldest first: count (-1 until built), type and
  // payload per record.
  int32_t nred;
  int32_t *redtype;
  void **redpayload;

  // Crush caches, second part: the record chains (per mapped column the
  // oldest record about it, per record the next newer one), the row queue,
  // and the row scratch of length scratchlen (ints, doubles, and doubles
  // initialised to 1e-200).
  int32_t *chainhead;
  int32_t *chainnext;
  int32_t *rowqueue;
  int32_t scratchlen;
  int32_t *scratchint;
  double *scratchdbl;
  double *scratchacc;

  double objconst;         // constant of the presolved objective
  double infinity;         // TORV_PAR_INFBOUND at build time
  // Set when a reduction rewrote the presolved model's objective on new
  // columns (the perspective split of switched columns).
  int32_t reformulated;
  // Columns the QCP conversion of the MIP presolve appended to the
  // presolved model.
  int32_t qcpaddedcols;
};

// Turns the working model into the presolved model and the record, both
// linked to the model (replacing earlier ones); the log, arena and maps
// move from the working model into the record. mipwork is used only by the
// equality conversion with TORV_PAR_PREMAKEEQ < 0 (null from the LP
// driver). When nothing is left the model keeps the record and no presolved
// model. 0, 10001, or the code of a called step; on failure neither a
// record nor a presolved model stays on the model.
int buildpresolvedmodel(Model *model, PresolveModel *pm, MipWork *mipwork);
// Replaces the model's presolved model by its copy with the piecewise-linear
// objective expanded into columns and notes the added count in the record.
int expandpresolvedpwl(Model *model);
// 1 when the working model's split-row slack columns go into the presolved
// model, else 0.
int prepkeepsplitrows(Env *env, const PresolveModel *pm);
// Turns the log into the reduction array (oldest first). Nothing for a
// null record or one whose array exists. 0 or 10001.
int buildpresolvearrays(Env *env, PresolveRec *rec);

}  // namespace tvk
