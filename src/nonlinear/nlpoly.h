// Analysis of the part of degree <= 4 of a polynomial (inflection points
// and curvature between them, the double tangent, stationary points),
// ranges and curvature classes over intervals, and the closed-form roots
// of a cubic.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct NlPoly;

// Curvature classes.
constexpr int32_t CURV_CONVEX = 0;
constexpr int32_t CURV_CONCAVE = 1;
constexpr int32_t CURV_MIXED = 2;
constexpr int32_t CURV_LINEAR = 10;

// Computes and stores the analysis (nothing for n <= 2). 0 or 10001.
int analysenlpoly(Env *env, NlPoly *poly, double *work);
// Frees the analysis and marks the polynomial as not analysed.
void clearnlpolyanalysis(Env *env, NlPoly *poly);
void getnlpolyanalysis(const NlPoly *poly, int *nstat, double **statx, double **staty, int **statkind, int *ninfl,
                       double **inflx, int **curv, double **bitangent);
// Tightens [*flo, *fhi] to a valid range of the polynomial over
// [xlb, xub]; nothing when it is not analysed.
void nlpolybounds(const NlPoly *poly, double *flo, double *fhi, double *work, double xlb, double xub);
// The curvature class over [xlb, xub]; force 0 answers mixed for a degree
// above 4.
int nlpolycurvature(const NlPoly *poly, int force, double *work, double xlb, double xub);
// The real roots of a x^3 + b x^2 + c x + d (a != 0), ascending; *count is
// 1 to 3.
void cubicroots(int *count, double roots[3], double *work, double a, double b, double c, double d);

}  // namespace tvk
