// Checks on values, types, names and sense letters a host hands in. Each
// returns 0 or 10003 and names the first offending element in its message;
// a null array passes. The numeric checks write their message only into an
// empty, unheld error buffer of the environment; the others record it on
// the model, replacing an earlier text.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;

constexpr int MAX_NAME_LEN = 255;

int checkfinitevalue(Env *env, double x);
int checkdblvalue(Env *env, double x);
int checkdblarray(Env *env, int count, const double *values);
int checkdblarraylong(Env *env, int64_t count, const double *values);
int checknanarray(Env *env, int count, const double *values);
int checknanarraylong(Env *env, int64_t count, const double *values);
// Types 'C', 'B', 'I', 'S' and 'N', in either case.
int checkvtypes(Model *model, int count, const char *types);
int checknamelength(Model *model, const char *name);
// Maps 'L', 'G', 'E' in either case to '<', '>', '=' in place.
int normalizesense(Model *model, char *sense);

// Begin offsets of `count` segments (the columns or rows of a matrix a host
// hands in) into index and value arrays of `total` entries. With lengths,
// segment i covers beg[i] .. beg[i] + len[i] - 1 and must end at or before
// the next begin (the total for the last one); without lengths (null), it
// runs up to the next begin, which must not lie before its own. Every begin
// must be non-negative and every length too. Nothing outside the arrays is
// read when this passes. Returns 0, or 10006 with a message that names the
// first bad segment by `what` ("Column", "Constraint", ...) and its index.
int checkbegins(Env *env, const char *what, int count, const int32_t *beg, const int32_t *len, int64_t total);
int checkbegins(Env *env, const char *what, int count, const int64_t *beg, const int32_t *len, int64_t total);

}  // namespace tvk
