// Transitive reduction of two-column rows: rows such as x - y <= 0,
// x + y <= 1 and x + y >= 1 read as implications between literals (a column
// or its complement; literal c is column c, literal n + c its complement).
// Columns on a common cycle of implications are merged, and a row whose
// implication follows from a longer chain of other rows is removed.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// The implication graph of the two-column '<' rows: mode 1 reads columns in
// [0, 1] and continuous columns of range at most 10,000 (as fractions of
// their range), mode 2 precedence rows x - y <= 0 between any columns. Out
// arrays come from the environment allocator (the caller frees them):
// out-degree per literal, 2n + 1 edge starts, and per edge its target and
// its row. *flag 1 when a two-column row with unit coefficients and zero
// side gave no edge. 0 or 10001 (nothing handed out).
int preptransgraph(Env *env, PresolveModel *pm, int mode, int32_t **outdeg, int64_t **start, int32_t **target,
                   int32_t **edgerow, int64_t *nedges, int *flag, WorkCounter *counter);
// One pass in mode 1 or 2: merges the columns of equivalent literals and
// removes the rows that longer chains imply. *flag as for preptransgraph.
// 0, 3 (infeasible; the column is recorded in verdict[0]) or 10001.
int preptransredpass(Env *env, PresolveModel *pm, int mode, int *flag, WorkCounter *counter);
// The driver's entry: mode 1, then with TORV_PAR_PRETRANSRED 2 also mode 2
// when mode 1 met a unit precedence row it could not read. 0, 3 or 10001.
int preptransred(PresolveModel *pm, Env *env);

}  // namespace tvk
