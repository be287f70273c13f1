// TVKoptimize as a host sees it through the public header: the banner and
// model header, silence under OutputFlag 0, the parameter sandbox, the
// objective limits of a maximisation, the MIP end-of-solve report, the
// refusals of the local target and the result file.
//
// A MIP with TimeLimit 0 stops at the first limit check of the MIP path,
// before any search, so it ends Time Limit with a full report: the cases
// that need a finished solve use it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

// Each test runs the same way: build a model on the fixture, set parameters on the model's own
// environment, clear `lines`, optimize, then compare the captured log and attributes. The helpers
// below search `lines`, whose entries keep their trailing newline, so exact matches must include
// "\n".
struct Optimize : ModelHost {
  TVKenv *menv() { return TVKgetenv(model); }
  void mip() {
    // Turns column 1 of the three-column LP into an integer variable. The new type is put in place
    // by update(), which has to come before the solve.
    loadlp();
    ASSERT_EQ(TVKsetcharattrelement(model, "VType", 1, 'I'), 0);
    ASSERT_EQ(update(), 0);
  }
  // Needs a loaded model, because the limit is set on that model's environment.
  void timelimitzero() { ASSERT_EQ(TVKsetdblparam(menv(), "TimeLimit", 0.0), 0); }
  // The captured log from the first line equal to `from` on.
  std::vector<std::string> from(const std::string &first) const {
    std::vector<std::string> out;
    bool on = false;
    for (const auto &l : lines) {
      // The flag stays on after the first match, so the matching line is element 0 of the result
      // and later repeats are kept. Without a match the result is empty.
      on = on || l == first;
      if (on) out.push_back(l);
    }
    return out;
  }
  bool anystarts(const std::string &prefix) const {
    for (const auto &l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Gives the position of the first exact match, or -1. Callers check the result before using it
  // as a subscript or doing arithmetic with it.
  int index(const std::string &text) const {
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i] == text) return static_cast<int>(i);
    return -1;
  }
};

std::string bannerline() {
  // Revision and platform come from the library at run time, so the expectation follows the build.
  // The version number is a literal and has to change together with the library's.
  return std::string("Torvek Optimizer version 13.0.3 build ") + TVKgitrevision() + " (" + TVKplatform() + ")\n";
}

TEST_F(Optimize, BannerAndModelHeaderLeadTheLog) {
  loadlp();
  ASSERT_EQ(TVKsetintparam(menv(), "Threads", 3), 0);
  // Drops anything logged during setup, so that index 0 is the first line of the solve itself.
  lines.clear();
  TVKoptimize(model);
  // Guards the fixed subscripts that follow; a short log fails here instead of reading past the
  // end.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], bannerline());
  EXPECT_EQ(lines[1], "\n");
  EXPECT_EQ(lines[2].rfind("CPU model: ", 0), 0u) << lines[2];
  int physical = 0, logical = 0, upto = 0;
  // sscanf returns the number of conversions, so 3 means all three numbers were read. The word
  // after the last number does not affect that count.
  ASSERT_EQ(std::sscanf(lines[3].c_str(), "Thread count: %d physical cores, %d logical processors, using up to %d threads",
                        &physical, &logical, &upto),
            3)
      << lines[3];
  EXPECT_GE(physical, 1);
  EXPECT_GE(logical, physical);
  EXPECT_EQ(upto, 3);
  int nd = index("Non-default parameters:\n");
  // The parameter block has to come after the four lines checked above. The test also rejects -1,
  // the result for a missing heading.
  ASSERT_GT(nd, 3);
  std::vector<std::string> listed;
  // Cuts each entry at its first space, which leaves the parameter name, and stops at the blank
  // line that closes the block. The comparison below is on an ordered vector, so a changed listing
  // order fails too.
  for (size_t i = nd + 1; i < lines.size() && lines[i] != "\n"; i++) listed.push_back(lines[i].substr(0, lines[i].find(' ')));
  // The fixture's LogToConsole 0 and the Threads set here, in table order.
  EXPECT_EQ(listed, (std::vector<std::string>{"LogToConsole", "Threads"}));
  int header = index("Optimize a model with 3 rows, 3 columns and 6 nonzeros (Min)\n");
  ASSERT_GT(header, nd);
  // The text needs 19 characters for the label, 2 for "0x", 8 digits, a newline and the
  // terminator: 31 of the 32 bytes.
  char fp[32];
  // The cast prints the fingerprint as an unsigned bit pattern, as %x expects; a value of -1 would
  // give 0xffffffff.
  std::snprintf(fp, sizeof fp, "Model fingerprint: 0x%08x\n", static_cast<unsigned>(fingerprint()));
  EXPECT_EQ(lines[header + 1], fp);
  EXPECT_EQ(lines[header + 2], "Model has 3 linear objective coefficients\n");
  EXPECT_GE(index("Coefficient statistics:\n"), header);
}

TEST_F(Optimize, MaximisationHeaderAndOnlyChangedParametersListed) {
  loadlp();
  ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(update(), 0);
  lines.clear();
  TVKoptimize(model);
  EXPECT_EQ(logged("Optimize a model with 3 rows, 3 columns and 6 nonzeros (Max)\n"), 1);
  int nd = index("Non-default parameters:\n");
  ASSERT_GE(nd, 0);
  EXPECT_EQ(lines[nd + 1].rfind("LogToConsole ", 0), 0u) << lines[nd + 1];
  // A blank line directly after the first entry shows that the list has exactly one. ModelSense
  // was changed as well, but it is an attribute and must not appear here.
  EXPECT_EQ(lines[nd + 2], "\n");
}

TEST_F(Optimize, FingerprintLineFollowsItsParameterAndTheWarmStart) {
  loadlp();
  // With the parameter at -1 the line is left out just for an LP that has a stored basis; a MIP
  // with the same basis still prints it. The values 0 and 1 force the line off and on.
  struct Case {
    const char *name;
    int fingerprint;  // TORV_PAR_FINGERPRINT
    bool basis;       // a stored basis: an LP re-solve
    bool integer;
    bool line;
  } cases[] = {
      {"automatic LP", -1, false, false, true},
      {"never", 0, false, false, false},
      {"automatic LP with a basis", -1, true, false, false},
      {"always, with a basis", 1, true, false, true},
      {"automatic MIP with a basis", -1, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case from a new model, so neither a basis nor an integer type is carried over
    // from the case before.
    TVKfreemodel(model);
    c.integer ? mip() : loadlp();
    ASSERT_EQ(TVKsetintparam(menv(), "TORV_PAR_FINGERPRINT", c.fingerprint), 0);
    if (c.basis) {
      const int vb[] = {0, 0, 0}, cb[] = {-1, -1, -1};
      ASSERT_EQ(TVKsetintattrarray(model, "VBasis", 0, 3, vb), 0);
      ASSERT_EQ(TVKsetintattrarray(model, "CBasis", 0, 3, cb), 0);
      ASSERT_EQ(update(), 0);
    }
    // Just the MIP case is cut short; the LP cases solve to their end.
    if (c.integer) timelimitzero();
    lines.clear();
    TVKoptimize(model);
    EXPECT_EQ(anystarts("Model fingerprint: 0x"), c.line);
  }
}

// Collects message texts in the vector passed as usrdata, which must outlive every solve that runs
// with this callback. Calls for other events are ignored.
int messagecb(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_MESSAGE) return 0;
  char *text = nullptr;
  // The pointer is used only after a successful query that returned a text. emplace_back builds a
  // std::string from it, so the collected messages do not depend on the solver's buffer.
  if (TVKcbget(cbdata, where, TVK_CB_MSG_STRING, &text) == 0 && text)
    static_cast<std::vector<std::string> *>(usrdata)->emplace_back(text);
  return 0;
}

TEST_F(Optimize, OutputFlagZeroSilencesTheLogButNotAHostCallback) {
  mip();
  timelimitzero();
  ASSERT_EQ(TVKsetintparam(menv(), "OutputFlag", 0), 0);
  lines.clear();
  ASSERT_EQ(TVKoptimize(model), 0);
  // The streamed lines.front() is evaluated only when the expectation fails, that is when there is
  // a first line; an empty log never reaches it.
  EXPECT_TRUE(lines.empty()) << lines.front();

  std::vector<std::string> messages;
  // The same model is solved a second time with OutputFlag still 0, so the callback is the one
  // difference between the two runs.
  ASSERT_EQ(TVKsetcallbackfunc(model, messagecb, &messages), 0);
  ASSERT_EQ(TVKoptimize(model), 0);
  EXPECT_TRUE(lines.empty());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), bannerline());
  bool report = false;
  for (const auto &m : messages) report = report || m == "Time limit reached\n";
  EXPECT_TRUE(report);
}

TEST_F(Optimize, TimeLimitBeforeTheSearchEndsWithTheFullReport) {
  mip();
  timelimitzero();
  lines.clear();
  // Reaching the limit is not an error: the call returns 0 and the Status attribute carries the
  // reason for stopping.
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  EXPECT_EQ(intattr("Status"), TVK_TIME_LIMIT);
  EXPECT_EQ(intattr("SolCount"), 0);
  EXPECT_EQ(logged("Variable types: 2 continuous, 1 integer (0 binary)\n"), 1);
  std::vector<std::string> tail = from("Solution count 0\n");
  // The size of exactly 4 also proves that nothing is logged after the objective line.
  ASSERT_EQ(tail.size(), 4u);
  EXPECT_EQ(tail[1], "\n");
  EXPECT_EQ(tail[2], "Time limit reached\n");
  EXPECT_EQ(tail[3], "Best objective -, best bound -, gap -\n");
  int explored = -1;
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].rfind("Explored 0 nodes (0 simplex iterations) in ", 0) == 0) explored = static_cast<int>(i);
  // Strictly greater than 0, because the line before this one is read next.
  ASSERT_GT(explored, 0);
  EXPECT_EQ(lines[explored - 1], "\n");
  double seconds = -1, work = -1;
  ASSERT_EQ(std::sscanf(lines[explored].c_str(), "Explored 0 nodes (0 simplex iterations) in %lf seconds (%lf work units)",
                        &seconds, &work),
            2);
  EXPECT_GE(seconds, 0.0);
  // Compared exactly: no node and no iteration was processed, so no work may be counted, while the
  // elapsed time may be any non-negative value.
  EXPECT_EQ(work, 0.0);
  int threads = 0, available = 0;
  ASSERT_EQ(std::sscanf(lines[explored + 1].c_str(), "Thread count was %d (of %d available processors)", &threads,
                        &available),
            2);
  EXPECT_EQ(threads, 1);
  EXPECT_GE(available, 1);
  EXPECT_GE(dblattr("Runtime"), 0.0);
}

TEST_F(Optimize, MessagesOnHintsPrioritiesAndPartitions) {
  // `set` makes its changes before update() and does not check return codes; a setter that failed
  // would show up as a missing line. The zero priorities case shows that explicitly stored zeros
  // still get a message.
  struct Case {
    const char *name;
    std::function<void(TVKmodel *)> set;
    const char *line;
  } cases[] = {
      {"hint", [](TVKmodel *m) { TVKsetdblattrelement(m, "VarHintVal", 0, 1.0); }, "Using variable hints.\n"},
      {"ignored hint",
       [](TVKmodel *m) {
         // The hint is stored as well as ignored, since without one there would be nothing for the
         // message to report.
         TVKsetdblattrelement(m, "VarHintVal", 0, 1.0);
         TVKsetintparam(TVKgetenv(m), "TORV_PAR_IGNOREHINTS", 1);
       },
       "Ignoring variable hints.\n"},
      {"priority", [](TVKmodel *m) { TVKsetintattrelement(m, "BranchPriority", 1, 5); }, "Using branch priorities.\n"},
      {"zero priorities", [](TVKmodel *m) { TVKsetintattrelement(m, "BranchPriority", 1, 0); },
       "Using branch priorities (all 0).\n"},
      {"partition", [](TVKmodel *m) { TVKsetintattrelement(m, "Partition", 1, 2); }, "Using partitions.\n"},
      {"partition without placement",
       [](TVKmodel *m) {
         TVKsetintattrelement(m, "Partition", 1, 2);
         TVKsetintparam(TVKgetenv(m), "PartitionPlace", 0);
       },
       "Ignoring partitions.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKfreemodel(model);
    mip();
    c.set(model);
    ASSERT_EQ(update(), 0);
    timelimitzero();
    lines.clear();
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    EXPECT_EQ(logged(c.line), 1);
  }
}

// Parameters read and changed from inside the solve by a message callback.
struct Probe {
  // `env` is handed to `act`, so an action can read parameters while the solve has them changed. A
  // Probe is a local of its test and is reached through usrdata, so it must live until the solve
  // returns.
  TVKenv *env;
  const char *at;  // prefix of the log line at which the probe acts
  std::function<void(TVKenv *)> act;
  // Makes the action run at most once, and lets a test tell an action that never ran from one that
  // saw unexpected values.
  bool done = false;
};

int probecb(TVKmodel *, void *cbdata, int where, void *usrdata) {
  auto *p = static_cast<Probe *>(usrdata);
  char *text = nullptr;
  // The conditions are tested from left to right: the text is queried for message events alone,
  // and no more once the probe has acted.
  if (where != TVK_CB_MESSAGE || p->done || TVKcbget(cbdata, where, TVK_CB_MSG_STRING, &text) || !text) return 0;
  // Compares just the length of the prefix, so "Explored " matches "Explored 0 nodes (0 simplex
  // iterations) in ...".
  if (std::strncmp(text, p->at, std::strlen(p->at)) != 0) return 0;
  // Set before the action runs, so a message raised from within the action, for example by a
  // nested optimize call, cannot start it again.
  p->done = true;
  p->act(p->env);
  return 0;
}

int intparam(TVKenv *env, const char *name) {
  // A value no test expects, so a failed read cannot pass for a real setting. EXPECT is used
  // because gtest's ASSERT macros cannot return from a function with a result.
  int v = -12345;
  EXPECT_EQ(TVKgetintparam(env, name, &v), 0) << name;
  return v;
}

double dblparam(TVKenv *env, const char *name) {
  double v = -12345;
  EXPECT_EQ(TVKgetdblparam(env, name, &v), 0) << name;
  return v;
}

TEST_F(Optimize, TheSandboxGivesBackWhatTheSolveChanged) {
  mip();
  timelimitzero();
  ASSERT_EQ(TVKsetintparam(menv(), "MIPFocus", 1), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "UpdateMode", 0), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "StartNumber", 0), 0);
  int inside[5] = {};
  double heuristics = 0;
  // The "Explored " line belongs to the closing report, so reading here shows that the derived
  // values are still in force late in the solve.
  Probe probe{menv(), "Explored ", [&](TVKenv *e) {
                inside[0] = intparam(e, "CutPasses");
                inside[1] = intparam(e, "Cuts");
                inside[2] = intparam(e, "DualReductions");
                inside[3] = intparam(e, "LPWarmStart");
                heuristics = dblparam(e, "Heuristics");
              }};
  ASSERT_EQ(TVKsetcallbackfunc(model, probecb, &probe), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  ASSERT_TRUE(probe.done);
  EXPECT_EQ(inside[0], 5);  // MIPFocus 1
  EXPECT_EQ(inside[1], 1);
  EXPECT_EQ(inside[2], 0);  // Presolve 0
  EXPECT_EQ(inside[3], 1);  // every MIP
  EXPECT_EQ(heuristics, 0.2);
  // The test never set these five parameters, so after the solve they must read as they did before
  // it, not as the values seen inside.
  EXPECT_EQ(intparam(menv(), "CutPasses"), -1);
  EXPECT_EQ(intparam(menv(), "Cuts"), -1);
  EXPECT_EQ(intparam(menv(), "DualReductions"), 1);
  EXPECT_EQ(intparam(menv(), "LPWarmStart"), -1);
  EXPECT_EQ(dblparam(menv(), "Heuristics"), 0.05);
  // The settings the derived values came from are the host's own and must survive unchanged.
  EXPECT_EQ(intparam(menv(), "MIPFocus"), 1);
  EXPECT_EQ(intparam(menv(), "Presolve"), 0);
}

TEST_F(Optimize, DeprecatedMethodRunsAsConcurrentAndReadsBackUnchanged) {
  mip();
  timelimitzero();
  ASSERT_EQ(TVKsetintparam(menv(), "Method", 5), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "ConcurrentMethod", 1), 0);
  int inside[2] = {};
  // Both parameters read 3 during the solve, whatever the host stored; the checks after it expect
  // the stored 5 and 1 again.
  Probe probe{menv(), "Explored ", [&inside](TVKenv *e) {
                inside[0] = intparam(e, "Method");
                inside[1] = intparam(e, "ConcurrentMethod");
              }};
  ASSERT_EQ(TVKsetcallbackfunc(model, probecb, &probe), 0);
  lines.clear();
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  EXPECT_EQ(logged("Warning: Method TVK_METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX (5) has been deprecated.\n"), 1);
  EXPECT_EQ(logged("Warning: Ignoring non-default concurrent method 1.\n"), 1);
  ASSERT_TRUE(probe.done);
  EXPECT_EQ(inside[0], 3);
  EXPECT_EQ(inside[1], 3);
  EXPECT_EQ(intparam(menv(), "Method"), 5);
  EXPECT_EQ(intparam(menv(), "ConcurrentMethod"), 1);
}

TEST_F(Optimize, ObjectiveLimitsOfAMaximisationAreNegatedForTheSolveOnly) {
  // The minimisation pass is the control: the same limits must keep their sign there, so `sense`
  // serves as the factor in the expected values.
  for (int sense : {-1, 1}) {
    SCOPED_TRACE(sense == -1 ? "maximise" : "minimise");
    TVKfreemodel(model);
    mip();
    ASSERT_EQ(TVKsetintattr(model, "ModelSense", sense), 0);
    ASSERT_EQ(update(), 0);
    timelimitzero();
    ASSERT_EQ(TVKsetdblparam(menv(), "Cutoff", 100.0), 0);
    ASSERT_EQ(TVKsetdblparam(menv(), "BestObjStop", 50.0), 0);
    double inside[3] = {};
    // Reads at the model header, which shows that the limits are already converted when that line
    // is logged.
    Probe probe{menv(), "Optimize a model", [&inside](TVKenv *e) {
                  inside[0] = dblparam(e, "Cutoff");
                  inside[1] = dblparam(e, "BestObjStop");
                  inside[2] = dblparam(e, "BestBdStop");
                }};
    ASSERT_EQ(TVKsetcallbackfunc(model, probecb, &probe), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    ASSERT_TRUE(probe.done);
    // The cutoff is loosened by a relative 1e-10 in the direction that
    // keeps solutions at the cutoff.
    EXPECT_NEAR(inside[0], sense * 100.0, 1e-7);
    // The shift is 100 * 1e-10 = 1e-8. That is inside the 1e-7 band allowed above, yet far larger
    // than the spacing of doubles near 100, so an unshifted cutoff is told apart reliably.
    EXPECT_NE(inside[0], sense * 100.0);
    // This limit is negated without any loosening, so it compares exactly: -50 when maximising, 50
    // when minimising.
    EXPECT_EQ(inside[1], sense * 50.0);
    EXPECT_EQ(inside[2], 1e100);  // no limit stays no limit
    EXPECT_EQ(dblparam(menv(), "Cutoff"), 100.0);
    EXPECT_EQ(dblparam(menv(), "BestObjStop"), 50.0);
    EXPECT_EQ(dblparam(menv(), "BestBdStop"), 1e100);
  }
}

TEST_F(Optimize, LocalTargetRefusalsEndTheSolveWithoutAReport) {
  struct Case {
    const char *name;
    // Takes the fixture rather than the model, because each case builds its own model through the
    // fixture's helpers.
    std::function<void(Optimize &)> make;
    int code;
    const char *text;
  } cases[] = {
      {"integer variable", [](Optimize &t) { t.mip(); }, TVK_ERROR_NOT_FOR_MIP,
       "Local optimization cannot be used for discrete problems or SOS constraints"},
      {"SOS",
       [](Optimize &t) {
         t.loadlp();
         // One set of type 1 that starts at position 0 and holds columns 0 and 1 with weights 1
         // and 2.
         const int types[] = {1}, beg[] = {0}, ind[] = {0, 1};
         const double wt[] = {1, 2};
         TVKaddsos(t.model, 1, 2, types, beg, ind, wt);
         t.update();
       },
       TVK_ERROR_NOT_FOR_MIP, "Local optimization cannot be used for discrete problems or SOS constraints"},
      {"piecewise-linear objective",
       [](Optimize &t) {
         t.loadlp();
         // The points (0, 0) and (10, 5) form a single segment of slope 0.5; even that counts as a
         // piecewise-linear objective.
         const double x[] = {0, 10}, y[] = {0, 5};
         TVKsetpwlobj(t.model, 0, 2, x, y);
         t.update();
       },
       TVK_ERROR_NOT_FOR_MIP, "Local optimization cannot be used with piecewise linear objective"},
      {"two objectives",
       [](Optimize &t) {
         t.loadlp();
         TVKsetintattr(t.model, "NumObj", 2);
         t.update();
       },
       TVK_ERROR_NOT_SUPPORTED, "Local optimization cannot be used with multiple objectives"},
      {"lazy constraint",
       [](Optimize &t) {
         t.loadlp();
         TVKsetintattrelement(t.model, "Lazy", 1, 1);
         t.update();
       },
       TVK_ERROR_NOT_SUPPORTED, "Local optimization cannot be used with lazy constraints"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKfreemodel(model);
    // Clears the freed pointer before `make` runs, since `make` could fail before it has stored a
    // new model.
    model = nullptr;
    c.make(*this);
    // A failed ASSERT inside `make` leaves just that helper, so the test has to stop here itself.
    ASSERT_FALSE(HasFatalFailure());
    // An earlier solve leaves a MIP result; the refused one reports nothing from it.
    if (std::string(c.name) == "integer variable") {
      // The limit stays at 0 for the second solve too, which must nevertheless end with the
      // refusal and not with a time limit.
      timelimitzero();
      ASSERT_EQ(TVKoptimize(model), 0) << msg();
      ASSERT_EQ(logged("Time limit reached\n"), 1);
    }
    ASSERT_EQ(TVKsetintparam(menv(), "OptimalityTarget", 1), 0);
    // A non-default Method gives the warning checked below a reason to appear; its absence shows
    // that the refusal comes first.
    ASSERT_EQ(TVKsetintparam(menv(), "Method", 1), 0);
    lines.clear();
    EXPECT_EQ(TVKoptimize(model), c.code);
    EXPECT_EQ(msg(), c.text);
    // The model header is still logged, so the refusal falls after the header and before any
    // closing report.
    EXPECT_EQ(logged("Optimize a model with 3 rows, 3 columns and 6 nonzeros (Min)\n"), 1);
    EXPECT_FALSE(anystarts("Explored "));
    EXPECT_FALSE(anystarts("Time limit reached"));
    EXPECT_FALSE(anystarts("Warning: Method parameter currently ignored"));
  }
}

// Owns a fresh directory for the length of a scope. The destructor also runs when a failed ASSERT
// leaves the test early.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/tvkoptXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
  }
};

TEST_F(Optimize, ResultFileIsWrittenAndAFailedWriteIsTheCallsError) {
  TempDir dir;
  mip();
  timelimitzero();
  std::string good = dir.path + "/result.mps";
  ASSERT_EQ(TVKsetstrparam(menv(), "ResultFile", good.c_str()), 0);
  lines.clear();
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  EXPECT_EQ(logged("Wrote requested result file '" + good + "'\n"), 1);
  EXPECT_EQ(access(good.c_str(), R_OK), 0);
  TVKmodel *back = nullptr;
  // Reading the file back shows that it holds a usable model with the three columns, not merely
  // that a file exists. The test frees this second model itself.
  ASSERT_EQ(TVKreadmodel(env, good.c_str(), &back), 0);
  int n = 0;
  EXPECT_EQ(TVKgetintattr(back, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
  TVKfreemodel(back);

  // The folder "missing" is never created, so the path cannot be opened for writing.
  std::string bad = dir.path + "/missing/result.mps";
  ASSERT_EQ(TVKsetstrparam(menv(), "ResultFile", bad.c_str()), 0);
  lines.clear();
  // The return code reports the failed write even though the solve stopped in the same ordinary
  // way as the first one.
  EXPECT_EQ(TVKoptimize(model), TVK_ERROR_FILE_WRITE);
  EXPECT_EQ(logged("Warning: unable to write requested result file '" + bad + "'\n"), 1);
  EXPECT_NE(msg().find(bad), std::string::npos) << msg();
  // The solve itself finished; its results stay readable.
  EXPECT_EQ(intattr("Status"), TVK_TIME_LIMIT);
}

TEST_F(Optimize, CallbackSummaryCountsTheHostsCalls) {
  mip();
  timelimitzero();
  std::vector<std::string> messages;
  ASSERT_EQ(TVKsetcallbackfunc(model, messagecb, &messages), 0);
  lines.clear();
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  double calls = -1, seconds = -1;
  bool found = false;
  // Once a line has matched, the short circuit skips sscanf for the later ones, so the two numbers
  // are not overwritten.
  for (const auto &l : lines)
    found = found || std::sscanf(l.c_str(), "User-callback calls %lf, time in user-callback %lf sec", &calls,
                                 &seconds) == 2;
  ASSERT_TRUE(found);
  // Every line before the summary went to the callback as a message.
  EXPECT_GE(calls, static_cast<double>(messages.size()) - 2);
  EXPECT_GT(calls, 10);
  EXPECT_GE(seconds, 0.0);
}

TEST_F(Optimize, TerminateFromACallbackInterruptsThisSolveOnly) {
  mip();
  // No time limit is set for this solve, so the interrupted status can be put down to the request
  // made at the model header.
  Probe probe{menv(), "Optimize a model", [this](TVKenv *) { TVKterminate(model); }};
  ASSERT_EQ(TVKsetcallbackfunc(model, probecb, &probe), 0);
  lines.clear();
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  EXPECT_EQ(intattr("Status"), TVK_INTERRUPTED);
  EXPECT_EQ(logged("Solve interrupted\n"), 1);
  // The next solve starts with the request cleared.
  ASSERT_EQ(TVKsetcallbackfunc(model, nullptr, nullptr), 0);
  // Running into the limit gives a status different from the interrupted one, so a request left
  // over from the first solve would show.
  timelimitzero();
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  EXPECT_EQ(intattr("Status"), TVK_TIME_LIMIT);
}

TEST_F(Optimize, LazyOverrideHoldsForTheSolveOnly) {
  // With the stored values 0, 1 and -1, the override 2 must read as 0, 2, -1 during the solve and
  // the override 0 as 0, 0, -1.
  for (int value : {2, 0}) {
    SCOPED_TRACE(value);
    TVKfreemodel(model);
    mip();
    ASSERT_EQ(TVKsetintattrelement(model, "Lazy", 1, 1), 0);
    ASSERT_EQ(TVKsetintattrelement(model, "Lazy", 2, -1), 0);
    ASSERT_EQ(update(), 0);
    timelimitzero();
    ASSERT_EQ(TVKsetintparam(menv(), "TORV_PAR_LAZYATTR", value), 0);
    // -9 matches none of the expected values, so a query that leaves its target untouched is
    // noticed.
    int inside[3] = {-9, -9, -9};
    Probe probe{menv(), "Explored ", [this, &inside](TVKenv *) {
                  for (int i = 0; i < 3; i++) TVKgetintattrelement(model, "Lazy", i, &inside[i]);
                }};
    ASSERT_EQ(TVKsetcallbackfunc(model, probecb, &probe), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    ASSERT_TRUE(probe.done);
    // Positive values read as the parameter's; others stay.
    EXPECT_EQ(inside[0], 0);
    EXPECT_EQ(inside[1], value);
    EXPECT_EQ(inside[2], -1);
    // After the solve the attribute must show the stored values again, without a trace of the
    // override.
    EXPECT_EQ(ints("Lazy"), (std::vector<int>{0, 1, -1}));
  }
}

TEST_F(Optimize, AModelBeingOptimizedRefusesASecondOptimize) {
  mip();
  timelimitzero();
  int inner = -1;
  // The nested call is made from a callback of the running solve. It must be refused by its return
  // code, while the outer solve goes on and still returns 0.
  Probe probe{menv(), "Optimize a model", [this, &inner](TVKenv *) { inner = TVKoptimize(model); }};
  ASSERT_EQ(TVKsetcallbackfunc(model, probecb, &probe), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  ASSERT_TRUE(probe.done);
  EXPECT_EQ(inner, TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
}

}  // namespace
