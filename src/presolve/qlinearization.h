// Products of two columns replaced by product columns: the table of the
// products a conversion of quadratic constraints needs (one column per
// distinct pair, found again when the pair occurs once more), and the
// rows, SOS constraints or small quadratic constraints that tie each
// product column to its factors once all constraints were rewritten.
//
// Everything works on a presolved model through the model-change calls:
// new columns and rows become visible after the caller applies pending
// changes (with UpdateMode 1 a queued column may be referenced at once).
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct HashTable;

// Formulation of a product entry.
enum ProductType : int32_t {
  PRODUCT_BIGM = 0,    // McCormick rows on shifted factors: z = b*(v - lb_v) (times the scale)
  PRODUCT_SOS1 = 1,    // SOS1 formulation: z = b*v without a bound on v
  PRODUCT_DEFINE = 2,  // a defining square or bilinear constraint: z = x*y (times the scale)
  PRODUCT_MODEL = 3,   // a column the model already defines by a bilinear row
};

struct ProductTable {
  HashTable *kindindex;  // entries of type PRODUCT_MODEL by (pair, kind)
  HashTable *pairindex;  // the other entries by pair
  int32_t *pairs;        // 2 * (capacity + 1): factor columns (i, j), i <= j
  char *kinds;           // capacity + 1: '<' column <= product, '>' column >= product, '=' both
  int32_t *types;        // capacity
  int32_t *columns;      // capacity
  double *scales;        // per created column (index column - base); null while unscaled
  int32_t capacity;
  int32_t count;
  int32_t created;       // product columns added by getproductcol
  int32_t base;          // columns of the model when the table was made
  int32_t nonsquare;     // some request was not a '>' square
};

// A table with room for max(100, estimate) entries. 0 or 10001 (nothing
// left allocated).
int newproducttable(Env *env, Model *model, ProductTable **table, int64_t estimate);
void freeproducttable(Env *env, ProductTable **table);
// Appends an entry and indexes it. 0 or 10001 (capacity beyond
// 1999999999 or a failed reallocation; the table is unchanged then).
int addproductentry(Env *env, ProductTable *table, int i, int j, char kind, int type, int column);
// The column that stands for the product x_a*x_b on the side kind, made
// (as column base + created, objective objcoef in stored form) when the
// pair has none yet. 0 or an error code.
int getproductcol(Env *env, Model *model, ProductTable *table, int a, int b, char kind, int type, int *column,
                  double objcoef);
// Notes an existing column w defined by the bilinear row
// q*x*y - q*w (sense) 0, given as its linear part and product.
int registerproductdef(Env *env, ProductTable *table, int lincount, const int *linind, const double *linval, int x,
                       int y, char sense, double q, double rhs);
// Scales continuous product columns of types 0 and 2 by their largest
// linear coefficient. 0 or 10001.
int scaleproductcols(Model *model, ProductTable *table);
// Queues the rows tying every product column to its factors (M the big-M
// limit). 0, 10020 for a pair the formulation cannot express, or an error
// of the model-change calls.
int addproductrows(Model *model, ProductTable *table, double bigm);
int productnonsquare(const ProductTable *table);
// The value of every created product column at the point of the model's
// columns: scale*x_i*x_j, for a big-M column scale*b*(v - lb_v) (what its
// rows force); 1e101 when a factor is undefined.
void evalproductcols(const Model *model, double *point, const ProductTable *table);

}  // namespace tvk
