#pragma once

// The program's own clipboard for variables, and the object a drag of variables carries. It owns
// its entries (control, item name, description); the controls are not owned and must outlive the
// entries that name them. The first clipboard made is the program's (VariableClipboard(), the main
// window's) until it is freed. OnChange is called after every Clear and Add; the fill callback is
// installed by the drag source and puts its selection in. User-interface thread only.

#include "client/lib/bcontainer.h"
#include "platform/vcl/dragobject.h"
#include "platform/vcl/method.h"

#include <memory>
#include <string>

namespace client {

class TVariableControl;

class TVariableClipboardEntry : public vcl::TObject {
public:
    TVariableClipboardEntry(TVariableControl* control, std::string itemName, std::string description)
        : Control(control), ItemName(std::move(itemName)), Description(std::move(description))
    {
    }
    TVariableControl* Control;
    std::string ItemName;
    std::string Description;
};

// Walks the entries in clipboard order. Do not step it across a Clear of its clipboard.
class TVCIterator {
public:
    explicit TVCIterator(std::unique_ptr<TBListIteratorObj> position) : m_position(std::move(position)) {}

    bool IsValid() const { return m_position->IsValid(); }
    void Next() { m_position->Next(); }
    TVariableControl* Control() const { return Entry()->Control; }
    const std::string& ItemName() const { return Entry()->ItemName; }
    const std::string& Description() const { return Entry()->Description; }

private:
    TVariableClipboardEntry* Entry() const { return static_cast<TVariableClipboardEntry*>(m_position->Current()); }

    std::unique_ptr<TBListIteratorObj> m_position;
};

class TVariableClipboard : public vcl::TDragObject {
public:
    TVariableClipboard();
    ~TVariableClipboard() override;

    void Clear();
    void Add(const std::string& itemName, const std::string& description, TVariableControl* control);
    std::unique_ptr<TVCIterator> GetIterator() const;
    bool IsEmpty() const { return m_entries.IsEmpty(); }
    int Count() const { return m_entries.Count(); }
    // Asks the drag source to fill the clipboard.
    void Fill() { m_onFill(); }

    vcl::Method<void(vcl::TObject*)> OnChange;
    void SetFillCallback(const vcl::Method<void()>& fill) { m_onFill = fill; }

private:
    void FreeEntries();

    TBListOfObject m_entries;
    vcl::Method<void()> m_onFill;
};

// The program's clipboard, or null while there is none.
TVariableClipboard* VariableClipboard();

} // namespace client
