// Quadratic terms, SOS, cones, deletions and coefficient changes as a host
// makes them, read back after the update. Where the public calls cannot
// read a block (cones) or the stored form matters (negated '>' rows), the
// model is compared by fingerprint with one built directly in its final
// form: the fingerprint covers the whole content but no names.
#include <string>
#include <vector>

#include "hostmodel.h"

namespace {

struct QTerm {
  int row, col;
  double val;
  bool operator==(const QTerm &o) const { return row == o.row && col == o.col && val == o.val; }
};

std::ostream &operator<<(std::ostream &os, const QTerm &t) { return os << t.row << ',' << t.col << ':' << t.val; }

struct SosSet {
  int type;
  std::vector<int> members;
  std::vector<double> weights;
  bool operator==(const SosSet &o) const { return type == o.type && members == o.members && weights == o.weights; }
};

std::ostream &operator<<(std::ostream &os, const SosSet &s) {
  os << "type " << s.type << ':';
  for (size_t k = 0; k < s.members.size(); k++) os << ' ' << s.members[k] << '@' << s.weights[k];
  return os;
}

struct Structs : ModelHost {
  std::vector<QTerm> qterms() {
    int n = 0;
    EXPECT_EQ(TVKgetq(model, &n, nullptr, nullptr, nullptr), 0);
    std::vector<int> r(static_cast<size_t>(n) + 1), c(static_cast<size_t>(n) + 1);
    std::vector<double> v(static_cast<size_t>(n) + 1);
    EXPECT_EQ(TVKgetq(model, &n, r.data(), c.data(), v.data()), 0);
    std::vector<QTerm> out;
    for (int t = 0; t < n; t++) out.push_back({r[t], c[t], v[t]});
    return out;
  }
  std::vector<SosSet> sets() {
    int nsos = intattr("NumSOS"), nm = 0;
    std::vector<SosSet> out;
    if (nsos == 0) return out;
    EXPECT_EQ(TVKgetsos(model, &nm, nullptr, nullptr, nullptr, nullptr, 0, nsos), 0);
    std::vector<int> type(static_cast<size_t>(nsos)), beg(static_cast<size_t>(nsos)), ind(static_cast<size_t>(nm) + 1);
    std::vector<double> w(static_cast<size_t>(nm) + 1);
    EXPECT_EQ(TVKgetsos(model, &nm, type.data(), beg.data(), ind.data(), w.data(), 0, nsos), 0);
    for (int s = 0; s < nsos; s++) {
      int end = s + 1 < nsos ? beg[s + 1] : nm;
      out.push_back({type[s], std::vector<int>(ind.begin() + beg[s], ind.begin() + end),
                     std::vector<double>(w.begin() + beg[s], w.begin() + end)});
    }
    return out;
  }
  // The fingerprint of the fixture's LP loaded directly with other senses,
  // right-hand sides and matrix.
  int loadedfingerprint(const char *sense, const double *rhs, const int *vbeg, const int *vlen, const int *vind,
                        const double *vval) {
    const double obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10};
    TVKmodel *direct = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &direct, "direct", 3, 3, 1, 0.0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub,
                           nullptr, nullptr, nullptr),
              0);
    return direct ? fingerprintof(direct) : 0;
  }
  // The fingerprint of a second model of the same environment.
  int fingerprintof(TVKmodel *other) {
    EXPECT_EQ(TVKupdatemodel(other), 0);
    int fp = 0;
    EXPECT_EQ(TVKgetintattr(other, "Fingerprint", &fp), 0);
    TVKfreemodel(other);
    return fp;
  }
};

TEST_F(Structs, QuadraticTermsMergeCancelAndFollowTheModel) {
  newmodel(3);
  const int r1[] = {2, 1, 0, 1}, c1[] = {1, 2, 0, 1};
  const double v1[] = {1.5, 0.5, 1, 1e-14};
  ASSERT_EQ(TVKaddqpterms(model, 4, r1, c1, v1), 0);
  ASSERT_EQ(update(), 0);
  // Both orders of a pair sum into one entry; a tiny term is dropped.
  EXPECT_EQ(qterms(), (std::vector<QTerm>{{0, 0, 1}, {1, 2, 2}}));
  EXPECT_EQ(intattr("NumQNZs"), 2);
  // Queued terms add to the stored ones, and a sum of zero goes.
  const int r2[] = {2, 0}, c2[] = {1, 2};
  const double v2[] = {-2, 4};
  ASSERT_EQ(TVKaddqpterms(model, 2, r2, c2, v2), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(qterms(), (std::vector<QTerm>{{0, 0, 1}, {0, 2, 4}}));
  // Maximising keeps the terms in the host's terms.
  ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(qterms(), (std::vector<QTerm>{{0, 0, 1}, {0, 2, 4}}));
  const int r3[] = {1}, c3[] = {0};
  const double v3[] = {3};
  ASSERT_EQ(TVKaddqpterms(model, 1, r3, c3, v3), 0);
  ASSERT_EQ(update(), 0);
  // Within a row, stored entries come first, queued ones after them.
  EXPECT_EQ(qterms(), (std::vector<QTerm>{{0, 0, 1}, {0, 2, 4}, {0, 1, 3}}));
  // Deleting variable 1 takes its term along and renumbers the others.
  const int x1[] = {1};
  ASSERT_EQ(TVKdelvars(model, 1, x1), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(qterms(), (std::vector<QTerm>{{0, 0, 1}, {0, 1, 4}}));
  // Dropping the objective keeps terms queued after the drop only.
  ASSERT_EQ(TVKdelq(model), 0);
  const int d[] = {1};
  const double dv[] = {6};
  ASSERT_EQ(TVKaddqpterms(model, 1, d, d, dv), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(qterms(), (std::vector<QTerm>{{1, 1, 6}}));
  ASSERT_EQ(TVKaddqpterms(model, 1, d, d, dv), 0);
  ASSERT_EQ(TVKdelq(model), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(qterms(), (std::vector<QTerm>{}));
  EXPECT_EQ(intattr("NumQNZs"), 0);
}

TEST_F(Structs, SosMembersAreOrderedByWeightAtTheUpdate) {
  newmodel(5);
  const int types[] = {1, 2, 1, 2, 3};
  const int beg[] = {0, 3, 7, 11, 13};
  const int ind[] = {0, 1, 2, /**/ 0, 1, 2, 3, /**/ 0, 1, 2, 3, /**/ 4, 3, /**/ 2, 4};
  const double wt[] = {3, 1, 2, /**/ 1, 3, 2, 3, /**/ 1, 2, 2, 3, /**/ 2, 2, /**/ 5, 6};
  ASSERT_EQ(TVKaddsos(model, 5, 15, types, beg, ind, wt), 0);
  ASSERT_EQ(update(), 0) << msg();
  const std::vector<SosSet> want = {
      {1, {0, 2, 1}, {3, 2, 1}},        // up and down: sorted by decreasing weight
      {2, {3, 1, 2, 0}, {3, 3, 2, 1}},  // equal weights: the later member first
      {1, {0, 1, 2, 3}, {1, 2, 2, 3}},  // monotone: left alone despite equal weights
      {2, {4, 3}, {2, 2}},              // two members: left alone
      {3, {2, 4}, {5, 6}},              // any type is kept
  };
  EXPECT_EQ(sets(), want);
  const std::string dupwarn = "Warning: model has duplicate SOS weights (could lead to inconsistent results)\n";
  EXPECT_EQ(logged(dupwarn), 1);
  // An update without SOS changes checks nothing again.
  ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 0, 1), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(logged(dupwarn), 1);
}

TEST_F(Structs, SosFollowDeletionsOfSetsAndOfVariables) {
  newmodel(4);
  const int types[] = {1, 1, 2}, beg[] = {0, 2, 4}, ind[] = {0, 1, 1, 2, 0, 2, 3};
  const double wt[] = {1, 2, 1, 2, 1, 2, 3};
  ASSERT_EQ(TVKaddsos(model, 3, 7, types, beg, ind, wt), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(TVKsetintattrelement(model, "IISSOSForce", 2, 1), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(ints("IISSOSForce"), (std::vector<int>{-1, -1, 1}));
  const int first[] = {0};
  ASSERT_EQ(TVKdelsos(model, 1, first), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(sets(), (std::vector<SosSet>{{1, {1, 2}, {1, 2}}, {2, {0, 2, 3}, {1, 2, 3}}}));
  EXPECT_EQ(ints("IISSOSForce"), (std::vector<int>{-1, -1}));
  // A deleted member leaves its set with its weight; the others renumber.
  ASSERT_EQ(TVKdelvars(model, 1, first), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(sets(), (std::vector<SosSet>{{1, {0, 1}, {1, 2}}, {2, {1, 2}, {2, 3}}}));
  const int both[] = {0, 1};
  ASSERT_EQ(TVKdelsos(model, 2, both), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("NumSOS"), 0);
  EXPECT_EQ(TVKdelsos(model, 1, first), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(Structs, ConesAreCheckedAndFollowDeletedMembers) {
  newmodel(3);
  const int bad[] = {0, -1}, ok[] = {2, 0, 1};
  EXPECT_EQ(TVKaddcone(model, 2, bad), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Problem adding cone");
  EXPECT_EQ(TVKaddcone(model, 2, nullptr), TVK_ERROR_NULL_ARGUMENT);
  int plain = fingerprint();
  ASSERT_EQ(TVKaddcone(model, 3, ok), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_NE(fingerprint(), plain);
  const int x1[] = {1};
  ASSERT_EQ(TVKdelvars(model, 1, x1), 0);
  ASSERT_EQ(update(), 0);
  // The same as two variables with the cone (x2, x0) renumbered to (1, 0).
  TVKmodel *direct = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &direct, "direct", 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const int renum[] = {1, 0};
  ASSERT_EQ(TVKaddcone(direct, 2, renum), 0);
  EXPECT_EQ(fingerprint(), fingerprintof(direct));
}

TEST_F(Structs, DeletionsRemoveEachElementOnceAndRenumberTheRest) {
  loadlp();
  const int twice[] = {1, 1};
  ASSERT_EQ(TVKdelconstrs(model, 2, twice), 0);
  ASSERT_EQ(TVKdelconstrs(model, 1, twice), 0);
  const int x0[] = {0};
  ASSERT_EQ(TVKdelvars(model, 1, x0), 0);
  // Elements queued since the last update are deleted by their new index.
  const int x12[] = {1, 2};
  const double ones[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(model, 2, x12, ones, '<', 1, "gone"), 0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', "gonetoo"), 0);
  const int r3[] = {3}, x3[] = {3};
  ASSERT_EQ(TVKdelconstrs(model, 1, r3), 0);
  ASSERT_EQ(TVKdelvars(model, 1, x3), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(strs("ConstrName"), (std::vector<std::string>{"r0", "r2"}));
  EXPECT_EQ(strs("VarName"), (std::vector<std::string>{"x1", "x2"}));
  EXPECT_EQ(chars("Sense"), "<=");
  EXPECT_EQ(dbls("RHS"), (std::vector<double>{4, 3}));
  EXPECT_EQ(dbls("Obj"), (std::vector<double>{2, 3}));
  EXPECT_EQ(row(0), (Entries{{0, 2}}));
  EXPECT_EQ(row(1), (Entries{{1, 1}}));
  EXPECT_EQ(intattr("NumNZs"), 2);
  EXPECT_EQ(TVKdelconstrs(model, 1, twice + 0), 0);
  EXPECT_EQ(TVKdelvars(model, 1, x12 + 1), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Problem deleting variable");
  EXPECT_FALSE(queued());
}

TEST_F(Structs, CoefficientChangesKeepTheLastValueAndRemoveTinyOnes) {
  loadlp();
  struct Change {
    int row, col;
    double val;
  } changes[] = {
      {0, 0, 5},      // existing, changed twice: the last value stays
      {0, 0, 6},      //
      {0, 2, 0},      // missing and zero: nothing
      {1, 0, 1e-14},  // missing and tiny: nothing
      {2, 0, 1e-14},  // existing and tiny: removed
      {1, 1, -3},     // existing in a '>' row
      {2, 1, 7},      // missing: inserted
      {0, 1, 9},      // in a row that becomes '>' in the same update
  };
  std::vector<int> rows, cols;
  std::vector<double> vals;
  for (const Change &c : changes) {
    rows.push_back(c.row);
    cols.push_back(c.col);
    vals.push_back(c.val);
  }
  ASSERT_EQ(TVKchgcoeffs(model, static_cast<int>(rows.size()), rows.data(), cols.data(), vals.data()), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 0, '>'), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(row(0), (Entries{{0, 6}, {1, 9}}));
  EXPECT_EQ(row(1), (Entries{{1, -3}, {2, 1}}));
  EXPECT_EQ(row(2), (Entries{{1, 7}, {2, 1}}));
  EXPECT_EQ(coeff(2, 0), 0);
  EXPECT_EQ(intattr("NumNZs"), 6);
  // Stored in the model's own form: the same as loading the final rows.
  //   r0: 6 x0 + 9 x1 >= 4;  r1: -3 x1 + x2 >= 1;  r2: 7 x1 + x2 = 3
  const int vbeg[] = {0, 1, 4}, vlen[] = {1, 3, 2}, vind[] = {0, 0, 1, 2, 1, 2};
  const double vval[] = {6, 9, -3, 7, 1, 1}, rhs[] = {4, 1, 3};
  EXPECT_EQ(fingerprint(), loadedfingerprint(">>=", rhs, vbeg, vlen, vind, vval));
}

TEST_F(Structs, SenseChangesNegateTheStoredRowOnly) {
  loadlp();
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 0, '>'), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 7), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 1, '='), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 2, '<'), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(chars("Sense"), ">=<");
  EXPECT_EQ(dbls("RHS"), (std::vector<double>{7, 1, 3}));
  EXPECT_EQ(row(0), (Entries{{0, 1}, {1, 2}}));
  EXPECT_EQ(row(1), (Entries{{1, 1}, {2, 1}}));
  EXPECT_EQ(coeff(0, 1), 2);
  const int vbeg[] = {0, 2, 4}, vlen[] = {2, 2, 2}, vind[] = {0, 2, 0, 1, 1, 2};
  const double vval[] = {1, 1, 2, 1, 1, 1}, rhs[] = {7, 1, 3};
  EXPECT_EQ(fingerprint(), loadedfingerprint(">=<", rhs, vbeg, vlen, vind, vval));
  // And back: two flips give the loaded model again.
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 0, '<'), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 4), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 1, '>'), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 2, '='), 0);
  ASSERT_EQ(update(), 0);
  const double rhs0[] = {4, 1, 3};
  EXPECT_EQ(fingerprint(), loadedfingerprint("<>=", rhs0, vbeg, vlen, vind, vval));
}

}  // namespace
