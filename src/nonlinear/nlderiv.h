// Derivative data of the nonlinear constraints of type NL (those that hold
// an expression) for one NLP solve: which records they are, scratch sized
// for the largest expression, the Jacobian entry count of their rows, and
// per constraint the Hessian pattern with its colouring. A record of type
// NL states y = f(x); as a row it is f(x) - y = 0, so its Jacobian row is
// the gradient of f followed by -1 for y.
#pragma once

#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct NlConstr;

struct NlDerivData {
  int32_t numnl;          // records of type NL
  int32_t *nllist;        // position -> record index
  int32_t numrecs;
  int32_t *posmap;        // record index -> position, -1 for other types
  int32_t ncols;
  int32_t *colmarker;     // ncols, all 0 between operations
  int32_t *collist;       // ncols, scratch list of columns
  int32_t maxnodes;       // node count of the largest expression
  int32_t *childcount;    // maxnodes, all 0 between operations
  double *nodestack;      // maxnodes (value, tangent) pairs
  double *savedstack;     // maxnodes pairs: the saved arguments of both sweeps
  int64_t jacnnz;         // sum over NL records of (distinct columns + 1)
  int64_t hessnnz;        // total of the Hessian patterns; -1 while not built
  int64_t *hessoffsets;   // numnl + 1: entries of position k are [k, k + 1)
  double *direction;      // ncols, all 0 between products
  double *product;        // ncols
  int32_t *hesscols;
  int32_t *hessrows;
  int32_t *hesscolours;   // entries of one colour are contiguous within a constraint
};

// Builds the record over ncols columns and the numrecs records; with
// withhessian 0 the Hessian fields stay null and hessnnz -1. 0 or 10001
// (*out unset).
int newnlderivdata(Env *env, int ncols, int numrecs, NlConstr *const *records, int withhessian,
                   NlDerivData **out);
void freenlderivdata(Env *env, NlDerivData **record);

int nlderivnumnl(const NlDerivData *dd);
int64_t nlderivjacnnz(const NlDerivData *dd);
int64_t nlderivhessnnz(const NlDerivData *dd);

// The Jacobian row of an NL-type record: (row, column) for each column of
// the expression in order of first occurrence, then (row, resultant).
int nlconstrjacpattern(NlDerivData *dd, const NlConstr *rec, int row, int32_t *rows, int32_t *cols);
// The values of that row at x in the same order; the last one is -1.
int nlconstrgrad(NlDerivData *dd, const NlConstr *rec, const double *x, double *values, WorkCounter *work);

// The Hessian pattern of record recindex as (larger, smaller) column pairs,
// 4 work units per entry. With rows or cols null only *count is set (to the
// entry count) and 0 returned.
int64_t nlconstrhesspattern(const NlDerivData *dd, int recindex, int64_t *count, int32_t *rows, int32_t *cols,
                            WorkCounter *work);
// w times the Hessian entries of the record's expression at x, in the
// order of nlconstrhesspattern, from one Hessian-vector product per colour.
// A limit reached after a product (checklimits) is stored in the model's
// status and ends the routine; the return value is then the number of
// entries written before, below the entry count.
int64_t nlconstrhessvals(Model *model, NlDerivData *dd, const NlConstr *rec, int recindex, const double *x,
                         double *values, WorkCounter *work, double w);

// The value of an NL-type record's expression at x, with the record's
// scratch.
void evalnlconstrexpr(const NlConstr *rec, NlDerivData *dd, const double *x, double *value, WorkCounter *work);

}  // namespace tvk
