#pragma once

// The statistics dialog (174): one tab per control of a network, labelled with the control's
// alias, showing that control's four link counters; the document's communication error count;
// and a check box asking for every counter to be reset when the dialog closes (the caller does
// the reset). The tabs are made once, when the dialog opens; a tab whose control has left the
// network since shows an empty text. Modal; user-interface thread only.

#include "platform/afxui/dialog.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QBNetwork;

// The controls the dialog shows, by position: a network adapter below, fakes in tests.
class StatisticsSource {
public:
    virtual ~StatisticsSource() = default;
    virtual std::vector<std::string> GetNames() const = 0;
    // The counters of the control now at position index; none when there is no such control.
    virtual std::optional<std::array<std::uint32_t, 4>> GetCounters(std::size_t index) const = 0;
};

// Walks the network from its first control.
class NetworkStatisticsSource final : public StatisticsSource {
public:
    explicit NetworkStatisticsSource(const QBNetwork& network) : m_network(network) {}
    std::vector<std::string> GetNames() const override;
    std::optional<std::array<std::uint32_t, 4>> GetCounters(std::size_t index) const override;

private:
    const QBNetwork& m_network;
};

class StatisticsDialog : public afx::CDialog {
public:
    static constexpr std::uint32_t IDD = 174;
    static constexpr std::uint32_t IDC_TAB = 1100;
    static constexpr std::uint32_t IDC_ERRORS = 1101;
    static constexpr std::uint32_t IDC_COUNTERS = 1102;
    static constexpr std::uint32_t IDC_RESET = 1104;

    StatisticsDialog(const StatisticsSource& source, std::string errorText, QWidget* parent = nullptr);

    // The four lines of the counters, each ended by a line feed but the last.
    static std::string FormatCounters(const std::array<std::uint32_t, 4>& counters);

    std::string m_errorText;
    std::string m_countersText;
    int m_reset = 0;

    // Shows the counters of the tab's control (or an empty text when it has gone).
    void ShowCounters(int tab);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(afx::CDataExchange& dx) override;

private:
    const StatisticsSource& m_source;
};
