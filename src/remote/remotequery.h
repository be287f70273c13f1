// Model data queries of a remote model, forwarded to its server with the
// arguments of the public calls.
#pragma once

#include <cstddef>

namespace tvk {

struct Model;
struct GenConstrOut;

int remotegetcoeff(Model *model, int row, int col, double *value);
int remotegetvars(Model *model, size_t *numnz, size_t *vbeg, int *vind, double *vval, int start, int len);
int remotegetconstrs(Model *model, size_t *numnz, size_t *cbeg, int *cind, double *cval, int start, int len);
int remotegetsos(Model *model, int *nummembers, int *sostype, int *beg, int *ind, double *weight, int start,
                 int len);
int remotegetq(Model *model, int *numqnz, int *qrow, int *qcol, double *qval);
int remotegetqconstr(Model *model, int qconstr, int *numlnz, int *lind, double *lval, int *numqnz, int *qrow,
                     int *qcol, double *qval);
int remotegetpwlobj(Model *model, int var, int *npoints, double *x, double *y);
// The server's reply is read with readgenconstrdata (model/gcget.h).
int remotegetgenconstr(Model *model, int index, int type, const GenConstrOut *out);
// Index of the named variable, linear or quadratic constraint (-1 when the
// server knows no such name).
int remotegetvarbyname(Model *model, const char *name, int *index);
int remotegetconstrbyname(Model *model, const char *name, int *index);
int remotegetqconstrbyname(Model *model, const char *name, int *index);
// The JSON solution text of the model in a block of the C library's
// allocator (the caller frees it); null for an empty text.
int remotegetjsonsol(Model *model, char **text);

}  // namespace tvk
