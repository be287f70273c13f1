// Cuts from the positive semi-definiteness of the moment matrix of a group
// of columns, and the square columns they read.
#pragma once

#include <cstdint>

namespace tvk {

struct CutList;
struct MipWork;
struct ProblemData;
struct WorkCounter;

// The product relations a group of columns can read: per source s, the
// product x_col1[s] * x_col2[s] related (sense '=', '<': the form is an
// upper estimator, '>': a lower one) to the linear form
// sum val[t] x_ind[t] + con[s], t in [beg[s], beg[s + 1]). The first
// nbilinear sources are the bilinear rows of the problem data (the row's
// sense exchanged when its product coefficient is negative), the others
// the entries of the product set.
struct ProductForms {
  int32_t count;
  int32_t nbilinear;
  int32_t *col1, *col2;
  char *sense;
  int32_t *beg;  // count + 1
  int32_t *ind;
  double *val;
  double *con;
  uint8_t *binok;  // 0: an entry that estimates no product of two binary columns
  int32_t cap, nzcap;
};

// Relation codes of a pair (a, b), a before b in the member order, when
// it has no source: the product is 0, x_b, x_a or x_a + x_b - 1.
enum : int32_t { PSD_ZERO = -1, PSD_LATER = -2, PSD_EARLIER = -3, PSD_SUM = -4 };

// Per column c a link column link[c] (-1: none) and a scale scale[c] such
// that a row ties x_link to scale * x_c^2 from above: x_link / scale is at
// least x_c^2 at every feasible point.
void findsquarelinks(const ProblemData *pd, int32_t *link, double *scale);

// The PSD cut of the f members (2 <= f <= 10) cols, with the pair relations
// rels in packed order (pair a < b at a + b(b - 1)/2; a source index into
// forms or a code above), at the point x. Adds at most one cut of type 26
// to list. 0, 10001 or the status of the cut service.
int seppsdcut(MipWork *mip, const double *x, const int32_t *link, const double *scale, int f, const int32_t *cols,
              const int32_t *rels, const ProductForms *forms, CutList *list, WorkCounter *counter);

}  // namespace tvk
