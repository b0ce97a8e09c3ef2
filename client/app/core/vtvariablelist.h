#pragma once

// One Inspector sheet: its name and its rows in display order (owned; a row's index is its
// position). While the sheet is active its rows are subscribed, rows pasted in are subscribed at
// once. Every change of the rows calls OnVariableChanged(list, -1) and OnModified(null) once and
// sets the modified flag; a value change calls OnVariableChanged(list, row index); a description
// change sets the modified flag only. Rows added while a file is read (AddVariable) notify nothing.
// User-interface thread only.

#include "client/app/core/vtvariable.h"
#include "client/lib/bcontainer.h"
#include "platform/vcl/method.h"
#include "platform/vcl/object.h"

#include <cstdint>
#include <string>

namespace client {

class TVTVariableList;
using VariableChangedHandler = vcl::Method<void(TVTVariableList*, int)>;
using ModifiedHandler = vcl::Method<void(vcl::TObject*)>;

class TVTVariableList : public vcl::TObject {
public:
    TVTVariableList(const std::string& name, const ModifiedHandler& onModified,
                    const VariableChangedHandler& onVariableChanged);
    ~TVTVariableList() override;

    // The row at that position; null when there is none.
    TVTVariable* GetVariable(int index) const;
    int Count() const { return m_rows.Count(); }
    // Calls f(row) for every row in order; f must not add or remove rows.
    template <class F>
    void ForEachVariable(F f) const
    {
        for (TBListObjNode* node = m_rows.First()->Node(); node; node = node->Next) {
            f(*static_cast<TVTVariable*>(node->Data));
        }
    }

    void AddVariable(const std::string& itemName, const std::string& description, TVariableControl* control);
    // Pastes the program's clipboard before the row at position (append when out of range).
    void InsertFromClipboard(int position);
    void Delete(int index);
    void Activate();
    void Deactivate();
    void Clear();

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    bool IsActive() const { return m_active; }
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

    // The grid's view of the sheet, kept while another sheet is shown.
    int TopRow = 0;
    int SelectionTop = 0;
    int SelectionBottom = 0;

    VariableChangedHandler OnVariableChanged;
    ModifiedHandler OnModified;

private:
    TBListObjNode* NodeAt(int index) const;
    TVTVariable* MakeRow(const std::string& itemName, const std::string& description, TVariableControl* control);
    void Renumber();
    void Changed();
    void OnRowDescriptionChanged(TVTVariable* row);
    void OnRowValueChanged(TVTVariable* row);

    std::string m_name;
    TBListOfObject m_rows;
    bool m_active = false;
    bool m_modified = false;
};

} // namespace client
