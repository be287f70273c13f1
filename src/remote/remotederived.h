// Derived models and model copies of a model that lives on a compute
// server, and their entries in an API recording.
#pragma once

namespace tvk {

struct Env;
struct Model;

// A local model with the data of a remote model (which 0 the model, 1 its
// presolved model, 2 the model of its MIP search), in env or, when null,
// the model's own environment.
int fetchremotemodel(Model *model, Env *env, Model **out, int which);
// The derived model of the given derivation code, built on the server,
// with a local handle for it.
int remotederivedmodel(Model *model, Env *env, Model **out, int code);
// Records that newmodel was derived from model with the derivation code.
int recordderivedmodel(Model *model, Env *env, Model *newmodel, int code);
// The fixed model of a remote model, made in place on the server.
int remoteconverttofixed(Model *model);
// The feasibility relaxation of a remote model, on the server; and its
// entry in the recording.
int remotefeasrelax(Model *model, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                    const double *rhspen, double *feasobjP);
int recordfeasrelax(Model *model, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                    const double *rhspen);

}  // namespace tvk
