// Getters and setters of the multi-objective and multi-scenario
// attributes. The element is chosen by a parameter: ObjNumber for the ObjN
// attributes, ObjPassNumber for the ObjPassN attributes, ScenarioNumber for
// the ScenN attributes and SolutionNumber for ObjNVal and the pool
// objective values. Each follows the contract of env/attributes.h.
#pragma once

namespace tvk {

struct Model;

#define TVK_MULTI_ATTR_GETTER(fn) int fn(Model *model, int reserved, int first, int count, const int *list, void *out);
#define TVK_MULTI_ATTR_SETTER(fn) int fn(Model *model, int first, int count, const int *list, const void *values);
TVK_MULTI_ATTR_GETTER(getobjnattr)
TVK_MULTI_ATTR_GETTER(getobjnconattr)
TVK_MULTI_ATTR_GETTER(getobjnweightattr)
TVK_MULTI_ATTR_GETTER(getobjnpriorityattr)
TVK_MULTI_ATTR_GETTER(getobjnreltolattr)
TVK_MULTI_ATTR_GETTER(getobjnabstolattr)
TVK_MULTI_ATTR_GETTER(getobjnnameattr)
TVK_MULTI_ATTR_GETTER(getnumobjpassesattr)
TVK_MULTI_ATTR_GETTER(getobjnpassattr)
TVK_MULTI_ATTR_GETTER(getobjpassnitercountattr)
TVK_MULTI_ATTR_GETTER(getobjpassnmipgapattr)
TVK_MULTI_ATTR_GETTER(getobjpassnnodecountattr)
TVK_MULTI_ATTR_GETTER(getobjpassnobjboundattr)
TVK_MULTI_ATTR_GETTER(getobjpassnobjvalattr)
TVK_MULTI_ATTR_GETTER(getobjpassnopennodecountattr)
TVK_MULTI_ATTR_GETTER(getobjpassnruntimeattr)
TVK_MULTI_ATTR_GETTER(getobjpassnstatusattr)
TVK_MULTI_ATTR_GETTER(getobjpassnworkattr)
TVK_MULTI_ATTR_GETTER(getobjnvalattr)
TVK_MULTI_ATTR_GETTER(getpoolobjvalattr)
TVK_MULTI_ATTR_GETTER(getscennlbattr)
TVK_MULTI_ATTR_GETTER(getscennubattr)
TVK_MULTI_ATTR_GETTER(getscennobjattr)
TVK_MULTI_ATTR_GETTER(getscennrhsattr)
TVK_MULTI_ATTR_GETTER(getscennnameattr)
TVK_MULTI_ATTR_GETTER(getscennxattr)
TVK_MULTI_ATTR_GETTER(getscennobjboundattr)
TVK_MULTI_ATTR_GETTER(getscennobjvalattr)
TVK_MULTI_ATTR_SETTER(setobjnattr)
TVK_MULTI_ATTR_SETTER(setobjnconattr)
TVK_MULTI_ATTR_SETTER(setobjnweightattr)
TVK_MULTI_ATTR_SETTER(setobjnpriorityattr)
TVK_MULTI_ATTR_SETTER(setobjnreltolattr)
TVK_MULTI_ATTR_SETTER(setobjnabstolattr)
TVK_MULTI_ATTR_SETTER(setobjnnameattr)
TVK_MULTI_ATTR_SETTER(setscennlbattr)
TVK_MULTI_ATTR_SETTER(setscennubattr)
TVK_MULTI_ATTR_SETTER(setscennobjattr)
TVK_MULTI_ATTR_SETTER(setscennrhsattr)
TVK_MULTI_ATTR_SETTER(setscennnameattr)
TVK_MULTI_ATTR_SETTER(setnumscenariosattr)
TVK_MULTI_ATTR_SETTER(setnumobjattr)
#undef TVK_MULTI_ATTR_GETTER
#undef TVK_MULTI_ATTR_SETTER

}  // namespace tvk
