// Remote-session calls of the file layer and the tuning registry:
// messages for the server's log, forwarded tune parameter registrations,
// values read from files for a model kept on the server, and the JSON
// solution fetched from it. Callers use them only on a client-side remote
// environment (positive remote role) or model (positive remote mark).
#pragma once

namespace tvk {

struct Env;
struct Model;

int remotemsgf(Env *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int remoteaddtuneparam(Env *env, const char *name, int count, const double *values, const double *weights,
                       double min, double max, double weight);

// The lines of a basis file for the server to resolve: per column entry a
// code (0 basic, -2 at upper) and a name, per row entry a name; names are
// packed NUL-terminated texts of the given byte counts.
int remotereadbasis(Model *model, int ncols, long long colbytes, const int *codes, const char *colnames, int nrows,
                    long long rowbytes, const char *rownames);
// Values of an attribute-file section (packed names and value texts) for
// the server to apply as the setattrfile calls do.
int remotesetattrints(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                      long long valuebytes, const char *values);
int remotesetattrdbls(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                      long long valuebytes, const char *values);
int remotesetattrtags(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                      long long valuebytes, const char *values);

}  // namespace tvk
