// The coloured graph symmetry detection works on, its partitions and their
// refinement.
//
// One vertex per column and per linear row of the working model (the MIP
// model itself, or a copy in which SOS constraints and quadratic and
// bilinear parts are encoded as extra rows), one edge per nonzero with an
// integer class from its coefficient. A partition of one side keeps the
// elements by position; a cell is a run of positions and its identifier is
// the position where it begins.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct SymmetryRec;
struct WorkCounter;
struct WorkTimer;

// Flag bits of SymmPart::flags.
enum : int32_t {
  SYMMF_SINGLE = 0x1,     // element alone in its cell
  SYMMF_QUEUED = 0x2,     // on the current worklist
  SYMMF_CHANGED = 0x4,    // cell changed in the current refinement (old id saved)
  SYMMF_DONE = 0x8,       // tried as an image, or in a processed orbit
  SYMMF_PATH = 0x10,      // on the list of individualised elements
  SYMMF_MOVED = 0x20,     // moved by the candidate permutation
  SYMMF_TOUCHED = 0x40,   // position: content changed, on the touched list
  SYMMF_SCAN1 = 0x80,     // scratch marks of cycle scans
  SYMMF_SCAN2 = 0x100,
  SYMMF_COUNTED = 0x200,  // counted in a moved-column count
};

// The graph of one detection run; owned by the run.
struct SymmGraph {
  Env *env;
  Model *work;      // the working model: the MIP model, or the "symm" copy
  bool owned;       // work is a copy this run frees
  int32_t n, m;     // columns and rows
  int64_t nz;
  // Column adjacency: rows of column j are colrow[colbeg[j] .. colbeg[j] + collen[j]) with edge
  // classes colcls; compaction shortens collen. Row adjacency likewise.
  int64_t *colbeg;
  int32_t *collen, *colrow, *colcls;
  int64_t *rowbeg;
  int32_t *rowlen, *rowcol, *rowcls;
  int32_t *rowsize;    // nonzeros of each row (not shortened by compaction)
  const double *lb, *ub;  // the bounds colours and automorphisms respect (n each)
  int32_t firstqrow;   // rows from here on were added for quadratic or bilinear parts (m when none)
  int32_t scenfirst, scencount;  // the scenario-indicator block
  int32_t nclasses;    // edge classes, numbered from 1
  bool allbinary;      // every column of the working model binary
  // The budget of the run: the record, its symmetry setting, the small
  // budget, and the estimated work still to come once the graph is built.
  MipWork *mip;
  int32_t setting;
  int32_t quick;
  double remaining;
};

// A partition of one side, with the lists a refinement leaves for undoing.
struct SymmPart {
  int32_t n;
  int32_t *order;    // elements by position
  int32_t *cell;     // per element: the position its cell begins at
  int32_t *flags;    // per element (and, for SYMMF_TOUCHED, per position)
  int32_t *saved;    // per element: its cell id before the current refinement
  int32_t *changed;  // elements whose cell changed, nchanged of them
  int32_t nchanged;
  int32_t *touched;  // positions whose content changed, ntouched of them (null: not kept)
  int32_t ntouched;
  int32_t ncells;
};

// Scratch shared by refinement calls (sized for max(n, m) + 1).
struct SymmScratch {
  int32_t *hash;     // signatures
  int32_t *sortbuf;  // groups being sorted
  int32_t *queue;    // worklist of the other side
  int32_t *changed;  // elements whose cell changed in the latest symmrefineside call
};

// Builds the working model and graph for a detection run: the MIP model
// itself when it has no SOS, quadratic or bilinear parts, else the "symm"
// copy with those parts encoded as rows; then the initial colours of both
// sides (from the sort of the columns, or in node mode from rec's orbits
// split by the caller's bound vector) and the edge classes. lb/ub may be
// null (taken from the global bounds once global fixing rounds ran, else
// from the working model). rec: the stored record in node mode, else null.
// timer: the detection timer, started by the caller (may be null); under a
// negative setting its budget is set before each step (symmsetbudget with
// the estimated remaining work, quick selecting the small budget) and a
// spent budget ends the build. g->remaining is left for the budget of the
// first refinement.
// When the graph is built, *status is 0 and g->work is set. An early end
// frees the graph (g->work null) and leaves in *status what detection
// reports: 0 no symmetry (fewer than 10 nonzeros, every column alone in
// its cell), 1 no rows, general or nonlinear constraints (which the graph
// does not encode), more than 2e9 nonzeros or budget spent, 2 the
// automatic setting skips a model of more than 1000 columns per row. Rows
// all alone in their cells are no early end: columns may still move.
// Returns 0 or an error (10001, or a model-building call's error); on an
// error the graph is freed too.
int buildsymmgraph(MipWork *mip, const double *lb, const double *ub, const SymmetryRec *rec, int setting, int quick,
                   WorkTimer *timer, SymmGraph *g, SymmPart *cols, SymmPart *rows, int *status,
                   WorkCounter *counter);
// Under a negative setting, installs on timer the detection budget for a
// run with remaining work still to come (symmsetbudget over the cell counts
// of cols and rows and the edge classes); true when that budget is spent.
// False without a timer or under settings 1 and 2.
bool symmgraphbudget(const SymmGraph *g, const SymmPart *cols, const SymmPart *rows, double remaining,
                     WorkTimer *timer, WorkCounter *counter);
// Frees the graph, both partitions and the "symm" copy when the graph owns
// it; a freed or zeroed graph is accepted.
void freesymmgraph(SymmGraph *g, SymmPart *cols, SymmPart *rows);

// Allocates the arrays of a partition of n elements (touched list when
// wanttouched). 0 or 10001.
int newsymmpart(Env *env, int n, bool wanttouched, SymmPart *p);
void freesymmpart(Env *env, SymmPart *p);
// Copies the cells and order of src into dst (same n); clears dst's lists.
void copysymmpart(const SymmPart *src, SymmPart *dst);
int newsymmscratch(Env *env, int size, SymmScratch *s);
void freesymmscratch(Env *env, SymmScratch *s);

// Refines the cells of one side that hold queued elements (listed once
// each, and carrying SYMMF_QUEUED) by the edge signatures over the other
// side's cells. Returns
// the number of elements whose cell changed, listed in s->changed; the old
// id of each is kept in p->saved unless it already carries SYMMF_CHANGED.
// Changed positions are marked and listed in p->touched when it is kept.
int symmrefineside(SymmPart *p, const int32_t *queued, int nqueued, const int32_t *othercell, const int64_t *adjbeg,
                   const int32_t *adjlen, const int32_t *adj, const int32_t *adjcls, SymmScratch *s,
                   WorkCounter *counter);
// Equitable refinement of both sides from a worklist of rows (startside 1)
// or columns (startside 2); the worklist may repeat elements and may be
// s->queue itself. The rows and columns whose cell changed are
// appended, each once, to rows->changed and cols->changed (the caller empties
// a list where its undo record begins); *nrowchg and *ncolchg receive how
// many this call appended. A spent timer stops it early. Returns 0.
int symmrefine(const SymmGraph *g, int startside, const int32_t *worklist, int nwork, SymmPart *rows, SymmPart *cols,
               SymmScratch *s, WorkTimer *timer, int *nrowchg, int *ncolchg, WorkCounter *counter);
// Sets SYMMF_SINGLE on every element alone in its cell and clears all other
// flags, on both sides.
void symmmarksingletons(SymmPart *cols, SymmPart *rows, WorkCounter *counter);
// The first refinement of a run: splits every column cell once by the full
// signatures over the initial row cells, then refines from the rows not
// alone in their initial cell, and marks the singletons again. *nosymmetry
// 1 when every column ends alone. With a timer, the budget is set again
// before the refinement (symmgraphbudget); when it is spent on return the
// refinement stopped early. Returns 0.
int symmfirstrefine(const SymmGraph *g, SymmPart *cols, SymmPart *rows, SymmScratch *s, WorkTimer *timer,
                    int *nosymmetry, WorkCounter *counter);
// The 32-bit hash one neighbour in cell c with edge class k adds to a
// signature.
uint32_t symmedgehash(int32_t c, int32_t k);

}  // namespace tvk
