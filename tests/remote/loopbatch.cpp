// The batch and storage routes of the loopback cluster manager.
//
//   POST   /api/v1/batches                      create (201, {"id"})
//   GET    /api/v1/batches/{id}                 state (404 when unknown)
//   POST   /api/v1/batches/{id}/objects         attach a stored object (204)
//   POST   /api/v1/batches/{id}/processing      start, ?retry=true again (204)
//   DELETE /api/v1/batches/{id}/processing      abort (204)
//   DELETE /api/v1/batches/{id}/content         discard (204)
//   POST   /api/v1/storage/objects              create an object (201, {"id"})
//   PUT    /api/v1/storage/objects/{id}/content store its bytes (204)
//   GET    /api/v1/storage/objects/{id}/content its bytes (200)
//
// Batch states: 1 created, 2 being processed, 3 aborted, 4 failed,
// 5 completed. Processing solves the attached model (".mps.gz") with the
// attached parameters (".prm.gz") and attributes (".attr.gz") through the
// public C API on an environment of its own and stores the gzip-compressed
// JSON solution as the batch's result object "solution.json.gz".
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "loopserver.h"

namespace loopsrv {

// Batches refer to their files and result by object id, so the bytes live only in objects. Both
// counters are raised before use, which makes the first ids "obj-1" and "batch-1".
struct Server::BatchStore {
  struct Object {
    std::string container, name, content;
    // Tells an object that was only created from one whose stored content is empty; reading it
    // answers 404 until a PUT sets this.
    bool written = false;
  };
  struct Batch {
    int status = 1;
    int errorcode = 0;
    std::string errormsg;
    std::vector<std::pair<std::string, std::string>> files;  // name, object id
    std::string resultid;
    // Names the latest finished run, for example "job-batch-1-2" after the second run of batch-1.
    // It is empty until a run has ended.
    std::string jobid;
    bool discarded = false;
    // Number of state queries that still report state 2 before a query does the solving.
    int pollsleft = 0;
    int runs = 0;
  };
  std::map<std::string, Object> objects;
  std::map<std::string, Batch> batches;
  int objectseq = 0;
  int batchseq = 0;
};

// Creates the store on first use; batchresult is const and looks at batchstore_ directly, so that
// asking for a result creates nothing.
Server::BatchStore &Server::batchstore() {
  if (!batchstore_) batchstore_ = std::make_shared<BatchStore>();
  return *batchstore_;
}

// Returns a copy of the gzip-compressed solution, made while mu_ is held. A batch without a result
// gives an empty string, and so does a discarded one, because its result object has been erased.
std::string Server::batchresult(const std::string &batchid) const {
  std::lock_guard<std::mutex> g(mu_);
  if (!batchstore_) return "";
  auto b = batchstore_->batches.find(batchid);
  if (b == batchstore_->batches.end()) return "";
  auto o = batchstore_->objects.find(b->second.resultid);
  return o == batchstore_->objects.end() ? "" : o->second.content;
}

namespace {

// The value of "key" in a flat JSON object when it is a string, else empty.
std::string bodystring(const std::string &text, const std::string &key) {
  // Walks from the quoted key to the next colon and on to the next quote, then copies up to the
  // closing quote. With key "name", the text {"name": "m.mps.gz"} gives m.mps.gz.
  size_t p = text.find("\"" + key + "\"");
  if (p == std::string::npos) return "";
  p = text.find(':', p + key.size() + 2);
  if (p == std::string::npos) return "";
  p = text.find('"', p);
  if (p == std::string::npos) return "";
  std::string out;
  for (++p; p < text.size() && text[p] != '"'; ++p) {
    // A backslash is dropped and the character after it is taken as it stands, so an escaped quote
    // does not end the value.
    if (text[p] == '\\' && p + 1 < text.size()) ++p;
    out.push_back(text[p]);
  }
  return out;
}

std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    // Control characters, such as line breaks in an error text, are left out because JSON strings
    // may not hold them raw. Without the unsigned cast, bytes from 0x80 up would be negative where
    // char is signed, and would be lost as well.
    if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
  }
  return out + "\"";
}

bool gunzip(const std::string &in, std::string *out) {
  z_stream zs{};
  // Window bits 31 are 15 for the largest window plus 16 for the gzip wrapper, so plain zlib data
  // is refused.
  if (inflateInit2(&zs, 31) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  int zrc;
  do {
    zs.next_out = reinterpret_cast<Bytef *>(buf);
    zs.avail_out = sizeof buf;
    zrc = inflate(&zs, Z_NO_FLUSH);
    // Output is appended before the outcome is known, so *out may hold a partial text when the
    // result is false.
    out->append(buf, sizeof buf - zs.avail_out);
  } while (zrc == Z_OK);
  inflateEnd(&zs);
  // Only a stream that reached its end counts. Input cut short makes inflate return Z_BUF_ERROR,
  // which ends the loop and gives false.
  return zrc == Z_STREAM_END;
}

std::string gzip(const std::string &in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int zrc;
  do {
    zs.next_out = reinterpret_cast<Bytef *>(buf);
    zs.avail_out = sizeof buf;
    // All input is present from the start, so Z_FINISH is passed each time; Z_OK means that the
    // buffer filled up and more output is waiting.
    zrc = deflate(&zs, Z_FINISH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (zrc == Z_OK);
  deflateEnd(&zs);
  return out;
}

bool endswith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A temporary folder with the batch's files, removed with the record.
struct Scratch {
  std::string dir;
  std::vector<std::string> files;
  Scratch() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/loopbatch-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
  }
  ~Scratch() {
    // The files go first, because rmdir removes only an empty folder.
    for (auto &f : files) std::remove(f.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  // Returns the path written, or an empty string when the file cannot be opened. Only paths
  // recorded in files are removed by the destructor.
  std::string put(const std::string &name, const std::string &content) {
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    files.push_back(path);
    return path;
  }
};

// Solves the batch's model; 0 with the JSON solution in *json, else the
// error code with its text in *msg.
int solvebatch(const std::map<std::string, std::string> &files, std::string *json, std::string *msg) {
  // Declared first so that the folder outlasts the library calls that read from it, and is removed
  // on each return below.
  Scratch s;
  std::string model, params, attrs;
  for (auto &f : files) {
    std::string plain;
    if (!endswith(f.first, ".gz") || !gunzip(f.second, &plain)) {
      *msg = "Stored file " + f.first + " is not gzip-compressed";
      return TVK_ERROR_FILE_READ;
    }
    // Cuts the three characters of ".gz", so "model.mps.gz" is stored as "model.mps" and the
    // library sees the plain file type.
    std::string name = f.first.substr(0, f.first.size() - 3);
    // A slash would make the path point below or outside the scratch folder, which is the only one
    // the destructor removes.
    if (name.find('/') != std::string::npos) {
      *msg = "Bad file name " + name;
      return TVK_ERROR_FILE_READ;
    }
    std::string path = s.put(name, plain);
    // Files arrive sorted by name, so of "a.mps.gz" and "b.mps.gz" the second becomes the model.
    // Files with other endings are unpacked but not used.
    if (endswith(name, ".mps")) model = path;
    else if (endswith(name, ".prm")) params = path;
    else if (endswith(name, ".attr")) attrs = path;
  }
  if (model.empty()) {
    *msg = "No model file in batch";
    return TVK_ERROR_FILE_READ;
  }
  TVKenv *env = nullptr;
  int rc = TVKemptyenv(&env);
  // Set between creating and starting the environment, so that the start is already quiet. Each
  // later step runs only while rc is 0, which keeps the first error code.
  if (!rc) rc = TVKsetintparam(env, "OutputFlag", 0);
  if (!rc) rc = TVKstartenv(env);
  TVKmodel *m = nullptr;
  if (!rc) rc = TVKreadmodel(env, model.c_str(), &m);
  // Parameters and attributes have to be loaded before the optimization for them to influence it.
  if (!rc && !params.empty()) rc = TVKread(m, params.c_str());
  if (!rc && !attrs.empty()) rc = TVKread(m, attrs.c_str());
  if (!rc) rc = TVKoptimize(m);
  char *text = nullptr;
  if (!rc) rc = TVKgetjsonsolution(m, &text);
  // The text is copied into *msg here because it is fetched through the environment, which is
  // freed below.
  if (rc) *msg = env ? TVKgeterrormsg(env) : "no environment";
  if (text) {
    *json = text;
    TVKfree(text);
  }
  // The model was made from this environment, so it is freed first.
  TVKfreemodel(m);
  TVKfreeenv(env);
  return rc;
}

}  // namespace

// False means that the path belongs to neither prefix and rep is untouched. Under these prefixes
// the result is true, errors included, since an error is an answer too.
bool Server::routebatch(LoggedRequest &req, Reply *rep) {
  const std::string &p = req.path;
  const std::string bpre = "/api/v1/batches", opre = "/api/v1/storage/objects";
  bool isbatch = p.compare(0, bpre.size(), bpre) == 0, isobject = p.compare(0, opre.size(), opre) == 0;
  if (!isbatch && !isobject) return false;
  BatchStore &st = batchstore();
  auto fail = [&](int status, const std::string &msg) {
    rep->status = status;
    rep->body = "{\"message\": " + quoted(msg) + "}";
    return true;
  };
  // "{prefix}/{id}{suffix}" with an id free of '/'.
  auto idof = [&](const std::string &prefix, const std::string &suffix, std::string *id) {
    // The length test comes first so that the subtraction below cannot wrap, and it demands at
    // least one id character. For "/api/v1/batches/batch-1/objects" the prefix has 15 characters
    // and the suffix 8 of 31, which leaves the 7 of "batch-1".
    if (p.size() <= prefix.size() + 1 + suffix.size() || p.compare(0, prefix.size() + 1, prefix + "/") != 0 ||
        !endswith(p, suffix))
      return false;
    *id = p.substr(prefix.size() + 1, p.size() - prefix.size() - 1 - suffix.size());
    // With an empty suffix, a path such as "/api/v1/batches/batch-1/other" would otherwise yield
    // the id "batch-1/other".
    return id->find('/') == std::string::npos;
  };
  auto solve = [&](const std::string &id, BatchStore::Batch &b) {
    std::map<std::string, std::string> files;
    // Keyed by name: when two objects were attached under one name, the later one is used.
    for (auto &f : b.files) files[f.first] = st.objects[f.second].content;
    std::string json, msg;
    int rc = solvebatch(files, &json, &msg);
    // Counted before the outcome is looked at, so a failed run gets a job id as well.
    b.jobid = "job-" + id + "-" + std::to_string(++b.runs);
    if (rc) {
      b.status = 4;
      b.errorcode = rc;
      b.errormsg = msg;
      return;
    }
    // Each successful run stores a new object, with an id from the same sequence as the uploaded
    // ones.
    std::string oid = "obj-" + std::to_string(++st.objectseq);
    BatchStore::Object &o = st.objects[oid];
    o.container = "batches/" + id;
    o.name = "solution.json.gz";
    o.content = gzip(json);
    o.written = true;
    b.resultid = oid;
    b.status = 5;
    // Clears what an earlier failed run may have left, since a retry reuses the same batch record.
    b.errorcode = 0;
    b.errormsg.clear();
  };
  auto startprocessing = [&](const std::string &id, BatchStore::Batch &b) {
    b.status = 2;
    b.pollsleft = opt_.batchpolls;
    // With batchpolls at 0 the batch is solved within the start request, so state 2 is never seen
    // from outside.
    if (b.pollsleft <= 0) solve(id, b);
  };
  std::string id;
  if (isobject) {
    if (req.method == "POST" && p == opre) {
      std::string container = bodystring(req.body, "container"), name = bodystring(req.body, "name");
      if (name.empty()) return fail(400, "Object needs a name");
      id = "obj-" + std::to_string(++st.objectseq);
      st.objects[id] = BatchStore::Object{container, name, "", false};
      rep->status = 201;
      rep->body = "{\"id\": " + quoted(id) + "}";
      return true;
    }
    if (!idof(opre, "/content", &id)) return fail(404, "No route for " + req.method + " " + p);
    auto o = st.objects.find(id);
    if (o == st.objects.end()) return fail(404, "No such object");
    if (req.method == "PUT") {
      o->second.content = req.body;
      o->second.written = true;
      rep->status = 204;
      return true;
    }
    if (req.method == "GET") {
      if (!o->second.written) return fail(404, "Object has no content");
      rep->type = "application/octet-stream";
      rep->body = o->second.content;
      return true;
    }
    return fail(405, "Method not allowed");
  }
  if (req.method == "POST" && p == bpre) {
    id = "batch-" + std::to_string(++st.batchseq);
    st.batches[id] = BatchStore::Batch{};
    rep->status = 201;
    rep->body = "{\"id\": " + quoted(id) + "}";
    return true;
  }
  std::string suffix = endswith(p, "/objects") ? "/objects"
                       : endswith(p, "/processing") ? "/processing"
                       : endswith(p, "/content") ? "/content"
                                                 : "";
  if (!idof(bpre, suffix, &id)) return fail(404, "No route for " + req.method + " " + p);
  auto it = st.batches.find(id);
  if (it == st.batches.end()) return fail(404, "No such batch");
  BatchStore::Batch &b = it->second;
  if (suffix.empty() && req.method == "GET") {
    // The decrement happens only in state 2. With batchpolls 2 the first two queries see 2 and 1
    // and report state 2; the third sees 0, solves, and reports state 5 or 4.
    if (b.status == 2 && b.pollsleft-- <= 0) solve(id, b);
    std::string body = "{\"id\": " + quoted(id) + ", \"status\": " + std::to_string(b.status) +
                       ", \"errorCode\": " + std::to_string(b.errorcode) + ", \"errorMsg\": " + quoted(b.errormsg) +
                       ", \"discarded\": " + (b.discarded ? "true" : "false") + ", \"jobs\": [";
    // The job list stays empty until a run has ended. After a failed first run the entry is there
    // with an empty storeId.
    if (!b.jobid.empty())
      body += "{\"jobId\": " + quoted(b.jobid) + ", \"output\": {\"storeId\": " + quoted(b.resultid) + "}}";
    rep->body = body + "]}";
    return true;
  }
  if (suffix == "/objects" && req.method == "POST") {
    std::string store = bodystring(req.body, "storeId"), name = bodystring(req.body, "name");
    // The object only has to exist at this point; its bytes are read when the batch is solved, so
    // they may be stored after attaching.
    if (!st.objects.count(store)) return fail(400, "No such object");
    if (b.status != 1) return fail(409, "Batch already submitted");
    b.files.emplace_back(name, store);
    rep->status = 204;
    return true;
  }
  if (suffix == "/processing" && req.method == "POST") {
    bool retry = req.query == "retry=true";
    if (b.discarded) return fail(409, "Batch was discarded");
    // A plain start needs state 1, while a retry needs an ended run: 3, 4 or 5. State 2 refuses
    // both, so a batch is not started twice.
    if (retry ? (b.status != 3 && b.status != 4 && b.status != 5) : b.status != 1)
      return fail(409, retry ? "Batch cannot be retried" : "Batch already submitted");
    startprocessing(id, b);
    rep->status = 204;
    return true;
  }
  if (suffix == "/processing" && req.method == "DELETE") {
    if (b.status != 2) return fail(409, "Batch is not being processed");
    b.status = 3;
    rep->status = 204;
    return true;
  }
  if (suffix == "/content" && req.method == "DELETE") {
    // The record and its state stay, so later queries still find the batch and report it as
    // discarded, while processing is refused. Only the stored bytes of its files and result go.
    b.discarded = true;
    for (auto &f : b.files) st.objects.erase(f.second);
    if (!b.resultid.empty()) st.objects.erase(b.resultid);
    rep->status = 204;
    return true;
  }
  return fail(405, "Method not allowed");
}

}  // namespace loopsrv
