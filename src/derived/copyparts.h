// The steps of copymodelcore: the source turned to the user's signs for
// the load, then the steps after it, each adding one kind of the source's
// data to the copy through the public model-building calls and applying
// the changes. Private to the derived-model folder.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct ProblemData;

// The source's stored form, turned to the user's signs for a load from its
// arrays and restored by restore() or, at the latest, by the destructor.
class SourceTurn {
 public:
  explicit SourceTurn(Model *src);
  ~SourceTurn() { restore(); }
  SourceTurn(const SourceTurn &) = delete;
  SourceTurn &operator=(const SourceTurn &) = delete;

  // Undoes scaling and column flips; remembers how to redo them.
  int unscale();
  // Negates the '>' rows and, with objective, a maximisation's objective.
  void turnsigns(bool objective);
  void unturnsigns();
  // Everything back; the first error of the re-scaling or the row copy.
  int restore();

 private:
  // Its own inverse.
  void flipsigns(bool objective);

  Model *src_;
  ProblemData *pd_;
  bool turned_ = false;
  bool objturned_ = false;
  bool hadrows_ = false;
  int rescale_ = -1;
};

struct CopyOptions {
  int relax;
  int dropobjsense;
  int constrform;
  int extras;
  int names;
};

// Every variable continuous; semi-continuous and semi-integer bounds by the
// relax rule.
void relaxcopytypes(const Model *src, Model *copy);
int copysos(Model *src, Model *copy);
int copylazy(Model *src, Model *copy);
// The user attribute arrays and MIP starts, at the copy's capacities.
int copyextras(Model *src, Model *copy);
int copyqconstrs(Model *src, Model *copy, int names);
int copytags(Model *src, Model *copy);
int copybilinear(Model *src, Model *copy, int constrform, int names);
int copycones(Model *src, Model *copy);
int copygenconstrs(Model *src, Model *copy, int constrform);
int copypwlobj(Model *src, Model *copy);
int copymultiobj(Model *src, Model *copy, int names);
int copyscenarios(Model *src, Model *copy);

// Applies the copy's queued changes.
int applycopy(Model *copy);

}  // namespace tvk
