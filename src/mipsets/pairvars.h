// Pair variables: binaries that order pairs of columns through big-M rows
// (x_i - x_j + M z <= M - p). Set-up reads the short rows of the MIP model
// into conditional relations between two columns under a literal (a binary
// at a value), conditional equalities, literals that can never hold, pairs
// of columns that differ by a separation in every solution and groups of
// pairwise separated columns. Group propagation and the pair-variable cuts
// read the record.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct WorkCounter;

struct PairVars {
  int32_t n;
  // Groups: every two members of group g differ by at least groupsep[g].
  int32_t ngroups;
  int64_t *groupbeg;  // ngroups + 1
  int32_t *groupmem;
  double *groupsep;
  // Under the literal (eqlitcol, eqlitval) column j equals eqpartner
  // (entries eqbeg[j] .. eqbeg[j + 1]); each equality is listed under
  // both its columns.
  int32_t *eqbeg;
  int32_t *eqpartner, *eqlitcol;
  char *eqlitval;
  // Under the literal, ceqcol equals 1 - ceqpartner (listed under both).
  int32_t nceq;  // entries: twice the complement equalities
  int32_t *ceqbeg;
  int32_t *ceqcol, *ceqpartner, *ceqlitcol;
  char *ceqlitval;
  // Ordering relations (only with groups): under the literal, column
  // ordfirst is at least ordsecond + ordval. Bucketed by first column
  // (ordbeg), each bucket sorted by second; ordperm lists them by second
  // column with begins ordbeg2.
  int32_t nord;
  int32_t *ordfirst, *ordsecond, *ordlitcol;
  char *ordlitval;
  double *ordval;
  int32_t *ordbeg, *ordperm, *ordbeg2;
};

// One conditional relation of the working store: under the literal
// (litcol, litval), x_r - x_s <= value (sense '<') or >= value ('>'),
// r < s; s >= n stands for the complement 1 - x_(s - n).
struct PairRel {
  int32_t litcol;
  int32_t litval;
  int32_t r, s;
  char sense;
  double value;
};

// Working store of the build.
struct PairStore {
  int32_t n;
  int64_t count, cap;
  PairRel *rel;
  int64_t neq, eqcap;  // equalities: (litcol, litval, r, s) per entry
  int32_t *eq;
  int64_t nceq, ceqcap;  // complement equalities, same layout
  int32_t *ceq;
  int64_t nconf, confcap;  // (column, value it must take)
  int32_t *conf;
  int64_t nsep, sepcap;  // separation pairs
  int32_t *seppair;
  double *sepval;
};

int buildpairvars(MipWork *mip, WorkCounter *counter);
// Tightens the global bounds of group members; *feasible 0 when the
// groups prove the model infeasible. lb and ub are the global bounds: a
// group is examined again only when a change of its extreme member shows
// in them.
int proppairgroups(MipWork *mip, const double *lb, const double *ub, int *feasible, WorkCounter *counter);
void freepairvars(Env *env, PairVars **pv);

void freepairstore(Env *env, PairStore *store);
int addpairrelation(Env *env, PairStore *store, const char *types, int litcol, int litval, int a, int b,
                    double value);
// Relations and separation pairs from one row of cnt (2 or 3) entries; with
// 3 entries the third is the condition binary. The row is in the stored
// form: '<' and '>' rows read as '<' rows (a '>' row is held negated),
// an equation both ways.
int pairrelationsfromrow(Env *env, PairStore *store, const char *types, int cnt, const int32_t *cols,
                         const double *coefs, char sense, double rhs);
// Merges the relations [first, end) of one literal, sorted by (r, s);
// returns the new end through *newend.
int combinepairrelations(Env *env, PairStore *store, int64_t first, int64_t end, int64_t *newend,
                         WorkCounter *counter);
// Separation pairs from a set of literals of which at most one is true:
// the relations under their complements hold for all but at most one.
// litbeg indexes store->rel by literal key 2 * column + value.
int pairsfromliterals(Env *env, PairStore *store, const char *types, int count, const int32_t *litcols,
                      const int32_t *litvals, const int64_t *litbeg, WorkCounter *counter);

}  // namespace tvk
