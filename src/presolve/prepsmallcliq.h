// A graph over literals (or any nodes) whose edges are covered by cliques
// grown greedily from triangles, its use in the MIP presolve to merge
// groups of two-literal rows into one clique row, and the general edge
// clique cover service built on it.
//
// Nodes are 0 ... 2m - 1 for a node-count basis m; in the presolve column
// j at 1 is node j and column j at 0 is node m + j.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// Edge ids below zero: ~id marks the first edge of a clique; this value an
// edge covered by a clique or one that carries no id.
constexpr int32_t CLIQUEEDGE_COVERED = INT32_MIN;

struct CliqueGraph {
  int64_t *adjbeg;     // 2m + 1 starts of the node lists
  int32_t *nbr;        // neighbour of each entry; lists ascending, no neighbour twice
  int32_t *eid;        // edge id of each entry (>= 0 while uncovered), ~id or CLIQUEEDGE_COVERED
  double *wgt;         // entry weights, or null
  int64_t *nodemark;   // position + 1 in the searched node's list, 0 elsewhere
  int32_t *nodecnt;    // candidate counters of the clique growth
  int64_t *edgestate;  // per edge id: 0 untouched, -1 covered or duplicate, k + 1 first edge of clique k
  int64_t *cliquebeg;  // members of clique k are [cliquebeg[k], cliquebeg[k + 1])
  double *cliquewgt;   // per clique the smallest weight of its edges, or null
  int32_t *members;    // member nodes, clique after clique
  int64_t ncliques;
  int64_t membercap;   // capacity of members, initially 1024
  // Private scratch of the search.
  int32_t nnodes;      // 2m
  int64_t idcap;       // entries of edgestate
  int64_t cliquecap;   // capacity of cliquebeg (entries) and cliquewgt
  char *incand;        // 1 for a candidate of the growth, 2 once seen in the walked list
  char *inclique;      // 1 for a member of the clique being finished
  int32_t *cand;       // candidate list of the growth
};

// Builds the graph of count entries (pairs[2e], pairs[2e + 1]), each stored
// in the list of its from node; ids (null: an entry's position) below zero
// carry no id. Equal neighbours merge: an id'd duplicate is marked -1 in the
// edge state and the larger weight kept. 0 or 10001 (*out null).
int cliquegraphbuild(Env *env, CliqueGraph **out, int64_t idcap, int m, int64_t count, const int32_t *pairs,
                     const int32_t *ids, const double *weights, double workscale, WorkCounter *counter);
// Covers the uncovered edges of u's list by cliques that start at u; buffer
// holds room for the largest clique. 0 or 10001.
int cliquegraphfind(Env *env, CliqueGraph *g, int32_t *buffer, int u, WorkCounter *counter, double workscale);
// Frees the graph and clears the pointer; null is ignored.
void cliquegraphfree(Env *env, CliqueGraph **g);

// The cliques of an edge clique cover.
struct EdgeCliqueCover {
  int64_t ncliques;
};

// Partitions the count edges (pairs[2e], pairs[2e + 1]) over nodes
// 0 ... 2m - 1 into cliques: first those the search found (their number in
// *nsearched when given), then each edge no clique covers as a clique of
// its two nodes. *starts (ncliques + 1), *members and, when asked for,
// *cweights (weights must then be given) are new arrays the caller frees
// with envfreearray. 0 or 10001.
int buildpaircliques(Env *env, int m, int64_t count, const int32_t *pairs, const double *weights,
                     EdgeCliqueCover *out, int64_t *nsearched, int64_t **starts, int32_t **members,
                     double **cweights, WorkCounter *counter);

// The conflict graph that the listed rows with unit coefficients on binary
// literals state; an edge from a row with exactly two unfixed literals
// carries the row's index as id. *out is null when too few conflicts were
// found. 0 or 10001.
int prepsmallcliquegraph(PresolveModel *pm, Env *env, int nrows, const int32_t *rows, CliqueGraph **out);

}  // namespace tvk
