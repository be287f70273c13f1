// Presolve and postsolve as the solve dispatch and the MIP path call them.
#pragma once

namespace tvk {

struct Env;
struct MipWork;
struct Model;
struct WorkCounter;
// Index maps and reduction log between a model and its presolved model.
struct PresolveRec;
struct ProblemData;

// Presolves the model's LP, leaving the presolved model and its record on
// the model (none when presolve decided everything); *outcome is 0 or the
// status presolve found. 0 or an error code.
int presolvelp(Model *model, WorkCounter *counter, int *outcome, int flags);
// Presolves the model for the MIP path with the given probing level and
// MIP working record (null at the root of a solve), leaving the presolved
// model and its record on the model; *outcome is 0, or the status presolve
// decided (3, 4, 5) or stopped at (9, 11, 16, 17), and then no presolved
// model is left. presolvemipmodel is the same for the presolved model a
// host asks for. 0 or an error code.
int presolvemip(Model *model, int probing, MipWork *mipwork, WorkCounter *counter, int *outcome);
int presolvemipmodel(Model *model, int probing, MipWork *mipwork, WorkCounter *counter, int *outcome);
// Maps a presolved solution (null: values from the reductions alone) back
// to the model's n columns. 0 or an error code.
int uncrushsol(Model *model, const double *presolved, double *out, int n);
// Values of the model's columns (crushprimalvals) or row duals
// (crushdualvals) mapped into the presolved space, one per presolved
// column or row. The duals are the host's Pi of the model whose problem
// data pd is (null: already in the form presolve holds the rows). 0,
// 10001, or 10005 without a record.
int crushprimalvals(Env *env, PresolveRec *rec, const double *x, double *out);
int crushdualvals(Env *env, PresolveRec *rec, const ProblemData *pd, const double *pi, double *out);
// Maps the result of the model's presolved LP (or of the record alone when
// presolve removed everything) back into the model's InteriorSol and
// status; the flag keeps a dual form and the presolved model. 0, 10001,
// 10005 without a presolve record, or the error of a step.
int postsolvelp(Model *model, int flag, WorkCounter *counter);
// Whether problem data are large enough that, once a copy of them or a
// working set of their size is freed, the freed memory is worth handing
// back to the system before the next large step (envreleasefree).
bool largeforrelease(const ProblemData *pd);
// The same for a working set of this many nonzeros, columns and rows.
bool largeforrelease(double nnz, double ncols, double nrows);
// The objective constant presolve collected in the record.
double presolveobjconst(Env *env, const PresolveRec *rec);
// Frees the record and clears the pointer; null is ignored.
void freepresolverec(Env *env, PresolveRec **rec);
// Final clean-up of the incumbent of a MIP, and of a model with nonlinear
// parts. 0 or an error code.
int cleanupmipsol(Model *model, WorkCounter *counter);
int cleanupnlsol(Model *model, WorkCounter *counter);
// Polishes the barrier solution x of a pure QCP. 0 or an error code.
int qcpcleanup(Model *model, double *x, WorkCounter *counter);

}  // namespace tvk
