// Second-order cones in the barrier with Nesterov-Todd scaling. A cone is
// x0 >= ||xbar||; J = diag(1, -1, ..., -1), det v = v0^2 - ||vbar||^2.
// Scaling W = eta * [f0, fbar'; fbar, I + fbar fbar'/(1 + f0)] with f'Jf = 1.
// The scaling, the scaled point and the cone block diagonal are binary128.
#pragma once

#include "runtime/quad.h"

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;

int setupcones(Model *model, BarrierWork *work);
int buildconerows(Model *model, BarrierWork *work);
// Appends to list the rows sharing a cone with row (mapped through perm
// and rowmap when given); only rows after row unless all is set.
void coneneighbours(Model *model, BarrierWork *work, int row, const int *perm, const int *rowmap, int all,
                    int *marks, int *conemarks, int *list, int *count);
// Adds the cone terms of one row of the normal matrix to acc, the whole
// row: also at the cone's rows before row.
void addconerows(BarrierWork *work, BarrierFactor *factor, int row, double *acc);
// Zeroes acc at the rows that share a cone with row and come before it:
// the entries addconerows leaves above the diagonal.
void clearconeupper(BarrierWork *work, int row, double *acc);
// Per cone the rank-one weight and the values A_c (q o f).
void conerankone(Model *model, BarrierWork *work);

void initconescaling(BarrierWork *work);
void updateconescaling(BarrierWork *work);
// mode +1 W, -1 W^-1, +2 W^2, -2 W^-2, in place on the cone members.
void applyconescale(BarrierWork *work, int mode, double *vec);
// vec <- H vec with H = diag(d) + 2 eta^2 f f'.
void applyconeblock(BarrierWork *work, double *vec);
// vec <- H^-1 vec on the members first .. end-1.
void solveconeblock(BarrierWork *work, int first, int end, double *vec);

void conecomplrhs(BarrierWork *work, int corrector, double *out, double mu);
// Per cone vec <- L(lambda)^-1 vec, the solution u of lambda o u = vec.
void conearrowsolve(BarrierWork *work, const quad *lambda, double *vec);
void conesteplimit(BarrierWork *work, double *palpha, double *dalpha, double weight);
// Largest step along first + weight*second that stays in the cone (1.001: no limit).
double conesteplength(int size, const quad *lambda, const double *first, const double *second, double weight);
void pushheadintocone(int size, double *v);
void pushheadintoconeq(int size, quad *v);
quad conehalfdet(int size, const double *v);
quad kahandotqq(int n, const quad *a, const quad *b);

}  // namespace tvk
