// Batch optimisation against the loopback cluster manager: submission of a
// model with its files, batch handles and their attributes, the JSON
// solution in memory and as a gzip file, retry, abort and discard, and the
// failures of arguments, environments and managers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "env/env.h"
#include "loopfixture.h"
#include "remote/batchrest.h"
#include "remote/client.h"
#include "torvek_c.h"

namespace {

// The local solve is checked against this to 1e-6. The batch result is compared with the local
// objective instead, so the constant needs no more than its nine decimals.
const double AFIRO_OPTIMUM = -464.753142857;  // published optimum of netlib afiro

std::string afiropath() { return std::string(TVK_SHARED_DATA) + "/netlib/afiro.mps.gz"; }

// Window bits 31 mean 15 plus 16, which makes zlib accept a gzip wrapper and nothing else. The
// result is true only when inflate reaches the end of the gzip stream, so a body cut short gives
// false even though out already holds the part that could be read. Output is appended to out,
// which callers therefore pass in empty.
bool gunzip(const std::string &in, std::string *out) {
  z_stream zs{};
  if (inflateInit2(&zs, 31) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  int zrc;
  // Each pass hands inflate a fresh 64 KB buffer and appends sizeof buf minus avail_out bytes, the
  // part it filled. With truncated input, inflate ends up unable to make progress and returns
  // Z_BUF_ERROR instead of Z_OK, so the loop stops rather than spinning.
  do {
    zs.next_out = reinterpret_cast<Bytef *>(buf);
    zs.avail_out = sizeof buf;
    zrc = inflate(&zs, Z_NO_FLUSH);
    out->append(buf, sizeof buf - zs.avail_out);
  } while (zrc == Z_OK);
  inflateEnd(&zs);
  return zrc == Z_STREAM_END;
}

// Compresses in a single Z_FINISH call, which completes the stream only if all output fits the
// buffer. The buffer has the input's size plus 128 bytes, room for the gzip header and trailer
// around compressible text such as the JSON used here.
std::string gzipped(const std::string &in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out(in.size() + 128, '\0');
  zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // avail_out is what deflate left unused; without the cut the zero padding would follow the gzip
  // trailer as part of the body.
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

// The number after "key": in a JSON text, NaN when absent.
double jsonnumber(const std::string &text, const std::string &key) {
  // Finds the first occurrence of the quoted key with its colon directly behind it, then skips the
  // key plus three characters, the two quotes and the colon. For ObjVal that is 6 + 3 = 9; strtod
  // skips the blank before the number itself.
  size_t p = text.find("\"" + key + "\":");
  if (p == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + p + key.size() + 3, nullptr);
}

// Binary mode keeps the bytes exact, as they are compared with the stored gzip object. A file that
// cannot be opened reads as an empty string.
std::string readfile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Fixture whose helpers record each handle they create, so that a test may leave early through an
// ASSERT or a skip without leaking. Batch handles and models are freed before the environments
// they were made from, and the base fixture with the loopback server is torn down last.
class Batches : public LoopServer {
 protected:
  void TearDown() override {
    for (TVKbatch *b : batches_) TVKfreebatch(b);
    for (TVKmodel *m : models_) TVKfreemodel(m);
    for (TVKenv *e : envs_) TVKfreeenv(e);
    LoopServer::TearDown();
  }

  // An environment connected to the loopback manager in batch mode.
  TVKenv *managerenv() {
    TVKenv *env = nullptr;
    EXPECT_EQ(TVKemptyenv(&env), 0);
    // Recorded before the parameters are set and the environment started, so that one whose start
    // fails is freed too.
    envs_.push_back(env);
    TVKsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(TVKsetstrparam(env, "CSManager", server().address().c_str()), 0);
    EXPECT_EQ(TVKsetintparam(env, "CSBatchMode", 1), 0);
    // RoundTripSolvesTheUploadedModel looks for this same text in the request header and checks
    // that it is absent from the request body.
    EXPECT_EQ(TVKsetstrparam(env, "CSAuthToken", "secret-token"), 0);
    EXPECT_EQ(TVKstartenv(env), 0) << TVKgeterrormsg(env);
    return env;
  }
  TVKenv *localenv() {
    TVKenv *env = nullptr;
    EXPECT_EQ(TVKemptyenv(&env), 0);
    envs_.push_back(env);
    TVKsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(TVKstartenv(env), 0);
    return env;
  }
  // afiro with its first variables tagged; null when the data is missing.
  TVKmodel *afiro(TVKenv *env, int tags = 3) {
    TVKmodel *m = nullptr;
    if (TVKreadmodel(env, afiropath().c_str(), &m)) return nullptr;
    models_.push_back(m);
    // With the default of three the tags are x0, x1 and x2, and the round trip looks for x2 in the
    // uploaded attribute file. Passing 0 leaves the model untagged, which is what a submission
    // must refuse.
    for (int j = 0; j < tags; j++) TVKsetstrattrelement(m, "VTag", j, ("x" + std::to_string(j)).c_str());
    TVKupdatemodel(m);
    return m;
  }
  // TearDown frees the handle recorded here, so a test that frees it itself has to empty batches_
  // afterwards.
  TVKbatch *open(TVKenv *env, const char *id) {
    TVKbatch *b = nullptr;
    EXPECT_EQ(TVKgetbatch(env, id, &b), 0) << TVKgeterrormsg(env);
    if (b) batches_.push_back(b);
    return b;
  }
  // Reads the value held by the handle, which changes when TVKupdatebatch is called. Starting from
  // -1 keeps a failed read from looking like one of the statuses the tests expect.
  int status(TVKbatch *b) {
    int s = -1;
    EXPECT_EQ(TVKgetbatchintattr(b, "BatchStatus", &s), 0);
    return s;
  }
  // Filters the server's log by method and by a substring of the target, keeping the order of
  // arrival. A short part also matches longer routes: "/api/v1/batches" finds the creation as well
  // as the objects and processing calls below it.
  std::vector<loopsrv::LoggedRequest> matching(const std::string &method, const std::string &part) {
    std::vector<loopsrv::LoggedRequest> out;
    for (auto &r : server().requests())
      if (r.method == method && r.target.find(part) != std::string::npos) out.push_back(r);
    return out;
  }
  // Sets how many status reads still report a running batch (2) before one reports it completed
  // (5). With 1, opening a batch sees 2 and the first update sees 5. The whole options record is
  // replaced, so other options return to their defaults.
  void setpolls(int polls) {
    loopsrv::ServerOptions opt;
    opt.batchpolls = polls;
    server().setoptions(opt);
  }

  std::vector<TVKenv *> envs_;
  std::vector<TVKmodel *> models_;
  std::vector<TVKbatch *> batches_;
};

// Solves afiro locally for a reference, submits the same model as a batch, follows each request
// the submission made, then fetches the result through a second environment, both in memory and as
// a file.
TEST_F(Batches, RoundTripSolvesTheUploadedModel) {
  TVKenv *local = localenv();
  TVKmodel *lm = afiro(local);
  if (!lm) GTEST_SKIP() << "no netlib data";
  ASSERT_EQ(TVKoptimize(lm), 0);
  double localobj = 0;
  ASSERT_EQ(TVKgetdblattr(lm, "ObjVal", &localobj), 0);
  ASSERT_NEAR(localobj, AFIRO_OPTIMUM, 1e-6);

  // One running read is enough to tell a cached status from a fresh one: opening the batch uses it
  // up, so any further request to the manager would already report 5.
  setpolls(1);
  TVKenv *env = managerenv();
  TVKmodel *m = afiro(env);
  ASSERT_NE(m, nullptr);
  // The blank, the slash and the exclamation mark are dropped when the upload names are formed,
  // which gives planAfinal.
  ASSERT_EQ(TVKsetstrattr(m, "ModelName", "plan A/final!"), 0);
  // Set on the model's own environment, not on env, so the uploaded parameter file has to be taken
  // from the model.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", 0), 0);
  char id[513] = "junk";
  ASSERT_EQ(TVKoptimizebatch(m, id), 0) << TVKgeterrormsg(env);
  EXPECT_STREQ(id, "batch-1");
  // Every file went into the upload, none to the disk.
  for (const char *stray : {"planAfinal.mps", "planAfinal.prm", "planAfinal.attr"})
    EXPECT_FALSE(std::ifstream(stray).good()) << stray;

  // The batch request names the one result file.
  auto create = matching("POST", "/api/v1/batches");
  // Only a lower bound, because the substring also matches the three attach calls and the
  // processing call, five in all. The creation is the first, since the others need the ID it
  // returns.
  ASSERT_GE(create.size(), 1u);
  EXPECT_EQ(create[0].target, "/api/v1/batches");
  EXPECT_NE(create[0].body.find("\"resultFiles\": [\"solution.json.gz\"]"), std::string::npos) << create[0].body;
  EXPECT_NE(create[0].body.find("\"runtime\": \"13.0.3\""), std::string::npos);
  EXPECT_EQ(create[0].body.find("secret-token"), std::string::npos);
  EXPECT_EQ(create[0].header("X-TORVEK-JWT"), "secret-token");

  // Three objects in the batch's container, each uploaded compressed in
  // chunks and attached under its name.
  auto objects = matching("POST", "/api/v1/storage/objects");
  // Creating an object is a POST and uploading its content a PUT below that route, so the method
  // tells the two apart.
  auto uploads = matching("PUT", "/api/v1/storage/objects/");
  auto attached = matching("POST", "/api/v1/batches/batch-1/objects");
  const char *names[] = {"planAfinal.mps.gz", "planAfinal.prm.gz", "planAfinal.attr.gz"};
  // These three must be assertions: the loop below indexes all three lists up to 2.
  ASSERT_EQ(objects.size(), 3u);
  ASSERT_EQ(uploads.size(), 3u);
  ASSERT_EQ(attached.size(), 3u);
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(names[k]);
    EXPECT_NE(objects[k].body.find(std::string("\"name\": \"") + names[k] + "\""), std::string::npos);
    EXPECT_NE(objects[k].body.find("\"container\": \"batches/batch-1\""), std::string::npos);
    EXPECT_NE(attached[k].body.find(std::string("\"name\": \"") + names[k] + "\""), std::string::npos);
    EXPECT_TRUE(uploads[k].chunked);
    std::string plain;
    EXPECT_TRUE(gunzip(uploads[k].body, &plain));
    // The model, the settings made on it, and the tags.
    const char *expect[] = {"ROWS", "Presolve", "x2"};
    EXPECT_NE(plain.find(expect[k]), std::string::npos) << plain.substr(0, 200);
  }
  auto process = matching("POST", "/processing");
  ASSERT_EQ(process.size(), 1u);
  EXPECT_EQ(process[0].target, "/api/v1/batches/batch-1/processing");

  // Any environment on the manager opens the batch; its values change only
  // with an update.
  TVKenv *other = managerenv();
  TVKbatch *b = open(other, id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status(b), 2);
  // The second read would return 5 if reading an attribute asked the manager, as the single
  // running poll was spent on opening the batch.
  EXPECT_EQ(status(b), 2);
  ASSERT_EQ(TVKupdatebatch(b), 0);
  EXPECT_EQ(status(b), 5);
  char *bid = nullptr;
  ASSERT_EQ(TVKgetbatchstrattr(b, "BatchID", &bid), 0);
  EXPECT_STREQ(bid, "batch-1");
  int code = -1;
  EXPECT_EQ(TVKgetbatchintattr(b, "BatchErrorCode", &code), 0);
  EXPECT_EQ(code, 0);
  ASSERT_NE(TVKgetbatchenv(b), nullptr);

  char *json = nullptr;
  ASSERT_EQ(TVKgetbatchjsonsolution(b, &json), 0) << TVKgeterrormsg(other);
  ASSERT_NE(json, nullptr);
  // The text is copied before TVKfree because the caller owns the returned buffer and must release
  // it with that call.
  std::string text(json);
  TVKfree(json);
  // The tolerance is relative, about 4.6e-4 for an objective near -464.75. If the key is missing,
  // jsonnumber gives NaN and the comparison fails.
  EXPECT_NEAR(jsonnumber(text, "ObjVal"), localobj, 1e-6 * std::fabs(localobj)) << text.substr(0, 300);

  std::string file = testing::TempDir() + "/batch_result.json.gz";
  ASSERT_EQ(TVKwritebatchjsonsolution(b, file.c_str()), 0) << TVKgeterrormsg(other);
  std::string stored = server().batchresult(id);
  ASSERT_FALSE(stored.empty());
  // The file must hold the stored object byte for byte, so it is written as received and not
  // compressed again. Inflating it must then give the same text as the in-memory route.
  EXPECT_EQ(readfile(file), stored);
  std::string inflated;
  EXPECT_TRUE(gunzip(readfile(file), &inflated));
  EXPECT_EQ(inflated, text);
  std::remove(file.c_str());
}

// The cases show that letters, underscore and hyphen stay while blanks, slashes, dots and
// exclamation marks go: "a_b-c.d" becomes a_b-cd. A name that is empty, or of which nothing is
// left, becomes "model".
TEST_F(Batches, UploadNamesFollowTheModelName) {
  const struct {
    const char *modelname;
    const char *base;
  } cases[] = {{"plan A/final!", "planAfinal"}, {"", "model"}, {"!!!", "model"}, {"a_b-c.d", "a_b-cd"}};
  TVKenv *env = managerenv();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.modelname);
    TVKmodel *m = afiro(env);
    if (!m) GTEST_SKIP() << "no netlib data";
    ASSERT_EQ(TVKsetstrattr(m, "ModelName", c.modelname), 0);
    // Limits the log to this model's submission, so that exactly three objects are expected in
    // each round.
    server().clearlog();
    char id[513];
    ASSERT_EQ(TVKoptimizebatch(m, id), 0) << TVKgeterrormsg(env);
    auto objects = matching("POST", "/api/v1/storage/objects");
    ASSERT_EQ(objects.size(), 3u);
    int k = 0;
    for (const char *ext : {".mps.gz", ".prm.gz", ".attr.gz"})
      EXPECT_EQ(objects[k++].body.find(std::string("\"name\": \"") + c.base + ext + "\"") != std::string::npos, true)
          << objects[k - 1].body;
  }
}

TEST_F(Batches, RetryAbortAndDiscard) {
  // Enough running reads to keep the batch at status 2 until it is aborted.
  setpolls(100);
  TVKenv *env = managerenv();
  TVKmodel *m = afiro(env);
  if (!m) GTEST_SKIP() << "no netlib data";
  char id[513];
  ASSERT_EQ(TVKoptimizebatch(m, id), 0) << TVKgeterrormsg(env);
  TVKbatch *b = open(env, id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(status(b), 2);
  // A non-null start value shows that the call itself sets the output to null when it fails.
  char *json = reinterpret_cast<char *>(1);
  EXPECT_EQ(TVKgetbatchjsonsolution(b, &json), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(json, nullptr);
  EXPECT_STREQ(TVKgeterrormsg(env), "Batch optimization results unavailable");

  ASSERT_EQ(TVKabortbatch(b), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(matching("DELETE", "/api/v1/batches/" + std::string(id) + "/processing").size(), 1u);
  EXPECT_EQ(status(b), 2);  // unchanged until updated
  ASSERT_EQ(TVKupdatebatch(b), 0);
  EXPECT_EQ(status(b), 3);
  // A second abort: the manager refuses, its message comes through.
  EXPECT_EQ(TVKabortbatch(b), TVK_ERROR_CSWORKER);
  EXPECT_STREQ(TVKgeterrormsg(env), "Batch is not being processed");

  // Set before the retry so that the first update after it already finds the batch completed.
  setpolls(0);
  ASSERT_EQ(TVKretrybatch(b), 0) << TVKgeterrormsg(env);
  auto retries = matching("POST", "/processing");
  // The log was not cleared, so index 0 is the processing call of the submission and index 1 that
  // of the retry; only the latter carries retry=true.
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_EQ(retries[1].target, "/api/v1/batches/" + std::string(id) + "/processing?retry=true");
  ASSERT_EQ(TVKupdatebatch(b), 0);
  EXPECT_EQ(status(b), 5);

  ASSERT_EQ(TVKdiscardbatch(b), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(matching("DELETE", "/api/v1/batches/" + std::string(id) + "/content").size(), 1u);
  std::string file = testing::TempDir() + "/discarded.json.gz";
  EXPECT_EQ(TVKwritebatchjsonsolution(b, file.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(env), "Batch optimization results unavailable");
  std::remove(file.c_str());
  // The handle outlives the discard and reads what the manager says.
  EXPECT_EQ(status(b), 5);
  EXPECT_EQ(TVKfreebatch(b), 0);
  // The handle was freed by hand just above; left in the list, it would be freed a second time by
  // TearDown.
  batches_.clear();
}

// The rows are in index order, which is alphabetical, and are checked by index for the name and by
// name for type and flags. Valid indexes are 0 to 3, so 4 and -1 are the nearest refused ones.
TEST_F(Batches, AttributesByNameIndexAndType) {
  TVKenv *env = managerenv();
  TVKmodel *m = afiro(env);
  if (!m) GTEST_SKIP() << "no netlib data";
  char id[513];
  ASSERT_EQ(TVKoptimizebatch(m, id), 0);
  TVKbatch *b = open(env, id);
  ASSERT_NE(b, nullptr);

  EXPECT_EQ(TVKgetnumbatchattributes(env), 4);
  EXPECT_EQ(TVKgetnumbatchattributes(nullptr), -1);
  const struct {
    const char *name;
    int type;
    int flags;
  } rows[] = {{"BatchErrorCode", 1, 0x11}, {"BatchErrorMessage", 3, 0x13}, {"BatchID", 3, 0x13}, {"BatchStatus", 1, 0x11}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(rows[i].name);
    char *name = nullptr;
    ASSERT_EQ(TVKgetbatchattrname(env, i, &name), 0);
    EXPECT_STREQ(name, rows[i].name);
    int type = -1, bit = -1, flags = -1;
    ASSERT_EQ(TVKgetbatchattrinfo(b, rows[i].name, &type, &bit), 0);
    EXPECT_EQ(type, rows[i].type);
    EXPECT_EQ(bit, 1);
    ASSERT_EQ(TVKgetbatchattrflags(b, rows[i].name, &flags), 0);
    EXPECT_EQ(flags, rows[i].flags);
  }
  char *name = nullptr;
  EXPECT_EQ(TVKgetbatchattrname(env, 4, &name), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKgetbatchattrname(env, -1, &name), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKgetbatchattrname(env, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);

  int v = -1;
  // Lookup ignores both case and underscores, so this spelling and the upper-case one below find
  // BatchStatus.
  EXPECT_EQ(TVKgetbatchintattr(b, "batch_status", &v), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(TVKgetbatchintattr(b, "BATCHSTATUS", &v), 0);
  // A known name of the wrong type gives the same code as an unknown name; only the message tells
  // them apart.
  EXPECT_EQ(TVKgetbatchintattr(b, "BatchID", &v), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_STREQ(TVKgeterrormsg(env), "Requested INT attribute 'BatchID' is of type STRING");
  char *s = nullptr;
  EXPECT_EQ(TVKgetbatchstrattr(b, "BatchStatus", &s), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_STREQ(TVKgeterrormsg(env), "Requested STRING attribute 'BatchStatus' is of type INT");
  EXPECT_EQ(TVKgetbatchintattr(b, "NoSuch", &v), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_STREQ(TVKgeterrormsg(env), "Unknown attribute 'NoSuch'");
  EXPECT_EQ(TVKgetbatchintattr(b, nullptr, &v), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(env), "NULL 'attrname' argument supplied");
  EXPECT_EQ(TVKgetbatchintattr(b, "BatchStatus", nullptr), TVK_ERROR_NULL_ARGUMENT);
  // A null output is reported here as an invalid argument, whereas the value getter above reports
  // a null argument.
  EXPECT_EQ(TVKgetbatchattrflags(b, "BatchStatus", nullptr), TVK_ERROR_INVALID_ARGUMENT);

  // A freed or foreign handle is refused.
  EXPECT_EQ(TVKfreebatch(nullptr), 0);
  EXPECT_EQ(TVKupdatebatch(nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKgetbatchenv(nullptr), nullptr);
  // A zeroed block rather than a wild pointer, so that the handle check has real memory to look at
  // and is expected to reject its content.
  int junk[64] = {0};
  EXPECT_EQ(TVKgetbatchintattr(reinterpret_cast<TVKbatch *>(junk), "BatchStatus", &v), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(Batches, OpeningChecksTheIdBeforeAsking) {
  TVKenv *env = managerenv();
  // One character more than the 512 that a 513-byte ID buffer holds beside its terminator.
  std::string longid(513, 'a');
  const struct {
    const char *id;
    bool out;
  } refused[] = {{nullptr, true}, {"", true}, {longid.c_str(), true}, {"batch-1", false}};
  // The log is cleared each time so that an empty one proves the refusal was made in the client.
  // Where an output pointer is given it starts non-null and must come back null.
  for (const auto &c : refused) {
    server().clearlog();
    TVKbatch *b = reinterpret_cast<TVKbatch *>(1);
    EXPECT_EQ(TVKgetbatch(env, c.id, c.out ? &b : nullptr), TVK_ERROR_INVALID_ARGUMENT);
    if (c.out) {
      EXPECT_EQ(b, nullptr);
    }
    EXPECT_TRUE(server().requests().empty());
  }
  // An ID the manager does not know.
  TVKbatch *b = reinterpret_cast<TVKbatch *>(1);
  EXPECT_EQ(TVKgetbatch(env, "nope", &b), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(b, nullptr);
  EXPECT_STREQ(TVKgeterrormsg(env), "batchID nope, not found in server, status 0");
  // An ID that would reach another route never leaves the client.
  server().clearlog();
  // The slash would add a path segment and turn the read into one of the batch's content; the line
  // break in the next ID would end the request line early and start a header of its own.
  EXPECT_EQ(TVKgetbatch(env, "x/content", &b), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKgetbatch(env, "x\r\nHost: evil", &b), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(Batches, SubmissionRefusals) {
  TVKenv *env = managerenv();
  TVKmodel *untagged = afiro(env, 0);
  if (!untagged) GTEST_SKIP() << "no netlib data";
  // Removes what starting the environment and reading the model may have logged. It is not cleared
  // again, so the check at the end covers every refused call of this test.
  server().clearlog();
  char id[513] = "junk";
  EXPECT_EQ(TVKoptimizebatch(untagged, id), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(env), "Cannot submit a batch-job optimization without tagging at least one model element");
  EXPECT_STREQ(id, "");
  EXPECT_TRUE(server().requests().empty());
  EXPECT_EQ(TVKoptimizebatch(untagged, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(env), "Must provide a valid pointer to store the resulting batchID");
  EXPECT_EQ(TVKoptimizebatch(nullptr, id), TVK_ERROR_NULL_ARGUMENT);

  // An environment without a cluster manager.
  TVKenv *local = localenv();
  // This model has its tags, so the missing manager is the only reason left for refusing it.
  TVKmodel *m = afiro(local);
  ASSERT_NE(m, nullptr);
  // The buffer was emptied by the first refusal; it is filled again to show that this failure path
  // clears it as well.
  std::strcpy(id, "junk");
  EXPECT_EQ(TVKoptimizebatch(m, id), TVK_ERROR_NETWORK);
  EXPECT_STREQ(id, "");
  EXPECT_STREQ(TVKgeterrormsg(local), "No cluster manager connection");
  TVKbatch *b = nullptr;
  EXPECT_EQ(TVKgetbatch(local, "batch-1", &b), TVK_ERROR_NETWORK);
  EXPECT_EQ(b, nullptr);
  EXPECT_STREQ(TVKgeterrormsg(local), "No cluster manager connection");
  EXPECT_TRUE(server().requests().empty());
}

// A manager that fails a step of the submission: the half-made batch is
// discarded, its ID stays in the buffer, the code tells what went wrong.
TEST_F(Batches, FailedSubmissionDiscardsTheBatch) {
  // The created flag tells whether the manager had already made the batch when the step failed. If
  // so, the ID must be kept and one discard sent; if not, the ID must be empty and nothing
  // discarded.
  const struct {
    const char *what;
    loopsrv::Fault fault;
    int rc;
    bool created;
  } cases[] = {
      {"create 500", loopsrv::answerwith("/api/v1/batches", 500, "{\"message\": \"manager broke\"}"), TVK_ERROR_CSWORKER,
       false},
      {"create 503", loopsrv::answerwith("/api/v1/batches", 503), TVK_ERROR_NETWORK, false},
      {"create 401", loopsrv::answerwith("/api/v1/batches", 401), TVK_ERROR_ENV_NOT_STARTED, false},
      {"create without id", loopsrv::answerwith("/api/v1/batches", 201, "{not json"), TVK_ERROR_CSWORKER, false},
      {"upload 200", loopsrv::answerwith("/content", 200, "{}"), TVK_ERROR_CSWORKER, true},
      {"object 404", loopsrv::answerwith("/objects", 404, "{\"message\": \"gone\"}"), TVK_ERROR_CSWORKER, true},
      {"process dropped", loopsrv::dropon("/processing"), TVK_ERROR_NETWORK, true},
  };
  TVKenv *env = managerenv();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *m = afiro(env);
    if (!m) GTEST_SKIP() << "no netlib data";
    server().clearfaults();
    server().clearlog();
    // A copy, because the table is constant and some faults need narrowing before they are
    // installed.
    loopsrv::Fault f = c.fault;
    // The discard that follows a failed upload is a DELETE on a route that also ends in /content.
    // Limiting the fault to PUT lets that request through to the real handler.
    if (std::string(c.what) == "upload 200") f.method = "PUT";
    // The text these faults match is part of every batch route, so they are limited to one POST,
    // the creation.
    if (std::string(c.what) == "create 500" || std::string(c.what) == "create 503" ||
        std::string(c.what) == "create 401" || std::string(c.what) == "create without id")
      f.method = "POST", f.times = 1;
    server().addfault(f);
    char id[513] = "junk";
    EXPECT_EQ(TVKoptimizebatch(m, id), c.rc) << TVKgeterrormsg(env);
    EXPECT_STRNE(TVKgeterrormsg(env), "");
    if (std::string(c.what) == "create 500") {
      EXPECT_STREQ(TVKgeterrormsg(env), "manager broke");
    }
    server().clearfaults();
    if (c.created) {
      EXPECT_STRNE(id, "");
      EXPECT_EQ(matching("DELETE", "/api/v1/batches/" + std::string(id) + "/content").size(), 1u);
    } else {
      EXPECT_STREQ(id, "");
      EXPECT_TRUE(matching("DELETE", "/content").empty());
    }
  }
}

// Replies that are not what the batch calls expect.
TEST_F(Batches, BadManagerRepliesGiveClearCodes) {
  TVKenv *env = managerenv();
  TVKmodel *m = afiro(env);
  if (!m) GTEST_SKIP() << "no netlib data";
  char id[513];
  ASSERT_EQ(TVKoptimizebatch(m, id), 0);
  std::string batchpath = "/api/v1/batches/" + std::string(id);

  // A 200 reply whose body cannot be used gives "data not available", including an ID of 600
  // characters, more than the 513-byte buffers hold. Error statuses map by kind: 500 to a manager
  // error, 502 to a network error, 403 to an environment that is not started.
  const struct {
    const char *what;
    int status;
    std::string body;
    int rc;
  } reads[] = {
      {"not JSON", 200, "[1, 2", TVK_ERROR_DATA_NOT_AVAILABLE},
      {"not an object", 200, "[1, 2]", TVK_ERROR_DATA_NOT_AVAILABLE},
      {"overlong id", 200, "{\"id\": \"" + std::string(600, 'x') + "\", \"status\": 5}", TVK_ERROR_DATA_NOT_AVAILABLE},
      {"server error", 500, "{\"message\": \"down\"}", TVK_ERROR_CSWORKER},
      {"bad gateway", 502, "", TVK_ERROR_NETWORK},
      {"forbidden", 403, "", TVK_ERROR_ENV_NOT_STARTED},
  };
  for (const auto &r : reads) {
    SCOPED_TRACE(r.what);
    // Answers a single read of this batch in place of the manager; after that the real handler
    // replies again.
    loopsrv::Fault f = loopsrv::answerwith(batchpath, r.status, r.body, 1);
    f.method = "GET";
    server().addfault(f);
    TVKbatch *b = reinterpret_cast<TVKbatch *>(1);
    EXPECT_EQ(TVKgetbatch(env, id, &b), r.rc);
    EXPECT_EQ(b, nullptr);
    EXPECT_STRNE(TVKgeterrormsg(env), "");
    server().clearfaults();
  }

  TVKbatch *b = open(env, id);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(status(b), 5);
  std::string json;
  {
    char *text = nullptr;
    ASSERT_EQ(TVKgetbatchjsonsolution(b, &text), 0);
    json = text;
    TVKfree(text);
  }
  // A valid gzip of the genuine solution, compressed here. Half of it serves as the truncated
  // download, and the whole of it later shows that an injected body is accepted when it is sound.
  std::string good = gzipped(json);
  // Data that is not gzip at all counts as an invalid argument, while a gzip stream that starts
  // well but lacks its end counts as a manager error with its own message.
  const struct {
    const char *what;
    int status;
    std::string body;
    int rc;
  } downloads[] = {
      {"not gzip", 200, "this is not gzip data at all", TVK_ERROR_INVALID_ARGUMENT},
      {"cut short", 200, good.substr(0, good.size() / 2), TVK_ERROR_CSWORKER},
      {"missing", 404, "{\"message\": \"No such object\"}", TVK_ERROR_CSWORKER},
      {"unavailable", 503, "", TVK_ERROR_NETWORK},
  };
  for (const auto &d : downloads) {
    SCOPED_TRACE(d.what);
    loopsrv::Fault f = loopsrv::answerwith("/storage/objects/", d.status, d.body, 1);
    f.method = "GET";
    server().addfault(f);
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(TVKgetbatchjsonsolution(b, &text), d.rc);
    EXPECT_EQ(text, nullptr);
    EXPECT_STRNE(TVKgeterrormsg(env), "");
    if (std::string(d.what) == "cut short") {
      EXPECT_STREQ(TVKgeterrormsg(env), "gzip stream did not properly end");
    }
    server().clearfaults();
  }
  // A body of the right gzip, sent as is, inflates to the same text.
  loopsrv::Fault f = loopsrv::answerwith("/storage/objects/", 200, good, 1);
  f.method = "GET";
  server().addfault(f);
  char *text = nullptr;
  ASSERT_EQ(TVKgetbatchjsonsolution(b, &text), 0);
  EXPECT_EQ(std::string(text), json);
  TVKfree(text);

  // Only gzip-compressed JSON files are written.
  for (const char *name : {"result.json", "result.sol.gz", "result.json.bz2"}) {
    SCOPED_TRACE(name);
    // The batch has a result at this point, so the refusal can only come from the name. Both parts
    // of the extension matter: result.sol.gz is gzip but not JSON, result.json is JSON but not
    // gzip.
    EXPECT_EQ(TVKwritebatchjsonsolution(b, name), TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(TVKgeterrormsg(env),
                 "Can only write into a gzip-compressed JSON file, with an extension \".json.gz\"");
  }
  EXPECT_EQ(TVKwritebatchjsonsolution(b, ""), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKwritebatchjsonsolution(b, "/no/such/dir/r.json.gz"), TVK_ERROR_FILE_WRITE);
  EXPECT_STREQ(TVKgeterrormsg(env), "Could not open '/no/such/dir/r.json.gz' file to write");
}

}  // namespace

namespace {

// The batch request: keys in their order, optional items only when
// given, every text escaped.
TEST(BatchSpec, ListsItemsInOrderAndEscapesTexts) {
  char spec[10240], err[512] = "";
  const char *files[] = {"a.sol", "b.json"};
  // The quote in the host name and the backslash in the group each gain a backslash in the JSON.
  // The empty text after "app" adds no key, and API type 1 is written as "C++".
  ASSERT_EQ(tvk::batchspec(spec, sizeof spec, err, 7, "host\"1", "app", "", 42, "grp\\x", 1, 4, 2, files), 0);
  EXPECT_STREQ(spec,
               "{\"priority\": 7, \"hostname\": \"host\\\"1\", \"pid\": 42, \"runtime\": \"13.0.3\", \"appName\": "
               "\"app\", \"group\": \"grp\\\\x\", \"apitype\": \"C++\", \"threadlimit\": 4, \"resultFiles\": "
               "[\"a.sol\", \"b.json\"]}");
  // Empty texts, an API type of -1, a thread limit of 0 and no files all leave their keys out.
  // Priority, pid and runtime are written regardless, and a negative priority is kept.
  ASSERT_EQ(tvk::batchspec(spec, sizeof spec, err, -3, "", "", "", 1, "", -1, 0, 0, nullptr), 0);
  EXPECT_STREQ(spec, "{\"priority\": -3, \"pid\": 1, \"runtime\": \"13.0.3\"}");
  // Too long for the buffer: the limit is named.
  std::string big(20000, 'h');
  // The host name alone has 20000 characters against a buffer of 10240.
  EXPECT_EQ(tvk::batchspec(spec, sizeof spec, err, 0, big.c_str(), "", "", 1, "", -1, 0, 0, nullptr),
            TVK_ERROR_INVALID_ARGUMENT);
  // Comparing rfind from position 0 with 0 tests for a prefix, so the rest of the message may
  // vary.
  EXPECT_EQ(std::string(err).rfind("Batch request too long", 0), 0u) << err;
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the waiting test a suite name of its own.
class BatchWait : public Batches {};

// waitbatch reads until the batch is done, or until its time is up.
TEST_F(BatchWait, StopsAtAFinalStatusOrTheTimeLimit) {
  // Two running reads and then the final one, hence the three GET requests counted below.
  setpolls(2);
  TVKenv *env = managerenv();
  TVKmodel *m = afiro(env);
  if (!m) GTEST_SKIP() << "no netlib data";
  char id[513];
  ASSERT_EQ(TVKoptimizebatch(m, id), 0);
  // waitbatch lies below the public interface and takes the client record, which is reached
  // through the environment behind the handle.
  tvk::ClientRec *c = reinterpret_cast<tvk::Env *>(env)->client;
  ASSERT_NE(c, nullptr);
  server().clearlog();
  tvk::BatchReply reply;
  // A limit of 0 does not end the wait at once: the call goes on through both running reads to the
  // final status.
  ASSERT_EQ(tvk::waitbatch(c, id, &reply, 0), 0);
  EXPECT_EQ(reply.status, 5);
  EXPECT_STREQ(reply.batchid, id);
  EXPECT_STRNE(reply.storeid, "");
  EXPECT_EQ(matching("GET", "/api/v1/batches/").size(), 3u);

  setpolls(1000);
  TVKmodel *m2 = afiro(env);
  ASSERT_EQ(TVKoptimizebatch(m2, id), 0);
  // Running out of time is not an error. The call still returns 0, so a caller has to look at
  // reply.status, here still 2, to learn whether the batch finished.
  ASSERT_EQ(tvk::waitbatch(c, id, &reply, 1), 0);
  EXPECT_EQ(reply.status, 2);
  // An unknown batch ends the wait at once with status 0.
  server().clearlog();
  ASSERT_EQ(tvk::waitbatch(c, "nope", &reply, 0), 0);
  EXPECT_EQ(reply.status, 0);
  EXPECT_STREQ(reply.batchid, "nope");
  EXPECT_EQ(server().requests().size(), 1u);
}

}  // namespace
