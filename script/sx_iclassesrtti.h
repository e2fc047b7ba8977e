// The classes library module: the general host classes (object, persistent,
// string lists, component) and the engine's XML document classes.
#pragma once

#include "script/sx_iinterpreter.h"

namespace framework {
class ClassInfo;
}

class TsxClassesRTTI : public TsxRTTIModule {
public:
    explicit TsxClassesRTTI(TsxScript* AScript);
};

// Class descriptions of the host classes this module exposes; another
// module (the report engine's) derives its classes from them. An object of
// a class under TObject is handed to scripts as a TObject pointer (the XML
// classes excepted), so dispatchers can check it with dynamic_cast.
// Enters these classes in the process-wide class registry (done by the
// module's constructor too), so objects can be added by class name.
void sxRegisterClasses();

TsxClassRef sxTObjectClass();
TsxClassRef sxTPersistentClass();
TsxClassRef sxTStringsClass();
TsxClassRef sxTStringListClass();
TsxClassRef sxTListClass();
TsxClassRef sxTComponentClass();
TsxClassRef sxTStreamClass();
TsxClassRef sxTsxXMLItemClass();
TsxClassRef sxTsxXMLDocumentClass();

// The object a script hands a host method where it takes an object (an
// argument, the value of an object property): nullptr for 0 or Null. An
// object that is no TObject (an XML element or document), or whose class is
// not Class or one under it (any object of the TObject family when Class is
// nullptr), is refused with EInvalidCast; a handle that names no live object
// raises "Invalid object reference". Never read through an unchecked cast.
TObject* sxObjectArg(const Variant& Value, TsxClassRef Class = nullptr);

// The object a host member of a TObject class runs on, as a TObject:
// nullptr for none. The handle table must know it as an object of the
// TObject family (an XML element or document, or an address it does not
// know, is refused with EInvalidCast): a member's host code never reads an
// object through a cast its class has not been checked for.
TObject* sxInstanceObject(void* Instance);

// How a component class is constructed with its owner: TComponent.Create
// runs the factory of the nearest class (from the one being constructed up)
// that has one, so a form's or a button's own constructor runs. Components
// handed to scripts are forgotten by the handle table when they are
// destroyed, also by their owner.
using TsxComponentFactory = std::function<TComponent*(TComponent* AOwner)>;
void sxRegisterComponentFactory(TsxClassRef Class, TsxComponentFactory Factory);
// The handle of a component, of its registered class (TComponent's when
// none matches); 0 for nullptr.
Variant sxComponentHandle(TComponent* Component);
