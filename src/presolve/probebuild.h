// Building the probing context of a GUB-probing round from the working
// model: the rows that take part, the binaries and rows to probe, and the
// clique blocks of the rows turned into GUB rows with a variable each.
#pragma once

#include <cstdint>

#include "presolve/prepblks.h"

namespace tvk {

struct Env;
struct Model;
struct PresolveModel;
struct ProbeContext;

// What one build hands the probing round. ctx is null when there is
// nothing to probe this round.
struct ProbeBuild {
  ProbeContext *ctx;
  int32_t *cands;     // binaries in index order, then row candidates (ncolsall + kept row)
  int ncands;
  int nbincands;      // the binaries among them
  double entrytotal;  // live entries of the candidates' and other unfixed columns in kept rows
  double candweight;  // the same over the binary candidates
  int32_t *rowmap;    // per working-model row its kept row, -1 when left out
  int hasblocks;      // the block table was built (GUB extraction on)
  BlockTable blocks;  // kept for lifting
};

// Builds the context for probing level `level`; firstround adds the row
// candidates; binaryrich is the working model's many-binaries mark. 0,
// 10001, 3 (a column's bounds cross: the column in the verdict), or a code
// of the progress and stop checks. Everything built is the caller's, freed
// with freeprobebuild (also after a failure).
int buildprobecontext(Env *env, Model *model, PresolveModel *pm, int level, int firstround, int keeporder,
                      int binaryrich, ProbeBuild *out);
void freeprobebuild(Env *env, ProbeBuild *b);

// The hash and equality of GUB rows in a store of literal lists, for the
// duplicate table of the build.
struct GubStore {
  int ngub;
  int32_t *beg;   // ngub + 1 starts into lits and coefs
  int32_t *lits;  // sorted literal codes
  double *coefs;
  char *sense;
};
int gubrowhash(void *store, int g, const void *key);
int gubrowequal(void *store, int g, int k, const void *key);

}  // namespace tvk
