// The model record behind every model handle.
#pragma once

#include <atomic>
#include <cstdint>

namespace tvk {

struct Env;
struct ProblemData;

constexpr uint32_t MODEL_TAG = 0x231d8a78u;

struct Model {
  uint32_t tag;       // MODEL_TAG while alive
  Model *self;
  Env *env;           // the model's own copy of the creating environment
  ProblemData *pdata;
  int32_t status;     // optimisation status code; 1 loaded, 0 after a failed update
  int32_t optimizing; // non-zero while an optimisation runs
  int32_t incallback; // set while one of the model's callbacks runs
  int32_t remote;     // positive for a model of a client-side remote environment
  int32_t recording;  // API recording of this model

  // Child environments made on request (owned).
  Env **concurrentenvs;
  int32_t numconcurrentenvs;
  // The instance models while a concurrent MIP runs (not owned; 0 and null
  // otherwise).
  int32_t concurrentcount;
  struct Model **concurrentmodels;
  Env **multiobjenvs;
  int32_t nummultiobjenvs;

  // Fields of the attribute index and result records (attributes.cpp, solrec.cpp).
  struct AttrIndex *attrindex;      // owned; made by buildattrindex
  struct SolQuality *solquality;    // owned; result of the last LP-type run
  struct InteriorSol *interiorsol;  // owned; stored barrier, PDHG or trivial solution
  struct MipResult *mipresult;      // owned; result of the last MIP-type run
  struct LpWork *lpwork;            // owned; the LP working record
  ProblemData *workpdata;           // owned; working copy used instead of the others when present
  double Runtime;                   // wall-clock seconds of the last optimisation
  double Work;                      // work units of the last optimisation
  double RunVTime;                  // deterministic time of the last optimisation
  double zeroconst;                 // 0.0, set at creation; attributes that read zero point here
  double objsentinel;               // 1e100, set at creation; attributes that read infinite point here

  // Fields of limits, termination and signals (limits.cpp, signal.cpp).
  int32_t siginstalled;    // this model's optimisation holds the SIGINT handler
  Model *signext;          // next model of the master's list of such optimisations
  int32_t solveasmip;      // set by the solve while a continuous model is solved as a MIP
  int32_t nonconvexretry;  // set when a continuous model is solved again after proving non-convex
  int32_t nlexprs;         // set once a nonlinear record with an expression was added
  int32_t numscenresults;  // scenarios held by the results of the last solve

  // Fields of the callbacks (callback.cpp).
  Model *usermodel;      // the model callbacks report on; null: the model itself
  int32_t solfilecount;  // intermediate solution files attempted
  Model *scenariomodel;  // owned; working model of a multi-scenario optimisation
  Model *multiobjmodel;  // owned; working model of a multi-objective optimisation
  // Pass index whose stop a callback asked for during a multi-objective
  // run (-1 none, set when the run starts); read and written through
  // atomicget and atomicset.
  int32_t multiobjstop;
  void *asyncrec;        // record of a running asynchronous optimisation
  struct TuneResult *tuneresult;  // owned; the results of the last tuning run

  // Fields of the model record itself (model.cpp).
  ProblemData *dualpdata;   // owned; explicit dual LP while a solve works on the dual
  Model *presolved;         // owned; the presolved model a presolve leaves behind
  struct PresolveRec *presolverec;  // owned; maps between the model and presolved
  // The symmetry-reduced LP of the model with its orbit maps (per column
  // and per row of the model, the reduced column or row), and the state of
  // the reduction: 0 not tried, the reduction's outcome once symmodel is
  // built, above 0 after presolve aggregated orbits, -3 once the symmetry
  // path of the current LP solve has finished.
  Model *symmodel;          // owned
  int32_t *symcolmap;       // owned
  int32_t *symrowmap;       // owned
  int32_t symstate;
  // Not owned: while one LP presolve step runs, the record that lets the
  // symmetry refinement of the original model reuse the one presolve ran
  // on the same data (symmetry/refine.h).
  struct RefineMemo *symmemo;
  // What the last presolve run cost (work units raw, wall seconds) and how
  // many symmetric orbits it aggregated.
  double presolvework;
  double presolvetime;
  int32_t symaggcount;
  // Link to the adaptive-row map of the MIP whose relaxation this model is
  // (TORV_PAR_ADAPTCONSBAS); null otherwise.
  const struct AdaptRowMap *adaptmap;
  int32_t privateenv;       // 1 when env is a private copy that the model owns
  uint64_t randstate;       // the model's random stream (Seed plus an offset)
  // Asynchronous optimisation (remote/async.cpp): the state is 0 none,
  // 1 requested or finished, 2 running; the start-requested flag and the
  // result code of the last asynchronous solve. The solve thread writes
  // them while the host thread reads them: access them through
  // atomicget and atomicset.
  int32_t async;
  int32_t asyncstart;
  int32_t asyncresult;
  struct SysThread *asyncthread;
  struct PendingChanges *pending;  // owned; null until the first change
  struct WarmStart *warmstart;     // owned; bases and starts set through attributes
  int32_t nmipstarts;
  double **mipstarts;       // owned; dense MIP start vectors
  int32_t startwarnings;    // partial-start completion warnings printed (at most 5)
  uint32_t fingerprint;     // cached; 0 = not computed
  double updatecost;        // summed by the update, read and reset by the optimize entry
  double solvestartwall;    // wall seconds and work the caller's counter had used when the
  double solvestartwork;    // internal optimize began (kept across that call)
  int32_t namechanges;      // name-change counter of the update
  int32_t tagclears;        // cleared-tag counter of the update
  double *lastmipsol;       // owned; saved copy of the last MIP solution
  // Per-element values set through attributes that are not part of the
  // problem data; null until first stored.
  int32_t *branchpriority;  // per variable
  int32_t *varhintpri;
  int32_t *partition;
  int32_t *poolignore;
  int32_t *iislbforce;
  int32_t *iisubforce;
  double *varhintval;
  int32_t *lazy;            // per constraint
  int32_t *iisconstrforce;
  int32_t *iissosforce;     // per SOS
  int32_t *iisqconstrforce; // per quadratic constraint
  int32_t *iisgenconstrforce;  // per general constraint
  // The IIS of the last IIS computation (owned; iis/iisresult.h); null
  // when none is stored.
  struct IisResult *iisresult;

  // Fields of the quality and coefficient-statistics attributes (qualattrs.cpp).
  // The sixteen coefficient statistics; they describe the problem data
  // while the statistics attributes are bound to them.
  double coefstats[16];

  // Fields of the MIP search (mipsolve.cpp). The working record of the
  // search this model carries (owned; a later optimisation continues it),
  // and the solve-kind word: 1 once the improvement phase has run.
  struct MipWork *mipwork;
  int32_t solvekind;
  // The search helper whose copy this model is (null otherwise); the
  // search of the model publishes what it finds to that helper's owner.
  struct SearchHelper *helperlink;
  // How deep in sub-MIPs the model lies: 0 for a model the host made, one
  // more than its source for a sub-MIP; a presolved model takes its
  // original's depth.
  int32_t submipdepth;
  // The progress trace of the search (owned; mip/progtrace.h); null when
  // the model keeps none.
  struct ProgressTrace *progresstrace;
  // Cuts for the pool of the model's next search (owned; mipsets/poolcuts.cpp),
  // null when none are stored.
  struct ModelCutStore *cutstore;

  // The separable reformulation of a non-diagonal quadratic objective that
  // the barrier solves in place of the model (owned; barrier/qpsd.cpp).
  Model *qsplitmodel;

  // Start values of a model whose columns and rows stand for classes of
  // another model's (owned; null when none): one value per column class,
  // then one per row class.
  int32_t aggstartcols;
  int32_t aggstartrows;
  double *aggstart;
};

// Sequentially consistent access to a field that two threads share.
inline int32_t atomicget(int32_t &field) { return std::atomic_ref<int32_t>(field).load(); }
inline void atomicset(int32_t &field, int32_t value) { std::atomic_ref<int32_t>(field).store(value); }

// A zeroed model in the environment; with privateenv the model gets its own
// copy of the environment (strings copied when copystrings is set). Null when
// memory runs out; nothing is left allocated then.
Model *allocmodel(Env *env, int privateenv, int copystrings);
// Frees the model and everything it owns; the pointer becomes null.
void freemodelinternal(Model **model);
// Discards results and derived state; with clearall also starts and hints.
int resetmodel(Model *model, int clearall);
// Replaces the model's aggregated start record by a copy of the values
// (ncols column-class values, then nrows row-class values). 0 or 10001.
int setaggstart(Model *model, int ncols, int nrows, const double *values);
// randstate = offset + Seed; *old receives the previous offset.
void setmodelseed(Model *model, int64_t offset, int64_t *old);
// Frees the symmetry-reduced model and its orbit maps.
void freesymmodel(Model *model);
// The problem data the solvers work on: workpdata, else dualpdata, else pdata.
ProblemData *currentpdata(Model *model);

}  // namespace tvk
