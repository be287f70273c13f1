// Remote-session calls of the parameter files and the tuning registry:
// messages for the server's log and forwarded tune parameter
// registrations. Callers use them only on a client-side remote
// environment (positive remote role).
#pragma once

namespace tvk {

struct Env;

int remotemsgf(Env *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int remoteaddtuneparam(Env *env, const char *name, int count, const double *values, const double *weights,
                       double min, double max, double weight);

}  // namespace tvk
