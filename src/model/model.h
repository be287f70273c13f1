// The model record behind every model handle.
#pragma once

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
  Env **multiobjenvs;
  int32_t nummultiobjenvs;

  // Fields of the attribute index and result records (attributes.cpp, solrec.cpp).
  int32_t attrreserved;

  // Fields of limits, termination and signals (limits.cpp, signal.cpp).
  int32_t siginstalled;    // this model's optimisation holds the SIGINT handler
  Model *signext;          // next model of the master's list of such optimisations
  int32_t solveasmip;      // set by the solve while a continuous model is solved as a MIP
  int32_t nlexprs;         // set once a nonlinear record with an expression was added
  int32_t numscenresults;  // scenarios held by the results of the last solve

  // Fields of the callbacks (callback.cpp).
  int32_t callbackreserved;

  // Fields of the model record itself (model.cpp).
  int32_t modelreserved;
};

}  // namespace tvk
