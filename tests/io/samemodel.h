// Element-by-element comparison of two models (a model and the one read
// back from its written file): every difference becomes one line of text.
// Used by the round-trip tests and by the round-trip fuzz target, which
// does not link the test framework, so nothing here depends on it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace tvktest {

namespace samemodeldetail {

// Compares two models field by field and collects the mismatches as text. modeldifferences casts
// both handles to tvk::Model, turns the raw arrays into strings, vectors and maps with the small
// helpers, and hands each pair of values to one Diff, which formats and stores what differs.
// Element counts are compared first, because later loops take their bounds from the first model
// and index both. Attributes of a single objective or scenario are read through the C API after
// ObjNumber or ScenarioNumber is set in both environments, so a comparison changes those
// parameters. A null string counts as an empty one.
inline std::string str(const char *s) { return s ? s : ""; }

// A null pointer and a length of zero both give an empty vector, so an absent array equals an
// empty one but differs from one with entries.
template <class T>
std::vector<T> vec(const T *p, int64_t n) {
  return p && n > 0 ? std::vector<T>(p, p + n) : std::vector<T>{};
}

// Entries of a linear part by column.
inline std::map<int, double> terms(const int *ind, const double *val, int64_t from, int64_t to) {
  // Repeated columns add up and the order is lost: entries 3:1.5 and 3:2 equal a single 3:3.5. A
  // stored zero keeps its key, so it still differs from a missing entry.
  std::map<int, double> t;
  for (int64_t k = from; k < to; k++) t[ind[k]] += val[k];
  return t;
}

// Quadratic entries by unordered pair.
inline std::map<std::pair<int, int>, double> qterms(const int *r, const int *c, const double *v, int64_t from,
                                                    int64_t to) {
  std::map<std::pair<int, int>, double> t;
  // The smaller index goes first, so (2,1) with 3 and (1,2) with 4 both land on key (1,2) and sum
  // to 7.
  for (int64_t k = from; k < to; k++) t[{std::min(r[k], c[k]), std::max(r[k], c[k])}] += v[k];
  return t;
}

// Row i of the column-wise matrix, by column.
inline std::map<int, double> matrixrow(const tvk::ProblemData *pd, int i) {
  // The matrix is stored by column, so one row costs a pass over every column. Each column is read
  // from vbeg[j] for vlen[j] entries, which allows gaps between columns.
  std::map<int, double> t;
  for (int j = 0; j < pd->numvars; j++)
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
      if (pd->vind[k] == i) t[j] = pd->vval[k];
  return t;
}

// Values as text for the difference lines; reals with all their digits.
inline void show(std::ostream &o, double v) {
  // Seventeen significant digits tell any two different finite doubles apart, so a reported pair
  // never prints as the same number. The longest such text has 24 characters and fits the buffer.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  o << buf;
}
// The scalar overloads stand before the templates below: a nested call on an int or a double finds
// only overloads declared before the template.
inline void show(std::ostream &o, int v) { o << v; }
inline void show(std::ostream &o, int64_t v) { o << v; }
inline void show(std::ostream &o, char v) { o << "'" << v << "'"; }
inline void show(std::ostream &o, const std::string &v) { o << '"' << v << '"'; }
template <class A, class B>
void show(std::ostream &o, const std::pair<A, B> &v) {
  o << "(";
  show(o, v.first);
  o << ", ";
  show(o, v.second);
  o << ")";
}
template <class T>
void show(std::ostream &o, const std::vector<T> &v) {
  o << "[";
  for (size_t k = 0; k < v.size(); k++) {
    if (k) o << " ";
    show(o, v[k]);
  }
  o << "]";
}
// Prints the map in key order, so a row with 1 in column 0 and -1 in column 2 reads {0:1 2:-1}.
template <class K, class V>
void show(std::ostream &o, const std::map<K, V> &v) {
  o << "{";
  bool first = true;
  for (const auto &e : v) {
    if (!first) o << " ";
    first = false;
    show(o, e.first);
    o << ":";
    show(o, e.second);
  }
  o << "}";
}

// The differences found so far, each prefixed by the element being compared.
class Diff {
 public:
  std::vector<std::string> found;
  // Callers set this before each element and clear it before model-wide values; otherwise a later
  // line would name the wrong element.
  std::string where;

  // The comparison is exact, without a tolerance: 0 equals -0, and a NaN differs even from itself.
  // With where at "objective 1: ", a line reads "objective 1: ObjNCon: 0 vs 2". The result lets a
  // caller stop when further reading depends on equality.
  template <class T>
  bool same(const T &a, const T &b, const std::string &what) {
    if (a == b) return true;
    std::ostringstream o;
    o << where << what << ": ";
    show(o, a);
    o << " vs ";
    show(o, b);
    found.push_back(o.str());
    return false;
  }
  // A failed call counts as a difference, so two models whose reads fail alike do not pass as the
  // same.
  void failed(const std::string &what, int rc) {
    found.push_back(where + what + " failed with " + std::to_string(rc));
  }
  int intattr(TVKmodel *m, const char *name) {
    int v = -1;
    if (int rc = TVKgetintattr(m, name, &v)) failed(name, rc);
    return v;
  }
  double dblattr(TVKmodel *m, const char *name) {
    double v = -1;
    if (int rc = TVKgetdblattr(m, name, &v)) failed(name, rc);
    return v;
  }
  std::string strattr(TVKmodel *m, const char *name) {
    char *v = nullptr;
    if (int rc = TVKgetstrattr(m, name, &v)) failed(name, rc);
    return str(v);
  }
  // The extra slot keeps data() pointing at real storage when len is 0. It stays 0 in both
  // vectors, so it never causes a difference, but it shows as one more value at the end of a
  // printed array.
  std::vector<double> dblarray(TVKmodel *m, const char *name, int len) {
    std::vector<double> v(static_cast<size_t>(len) + 1);
    if (int rc = TVKgetdblattrarray(m, name, 0, len, v.data())) failed(name, rc);
    return v;
  }
  void param(TVKmodel *m, const char *name, int value) {
    if (int rc = TVKsetintparam(TVKgetenv(m), name, value)) failed(name, rc);
  }
};

// Every field is compared whatever the type, so fields a type has no use for must agree as well.
inline void samegenconstr(Diff &d, const tvk::GenConstr *a, const tvk::GenConstr *b, bool names) {
  d.same(a->type, b->type, "type");
  if (names) d.same(str(a->name), str(b->name), "name");
  d.same(a->resvar, b->resvar, "resultant");
  // For an indicator nvars counts the entries of ind and val, not of vars, so the operands are
  // taken as empty here and the linear part is compared below.
  d.same(vec(a->vars, a->type == tvk::GC_INDICATOR ? 0 : a->nvars),
         vec(b->vars, b->type == tvk::GC_INDICATOR ? 0 : b->nvars), "operands");
  d.same(a->nvars, b->nvars, "operand count");
  d.same(a->constant, b->constant, "constant");
  d.same(a->argvar, b->argvar, "argument");
  d.same(a->which, b->which, "norm");
  d.same(vec(a->opcode, a->nnodes), vec(b->opcode, b->nnodes), "opcodes");
  d.same(vec(a->data, a->nnodes), vec(b->data, b->nnodes), "node data");
  d.same(vec(a->parent, a->nnodes), vec(b->parent, b->nnodes), "parents");
  d.same(a->binvar, b->binvar, "binary");
  d.same(a->binval, b->binval, "binary value");
  d.same(a->sense, b->sense, "sense");
  if (a->type == tvk::GC_INDICATOR && b->type == tvk::GC_INDICATOR)
    d.same(terms(a->ind, a->val, 0, a->nvars), terms(b->ind, b->val, 0, b->nvars), "terms");
  d.same(a->rhs, b->rhs, "rhs");
  d.same(a->xvar, b->xvar, "x");
  d.same(a->yvar, b->yvar, "y");
  // The point count needs no comparison of its own, since vectors of different length are unequal.
  d.same(vec(a->xpts, a->npts), vec(b->xpts, b->npts), "x points");
  d.same(vec(a->ypts, a->npts), vec(b->ypts, b->npts), "y points");
  d.same(a->a, b->a, "a");
  d.same(vec(a->coeffs, a->ncoeffs), vec(b->coeffs, b->ncoeffs), "coefficients");
  d.same(a->FuncPieces, b->FuncPieces, "FuncPieces");
  d.same(a->FuncPieceLength, b->FuncPieceLength, "FuncPieceLength");
  d.same(a->FuncPieceError, b->FuncPieceError, "FuncPieceError");
  d.same(a->FuncPieceRatio, b->FuncPieceRatio, "FuncPieceRatio");
  d.same(a->FuncNonlinear, b->FuncNonlinear, "FuncNonlinear");
}

// Bounds and lengths come from pa for both handles, so the caller must have found numobj and
// numvars equal.
inline void sameobjectives(Diff &d, TVKmodel *ha, TVKmodel *hb, const tvk::ProblemData *pa, bool names) {
  for (int o = 0; o < pa->numobj; o++) {
    d.where = "objective " + std::to_string(o) + ": ";
    // The ObjN attributes refer to the objective selected by ObjNumber, so both environments are
    // switched before anything is read.
    for (TVKmodel *h : {ha, hb}) d.param(h, "ObjNumber", o);
    d.same(d.dblarray(ha, "ObjN", pa->numvars), d.dblarray(hb, "ObjN", pa->numvars), "ObjN");
    for (const char *attr : {"ObjNCon", "ObjNWeight", "ObjNAbsTol", "ObjNRelTol"})
      d.same(d.dblattr(ha, attr), d.dblattr(hb, attr), attr);
    d.same(d.intattr(ha, "ObjNPriority"), d.intattr(hb, "ObjNPriority"), "ObjNPriority");
    if (names) d.same(d.strattr(ha, "ObjNName"), d.strattr(hb, "ObjNName"), "ObjNName");
  }
  d.where.clear();
  for (TVKmodel *h : {ha, hb}) d.param(h, "ObjNumber", 0);
}

inline void samescenarios(Diff &d, TVKmodel *ha, TVKmodel *hb, const tvk::ProblemData *pa, bool names) {
  const char *attrs[] = {"ScenNLB", "ScenNUB", "ScenNObj", "ScenNRHS"};
  for (int s = 0; s < pa->numscen; s++) {
    d.where = "scenario " + std::to_string(s) + ": ";
    for (TVKmodel *h : {ha, hb}) d.param(h, "ScenarioNumber", s);
    for (const char *attr : attrs) {
      // Comparing pointers is enough because attr is itself an element of attrs. ScenNRHS has a
      // value per constraint, the other three a value per variable.
      int len = attr == attrs[3] ? pa->numconstrs : pa->numvars;
      d.same(d.dblarray(ha, attr, len), d.dblarray(hb, attr, len), attr);
    }
    if (names) d.same(d.strattr(ha, "ScenNName"), d.strattr(hb, "ScenNName"), "ScenNName");
  }
  d.where.clear();
}

}  // namespace samemodeldetail

// Everything the two models hold, element by element, and the
// fingerprint unless told not to (it also sees the order of the entries
// within a column); names only when `names` is set. Counts that differ end
// the comparison. Empty when the models are the same.
inline std::vector<std::string> modeldifferences(TVKmodel *ha, TVKmodel *hb, bool names, bool fingerprint = true) {
  using namespace samemodeldetail;
  Diff d;
  const tvk::Model *ma = reinterpret_cast<tvk::Model *>(ha), *mb = reinterpret_cast<tvk::Model *>(hb);
  const tvk::ProblemData *a = ma->pdata, *b = mb->pdata;
  d.same(a->numvars, b->numvars, "numvars");
  d.same(a->numconstrs, b->numconstrs, "numconstrs");
  d.same(a->numqconstrs, b->numqconstrs, "numqconstrs");
  d.same(a->numbilinear, b->numbilinear, "numbilinear");
  d.same(a->numsos, b->numsos, "numsos");
  d.same(a->numcones, b->numcones, "numcones");
  d.same(a->numgenconstrs, b->numgenconstrs, "numgenconstrs");
  d.same(a->numscen, b->numscen, "numscen");
  // Past this point the counts of a also serve as bounds for the arrays of b.
  if (!d.found.empty()) return d.found;
  d.same(a->numnz, b->numnz, "numnz");
  d.same(a->numint, b->numint, "numint");
  d.same(a->numbin, b->numbin, "numbin");
  d.same(a->modelsense, b->modelsense, "modelsense");
  d.same(d.dblattr(ha, "ObjCon"), d.dblattr(hb, "ObjCon"), "ObjCon");
  d.same(a->objcon, b->objcon, "objcon");
  if (names) d.same(str(a->modelname), str(b->modelname), "model name");
  int n = a->numvars, m = a->numconstrs;
  // A missing type array stands for n continuous variables, so it equals an array holding only
  // 'C'.
  auto types = [n](const tvk::ProblemData *p) { return p->vtype ? std::string(p->vtype, n) : std::string(n, 'C'); };
  d.same(types(a), types(b), "types");
  d.same(vec(a->lb, n), vec(b->lb, n), "lb");
  d.same(vec(a->ub, n), vec(b->ub, n), "ub");
  d.same(vec(a->obj, n), vec(b->obj, n), "obj");
  d.same(std::string(a->sense, m), std::string(b->sense, m), "senses");
  d.same(vec(a->rhs, m), vec(b->rhs, m), "rhs");
  // Comparing rows as maps ignores the order of entries within a column, at the price of one pass
  // over the matrix per row and model.
  for (int i = 0; i < m; i++) d.same(matrixrow(a, i), matrixrow(b, i), "row " + std::to_string(i));
  // A missing array means 0 for every row, so it equals an array of zeros.
  auto lazy = [m](const tvk::Model *x) { return x->lazy ? vec(x->lazy, m) : std::vector<int32_t>(m, 0); };
  d.same(lazy(ma), lazy(mb), "Lazy");
  if (names) {
    // The name arrays are indexed directly, so names may be set only when both models have them;
    // single null names read as empty.
    for (int j = 0; j < n; j++)
      d.same(str(a->varnames[j]), str(b->varnames[j]), "name of column " + std::to_string(j));
    for (int i = 0; i < m; i++)
      d.same(str(a->constrnames[i]), str(b->constrnames[i]), "name of row " + std::to_string(i));
  }
  d.same(qterms(a->qrow, a->qcol, a->qval, 0, a->numqnz), qterms(b->qrow, b->qcol, b->qval, 0, b->numqnz),
         "quadratic objective");
  for (int q = 0; q < a->numqconstrs; q++) {
    d.where = "quadratic constraint " + std::to_string(q) + ": ";
    d.same(a->qcsense[q], b->qcsense[q], "sense");
    d.same(a->qcrhs[q], b->qcrhs[q], "rhs");
    // Each model uses its own start offsets, so the same entries stored at different positions
    // still compare equal.
    d.same(terms(a->qclind, a->qclval, a->qclbeg[q], a->qclbeg[q + 1]),
           terms(b->qclind, b->qclval, b->qclbeg[q], b->qclbeg[q + 1]), "linear part");
    d.same(qterms(a->qcqrow, a->qcqcol, a->qcqval, a->qcqbeg[q], a->qcqbeg[q + 1]),
           qterms(b->qcqrow, b->qcqcol, b->qcqval, b->qcqbeg[q], b->qcqbeg[q + 1]), "quadratic part");
    if (names) d.same(str(a->qconstrnames[q]), str(b->qconstrnames[q]), "name");
  }
  for (int k = 0; k < a->numbilinear; k++) {
    d.where = "bilinear constraint " + std::to_string(k) + ": ";
    // The product is symmetric, so variables (5,2) and (2,5) both become (2,5). The minmax result
    // refers to the array elements and is copied into a pair of values.
    auto pair = [k](const tvk::ProblemData *p) {
      auto [lo, hi] = std::minmax(p->bilinvar1[k], p->bilinvar2[k]);
      return std::pair<int, int>(lo, hi);
    };
    d.same(pair(a), pair(b), "variables");
    d.same(a->bilincoef[k], b->bilincoef[k], "coefficient");
    d.same(a->bilinsense[k], b->bilinsense[k], "sense");
    d.same(a->bilinrhs[k], b->bilinrhs[k], "rhs");
    d.same(terms(a->bilinind, a->bilinval, a->bilinbeg[k], a->bilinbeg[k + 1]),
           terms(b->bilinind, b->bilinval, b->bilinbeg[k], b->bilinbeg[k + 1]), "linear part");
    if (names) d.same(str(a->bilinnames[k]), str(b->bilinnames[k]), "name");
  }
  d.where.clear();
  int ns = a->numsos;
  d.same(vec(a->sostype, ns), vec(b->sostype, ns), "SOS types");
  // The start array has ns + 1 entries, the last being the total member count: sets of 3 and 2
  // members give 0, 3, 5. Members are compared in stored order, unlike linear parts.
  if (ns > 0) {
    d.same(vec(a->sosbeg, ns + 1), vec(b->sosbeg, ns + 1), "SOS starts");
    d.same(vec(a->sosind, a->sosbeg[ns]), vec(b->sosind, b->sosbeg[ns]), "SOS members");
    d.same(vec(a->soswt, a->sosbeg[ns]), vec(b->soswt, b->sosbeg[ns]), "SOS weights");
  }
  int nc = a->numcones;
  if (nc > 0) {
    d.same(vec(a->conebeg, nc + 1), vec(b->conebeg, nc + 1), "cone starts");
    d.same(vec(a->coneind, a->conebeg[nc]), vec(b->coneind, b->conebeg[nc]), "cone members");
  }
  d.same(a->numpwl, b->numpwl, "numpwl");
  for (int j = 0; j < n; j++) {
    int ca = a->pwlcount ? a->pwlcount[j] : 0, cb = b->pwlcount ? b->pwlcount[j] : 0;
    std::string col = "column " + std::to_string(j);
    // Equal counts of zero skip the column too, before the point arrays, which may be absent, are
    // touched.
    if (!d.same(ca, cb, "piecewise-linear points of " + col) || ca == 0) continue;
    d.same(vec(a->pwlx + a->pwlbeg[j], ca), vec(b->pwlx + b->pwlbeg[j], cb), "piecewise-linear x of " + col);
    d.same(vec(a->pwly + a->pwlbeg[j], ca), vec(b->pwly + b->pwlbeg[j], cb), "piecewise-linear y of " + col);
  }
  for (int g = 0; g < a->numgenconstrs; g++) {
    d.where = "general constraint " + std::to_string(g) + ": ";
    samegenconstr(d, a->genconstrs[g], b->genconstrs[g], names);
  }
  d.where.clear();
  // This count is not among those checked at the top, so it has to be settled before
  // sameobjectives uses it for both models.
  if (!d.same(a->numobj, b->numobj, "numobj")) return d.found;
  d.same(d.intattr(ha, "NumObj"), d.intattr(hb, "NumObj"), "NumObj");
  sameobjectives(d, ha, hb, a, names);
  samescenarios(d, ha, hb, a, names);
  if (fingerprint) d.same(d.intattr(ha, "Fingerprint"), d.intattr(hb, "Fingerprint"), "Fingerprint");
  return d.found;
}

}  // namespace tvktest
