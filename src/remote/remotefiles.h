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
// A tune-parameter entry registered on a remote environment, also sent to
// its worker (remotereadtuneparams: name, range, weight of the entry and
// its candidate values with their weights).
int remoteaddtuneparam(Env *env, const char *name, int count, const double *values, const double *weights,
                       double min, double max, double weight);
int remotereadtuneparams(Env *env, const char *name, double min, double max, double weight, int count,
                         const double *values, const double *weights);

// The lines of a basis file for the server to resolve: per column entry a
// code (0 basic, -2 at upper) and a name, per row entry a name; names are
// packed NUL-terminated texts of the given byte counts.
int remotesendbasisfile(Model *model, int ncols, long long colbytes, const int *codes, const char *colnames,
                        int nrows, long long rowbytes, const char *rownames);
// The basis file reader's name for it.
inline int remotereadbasis(Model *model, int ncols, long long colbytes, const int *codes, const char *colnames,
                           int nrows, long long rowbytes, const char *rownames) {
  return remotesendbasisfile(model, ncols, colbytes, codes, colnames, nrows, rowbytes, rownames);
}

// Values of an attribute-file section (packed names and value texts) for
// the server to apply as the setattrfile calls do: command 83 for int
// attributes, 84 for doubles, 85 for tags.
int remotesendattrfile(Model *model, int command, const char *attr, int kind, int count, long long namebytes,
                       const char *names, long long valuebytes, const char *values);
int remotesetattrfileints(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                          long long valuebytes, const char *values);
int remotesetattrfiledbls(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                          long long valuebytes, const char *values);
int remotesetattrfiletags(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                          long long valuebytes, const char *values);
// The attribute-file reader's names for them.
inline int remotesetattrints(Model *model, const char *attr, int kind, int count, long long namebytes,
                             const char *names, long long valuebytes, const char *values) {
  return remotesetattrfileints(model, attr, kind, count, namebytes, names, valuebytes, values);
}
inline int remotesetattrdbls(Model *model, const char *attr, int kind, int count, long long namebytes,
                             const char *names, long long valuebytes, const char *values) {
  return remotesetattrfiledbls(model, attr, kind, count, namebytes, names, valuebytes, values);
}
inline int remotesetattrtags(Model *model, const char *attr, int kind, int count, long long namebytes,
                             const char *names, long long valuebytes, const char *values) {
  return remotesetattrfiletags(model, attr, kind, count, namebytes, names, valuebytes, values);
}

}  // namespace tvk
