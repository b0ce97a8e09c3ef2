/*
 * Joins a control's values, commands and fixed items into one topic. Construction builds the
 * functions and fixed items, but clients can find them by name only after Populate has entered
 * them in the base's map. Reads then go through that map, while an execute goes to a separate
 * search over the functions. The map holds plain pointers, so the destructor takes the items out
 * before they die.
 */
#include "server/dde/quorbusddetopic.h"

#include "server/dde/quorbusddevalueitem.h"
#include "server/model/values/valueset.h"

#include <cctype>

namespace {

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

// The control must not be null: its program memory is fetched here already.
QuorbusDdeTopic::QuorbusDdeTopic(std::string name, QBControl* control, CServerMsgBox* box)
    : DdeTopic(std::move(name)), m_control(control), m_box(box), m_reset(box, control), m_shutdown(box, control),
      m_saveValues(box, control), m_beginProgramming(box, control), m_endProgramming(box, control),
      m_writeProgramMemory(box, &control->GetProgramMemory()), m_protocolID(box, control), m_systemID(box, control),
      m_applicationID(box, control), m_productID(box, control), m_controlID(box, control),
      m_configurationID(box, control), m_runStatus(box, control), m_controlStatus(box, control)
{
}

QuorbusDdeTopic::~QuorbusDdeTopic()
{
    // RemoveItem asks each item for its name, so this must run while the members still exist. A
    // fixed item hidden by a value is not in the map, and the value's entry stays until the next
    // loop.
    for (DdeItem* item : FixedItems()) {
        RemoveItem(item);
    }
    for (auto& item : m_valueItems) {
        RemoveItem(item.get());
    }
}

// Populate and the destructor both use this list, so a new fixed item added here is both
// registered and removed.
std::vector<DdeItem*> QuorbusDdeTopic::FixedItems()
{
    return {&m_reset.GetResultItem(),
            &m_shutdown.GetResultItem(),
            &m_saveValues.GetResultItem(),
            &m_beginProgramming.GetResultItem(),
            &m_endProgramming.GetResultItem(),
            &m_writeProgramMemory.GetResultItem(),
            &m_protocolID,
            &m_systemID,
            &m_applicationID,
            &m_productID,
            &m_controlID,
            &m_configurationID,
            &m_runStatus,
            &m_controlStatus};
}

void QuorbusDdeTopic::AddValueItems(QBControl* control, CServerMsgBox* box)
{
    ValueSet& values = control->GetValueSet();
    for (std::size_t i = 0; i < values.GetCount(); ++i) {
        std::unique_ptr<DdeItem> item(MakeQuorbusDdeValueItem(box, values.GetAt(i)));
        // A value for which no item was made is skipped. With values "Speed" and "SPEED" the first
        // wins, and the refused item is deleted at the end of the pass. Moving the unique_ptr
        // leaves the item's address, already in the map, unchanged.
        if (item && AddItem(item.get())) {
            m_valueItems.push_back(std::move(item));
        }
    }
}

void QuorbusDdeTopic::Populate(QBControl* control, CServerMsgBox* box)
{
    // Whichever item comes first keeps a shared name, because AddItem refuses the later one;
    // swapping these steps would let fixed items hide values.
    AddValueItems(control, box);
    for (DdeItem* item : FixedItems()) {
        AddItem(item);
    }
}

// Commands are looked up apart from the items, so a value named "Reset" does not hide the command.
ExecuteFunction* QuorbusDdeTopic::FindFunction(std::string_view name)
{
    ExecuteFunction* functions[] = {&m_reset,          &m_shutdown,          &m_saveValues, &m_beginProgramming,
                                    &m_endProgramming, &m_writeProgramMemory};
    for (ExecuteFunction* f : functions) {
        if (EqualNoCase(name, f->GetCommand())) {
            return f;
        }
    }
    return nullptr;
}

int QuorbusDdeTopic::Execute(std::string_view command)
{
    // The function receives this same parser, already past the name, and reads its arguments from
    // there.
    DdeCommandParser parser(command);
    ExecuteFunction* function = FindFunction(parser.ParseFunctionName());
    // Nothing of this topic is touched after the function: its box may have deleted the topic.
    return function ? function->Execute(parser) : 0;
}
