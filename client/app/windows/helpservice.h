#pragma once

// The help viewer: shows a topic of the help file. The desktop form opens the file, when it
// exists, in the desktop's viewer for its type; tests plug in their own. User-interface thread
// only.

#include <string>

namespace client {

class THelpService {
public:
    virtual ~THelpService() = default;
    // False when the topic cannot be shown.
    virtual bool ShowTopic(const std::string& file, const std::string& topic) = 0;
};

class TDesktopHelpService : public THelpService {
public:
    bool ShowTopic(const std::string& file, const std::string& topic) override;
};

// The program's path with its extension replaced by ".chm" (added when it has none).
std::string HelpFileFor(const std::string& programPath);

} // namespace client
