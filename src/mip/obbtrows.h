// Rows that bound tightening derives from the duals of its LPs: each proves
// a bound of one column and is kept in the MIP record's first
// bound-tightening constraint set, so that bound strengthening in the tree
// can use it again. A row that leaned on the objective-cutoff row holds only
// for the cutoff it was derived under; its cutoff-free part and cutoff
// multiplier are kept in the second set, and the first set's copies are
// rewritten whenever the cutoff improves.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct WorkCounter;

// Strengthens the at-most row sum val[k] x[ind[k]] <= rhs over the global
// bounds and types, scales and cleans it, orders its entries and stores it
// in consset1 with the row code and column col as tag (flushing the set
// when flush is set). Nothing is stored when fewer than two entries are
// left or col has dropped out of the row. ind and val are changed in place;
// scratch holds at least len doubles. 0, 10001 or an error of a callee.
int obbtaddrow(Env *env, MipWork *mip, int len, int32_t *ind, double *val, int code, int flush, int col, double rhs,
               double *scratch, WorkCounter *counter);

// Keeps the cutoff-free part of a row derived with the cutoff row at
// multiplier mult > 0 under the given cutoff: rhs - mult * cutoff goes to
// consset2 (row code 1, tag col, flushed) with mult as its multiplier, and
// cutoff becomes the cutoff of the last refresh. The caller then stores the
// row itself through obbtaddrow with row code 1. 0 or 10001.
int obbtaddcutoffrow(Env *env, MipWork *mip, int len, const int32_t *ind, const double *val, int col, double rhs,
                     double mult, double cutoff, WorkCounter *counter);

// When the cutoff has dropped below the one of the last refresh, replaces
// every cutoff-dependent row of consset1 by its consset2 part rewritten for
// the current cutoff. 0, 10001 or an error of a callee; on an error the
// cutoff of the last refresh stays as it was.
int refreshobbtrows(Env *env, MipWork *mip, WorkCounter *counter);

}  // namespace tvk
