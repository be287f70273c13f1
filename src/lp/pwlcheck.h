// The check of a model's stored piecewise-linear objective points.
#pragma once

namespace tvk {

struct Model;

// Validates the stored points (sorted abscissae, near-equal points, short
// end pieces, huge values); 0 or an error code with its message.
int checkpwlobj(Model *model);

}  // namespace tvk
