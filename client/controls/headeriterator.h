#pragma once

// Walks the blocks under one special root of a variable tree and puts one block's variables at a
// time into the program's variable clipboard (cleared first). The tree must outlive the walk and
// not be rebuilt during it. User-interface thread only.

#include "client/controls/itemlistcontrol.h"

#include <string>

namespace vcl {
class TTreeNode;
}

namespace client {

class TQuorbusTreeView;

class THeaderIterator {
public:
    virtual ~THeaderIterator() = default;

    virtual void First(TQuorbusTreeView* tree) = 0;
    void Next();
    bool IsValid() const { return m_block != nullptr; }
    // The block's text with its first '&' doubled, so a tab shows it as written.
    std::string Caption() const;

protected:
    void StartAt(TQuorbusTreeView* tree, vcl::TTreeNode* root);

private:
    void FillClipboard() const;

    TItemListControl* m_control = nullptr;
    vcl::TTreeNode* m_block = nullptr;
};

class TServiceHeaderIterator : public THeaderIterator {
public:
    void First(TQuorbusTreeView* tree) override;
};

class TConfigureHeaderIterator : public THeaderIterator {
public:
    void First(TQuorbusTreeView* tree) override;
};

} // namespace client
