// Conversion of the convex quadratic parts of a presolved model into
// second-order cones (t, y1, ..., yk), t >= sqrt(y1^2 + ... + yk^2).
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

enum : int {
  SOC_BARRIER = 0,  // objective and constraints become cones in the cone section
  SOC_MIP = 1,      // constraints become cones kept as quadratic constraints
};

// Rewrites the model's presolved model. SOC_BARRIER: the quadratic
// objective and every quadratic constraint become cones stored in its cone
// section, the cone columns first and in cone order; the presolve record's
// column map follows. SOC_MIP: only the quadratic constraints are
// converted, each cone kept as the quadratic constraint
// m1^2 + ... + mk^2 - t^2 <= 0 without linear part; columns keep their
// order. 0, 3 (a constraint proves infeasibility), 10020 (a
// form is not convex), 10021 (a quadratic equality), 10001, the model
// status 9, 11, 16 or 17 when the convexity test stopped at a limit, or the
// error of a model change. On any non-zero result the presolved model is
// freed.
int convertqcptosoc(Model *model, int mode, WorkCounter *work);

}  // namespace tvk
