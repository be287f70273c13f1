// Publishing a solution that the clean-up after an optimisation improved.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Hands the model's cleaned MIP solution to the user callback and keeps it
// with the model's saved solutions, in place of the stored solution equal
// to replaced (the solution before the clean-up; null: none). 0 or the
// error of either step.
int recordcleanedsol(Model *model, WorkCounter *counter, const double *replaced = nullptr);

}  // namespace tvk
