// The product store: every product of columns that the disaggregation of
// nonlinear expressions needs, with the column that must equal it, and every
// two-column product (pair) with its column. An equal product or pair is
// stored once (found by hashing), so repeated products share one column.
// disaggregateproducts splits the longer products into pairs and writes one
// bilinear equation per pair into the model.
//
// A column index is "new" when it is at or above the threshold the caller
// gives (the first column the model does not have yet); the registering
// calls count the new columns they hand out, which the caller adds.
//
// Every allocating call returns 0 or 10001 (out of memory, or a size past
// 2,000,000,000); after a failure the store is still valid for freeing.
// `work` is an optional work counter (null: nothing charged, no time limit).
#pragma once

namespace tvk {

struct Env;
struct HashTable;
struct Model;
struct WorkCounter;

struct ProductStore {
  HashTable *producttable;  // over the products; an entry is a product index
  int *factors;             // factor columns of all products, back to back
  int *prodstart;           // per product: where its factors start
  int *prodcount;           // per product: how many factors it has
  int *prodresult;          // per product: the column equal to it
  int *prodplaced;          // per product: factor pairs moved to its front this step
  int nproducts;
  int nfactors;  // entries of factors in use
  int nequal;    // pairs of columns that must be equal
  int *equala;
  int *equalb;
  int capacity;  // size of factors, of the per-product arrays and of equala, equalb
  HashTable *pairtable;  // over the pairs; the slot at npairs is the search key
  int *pairlo;           // pairlo[i] <= pairhi[i]
  int *pairhi;
  int *pairresult;  // the column equal to pairlo * pairhi
  int npairs;
  int paircap;
};

// capacity = max(hint, 128). 0 or 10001 with nothing left allocated.
int productstorenew(Env *env, ProductStore **out, int hint);
// Frees the store and everything it owns and clears the pointer; null is ignored.
void productstorefree(Env *env, ProductStore **store);
// Registers the product of the k factor columns (sorted ascending in place).
// When an equal product is stored, *target becomes its column; otherwise the
// product is stored with *target as its column, and *newcount grows when
// *target >= threshold. More than 20 factors are registered as groups of at
// most 20 with new columns from threshold on, and *target becomes the
// column of the product of the groups. 0, 10001 or 10003 (k < 2).
int productstoreadd(Env *env, ProductStore *store, int k, int *factors, int *target, int threshold,
                    int *newcount, WorkCounter *work);
// The same for the pair a * b. 0 or 10001.
int productstoreaddpair(Env *env, ProductStore *store, int a, int b, int *target, int threshold, int *newcount);
// Splits every stored product into pairs, adds a free column for each pair
// made here (from firstnew on), one bilinear equation per pair and one row
// per pair of equal columns, and updates the model. Nothing is written when
// the store is empty. 0, the code of a reached limit, 10014 (products still
// too long after ten sequential iterations, message recorded) or the error
// of a model change.
int disaggregateproducts(Model *model, ProductStore *store, int firstnew, WorkCounter *work);

// Steps of the split.

// Moves every occurrence of the pair lo <= hi in the unplaced part of each
// product with more than one factor to the product's next pair slot;
// *matched = 1 when any product took the pair.
void applypairtoproducts(ProductStore *store, int lo, int hi, int *matched, WorkCounter *work);
// Replaces every placed pair of each product by the pair's column; *ntwo is
// the number of products left with exactly two factors. 0, 10001 or 10003
// (a placed pair that is not stored).
int replaceplacedpairs(Env *env, ProductStore *store, int *ntwo, WorkCounter *work);
// Places every stored pair whose flag (one per pair) is clear; a pair that a
// product took gets its flag and sets *changed. Then replaceplacedpairs.
// 0, the code of a reached limit, 10001 or 10003.
int applyknownpairs(Env *env, ProductStore *store, int *changed, int *ntwo, char *pairflags, WorkCounter *work);
// Turns the count products that have two factors into pairs (a pair stored
// under another column records the two columns as equal) and drops them.
// 0 or 10001.
int finishtwofactorproducts(Env *env, ProductStore *store, int count, WorkCounter *work);

}  // namespace tvk
