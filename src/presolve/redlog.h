// The reduction log: one typed record per reduction that changes the
// meaning of a row or column of the working model, newest first, carved
// from the log's arena together with its payload and arrays. Postsolve
// walks it newest first, crush oldest first.
//
// Column and row numbers in records are those of the working model (the
// mapped space); type 13 and 15 also hold a presolved column, type 14 a
// split-row slack number and type 23 positions of the column map. Rows are
// held in '<' or '=' form, as the working model holds them. Values at or
// beyond 1e30 in magnitude are infinite in the bound pass.
//
// Types 1 and 2 have a full form (what the dual postsolve needs) and a short
// primal-only form, written in a MIP build or with primalonly. Both forms
// share one payload struct whose full field tells them apart: the primal
// passes read the fields of the short form in either, the LP passes read
// the full form and treat a short record as primal only.
//
// Every writer returns 0 or 10001 (arena exhausted); on failure nothing is
// pushed and the counters are unchanged.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct PresolveNz;
struct PresolveRec;

enum : int32_t {
  RED_FIXCOL = 1,       // fixed column
  RED_SUBST = 2,        // substituted column
  RED_COLBYROWS = 3,    // column set from its rows
  RED_MERGECOLS = 4,    // merged columns
  RED_PARINEQ = 5,      // parallel row folded into an equality
  RED_BOUNDMOVE = 6,    // bound moved between columns
  RED_SINGLETON = 7,    // singleton row
  RED_FORCING = 8,      // forcing row
  RED_COLXFORM = 9,     // column transform
  RED_COLXFORM2 = 10,   // column transform with a partner
  RED_SLACKCOL = 11,    // row replaced by a slack column
  RED_QTERMS = 12,      // quadratic terms of a fixed column
  RED_SEMIIND = 13,     // semi-continuous indicator
  RED_PARROW = 14,      // parallel row
  RED_EQSLACK = 15,     // slack of an equality-made row
  RED_QUADDEF = 16,     // column defined by a quadratic expression
  RED_COMPLPAIR = 17,   // complementary pair
  RED_DEFVAR = 18,      // column defined by a function
  RED_SYMMAGG = 19,     // symmetric aggregation
  RED_ROWFILL = 20,     // row completion
  RED_PAIRSUBST = 21,   // paired substitution
  RED_ROWCOMBINE = 22,  // row combination
  RED_COMPLBLOCK = 23,  // complemented column block
  RED_DERIVED = 24,     // column derived from its rows
  RED_XOR = 25,         // parity reduction
  RED_COLDEF = 26,      // added column defined by others
};

// Basis statuses of records and postsolve: >= 0 basic, else these.
enum : int32_t {
  BS_LOWER = -1,
  BS_UPPER = -2,
  BS_BETWEEN = -3,  // superbasic or free
  BS_FIXED = -4,
};

struct ReductionRec {
  int32_t type;
  void *payload;       // directly behind the header, in the same block
  ReductionRec *next;  // next older record
};

// 1: x_j = val. Full form also: objective coefficient, basis status, and
// the column's entries (rows, vals) for the reduced cost.
struct RedFixCol {
  int32_t col;
  int32_t full;
  double val;
  double obj;
  int32_t status;
  int32_t cnt;
  int32_t *rows;
  double *vals;
};

// 2: x_j = constant + sum vals * x_cols. Full form also: the pivot row and
// coefficient, the objective coefficient and the column's other rows
// (nside >= 0 of them), or nside = -1 / -2 for an inequality held at its
// bound (the rows are stored all the same; nsidestored counts them); and
// the rows that implied x_j's dropped lower and upper bound (-1 when no
// row was needed), which the dual crush moves a nonzero reduced cost of
// x_j onto.
struct RedSubst {
  int32_t col;
  int32_t full;
  double constant;
  int32_t cnt;
  int32_t row;
  int32_t *cols;
  double *vals;
  double pivot;
  double obj;
  int32_t nside;
  int32_t nsidestored;
  int32_t *siderows;
  double *sidevals;
  int32_t bndrow[2];
};

// 3 and 18: blocks b = 0..nblocks-1 over entries beg[b] .. beg[b+1]-1,
// e_b = consts[b] + sum coefs * x_cols. Type 3 kind: 0 minimum, 1 maximum
// (rounded). Type 18 kind = function + 8 * flags; for function 6 the
// blocks hold an expression (beg = parents, cols = opcodes, coefs = data).
struct RedRows {
  int32_t col;
  int32_t kind;
  double val;
  int32_t nblocks;
  int32_t nentries;
  int32_t *beg;     // nblocks + 1
  int32_t *rows;    // nblocks; -1 where no row stands behind a block
  int32_t *cols;    // nentries
  double *coefs;    // nentries
  double *consts;   // nblocks
};

// 4: the presolved x_keep stands for x_keep + alpha * x_gone.
struct RedMergeCols {
  int32_t keep;
  int32_t gone;
  double lbkeep;
  double lbgone;
  double ubkeep;
  double ubgone;
  double alpha;
  int32_t intmode;  // 0 none, 1 the merged value is integral, 2 only x_gone
};

// 5: row r1 dropped, r0 made an equality; row r0 = v * row r1 (v < 0), so
// the dual r0 carries against its former side belongs to r1 times v.
struct RedParIneq {
  int32_t r0;
  int32_t r1;
  double factor;
};

// 6: bounds of column a carried to column b through beta x_a + gamma x_b = side.
struct RedBoundMove {
  int32_t flags;  // 1 lower of b from a, 2 upper, 8 b has a piecewise-linear objective
  int32_t a;
  int32_t b;
  int32_t row;
  double side;
  double beta;
  double gamma;
  double lbb;  // with flag 8: b's bounds after the move
  double ubb;
};

// 7: row r (one entry a of column j) became a bound of j.
struct RedSingleton {
  int32_t col;
  int32_t row;
  int32_t flags;  // 1 lower bound, 2 upper bound, 8 j has a piecewise-linear objective
  double coef;
  double bound;
};

// 8: row r forced its columns to the bounds that make it tight.
struct RedForcing {
  double sigma;
  int32_t row;
  int32_t cnt;
  int32_t *cols;
  double *vals;
};

// 9: the presolved x_j stands for (x_j - shift) / scale.
struct RedColXform {
  int32_t col;
  double shift;
  double scale;
};

// 10: x_j = a * x_j(presolved) + b * x_partner + c.
struct RedColXform2 {
  int32_t col;
  int32_t partner;
  double a;
  double b;
  double c;
};

// 11: column j acts as the slack of row r: s_r = x_j * factor.
struct RedSlackCol {
  int32_t row;
  int32_t col;
  double factor;
};

// 12: the quadratic objective terms of a fixed column.
struct RedQTerms {
  int32_t col;
  int32_t status;
  int32_t cnt;
  int32_t *cols;
  double *vals;
};

// 13: presolved binary indicator prescol of semi-continuous column j.
struct RedSemiInd {
  int32_t col;
  int32_t prescol;
};

// 14: rows r and k parallel (rho = a / b); split-row slack number slack.
struct RedParRow {
  int32_t row;
  int32_t other;
  int32_t slack;
  int32_t cnt;
  double side;
  double scaledside;
  double rho;
  int32_t *cols;
  double *vals;
};

// 15: presolved slack column prescol = side - sum vals * x_cols.
struct RedEqSlack {
  int32_t prescol;
  double side;
  int32_t cnt;
  int32_t *cols;
  double *vals;
};

// 16: x_j = constant + sum lin + sum qval * x_qrow * x_qcol.
struct RedQuadDef {
  int32_t col;
  int32_t nlin;
  int32_t nquad;
  double constant;
  int32_t *lincols;
  double *linvals;
  int32_t *qrow;
  int32_t *qcol;
  double *qval;
};

// 17: complementary pair.
struct RedComplPair {
  int32_t a;
  int32_t b;
};

// 19: symmetric aggregation of the listed columns.
struct RedSymmAgg {
  int32_t col;
  int32_t cnt;
  int32_t *cols;
};

// 20: row completion: the first nstart columns fixed, the last cnt moved
// from their minimising bounds to reach the target.
struct RedRowFill {
  int32_t nstart;
  int32_t cnt;
  double target;
  int32_t *cols;   // nstart + cnt; a number below 0 names no column
  double *coefs;   // nstart + cnt
  double *lbs;     // cnt
  double *ubs;     // cnt
};

// 21: x_c1 = a x_c3 and x_c2 = b x_c4, both on row r.
struct RedPairSubst {
  int32_t row;
  int32_t k1;
  int32_t k2;
  int32_t c1;
  int32_t c2;
  int32_t c3;
  int32_t c4;
  double a;
  double b;
  double theta1;
  double theta2;
  double obj1;
  double obj2;
  double ub1;
  double ub2;
  int32_t *rows;   // k1 + k2
  double *vals;    // k1 + k2
};

// 22: f times row r1 was added to row r0.
struct RedRowCombine {
  int32_t r0;
  int32_t r1;
  double factor;
};

// 23: positions [start, end) of the column map.
struct RedComplBlock {
  int32_t start;
  int32_t end;
};

// 26: a column that presolve added stands for constant + sum vals * x_cols
// of the columns at the time it was written. Only the forward maps read
// it: the columns it names stay, so postsolve has nothing to undo.
struct RedColDef {
  int32_t col;
  int32_t cnt;
  int32_t *cols;
  double *vals;
  double constant;
};

// 24: column j derived from its rows; block b is row rows[b] with sense
// and side and entries beg[b] .. beg[b+1]-1 (j's own included). When j's
// cost was moved onto the other columns through an equation, objrow is
// that row and mult the multiplier R of the move (c += R * row, so that
// c_j became 0); objrow -1 and mult 0 otherwise.
struct RedDerived {
  int32_t col;
  double lb;
  double ub;
  char type;
  int32_t objrow;
  double mult;
  int32_t nblocks;
  int32_t *beg;
  int32_t *rows;
  char *senses;
  double *sides;
  int32_t *cols;
  double *coefs;
};

// 25: parity reduction of column list[0].
struct RedXor {
  int32_t *list;
  int32_t m;
  int32_t k;
  int32_t *rows;
  int32_t parity;
  int32_t mode;
  int32_t *beg;   // k + 1
  int32_t *cols;
  double *coefs;
  double *sides;  // k
};

// ---- Writers on the working model (linked form unless named arr) ----------

// 1. Column j fixed at v (every live entry of j in the full form).
int redlogfixcol(Env *env, PresolveModel *pm, int j, double v);
int redlogfixcolarr(Env *env, PresolveModel *pm, int j, double v);

// 2. Column j eliminated through row r (coefficient p) with c = side_r / p;
// rowlist is r's list, k its live entries to store. side 1 or 2: r was an
// inequality held at its bound (the record's nside becomes -side).
int redlogsubst(Env *env, PresolveModel *pm, int side, int j, int r, const PresolveNz *rowlist, int k, double c,
                double p);
int redlogsubstshort(Env *env, PresolveModel *pm, int j, const PresolveNz *rowlist, int k, double c, double p);
// x_j = a x_l + c; redlogsubst1 widens l's multiplier range when a != 1,
// redlogsubst1count counts j as removed instead.
int redlogsubst1(Env *env, PresolveModel *pm, int j, int l, double a, double c);
int redlogsubst1count(Env *env, PresolveModel *pm, int j, int l, double a, double c);
// Compressed: j eliminated through row r with pivot p = a_rj and constant
// rhs_r / p; side 0, or 1 / 2 for an implied-free column.
int redlogsubstarr(Env *env, PresolveModel *pm, int side, int j, int r, double p);
// Compressed short form: x_j = side / p - sum over r's live entries a_rk / p x_k.
int redlogsubstprimalarr(Env *env, PresolveModel *pm, int j, int r, double side, double p);

// 3. Column j set from its rows: one block per live entry of j.
int redlogcolbyrows(Env *env, PresolveModel *pm, int j, int kind, double v);
// Compressed: upper != 0 when j was pushed to its upper side; v its finite
// bound on the other side.
int redlogfreecolarr(Env *env, PresolveModel *pm, int j, int upper, double v);
// Types 3 and 18: allocates and pushes a record with room for nblocks
// blocks and nentries entries, header fields filled, arrays to be filled
// by the caller (beg[0] = 0). Null when the arena cannot grow.
RedRows *redlogrowsrec(Env *env, PresolveModel *pm, int type, int j, int kind, double v, int nblocks,
                       int nentries);

// 4.
int redlogmergecols(Env *env, PresolveModel *pm, int k, int j, int mode, double lbk, double lbj, double ubk,
                    double ubj, double alpha);
// 5.
int redlogparallelineq(Env *env, PresolveModel *pm, int r0, int r1, double v);
// 6.
int redlogboundmove(Env *env, PresolveModel *pm, int flags, int a, int b, int r, double side, double beta,
                    double gamma);
// 7.
int redlogsingletonrow(Env *env, PresolveModel *pm, int j, int r, int flags, double a, double bound);
// 8. rowlist is r's list (linked) with k live entries; the arr twin reads
// the compressed row.
int redlogforcingrow(Env *env, PresolveModel *pm, int r, int k, const PresolveNz *rowlist, double sigma);
int redlogforcingrowarr(Env *env, PresolveModel *pm, int r, double sigma);
// 9.
int redlogcolxform(Env *env, PresolveModel *pm, int j, double h, double g);
// 10. x_j = a x_j(presolved) + b x_k + c.
int redlogcolshift(Env *env, PresolveModel *pm, int j, int l, double a, double b, double c);
// 11.
int redlogslackcol(Env *env, PresolveModel *pm, int r, int j, double v);
// 12. Nothing is written when column j has no quadratic terms.
int redlogqterms(Env *env, PresolveModel *pm, int j, double v);
// 13.
int redlogsemiind(Env *env, PresolveModel *pm, int j, int prescol);
// 14. Stores row r's live entries; the arr twin reads the compressed row.
int redlogparallelrow(Env *env, PresolveModel *pm, int r, int k, int t, double a, double b);
int redlogparallelrowarr(Env *env, PresolveModel *pm, int r, int k, int t, double a, double b);
// 15. Pushes onto the record: presolved slack column i of row r of pm.
int redlogmakeeqslack(Env *env, PresolveRec *rec, const PresolveModel *pm, int i, int r);
// 16.
int redlogquaddef(Env *env, PresolveModel *pm, int j, double constant, int nlin, const int32_t *lincols,
                  const double *linvals, int nquad, const int32_t *qrow, const int32_t *qcol, const double *qval);
int redlogproduct(Env *env, PresolveModel *pm, int j, int a, int b, double coef, double constant);
// 17.
int redlogcomplpair(Env *env, PresolveModel *pm, int a, int b);
// 18. Functions: 0 min, 1 max, 2 count of nonzeros, 3 1-norm, 4 2-norm,
// 5 infinity norm, 6 expression.
int redlogdefvar(Env *env, PresolveModel *pm, int j, int count, const int32_t *cols, const double *coefs,
                 int function, int flags, double v);
int redlogdefexpr(Env *env, PresolveModel *pm, int j, int nodes, const int32_t *opcodes, const double *data,
                  const int32_t *parents, int flags);
// Row r removed as dual-redundant for column j (side 0: positive
// coefficient, j starts from its lower bound; 1: negative, its upper):
// one block per live row in which j has the opposite sign.
int redlogdualred(Env *env, PresolveModel *pm, int j, int r, int side);
// 19.
int redlogsymmagg(Env *env, PresolveModel *pm, int j, int k, const int32_t *cols);
// 26. Added column j = constant + sum vals * x_cols over the k listed columns.
int redlogcoldef(Env *env, PresolveModel *pm, int j, int k, const int32_t *cols, const double *vals,
                 double constant = 0.0);
// 20.
int redlogrowfill(Env *env, PresolveModel *pm, int q, int k, const int32_t *cols, const double *coefs, double w);
// 21. In a MIP build or with primalonly two one-term type-2 records.
int redlogpairsubst(Env *env, PresolveModel *pm, int r, int c1, int c3, int c2, int c4, double a, double b,
                    double theta1, double theta2);
// 22.
int redlogrowcombine(Env *env, PresolveModel *pm, int r0, int r1, double f);
// 23. Pushes onto the record; sets its complemented-block flag.
int redlogcomplblock(Env *env, PresolveRec *rec, int c, int e);
// Type 9 pushed onto a built record (a presolved column scaled after the
// build): x_j = scale * x_j(presolved); a reduction array already built is
// rebuilt with it.
int redlogcolscalerec(Env *env, PresolveRec *rec, int j, double scale);
// 24. objrow and mult: the equation j's cost was moved through and the
// multiplier of the move (-1 and 0 when the cost stayed).
int redlogderived(Env *env, PresolveModel *pm, int j, int objrow = -1, double mult = 0.0);
// Compressed twin: every live row of j with its live entries and row number.
int redlogderivedarr(Env *env, PresolveModel *pm, int j, int objrow, double mult);
// 25.
int redlogxor(Env *env, PresolveModel *pm, int parity, const int32_t *cols, int m, const int32_t *rows, int k,
              int mode);

// Number of records of a log.
int redlogcount(const ReductionRec *head);

// ---- Postsolve ------------------------------------------------------------

// Primal walk: out x of the record's original columns (min(n, mapped
// columns) entries written) from the presolved values (null: all 0). 0 or
// 10001.
int uncrushsolrec(Env *env, const PresolveRec *rec, const double *presolved, double *out, int n);
// Bound walk: out bounds (min(n, mapped columns) entries). 0 or 10001.
int uncrushbounds(Env *env, const PresolveRec *rec, const double *prelb, const double *preub, double *outlb,
                  double *outub, int n);

// The LP walk over a record in the walk's sign convention (reduced costs
// d_j = c_j + sum_r y_r a_rj over '<'/'=' rows): x, d (mapped columns) and
// y, s (mapped rows) hold the kept values on entry (0 for removed ones);
// basis (columns, then rows at offset mapped columns) is walked too when
// not null. Rows and slacks are not recomputed here.
void lpwalk(const PresolveRec *rec, double *x, double *d, double *y, double *s, int32_t *basis,
            const int32_t *presbasis);

}  // namespace tvk
