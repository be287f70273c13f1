// Symmetry detection of the MIP search and the uses of its record at the
// root: detection in store mode (builds and installs the record) or node
// mode (orbit labels only), the orbits of the stored generators under a
// bound vector, and the sharing of bounds across orbits at the root.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct SymmetryRec;
struct WorkCounter;
struct WorkTimer;

// The one entry of detection. lower/upper: bound vectors the symmetries
// must keep (null: taken from the global bounds once global fixing rounds
// ran, else from the model). quick: the small budget. store 1 builds the
// record and the raw generator chain and installs both on mip (replacing
// and freeing the old ones); store 0 (node mode) changes nothing on mip.
// rootfix: share bounds over the new record's orbits before installing it.
// *status: 0 ran to its end, 1 did not start or stopped on its budget, 2
// skipped under the automatic setting (more than 1000 columns per row).
// ngenerators, norbits (orbits of two or more columns), norbitcols (the
// columns in them); labels (n) filled when a generator was found. Every
// output may be null. Returns 0 or an error; on an error in store mode the
// previous record stays.
int detectsymmetry(MipWork *mip, NodeHandle *node, const double *lower, const double *upper, int quick, int *status,
                   int *ngenerators, int *norbits, int *norbitcols, int32_t *labels, int store, int rootfix,
                   WorkCounter *counter);
// Installs the work budget of the detection timer from the model's size,
// the search's work so far and the partition's coarseness (a column cells,
// b row cells, c edge classes; 1 where not known), less the estimated
// remaining work of the run.
void symmsetbudget(Env *env, MipWork *mip, int quick, int allbinary, int a, int b, int c, WorkTimer *timer,
                   double remaining);

// Orbit labels (n) of the subgroup of the record's symmetries that keep the
// bound vector: generators that keep it, powers of cycle generators and
// products of two generators whose mismatches cancel. cell/order give the
// blocks labels merge within (a refined partition, or the record's
// orbitstart/orbitcols). *count: group elements that merged orbits.
// 0 or 10001 (labels untouched, count 0).
int symmstabilizerorbits(Env *env, const SymmetryRec *rec, int n, int32_t *labels, const double *bound,
                         const int32_t *cell, const int32_t *order, int *count, WorkCounter *counter);
// Makes every orbit of rec share the tightest global bounds of its members
// and their cutoff-dependent and reduced-cost bound records, then
// propagates. 0, 10001 or the error of applying the stored bounds.
int symmfixroot(MipWork *mip, const SymmetryRec *rec, WorkCounter *counter);

}  // namespace tvk
