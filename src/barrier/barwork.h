// The working record of one interior-point run: dimensions, copies of the
// problem data, the iterate and its directions, scaling, cone data,
// measures, histories, the best iterate, tolerances and phase timers.
// m = rows, n = columns, K = cone member columns (the first K columns),
// C = cones; vectors of n + m hold the columns and then the row slacks.
// Every pointer is null when its length is 0.
#pragma once

#include <cstdint>

#include "runtime/quad.h"
#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct BarrierFactor;

struct BarrierWork {
  int *qwork1;               // Q factorisation path: compressed variable list,
  int *qwork2;               // reverse map variable -> position,
  int *qwork3;               // position -> variable
  int rows;                  // m
  int baserows;              // rows of the primal residual norm and the normal equations
  int cols;                  // n
  int ncones;                // C
  int nconecols;             // K
  int homogeneous;           // 1 in the homogeneous self-dual form
  double startscale;         // start point magnitude asked for; 0 automatic
  double startscaleused;
  int iter;                  // -1 before the first iteration
  int histcap;               // 100 at creation, grows by 100
  double *histpobj;
  double *histpres;
  double *histpresraw;
  double *histdobj;
  double *histdres;
  double *histdresraw;
  double *histcompl;
  double *histmu;
  int bestiter;              // -1 none
  double minpres, mindres, mincompl;
  int bestiter2;             // best by the raw measures; -1 none
  double minpresraw, mindresraw, minmu;
  double *bestx;             // n + m
  double *besty;             // m
  double *bestz;             // n + m
  double *bestv;             // n
  int densesep;              // dense-column separation mode in force
  int lastgoodstep;
  int restartiter;
  int feasibleseen;          // 1 once an iterate was primal feasible
  int fallbackiter;          // first iteration of the homogeneous run after an undecided end; 0 none
  int64_t nepnz;             // nonzeros of the normal-equation pattern
  int nepdim;                // its dimension (baserows + ndense)
  int64_t *nepbegins;
  int *nepindices;
  int64_t *nepmap;           // position of each row-wise entry in the column-wise storage
  double cutoff;
  double pobj;
  double pobjraw;
  double dobj;
  double dobjraw;
  double objsense;
  double dispsense;
  double bnorm, bmax;
  double cnorm, cmax;
  double maxboundrange;
  double presall;
  double presallraw;
  double pres, presraw;
  double dres, dresraw;
  double ubres, ubresraw;
  double coneres, coneresraw;
  double pinf;
  double dinf;
  double bestbound;
  double mu;
  double complval;           // mu / tau^2 (the name compl is a C++ keyword)
  int nfiniteub;
  int nfinitelb;
  int nfree;
  int64_t nu;                // complementarity degree
  int ndense;                // dense items taken out of the normal equations
  int densecones;            // cones among them
  double xnorm2, ynorm2, znorm2;
  double xmax, zmax;
  double freereg;
  double freexnorm;
  double tol;
  double ptolabs;
  double dtolabs;
  double ptolrel, dtolrel;
  double refinetarget;
  int careful;
  int iterativemode;         // -1 not yet decided
  int64_t iterstate;         // -1 at creation
  int ncorr;
  int ntrialweights;
  int crossoverplanned;
  // factor, predictor, first corrector, extra correctors, update, residual,
  // set-up, ordering, symbolic, crossover, GPU symbolic, wall-timed twelfth
  WorkTimer timers[12];
  double matvecwork;
  double projwork;
  double palpha, palphatrial;
  double dalpha, dalphatrial;
  int equalsteps;
  double stepprod1, stepprod2, stepprod3;
  double *lb;                // n
  double *ub;                // n
  double *obj;               // n
  double *rhs;               // m, '<' rows capped at 1e30
  double shiftconst;
  double objscale;
  int conelbfirst, conelblast;
  int ubfirst, ublast;
  double *qdiag;             // n or null
  unsigned char *boundtype;  // n + m: bit 0 lower pair, bit 1 upper pair
  double *colcoef;           // n or null
  double *zerovec;           // n + m
  double *x;                 // n + m
  double *y;                 // m
  double *z;                 // n + m
  double *w;                 // n
  double *v;                 // n
  double *sc;                // K
  double *zc;                // K
  double tau, kappa;
  double *dx, *dxc;          // n + m
  double *dy, *dyc;          // n + m + C
  double *dz, *dzc;          // n + m
  double *dw, *dwc;          // n + m
  double *dv, *dvc;          // n + m
  double *dsc, *dscc;        // K
  double *dzcone, *dzconec;  // K
  double *refwork1, *refwork2;  // 2(n + m)
  double dtau, dtauc, dtaud, dtaudc, dkappa, dkappac, dkappad, dkappadc;
  double *taucolx, *taucoly;
  double *taucolw;           // n: u - x2 of the tau column on the upper-bound range
  double presstep, presstepc;
  double dresstep, dresstepc;
  double taucolres1, taucolres2;
  double *rowres;            // m
  double *colres;            // n + m
  double *ubresvec;          // n
  double *coneresvec;        // K
  double taures;
  double *complrhs, *complrhsw;  // n + m
  double *complrhsc;         // K
  double *colrhs;            // n + m
  double kapparhs;
  int *densecol;             // n: dense index of each column, -1 when not dense
  int *denselist;            // dense items: a column, or n + cone for a dense cone
  double *diag;              // n + m
  double *diaginv;           // n + m
  int *conepos;              // C: row of the cone in the extended system, -1 when not dense
  quad *conescal;            // C: eta
  quad *conew;               // K: f
  quad *conediag, *conediaginv;  // K: d and q of the cone block
  quad *conework1, *conework2, *conework3, *conework4, *conework5;  // K each
  double *conepnew, *conednew;   // K: new scaled primal and dual points
  quad *conelambda;          // K
  double *conedx, *conedxc, *conedz, *conedzc;  // K: scaled directions
  double *conescratch;       // K
  int *coneof;               // n: cone of each column, -1 outside the cones
  int *conebeg;              // C + 1
  // Cone row structure (buildconerows):
  int *conerows1;            // C + 1 begins into conerows2
  int *conerows2;            // sorted distinct rows of each cone
  double *conerows3;         // one value per (cone, row) entry
  int *conerows4;            // m + 1 begins of the per-row (cone, position) lists
  int *conerows5;            // per-row list: cone
  int *conerows6;            // per-row list: position in the cone's row list
  int *conerows7;            // m: the large cone's index at its rows, -1 elsewhere (or null)
  int *conerows8;            // C + 1 begins into conerows9 (or null)
  int *conerows9;            // per cone its rows outside the large cone (all for the large cone)
  double *conerows10;        // C: rank-one weight omega
  int gpu;
};

// Builds the working record of the model for an interior-point run. 0 or
// an error code; *work null on failure.
int newbarrierwork(Model *model, BarrierWork **work);
// The reduced record of the Q factorisation path. 0 or 10001.
int newpsdbarrierwork(Model *model, int dimension, BarrierWork **work);
// Frees the record and every array it owns; null is ignored.
void freebarrierwork(Env *env, BarrierWork *work);
// Frees and clears the two work arrays of each thread record of the factor.
void freefactorblockarrays(Env *env, BarrierFactor *factor);
// 0: no quadratic objective terms, 1: all diagonal, 2: otherwise.
int objqkind(Model *model);

}  // namespace tvk
