#pragma once

// A control variable with its descriptor: class (monitor, tunable, configure), data type, minimum
// and maximum, read once from the server in the descriptor format (0x200) the first time one of
// them is asked. An item the server gives no descriptor for reads as monitor, string, 0, 0; a
// descriptor reply shorter than its class and type bytes counts as none. A time-out or a second
// read while one waits propagates and leaves class and type unassigned; the descriptor is never
// asked again either way.
//
// Callbacks registered with NotifyOnBind run once, on the next Bind, after the advise loop was
// restarted. Same threading and failures as TBAItem.

#include "client/lib/baitem.h"

#include <string>

namespace client {

enum TBAItemClassType { vctUnassigned, vctMonitor, vctTunable, vctConfigure };
enum TBAItemDataType { vdtUnassigned, vdtString, vdtBoolean, vdtInteger, vdtReal, vdtTime, vdtTimer };

struct TBAItemDescriptor {
    TBAItemClassType classType = vctMonitor;
    TBAItemDataType dataType = vdtString;
    vcl::Variant minValue = 0;
    vcl::Variant maxValue = 0;
};

// Decodes a descriptor reply of `size` bytes: class byte, type byte, minimum text, NUL, maximum
// text, NUL (the maximum may be missing after the minimum's NUL: empty). Fewer than two bytes: the
// no-descriptor reading. The texts stop at the reply's end when a NUL is missing.
TBAItemDescriptor DecodeItemDescriptor(const char* bytes, std::size_t size);

class TBAQuorbusItem : public TBAItem {
public:
    explicit TBAQuorbusItem(const std::string& name, vcl::TComponent* owner = nullptr);
    ~TBAQuorbusItem() override;

    TBAItemClassType ItemClassType();
    TBAItemDataType DataType();
    vcl::Variant MaxValue();
    vcl::Variant MinValue();
    // Reads the descriptor unless it was tried already.
    void LoadDescriptor();
    bool DescriptorLoaded() const { return m_descriptorLoaded; }

    // Pokes the value's text and waits for the server's answer (up to 5000 ms). Failures as
    // SetValue.
    void SetValueSync(const vcl::Variant& value);

    void NotifyOnBind(const TItemEvent& callback);
    void RemoveNotifyOnBind(const TItemEvent& callback);

    void Bind(TBADdeClientConv* conv) override;

private:
    void OnDescriptorReply(const char* bytes, EDdeError* error);

    TBAItemClassType m_classType = vctUnassigned;
    TBAItemDataType m_dataType = vdtUnassigned;
    vcl::Variant m_maxValue;
    vcl::Variant m_minValue;
    bool m_descriptorLoaded = false;
    std::string m_descReply;
    std::string m_descError;
    bool m_descFailed = false;
    bool m_descIsDdeError = false;
    std::unique_ptr<Synchronizer> m_descWaiter;
    NotifyEventSet m_bindWaiters;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace client
