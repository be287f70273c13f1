// McCormick rows of bilinear constraints, the classification of quadratic
// and bilinear constraints that may be treated as equalities, the violation
// of the opposite McCormick side at a relaxation point, and the small tests
// of bilinear and square rows under bounds.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct WorkCounter;
struct WorkerContext;
struct NodeData;

// Row set of bilinear constraint k under the bounds lb, ub: four rows (all of
// sense '<'), each with a present flag, coefficients of x and y, of the
// relief column (0 formed, -1 switched off) and a right-hand side. a and b
// are the linear coefficients of x and y to include; reverse exchanges the
// rows of '<' and '>'. x and y (may be null) receive the product columns.
int mccormickrows(const Model *model, const double *lb, const double *ub, int k, int *x, int *y, int *present,
                  double *xcoef, double *ycoef, double *relief, double *rhs, double a, double b, int reverse);
int mccormickrows(const Model *model, const double *lb, const double *ub, int k, int *present, double *xcoef,
                  double *ycoef, double *relief, double *rhs, double a, double b, int reverse);

// Appends the bilinear block: the McCormick rows of every bilinear
// constraint from the model's bounds, with the relief column and the block
// begins in the problem data. 0 or the first error.
int appendbilinrows(Model *model);
// Row count of the model with its pending additions.
int currentrows(const Model *model);

// Class of every quadratic and then every bilinear constraint of the
// record's model into mip->qcsense: its sense, or '=' when a dual argument
// shows that the constraint may be treated as tight. 0 or 10001.
int classifyqrows(MipWork *mip, WorkCounter *counter);

// Raises out[k] to the violation of the opposite McCormick side of every
// bilinear constraint k of sense '<' or '>' classed '=' (cls: one char per
// quadratic constraint, then one per bilinear constraint) at the point x
// under the bounds lb, ub.
void mccormickviols(const Model *model, const char *cls, const double *lb, const double *ub, const double *x,
                    double *out, WorkCounter *counter);
// The same at a node's relaxation point, into the worker's violation array
// (null: the MIP record's). 0 or 10001.
int getmccormickviols(MipWork *mip, WorkerContext *worker, NodeData *node, WorkCounter *counter);

// *holds = 1 when bilinear constraint k holds within FeasibilityTol at every
// point of the box lb, ub.
int checkbilinrow(Model *model, int k, const double *lb, const double *ub, int *holds);
// *linear = 1 when a product column of bilinear constraint k is fixed.
int isbilinrowlinear(Model *model, int k, const double *lb, const double *ub, int *linear);
// 1 unless the row (linear part of length nlin, nq quadratic terms) is a
// single square that keeps it convex or, without linear part, bounds its
// column; 0 for a row without exactly one quadratic term.
int isconvexsqrrow(int nlin, int nq, const int32_t *qrow, const int32_t *qcol, const double *qval, const double *lb,
                   char sense);

}  // namespace tvk
