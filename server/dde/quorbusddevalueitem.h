#pragma once

// The DDE item of one control value of type T: a text request reads the value once (or answers
// from the held value while it is kept up to date), an advise subscribes it to the control's
// polled tables, a poke writes it, and format 512 describes it (access kind, type, limits).
//
// The value and the message box are not owned; the topic owns the item. Requests that no read
// will answer (a single read that ends without a good reply) are refused. A poke whose text T
// cannot read is refused and nothing is written. User-interface thread only.

#include "server/dde/ddecontrolitemsupport.h"
#include "server/dde/ddeitem.h"
#include "server/link/core/callbacks.h"
#include "server/model/values/modifiablevalue.h"

#include <cstdint>

template <class T>
class QuorbusDdeValueItem : public DdeItem {
public:
    // `value` must be a ReadableValue<T> (checked: std::bad_cast otherwise).
    QuorbusDdeValueItem(CServerMsgBox* box, Value* value);
    ~QuorbusDdeValueItem() override;

    std::string GetName() const override;
    int IsName(std::string_view name) const override;
    bool IsModifiable() const override;
    int OnRequest(int format) override;
    bool OnPoke(DdePokeInfo& poke) override;
    int OnAdvise(int format) override;
    void OnLastUnadvise(int format) override;
    bool Render(int format, std::ostream& os) override;

    void OnValueRead(std::uint32_t status, std::uint8_t result, T& value);

    const T& GetHeld() const { return m_held; }
    bool IsCurrent() const { return m_current; }

private:
    void OnWriteDone(std::uint32_t status, std::uint8_t result);
    bool Connected() const;

    T m_held{};
    bool m_current = false;
    bool m_received = false; // m_held came from the control
    ReadableValue<T>* m_value;
    CServerMsgBox* m_box;
    ReadFnReturn<QuorbusDdeValueItem, T> m_readDone{this, &QuorbusDdeValueItem::OnValueRead};
    FunctionReturn<QuorbusDdeValueItem> m_writeDone{this, &QuorbusDdeValueItem::OnWriteDone};
};

// The item for a value of a type that crosses DDE, or null (handles, addresses, unknown codes).
DdeItem* MakeQuorbusDdeValueItem(CServerMsgBox* box, Value* value);

extern template class QuorbusDdeValueItem<QBBoolean>;
extern template class QuorbusDdeValueItem<QBChar>;
extern template class QuorbusDdeValueItem<QBShort>;
extern template class QuorbusDdeValueItem<QBUnsignedShort>;
extern template class QuorbusDdeValueItem<QBInt>;
extern template class QuorbusDdeValueItem<QBUnsignedInt>;
extern template class QuorbusDdeValueItem<QBFloat>;
extern template class QuorbusDdeValueItem<QBDouble>;
extern template class QuorbusDdeValueItem<QBFixed>;
extern template class QuorbusDdeValueItem<QBLongFixed>;
extern template class QuorbusDdeValueItem<QBBmTime>;
extern template class QuorbusDdeValueItem<QBTimer>;
extern template class QuorbusDdeValueItem<QBString>;
