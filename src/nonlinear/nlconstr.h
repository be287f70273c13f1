// Nonlinear constraints of a model, as the model update meets them.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct PendingNlConstrs;

// Installs the queued nonlinear constraints; 0 or an error code.
int applypendingnlconstrs(Model *model);
// Frees a queue of nonlinear constraints; null does nothing.
void freependingnlconstrs(Env *env, PendingNlConstrs **pending);

}  // namespace tvk
