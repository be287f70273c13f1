// Releasing a MIP working record gives back every byte it took, the nodes
// it owns among them, whoever released them first.
#include "mipfixture.h"
#include "node/node.h"
#include "runtime/thread.h"

namespace {

using namespace tvk;

struct MipFreeTest : MipTest {
  // Bytes booked on the environment's master, the calling thread's pending
  // share included.
  int64_t booked(Env *e) {
    flushmemdelta(e, getthreaddata(e));
    return e->master->memused.load();
  }
  // A copy of h standing for its presolved model, made before the bytes
  // are counted; init then sets up a record over it (the test frees it).
  TVKmodel *copyof(TVKmodel *h) {
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    owned.push_back(p);
    linked.push_back(M(h));
    return p;
  }
  MipWork *init(TVKmodel *h, TVKmodel *copy, MipWork *parent) {
    M(h)->presolved = M(copy);
    M(h)->presolverec = nullptr;
    MipWork *w = nullptr;
    EXPECT_EQ(mipworkinit(M(h), parent, 0, &w, nullptr), 0);
    return w;
  }
  // The record's root with a relaxation result, so that
  // the node owns more than its handle.
  NodeHandle *fullroot(MipWork *w) {
    EXPECT_EQ(createnode(nullptr, w, &w->root), 0);
    EXPECT_EQ(newnodelpresult(w->root), 0);
    return w->root;
  }
};

enum RootCase { NO_ROOT, ROOT, ROOT_RELEASED_FIRST, CHILD_RECORD_ROOT };

TEST_F(MipFreeTest, FreeingTheRecordGivesBackItsRootNode) {
  const struct {
    RootCase what;
    const char *name;
  } cases[] = {{NO_ROOT, "no root"},
               {ROOT, "root left to the record"},
               {ROOT_RELEASED_FIRST, "root released before the record"},
               {CHILD_RECORD_ROOT, "roots of the record and of its child record"}};
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3.0}, {1, 1}, {0, 0}, {1, 5}, "BI");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *p = copyof(h), *q = copyof(h);
    Env *e = M(h)->env;
    int64_t before = booked(e);
    MipWork *w = init(h, p, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(E(w)->master, e->master);
    if (c.what != NO_ROOT) {
      NodeHandle *r = fullroot(w);
      ASSERT_NE(r, nullptr);
      EXPECT_GT(booked(e), before);
      if (c.what == ROOT_RELEASED_FIRST) {
        EXPECT_EQ(releasenode(E(w), r, nullptr, 0), 0);
        EXPECT_EQ(w->root, nullptr);
      }
      if (c.what == CHILD_RECORD_ROOT) {
        MipWork *k = init(h, q, w);
        ASSERT_NE(k, nullptr);
        ASSERT_TRUE(envresize(E(w), &w->children, 1));
        k->childindex = 0;
        w->children[w->childcount++] = k;
        EXPECT_NE(fullroot(k), nullptr);
      }
    }
    freemipwork(E(w), &w);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(booked(e), before);
  }
}

}  // namespace
