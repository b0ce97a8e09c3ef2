#pragma once

#include "server/dde/ddereadytextitem.h"

// The system topic's items; they reach their server through the topic.

// "Topics": "System", then a TAB and each registered topic's name, in registration order.
class DdeSystemItem_TopicList : public DdeReadyTextItem {
public:
    DdeSystemItem_TopicList() : DdeReadyTextItem("Topics") {}

protected:
    void WriteText(std::ostream& os) override;
};

// "Conversation Count": the conversations the server holds now, over all topics, in decimal.
class DdeSystemItem_ConvCount : public DdeReadyTextItem {
public:
    DdeSystemItem_ConvCount() : DdeReadyTextItem("Conversation Count") {}

protected:
    void WriteText(std::ostream& os) override;
};
