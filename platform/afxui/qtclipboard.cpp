/*
 * Gathers global memory blocks by format between Open and Close, then turns them into one
 * QMimeData that replaces the desktop clipboard's content in a single step. A block belongs to
 * this object once SetData accepts it, and Empty, Close and the destructor release what is held
 * through FreeAll. Empty, SetData and Close return false unless Open came first.
 */
#include "platform/afxui/qtclipboard.h"

#include "platform/win/globalmem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>

namespace afx {

QtClipboard::~QtClipboard() { FreeAll(); }

QString QtClipboard::MimeType(std::uint32_t format)
{
    if (format == CF_TEXT)
        return "text/plain";
    const std::string name = GetFormatName(format);
    if (name.empty())
        return {};
    return "application/x-qb-clipboard;name=" + QString::fromStdString(name);
}

bool QtClipboard::Open(const void*)
{
    if (m_open || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    m_open = true;
    m_emptied = false;
    return true;
}

bool QtClipboard::Empty()
{
    if (!m_open)
        return false;
    FreeAll();
    m_emptied = true;
    return true;
}

bool QtClipboard::SetData(std::uint32_t format, win::HGLOBAL block)
{
    // A refused block never enters the map, so it stays the caller's to free.
    if (!m_open || MimeType(format).isEmpty() || win::GlobalSize(block) == 0)
        return false;
    auto [it, added] = m_blocks.emplace(format, block);
    if (!added) {
        win::GlobalFree(it->second);
        it->second = block;
    }
    return true;
}

bool QtClipboard::Close()
{
    if (!m_open)
        return false;
    m_open = false;
    // With no blocks and no Empty the desktop's content stays as it was; after Empty alone, a
    // QMimeData without formats goes out and clears it.
    if (m_blocks.empty() && !m_emptied)
        return true;
    auto* data = new QMimeData;
    for (const auto& [format, block] : m_blocks) {
        const std::size_t size = win::GlobalSize(block);
        const char* bytes = static_cast<const char*>(win::GlobalLock(block));
        if (!bytes)
            continue;
        // strnlen stops at the NUL or at the block's end, so text without a NUL is not read past
        // its size.
        if (format == CF_TEXT)
            data->setText(QString::fromLocal8Bit(bytes, static_cast<qsizetype>(strnlen(bytes, size))));
        else
            data->setData(MimeType(format), QByteArray(bytes, static_cast<qsizetype>(size)));
        win::GlobalUnlock(block);
    }
    // QString and QByteArray have copied the bytes, so the blocks can go before the clipboard
    // takes ownership of data.
    FreeAll();
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

void QtClipboard::FreeAll()
{
    for (auto& [format, block] : m_blocks)
        win::GlobalFree(block);
    m_blocks.clear();
}

} // namespace afx
