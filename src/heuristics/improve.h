// Improvement of a feasible point by single-column moves: every integer
// column moves as far as its objective gradient and the constraints
// allow, then unit shifts are tried with repair of what they break.
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkTimer;
struct WorkCounter;

// Code 42 on the incumbent, once per incumbent: state[1] holds the
// objective of the last incumbent worked on. timers are the heuristic
// timers of the caller. *bestobj the objective submitted, 1e100 none.
int improveheur(NodeHandle *node, WorkerContext *worker, WorkTimer *timers, double *state, double *bestobj,
                WorkCounter *counter);
// Improves point x (objective objective) and submits a better point under
// code with the improvement mark; fullmode adds the shift-and-repair
// sweep. *bestobj as above. 0, 10001 or an error of the submission.
int improvesol(MipWork *mip, NodeHandle *node, WorkerContext *worker, const double *x, int code, int fullmode,
               double *bestobj, WorkCounter *counter, double objective);

}  // namespace tvk
