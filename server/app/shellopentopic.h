#pragma once

// The topic "System" of the shell's open-document service: an execute goes to the application's
// OnDDECommand, which accepts [open("path")] (the file opens once no modal loop runs) and refuses
// anything else. User-interface thread only.

#include "server/dde/ddetopic.h"

class ShellOpenTopic : public DdeTopic {
public:
    ShellOpenTopic() : DdeTopic("System") {}
    int Execute(std::string_view command) override;
};
