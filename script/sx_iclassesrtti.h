// The classes library module: the general host classes (object, persistent,
// string lists, component) and the engine's XML document classes.
#pragma once

#include "script/sx_iinterpreter.h"

namespace platform {
class ClassInfo;
}

class TsxClassesRTTI : public TsxRTTIModule {
public:
    explicit TsxClassesRTTI(TsxScript* AScript);
};

// Class descriptions of the host classes this module exposes; another
// module (the report engine's) derives its classes from them.
TClass sxTObjectClass();
TClass sxTPersistentClass();
TClass sxTStringsClass();
TClass sxTStringListClass();
TClass sxTComponentClass();
TClass sxTsxXMLItemClass();
TClass sxTsxXMLDocumentClass();
