/*
 * Starts at a root's first block and moves along its siblings, refilling the clipboard at each
 * block it reaches. A walk is First, then Next for as long as IsValid holds. Running off the end
 * leaves the last block's variables in the clipboard, while a root with no blocks leaves it empty.
 */
#include "client/controls/headeriterator.h"

#include "client/app/core/variableclipboard.h"
#include "client/app/core/variablename.h"
#include "client/controls/quorbustreeview.h"

namespace client {

void THeaderIterator::StartAt(TQuorbusTreeView* tree, vcl::TTreeNode* root)
{
    m_control = tree ? tree->Control() : nullptr;
    m_block = root ? root->GetFirstChild() : nullptr;
    // Without a root the clipboard stays as it was.
    if (root)
        FillClipboard();
}

void THeaderIterator::Next()
{
    if (!m_block)
        return;
    m_block = m_block->GetNextSibling();
    if (m_block)
        FillClipboard();
}

void THeaderIterator::FillClipboard() const
{
    TVariableClipboard* clipboard = VariableClipboard();
    if (!clipboard)
        return;
    clipboard->Clear();
    if (!m_block)
        return;
    const vcl::TTreeNode* root = m_block->Parent();
    for (const vcl::TTreeNode* field = m_block->GetFirstChild(); field; field = field->GetNextSibling()) {
        const std::string name = VariableName().Build(root->Text(), m_block->Text(), field->Text());
        clipboard->Add(name, "", m_control);
    }
}

std::string THeaderIterator::Caption() const
{
    if (!m_block)
        return {};
    std::string caption = m_block->Text();
    // R&D becomes R&&D; a text without the sign is returned unchanged.
    const std::size_t amp = caption.find('&');
    if (amp != std::string::npos)
        caption.insert(amp, 1, '&');
    return caption;
}

void TServiceHeaderIterator::First(TQuorbusTreeView* tree) { StartAt(tree, tree ? tree->ServiceRoot() : nullptr); }

void TConfigureHeaderIterator::First(TQuorbusTreeView* tree) { StartAt(tree, tree ? tree->ConfigureRoot() : nullptr); }

} // namespace client
