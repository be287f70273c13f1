// The MIP progress log. Every line goes through the log routine of the
// record's environment; objective values are shown in the user's sense.
#include "mip/miplog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/log.h"
#include "mip/decomp.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/numeric.h"
#include "solve/scenariosearch.h"

namespace tvk {

namespace {

// Turns the state of a MIP search into fixed-width text lines. For most lines gatherlogprogress
// first reduces the record to plain figures; a printer then decides whether a line is due, writes
// a missing table header, formats the columns into stack buffers of BUF bytes and logs the result.
// The top record holds what the printers share: headerdone, the display mode, the timer and
// lastlogtime, which logintervalopen compares with the clock and markprinted renews. Objectives
// stay minimisation values, with magnitudes of 1e100 for none or infinite, until the sense is
// applied at formatting. logmipheader and logdistmipline keep no such state and leave the pacing
// to their caller.
constexpr size_t BUF = 64;

// Factor from internal minimisation values to the user's: modelsense -1 gives -1, so an internal
// -42 is logged as 42. Any other value, 0 included, counts as minimisation.
double senseof(const MipWork *mip) { return mip->model->pdata->modelsense == -1 ? -1.0 : 1.0; }

// The reduced line of concurrent display shows the best of the instances;
// concurrent MIP solving sets that mode, and no environment carries it yet.
int concurrentdisplay(const Env *) { return 0; }

// Callers pass the top record, so lines of nested records are timed on one clock and stay
// comparable with lastlogtime.
double logseconds(MipWork *t, WorkCounter *counter) { return worktimerwall(&t->timer, counter); }

void itpernode(char *buf, double iters, double N, const char *none) {
  if (N == 0) {
    std::snprintf(buf, BUF, "%s", none);
    return;
  }
  double v = iters / N;
  std::snprintf(buf, BUF, v >= 99.5 ? "%.0f" : "%.1f", v);
}

// Rounds down, so a line does not show a second that has not passed yet: 12.9 becomes 12s, where
// %.0f alone would give 13s.
void timetext(char *buf, double s) { std::snprintf(buf, BUF, "%.0fs", std::floor(s)); }

// The BestBd column of node lines.
void boundtext(char *buf, double b1, double sense) {
  // The limits are tested on the internal value, before the sense is applied. After the sign flip
  // of a maximisation model an infinite bound would match the opposite text.
  if (b1 >= 1e100) std::snprintf(buf, BUF, "infeasible");
  else if (b1 <= -1e100) std::snprintf(buf, BUF, "-");
  else formatlognum(buf, 10, b1 * sense);
}

// An incumbent of 1e100 means no solution yet and shows as a dash. This test also comes before the
// sign flip, which would turn the marker into -1e100.
void incumbenttext(char *buf, double I, double sense) {
  if (I < 1e100) formatlognum(buf, 10, I * sense);
  else std::snprintf(buf, BUF, "-");
}

// Restarts the display interval. A printer calls it after its line, because logintervalopen tests
// the clock but does not move lastlogtime itself.
void markprinted(MipWork *t, WorkCounter *counter) { t->lastlogtime = logseconds(t, counter); }

// Common tail of the node, progress and advance lines: the callers format the columns, this
// routine adds the time and stamps the line. The widths must match the header text and the "*" and
// "H" formats, which leave blanks for the columns they lack.
void printnormal(MipWork *t, double N, double U, const char *node, int depth, const char *intinf, const char *inc,
                 const char *bd, const char *gap, const char *itn, WorkCounter *counter) {
  char tm[BUF];
  timetext(tm, logseconds(t, counter));
  logprintf(mipenv(t), " %5.0f %5.0f %10s %4d %4s %10s %10s %6s %5s %5s\n", N, U, node, depth, intinf, inc, bd, gap,
            itn, tm);
  markprinted(t, counter);
}

}  // namespace

// Fits x into w characters by trading decimals for integer digits. The buffer must hold BUF bytes,
// as that size is passed to snprintf whatever the caller declared.
void formatlognum(char *buf, int w, double x) {
  if (x != 0.0) {
    // For values of at least 1, k is the number of digits before the point: 12345.678 gives
    // int(4.09) + 1 = 5. Smaller values give k of 1 or less and take the fixed format at the end.
    // Zero is kept out because its logarithm is infinite.
    int k = static_cast<int>(std::log10(std::fabs(x))) + 1;
    if (k > 7) {
      // Eight or more digits need the exponent form. With w = 10, 123456789 first gives 1.235e+08,
      // one character short, so it is written again as 1.2346e+08; the negative value already
      // fills the width with its sign and keeps three decimals.
      std::snprintf(buf, BUF, "%.*e", w - 7, x);
      if (static_cast<int>(std::strlen(buf)) < w) std::snprintf(buf, BUF, "%.*e", w - 6, x);
      return;
    }
    if (k > 3) {
      // One place goes to the point and, for negative values, one to the sign. With w = 10 and k =
      // 5, 12345.678 gets four decimals (12345.6780) and -12345.678 gets three, both ten
      // characters wide.
      int d = x > 0 ? w - 1 - k : w - 2 - k;
      double p = std::pow(10.0, d);
      double v = std::round(x * p) / p;
      std::snprintf(buf, BUF, "%.*f", v > 0 ? w - 1 - k : w - 2 - k, v);
      return;
    }
  }
  // Up to three integer digits leave room for w - 5 decimals and a sign: with w = 10, -123.456
  // becomes -123.45600. Rounding first makes ties go away from zero rather than follow the printf
  // rule.
  double p = std::pow(10.0, w - 5);
  double v = std::round(x * p) / p;
  std::snprintf(buf, BUF, "%.*f", w - 5, v);
}

void formatloggap(char *buf, double bound, double incumbent) {
  double g = computemipgap(1, bound, incumbent);
  // A gap of 100 (10000%) or more is shown as unknown. NaN needs its own test, since it fails
  // every comparison and would otherwise fall through to the last format.
  if (g == 1e100 || g >= 100 || std::isnan(g)) std::snprintf(buf, BUF, "-");
  else if (g >= 0.995) std::snprintf(buf, BUF, "%.0f%%", 100 * g);
  else if (g >= 0.0995) std::snprintf(buf, BUF, "%.1f%%", 100 * g);
  else std::snprintf(buf, BUF, "%.2f%%", 100 * g);
}

// Prints the table header once per top record. Printers call it just before their first table
// line, and headerdone also tells logheursolwith and logmiptotaltime that the table has begun.
void logtreeheader(MipWork *mip) {
  MipWork *t = mip->top;
  Env *env = mipenv(t);
  if (t->headerdone) return;
  t->headerdone = 1;
  logprintf(env, "\n");
  // With a display mode set, the incumbent column shows the pruning objective instead of the best
  // solution, so the heading names scenario or pool bounds and marks that column "Worst".
  if (t->displaymode) {
    if (scenindicators(t->model->pdata) > 0)
      logprintf(env, "    Nodes    |    Current Node    |    Scenario Obj. Bounds   |     Work\n");
    else
      logprintf(env, "    Nodes    |    Current Node    |      Pool Obj. Bounds     |     Work\n");
    logprintf(env, "             |                    |   Worst                   |\n");
  } else {
    logprintf(env, "    Nodes    |    Current Node    |     Objective Bounds      |     Work\n");
  }
  logprintf(env, " Expl Unexpl |  Obj  Depth IntInf | Incumbent    BestBd   Gap | It/Node Time\n");
  logprintf(env, "\n");
}

// Header for the lines of logdistmipline, with ParUtil where the other table has It/Node. It
// neither reads nor sets headerdone, so the caller has to see that it is printed once.
void logmipheader(Env *env) {
  logprintf(env, "\n");
  logprintf(env, "    Nodes    |    Current Node    |     Objective Bounds      |     Work\n");
  logprintf(env, " Expl Unexpl |  Obj  Depth IntInf | Incumbent    BestBd   Gap | ParUtil Time\n");
  logprintf(env, "\n");
}

// Divides the clock into slots of the display interval and opens when the slot differs from that
// of the last line. With 5 seconds, a line at 4.9 allows the next at 5.1, but one at 5.1 blocks
// until 10. An OutputFlag of 2 or more lifts the limit, and a non-positive interval counts as 5.
int logintervalopen(MipWork *top, WorkCounter *counter) {
  Env *env = mipenv(top);
  if (env->OutputFlag >= 2) return 1;
  double di = env->DisplayInterval > 0 ? env->DisplayInterval : 5;
  double t = worktimerwalllazy(&top->timer, counter);
  return std::floor(t / di) != std::floor(top->lastlogtime / di) ? 1 : 0;
}

// Takes one snapshot for a whole line, so its columns and the gap come from the same figures. The
// values keep the internal sense.
LogProgress gatherlogprogress(MipWork *mip) {
  LogProgress p{};
  p.incumbent = getincumbentobj(mip);
  p.bound0 = getbestbound(mip, 0);
  p.bound1 = getbestbound(mip, 1);
  p.unexplored = getopennodecount(mip);
  p.explored = getnodecount(mip);
  p.iterations = getitercount(mip) - mip->top->iters2;
  // While the rotation over independent components runs, the whole
  // model's progress is the sum over the components.
  if (const DecompProgress *d = mip->top->decompprogress) {
    // Both values are lower bounds in the internal sense, so the larger is the tighter: component
    // sums of 10 + 5 beat a record bound of 12. The counts below are replaced rather than
    // combined, as the sums stand for the whole model.
    p.bound0 = std::max(p.bound0, d->cboundsum + d->cbound);
    p.bound1 = std::max(p.bound1, d->boundsum + d->bound);
    p.unexplored = d->opensum + d->opennodes;
    p.explored = d->nodesum + d->nodes;
    p.iterations = d->itersum + d->iters - mip->top->iters2;
  }
  return p;
}

// Reads the node's facts and passes them on; a missing node or a failing query gives no line. The
// event is filled by position, so its order must follow the fields of LogNodeEvent.
void lognode(MipWork *R, NodeHandle *node, WorkCounter *counter) {
  Env *env = mipenv(R);
  NodeFacts f{};
  if (!node || getnodefacts(env, node, &f)) return;
  LogNodeEvent ev{f.status, f.depth, f.relaxobj, f.intinf, f.newincumbent, f.isroot};
  lognodeevent(R, ev, gatherlogprogress(R), counter);
  // The condition is the one that makes lognodeevent print a "*" line. Clearing the mark
  // afterwards keeps a later call for the same node from announcing the incumbent again.
  if (f.newincumbent && R->top->displaymode == 0) clearnewincumbentmark(env, node);
}

// Chooses between a "*" line, which skips the interval test, and a normal node line, which must
// first pass the tests below. The depth offset of R is added, so a nested record's nodes show
// their depth in the whole search.
void lognodeevent(MipWork *R, const LogNodeEvent &ev, const LogProgress &p, WorkCounter *counter) {
  MipWork *T = R->top;
  Env *env = mipenv(T);
  double sense = senseof(R);
  double N = p.explored, U = p.unexplored, I = p.incumbent;
  int depth = ev.depth + R->depthoffset;
  bool star = ev.newincumbent && T->displaymode == 0;
  if (!star) {
    bool print;
    // While components are being solved, the interval alone decides. Otherwise a root prints while
    // the explored count has not passed nodemark, and other nodes print at the count contnodes,
    // before any node is counted, or when the interval is open.
    if (T->decomprunning) print = logintervalopen(T, counter);
    else if (ev.isroot) print = N <= T->nodemark;
    else print = N == T->contnodes || N <= 0 || logintervalopen(T, counter);
    if (!print) return;
  }
  if (!T->headerdone) logtreeheader(T);
  if (concurrentdisplay(env) == 1) {
    logreducednodeline(T, counter);
    return;
  }
  // Replaced before the columns are built, so that the incumbent text and the gap both use the
  // pruning objective.
  if (T->displaymode) I = getpruneobj(R, 1);
  char itn[BUF], node[BUF], intinf[BUF] = "", inc[BUF], bd[BUF], gap[BUF], tm[BUF];
  itpernode(itn, p.iterations, N, "-");
  double z = ev.obj;
  // A node's relaxation value may lag behind the global bound; an objective of 95 under a bound of
  // 97 is shown as 97. After root restarts, while N is still within nodemark, the node's own value
  // is kept.
  if (!(T->rootrestarts != 0 && N <= T->nodemark)) z = std::max(z, p.bound0);
  // Only states 2 and 8 have an objective to show, and only 2 has a count of infeasibilities. The
  // other states put a word in the objective column and leave IntInf blank.
  switch (ev.status) {
    case 2:
      formatlognum(node, 10, z * sense);
      std::snprintf(intinf, BUF, "%3d", ev.intinf);
      break;
    case 8:
      formatlognum(node, 10, z * sense);
      std::snprintf(intinf, BUF, "%3s", "-");
      break;
    case 3: std::snprintf(node, BUF, "postponed"); break;
    case 4: std::snprintf(node, BUF, "infeasible"); break;
    case 5: std::snprintf(node, BUF, "cutoff"); break;
    case 9: std::snprintf(node, BUF, "exploded"); break;
    case 11: std::snprintf(node, BUF, "unbounded"); break;
    default: std::snprintf(node, BUF, "-"); break;
  }
  incumbenttext(inc, I, sense);
  boundtext(bd, p.bound1, sense);
  formatloggap(gap, p.bound1, I);
  // The new objective gets 12 characters across the IntInf and incumbent columns. The format keeps
  // the total width, so the bound and gap still line up with the other rows.
  if (star) {
    char big[BUF];
    formatlognum(big, 12, I * sense);
    timetext(tm, logseconds(T, counter));
    logprintf(env, "*%5.0f %5.0f %10s %4d    %12s %10s %6s %5s %5s\n", N, U, "", depth, big, bd, gap, itn, tm);
    markprinted(T, counter);
    return;
  }
  printnormal(T, N, U, node, depth, intinf, inc, bd, gap, itn, counter);
}

// Puts the interval test in front of lognode, so here even a new incumbent waits. The node then
// keeps its mark, because lognode, which clears it, is not reached.
void logintervalnode(MipWork *R, NodeHandle *node, WorkCounter *counter) {
  if (!node || !logintervalopen(R->top, counter)) return;
  lognode(R, node, counter);
}

void logheursol(MipWork *mip, WorkCounter *counter) { logheursolwith(mip, gatherlogprogress(mip), counter); }

// Prints without asking the interval, since a new solution is worth a line at once, but stays
// silent when a display mode is set.
void logheursolwith(MipWork *mip, const LogProgress &p, WorkCounter *counter) {
  MipWork *T = mip->top;
  Env *env = mipenv(T);
  if (concurrentdisplay(env) == 1 || T->displaymode) return;
  double sense = senseof(mip);
  char big[BUF] = "", bd[BUF], gap[BUF], itn[BUF], tm[BUF];
  if (p.incumbent < 1e100) formatlognum(big, 12, p.incumbent * sense);
  // Before the table starts, and while minusone is negative, the solution is reported as a plain
  // sentence. That path neither prints the header nor restarts the interval.
  if (!T->headerdone && T->minusone < 0) {
    logprintf(env, "Found heuristic solution: objective %s\n", big);
    return;
  }
  if (!T->headerdone) logtreeheader(T);
  if (p.bound1 <= -1e100) std::snprintf(bd, BUF, "-");
  else formatlognum(bd, 10, p.bound1 * sense);
  formatloggap(gap, p.bound1, p.incumbent);
  itpernode(itn, p.iterations, p.explored, " -");
  timetext(tm, logseconds(T, counter));
  logprintf(env, "H%5.0f %5.0f                    %12s %10s %6s %5s %5s\n", p.explored, p.unexplored, big, bd, gap,
            itn, tm);
  markprinted(T, counter);
}

void logmipprogress(MipWork *mip, WorkCounter *counter) { logmipprogresswith(mip, gatherlogprogress(mip), counter); }

// Prints a row between finished nodes. The node columns are filled from samples and estimates, not
// from one node, while the counts and bounds are the real figures.
void logmipprogresswith(MipWork *mip, const LogProgress &p, WorkCounter *counter) {
  MipWork *T = mip->top;
  Env *env = mipenv(T);
  // Nothing is printed while the node count still equals nodemark.
  if (mipnodes(T) == T->nodemark) return;
  if (!logintervalopen(T, counter)) return;
  if (concurrentdisplay(env) == 1) {
    logreducednodeline(mip, counter);
    return;
  }
  double sense = senseof(mip);
  double I = T->displaymode ? getpruneobj(mip, 1) : p.incumbent;
  double v = p.bound0;
  int depth = 9;
  if (T->samplecount >= 1) {
    // The explored count walks through the samples in turn: 103 nodes with 10 samples pick slot 3.
    // The sampled bound is capped by the incumbent and raised to the global bound, so the column
    // cannot contradict the others; the depth comes from the same slot.
    int j = static_cast<int>(static_cast<int64_t>(p.explored) % T->samplecount);
    v = std::max(p.bound0, std::min(I, T->samplebounds[j]));
    depth = T->samplevalues[j];
  }
  // The record's own estimate comes first, then the top record's. If both are unset, half the
  // smaller of the row count and the integer column count is used, rounded up: 7 rows and 12
  // integer columns give 4.
  int est = mip->intinfest != MIP_LARGE ? mip->intinfest : T->intinfest;
  if (est == MIP_LARGE) {
    const ProblemData *pd = mip->model->pdata;
    int ints = 0;
    for (int j = 0; j < pd->numvars; j++) ints += mip->vtype[j] != 'C';
    est = (std::min(pd->numconstrs, ints) + 1) / 2;
  }
  if (!T->headerdone) logtreeheader(T);
  char node[BUF], intinf[BUF], inc[BUF], bd[BUF], gap[BUF], itn[BUF];
  formatlognum(node, 10, v * sense);
  std::snprintf(intinf, BUF, "%3d", est);
  incumbenttext(inc, I, sense);
  boundtext(bd, p.bound1, sense);
  formatloggap(gap, p.bound1, I);
  itpernode(itn, p.iterations, p.explored, "-");
  printnormal(T, p.explored, p.unexplored, node, depth, intinf, inc, bd, gap, itn, counter);
}

// Takes the bounds from getconcurrentbounds and leaves dashes in the node columns. It has no
// interval test of its own; that is left to the caller.
void logreducednodeline(MipWork *mip, WorkCounter *counter) {
  MipWork *T = mip->top;
  Env *env = mipenv(T);
  if (!T->headerdone) logtreeheader(T);
  double sense = senseof(mip);
  double U = getopennodecount(mip), N = getnodecount(mip);
  char un[BUF], inc[BUF], bd[BUF], gap[BUF], tm[BUF];
  if (U >= 0) {
    std::snprintf(un, BUF, "%5.0f", U);
  } else {
    // A negative count is not a number of nodes but a layout: -3 gives two blanks and a dash. The
    // cap of 8 bounds the write, and snprintf adds the terminator that memset leaves out.
    int blanks = static_cast<int>(std::min(-U - 1, 8.0));
    std::memset(un, ' ', static_cast<size_t>(blanks));
    std::snprintf(un + blanks, BUF - static_cast<size_t>(blanks), "-");
  }
  // Starting from the infinite values makes a column show a dash if the query leaves it unchanged.
  double z = 1e100, b = -1e100;
  getconcurrentbounds(mip, &z, &b);
  incumbenttext(inc, z, sense);
  boundtext(bd, b, sense);
  formatloggap(gap, b, z);
  timetext(tm, logseconds(T, counter));
  logprintf(env, " %5.0f %5s      -    -    -     %10s %10s %6s %5s %5s\n", N, un, inc, bd, gap, "-", tm);
  markprinted(T, counter);
}

// Books count nodes at once, with iterations at the running average, and may print a line whose
// node columns are drawn at random. The bookkeeping and the draws happen whether or not a line is
// printed.
void lognodeadvance(MipWork *mip, int depth, WorkCounter *counter, double count) {
  MipWork *T = mip->top;
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  int n = std::max(pd->numvars, 1), m = pd->numconstrs;
  double before = mipnodes(T);
  // Taken before either counter changes. 1050 iterations over 100 nodes round up to 11 per node,
  // so 5 further nodes add 55 iterations.
  double avg = before > 0 ? std::ceil(getitercount(mip) / before) : 0.0;
  mip->simplexiters += count * avg;
  RandState r{model->randstate};
  // The draw is mapped to 1..n: 47 with 20 columns gives 8. n is at least 1, so the modulus is
  // never zero. A depth supplied by the caller uses up no draw.
  if (depth < 0) depth = randint(&r) % n + 1;
  // Must precede the gathering, so that the explored column includes the new nodes.
  setmipnodes(T, before + count);
  LogProgress p = gatherlogprogress(mip);
  double U = std::max(p.unexplored, 0.0);
  int r2 = randint(&r), r3 = randint(&r);
  // The state is stored before the interval test. Otherwise the model's random sequence, and with
  // it the search, could depend on the clock and the log settings.
  model->randstate = r.state;
  double un = std::fmod(static_cast<double>(r2), U + n) + 1;
  int intinf = r3 % (m + 1) + 1;
  if (!logintervalopen(T, counter)) return;
  if (!T->headerdone) logtreeheader(T);
  double sense = senseof(mip);
  char node[BUF], ii[BUF], inc[BUF], bd[BUF], gap[BUF], itn[BUF];
  formatlognum(node, 10, p.bound0 * sense);
  std::snprintf(ii, BUF, "%3d", intinf);
  incumbenttext(inc, p.incumbent, sense);
  boundtext(bd, p.bound1, sense);
  formatloggap(gap, p.bound1, p.incumbent);
  std::snprintf(itn, BUF, avg >= 99.5 ? "%.0f" : "%.1f", avg);
  printnormal(T, p.explored, un, node, depth, ii, inc, bd, gap, itn, counter);
}

// Covers the time before the table exists; once the header is out, the rows carry their own time
// column.
void logmiptotaltime(MipWork *mip, const char *reason, WorkCounter *counter) {
  MipWork *T = mip->top;
  if (T->headerdone || !logintervalopen(T, counter)) return;
  double s = logseconds(T, counter);
  if (reason) logprintf(mipenv(T), "Total elapsed time = %.2fs (%s)\n", s, reason);
  else logprintf(mipenv(T), "Total elapsed time = %.2fs\n", s);
  markprinted(T, counter);
}

void logcutstats(Env *env, const int *counts) {
  long total = 0;
  // Five meters are left out of the test for an empty block, and none of them has a line in the
  // table below. counts must hold NUM_CUT_METERS entries.
  for (int c = 0; c < NUM_CUT_METERS; c++)
    if (c != 11 && c != 17 && c != 18 && c != 22 && c != 29) total += counts[c];
  if (total == 0) return;
  // The order here is the order of printing, not that of the codes. Each text is used as a format
  // and must hold exactly one %d.
  static const struct {
    int code;
    const char *line;
  } lines[] = {{0, "  User: %d\n"},
               {1, "  Learned: %d\n"},
               {2, "  Gomory: %d\n"},
               {28, "  Lift-and-project: %d\n"},
               {3, "  Cover: %d\n"},
               {4, "  Implied bound: %d\n"},
               {5, "  Projected implied bound: %d\n"},
               {31, "  Dual implied bound: %d\n"},
               {6, "  Clique: %d\n"},
               {7, "  MIR: %d\n"},
               {30, "  Mixing: %d\n"},
               {32, "  Knapsack: %d\n"},
               {21, "  StrongCG: %d\n"},
               {8, "  Flow cover: %d\n"},
               {9, "  Flow path: %d\n"},
               {10, "  GUB cover: %d\n"},
               {13, "  Inf proof: %d\n"},
               {12, "  Zero half: %d\n"},
               {15, "  Mod-K: %d\n"},
               {14, "  Network: %d\n"},
               {23, "  RLT: %d\n"},
               {24, "  Relax-and-lift: %d\n"},
               {25, "  BQP: %d\n"},
               {26, "  PSD: %d\n"},
               {16, "  Lazy constraints: %d\n"}};
  logprintf(env, "\n");
  logprintf(env, "Cutting planes:\n");
  for (const auto &l : lines)
    if (counts[l.code] != 0) logprintf(env, l.line, counts[l.code]);
}

// Kind 0 is a node line, 1 a "*" line and any other an "H" line. All figures arrive as arguments
// in the internal sense, and no interval is tested or restarted.
void logdistmipline(Env *env, int kind, int status, int depth, int intinf, int sense, double explored,
                    double unexplored, double nodeobj, double incumbent, double bound, double utilisation,
                    double seconds) {
  char un[BUF], node[BUF] = "", dp[BUF] = "", ii[BUF] = "", inc[BUF], bd[BUF], gap[BUF], tm[BUF];
  if (unexplored >= 0) {
    std::snprintf(un, BUF, "%5.0f", unexplored);
  } else {
    // A negative count becomes that many blanks, at most 9, so -3 leaves three. The terminator
    // must be set by hand after memset.
    int blanks = static_cast<int>(std::min(-unexplored, 9.0));
    std::memset(un, ' ', static_cast<size_t>(blanks));
    un[blanks] = '\0';
  }
  double s = sense == -1 ? -1.0 : 1.0;
  if (bound >= 1e100) std::snprintf(bd, BUF, "infeasible");
  else if (bound <= -1e100) std::snprintf(bd, BUF, "-");
  else formatlognum(bd, 10, bound * s);
  formatloggap(gap, bound, incumbent);
  std::snprintf(tm, BUF, "%.0fs", seconds);
  if (kind == 0) {
    switch (status) {
      case 2:
        // A solved node without a usable objective shows a question mark and leaves depth and
        // infeasibilities blank.
        if (nodeobj <= -1e100) {
          std::snprintf(node, BUF, "?");
        } else {
          formatlognum(node, 10, nodeobj * s);
          std::snprintf(dp, BUF, "%3d", depth);
          std::snprintf(ii, BUF, "%3d", intinf);
        }
        break;
      case 3: std::snprintf(node, BUF, "postponed"); break;
      case 4: std::snprintf(node, BUF, "infeasible"); break;
      case 5: std::snprintf(node, BUF, "cutoff"); break;
      case 11: std::snprintf(node, BUF, "unbounded"); break;
      default: break;
    }
    if (incumbent < 1e100) formatlognum(inc, 10, incumbent * s);
    else std::snprintf(inc, BUF, "-");
    // Capped at 99 so the figure keeps two digits: 0.873 shows as 87% and full use as 99%.
    double util = std::min(100 * utilisation, 99.0);
    logprintf(env, " %5.0f %5s %10s %4s %4s %10s %10s %6s   %2.0f%% %5s\n", explored, un, node, dp, ii, inc, bd, gap,
              util, tm);
    return;
  }
  // The incumbent is formatted without a test for 1e100, so callers must pass a real solution
  // value for these kinds.
  formatlognum(inc, 12, incumbent * s);
  logprintf(env, "%c%5.0f %5s                    %12s %10s %6s       %5s\n", kind == 1 ? '*' : 'H', explored, un,
            inc, bd, gap, tm);
}

// Entries 30 to 33 count primal results by quality and 35 to 38 dual ones. With no primal
// evaluation the block is skipped; with no dual one the dual average prints as 0 instead of
// dividing by zero.
void lognodelpresiduals(MipWork *mip) {
  const double *st = mip->stats;
  double E = st[30] + st[31] + st[32] + st[33];
  if (E < 1) return;
  // Each average divides its sum by the evaluations of its own kind.
  double D = st[35] + st[36] + st[37] + st[38];
  Env *env = mipenv(mip);
  logprintf(env, "\nNodeLP residual statistics based on %g evaluations:\n", E);
  logprintf(env, "  Average primal residual: %g\n", st[29] / E);
  logprintf(env, "  Maximum primal residual: %g\n", st[2]);
  logprintf(env, "  Number of good  primal residuals: %g\n", st[30]);
  logprintf(env, "  Number of OK    primal residuals: %g\n", st[31]);
  logprintf(env, "  Number of bad   primal residuals: %g\n", st[32]);
  logprintf(env, "  Number of other primal residuals: %g\n", st[33]);
  logprintf(env, "  Average dual residual: %g\n", D > 0 ? st[34] / D : 0.0);
  logprintf(env, "  Maximum dual residual: %g\n", st[3]);
  logprintf(env, "  Number of good  dual residuals: %g\n", st[35]);
  logprintf(env, "  Number of OK    dual residuals: %g\n", st[36]);
  logprintf(env, "  Number of bad   dual residuals: %g\n", st[37]);
  logprintf(env, "  Number of other dual residuals: %g\n", st[38]);
}

}  // namespace tvk
