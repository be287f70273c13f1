// Nonzero cancellation on the linked working model: an equality row added
// to the rows that share (nearly) all of its columns, or an implied-free
// column shifted by a multiple of the columns that share (nearly) all of its
// rows, with the multiplier that zeroes the most shared coefficients.
// prepcancel and prepcancelcols (declared in prepstruct.h) run the engine
// in row and in column mode.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct PresolveNz;
struct WorkCounter;
struct WorkTimer;

// The engine: colmode 0 combines rows, 1 shifts columns; mode 0..3 widens
// what is accepted (0 never creates a fill-in entry). Returns 0, 10001, or
// the first nonzero code of the progress and stop services, the clique
// table, the reduction log or the node pool; the changes made stay, and the
// activities of every row changed are recomputed on every exit.
int prepcancelnz(PresolveModel *pm, Env *env, int colmode, int mode, WorkTimer *timer, WorkCounter *work);

// Sign pattern of row r: 1, plus 2 when every live coefficient is positive,
// plus 4 when every one is negative (7 for a row without live entries).
// Cached in cache[r] (0 = not computed); a walk charges 4 units a node.
int preprowsignflags(PresolveNz *const *rowhead, double workscale, int32_t *cache, int r, WorkCounter *work);

// Adds delta to the node's value; in column mode the row's activities
// follow the change first. A result below 1e-10 in magnitude deletes the
// node (counts down, *deleted set).
void prepcancelupdnz(Env *env, PresolveModel *pm, int colmode, PresolveNz *nz, int *deleted, double delta);

// The new entry value at the fill position of a candidate line: (fill row,
// candidate column) in column mode, whose row activities take in the new
// term first, or (candidate row, fill column) in row mode. *added is set
// when the entry was created. 0 or the code of prepaddnz.
int prepcanceladdfill(Env *env, PresolveModel *pm, int colmode, int line, int fill, int *added, double value);

}  // namespace tvk
