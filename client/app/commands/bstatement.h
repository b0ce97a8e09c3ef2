/*
 * Holds the parsed form of a script, one object per statement, which the script fills through
 * ReadParameters and the progress dialog later reads through the getters. GetKind tells the reader
 * which derived class it has, so a static_cast to that class is enough. The getters give defaults
 * (zero or empty) until ReadParameters has run.
 */
#pragma once

// The statements of an application script. Each reads its own parameters from the script that
// is being read (ReadParameters), which raises with the script's error detail set on bad input.

#include <cstdint>
#include <string>
#include <vector>

namespace client {

class TBDownloadScript;

class TBStatement {
public:
    enum class Kind { Product, Begin, Write, End };

    explicit TBStatement(TBDownloadScript& script) : m_script(&script) {}
    // Virtual because the script keeps its statements as pointers to this base and deletes them
    // through it.
    virtual ~TBStatement() = default;
    TBStatement(const TBStatement&) = delete;
    TBStatement& operator=(const TBStatement&) = delete;

    // Must match the concrete class, since the progress dialog casts on this value without a
    // further check.
    virtual Kind GetKind() const = 0;
    virtual void ReadParameters() = 0;

protected:
    TBDownloadScript& Script() { return *m_script; }

private:
    // Not owned. The script owns the statements, and neither can be copied, so the pointer stays
    // with the script that made the statement.
    TBDownloadScript* m_script;
};

class TBProductStatement : public TBStatement {
public:
    using TBStatement::TBStatement;
    Kind GetKind() const override { return Kind::Product; }
    void ReadParameters() override;
    const std::string& ProductID() const { return m_productID; }

private:
    std::string m_productID;
};

class TBBeginStatement : public TBStatement {
public:
    using TBStatement::TBStatement;
    Kind GetKind() const override { return Kind::Begin; }
    void ReadParameters() override;
    std::uint32_t StartAddress() const { return m_start; }
    std::uint32_t EndAddress() const { return m_end; }

private:
    std::uint32_t m_start = 0;
    std::uint32_t m_end = 0;
};

class TBWriteStatement : public TBStatement {
public:
    using TBStatement::TBStatement;
    Kind GetKind() const override { return Kind::Write; }
    void ReadParameters() override;
    std::uint32_t Address() const { return m_address; }
    // Counts the bytes held, not the number written in the script, so it agrees with Bytes() even
    // if reading stopped early.
    std::int32_t Count() const { return static_cast<std::int32_t>(m_bytes.size()); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::uint32_t m_address = 0;
    // ReadParameters appends without clearing, so it is to run once per object.
    std::vector<std::uint8_t> m_bytes;
};

class TBEndStatement : public TBStatement {
public:
    using TBStatement::TBStatement;
    Kind GetKind() const override { return Kind::End; }
    void ReadParameters() override;
};

} // namespace client
