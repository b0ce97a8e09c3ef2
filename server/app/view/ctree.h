#pragma once

// The server's tree control: the framework's tree, where Enter opens or closes the selected item.

#include "platform/afxui/treectrl.h"

class CTree : public afx::CTreeCtrl {
public:
    explicit CTree(QWidget* parent = nullptr) : afx::CTreeCtrl(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
