// The tuning log: measure formatting, one line per trial, set summaries,
// the result table of a set, the report printed when a set finishes and
// the final summary of a tuning run. Everything goes to the tuning
// environment's log.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/log.h"
#include "env/paramset.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"
#include "tune/tune.h"

namespace tvk {

const char TUNE_DASHES[] =
    "-------------------------------------------------------------------------------\n";
const char TUNE_DOTS[] = "\n- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n\n";

namespace {

// formatmeasure and cellstext are not told the buffer size, so each buffer given to them must have
// at least this many bytes.
constexpr int MEASURE_BYTES = 32;
// state->summaries holds two texts of this size: the baseline's first, then the best set's. It
// therefore needs at least 1024 bytes.
constexpr int SUMMARY_BYTES = 512;
constexpr int LOG_CHUNK = 511;  // longest text handed to the log at once

// Indexed by the criterion code, so the order must match the TUNECRIT values.
const char *const CRITERION_NAMES[] = {"runtime", "MIP gap", "obj value", "obj bound"};

const char *criterionname(int c) { return c >= 0 && c <= 3 ? CRITERION_NAMES[c] : ""; }

// Both bounds are exclusive, so 1e100 itself counts as missing, with either sign. A NaN fails both
// comparisons and is missing too.
bool isfinite100(double x) { return x > -TUNE_NONE && x < TUNE_NONE; }

// The gap text by the thresholds shared by measures and table cells; false
// when the gap counts as missing.
bool formatgap(char *buffer, int size, double percent, const char *suffix) {
  double f = percent / 100;
  // A gap of 10000 percent or more is treated as missing, and the buffer is then left untouched
  // for the caller to fill.
  if (f >= TUNE_NONE || f >= 100) return false;
  // Fewer decimals for larger gaps: 5 gives "5.00%", 12.34 gives "12.3%" and 250 gives "250%". The
  // limits lie just below 10 and 100 percent, so that 99.97 prints as "100%" and not as "100.0%".
  const char *fmt = f >= 0.995 ? "%.0f%%%s" : f >= 0.0995 ? "%.1f%%%s" : "%.2f%%%s";
  std::snprintf(buffer, static_cast<size_t>(size), fmt, percent, suffix);
  return true;
}

// The first match wins: an error hides any status, and a numeric finding hides infeasibility. The
// limit note appears only under the runtime criterion, where it says that the time shown was cut
// short.
const char *trialsuffix(const RunOutcome *o, int numcode, int criterion) {
  static const char *const numeric[] = {" (numeric: status)", " (numeric: inf/unbd)", " (numeric: violation)",
                                        " (numeric: bounds)"};
  if (o->error == TVK_ERROR_OUT_OF_MEMORY) return " (memory)";
  if (o->error) return " (error)";
  // The codes must stay consecutive from 1, in the order of the texts, since the code less one is
  // the index.
  if (numcode >= TUNENUM_STATUS && numcode <= TUNENUM_BOUNDS) return numeric[numcode - 1];
  if (o->status == TVK_INFEASIBLE) return " (infeasible)";
  if (criterion == TUNECRIT_RUNTIME && o->runtime < TUNE_NONE && islimitstatus(o->status)) return " (limit)";
  return "";
}

// Short form of trialsuffix for table cells: m for memory, e for another error, + for numeric and
// # for infeasible. Errors are tested first, before the status is looked at.
const char *runmarker(const RunOutcome *o) {
  if (o->error == TVK_ERROR_OUT_OF_MEMORY) return "m";
  if (o->error) return "e";
  if (o->status == TVK_NUMERIC) return "+";
  if (o->status == TVK_INFEASIBLE) return "#";
  return "";
}

// The value a table shows for a run: the stored outcome, which already
// carries the model sense.
double tablevalue(int c, const RunOutcome *o) {
  switch (c) {
    case TUNECRIT_RUNTIME: return o->runtime;
    case TUNECRIT_GAP: return o->gap;
    case TUNECRIT_OBJ: return o->objective;
    default: return o->bound;
  }
}

// Gap cells keep the marker even without a value, as in "-m". For runtimes a star for a reached
// limit replaces the marker, as in "60.00s*", and a missing time is a bare dash. Objective and
// bound cells carry no marker.
void cellstext(int c, const RunOutcome *o, char *cell) {
  if (c == TUNECRIT_GAP) {
    const char *marker = runmarker(o);
    if (!formatgap(cell, MEASURE_BYTES, o->gap, marker)) std::snprintf(cell, MEASURE_BYTES, "-%s", marker);
  } else if (c == TUNECRIT_RUNTIME) {
    if (o->runtime < TUNE_NONE)
      std::snprintf(cell, MEASURE_BYTES, "%.2fs%s", o->runtime, islimitstatus(o->status) ? "*" : runmarker(o));
    else
      std::snprintf(cell, MEASURE_BYTES, "-");
  } else {
    double v = tablevalue(c, o);
    if (isfinite100(v))
      std::snprintf(cell, MEASURE_BYTES, "%e", v);
    else
      std::snprintf(cell, MEASURE_BYTES, "-");
  }
}

// Running statistics of a group of run values: mean, standard deviation
// and the extreme the table reports (the minimum for the bound, else the
// maximum); valid while every value is finite.
struct RunStats {
  bool lowest;
  bool valid = true;
  int count = 0;
  double sum = 0, squares = 0, extreme = 0;

  explicit RunStats(bool low) : lowest(low) {}
  void add(double v) {
    if (!isfinite100(v)) {
      // One missing value spoils the group for good. It is left out of the sums, so count covers
      // only the finite values.
      valid = false;
      return;
    }
    sum += v;
    squares += v * v;
    // The first value is taken whatever it is; comparing it with the initial 0 would lose a
    // maximum below zero or a minimum above it.
    if (count == 0 || (lowest ? v < extreme : v > extreme)) extreme = v;
    count++;
  }
  // Divides by count, so callers must make sure that at least one value was added.
  double mean() const { return sum / count; }
  double deviation() const {
    double m = mean();
    // Deviation over the whole group, not a sample estimate: 2 and 4 give 20 / 2 - 9 = 1. Rounding
    // can push the variance of equal values slightly below zero, hence the clamp before the root.
    double var = squares / count - m * m;
    return std::sqrt(var > 0 ? var : 0);
  }
};

// The width is a minimum: longer text is printed in full and shifts the rest of the row.
void printcell(Env *env, int width, const char *text) { logprintf(env, " %*s", width, text); }

void printmeasurecell(Env *env, int c, int width, double v) {
  char text[MEASURE_BYTES];
  formatmeasure(c, text, v);
  printcell(env, width, text);
}

void printnostats(Env *env, int width) { logprintf(env, " %*s %*s %*s\n", width, "-", width, "-", width, "-"); }

// The model order of a set's runs: the state's queueing order when kept.
int nthmodel(const TuneState *state, int i) { return state->order ? state->order[i] : i; }

// Prints the runs a block holds, models in queueing order and trials by number. It stops at the
// first error from printtrialline.
int printruns(Env *env, TuneState *state, const TrialResults *block, const ParamSet *set, int full) {
  for (int i = 0; i < state->modelcount; i++) {
    int m = nthmodel(state, i);
    for (int t = 0; t < state->trials; t++) {
      // Results are filed by model number, not by queueing position: with 3 trials, trial 1 of
      // model 2 is entry 7.
      int r = m * state->trials + t;
      // A block may be incomplete, for instance when a set was discarded early; entries without
      // the flag hold no result to show.
      if (!block->storedflags[r]) continue;
      int rc = printtrialline(env, state, block->outcomes[r], block->numcodes[r], set->logs, m, t, full);
      if (rc) return rc;
    }
  }
  return 0;
}

// The outcomes kept in a complete set, as the table takes them.
int setoutcomes(Env *env, const TuneState *state, const ParamSet *set, const RunOutcome ***out) {
  size_t runs = static_cast<size_t>(state->modelcount) * static_cast<size_t>(state->trials);
  // The array belongs to the caller, but its entries point into the set, which must outlive it. At
  // least one element is requested, so null means only lack of memory.
  const RunOutcome **p = envalloc<const RunOutcome *>(env, runs ? runs : 1);
  if (!p) return TVK_ERROR_OUT_OF_MEMORY;
  for (int m = 0; m < state->modelcount; m++)
    for (int t = 0; t < state->trials; t++) p[m * state->trials + t] = &set->trials[m][t];
  *out = p;
  return 0;
}

// Settings and table of a set, as the final summary shows it.
int printsetdetails(Env *env, TuneState *state, const ParamSet *set) {
  int rc = printparamset(env, set, state->listindex, nullptr);
  if (rc) return rc;
  const RunOutcome **runs = nullptr;
  rc = setoutcomes(env, state, set, &runs);
  if (rc) return rc;
  printsettable(env, state, runs);
  // Frees the array of pointers only; the outcomes stay with the set.
  envfreearray(env, runs);
  logprintf(env, "\n");
  return 0;
}

double elapsedtime(const TuneState *state) { return getwalltime() - state->starttime; }

void printelapsed(Env *env, const TuneState *state) {
  double elapsed = elapsedtime(state);
  if (env->TuneTimeLimit < TUNE_NONE) {
    // Past the limit nothing remains, rather than a negative time.
    double remaining = env->TuneTimeLimit - elapsed;
    logprintf(env, "Total elapsed tuning time %.0fs (%.0fs remaining, %d running jobs)\n", elapsed,
              remaining > 0 ? remaining : 0.0, state->busyjobs);
  } else {
    logprintf(env, "Total elapsed tuning time %.0fs (%d running jobs)\n", elapsed, state->busyjobs);
  }
  logprintf(env, "\n");
}

// The baseline and best lines after a set that is not the baseline.
void printprogress(Env *env, TuneState *state, int improved) {
  // There is nothing to compare until some set has become the best.
  if (state->bestset < 0) return;
  const ParamSet *base = state->sets[state->baseline];
  const ParamSet *best = state->sets[state->bestset];
  // Not formatted again: reportset stored this text when the baseline finished.
  char *basetext = state->summaries;
  char *besttext = state->summaries + SUMMARY_BYTES;
  // Written to the second half, because the first must keep the baseline text for later reports
  // and the final summary.
  setsummary(env, state, best, besttext);
  if (improved) {
    logprintf(env, "\n");
    logprintf(env, "Improvement found:\n");
  } else if (env->TuneOutput > 1) {
    logprintf(env, "\n");
    logprintf(env, "Progress so far:\n");
  } else {
    return;
  }
  logprintf(env, "  baseline: %s (parameter set %d, %d non-defaults)\n", basetext, base->tuneint + 1,
            base->nondefaults);
  // Both formats take the same arguments in the same order. Set numbers are kept from 0 and shown
  // from 1.
  logprintf(env, improved ? "  improved: %s (parameter set %d, %d non-defaults)\n"
                          : "  best:     %s (parameter set %d, %d non-defaults)\n",
            besttext, best->tuneint + 1, best->nondefaults);
  printelapsed(env, state);
}

}  // namespace

// Writes at most MEASURE_BYTES bytes, and a lone dash for a missing value. Signs are left alone:
// callers pass the value as it should read.
void formatmeasure(int criterion, char *buffer, double value) {
  switch (criterion) {
    case TUNECRIT_RUNTIME:
      if (value < TUNE_NONE)
        std::snprintf(buffer, MEASURE_BYTES, "%.2fs%s", value, "");
      else
        std::snprintf(buffer, MEASURE_BYTES, "-");
      break;
    case TUNECRIT_GAP:
      if (!formatgap(buffer, MEASURE_BYTES, value, "")) std::snprintf(buffer, MEASURE_BYTES, "-");
      break;
    case TUNECRIT_OBJ:
    case TUNECRIT_BOUND:
      if (isfinite100(value))
        std::snprintf(buffer, MEASURE_BYTES, "%e", value);
      else
        std::snprintf(buffer, MEASURE_BYTES, "-");
      break;
    default: std::snprintf(buffer, MEASURE_BYTES, "%.2f", value); break;
  }
}

// In full form it prints the head line and the captured log, in short form one line with the
// measure. The short form ignores setlogs.
int printtrialline(Env *env, TuneState *state, const RunOutcome *o, int numcode, char *const *setlogs, int model,
                   int trial, int full) {
  char head[SUMMARY_BYTES];
  std::snprintf(head, sizeof head, "Solving %s (%s) with random seed #%d", state->names[model],
                state->senses[model] == -1 ? "Max" : "Min", trial + 1);
  if (full) {
    logprintf(env, "%s", TUNE_DOTS);
    logprintf(env, "%s ...\n", head);
    const char *log = setlogs ? setlogs[model * state->trials + trial] : nullptr;
    // Without a captured log only the head line appears, which is no error.
    if (!log) return 0;
    // The log line holds a bounded text; longer logs go in chunks.
    size_t len = std::strlen(log);
    // Up to 511 characters go out in one call. A log of 1200 is split into 511, 511 and 178; the
    // precision in the format limits each piece.
    if (len < LOG_CHUNK + 1) {
      logprintf(env, "%s", log);
    } else {
      for (size_t at = 0; at < len; at += LOG_CHUNK) logprintf(env, "%.*s", LOG_CHUNK, log + at);
    }
    return 0;
  }
  int c = state->criterion;
  double sense = state->senses[model];
  // Outcomes are stored times the model sense, and a second multiplication restores the model's
  // own sign: a maximum of 50 is stored as -50 and shown as 50. A missing value stays missing,
  // since -1e100 is not finite here either.
  double value = c == TUNECRIT_RUNTIME ? o->runtime
                 : c == TUNECRIT_GAP   ? o->gap
                 : c == TUNECRIT_OBJ   ? o->objective * sense
                                       : o->bound * sense;
  char text[MEASURE_BYTES];
  formatmeasure(c, text, value);
  // The longest parts just fit: 9 characters of criterion name, a space, 31 of measure, 21 of
  // suffix and the terminator make 63 of 64 bytes. A longer suffix would be cut.
  char tail[2 * MEASURE_BYTES];
  std::snprintf(tail, sizeof tail, "%s %s%s", criterionname(c), text, trialsuffix(o, numcode, c));
  logprintf(env, "%s ... %s%s\n", head, tail, "");
  return 0;
}

// Builds the one-line result of a set in out, which must hold SUMMARY_BYTES: failure counts first,
// then the measure with its label. If all runs failed, the counts stand alone.
void setsummary(Env *env, TuneState *state, const ParamSet *set, char *out) {
  int metric = env->TuneMetric;
  int c = state->criterion;
  double value;
  const char *label;
  // With the metric left at -1, gaps are summarised by their maximum; the other criteria then use
  // the mean.
  if (metric == -1 && c == TUNECRIT_GAP) {
    value = set->best[TUNECRIT_GAP];
    label = "maximum";
  } else {
    value = c >= 0 && c <= 3 ? set->best[c] : TUNE_NONE;
    // The bound's entry is shown with its sign turned. This is why metric 1 reads "minimum" for
    // it: the largest negated bound belongs to the smallest bound.
    if (c == TUNECRIT_BOUND) value = -value;
    label = metric == 1 ? (c == TUNECRIT_BOUND ? "minimum" : "maximum") : "mean";
  }
  char measure[MEASURE_BYTES];
  formatmeasure(c, measure, value);
  char tail[2 * MEASURE_BYTES];
  std::snprintf(tail, sizeof tail, "%s %s%s", criterionname(c), measure, "");

  // counters[0] is the total and counters[k + 1] belongs to text k, so this order must follow that
  // of the counters.
  static const char *const classes[] = {"%d error(s), ",    "%d numeric, ",      "%d subopt, ",
                                        "%d no_solution, ", "%d no_objbound, ", "%d time_limit, "};
  char prefix[SUMMARY_BYTES / 2] = "";
  if (set->counters[0] > 0) {
    size_t len = 0;
    for (int k = 0; k < TUNEFAIL_CLASSES; k++) {
      if (set->counters[k + 1] == 0) continue;
      std::snprintf(prefix + len, sizeof prefix - len, classes[k], set->counters[k + 1]);
      // Measured from the buffer and not from the return value of snprintf, which after a cut
      // would point past the end.
      len = std::strlen(prefix);
    }
  }
  int runs = state->modelcount * state->trials;
  if (set->counters[0] > 0 && set->counters[0] >= runs) {
    size_t len = std::strlen(prefix);
    // Drops the last comma and space: six runs that all hit the limit read "6 time_limit". The
    // length test guards an empty prefix.
    prefix[len >= 2 ? len - 2 : 0] = '\0';
    std::snprintf(out, SUMMARY_BYTES, "%s", prefix);
  } else if (runs == 1) {
    // For a single run a mean or maximum is the value itself, so the label is omitted.
    std::snprintf(out, SUMMARY_BYTES, "%s%s", prefix, tail);
  } else {
    std::snprintf(out, SUMMARY_BYTES, "%s%s %s", prefix, label, tail);
  }
}

// Prints one row per model and, for several models, two closing rows across them. runs must hold
// modelcount * trials valid pointers, grouped by model. Values appear as stored, with the model
// sense still applied, unlike in printtrialline.
void printsettable(Env *env, TuneState *state, const RunOutcome *const *runs) {
  int c = state->criterion;
  if (c < 0 || c > 3) return;
  // Objectives and bounds are printed with %e, where "-1.234560e+00" takes 13 characters; to make
  // up for that, only three trial columns are shown instead of five.
  const int width = c <= TUNECRIT_GAP ? 8 : 13;
  const int columns = c <= TUNECRIT_GAP ? 5 : 3;
  const int trials = state->trials, models = state->modelcount;
  const int shown = trials < columns ? trials : columns;
  const bool hidden = trials > columns;
  const bool lowest = c == TUNECRIT_BOUND;
  char cell[MEASURE_BYTES];

  logprintf(env, "%2s %-10s", "#", "Name");
  for (int t = 0; t < shown; t++) logprintf(env, " %*d", width, t);
  if (hidden) logprintf(env, "  ...");
  logprintf(env, " %*s %*s %*s\n", width, "Avg", width, "Std Dev", width, lowest ? "Min" : "Max");

  RunStats overall(lowest);
  bool rowsvalid = true;
  for (int m = 0; m < models; m++) {
    // Names are cut to 9 characters and padded to 10, so that long ones do not shift the columns.
    logprintf(env, "%2d %-10.9s", m, state->names[m]);
    RunStats row(lowest);
    // The loop covers hidden trials too: of 7 runtimes only 5 are shown, but average, deviation
    // and extreme take in all 7.
    for (int t = 0; t < trials; t++) {
      const RunOutcome *o = runs[m * trials + t];
      if (t < shown) {
        cellstext(c, o, cell);
        printcell(env, width, cell);
      }
      row.add(tablevalue(c, o));
      overall.add(tablevalue(c, o));
    }
    if (hidden) logprintf(env, "  ...");
    if (row.valid && row.count > 0) {
      printmeasurecell(env, c, width, row.mean());
      logprintf(env, " %*.2f", width, row.deviation());
      printmeasurecell(env, c, width, row.extreme);
      logprintf(env, "\n");
    } else {
      // One missing value in any row also blanks the overall statistics below, which would
      // otherwise cover only part of the runs.
      rowsvalid = false;
      printnostats(env, width);
    }
  }
  // With one model, rows across models would only repeat the row above.
  if (models < 2) return;

  // Per trial column over the models, then over every run.
  for (int pass = 0; pass < 2; pass++) {
    logprintf(env, "%2s %-10s", "", pass == 0 ? "Avg" : lowest ? "Min" : "Max");
    for (int t = 0; t < shown; t++) {
      RunStats col(lowest);
      for (int m = 0; m < models; m++) col.add(tablevalue(c, runs[m * trials + t]));
      // valid alone is enough here: at least two models are left, so a valid column has values.
      if (col.valid)
        printmeasurecell(env, c, width, pass == 0 ? col.mean() : col.extreme);
      else
        printcell(env, width, "-");
    }
    if (hidden) logprintf(env, "  ...");
    if (!rowsvalid || overall.count == 0) {
      printnostats(env, width);
    } else if (pass == 0) {
      printmeasurecell(env, c, width, overall.mean());
      logprintf(env, " %*.2f", width, overall.deviation());
      // The Avg row has no extreme, and the Min or Max row below has neither average nor
      // deviation; dashes keep the columns aligned.
      logprintf(env, " %*s\n", width, "-");
    } else {
      logprintf(env, " %*s %*s", width, "-", width, "-");
      printmeasurecell(env, c, width, overall.extreme);
      logprintf(env, "\n");
    }
  }
}

int reportset(Env *env, TuneState *state, const TrialResults *block, ParamSet *set, int summary, int improved,
              int discarded) {
  bool isbaseline = false;
  if (state->baseline < 0 && !discarded) {
    // The first set that is not discarded becomes the baseline. This happens before the output
    // test, so the baseline is recorded even when nothing is printed.
    state->baseline = set->tuneint;
    isbaseline = true;
  }
  int output = env->TuneOutput;
  if (output == 0) return 0;

  int rc;
  // With summary set, starttrial leaves out the candidate's head and settings while the trials
  // run, so they are printed here together with the runs.
  if (summary && (output >= 2 || improved)) {
    logprintf(env, "%s", TUNE_DASHES);
    logprintf(env, "\n");
    logprintf(env, "Testing candidate parameter set %d...\n", set->tuneint + 1);
    if ((rc = printparamset(env, set, state->listindex, nullptr))) return rc;
    if ((rc = printruns(env, state, block, set, output > 2))) return rc;
  }
  if (output > 2) {
    logprintf(env, "%s", TUNE_DOTS);
    // At this level the full logs come first; the same runs then follow as one line each, for an
    // overview.
    if ((rc = printruns(env, state, block, set, 0))) return rc;
  }
  if (improved || output > 1) {
    logprintf(env, "\n");
    logprintf(env, "Summary candidate parameter set %d %s", set->tuneint + 1, discarded ? "(discarded)" : "");
    logprintf(env, "\n");
    // The table reads the outcomes from the block, whereas the final summary reads those kept in
    // the set.
    printsettable(env, state, block->outcomes);
  }

  if (isbaseline) {
    // Stored at the start of state->summaries, where printprogress and printtunesummary read it
    // later, so nothing else may write there.
    setsummary(env, state, set, state->summaries);
    logprintf(env, "\n");
    logprintf(env, "%s", TUNE_DASHES);
    logprintf(env, "Begin tuning (baseline %s)...\n", state->summaries);
  } else if (state->baseline >= 0) {
    // Skipped while only discarded sets have finished, because there is no baseline text to show
    // yet.
    printprogress(env, state, improved);
  }
  return 0;
}

// order lists set numbers, and ordercount bounds it. The baseline is shown first, then up to
// results further sets in that order.
int printtunesummary(Env *env, TuneState *state, int tested, int results, const int *order, int ordercount) {
  if (env->TuneOutput == 0 || state->numsets == 0) return 0;
  logprintf(env, "%s", TUNE_DASHES);
  logprintf(env, "\n");
  logprintf(env, "Tested %d parameter sets in %.2fs\n", tested, elapsedtime(state));
  logprintf(env, "Total optimization run time for up to %d concurrent runs: %.2fs\n", state->mostbusy,
            state->totalruntime);
  if (state->lostworkers > 0) logprintf(env, "Warning: lost connection to %d workers\n", state->lostworkers);

  int rc;
  int first = 0;
  if (state->baseline >= 0) {
    logprintf(env, "\n");
    logprintf(env, "Baseline parameter set: %s\n", state->summaries);
    if ((rc = printsetdetails(env, state, state->sets[state->baseline]))) return rc;
    // With a baseline, order[0] is passed over and the improved sets start at order[1]. For 5
    // wanted results and 3 entries, order[1] and order[2] are printed as sets 1 and 2.
    first = 1;
  }
  for (int i = 1; i <= results && first + i - 1 < ordercount; i++) {
    const ParamSet *set = state->sets[order[first + i - 1]];
    char text[SUMMARY_BYTES];
    setsummary(env, state, set, text);
    logprintf(env, "Improved parameter set %d (%s):\n", i, text);
    if ((rc = printsetdetails(env, state, set))) return rc;
  }
  // Needs a baseline as well: without one, no set was completed and kept, and there is nothing to
  // compare with.
  if (results == 0 && state->baseline >= 0) {
    logprintf(env, "Unable to improve on baseline parameter set.\n");
    logprintf(env, "\n");
  }
  return 0;
}

}  // namespace tvk
