// Netlib through the LP presolve with its aggregation (default parameters,
// presolve on): the presolved model solved by the simplex, postsolved, and
// the postsolved point, duals and reduced costs checked against the
// optimality conditions of the original model before any re-solve; the
// postsolved basis holds exactly m basic statuses and re-solves the model
// in no iteration (on every instance of a quick subset, on all but at most
// three of the whole set); the objective lies within 1e-9 relative of the
// published optimum. The run over every instance (TVK_NETLIB_ONLY, a
// comma-separated list, picks some) prints the rows and columns the
// aggregation removes per instance.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "../api/hostmodel.h"
#include "../io/optima.h"
#include "aggrfixture.h"
#include "presolve/redlog.h"

namespace {

using namespace aggrtest;

const std::vector<std::string> QUICK = {"afiro", "sc50a", "sc105",   "adlittle", "blend",  "share2b",
                                        "kb2",   "scagr7", "stocfor1", "boeing1",  "recipe", "agg"};

// Every instance of the folder, or those of TVK_NETLIB_ONLY.
std::vector<std::string> everyname() {
  std::vector<std::string> out;
  const char *only = std::getenv("TVK_NETLIB_ONLY");
  if (only && *only) {
    std::string list = only;
    size_t p = 0;
    while (p <= list.size()) {
      size_t q = list.find(',', p);
      if (q == std::string::npos) q = list.size();
      if (q > p) out.push_back(list.substr(p, q - p));
      p = q + 1;
    }
    return out;
  }
  std::string any = netlibfile("afiro.mps.gz");
  if (any.empty()) return out;
  for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(any).parent_path())) {
    std::string f = e.path().filename().string();
    if (f.ends_with(".mps.gz")) out.push_back(f.substr(0, f.size() - 7));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct AggrNetlib : Through {
  // Rows and columns the LP presolve removes with the given Aggregate.
  std::pair<int, int> removed(const std::string &file, int aggregate) {
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKreadmodel(env, file.c_str(), &h), 0);
    owned.push_back(h);
    TVKsetintparam(TVKgetenv(h), "OutputFlag", 0);
    TVKsetintparam(TVKgetenv(h), "Aggregate", aggregate);
    int status = -1;
    EXPECT_EQ(tvk::presolvelp(M(h), &counter, &status, 0), 0);
    tvk::PresolveRec *rec = M(h)->presolverec;
    if (!rec) return {0, 0};
    return {rec->counters[3], rec->counters[4]};
  }
  // The instances solved through presolve and checked; table: the whole
  // set, which may re-solve a few and prints what the aggregation removes.
  void through(const std::vector<std::string> &names, bool table);
};

void AggrNetlib::through(const std::vector<std::string> &names, bool table) {
  std::string folder = std::filesystem::path(netlibfile("afiro.mps.gz")).parent_path().string();
  if (folder.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  std::map<std::string, double> optima = tvktest::publishedoptima(folder);
  int totalrows = 0, totalcols = 0, aggrows = 0, aggcols = 0, resolved = 0;
  if (table) std::printf("%-10s %7s %7s %9s %9s %9s %9s\n", "instance", "rows", "cols", "removed", "removed", "by aggr", "by aggr");
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    std::string f = netlibfile(name + ".mps.gz");
    if (f.empty()) {
      ADD_FAILURE() << "no " << name;
      continue;
    }
    ASSERT_TRUE(optima.count(name)) << name;
    double optimum = optima[name];
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
    int m = M(h)->pdata->numconstrs, n = M(h)->pdata->numvars;
    int status = -1;
    ASSERT_EQ(tvk::presolvelp(M(h), &counter, &status, 0), 0);
    ASSERT_EQ(status, 0);
    tvk::PresolveRec *rec = M(h)->presolverec;
    ASSERT_NE(rec, nullptr);
    int rrows = rec->counters[3], rcols = rec->counters[4];
    Back b = solvethrough(h, &counter);
    ASSERT_EQ(b.status, tvk::STATUS_OPTIMAL);
    EXPECT_LE(std::fabs(b.obj - optimum), 1e-9 * std::max(1.0, std::fabs(optimum)));
    expectkkt(h, b.x, b.pi, b.rc, 1e-6);
    EXPECT_EQ(b.basic, m);
    // The quick instances re-solve from the postsolved basis in no
    // iteration; of all of them a few numerically hard ones may need some.
    if (!table) {
      EXPECT_EQ(b.reiters, 0);
    }
    resolved += b.reiters > 0;
    if (!table) continue;
    auto [r0, c0] = removed(f, 0);
    totalrows += m, totalcols += n, aggrows += rrows - r0, aggcols += rcols - c0;
    std::printf("%-10s %7d %7d %9d %9d %9d %9d\n", name.c_str(), m, n, rrows, rcols, rrows - r0, rcols - c0);
  }
  if (!table) return;
  EXPECT_LE(resolved, 3);
  std::printf("aggregation removed %d of %d rows (%.1f %%) and %d of %d columns (%.1f %%); %d re-solves\n", aggrows,
              totalrows, 100.0 * aggrows / std::max(totalrows, 1), aggcols, totalcols,
              100.0 * aggcols / std::max(totalcols, 1), resolved);
}

TEST_F(AggrNetlib, InstancesComeBackOptimalBeforeAnyReSolve) { through(QUICK, false); }

TEST_F(AggrNetlib, EveryInstanceComesBackOptimal) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  through(everyname(), true);
}

}  // namespace
