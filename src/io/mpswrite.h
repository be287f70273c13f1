// The MPS writer: the current model as an MPS text file (types MPS and
// REW; DUA writes the dual model the same way).
#pragma once

namespace tvk {

struct Model;
struct GFile;

// Writes the model to path (a compression suffix is the output layer's
// business). *opened becomes 1 as soon as the output is open. 0, 10001,
// 10003, 10013, or the error of a name or general-constraint getter. The
// model is left as it was: hidden names and undone scaling last only for
// the call.
int writemps(Model *model, const char *path, int *opened);
// The LP dual of the model, written as MPS.
int writedualmps(Model *model, const char *path, int *opened);

// Body lines of an expression of the GENCONS section: the resultant (with
// its relation letter unless sense is ' ') and one line per node. buf
// receives variable names (at least 255 bytes). 0 or a name-lookup error.
int writenlexpr(Model *model, GFile *file, char *buf, const char *resname, char sense, int nnodes, const int *opcode,
                const double *data, const int *parent);
// The tail of a function constraint's block: the resultant column, then the
// parameter a (EXPA, LOGA, POW, SIGNPOW) or the POLY coefficients (given
// from the highest power down). buf is a number buffer of 32 bytes or more.
int writefuncdata(GFile *file, char *buf, const char *yname, int type, int ncoef, const double *coef, double a);

}  // namespace tvk
