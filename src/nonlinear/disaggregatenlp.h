// Disaggregation of the nonlinear expressions of a presolved model: every
// operator node of an expression record y (sense) expr becomes a column of
// its own, tied to its arguments by a linear row (sums), a bilinear
// equation (products and quotients, through the product store) or a
// univariate function record (EXP, LOG, SIN, POW, ...). Afterwards the
// model holds no expression records, only linear rows, bilinear equations
// and function records over the new columns.
//
// The expressions are those the expression DAG wrote back: the data entry
// of an operator node holds the node's id (its position in the DAG's
// order), and the bounds of every id are handed over by the caller, so that
// a subexpression shared by several expressions gets one column.
//
// The function type of an expression opcode is opcodetogc (nldag.h).
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct NlExpr;
struct ProductStore;
struct WorkCounter;

// The monotonicity of cos on [lo, hi]: when hi - lo <= pi and floor(lo / pi)
// equals floor(hi / pi) = j, +1 for odd j (increasing) and -1 for even j
// (decreasing); otherwise 0.
int cosmonotone(double lo, double hi);

// For every id 0 .. npos-1, the sense in which the value of the node with
// that id must be bounded for the expression records of the model to hold:
// '=', '<' (node column <= its operation), '>' (>=), or 0 for an id that no
// expression uses. The root of a record takes the record's sense; a node
// below takes its parent's sense, exchanged under an operation that
// decreases in its arguments over their ranges, and '=' under one that is
// not monotone, under an equation, or when a second path reaches it. A
// root that records of different senses share, or that is also reached
// from below another root, gets '=' too. poslb and posub hold the bounds
// of every id; column bounds come from the model. 0, or 10001 with senses
// untouched.
int nlexprnodesenses(Model *model, int npos, char *senses, const double *poslb, const double *posub,
                     WorkCounter *work);

// The monotonicity code of every node of the expression in its arguments
// over their ranges (the ranges as for nlexprnodesenses): +1 increasing,
// -1 decreasing, 0 neither or not known. codes has one entry per node.
// 0 or 10001.
int nlexprmonotonicity(Model *model, const NlExpr *expr, int npos, const double *poslb, const double *posub,
                       int32_t *codes);

// The state one disaggregation call shares between its nodes.
struct DisaggWork {
  Model *model;
  ProductStore *store;
  int ncols;          // columns of the model when the call began
  int added;          // columns added since then
  int nids;           // entries of map, senses, lb and ub
  int32_t *map;       // id -> the column equal to the node's value, -1 none
  const char *senses; // per id, from nlexprnodesenses
  const double *lb;   // per id
  const double *ub;
  double *dense;      // per column, 1e-200 where unused: merging row terms
  int64_t densecap;
  WorkCounter *work;
};

// The argument of a unary node: the column h holding it (never a constant),
// with the bounds of its value, and where a scaled argument c * h puts the
// column that replaces it: the id of the argument's node (-1 none).
struct DisaggArg {
  int col;
  double coef;
  double lb;
  double ub;
  int id;
};

// Makes the column of a unary node and ties it to its argument: for the
// root (root != 0) the column is *col on entry (the record's resultant);
// for a node without an id (id outside 0 .. nids-1) a new free column
// bounded by +-1e100; otherwise a new column with the id's bounds, which
// the map remembers. A scaled argument first gets a column of its own.
// POW with TORV_PAR_POWTOSQR 1 turns exponent 0 into a row, exponent 2
// into a product and adds the equation d * h = 1 to exponent -1 over a
// one-signed argument; every other case queues the function record
// d (sense) f(h) of the type with parameter a. *col returns the node's
// column. 0 or the error of a model change or the product store.
int disaggunarynode(DisaggWork *dw, double a, char sense, int type, int id, int root, DisaggArg *arg, int *col);

// Disaggregates every expression record of the model (a presolved model;
// the new columns, rows and records are queued with UpdateMode 1, which is
// restored on every return, and applied at the end). nids, lb and ub are
// the node-bound hand-off of the DAG write-back. The root of an equation
// y = expr is y itself; the root of an inequality y (sense) expr gets a
// column v of its own and the row y - v (sense) 0, so that y stays free to
// lie beyond the values the subexpressions of expr can reach. *done becomes 1 once
// expression records were found and processing began. On success *map
// (nids entries, owned by the caller, who frees it with envfree) gives for
// every id the column that represents the node (-1 none), *maplen its
// length. Returns 0; 3 when the bound tightening by the new function
// records proves the model infeasible (the model is disaggregated and
// updated all the same); the code of a reached limit; or an
// error: 10001, 10024 and 10003 for operations that cannot be
// disaggregated (message recorded), or the error of a model change. On
// every nonzero return the map is freed (*map null, *maplen 0); after an
// error the model keeps the changes queued so far.
int disaggregatenlexprs(Model *model, int *done, int nids, const double *lb, const double *ub, int *maplen,
                        int32_t **map, WorkCounter *work);

}  // namespace tvk
