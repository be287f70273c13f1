// The steps of copymodelcore after the load: each adds one kind of the
// source's data to the copy through the public model-building calls and
// applies the changes. Private to the derived-model folder.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;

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
