// Crush: the forward maps of presolve, from the space of the model that
// presolve started from into the space of its presolved model. The solution
// crush and the caches every crush operation rests on, built on the
// presolve record at first use and kept until the record is freed: the
// crush column status, the record chains, the kept-column map and the
// inverse column map (the reduction array is buildpresolvearrays,
// presolverec.h).
//
// Vectors mark an entry without a value with 1e101; crush carries such
// entries forward as far as the reductions let it.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct Model;
struct PresolveRec;
struct WorkCounter;

// An entry without a value.
constexpr double CRUSH_UNDEFINED = 1e101;
// The result of crushsol when it would have to build a cache during a
// parallel round of the MIP search.
constexpr int CRUSH_LATER = 20000;

// Per mapped column: its presolved index, -1 for a column presolve removed
// whose value the other columns define, -2 for a lost column; with the
// counts of lost columns and of type-9, 10, 11 and 19 records. 0 or 10001.
int buildcrushcolstat(Env *env, PresolveRec *rec);
// Per mapped column the oldest record about it, per record the next newer
// one about the same column. 0 or 10001; nothing for a null record.
int buildcrushchains(Env *env, PresolveRec *rec);
// Per mapped column into out: its presolved index when a presolved column
// carries it unchanged, else -1 (removed) or -2 (transformed, merged,
// aggregated or lost). 0 or 10001.
int buildkeptcolmap(Env *env, PresolveRec *rec, int32_t *out);
// Per presolved column the mapped column it stands for, -1 when none.
// 0 or 10001.
int buildpresolveinvmap(Env *env, PresolveRec *rec);

// The length a buffer needs to carry a vector along the chain of MIP
// records from mip up to the top record's original space: the largest
// column count of a record's model, and of its presolve record the
// original, mapped and presolved column counts and the largest expression
// length (the evaluation stack of uncrushing function-defined columns).
int prepchainmaxcols(const MipWork *mip);

// Maps x (one value per original column) to y (one per presolved column).
// model (may be null) is the model of y's space, the presolved model: it
// supplies the auxiliary column and the completion of undefined entries;
// mipwork (may be null) is the MIP working record searching that space,
// whose parallel rounds may not build the record's caches (CRUSH_LATER,
// nothing written). *incomplete (may be null) tells whether an entry other
// than the auxiliary column stays undefined. startcode and counter are
// handed to the completion. 0, 10001, CRUSH_LATER or the error of a
// completion step.
int crushsol(Env *env, PresolveRec *rec, MipWork *mipwork, Model *model, const double *x, double *y,
             int *incomplete, int startcode, WorkCounter *counter);

}  // namespace tvk
