// Clique cuts and the clique services other parts of the search use:
// growing a clique by its common conflict partners and submitting it to the
// clique table, and counting the violated table cliques per literal.
// Literal l >= 0 is column l at 1, l < 0 is column -l-1 (~l) at 0.
//
// Two literals conflict through a row when both push its activity up (a
// literal at 1 with a positive coefficient, a complement with a negative
// one) by more than the row's minimum activity leaves room for, or, on an
// equality row, both push it down by more than its maximum activity
// allows; all positive literals of a set-packing row conflict pairwise. A
// clique is a set of pairwise conflicting literals, of which at most one
// can be 1. Only binary columns whose global bounds are still 0 and 1 take
// part.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct NodeHandle;
struct CliqueTable;
struct WorkCounter;

// The clique separator at x (cut type 6): finds violated cliques from the
// rows and from non-violated table cliques, lifts and submits them, then
// cuts every violated clique of the table. redcost (may be null) orders
// the lifting candidates. *ncuts is raised by the cuts added. 0, 10001,
// or the status of a clique submission or cut addition.
int sepcliques(NodeHandle *node, MipWork *mip, const double *x, const double *redcost, int *ncuts,
               WorkCounter *counter);

// The violated cliques of table at x (literal values summing to more than
// 1.01): with counts (2n entries, positive literals first, then the
// complements) each literal's count receives the number of violated
// cliques it lies in and nothing is cut; without counts every violated
// clique becomes the cut sum(positive x) - sum(complemented x) <= 1 -
// (number of complements), raising *ncuts. 0, 10001 or the status of the
// cut addition.
int tablecliquecuts(NodeHandle *node, Model *model, const CliqueTable *table, const double *x, int32_t *counts,
                    int *ncuts, WorkCounter *counter);

// Grows the clique lits[0..size) with its common conflict partners (when
// lift is 1) and submits it to the record's clique table. node carries the
// side effects of a parallel round. order (may be null): per-column values
// whose magnitude ranks the candidates, smallest first; counts (may be
// null): the table counts of the literals as tablecliquecuts leaves them,
// raised for the submitted clique, and a clique whose literals all lie in
// enough violated table cliques is not submitted. 0, 10001 or the status of
// the submission.
int liftsubmitclique(NodeHandle *node, MipWork *mip, const double *x, const double *order, int32_t *counts,
                     int size, const int32_t *lits, int lift, WorkCounter *counter);

// counts (2n entries as above) receive the number of violated cliques of
// the record's table each literal lies in. 0 or 10001.
int countviolcliques(NodeHandle *node, MipWork *mip, const double *x, int32_t *counts, WorkCounter *counter);

// ---- Growing cliques ------------------------------------------------------

// Scratch of the growing steps over the record's columns and rows. Masks,
// member bits and row marks are zero between uses.
struct CliqueWork {
  MipWork *mip;
  int32_t n, m;
  uint32_t *maskpos, *maskneg;  // per column: member bits a literal conflicts with
  uint32_t *bitpos, *bitneg;    // per column: the member bit of a member literal
  int32_t *marked;              // literals with a nonzero mask
  int32_t nmarked;
  uint8_t *rowstate;            // per row: 0 not met, 1 set-packing, 2 general
  uint32_t *rowbits;            // per set-packing row: bits of its positive members
  int32_t *rows;                // rows met
  int32_t nrows;
  uint8_t *colmark;             // per column: a member of the clique being grown
  int32_t *lits;                // room for 2n + 64 literals
  int32_t litcap;
};

int newcliquework(MipWork *mip, CliqueWork **out);
void freecliquework(Env *env, CliqueWork **work);

// Clique lits[0..*size), candidates lits[*size..*end) in priority order:
// runs growclique while candidates remain and *effort is below limit.
// work may be null (made and freed for the call). On return lits[0..*size)
// is the clique. 0 or 10001.
int growcliquelimited(MipWork *mip, CliqueWork *work, int *size, int *end, int32_t *lits, double *effort,
                      double limit, WorkCounter *counter);

// One growing step: the candidate at *size joins, each following one (up
// to 29 more) joins when it conflicts with every literal joined in this
// step and is dropped otherwise; the candidates left after that are
// filtered to the common conflict partners of the joined ones.
void growclique(CliqueWork *work, int *size, int *end, int32_t *lits, double *effort, WorkCounter *counter);

// The conflict partners of the members lits[s..e) (at most 30): with
// append the literals that conflict with every member are appended at
// lits[*end] (which is e on entry); else the candidates lits[e..*end) are
// filtered, in order, to those that conflict with every member.
void cliqueneighbors(CliqueWork *work, int s, int e, int *end, int32_t *lits, int append, double *effort,
                     WorkCounter *counter);

// Gives every literal of row r that pushes it in direction dir (+1 up, -1
// down) the bits of the members it conflicts with through the row: a
// member m and a literal e conflict when |a_e| + |a_m| + bound > 0 (bound:
// the row's minimum activity less its rhs minus 1e-6 upward, minus the
// maximum activity less its rhs minus 1e-6 downward).
void rowconflictbits(CliqueWork *work, int r, int dir, double bound, double *effort, WorkCounter *counter);

// With more than 30 literals, keeps the 30 of largest value at x (sorted
// by value, largest first; ties in list order).
void keeptopliterals(int *size, int32_t *lits, const double *x, WorkCounter *counter);

}  // namespace tvk
