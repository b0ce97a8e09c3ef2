/*
 * Checks the registry of clipboard format names, the in-memory clipboard and the one backed by Qt.
 * Data travels in global memory blocks made by Block: a successful SetData hands the block to the
 * clipboard, while a refused one leaves it with the caller, who must free it. Contents change
 * between Open and Close, and the tests read the result after Close.
 */
#include "platform/afx/clipboard.h"

#include "platform/win/globalmem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace afx;

namespace {

// Copies the text with its terminating zero, so "svc" becomes a block of 4 bytes. The caller owns
// the block until a clipboard accepts it.
win::HGLOBAL Block(const char* text)
{
    const std::size_t size = std::strlen(text) + 1;
    win::HGLOBAL block = win::GlobalAlloc(win::GHND, size);
    std::memcpy(win::GlobalLock(block), text, size);
    win::GlobalUnlock(block);
    return block;
}

TEST(ClipboardFormatTest, SameNameSameIdInAnyCase)
{
    const std::uint32_t link = ClipboardService::RegisterFormat("Link");
    EXPECT_GE(link, 0xC000u);
    EXPECT_EQ(ClipboardService::RegisterFormat("LINK"), link);
    EXPECT_NE(ClipboardService::RegisterFormat("Rich Text"), link);
    EXPECT_EQ(ClipboardService::RegisterFormat(""), 0u);
    // The first spelling is kept, although "LINK" was registered later under the same id.
    EXPECT_EQ(ClipboardService::GetFormatName(link), "Link");
    EXPECT_EQ(ClipboardService::GetFormatName(CF_TEXT), "");
}

TEST(MemoryClipboardTest, HoldsBlocksWhileOpenAndRefusesWhenHeld)
{
    MemoryClipboard clipboard;
    win::HGLOBAL early = Block("early");
    EXPECT_FALSE(clipboard.SetData(CF_TEXT, early)) << "closed: the caller keeps the block";
    // GlobalFree returns 0 on success, so the refused block was still valid and still the
    // caller's.
    EXPECT_EQ(win::GlobalFree(early), 0u);

    // Only the address matters; it serves as the owner's identity.
    int owner = 0;
    ASSERT_TRUE(clipboard.Open(&owner));
    EXPECT_FALSE(clipboard.Open(&owner)) << "already open";
    EXPECT_EQ(clipboard.GetOwner(), &owner);
    win::HGLOBAL first = Block("one");
    EXPECT_TRUE(clipboard.SetData(CF_TEXT, first));
    EXPECT_TRUE(clipboard.SetData(CF_TEXT, Block("two")));
    EXPECT_EQ(win::GlobalSize(first), 0u) << "the replaced block is freed";
    EXPECT_TRUE(clipboard.Close());
    EXPECT_STREQ(clipboard.GetData(CF_TEXT).data(), "two");

    clipboard.m_refuseOpen = true;
    EXPECT_FALSE(clipboard.Open(&owner));
    // The failed Open left the clipboard closed, so Empty is refused too and "two" stays.
    EXPECT_FALSE(clipboard.Empty());
    EXPECT_STREQ(clipboard.GetData(CF_TEXT).data(), "two");
    clipboard.m_refuseOpen = false;
    ASSERT_TRUE(clipboard.Open(nullptr));
    EXPECT_TRUE(clipboard.Empty());
    EXPECT_FALSE(clipboard.HasFormat(CF_TEXT));
    clipboard.Close();
}

TEST(MemoryClipboardTest, CurrentIsTheOnePluggedIn)
{
    MemoryClipboard mine;
    ClipboardService* before = ClipboardService::SetCurrent(&mine);
    EXPECT_EQ(&ClipboardService::Current(), &mine);
    // Restores the earlier service before mine goes out of scope, and the returned pointer shows
    // that mine was current.
    EXPECT_EQ(ClipboardService::SetCurrent(before), &mine);
    EXPECT_NE(&ClipboardService::Current(), &mine);
}

} // namespace

#include "platform/afxui/qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// The Qt application is the one of the tree control tests in the same program.
TEST(QtClipboardTest, PutsTextAndRegisteredFormatsOnTheDesktopClipboard)
{
    QtClipboard clipboard;
    const std::uint32_t link = ClipboardService::RegisterFormat("Link");
    ASSERT_TRUE(clipboard.Open(nullptr));
    EXPECT_FALSE(clipboard.Open(nullptr));
    EXPECT_TRUE(clipboard.Empty());
    EXPECT_TRUE(clipboard.SetData(CF_TEXT, Block("OrmixQuorbus|plant.net(PUMP)!a.b.c")));
    EXPECT_TRUE(clipboard.SetData(link, Block("svc")));
    win::HGLOBAL unknown = Block("x");
    EXPECT_FALSE(clipboard.SetData(77, unknown)) << "a format nobody registered";
    EXPECT_EQ(win::GlobalFree(unknown), 0u);
    EXPECT_TRUE(clipboard.Close());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "OrmixQuorbus|plant.net(PUMP)!a.b.c");
    // The length 4 includes the terminator; a plain QByteArray("svc") would hold 3 bytes and not
    // match.
    EXPECT_EQ(data->data(QtClipboard::MimeType(link)), QByteArray("svc", 4));
}

} // namespace
