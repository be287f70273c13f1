// Scores of factor pairs over a set of products of columns, for choosing
// which two factors of the longer products become a bilinear term first:
// a pair that many products could form is worth one column for all of them.
//
// One table is made per split and emptied between its iterations. Every
// allocating call returns 0 or 10001 (out of memory, or more than
// 1999999999 pairs); after a failure the table is still valid for freeing.
// `work` is an optional work counter (null: nothing charged).
#pragma once

namespace tvk {

struct Env;
struct HashTable;
struct WorkCounter;

struct PairScores {
  HashTable *table;  // over the stored pairs; the slot at `count` is the search key
  int *pairlo;       // pairlo[i] <= pairhi[i]
  int *pairhi;
  double *score;
  int count;     // pairs stored
  int capacity;  // room in pairlo, pairhi and score (at least 128, plus the key slot)
  int *mult;     // per column: its multiplicity in the product being scored, else 0
  int *distinct;  // the distinct columns of that product
  int multsize;      // entries of mult
  int distinctsize;  // entries of distinct
};

// capacity = max(hint, 128); mult gets ncols zeroed entries (none for
// ncols <= 0), distinct ndistinct entries (none for ndistinct <= 0).
// 0 or 10001 with nothing left allocated.
int pairscoresnew(Env *env, PairScores **out, int hint, int ncols, int ndistinct);
// Frees the table and everything it owns and clears the pointer; null is ignored.
void pairscoresfree(Env *env, PairScores **table);
// Empties the table: no pairs, the hash table made anew. 0 or 10001.
int pairscoresreset(Env *env, PairScores *table);
// Adds x to the score of the pair (min(a, b), max(a, b)), storing the pair
// with score x when it is new. 0 or 10001.
int pairscoresadd(Env *env, PairScores *table, int a, int b, double x);
// Empties the table and scores every pair of positions of each product
// p < nproducts (factors[prodstart[p]] .. factors[prodstart[p] + prodcount[p] - 1]):
// a pair of distinct columns a, b adds 1 / max(m(a), m(b)), a square a = a
// adds 1 / (m(a) - 1), m being the multiplicity within the product; every
// square then gets 0.1 more. The pairs end sorted by score, descending, and
// *npairs is their number. Needs mult over every factor column and distinct
// with room for the longest product (10003 otherwise). 0, 10001 or 10003.
int scoreproductpairs(Env *env, PairScores *table, int nproducts, const int *factors, const int *prodstart,
                      const int *prodcount, int *npairs, WorkCounter *work);
// After scoring the hash table no longer matches the sorted order: only the
// two reads below and pairscoresreset are meant for a scored table.
// The i-th pair of the table (0 <= i < count).
void pairscoresget(const PairScores *table, int i, int *lo, int *hi);
// The score of the i-th pair truncated to an integer.
int pairscoresvalue(const PairScores *table, int i);

}  // namespace tvk
