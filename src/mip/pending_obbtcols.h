// The bound submission of the bound-tightening column loop, which the
// big-M phase uses to fix a binary; built with that loop.
#pragma once

namespace tvk {

struct WorkerContext;
struct WorkCounter;

// Rounds value for the column type and, when it tightens the global bound
// of column col in the direction of sense ('<' upper, '>' lower), submits
// it; *success counts a bound that took hold; *share the part of the
// domain cut off. 0 or an error code.
int obbtsetbound(WorkerContext *ctx, int col, char sense, char type, int *success, double *share,
                 WorkCounter *counter, double value);

}  // namespace tvk
