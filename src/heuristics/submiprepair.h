// Repair of a nearly feasible point: the columns of the constraints it
// breaks are opened in the direction that can help, every other column
// stays at its value, and the small sub-MIP that leaves is solved.
#pragma once

namespace tvk {

struct MipWork;
struct WorkCounter;

// x (over the record's columns) is replaced by a repaired point and
// *objective set to its objective; otherwise x stays as it was and
// *objective is 1e101 (also for a point that breaks nothing). 0, 10001 or
// the code of a failing model call.
int repairsolsubmip(MipWork *mip, double *x, double *objective, WorkCounter *counter);

}  // namespace tvk
