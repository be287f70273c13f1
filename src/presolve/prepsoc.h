// Conversion of the convex quadratic parts of a presolved model into
// second-order cones (t, y1, ..., yk), t >= sqrt(y1^2 + ... + yk^2).
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

enum : int {
  SOC_BARRIER = 0,  // objective and constraints become cones in the cone section
};

// Rewrites the model's presolved model for the barrier: the quadratic
// objective and every quadratic constraint become cones stored in its cone
// section, the cone columns first and in cone order; the presolve record's
// column map follows. 0, 3 (a constraint proves infeasibility), 10020 (a
// form is not convex), 10021 (a quadratic equality), 10001, the model
// status 9, 11, 16 or 17 when the convexity test stopped at a limit, or the
// error of a model change. On any non-zero result the presolved model is
// freed.
int convertqcptosoc(Model *model, int mode, WorkCounter *work);

}  // namespace tvk
