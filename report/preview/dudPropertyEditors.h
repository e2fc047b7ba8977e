// Property editors for a designer's inspector: the registry that picks an
// editor for a property, and the editors that turn the property of the
// selected objects into display text, a list of allowed values, a drawn
// list entry and an edit action.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "gui/Graphics.h"
#include "report/dudTypInfo.h"

class TdudCustomDesigner;
class TCanvas;

// A property's type as the registry matches it: by identity, and by name
// for script event types.
struct TdudPropertyType {
    std::string Name;
    TdudPropKind Kind = TdudPropKind::Integer;
};

// The types the editors registered at start are chosen for.
namespace dudTypes {
const TdudPropertyType& ComponentName();
const TdudPropertyType& Color();
const TdudPropertyType& Font();
const TdudPropertyType& String();
const TdudPropertyType& Integer();
const TdudPropertyType& ModalResult();
const TdudPropertyType& ShortCut();
const TdudPropertyType& Cursor();
const TdudPropertyType& DateTime();
const TdudPropertyType& Date();
const TdudPropertyType& Time();
const TdudPropertyType& StringClassName();
} // namespace dudTypes

enum TdudPropertyAttribute {
    paValueList,
    paSortList,
    paDialog,
    paMultiSelect,
    paSubProperties,
    paReadOnly,
    paOwnerDraw
};
using TdudPropertyAttributes = unsigned;
constexpr TdudPropertyAttributes dudAttr(TdudPropertyAttribute A) {
    return 1u << static_cast<unsigned>(A);
}

// Edits one property of one or more objects: entry i of the object list
// and of the property list is one selected object and its description of
// the property; entry 0 is the one displayed. Lives while an inspector
// shows the property; owns its lists, not the objects. Parse errors of
// SetValue (EConvertError) go to the caller. Main thread only.
class TdudPropertyEditor : public TObject {
public:
    explicit TdudPropertyEditor(TdudCustomDesigner* Designer);
    ~TdudPropertyEditor() override;
    const char* ClassName() const noexcept override { return "TdudPropertyEditor"; }

    // Adds a selected object with its description of the property.
    void AddObject(TObject* Obj, const TdudPropInfo* Prop);

    // Cycles to the next allowed value; false when there are none.
    virtual bool Edit();
    virtual TdudPropertyAttributes GetAttributes() { return dudAttr(paMultiSelect); }
    virtual std::string GetName();
    virtual int GetExtraLBSize() { return FItemHeight + 2; }
    virtual std::string GetValue() { return "(Unknown)"; }
    // Fills Values(); sorted when the attributes ask for it.
    virtual void GetValues();
    virtual void SetValue(const std::string& Value) { (void)Value; }
    // A drop-down list entry, and the inspector's value cell.
    virtual void OnDrawLBItem(TCanvas& Canvas, int Index, const TRect& ARect, bool Selected);
    virtual void OnDrawItem(TCanvas& Canvas, const TRect& ARect);

    TObject* Component() const;
    // The first object when it is a report object.
    TObject* frComponent() const;
    const TdudPropInfo* PropInfo() const;
    int64_t GetOrdValue() const;
    double GetFloatValue() const;
    std::string GetStrValue() const;
    // Write to every object whose property can be written, in list order.
    void SetOrdValue(int64_t Value);
    void SetFloatValue(double Value);
    void SetStrValue(const std::string& Value);
    void GetStrProc(const std::string& S) { FValues.push_back(S); }

    const std::vector<std::string>& Values() const { return FValues; }
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int Value) { FItemHeight = Value; }
    TdudCustomDesigner* Designer() const { return FDesigner; }

protected:
    TdudCustomDesigner* FDesigner;
    std::vector<const TdudPropInfo*> FPropList;
    int FItemHeight = 16;
    std::vector<std::string> FValues;
    std::vector<TObject*> FCompList;
};

class TdudIntegerProperty : public TdudPropertyEditor {
public:
    using TdudPropertyEditor::TdudPropertyEditor;
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
};

class TdudStringProperty : public TdudPropertyEditor {
public:
    using TdudPropertyEditor::TdudPropertyEditor;
    std::string GetValue() override { return GetStrValue(); }
    void SetValue(const std::string& Value) override { SetStrValue(Value); }
};

class TdudClassProperty : public TdudPropertyEditor {
public:
    using TdudPropertyEditor::TdudPropertyEditor;
    TdudPropertyAttributes GetAttributes() override {
        return dudAttr(paMultiSelect) | dudAttr(paSubProperties) | dudAttr(paReadOnly);
    }
    std::string GetValue() override;
};

// A name belongs to one object: no multi-selection.
class TdudNameProperty : public TdudStringProperty {
public:
    using TdudStringProperty::TdudStringProperty;
    TdudPropertyAttributes GetAttributes() override { return 0; }
};

// Objects that offer a choice of classes (a fill or a frame kind) list
// them through this interface; a nullptr entry offers "none".
class IdudClassList {
public:
    virtual ~IdudClassList() = default;
    virtual std::vector<const TdudClassInfo*> GetClasses() = 0;
};

class TdudClassNameProperty : public TdudStringProperty {
public:
    using TdudStringProperty::TdudStringProperty;
    TdudPropertyAttributes GetAttributes() override {
        return dudAttr(paValueList) | dudAttr(paSortList) | dudAttr(paReadOnly);
    }
    void SetValue(const std::string& Value) override;
    void GetValues() override;
};

class TdudColorProperty : public TdudIntegerProperty {
public:
    using TdudIntegerProperty::TdudIntegerProperty;
    TdudPropertyAttributes GetAttributes() override {
        return dudAttr(paValueList) | dudAttr(paMultiSelect) | dudAttr(paOwnerDraw);
    }
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
    void GetValues() override;
    // The colour dialog on the current colour.
    bool Edit() override;
    void OnDrawLBItem(TCanvas& Canvas, int Index, const TRect& ARect, bool Selected) override;
    void OnDrawItem(TCanvas& Canvas, const TRect& ARect) override;
};

class TdudFontProperty : public TdudClassProperty {
public:
    using TdudClassProperty::TdudClassProperty;
    TdudPropertyAttributes GetAttributes() override {
        return dudAttr(paDialog) | dudAttr(paMultiSelect) | dudAttr(paSubProperties) | dudAttr(paReadOnly);
    }
    // The font dialog on a copy of the current font.
    bool Edit() override;
};

class TdudFontNameProperty : public TdudStringProperty {
public:
    using TdudStringProperty::TdudStringProperty;
    TdudPropertyAttributes GetAttributes() override {
        return dudAttr(paValueList) | dudAttr(paSortList) | dudAttr(paMultiSelect);
    }
    // The fonts installed for the screen.
    void GetValues() override;
};

class TdudFontCharsetProperty : public TdudIntegerProperty {
public:
    using TdudIntegerProperty::TdudIntegerProperty;
    TdudPropertyAttributes GetAttributes() override {
        return dudAttr(paValueList) | dudAttr(paSortList) | dudAttr(paMultiSelect);
    }
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
    void GetValues() override;
};

class TdudModalResultProperty : public TdudIntegerProperty {
public:
    using TdudIntegerProperty::TdudIntegerProperty;
    TdudPropertyAttributes GetAttributes() override { return dudAttr(paValueList) | dudAttr(paMultiSelect); }
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
    void GetValues() override;
};

class TdudShortCutProperty : public TdudPropertyEditor {
public:
    using TdudPropertyEditor::TdudPropertyEditor;
    TdudPropertyAttributes GetAttributes() override { return dudAttr(paValueList) | dudAttr(paMultiSelect); }
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
    void GetValues() override;
};

class TdudCursorProperty : public TdudIntegerProperty {
public:
    using TdudIntegerProperty::TdudIntegerProperty;
    TdudPropertyAttributes GetAttributes() override {
        return dudAttr(paValueList) | dudAttr(paSortList) | dudAttr(paMultiSelect);
    }
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
    void GetValues() override;
};

// Dates and times; the value 0 shows as an empty text, and an empty text
// stores 0.
class TdudDateTimeProperty : public TdudPropertyEditor {
public:
    using TdudPropertyEditor::TdudPropertyEditor;
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
};
class TdudDateProperty : public TdudPropertyEditor {
public:
    using TdudPropertyEditor::TdudPropertyEditor;
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
};
class TdudTimeProperty : public TdudPropertyEditor {
public:
    using TdudPropertyEditor::TdudPropertyEditor;
    std::string GetValue() override;
    void SetValue(const std::string& Value) override;
};

// ---- Registry ----------------------------------------------------------------------------------

using TdudPropertyEditorClass = std::function<std::unique_ptr<TdudPropertyEditor>(TdudCustomDesigner*)>;

struct TdudPropertyEditorItem {
    const TdudPropertyType* PropertyType = nullptr;
    const TdudClassInfo* ComponentClass = nullptr;
    std::string PropertyName;
    // Identifies the editor (for UnRegister) and makes it.
    std::string EditorName;
    TdudPropertyEditorClass EditorClass;
};

// The process-wide property editor registry (dudPropertyEditors()),
// filled at start with the editors above. Main thread only.
class TdudPropertyEditorCollection {
public:
    // Appends an item, duplicates included.
    void Register(const TdudPropertyType* PropertyType, const TdudClassInfo* ComponentClass,
                  const std::string& PropertyName, const std::string& EditorName,
                  TdudPropertyEditorClass EditorClass);
    // The editor of every script event property.
    void RegisterEventEditor(const std::string& EditorName, TdudPropertyEditorClass EditorClass);
    // Removes every item of that editor.
    void UnRegister(const std::string& EditorName);
    // The item whose editor edits the property, or -1.
    int GetPropertyEditor(const TdudPropertyType* PropertyType, const TObject* Component,
                          const std::string& PropertyName) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    const TdudPropertyEditorItem& Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    int EventEditorItem() const { return FEventEditorItem; }

private:
    std::vector<TdudPropertyEditorItem> FItems;
    int FEventEditorItem = -1;
};

TdudPropertyEditorCollection& dudPropertyEditors();

// ---- Identifier tables ----------------------------------------------------------------------------
// The names the editors show; a name is matched without regard to case.
const std::vector<std::pair<std::string, TColor>>& dudColorIdents();
const std::vector<std::pair<std::string, int>>& dudCharsetIdents();
const std::vector<std::pair<std::string, int>>& dudCursorIdents();
// A shortcut (key code plus 8192 Shift, 16384 Ctrl, 32768 Alt) as text
// ("Ctrl+Alt+A"), and back: 0 for text that names no key.
std::string dudShortCutToText(int ShortCut);
int dudTextToShortCut(const std::string& Text);
