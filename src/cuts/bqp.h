// Cuts of the Boolean quadric polytope over the products of columns that
// the bilinear rows and the product set relate to linear forms: clique and
// triangle inequalities with switching, cuts joining two estimators of one
// product that contradict each other, and PSD cuts on the same groups.
#pragma once

#include <cstdint>

#include "cuts/psd.h"

namespace tvk {

struct CutList;
struct MipWork;
struct NodeHandle;
struct ProductSet;
struct WorkCounter;

// The sources of the record: its bilinear rows, then the entries of set
// (may be null). 0 or 10001.
int buildproductforms(MipWork *mip, const ProductSet *set, ProductForms *forms);
void freeproductforms(MipWork *mip, ProductForms *forms);
// Appends one source x_i x_j (sense) sum val x_ind + con. 0 or 10001.
int addproductform(MipWork *mip, ProductForms *forms, int i, int j, char sense, int len, const int32_t *ind,
                   const double *val, double con);

// Separates over the sources at x into list (clique switch bqp, PSD switch
// psd), spending at most budget work units on counter. 0, 10001 or the
// status of a cut service.
int bqpseparate(MipWork *mip, const ProductForms *forms, const double *x, int bqp, int psd, double budget,
                CutList *list, WorkCounter *counter);

// The cut-loop entry: separates at the node's point and hands the selected
// cuts to the node's queue; *ncuts grows by their number.
int sepbqpcuts(NodeHandle *node, MipWork *mip, const double *x, int bqp, int psd, int *ncuts, WorkCounter *counter);

}  // namespace tvk
