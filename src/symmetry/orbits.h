// The symmetry record of a MIP search: the orbits of the columns under the
// symmetry group found for the record's model and bounds, as an orbit id
// per column and a member list that holds each orbit contiguously. The
// detection that builds it from the model is not part of this build; the
// record, its refinement under changed lower bounds and its release are.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct WorkCounter;

struct SymmetryRec {
  int32_t norbits;      // orbits of two or more columns; 0 no symmetry
  int32_t count2;       // the second count (threaded strong branching needs it positive)
  int32_t ngens;        // generators of the group
  int32_t nodeoff;      // node symmetry handling excluded
  int32_t allowcont;    // symmetry fixing may apply with continuous columns
  int32_t orientation;  // 0: orbits are fixed toward 0; otherwise toward 1
  int32_t n;            // columns
  int32_t *orbit;       // per column its orbit id in [0, n): the smallest column of the orbit
  int32_t *runstart;    // per column the start of its orbit's run in members; n for a column alone
  int32_t *members;     // the columns of the orbits of two or more, orbit by orbit, ascending
  int32_t nmembers;
};

// A record over n columns whose orbits are the classes of orbitof (columns
// with equal ids form one orbit; any ids). 0 or 10001 (*out null).
int newsymmetryrec(Env *env, int n, const int32_t *orbitof, SymmetryRec **out);
// Rebuilds the orbit ids, runs and member list of rec from orbitof.
// 0 or 10001 (rec unchanged).
int setsymmetryorbits(Env *env, SymmetryRec *rec, const int32_t *orbitof);
void freesymmetryrec(Env *env, SymmetryRec **rec);

// Splits every orbit of the orbit map (n ids, in place) whose members'
// lower bounds differ, into one orbit per lower bound; the new ids are
// again the smallest column of each orbit. With rec given, the record's
// orbits become the refined ones. *count receives the orbits of two or
// more columns. 0 or 10001 (nothing changed).
int refineorbits(Env *env, SymmetryRec *rec, int n, int32_t *orbit, const double *lb, int *count,
                 WorkCounter *counter);

}  // namespace tvk
