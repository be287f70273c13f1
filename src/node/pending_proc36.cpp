// Services that other parts of the search provide; each stands in until its
// own implementation is in place.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "node/node.h"
#include "node/process.h"

namespace tvk {

}  // namespace tvk
