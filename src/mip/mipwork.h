// The working record of one branch-and-cut search (MipWork), its creation
// and release, and the accessors every part of the MIP search reads it
// through: meters and limit checks, incumbent, cutoff and best bound, the
// set-up analyses of the model, and the crossings of solutions and indices
// along the chain of records.
//
// Records form a chain: the top record searches the presolved model of a
// solve; a restart with a new presolve or a local presolve of a node makes
// a child that searches a model presolved once more. Every record links the
// top record and the current (newest) record; the top record lists its
// children.
//
// Conventions: values at or beyond 1e100 in magnitude are infinite (1e100
// no incumbent or no bound, -1e100 no lower bound); 1e101 in a vector marks
// an undefined entry. Per-row data extended to columns plus rows are
// indexed columns first.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/lock.h"
#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct AdaptRowMap;
struct AdaptCons;
struct PresolveRec;
struct PairVars;
struct DecompRows;
struct WorkerContext;
struct PwlRc;
struct DecompProgress;
// Records of the search sets and of node processing, built by their own
// subsystems (src/node/, src/mipsets/).
struct NodeHandle;
struct NodeSet;
struct SolutionPool;
struct CutPool;
struct CliqueTable;
struct BoundSet;
struct PseudoCostSet;
struct ConsSet;
struct MipRelax;
struct SymmetryRec;

// The MIP status word and the request of the limit checks to switch to the
// improvement phase (no status).
constexpr int MIP_IMPROVE = -9234;
constexpr int NUM_PHASE_METERS = 23;
constexpr int NUM_METERS2 = 16;
constexpr int NUM_HEUR_METERS = 56;
constexpr int NUM_CUT_METERS = 38;
constexpr int NUM_MIP_STATS = 251;
constexpr int NUM_ROW_CLASSES = 20;
constexpr int NUM_MIP_SAMPLES = 100;
constexpr int MIP_LARGE = 2000000000;
// The smallest work budget (raw units) of a sub-MIP heuristic run.
constexpr double MIN_HEUR_WORK = 5e8;

// Phase meters with a fixed meaning.
enum MipMeter : int {
  METER_ROOTHEUR = 4,
  METER_PROBING = 14,  // probing on binaries and bound shaving at the root
  METER_PRESOLVE = 18,
  METER_SETUP = 20,
  METER_ENCLOSING = 22,
};

// The effective settings of the cut families and other options, in their
// stored order (the levels array of MipWork).
enum MipLevel : int {
  LVL_COVER,
  LVL_CLIQUE,
  LVL_IMPLIED,
  LVL_PROJIMPLIED,
  LVL_MIR,
  LVL_FLOWCOVER,
  LVL_FLOWPATH,
  LVL_GUBCOVER,
  LVL_MIPSEP,
  LVL_GOMORYPASSES,
  LVL_CUTAGGPASSES,
  LVL_MIXING,
  LVL_KNAPSACK,
  LVL_CUT1,
  LVL_SUBMIP,
  LVL_RELSUBMIP,
  LVL_ZEROHALF,
  LVL_MODK,
  LVL_NETWORK,
  LVL_SYMM,
  LVL_WEAKSYMM,
  LVL_PAIRVAR,
  LVL_WIDESPLIT,
  LVL_CUTLIFT,
  LVL_INFPROOF,
  LVL_STRONGCG,
  LVL_RLT,
  LVL_RELAXLIFT,
  LVL_BQP,
  LVL_PSD,
  LVL_DUALIMPLIED,
  LVL_VARBRANCH,
  LVL_SBMAXITERS,
  LVL_SYMMETRY,
  LVL_SOLREDUCTION,
  LVL_PRESYMM,
  LVL_LIFTPROJECT,
  LVL_INFPROOFMODE,
  NUM_LEVELS
};

struct MipWork {
  // Identity and chain. The status word, the parallel flag and the
  // explored-node count are read by worker threads while the main thread
  // writes them: access them through the helpers below.
  std::atomic<int32_t> status;  // 1 while the search runs, else the final status code
  int32_t searchphase;          // the phase that callbacks report; 0 while NoRel runs
  // First record: 1 once the search has ended (its final status settled),
  // 0 again when a later call continues it. A helper that is synchronised
  // after the end is freed instead of waited for.
  int32_t endmark;
  int32_t created;
  Model *model;                 // the presolved model this record searches
  PresolveRec *presolve;        // maps the parent's (or the user's) model to model
  // Top record: the model its presolve starts from, whose column types and
  // PoolIgnore marks decide which pool solutions are the same; null in a
  // child record and in one that takes over its presolved model.
  Model *origmodel;
  int32_t ownsmodel;
  int32_t threads;
  int32_t childindex;
  std::atomic<int32_t> parallel;
  std::atomic<int32_t> heapworkers;
  int32_t activeworkers;
  int32_t workercount;
  WorkerContext **workers;
  double objgran;
  double objnorm;
  int32_t objintcount;
  std::atomic<double> nodes;
  double nodemark;
  double minusone;
  int32_t large1, large2;
  int32_t lastnodeindex;
  double simplexiters;
  double iters2, iters3;
  void *task1, *task2;
  int32_t busythreads;
  int32_t samplecount;
  int32_t samplevalues[NUM_MIP_SAMPLES];
  double samplebounds[NUM_MIP_SAMPLES];
  int32_t restartlevel;
  // The presolve helper's result, owned by the record until a restart takes
  // it: the presolved copy of the model and the record that maps this
  // record's model to it (both null when there is none).
  Model *helpermodel;
  PresolveRec *helperpresolve;
  MipWork *parent;
  MipWork *top;
  MipWork *current;
  MipWork **children;
  int32_t childcount;
  int32_t *scenariomap;

  // Column and row data (copies owned by the record).
  // Type arrays, columns then row slacks ('C', 'B', 'I').
  char *vtype;        // MIP types: the model's with the implied integers of set-up
  char *vtypealt;     // alternative types (network implied integers) or null;
                      // replaces vtype in the granularity analysis
  char *vtype2;       // relaxation types: what the rounding heuristics round
  char *vtypebranch;  // branching types or null: 'C' columns are branched on last
  char *origvtype;    // the model's column types at set-up (no slacks)
  char *rowsense;
  char *sosmark;
  int32_t branchsetcount;
  int32_t *branchsetstart;
  int32_t *branchsetmembers;
  int32_t rowclasscounts[NUM_ROW_CLASSES];
  int32_t rowclassplain;
  int32_t eqrows;
  double *rowminabs, *rowmaxabs;
  int32_t *rowclass;
  int32_t *qcflags;
  int64_t *eqstart;
  int32_t *eqlist;
  int32_t *eqcount;
  int32_t *uplocks, *downlocks;
  int32_t *flaguplocks, *flagdownlocks;
  int32_t *genmembers;
  int32_t *chaindir;
  int32_t *chainlevel;
  int32_t ownsqcsense;
  char *qcsense;
  double *mccviols;  // per bilinear constraint: largest McCormick violation seen
  PwlRc *pwlrc;  // piecewise-linear rows for reduced-cost fixing; null when none
  // Per quadratic row the special-form code of the classification (0 none)
  // and per column its linked column (-1 none); null when not classified.
  int32_t *qcspecial;
  int32_t *qclinked;

  // Sets owned by the record.
  NodeSet *nodeset;  // top record only
  double boundinit;
  NodeHandle *root;
  double rootpair[2];
  int32_t rootmark;
  double incnodemark;
  double nodeallowance;
  int32_t restarts;
  int32_t rootrestarts;
  int32_t rootrestartswithtree;
  int32_t restartmark;
  int32_t treerestarts;
  int32_t restartlimit;
  int32_t chgcountatsetup;
  double nobound;
  int32_t quickdive;
  CutPool *cutpool2;
  WorkTimer timer;
  int32_t depthoffset;
  int32_t completing;
  // Sum of the phase meters at the last summipwork; workers of a parallel
  // round refresh it while others read it.
  std::atomic<double> totalwork;
  // Fixing fractions of the RINS sub-MIPs and of the bandit RINS, moved
  // by adaptrinsparams (heuristics/heurstats.h) after each heuristic call.
  double rinsfixfrac, banditfixfrac;
  WorkTimer meters[NUM_PHASE_METERS];
  WorkTimer meters2[NUM_METERS2];
  WorkTimer heurmeters[NUM_HEUR_METERS];
  WorkTimer cutmeters[NUM_CUT_METERS];
  double stats[NUM_MIP_STATS];
  SolutionPool *solpool;
  double *guide;
  double guideobj;
  int32_t guiderank;
  CutPool *cutpool;
  double minusone2;
  PseudoCostSet *pcosts[3];
  ConsSet *consset1, *consset2;
  // Cutoff multiplier of each row of consset2 (obbtmultcap slots, grown
  // with the set) and the cutoff its rows were last refreshed for.
  double *obbtmult;
  int32_t obbtmultcap;
  double obbtcutoff;
  int32_t *inhint1, *inhint2;
  BoundSet *bounds;
  SymmetryRec *symmetry;  // orbits of the record's columns (null: none)
  // The generators of the last store-mode detection as found, with their
  // row permutations; a copy of the record's lbmode (once set it stays set
  // for later detections); global fixing rounds that made detection read
  // the global bounds instead of the model's.
  struct SymmGenerator *symmchain;
  int32_t symmlbmode;
  int32_t symmfixrounds;
  // Columns fixed as LP-optimal blocks of a relaxation.
  int32_t decompfixings;
  // The fixed-charge network found when the record was created (null: none).
  struct FlowNetwork *flownet;
  // Global bound changes made by symmetry handling at the root.
  int32_t symmchanges;
  // Root decomposition: set while its phases run; components left unsolved
  // by more than one (read by the presolve of a restart); components fixed.
  int32_t decomprunning;
  int32_t manycomps;
  int32_t compfixings;
  DecompProgress *decompprogress;  // while the rotation over the components runs
  WorkTimer decomptimer;
  double *valmin;  // one block: valmin (n), valmax (n), rowvalmin (m)
  double *valmax;
  double *rowvalmin;
  void **prodslots;
  int32_t copiedflag;
  AdaptRowMap *adaptmap;  // adaptive rows of the relaxation; null when none
  AdaptCons *adaptcons;   // the record bound tightening keeps beside the relaxation's
  CliqueTable *cliques, *implcliques;
  void *products;
  double rootbound;
  // Bound tightening: the run level asked for after a restart it requested
  // (0 none; kept on the top record), the count of such requests, and per
  // column the solves made
  // so far (n raising lower bounds, then n lowering upper bounds; null
  // until the first run or once forgotten).
  int32_t obbtlevel;
  int32_t obbtrequests;
  int32_t *obbttries;
  double *qdiag;
  int64_t *qstart;
  int32_t *qindex;
  double *qvalue;
  int32_t rcstamp;
  double rcobj;
  double *rcvalues;
  int32_t rccount;
  int32_t *rccols;
  int32_t levels[NUM_LEVELS];
  int32_t carried[3];
  int32_t disagg;
  int32_t pooling;
  int32_t prequad;
  int32_t qobjtoconstr;
  int32_t presolveflag;
  double dealcount;
  int32_t quad;
  double tolerances[3];
  int32_t carried2;
  int32_t miqcp[2];
  int32_t *qcmap1, *qcmap2;
  int32_t qccount;
  int32_t fixqcp;
  int32_t *priorities;
  int32_t defcount;
  int32_t *defcols, *defrows;
  int32_t fixedcharge;
  PairVars *pairvars;
  DecompRows *decomprows;  // row copy kept by the block fixing between calls
  double *hintval;
  int32_t *hintpri;
  int32_t *partition;
  double *nlstart;
  // Scenario search state of a record whose model has scenario indicators
  // (solve/scenariosearch.h); null otherwise.
  struct ScenSearch *scensearch;
  int32_t *colrowmarks;
  Mutex mutex;

  // State of the progress log (top record).
  int32_t headerdone;
  double lastlogtime;
  int32_t displaymode;
  double contnodes;
  int32_t intinfest;
  // The two progress-log marks that the completion message resets.
  double logmark1, logmark2;
  // The explored count at which the root restart test last looked, and the
  // root rounds completed (kept by root processing).
  int32_t rootrounds;
  // Node numbers are drawn from the top record's counter under its mutex;
  // node relaxations without a usable result are counted in the top record.
  // rootlpstatus is the status of the root relaxation solve (-1 or 0
  // before it ran).
  double nodecounter;
  int32_t troubledlps;
  int32_t rootlpstatus;
  // Set on the top record for the larger cut budgets.
  int32_t extcutbudget;
  // Node loop (top record): the largest heuristic mark of the workers, the
  // record's work when the tree search began, and the initial estimate of
  // work per node the round sizing starts from.
  double heurmark;
  double treestartwork;
  double nodeworkinit;
  // Dives started so far (top record): node selection numbers each dive
  // from it, and the worker-heap merge adds the private picks of a round.
  int32_t divecounter;
  // Branching: candidates of the root relaxation and the set-partitioning
  // flag (root processing sets both); unproven is raised on the record and
  // its top record when branching dropped a node it could neither solve nor
  // split, so the final result must not be reported as proven.
  int32_t rootcands;
  int32_t setpartflag;
  int32_t unproven;
  // The relaxation of this record's search (made by root processing; not
  // freed with the record by anyone but its maker), and the root
  // relaxation as its first solve left it: rootlpdone 1 once solved, its
  // iterations, work, objective and the record's elapsed seconds at its
  // end. rootoutput keeps the root line of a child record quiet;
  // barrepaired marks a barrier repair run in this record.
  MipRelax *relax;
  int32_t rootlpdone;
  double rootlpiters, rootlpwork, rootlpobj, rootlpend;
  int32_t rootoutput;
  int32_t barrepaired;
  // Runs of the degenerate moves of relaxation solves whose last face
  // solve stopped at a limit; the relaxation solves stop running them at 2.
  int32_t degenlimitruns;
  // Node finishing and pseudo-costs (top record): set by restarts so that a
  // new record's pseudo-costs start empty; the finished nodes counted in the
  // running average of children per node minus one; explored nodes and
  // simplex iterations when each of four sub-MIP heuristic variants last
  // ran.
  int32_t noinherit;
  double finishedcount;
  double childavg;
  double heurlastnodes[4];
  double heurlastiters[4];
  // Kept by the solution pool and side-effect code (src/mipsets/): the three
  // fingerprint lists of points already used, the incumbent statistics
  // (counters by class and position, then the largest reduced cost), the
  // number + 1 of the node of the latest user cut (0: none), and lazy rows
  // kept in the space the record's presolve starts from (null: none).
  int32_t fpcount[3], fpcap[3];
  double *fps[3];
  int32_t incstats[11];
  double incstatrc;
  double usercutnode1;
  struct CutList *origlazy;
  // Cut selection (src/mipsets/poolselect.cpp): the root cut round in
  // progress (-1 outside the root cut rounds), read for the violation
  // thresholds, and the flag that stops separating pool cuts.
  int32_t cutround;
  int32_t cutstop;
  // Set once the search warned that a user cut could not be mapped.
  int32_t cutignoredwarned;
  // The root's cut statistics: per cut type k, entry 2k counts separator
  // calls and 2k + 1 the calls that queued at least one cut; skipcuts set
  // makes every separation round of the record separate nothing.
  double rootcutstats[2 * NUM_CUT_METERS];
  int32_t skipcuts;
  // Kept by the root relaxation solve and the root cut rounds
  // (src/mip/rootcut.h): the three root iteration totals (simplex, barrier,
  // first-order) added after every root solve, their sum when the last
  // root node line was printed, and the drop countdown the rounds left for
  // the steps after them.
  double rootiters[3];
  double rootlogiters;
  int32_t rootdropcount;
  // Root processing (src/mip/rootproc.cpp, rootsvc.cpp): the helpers beside
  // the root (presolve and feasibility helper present, count of search
  // helpers; written by the main thread, read by others through the
  // acquire loads of numhelperthreads); rootdone 1 once the root is
  // processed; the rounded root point with the fewest infeasibilities
  // (null: none; its count and objective); the symmetry state (top
  // record: 1 detection pending, -1 none found); substcount the column
  // substitutions recorded for the next restart and substapplied those its
  // presolve applied, with the substitutions themselves (src/mip/varsubst.h:
  // per column its master or -1, and column = scale * master + offset;
  // null until the first one); the
  // total MIP work when root processing ended; noreldone (top record) once
  // the NoRel heuristic ran.
  std::atomic<int32_t> presolvehelper;
  std::atomic<int32_t> feashelper;
  std::atomic<int32_t> searchhelpers;
  // The helper records behind those counts (src/mip/roothelper.h; a search
  // helper slot may be empty), and the search helper whose copy this
  // record's search solves (null in every other search).
  struct PresolveHelper *prehelper;
  struct FeasHelper *feasrec;
  struct SearchHelper *shelpers[10];
  struct SearchHelper *helper;
  int32_t rootdone;
  double *roundedpt;
  int32_t roundedinf;
  double roundedobj;
  int32_t symmstate;
  int32_t substcount;
  int32_t substapplied;
  int32_t *substmap;
  double *substscale;  // one block: scale (n), offset (n)
  double *substoffset;
  double rootwork;
  int32_t noreldone;
  // Node work allowances of the weighted RINS (code 24) and RINS mode 2
  // (code 25), 0 until adaptrinsparams sets them.
  double rinsbudget, rins2budget;
  // Top record: explored nodes and simplex iterations when the RINS fixing
  // heuristic last ran in mode 0, 1 and 2 (from the node marks), which the
  // scheduler spaces its runs by.
  double rins0node, rins0iter, rins1node, rins1iter, rins2node, rins2iter;
  // The heuristic scheduler (heuristics/schedule.h): the smallest work
  // budget of the RINS family and other sub-MIP heuristics; top record:
  // explored nodes and simplex iterations when the bandit RINS last ran
  // (from the node marks), runs of the pump, the MinRel request of the
  // restart logic (a node limit, 0 none) and the node limits served; runs
  // of the root zero-objective heuristic for QPs; the improvement
  // heuristic's call state (element 1: objective of the last incumbent it
  // worked on).
  double minheurwork;
  double banditnode, bandititer;
  int32_t pumpruns;
  int32_t minrelrequest, minreldone;
  int32_t zeroobjqpruns;
  double improvestate[2];
  // The incumbent objective the cardinality 2-opt last worked on.
  double cardtwooptlast;
  // Set by the relaxation solve when, with MIQCPMethod at -1, the root
  // relaxation of a pure quadratically constrained model ended numeric or
  // sub-optimal and was rebuilt in the other mode: the dives then try a
  // sub-MIP where an integral dive point was refused.
  int32_t qcpfallback;
  // Restart state (src/mip/restart.h). Top record: the forced flag a
  // callback sets (read by the main thread, possibly written from a
  // callback on a worker thread); the fixing mark with the total work when
  // it was set; the granularity flag; the forced restarts and the root
  // restarts that presolve's continuation hint asked for; the explored
  // count when the current run began (the run's node count is the
  // explored count minus it) and the dive counter then (the nodes picked
  // from the node set in this run are the dives started since); the trial series (-1 no more trials, else 0 to 2), the
  // explored count at the last trial and the flag of a trial that ended in
  // a restart; the explored count at the last
  // one-row LP tightening. Current record: the best bound at the last
  // trial, the bound
  // gain of the tree search up to this record, and the cuts of a trial to
  // carry into the next record (null: none).
  std::atomic<int32_t> restartforced;
  int32_t fixmark;
  double fixmarkwork;
  int32_t granflag;
  int32_t forcedrestarts;
  int32_t contrestarts;
  double runstartnodes;
  int32_t runstartpicks;
  int32_t trialstate;
  double trialnodes;
  int32_t trialrestart;
  double onerowlpnodes;
  double trialbound;
  double boundgain;
  struct CutList *savedcuts;
};

// The status word and the shared counters, with release stores and acquire
// loads so that workers see a consistent value.
inline int mipstatus(const MipWork *mip) { return mip->status.load(std::memory_order_acquire); }
inline void setmipstatus(MipWork *mip, int s) { mip->status.store(s, std::memory_order_release); }
inline double mipnodes(const MipWork *mip) { return mip->nodes.load(std::memory_order_acquire); }
inline void setmipnodes(MipWork *mip, double n) { mip->nodes.store(n, std::memory_order_release); }
inline Env *mipenv(const MipWork *mip);

// ---- Creation and release --------------------------------------------------

// The record over the model's presolved model and presolve record (parent
// null: a top record; inherit: cuts, pseudo-costs and cutoff bounds from
// the parent; takeover: the record takes the presolved model and record
// from model). On success *mip is the set-up record with its root queued;
// on failure null, everything built released, and the code returned.
int createmipwork(Model *model, MipWork *parent, int inherit, int takeover, MipWork **mip, WorkCounter *counter);
// Frees the record, its root node and its children and clears the pointer;
// null ignored.
void freemipwork(Env *env, MipWork **mip);
// Gives every worker's nodes back, empties the open-node set, and creates,
// processes and queues a new root.
int restartrootnode(MipWork *mip, WorkCounter *counter);

// The steps createmipwork runs, in order; each returns 0 or an error code
// and leaves what it built in the record for freemipwork.
// The record, its chain links, settings, meters and the copies of the
// model's data. *mip receives the record even on failure.
int mipworkinit(Model *model, MipWork *parent, int takeover, MipWork **mip, WorkCounter *counter);
// The owned sets and the worker contexts. caller (may be null) is the
// model the record's presolve starts from; its lazy constraints and user
// cuts go to the record's pool.
int mipworksets(MipWork *mip, int inherit, WorkCounter *counter, Model *caller = nullptr);
// The analyses of the model.
int mipworkanalyses(MipWork *mip, WorkCounter *counter);
// Root node, inheritance, inputs, solutions, root processing and queueing.
int mipworkroot(Model *model, MipWork *mip, int inherit, int takeover, WorkCounter *counter);

// ---- Set-up analyses -------------------------------------------------------

// The levels and setting words of a top record from the environment.
void derivemiplevels(MipWork *mip);
// The level of a cut family from its parameter value and Cuts.
int cutlevelfrom(int level, int param, int cuts);
// qdiag, qstart, qindex, qvalue and rootbound of a quadratic objective.
int setupqobj(MipWork *mip);
int computeobjgranularity(MipWork *mip);
int classifymiprows(MipWork *mip, WorkCounter *counter);
// eqstart, eqlist, eqcount, the up- and down-locks and their row-class
// variants, and genmembers.
int computelocks(MipWork *mip);
int computelockchains(Env *env, MipWork *mip, WorkCounter *counter);
// Ordered branching sets, or sosmark for a model with SOS.
int findbranchsets(MipWork *mip);
// Long chains of flow-like equality rows; may raise cutaggpasses.
int findeqchains(MipWork *mip);
// Columns that an equality row with right-hand side 0 defines.
int finddefcols(MipWork *mip);
// The special-form code of every quadratic row (qcspecial) and the
// switching binary of every column (qclinked, -1 for none). 0, 10001 or
// an error of the row-matrix build.
int classifyqcforms(MipWork *mip, WorkCounter *counter);
// The effective method for quadratic constraints (miqcp).
int resolvemiqcp(MipWork *mip);

// ---- Meters and limits -----------------------------------------------------

double summipwork(MipWork *mip);
double getmipwork(MipWork *mip, int meter);
double getmipwall(MipWork *mip, int meter);
double getmipworkdelta(MipWork *mip, WorkTimer *timers, int meter, const WorkCounter *counter);
double getcuttypework(MipWork *mip, int type, const WorkCounter *counter);
double getmeter2total(MipWork *mip, double *wall, double *work, int index);
double getcuttypetotal(MipWork *mip, double *wall, double *work, int index);
double getheurmetertotal(MipWork *mip, double *wall, double *work, int index);
int checkmiplimits(MipWork *mip, WorkCounter *counter);
// The ordered tests of checkmiplimits on gathered values: z the incumbent
// objective, P the prune objective, B the level-2 best bound, K the cutoff.
struct MipLimitInputs {
  double z, P, B, K;
};
int checkmiplimitsfrom(MipWork *mip, WorkCounter *counter, MipLimitInputs in);
int checkimprovestart(MipWork *mip, WorkCounter *counter);
int checksoftlimits(MipWork *mip, WorkCounter *counter);
int checkrampuplimit(MipWork *mip);
int isgapclosed(Env *env, double objective, double bound);
double gaptargetobj(Env *env, double objective);
void logcompletingphase(MipWork *mip);
int getpoolscenflags(MipWork *mip);
void setsubmipthreads(Env *subenv, MipWork *mip);
void releaseidleworkers(MipWork *mip);
void tightenworkertol(Env *env, MipWork *mip, double gap);
void getconcurrentbounds(MipWork *mip, double *bestobj, double *bestbound);

// ---- Incumbent, cutoff, bound and gap queries ------------------------------

int isparallelsearch(const MipWork *mip);
const double *getgloballb(MipWork *mip);
const double *getglobalub(MipWork *mip);
int hasincumbent(MipWork *mip);
int hasincumbentorguide(MipWork *mip);
const double *getincumbentx(MipWork *mip);
int getincumbentsrc(MipWork *mip);
double getincumbentnode(MipWork *mip);
double getbestsolnode(MipWork *mip);
int getsolcount(MipWork *mip);
int getsolfoundcount(MipWork *mip);
double getfirstsolnode(MipWork *mip);
double getcutoff(MipWork *mip);
double getincumbentobj(MipWork *mip);
double getpruneobj(MipWork *mip, int withscen);
double getmodelpruneobj(Model *model);
double getpoolcutoff(MipWork *mip);
int updatecutoff(MipWork *mip, WorkCounter *counter);
int lowerbestobj(MipWork *mip, double x);
double getbestbound(MipWork *mip, int level);
double getboundat(MipWork *mip, int level, double b);
double getscenariobound(MipWork *mip, int scenario, int level);
double roundupbound(Env *env, double b, double gran, double constant);
double cutofftolerance(Env *env, double x, double gran);
double gettargetobj(MipWork *mip);
double getscenarioobj(MipWork *mip, int scenario);
void getscenariocutoff(MipWork *mip, int scenario, double *cutoff, double *own);
void raisescenariobound(MipWork *mip, int scenario, double x);
void raisenodesetbound(MipWork *mip, double x);
double getunexplorednodes(MipWork *mip);
double getopennodecount(MipWork *mip);
void countopenoutsidegap(MipWork *mip, int *count);
double getnodecount(const MipWork *mip);
double getitercount(const MipWork *mip);
double getiter2count(const MipWork *mip);
double getiter3count(const MipWork *mip);
double getstatsum(const MipWork *mip, int k);
void sampleopennodes(MipWork *mip);
int hasstructuredrows(const MipWork *mip);
int saverootredcosts(MipWork *mip, MipRelax *relax, WorkCounter *counter);
int writeglobalmodel(MipWork *mip, const char *path, int relaxed);

// ---- Solutions and indices across the chain --------------------------------

int crushmipsol(MipWork *mip, const double *x, double *topx, double *recx, int *partial, WorkCounter *counter);
int crushtopsol(MipWork *mip, const double *x, int n, double *recx, int *partial, WorkCounter *counter);
int uncrushmipsol(MipWork *mip, const double *x, double *topx);
int uncrushmipbounds(MipWork *mip, const double *lb, const double *ub, double *toplb, double *topub);
int uncrushvarindex(MipWork *mip, int index, int *out);
int submitmipsol(Model *srcmodel, MipWork *mip, const double *x, int stored, int full, int source, int *out,
                 WorkCounter *counter);
void roundtobounds(MipWork *mip, double *x, const double *lb, const double *ub, int *changes);
int getmaxcutviol(MipWork *mip, const double *x, double *viol);
int inheritpoolcuts(MipWork *mip, CutPool *pool, WorkCounter *counter);
// A user cut (or, with type 16, a lazy constraint) of the top record's
// caller, sense '<', '>' or '=', crushed into the space of the search and
// filed in the pool with origin 1, or queued in the node's side effects in
// a parallel round; node (may be null) becomes the node of the latest user
// cut. A user cut presolve cannot express is dropped (0); such a lazy
// constraint, which could never enter the relaxation, is refused (10024).
int crushusercut(MipWork *top, int len, const int *ind, const double *val, char sense, double rhs, int type,
                 NodeHandle *node, WorkCounter *counter);

}  // namespace tvk

#include "model/model.h"

namespace tvk {
inline Env *mipenv(const MipWork *mip) { return mip->model->env; }

// Sum of f over the top record, its children in list order, and the record
// itself when it is neither; W is MipWork or const MipWork.
template <class W, class F> double chainsum(W *mip, F f) {
  W *t = mip->top;
  double s = f(t);
  bool listed = mip == t;
  for (int k = 0; k < t->childcount; k++) {
    s += f(t->children[k]);
    listed |= t->children[k] == mip;
  }
  if (!listed) s += f(mip);
  return s;
}
}  // namespace tvk
