// Solution files written while a solve runs.
#pragma once

namespace tvk {

struct Model;

// Opens path, writes the solution x of the model with its objective value
// and closes the file: 0, 10013 when the file cannot be opened, written or
// closed, or another error of the writer.
int writesolfileat(Model *model, const char *path, const double *x, double objval);

}  // namespace tvk
