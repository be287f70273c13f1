// Merging of symmetric columns of the working model at a restart, from the
// generators of the previous search's symmetry record.
#pragma once

namespace tvk {

struct Env;
struct MipWork;
struct PresolveModel;
struct SymmetryRec;

// Folds the pairs of the row-separable involutions (kinds 3 and 4) and
// substitutes the sets that the generators of continuous columns (kind 5)
// join by their roots; a generator that cannot be used is switched off
// (kind 0). An item that cannot fold or join every pair changes nothing,
// and a kind-5 set whose members share no value is not merged. *count the
// substitutions of the kind-5 sets. 0, 10001 (scratch memory, taken before
// anything changes), or the error of the reduction record or of
// prepsubstcols.
int prepsymmsubst(PresolveModel *pm, Env *env, MipWork *mipwork, int activities, int *count);
int prepsymmsubstrec(PresolveModel *pm, Env *env, SymmetryRec *rec, int activities, int *count);

}  // namespace tvk
