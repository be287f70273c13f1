// The tunable parameters: the environment's own descriptions, the built-in
// table with its candidate lists and implications, and the list one tuning
// run builds from them, with its random moves and the baseline adjustments.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "env/env.h"
#include "env/envstart.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "remote/remotefiles.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "torvek_c.h"
#include "tune/tune.h"

namespace tvk {

namespace {

// The environment holds the user's tuning records as an untyped pointer, and this cast is the one
// place that gives them their type. Fetch the pointer again after anything that may add a record,
// because specindex can move the array.
UserTuneParam *specs(Env *env) { return static_cast<UserTuneParam *>(env->tunespecs); }

// A copy of n doubles (null for none); false when out of memory.
bool copyvalues(Env *env, const double *src, int n, double **out) {
  *out = nullptr;
  // No source is a success with a null result, so callers can tell "no weights given" from "out of
  // memory" by the return value alone.
  if (!src || n == 0) return true;
  *out = envalloc<double>(env, static_cast<size_t>(n));
  if (!*out) return false;
  std::memcpy(*out, src, static_cast<size_t>(n) * sizeof(double));
  return true;
}

// The record index of an entry, made on first use; -1 when out of memory.
int specindex(Env *env, int entry) {
  // The map has one slot per parameter entry, and -1 means that no record exists. It is allocated
  // on first use, so an environment without tuning descriptions never pays for it.
  int count = env->paramindex->count;
  if (!env->tunespecmap) {
    env->tunespecmap = envalloc<int32_t>(env, static_cast<size_t>(count));
    if (!env->tunespecmap) return -1;
    for (int e = 0; e < count; e++) env->tunespecmap[e] = -1;
  }
  int idx = env->tunespecmap[entry];
  // An entry described before keeps its index, so there is at most one record per parameter.
  if (idx >= 0) return idx;
  UserTuneParam *arr = specs(env);
  // The array grows by one record at a time. The count and the map change only after the resize
  // has succeeded, so a failure leaves the existing records and their indices valid.
  if (!envresize(env, &arr, static_cast<size_t>(env->numtunespecs) + 1)) return -1;
  // The resize may have moved the block, so the environment's pointer is updated before anything
  // else reads it.
  env->tunespecs = arr;
  idx = env->numtunespecs++;
  // A fresh record has no candidates, weight 0 and a range of plus or minus 1e100. That range is
  // wide enough for addtuneparam to cut it down to the parameter's own bounds.
  arr[idx] = UserTuneParam{entry, 0, nullptr, nullptr, -1e100, 1e100, 0};
  env->tunespecmap[entry] = idx;
  return idx;
}

}  // namespace

// Returns 1 for a parameter that must stay out of tuning. Bad input, such as a null environment or
// an entry out of range, also gives 1, so callers need no separate check before they treat the
// result as a refusal.
int isnontunableparam(Env *env, int entry) {
  if (!env || !env->paramindex || entry < 0 || entry >= env->paramindex->count) return 1;
  const ParamEntry &pe = env->paramindex->entries[entry];
  // Section marks and entries without a storage slot hold no value that a tuning run could change.
  if (pe.type == PARAM_MARK || pe.slot == 0) return 1;
  // Any one of these four flags is enough to rule the parameter out.
  if (env->flagwords[entry] & (PF_KIND | PF_NOECHO | PF_BEFORESTART | PF_LOCALONLY)) return 1;
  // Settings that describe the run rather than the solver: changing them
  // would measure something else, not solve faster.
  static const char *const kept[] = {"Seed",          "TimeLimit",    "WorkLimit",    "MemLimit",
                                     "SoftMemLimit",  "OutputFlag",   "CSQueueTimeout", "CSIdleTimeout",
                                     "CSPriority",    "CSTLSInsecure", "TSPort",      "Record",
                                     "ResultFile",    "LogToConsole", "LogFile",      "CSClientLog"};
  // The comparison ignores case and needs the whole name, unlike the prefix tests below.
  for (const char *k : kept)
    if (streqnocase(pe.name, k)) return 1;
  // Every parameter whose name starts with either prefix is excluded, in any case, so the tuner
  // cannot tune its own settings. TORV_PAR_TUNEALLPARAMS, for instance, is caught by the second
  // test. The lengths 4 and 13 must match the literals.
  return strncasecmp(pe.name, "Tune", 4) == 0 || strncasecmp(pe.name, "TORV_PAR_TUNE", 13) == 0;
}

// Stores the user's description of one parameter, replacing an earlier one for the same entry. All
// checks and copies come before the record is touched. The range is not checked here: addtuneparam
// later intersects it with the parameter's own bounds and leaves out the entry if nothing remains.
int addusertuneparam(Env *env, const char *name, int count, const double *values, const double *weights, double min,
                 double max, double weight) {
  int e = name ? findparam(env, name) : -1;
  // A null name takes the same path as an unknown one, and so does a known name that has no
  // storage slot.
  if (e < 0 || env->paramindex->entries[e].slot == 0) {
    seterror(env, TVK_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: '%s'", name ? name : "");
    return TVK_ERROR_UNKNOWN_PARAMETER;
  }
  int type = env->paramindex->entries[e].type;
  // Only integer and double parameters have a numeric range to draw from, so other types are
  // refused along with the excluded names.
  if ((type != PARAM_INT && type != PARAM_DBL) || isnontunableparam(env, e)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Parameter cannot be tuned: '%s'", name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (count < 0) return TVK_ERROR_INVALID_ARGUMENT;
  // A count of 0 is valid without values. It means that no candidates are listed and that moves
  // are drawn from the range.
  if (count > 0 && !values) return TVK_ERROR_NULL_ARGUMENT;
  // With a positive remote role the description is sent on first, and an error there returns
  // before the local records change. On success it is stored locally as well.
  if (env->remoterole > 0) {
    int rc = remoteaddtuneparam(env, name, count, values, weights, min, max, weight);
    if (rc) return rc;
  }
  // Both copies are made before the record is looked up, so running out of memory here leaves an
  // earlier description as it was. Since copyvalues sets its output to null first, v and w are
  // defined whichever call fails.
  double *v, *w = nullptr;
  if (!copyvalues(env, values, count, &v) || !copyvalues(env, weights, count, &w)) {
    envfree(env, v);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int idx = specindex(env, e);
  if (idx < 0) {
    envfree(env, v);
    envfree(env, w);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The array is fetched only now because specindex may just have moved it.
  UserTuneParam &s = specs(env)[idx];
  // A repeated call for the same parameter replaces its record, so the arrays of the former
  // description are released before the new ones take their place.
  envfree(env, s.values);
  envfree(env, s.weights);
  s = UserTuneParam{e, count, v, w, min, max, weight};
  return 0;
}

// Returns null when the entry was never described. The result points into the record array, so it
// holds only until the next new description or until the records are freed.
const UserTuneParam *getusertuneparam(Env *env, int entry) {
  if (!env || !env->tunespecmap || !env->paramindex || entry < 0 || entry >= env->paramindex->count) return nullptr;
  int idx = env->tunespecmap[entry];
  return idx < 0 ? nullptr : &specs(env)[idx];
}

// Releases the candidate arrays of each record before the array that holds them. The map has to go
// too: an index left in it would point specindex at a record that no longer exists.
void freeusertuneparams(Env *env) {
  UserTuneParam *arr = specs(env);
  for (int i = 0; arr && i < env->numtunespecs; i++) {
    envfree(env, arr[i].values);
    envfree(env, arr[i].weights);
  }
  envfreep(env, &env->tunespecs);
  envfreep(env, &env->tunespecmap);
  env->numtunespecs = 0;
}

// ---- The built-in table -----------------------------------------------------

namespace {

// One row of the built-in table; type 0 on the two marker rows.
struct TuneParamInfo {
  const char *name;
  // The lowest model class the row applies to. tuneprobabilities compares it with the class of the
  // tuned model, so a TUNE_MILP row also takes part for MIQP and MIQCP.
  int32_t lowclass;
  int32_t type;
  // The range wanted for tuning. addtuneparam intersects it with the bounds in the parameter
  // index, so a row can narrow a parameter's range but never widen it.
  double lower;
  double upper;
  double def;  // shown by the print only: the list takes defaults from the parameter index
  // Relative chance of being drawn, scaled later over the entries that apply. A row with weight 0
  // is still in the list, so adapttuneparams can raise it, as it does for NoRelHeurTime.
  double weight;
};

// The public rows, "EndPublic", the rows tuned only when
// TORV_PAR_TUNEALLPARAMS is 1, and "End".
const TuneParamInfo tuneparaminfo[] = {
    {"Presolve", TUNE_LP, PARAM_INT, -1, 2, -1, 100},
    {"PrePasses", TUNE_LP, PARAM_INT, -1, 8, -1, 50},
    {"Aggregate", TUNE_LP, PARAM_INT, 0, 2, 1, 50},
    {"AggFill", TUNE_LP, PARAM_INT, -1, 1000, -1, 50},
    {"PreDepRow", TUNE_LP, PARAM_INT, -1, 1, -1, 10},
    {"PreDual", TUNE_LP, PARAM_INT, -1, 1, -1, 10},
    {"PreSparsify", TUNE_LP, PARAM_INT, -1, 2, -1, 40},
    {"PreMIQCPForm", TUNE_MIQCP, PARAM_INT, -1, 2, -1, 20},
    {"Method", TUNE_LP, PARAM_INT, -1, 2, -1, 60},
    {"NormAdjust", TUNE_LP, PARAM_INT, -1, 3, -1, 30},
    {"SimplexPricing", TUNE_LP, PARAM_INT, -1, 3, -1, 30},
    {"DegenMoves", TUNE_MILP, PARAM_INT, -1, 3, -1, 30},
    {"Cuts", TUNE_MILP, PARAM_INT, -1, 3, -1, 80},
    {"CutPasses", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 50},
    {"GomoryPasses", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 30},
    {"ZeroHalfCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 10},
    {"CoverCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 10},
    {"FlowCoverCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 10},
    {"MIRCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 10},
    {"StrongCGCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 10},
    {"LiftProjectCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 10},
    {"OBBT", TUNE_MILP, PARAM_INT, -1, 3, -1, 30},
    {"Disconnected", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"Heuristics", TUNE_MILP, PARAM_DBL, 0, 1, 0.05, 100},
    {"MinRelNodes", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 10},
    {"PumpPasses", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 10},
    {"ZeroObjNodes", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 10},
    {"RINS", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 50},
    {"NoRelHeurTime", TUNE_MILP, PARAM_DBL, 0, 1e100, 0, 0},
    {"VarBranch", TUNE_MILP, PARAM_INT, -1, 3, -1, 50},
    {"Symmetry", TUNE_MILP, PARAM_INT, -1, 2, -1, 50},
    {"BranchDir", TUNE_MILP, PARAM_INT, -1, 1, 0, 50},
    {"ScaleFlag", TUNE_LP, PARAM_INT, -1, 3, -1, 50},
    {"ObjScale", TUNE_LP, PARAM_DBL, -1, 1e100, 0, 0},
    {"PreQLinearize", TUNE_MIQP, PARAM_INT, -1, 2, -1, 50},
    {"MIQCPMethod", TUNE_MIQCP, PARAM_INT, -1, 1, -1, 50},
    {"MIPFocus", TUNE_MILP, PARAM_INT, 0, 3, 0, 100},
    {"NumericFocus", TUNE_LP, PARAM_INT, 0, 3, 0, 30},
    {"IntegralityFocus", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"MultiObjMethod", TUNE_LP, PARAM_INT, -1, 2, -1, 100},
    {"MultiObjPre", TUNE_LP, PARAM_INT, -1, 2, -1, 100},
    {"EndPublic", 0, 0, 0, 0, 0, 0},
    {"Quad", TUNE_LP, PARAM_INT, -1, 1, -1, 30},
    {"SiftMethod", TUNE_LP, PARAM_INT, -1, 2, -1, 30},
    {"Sifting", TUNE_LP, PARAM_INT, -1, 2, -1, 30},
    {"BarCorrectors", TUNE_LP, PARAM_INT, -1, 100, -1, 30},
    {"BarHomogeneous", TUNE_LP, PARAM_INT, -1, 1, -1, 30},
    {"BarOrder", TUNE_LP, PARAM_INT, -1, 1, -1, 30},
    {"Crossover", TUNE_LP, PARAM_INT, -1, 5, -1, 30},
    {"CrossoverBasis", TUNE_LP, PARAM_INT, -1, 1, -1, 30},
    {"NodeMethod", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"SubMIPNodes", TUNE_MILP, PARAM_INT, 0, 10000, 500, 30},
    {"CutAggPasses", TUNE_MILP, PARAM_INT, -1, 100, -1, 30},
    {"CliqueCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"FlowPathCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"GUBCoverCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"ImpliedCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"ProjImpliedCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"MIPSepCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"NetworkCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"SubMIPCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"ModKCuts", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"DualReductions", TUNE_LP, PARAM_INT, 0, 1, 1, 30},
    {"InfUnbdInfo", TUNE_LP, PARAM_INT, 0, 1, 0, 30},
    {"PreCrush", TUNE_LP, PARAM_INT, 0, 1, 0, 30},
    {"NLPHeur", TUNE_QP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_PRIMDUALSWITCH", TUNE_LP, PARAM_INT, -1, 1, 1, 30},
    {"TORV_PAR_PRIMALPARTIAL", TUNE_LP, PARAM_INT, 0, 2, 0, 30},
    {"TORV_PAR_SIMPLEXENDFAC", TUNE_LP, PARAM_INT, 0, 2, 1, 30},
    {"TORV_PAR_EXACTNORM", TUNE_LP, PARAM_INT, -1, 1, -1, 0},
    {"TORV_PAR_WARMBASIS", TUNE_LP, PARAM_INT, -1, 3, -1, 30},
    {"TORV_PAR_MIPLIM", TUNE_MILP, PARAM_DBL, 0, 100000, 510, 30},
    {"TORV_PAR_NODEPRE", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_ROOTBOUNDPROP", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_OBJCUT", TUNE_MILP, PARAM_INT, 0, 1, 0, 0},
    {"TORV_PAR_IMPLIEDINT", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_NETIMPLIED", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_PREPROBE", TUNE_MILP, PARAM_INT, 0, 3, 1, 30},
    {"TORV_PAR_PREPROBE0", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_PRETWOROWS", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_PREBOUND", TUNE_LP, PARAM_INT, 0, 2, 1, 30},
    {"TORV_PAR_PREDOMINATE", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_PRECOEFFICIENT", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_PRECLIQUE", TUNE_MILP, PARAM_INT, 0, 2, 1, 30},
    {"TORV_PAR_PRECLIQSUB", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_PRESUBSUME", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_PREDUALSLACK", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_PREPARALLEL", TUNE_LP, PARAM_INT, 0, 2, 1, 30},
    {"TORV_PAR_RELAXPREP", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_PRESINGLECOL", TUNE_LP, PARAM_INT, -1, 4, -1, 30},
    {"TORV_PAR_PRESPLITROWS", TUNE_LP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_QCAGG", TUNE_MIQCP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_QPSDADJUST", TUNE_MILP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_SOLREDUCTION", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_NONDEGENFLIP", TUNE_LP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_UNSCALEDVIO", TUNE_LP, PARAM_INT, -2, 1, -2, 30},
    {"TORV_PAR_SIMPLEXCRASH", TUNE_LP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_STMPFIXES", TUNE_LP, PARAM_INT, 0, 1000, 100, 30},
    {"TORV_PAR_INTBASIS", TUNE_MILP, PARAM_INT, -1, 4, -1, 0},
    {"TORV_PAR_TVKCUT1", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_SYMMCUT", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_SYMMFIXPASSES", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 30},
    {"TORV_PAR_PRECANCEL", TUNE_MILP, PARAM_INT, -1, 4, -1, 30},
    {"TORV_PAR_DISJOINT", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_PREPOWER", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_GREEDYHEUR", TUNE_MILP, PARAM_INT, 0, 1000, 0, 30},
    {"TORV_PAR_PREPREHEUR", TUNE_MILP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_QUICKDIVE", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_NOIMPLIED", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_BARLOOSE", TUNE_LP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_BARDENSEGS", TUNE_LP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_BARQUICKSTART", TUNE_LP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_BARSTART", TUNE_LP, PARAM_INT, 0, 2, 0, 30},
    {"TORV_PAR_BARUNBD", TUNE_LP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_INFPROP", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_QPREDUCE", TUNE_MIQP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_FORCEQP", TUNE_MILP, PARAM_INT, 0, 1, 0, 0},
    {"TORV_PAR_FORCESOCP", TUNE_LPONLY, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_ROOTHELPER", TUNE_MILP, PARAM_INT, -1, 3, -1, 30},
    {"TORV_PAR_FEASHELPER", TUNE_MILP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_ROOTPROBE", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_NODEPROBE", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_RCFIX", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_SBFIX", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_MIPBDSTRENGTH", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_MIPCOESTRENGTH", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_PARPRE", TUNE_MILP, PARAM_INT, -1, 3, -1, 0},
    {"TORV_PAR_IMPLICITEQ", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_ONEROWLP", TUNE_MILP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_CUTLIFT", TUNE_MILP, PARAM_INT, -1, 2, -1, 0},
    {"TORV_PAR_PROBECUTS", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_MIPCLEANUP", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_RECROSSOVER", TUNE_LP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_FIXEDCHARGE", TUNE_MILP, PARAM_INT, 0, 1, 0, 30},
    {"TORV_PAR_CROSSOVERLU", TUNE_LP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_LUINTERVAL", TUNE_MILP, PARAM_INT, 0, 100000, 0, 30},
    {"TORV_PAR_INFPROOF", TUNE_MILP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_BINHEUR", TUNE_MILP, PARAM_INT, 0, 3, 1, 30},
    {"TORV_PAR_SLAMHEUR", TUNE_MILP, PARAM_INT, -1, 0, -1, 30},
    {"TORV_PAR_INT2BINNODES", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 30},
    {"TORV_PAR_PREGUBPROBE", TUNE_MILP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_PRETRANSRED", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_CUTDENSEFAC", TUNE_MILP, PARAM_DBL, 0, 1e100, 0, 30},
    {"TORV_PAR_FORCEHEUR", TUNE_MILP, PARAM_INT, -1, 56, 0, 30},
    {"TORV_PAR_CROSSOVERADJ", TUNE_MILP, PARAM_INT, -1, 3, -1, 30},
    {"TORV_PAR_PRECONNECTED", TUNE_MILP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_PRELIFTGROW", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_PLPCONCURRENT", TUNE_LP, PARAM_INT, -1, 1, -1, 30},
    {"TORV_PAR_PAIRVARCUT", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_WIDESPLITCUTS", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_SYMMTRANS", TUNE_MILP, PARAM_INT, -1, 2, -1, 30},
    {"TORV_PAR_PREKNAPLIFTLEN", TUNE_MILP, PARAM_INT, -1, 2000000000, -1, 30},
    {"TORV_PAR_PAIRVARS", TUNE_MILP, PARAM_INT, 0, 1, 1, 30},
    {"TORV_PAR_PRESYMMPASSES", TUNE_LP, PARAM_INT, -2, 2000000000, -1, 30},
    {"End", 0, 0, 0, 0, 0, 0},
};

// Counts the two marker rows as well, so loops over the table have to test for them.
constexpr int TUNE_INFOROWS = static_cast<int>(sizeof tuneparaminfo / sizeof tuneparaminfo[0]);

bool ismarker(const TuneParamInfo &row) { return row.type == 0; }

// The fixed candidate values of some parameters; lists without weights are
// drawn uniformly.
const double prepasses[] = {-1, 1, 2, 3, 5};
// All values in these lists lie within the ranges of their table rows. They are still clamped in
// settunevalues, because the parameter index may narrow the range further.
const double aggfill[] = {-1, 0, 10, 100, 1000};
const double cutpasses[] = {-1, 1, 3, 5, 10};
const double gomorypasses[] = {-1, 0, 1, 5, 15};
const double heuristics[] = {0, 0.001, 0.05, 0.2, 0.5};
const double minrelnodes[] = {-1, 100, 500, 2500};
const double pumppasses[] = {-1, 10, 25, 50};
const double zeroobjnodes[] = {-1, 100, 500, 2500};
const double rins[] = {-1, 0, 100, 500, 2500};
const double varbranch[] = {-1, 0, 1, 3};
// Weights belong to the values at the same position, so both arrays must have the same length.
// Here the value 1 is drawn with probability 0.4 and each of the others with 0.2.
const double varbranch_wt[] = {0.2, 0.2, 0.4, 0.2};
const double mipfocus[] = {0, 1, 2, 3};
const double mipfocus_wt[] = {0.2, 0.3, 0.4, 0.1};
const double degenmoves[] = {-1, 0, 1, 3};
// The weighted lists each sum to 1, so settunevalues takes them over without rescaling. The value
// 0 gets half of the draws here.
const double degenmoves_wt[] = {0.3, 0.5, 0.1, 0.1};
// Cut passes once the baseline shows a search with hardly any nodes.
const double cutpasses_wt[] = {0.2, 0.5, 0.1, 0.1, 0.1};

// Ties a parameter name to its candidates. The pointers refer to the static arrays above, and
// settunevalues copies from them, so no tuning list ever owns or frees them.
struct FixedValues {
  const char *name;
  int count;
  const double *values;
  // Null gives each candidate the same probability.
  const double *weights;
};

// The count comes from sizeof, so arr must be the array itself and not a pointer to it. Only the
// values are counted; the length of the weights is not compared with them.
#define TVK_VALUES(name, arr, wt) {name, static_cast<int>(sizeof arr / sizeof arr[0]), arr, wt}
const FixedValues fixedvalues[] = {
    TVK_VALUES("PrePasses", prepasses, nullptr),       TVK_VALUES("AggFill", aggfill, nullptr),
    TVK_VALUES("CutPasses", cutpasses, nullptr),       TVK_VALUES("GomoryPasses", gomorypasses, nullptr),
    TVK_VALUES("Heuristics", heuristics, nullptr),     TVK_VALUES("MinRelNodes", minrelnodes, nullptr),
    TVK_VALUES("PumpPasses", pumppasses, nullptr),     TVK_VALUES("ZeroObjNodes", zeroobjnodes, nullptr),
    TVK_VALUES("RINS", rins, nullptr),                 TVK_VALUES("VarBranch", varbranch, varbranch_wt),
    TVK_VALUES("MIPFocus", mipfocus, mipfocus_wt),     TVK_VALUES("DegenMoves", degenmoves, degenmoves_wt),
};
#undef TVK_VALUES

// When the source holds the source value, the target must hold the target
// value.
struct ParamImplicationInfo {
  // Rows use names rather than indices because the position of a parameter differs from list to
  // list. buildimplications turns the names into positions for one list.
  const char *source;
  double sourcevalue;
  const char *target;
  double targetvalue;
};

// Each target value equals that parameter's default in the table above. With Cuts at 0, for
// example, CutPasses and the listed cut families belong at -1, and with Presolve at 0, Aggregate
// belongs at 1.
const ParamImplicationInfo paramimplicationinfo[] = {
    {"Method", 2, "NormAdjust", -1},      {"Method", 0, "NormAdjust", -1},
    {"Method", 2, "SimplexPricing", -1},  {"Cuts", 0, "CutPasses", -1},
    {"Cuts", 0, "GomoryPasses", -1},      {"Cuts", 0, "ZeroHalfCuts", -1},
    {"Cuts", 0, "CoverCuts", -1},         {"Cuts", 0, "FlowCoverCuts", -1},
    {"Cuts", 0, "MIRCuts", -1},           {"Cuts", 0, "StrongCGCuts", -1},
    {"Cuts", 0, "LiftProjectCuts", -1},   {"Presolve", 0, "PrePasses", -1},
    {"Presolve", 0, "AggFill", -1},       {"Presolve", 0, "Aggregate", 1},
    {"Presolve", 0, "PreDepRow", -1},     {"Presolve", 0, "PreDual", -1},
    {"Presolve", 0, "PreSparsify", -1},   {"Heuristics", 0, "MinRelNodes", -1},
    {"Heuristics", 0, "PumpPasses", -1},  {"Heuristics", 0, "ZeroObjNodes", -1},
    {"Heuristics", 0, "RINS", -1},        {"Aggregate", 0, "AggFill", -1},
};

// The largest number of implications a list can have, and so the size buildimplications allocates.
constexpr int TUNE_IMPLICATIONS = static_cast<int>(sizeof paramimplicationinfo / sizeof paramimplicationinfo[0]);

// An entry owns its name, its candidates and their probabilities. It may be called on a zeroed
// entry that was never filled.
void freeentry(Env *env, TuneParam *p) {
  envfreep(env, &p->name);
  envfreep(env, &p->values);
  envfreep(env, &p->probs);
}

// Room for extra more entries (zeroed) with their probabilities.
int growlist(Env *env, TuneParamList *list, int extra) {
  if (extra <= 0) return 0;
  // The room is added to the capacity and not to the count, so unused places from an earlier call
  // remain on top of the extra ones.
  size_t cap = static_cast<size_t>(list->capacity) + static_cast<size_t>(extra);
  if (!envresize(env, &list->params, cap) || !envresize(env, &list->probs, cap)) return TVK_ERROR_OUT_OF_MEMORY;
  // New places must be zeroed because freetuneparams walks the whole capacity, including entries
  // that were never filled.
  for (size_t i = static_cast<size_t>(list->capacity); i < cap; i++) {
    list->params[i] = TuneParam{};
    list->probs[i] = 0;
  }
  // Raised only after both arrays have grown and been cleared. If the second resize fails, the old
  // capacity still describes both arrays correctly.
  list->capacity = static_cast<int32_t>(cap);
  return 0;
}

// The value a parameter holds on an environment.
double paramvalue(Env *env, int entry) {
  // Anything that is not an integer is read as a double, so callers must have made sure with
  // numericbound, directly or through the list, that the entry is one of the two.
  return env->paramindex->entries[entry].type == PARAM_INT ? *intslot(env, entry) : *dblslot(env, entry);
}

// True for integer and double parameters that have a storage slot, which is what paramvalue needs
// and what addtuneparam accepts.
bool numericbound(const ParamEntry &pe) { return (pe.type == PARAM_INT || pe.type == PARAM_DBL) && pe.slot != 0; }

// Position of the first entry with a positive probability whose running
// sum reaches u; the last such entry when rounding leaves u above the sum,
// -1 when none has a positive probability. Entries of probability 0 are
// never taken, not even for a draw of exactly 0.
int drawposition(int n, const double *probs, double u) {
  int last = -1;
  for (int i = 0; i < n; i++) {
    // With probabilities 0, 0.3 and 0.7, a draw of 0 skips the first entry and gives position 1. A
    // draw of 0.5 leaves 0.2 after position 1 and so gives position 2.
    if (!(probs[i] > 0)) continue;
    last = i;
    u -= probs[i];
    if (u <= 0) return i;
  }
  return last;
}

// Changes the weight of a named entry unless it is fixed.
void setweight(TuneParamList *list, const char *name, double weight) {
  // A negative weight marks an entry as fixed by the user, and no later adjustment may bring it
  // back. A name that is not in the list is ignored. A weight of 0 only switches an entry off, and
  // a later call can raise it again.
  int i = findtuneparam(list, name);
  if (i >= 0 && list->params[i].weight >= 0) list->params[i].weight = weight;
}

// Replaces the candidates of a named entry and then its weight.
int setvaluesweight(Env *env, TuneParamList *list, const char *name, int count, const double *values,
                    const double *weights, double weight) {
  // The candidates are replaced even on a fixed entry. That has no effect on the draws, since
  // setweight leaves its negative weight alone and its probability stays 0.
  int rc = settunevaluesbyname(env, list, name, count, values, weights);
  if (rc == 0) setweight(list, name, weight);
  return rc;
}

// Builds the list from the user's descriptions alone. They are entered with class 0, so the model
// class does not filter them, and the order of the records is kept.
int builduserlist(Env *env, TuneParamList *list) {
  int rc = growlist(env, list, env->numtunespecs);
  for (int k = 0; rc == 0 && k < env->numtunespecs; k++) {
    const UserTuneParam &u = specs(env)[k];
    // addtuneparam succeeds without adding anything when the range is empty. Comparing the count
    // before and after keeps the candidates from being written to a place that holds no entry.
    int before = list->count;
    rc = addtuneparam(env, list, 0, static_cast<int>(u.entry), u.min, u.max, u.weight);
    if (rc == 0 && list->count > before && u.count > 0 && u.values)
      rc = settunevalues(env, &list->params[before], static_cast<int>(u.count), u.values, u.weights);
  }
  // Tells adapttuneparams to leave the list alone, so the user's weights and candidates are not
  // overridden by what the baseline shows.
  list->userlist = 1;
  return rc;
}

// Builds the list from the table in two passes, the first to count the rows for a single
// allocation and the second to add them. Rows left out in the second pass just leave spare
// capacity.
int buildtablelist(Env *env, TuneParamList *list) {
  bool all = env->TORV_PAR_TUNEALLPARAMS == 1;
  int rows = 0;
  for (int r = 0; r < TUNE_INFOROWS && std::strcmp(tuneparaminfo[r].name, "End") != 0; r++) {
    if (ismarker(tuneparaminfo[r])) {
      // The first marker ends the public rows. Without the all setting counting stops here; with
      // it the marker is stepped over and counting runs to "End".
      if (!all) break;
      continue;
    }
    rows++;
  }
  int rc = growlist(env, list, rows);
  // The count of used rows ends the loop, not the markers. It includes rows that are then left
  // out, so the second pass covers the same rows as the first and never reaches "End".
  for (int r = 0, used = 0; rc == 0 && used < rows; r++) {
    const TuneParamInfo &row = tuneparaminfo[r];
    if (ismarker(row)) continue;
    used++;
    // Rows whose parameter this build does not have are left out.
    int e = findparam(env, row.name);
    if (e < 0 || !numericbound(env->paramindex->entries[e])) continue;
    rc = addtuneparam(env, list, row.lowclass, e, row.lower, row.upper, row.weight);
  }
  for (const FixedValues &f : fixedvalues)
    if (rc == 0) rc = settunevaluesbyname(env, list, f.name, f.count, f.values, f.weights);
  return rc;
}

}  // namespace

// Creates the list for one tuning run, which the caller releases with freetuneparams. Its
// probabilities are still 0, so tuneprobabilities, directly or through fixusertuneparams, must run
// before randomtunemove can pick anything.
int buildtuneparams(Env *env, TuneParamList **out) {
  *out = nullptr;
  TuneParamList *list = envzalloc<TuneParamList>(env, 1);
  if (!list) return TVK_ERROR_OUT_OF_MEMORY;
  // A single user description is enough to replace the whole table; the two sources are not mixed.
  int rc = env->numtunespecs > 0 ? builduserlist(env, list) : buildtablelist(env, list);
  if (rc) {
    // The list was allocated zeroed, so it can be freed however far the building got.
    freetuneparams(env, &list);
    return rc;
  }
  *out = list;
  return 0;
}

void freetuneparams(Env *env, TuneParamList **list) {
  TuneParamList *l = *list;
  if (!l) return;
  // The walk goes to the capacity, not the count. Places past the count are zeroed by growlist and
  // hold nothing to release.
  for (int i = 0; i < l->capacity; i++) freeentry(env, &l->params[i]);
  envfreep(env, &l->params);
  envfreep(env, &l->probs);
  envfreep(env, &l->implications);
  envfreep(env, list);
}

// Appends one parameter with its range cut to the parameter's own bounds. The caller must have
// made room with growlist, since a full list is an error here. A return of 0 does not prove that
// an entry was added.
int addtuneparam(Env *env, TuneParamList *list, int lowclass, int entry, double lower, double upper, double weight) {
  if (entry < 0 || entry >= env->paramindex->count || list->count >= list->capacity) return TVK_ERROR_INVALID_ARGUMENT;
  const ParamEntry &pe = env->paramindex->entries[entry];
  if (!numericbound(pe)) return TVK_ERROR_INVALID_ARGUMENT;
  double lo = std::max(pe.min, lower), hi = std::min(pe.max, upper);
  // With parameter bounds [-1,3] and a requested range [4,9], lo is 4 and hi is 3, so nothing is
  // left. Equal bounds are ignored too, as a single value leaves no choice.
  if (lo >= hi) {
    logprintf(env, "Ignore parameter %s for tuning with parameter range [%g,%g]\n", pe.name, lower, upper);
    return 0;
  }
  size_t len = std::strlen(pe.name);
  // The list keeps its own copy of the name, which freeentry releases.
  char *name = envalloc<char>(env, len + 1);
  if (!name) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(name, pe.name, len + 1);
  // The fields are filled by position, so this line has to follow the order in TuneParam. The last
  // three leave the entry without candidates, and moves then draw from the range.
  list->params[list->count] = TuneParam{name, lowclass, pe.type, lo, hi, pe.def, weight, entry, pe.def, 0, nullptr, nullptr};
  list->probs[list->count] = 0;
  list->count++;
  return 0;
}

// Replaces the candidates of one entry and turns the weights into probabilities that sum to 1. The
// old arrays are freed first, so the arguments must not point into the entry itself.
int settunevalues(Env *env, TuneParam *param, int count, const double *values, const double *weights) {
  envfreep(env, &param->values);
  envfreep(env, &param->probs);
  param->nvalues = 0;
  // A negative count is kept in the entry, while 0 just clears the list. randomtunemove tests for
  // a positive count, so it draws from the range in both cases.
  if (count < 0) param->nvalues = count;
  if (count <= 0) return 0;
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  double *v = envalloc<double>(env, static_cast<size_t>(count));
  double *p = envalloc<double>(env, static_cast<size_t>(count));
  if (!v || !p) {
    envfree(env, v);
    envfree(env, p);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  bool weighted = false;
  // One positive weight is enough to use the weights. If they are missing, or none is positive,
  // each candidate gets the same share, which also keeps the sum below from being 0.
  for (int i = 0; weights && i < count; i++) weighted = weighted || weights[i] > 0;
  double sum = 0;
  for (int i = 0; i < count; i++) {
    // Candidates outside the range move to the nearest bound. With a range of [0,2], the values 2
    // and 5 both become 2; they stay two candidates, and their probabilities add up.
    v[i] = clampto(values[i], param->lower, param->upper);
    p[i] = weighted ? std::max(0.0, weights[i]) : 1.0 / count;
    sum += p[i];
  }
  // Weights 2, -1 and 6 first become 2, 0 and 6 with sum 8, and then 0.25, 0 and 0.75. Sums
  // already within 1e-6 of 1 are left as they are, which drawposition tolerates.
  if (std::fabs(sum - 1) > 1e-6)
    for (int i = 0; i < count; i++) p[i] /= sum;
  param->values = v;
  param->probs = p;
  param->nvalues = count;
  return 0;
}

int settunevaluesbyname(Env *env, TuneParamList *list, const char *name, int count, const double *values,
                        const double *weights) {
  int i = findtuneparam(list, name);
  // A missing name counts as success, so the fixed tables can name parameters that a given list
  // does not hold.
  return i < 0 ? 0 : settunevalues(env, &list->params[i], count, values, weights);
}

// Returns the position of the first entry with this name, ignoring case, or -1. Entries are only
// ever appended, so a position stays valid while the list grows, though a pointer to the entry may
// not.
int findtuneparam(const TuneParamList *list, const char *name) {
  for (int i = 0; i < list->count; i++)
    if (streqnocase(list->params[i].name, name)) return i;
  return -1;
}

// Resolves the implication rows to positions in this list. It can be called again after entries
// were added, since the array has room for every row and is reused. It must run before
// fixusertuneparams, which reads the result.
int buildimplications(Env *env, TuneParamList *list) {
  if (!list->implications && !(list->implications = envalloc<TuneImplication>(env, TUNE_IMPLICATIONS)))
    return TVK_ERROR_OUT_OF_MEMORY;
  list->numimplications = 0;
  for (const ParamImplicationInfo &row : paramimplicationinfo) {
    int a = findtuneparam(list, row.source), b = findtuneparam(list, row.target);
    // A row counts only when both of its parameters are in the list, so the stored positions are
    // always valid.
    if (a >= 0 && b >= 0) list->implications[list->numimplications++] = TuneImplication{a, b, row.sourcevalue, row.targetvalue};
  }
  return 0;
}

namespace {

// A parameter a base setting changes that the list cannot yet represent.
bool basesettingparam(Env *env, const TuneParamList *list, Env *settings, int e) {
  const ParamEntry &pe = env->paramindex->entries[e];
  // Parameters the user has set are left out, as are those that may not be tuned.
  if (!numericbound(pe) || (env->flagwords[e] & PF_USERSET) || isnontunableparam(env, e)) return false;
  // The same entry number is used in both environments, so an index that is shorter on the
  // settings side must not be read past its end.
  if (e >= settings->paramindex->count) return false;
  for (int i = 0; i < list->count; i++)
    if (list->params[i].entry == e) return false;
  return paramvalue(settings, e) != pe.def;
}

}  // namespace

// Extends the list so that it can hold every value a base setting changes from its default. It
// works in three steps: count, mark, then grow and append.
int addbasesettingparams(Env *env, TuneParamList *list, Env *settings) {
  int n = env->paramindex->count, extra = 0;
  for (int e = 0; e < n; e++) extra += basesettingparam(env, list, settings, e);
  if (extra == 0) return 0;
  // Decided before the list grows, since appending changes what it holds.
  bool *add = envzalloc<bool>(env, static_cast<size_t>(n));
  if (!add) return TVK_ERROR_OUT_OF_MEMORY;
  EnvArrayGuard<bool> guard(env, add);
  for (int e = 0; e < n; e++) add[e] = basesettingparam(env, list, settings, e);
  int rc = growlist(env, list, extra);
  for (int e = 0; rc == 0 && e < n; e++) {
    const ParamEntry &pe = env->paramindex->entries[e];
    // Weight 0 means the parameter can be represented but is not drawn as a random move. It gets
    // the full range of the parameter, so the value from the setting fits.
    if (add[e]) rc = addtuneparam(env, list, 0, e, pe.min, pe.max, 0);
  }
  return rc;
}

// Takes what the user has already set on the environment out of the random moves, then computes
// the probabilities anew. It needs the implications built beforehand; without them only the set
// parameters themselves are fixed.
int fixusertuneparams(Env *env, TuneParamList *list, int multiobj, int tuneclass) {
  for (int i = 0; i < list->count; i++) {
    TuneParam &p = list->params[i];
    if (!(env->flagwords[p.entry] & PF_USERSET)) continue;
    double value = paramvalue(env, p.entry);
    // The negative weight lasts for the whole run, because setweight refuses to change it. The
    // base value becomes the user's setting in place of the default.
    p.weight = -1;
    p.base = value;
    for (int k = 0; k < list->numimplications; k++) {
      const TuneImplication &imp = list->implications[k];
      // If the user sets Presolve to 0, then PrePasses, AggFill, Aggregate, PreDepRow, PreDual and
      // PreSparsify are fixed too, as far as they are in the list. With Presolve at 1 no row
      // matches and they stay open.
      if (imp.a == i && imp.trigger == value) list->params[imp.b].weight = -1;
    }
  }
  // Without several objectives these two would use up draws for nothing, so they get weight 0.
  if (!multiobj) {
    setweight(list, "MultiObjMethod", 0);
    setweight(list, "MultiObjPre", 0);
  }
  tuneprobabilities(list, tuneclass);
  return 0;
}

// Turns the weights into probabilities and must be called again after any change of weight, since
// randomtunemove reads only the probabilities. Weights 100, 50 and 50 give 0.5, 0.25 and 0.25.
void tuneprobabilities(TuneParamList *list, int tuneclass) {
  double sum = 0;
  int taking = 0;
  for (int i = 0; i < list->count; i++) {
    const TuneParam &p = list->params[i];
    // Classes are ordered, so an entry applies to its own class and all higher ones. TUNE_LPONLY
    // is the exception and applies to a plain LP and nothing else.
    bool applies = p.lowclass >= 0 ? tuneclass >= p.lowclass : (p.lowclass == TUNE_LPONLY && tuneclass == TUNE_LP);
    list->probs[i] = p.weight > 0 && applies ? p.weight : 0;
    sum += list->probs[i];
    taking += list->probs[i] > 0;
  }
  // Without any entry to draw, the sum is 0 and the division is skipped; every probability is then
  // 0 and tunable is 0.
  for (int i = 0; taking > 0 && i < list->count; i++) list->probs[i] /= sum;
  list->tunable = taking;
}

// Picks a parameter by its probability and then a value for it. The value is not compared with the
// current one, so a move can repeat what is already set.
void randomtunemove(const TuneParamList *list, RandState *rand, int *entry, double *value) {
  *entry = drawposition(list->count, list->probs, randdbl(rand));
  *value = 0;
  // An entry of -1 tells the caller that nothing can be tuned; the value is then 0 and means
  // nothing.
  if (*entry < 0) return;
  const TuneParam &p = list->params[*entry];
  // Listed candidates take precedence. Otherwise an integer is drawn with both bounds included:
  // the range [-1,3] has 5 values, so a remainder of 0 gives -1 and 4 gives 3. A double is cut
  // down to hundredths, so 0.237 becomes 0.23.
  if (p.nvalues > 0) {
    int k = drawposition(p.nvalues, p.probs, randdbl(rand));
    *value = k >= 0 ? p.values[k] : p.base;
  } else if (p.type == PARAM_INT) {
    // In 64 bits: the widest ranges span more than a 32-bit int holds.
    int64_t lo = static_cast<int64_t>(p.lower), hi = static_cast<int64_t>(p.upper);
    *value = static_cast<double>(lo + randint(rand) % (hi - lo + 1));
  } else {
    *value = std::floor((randdbl(rand) * (p.upper - p.lower) + p.lower) * 100) / 100;
  }
}

// Shifts weights and candidates according to the averages of the baseline runs. It applies only to
// models of class TUNE_MILP or higher and to lists built from the table. Later steps overwrite the
// weights of earlier ones, and entries fixed by the user keep theirs throughout.
int adapttuneparams(Env *env, TuneParamList *list, int runs, RunOutcome *const *outcomes,
                    RunDetail *const *details, int numericfails, int tuneclass) {
  // Without runs there is nothing to learn from.
  if (tuneclass < TUNE_MILP || list->userlist || runs <= 0) return 0;
  bool symmetric = false, allinfeasible = true;
  double symshare = 0, firstsol = 0, nodes = 0, searches = 0, runtime = 0;
  for (int r = 0; r < runs; r++) {
    const RunDetail &d = *details[r];
    symmetric = symmetric || d.symmetry > 0;
    // Stays true only if every single run ended as infeasible.
    allinfeasible = allinfeasible && outcomes[r]->status == TVK_INFEASIBLE;
    symshare += d.phases[19];
    firstsol += d.firstsolnode;
    nodes += d.nodecount;
    searches += d.searchcounter;
    runtime += outcomes[r]->runtime;
  }
  symshare /= runs;
  firstsol /= runs;
  nodes /= runs;
  searches /= runs;
  runtime /= runs;

  static const double symmetryon[] = {-1, 2}, zero[] = {0};
  int rc = 0;
  // A single run with symmetry is enough for the first branch, which offers -1 and 2. Otherwise a
  // mean above 1 leaves 0 as the only candidate, and in the remaining case Symmetry is no longer
  // drawn.
  if (symmetric)
    rc = setvaluesweight(env, list, "Symmetry", 2, symmetryon, nullptr, 110);
  else if (symshare > 1)
    rc = setvaluesweight(env, list, "Symmetry", 1, zero, nullptr, 110);
  else
    setweight(list, "Symmetry", 0);
  if (rc) return rc;
  static const char *const earlyheur[] = {"MinRelNodes", "PumpPasses", "ZeroObjNodes"};
  if (firstsol < 300)
    for (const char *n : earlyheur) setweight(list, n, 0);
  // For a mean below 10 nodes, Method rises from 60 to 300 and NormAdjust from 30 to 100.
  // CutPasses keeps its weight but draws the value 1 half of the time. The count of 5 must match
  // both arrays.
  if (nodes < 10) {
    setweight(list, "Method", 300);
    setweight(list, "NormAdjust", 100);
    if ((rc = settunevaluesbyname(env, list, "CutPasses", 5, cutpasses, cutpasses_wt))) return rc;
  }
  if (searches <= 2 || searches > 20) setweight(list, "MIPFocus", 200);
  // With no solution found in any run, Heuristics and RINS are left with 0 as their only
  // candidate, and the three early heuristics are no longer drawn, whatever the test on the first
  // solution decided.
  if (allinfeasible) {
    for (const char *n : earlyheur) setweight(list, n, 0);
    if ((rc = setvaluesweight(env, list, "Heuristics", 1, zero, nullptr, 100))) return rc;
    if ((rc = setvaluesweight(env, list, "RINS", 1, zero, nullptr, 100))) return rc;
  }
  // One numeric failure is enough. The weights are set outright, not scaled, so NumericFocus goes
  // from 30 to 300 and Cuts from 80 to 200.
  if (numericfails > 0) {
    static const struct {
      const char *name;
      double weight;
    } numeric[] = {{"Cuts", 200},         {"Aggregate", 200}, {"AggFill", 200},
                   {"NumericFocus", 300}, {"ScaleFlag", 300}, {"IntegralityFocus", 100}};
    for (const auto &n : numeric) setweight(list, n.name, n.weight);
  }
  // Time spent before the root relaxation: none, or a share of a mean run.
  const double shares[] = {0, 0.25, 0.5, 0.9};
  // A mean runtime of 100 gives 0, 25, 50 and 90. A runtime of 1 rounds to 0, 0, 1 and 1; the
  // duplicates stay, so 0 and 1 are each drawn half of the time.
  double times[4];
  for (int k = 0; k < 4; k++) times[k] = std::round(shares[k] * runtime);
  if ((rc = setvaluesweight(env, list, "NoRelHeurTime", 4, times, nullptr, 80))) return rc;
  // The weights above take effect only through this call.
  tuneprobabilities(list, tuneclass);
  return 0;
}

}  // namespace tvk

using namespace tvk;

namespace {

// The star stands for "this class and all higher ones", which is how tuneprobabilities reads the
// class; the highest class needs none. A class outside the range, such as TUNE_LPONLY, gives a
// plain "LP". The order of the texts must follow the class constants.
const char *classtext(int lowclass) {
  static const char *const texts[] = {"LP*", "QP*", "QCP*", "MILP*", "MIQP*", "MIQCP"};
  return lowclass >= TUNE_LP && lowclass <= TUNE_MIQCP ? texts[lowclass] : "LP";
}

}  // namespace

// Prints the public rows of the table to standard output: a host tool's
// listing, not part of any environment's log.
TVK_API int TVKtuneparamsPrint(void) {
  std::printf("Model type order\n");
  std::printf("\tLP, QP, QCP, MILP, MIQP, MIQCP\n");
  std::printf("\n");
  std::printf("%-30s %-5s %5s %8s %8s %8s\n", "Name", "Model", "Typ", "Min", "Max", "Default");
  // Stops at the first marker, so the rows after "EndPublic" are not printed, whatever
  // TORV_PAR_TUNEALLPARAMS says. The ranges are those of the table, before any cut to the
  // parameter's own bounds.
  for (int r = 0; r < TUNE_INFOROWS && !ismarker(tuneparaminfo[r]); r++) {
    const TuneParamInfo &row = tuneparaminfo[r];
    std::printf("%-30s %-5s %5s %8g %8g %8g\n", row.name, classtext(row.lowclass), row.type == PARAM_INT ? "Int" : "Dbl",
                row.lower, row.upper, row.def);
  }
  return 0;
}
