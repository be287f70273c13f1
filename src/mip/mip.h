// The MIP search and the root services as the MIP path of the solve
// dispatch calls them.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct WorkCounter;

// Branch-and-cut on the model's presolved model; the outcome is the
// presolved model's MipResult. 0 or an error code.
int solvemip(Model *model, WorkCounter *counter);
// The improvement phase a search asked for. 0 or an error code.
int solvemipimprove(Model *model, WorkCounter *counter);
// Completes, checks and installs the model's MIP starts (forcestart: the
// value of TORV_PAR_FORCESTART the solve began with). 0 or an error code.
int processmipstarts(Model *model, int forcestart, WorkCounter *counter);
// *out: the least value of factor times the objective over the bounds lb,
// ub (-1e100 when unbounded). 0 or an error code.
int minobjoverbounds(double factor, Model *model, const double *lb, const double *ub, const char *types,
                     double *out);
// *out: the objective above which the search wants no solution. 0 or an
// error code.
int modelpruneobj(Model *model, double *out);
// *closed: 1 when objective and bound meet MIPGap or MIPGapAbs. 0 or an
// error code.
int isgapclosed(Env *env, double objective, double bound, int *closed);
// The MIP log form of x in a field of the given width. 0 or an error code.
int formatlognum(Env *env, char *buf, int width, double x);
// Adds x (n values of the model's columns) to the saved-solution store,
// kept sorted by objective, duplicates ignored. 0 or an error code.
int addsavedsol(Model *model, const double *x);
// The row statuses and row values of the relaxation the MIP working record
// holds (both null when it holds none). 0 or an error code.
int relaxrowbasis(Env *env, MipWork *mw, const int **status, const double **values);
// Completes the undefined (1e101) entries of x into out by solving a copy
// of the model with the defined values fixed; *objective is 1e100 when no
// feasible completion was found. 0 or an error code.
int completestartsol(Model *model, const double *x, double *out, int flag, double *objective, void *unused,
                     int startcode, WorkCounter *counter, double limit);
// Releases the model's Lazy array when every value in it is 0.
void trimlazyattr(Model *model);
// 1 when the MIP search may restart after presolve: TORV_PAR_MIPLIM below
// 1e100, Presolve not 0 and TORV_PAR_PREMAKEEQ 0.
int prerestartallowed(const Env *env);

}  // namespace tvk
