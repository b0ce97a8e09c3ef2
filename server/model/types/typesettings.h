#pragma once

// The settings the text forms of the types read, anew for every value. The application installs
// one backed by its profile ("Default Settings"); until then, and in tests that install none, the
// defaults hold. Used on the user-interface thread only.
class TypeSettings {
public:
    static constexpr int kDefaultMaxTimeSpanDays = 365;

    virtual ~TypeSettings() = default;
    // "MaxTimeSpanDays": time values up to this many days are written as durations.
    virtual int GetMaxTimeSpanDays() const = 0;
};

// The settings in use. Never null.
TypeSettings& GetTypeSettings();
// Installs settings (not owned; they must outlive their use); null restores the defaults.
void SetTypeSettings(TypeSettings* settings);
