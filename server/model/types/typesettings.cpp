/*
 * Keeps one process-wide settings pointer that starts at a built-in default object, so a lookup
 * works before anything has been installed.
 */
#include "server/model/types/typesettings.h"

namespace {
class DefaultTypeSettings : public TypeSettings {
public:
    int GetMaxTimeSpanDays() const override { return kDefaultMaxTimeSpanDays; }
};

DefaultTypeSettings g_defaults;
TypeSettings* g_settings = &g_defaults;
} // namespace

TypeSettings& GetTypeSettings() { return *g_settings; }

void SetTypeSettings(TypeSettings* settings) { g_settings = settings ? settings : &g_defaults; }
