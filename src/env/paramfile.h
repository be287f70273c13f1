// Parameter files (".prm"), settings files with several parameter sets for
// child environments, the JSON tune parameter file, and the list of
// non-default parameters shared by the written files, the solve banner and
// the parameter transfer at the start of a remote session.
#pragma once

#include <cstdio>

#include "torvek_c.h"

namespace tvk {

struct Env;
struct Model;

enum SettingsKind : int {
  SETTINGS_CONCURRENT = 0,
  SETTINGS_MULTIOBJ = 1,
  SETTINGS_TUNEBASE = 2,
  SETTINGS_TUNEIGNORE = 3,
};

// Reads parameter lines from an open stream into env. With a set counter
// (multi-set read) the counter and *lastset carry the position across
// calls; *lastset becomes 0 when another set follows. Returns 0, or on an
// environment that is not started yet the first unknown name or refused
// value (its code and text are recorded); a started environment logs those
// lines instead and returns 0.
int readparamlines(Env *env, FILE *f, const char *filename, int *setcounter, int *lastset);
// Opens, reads up to the first "PARAMETERSET" line and closes.
int readparamfile(Env *env, const char *filename);
// Writes the non-default parameters; *handled (may be null) becomes 1 once
// the file is open.
int writeparamfile(Env *env, const char *filename, int *handled);
// Fills one child environment of the kind per parameter set of the file.
int readsettingsfile(Env *env, Model *model, int kind, const char *filename);
// Registers the candidate values of a JSON tune parameter file.
int readtuneparamfile(Env *env, const char *filename);

// Lists the non-default int and double parameters: to `out` when given,
// else to the log of logenv (env when null). `values`, when given, replaces
// the value slots (indexed by entry number).
void printnondefaultparams(Env *env, Env *logenv, FILE *out, int includestart, const double *values);
void lognondefaultparams(Env *logenv, Env *env);
// Sends the non-default parameters to the server of a client-side remote
// environment; 0 and nothing sent on any other environment.
int sendparamstoserver(Env *env, int skipbuffering);

}  // namespace tvk

// Exported readers of settings files and tune parameter files (defined with
// TVK_API in paramfile.cpp).

